// The immutable problem: task times and the precedence graph, independent
// of the cycle time. Built once, then shared read-only by every solve.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "karven/solver.h"

namespace karven {

class Problem {
public:
    int32_t n = 0;
    std::vector<int64_t> times;                 // times[j], 0-based tasks
    std::vector<std::vector<int32_t>> succ;     // direct successors, increasing, no duplicates
    std::vector<std::vector<int32_t>> pred;     // direct predecessors, increasing, no duplicates
    std::vector<int32_t> topoOrder;             // a topological order of the tasks
    std::vector<Arc> arcs;                      // the distinct arcs, by (from, to)
    int64_t tsum = 0;
    int64_t tmax = 0;
};

}  // namespace karven
