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
constexpr uint64_t usedMark = uint64_t{1} << 31;  // in the head of every stored set

uint64_t slotBytes(int32_t words) { return 8 + 8 * static_cast<uint64_t>(words); }

// The head of a slot: the low half of the fingerprint above the mark and
// the bound (at most 2^31 - 1, at least 0).
uint64_t headOf(uint64_t hash, int64_t bound) {
    return (hash << 32) | usedMark | static_cast<uint64_t>(std::clamp<int64_t>(bound, 0, INT32_MAX));
}
uint64_t tagOf(uint64_t head) { return head >> 31; }
int64_t boundOf(uint64_t head) { return static_cast<int64_t>(head & (usedMark - 1)); }

}  // namespace

MemoTable::MemoTable(int32_t words, uint64_t budgetBytes, uint64_t firstSlots)
    : words_(words), stride_(1 + static_cast<uint64_t>(words)), budget_(budgetBytes),
      firstSlots_(std::max(leastSlots, firstSlots)) {}

// The first slots, at the first store: a table that is never written costs nothing.
void MemoTable::allocate() {
    allocated_ = true;
    uint64_t slots = firstSlots_;
    while (slots > leastSlots && slots * slotBytes(words_) > budget_) slots /= 2;
    if (slots * slotBytes(words_) > budget_) {
        full_ = true;
        return;
    }
    slots_.assign(slots * stride_, 0);
}

uint64_t MemoTable::bytes() const { return slots() * slotBytes(words_); }

int64_t MemoTable::lookup(uint64_t hash, const uint64_t* set) const {
    if (slots_.empty()) return 0;
    const uint64_t tag = tagOf(headOf(hash, 0));
    for (uint64_t slot = slotOf(hash, slots());; slot = nextSlot(slot)) {
        const uint64_t* entry = &slots_[slot * stride_];
        const uint64_t head = entry[0];
        if (head == 0) return 0;
        if (tagOf(head) == tag && sameSet(entry, set)) return boundOf(head);
    }
}

int64_t MemoTable::store(uint64_t hash, const uint64_t* set, int64_t bound) {
    if (!allocated_) allocate();
    if (slots_.empty()) return 0;
    const uint64_t fresh = headOf(hash, bound);
    const uint64_t tag = tagOf(fresh);
    for (uint64_t slot = slotOf(hash, slots());; slot = nextSlot(slot)) {
        uint64_t* entry = &slots_[slot * stride_];
        const uint64_t head = entry[0];
        if (head != 0 && tagOf(head) == tag && sameSet(entry, set)) {
            const int64_t before = boundOf(head);
            if (boundOf(fresh) > before) entry[0] = fresh;
            return before;
        }
        if (head == 0) {
            if (full_ || (count_ + 1) * 10 > slots() * 7) {
                if (full_ || !grow()) return 0;
                return store(hash, set, bound);
            }
            entry[0] = fresh;
            std::memcpy(entry + 1, set, 8 * static_cast<size_t>(words_));
            ++count_;
            return 0;
        }
    }
}

// Doubles the slots, or, where a doubling would pass the budget, takes the
// slots the budget holds when they are at least an eighth more.
bool MemoTable::grow() {
    const uint64_t most = budget_ / slotBytes(words_);
    const uint64_t current = slots();
    const uint64_t count = std::min(2 * current, most);
    if (count < current + current / 8) {
        full_ = true;
        return false;
    }
    PageVector<uint64_t> grown;
    try {
        grown.assign(count * stride_, 0);
    } catch (const std::bad_alloc&) {
        full_ = true;
        return false;
    }
    slots_.swap(grown);
    // slots_ now has the new size: slotOf and nextSlot place into it
    for (uint64_t old = 0; old < current; ++old) {
        const uint64_t* entry = &grown[old * stride_];
        if (entry[0] == 0) continue;
        uint64_t slot = slotOf(entry[0] >> 32, count);
        while (slots_[slot * stride_] != 0) slot = nextSlot(slot);
        std::memcpy(&slots_[slot * stride_], entry, 8 * stride_);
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
