// Bounds of the remaining tasks of a search node, and the dominance test of
// a load, that both search orders (the depth-first search and the
// best-first finder) compute, over the set of remaining tasks as a bit set.
//
// The latest-station test: with b stations left, task j lies in one of the
// first b + 1 - tail(j) of them (tail(j) stations hold j and its
// successors), so the tasks bound to the first k stations must fit into k
// stations by capacity and by their half units (two tasks above c/2 never
// share one).
#pragma once

#include <cstdint>
#include <vector>

#include "karven/prepared.h"

namespace karven {

// The task dominance of a load (Jackson): a load is dominated when one of
// its last tasks (none of its successors in the load) could be replaced by
// a task that dominates it, is still remaining, available (no open
// predecessor) and fits into the idle room beside the rest. inLoad,
// remaining and openPred describe the state with the load taken.
inline bool loadDominated(const Prepared& p, const std::vector<int32_t>& load, const uint8_t* inLoad,
                          const uint64_t* remaining, const int32_t* openPred, int64_t idle) {
    for (const int32_t j : load) {
        bool last = true;
        for (int32_t e = p.succStart[j]; e < p.succStart[j + 1]; ++e) {
            if (inLoad[p.succ[e]]) {
                last = false;
                break;
            }
        }
        if (!last) continue;
        for (int32_t e = p.domStart[j]; e < p.domStart[j + 1]; ++e) {
            const int32_t i = p.dominators[e];
            if (p.t[i] - p.t[j] > idle) break;
            if (((remaining[i >> 6] >> (i & 63)) & 1) && openPred[i] == 0) return true;
        }
    }
    return false;
}

// Scratch space of the node bounds, sized for one prepared problem.
struct NodeBoundScratch {
    explicit NodeBoundScratch(const Prepared& p)
        : bucketTime(static_cast<size_t>(p.n) + 2, 0), bucketHalf(static_cast<size_t>(p.n) + 2, 0) {
        times.reserve(p.n);
    }
    std::vector<int64_t> bucketTime;  // per latest station: times of the tasks bound to it (zero between calls)
    std::vector<int32_t> bucketHalf;  // per latest station: their half units (zero between calls)
    std::vector<int64_t> times;       // the remaining times, non-increasing
};

// True when the remaining tasks cannot fit into budget stations by the
// latest-station test.
bool latestStationsRefute(const Prepared& p, const uint64_t* remaining, int64_t budget, NodeBoundScratch& scratch);

// The bounds of Martello and Toth and of the pairs of long times
// (pairbound.h) on the remaining times.
int64_t remainingMartelloToth(const Prepared& p, const uint64_t* remaining, NodeBoundScratch& scratch);

}  // namespace karven
