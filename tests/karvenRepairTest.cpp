// The exact block repair of karven's lines. A repaired block of a small
// line, held between fixed tasks, reaches the optimum of the dynamic
// program of optimum.h; the lighter repair lightens the last station only
// where that is possible; on generated lines of every structure and time
// distribution, in both directions and in turns on both, every repaired
// line passes the check written here and the library's own, is never
// longer than the line it started from, and one seed gives one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "gen/generator.h"
#include "generatedInstance.h"
#include "karven/heuristic.h"
#include "karven/prepared.h"
#include "karven/problem.h"
#include "karven/repair.h"
#include "karvenCheck.h"
#include "optimum.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr Clock::time_point never = Clock::time_point::max();

struct Fixture {
    std::vector<int64_t> times;
    std::vector<karven::Arc> arcs;
    int64_t cycle = 0;
    std::shared_ptr<const karven::Problem> problem;

    void build() {
        std::string error;
        problem = karven::makeProblem(times, arcs, error);
        ASSERT_TRUE(problem) << error;
    }
};

int64_t loadOf(const Fixture& f, const karven::Line& line, int64_t station) {
    int64_t load = 0;
    for (size_t j = 0; j < f.times.size(); ++j) {
        if (line.station[j] == station) load += f.times[j];
    }
    return load;
}

// Both checks of a line read forward (a line of the reversed graph is turned first).
std::string faultsOf(const Fixture& f, karven::Line line, bool reversed) {
    if (reversed) {
        for (int64_t& s : line.station) s = line.count + 1 - s;
    }
    std::string fault = independentFault(f.times, f.arcs, f.cycle, line.station, line.count);
    for (const std::string& text : karven::checkSolution(*f.problem, f.cycle, line.station, line.count)) {
        fault += text + "\n";
    }
    return fault;
}

// A small instance between a task that precedes all its tasks (alone at
// station 1) and one that succeeds them all (alone at the end), laid one
// task per station; re-solving the block of the inner stations until it
// gets no shorter must leave exactly the optimum of the inner tasks there.
TEST(KarvenRepair, BlockBetweenFixedTasksReachesTheOptimum) {
    for (uint64_t seed = 1; seed <= 60; ++seed) {
        const int n = 6 + static_cast<int>(seed % 9);
        const int cycle = 20 + static_cast<int>(seed % 4) * 7;
        std::vector<int> times;
        std::vector<std::pair<int, int>> arcs;
        generateInstance(seed, n, cycle, static_cast<int>(seed * 7 % 50), static_cast<int>(seed % 3), times, arcs);
        const int optimum = optimalStationCount(cycle, times, arcs);
        Fixture f;
        f.cycle = cycle;
        f.times.push_back(cycle);  // task 0, before every inner task
        for (const int t : times) f.times.push_back(t);
        f.times.push_back(cycle);  // task n + 1, after every inner task
        for (const auto& [i, j] : arcs) f.arcs.push_back({i, j});
        for (int j = 1; j <= n; ++j) {
            f.arcs.push_back({0, j});
            f.arcs.push_back({j, n + 1});
        }
        f.build();
        const karven::Prepared p = karven::prepare(*f.problem, cycle, false, seed);
        karven::Line line;
        for (int j = 0; j <= n + 1; ++j) line.station.push_back(j + 1);
        line.count = n + 2;
        while (karven::repairBlock(p, line, 2, line.count - 2, UINT64_MAX, seed % 2 == 1, never, nullptr) ==
               karven::BlockOutcome::Shorter) {
            ASSERT_EQ(faultsOf(f, line, false), "") << "seed " << seed;
        }
        EXPECT_EQ(line.count - 2, optimum) << "seed " << seed;
        EXPECT_EQ(line.station[0], 1) << "seed " << seed;
        EXPECT_EQ(line.station[n + 1], line.count) << "seed " << seed;
        EXPECT_EQ(faultsOf(f, line, false), "") << "seed " << seed;
    }
}

// Stations 2..3 of a line of four (c = 100): the tasks of the block, their
// arcs, and whether the last station of the block can be lightened.
struct LighterCase {
    const char* name;
    std::vector<int64_t> blockTimes;    // tasks 1.., after task 0 (station 1), before the last task (station 4)
    std::vector<int64_t> blockStation;  // 2 or 3
    std::vector<karven::Arc> blockArcs; // within the block, 1-based as the tasks
    bool lighter;
};

TEST(KarvenRepair, LighterLastStationOnlyWherePossible) {
    const std::vector<LighterCase> cases = {
        // 50 | 50 40: the 40 moves forward (no station fewer: 140 > 100)
        {"free move", {50, 50, 40}, {2, 3, 3}, {}, true},
        // 70 | 50 40 with 70 before both: neither fits beside 70
        {"blocked by precedence", {70, 50, 40}, {2, 3, 3}, {{1, 2}, {1, 3}}, false},
        // 100 | 50 45: the only other order puts the 100 last
        {"blocked by capacity", {100, 50, 45}, {2, 3, 3}, {}, false},
        // 30 30 | 60 40: swap the 40 forward for a 30 (60 + 30 = 90 < 100)
        {"swap", {30, 30, 60, 40}, {2, 2, 3, 3}, {}, true},
    };
    for (const LighterCase& c : cases) {
        Fixture f;
        f.cycle = 100;
        const int32_t k = static_cast<int32_t>(c.blockTimes.size());
        f.times.push_back(95);
        for (const int64_t t : c.blockTimes) f.times.push_back(t);
        f.times.push_back(95);
        f.arcs = c.blockArcs;
        for (int32_t j = 1; j <= k; ++j) {
            f.arcs.push_back({0, j});
            f.arcs.push_back({j, k + 1});
        }
        f.build();
        karven::Line line;
        line.station.push_back(1);
        for (const int64_t s : c.blockStation) line.station.push_back(s);
        line.station.push_back(4);
        line.count = 4;
        ASSERT_EQ(faultsOf(f, line, false), "") << c.name;
        const int64_t before = loadOf(f, line, 3);
        for (const bool reversedSearch : {false, true}) {
            const karven::Prepared p = karven::prepare(*f.problem, f.cycle, false, 1);
            karven::Line repaired = line;
            const karven::BlockOutcome outcome =
                karven::repairBlock(p, repaired, 2, 2, UINT64_MAX, reversedSearch, never, nullptr);
            EXPECT_EQ(outcome, c.lighter ? karven::BlockOutcome::Lighter : karven::BlockOutcome::Unchanged) << c.name;
            EXPECT_EQ(faultsOf(f, repaired, false), "") << c.name;
            EXPECT_EQ(repaired.count, 4) << c.name;
            if (c.lighter) {
                EXPECT_LT(loadOf(f, repaired, 3), before) << c.name;
            } else {
                EXPECT_EQ(repaired.station, line.station) << c.name;
            }
        }
    }
}

struct GeneratedCase {
    karvengen::Structure structure;
    karvengen::TimeDistribution times;
    double orderStrength;
    int64_t tasks;
};

Fixture generated(const GeneratedCase& g, uint64_t seed) {
    karvengen::GeneratorOptions options;
    options.tasks = g.tasks;
    options.orderStrength = g.orderStrength;
    options.structure = g.structure;
    options.times = g.times;
    options.seed = seed;
    const karvengen::Instance instance = karvengen::generate(options);
    Fixture f;
    f.cycle = instance.cycleTime;
    f.times = instance.times;
    for (const auto& [i, j] : instance.arcs) f.arcs.push_back({static_cast<int32_t>(i - 1), static_cast<int32_t>(j - 1)});
    f.build();
    return f;
}

// A weak line to start from: one load per station, the greedy one.
karven::Line weakLine(const karven::Prepared& p, uint64_t seed) {
    return karven::constructLine(p, karven::priorityScores(p, 5, seed), 1, never, nullptr);
}

TEST(KarvenRepair, GeneratedLinesStayValidAndNeverGrow) {
    using S = karvengen::Structure;
    using T = karvengen::TimeDistribution;
    const std::vector<GeneratedCase> cases = {
        {S::Mixed, T::Middle, 0.2, 160},       {S::Mixed, T::Short, 0.6, 200},
        {S::Mixed, T::Bimodal, 0.9, 160},      {S::Chains, T::Middle, 0.6, 160},
        {S::Chains, T::Bimodal, 0.2, 200},     {S::Bottlenecks, T::Middle, 0.9, 160},
        {S::Bottlenecks, T::Short, 0.2, 200},
    };
    karven::RepairOptions options;
    options.stallPasses = 2;
    int shortened = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Fixture f = generated(cases[i], 100 + i);
        for (const bool reversed : {false, true}) {
            const karven::Prepared p = karven::prepare(*f.problem, f.cycle, reversed, 3);
            const karven::Line start = weakLine(p, i);
            ASSERT_EQ(faultsOf(f, start, reversed), "") << "case " << i;
            karven::Line line = start;
            int64_t seen = start.count;
            options.seed = i;
            const bool improved = karven::repairLine(p, line, options, 1, never, nullptr, [&](const karven::Line& l) {
                EXPECT_LT(l.count, seen) << "case " << i;
                EXPECT_EQ(faultsOf(f, l, reversed), "") << "case " << i;
                seen = l.count;
            });
            EXPECT_EQ(faultsOf(f, line, reversed), "") << "case " << i << (reversed ? " reversed" : "");
            EXPECT_LE(line.count, start.count) << "case " << i;
            EXPECT_EQ(improved, line.count < start.count) << "case " << i;
            EXPECT_EQ(seen, line.count) << "case " << i;
            shortened += improved ? 1 : 0;
            // In turns on both directions, from the same line.
            const karven::Prepared other = karven::prepare(*f.problem, f.cycle, !reversed, 3);
            karven::Line both = start;
            bool backward = reversed;
            karven::repairBothWays(reversed ? other : p, reversed ? p : other, both, backward, options, 1, never,
                                   nullptr, [&](const karven::Line& l, bool lineBackward) {
                                       EXPECT_EQ(faultsOf(f, l, lineBackward), "") << "case " << i;
                                   });
            EXPECT_EQ(faultsOf(f, both, backward), "") << "case " << i << " both ways";
            EXPECT_LE(both.count, start.count) << "case " << i << " both ways";
        }
    }
    // The greedy lines of middle times leave stations to save.
    EXPECT_GT(shortened, 0);
}

TEST(KarvenRepair, OneSeedGivesOneLine) {
    const Fixture f = generated({karvengen::Structure::Mixed, karvengen::TimeDistribution::Middle, 0.6, 200}, 7);
    const karven::Prepared p = karven::prepare(*f.problem, f.cycle, false, 1);
    const karven::Prepared back = karven::prepare(*f.problem, f.cycle, true, 1);
    const karven::Line start = weakLine(p, 1);
    karven::RepairOptions options;
    options.stallPasses = 2;
    options.seed = 5;
    std::vector<karven::Line> lines;
    for (int run = 0; run < 2; ++run) {
        karven::Line line = start;
        bool backward = false;
        karven::repairBothWays(p, back, line, backward, options, 1, never, nullptr);
        if (backward) {
            for (int64_t& s : line.station) s = line.count + 1 - s;
        }
        lines.push_back(line);
    }
    EXPECT_LT(lines[0].count, start.count);
    EXPECT_EQ(lines[0].count, lines[1].count);
    EXPECT_EQ(lines[0].station, lines[1].station);
}

// The repair stops at the target: asked for one station fewer it stops there.
TEST(KarvenRepair, StopsAtTheTarget) {
    const Fixture f = generated({karvengen::Structure::Chains, karvengen::TimeDistribution::Middle, 0.2, 160}, 9);
    const karven::Prepared p = karven::prepare(*f.problem, f.cycle, false, 1);
    const karven::Line start = weakLine(p, 2);
    karven::RepairOptions options;
    options.stallPasses = 2;
    karven::Line free = start;
    karven::repairLine(p, free, options, 1, never, nullptr);
    ASSERT_LT(free.count, start.count - 1) << "the fixture should leave two stations to save";
    karven::Line line = start;
    int calls = 0;
    karven::repairLine(p, line, options, start.count - 1, never, nullptr, [&](const karven::Line&) { ++calls; });
    EXPECT_EQ(calls, 1);
    EXPECT_LE(line.count, start.count - 1);
    EXPECT_EQ(faultsOf(f, line, false), "");
}

}  // namespace
