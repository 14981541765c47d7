// Column generation for the convex-column LP, and the integer pricing that
// both finds new columns and proves the bound.
//
// Pricing. The most valuable convex set within c under weights w is the
// convex hull of its tasks of positive weight (the hull of a subset of a
// convex set lies in it, and the tasks left out weigh at most 0), so the
// search chooses tasks of positive weight only, in the order of w / t, and
// keeps the hull of the chosen ones: the tasks that have a chosen
// predecessor-or-self and a chosen successor-or-self. A task passed over is
// never taken in later by a hull: every hull would then be reached on the
// path that chose it, so each convex set is visited once, and the tasks that
// can still join are the later ones, which bounds the value by a fractional
// knapsack over them.
//
// One pass finds, for every task as the first choice, the most valuable set
// above the threshold (1 + tolerance in the fixed point): these are the new
// columns, and the largest of them (or the threshold, when there is none) is
// at least the exact maximum M over every convex set. The pass therefore
// proves ceil(W(all) / M) whenever it ends within its budget, whatever the
// LP solver computed; the duals are only a guide to the weights.
//
// Where tasks are long the convex sets within c are few (they hold two or
// three tasks): then all of them are listed once, depth first over the tasks
// by time with the same hulls, and a pass is a scan of the list, which gives
// M exactly.
#include "karven/convexlp.h"
#include "karven/pageAllocator.h"

#include <ClpSimplex.hpp>
#include <CoinMessageHandler.hpp>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace karven {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int fixedPointBits = 32;                  // W_j = floor(y_j 2^32)
constexpr double dualClamp = 65536.0;               // |y_j| is cut here, so that the sums stay in 64 bits
constexpr int64_t fixedOne = int64_t{1} << fixedPointBits;
constexpr int64_t tolerance = fixedOne >> 20;       // columns must exceed 1 + 2^-20 to enter
constexpr uint64_t clockPeriod = 1023;
// The depth first searches go one frame deeper per task of a set; a set of
// more tasks than this stops them (a stopped pricing proves nothing and a
// stopped listing is not used), so that the stack of a thread never runs
// out whatever the line.
constexpr int32_t maxSetTasks = 1500;
// The memory of the LP: a listed column holds its start and three tasks on
// average; the master is counted with a generous estimate of what CLP holds
// per column (bounds, cost, solution and work arrays) and per entry (a
// column and a row copy and the factorisation's share).
constexpr uint64_t listedBytesPerColumn = sizeof(int64_t) + 3 * sizeof(int32_t);
constexpr uint64_t masterBytesPerColumn = 160;
constexpr uint64_t masterBytesPerEntry = 48;

class Pricer {
public:
    Pricer(const Prepared& p, const std::vector<int64_t>& w, uint64_t budget, Clock::time_point deadline,
           const std::atomic<bool>* interrupt)
        : p_(p), w_(w), budget_(budget), deadline_(deadline), interrupt_(interrupt) {
        for (int32_t j = 0; j < p.n; ++j) {
            if (w[j] > 0 && p.t[j] <= p.c) cand_.push_back(j);
        }
        // by w / t, largest first; a task of time 0 first of all
        std::stable_sort(cand_.begin(), cand_.end(), [&](int32_t a, int32_t b) {
            return static_cast<__int128>(w[a]) * p.t[b] > static_cast<__int128>(w[b]) * p.t[a];
        });
        const size_t levels = cand_.size() + 2;
        const size_t words = static_cast<size_t>(p.words);
        hull_.assign(levels * words, 0);
        desc_.assign(levels * words, 0);
        anc_.assign(levels * words, 0);
        time_.assign(levels, 0);
        value_.assign(levels, 0);
        excluded_.assign(words, 0);
        bestSet_.assign(words, 0);
    }

    // perLead: the best set above threshold for every first choice, into
    // columns; otherwise the global maximum only. Returns false when stopped.
    bool run(bool perLead, int64_t threshold) {
        perLead_ = perLead;
        threshold_ = threshold;
        maximum_ = 0;
        best_ = perLead ? threshold : 0;
        stopped_ = false;
        dfs(0, 0);
        if (!perLead) maximum_ = best_;
        return !stopped_;
    }

    int64_t maximum() const { return maximum_; }   // per lead: the largest column found (0 if none)
    const std::vector<std::vector<int32_t>>& columns() const { return columns_; }

private:
    uint64_t* row(std::vector<uint64_t>& v, int32_t depth) { return v.data() + static_cast<size_t>(depth) * p_.words; }

    // The fractional knapsack of the candidates from pos on, outside the hull,
    // within cap: whole tasks by ratio while they fit, then a share of the
    // next one (a task longer than cap itself can never join).
    int64_t fractional(size_t pos, const int64_t cap, const uint64_t* hull) const {
        int64_t sum = 0, room = cap;
        for (size_t k = pos; k < cand_.size(); ++k) {
            const int32_t x = cand_[k];
            if ((hull[x >> 6] >> (x & 63)) & 1) continue;
            const int64_t t = p_.t[x];
            if (t > cap) continue;
            if (t <= room) {
                sum += w_[x];
                room -= t;
                if (room == 0) return sum;  // the tasks of time 0 come first
                continue;
            }
            const __int128 part = (static_cast<__int128>(w_[x]) * room + t - 1) / t;
            return sum + static_cast<int64_t>(part);
        }
        return sum;
    }

    bool checkStop() {
        if (++nodes_ > budget_) {
            stopped_ = true;
        } else if ((nodes_ & clockPeriod) == 0) {
            if (Clock::now() >= deadline_ || (interrupt_ != nullptr && interrupt_->load(std::memory_order_relaxed))) {
                stopped_ = true;
            }
        }
        return stopped_;
    }

    void dfs(int32_t depth, size_t pos) {
        if (depth > maxSetTasks) stopped_ = true;
        if (checkStop()) return;
        const int32_t words = p_.words;
        const int64_t value = value_[depth];
        const int64_t time = time_[depth];
        if (depth > 0 && value > best_) {
            best_ = value;
            haveBest_ = true;
            std::copy(row(hull_, depth), row(hull_, depth) + words, bestSet_.begin());
        }
        const size_t excludedMark = excludedList_.size();
        for (size_t k = pos; k < cand_.size(); ++k) {
            const int32_t x = cand_[k];
            const uint64_t* hull = row(hull_, depth);
            if ((hull[x >> 6] >> (x & 63)) & 1) continue;
            if (p_.t[x] > p_.c - time) continue;
            if (depth == 0 && perLead_) {
                best_ = threshold_;
                haveBest_ = false;
            }
            // the later tasks have a ratio at most x's: a quick bound first
            const int64_t room = p_.c - time;
            if (p_.t[x] > 0 &&
                value + static_cast<int64_t>((static_cast<__int128>(w_[x]) * room + p_.t[x] - 1) / p_.t[x]) <= best_) {
                break;
            }
            if (value + fractional(k, room, hull) <= best_) break;
            // take x: the hull of the chosen tasks and x
            uint64_t* desc = row(desc_, depth + 1);
            uint64_t* anc = row(anc_, depth + 1);
            uint64_t* next = row(hull_, depth + 1);
            const uint64_t* succ = p_.succRow(x);
            const uint64_t* pred = p_.predRow(x);
            const uint64_t* d0 = row(desc_, depth);
            const uint64_t* a0 = row(anc_, depth);
            bool clash = false;
            int64_t t = time, v = value;
            for (int32_t wd = 0; wd < words; ++wd) {
                const uint64_t self = (x >> 6) == wd ? uint64_t{1} << (x & 63) : 0;
                desc[wd] = d0[wd] | succ[wd] | self;
                anc[wd] = a0[wd] | pred[wd] | self;
                next[wd] = desc[wd] & anc[wd];
                uint64_t added = next[wd] & ~hull[wd];
                if (added & excluded_[wd]) {
                    clash = true;
                    break;
                }
                while (added != 0) {
                    const int32_t y = wd * 64 + __builtin_ctzll(added);
                    added &= added - 1;
                    t += p_.t[y];
                    v += w_[y];
                }
                if (t > p_.c) {
                    clash = true;
                    break;
                }
            }
            if (!clash) {
                time_[depth + 1] = t;
                value_[depth + 1] = v;
                dfs(depth + 1, k + 1);
                if (stopped_) return;
            }
            if (depth == 0 && perLead_ && haveBest_) {
                std::vector<int32_t> set;
                for (int32_t wd = 0; wd < words; ++wd) {
                    for (uint64_t bits = bestSet_[wd]; bits != 0; bits &= bits - 1) {
                        set.push_back(wd * 64 + __builtin_ctzll(bits));
                    }
                }
                columns_.push_back(std::move(set));
                maximum_ = std::max(maximum_, best_);
            }
            excluded_[x >> 6] |= uint64_t{1} << (x & 63);
            excludedList_.push_back(x);
        }
        while (excludedList_.size() > excludedMark) {
            const int32_t x = excludedList_.back();
            excludedList_.pop_back();
            excluded_[x >> 6] &= ~(uint64_t{1} << (x & 63));
        }
    }

    const Prepared& p_;
    const std::vector<int64_t>& w_;
    uint64_t budget_;
    Clock::time_point deadline_;
    const std::atomic<bool>* interrupt_;
    std::vector<int32_t> cand_;
    std::vector<uint64_t> hull_, desc_, anc_, excluded_, bestSet_;
    std::vector<int64_t> time_, value_;
    std::vector<int32_t> excludedList_;
    std::vector<std::vector<int32_t>> columns_;
    uint64_t nodes_ = 0;
    int64_t best_ = 0, threshold_ = 0, maximum_ = 0;
    bool haveBest_ = false;
    bool perLead_ = false;
    bool stopped_ = false;
};

// Every convex set within c, depth first over the tasks by non-increasing
// time (those that still fit are a suffix of that order), with the same
// hulls and the same rule for tasks passed over as the pricing, so that each
// set comes once. Stops (returns false) beyond maxColumns sets or three
// times as many tasks in them.
class Enumerator {
public:
    Enumerator(const Prepared& p, int64_t maxColumns, Clock::time_point deadline, const std::atomic<bool>* interrupt)
        : p_(p), maxColumns_(maxColumns), deadline_(deadline), interrupt_(interrupt) {
        order_ = p.byTimeDesc;
        const size_t words = static_cast<size_t>(p.words);
        const size_t levels = order_.size() + 2;
        hull_.assign(levels * words, 0);
        desc_.assign(levels * words, 0);
        anc_.assign(levels * words, 0);
        time_.assign(levels, 0);
        excluded_.assign(words, 0);
        // room for the most it lists, so that the list never moves while it grows
        if (maxColumns_ > 0) {
            start_.reserve(static_cast<size_t>(maxColumns_) + 2);
            tasks_.reserve(3 * static_cast<size_t>(maxColumns_) + static_cast<size_t>(p.n));
        }
        start_.push_back(0);
    }

    bool run() {
        dfs(0, 0);
        return !stopped_;
    }
    // Column k is tasks[start[k] .. start[k + 1] - 1].
    PageVector<int64_t> start_;
    PageVector<int32_t> tasks_;

private:
    uint64_t* row(std::vector<uint64_t>& v, int32_t depth) { return v.data() + static_cast<size_t>(depth) * p_.words; }

    void dfs(int32_t depth, size_t pos) {
        if ((++nodes_ & clockPeriod) == 0 &&
            (Clock::now() >= deadline_ || (interrupt_ != nullptr && interrupt_->load(std::memory_order_relaxed)))) {
            stopped_ = true;
        }
        if (depth > maxSetTasks) stopped_ = true;
        if (stopped_) return;
        const int32_t words = p_.words;
        const uint64_t* hull = row(hull_, depth);
        if (depth > 0) {
            // the sets, and three tasks a set on average
            if (static_cast<int64_t>(start_.size()) > maxColumns_ ||
                static_cast<int64_t>(tasks_.size()) > 3 * maxColumns_) {
                stopped_ = true;
                return;
            }
            for (int32_t wd = 0; wd < words; ++wd) {
                for (uint64_t bits = hull[wd]; bits != 0; bits &= bits - 1) tasks_.push_back(wd * 64 + __builtin_ctzll(bits));
            }
            start_.push_back(static_cast<int64_t>(tasks_.size()));
        }
        const int64_t room = p_.c - time_[depth];
        // the first task of the order that fits
        size_t k = std::partition_point(order_.begin(), order_.end(), [&](int32_t x) { return p_.t[x] > room; }) -
                   order_.begin();
        k = std::max(k, pos);
        const size_t excludedMark = excludedList_.size();
        for (; k < order_.size(); ++k) {
            const int32_t x = order_[k];
            if ((hull[x >> 6] >> (x & 63)) & 1) continue;
            uint64_t* desc = row(desc_, depth + 1);
            uint64_t* anc = row(anc_, depth + 1);
            uint64_t* next = row(hull_, depth + 1);
            const uint64_t* succ = p_.succRow(x);
            const uint64_t* pred = p_.predRow(x);
            const uint64_t* d0 = row(desc_, depth);
            const uint64_t* a0 = row(anc_, depth);
            bool clash = false;
            int64_t t = time_[depth];
            for (int32_t wd = 0; wd < words && !clash; ++wd) {
                const uint64_t self = (x >> 6) == wd ? uint64_t{1} << (x & 63) : 0;
                desc[wd] = d0[wd] | succ[wd] | self;
                anc[wd] = a0[wd] | pred[wd] | self;
                next[wd] = desc[wd] & anc[wd];
                uint64_t added = next[wd] & ~hull[wd];
                if (added & excluded_[wd]) clash = true;
                for (; added != 0 && !clash; added &= added - 1) t += p_.t[wd * 64 + __builtin_ctzll(added)];
                if (t > p_.c) clash = true;
            }
            if (!clash) {
                time_[depth + 1] = t;
                dfs(depth + 1, k + 1);
                if (stopped_) return;
            }
            excluded_[x >> 6] |= uint64_t{1} << (x & 63);
            excludedList_.push_back(x);
        }
        while (excludedList_.size() > excludedMark) {
            const int32_t x = excludedList_.back();
            excludedList_.pop_back();
            excluded_[x >> 6] &= ~(uint64_t{1} << (x & 63));
        }
    }

    const Prepared& p_;
    int64_t maxColumns_;
    Clock::time_point deadline_;
    const std::atomic<bool>* interrupt_;
    std::vector<int32_t> order_;
    std::vector<uint64_t> hull_, desc_, anc_, excluded_;
    std::vector<int64_t> time_;
    std::vector<int32_t> excludedList_;
    uint64_t nodes_ = 0;
    bool stopped_ = false;
};

std::vector<int64_t> fixedPoint(const double* dual, int32_t n) {
    std::vector<int64_t> w(n);
    for (int32_t j = 0; j < n; ++j) {
        const double y = std::isfinite(dual[j]) ? std::clamp(dual[j], -dualClamp, dualClamp) : 0.0;
        w[j] = static_cast<int64_t>(std::floor(std::ldexp(y, fixedPointBits)));
    }
    return w;
}

}  // namespace

bool maxConvexWeight(const Prepared& p, const std::vector<int64_t>& weight, uint64_t nodeBudget,
                     Clock::time_point deadline, int64_t& maximum) {
    Pricer pricer(p, weight, nodeBudget, deadline, nullptr);
    const bool done = pricer.run(false, 0);
    maximum = pricer.maximum();
    return done;
}

ConvexLpResult convexLpBound(const Prepared& p, const ConvexLpLimits& limits) {
    ConvexLpResult result;
    const int32_t n = p.n;
    if (n == 0 || !p.hasClosure) return result;
    Clock::time_point deadline = limits.deadline;
    auto stopRequested = [&]() {
        return Clock::now() >= deadline ||
               (limits.interrupt != nullptr && limits.interrupt->load(std::memory_order_relaxed));
    };

    // The master: one row per task (covered once), the singletons to start.
    ClpSimplex model;
    model.setLogLevel(0);
    model.messageHandler()->setLogLevel(0);
    model.setOptimizationDirection(1);
    {
        std::vector<CoinBigIndex> start(n + 1);
        std::vector<int> index(n);
        std::vector<double> element(n, 1.0), lower(n, 0.0), upper(n, COIN_DBL_MAX), cost(n, 1.0), one(n, 1.0);
        for (int32_t j = 0; j < n; ++j) {
            start[j] = j;
            index[j] = j;
        }
        start[n] = n;
        model.loadProblem(n, n, start.data(), index.data(), element.data(), lower.data(), upper.data(), cost.data(),
                          one.data(), one.data());
    }
    result.columns = n;

    // The memory: the scratch of the pricing or the listing (three rows of
    // sets per level), at most half the rest for the list, and the master.
    const uint64_t scratch =
        3 * (static_cast<uint64_t>(n) + 2) * static_cast<uint64_t>(p.words) * sizeof(uint64_t) + 64 * static_cast<uint64_t>(n);
    int64_t maxListed = std::min(limits.maxListedColumns, limits.maxListedPerTask * static_cast<int64_t>(n));
    if (limits.memoryBytes > 0) {
        const uint64_t room = limits.memoryBytes > scratch ? (limits.memoryBytes - scratch) / 2 : 0;
        maxListed = std::min<int64_t>(maxListed, static_cast<int64_t>(room / listedBytesPerColumn));
    }
    uint64_t masterBytes = (masterBytesPerColumn + masterBytesPerEntry) * static_cast<uint64_t>(n);

    // With few columns (long tasks) all of them are listed first, and the
    // pricing is a scan of that list.
    Enumerator pool(p, maxListed, limits.deadline, limits.interrupt);
    const bool havePool = maxListed > 0 && pool.run();
    if (!havePool) {
        PageVector<int64_t>().swap(pool.start_);
        PageVector<int32_t>().swap(pool.tasks_);
        deadline = std::min(deadline, limits.generationDeadline);
    }
    const uint64_t listBytes = pool.start_.capacity() * sizeof(int64_t) + pool.tasks_.capacity() * sizeof(int32_t);
    result.listed = havePool;
    result.listedColumns = havePool ? static_cast<int64_t>(pool.start_.size()) - 1 : 0;

    double bestEstimate = -1;
    for (int round = 0; round < limits.maxRounds; ++round) {
        if (stopRequested()) break;
        const double seconds = std::chrono::duration<double>(deadline - Clock::now()).count();
        if (deadline != Clock::time_point::max()) {
            model.setMaximumSeconds(std::max(0.01, seconds));
            model.setMaximumWallSeconds(std::max(0.01, seconds));
        }
        model.primal();
        ++result.rounds;
        if (!model.isProvenOptimal()) break;
        const std::vector<int64_t> w = fixedPoint(model.dualRowSolution(), n);
        const int64_t threshold = fixedOne + tolerance;
        // The pricing: the new columns, and a weight that no convex set
        // within c exceeds (0 when the pricing was stopped).
        std::vector<std::vector<int32_t>> columns;
        int64_t divisor = 0;
        if (havePool) {
            // the best column above the threshold for every first task, and the exact maximum
            std::vector<int64_t> bestValue(n, threshold), bestColumn(n, -1);
            int64_t maximum = 0;
            const int64_t count = static_cast<int64_t>(pool.start_.size()) - 1;
            for (int64_t k = 0; k < count; ++k) {
                int64_t value = 0;
                for (int64_t e = pool.start_[k]; e < pool.start_[k + 1]; ++e) value += w[pool.tasks_[e]];
                maximum = std::max(maximum, value);
                const int32_t first = pool.tasks_[pool.start_[k]];
                if (value > bestValue[first]) {
                    bestValue[first] = value;
                    bestColumn[first] = k;
                }
            }
            for (int32_t j = 0; j < n; ++j) {
                if (bestColumn[j] < 0) continue;
                const int64_t k = bestColumn[j];
                columns.emplace_back(pool.tasks_.begin() + pool.start_[k], pool.tasks_.begin() + pool.start_[k + 1]);
            }
            divisor = maximum;
        } else {
            Pricer pricer(p, w, limits.pricingNodeBudget, deadline, limits.interrupt);
            if (pricer.run(true, threshold)) divisor = std::max(threshold, pricer.maximum());
            columns = pricer.columns();
        }
        if (divisor > 0) {
            const int64_t sum = std::accumulate(w.begin(), w.end(), int64_t{0});
            const int64_t bound = lpWeightBound(sum, divisor);
            const double estimate = static_cast<double>(sum) / static_cast<double>(divisor);
            if (bound > result.bound || (bound > 0 && result.weights.empty())) {
                result.weights.weight = w;
                result.weights.divisor = divisor;
                result.bound = bound;
            }
            bestEstimate = std::max(bestEstimate, estimate);
            result.value = bestEstimate;
            if (columns.empty()) {
                result.optimal = true;
                result.value = model.objectiveValue();
                break;
            }
        }
        std::vector<CoinBigIndex> start{0};
        std::vector<int> index;
        for (const auto& column : columns) {
            index.insert(index.end(), column.begin(), column.end());
            start.push_back(static_cast<CoinBigIndex>(index.size()));
        }
        const int count = static_cast<int>(columns.size());
        const uint64_t added = masterBytesPerColumn * static_cast<uint64_t>(count) + masterBytesPerEntry * index.size();
        if (limits.memoryBytes > 0 && scratch + listBytes + masterBytes + added > limits.memoryBytes) {
            result.full = true;  // the bound of this round stands
            break;
        }
        masterBytes += added;
        std::vector<double> element(index.size(), 1.0), lower(count, 0.0), upper(count, COIN_DBL_MAX),
            cost(count, 1.0);
        model.addColumns(count, lower.data(), upper.data(), cost.data(), start.data(), index.data(), element.data());
        result.columns += count;
    }
    if (result.bound == 0) result.weights = LpWeights{};
    return result;
}

}  // namespace karven
