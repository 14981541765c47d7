#include "karven/memo.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace karven {

namespace {

constexpr uint64_t initialSlots = 1u << 12;       // of the whole memory, spread over its tables
constexpr uint64_t leastSlots = 16;
constexpr uint64_t bytesPerTable = uint64_t{16} << 20;
constexpr int maxTables = 64;
constexpr int shardsPerGrowth = 16;               // at most one shard in this many doubles at once (a thread each)
constexpr uint64_t occupiedMark = uint64_t{1} << 63;  // set on every stored fingerprint

uint64_t slotBytes(int32_t words) { return 8 + 4 + 8 * static_cast<uint64_t>(words); }

}  // namespace

MemoTable::MemoTable(int32_t words, uint64_t budgetBytes, uint64_t firstSlots)
    : words_(words), budget_(budgetBytes), firstSlots_(std::max(leastSlots, firstSlots)) {}

// The first slots, at the first store: a table that is never written costs nothing.
void MemoTable::allocate() {
    allocated_ = true;
    uint64_t slots = firstSlots_;
    while (slots > leastSlots && slots * slotBytes(words_) > budget_) slots /= 2;
    if (slots * slotBytes(words_) > budget_) {
        full_ = true;
        return;
    }
    hashes_.assign(slots, 0);
    bounds_.assign(slots, 0);
    sets_.assign(slots * words_, 0);
}

uint64_t MemoTable::bytes() const { return hashes_.size() * slotBytes(words_); }

int64_t MemoTable::lookup(uint64_t hash, const uint64_t* set) const {
    if (hashes_.empty()) return 0;
    const uint64_t mark = hash | occupiedMark;
    for (uint64_t slot = slotOf(hash);; slot = nextSlot(slot)) {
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
    for (uint64_t slot = slotOf(hash);; slot = nextSlot(slot)) {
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

// Doubles the slots, or, where a doubling would pass the budget, takes the
// slots the budget holds when they are at least an eighth more.
bool MemoTable::grow() {
    const uint64_t most = budget_ / slotBytes(words_);
    const uint64_t current = hashes_.size();
    const uint64_t slots = std::min(2 * current, most);
    if (slots < current + current / 8) {
        full_ = true;
        return false;
    }
    PageVector<uint64_t> hashes, sets;
    PageVector<int32_t> bounds;
    try {
        hashes.assign(slots, 0);
        bounds.assign(slots, 0);
        sets.assign(slots * words_, 0);
    } catch (const std::bad_alloc&) {
        full_ = true;
        return false;
    }
    hashes_.swap(hashes);
    bounds_.swap(bounds);
    sets_.swap(sets);
    // hashes_ now has the new size: slotOf and nextSlot place into it
    for (uint64_t old = 0; old < hashes.size(); ++old) {
        if (hashes[old] == 0) continue;
        uint64_t slot = slotOf(hashes[old]);
        while (hashes_[slot] != 0) slot = nextSlot(slot);
        hashes_[slot] = hashes[old];
        bounds_[slot] = bounds[old];
        std::memcpy(&sets_[slot * words_], &sets[old * words_], 8 * static_cast<size_t>(words_));
    }
    return true;
}

int Memo::tablesFor(uint64_t budgetBytes, int shards) {
    const uint64_t bySize = std::min<uint64_t>(maxTables, std::max<uint64_t>(1, budgetBytes / bytesPerTable));
    return std::max(std::max(1, shards), static_cast<int>(bySize));
}

// A memory of at least bytesPerTable holds back the transient of the
// doublings that may run at once: the old table beside the new, as much as
// the new one at the most (below, the transient is at most that size, a
// fixed overhead).
Memo::Memo(int32_t words, uint64_t budgetBytes, int shards) : locked_(shards > 1) {
    const uint64_t count = static_cast<uint64_t>(tablesFor(budgetBytes, shards));
    const uint64_t growing = locked_ ? std::max<uint64_t>(1, count / shardsPerGrowth) : 1;
    const uint64_t perTable = budgetBytes < bytesPerTable ? budgetBytes / count : budgetBytes / (count + growing);
    const uint64_t firstSlots = std::max(leastSlots, initialSlots / count);
    for (uint64_t i = 0; i < count; ++i) shards_.push_back(std::make_unique<Shard>(words, perTable, firstSlots));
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
