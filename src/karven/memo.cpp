#include "karven/memo.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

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

MemoTable::~MemoTable() {
    uint64_t* place = place_.load(std::memory_order_relaxed);
    if (place != nullptr) release(Block{place, 1 + slots_ * stride_});
}

void MemoTable::release(const Block& block) { PageAllocator<uint64_t>().deallocate(block.words, block.size); }

namespace {

// A place of slots slots of stride words each, empty, its count in its first word.
uint64_t* newPlace(uint64_t slots, uint64_t stride) {
    const uint64_t size = 1 + slots * stride;
    uint64_t* place = PageAllocator<uint64_t>().allocate(size);
    adviseHugePages(place, size * sizeof(uint64_t));  // a block that large is mapped
    std::fill(place, place + size, uint64_t{0});
    place[0] = slots;
    return place;
}

}  // namespace

// The first slots, at the first store: a table that is never written costs nothing.
void MemoTable::allocate() {
    allocated_ = true;
    uint64_t slots = firstSlots_;
    while (slots > leastSlots && slots * slotBytes(words_) > budget_) slots /= 2;
    if (slots * slotBytes(words_) > budget_) {
        full_ = true;
        return;
    }
    place_.store(newPlace(slots, stride_), std::memory_order_seq_cst);
    slots_ = slots;
}

uint64_t MemoTable::bytes() const { return slots_ * slotBytes(words_); }

int64_t MemoTable::lookup(uint64_t hash, const uint64_t* set) const {
    const uint64_t* place = place_.load(std::memory_order_seq_cst);
    if (place == nullptr) return 0;
    const uint64_t slots = place[0];
    const uint64_t* table = place + 1;
    const uint64_t tag = tagOf(headOf(hash, 0));
    for (uint64_t slot = slotOf(hash, slots);; slot = nextSlot(slot, slots)) {
        const uint64_t* entry = table + slot * stride_;
        // the head first: a set is written before the head that shows it
        const uint64_t head = __atomic_load_n(entry, __ATOMIC_ACQUIRE);
        if (head == 0) return 0;
        if (tagOf(head) == tag && sameSet(entry, set)) return boundOf(head);
    }
}

int64_t MemoTable::store(uint64_t hash, const uint64_t* set, int64_t bound, std::vector<Block>* retired) {
    if (!allocated_) allocate();
    uint64_t* place = place_.load(std::memory_order_relaxed);
    if (place == nullptr) return 0;
    uint64_t* table = place + 1;
    const uint64_t fresh = headOf(hash, bound);
    const uint64_t tag = tagOf(fresh);
    for (uint64_t slot = slotOf(hash, slots_);; slot = nextSlot(slot, slots_)) {
        uint64_t* entry = table + slot * stride_;
        const uint64_t head = __atomic_load_n(entry, __ATOMIC_RELAXED);
        if (head != 0 && tagOf(head) == tag && sameSet(entry, set)) {
            const int64_t before = boundOf(head);
            if (boundOf(fresh) > before) __atomic_store_n(entry, fresh, __ATOMIC_RELEASE);
            return before;
        }
        if (head == 0) {
            if (full_ || (count_ + 1) * 10 > slots_ * 7) {
                if (full_ || !grow(retired)) return 0;
                return store(hash, set, bound, retired);
            }
            std::memcpy(entry + 1, set, 8 * static_cast<size_t>(words_));
            __atomic_store_n(entry, fresh, __ATOMIC_RELEASE);
            ++count_;
            return 0;
        }
    }
}

// Doubles the slots, or, where a doubling would pass the budget, takes the
// slots the budget holds when they are at least an eighth more. The new
// place is filled before it is published.
bool MemoTable::grow(std::vector<Block>* retired) {
    const uint64_t most = budget_ / slotBytes(words_);
    const uint64_t current = slots_;
    const uint64_t count = std::min(2 * current, most);
    if (count < current + current / 8) {
        full_ = true;
        return false;
    }
    uint64_t* grown = nullptr;
    try {
        grown = newPlace(count, stride_);
    } catch (const std::bad_alloc&) {
        full_ = true;
        return false;
    }
    uint64_t* old = place_.load(std::memory_order_relaxed);
    const uint64_t* from = old + 1;
    uint64_t* to = grown + 1;
    for (uint64_t slot = 0; slot < current; ++slot) {
        const uint64_t* entry = from + slot * stride_;
        const uint64_t head = __atomic_load_n(entry, __ATOMIC_RELAXED);
        if (head == 0) continue;
        uint64_t target = slotOf(head >> 32, count);
        while (to[target * stride_] != 0) target = nextSlot(target, count);
        to[target * stride_] = head;
        std::memcpy(to + target * stride_ + 1, entry + 1, 8 * static_cast<size_t>(words_));
    }
    place_.store(grown, std::memory_order_seq_cst);
    slots_ = count;
    const Block left{old, 1 + current * stride_};
    if (retired != nullptr) {
        retired->push_back(left);
    } else {
        release(left);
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

MemoReader* Memo::reader() {
    if (!locked_) return nullptr;
    std::lock_guard<std::mutex> guard(readersLock_);
    readers_.push_back(std::make_unique<MemoReader>());
    return readers_.back().get();
}

int64_t Memo::lookup(uint64_t hash, const uint64_t* set, MemoReader* reader) const {
    const Shard& shard = *shards_[shardOf(hash)];
    if (!locked_) return shard.table.lookup(hash, set);
    if (reader == nullptr) {
        std::lock_guard<std::mutex> guard(shard.lock);
        return shard.table.lookup(hash, set);
    }
    // The span is marked before the table's place is read (both in the one
    // order of all such operations, as the publication of a new place and
    // the reading of the spans in retire are): either this lookup reads the
    // new place, or retire sees the span open and waits for its end.
    const uint64_t begun = reader->span.load(std::memory_order_relaxed) + 1;
    reader->span.store(begun, std::memory_order_seq_cst);
    const int64_t bound = shard.table.lookup(hash, set);
    reader->span.store(begun + 1, std::memory_order_release);
    return bound;
}

int64_t Memo::store(uint64_t hash, const uint64_t* set, int64_t bound) {
    Shard& shard = *shards_[shardOf(hash)];
    if (!locked_) return shard.table.store(hash, set, bound);
    std::vector<MemoTable::Block> retired;
    int64_t before = 0;
    {
        std::lock_guard<std::mutex> guard(shard.lock);
        before = shard.table.store(hash, set, bound, &retired);
    }
    if (!retired.empty()) retire(retired);
    return before;
}

void Memo::retire(const std::vector<MemoTable::Block>& retired) {
    std::vector<const MemoReader*> readers;
    {
        std::lock_guard<std::mutex> guard(readersLock_);
        for (const auto& reader : readers_) readers.push_back(reader.get());
    }
    // a reader made since then reads the new place
    for (const MemoReader* reader : readers) {
        const uint64_t span = reader->span.load(std::memory_order_seq_cst);
        if (span % 2 == 0) continue;
        while (reader->span.load(std::memory_order_acquire) == span) std::this_thread::yield();
    }
    for (const MemoTable::Block& block : retired) MemoTable::release(block);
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
