// Upper bounds before the search: station-oriented construction under
// several priority rules in both directions, then a large-neighbourhood
// improvement that re-solves windows of consecutive stations exactly.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "karven/prepared.h"

namespace karven {

// A line: the station (1-based) of every task, and the count.
struct Line {
    std::vector<int64_t> station;
    int64_t count = 0;
};

// Builds a line station by station: each station takes the fullest load
// found by a depth-first enumeration of at most loadBudget loads over the
// available tasks, tried in the order of score (highest first). Returns an
// empty line (count 0) when the deadline passes first.
Line constructLine(const Prepared& prepared, const std::vector<double>& score, uint64_t loadBudget,
                   std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* interrupt);

// A lower bound on the stations that the tasks not placed yet need
// (station[j] == 0 for those), by which a beam may rank its lines.
using RemainingBound = std::function<int64_t(const std::vector<int64_t>& station)>;

// The bound of Martello and Toth over the times of the tasks not placed.
RemainingBound capacityRemainingBound(const Prepared& prepared);

// A beam search over stations: every level keeps the width lines of the
// same station count with the most time assigned (with guide: the least
// bound of what remains, then the most time assigned), each extended by the
// fullest loads (up to branch) that a bounded enumeration finds.
Line beamLine(const Prepared& prepared, const std::vector<double>& score, int width, int branch,
              uint64_t loadBudget, std::chrono::steady_clock::time_point deadline,
              const std::atomic<bool>* interrupt, const RemainingBound& guide = {});

// The scores of the priority rules: 0 time, 1 positional weight, 2 successor
// count, 3 tail; rule 4 and up are random mixes drawn from seed.
std::vector<double> priorityScores(const Prepared& prepared, int rule, uint64_t seed);

// Improves line (of prepared's direction) in place: windows of 2..maxWindow
// consecutive stations whose tasks might fit into one station less are
// re-solved exactly with a node budget each. Stops at the deadline or when
// target is reached. Returns true when the line got shorter.
bool improveLine(const Prepared& prepared, Line& line, int maxWindow, uint64_t nodeBudget, int64_t target,
                 std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* interrupt);

}  // namespace karven
