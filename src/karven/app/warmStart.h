// A warm start: the solve of the type-1 problem from a known solution of K
// stations (karven --initial), read and checked by the caller. The search
// then seeks only solutions of at most K - 1 stations; when it refutes them
// all, the known solution is proven optimal, and when it stops without one,
// the known solution is the best found. Every bound event reports K as the
// upper bound while nothing better is known, so the log, the history and
// the results line read as if the solve had found the known solution first.
#pragma once

#include <cstdint>
#include <vector>

#include "karven/solver.h"

namespace karven {

// options.upperBound, when set, is at least stations. stations >= 1 and
// stationOfTask holds a sound solution of that many stations.
SolveResult solveFromInitial(const Problem& problem, SolveOptions options, const std::vector<int64_t>& stationOfTask,
                             int64_t stations);

}  // namespace karven
