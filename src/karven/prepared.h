// The problem prepared for one cycle time and one direction: raised times,
// the transitive closure, earliest and latest station bounds, the task
// dominance, the orders the search walks and the keys of the memory.
// Built once per solve and direction, then read by every search.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "karven/problem.h"

namespace karven {

// Above this many tasks the closure is not kept: no task dominance, and the
// station bounds of a task come from chains instead of all its predecessors.
constexpr int32_t closureTaskLimit = 6000;

struct Prepared {
    int32_t n = 0;
    int64_t c = 0;
    int32_t words = 0;                         // 64-bit words of a task set
    bool reversed = false;                     // built on the reversed graph
    bool cut = false;                          // stopped by the deadline: t, tsum, head and tail only
    std::vector<int64_t> t;                    // times, raised to c where a task cannot share a station
    int64_t tsum = 0;                          // sum of the raised times
    // Direct successors and predecessors, compressed: succ[succStart[j] .. succStart[j+1]-1].
    std::vector<int32_t> succStart, succ, predStart, pred;
    bool hasClosure = false;
    std::vector<uint64_t> succClosure;         // n rows of words: all successors of j
    std::vector<uint64_t> predClosure;         // n rows of words: all predecessors of j
    std::vector<int64_t> head;                 // fewest stations that {j} and its predecessors need
    std::vector<int64_t> tail;                 // fewest stations that {j} and its successors need
    // Tasks i that dominate j (may replace j in a load; see enumerate), by non-decreasing time.
    std::vector<int32_t> domStart, dominators;
    std::vector<int32_t> byTimeDesc;           // tasks by non-increasing time
    std::vector<int32_t> priorityRank;         // rank of j in the order loads are built (0 first)
    std::vector<uint64_t> zobrist;             // random key of each task
    std::vector<uint8_t> halfUnits;            // 2 above c/2, 1 at c/2
    std::vector<uint8_t> thirdUnits;           // 6 above 2c/3, 4 at 2c/3, 3 above c/3, 2 at c/3

    const uint64_t* succRow(int32_t j) const { return succClosure.data() + static_cast<size_t>(j) * words; }
    const uint64_t* predRow(int32_t j) const { return predClosure.data() + static_cast<size_t>(j) * words; }
    bool precedes(int32_t i, int32_t j) const { return (succRow(i)[j >> 6] >> (j & 63)) & 1; }
};

// Prepares the problem for cycle time c (every time at most c), forward or
// on the reversed graph. Once the deadline has passed (read between its
// steps) it returns what it has: the raised times, their sum and station
// bounds of 1 (sound, the weakest), enough for the capacity bounds only;
// cut is then set, and the caller ends its solve.
Prepared prepare(const Problem& problem, int64_t c, bool reversed, uint64_t seed,
                 std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

// The station bound of a set of times (any order).
int64_t setBound(std::vector<int64_t>& times, int64_t c);

}  // namespace karven
