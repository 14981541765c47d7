// U-shaped lines against a brute force written from the definition alone:
// every task gets a position 1..2m along the U (station k holds positions k
// and 2m + 1 - k), no arc runs backwards, no station above c. The brute
// force places the tasks in a topological order, each at a position at
// least that of its predecessors, and backtracks on the station times; it
// shares nothing with the station-oriented search. Also: the U-line
// optimum never above the straight one (the dynamic program of optimum.h),
// type 2 against the brute force, the U-line check on hand-made faults,
// and the program's outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "io/uLineCheck.h"
#include "karven/solver.h"
#include "karven/uline.h"
#include "karvenCheck.h"
#include "optimum.h"
#include "runProgram.h"
#include "toolRun.h"

namespace {

using Json = nlohmann::json;

struct Small {
    std::vector<int64_t> times;
    std::vector<std::pair<int, int>> arcs;  // 1-based, i < j
};

// True when the tasks fit a U-line of m stations with cycle time c.
class BruteForce {
public:
    BruteForce(const Small& s, int64_t c, int64_t m) : s_(s), c_(c), m_(m), pos_(s.times.size(), 0), load_(m + 1, 0) {}

    bool fits() { return place(0); }

private:
    bool place(size_t j) {  // tasks 0..j-1 placed (the numbering is topological)
        if (j == s_.times.size()) return true;
        int64_t from = 1;
        for (const auto& [a, b] : s_.arcs) {
            if (b - 1 == static_cast<int>(j)) from = std::max(from, pos_[a - 1]);
        }
        for (int64_t p = from; p <= 2 * m_; ++p) {
            const int64_t station = p <= m_ ? p : 2 * m_ + 1 - p;
            if (load_[station] + s_.times[j] > c_) continue;
            load_[station] += s_.times[j];
            pos_[j] = p;
            if (place(j + 1)) return true;
            load_[station] -= s_.times[j];
        }
        return false;
    }

    const Small& s_;
    const int64_t c_, m_;
    std::vector<int64_t> pos_, load_;
};

int64_t bruteOptimum(const Small& s, int64_t c) {
    for (int64_t m = 1;; ++m) {
        if (BruteForce(s, c, m).fits()) return m;
    }
}

// The position check of the test itself: empty when station/leg is a U-line of m stations within c.
std::string positionFault(const Small& s, int64_t c, const std::vector<int64_t>& station,
                          const std::vector<uint8_t>& exit, int64_t m) {
    const size_t n = s.times.size();
    if (station.size() != n || exit.size() != n) return "sizes";
    std::vector<int64_t> load(m + 1, 0);
    std::vector<int64_t> pos(n);
    for (size_t j = 0; j < n; ++j) {
        if (station[j] < 1 || station[j] > m || exit[j] > 1) return "task " + std::to_string(j + 1) + " outside";
        load[station[j]] += s.times[j];
        pos[j] = exit[j] ? 2 * m + 1 - station[j] : station[j];
    }
    for (const auto& [a, b] : s.arcs) {
        if (pos[a - 1] > pos[b - 1]) return "arc " + std::to_string(a) + "," + std::to_string(b) + " backwards";
    }
    for (int64_t k = 1; k <= m; ++k) {
        if (load[k] > c) return "station " + std::to_string(k) + " above c";
        if (n > 0 && std::count(station.begin(), station.end(), k) == 0) return "station " + std::to_string(k) + " empty";
    }
    return "";
}

// Up to 9 tasks, times 0..7, precedence from none to dense, often shaped as
// chains, out-trees or in-trees, where the U-line pays.
Small randomSmall(std::mt19937& rng) {
    Small s;
    const int n = std::uniform_int_distribution<int>(1, 9)(rng);
    const int shape = std::uniform_int_distribution<int>(0, 5)(rng);
    std::uniform_int_distribution<int> time(0, 7);
    for (int j = 0; j < n; ++j) s.times.push_back(std::max(0, time(rng) - (shape == 3 ? 1 : 0)));
    const double density = shape == 0 ? 0.0 : shape == 1 ? 0.2 : 0.5;
    std::bernoulli_distribution arc(density);
    for (int i = 1; i < n; ++i) {
        if (shape == 3) {
            s.arcs.emplace_back(i, i + 1);  // a chain
            continue;
        }
        if (shape == 4) {
            s.arcs.emplace_back(std::uniform_int_distribution<int>(1, i)(rng), i + 1);  // an out-tree
            continue;
        }
        if (shape == 5) {
            s.arcs.emplace_back(i, std::uniform_int_distribution<int>(i + 1, n)(rng));  // an in-tree
            continue;
        }
        for (int j = i + 1; j <= n; ++j) {
            if (arc(rng)) s.arcs.emplace_back(i, j);
        }
    }
    return s;
}

std::string describe(const Small& s) {
    std::string text = "times";
    for (const int64_t t : s.times) text += " " + std::to_string(t);
    text += " arcs";
    for (const auto& [i, j] : s.arcs) text += " " + std::to_string(i) + "," + std::to_string(j);
    return text;
}

std::shared_ptr<const karven::Problem> problemOf(const Small& s) {
    std::string error;
    auto problem = karven::makeProblem(s.times, zeroBasedArcs(s.arcs), error);
    EXPECT_TRUE(problem) << error;
    return problem;
}

TEST(ULine, TypeOneMatchesTheBruteForceAndNeverExceedsTheStraightLine) {
    std::mt19937 rng(20);
    int saved = 0;
    for (int trial = 0; trial < 600; ++trial) {
        const Small s = randomSmall(rng);
        const int64_t tmax = *std::max_element(s.times.begin(), s.times.end());
        const int64_t c = std::max<int64_t>(1, tmax) + std::uniform_int_distribution<int>(0, 8)(rng);
        SCOPED_TRACE("trial " + std::to_string(trial) + " c " + std::to_string(c) + " " + describe(s));
        const auto problem = problemOf(s);
        ASSERT_TRUE(problem);
        karven::SolveOptions options;
        options.cycleTime = c;
        options.uLine = true;
        options.memoryBytes = 1 << 20;
        const karven::SolveResult result = karven::solve(*problem, options);
        ASSERT_EQ(result.status, karven::Status::Optimal);
        const int64_t expected = bruteOptimum(s, c);
        EXPECT_EQ(result.stations, expected);
        EXPECT_EQ(positionFault(s, c, result.assignment, result.exitLeg, result.stations), "");
        EXPECT_TRUE(karven::checkULineSolution(*problem, c, result.assignment, result.exitLeg, result.stations).empty());
        std::vector<int> times(s.times.begin(), s.times.end());
        const int straight = optimalStationCount(static_cast<int>(c), times, s.arcs);
        EXPECT_LE(expected, straight);
        saved += straight - static_cast<int>(expected);
        // Asked for fewer stations than the optimum: proven infeasible.
        if (expected > 1) {
            options.upperBound = expected - 1;
            EXPECT_EQ(karven::solve(*problem, options).status, karven::Status::Infeasible);
        }
        // The search alone, without the bounds and lines before it, finds
        // a line of the optimum and refutes one station less.
        const karven::Prepared prepared = karven::prepare(*problem, c, false, 1);
        karven::Memo memo(prepared.words, 1 << 20);
        karven::ULineSearch search(prepared, memo, std::chrono::steady_clock::time_point::max(), nullptr);
        EXPECT_EQ(search.run(expected), expected);
        EXPECT_EQ(positionFault(s, c, search.solution().station, search.solution().exitLeg, expected), "");
        if (expected > 1) {
            EXPECT_GT(search.run(expected - 1), expected - 1);
        }
    }
    EXPECT_GT(saved, 10);  // the instances include lines where the U-line pays
}

// A line where only the U pays: 5 -> 8 -> 2 -> 5 with c = 10 needs three
// straight stations, two on a U (the first and the last task share one).
TEST(ULine, TheFirstAndTheLastTaskShareAStation) {
    const Small s{{5, 8, 2, 5}, {{1, 2}, {2, 3}, {3, 4}}};
    const auto problem = problemOf(s);
    karven::SolveOptions options;
    options.cycleTime = 10;
    EXPECT_EQ(karven::solve(*problem, options).stations, 3);
    options.uLine = true;
    const karven::SolveResult result = karven::solve(*problem, options);
    EXPECT_EQ(result.status, karven::Status::Optimal);
    EXPECT_EQ(result.stations, 2);
    EXPECT_EQ(result.assignment[0], result.assignment[3]);
    EXPECT_NE(result.exitLeg[0], result.exitLeg[3]);
    EXPECT_EQ(positionFault(s, 10, result.assignment, result.exitLeg, 2), "");
}

// Type 2: the smallest c with a U-line of at most M stations, by bisection
// over the brute force (its count never rises with c).
TEST(ULine, TypeTwoMatchesTheBruteForce) {
    std::mt19937 rng(22);
    for (int trial = 0; trial < 120; ++trial) {
        const Small s = randomSmall(rng);
        const int64_t n = static_cast<int64_t>(s.times.size());
        const int64_t stations = std::uniform_int_distribution<int64_t>(1, n + 1)(rng);
        SCOPED_TRACE("trial " + std::to_string(trial) + " M " + std::to_string(stations) + " " + describe(s));
        const auto problem = problemOf(s);
        ASSERT_TRUE(problem);
        int64_t lo = std::max<int64_t>(1, *std::max_element(s.times.begin(), s.times.end()));
        int64_t hi = std::max<int64_t>(lo, std::accumulate(s.times.begin(), s.times.end(), int64_t{0}));
        while (lo < hi) {
            const int64_t mid = lo + (hi - lo) / 2;
            if (BruteForce(s, mid, stations).fits()) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        karven::SolveOptions options;
        options.uLine = true;
        options.memoryBytes = 1 << 20;
        const karven::SolveResult result = karven::solveStations(*problem, stations, options);
        ASSERT_EQ(result.status, karven::Status::Optimal);
        EXPECT_EQ(result.cycleTime, lo);
        // spread over every station (one per task when there are fewer tasks)
        EXPECT_EQ(result.stations, std::min(stations, n));
        EXPECT_EQ(positionFault(s, lo, result.assignment, result.exitLeg, result.stations), "");
    }
}

// The check: hand-made U-lines of the chain 1 -> 2 -> 3 and of 4 alone,
// times 4 each, c = 10, two stations (positions 1, 2 entry; 3, 4 exit).
TEST(ULine, TheCheckRejectsWhatRunsBackwardsAlongTheU) {
    ProblemData data;
    data.times = {4, 4, 4, 4};
    data.arcs = {{1, 2}, {2, 3}, {1, 2}};
    struct Case {
        const char* what;
        std::vector<int64_t> station;
        std::vector<uint8_t> exit;
        int64_t stations;
        std::vector<std::string> faults;
    };
    const Case cases[] = {
        {"entry, entry, exit of the inner station", {1, 2, 2, 1}, {0, 0, 1, 0}, 2, {}},
        {"the chain around the U: 1 entry, 2 and 3 on the exit leg inside out", {1, 2, 1, 2}, {0, 1, 1, 0}, 2, {}},
        {"the exit leg of a station before the entry leg of the same one",
         {1, 1, 2, 2},
         {1, 0, 0, 0},
         2,
         {"task 1 in station 1 (exit leg) precedes task 2 in station 1 (entry leg)"}},
        {"entry and exit of one station, then an outer exit", {2, 2, 1, 1}, {0, 1, 1, 0}, 2, {}},
        {"an outer exit before an inner exit", {2, 1, 2, 1}, {0, 1, 1, 0}, 2,
         {"task 2 in station 1 (exit leg) precedes task 3 in station 2 (exit leg)"}},
        {"a station above c", {1, 1, 1, 2}, {0, 0, 0, 0}, 2, {"station 1 has time 12 above c = 10"}},
        {"an empty station", {1, 1, 3, 3}, {0, 0, 1, 0}, 3, {"station 2 holds no task"}},
        {"a leg other than 0 or 1", {1, 1, 2, 2}, {0, 0, 2, 0}, 2, {"task 3 has leg 2, neither 0 (entry) nor 1 (exit)"}},
        {"a station outside", {1, 1, 2, 0}, {0, 0, 0, 0}, 2, {"task 4 is in station 0, outside 1 to 2"}},
        {"legs missing", {1, 1, 2, 2}, {0, 0, 0}, 2, {"3 legs given for 4 tasks"}},
        {"stations missing", {1, 1, 2}, {0, 0, 0, 0}, 2, {"3 stations given for 4 tasks"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(checkULineAssignment(data, 10, row.station, row.exit, row.stations), row.faults);
    }
}

TEST(ULineCli, LegsInTheJsonTheSolutionAndThePicture) {
    const std::string dir = makeScratchDir();
    const std::vector<int> times = {5, 8, 2, 5};
    const std::vector<std::pair<int, int>> arcs = {{1, 2}, {2, 3}, {3, 4}};
    writeTextFile(dir + "/chain.alb", taggedProblemText(10, times, arcs));
    const std::string karven = KARVEN_SOLVER_BINARY;
    const ToolResult run =
        runTool(karven, {"--u-line", "-q", "chain.alb", "--json", "u.json", "--solution", "u.sol", "--svg", "u.svg"},
                dir, 60);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const Json json = Json::parse(readTextFile(dir + "/u.json"));
    EXPECT_EQ(json["line"], "u");
    EXPECT_EQ(json["status"], "optimal");
    EXPECT_EQ(json["stations"], 2);
    EXPECT_EQ(json["options"]["u_line"], true);
    const std::vector<int64_t> station = json["assignment"].get<std::vector<int64_t>>();
    std::vector<uint8_t> exit;
    for (const Json& leg : json["legs"]) exit.push_back(leg == "exit" ? 1 : 0);
    const Small s{{5, 8, 2, 5}, {{1, 2}, {2, 3}, {3, 4}}};
    EXPECT_EQ(positionFault(s, 10, station, exit, 2), "");
    // one line per station: the entry leg, a bar, the exit leg
    const std::vector<std::string> lines = splitLines(readTextFile(dir + "/u.sol"));
    ASSERT_EQ(lines.size(), 2u);
    const bool firstHoldsTask1 = station[0] == 1;
    EXPECT_EQ(lines[firstHoldsTask1 ? 0 : 1].substr(2), "10\t1 | 4");
    EXPECT_EQ(lines[firstHoldsTask1 ? 1 : 0].substr(2), "10\t2 3 |");
    const std::string svg = readTextFile(dir + "/u.svg");
    EXPECT_NE(svg.find("data-task=\"4\" data-leg=\"exit\""), std::string::npos);
    EXPECT_NE(svg.find("data-task=\"1\" data-leg=\"entry\""), std::string::npos);
    // type 2: the four tasks on one station need c = 20; on two, 10
    const ToolResult two = runTool(karven, {"--u-line", "-q", "--stations", "2", "chain.alb", "--json", "t.json"}, dir, 60);
    ASSERT_EQ(two.exitStatus, 0) << two.err;
    const Json typeTwo = Json::parse(readTextFile(dir + "/t.json"));
    EXPECT_EQ(typeTwo["cycle_time"], 10);
    EXPECT_EQ(typeTwo["line"], "u");
    // a straight run says nothing of legs
    const ToolResult straight = runTool(karven, {"-q", "chain.alb", "--json", "s.json"}, dir, 60);
    ASSERT_EQ(straight.exitStatus, 0) << straight.err;
    const Json plain = Json::parse(readTextFile(dir + "/s.json"));
    EXPECT_FALSE(plain.contains("legs"));
    EXPECT_EQ(plain["stations"], 3);
    // a results line records straight lines only
    const ToolResult refused = runTool(karven, {"--u-line", "chain.alb", "--results", "r.out"}, dir, 60);
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_NE(refused.err.find("--u-line"), std::string::npos) << refused.err;
}

}  // namespace
