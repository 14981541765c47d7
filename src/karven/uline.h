// U-shaped lines (the model of Miltenburg and Wijngaard). The line runs out
// along the entry leg and back along the exit leg; station k of m holds
// position k of the entry leg and position 2m + 1 - k of the exit leg, so a
// station may work on tasks of both legs. A balance gives every task a
// position, each arc i -> j having position(i) <= position(j).
//
// Built from the outside in, the first station holds positions 1 and 2m:
// a set S_E of tasks whose predecessors all lie in S_E, and a set S_X of
// tasks whose successors all lie in S_X; the others fill positions 2..2m-1,
// a U-line of m - 1 stations of their own with the arcs among them (an arc
// from an assigned task to a remaining one leaves the entry leg; one into
// the exit leg comes from a remaining task). The remaining problem is thus
// defined by the set of unassigned tasks alone, as on the straight line,
// and the memory of visited states works unchanged. A load is any such
// S_E + S_X within c: its tasks can be added one at a time, each with all
// its predecessors assigned (entry) or all its successors assigned (exit),
// counting those added before in the same station.
//
// Adding a task to a load never hurts (a U-line of a subset of the tasks
// is one of the remaining problem with that task left out), so only
// maximal loads are tried, and a load is skipped when a task that
// dominates one of its tasks could replace it (see ULineSearch::dominated).
// The bounds of the remaining tasks are those that ignore precedence (L1,
// the half and third units, Martello-Toth, the pairs, the bin packing); the
// bounds of heads and tails and the latest-station test assume one
// direction and are not used. A straight line is a U-line
// with every task on the entry leg, so the straight line's count bounds the
// U-line's from above.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "karven/memo.h"
#include "karven/nodebounds.h"
#include "karven/packing.h"
#include "karven/prepared.h"
#include "karven/solver.h"

namespace karven {

// A U-line: the station (1-based) and the leg of every task, and the count.
struct ULine {
    std::vector<int64_t> station;
    std::vector<uint8_t> exitLeg;  // 1 on the exit leg, 0 on the entry leg
    int64_t count = 0;
};

// Station by station, each filled greedily with the available task (from
// either end) of the highest score that fits, until none does.
ULine constructULine(const Prepared& prepared, const std::vector<double>& score);

// The exact search for a U-line of at most m stations, depth first over
// maximal loads with the memory of visited states (its own Memo: the bounds
// of the straight line do not hold here). run has the contract of
// Search::run: the count of a solution found (<= m, in solution()), a
// proven lower bound (> m), or 0 when stopped.
class ULineSearch {
public:
    ULineSearch(const Prepared& prepared, Memo& memo, std::chrono::steady_clock::time_point deadline,
                const std::atomic<bool>* interrupt);

    int64_t run(int64_t m);
    // The bin packing of the remaining times at the nodes where the cheap
    // bounds fall one short, remembered in memo (of the cycle time; null: none).
    void setPacking(PackingMemo* memo);
    bool stopped() const { return stopped_; }
    uint64_t nodes() const { return nodes_; }
    const ULine& solution() const { return solution_; }

private:
    // A node being expanded: its station (depth + 1), the loads built so far.
    struct Level {
        std::vector<int32_t> candidates;  // 2 j for j on the entry leg, 2 j + 1 on the exit leg
        std::vector<int32_t> load;        // tasks of the load being built
        int64_t budget = 0;               // stations left for the remaining tasks
        int64_t bound = 0;                // their lower bound before the loads
        int64_t best = 0;                 // the least count over the loads tried
    };
    // A step of the enumeration of a load: the task taken last (-1 at the
    // start of a station), the candidates still to decide from next on.
    struct LoadFrame {
        size_t next;
        int64_t idle;
        int64_t minSkipped;
        size_t skipMark;    // skipStack_ size on entry
        size_t candidates;  // the candidate count before task was taken
        int32_t task;
    };

    int64_t explore(int64_t budget);
    bool openNode(int64_t budget, int32_t depth, int64_t& value);
    int64_t closeNode(int32_t depth);
    bool startLoad(size_t next, int64_t idle, int64_t minSkipped, int32_t task, size_t candidates);
    void unmark(size_t skipMark);
    bool dominated(const Level& level, int64_t idle) const;
    void take(int32_t j, uint8_t exit, Level& level, int32_t depth);
    void putBack(int32_t j, Level& level, size_t candidates);
    bool inRemaining(int32_t j) const { return (remaining_[j >> 6] >> (j & 63)) & 1; }
    bool checkStop();

    const Prepared& p_;
    Memo& memo_;
    std::chrono::steady_clock::time_point deadline_;
    const std::atomic<bool>* interrupt_;
    std::vector<uint64_t> remaining_;
    std::vector<int32_t> openPred_;   // direct predecessors not assigned
    std::vector<int32_t> openSucc_;   // direct successors not assigned
    std::vector<int32_t> skipped_;    // the station (depth + 1) whose load being built leaves j out; 0: none
    std::vector<std::pair<int32_t, int32_t>> skipStack_;  // marked tasks and their marks before
    std::vector<int64_t> station_;
    std::vector<uint8_t> exitLeg_;
    std::vector<Level> levels_;
    std::vector<LoadFrame> frames_;  // the enumeration of every station open, innermost last
    NodeBoundScratch scratch_;
    std::unique_ptr<PackingSolver> packer_;
    // Tasks i that dominate j on a U-line (see dominated), by non-decreasing time.
    std::vector<int32_t> domStart_, dominators_;
    ULine solution_;
    int64_t remainingTime_ = 0;
    int64_t remainingCount_ = 0;
    int64_t halfUnits_ = 0;
    int64_t thirdUnits_ = 0;
    uint64_t hash_ = 0;
    uint64_t nodes_ = 0;
    uint64_t steps_ = 0;
    bool stopped_ = false;
    bool found_ = false;
    int64_t foundCount_ = 0;
};

// Solves the U-line of type 1 (solve dispatches here for options.uLine):
// the result as solve's, with exitLeg set beside the assignment.
SolveResult solveULine(const Problem& problem, const SolveOptions& options);

// Splits stations of a U-line until it has `target` stations (count <=
// target <= task count), the fullest station with two tasks or more first:
// a station with tasks on both legs gives its exit leg to a new station
// just inside it; one leg alone is cut in a topological order, the earlier
// part of an entry leg staying, the earlier part of an exit leg moving
// inside. The tasks keep their order along the U, so no arc is broken, and
// no station grows.
void spreadULine(const Problem& problem, ULine& line, int64_t target);

}  // namespace karven
