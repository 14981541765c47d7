// The type-2 problem, the smallest cycle time of a given station count M,
// on top of the type-1 solver.
//
// The cycle time c* lies between a lower bound (cycleTimeLowerBound) and the
// cycle time of a heuristic line (sequenceLine). Between them a binary
// search asks the type-1 solver one exact question per probe c: is there a
// line of at most M stations with cycle time c (solve with upperBound = M)?
// A line found answers yes and lowers the upper bound to its largest station
// time, which may lie below c; a completed proof that none exists (status
// Infeasible) answers no and raises the lower bound to c + 1. A decision is
// stopped as soon as it has a line of at most M stations, since the fewest
// stations are not asked for.
//
// Under a time limit each decision gets the remaining time divided by the
// number of probes the binary search still needs, so the later probes,
// which lie nearer c* and are harder, get more. A decision cut by its share
// proves nothing: its c is set aside and the search goes on in the longest
// run of cycle times not tried (of equal runs, the higher, where a line
// lowers the upper bound past the cut one); when every cycle time left was
// cut, the middle one is tried again with all the time that remains. What
// is proven when the time runs out is reported: the best cycle time and its
// lower bound. A cycle time too large for solve ends the search the same way.
#pragma once

#include <cstdint>
#include <vector>

#include "karven/solver.h"

namespace karven {

// A lower bound of the cycle time of `stations` stations, at least 1: the
// longest task, the total time over the station count (rounded up), and for
// k = 1, 2, ...: of the k M + 1 longest tasks, some station holds k + 1, so
// the k + 1 shortest of them fit into one station.
int64_t cycleTimeLowerBound(const Problem& problem, int64_t stations);

// A line: the station (1-based) of every task, its station count and its
// largest station time.
struct CycleLine {
    std::vector<int64_t> station;
    int64_t count = 0;
    int64_t cycleTime = 0;
    std::vector<uint8_t> exitLeg;  // of a U-line: 1 on the exit leg (empty: all on the entry leg)
};

// A quick line of at most `stations` stations (stations >= 1): a few
// topological orders of the tasks (by number, by longest time, by longest
// path to the end), each cut into at most `stations` consecutive pieces of
// the least largest time (by bisection over the cycle time, each piece as
// long as it fits); the best of them.
CycleLine sequenceLine(const Problem& problem, int64_t stations);

// Splits stations of a line until it has `target` stations (count <= target
// <= task count): the fullest stations first, each into consecutive pieces of
// its tasks in a topological order, of loads as even as the order allows.
// No station grows, no precedence is broken; cycleTime becomes the largest
// station time of the result.
void spreadLine(const Problem& problem, CycleLine& line, int64_t target);

}  // namespace karven
