// The pair bound of bin packing: no bin holds three times longer than c/3
// (their sum would exceed c), so the long times (3t > c) need at least
// their count less the most disjoint pairs of them that fit together into
// one bin. For long times alone this is their exact bin count. The most
// pairs of a set of times, where two fit when their sum is at most c, are
// found greedily: with the times sorted, the shortest left pairs with the
// longest that fits it; a longer one fits no time left, so it stays alone.
// The bound of Martello and Toth and the count of units (at most two long
// times a bin) miss it where the long times pair unevenly: 640, 430, 400,
// 370, 370, 370 with c = 1000 need 4 bins (640 fits beside none of them),
// those bounds give 3.
#pragma once

#include <cstdint>

namespace karven {

// The pair bound of times sorted by non-increasing value (all <= c).
int64_t pairBound(const int64_t* sortedDesc, int64_t count, int64_t c);

}  // namespace karven
