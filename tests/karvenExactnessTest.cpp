// The karven solver against the independent optimum of optimum.h: seeded
// random instances of up to 14 tasks, in several shapes of times (uniform,
// near c/2, thirds of c, just above c/3, bimodal, zero times, whole-cycle
// tasks, many small tasks: the first ones are bin-packing lines),
// with none, sparse or dense precedence, numbered in a random order (the
// library does not need a topological numbering), and small cycle times down
// to 1. Each instance is solved plainly, with the optimum and the optimum - 1
// as upper bound, and with memory budgets too small to remember anything;
// every answer must be the optimum (or a proof that there is none within the
// bound), every bound of the history sound, and every solution pass both the
// check written here and the library's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <numeric>
#include <random>
#include <sstream>

#include "karven/memo.h"
#include "karven/packing.h"
#include "karven/search.h"
#include "karvenCheck.h"
#include "optimum.h"

namespace {

struct SmallInstance {
    int cycle;
    std::vector<int> times;
    std::vector<std::pair<int, int>> arcs;  // 1-based, any numbering
};

int draw(std::mt19937& rng, int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }

SmallInstance makeInstance(std::mt19937& rng) {
    SmallInstance inst;
    const int n = draw(rng, 0, 14);
    const int shape = draw(rng, 0, 8);
    inst.cycle = draw(rng, 0, 3) == 0 ? draw(rng, 1, 4) : draw(rng, 5, 30);
    const int c = inst.cycle;
    for (int j = 0; j < n; ++j) {
        int t;
        switch (shape) {
            case 0: t = draw(rng, 1, c); break;
            case 1: t = std::clamp(c / 2 + draw(rng, -1, 1), 0, c); break;                   // around c/2
            case 2: t = std::min(c, (c / 3) * draw(rng, 1, 3) + draw(rng, 0, 1)); break;    // thirds of c
            case 3: t = draw(rng, 0, 2) == 0 ? 0 : draw(rng, 0, c); break;                  // many zero times
            case 4: t = draw(rng, 0, 2) == 0 ? c : draw(rng, 1, c); break;                  // whole-cycle tasks
            case 5: t = draw(rng, 0, std::max(1, c / 4)); break;                            // many per station
            case 6: t = std::min(c, c / 3 + draw(rng, 1, std::max(1, c / 10))); break;     // just above c/3
            case 7: t = draw(rng, 0, 1) == 0 ? draw(rng, c / 5, c / 3) : draw(rng, c / 2, (4 * c) / 5); break;  // bimodal
            default: t = draw(rng, c / 4, (3 * c) / 4); break;
        }
        inst.times.push_back(t);
    }
    // precedence on a hidden order, then the tasks are renumbered at random
    const int kind = draw(rng, 0, 3);
    const double density = kind == 0 ? 0.0 : kind == 1 ? 0.12 : kind == 2 ? 0.35 : 0.8;
    std::vector<int> label(n);
    std::iota(label.begin(), label.end(), 1);
    std::shuffle(label.begin(), label.end(), rng);
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            if (std::uniform_real_distribution<double>(0.0, 1.0)(rng) < density) {
                inst.arcs.push_back({label[i], label[j]});
                if (draw(rng, 0, 9) == 0) inst.arcs.push_back({label[i], label[j]});  // a duplicate
            }
        }
    }
    std::shuffle(inst.arcs.begin(), inst.arcs.end(), rng);
    return inst;
}

std::string describe(unsigned seed, const SmallInstance& inst) {
    std::ostringstream text;
    text << "seed " << seed << ": c = " << inst.cycle << ", times {";
    for (size_t j = 0; j < inst.times.size(); ++j) text << (j ? ", " : "") << inst.times[j];
    text << "}, arcs (1-based) {";
    for (size_t k = 0; k < inst.arcs.size(); ++k) text << (k ? ", " : "") << inst.arcs[k].first << "," << inst.arcs[k].second;
    text << "}";
    return text.str();
}

// A solve of a small instance under a guard: a runaway loop of bound events
// (a small instance has a few dozen improvements at most) or a search that
// runs far too long is stopped, so that it fails here instead of exhausting
// the memory or the time of the suite.
karven::SolveResult guardedSolve(const karven::Problem& problem, karven::SolveOptions options) {
    std::atomic<bool> stop{false};
    size_t events = 0;
    options.interrupt = &stop;
    options.onBound = [&](const karven::BoundEvent&) {
        if (++events > 1000) stop = true;
    };
    options.timeLimit = 60;
    karven::SolveResult result = karven::solve(problem, options);
    EXPECT_LE(events, 1000u) << "the solve kept reporting bounds; stopped";
    return result;
}

// Empty when every bound of the history is sound for the optimum and the
// history is one of improvements (lower bounds never fall, upper bounds
// never rise); otherwise the first fault.
std::string historyFault(const std::vector<karven::BoundEvent>& history, int64_t optimum) {
    int64_t lastLower = 0, lastUpper = 0;
    for (size_t k = 0; k < history.size(); ++k) {
        const karven::BoundEvent& e = history[k];
        const std::string at = "event " + std::to_string(k) + ": ";
        if (e.lowerBound > optimum) return at + "lower bound " + std::to_string(e.lowerBound) + " above the optimum";
        if (e.lowerBound < lastLower) return at + "lower bound falls to " + std::to_string(e.lowerBound);
        if (e.upperBound != 0 && e.upperBound < optimum) {
            return at + "upper bound " + std::to_string(e.upperBound) + " below the optimum";
        }
        if (lastUpper != 0 && (e.upperBound == 0 || e.upperBound > lastUpper)) {
            return at + "upper bound rises to " + std::to_string(e.upperBound);
        }
        lastLower = e.lowerBound;
        lastUpper = e.upperBound;
    }
    return "";
}

// A solve that claims the optimum: status, counts, both checks and the history.
void expectOptimal(const karven::Problem& problem, const std::vector<int64_t>& times,
                   const std::vector<karven::Arc>& arcs, int64_t cycle, const karven::SolveResult& result,
                   int optimum, const char* variant) {
    SCOPED_TRACE(variant);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(karven::statusName(result.status), std::string("optimal"));
    EXPECT_EQ(result.stations, optimum);
    EXPECT_EQ(result.lowerBound, optimum);
    EXPECT_EQ(result.upperBound, optimum);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(independentFault(times, arcs, cycle, result.assignment, result.stations), "");
    EXPECT_EQ(libraryFaults(problem, cycle, result), "");
    EXPECT_EQ(historyFault(result.history, optimum), "");
}

// The exact search alone, in both directions, with the bin-packing bound at
// its nodes (the heuristics of a solve often leave it nothing to find): m =
// optimum must give a line that passes the check, m = optimum - 1 a proven
// bound above m and not above the optimum. The memories of one direction
// serve the other, as in a solve. With thrifty, the tries are also skipped
// as soon as those that refuted nothing pass a small allowance, which they
// may pass by one try at most; skipped adds the checkpoints that skipped.
void expectSearchExact(const karven::Problem& problem, const std::vector<int64_t>& times,
                       const std::vector<karven::Arc>& arcs, int64_t cycle, int optimum, uint64_t seed,
                       bool thrifty, int& skipped) {
    if (optimum == 0) return;
    const karven::Prepared forward = karven::prepare(problem, cycle, false, seed);
    const karven::Prepared backward = karven::prepare(problem, cycle, true, seed);
    karven::Memo memo(forward.words, uint64_t{1} << 20);
    karven::PackingMemo packing(cycle, uint64_t{1} << 20);
    for (const karven::Prepared* p : {&forward, &backward}) {
        SCOPED_TRACE(p->reversed ? "search backward" : "search forward");
        SCOPED_TRACE(thrifty ? "thrifty bin packing" : "eager bin packing");
        karven::Search search(*p, memo, karven::SearchLimits{});
        search.setPacking(&packing);
        // the bin packing tried at every node where it may refute, after one node of the subtree
        karven::PackingSchedule eager;
        eager.delay = 1;
        eager.share = 50;
        eager.growth = 2;
        if (thrifty) {
            eager.maxNodes = 64;
            eager.wasteRatio = 1;
            eager.wasteShare = 0;
            eager.wasteBase = 0;
        }
        search.setPackingSchedule(eager);
        auto expectWithinAllowance = [&]() {
            if (!thrifty) return;
            const double allowed = eager.wasteRatio * static_cast<double>(search.packingUseful()) +
                                   eager.wasteShare * static_cast<double>(search.nodes()) +
                                   static_cast<double>(eager.wasteBase + eager.maxNodes + 1);
            EXPECT_LE(static_cast<double>(search.packingWasted()), allowed);
        };
        if (optimum >= 2) {
            const int64_t bound = search.run(optimum - 1);
            EXPECT_FALSE(search.found());
            EXPECT_GT(bound, optimum - 1);
            EXPECT_LE(bound, optimum);
        }
        expectWithinAllowance();
        EXPECT_EQ(search.run(optimum), optimum);
        ASSERT_TRUE(search.found());
        expectWithinAllowance();
        skipped += static_cast<int>(search.packingSkipped());
        std::vector<int64_t> station = search.solution();
        if (p->reversed) {
            for (int64_t& s : station) s = optimum + 1 - s;
        }
        EXPECT_EQ(independentFault(times, arcs, cycle, station, optimum), "");
    }
}

}  // namespace

TEST(KarvenExactness, RandomSmallInstancesMatchTheOptimum) {
    // KARVEN_EXACTNESS_ROUNDS and KARVEN_EXACTNESS_SEED widen a local run.
    const char* roundsText = std::getenv("KARVEN_EXACTNESS_ROUNDS");
    const char* seedText = std::getenv("KARVEN_EXACTNESS_SEED");
    const int rounds = roundsText != nullptr ? std::atoi(roundsText) : 2000;
    const unsigned baseSeed = seedText != nullptr ? static_cast<unsigned>(std::atol(seedText)) : 20270311u;
    int skipped = 0;  // checkpoints of the thrifty searches that skipped their try
    for (int round = 0; round < rounds; ++round) {
        const unsigned seed = baseSeed + static_cast<unsigned>(round);
        std::mt19937 rng(seed);
        const SmallInstance inst = makeInstance(rng);
        SCOPED_TRACE(describe(seed, inst));
        const int optimum = optimalStationCount(inst.cycle, inst.times, inst.arcs);

        const std::vector<int64_t> times(inst.times.begin(), inst.times.end());
        const std::vector<karven::Arc> arcs = zeroBasedArcs(inst.arcs);
        std::string error;
        const auto problem = karven::makeProblem(times, arcs, error);
        ASSERT_NE(problem, nullptr) << error;

        karven::SolveOptions options;
        options.cycleTime = inst.cycle;
        options.seed = seed;  // the randomised heuristics differ from round to round
        expectOptimal(*problem, times, arcs, inst.cycle, guardedSolve(*problem, options), optimum, "plain");
        for (const bool thrifty : {false, true}) {
            expectSearchExact(*problem, times, arcs, inst.cycle, optimum, seed, thrifty, skipped);
        }

        options.upperBound = optimum;
        expectOptimal(*problem, times, arcs, inst.cycle, guardedSolve(*problem, options), optimum,
                      "upper bound = optimum");
        if (optimum >= 2) {
            options.upperBound = optimum - 1;
            const karven::SolveResult below = guardedSolve(*problem, options);
            SCOPED_TRACE("upper bound = optimum - 1");
            EXPECT_EQ(karven::statusName(below.status), std::string("infeasible"));
            EXPECT_EQ(below.stations, 0);
            EXPECT_TRUE(below.assignment.empty());
            EXPECT_LE(below.lowerBound, optimum);
            EXPECT_EQ(historyFault(below.history, optimum), "");
        }
        options.upperBound = 0;

        for (const uint64_t budget : {uint64_t{1}, uint64_t{4096}}) {
            options.memoryBytes = budget;
            expectOptimal(*problem, times, arcs, inst.cycle, guardedSolve(*problem, options), optimum,
                          budget == 1 ? "memory 1 byte" : "memory 4096 bytes");
        }
        if (HasFailure()) break;
    }
    // some thrifty checkpoint skipped its try (without one, the thrifty runs
    // would have tested nothing that the eager ones did not)
    if (rounds >= 100 && !HasFailure()) {
        EXPECT_GT(skipped, 0);
    }
}

// Degenerate lines, each with its optimum: no task, zero times only (one
// station holds them all), whole-cycle tasks, the cycle time 1.
TEST(KarvenExactness, DegenerateInstances) {
    struct Case {
        int cycle;
        std::vector<int> times;
        std::vector<std::pair<int, int>> arcs;  // 1-based
        int optimum;
    };
    const Case cases[] = {
        {3, {}, {}, 0},
        {1, {0}, {}, 1},
        {5, {0, 0}, {}, 1},
        {1, {0, 0, 0}, {{1, 2}, {2, 3}}, 1},
        {1, {0, 1, 0}, {{3, 1}}, 1},
        {1, {1, 1}, {{1, 2}}, 2},
        {5, {5, 0, 5, 5}, {}, 3},
        {6, {3, 3, 3, 3}, {{1, 2}, {2, 3}, {3, 4}}, 2},
    };
    for (const Case& row : cases) {
        SmallInstance inst{row.cycle, row.times, row.arcs};
        SCOPED_TRACE(describe(0, inst));
        ASSERT_EQ(optimalStationCount(row.cycle, row.times, row.arcs), row.optimum);
        const std::vector<int64_t> times(row.times.begin(), row.times.end());
        const std::vector<karven::Arc> arcs = zeroBasedArcs(row.arcs);
        std::string error;
        const auto problem = karven::makeProblem(times, arcs, error);
        ASSERT_NE(problem, nullptr) << error;
        karven::SolveOptions options;
        options.cycleTime = row.cycle;
        expectOptimal(*problem, times, arcs, row.cycle, guardedSolve(*problem, options), row.optimum, "plain");
    }
}
