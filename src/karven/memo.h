// The memory of visited states: for a set U of remaining tasks, the most
// stations that the remaining problem of U is known to need (a proven lower
// bound). The remaining problem depends on U alone, not on how or from which
// end it was reached, so one memory serves every direction and iteration.
//
// Open addressing over 64-bit fingerprints; every entry also holds the whole
// set, compared on a match, so that a fingerprint collision never prunes.
// The table grows by doubling up to its byte budget and then stops taking
// new sets; it keeps answering for what it holds, so the search stays exact.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace karven {

// One table, for one thread at a time.
class MemoTable {
public:
    // words: 64-bit words of a set; budgetBytes: the most the table may hold.
    MemoTable(int32_t words, uint64_t budgetBytes);

    // The stored bound of set (words long) with fingerprint hash; 0 when absent.
    int64_t lookup(uint64_t hash, const uint64_t* set) const;
    // Raises the stored bound of set to at least bound (inserting it when
    // there is room); returns the bound stored before (0: none).
    int64_t store(uint64_t hash, const uint64_t* set, int64_t bound);

    uint64_t size() const { return count_; }
    uint64_t bytes() const;
    bool full() const { return full_; }

private:
    void allocate();
    bool grow();
    uint64_t slotOf(uint64_t hash) const { return hash & mask_; }

    int32_t words_;
    uint64_t budget_;
    uint64_t mask_ = 0;
    uint64_t count_ = 0;
    bool allocated_ = false;
    bool full_ = false;
    std::vector<uint64_t> hashes_;   // 0 marks an empty slot (fingerprints are made non-zero)
    std::vector<int32_t> bounds_;
    std::vector<uint64_t> sets_;     // words_ per slot
};

// The memory as the searches use it: one table, or for several threads a
// number of tables (shards, chosen by the high bits of the fingerprint) each
// behind a lock of its own, sharing the budget. A search stores a bound only
// once it has explored the whole subtree of the set, so whatever one thread
// reads was proven, whichever thread proved it.
class Memo {
public:
    Memo(int32_t words, uint64_t budgetBytes, int shards = 1);

    int64_t lookup(uint64_t hash, const uint64_t* set) const;
    // As MemoTable::store: returns the bound stored before (0: none).
    int64_t store(uint64_t hash, const uint64_t* set, int64_t bound);

    uint64_t size() const;
    uint64_t bytes() const;
    bool full() const;

private:
    struct Shard {
        Shard(int32_t words, uint64_t budget) : table(words, budget) {}
        MemoTable table;
        mutable std::mutex lock;
    };
    size_t shardOf(uint64_t hash) const { return static_cast<size_t>((hash >> 40) % shards_.size()); }

    std::vector<std::unique_ptr<Shard>> shards_;
    bool locked_ = false;
};

}  // namespace karven
