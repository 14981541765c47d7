// U-lines with a station of 100 000 tasks, or a line of tens of thousands
// of stations, where the exact search has to run: the search must build
// such a load and such a line without a recursion as deep as either.
//
// The line is one chain: L tasks a of time 1, then K tasks X of time c,
// then b (1), Y (c), d (1), with L + 2 <= c. The bounds that ignore
// precedence give K + 2 (K + 1 stations of time c, the small tasks fit
// into one more), but the U-line needs K + 3: with K + 2 stations the big
// tasks fill K + 1 of them, so a, b and d share the last one, at its two
// positions k and 2m + 1 - k. The a lie before X1, b after XK and before
// Y, so the a take k and b takes 2m + 1 - k; d comes after Y, beyond b,
// and no position is left for it. K + 3 stations hold the line: the a and
// d in the first (d last on the U), then X1 .. XK, b, Y one to a station.
// The search refutes K + 2 with the station of every a and d, and builds
// K + 3 stations deep.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "karven/memo.h"
#include "karven/prepared.h"
#include "karven/solver.h"
#include "karven/uline.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define KARVEN_ULINE_LONG_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KARVEN_ULINE_LONG_SANITIZED 1
#endif
#endif

// Under the sanitizers the lines are a fifth as long, so that the test
// stays fast there (each node reads every task: quadratic in the stations).
#ifdef KARVEN_ULINE_LONG_SANITIZED
constexpr int32_t stationTasks = 20000;
constexpr int32_t manyStations = 2000;
#else
constexpr int32_t stationTasks = 100000;
constexpr int32_t manyStations = 20000;  // the recursion overflowed an 8 MB stack here
#endif

struct Chain {
    const char* name;
    int32_t small;  // L
    int32_t big;    // K
};

void PrintTo(const Chain& row, std::ostream* out) { *out << row.name; }

int64_t cycleOf(const Chain& row) { return 2 * static_cast<int64_t>(row.small) + 10; }

std::shared_ptr<const karven::Problem> chainProblem(const Chain& row) {
    const int64_t c = cycleOf(row);
    std::vector<int64_t> times(row.small, 1);
    times.insert(times.end(), row.big, c);
    times.insert(times.end(), {1, c, 1});
    std::vector<karven::Arc> arcs;
    for (int32_t j = 0; j + 1 < static_cast<int32_t>(times.size()); ++j) arcs.push_back({j, j + 1});
    std::string error;
    auto problem = karven::makeProblem(times, arcs, error);
    EXPECT_NE(problem, nullptr) << error;
    return problem;
}

class ULineLong : public testing::TestWithParam<Chain> {};

}  // namespace

TEST_P(ULineLong, TheSearchRefutesTheBoundAndBuildsTheLine) {
    const Chain& row = GetParam();
    const auto problem = chainProblem(row);
    ASSERT_NE(problem, nullptr);
    const int64_t c = cycleOf(row);
    const int64_t optimum = row.big + 3;

    karven::SolveOptions options;
    options.cycleTime = c;
    options.uLine = true;
    options.timeLimit = 30;
    options.memoryBytes = uint64_t{256} << 20;
    const karven::SolveResult result = karven::solve(*problem, options);
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.status, karven::Status::Optimal) << karven::statusName(result.status);
    EXPECT_EQ(result.rootLowerBound, optimum - 1);  // the search, not a bound, settles it
    EXPECT_EQ(result.stations, optimum);
    EXPECT_FALSE(result.timedOut);
    EXPECT_TRUE(karven::checkULineSolution(*problem, c, result.assignment, result.exitLeg, result.stations).empty());

    // The search alone, without the lines before it: it refutes one station
    // less and builds a line of the optimum, station by station.
    const karven::Prepared p = karven::prepare(*problem, c, false, 1);
    karven::Memo memo(p.words, uint64_t{16} << 20);
    karven::ULineSearch search(p, memo, std::chrono::steady_clock::time_point::max(), nullptr);
    EXPECT_GT(search.run(optimum - 1), optimum - 1);
    ASSERT_EQ(search.run(optimum), optimum);
    const karven::ULine& line = search.solution();
    EXPECT_EQ(line.count, optimum);
    EXPECT_TRUE(karven::checkULineSolution(*problem, c, line.station, line.exitLeg, optimum).empty());
}

INSTANTIATE_TEST_SUITE_P(Chains, ULineLong,
                         testing::Values(Chain{"AStationOfEveryA", stationTasks, 1},
                                         Chain{"ManyStations", 1, manyStations}),
                         [](const testing::TestParamInfo<Chain>& info) { return std::string(info.param.name); });
