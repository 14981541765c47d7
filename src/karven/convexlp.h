// The lower bound of the convex-column LP, a bound that sees precedence.
//
// A station of a feasible line is a set S of tasks with t(S) <= c that is
// convex: a task on a path between two tasks of S lies in S too (it must be
// placed between them). The LP minimises the sum of y_S over such sets
// subject to every task being covered exactly once, y >= 0; it is solved by
// column generation with CLP, the pricing being the most valuable convex set
// within c under the duals.
//
// The bound never trusts the floating point of the LP: the duals of a solve
// are turned into integer weights W_j, the exact maximum M of W(S) over the
// convex sets within c is computed in integers, and then W / M is a feasible
// dual solution, so ceil(W(all) / M) stations are needed (Farley's bound;
// when the LP is solved to optimality M is 2^K up to rounding and the bound
// is the LP optimum rounded up). Every convex set U of tasks, in particular
// the tasks that remain at a node of the search, needs ceil(W(U) / M)
// stations as well: a station of U is a convex set within c.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "karven/prepared.h"

namespace karven {

// Integer weights of the tasks (by task number, the same in both
// directions) and their divisor: every convex set U of tasks needs at least
// ceil(sum over U of weight / divisor) stations. divisor 0: no weights.
struct LpWeights {
    std::vector<int64_t> weight;
    int64_t divisor = 0;
    bool empty() const { return divisor <= 0; }
};

struct ConvexLpLimits {
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    const std::atomic<bool>* interrupt = nullptr;
    // When the columns are too many to list: the end of their generation
    // (which pays less, many short tasks making the LP close to the
    // capacity bounds, and costs more).
    std::chrono::steady_clock::time_point generationDeadline = std::chrono::steady_clock::time_point::max();
    uint64_t pricingNodeBudget = 50'000'000;  // nodes of one pricing pass
    int maxRounds = 10'000;                   // LP solves
    int64_t maxListedColumns = 4'000'000;     // columns listed in advance (and 3 tasks each on average); beyond, generated
    // and at most this many per task: a line of many short tasks has far
    // more, and the listing then stops only at its cap (n=100_84: 0.21 s
    // spent listing 4 million columns before the generation, which took
    // 0.07 s; with 4000 per task the listing gives up in 0.02 s). Lines of
    // 1000 tasks list up to 3.2 million columns and keep their cap.
    int64_t maxListedPerTask = 4000;
    // The bytes of the list, the scratch of the pricing and the master LP
    // (0: no limit). Fewer columns are listed where the list would take
    // more than half; the master takes no more columns once it is full.
    uint64_t memoryBytes = 0;
};

struct ConvexLpResult {
    int64_t bound = 0;       // proven lower bound on the stations; 0 when none was proven
    double value = 0;        // the LP optimum when optimal, else Farley's estimate of the best duals
    bool optimal = false;    // pricing found no improving column
    LpWeights weights;       // the weights that prove bound (empty when bound is 0)
    int64_t columns = 0;     // columns of the last master LP
    int rounds = 0;          // LP solves
    bool listed = false;     // every column was listed in advance
    int64_t listedColumns = 0;
    bool full = false;       // stopped because the master reached its memory
};

// Solves the LP of the prepared problem (either direction) within the
// limits; stops early at the deadline with the best bound proven so far.
// Needs the closure (prepared.hasClosure); without it returns no bound.
ConvexLpResult convexLpBound(const Prepared& prepared, const ConvexLpLimits& limits);

// The exact maximum of weight(S) over the convex sets S with t(S) <= c (the
// empty set included, so at least 0). Returns false when the node budget or
// the deadline stopped it first.
bool maxConvexWeight(const Prepared& prepared, const std::vector<int64_t>& weight, uint64_t nodeBudget,
                     std::chrono::steady_clock::time_point deadline, int64_t& maximum);

// The bound of the weights on a set of tasks given by its weight sum.
inline int64_t lpWeightBound(int64_t sum, int64_t divisor) {
    return sum <= 0 || divisor <= 0 ? 0 : (sum - 1) / divisor + 1;
}

}  // namespace karven
