// One solve: root bounds, the heuristic line, its improvement, then the
// exact search for m = LB, LB + 1, ... stations until a solution is found
// (then it is optimal) or m reaches the best line (then that one is).
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "karven/convexlp.h"
#include "karven/heuristic.h"
#include "karven/memo.h"
#include "karven/parallel.h"
#include "karven/problem.h"
#include "karven/rootbound.h"
#include "karven/search.h"

namespace karven {

namespace {

using Clock = std::chrono::steady_clock;

// The share of a time limit given to improving the heuristic line.
constexpr double improvementShare = 0.25;
constexpr int64_t maxCycleTime = INT64_MAX / 4;
constexpr uint64_t firstLineLoads = 4;             // loads enumerated per station
constexpr uint64_t constructionLoads = 2000;
constexpr int randomRules = 12;
constexpr int windowSize = 40;
constexpr uint64_t windowNodeBudget = 20000;
constexpr int restartRules = 8;
constexpr int memoShardsPerThread = 16;
constexpr int beamWidth = 16;
constexpr int maxBeamWidth = 1024;
constexpr double heuristicShare = 0.15;
constexpr int beamBranch = 4;
constexpr uint64_t beamLoadBudget = 300;
constexpr double firstRestartNodes = 4096;
constexpr double restartGrowth = 1.5;
// The share of a time limit given to the convex-column LP.
constexpr double lpShare = 0.25;

uint64_t defaultMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return uint64_t{1} << 30;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) / 4;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<int32_t> ranksOf(const std::vector<double>& score) {
    std::vector<int32_t> order(score.size());
    for (size_t j = 0; j < order.size(); ++j) order[j] = static_cast<int32_t>(j);
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return score[a] > score[b]; });
    std::vector<int32_t> rank(score.size());
    for (size_t r = 0; r < order.size(); ++r) rank[order[r]] = static_cast<int32_t>(r);
    return rank;
}

// A line of the reversed graph read forward.
Line turned(const Line& line) {
    Line forward = line;
    for (int64_t& s : forward.station) s = line.count + 1 - s;
    return forward;
}

}  // namespace

SolveResult solve(const Problem& problem, const SolveOptions& options) {
    const Clock::time_point start = Clock::now();
    SolveResult result;
    result.threads = 1;
    const int64_t c = options.cycleTime;
    if (c < 1) {
        result.error = "the cycle time must be at least 1";
        return result;
    }
    if (c > maxCycleTime) {
        // 3 c must stay within 64 bits for the capacity counts
        result.error = "the cycle time must be at most " + std::to_string(maxCycleTime);
        return result;
    }
    const int64_t cap = options.upperBound > 0 ? options.upperBound : INT64_MAX;
    Clock::time_point deadline = Clock::time_point::max();
    if (options.timeLimit > 0) {
        deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.timeLimit));
    }
    uint64_t nodes = 0;
    auto event = [&]() {
        BoundEvent e{secondsSince(start), result.lowerBound, result.upperBound, nodes};
        result.history.push_back(e);
        if (options.onBound) options.onBound(e);
    };
    auto finish = [&]() {
        result.seconds = secondsSince(start);
        result.nodes = nodes;
        result.stations = result.upperBound;
        if (result.status == Status::Unknown && result.upperBound > 0) {
            result.status = result.lowerBound >= result.upperBound ? Status::Optimal : Status::Feasible;
        }
        return result;
    };

    if (problem.n == 0) {
        result.status = Status::Optimal;
        event();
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

    // Root bounds.
    Clock::time_point phase = Clock::now();
    const Prepared forward = prepare(problem, c, false, options.seed);
    const Prepared backward = prepare(problem, c, true, options.seed);
    // Any task needs a station, even one of time 0.
    result.lowerBound = std::max({int64_t{1}, capacityBound(forward), capacityBound(backward)});
    result.rootBoundSeconds += secondsSince(phase);
    event();

    auto infeasibleWithin = [&]() {
        result.status = Status::Infeasible;
        result.reason = "no solution with at most " + std::to_string(cap) + (cap == 1 ? " station" : " stations");
    };
    if (result.lowerBound > cap) {
        infeasibleWithin();
        return finish();
    }

    // The time limit or an interrupt.
    auto stopRequested = [&]() {
        return Clock::now() >= deadline ||
               (options.interrupt != nullptr && options.interrupt->load(std::memory_order_relaxed));
    };

    // The heuristic line.
    phase = Clock::now();
    Line best;
    bool bestBackward = false;
    auto offer = [&](const Line& line, bool isBackward) {
        if (line.count == 0) return;  // stopped before it was complete
        if (best.count == 0 || line.count < best.count) {
            best = line;
            bestBackward = isBackward;
            if (line.count <= cap) {
                result.upperBound = line.count;
                result.assignment = isBackward ? turned(line).station : line.station;
                event();
            }
        }
    };
    // A quick line first, so that even a very large line has one early.
    offer(constructLine(forward, priorityScores(forward, 0, options.seed), firstLineLoads, deadline, nullptr), false);
    for (int rule = 0; rule < 4 + randomRules && (best.count == 0 || best.count > result.lowerBound); ++rule) {
        for (const Prepared* p : {&forward, &backward}) {
            if (stopRequested()) break;
            offer(constructLine(*p, priorityScores(*p, rule, options.seed), constructionLoads, deadline,
                                options.interrupt),
                  p == &backward);
        }
    }
    // Beams, in both directions and ever wider, while the lines leave a gap
    // and the share of the limit lasts.
    Clock::time_point heuristicEnd = deadline;
    if (options.timeLimit > 0) {
        heuristicEnd = start + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(options.timeLimit * heuristicShare));
    }
    for (int width = beamWidth; width <= maxBeamWidth; width *= 4) {
        for (const Prepared* p : {&forward, &backward}) {
            if ((best.count > 0 && best.count <= result.lowerBound) || Clock::now() >= heuristicEnd || stopRequested()) {
                break;
            }
            const Line line = beamLine(*p, priorityScores(*p, 0, options.seed), width, beamBranch, beamLoadBudget,
                                       heuristicEnd, options.interrupt);
            if (line.count > 0) offer(line, p == &backward);
        }
    }
    result.heuristicSeconds += secondsSince(phase);

    // The window bounds raise the lower bound while they refute it.
    phase = Clock::now();
    while (result.lowerBound < best.count && result.lowerBound <= cap && !stopRequested() &&
           windowsRefute(forward, result.lowerBound)) {
        ++result.lowerBound;
        event();
    }
    result.rootBoundSeconds += secondsSince(phase);
    if (result.lowerBound > cap) {
        infeasibleWithin();
        return finish();
    }

    // The convex-column LP, while the cheap bounds leave a gap; its weights
    // also bound every node of the search.
    LpWeights lpWeights;
    if (best.count > result.lowerBound && !stopRequested()) {
        phase = Clock::now();
        ConvexLpLimits lpLimits;
        lpLimits.interrupt = options.interrupt;
        lpLimits.deadline = deadline;
        if (options.timeLimit > 0) {
            lpLimits.deadline = std::min(deadline, Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                                      std::chrono::duration<double>(options.timeLimit * lpShare)));
        }
        ConvexLpResult lp = convexLpBound(forward, lpLimits);
        result.lpValue = lp.value;
        lpWeights = std::move(lp.weights);
        if (lp.bound > result.lowerBound) {
            result.lowerBound = std::min(lp.bound, best.count);
            event();
        }
        result.rootBoundSeconds += secondsSince(phase);
        if (result.lowerBound > cap) {
            infeasibleWithin();
            return finish();
        }
    }

    // Improvement of the line, with a share of the limit.
    if (best.count > result.lowerBound) {
        phase = Clock::now();
        Clock::time_point until = deadline;
        if (options.timeLimit > 0) {
            until = start + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(options.timeLimit * improvementShare));
        }
        Line line = best;
        const Prepared& p = bestBackward ? backward : forward;
        if (improveLine(p, line, windowSize, windowNodeBudget, result.lowerBound, until, options.interrupt)) {
            offer(line, bestBackward);
        }
        result.heuristicSeconds += secondsSince(phase);
    }

    // The exact search.
    phase = Clock::now();
    const uint64_t memoryBytes = options.memoryBytes > 0 ? options.memoryBytes : defaultMemoryBytes();
    const int threads = std::max(1, options.threads);
    result.threads = threads;
    Memo memo(forward.words, memoryBytes, threads > 1 ? memoShardsPerThread * threads : 1);
    SearchLimits limits;
    limits.deadline = deadline;
    limits.interrupt = options.interrupt;
    if (!lpWeights.empty()) limits.lpWeights = &lpWeights;
    // Restarts: the first tries are short, alternate between the directions
    // and the orders of the priority rules, and grow geometrically, so that
    // an order that meets a hard subtree early is given up for another; the
    // memory keeps what every try proved.
    std::vector<std::vector<int32_t>> forwardRanks, backwardRanks;
    for (int rule = 0; rule < restartRules; ++rule) {
        forwardRanks.push_back(ranksOf(priorityScores(forward, rule, options.seed)));
        backwardRanks.push_back(ranksOf(priorityScores(backward, rule, options.seed)));
    }
    // One task per station always fits, so n stations are never too few.
    const int64_t ceiling = std::min(cap, best.count > 0 ? best.count - 1 : static_cast<int64_t>(problem.n));
    // The end of one completed try at m: a solution (optimal, every count
    // below was refuted) or a proven bound. Returns the next count to try.
    auto settle = [&](int64_t found, int64_t m, const std::vector<int64_t>& solution, bool isBackward) {
        if (found <= m) {
            result.upperBound = found;
            Line line{solution, found};
            result.assignment = isBackward ? turned(line).station : line.station;
            result.lowerBound = found;
            event();
            return ceiling + 1;
        }
        result.lowerBound = std::min(found, ceiling + 1);
        event();
        return result.lowerBound;
    };
    if (threads == 1) {
        Search forwardSearch(forward, memo, limits);
        Search backwardSearch(backward, memo, limits);
        int64_t m = result.lowerBound;
        while (m <= ceiling && !result.timedOut) {
            double budget = firstRestartNodes;
            for (uint64_t attempt = 0;; ++attempt) {
                const bool isBackward = attempt % 2 == 1;
                Search& search = isBackward ? backwardSearch : forwardSearch;
                const size_t rule = (attempt / 2) % restartRules;
                search.setPriority(isBackward ? &backwardRanks[rule] : &forwardRanks[rule]);
                search.setNodeBudget(static_cast<uint64_t>(budget));
                const int64_t found = search.run(m);
                nodes = forwardSearch.nodes() + backwardSearch.nodes();
                if (search.stopped() && !search.exhaustedBudget()) {
                    result.timedOut = true;
                    break;
                }
                if (search.stopped()) {
                    if (isBackward) budget *= restartGrowth;
                    continue;
                }
                m = settle(found, m, search.solution(), isBackward);
                break;
            }
        }
    } else {
        // The same restarts, each try on every thread, both directions at
        // once. A first short try on one thread settles the easy counts
        // without starting any thread.
        ParallelSearch search(forward, backward, memo, limits, threads);
        Search quick(forward, memo, limits);
        quick.setNodeBudget(static_cast<uint64_t>(firstRestartNodes));
        int64_t m = result.lowerBound;
        while (m <= ceiling && !result.timedOut) {
            const int64_t quickFound = quick.run(m);
            nodes = search.nodes() + quick.nodes();
            if (quick.stopped() && !quick.exhaustedBudget()) {
                result.timedOut = true;
                break;
            }
            if (!quick.stopped()) {
                m = settle(quickFound, m, quick.solution(), false);
                continue;
            }
            double budget = firstRestartNodes * threads;
            for (uint64_t attempt = 0;; ++attempt) {
                search.setPriorities(&forwardRanks, &backwardRanks, attempt);
                search.setNodeBudget(static_cast<uint64_t>(budget));
                const int64_t found = search.run(m, attempt % 2 == 1);
                nodes = search.nodes() + quick.nodes();
                if (search.stopped() && !search.exhaustedBudget()) {
                    result.timedOut = true;
                    break;
                }
                if (search.stopped()) {
                    budget *= restartGrowth;
                    continue;
                }
                m = settle(found, m, search.solution(), search.foundBackward());
                break;
            }
        }
    }
    result.searchSeconds += secondsSince(phase);
    if (!result.timedOut && result.upperBound == 0) {
        infeasibleWithin();
        return finish();
    }
    if (result.upperBound > 0 && result.lowerBound > result.upperBound) result.lowerBound = result.upperBound;
    return finish();
}

}  // namespace karven
