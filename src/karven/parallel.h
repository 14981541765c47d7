// The search for m stations on several threads.
//
// Every thread searches the whole tree for m stations with a search state
// of its own, in a schedule of tries of its own: from the front of the line
// and from its end in turn, each try under another priority rule and with
// a node budget of its own. All share one memory of visited states, so a
// subtree that one thread has finished prunes it for all the others, and
// the orders spread the threads over different parts of the tree. The
// first try to end decides: a solution stops the others at once, and so
// does a completed proof, since each thread's search alone is complete.
//
// The race of two threads at one set: a search writes a bound into the
// memory only after it has explored the whole subtree of the set, so the
// other thread either finds nothing there (and explores the set itself) or
// finds a bound that was really proven. No thread ever prunes by work that
// another has only begun. To keep the threads out of each other's open
// subtrees, each marks the sets it is exploring (busy.h) and puts off a
// load whose set is marked until its other loads are done: by then the
// other thread has often stored the bound, and the set costs a lookup.
//
// With the finder (setFinder), from eight threads on one thread runs the
// best-first search for m alongside, in slices of nodes between which it
// looks whether the run is over: it stops only between two expansions, so
// that what it has queued stays complete for the next run. Below eight
// threads the finder has no thread of its own: the first searcher runs it
// before each of its tries, with an eighth of all the threads' work, as on
// one thread. The finder searches both directions, a slice each in turn:
// a line that only the best-first order finds is found from one end, and a
// line with its arcs reversed is the same line found from the other.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "karven/bestFirst.h"
#include "karven/busy.h"
#include "karven/memo.h"
#include "karven/prepared.h"
#include "karven/search.h"

namespace karven {

class ParallelSearch {
public:
    ParallelSearch(const Prepared& forward, const Prepared& backward, Memo& memo, const SearchLimits& limits,
                   int threads);
    ~ParallelSearch();

    // The priority orders of each direction, one per rule; try j of a
    // schedule (see runIndependent) takes the rule (first + j / 2) of its direction.
    void setPriorities(const std::vector<std::vector<int32_t>>* forward,
                       const std::vector<std::vector<int32_t>>* backward, size_t first);
    // The bin-packing bound in every search: a memory of budgetBytes per
    // thread, shared by its two directions.
    void setPacking(int64_t capacity, uint64_t budgetBytes);
    // The LP weights of the node bounds from the next try on (null: none);
    // may be called while runIndependent runs.
    void setLpWeights(const LpWeights* weights) { lpWeights_.store(weights, std::memory_order_release); }
    // Whether the threads put off the sets another is exploring (default: yes).
    void setDeferral(bool defer);
    // With memoryBytes > 0 and at least two threads, the best-first finder
    // of each direction runs beside the depth-first tries (with half that
    // memory each), a slice each in turn: on a thread of its own from eight
    // threads on, below between the first searcher's tries. It finds lines where every
    // depth-first order is led astray, and its queues running empty prove
    // m too few. It continues from run to run for the same m.
    void setFinder(uint64_t memoryBytes);

    // As Search::run: the count of a solution found (<= m), a proven bound
    // (> m), or 0 when stopped. Each thread runs a schedule of tries of its
    // own, without waiting for the others between two tries: try j of
    // thread t is the sequential search's try offsetStep * t + j, with that
    // try's direction, rule and node budget (first * growth^(try / 2)), so
    // that the threads differ in budget as well as in order, and a line
    // that only one deep try finds is reached as soon as one thread's
    // schedule gets there. Once the tries measure their directions
    // (probeFrom), a thread gives more of its tries to one direction, and
    // each direction goes on through the rules and budgets of its own
    // tries (the sequential search's tries of that direction, from the
    // thread's offset on). Threads from active on wait until it holds
    // more. Between two tries a thread asks again() whether to end the run
    // (as stopped, with the budget exhausted), so that new weights or
    // bounds can be taken.
    struct Schedule {
        double first = 4096;
        double growth = 1.5;
        int offsetStep = 2;  // the offset of thread t is offsetStep * t tries
        // From tries of this many nodes on at 15 threads (and as many more
        // as the threads are fewer), the tries that end by their budget
        // measure their direction, and the next tries go more to the
        // direction with less left (see parallel.cpp).
        double probeFrom = 1 << 18;
        // With firstRules > 0 the first searcher takes its orders as one
        // thread does, rung mod firstRules (see parallel.cpp); 0: as the others.
        size_t firstRules = 0;
        const std::atomic<int>* active = nullptr;
        std::function<bool()> again;
    };
    int64_t runIndependent(int64_t m, const Schedule& schedule);

    bool stopped() const { return stopped_; }
    bool exhaustedBudget() const { return budgetHit_; }
    uint64_t nodes() const;
    // Nodes explored in a set whose bound another thread stored meanwhile.
    uint64_t duplicateNodes() const;
    // The solution found, in the direction foundBackward() tells.
    const std::vector<int64_t>& solution() const { return solution_; }
    bool foundBackward() const { return foundBackward_; }

private:
    // The finders' slices, in turn, while goOn() holds: true when one
    // settled m (its count or bound in value, the finder in settledBy_),
    // false when they stopped first. A finder whose memory is full leaves
    // the turns to the other.
    bool finderSettles(int64_t m, int64_t& value, const std::function<bool()>& goOn);
    // Every finder's memory is full.
    bool findersFull() const;
    // The line of the finder that settled m, if it found one, as the run's
    // solution (the lock of the run held).
    void takeFinderSolution();

    const Prepared& forward_;
    const Prepared& backward_;
    Memo& memo_;
    SearchLimits limits_;
    int threads_;
    std::vector<std::unique_ptr<Search>> forwardPool_, backwardPool_;  // one search per thread and direction
    std::vector<std::unique_ptr<PackingMemo>> packingMemos_;           // one per thread
    BusyTable busy_;
    std::atomic<const LpWeights*> lpWeights_{nullptr};  // read by the threads of runIndependent at each try
    std::unique_ptr<BestFirst> finder_, backFinder_;  // the front direction's, the back's
    size_t finderTurn_ = 0;                          // of the finder that takes the next slice
    const BestFirst* settledBy_ = nullptr;
    const std::vector<std::vector<int32_t>>* forwardRanks_ = nullptr;
    const std::vector<std::vector<int32_t>>* backwardRanks_ = nullptr;
    size_t firstRule_ = 0;
    bool stopped_ = false;
    bool budgetHit_ = false;
    bool foundBackward_ = false;
    std::vector<int64_t> solution_;
};

}  // namespace karven
