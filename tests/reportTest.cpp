// The final report: the summary lines, the results file line of solved,
// timed-out and failed runs, appending from several runs, and the solution
// check's messages. The runs go through the real binary; the check's order
// and station-time faults cannot be provoked through it, so checkSolution
// is also called directly on instance tables set up as preprocessing leaves them.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "driver/report.h"
#include "runProgram.h"
#include "testSupport.h"

namespace {

const std::string resultsName = "KRV1 for SALBP-1.out";
const std::string fileName = "p.in2";
const std::string featureCodes = "BiRJ+PC-Pf+IT+2+3+4+6+7+LB2367ReTM+DB-";

const std::vector<int> demoTimes{5, 3, 6, 2};
const std::vector<std::pair<int, int>> demoArcs{{1, 2}, {1, 3}, {2, 4}, {3, 4}};

struct ProgramRun {
    RunResult result;
    std::string dir;
    std::vector<std::string> lines;
    std::string results;  // the whole results file
};

ProgramRun runIn(const std::string& dir, const std::string& problem, const std::vector<std::string>& args) {
    ProgramRun run;
    run.dir = dir;
    writeTextFile(dir + "/" + fileName, problem);
    run.result = runKarvenWithin(args, "", dir, 120);
    run.lines = splitLines(run.result.out);
    run.results = readTextFile(dir + "/" + resultsName);
    return run;
}

ProgramRun runFresh(const std::string& problem, const std::vector<std::string>& args) { return runIn(makeScratchDir(), problem, args); }

// The seconds of the "Time in sec: " line; fails unless it has exactly four decimals.
std::string consoleSeconds(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        if (line.rfind("Time in sec: ", 0) != 0) continue;
        const std::string value = line.substr(13);
        EXPECT_TRUE(std::regex_match(value, std::regex("[0-9]+\\.[0-9]{4}"))) << line;
        return value;
    }
    ADD_FAILURE() << "no \"Time in sec: \" line";
    return "";
}

long long consoleNodes(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        if (line.rfind("B&B nodes:   ", 0) != 0) continue;
        EXPECT_TRUE(std::regex_match(line, std::regex("B&B nodes:   [ 0-9]{9}[0-9]"))) << line;
        return std::stoll(line.substr(13));
    }
    ADD_FAILURE() << "no \"B&B nodes:   \" line";
    return -1;
}

std::string withComma(std::string seconds) {
    const size_t point = seconds.find('.');
    if (point != std::string::npos) seconds[point] = ',';
    return seconds;
}

std::string width7(long long value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%7lld", value);
    return buffer;
}

// The single results line, checked for its CR LF end and stripped of it.
std::string onlyLine(const std::string& results) {
    EXPECT_GE(results.size(), 2u);
    EXPECT_EQ(results.substr(results.size() >= 2 ? results.size() - 2 : 0), "\r\n");
    const std::string line = results.substr(0, results.size() >= 2 ? results.size() - 2 : 0);
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "one line expected";
    return line;
}

std::string join(const std::vector<std::string>& fields) {
    std::string line;
    for (size_t k = 0; k < fields.size(); ++k) line += (k ? "\t" : "") + fields[k];
    return line;
}

// The demo instance with c = 10 proves 2 stations: the root bound is
// ceil(16/10) = 2 and {1,2},{3,4} is its only two-station solution.
TEST(ReportSolved, SummaryAndResultsLine) {
    const ProgramRun run = runFresh(problemText(demoTimes, demoArcs), {fileName, "10"});
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.err;
    const size_t n = run.lines.size();
    ASSERT_GE(n, 5u);
    EXPECT_EQ(run.lines[n - 5], "");
    EXPECT_EQ(run.lines[n - 4], "");
    EXPECT_EQ(run.lines[n - 3], "Minimal number of stations: 2");
    const std::string seconds = consoleSeconds(run.lines);
    const long long nodes = consoleNodes(run.lines);
    EXPECT_GE(nodes, 1);

    const std::string expected = join({fileName, "10", "2", withComma(seconds), width7(nodes), "2", "2", "2", "2", "2", "2",
                                       "2", "Task assignments:", "1", "1", "2", "2"});
    EXPECT_EQ(onlyLine(run.results), expected);
}

TEST(ReportSolved, SecondRunAppendsSecondLine) {
    const std::string dir = makeScratchDir();
    const ProgramRun first = runIn(dir, problemText(demoTimes, demoArcs), {fileName, "10"});
    ASSERT_EQ(first.result.exitStatus, 0);
    const ProgramRun second = runIn(dir, problemText({8, 3, 5}, {{1, 2}}), {fileName, "10"});
    ASSERT_EQ(second.result.exitStatus, 0);
    ASSERT_EQ(second.results.substr(0, first.results.size()), first.results);
    const std::string added = second.results.substr(first.results.size());
    const std::vector<std::string> fields = splitFields(onlyLine(added));
    ASSERT_EQ(fields.size(), 16u) << added;
    // 8 is raised to 10 and must stand alone; 3 and 5 share the second station
    EXPECT_EQ(join({fields[0], fields[1], fields[2], fields[13], fields[14], fields[15]}),
              join({fileName, "10", "2", "1", "2", "2"}));
}

// 6, 6, 6 with c = 10 are raised to 10 and need three stations; with the
// starting bound 2 the search stores nothing, no solution of two stations
// exists, and the check fails on task 1 at station 0.
TEST(ReportFailedCheck, MessagesAndInfeasibleLine) {
    const ProgramRun run = runFresh(problemText({6, 6, 6}, {}), {fileName, "10", "0", "0", "2"});
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.err;
    const std::string head = statisticsBlock(fileName, 10, 3, " 0.00", 30, 10, 6) + "LB0:    3\nUB:     2\n";
    EXPECT_EQ(run.result.out.substr(0, head.size()), head) << run.result.out;
    const size_t n = run.lines.size();
    ASSERT_GE(n, 17u) << run.result.out;
    EXPECT_EQ(run.lines[n - 7], "");
    EXPECT_EQ(run.lines[n - 6], "");
    EXPECT_EQ(run.lines[n - 5], "Minimal number of stations: 2");
    EXPECT_EQ(run.lines[n - 2], "Task 1 is not assigned correctly to station 0 !");
    EXPECT_EQ(run.lines[n - 1], "Solution infeasible!");
    consoleSeconds(run.lines);
    consoleNodes(run.lines);
    EXPECT_EQ(run.results, fileName + "\t10\t2\tINFEASIBLE!\t" + featureCodes + "\r\n");
}

// A negative limit puts the deadline before the start: the root activation
// counts itself, finds the deadline passed and the search ends at once. In
// both instances every task of time c needs its own station and the short
// tasks pair up, so the capacity bound is optimal and is the root bound; the
// formula lies above n, so the trivial solution (task j at station j) is
// what the search leaves. The checkpoints show the bound in width 3.
//   10, 10, 10, 1, 1: tsum 32, LB 4, A = int(64/11+1) = 6 > 5: UB 5.
//   116 x 10 and 14 x 5: tsum 1230, LB 123, A = int(2460/11+1) = 224 > 130: UB 130.
TEST(ReportTimeOut, NegativeLimitStopsAtFirstNode) {
    struct Row {
        std::vector<int> times;
        int lb0, ub;
        std::string statistics, checkpoint;
    };
    std::vector<int> large(116, 10);
    large.insert(large.end(), 14, 5);
    const std::vector<Row> rows = {
        {{10, 10, 10, 1, 1}, 4, 5, statisticsBlock(fileName, 10, 5, " 0.00", 32, 10, 1), "[  4,5]"},
        {large, 123, 130, statisticsBlock(fileName, 10, 130, " 0.00", 1230, 10, 5), "[123,130]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ub);
        const ProgramRun run = runFresh(problemText(row.times, {}), {fileName, "10", "-1"});
        ASSERT_EQ(run.result.exitStatus, 0) << run.result.err;
        const std::string seconds = consoleSeconds(run.lines);
        char bounds[64];
        std::snprintf(bounds, sizeof bounds, "LB0: %4d\nUB: %5d\n", row.lb0, row.ub);
        const std::string expected = row.statistics + bounds + "\n\nTIME OUT!\nBest number of stations found: " +
                                     std::to_string(row.ub) + "\nTime in sec: " + seconds + "\nB&B nodes:            1\n";
        EXPECT_EQ(run.result.out, expected);
        char pair[32];
        std::snprintf(pair, sizeof pair, "[%d,%d]", row.lb0, row.ub);
        std::vector<std::string> fields = {fileName, "10", pair, withComma(seconds), "      1"};
        for (int k = 0; k < 7; ++k) fields.push_back(row.checkpoint);
        fields.push_back("Task assignments:");
        for (size_t j = 1; j <= row.times.size(); ++j) fields.push_back(std::to_string(j));
        EXPECT_EQ(onlyLine(run.results), join(fields));
    }
}

// A timed-out run writes the bracketed pair even when both bounds agree. The
// demo instance has no stored solution when the search stops (formula UB 3,
// n = 4), so the fallback first-fit solution {1,2},{3,4} is stored with 2
// stations, equal to the root bound 2.
TEST(ReportTimeOut, BracketsEvenWhenBoundsAgree) {
    const ProgramRun run = runFresh(problemText(demoTimes, demoArcs), {fileName, "10", "-1e3"});
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.err;
    const std::string seconds = consoleSeconds(run.lines);
    const std::string expected = statisticsBlock(fileName, 10, 4, " 0.83", 16, 6, 2) +
                                 "LB0:    2\nUB:     3\n\n\nTIME OUT!\nBest number of stations found: 2\n"
                                 "Time in sec: " + seconds + "\nB&B nodes:            1\n";
    EXPECT_EQ(run.result.out, expected);
    EXPECT_EQ(onlyLine(run.results), join({fileName, "10", "[2,2]", withComma(seconds), "      1", "2", "2", "2", "2", "2",
                                           "2", "2", "Task assignments:", "1", "1", "2", "2"}));
}

// When the starting upper bound is itself minimal and lies above the root's
// bound, the search stores nothing; the report must still end with a valid
// solution of that many stations. Five tasks of 4 with c = 10: the capacity
// bound is 2, but at most two tasks fit into a station, so 3 is optimal;
// A = int(40/11+1) = 4, B = int(20/7+1) = 3: the formula gives 3. The fourth
// argument 2 replaces the root bound, the fifth gives 3 directly.
TEST(ReportSolved, StartingBoundThatIsOptimalStillGivesCheckedSolution) {
    const std::vector<int> times{4, 4, 4, 4, 4};
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{fileName, "10"}, std::vector<std::string>{fileName, "10", "0", "2"},
          std::vector<std::string>{fileName, "10", "0", "2", "3"}}) {
        SCOPED_TRACE(args.size());
        const ProgramRun run = runFresh(problemText(times, {}), args);
        ASSERT_EQ(run.result.exitStatus, 0) << run.result.err;
        EXPECT_NE(run.result.out.find("\nMinimal number of stations: 3\n"), std::string::npos) << run.result.out;
        EXPECT_EQ(run.result.out.find("Solution infeasible!"), std::string::npos) << run.result.out;
        const std::vector<std::string> fields = splitFields(onlyLine(run.results));
        ASSERT_EQ(fields.size(), 18u) << run.results;
        std::vector<int> stations;
        for (size_t k = 13; k < fields.size(); ++k) stations.push_back(std::stoi(fields[k]));
        EXPECT_EQ(solutionFault(10, times, {}, stations, 3), "");
    }
}

// 50 runs started at once in one folder append 50 whole lines: each line
// complete, none split or mixed with another.
TEST(ReportResultsFile, ConcurrentRunsAppendIntactLines) {
    const int n = 300;
    const std::string dir = makeScratchDir();
    writeTextFile(dir + "/" + fileName, problemText(std::vector<int>(n, 1), {}));
    const std::vector<int> statuses = runKarvenConcurrently({fileName, "1000"}, dir, 50);
    for (size_t k = 0; k < statuses.size(); ++k) EXPECT_EQ(statuses[k], 0) << "run " << k;
    const std::string results = readTextFile(dir + "/" + resultsName);
    const std::vector<std::string> lines = splitLines(results);
    ASSERT_EQ(lines.size(), 50u);
    EXPECT_EQ(results.back(), '\n');
    for (const std::string& line : lines) {
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.back(), '\r');
        const std::vector<std::string> fields = splitFields(line.substr(0, line.size() - 1));
        ASSERT_EQ(fields.size(), static_cast<size_t>(13 + n)) << line.substr(0, 120);
        EXPECT_EQ(fields[0], fileName);
        EXPECT_EQ(fields[1], "1000");
        EXPECT_EQ(fields[2], "1");
        EXPECT_TRUE(std::regex_match(fields[3], std::regex("[0-9]+,[0-9]{4}"))) << fields[3];
        for (int k = 5; k <= 11; ++k) EXPECT_EQ(fields[k], "1");
        EXPECT_EQ(fields[12], "Task assignments:");
        for (int k = 13; k < 13 + n; ++k) EXPECT_EQ(fields[k], "1");
    }
}

// A results file that cannot be opened for appending is an output error:
// the summary is already on the console, exit status 1.
TEST(ReportResultsFile, UnwritableResultsFileIsAnError) {
    const std::string dir = makeScratchDir();
    ASSERT_EQ(system(("mkdir '" + dir + "/" + resultsName + "'").c_str()), 0);
    const ProgramRun run = runIn(dir, problemText(demoTimes, demoArcs), {fileName, "10"});
    EXPECT_EQ(run.result.exitStatus, 1);
    // one error report naming the results file, and nothing else
    const std::vector<std::string> errors = splitLines(run.result.err);
    ASSERT_EQ(errors.size(), 1u) << run.result.err;
    EXPECT_NE(errors[0].find(resultsName), std::string::npos) << errors[0];
    const size_t n = run.lines.size();
    ASSERT_GE(n, 3u);
    EXPECT_EQ(run.lines[n - 3], "Minimal number of stations: 2");
    consoleSeconds(run.lines);
    consoleNodes(run.lines);
}

// ---- the solution check on tables set up as preprocessing leaves them

struct CheckCase {
    const char* label;
    std::vector<int> times;
    std::vector<std::pair<int, int>> arcs;
    std::vector<uint8_t> stations;  // task 1..n
    int m;
    bool valid;
    std::string message;
};

const std::vector<CheckCase> checkCases = {
    {"Valid", demoTimes, demoArcs, {1, 1, 2, 2}, 2, true, ""},
    {"StationZero", demoTimes, demoArcs, {1, 1, 0, 2}, 2, false, "Task 3 is not assigned correctly to station 0 !\n"},
    {"StationAboveCount", demoTimes, demoArcs, {1, 3, 2, 2}, 2, false, "Task 2 is not assigned correctly to station 3 !\n"},
    // the order fault of (1,2) comes after the assignment fault of task 4
    {"AssignmentBeforeOrder", demoTimes, demoArcs, {2, 1, 2, 0}, 2, false,
     "Task 4 is not assigned correctly to station 0 !\n"},
    {"SuccessorEarlier", demoTimes, demoArcs, {2, 1, 2, 2}, 2, false, "Order not correct: (1,2)\n"},
    // (1,2) and (1,3) fine, (2,4) runs backwards; station 2 holds 5+3+6 = 14 > 10 as well
    {"OrderBeforeStationTime", demoTimes, demoArcs, {2, 2, 2, 1}, 2, false, "Order not correct: (2,4)\n"},
    {"StationTimeAboveCycle", demoTimes, demoArcs, {1, 1, 1, 2}, 2, false,
     "Station time 14 of station 1 larger than cycle time\n"},
    // 8 + 3 > 10: task 1 counts with 10, so station 1 holds 13 (not 11)
    {"RaisedTimeCounts", {8, 3, 5}, {}, {1, 1, 2}, 2, false, "Station time 13 of station 1 larger than cycle time\n"},
};

void PrintTo(const CheckCase& row, std::ostream* os) { *os << row.label; }

class ReportCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ReportCheck, FirstFaultReported) {
    const CheckCase& row = GetParam();
    setUpInstance(10, row.times, row.arcs);
    uint8_t solution[tableSize] = {};
    for (size_t j = 0; j < row.stations.size(); ++j) solution[j + 1] = row.stations[j];
    ::testing::internal::CaptureStdout();
    const bool valid = checkSolution(solution, row.m, 10);
    std::fflush(stdout);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(valid, row.valid);
    EXPECT_EQ(printed, row.message);
    resetAll();
}

INSTANTIATE_TEST_SUITE_P(Report, ReportCheck, ::testing::ValuesIn(checkCases),
                         [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.label); });

}  // namespace
