#include "karven/parallel.h"

#include "karven/deepstack.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

namespace karven {

namespace {
constexpr uint64_t finderSlice = 4096;  // nodes of the finder between two looks at the try
// From this many threads on, the finder has a thread of its own (an eighth
// of the threads or less). Below, the first searcher runs it before each of
// its tries (so that it starts at once, as on a thread of its own), for as
// many nodes as gives it an eighth of all the threads' work, its share on
// one thread: a thread of its own held a quarter of four threads, and 11
// of the 12 lines of the fixed set took 0.71 to 0.90 of the time at 4
// threads without any finder (but one, n=100_216, 270 times as long).
constexpr int finderThreadFrom = 8;
constexpr int finderShareDivisor = 8;
// The share between the tries, T / (divisor - T), needs T below the divisor.
static_assert(finderThreadFrom <= finderShareDivisor);
// From tries of Schedule::probeFrom nodes on, a try that ends by its
// budget measures how far its direction has come (Search::refutedShare,
// over at most so many loads times 100 tasks: each load costs about the
// line's length, so a long line measures fewer, and a measure that would
// count more is not made), and the threads share their next tries
// between the two directions in proportion to what is left of the other's:
// the direction with less left gets more tries, each at least the least
// share. Shorter runs alternate as one thread does.
constexpr uint64_t directionProbeWork = uint64_t{100} << 16;
constexpr double leastDirectionShare = 0.25;
// The measure is read once the threads together have come about as far as
// probeThreads threads at tries of Schedule::probeFrom nodes: fewer threads
// start it at longer tries (never at shorter ones with more). With the
// share from tries of probeFrom nodes at every count, the lines that must
// find a line of the optimum lost the luck of the orders that found it
// below 15 threads (n=100_56 at 4 threads: 2.2-3.0 s before the share,
// 5.3-6.7 s with it); so, the fixed set and its reverses took 0.91 of the
// time at 4 threads (geometric mean of paired runs), while the long proofs
// kept their share (n=100_207 at 4 threads 22-25 s either way).
constexpr double probeThreads = 15;
}  // namespace

ParallelSearch::ParallelSearch(const Prepared& forward, const Prepared& backward, Memo& memo,
                               const SearchLimits& limits, int threads)
    : forward_(forward), backward_(backward), memo_(memo), limits_(limits), threads_(std::max(1, threads)),
      lpWeights_(limits.lpWeights) {
    // The threads' searches share the fixed allowance of one search for
    // bin-packing tries that refute nothing: each with its own, 15 threads
    // spent 16 M packing nodes on n=100_84 (none refuting), against 4 M so.
    PackingSchedule schedule;
    schedule.wasteBase /= static_cast<uint64_t>(threads_);
    for (int t = 0; t < threads_; ++t) {
        forwardPool_.push_back(std::make_unique<Search>(forward_, memo_, limits_));
        backwardPool_.push_back(std::make_unique<Search>(backward_, memo_, limits_));
        forwardPool_.back()->setPackingSchedule(schedule);
        backwardPool_.back()->setPackingSchedule(schedule);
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
    if (backFinder_) total += backFinder_->nodes();
    return total;
}

void ParallelSearch::setFinder(uint64_t memoryBytes) {
    finder_.reset();
    backFinder_.reset();
    if (memoryBytes == 0 || threads_ <= 1) return;
    finder_ = std::make_unique<BestFirst>(forward_, memo_, limits_, memoryBytes / 2);
    backFinder_ = std::make_unique<BestFirst>(backward_, memo_, limits_, memoryBytes - memoryBytes / 2);
}

uint64_t ParallelSearch::duplicateNodes() const {
    uint64_t total = 0;
    for (const auto& search : forwardPool_) total += search->duplicateNodes();
    for (const auto& search : backwardPool_) total += search->duplicateNodes();
    return total;
}

bool ParallelSearch::finderSettles(int64_t m, int64_t& value, const std::function<bool()>& goOn) {
    BestFirst* const finders[2] = {finder_.get(), backFinder_.get()};
    while (goOn()) {
        BestFirst* finder = finders[finderTurn_];
        if (finder->full()) {
            finderTurn_ ^= 1;
            finder = finders[finderTurn_];
            if (finder->full()) return false;
        }
        value = finder->run(m, finderSlice);
        if (!finder->stopped()) {
            settledBy_ = finder;
            return true;
        }
        // full (the other goes on alone), the deadline or the interrupt
        if (!finder->exhaustedBudget() && !finder->full()) return false;
        finderTurn_ ^= 1;
    }
    return false;
}

bool ParallelSearch::findersFull() const { return finder_->full() && backFinder_->full(); }

void ParallelSearch::takeFinderSolution() {
    if (settledBy_ == nullptr || !settledBy_->found()) return;
    solution_ = settledBy_->solution();
    foundBackward_ = settledBy_ == backFinder_.get();
}

int64_t ParallelSearch::runIndependent(int64_t m, const Schedule& schedule) {
    stopped_ = false;
    budgetHit_ = false;
    std::atomic<bool> cancel{false};
    SearchLimits limits = limits_;
    limits.cancel = &cancel;

    std::mutex lock;
    bool answered = false;
    bool asked = false;  // ended by again()
    int64_t answer = 0;
    const uint64_t stack = searchStackBytes(forward_.n);
    std::vector<std::unique_ptr<DeepThread>> workers;
    const bool withFinder = finder_ && threads_ >= finderThreadFrom;
    bool finderBetween = finder_ && threads_ > 1 && !withFinder;  // read and written by searcher 0 alone
    // The finder takes the second of the active threads.
    const int searchers = withFinder ? threads_ - 1 : threads_;
    auto end = [&](int64_t value) {
        answered = true;
        answer = value;
        cancel = true;
    };
    auto activeNow = [&]() { return schedule.active != nullptr ? schedule.active->load() : threads_; };
    auto waitFor = [&](int needed) {
        while (!cancel.load(std::memory_order_relaxed) && activeNow() < needed) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (limits.ended()) return false;
        }
        return !cancel.load(std::memory_order_relaxed);
    };
    const double probeFrom = schedule.probeFrom * std::max(1.0, probeThreads / static_cast<double>(threads_));
    // What is left of each direction (1 - its refuted share) by its latest
    // measure, -1 before the first (under lock).
    double left[2] = {-1, -1};
    // The share of the front direction in the next tries, -1 while they alternate.
    auto frontShare = [&]() {
        std::lock_guard<std::mutex> guard(lock);
        if (left[0] < 0 || left[1] < 0) return -1.0;
        const double share = left[0] + left[1] > 0 ? left[1] / (left[0] + left[1]) : 0.5;
        return std::clamp(share, leastDirectionShare, 1 - leastDirectionShare);
    };
    // The tries of searcher t, one after the other, until one ends the run.
    auto searchFrom = [&](int t) {
        uint64_t tried[2] = {0, 0};  // front, back
        for (uint64_t j = 0;; ++j) {
            const uint64_t attempt = static_cast<uint64_t>(schedule.offsetStep) * static_cast<uint64_t>(t) + j;
            bool backward = attempt % 2 == 1;
            const double share = frontShare();
            if (share >= 0) backward = static_cast<double>(tried[0]) * (1 - share) > static_cast<double>(tried[1]) * share;
            // The rung of the try in its direction: each direction goes on
            // through the rules and budgets of its own tries, so that a
            // direction given more tries never repeats its last one (while
            // the directions alternate, with an even offsetStep, this is
            // attempt / 2).
            const uint64_t rung = static_cast<uint64_t>(schedule.offsetStep) * static_cast<uint64_t>(t) / 2 + tried[backward ? 1 : 0];
            ++tried[backward ? 1 : 0];
            Search& search = backward ? *backwardPool_[t] : *forwardPool_[t];
            const std::vector<std::vector<int32_t>>* ranks = backward ? backwardRanks_ : forwardRanks_;
            SearchLimits mine = limits;
            mine.lpWeights = lpWeights_.load(std::memory_order_acquire);
            const double budget = schedule.first * std::pow(schedule.growth, static_cast<double>(rung));
            mine.nodeBudget = budget < 1e18 ? static_cast<uint64_t>(budget) : UINT64_MAX;
            search.setLimits(mine);
            if (ranks != nullptr && !ranks->empty()) {
                // The first searcher goes through the orders as one thread
                // does, so that each of the first few is tried again at ever
                // larger budgets; the others take rung mod the orders, each
                // once. n=1000_335 at 60 s: one thread found its line of the
                // bound's count at the tenth forward try, with the second
                // order (budget 157 464); 15 threads, which gave that order
                // only 6 144 nodes, never found it in 17 s of search, and
                // with this the search found it in 1.0 s. On the fixed set
                // and its reverses it took 1.00 of the time at 15 threads and
                // 0.99 at 8 (geometric means of alternating runs), 0.93 on a
                // third of the n = 100 lines at cycle times 1300, 1700 and
                // 2500; but n=100_70, which the threads find together at
                // rungs 16 and 17, took 4.5-6.6 s at 15 threads against
                // 4.7-5.0.
                const size_t cycle = t == 0 && schedule.firstRules > 0 ? std::min(schedule.firstRules, ranks->size())
                                                                       : ranks->size();
                search.setPriority(&(*ranks)[(firstRule_ + static_cast<size_t>(rung)) % cycle]);
            }
            if (t == 0 && finderBetween) {
                const double share = static_cast<double>(threads_) / (finderShareDivisor - threads_);
                int64_t lined = 0;
                const std::function<bool()> goOn = [&, left = static_cast<uint64_t>(budget * share) / finderSlice + 1]() mutable {
                    return left-- > 0 && !cancel.load(std::memory_order_relaxed);
                };
                if (finderSettles(m, lined, goOn)) {
                    std::lock_guard<std::mutex> guard(lock);
                    if (answered || cancel.load(std::memory_order_relaxed)) return;
                    takeFinderSolution();
                    end(lined);
                    return;
                }
                // both full, the deadline or the interrupt: the finders are not run again
                if (findersFull() || (finder_->stopped() && !finder_->exhaustedBudget() && !finder_->full()) ||
                    (backFinder_->stopped() && !backFinder_->exhaustedBudget() && !backFinder_->full())) {
                    finderBetween = false;
                }
            }
            const int64_t value = search.run(m);
            double refuted = -1;
            if (budget >= probeFrom && search.stopped() && search.exhaustedBudget() &&
                !cancel.load(std::memory_order_relaxed)) {
                refuted = search.refutedShare(m, directionProbeWork / static_cast<uint64_t>(std::max(1, forward_.n)));
            }
            {
                std::lock_guard<std::mutex> guard(lock);
                if (answered || cancel.load(std::memory_order_relaxed)) return;
                if (refuted >= 0) left[backward ? 1 : 0] = 1 - refuted;
                if (search.found()) {
                    solution_ = search.solution();
                    foundBackward_ = backward;
                    end(search.foundCount());
                    return;
                }
                if (!search.stopped()) {
                    end(value);
                    return;
                }
                if (!search.exhaustedBudget()) return;  // the deadline or the interrupt
                if (schedule.again && schedule.again()) {
                    asked = true;
                    cancel = true;
                    return;
                }
            }
        }
    };
    if (withFinder) {
        workers.push_back(std::make_unique<DeepThread>(stack, [&]() {
            if (!waitFor(2)) return;
            int64_t value = 0;
            if (!finderSettles(m, value, [&]() { return !cancel.load(std::memory_order_relaxed); })) {
                // A finder whose memory is full goes on as one more
                // depth-first searcher (the last of the pools is its own).
                if (findersFull() && !cancel.load(std::memory_order_relaxed)) searchFrom(threads_ - 1);
                return;
            }
            std::lock_guard<std::mutex> guard(lock);
            if (answered) return;
            takeFinderSolution();
            end(value);
        }));
    }
    for (int t = 0; t < searchers; ++t) {
        workers.push_back(std::make_unique<DeepThread>(stack, [&, t]() {
            // the first searcher from one active thread on, the finder next
            if (!waitFor(withFinder && t > 0 ? t + 2 : t + 1)) return;
            searchFrom(t);
        }));
    }
    for (auto& worker : workers) worker->join();
    if (answered) return answer;
    stopped_ = true;
    budgetHit_ = asked;
    return 0;
}

}  // namespace karven
