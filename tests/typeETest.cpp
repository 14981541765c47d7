// The type-E scan (solveTypeE: the least work content m * c over station
// counts) against a brute force built on the independent optimum of
// optimum.h: for each m, the smallest c whose type-1 optimum is at most m,
// scanned upward from the longest task; the least m * c over the range.
// Then its honesty when the time is cut, and the command line.
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "karven/typee.h"
#include "karvenCheck.h"
#include "optimum.h"
#include "runProgram.h"
#include "toolRun.h"

namespace {

using Json = nlohmann::json;

struct Line {
    std::vector<int> times;
    std::vector<std::pair<int, int>> arcs;  // 1-based, i < j
};

int draw(std::mt19937& rng, int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }

// Up to 9 tasks: times uniform, or a few long among short ones (where the
// count at c = tmax and the best work content lie apart), precedence none
// to dense.
Line makeLine(std::mt19937& rng) {
    Line line;
    const int n = draw(rng, 1, 9);
    const bool skewed = draw(rng, 0, 1) == 1;
    for (int j = 0; j < n; ++j) line.times.push_back(skewed && draw(rng, 0, 3) > 0 ? draw(rng, 1, 4) : draw(rng, 1, 15));
    const double density = std::uniform_real_distribution<double>(0.0, 0.5)(rng);
    for (int i = 1; i <= n; ++i) {
        for (int j = i + 1; j <= n; ++j) {
            if (std::uniform_real_distribution<double>(0.0, 1.0)(rng) < density) line.arcs.push_back({i, j});
        }
    }
    return line;
}

std::string describe(const Line& line) {
    std::ostringstream text;
    text << "times {";
    for (size_t j = 0; j < line.times.size(); ++j) text << (j ? ", " : "") << line.times[j];
    text << "}, arcs {";
    for (size_t k = 0; k < line.arcs.size(); ++k) text << (k ? ", " : "") << line.arcs[k].first << "," << line.arcs[k].second;
    return text.str() + "}";
}

int64_t bruteCycleTime(const Line& line, int64_t stations) {
    int c = std::max(1, *std::max_element(line.times.begin(), line.times.end()));
    while (optimalStationCount(c, line.times, line.arcs) > stations) ++c;
    return c;
}

std::shared_ptr<const karven::Problem> problemOf(const Line& line) {
    std::string error;
    auto problem = karven::makeProblem(std::vector<int64_t>(line.times.begin(), line.times.end()),
                                       zeroBasedArcs(line.arcs), error);
    EXPECT_TRUE(problem) << error;
    return problem;
}

// Every count listed is right: a proven cycle time is the brute force's, a
// count bounded out cannot beat the best, and the best is the least over
// the counts given; the line checks.
void expectMatchesBruteForce(const Line& line, const karven::TypeEResult& result, int64_t first, int64_t last) {
    int64_t least = 0;
    for (int64_t m = first; m <= last; ++m) {
        const int64_t work = m * bruteCycleTime(line, m);
        if (least == 0 || work < least) least = work;
    }
    ASSERT_EQ(result.status, karven::Status::Optimal);
    EXPECT_EQ(result.workContent, least);
    EXPECT_EQ(result.workLowerBound, least);
    ASSERT_GE(result.best, 0);
    const karven::StationCountResult& best = result.counts[static_cast<size_t>(result.best)];
    EXPECT_EQ(best.stations * result.cycleTime, least);
    for (size_t k = 0; k < result.counts.size(); ++k) {
        const karven::StationCountResult& count = result.counts[k];
        EXPECT_EQ(count.stations, first + static_cast<int64_t>(k));
        const int64_t exact = bruteCycleTime(line, count.stations);
        EXPECT_LE(count.cycleLowerBound, exact) << "m = " << count.stations;
        if (count.status == karven::StationCountStatus::Optimal) {
            EXPECT_EQ(count.cycleTime, exact) << "m = " << count.stations;
        } else {
            EXPECT_EQ(count.status, karven::StationCountStatus::Bounded) << "m = " << count.stations;
            EXPECT_GE(count.stations * exact, least) << "m = " << count.stations;
        }
    }
    const std::vector<int64_t> times(line.times.begin(), line.times.end());
    EXPECT_EQ(independentFault(times, zeroBasedArcs(line.arcs), result.cycleTime, result.assignment, result.stations),
              "");
}

}  // namespace

// Random ranges and the default range: the default one reaches every count
// at which m * tmax is below the best, so that its best is the least over
// ceil(tsum / tmax) .. n.
TEST(TypeE, RandomSmallLinesMatchTheBruteForce) {
    std::mt19937 rng(20261225);
    for (int round = 0; round < 150; ++round) {
        const Line line = makeLine(rng);
        SCOPED_TRACE(describe(line));
        const auto problem = problemOf(line);
        ASSERT_TRUE(problem);
        const int64_t n = static_cast<int64_t>(line.times.size());
        const int64_t first = draw(rng, 1, static_cast<int>(n) + 1);
        const int64_t last = draw(rng, static_cast<int>(first), static_cast<int>(n) + 2);
        SCOPED_TRACE("range " + std::to_string(first) + ":" + std::to_string(last));
        const karven::TypeEResult ranged = karven::solveTypeE(*problem, first, last, false, karven::SolveOptions{});
        ASSERT_EQ(ranged.error, "");
        ASSERT_EQ(static_cast<int64_t>(ranged.counts.size()), last - first + 1);
        expectMatchesBruteForce(line, ranged, first, last);

        const auto [low, high] = karven::defaultStationRange(*problem);
        const int64_t tmax = *std::max_element(line.times.begin(), line.times.end());
        const int64_t tsum = std::accumulate(line.times.begin(), line.times.end(), int64_t{0});
        EXPECT_EQ(low, (tsum + tmax - 1) / tmax);
        EXPECT_EQ(high, n);
        const karven::TypeEResult scanned = karven::solveTypeE(*problem, low, high, true, karven::SolveOptions{});
        ASSERT_EQ(scanned.error, "");
        expectMatchesBruteForce(line, scanned, low, high);
        // The scan ended where no later count can be better.
        EXPECT_EQ(scanned.last, scanned.counts.back().stations);
        EXPECT_TRUE(scanned.last == high || (scanned.last + 1) * tmax >= scanned.workContent);
    }
}

// Stopped before any solve: nothing is claimed (no line, every count
// unknown, status unknown); an empty range is refused.
TEST(TypeE, AnInterruptProvesNothing) {
    const Line line{{5, 3, 8, 2, 7, 4}, {{1, 2}, {2, 4}, {3, 5}}};
    const auto problem = problemOf(line);
    std::atomic<bool> stop{true};
    karven::SolveOptions options;
    options.interrupt = &stop;
    options.timeLimit = 10;
    const karven::TypeEResult result = karven::solveTypeE(*problem, 2, 4, false, options);
    EXPECT_EQ(result.status, karven::Status::Unknown);
    EXPECT_EQ(result.best, -1);
    EXPECT_TRUE(result.assignment.empty());
    ASSERT_EQ(result.counts.size(), 3u);
    for (const auto& count : result.counts) {
        EXPECT_EQ(count.status, karven::StationCountStatus::Unknown);
        EXPECT_LE(count.cycleLowerBound, bruteCycleTime(line, count.stations));
    }
    EXPECT_NE(karven::solveTypeE(*problem, 3, 2, false, karven::SolveOptions{}).error, "");
}

namespace {
const std::string karvenBinary = KARVEN_SOLVER_BINARY;
}

// The JSON lists one object per count with its fields and marks one best;
// the summary table has one row per count; the solution file holds the
// best line; the usage errors of the options.
TEST(TypeECli, ReportsEveryCountAndTheBest) {
    const std::string dir = makeScratchDir();
    const Line line{{6, 2, 5, 7, 3, 4, 8, 1, 5}, {{1, 3}, {2, 3}, {3, 4}, {4, 7}, {5, 6}, {6, 8}, {8, 9}}};
    writeTextFile(dir + "/line.in2", problemText(line.times, line.arcs));
    const ToolResult run = runTool(
        karvenBinary, {"-q", "--type-e", "--stations-range", "2:6", "--json", "e.json", "--solution", "e.sol", "line.in2"},
        dir, 60);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const Json json = Json::parse(readTextFile(dir + "/e.json"));
    EXPECT_EQ(json["status"], "optimal");
    ASSERT_EQ(json["counts"].size(), 5u);
    int marked = 0;
    int64_t least = 0;
    for (int64_t m = 2; m <= 6; ++m) {
        const Json& count = json["counts"][static_cast<size_t>(m - 2)];
        EXPECT_EQ(count["stations"], m);
        for (const char* key : {"cycle_time", "work_content", "status", "best"}) EXPECT_TRUE(count.contains(key)) << key;
        const int64_t work = m * bruteCycleTime(line, m);
        if (least == 0 || work < least) least = work;
        if (count["best"] == true) {
            ++marked;
            EXPECT_EQ(json["stations"], m);
        }
    }
    EXPECT_EQ(marked, 1);
    EXPECT_EQ(json["work_content"], least);
    EXPECT_EQ(json["work_content"], json["stations"].get<int64_t>() * json["cycle_time"].get<int64_t>());
    EXPECT_NE(run.out.find("work content: " + std::to_string(least) + "\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  *\n"), std::string::npos) << run.out;
    EXPECT_FALSE(readTextFile(dir + "/e.sol").empty());

    const struct {
        std::vector<std::string> args;
        std::string line;
    } usage[] = {
        {{"--stations-range", "2:4", "line.in2"},
         "karven: --stations-range: the range is one of --type-e; give --type-e too"},
        {{"--type-e", "--stations-range", "4:2", "line.in2"},
         "karven: --stations-range: expected A:B, whole numbers of stations with 1 <= A <= B <= "
         "1000000000000000000, got \"4:2\""},
        {{"--type-e", "--stations", "3", "line.in2"},
         "karven: --type-e: each station count of the range has its own cycle time; give neither -c, --stations, "
         "--upper-bound nor --results with it"},
        {{"--type-e", "--u-line", "line.in2"},
         "karven: --type-e: the scan over station counts is one of straight lines; it cannot be run with --u-line"},
        {{"--type-e", "-c", "10", "line.in2"},
         "karven: --type-e: each station count of the range has its own cycle time; give neither -c, --stations, "
         "--upper-bound nor --results with it"},
    };
    for (const auto& row : usage) {
        const ToolResult bad = runTool(karvenBinary, row.args, dir, 60);
        EXPECT_EQ(bad.exitStatus, 2) << row.line;
        EXPECT_EQ(bad.err, row.line + "\n");
    }
}
