// An independent check of a U-line solution. On a U-line of m stations the
// positions along the U are 1..2m; station k holds position k on the entry
// leg and position 2m + 1 - k on the exit leg, so a station may hold tasks
// of both legs. A solution gives every task a station and a leg; it is
// sound when every station lies within 1..m, no station is empty or has a
// time above c, and every direct arc i -> j has position(i) <= position(j)
// (direct arcs imply all others, since the order of positions is
// transitive). The station faults are those of the straight check; only
// the order differs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/problemData.h"

// The position along the U of station s (1..m) on the given leg (0 entry, 1 exit).
inline __int128 uLinePosition(int64_t station, uint8_t exitLeg, int64_t stations) {
    return exitLeg != 0 ? static_cast<__int128>(2) * stations + 1 - station : static_cast<__int128>(station);
}

// One text per fault, empty when the solution is sound: the count of
// stations and of legs given, tasks outside 1..m, a leg other than 0 or 1,
// arcs that run backwards along the U (each pair once, by (i, j)), then
// station times above c and empty stations. exitLeg[j - 1] is the leg of
// task j: 0 entry, 1 exit.
std::vector<std::string> checkULineAssignment(const ProblemData& problem, int64_t cycleTime,
                                              const std::vector<int64_t>& stationOfTask,
                                              const std::vector<uint8_t>& exitLeg, int64_t stations);
