// A finder of lines of m stations by cyclic best-first search.
//
// A node is the set U of tasks still to assign after s closed stations. The
// open nodes wait in one queue per station level s, and the search takes
// the levels in turn, expanding at each the node with the least idle time
// so far. The children of a node are the loads of its next station, built
// by the rules of the depth-first search: maximal loads only, and a load is
// skipped when a dominating task could replace one of its last tasks. A
// child is dropped when s + 1 plus a lower bound on its tasks exceeds m, or
// when its set was already reached with as few stations (a local table of
// the sets seen, compared as whole sets; asked after the cheap bounds and
// before the dearer ones). The memory of the depth-first
// search is read for the bounds it proved; the search writes into it only
// the bound of a node whose every child was refuted by a proven bound,
// which is then proven too.
//
// The search is a finder with a counted budget of nodes and of bytes. It
// may also prove: when its queues run empty and no node was ever dropped
// for lack of room, every set that could lead to a line of m stations was
// expanded (a set skipped as seen was expanded at its other, lower level),
// so none exists and m + 1 is a lower bound.
#pragma once

#include <cstdint>
#include <vector>

#include "karven/memo.h"
#include "karven/pageAllocator.h"
#include "karven/nodebounds.h"
#include "karven/prepared.h"
#include "karven/search.h"

namespace karven {

class BestFirst {
public:
    // memoryBytes: the most that the nodes, the table of seen sets and the
    // queues may take together. limits: the deadline and the interrupt
    // (its node budget is not used; see run).
    BestFirst(const Prepared& prepared, Memo& memo, const SearchLimits& limits, uint64_t memoryBytes);

    // Searches for a line of at most m stations with at most budget more
    // nodes (children evaluated). A call with the m of the previous call
    // continues where that one stopped; another m starts afresh. Returns the
    // count of a line found (<= m, see solution()), m + 1 when the queues ran
    // empty with nothing dropped (a proof), or 0 when it stopped: by the
    // budget (exhaustedBudget()), the memory (full()), the deadline or the
    // interrupt. Once full, or after an answer, further calls for the same m
    // return the same at once.
    int64_t run(int64_t m, uint64_t budget);

    bool found() const { return foundCount_ > 0; }
    bool stopped() const { return stopped_; }
    bool exhaustedBudget() const { return budgetHit_; }
    bool full() const { return full_; }
    uint64_t nodes() const { return nodes_; }
    uint64_t bytes() const;
    // Station (1-based) of every task in the line found, in the prepared direction.
    const std::vector<int64_t>& solution() const { return solution_; }

private:
    struct Node {
        int64_t idle;       // idle time of the closed stations
        uint64_t hash;      // fingerprint of the set (the memory's keys)
        int32_t parent;     // the node it was reached from (-1: the root)
        int32_t level;      // closed stations, the fewest it was reached with
        int32_t remaining;  // tasks in the set
    };
    struct Entry {
        int64_t idle;
        int32_t remaining;
        int32_t node;
    };

    void start(int64_t m);
    bool checkStop();
    void expand(int32_t node);
    // A frame of buildLoads: one per task taken into the load being built.
    struct LoadFrame {
        size_t next;         // the candidate to try next
        int64_t idle;        // left in the station
        int64_t minSkipped;  // the shortest candidate left out so far
        int32_t task;        // the task taken to enter the frame, -1 at the root
        bool done;           // no further load from here (the rest is dominated)
    };
    void buildLoads();
    void evaluateLoad(int64_t idle);
    bool dominated(int64_t idle) const;
    void take(int32_t j);
    void putBack(int32_t j);
    int64_t cheapBound() const;
    int64_t childBound(int64_t budget);
    int32_t findSet(uint64_t hash, const uint64_t* set) const;
    bool addNode(const Node& node, const uint64_t* set);
    void push(int32_t node);
    void recordLine(int32_t last);
    const uint64_t* setOf(int32_t node) const { return sets_.data() + static_cast<size_t>(node) * p_.words; }
    bool inRemaining(int32_t j) const { return (remaining_[j >> 6] >> (j & 63)) & 1; }

    const Prepared& p_;
    Memo& memo_;
    MemoReader* reader_;  // of memo_, for lookups beside other threads (null: none needed)
    SearchLimits limits_;
    uint64_t memoryBytes_;

    // The nodes and their sets, the table of seen sets (node + 1, 0 empty) and the queues per level.
    PageVector<Node> nodeList_;
    PageVector<uint64_t> sets_;
    PageVector<int32_t> table_;
    std::vector<PageVector<Entry>> queues_;
    uint64_t queued_ = 0;
    int64_t m_ = 0;
    int64_t level_ = 0;          // the level to take next
    int64_t answer_ = 0;         // the answer for m_ once known (a count or m + 1)
    bool started_ = false;

    // The state of the node being expanded and of the load being built.
    int32_t current_ = -1;
    int64_t currentLevel_ = 0;
    std::vector<uint64_t> remaining_;
    std::vector<int32_t> openPred_;
    std::vector<uint8_t> inLoad_;
    std::vector<int32_t> candidates_;
    std::vector<int32_t> load_;
    std::vector<LoadFrame> loadFrames_;
    std::vector<int64_t> timesScratch_;
    NodeBoundScratch nodeScratch_;
    int64_t remainingTime_ = 0;
    int64_t remainingCount_ = 0;
    int64_t halfUnits_ = 0;
    int64_t thirdUnits_ = 0;
    uint64_t hash_ = 0;
    int64_t leastChildBound_ = 0;  // the least bound of the children refuted so far
    bool allRefuted_ = true;       // every child so far was refuted by a proven bound

    uint64_t nodes_ = 0;
    uint64_t steps_ = 0;
    uint64_t runEnd_ = 0;          // nodes_ at which this call's budget is spent
    bool stopped_ = false;
    bool budgetHit_ = false;
    bool full_ = false;
    int64_t foundCount_ = 0;
    std::vector<int64_t> solution_;
};

}  // namespace karven
