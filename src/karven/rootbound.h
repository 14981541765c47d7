// Lower bounds of the whole problem before the search.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "karven/packing.h"
#include "karven/prepared.h"

namespace karven {

// A lower bound on the stations and the technique that gave it.
struct NamedBound {
    int64_t value = 0;
    const char* source = "";
};

// The capacity bounds of all times (L1, Martello-Toth, dual feasible
// functions) and the station bounds of single tasks with their closures;
// the strongest of them, named by the first technique that reaches it in
// that order ("L1", "L2", "dual-feasible", "heads").
NamedBound capacityBound(const Prepared& prepared);

// The bin-packing bound of all times: the fewest bins of capacity c that
// hold them, solved exactly within nodeBudget nodes (otherwise the best
// bound proven), remembered in memo for the searches.
int64_t packingBound(const Prepared& prepared, PackingMemo& memo, uint64_t nodeBudget,
                     std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max(),
                     const std::atomic<bool>* interrupt = nullptr);

// True when m stations are proven too few by the station windows: with m
// stations task j lies in [head(j), m + 1 - tail(j)]; the window may be
// empty, or the tasks bound to the first k stations (or to the last k) may
// not fit into k stations by a bin-packing bound.
bool windowsRefute(const Prepared& prepared, int64_t m);

}  // namespace karven
