// The karven solver without limits but memory: lines of 10000 and more
// tasks with 64-bit times (around 10^12 for a cycle time of 2 * 10^12), one
// of them needing more than 5000 stations, each under a time limit of a few
// seconds; instances whose sums come close to the 64-bit range, which must
// be solved as exactly as their small originals; and what cannot be
// represented or used, which must be refused with a message, never wrapped.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <numeric>
#include <ostream>

#include "gen/generator.h"
#include "generatedInstance.h"
#include "karvenCheck.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define KARVEN_TESTS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KARVEN_TESTS_SANITIZED 1
#endif
#endif

// Under the sanitizers the lines are smaller, so that the suite still ends
// in reasonable time; the Release build runs the full sizes.
#ifdef KARVEN_TESTS_SANITIZED
constexpr int sizeDivisor = 8;
// The bounds of every task's predecessors and successors come before the
// first line: on the bottleneck line of 1500 tasks they took 1.1 to 1.8 s
// under the address sanitizer alone, and past 3 s on a loaded machine the
// run ended without a line.
constexpr double largeLineLimit = 10;
#else
constexpr int sizeDivisor = 1;
constexpr double largeLineLimit = 3;
#endif

constexpr int64_t int64Max = std::numeric_limits<int64_t>::max();

struct WideInstance {
    int64_t cycle;
    std::vector<int64_t> times;
    std::vector<karven::Arc> arcs;
};

// An instance of the instance generator (cycle time 100) with every time
// scaled by 2 * 10^10 and a jitter below 10^9 added (at most the cycle
// time), so that the times lie around 10^12 and are not multiples of one
// another.
struct LineCase {
    const char* name;
    uint64_t seed;
    int n;
    karvengen::Structure structure;
    double orderStrength;
    karvengen::TimeDistribution times;
    int64_t moreStations;  // at full size the line needs more than this many stations
};

void PrintTo(const LineCase& row, std::ostream* out) { *out << row.name; }

WideInstance wideInstance(const LineCase& row, int n) {
    karvengen::GeneratorOptions options;
    options.tasks = n;
    options.orderStrength = row.orderStrength;
    options.structure = row.structure;
    options.times = row.times;
    options.cycleTime = 100;
    options.seed = row.seed;
    const karvengen::Instance generated = karvengen::generate(options);
    constexpr int64_t scale = 20'000'000'000;
    WideInstance inst{100 * scale, {}, {}};
    for (const auto& [i, j] : generated.arcs) {
        inst.arcs.push_back({static_cast<int32_t>(i - 1), static_cast<int32_t>(j - 1)});
    }
    Lcg jitter{row.seed ^ 0x5eedu};
    for (const int64_t t : generated.times) {
        inst.times.push_back(std::min(inst.cycle, t * scale + jitter.below(1'000'000'000)));
    }
    return inst;
}

class KarvenLargeLine : public testing::TestWithParam<LineCase> {};

}  // namespace

TEST_P(KarvenLargeLine, SolvedWithinTheLimitAndSound) {
    const LineCase& row = GetParam();
    const int n = row.n / sizeDivisor;
    const WideInstance inst = wideInstance(row, n);
    std::string error;
    const auto problem = karven::makeProblem(inst.times, inst.arcs, error);
    ASSERT_NE(problem, nullptr) << error;
    ASSERT_EQ(karven::taskCount(*problem), n);

    // the trivial bounds, computed here in 128 bits: the capacity bound and
    // the tasks that cannot share a station with one another
    __int128 sum = 0;
    int64_t longTasks = 0;
    for (const int64_t t : inst.times) {
        sum += t;
        if (2 * t > inst.cycle) ++longTasks;
    }
    const int64_t capacity = static_cast<int64_t>((sum + inst.cycle - 1) / inst.cycle);
    EXPECT_EQ(karven::totalTime(*problem), static_cast<int64_t>(sum));

    constexpr double limit = largeLineLimit;
    karven::SolveOptions options;
    options.cycleTime = inst.cycle;
    options.timeLimit = limit;
    options.memoryBytes = uint64_t{256} << 20;
    const auto start = std::chrono::steady_clock::now();
    const karven::SolveResult result = karven::solve(*problem, options);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    ASSERT_EQ(result.error, "");
    ASSERT_TRUE(result.status == karven::Status::Optimal || result.status == karven::Status::Feasible)
        << karven::statusName(result.status);
    ASSERT_GT(result.stations, 0);
    EXPECT_EQ(independentFault(inst.times, inst.arcs, inst.cycle, result.assignment, result.stations), "");
    EXPECT_EQ(libraryFaults(*problem, inst.cycle, result), "");
    EXPECT_LE(result.lowerBound, result.stations);
    EXPECT_GE(result.lowerBound, std::max(capacity, longTasks));
    EXPECT_EQ(result.status == karven::Status::Optimal, result.lowerBound == result.stations);
    EXPECT_GT(result.stations, row.moreStations / sizeDivisor);
#ifndef KARVEN_TESTS_SANITIZED
    // a fraction of the limit above it at most, with room for a loaded machine
    EXPECT_LT(wall, limit + 2) << "the time limit was not kept";
#else
    (void)wall;
#endif
}

// Short tasks on a mixed graph need about 1400 stations at full size, the
// bimodal times on chains about 2230, the tasks near half the cycle time
// (half of them longer) one station each for 6000 of them.
INSTANTIATE_TEST_SUITE_P(
    Lines, KarvenLargeLine,
    testing::Values(
        LineCase{"ShortTasks10000", 11, 10000, karvengen::Structure::Mixed, 0.2, karvengen::TimeDistribution::Short,
                 1000},
        LineCase{"Chains10000", 12, 10000, karvengen::Structure::Chains, 0.6, karvengen::TimeDistribution::Bimodal,
                 2000},
        LineCase{"LongTasks12000", 13, 12000, karvengen::Structure::Bottlenecks, 0.9,
                 karvengen::TimeDistribution::Middle, 5000}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// Scaling every time and the cycle time by one factor keeps the optimum.
// Each generated instance is scaled by the largest factor that keeps the
// sum of its times within 64 bits; station loads, sums of open times and
// products of counts and cycle times then come close to the range, and the
// scaled instance must still be solved to the optimum of its original.
TEST(KarvenLimits, ScaledToTheEdgeOfTheRangeKeepsTheOptimum) {
    struct Case {
        uint64_t seed;
        int n, cycle, density, shape;
    };
    const Case cases[] = {{2, 40, 60, 20, 2}, {5, 40, 60, 20, 2}, {31, 30, 100, 10, 1}, {32, 60, 40, 30, 0},
                          {33, 25, 20, 0, 1}};
    for (const Case& row : cases) {
        SCOPED_TRACE("seed " + std::to_string(row.seed));
        std::vector<int> small;
        std::vector<std::pair<int, int>> pairs;
        generateInstance(row.seed, row.n, row.cycle, row.density, row.shape, small, pairs);
        const std::vector<karven::Arc> arcs = zeroBasedArcs(pairs);
        const int64_t smallSum = std::accumulate(small.begin(), small.end(), int64_t{0});
        const int64_t factor = int64Max / smallSum;
        std::vector<int64_t> original(small.begin(), small.end()), scaled;
        for (const int t : small) scaled.push_back(t * factor);

        std::string error;
        const auto originalProblem = karven::makeProblem(original, arcs, error);
        const auto scaledProblem = karven::makeProblem(scaled, arcs, error);
        ASSERT_NE(originalProblem, nullptr) << error;
        ASSERT_NE(scaledProblem, nullptr) << error;
        karven::SolveOptions options;
        options.timeLimit = 10;
        options.cycleTime = row.cycle;
        const karven::SolveResult reference = karven::solve(*originalProblem, options);
        ASSERT_EQ(reference.status, karven::Status::Optimal);
        options.cycleTime = row.cycle * factor;
        const karven::SolveResult result = karven::solve(*scaledProblem, options);
        if (!result.error.empty()) continue;  // refused with a message: allowed, a wrong answer is not
        EXPECT_EQ(karven::statusName(result.status), std::string("optimal"));
        EXPECT_EQ(result.stations, reference.stations);
        EXPECT_LE(result.lowerBound, reference.stations);
        EXPECT_EQ(independentFault(scaled, arcs, options.cycleTime, result.assignment, result.stations), "");
        EXPECT_EQ(libraryFaults(*scaledProblem, options.cycleTime, result), "");
    }
}

// Times whose sum is exactly the largest 64-bit value, and cycle times up
// to that value: accepted, and solved to the exact count (or refused with a
// message); doubled or tripled times and cycle times must not wrap.
TEST(KarvenLimits, SumsAndCycleTimesAtTheEdgeOfTheRange) {
    const int64_t half = int64Max / 2;  // half + half + 1 == int64Max
    const int64_t third = int64Max / 3 + 1;
    struct Case {
        std::vector<int64_t> times;
        std::vector<karven::Arc> arcs;
        int64_t cycle;
        int64_t optimum;
    };
    const Case cases[] = {
        {{half, half, 1}, {}, int64Max, 1},
        {{half, half, 1}, {{2, 0}, {0, 1}}, int64Max, 1},
        {{half, half, 1}, {}, int64Max - 1, 2},
        {{half, half, 1}, {}, half + 1, 2},
        {{half, half, 1}, {{0, 2}, {2, 1}}, half + 1, 2},  // the short task between the long ones joins either
        {{half, half, 1}, {}, half, 3},
        {{1, 1}, {}, int64Max, 1},
        {{1}, {}, half + 1, 1},
        {{third, third, 1}, {}, third, 3},
        {{third, third, third - 3}, {{0, 1}}, int64Max, 1},
    };
    for (const Case& row : cases) {
        std::string what = "c = " + std::to_string(row.cycle) + ", times";
        for (const int64_t t : row.times) what += " " + std::to_string(t);
        SCOPED_TRACE(what + ", " + std::to_string(row.arcs.size()) + " arcs");
        std::string error;
        const auto problem = karven::makeProblem(row.times, row.arcs, error);
        ASSERT_NE(problem, nullptr) << error;
        karven::SolveOptions options;
        options.cycleTime = row.cycle;
        options.timeLimit = 10;
        const karven::SolveResult result = karven::solve(*problem, options);
        if (!result.error.empty()) continue;  // refused with a message: allowed, a wrong answer is not
        EXPECT_EQ(karven::statusName(result.status), std::string("optimal"));
        EXPECT_EQ(result.stations, row.optimum);
        EXPECT_EQ(independentFault(row.times, row.arcs, row.cycle, result.assignment, result.stations), "");
        EXPECT_EQ(libraryFaults(*problem, row.cycle, result), "");
    }
    std::string error;
    const auto full = karven::makeProblem({half, half, 1}, {}, error);
    ASSERT_NE(full, nullptr) << error;
    EXPECT_EQ(karven::totalTime(*full), int64Max);
    EXPECT_EQ(karven::longestTime(*full), half);
}

// What makeProblem must refuse, with a message and no problem.
TEST(KarvenLimits, MakeProblemRefusesWhatCannotBeAProblem) {
    const int64_t half = int64Max / 2;
    struct Case {
        const char* what;
        std::vector<int64_t> times;
        std::vector<karven::Arc> arcs;
    };
    const Case cases[] = {
        {"a negative time", {3, -1, 2}, {}},
        {"the smallest time", {std::numeric_limits<int64_t>::min()}, {}},
        {"a sum that would wrap (two halves and one)", {half + 1, half + 1}, {}},
        {"a sum that would wrap (the largest value and one)", {int64Max, 1}, {}},
        {"a sum that wraps only at the last task", {half, half, 1, 1}, {}},
        {"an arc from a task below 0", {1, 1}, {{-1, 0}}},
        {"an arc to task n", {1, 1}, {{0, 2}}},
        {"an arc to the largest task number", {1, 1}, {{0, std::numeric_limits<int32_t>::max()}}},
        {"an arc of an empty problem", {}, {{0, 0}}},
        {"a task that precedes itself", {1, 1}, {{1, 1}}},
        {"a cycle of two", {1, 1}, {{0, 1}, {1, 0}}},
        {"a cycle of three among other tasks", {1, 1, 1, 1}, {{3, 0}, {0, 1}, {1, 2}, {2, 0}}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        std::string error;
        const auto problem = karven::makeProblem(row.times, row.arcs, error);
        EXPECT_EQ(problem, nullptr);
        EXPECT_FALSE(error.empty());
    }
}

// What makeProblem accepts although it looks unusual.
TEST(KarvenLimits, MakeProblemAcceptsDuplicatesAndAnyNumbering) {
    struct Case {
        const char* what;
        std::vector<int64_t> times;
        std::vector<karven::Arc> arcs;
        int64_t cycle;
        int64_t optimum;
    };
    const Case cases[] = {
        {"no task", {}, {}, 1, 0},
        {"duplicate arcs", {2, 2}, {{0, 1}, {0, 1}, {0, 1}}, 4, 1},
        {"arcs against the numbering", {3, 3, 3}, {{2, 1}, {1, 0}}, 3, 3},
        {"a transitive arc beside its path", {1, 2, 3}, {{0, 1}, {1, 2}, {0, 2}}, 3, 2},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        std::string error;
        const auto problem = karven::makeProblem(row.times, row.arcs, error);
        ASSERT_NE(problem, nullptr) << error;
        EXPECT_EQ(karven::taskCount(*problem), static_cast<int32_t>(row.times.size()));
        karven::SolveOptions options;
        options.cycleTime = row.cycle;
        options.timeLimit = 10;
        const karven::SolveResult result = karven::solve(*problem, options);
        EXPECT_EQ(karven::statusName(result.status), std::string("optimal"));
        EXPECT_EQ(result.stations, row.optimum);
        EXPECT_EQ(independentFault(row.times, row.arcs, row.cycle, result.assignment, result.stations), "");
    }
}

// Options a solve cannot use get a message; a task longer than the cycle
// time makes every count infeasible, with the reason.
TEST(KarvenLimits, UnusableCycleTimes) {
    std::string error;
    const auto problem = karven::makeProblem({5, 3}, {{0, 1}}, error);
    ASSERT_NE(problem, nullptr) << error;
    for (const int64_t cycle : {int64_t{0}, int64_t{-7}, std::numeric_limits<int64_t>::min()}) {
        karven::SolveOptions options;
        options.cycleTime = cycle;
        const karven::SolveResult result = karven::solve(*problem, options);
        EXPECT_FALSE(result.error.empty()) << "c = " << cycle;
        EXPECT_TRUE(result.assignment.empty());
    }
    karven::SolveOptions options;
    options.cycleTime = 4;
    const karven::SolveResult result = karven::solve(*problem, options);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(karven::statusName(result.status), std::string("infeasible"));
    EXPECT_FALSE(result.reason.empty());
    EXPECT_EQ(result.stations, 0);
}
