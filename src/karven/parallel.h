// The search for m stations on several threads.
//
// The first levels of the tree are expanded breadth first until there are
// many more open nodes than threads; those subtrees are then searched by
// the threads, each taking the next open subtree when it is done with one
// (a shared counter), each with a search state of its own, all with one
// memory. (A work-stealing scheduler distributes such a flat list of
// subtrees no better, and ThreadSanitizer cannot follow its hand-offs, as
// its library is not instrumented; plain threads let it check every access.) A search writes a bound into the memory only
// after it has explored the whole subtree of the set, so a set that one
// thread prunes by the memory was really explored by another: two threads
// that meet one set at the same time both explore it, and neither prunes
// by what the other has not finished. The proof of m holds once every open
// subtree has ended without a solution; a solution found by one thread
// stops the others at once. Then the bounds of the expanded levels are
// combined as a single search would and remembered.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "karven/memo.h"
#include "karven/prepared.h"
#include "karven/search.h"

namespace karven {

class ParallelSearch {
public:
    ParallelSearch(const Prepared& prepared, Memo& memo, const SearchLimits& limits, int threads);
    ~ParallelSearch();

    void setPriority(const std::vector<int32_t>* rank) { rank_ = rank; }
    // Nodes of one run() over all threads.
    void setNodeBudget(uint64_t budget) { budget_ = budget; }

    // As Search::run: the count of a solution found (<= m), a proven bound
    // (> m), or 0 when stopped.
    int64_t run(int64_t m);

    bool stopped() const { return stopped_; }
    bool exhaustedBudget() const { return budgetHit_; }
    uint64_t nodes() const { return nodes_; }
    const std::vector<int64_t>& solution() const { return solution_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    const std::vector<int32_t>* rank_ = nullptr;
    uint64_t budget_ = UINT64_MAX;
    bool stopped_ = false;
    bool budgetHit_ = false;
    uint64_t nodes_ = 0;
    std::vector<int64_t> solution_;
};

}  // namespace karven
