// Bin-packing lower bounds on a multiset of times with bins of capacity c:
// every station of a line is such a bin, so each bound here is a lower bound
// on the stations of any set of tasks, whatever their precedence.
#pragma once

#include <cstdint>
#include <vector>

namespace karven {

// ceil(sum / c) for sum >= 0, c >= 1.
inline int64_t ceilDiv(int64_t sum, int64_t c) { return sum <= 0 ? 0 : (sum - 1) / c + 1; }

// The bound of Martello and Toth over thresholds k in {0} and the distinct
// times up to c/2, for times sorted by non-increasing value (all <= c).
// Linear in the number of times.
int64_t martelloTothBound(const int64_t* sortedDesc, int64_t count, int64_t c);

// The best of the dual feasible functions u_k of Fekete and Schepers,
// k = 1..maxK, composed with L1; times in any order, all <= c.
int64_t dualFeasibleBound(const std::vector<int64_t>& times, int64_t c, int maxK);

// The same bound for times sorted by non-increasing value, by counting the
// times between the thresholds of u_k: O(maxK^2 log count).
int64_t dualFeasibleBoundSorted(const int64_t* sortedDesc, int64_t count, int64_t c, int maxK);

// The strongest cheap bound: L1, Martello-Toth and the dual feasible functions.
int64_t binPackingBound(std::vector<int64_t> times, int64_t c);

}  // namespace karven
