// Lines of 100 000 tasks and more, where a station or a chain holds tens of
// thousands of them: every enumeration of a load (the construction, the
// beam, the best-first finder) must build such a load without a recursion
// as deep as the load (an 8 MB stack held some 65 000 frames of the
// construction's), the construction must stay near-linear when every task
// needs a station of its own, and the phases before the search must keep
// the time limit on a line too long to prepare, bound and order within it.
// The answers are checked against what is known independently: one station
// for a line that fits into one, the greedy cut of a single chain (optimal
// for a chain: any line of it is a cut into consecutive pieces, and the
// greedy one has the fewest), n stations for n tasks of time c.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "karven/bestFirst.h"
#include "karven/heuristic.h"
#include "karven/memo.h"
#include "karven/prepared.h"
#include "karvenCheck.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define KARVEN_LONG_LINE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KARVEN_LONG_LINE_SANITIZED 1
#endif
#endif

constexpr int32_t longLine = 100000;

struct LongLine {
    const char* name;
    bool chain;      // arcs j -> j + 1 for every task
    int64_t cycle;
    bool fullTasks;  // every time equal to the cycle time; otherwise 1 + j % 7
    int32_t n = longLine;
};

// Under the sanitizers the chain of 400 stations (whose loads are short) is
// a tenth as long, so that it is proven within the limit there too; the
// lines of one station hold every task in all builds.
#ifdef KARVEN_LONG_LINE_SANITIZED
constexpr int32_t shortChain = longLine / 10;
#else
constexpr int32_t shortChain = longLine;
#endif

void PrintTo(const LongLine& row, std::ostream* out) { *out << row.name; }

std::vector<int64_t> timesOf(const LongLine& row) {
    std::vector<int64_t> times(row.n);
    for (int32_t j = 0; j < row.n; ++j) times[j] = row.fullTasks ? row.cycle : 1 + j % 7;
    return times;
}

std::vector<karven::Arc> arcsOf(const LongLine& row) {
    std::vector<karven::Arc> arcs;
    if (row.chain) {
        for (int32_t j = 0; j + 1 < row.n; ++j) arcs.push_back({j, j + 1});
    }
    return arcs;
}

// The stations of the greedy cut of the tasks in their order: the optimum
// of a chain, and of tasks without arcs when every time is c.
int64_t greedyCut(const std::vector<int64_t>& times, int64_t cycle) {
    int64_t stations = 1, load = 0;
    for (const int64_t t : times) {
        if (load + t > cycle) {
            ++stations;
            load = 0;
        }
        load += t;
    }
    return stations;
}

class KarvenLongLine : public testing::TestWithParam<LongLine> {};

}  // namespace

TEST_P(KarvenLongLine, SolvedExactlyAndSound) {
    const LongLine& row = GetParam();
    const std::vector<int64_t> times = timesOf(row);
    const std::vector<karven::Arc> arcs = arcsOf(row);
    std::string error;
    const auto problem = karven::makeProblem(times, arcs, error);
    ASSERT_NE(problem, nullptr) << error;
    karven::SolveOptions options;
    options.cycleTime = row.cycle;
    options.timeLimit = 10;  // 100 000 tasks of time c took 24 s with a construction quadratic in n
    options.memoryBytes = uint64_t{256} << 20;
    const karven::SolveResult result = karven::solve(*problem, options);
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.status, karven::Status::Optimal) << karven::statusName(result.status);
    EXPECT_EQ(result.stations, greedyCut(times, row.cycle));
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(independentFault(times, arcs, row.cycle, result.assignment, result.stations), "");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, KarvenLongLine,
    testing::Values(LongLine{"OneStationNoArcs", false, 1'000'000'000'000'000, false},
                    LongLine{"OneStationChain", true, 1'000'000'000'000'000, false},
                    LongLine{"ChainOfStationsOf250Tasks", true, 1000, false, shortChain},
                    LongLine{"EveryTaskAStation", false, 1000, true}),
    [](const testing::TestParamInfo<LongLine>& info) { return std::string(info.param.name); });

// The heuristics and the finder on their own: each builds the one station
// of a line of 100 000 tasks that fit into it (the solve settles such a
// line before the beam and the finder are reached).
TEST(KarvenLongLineLoads, ConstructionBeamAndFinderBuildOneStationOfEveryTask) {
    for (const bool chain : {false, true}) {
        const LongLine row{"", chain, 1'000'000'000'000'000, false};
        std::string error;
        const auto problem = karven::makeProblem(timesOf(row), arcsOf(row), error);
        ASSERT_NE(problem, nullptr) << error;
        const karven::Prepared p = karven::prepare(*problem, row.cycle, false, 1);
        const auto never = std::chrono::steady_clock::time_point::max();
        const std::vector<double> score = karven::priorityScores(p, 0, 1);
        EXPECT_EQ(karven::constructLine(p, score, 2000, never, nullptr).count, 1) << "chain " << chain;
        const karven::Line beam = karven::beamLine(p, score, 4, 2, 300, never, nullptr);
        EXPECT_EQ(beam.count, 1) << "chain " << chain;
        karven::Memo memo(p.words, uint64_t{16} << 20);
        karven::SearchLimits limits;
        karven::BestFirst finder(p, memo, limits, uint64_t{64} << 20);
        EXPECT_EQ(finder.run(1, 1000), 1) << "chain " << chain;
        ASSERT_TRUE(finder.found());
        EXPECT_EQ(finder.solution(), std::vector<int64_t>(longLine, 1)) << "chain " << chain;
    }
}

// A line too long to prepare, bound and order within a short limit: the
// solve ends near the limit and says that it was cut short (the orders of
// the restarts alone, 16 sorts of the tasks, took a second past it).
TEST(KarvenLongLineLimit, PhasesBeforeTheSearchKeepTheLimit) {
    constexpr int32_t n = 400000;
    std::vector<int64_t> times(n);
    uint64_t state = 7;
    for (int64_t& t : times) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        t = 1 + static_cast<int64_t>((state >> 33) % 200);
    }
    std::string error;
    const auto problem = karven::makeProblem(times, {}, error);
    ASSERT_NE(problem, nullptr) << error;
    karven::SolveOptions options;
    options.cycleTime = 1000;
    options.timeLimit = 0.2;
    options.memoryBytes = uint64_t{256} << 20;
    const karven::SolveResult result = karven::solve(*problem, options);
    ASSERT_EQ(result.error, "");
    if (result.status != karven::Status::Optimal) {
        EXPECT_TRUE(result.timedOut);
    }
    EXPECT_GT(result.rootLowerBound, 0);  // the bound it stopped with, and its source
    EXPECT_FALSE(result.rootBoundSource.empty());
    EXPECT_LE(result.lowerBound, greedyCut(times, 1000));
    if (result.stations > 0) {
        EXPECT_EQ(independentFault(times, {}, 1000, result.assignment, result.stations), "");
    }
#ifndef KARVEN_LONG_LINE_SANITIZED
    EXPECT_LT(result.seconds, options.timeLimit + 0.8) << "the time limit was not kept";
#endif
}
