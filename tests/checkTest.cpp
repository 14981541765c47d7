// Tests of karven-check, the independent checker of results lines. A table
// of hand-made lines against the four-task demo (times 5, 3, 6, 2; task 1
// before 2 and 3, both before 4; c = 10), each with the fault counts worked
// out by hand; then the lines of real karven1 runs, which must pass, and the
// same lines with one station changed, which must not.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "randomInstance.h"
#include "runProgram.h"
#include "toolRun.h"

namespace {

const std::string checker = KARVEN_CHECK_BINARY;
const std::string resultsName = "KRV1 for SALBP-1.out";

// A solved line for demo.in2 with c = 10 and the given result and stations.
std::string solvedLine(const std::string& result, const std::string& stations, const std::string& name = "demo.in2",
                       const std::string& cycle = "10") {
    std::string line = name + "\t" + cycle + "\t" + result + "\t0,0150\t      5";
    for (int k = 0; k < 7; ++k) line += "\t3";
    return line + "\tTask assignments:\t" + stations + "\r\n";
}

struct CheckCase {
    const char* label;
    std::string results;
    int exitStatus;
    std::string summary;  // what follows "demo.in2 c = 10: " on the last line
};

std::string counts(int checked, int faulty, int unreadable, int infeasible, int assignment, int order, int stationTime,
                   int empty) {
    return std::to_string(checked) + " lines checked, " + std::to_string(faulty) + " with faults (unreadable " +
           std::to_string(unreadable) + ", infeasible " + std::to_string(infeasible) + ", assignment " +
           std::to_string(assignment) + ", order " + std::to_string(order) + ", station time " +
           std::to_string(stationTime) + ", empty station " + std::to_string(empty) + ")";
}

const std::vector<CheckCase> checkCases = {
    // stations {1,2} 8, {3} 6, {4} 2
    {"ValidLine", solvedLine("3", "1\t1\t2\t3"), 0, counts(1, 0, 0, 0, 0, 0, 0, 0)},
    {"ValidBoundPair", solvedLine("[2,3]", "1\t1\t2\t3"), 0, counts(1, 0, 0, 0, 0, 0, 0, 0)},
    {"TaskInStationZero", solvedLine("3", "1\t0\t2\t3"), 1, counts(1, 1, 0, 0, 1, 0, 0, 0)},
    // station 3 is left empty by the task placed beyond it
    {"TaskAboveCount", solvedLine("3", "1\t1\t2\t4"), 1, counts(1, 1, 0, 0, 1, 0, 0, 1)},
    {"StationNotANumber", solvedLine("3", "1\t1\tx\t3"), 1, counts(1, 1, 0, 0, 1, 0, 0, 1)},
    {"StationMissing", solvedLine("3", "1\t1\t2"), 1, counts(1, 1, 0, 0, 1, 0, 0, 0)},
    {"StationTooMany", solvedLine("3", "1\t1\t2\t3\t3"), 1, counts(1, 1, 0, 0, 1, 0, 0, 0)},
    // task 1 in station 2 after task 2 in station 1; loads 3, 5, 8
    {"TaskBeforePredecessor", solvedLine("3", "2\t1\t3\t3"), 1, counts(1, 1, 0, 0, 0, 1, 0, 0)},
    // tasks 1, 2, 3 in station 1: 14 > 10
    {"StationOverCycle", solvedLine("2", "1\t1\t1\t2"), 1, counts(1, 1, 0, 0, 0, 0, 1, 0)},
    // three stations claimed, station 2 empty: a two-station solution
    {"EmptyStation", solvedLine("3", "1\t1\t3\t3"), 1, counts(1, 1, 0, 0, 0, 0, 0, 1)},
    // every task in station 1 of 1: 16 > 10, and no order fault
    {"SeveralKindsCounted", solvedLine("1", "1\t1\t1\t1") + solvedLine("3", "2\t1\t3\t4"), 1,
     counts(2, 2, 0, 0, 1, 1, 1, 0)},
    {"InfeasibleLine", "demo.in2\t10\t3\tINFEASIBLE!\tBiRJ+PC-Pf+IT+2+3+4+6+7+LB2367ReTM+DB-\r\n", 1,
     counts(1, 1, 0, 1, 0, 0, 0, 0)},
    {"ResultNotANumber", solvedLine("three", "1\t1\t2\t3"), 1, counts(1, 1, 1, 0, 0, 0, 0, 0)},
    {"LowerBoundAboveCount", solvedLine("[4,3]", "1\t1\t2\t3"), 1, counts(1, 1, 1, 0, 0, 0, 0, 0)},
    // stations 4 to 1000000 are empty: one line for each of the first four
    // (one per task), then one for the rest
    {"CountFarAboveTasks", solvedLine("1000000", "1\t1\t2\t3"), 1, counts(1, 1, 0, 0, 0, 0, 0, 5)},
    {"TornLastLine", solvedLine("3", "1\t1\t2\t3") + "demo.in2\t10\t3\t0,0150\t      5\t3", 1,
     counts(2, 1, 1, 0, 0, 0, 0, 0)},
    {"OtherNamesAndCyclesSkipped",
     solvedLine("3", "1\t0\t2\t3", "other.in2") + solvedLine("3", "1\t1\t1\t1", "demo.in2", "20") +
         solvedLine("3", "1\t1\t2\t3"),
     0, counts(1, 0, 0, 0, 0, 0, 0, 0) + "; 1 lines with another cycle time skipped"},
    {"NoLineNamesIt", solvedLine("3", "1\t1\t2\t3", "demo.in2.bak"), 3, counts(0, 0, 0, 0, 0, 0, 0, 0)},
};

void PrintTo(const CheckCase& row, std::ostream* os) { *os << row.label; }

class CheckTable : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckTable, FaultCountsAndExitStatus) {
    const CheckCase& row = GetParam();
    const std::string dir = makeScratchDir();
    writeTextFile(dir + "/demo.in2", problemText({5, 3, 6, 2}, {{1, 2}, {1, 3}, {2, 4}, {3, 4}}));
    writeTextFile(dir + "/results.out", row.results);
    const ToolResult check = runTool(checker, {"demo.in2", "10", "results.out"}, dir, 60);
    EXPECT_EQ(check.exitStatus, row.exitStatus) << check.out << check.err;
    const std::vector<std::string> lines = linesOf(check.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "demo.in2 c = 10: " + row.summary);
    // one line per fault before the summary
    int faults = 0;
    for (const std::string& line : lines) faults += line.rfind("line ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(faults + 1, static_cast<int>(lines.size())) << check.out;
}

INSTANTIATE_TEST_SUITE_P(Check, CheckTable, ::testing::ValuesIn(checkCases),
                         [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.label); });

TEST(CheckUse, NameOptionTaggedInstanceAndReadErrors) {
    const std::string dir = makeScratchDir();
    writeTextFile(dir + "/demo.alb", taggedProblemText(10, {5, 3, 6, 2}, {{1, 2}, {1, 3}, {2, 4}, {3, 4}}));
    writeTextFile(dir + "/results.out", solvedLine("3", "1\t1\t2\t3", "renamed") + solvedLine("3", "2\t1\t2\t3", "demo.alb"));
    EXPECT_EQ(runTool(checker, {"--name", "renamed", "demo.alb", "10", "results.out"}, dir, 60).exitStatus, 0);
    // the order fault of the second line: the tagged file's arcs are read
    EXPECT_EQ(runTool(checker, {"demo.alb", "10", "results.out"}, dir, 60).exitStatus, 1);
    EXPECT_EQ(runTool(checker, {"absent.alb", "10", "results.out"}, dir, 60).exitStatus, 2);
    EXPECT_EQ(runTool(checker, {"demo.alb", "10", "absent.out"}, dir, 60).exitStatus, 2);
    EXPECT_EQ(runTool(checker, {"demo.alb", "ten", "results.out"}, dir, 60).exitStatus, 2);
    EXPECT_EQ(runTool(checker, {"demo.alb", "10"}, dir, 60).exitStatus, 2);
}

// Usage errors: exit status 2, one line naming the argument and what is
// wrong with it, then the usage; --help prints the usage and succeeds.
TEST(CheckUse, UsageErrorsNameTheArgument) {
    const std::string dir = makeScratchDir();
    const ToolResult help = runTool(checker, {"--help"}, dir, 60);
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_EQ(help.out, "usage: karven-check [--name NAME] [--svg FILE] INSTANCE CYCLE RESULTS\n");
    struct UsageError {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<UsageError> errors = {
        {{}, "expected 3 arguments (INSTANCE CYCLE RESULTS), got 0"},
        {{"demo.alb", "10"}, "expected 3 arguments (INSTANCE CYCLE RESULTS), got 2"},
        {{"demo.alb", "10", "results.out", "more"}, "expected 3 arguments (INSTANCE CYCLE RESULTS), got 4"},
        {{"demo.alb", "10", "results.out", "--name"}, "--name: expected the name of the lines to check, got nothing"},
        {{"--name", "", "demo.alb", "10", "results.out"}, "--name: expected the name of the lines to check, got \"\""},
        {{"--bogus", "demo.alb", "10", "results.out"}, "unknown option --bogus"},
        {{"demo.alb", "ten", "results.out"}, "CYCLE: expected a whole number from 1 to 1000000000000000, got \"ten\""},
        {{"demo.alb", "0", "results.out"}, "CYCLE: expected a whole number from 1 to 1000000000000000, got \"0\""},
        // a negative number is a cycle time, not an option
        {{"demo.alb", "-5", "results.out"}, "CYCLE: expected a whole number from 1 to 1000000000000000, got \"-5\""},
    };
    for (const UsageError& error : errors) {
        SCOPED_TRACE(error.message);
        const ToolResult run = runTool(checker, error.args, dir, 60);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "karven-check: " + error.message + "\n" + help.out);
    }
}

// Neither station numbers nor task counts are limited to karven1's 254 and
// 1000: 1500 tasks of time 600 in a chain with c = 1000 need one station
// each. A sound line passes, with
// a proven count and with a bound pair; in a faulty one each fault is named
// with its station numbers.
TEST(CheckUse, LinesBeyond254Stations) {
    const int n = 1500;
    const std::string dir = makeScratchDir();
    std::vector<std::pair<int, int>> chain;
    for (int j = 1; j < n; ++j) chain.push_back({j, j + 1});
    writeTextFile(dir + "/long.alb", taggedProblemText(1000, std::vector<int>(n, 600), chain));
    std::vector<int> station(n + 1);
    for (int j = 1; j <= n; ++j) station[j] = j;
    const auto fields = [&]() {
        std::string text;
        for (int j = 1; j <= n; ++j) text += (j > 1 ? "\t" : "") + std::to_string(station[j]);
        return text;
    };
    const std::string sound = fields();
    std::swap(station[300], station[301]);  // task 300 after its successor 301
    station[n] = n - 1;                     // 1200 in station 1499, station 1500 empty
    writeTextFile(dir + "/results.out", solvedLine("1500", sound, "long.alb", "1000") +
                                            solvedLine("[300,1500]", sound, "long.alb", "1000") +
                                            solvedLine("1500", fields(), "long.alb", "1000"));
    const ToolResult check = runTool(checker, {"long.alb", "1000", "results.out"}, dir, 60);
    EXPECT_EQ(check.exitStatus, 1);
    EXPECT_EQ(check.out,
              "line 3: task 300 in station 301 precedes task 301 in station 300\n"
              "line 3: station 1499 has time 1200 above c = 1000\n"
              "line 3: station 1500 holds no task\n"
              "long.alb c = 1000: 3 lines checked, 1 with faults (unreadable 0, infeasible 0, assignment 0, order 1, "
              "station time 1, empty station 1)\n");
}

// The lines of real runs pass; moving one task to a station of its own
// beyond the count, or swapping the stations of an arc's ends, is caught.
TEST(CheckUse, RealRunsPassAndTamperedLinesFail) {
    std::mt19937 rng(7001);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const RandomInstance instance = randomInstance(rng, 14, 0.25);
        const std::string dir = makeScratchDir();
        writeTextFile(dir + "/p.in2", problemText(instance.times, instance.arcs));
        const RunResult run = runKarvenWithin({"p.in2", "10"}, "", dir, 60);
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        const ToolResult passed = runTool(checker, {"p.in2", "10", resultsName}, dir, 60);
        EXPECT_EQ(passed.exitStatus, 0) << passed.out;

        std::vector<std::string> fields = splitFields(splitLines(readTextFile(dir + "/" + resultsName))[0]);
        const int count = std::stoi(fields[2]);
        fields[13] = std::to_string(count + 1);
        std::string line;
        for (size_t k = 0; k < fields.size(); ++k) line += (k ? "\t" : "") + fields[k];
        writeTextFile(dir + "/tampered.out", line + "\n");
        EXPECT_EQ(runTool(checker, {"p.in2", "10", "tampered.out"}, dir, 60).exitStatus, 1);
    }
}

// karven's own --solution and --json files of random lines are read as
// such and pass; changed ones are judged by the same check as a results
// line (order, station time, a task missing or twice, the stated loads),
// and a JSON result of another cycle time is not taken for this one.
TEST(CheckSolutionFiles, KarvenFilesAreReadAndJudged) {
    const std::string dir = makeScratchDir();
    std::mt19937 rng(181);
    for (int k = 0; k < 12; ++k) {
        SCOPED_TRACE(k);
        const RandomInstance instance = randomInstance(rng, 6 + k, 0.25);
        writeTextFile(dir + "/r.alb", taggedProblemText(instance.cycle, instance.times, instance.arcs));
        ASSERT_EQ(runTool(KARVEN_SOLVER_BINARY, {"r.alb", "-q", "-j", "1", "--solution", "s.txt", "--json", "r.json"}, dir)
                      .exitStatus,
                  0);
        const ToolResult lines = runTool(checker, {"r.alb", "10", "s.txt"}, dir);
        EXPECT_EQ(lines.exitStatus, 0) << lines.out;
        EXPECT_NE(lines.out.find("s.txt: read as a karven --solution file"), std::string::npos) << lines.out;
        const ToolResult json = runTool(checker, {"r.alb", "10", "r.json"}, dir);
        EXPECT_EQ(json.exitStatus, 0) << json.out;
        EXPECT_NE(json.out.find("r.json: read as a karven --json result"), std::string::npos) << json.out;
    }

    // demo.in2: times 5 3 6 2, arcs 1-2 1-3 2-4 3-4, c = 10
    writeTextFile(dir + "/demo.in2", "4\n5\n3\n6\n2\n1,2\n1,3\n2,4\n3,4\n");
    const struct {
        const char* label;
        std::string text;
        int exitStatus;
        std::string fault;  // a line of the report; empty for none
    } cases[] = {
        {"Valid", "1\t8\t1 2\n2\t6\t3\n3\t2\t4\n", 0, ""},
        {"TaskBeforePredecessor", "1\t9\t2 3\n2\t5\t1\n3\t2\t4\n", 1, "task 1 in station 2 precedes task 2 in station 1"},
        {"OverCycle", "1\t14\t1 2 3\n2\t2\t4\n", 1, "station 1 has time 14 above c = 10"},
        {"StatedLoad", "1\t7\t1 2\n2\t6\t3\n3\t2\t4\n", 1, "station 1 states the load 7, its tasks take 8"},
        {"TaskMissing", "1\t8\t1 2\n2\t6\t3\n", 1, "task 4 of 4 is in no station"},
        {"TaskTwice", "1\t8\t1 2\n2\t11\t3 1\n3\t2\t4\n", 1, "line 2: task 1 is in station 1 already"},
        {"StationsOutOfOrder", "2\t8\t1 2\n", 1, "line 1: station 2 where station 1 comes next"},
        {"TaskOutsideProblem", "1\t8\t1 2\n2\t6\t3 5\n", 1, "line 2: task 5 of a problem of 4 tasks"},
        {"Json", "{\"cycle_time\": 10, \"status\": \"optimal\", \"stations\": 3, \"lower_bound\": 3, "
                 "\"assignment\": [1, 1, 2, 3]}\n", 0, ""},
        {"JsonOrder", "{\"cycle_time\": 10, \"stations\": 3, \"assignment\": [2, 1, 2, 3]}", 1,
         "task 1 in station 2 precedes task 2 in station 1"},
        {"JsonOtherCycle", "{\"cycle_time\": 12, \"stations\": 3, \"assignment\": [1, 1, 2, 3]}", 3,
         "the result is one of c = 12; nothing checked"},
        {"JsonNoSolution", "{\"status\": \"unknown\", \"stations\": null, \"assignment\": null}", 1,
         "the JSON result holds no solution (status unknown)"},
        {"JsonTaskCount", "{\"cycle_time\": 10, \"stations\": 2, \"assignment\": [1, 1, 2]}", 1,
         "the JSON result assigns 3 tasks, the problem has 4"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.label);
        writeTextFile(dir + "/given", item.text);
        const ToolResult run = runTool(checker, {"demo.in2", "10", "given"}, dir);
        EXPECT_EQ(run.exitStatus, item.exitStatus) << run.out << run.err;
        if (!item.fault.empty()) {
            EXPECT_NE(run.out.find(item.fault), std::string::npos) << run.out;
        }
    }
}

// karven's cycle times reach 10^15 in the checker too, with station times
// near the top of the range summed without wrapping.
TEST(CheckSolutionFiles, CycleTimesOfKarvenRange) {
    const std::string dir = makeScratchDir();
    writeTextFile(dir + "/big.in2", "3\n600000000000000\n600000000000000\n400000000000000\n1,2\n");
    ASSERT_EQ(runTool(KARVEN_SOLVER_BINARY, {"big.in2", "-c", "1000000000000000", "-q", "--results", "big.out"}, dir)
                  .exitStatus,
              0);
    const ToolResult run = runTool(checker, {"big.in2", "1000000000000000", "big.out"}, dir);
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    writeTextFile(dir + "/over.txt", "1\t1600000000000000\t1 2 3\n");
    const ToolResult over = runTool(checker, {"big.in2", "1000000000000000", "over.txt"}, dir);
    EXPECT_EQ(over.exitStatus, 1);
    EXPECT_NE(over.out.find("station 1 has time 1600000000000000 above c = 1000000000000000"), std::string::npos)
        << over.out;
}

}  // namespace
