// The beam of karven guided by a bound of what remains: the capacity bound
// of the tasks not placed never exceeds the optimum of those tasks (the
// dynamic program of optimum.h, on small instances after every prefix in
// the order of the numbering, tight on tasks above c/2), and the guided beam
// gives valid lines on generated lines of every structure and time
// distribution, in both directions. Without a bound to guide it and wide
// enough to keep every distinct partial line of maximal loads, the beam is
// a breadth-first search of them, whose first complete line is optimal: it
// must meet the dynamic program's optimum; narrower, it gives valid lines
// of at least that count.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "gen/generator.h"
#include "generatedInstance.h"
#include "karven/heuristic.h"
#include "karven/prepared.h"
#include "karven/problem.h"
#include "karvenCheck.h"
#include "optimum.h"

namespace {

using Clock = std::chrono::steady_clock;

std::shared_ptr<const karven::Problem> problemOf(const std::vector<int64_t>& times, const std::vector<karven::Arc>& arcs) {
    std::string error;
    auto problem = karven::makeProblem(times, arcs, error);
    EXPECT_TRUE(problem) << error;
    return problem;
}

TEST(KarvenBeam, RemainingBoundNeverAboveTheOptimumOfWhatRemains) {
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        const int n = 5 + static_cast<int>(seed % 10);
        const int cycle = 12 + static_cast<int>(seed % 5) * 5;
        std::vector<int> times;
        std::vector<std::pair<int, int>> arcs;
        generateInstance(seed, n, cycle, static_cast<int>(seed * 11 % 60), static_cast<int>(seed % 3), times, arcs);
        if (seed % 4 == 0) {
            for (int& t : times) t = cycle / 2 + 1;  // every task alone: the bound is the count
        }
        std::vector<int64_t> wide(times.begin(), times.end());
        const auto problem = problemOf(wide, zeroBasedArcs(arcs));
        ASSERT_TRUE(problem);
        const karven::Prepared p = karven::prepare(*problem, cycle, false, seed);
        const karven::RemainingBound bound = karven::capacityRemainingBound(p);
        // Tasks 1..k placed (a predecessor-closed set, since every arc runs to a higher number).
        for (int k = 0; k <= n; ++k) {
            std::vector<int64_t> station(n, 0);
            for (int j = 0; j < k; ++j) station[j] = 1;
            std::vector<int> restTimes(times.begin() + k, times.end());
            std::vector<std::pair<int, int>> restArcs;
            for (const auto& [i, j] : arcs) {
                if (i > k) restArcs.push_back({i - k, j - k});
            }
            const int optimum = optimalStationCount(cycle, restTimes, restArcs);
            EXPECT_LE(bound(station), optimum) << "seed " << seed << " after " << k;
            if (seed % 4 == 0) {
                EXPECT_EQ(bound(station), n - k) << "seed " << seed << " after " << k;
            }
        }
    }
}

TEST(KarvenBeam, GuidedLinesAreValid) {
    using S = karvengen::Structure;
    using T = karvengen::TimeDistribution;
    const struct {
        S structure;
        T times;
        double orderStrength;
    } cases[] = {{S::Mixed, T::Middle, 0.2}, {S::Chains, T::Short, 0.6}, {S::Bottlenecks, T::Bimodal, 0.9},
                 {S::Mixed, T::Bimodal, 0.6}, {S::Bottlenecks, T::Middle, 0.4}};
    uint64_t seed = 40;
    for (const auto& c : cases) {
        karvengen::GeneratorOptions options;
        options.tasks = 150;
        options.orderStrength = c.orderStrength;
        options.structure = c.structure;
        options.times = c.times;
        options.seed = ++seed;
        const karvengen::Instance instance = karvengen::generate(options);
        std::vector<karven::Arc> arcs;
        for (const auto& [i, j] : instance.arcs) arcs.push_back({static_cast<int32_t>(i - 1), static_cast<int32_t>(j - 1)});
        const auto problem = problemOf(instance.times, arcs);
        ASSERT_TRUE(problem);
        for (const bool reversed : {false, true}) {
            const karven::Prepared p = karven::prepare(*problem, instance.cycleTime, reversed, 1);
            karven::Line line = karven::beamLine(p, karven::priorityScores(p, 0, 1), 32, 4, 300,
                                                 Clock::time_point::max(), nullptr, karven::capacityRemainingBound(p));
            ASSERT_GT(line.count, 0) << "seed " << seed;
            if (reversed) {
                for (int64_t& s : line.station) s = line.count + 1 - s;
            }
            EXPECT_EQ(independentFault(instance.times, arcs, instance.cycleTime, line.station, line.count), "")
                << "seed " << seed << (reversed ? " reversed" : "");
            EXPECT_TRUE(karven::checkSolution(*problem, instance.cycleTime, line.station, line.count).empty())
                << "seed " << seed;
        }
    }
}

TEST(KarvenBeam, WideEnoughItIsExactAndNarrowerItStaysValid) {
    for (uint64_t seed = 1; seed <= 60; ++seed) {
        const int n = 6 + static_cast<int>(seed % 7);
        const int cycle = 10 + static_cast<int>(seed % 4) * 6;
        std::vector<int> times;
        std::vector<std::pair<int, int>> arcs;
        generateInstance(seed + 500, n, cycle, static_cast<int>(seed * 13 % 70), static_cast<int>(seed % 3), times,
                         arcs);
        std::vector<int64_t> wide(times.begin(), times.end());
        const std::vector<karven::Arc> zeroBased = zeroBasedArcs(arcs);
        const auto problem = problemOf(wide, zeroBased);
        ASSERT_TRUE(problem);
        const int optimum = optimalStationCount(cycle, times, arcs);
        for (const bool reversed : {false, true}) {
            const karven::Prepared p = karven::prepare(*problem, cycle, reversed, seed);
            for (const int width : {1, 2, 5, 1 << 20}) {
                const int branch = width == 1 << 20 ? 1 << 20 : 3;
                karven::Line line = karven::beamLine(p, karven::priorityScores(p, static_cast<int>(seed % 6), seed),
                                                     width, branch, 1u << 20, Clock::time_point::max(), nullptr);
                SCOPED_TRACE("seed " + std::to_string(seed) + " width " + std::to_string(width) +
                             (reversed ? " reversed" : ""));
                ASSERT_GT(line.count, 0);
                if (reversed) {
                    for (int64_t& s : line.station) s = line.count + 1 - s;
                }
                EXPECT_EQ(independentFault(wide, zeroBased, cycle, line.station, line.count), "");
                if (width == 1 << 20) {
                    EXPECT_EQ(line.count, optimum);
                } else {
                    EXPECT_GE(line.count, optimum);
                }
            }
        }
    }
}

}  // namespace
