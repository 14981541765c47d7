// Exact bin packing of a multiset of times, with a node budget: the fewest
// bins of capacity c that hold them. Every station of a line is such a bin,
// so the answer (or any proven bound on it) is a lower bound on the stations
// of a set of tasks, whatever their precedence. The bin packing problem of a
// set depends only on the multiset of its times, which repeats a great deal
// in a search, so its results are remembered by the multiset.
//
// The search fills the bins one at a time (bin completion): the next bin
// holds the largest remaining time x and a maximal set of others that fits
// beside it; a set is skipped when one of its times, or two of them, could be
// exchanged for a longer time left out (the dominance of Martello and Toth).
// Some optimal packing uses an undominated set for the bin of x: exchanging
// within two bins keeps both feasible, and each exchange or extension raises
// the load of the bin (or, at an equal load, lowers its count), so a finite
// sequence of them ends at an undominated maximal set. Hence a failed node
// proves bins(S) >= 1 + min over its sets B of bins(S \ B), and that bound is
// remembered. At every node the bounds L1 and Martello-Toth prune, and
// best-fit decreasing gives the upper end.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "karven/pageAllocator.h"

namespace karven {

// The key of one time in the fingerprint of a multiset: the fingerprint is
// the sum (mod 2^64) of the keys of its times, so equal multisets hash equal
// in any order and one time more or less changes it in O(1). Time 0 has key
// 0: times 0 never need a bin beside the others.
uint64_t packingKey(int64_t time);

// A multiset in canonical form: the distinct times, decreasing, each with its count.
struct TimeCount {
    int64_t time;
    int64_t count;
};

// The remembered bounds of multisets for one capacity: lower <= bins <= upper.
// Open addressing over the fingerprints; each entry also holds the canonical
// multiset, compared on a match, so that a fingerprint collision never gives
// a wrong bound. Grows by doubling up to its byte budget, then takes no new
// multisets (it keeps answering and raising what it holds). The multisets
// are kept as 32-bit words: a time and its count in two where both fit, in
// four otherwise, so that equal multisets are always kept alike. A memory
// serves one thread at a time (a lookup writes the words of its multiset
// into the memory's scratch): on many threads every thread has one of its
// own, and the pages of all of them are faulted in while the search runs
// and given back at its end.
class PackingMemo {
public:
    struct Bounds {
        int64_t lower = 0;
        int64_t upper = INT64_MAX;
        // a search of it for triedBins bins ran out of a budget of triedNodes nodes
        int64_t triedBins = 0;
        uint64_t triedNodes = 0;
    };

    PackingMemo(int64_t capacity, uint64_t budgetBytes);

    int64_t capacity() const { return capacity_; }
    Bounds lookup(uint64_t hash, const TimeCount* items, size_t count) const;
    // Raises the lower bound to at least lower and lowers the upper to at most upper.
    // A cut search (triedNodes > 0) replaces the one remembered.
    void store(uint64_t hash, const TimeCount* items, size_t count, int64_t lower, int64_t upper,
               int64_t triedBins = 0, uint64_t triedNodes = 0);

    uint64_t size() const { return used_; }
    uint64_t bytes() const;
    bool full() const { return full_; }
    // Lowers the budget (to what it holds, for one: it keeps answering and
    // raising, and takes new multisets only where they fit).
    void setBudget(uint64_t budgetBytes) { budget_ = std::min(budget_, budgetBytes); }

private:
    struct Slot {
        uint64_t hash = 0;
        uint32_t offset = 0;     // first word in the arena
        uint32_t length = 0;     // words; the slot is empty when occupied is false
        int32_t lower = 0;
        int32_t upper = 0;
        int32_t triedBins = 0;
        uint32_t triedNodes = 0;
        bool occupied = false;
    };
    // The words of a multiset into key_ (false: too many to keep).
    bool encode(const TimeCount* items, size_t count) const;
    int64_t find(uint64_t hash) const;  // the slot of key_, or -1
    bool grow();

    int64_t capacity_;
    uint64_t budget_;
    uint64_t used_ = 0;
    bool full_ = false;
    PageVector<Slot> slots_;
    PageVector<uint32_t> arena_;
    mutable std::vector<uint32_t> key_;  // the multiset looked up or stored, as words
};

// The search itself, with its scratch state; one per searching thread, over
// a memory that may be shared by the searches of that thread.
class PackingSolver {
public:
    explicit PackingSolver(PackingMemo& memo);

    // Whether times (any order, each at most the capacity of the memory) fit
    // into bins bins, within nodeBudget nodes: a proven lower bound above
    // bins when they do not, the count of a packing (at most bins) when they
    // do, and otherwise (the budget ran out) the best proven lower bound,
    // which is at most bins; cut() then tells. A multiset whose search ran
    // out of as large a budget before, for as many bins or more, is not
    // searched again.
    int64_t fits(const int64_t* times, size_t count, int64_t bins, uint64_t nodeBudget);

    // The fewest bins of times, within nodeBudget nodes in all: a proven
    // lower bound and the count of a packing; equal when the budget sufficed.
    PackingMemo::Bounds minimum(const std::vector<int64_t>& times, uint64_t nodeBudget);

    bool cut() const { return cut_; }
    uint64_t nodes() const { return nodes_; }
    // A deadline and flags (an interrupt, a cancel), read every few thousand
    // nodes: once one has come, every search is cut as by its budget.
    void setStop(std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* interrupt,
                 const std::atomic<bool>* cancel = nullptr) {
        deadline_ = deadline;
        interrupt_ = interrupt;
        cancel_ = cancel;
    }

private:
    struct Level {
        std::vector<TimeCount> canonical;
        std::vector<int64_t> bin;        // its times
        std::vector<int64_t> after;      // time of the copies of values_[i..] left for it
    };
    int64_t pack(int64_t bins, int32_t depth);
    void complete(int32_t depth, size_t index, int64_t room, int64_t minLeft, int64_t bins, int64_t& best,
                  int64_t& packed);
    bool dominatedFill(const Level& level, int64_t room) const;
    int64_t bestFitDecreasing(const std::vector<int64_t>& sortedDesc) const;

    PackingMemo& memo_;
    int64_t c_;
    std::vector<int64_t> values_;        // distinct nonzero times of the multiset, decreasing
    std::vector<int64_t> counts_;        // remaining copies of each
    std::vector<uint64_t> keys_;         // packingKey of each
    std::vector<Level> levels_;
    std::vector<TimeCount> top_;         // the canonical multiset of the call
    std::vector<int64_t> expanded_;      // scratch: the remaining times, decreasing
    mutable std::multiset<int64_t> rooms_;
    int64_t sum_ = 0;
    int64_t items_ = 0;
    uint64_t nodes_ = 0;
    uint64_t limit_ = 0;
    int64_t frames_ = 0;                 // of pack and complete, now on the stack
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
    const std::atomic<bool>* interrupt_ = nullptr;
    const std::atomic<bool>* cancel_ = nullptr;
    bool spent();  // counts a node; true when the budget or the time is out
    bool cut_ = false;
};

}  // namespace karven
