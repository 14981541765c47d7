#include "karven/memo.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace karven {

namespace {

constexpr uint64_t initialSlots = 1u << 12;
constexpr uint64_t occupiedMark = uint64_t{1} << 63;  // set on every stored fingerprint

uint64_t slotBytes(int32_t words) { return 8 + 4 + 8 * static_cast<uint64_t>(words); }

}  // namespace

MemoTable::MemoTable(int32_t words, uint64_t budgetBytes) : words_(words), budget_(budgetBytes) {}

// The first slots, at the first store: a table that is never written costs nothing.
void MemoTable::allocate() {
    allocated_ = true;
    uint64_t slots = initialSlots;
    while (slots > 16 && slots * slotBytes(words_) > budget_) slots /= 2;
    if (slots * slotBytes(words_) > budget_) {
        full_ = true;
        return;
    }
    mask_ = slots - 1;
    hashes_.assign(slots, 0);
    bounds_.assign(slots, 0);
    sets_.assign(slots * words_, 0);
}

uint64_t MemoTable::bytes() const { return hashes_.size() * slotBytes(words_); }

int64_t MemoTable::lookup(uint64_t hash, const uint64_t* set) const {
    if (hashes_.empty()) return 0;
    const uint64_t mark = hash | occupiedMark;
    for (uint64_t slot = slotOf(hash);; slot = (slot + 1) & mask_) {
        const uint64_t h = hashes_[slot];
        if (h == 0) return 0;
        if (h == mark && std::memcmp(&sets_[slot * words_], set, 8 * static_cast<size_t>(words_)) == 0) {
            return bounds_[slot];
        }
    }
}

int64_t MemoTable::store(uint64_t hash, const uint64_t* set, int64_t bound) {
    if (!allocated_) allocate();
    if (hashes_.empty()) return 0;
    const int32_t value = static_cast<int32_t>(std::min<int64_t>(bound, INT32_MAX));
    const uint64_t mark = hash | occupiedMark;
    for (uint64_t slot = slotOf(hash);; slot = (slot + 1) & mask_) {
        const uint64_t h = hashes_[slot];
        if (h == mark && std::memcmp(&sets_[slot * words_], set, 8 * static_cast<size_t>(words_)) == 0) {
            const int64_t before = bounds_[slot];
            bounds_[slot] = std::max(bounds_[slot], value);
            return before;
        }
        if (h == 0) {
            if (full_ || (count_ + 1) * 10 > hashes_.size() * 7) {
                if (full_ || !grow()) return 0;
                return store(hash, set, bound);
            }
            hashes_[slot] = mark;
            bounds_[slot] = value;
            std::memcpy(&sets_[slot * words_], set, 8 * static_cast<size_t>(words_));
            ++count_;
            return 0;
        }
    }
}

bool MemoTable::grow() {
    const uint64_t slots = hashes_.size() * 2;
    if (slots * slotBytes(words_) > budget_) {
        full_ = true;
        return false;
    }
    std::vector<uint64_t> hashes, sets;
    std::vector<int32_t> bounds;
    try {
        hashes.assign(slots, 0);
        bounds.assign(slots, 0);
        sets.assign(slots * words_, 0);
    } catch (const std::bad_alloc&) {
        full_ = true;
        return false;
    }
    const uint64_t mask = slots - 1;
    for (uint64_t old = 0; old < hashes_.size(); ++old) {
        if (hashes_[old] == 0) continue;
        uint64_t slot = hashes_[old] & mask;
        while (hashes[slot] != 0) slot = (slot + 1) & mask;
        hashes[slot] = hashes_[old];
        bounds[slot] = bounds_[old];
        std::memcpy(&sets[slot * words_], &sets_[old * words_], 8 * static_cast<size_t>(words_));
    }
    hashes_.swap(hashes);
    bounds_.swap(bounds);
    sets_.swap(sets);
    mask_ = mask;
    return true;
}

Memo::Memo(int32_t words, uint64_t budgetBytes, int shards) : locked_(shards > 1) {
    const int count = std::max(1, shards);
    for (int i = 0; i < count; ++i) shards_.push_back(std::make_unique<Shard>(words, budgetBytes / count));
}

int64_t Memo::lookup(uint64_t hash, const uint64_t* set) const {
    const Shard& shard = *shards_[shardOf(hash)];
    if (!locked_) return shard.table.lookup(hash, set);
    std::lock_guard<std::mutex> guard(shard.lock);
    return shard.table.lookup(hash, set);
}

int64_t Memo::store(uint64_t hash, const uint64_t* set, int64_t bound) {
    Shard& shard = *shards_[shardOf(hash)];
    if (!locked_) return shard.table.store(hash, set, bound);
    std::lock_guard<std::mutex> guard(shard.lock);
    return shard.table.store(hash, set, bound);
}

uint64_t Memo::size() const {
    uint64_t total = 0;
    for (const auto& shard : shards_) {
        std::lock_guard<std::mutex> guard(shard->lock);
        total += shard->table.size();
    }
    return total;
}

uint64_t Memo::bytes() const {
    uint64_t total = 0;
    for (const auto& shard : shards_) {
        std::lock_guard<std::mutex> guard(shard->lock);
        total += shard->table.bytes();
    }
    return total;
}

bool Memo::full() const {
    for (const auto& shard : shards_) {
        std::lock_guard<std::mutex> guard(shard->lock);
        if (!shard->table.full()) return false;
    }
    return true;
}

}  // namespace karven
