// An independent exact optimum for small instances, used to check the
// solver and its bounds: a dynamic program over the predecessor-closed task
// sets that keeps, per set, the lexicographically smallest pair (stations
// used, load of the last station). Adding a task opens a new station only
// when it does not fit; that loses nothing, since the pair order is
// preserved by every transition. Tasks are 1..n, arcs (i, j) with i < j.
#pragma once

#include <utility>
#include <vector>

// Minimal station count for cycle time c (every time at most c); n <= 20.
int optimalStationCount(int c, const std::vector<int>& times, const std::vector<std::pair<int, int>>& arcs);
