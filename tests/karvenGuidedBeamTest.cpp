// The beam guided by the weights of the convex-column LP. The LP bound of
// the tasks that remain after a partial line (forward: a predecessor-closed
// set placed; on the reversed graph: a successor-closed one) never exceeds
// the optimum of those tasks (the dynamic program of optimum.h), alone or
// joined with the capacity bound, on small generated lines after every
// prefix of random partial lines; it is exact on chains whose neighbours
// cannot share a station, where the capacity bound is not. The guided beams
// give valid lines in both directions on generated lines of every structure.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>

#include "gen/generator.h"
#include "generatedInstance.h"
#include "karven/convexlp.h"
#include "karven/guidedbeam.h"
#include "karven/heuristic.h"
#include "karven/prepared.h"
#include "karven/problem.h"
#include "karvenCheck.h"
#include "optimum.h"

namespace {

using Clock = std::chrono::steady_clock;

std::shared_ptr<const karven::Problem> problemOf(const std::vector<int>& times,
                                                 const std::vector<std::pair<int, int>>& arcs) {
    std::string error;
    auto problem = karven::makeProblem(std::vector<int64_t>(times.begin(), times.end()), zeroBasedArcs(arcs), error);
    EXPECT_TRUE(problem) << error;
    return problem;
}

// The optimum of the tasks j with remaining[j] (0-based), renumbered in order,
// so that every arc still runs to a higher number.
int remainingOptimum(int cycle, const std::vector<int>& times, const std::vector<std::pair<int, int>>& arcs,
                     const std::vector<bool>& remaining) {
    std::vector<int> number(times.size(), 0);
    std::vector<int> restTimes;
    for (size_t j = 0; j < times.size(); ++j) {
        if (!remaining[j]) continue;
        restTimes.push_back(times[j]);
        number[j] = static_cast<int>(restTimes.size());
    }
    std::vector<std::pair<int, int>> restArcs;
    for (const auto& [i, j] : arcs) {
        if (remaining[i - 1] && remaining[j - 1]) restArcs.push_back({number[i - 1], number[j - 1]});
    }
    return restTimes.empty() ? 0 : optimalStationCount(cycle, restTimes, restArcs);
}

// Places the tasks of a random partial line one by one (from the sources, or
// on the reversed graph from the sinks), calling check after every task.
template <typename Check>
void everyPartialLine(std::mt19937& rng, int n, const std::vector<std::pair<int, int>>& arcs, bool reversed,
                      Check check) {
    std::vector<int> open(n, 0);
    for (const auto& [i, j] : arcs) ++open[reversed ? i - 1 : j - 1];
    std::vector<int64_t> station(n, 0);
    check(station);
    for (int placed = 0; placed < n; ++placed) {
        std::vector<int> available;
        for (int j = 0; j < n; ++j) {
            if (station[j] == 0 && open[j] == 0) available.push_back(j);
        }
        const int j = available[std::uniform_int_distribution<size_t>(0, available.size() - 1)(rng)];
        station[j] = 1 + placed / 2;
        for (const auto& [a, b] : arcs) {
            if ((reversed ? b : a) == j + 1) --open[reversed ? a - 1 : b - 1];
        }
        check(station);
    }
}

TEST(KarvenGuidedBeam, LpRemainingBoundNeverAboveTheOptimumOfWhatRemains) {
    std::mt19937 rng(7);
    int lpAboveCapacity = 0;
    for (uint64_t seed = 1; seed <= 36; ++seed) {
        const int n = 6 + static_cast<int>(seed % 9);
        const int cycle = 12 + static_cast<int>(seed % 5) * 5;
        std::vector<int> times;
        std::vector<std::pair<int, int>> arcs;
        generateInstance(seed, n, cycle, static_cast<int>(seed * 13 % 70), static_cast<int>(seed % 3), times, arcs);
        const auto problem = problemOf(times, arcs);
        ASSERT_TRUE(problem);
        const karven::Prepared forward = karven::prepare(*problem, cycle, false, seed);
        const karven::ConvexLpResult lp = karven::convexLpBound(forward, {});
        ASSERT_FALSE(lp.weights.empty()) << "seed " << seed;
        for (const bool reversed : {false, true}) {
            const karven::Prepared p = reversed ? karven::prepare(*problem, cycle, true, seed) : forward;
            const karven::RemainingBound lpBound = karven::lpRemainingBound(p, lp.weights);
            const karven::RemainingBound both =
                karven::largerRemainingBound(karven::lpRemainingBound(p, lp.weights), karven::capacityRemainingBound(p));
            const karven::RemainingBound capacity = karven::capacityRemainingBound(p);
            everyPartialLine(rng, n, arcs, reversed, [&](const std::vector<int64_t>& station) {
                std::vector<bool> remaining(n);
                for (int j = 0; j < n; ++j) remaining[j] = station[j] == 0;
                const int optimum = remainingOptimum(cycle, times, arcs, remaining);
                const int64_t value = lpBound(station);
                EXPECT_LE(value, optimum) << "seed " << seed << (reversed ? " reversed" : "");
                EXPECT_LE(both(station), optimum) << "seed " << seed << (reversed ? " reversed" : "");
                EXPECT_EQ(both(station), std::max(value, capacity(station))) << "seed " << seed;
                if (value > capacity(station)) ++lpAboveCapacity;
            });
        }
    }
    // The guide is worth its cost only where it sees more than the times.
    EXPECT_GT(lpAboveCapacity, 0);
}

TEST(KarvenGuidedBeam, LpRemainingBoundIsExactOnChainsOfUnshareableNeighbours) {
    // A chain 4 -> 7 -> 4 -> 7 -> ... with c = 10: no two neighbours fit
    // together and a station must be convex, so every task needs its own
    // station; the capacity bound pairs the 4s and sees far fewer.
    const int n = 10;
    std::vector<int> times;
    std::vector<std::pair<int, int>> arcs;
    for (int j = 1; j <= n; ++j) {
        times.push_back(j % 2 == 1 ? 4 : 7);
        if (j > 1) arcs.push_back({j - 1, j});
    }
    const auto problem = problemOf(times, arcs);
    ASSERT_TRUE(problem);
    const karven::Prepared forward = karven::prepare(*problem, 10, false, 1);
    const karven::ConvexLpResult lp = karven::convexLpBound(forward, {});
    ASSERT_EQ(lp.bound, n);
    std::mt19937 rng(3);
    for (const bool reversed : {false, true}) {
        const karven::Prepared p = reversed ? karven::prepare(*problem, 10, true, 1) : forward;
        const karven::RemainingBound bound = karven::lpRemainingBound(p, lp.weights);
        const karven::RemainingBound capacity = karven::capacityRemainingBound(p);
        std::vector<int64_t> station(n, 0);
        EXPECT_EQ(bound(station), n);
        EXPECT_LT(capacity(station), n);
        everyPartialLine(rng, n, arcs, reversed, [&](const std::vector<int64_t>& s) {
            int64_t left = 0;
            for (const int64_t v : s) left += v == 0;
            EXPECT_EQ(bound(s), left) << (reversed ? "reversed" : "forward");
        });
    }
    // Weights of another line guide nothing rather than read past their end.
    karven::LpWeights shorter = lp.weights;
    shorter.weight.pop_back();
    EXPECT_EQ(karven::lpRemainingBound(forward, shorter)(std::vector<int64_t>(n, 0)), 0);
}

TEST(KarvenGuidedBeam, GuidedLinesAreValid) {
    using S = karvengen::Structure;
    using T = karvengen::TimeDistribution;
    const struct {
        S structure;
        T times;
        double orderStrength;
    } cases[] = {{S::Mixed, T::Middle, 0.2}, {S::Chains, T::Short, 0.6}, {S::Bottlenecks, T::Bimodal, 0.9},
                 {S::Mixed, T::Bimodal, 0.6}};
    uint64_t seed = 70;
    for (const auto& c : cases) {
        karvengen::GeneratorOptions options;
        options.tasks = 120;
        options.orderStrength = c.orderStrength;
        options.structure = c.structure;
        options.times = c.times;
        options.seed = ++seed;
        const karvengen::Instance instance = karvengen::generate(options);
        std::vector<karven::Arc> arcs;
        for (const auto& [i, j] : instance.arcs) arcs.push_back({static_cast<int32_t>(i - 1), static_cast<int32_t>(j - 1)});
        std::string error;
        const auto problem = karven::makeProblem(instance.times, arcs, error);
        ASSERT_TRUE(problem) << error;
        const karven::Prepared forward = karven::prepare(*problem, instance.cycleTime, false, 1);
        const karven::ConvexLpResult lp = karven::convexLpBound(forward, {});
        ASSERT_FALSE(lp.weights.empty()) << "seed " << seed;
        for (const bool reversed : {false, true}) {
            const karven::Prepared p = reversed ? karven::prepare(*problem, instance.cycleTime, true, 1) : forward;
            for (const bool withCapacity : {false, true}) {
                karven::RemainingBound guide = karven::lpRemainingBound(p, lp.weights);
                if (withCapacity) guide = karven::largerRemainingBound(std::move(guide), karven::capacityRemainingBound(p));
                karven::Line line = karven::beamLine(p, karven::priorityScores(p, 0, 1), 32, 4, 300,
                                                     Clock::time_point::max(), nullptr, guide);
                ASSERT_GT(line.count, 0) << "seed " << seed;
                EXPECT_GE(line.count, lp.bound) << "seed " << seed;
                if (reversed) {
                    for (int64_t& s : line.station) s = line.count + 1 - s;
                }
                EXPECT_EQ(independentFault(instance.times, arcs, instance.cycleTime, line.station, line.count), "")
                    << "seed " << seed << (reversed ? " reversed" : "") << (withCapacity ? " with capacity" : "");
                EXPECT_TRUE(karven::checkSolution(*problem, instance.cycleTime, line.station, line.count).empty())
                    << "seed " << seed;
            }
        }
    }
}

}  // namespace
