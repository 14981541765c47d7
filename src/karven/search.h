// The exact search: station by station over maximal loads, depth first for a
// given number of stations m, with the memory of visited states.
//
// explore(U, b) asks whether the remaining tasks U fit into b stations. It
// returns the count of a solution it found (at most b), or a proven lower
// bound on the stations of U that exceeds b. A failed call proves
// stations(U) >= 1 + min over the loads L of the first station of
// stations(U \ L), and that bound is remembered for U. Only maximal loads
// are tried (adding a task to a station never hurts), and a load is skipped
// when a dominating task could replace one of its last tasks. The bin
// packing of the times of U (packing.h) is a relaxation: more bins than b
// refute U whatever the precedence, and end its loads early.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "karven/busy.h"
#include "karven/memo.h"
#include "karven/nodebounds.h"
#include "karven/packing.h"
#include "karven/prepared.h"
#include "karven/stopping.h"

namespace karven {

struct LpWeights;

// When the bin-packing bound is tried at a node whose cheap bounds fall one
// short: at most taskLimit tasks left, once its subtree has delay nodes,
// then each time it has grown growth times more; a try has share nodes of
// bin packing per node of the subtree so far, at most maxNodes (a try does
// not read the clock). A share of 8 beside 0.5: on lines of long times
// (most between c/3 and c/2 and above) the small tries ran out of nodes
// where a larger one refutes; the tries end at the first packing found, so
// where the times fit the larger share costs little.
//
// Where the times do fit but a packing is hard to find, that share is
// spent for nothing, try after try: so a search skips its tries while the
// nodes of the tries that refuted nothing (found a packing or ran out)
// exceed wasteRatio times those of the tries that refuted, plus wasteShare
// per node of the search, plus wasteBase. Measured on one thread over the
// n = 100 lines of the public set at cycle times 1300, 1700 and 2500 (10 s
// each): bin-packing nodes 1.12 G -> 0.65 G, two lines more proven, some
// lines three times as fast (most packing tries there are cut, and refute
// nothing), and the nodes of the search the same where it proves; at
// cycle time 1000 the same packing nodes on every line whose run does not
// depend on the clock but n=100_84, whose packing nodes fall from 10.5 M
// (none refuting) to 3.0 M, with the same search nodes. A ratio of
// 1 or 2 cost a line whose refutations each take 30 k packing nodes five
// times its search nodes; 4 to 16 measured alike.
struct PackingSchedule {
    int64_t taskLimit = 200;
    uint64_t delay = 1000;
    double share = 8;
    uint64_t growth = 4;
    uint64_t maxNodes = uint64_t{1} << 20;
    double wasteRatio = 8;
    double wasteShare = 0.5;
    uint64_t wasteBase = uint64_t{1} << 20;
};

// When a search stops on its own: the deadline, an interrupt, a node budget.
struct SearchLimits {
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    const std::atomic<bool>* interrupt = nullptr;
    uint64_t nodeBudget = UINT64_MAX;   // nodes of one run() call
    // For searches that share one proof: set when another search found a
    // solution (or the proof stops for another reason).
    const std::atomic<bool>* cancel = nullptr;
    // Weights of the convex-column LP (task numbers as in every direction):
    // the remaining tasks, a convex set, need ceil(their sum / divisor)
    // stations. Must outlive the search.
    const LpWeights* lpWeights = nullptr;
    // Weights that an LP beside the search is still computing: once ready
    // is set, a search without weights takes them at its next look at the
    // clock, in the middle of its try (both must outlive the search).
    const std::atomic<bool>* lpReady = nullptr;
    const LpWeights* lpPending = nullptr;

    // The deadline passed, or the interrupt or the cancel came (not the node budget).
    bool ended() const { return timeIsUp(deadline, interrupt, cancel); }
};


class Search {
public:
    Search(const Prepared& prepared, Memo& memo, const SearchLimits& limits);

    // Looks for a solution of at most m stations of all tasks. Returns its
    // count (<= m, stored in solution()), a proven lower bound (> m), or 0
    // when it stopped early (stopped() tells).
    int64_t run(int64_t m);

    // The order in which loads are built: rank[j] smaller first. The
    // prepared order until set; the vector must outlive the search.
    void setPriority(const std::vector<int32_t>* rank) { rank_ = rank; }
    void setNodeBudget(uint64_t budget) { limits_.nodeBudget = budget; }
    void setLimits(const SearchLimits& limits) {
        limits_ = limits;
        if (packer_) packer_->setStop(limits_.deadline, limits_.interrupt, limits_.cancel);
    }
    // The bin-packing bound at the nodes where the cheap bounds fall one
    // short, remembered in memo (of the cycle time; null: none).
    void setPacking(PackingMemo* memo);
    void setPackingSchedule(const PackingSchedule& schedule) { schedule_ = schedule; }
    // The mark of the sets other searches are exploring at the same time
    // (null: none, the sequential search). With it, a load whose set of
    // remaining tasks is busy is put off until the node's other loads are
    // done, then explored (its bound read first from the memory, where the
    // other search has often left it).
    void setBusy(BusyTable* busy) { busy_ = busy; }
    // Nodes explored in sets whose bound another search stored while this
    // one was exploring them: work done twice.
    uint64_t duplicateNodes() const { return duplicateNodes_; }
    // True when the last run ended by the node budget alone.
    bool exhaustedBudget() const { return budgetHit_; }

    bool found() const { return found_; }
    int64_t foundCount() const { return foundCount_; }
    bool stopped() const { return stopped_; }
    uint64_t nodes() const { return nodes_; }
    // Bin-packing nodes of the tries that refuted, and of those that did
    // not; checkpoints that skipped their try for want of allowance.
    uint64_t packingUseful() const { return packingUseful_; }
    uint64_t packingWasted() const { return packingWasted_; }
    uint64_t packingSkipped() const { return packingSkipped_; }
    // Station (1-based) of every task in the last solution found, in the prepared direction.
    const std::vector<int64_t>& solution() const { return solution_; }

    // How far the tries for m in this direction have come: the share of
    // the subtrees two stations below the root that the node bounds or the
    // memory refute already, each load of the root weighing the same and
    // each of its loads the same within it. -1 when the root and its loads
    // have more than leafLimit loads below them, or when the deadline, an
    // interrupt or the end of the run came first. Between two runs only: it
    // explores nothing and leaves the result of the last run as it was.
    double refutedShare(int64_t m, uint64_t leafLimit);

private:
    struct Level {
        std::vector<int32_t> candidates;  // available tasks, by priority, then those freed by the load
        std::vector<int32_t> load;        // tasks of the load being built
        // The loads put off while their sets were busy: their tasks one
        // after the other, and where each load ends.
        std::vector<int32_t> deferred;
        std::vector<size_t> deferredEnds;
        // The bin-packing bound of the node: pending, the nodes at entry,
        // the subtree size of the next try, a refutation found.
        bool packing = false;
        uint64_t entryNodes = 0;
        uint64_t nextCheck = 0;
        int64_t packed = 0;
    };

    // mayDefer: a busy set returns deferredValue before its loads (a busy table is set).
    int64_t explore(int64_t budget, int32_t depth, bool mayDefer);
    // Builds the loads of level depth from candidates[pos..]; sets result_ on success.
    void buildLoads(int32_t depth, size_t pos, int64_t idle, int64_t minSkipped, int64_t budget, int64_t& best);
    // Explores the loads of level depth that buildLoads put off.
    void revisitDeferred(int32_t depth, int64_t budget, int64_t& best);
    bool dominated(const Level& level, int64_t idle) const;
    void packingCheckpoint(Level& level, int64_t budget);
    void take(int32_t j, Level& level, int32_t depth);
    void putBack(int32_t j, Level& level);
    // The bounds of the running sums: the time, the half and third units, the LP weights.
    int64_t cheapBound() const;
    int64_t remainingBound(int64_t budget, Level& level);
    // refutedShare below a node of depth (1: refuted).
    double refutedBelow(int64_t budget, int32_t depth);
    bool probeInterrupted();
    bool inRemaining(int32_t j) const { return (remaining_[j >> 6] >> (j & 63)) & 1; }
    bool checkStop();
    // The weights of lp from now on: the sum over the remaining tasks.
    void adoptLpWeights(const LpWeights* lp);
    void reset(int64_t m);

    const Prepared& p_;
    Memo& memo_;
    MemoReader* reader_;  // of memo_, for lookups beside other threads (null: none needed)
    std::unique_ptr<PackingSolver> packer_;
    PackingSchedule schedule_;
    SearchLimits limits_;
    std::vector<uint64_t> remaining_;   // the set U
    std::vector<int32_t> openPred_;     // direct predecessors of j still in U
    std::vector<uint8_t> inLoad_;       // j is in the load being built
    std::vector<int64_t> station_;      // station of each placed task
    std::vector<int64_t> solution_;
    std::vector<Level> levels_;
    std::vector<int64_t> timesScratch_;
    NodeBoundScratch nodeScratch_;
    int64_t remainingTime_ = 0;
    const int64_t* lpWeight_ = nullptr;  // of limits_.lpWeights, null without
    int64_t lpDivisor_ = 0;
    int64_t lpSum_ = 0;                  // weight of the remaining tasks
    int64_t remainingCount_ = 0;
    int64_t halfUnits_ = 0;
    int64_t thirdUnits_ = 0;
    uint64_t hash_ = 0;
    uint64_t nodes_ = 0;
    uint64_t packingUseful_ = 0;
    uint64_t packingWasted_ = 0;
    uint64_t packingSkipped_ = 0;
    uint64_t steps_ = 0;                // steps of the load enumeration, for the clock
    uint64_t runStartNodes_ = 0;
    const std::vector<int32_t>* rank_ = nullptr;
    BusyTable* busy_ = nullptr;
    uint64_t duplicateNodes_ = 0;
    bool stopped_ = false;
    bool budgetHit_ = false;
    bool found_ = false;
    // Of refutedShare: the loads are counted instead of explored.
    struct Probe {
        bool on = false;
        uint64_t leaves = 0, leafLimit = 0;
        std::vector<double> sum;       // per depth, of the node's loads so far
        std::vector<uint64_t> count;
    } probe_;
    int64_t foundCount_ = 0;
};

}  // namespace karven
