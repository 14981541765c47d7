// An independent exact optimum for small instances, used to check the
// solver and its bounds: a dynamic program over the predecessor-closed task
// sets that keeps, per set, the lexicographically smallest pair (stations
// used, load of the last station). Adding a task opens a new station only
// when it does not fit; that loses nothing, since the pair order is
// preserved by every transition. Tasks are 1..n, arcs (i, j) with i < j.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

// Minimal station count for cycle time c (every time at most c); n <= 20.
int optimalStationCount(int c, const std::vector<int>& times, const std::vector<std::pair<int, int>>& arcs);

// The fewest bins of capacity c that hold the times (precedence ignored),
// by trying every time (decreasing) in every open bin with room and in a
// new one; a dozen times at most.
int64_t optimalBinCount(std::vector<int64_t> times, int64_t c);
