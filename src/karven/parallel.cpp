#include "karven/parallel.h"

#include "karven/deepstack.h"

#include <algorithm>
#include <mutex>

namespace karven {

namespace {
constexpr uint64_t finderSlice = 4096;  // nodes of the finder between two looks at the try
}  // namespace

ParallelSearch::ParallelSearch(const Prepared& forward, const Prepared& backward, Memo& memo,
                               const SearchLimits& limits, int threads)
    : forward_(forward), backward_(backward), memo_(memo), limits_(limits), threads_(std::max(1, threads)), active_(threads_) {
    for (int t = 0; t < threads_; ++t) {
        forwardPool_.push_back(std::make_unique<Search>(forward_, memo_, limits_));
        backwardPool_.push_back(std::make_unique<Search>(backward_, memo_, limits_));
    }
    setDeferral(true);
}

void ParallelSearch::setDeferral(bool defer) {
    // One thread has nobody to defer to: it stays the sequential search.
    BusyTable* busy = defer && threads_ > 1 ? &busy_ : nullptr;
    for (auto& search : forwardPool_) search->setBusy(busy);
    for (auto& search : backwardPool_) search->setBusy(busy);
}

ParallelSearch::~ParallelSearch() = default;

void ParallelSearch::setPriorities(const std::vector<std::vector<int32_t>>* forward,
                                   const std::vector<std::vector<int32_t>>* backward, size_t first) {
    forwardRanks_ = forward;
    backwardRanks_ = backward;
    firstRule_ = first;
}

void ParallelSearch::setPacking(int64_t capacity, uint64_t budgetBytes) {
    packingMemos_.clear();
    for (int t = 0; t < threads_; ++t) {
        packingMemos_.push_back(std::make_unique<PackingMemo>(capacity, budgetBytes));
        forwardPool_[t]->setPacking(packingMemos_.back().get());
        backwardPool_[t]->setPacking(packingMemos_.back().get());
    }
}

uint64_t ParallelSearch::nodes() const {
    uint64_t total = 0;
    for (const auto& search : forwardPool_) total += search->nodes();
    for (const auto& search : backwardPool_) total += search->nodes();
    if (finder_) total += finder_->nodes();
    return total;
}

void ParallelSearch::setFinder(uint64_t memoryBytes) {
    finder_ = memoryBytes > 0 && threads_ > 1 ? std::make_unique<BestFirst>(forward_, memo_, limits_, memoryBytes)
                                              : nullptr;
}

uint64_t ParallelSearch::duplicateNodes() const {
    uint64_t total = 0;
    for (const auto& search : forwardPool_) total += search->duplicateNodes();
    for (const auto& search : backwardPool_) total += search->duplicateNodes();
    return total;
}

int64_t ParallelSearch::run(int64_t m, bool backwardFirst) {
    stopped_ = false;
    budgetHit_ = false;
    std::atomic<bool> cancel{false};
    std::atomic<uint64_t> shared{0};
    SearchLimits limits = limits_;
    limits.cancel = &cancel;
    limits.sharedNodes = &shared;
    limits.sharedBudget = budget_;
    limits.nodeBudget = UINT64_MAX;

    std::mutex lock;
    bool answered = false;
    bool anyBudget = false;
    int64_t answer = 0;
    // Each on a stack for the deepest path of the search (deepstack.h).
    const uint64_t stack = searchStackBytes(forward_.n);
    std::vector<std::unique_ptr<DeepThread>> workers;
    const bool withFinder = finder_ && active_ > 1;
    const int searchers = withFinder ? active_ - 1 : active_;
    std::atomic<int> searching{searchers};  // depth-first threads not yet ended
    if (withFinder) {
        workers.push_back(std::make_unique<DeepThread>(stack, [&]() {
            while (!cancel.load(std::memory_order_relaxed) && searching.load(std::memory_order_relaxed) > 0) {
                const int64_t value = finder_->run(m, finderSlice);
                if (!finder_->stopped()) {
                    std::lock_guard<std::mutex> guard(lock);
                    if (answered) return;
                    answered = true;
                    answer = value;
                    if (finder_->found()) {
                        solution_ = finder_->solution();
                        foundBackward_ = false;
                    }
                    cancel = true;
                    return;
                }
                if (!finder_->exhaustedBudget()) return;  // full, the deadline or the interrupt
            }
        }));
    }
    for (int t = 0; t < searchers; ++t) {
        workers.push_back(std::make_unique<DeepThread>(stack, [&, t]() {
            const bool backward = backwardFirst != (t % 2 == 1);
            Search& search = backward ? *backwardPool_[t] : *forwardPool_[t];
            const std::vector<std::vector<int32_t>>* ranks = backward ? backwardRanks_ : forwardRanks_;
            search.setLimits(limits);
            if (ranks != nullptr && !ranks->empty()) {
                search.setPriority(&(*ranks)[(firstRule_ + static_cast<size_t>(t / 2)) % ranks->size()]);
            }
            const int64_t value = search.run(m);
            searching.fetch_sub(1, std::memory_order_relaxed);
            std::lock_guard<std::mutex> guard(lock);
            if (answered) return;
            if (search.found()) {
                answered = true;
                answer = search.foundCount();
                solution_ = search.solution();
                foundBackward_ = backward;
                cancel = true;
            } else if (!search.stopped()) {
                answered = true;
                answer = value;
                cancel = true;
            } else if (search.exhaustedBudget()) {
                anyBudget = true;
            }
        }));
    }
    for (auto& worker : workers) worker->join();
    if (answered) return answer;
    stopped_ = true;
    budgetHit_ = anyBudget;
    return 0;
}

}  // namespace karven
