// The convex-column LP bound against independent computations on small
// generated lines: the brute-force maximum of a weight over the convex sets
// (every subset checked against the reachability oracle), the LP over every
// convex set solved in one go, and the optimum of optimum.h. The bound must
// never exceed the optimum, must equal the full LP rounded up, and must be
// exact on lines built so that the LP is tight.
#include <gtest/gtest.h>

#include <ClpSimplex.hpp>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#include "karven/convexlp.h"
#include "karven/prepared.h"
#include "karven/problem.h"
#include "optimum.h"
#include "randomInstance.h"

namespace {

struct Line {
    int cycle;
    std::vector<int> times;
    std::vector<std::pair<int, int>> arcs;  // 1-based, i < j
};

std::shared_ptr<const karven::Problem> problemOf(const Line& line) {
    std::vector<karven::Arc> arcs;
    for (const auto& [i, j] : line.arcs) arcs.push_back({i - 1, j - 1});
    std::string error;
    auto problem = karven::makeProblem(std::vector<int64_t>(line.times.begin(), line.times.end()), arcs, error);
    EXPECT_EQ(error, "");
    return problem;
}

int draw(std::mt19937& rng, int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }

// Times of several shapes (around c/2 most often, where the LP matters) and
// precedence of several densities.
Line randomLine(std::mt19937& rng, int maxTasks) {
    Line line;
    line.cycle = draw(rng, 4, 24);
    const int c = line.cycle;
    const int n = draw(rng, 1, maxTasks);
    const int shape = draw(rng, 0, 3);
    for (int j = 0; j < n; ++j) {
        int t;
        switch (shape) {
            case 0: t = std::clamp(c / 2 + draw(rng, -2, 2), 0, c); break;
            case 1: t = draw(rng, c / 4, (3 * c) / 4); break;
            case 2: t = draw(rng, 0, 3) == 0 ? 0 : draw(rng, 1, c); break;
            default: t = draw(rng, 1, std::max(1, c / 3)); break;
        }
        line.times.push_back(t);
    }
    const double density = std::array<double, 4>{0.0, 0.15, 0.35, 0.7}[draw(rng, 0, 3)];
    for (int i = 1; i <= n; ++i) {
        for (int j = i + 1; j <= n; ++j) {
            if (std::uniform_real_distribution<double>(0.0, 1.0)(rng) < density) line.arcs.emplace_back(i, j);
        }
    }
    return line;
}

// Every convex subset within c of the line, as bit masks (tasks 1..n at bits 0..n-1).
std::vector<uint32_t> convexSets(const Line& line) {
    const int n = static_cast<int>(line.times.size());
    const auto precedes = precedenceOracle(n, line.arcs);
    std::vector<uint32_t> sets;
    for (uint32_t mask = 1; mask < (uint32_t{1} << n); ++mask) {
        int time = 0;
        for (int j = 0; j < n; ++j) {
            if (mask >> j & 1) time += line.times[j];
        }
        if (time > line.cycle) continue;
        bool convex = true;
        for (int a = 1; a <= n && convex; ++a) {
            for (int b = 1; b <= n && convex; ++b) {
                if (!(mask >> (a - 1) & 1) || !(mask >> (b - 1) & 1) || !precedes[a][b]) continue;
                for (int v = 1; v <= n; ++v) {
                    if (precedes[a][v] && precedes[v][b] && !(mask >> (v - 1) & 1)) convex = false;
                }
            }
        }
        if (convex) sets.push_back(mask);
    }
    return sets;
}

// The LP over every convex set, solved at once.
double fullLp(const Line& line) {
    const int n = static_cast<int>(line.times.size());
    const std::vector<uint32_t> sets = convexSets(line);
    std::vector<CoinBigIndex> start{0};
    std::vector<int> index;
    for (const uint32_t mask : sets) {
        for (int j = 0; j < n; ++j) {
            if (mask >> j & 1) index.push_back(j);
        }
        start.push_back(static_cast<CoinBigIndex>(index.size()));
    }
    const int count = static_cast<int>(sets.size());
    std::vector<double> element(index.size(), 1.0), lower(count, 0.0), upper(count, COIN_DBL_MAX), cost(count, 1.0),
        one(n, 1.0);
    ClpSimplex model;
    model.setLogLevel(0);
    model.loadProblem(count, n, start.data(), index.data(), element.data(), lower.data(), upper.data(), cost.data(),
                      one.data(), one.data());
    model.primal();
    EXPECT_TRUE(model.isProvenOptimal());
    return model.objectiveValue();
}

std::string describe(const Line& line) {
    std::string text = "c = " + std::to_string(line.cycle) + ", times {";
    for (size_t j = 0; j < line.times.size(); ++j) text += (j ? ", " : "") + std::to_string(line.times[j]);
    text += "}, arcs {";
    for (size_t k = 0; k < line.arcs.size(); ++k) {
        text += (k ? " " : "") + std::to_string(line.arcs[k].first) + ">" + std::to_string(line.arcs[k].second);
    }
    return text + "}";
}

// The bound and its weights: sound for the optimum, equal to the full LP
// rounded up, and the weights of every convex set within the divisor.
void expectBound(const Line& line, int optimum) {
    SCOPED_TRACE(describe(line));
    auto problem = problemOf(line);
    // both directions, the columns listed in advance or generated
    for (const int variant : {0, 1, 2, 3}) {
        const bool reversed = variant & 1;
        karven::ConvexLpLimits limits;
        if (variant & 2) limits.maxListedColumns = 0;
        SCOPED_TRACE(std::string(reversed ? "backward" : "forward") + (variant & 2 ? ", generated" : ", listed"));
        const karven::Prepared prepared = karven::prepare(*problem, line.cycle, reversed, 1);
        const karven::ConvexLpResult result = karven::convexLpBound(prepared, limits);
        EXPECT_TRUE(result.optimal);
        EXPECT_EQ(result.listed, (variant & 2) == 0);
        EXPECT_LE(result.bound, optimum);
        const double lp = fullLp(line);
        EXPECT_NEAR(result.value, lp, 1e-6);
        EXPECT_EQ(result.bound, static_cast<int64_t>(std::ceil(lp - 1e-6)));
        ASSERT_FALSE(result.weights.empty());
        int64_t sum = 0;
        for (const int64_t w : result.weights.weight) sum += w;
        EXPECT_EQ(karven::lpWeightBound(sum, result.weights.divisor), result.bound);
        for (const uint32_t mask : convexSets(line)) {
            int64_t weight = 0;
            for (size_t j = 0; j < line.times.size(); ++j) {
                if (mask >> j & 1) weight += result.weights.weight[j];
            }
            EXPECT_LE(weight, result.weights.divisor) << "set " << mask;
        }
    }
}

}  // namespace

TEST(ConvexLp, MaxConvexWeightMatchesBruteForce) {
    std::mt19937 rng(7);
    for (int round = 0; round < 400; ++round) {
        const Line line = randomLine(rng, 11);
        SCOPED_TRACE(describe(line));
        auto problem = problemOf(line);
        const int n = static_cast<int>(line.times.size());
        std::vector<int64_t> weight(n);
        for (auto& w : weight) w = draw(rng, -6, 10);
        const std::vector<uint32_t> sets = convexSets(line);
        int64_t expected = 0;
        for (const uint32_t mask : sets) {
            int64_t sum = 0;
            for (int j = 0; j < n; ++j) {
                if (mask >> j & 1) sum += weight[j];
            }
            expected = std::max(expected, sum);
        }
        for (const bool reversed : {false, true}) {
            // the raise of times changes no convex set within c
            const karven::Prepared prepared = karven::prepare(*problem, line.cycle, reversed, 1);
            int64_t maximum = -1;
            ASSERT_TRUE(karven::maxConvexWeight(prepared, weight, UINT64_MAX,
                                                std::chrono::steady_clock::time_point::max(), maximum));
            EXPECT_EQ(maximum, expected);
        }
    }
}

TEST(ConvexLp, RandomLinesBoundIsTheFullLpRoundedUpAndSound) {
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
        const Line line = randomLine(rng, 11);
        expectBound(line, optimalStationCount(line.cycle, line.times, line.arcs));
        if (HasFatalFailure() || HasNonfatalFailure()) break;
    }
}

// Lines of m full stations (each exactly c) with arcs only forward between
// stations or inside one: the optimum and the LP are m, which the rounding
// must not lose. And lines where precedence alone lifts the LP above L1.
TEST(ConvexLp, TightLinesAreExact) {
    std::mt19937 rng(5);
    for (int round = 0; round < 60; ++round) {
        Line line;
        line.cycle = draw(rng, 6, 20);
        const int m = draw(rng, 1, 5);
        std::vector<int> stationOf;
        for (int s = 0; s < m && static_cast<int>(line.times.size()) < 12; ++s) {
            int left = line.cycle;
            while (left > 0 && static_cast<int>(line.times.size()) < 12) {
                const int t = left <= 2 ? left : draw(rng, 1, left);
                line.times.push_back(t);
                stationOf.push_back(s);
                left -= t;
            }
            if (left > 0) line.times.back() += left;
        }
        const int n = static_cast<int>(line.times.size());
        for (int i = 1; i <= n; ++i) {
            for (int j = i + 1; j <= n; ++j) {
                if (draw(rng, 0, 3) == 0) line.arcs.emplace_back(i, j);
            }
        }
        const int optimum = optimalStationCount(line.cycle, line.times, line.arcs);
        ASSERT_EQ(optimum, stationOf.back() + 1) << describe(line);
        expectBound(line, optimum);
    }
    // a(1) -> m(10) -> b(1) and x(8): {a, b, x} fits c = 10 but is not convex
    const Line between{10, {1, 10, 1, 8}, {{1, 2}, {2, 3}}};
    expectBound(between, 3);
    EXPECT_EQ(optimalStationCount(between.cycle, between.times, between.arcs), 3);
}

TEST(ConvexLp, DeadlineInThePastGivesNoBoundButReturns) {
    const Line line{10, {5, 5, 5, 5, 4, 6}, {{1, 2}, {3, 4}}};
    auto problem = problemOf(line);
    const karven::Prepared prepared = karven::prepare(*problem, line.cycle, false, 1);
    karven::ConvexLpLimits limits;
    limits.deadline = std::chrono::steady_clock::now();
    const karven::ConvexLpResult result = karven::convexLpBound(prepared, limits);
    EXPECT_EQ(result.bound, 0);
    EXPECT_TRUE(result.weights.empty());
    // a pricing budget of one node proves nothing either, but stops cleanly
    limits = {};
    limits.pricingNodeBudget = 1;
    limits.maxListedColumns = 0;
    const karven::ConvexLpResult budgeted = karven::convexLpBound(prepared, limits);
    EXPECT_FALSE(budgeted.optimal);
    EXPECT_EQ(budgeted.bound, 0);
    // the end of the generation stops the generated columns only
    limits = {};
    limits.generationDeadline = std::chrono::steady_clock::now();
    EXPECT_EQ(karven::convexLpBound(prepared, limits).bound, 3);
    limits.maxListedColumns = 0;
    EXPECT_EQ(karven::convexLpBound(prepared, limits).bound, 0);
    // too many columns to list: generated instead
    limits = {};
    limits.maxListedColumns = 3;
    const karven::ConvexLpResult generated = karven::convexLpBound(prepared, limits);
    EXPECT_FALSE(generated.listed);
    EXPECT_TRUE(generated.optimal);
    EXPECT_EQ(generated.bound, 3);
}

// The weights bound every set of tasks that can remain in a search: closed
// under successors (forward) or under predecessors (backward). Each such
// set is solved as a line of its own by the dynamic program.
TEST(ConvexLp, WeightsBoundEveryRemainingSet) {
    std::mt19937 rng(23);
    int raised = 0;
    for (int round = 0; round < 120; ++round) {
        const Line line = randomLine(rng, 9);
        SCOPED_TRACE(describe(line));
        auto problem = problemOf(line);
        const int n = static_cast<int>(line.times.size());
        const karven::Prepared prepared = karven::prepare(*problem, line.cycle, false, 1);
        const karven::ConvexLpResult lp = karven::convexLpBound(prepared, {});
        ASSERT_FALSE(lp.weights.empty());
        const auto precedes = precedenceOracle(n, line.arcs);
        for (uint32_t mask = 1; mask < (uint32_t{1} << n); ++mask) {
            bool succClosed = true, predClosed = true;
            for (const auto& [i, j] : line.arcs) {
                if ((mask >> (i - 1) & 1) && !(mask >> (j - 1) & 1)) succClosed = false;
                if ((mask >> (j - 1) & 1) && !(mask >> (i - 1) & 1)) predClosed = false;
            }
            if (!succClosed && !predClosed) continue;
            Line rest{line.cycle, {}, {}};
            std::vector<int> label(n + 1, 0);
            int64_t sum = 0;
            for (int j = 1; j <= n; ++j) {
                if (!(mask >> (j - 1) & 1)) continue;
                rest.times.push_back(line.times[j - 1]);
                label[j] = static_cast<int>(rest.times.size());
                sum += lp.weights.weight[j - 1];
            }
            for (int i = 1; i <= n; ++i) {
                for (int j = i + 1; j <= n; ++j) {
                    if (label[i] && label[j] && precedes[i][j]) rest.arcs.emplace_back(label[i], label[j]);
                }
            }
            const int optimum = optimalStationCount(rest.cycle, rest.times, rest.arcs);
            const int64_t bound = karven::lpWeightBound(sum, lp.weights.divisor);
            EXPECT_LE(bound, optimum) << "remaining set " << mask;
            int l1 = 0;
            for (const int t : rest.times) l1 += t;
            if (bound > (l1 + line.cycle - 1) / line.cycle) ++raised;
        }
    }
    // the fixture must reach sets where the weights beat the capacity count
    EXPECT_GT(raised, 0);
}
