// The U-line solver: bounds that ignore precedence, a greedy U-line and
// the straight line for the upper end, then the exact search over maximal
// loads for m = LB, LB + 1, ... until a line is found (then it is optimal)
// or m reaches the best line (then that one is). See uline.h for why the
// loads, the bounds and the memory are sound on a U-line.
#include "karven/uline.h"

#include <algorithm>
#include <numeric>
#include <string>

#include "karven/binpacking.h"
#include "karven/heuristic.h"
#include "karven/memoryBudget.h"
#include "karven/packing.h"
#include "karven/problem.h"
#include "karven/rootbound.h"

namespace karven {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t stoppedValue = INT64_MAX / 4;  // the value of a node once stopped or a line found
constexpr uint64_t clockPeriod = 1023;           // nodes between two readings of the clock
constexpr int64_t maxCycleTime = INT64_MAX / 4;
constexpr int constructionRules = 12;
constexpr double packingRootNodes = 200000;
// The bin packing at a node: up to this many remaining tasks, this many
// nodes a try (a multiset cut once is not tried again with as few).
constexpr int64_t packingTaskLimit = 200;
constexpr uint64_t packingNodeNodes = 2000;
// Above this many tasks no dominance (its table is quadratic).
constexpr int32_t dominanceTaskLimit = 3000;

// row a within row b, words long
bool within(const uint64_t* a, const uint64_t* b, int32_t words) {
    for (int32_t w = 0; w < words; ++w) {
        if ((a[w] & ~b[w]) != 0) return false;
    }
    return true;
}
// The straight solve for an upper bound: this share of the time limit, and
// at most this many seconds (also without a limit).
constexpr double straightShare = 0.2;
constexpr double straightSeconds = 10;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

ULine constructULine(const Prepared& p, const std::vector<double>& score) {
    const int32_t n = p.n;
    ULine line;
    line.station.assign(n, 0);
    line.exitLeg.assign(n, 0);
    std::vector<int32_t> openPred(n), openSucc(n);
    std::vector<int32_t> available;  // unassigned tasks available from either end
    std::vector<uint8_t> listed(n, 0);
    for (int32_t j = 0; j < n; ++j) {
        openPred[j] = p.predStart[j + 1] - p.predStart[j];
        openSucc[j] = p.succStart[j + 1] - p.succStart[j];
        if (openPred[j] == 0 || openSucc[j] == 0) {
            available.push_back(j);
            listed[j] = 1;
        }
    }
    int32_t left = n;
    while (left > 0) {
        ++line.count;
        int64_t idle = p.c;
        for (;;) {
            size_t pick = available.size();
            for (size_t k = 0; k < available.size(); ++k) {
                const int32_t j = available[k];
                if (p.t[j] <= idle && (pick == available.size() || score[j] > score[available[pick]])) pick = k;
            }
            if (pick == available.size()) break;
            const int32_t j = available[pick];
            available[pick] = available.back();
            available.pop_back();
            idle -= p.t[j];
            --left;
            line.station[j] = line.count;
            line.exitLeg[j] = openPred[j] == 0 ? 0 : 1;
            const auto free = [&](int32_t k) {
                if (line.station[k] == 0 && !listed[k]) {
                    listed[k] = 1;
                    available.push_back(k);
                }
            };
            for (int32_t e = p.succStart[j]; e < p.succStart[j + 1]; ++e) {
                if (--openPred[p.succ[e]] == 0) free(p.succ[e]);
            }
            for (int32_t e = p.predStart[j]; e < p.predStart[j + 1]; ++e) {
                if (--openSucc[p.pred[e]] == 0) free(p.pred[e]);
            }
        }
    }
    return line;
}

ULineSearch::ULineSearch(const Prepared& prepared, Memo& memo, Clock::time_point deadline,
                         const std::atomic<bool>* interrupt)
    : p_(prepared), memo_(memo), deadline_(deadline), interrupt_(interrupt), scratch_(prepared) {
    remaining_.assign(p_.words, 0);
    openPred_.assign(p_.n, 0);
    openSucc_.assign(p_.n, 0);
    skipped_.assign(p_.n, 0);
    station_.assign(p_.n, 0);
    exitLeg_.assign(p_.n, 0);
    domStart_.assign(p_.n + 1, 0);
    if (!p_.hasClosure || p_.n > dominanceTaskLimit) return;
    for (int32_t j = 0; j < p_.n; ++j) {
        const size_t first = dominators_.size();
        for (int32_t i = 0; i < p_.n; ++i) {
            if (i == j || p_.t[i] < p_.t[j] || (p_.t[i] == p_.t[j] && i > j)) continue;
            if (within(p_.predRow(j), p_.predRow(i), p_.words) && within(p_.succRow(j), p_.succRow(i), p_.words)) {
                dominators_.push_back(i);
            }
        }
        std::stable_sort(dominators_.begin() + static_cast<std::ptrdiff_t>(first), dominators_.end(),
                         [&](int32_t a, int32_t b) { return p_.t[a] < p_.t[b]; });
        domStart_[j + 1] = static_cast<int32_t>(dominators_.size());
    }
}

void ULineSearch::setPacking(PackingMemo* memo) {
    packer_ = memo != nullptr && memo->capacity() == p_.c ? std::make_unique<PackingSolver>(*memo) : nullptr;
    if (packer_) packer_->setStop(deadline_, interrupt_);
}

bool ULineSearch::checkStop() {
    if (Clock::now() >= deadline_ || (interrupt_ != nullptr && interrupt_->load(std::memory_order_relaxed))) {
        stopped_ = true;
    }
    return stopped_;
}

int64_t ULineSearch::run(int64_t m) {
    std::fill(remaining_.begin(), remaining_.end(), 0);
    hash_ = 0;
    halfUnits_ = 0;
    thirdUnits_ = 0;
    for (int32_t j = 0; j < p_.n; ++j) {
        remaining_[j >> 6] |= uint64_t{1} << (j & 63);
        openPred_[j] = p_.predStart[j + 1] - p_.predStart[j];
        openSucc_[j] = p_.succStart[j + 1] - p_.succStart[j];
        skipped_[j] = 0;
        station_[j] = 0;
        exitLeg_[j] = 0;
        hash_ ^= p_.zobrist[j];
        halfUnits_ += p_.halfUnits[j];
        thirdUnits_ += p_.thirdUnits[j];
    }
    skipStack_.clear();
    remainingTime_ = p_.tsum;
    remainingCount_ = p_.n;
    const size_t depths = static_cast<size_t>(std::min<int64_t>(m, p_.n) + 2);
    if (levels_.size() < depths) levels_.resize(depths);
    found_ = false;
    stopped_ = false;
    if (checkStop()) return 0;
    const int64_t result = explore(m);
    if (found_) return foundCount_;
    if (stopped_) return 0;
    return result;
}

// The node of the remaining tasks with budget stations for them, the
// station depth + 1 next: false with its value when it is settled at once
// (a line found, a bound above budget, the clock), true when its loads are
// to be tried (its level ready).
bool ULineSearch::openNode(int64_t budget, int32_t depth, int64_t& value) {
    ++nodes_;
    if ((nodes_ & clockPeriod) == 0 && checkStop()) {
        value = stoppedValue;
        return false;
    }
    if (remainingCount_ == 0) {
        found_ = true;
        foundCount_ = depth;
        solution_.station = station_;
        solution_.exitLeg = exitLeg_;
        solution_.count = depth;
        value = 0;
        return false;
    }
    const int64_t c = p_.c;
    int64_t bound = std::max({int64_t{1}, ceilDiv(remainingTime_, c), (halfUnits_ + 1) / 2, (thirdUnits_ + 5) / 6});
    if (bound > budget) {
        value = bound;
        return false;
    }
    bound = std::max(bound, memo_.lookup(hash_, remaining_.data()));
    if (bound > budget) {
        value = bound;
        return false;
    }
    if (remainingCount_ >= 3) {
        bound = std::max(bound, remainingMartelloToth(p_, remaining_.data(), scratch_));
        // scratch_.times now holds the remaining times
        if (bound == budget && packer_ && remainingCount_ <= packingTaskLimit) {
            bound = std::max(bound, packer_->fits(scratch_.times.data(), scratch_.times.size(), budget,
                                                  packingNodeNodes));
        }
    }
    if (bound > budget) {
        memo_.store(hash_, remaining_.data(), bound);
        value = bound;
        return false;
    }
    Level& level = levels_[depth];
    level.candidates.clear();
    level.load.clear();
    for (int32_t w = 0; w < p_.words; ++w) {
        uint64_t bits = remaining_[w];
        while (bits != 0) {
            const int32_t j = w * 64 + __builtin_ctzll(bits);
            bits &= bits - 1;
            if (openPred_[j] == 0) level.candidates.push_back(2 * j);
            if (openSucc_[j] == 0) level.candidates.push_back(2 * j + 1);
        }
    }
    const std::vector<int32_t>& rank = p_.priorityRank;
    std::sort(level.candidates.begin(), level.candidates.end(), [&](int32_t a, int32_t b) {
        return rank[a >> 1] != rank[b >> 1] ? rank[a >> 1] < rank[b >> 1] : a < b;
    });
    level.budget = budget;
    level.bound = bound;
    level.best = INT64_MAX;
    return true;
}

// The value of a node whose loads have all been tried (stoppedValue once
// a line is found or the search stopped), remembered.
int64_t ULineSearch::closeNode(int32_t depth) {
    if (found_ || stopped_) return stoppedValue;
    const Level& level = levels_[depth];
    const int64_t result = std::max(level.bound, level.best == INT64_MAX ? level.budget + 1 : level.best);
    memo_.store(hash_, remaining_.data(), result);
    return result;
}

void ULineSearch::take(int32_t j, uint8_t exit, Level& level, int32_t depth) {
    remaining_[j >> 6] &= ~(uint64_t{1} << (j & 63));
    station_[j] = depth + 1;
    exitLeg_[j] = exit;
    level.load.push_back(j);
    remainingTime_ -= p_.t[j];
    --remainingCount_;
    halfUnits_ -= p_.halfUnits[j];
    thirdUnits_ -= p_.thirdUnits[j];
    hash_ ^= p_.zobrist[j];
    // Either leg frees both ways: the successors for the entry leg, the
    // predecessors for the exit leg (a successor of an exit task is
    // assigned already, so only the tasks still remaining are listed).
    for (int32_t e = p_.succStart[j]; e < p_.succStart[j + 1]; ++e) {
        const int32_t k = p_.succ[e];
        if (--openPred_[k] == 0 && inRemaining(k)) level.candidates.push_back(2 * k);
    }
    for (int32_t e = p_.predStart[j]; e < p_.predStart[j + 1]; ++e) {
        const int32_t k = p_.pred[e];
        if (--openSucc_[k] == 0 && inRemaining(k)) level.candidates.push_back(2 * k + 1);
    }
}

void ULineSearch::putBack(int32_t j, Level& level, size_t candidates) {
    for (int32_t e = p_.succStart[j]; e < p_.succStart[j + 1]; ++e) ++openPred_[p_.succ[e]];
    for (int32_t e = p_.predStart[j]; e < p_.predStart[j + 1]; ++e) ++openSucc_[p_.pred[e]];
    level.candidates.resize(candidates);
    remaining_[j >> 6] |= uint64_t{1} << (j & 63);
    station_[j] = 0;
    exitLeg_[j] = 0;
    level.load.pop_back();
    remainingTime_ += p_.t[j];
    ++remainingCount_;
    halfUnits_ += p_.halfUnits[j];
    thirdUnits_ += p_.thirdUnits[j];
    hash_ ^= p_.zobrist[j];
}

// The loads of a station, each task decided once: taken at the first of its
// candidates (entry or exit) that the enumeration reaches, or left out for
// the whole load. That loses no load: when a task of a load first becomes
// available on one leg, putting it on that leg keeps the load sound (on the
// entry leg, all its predecessors are already on the entry leg, so no task
// of the exit leg needs it there; likewise the other way). Availability
// only grows as a load grows, so a task left out stays available, and the
// load is maximal only if each one left out no longer fits at the end.
//
// Depth first over the nodes, and within a node over its loads, without
// recursion (a load may hold every task, a line every task in a station
// of its own): a frame per task taken, those of the nodes further out
// below those of the node being expanded. A frame starts as a call would,
// with a reading of the clock now and then.
bool ULineSearch::startLoad(size_t next, int64_t idle, int64_t minSkipped, int32_t task, size_t candidates) {
    frames_.push_back({next, idle, minSkipped, skipStack_.size(), candidates, task});
    return (++steps_ & clockPeriod) != 0 || !checkStop();
}

// Marks carry the station (depth + 1): those of the stations around the
// one being built stay while it is built, and are restored when it unmarks.
void ULineSearch::unmark(size_t skipMark) {
    while (skipStack_.size() > skipMark) {
        skipped_[skipStack_.back().first] = skipStack_.back().second;
        skipStack_.pop_back();
    }
}

int64_t ULineSearch::explore(int64_t budget) {
    int64_t value = 0;
    if (!openNode(budget, 0, value)) return value;
    frames_.clear();
    int32_t depth = 0;
    if (!startLoad(0, p_.c, INT64_MAX, -1, 0)) return stoppedValue;
    for (;;) {
        Level& level = levels_[depth];
        const int32_t mark = depth + 1;
        LoadFrame& f = frames_.back();
        if (f.next < level.candidates.size()) {
            const size_t k = f.next++;
            const int32_t j = level.candidates[k] >> 1;
            if (!inRemaining(j) || skipped_[j] == mark) continue;  // decided at its other candidate
            if (p_.t[j] <= f.idle) {
                const int64_t idle = f.idle - p_.t[j];
                const int64_t minSkipped = f.minSkipped;
                const size_t before = level.candidates.size();
                take(j, static_cast<uint8_t>(level.candidates[k] & 1), level, depth);
                if (!startLoad(k + 1, idle, minSkipped, j, before)) return stoppedValue;
                continue;
            }
            f.minSkipped = std::min(f.minSkipped, p_.t[j]);
            skipStack_.emplace_back(j, skipped_[j]);
            skipped_[j] = mark;
            continue;
        }
        // Every candidate decided: a maximal, undominated load opens the
        // node of the stations after it.
        unmark(f.skipMark);
        if (f.minSkipped > f.idle && !level.load.empty() && !dominated(level, f.idle)) {
            if (openNode(level.budget - 1, depth + 1, value)) {
                ++depth;
                if (!startLoad(0, p_.c, INT64_MAX, -1, 0)) return stoppedValue;
                continue;
            }
            if (found_ || stopped_) return stoppedValue;
            level.best = std::min(level.best, 1 + value);
        }
        // The frame returns, and with it those that return right after it.
        for (;;) {
            const LoadFrame done = frames_.back();
            frames_.pop_back();
            if (done.task < 0) {  // the loads of the node at depth all tried
                value = closeNode(depth);
                if (depth == 0) return value;
                --depth;
                if (found_ || stopped_) return stoppedValue;
                Level& outer = levels_[depth];
                outer.best = std::min(outer.best, 1 + value);
                continue;  // the frame of the load that opened it returns
            }
            const int32_t j = done.task;
            putBack(j, levels_[depth], done.candidates);
            if (found_ || stopped_) return stoppedValue;
            // A task left out that still fits must be crowded out by tasks
            // added later: a task of time 0 never is, and the remaining
            // tasks but j must be able to fill the station beyond it.
            LoadFrame& caller = frames_.back();
            if (p_.t[j] == 0 || std::min(caller.minSkipped, p_.t[j]) <= caller.idle - (remainingTime_ - p_.t[j])) {
                unmark(caller.skipMark);
                continue;
            }
            caller.minSkipped = std::min(caller.minSkipped, p_.t[j]);
            skipStack_.emplace_back(j, skipped_[j]);
            skipped_[j] = depth + 1;
            break;
        }
    }
}

// The dominance of a load S on a U-line: task i dominates j when t(i) >=
// t(j) (ties: the smaller task number), every predecessor of j is one of i
// and every successor of j is one of i (so the two are unrelated). Let j
// be in S and i remaining, available on j's leg and fitting into the idle
// room with j taken out. Then S' = S - j + i is a load: no task of the
// entry leg of S follows j (it would follow i, which is not assigned), none
// of its exit leg precedes j (likewise), so the legs stay closed without j,
// and i's availability does not depend on j. The remaining problem of S' is
// no harder: in a U-line of the tasks left by S, j can take i's position,
// its predecessors lying before it and its successors after it, its time
// no longer. From S to S' and on to a maximal load beyond it the sum of
// times, then the task count, then the sum of the negated task numbers
// rise strictly, so some undominated maximal load is as good as any, and
// the dominated ones need not be tried.
bool ULineSearch::dominated(const Level& level, int64_t idle) const {
    if (dominators_.empty()) return false;
    for (const int32_t j : level.load) {
        const bool exit = exitLeg_[j] != 0;
        for (int32_t e = domStart_[j]; e < domStart_[j + 1]; ++e) {
            const int32_t i = dominators_[e];
            if (p_.t[i] - p_.t[j] > idle) break;
            if (inRemaining(i) && (exit ? openSucc_[i] : openPred_[i]) == 0) return true;
        }
    }
    return false;
}

void spreadULine(const Problem& problem, ULine& line, int64_t target) {
    const int32_t n = problem.n;
    if (line.exitLeg.size() != static_cast<size_t>(n)) line.exitLeg.assign(n, 0);
    std::vector<int32_t> topoRank(n);
    for (int32_t k = 0; k < n; ++k) topoRank[problem.topoOrder[k]] = k;
    while (line.count < target) {
        std::vector<int64_t> load(line.count + 1, 0);
        std::vector<int32_t> held(line.count + 1, 0);
        for (int32_t j = 0; j < n; ++j) {
            load[line.station[j]] += problem.times[j];
            ++held[line.station[j]];
        }
        int64_t s = 0;
        for (int64_t k = 1; k <= line.count; ++k) {
            if (held[k] >= 2 && (s == 0 || load[k] > load[s])) s = k;
        }
        if (s == 0) return;  // one task per station already
        std::vector<int32_t> entry, exit;
        for (int32_t j : problem.topoOrder) {
            if (line.station[j] == s) (line.exitLeg[j] ? exit : entry).push_back(j);
        }
        for (int32_t j = 0; j < n; ++j) {
            if (line.station[j] > s) ++line.station[j];
        }
        ++line.count;
        if (!entry.empty() && !exit.empty()) {
            for (int32_t j : exit) line.station[j] = s + 1;
            continue;
        }
        // One leg: cut where the earlier part first reaches half the load.
        std::vector<int32_t>& leg = entry.empty() ? exit : entry;
        size_t cut = 1;
        int64_t sum = problem.times[leg[0]];
        while (cut + 1 < leg.size() && 2 * sum < load[s]) sum += problem.times[leg[cut++]];
        if (!exit.empty()) {
            for (size_t k = 0; k < cut; ++k) line.station[leg[k]] = s + 1;  // inside, earlier along the U
        } else {
            for (size_t k = cut; k < leg.size(); ++k) line.station[leg[k]] = s + 1;
        }
    }
}

SolveResult solveULine(const Problem& problem, const SolveOptions& options) {
    const Clock::time_point start = Clock::now();
    SolveResult result;
    const int64_t c = options.cycleTime;
    const int64_t cap = options.upperBound > 0 ? options.upperBound : INT64_MAX;
    Clock::time_point deadline = Clock::time_point::max();
    if (options.timeLimit > 0) {
        deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.timeLimit));
    }
    ULine best;
    uint64_t nodes = 0;
    const auto event = [&](const char* source) {
        BoundEvent e{secondsSince(start), result.lowerBound, result.upperBound, nodes, source};
        result.history.push_back(e);
        if (options.onBound) options.onBound(e);
    };
    const auto raiseLower = [&](int64_t value, const char* source) {
        if (value <= result.lowerBound) return;
        result.lowerBound = value;
        event(source);
    };
    const auto offer = [&](ULine line, const char* source) {
        if (line.count == 0 || (best.count > 0 && line.count >= best.count)) return;
        best = std::move(line);
        if (best.count <= cap) {
            result.upperBound = best.count;
            result.assignment = best.station;
            result.exitLeg = best.exitLeg;
            event(source);
        }
    };
    const auto stopRequested = [&]() {
        return Clock::now() >= deadline ||
               (options.interrupt != nullptr && options.interrupt->load(std::memory_order_relaxed));
    };
    const auto finish = [&]() {
        result.seconds = secondsSince(start);
        result.nodes = nodes;
        if (result.upperBound > 0 && result.lowerBound > result.upperBound) result.lowerBound = result.upperBound;
        result.stations = result.upperBound;
        if (result.status == Status::Unknown && result.upperBound > 0) {
            result.status = result.lowerBound >= result.upperBound ? Status::Optimal : Status::Feasible;
        }
        return result;
    };
    const auto infeasibleWithin = [&]() {
        result.status = Status::Infeasible;
        result.reason = "no solution with at most " + std::to_string(cap) + (cap == 1 ? " station" : " stations");
        return finish();
    };

    if (c < 1) {
        result.error = "the cycle time must be at least 1";
        return result;
    }
    if (c > maxCycleTime) {
        result.error = "the cycle time must be at most " + std::to_string(maxCycleTime);
        return result;
    }
    if (problem.n == 0) {
        result.status = Status::Optimal;
        event("empty");
        return finish();
    }
    if (problem.tmax > c) {
        for (int32_t j = 0; j < problem.n; ++j) {
            if (problem.times[j] > c) {
                result.reason = "task " + std::to_string(j + 1) + " has time " + std::to_string(problem.times[j]) +
                                ", above the cycle time " + std::to_string(c);
                break;
            }
        }
        result.status = Status::Infeasible;
        return finish();
    }

    // The bounds that ignore precedence.
    Clock::time_point phase = Clock::now();
    const Prepared p = prepare(problem, c, false, options.seed);
    {
        std::vector<int64_t> times = p.t;
        std::sort(times.begin(), times.end(), std::greater<int64_t>());
        result.lowerBound = std::max<int64_t>(1, ceilDiv(p.tsum, c));
        event("L1");
        raiseLower(martelloTothBound(times.data(), static_cast<int64_t>(times.size()), c), "L2");
        raiseLower(dualFeasibleBound(times, c, 20), "dual-feasible");
    }
    // One budget (memoryBudget.h): the packing memory's share, half for the
    // straight solve beside it, and the rest for the visited states.
    const MemoryChoice memory = memoryBudgetOf(options.memoryBytes);
    const uint64_t memoryBytes = memory.bytes;
    result.memoryBytes = memory.bytes;
    result.memorySource = memorySourceName(memory.source);
    const uint64_t fixedBytes = tableBytes(problem) + tableBytes(p);
    PackingMemo packingMemo(c, splitMemory(memoryBytes, MemoryNeeds{fixedBytes, 0, 0, 1}).packing);
    {
        const double scale = std::min(1.0, 100.0 / static_cast<double>(problem.n));
        raiseLower(packingBound(p, packingMemo, static_cast<uint64_t>(packingRootNodes * scale), deadline,
                                options.interrupt),
                   "bin-packing");
    }
    result.rootBoundSeconds += secondsSince(phase);
    if (result.lowerBound > cap) return infeasibleWithin();

    // The upper end: greedy U-lines, then the straight line.
    phase = Clock::now();
    for (int rule = 0; rule < constructionRules && !stopRequested(); ++rule) {
        if (best.count > 0 && best.count <= result.lowerBound) break;
        offer(constructULine(p, priorityScores(p, rule, options.seed)), "construction");
    }
    if ((best.count == 0 || best.count > result.lowerBound) && !stopRequested()) {
        SolveOptions straight;
        straight.cycleTime = c;
        // only a line shorter than the U-lines found, and within the count asked for, helps
        straight.upperBound = std::min(cap, best.count > 0 ? best.count - 1 : INT64_MAX);
        if (straight.upperBound == INT64_MAX) straight.upperBound = 0;
        straight.timeLimit = std::min(straightSeconds, options.timeLimit > 0 ? options.timeLimit * straightShare
                                                                              : straightSeconds);
        straight.memoryBytes = memoryBytes / 2;
        straight.seed = options.seed;
        straight.interrupt = options.interrupt;
        const SolveResult line = solve(problem, straight);
        if (line.upperBound > 0 && !line.assignment.empty()) {
            offer(ULine{line.assignment, std::vector<uint8_t>(problem.n, 0), line.upperBound}, "straight-line");
        }
    }
    result.heuristicSeconds += secondsSince(phase);
    result.rootLowerBound = result.lowerBound;
    for (const BoundEvent& e : result.history) {
        if (e.lowerBound == result.lowerBound) {
            result.rootBoundSource = e.source;
            break;
        }
    }

    // The exact search, m = LB, LB + 1, ... below the best line.
    phase = Clock::now();
    const MemorySplit split = splitMemory(
        memoryBytes, MemoryNeeds{fixedBytes, searchStateBytes(p, problem.n, availableAlong(p, best.station)), 0, 1});
    Memo memo(p.words, split.visited + split.finder);  // no finder on a U-line
    ULineSearch search(p, memo, deadline, options.interrupt);
    search.setPacking(&packingMemo);
    const int64_t ceiling = std::min(cap, best.count > 0 ? best.count - 1 : static_cast<int64_t>(problem.n));
    int64_t m = result.lowerBound;
    while (m <= ceiling) {
        const int64_t found = search.run(m);
        nodes = search.nodes();
        if (search.stopped()) {
            result.timedOut = true;
            break;
        }
        if (found <= m) {
            best = search.solution();
            result.upperBound = found;
            result.assignment = best.station;
            result.exitLeg = best.exitLeg;
            result.lowerBound = found;
            event("search");
            break;
        }
        result.lowerBound = std::min(found, ceiling + 1);
        event("search");
        m = result.lowerBound;
    }
    result.searchSeconds += secondsSince(phase);
    if (!result.timedOut && result.upperBound == 0) return infeasibleWithin();
    return finish();
}

}  // namespace karven
