// The memory of visited states: for a set U of remaining tasks, the most
// stations that the remaining problem of U is known to need (a proven lower
// bound). The remaining problem depends on U alone, not on how or from which
// end it was reached, so one memory serves every direction and iteration.
//
// Open addressing over 64-bit fingerprints; every entry also holds the whole
// set, compared on a match, so that a fingerprint collision never prunes.
// The table grows by doubling up to its byte budget and then stops taking
// new sets; it keeps answering for what it holds, so the search stays exact.
// While a table doubles, the old and the new one are held at once; a large
// memory is therefore made of many tables (at least one per 16 MiB, up to
// 64), so that the doubling of one adds little, and that is counted in the
// budget too.
//
// With several threads, a store takes the lock of its table, but a lookup
// takes none: the lookups are the most frequent use of the memory, and a
// lock that every thread takes in turn is a cache line that moves between
// the cores at every lookup. A slot's set is written before its head, and
// the head is read first, so a lookup sees either no slot or a whole one,
// and a bound raised meanwhile reads as the old or the new one (both are
// proven). A table that doubles is read in its old place by the lookups
// already under way: each reader marks the span of its lookup in a counter
// of its own, and the old place is freed only once every lookup that may
// have begun before the new place was published has ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "karven/pageAllocator.h"

namespace karven {

// One reader of a shared memory (one search, on one thread at a time): the
// count of its lookups begun and ended, odd while one is under way, on a
// cache line of its own.
struct alignas(64) MemoReader {
    std::atomic<uint64_t> span{0};
};

// One table. Stores are made by one thread at a time (the caller's lock);
// lookups may run beside them. A slot is one word of head (the low 32 bits
// of the fingerprint, a mark of use and the bound) followed by the set, so
// that a probe, its match and its bound read one stretch of memory: the
// table is far larger than the caches, and with many threads the memory's
// bandwidth is what the lookups wait for.
class MemoTable {
public:
    // words: 64-bit words of a set; budgetBytes: the most the table may
    // hold; firstSlots: the slots allocated at the first store.
    MemoTable(int32_t words, uint64_t budgetBytes, uint64_t firstSlots = 4096);
    ~MemoTable();
    MemoTable(const MemoTable&) = delete;
    MemoTable& operator=(const MemoTable&) = delete;

    // The stored bound of set (words long) with fingerprint hash; 0 when absent.
    int64_t lookup(uint64_t hash, const uint64_t* set) const;
    // Raises the stored bound of set to at least bound (inserting it when
    // there is room); returns the bound stored before (0: none). When the
    // table moves to a larger place, the old one is left in retired (to be
    // freed once no lookup reads it); without retired it is freed at once.
    struct Block {
        uint64_t* words = nullptr;
        uint64_t size = 0;  // words
    };
    int64_t store(uint64_t hash, const uint64_t* set, int64_t bound, std::vector<Block>* retired = nullptr);
    static void release(const Block& block);

    uint64_t size() const { return count_; }
    uint64_t bytes() const;
    bool full() const { return full_; }

private:
    void allocate();
    bool grow(std::vector<Block>* retired);
    // The low 32 bits of the fingerprint as a fraction of the slots (the
    // high ones choose the table), so that a table may have any size.
    static uint64_t slotOf(uint64_t low, uint64_t slots) { return ((low & 0xFFFFFFFFu) * slots) >> 32; }
    static uint64_t nextSlot(uint64_t slot, uint64_t slots) { return slot + 1 == slots ? 0 : slot + 1; }
    bool sameSet(const uint64_t* entry, const uint64_t* set) const {
        for (int32_t w = 0; w < words_; ++w) {
            if (entry[1 + w] != set[w]) return false;
        }
        return true;
    }

    // What every lookup reads, on a cache line that only a move of the
    // table writes: the fields of the stores beside it would have every
    // store of another thread take the line from the readers' caches.
    // The current place: its first word holds the count of slots, the
    // slots follow; a head of 0 marks an empty slot. Null before the first store.
    alignas(64) std::atomic<uint64_t*> place_{nullptr};
    int32_t words_;
    uint64_t stride_;  // words per slot: the head and the set
    // Of the stores (one thread at a time).
    alignas(64) uint64_t budget_;
    uint64_t firstSlots_;
    uint64_t count_ = 0;
    uint64_t slots_ = 0;  // of the current place
    bool allocated_ = false;
    bool full_ = false;
};

// The memory as the searches use it: a number of tables (chosen by the high
// bits of the fingerprint) sharing the budget, the transient of a doubling
// included; for several threads (shards > 1) each behind a lock of its own
// for the stores. A search stores a bound only once it has explored the
// whole subtree of the set, so whatever one thread reads was proven,
// whichever thread proved it.
class Memo {
public:
    Memo(int32_t words, uint64_t budgetBytes, int shards = 1);

    // The tables a memory of budgetBytes is made of, for shards shards.
    static int tablesFor(uint64_t budgetBytes, int shards);

    // A reader of its own for a search that may run beside others (null
    // where the memory has one table for one thread). Lives as long as the memory.
    MemoReader* reader();

    // Without a reader, a shared memory's lookup takes the table's lock.
    int64_t lookup(uint64_t hash, const uint64_t* set, MemoReader* reader = nullptr) const;
    // As MemoTable::store: returns the bound stored before (0: none).
    int64_t store(uint64_t hash, const uint64_t* set, int64_t bound);

    uint64_t size() const;
    uint64_t bytes() const;
    bool full() const;

private:
    // The lock on a line of its own, away from the lookups' fields.
    struct Shard {
        Shard(int32_t words, uint64_t budget, uint64_t firstSlots) : table(words, budget, firstSlots) {}
        MemoTable table;
        alignas(64) mutable std::mutex lock;
    };
    size_t shardOf(uint64_t hash) const { return static_cast<size_t>((hash >> 40) % shards_.size()); }
    // Frees places a table has left once every lookup under way when they were left has ended.
    void retire(const std::vector<MemoTable::Block>& retired);

    std::vector<std::unique_ptr<Shard>> shards_;
    bool locked_ = false;
    std::mutex readersLock_;
    std::vector<std::unique_ptr<MemoReader>> readers_;
};

}  // namespace karven
