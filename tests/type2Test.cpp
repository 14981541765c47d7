// The type-2 problem (solveStations: the smallest cycle time of M stations)
// against a brute force built on the independent optimum of optimum.h (the
// smallest c whose type-1 optimum is at most M, by bisection over c, since
// that optimum never rises with c), against the type-1 solver (with M its
// optimum for c, the type-2 optimum is at most c; with one station less it
// is above c), under time limits too short to decide anything, and on the
// command line.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <atomic>
#include <nlohmann/json.hpp>
#include <numeric>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "generatedInstance.h"
#include "karven/type2.h"
#include "karvenCheck.h"
#include "optimum.h"
#include "runProgram.h"
#include "toolRun.h"

namespace {

struct Instance {
    std::vector<int> times;
    std::vector<std::pair<int, int>> arcs;  // 1-based, any numbering
};

int draw(std::mt19937& rng, int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }

// Up to 11 tasks in a few shapes of times (uniform, equal, many zeros, a
// few long ones), with none, sparse or dense precedence, numbered at random.
Instance makeInstance(std::mt19937& rng) {
    Instance inst;
    const int n = draw(rng, 0, 11);
    const int shape = draw(rng, 0, 3);
    for (int j = 0; j < n; ++j) {
        int t;
        switch (shape) {
            case 0: t = draw(rng, 1, 20); break;
            case 1: t = 7; break;
            case 2: t = draw(rng, 0, 2) == 0 ? draw(rng, 1, 9) : 0; break;
            default: t = draw(rng, 0, 4) == 0 ? draw(rng, 15, 30) : draw(rng, 1, 5); break;
        }
        inst.times.push_back(t);
    }
    const int kind = draw(rng, 0, 2);
    const double density = kind == 0 ? 0.0 : kind == 1 ? 0.15 : 0.5;
    std::vector<int> label(n);
    std::iota(label.begin(), label.end(), 1);
    std::shuffle(label.begin(), label.end(), rng);
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            if (std::uniform_real_distribution<double>(0.0, 1.0)(rng) < density) inst.arcs.push_back({label[i], label[j]});
        }
    }
    return inst;
}

std::string describe(const Instance& inst, int64_t stations) {
    std::ostringstream text;
    text << "M = " << stations << ", times {";
    for (size_t j = 0; j < inst.times.size(); ++j) text << (j ? ", " : "") << inst.times[j];
    text << "}, arcs {";
    for (size_t k = 0; k < inst.arcs.size(); ++k) text << (k ? ", " : "") << inst.arcs[k].first << "," << inst.arcs[k].second;
    text << "}";
    return text.str();
}

// The smallest cycle time (at least 1) with which the tasks fit into `stations` stations.
int64_t bruteForceCycleTime(const Instance& inst, int64_t stations) {
    const int tsum = std::accumulate(inst.times.begin(), inst.times.end(), 0);
    int lo = 1, hi = std::max(1, tsum);
    for (const int t : inst.times) lo = std::max(lo, t);
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (optimalStationCount(mid, inst.times, inst.arcs) <= stations) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

struct Built {
    std::vector<int64_t> times;
    std::vector<karven::Arc> arcs;
    std::shared_ptr<const karven::Problem> problem;
};

Built build(const std::vector<int>& times, const std::vector<std::pair<int, int>>& arcs) {
    Built built{std::vector<int64_t>(times.begin(), times.end()), zeroBasedArcs(arcs), nullptr};
    std::string error;
    built.problem = karven::makeProblem(built.times, built.arcs, error);
    EXPECT_NE(built.problem, nullptr) << error;
    return built;
}

// Empty when the result is a sound answer bracketed by the optimum: its line
// is valid for its cycle time and fills min(M, n) stations, the bounds hold
// the optimum (when known, optimum > 0), the status matches them, and the
// history only improves and never passes the optimum.
std::string resultFault(const Built& built, int64_t stations, const karven::SolveResult& result, int64_t optimum) {
    if (!result.error.empty()) return "error: " + result.error;
    const int64_t n = static_cast<int64_t>(built.times.size());
    if (result.stations != std::min(stations, n)) return "stations " + std::to_string(result.stations);
    const std::string line = independentFault(built.times, built.arcs, result.cycleTime, result.assignment, result.stations);
    if (!line.empty()) return "the line: " + line;
    if (!libraryFaults(*built.problem, result.cycleTime, result).empty()) return "the library's check fails";
    if (result.cycleTime != result.upperBound || result.cycleLowerBound != result.lowerBound) {
        return "the cycle-time fields differ from the bounds";
    }
    if (result.cycleLowerBound < 1 || result.cycleLowerBound > result.cycleTime) return "bounds out of order";
    if (optimum > 0 && (result.cycleLowerBound > optimum || result.cycleTime < optimum)) {
        return "the bounds [" + std::to_string(result.cycleLowerBound) + "," + std::to_string(result.cycleTime) +
               "] miss the optimum " + std::to_string(optimum);
    }
    const bool proven = result.cycleLowerBound == result.cycleTime;
    if ((result.status == karven::Status::Optimal) != proven || result.timedOut == proven) return "status";
    int64_t lastLower = 0, lastUpper = 0;
    for (const karven::BoundEvent& e : result.history) {
        if (e.lowerBound < lastLower || (lastUpper != 0 && (e.upperBound == 0 || e.upperBound > lastUpper))) {
            return "the history does not improve";
        }
        if (optimum > 0 && (e.lowerBound > optimum || (e.upperBound != 0 && e.upperBound < optimum))) {
            return "the history passes the optimum";
        }
        lastLower = e.lowerBound;
        lastUpper = e.upperBound;
    }
    if (result.history.empty() || lastLower != result.cycleLowerBound || lastUpper != result.cycleTime) {
        return "the history does not end at the bounds";
    }
    return "";
}

}  // namespace

TEST(Type2, RandomSmallInstancesMatchTheBruteForce) {
    for (unsigned seed = 1; seed <= 400; ++seed) {
        std::mt19937 rng(seed);
        const Instance inst = makeInstance(rng);
        const Built built = build(inst.times, inst.arcs);
        ASSERT_NE(built.problem, nullptr);
        const int n = static_cast<int>(inst.times.size());
        for (const int64_t stations : {int64_t{1}, int64_t{draw(rng, 1, std::max(1, n))}, int64_t{n - 1}, int64_t{n + 1}}) {
            if (stations < 1) continue;
            SCOPED_TRACE("seed " + std::to_string(seed) + ": " + describe(inst, stations));
            const int64_t optimum = bruteForceCycleTime(inst, stations);
            karven::SolveOptions options;
            options.seed = seed;
            // Half of the solves start from a hint, which must not change the answer.
            if (seed % 2 == 0) options.cycleTime = draw(rng, 1, 2 + std::accumulate(inst.times.begin(), inst.times.end(), 0));
            const karven::SolveResult result = karven::solveStations(*built.problem, stations, options);
            EXPECT_EQ(result.status, karven::Status::Optimal);
            EXPECT_EQ(result.cycleTime, optimum);
            EXPECT_EQ(resultFault(built, stations, result, optimum), "");
        }
        if (HasFailure()) break;
    }
}

// Generated lines of 20 to 60 tasks: K = the type-1 optimum for c; K stations
// manage c or less, K - 1 stations do not manage c. The type-2 answer is then
// checked from the other side: K stations need more than one less than it.
TEST(Type2, AgainstTheTypeOneSolver) {
    struct Case {
        uint64_t seed;
        int n, cycle, density, shape;
    };
    const Case cases[] = {
        {11, 20, 40, 30, 0}, {12, 30, 50, 20, 1}, {13, 40, 60, 40, 2},
        {14, 50, 100, 10, 0}, {15, 60, 80, 25, 1}, {16, 45, 33, 50, 2},
    };
    for (const Case& row : cases) {
        std::vector<int> times;
        std::vector<std::pair<int, int>> arcs;
        generateInstance(row.seed, row.n, row.cycle, row.density, row.shape, times, arcs);
        const Built built = build(times, arcs);
        ASSERT_NE(built.problem, nullptr);
        SCOPED_TRACE("seed " + std::to_string(row.seed) + ", n " + std::to_string(row.n) + ", c " + std::to_string(row.cycle));
        karven::SolveOptions typeOne;
        typeOne.cycleTime = row.cycle;
        const karven::SolveResult one = karven::solve(*built.problem, typeOne);
        ASSERT_EQ(one.status, karven::Status::Optimal);
        const int64_t k = one.stations;

        const karven::SolveResult fits = karven::solveStations(*built.problem, k, {});
        EXPECT_EQ(fits.status, karven::Status::Optimal);
        EXPECT_LE(fits.cycleTime, row.cycle);
        EXPECT_EQ(resultFault(built, k, fits, 0), "");
        if (fits.cycleTime > 1) {
            typeOne.cycleTime = fits.cycleTime - 1;
            EXPECT_GT(karven::solve(*built.problem, typeOne).stations, k) << "c = " << typeOne.cycleTime;
        }
        if (k >= 2) {
            const karven::SolveResult fewer = karven::solveStations(*built.problem, k - 1, {});
            EXPECT_EQ(fewer.status, karven::Status::Optimal);
            EXPECT_GT(fewer.cycleTime, row.cycle);
            EXPECT_EQ(resultFault(built, k - 1, fewer, 0), "");
        }
    }
}

// A decision cut by the time limit or an interrupt proves nothing: the
// answer still holds a valid line and bounds around the optimum, whether
// the interrupt was set before the start (no decision at all) or the limit
// cuts decisions under way.
// Under the sanitizers preparing a line of 2000 tasks alone takes seconds
// on a loaded machine, so the promptness margins are wider there.
#if defined(__SANITIZE_ADDRESS__)
constexpr double promptnessMargin = 20.0;
#else
constexpr double promptnessMargin = 1.0;
#endif

TEST(Type2, CutDecisionsProveNothing) {
    std::atomic<bool> interrupt{true};
    for (unsigned seed = 1; seed <= 60; ++seed) {
        std::mt19937 rng(seed);
        const Instance inst = makeInstance(rng);
        const Built built = build(inst.times, inst.arcs);
        ASSERT_NE(built.problem, nullptr);
        const int64_t stations = draw(rng, 1, std::max<int>(1, static_cast<int>(inst.times.size()) - 1));
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + describe(inst, stations));
        karven::SolveOptions options;
        options.interrupt = &interrupt;
        const karven::SolveResult stopped = karven::solveStations(*built.problem, stations, options);
        EXPECT_EQ(stopped.nodes, 0u) << "no decision starts after the interrupt";
        EXPECT_EQ(resultFault(built, stations, stopped, bruteForceCycleTime(inst, stations)), "");
    }
    // 60 tasks in 16 stations: c* = 1858 (an unlimited solve takes seconds,
    // most of them proving 1857 too short); the limits cut the decisions.
    std::vector<int> times;
    std::vector<std::pair<int, int>> arcs;
    generateInstance(4, 60, 1000, 20, 1, times, arcs);
    const Built medium = build(times, arcs);
    for (const double limit : {0.005, 0.02, 0.1}) {
        karven::SolveOptions options;
        options.timeLimit = limit;
        const karven::SolveResult result = karven::solveStations(*medium.problem, 16, options);
        EXPECT_EQ(resultFault(medium, 16, result, 1858), "") << "time limit " << limit;
        EXPECT_LT(result.seconds, limit + promptnessMargin);
    }
    // A line of 2000 tasks in 150 stations has no proof within 50 ms.
    generateInstance(7, 2000, 1000, 20, 1, times, arcs);
    const Built large = build(times, arcs);
    karven::SolveOptions options;
    options.timeLimit = 0.05;
    const karven::SolveResult result = karven::solveStations(*large.problem, 150, options);
    EXPECT_EQ(resultFault(large, 150, result, 0), "");
    EXPECT_LT(result.seconds, 1.0 + promptnessMargin);
}

TEST(Type2, DegenerateCountsAndBounds) {
    struct Case {
        std::vector<int> times;
        std::vector<std::pair<int, int>> arcs;
        int64_t stations;
        int64_t lowerBound;  // cycleTimeLowerBound
        int64_t optimum;
    };
    const Case cases[] = {
        {{}, {}, 1, 1, 1},                                   // nothing to place: the least cycle time
        {{0, 0, 0}, {{1, 2}}, 2, 1, 1},                      // zero times: still at least 1
        {{4, 9, 2}, {}, 3, 9, 9},                            // M = n: the longest task
        {{4, 9, 2}, {{1, 3}}, 1000000000000000000, 9, 9},    // M far above n
        {{4, 9, 2}, {{2, 1}}, 1, 15, 15},                    // one station: the total time
        {{5, 5, 5}, {}, 2, 10, 10},                          // of 3 tasks in 2 stations, two share one
        {{4, 4, 4, 4, 4}, {}, 2, 12, 12},                    // of 5 tasks in 2 stations, three share one
        {{6, 1, 6, 1, 6}, {{1, 2}, {2, 3}, {3, 4}, {4, 5}}, 3, 7, 7},
        {{3, 3, 3, 3}, {{1, 2}, {2, 3}, {3, 4}}, 3, 6, 6},   // of 4 tasks in 3 stations, two share one
    };
    for (const Case& row : cases) {
        const Instance inst{row.times, row.arcs};
        SCOPED_TRACE(describe(inst, row.stations));
        const Built built = build(row.times, row.arcs);
        ASSERT_NE(built.problem, nullptr);
        EXPECT_EQ(karven::cycleTimeLowerBound(*built.problem, row.stations), row.lowerBound);
        EXPECT_EQ(bruteForceCycleTime(inst, std::min<int64_t>(row.stations, 64)), row.optimum);
        const karven::SolveResult result = karven::solveStations(*built.problem, row.stations, {});
        EXPECT_EQ(result.cycleTime, row.optimum);
        EXPECT_EQ(resultFault(built, row.stations, result, row.optimum), "");
    }
    const Built built = build({1, 2}, {});
    for (const int64_t stations : {int64_t{0}, int64_t{-3}}) {
        const karven::SolveResult refused = karven::solveStations(*built.problem, stations, {});
        EXPECT_EQ(refused.error, "the station count must be at least 1");
        EXPECT_TRUE(refused.assignment.empty());
    }
}

// Lines with fewer stations than asked are split, the fullest first, into
// pieces as even as the order of their tasks allows.
TEST(Type2, SpreadLineSplitsTheFullestStations) {
    const Built built = build({2, 2, 2, 2, 2, 2, 9, 1}, {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}});
    karven::CycleLine line{{1, 1, 1, 1, 1, 1, 2, 2}, 2, 12, {}};
    karven::spreadLine(*built.problem, line, 4);
    EXPECT_EQ(line.station, (std::vector<int64_t>{1, 1, 1, 2, 2, 2, 3, 4}));
    EXPECT_EQ(line.count, 4);
    EXPECT_EQ(line.cycleTime, 9);
    karven::spreadLine(*built.problem, line, 8);
    EXPECT_EQ(independentFault(built.times, built.arcs, 9, line.station, 8), "");
    EXPECT_EQ(line.cycleTime, 9);
}

// ---- the command line

namespace {

using Json = nlohmann::json;

const std::string karvenBinary = KARVEN_SOLVER_BINARY;

// The twelve tasks of the example line: 3 stations need c = 21 (tsum 60 gives 20).
const std::vector<int> lineTimes = {6, 4, 5, 7, 3, 8, 2, 6, 5, 4, 7, 3};
const std::vector<std::pair<int, int>> lineArcs = {{1, 2}, {1, 3}, {2, 4}, {3, 5}, {3, 6},  {4, 7},
                                                   {5, 7}, {6, 8}, {7, 9}, {8, 10}, {9, 11}, {10, 11}, {11, 12}};

// The station (1-based) of every task as a solution file gives it, with the
// loads checked against the times; empty when a line is malformed.
std::vector<int64_t> readSolutionFile(const std::string& text, const std::vector<int>& times) {
    std::vector<int64_t> station(times.size(), 0);
    const std::vector<std::string> lines = splitLines(text);
    for (size_t s = 0; s < lines.size(); ++s) {
        const std::vector<std::string> fields = splitFields(lines[s]);
        if (fields.size() != 3 || fields[0] != std::to_string(s + 1)) return {};
        long long load = 0;
        std::istringstream tasks(fields[2]);
        for (int task; tasks >> task;) {
            if (task < 1 || task > static_cast<int>(times.size())) return {};
            station[task - 1] = static_cast<int64_t>(s + 1);
            load += times[task - 1];
        }
        if (fields[1] != std::to_string(load)) return {};
    }
    return station;
}

// The keys of the summary lines, in order.
std::vector<std::string> summaryKeys(const std::string& out) {
    std::vector<std::string> keys;
    for (const std::string& line : splitLines(out)) keys.push_back(line.substr(0, line.find(':')));
    return keys;
}

std::string summaryValue(const std::string& out, const std::string& key) {
    for (const std::string& line : splitLines(out)) {
        if (line.rfind(key + ": ", 0) == 0) return line.substr(key.size() + 2);
    }
    return "<absent>";
}

}  // namespace

// The summary says the cycle time; the JSON holds M, the cycle time and its
// proven lower bound; the solution file and the JSON's assignment agree and
// fit the cycle time found. A tagged file's cycle time is not used, even one
// the type-1 run would refuse; -c is a hint that does not change the answer.
TEST(Type2Cli, ReportsTheCycleTimeAndIgnoresTheFilesOne) {
    const std::string dir = makeScratchDir();
    writeTextFile(dir + "/line.in2", problemText(lineTimes, lineArcs));
    writeTextFile(dir + "/low.alb", taggedProblemText(5, lineTimes, lineArcs));   // below the longest task
    writeTextFile(dir + "/zero.alb", taggedProblemText(0, lineTimes, lineArcs));  // outside 1 to 10^15
    const std::vector<int64_t> times(lineTimes.begin(), lineTimes.end());
    const std::vector<karven::Arc> arcs = zeroBasedArcs(lineArcs);
    struct Case {
        std::vector<std::string> args;
        Json hint;  // options.cycle_time
    };
    const Case cases[] = {
        {{"line.in2"}, nullptr}, {{"low.alb"}, nullptr}, {{"zero.alb"}, nullptr}, {{"-c", "25", "low.alb"}, 25},
        {{"-c", "20", "line.in2"}, 20},
    };
    for (const Case& row : cases) {
        std::vector<std::string> args = {"--stations", "3", "--json", "out.json", "--solution", "out.sol"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        SCOPED_TRACE(args.back() + (row.hint.is_null() ? "" : " with -c"));
        const ToolResult run = runTool(karvenBinary, args, dir, 60);
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        const std::vector<std::string> keys = summaryKeys(run.out);
        ASSERT_GE(keys.size(), 3u) << run.out;
        EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 3),
                  (std::vector<std::string>{"status", "stations", "cycle time"}));
        EXPECT_EQ(summaryValue(run.out, "status"), "optimal");
        EXPECT_EQ(summaryValue(run.out, "stations"), "3");
        EXPECT_EQ(summaryValue(run.out, "cycle time"), "21");
        const Json json = Json::parse(readTextFile(dir + "/out.json"));
        EXPECT_EQ(json["status"], "optimal");
        EXPECT_EQ(json["stations"], 3);
        EXPECT_EQ(json["cycle_time"], 21);
        EXPECT_EQ(json["cycle_lower_bound"], 21);
        EXPECT_EQ(json["lower_bound"], 21);
        EXPECT_EQ(json["upper_bound"], 21);
        EXPECT_EQ(json["options"]["stations"], 3);
        EXPECT_EQ(json["options"]["cycle_time"], row.hint);
        EXPECT_EQ(json["history"].back()["lower_bound"], 21);
        EXPECT_EQ(json["history"].back()["upper_bound"], 21);
        const std::vector<int64_t> station = readSolutionFile(readTextFile(dir + "/out.sol"), lineTimes);
        EXPECT_EQ(independentFault(times, arcs, 21, station, 3), "");
        EXPECT_EQ(json["assignment"], Json(station));
    }
    // More stations than tasks: one task per station, c = the longest task.
    const ToolResult many = runTool(karvenBinary, {"-q", "--stations", "50", "line.in2", "--solution", "many.sol"}, dir, 60);
    ASSERT_EQ(many.exitStatus, 0) << many.err;
    EXPECT_EQ(summaryValue(many.out, "stations"), "12");
    EXPECT_EQ(summaryValue(many.out, "cycle time"), "8");
    EXPECT_EQ(independentFault(times, arcs, 8, readSolutionFile(readTextFile(dir + "/many.sol"), lineTimes), 12), "");
    // -v names the station count where a type-1 run names c.
    const ToolResult verbose = runTool(karvenBinary, {"-v", "--stations", "3", "line.in2"}, dir, 60);
    EXPECT_NE(verbose.err.find("instance line.in2  n 12  stations 3  tsum 60"), std::string::npos) << verbose.err;
}

TEST(Type2Cli, UsageErrors) {
    const std::string dir = makeScratchDir();
    writeTextFile(dir + "/line.in2", problemText(lineTimes, lineArcs));
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"--stations", "0", "line.in2"},
         "karven: --stations: expected a whole number of stations from 1 to 1000000000000000000, got \"0\""},
        {{"--stations", "three", "line.in2"},
         "karven: --stations: expected a whole number of stations from 1 to 1000000000000000000, got \"three\""},
        {{"--stations", "3", "--results", "r.out", "line.in2"},
         "karven: --results: a results line records the fewest stations of a cycle time; it cannot be written with "
         "--stations"},
        {{"--stations", "3", "--upper-bound", "4", "line.in2"},
         "karven: --upper-bound: the station count is the one of --stations; give one of them"},
    };
    for (const auto& row : cases) {
        const ToolResult run = runTool(karvenBinary, row.args, dir, 60);
        EXPECT_EQ(run.exitStatus, 2) << row.line;
        EXPECT_EQ(run.err, row.line + "\n");
        EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(fileExists(dir + "/r.out"));
}

// Ctrl-C reaches the decision under way: the run ends soon with the best
// line and the cycle-time bounds proven so far, written as after a time limit.
TEST(Type2Cli, InterruptReportsTheBestCycleTime) {
    const std::string dir = makeScratchDir();
    std::vector<int> times;
    std::vector<std::pair<int, int>> arcs;
    generateInstance(1, 100, 1000, 30, 1, times, arcs);  // 30 stations take about 12 s on 15 threads
    writeTextFile(dir + "/hard.in2", problemText(times, arcs));
    const pid_t pid = startTool(karvenBinary, {"--stations", "30", "hard.in2", "--json", "out.json", "--solution", "out.sol"},
                                dir, dir + "/stdout.txt", dir + "/stderr.txt");
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(kill(pid, SIGINT), 0);
    const auto sent = std::chrono::steady_clock::now();
    EXPECT_EQ(waitTool(pid), 130);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count(), 5.0);
    const std::string out = readTextFile(dir + "/stdout.txt");
    const Json json = Json::parse(readTextFile(dir + "/out.json"));
    const long long lower = json["cycle_lower_bound"], cycle = json["cycle_time"];
    ASSERT_EQ(json["status"], "feasible") << out;
    EXPECT_TRUE(json["timed_out"].get<bool>());
    EXPECT_LT(lower, cycle);
    EXPECT_EQ(summaryValue(out, "status"), "feasible [" + std::to_string(lower) + "," + std::to_string(cycle) + "]");
    EXPECT_EQ(summaryValue(out, "cycle time"), std::to_string(cycle));
    const std::vector<int64_t> station = readSolutionFile(readTextFile(dir + "/out.sol"), times);
    EXPECT_EQ(independentFault(std::vector<int64_t>(times.begin(), times.end()), zeroBasedArcs(arcs), cycle, station, 30),
              "");
}
