// End-to-end tests of the run driver: the statistics lines, the starting
// bounds, the prompts, the argument forms, the infeasibility stop and the
// station limit. Every expected line below is worked out by hand from the
// instance; the comments show the arithmetic.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "runProgram.h"

namespace {

const std::string resultsName = "KRV1 for SALBP-1.out";
const std::string fileName = "p.in2";
const std::string infeasible = "Infeasible cycle time: no solution!\n";
const std::string tooManyStations =
    "Too many stations !\nPlease start with a smaller upper bound on #stations !\n";

struct Problem {
    int cycle;
    std::vector<int> times;
    std::vector<std::pair<int, int>> arcs;
};

// Four tasks 5, 3, 6, 2; task 1 before 2 and 3, both before 4.
const Problem demo{10, {5, 3, 6, 2}, {{1, 2}, {1, 3}, {2, 4}, {3, 4}}};

std::vector<int> repeated(int count, int time) { return std::vector<int>(static_cast<size_t>(count), time); }

struct ProgramRun {
    RunResult result;
    std::string dir;
    std::vector<std::string> lines;
};

ProgramRun runOn(const Problem& problem, std::vector<std::string> extra, unsigned seconds = 120) {
    ProgramRun run;
    run.dir = makeScratchDir();
    writeTextFile(run.dir + "/" + fileName, problemText(problem.times, problem.arcs));
    std::vector<std::string> args{fileName, std::to_string(problem.cycle)};
    args.insert(args.end(), extra.begin(), extra.end());
    run.result = runKarvenWithin(args, "", run.dir, seconds);
    run.lines = splitLines(run.result.out);
    return run;
}

int valueOf(const std::string& line, const std::string& label) { return std::stoi(line.substr(label.size())); }

// Checks what follows the "UB: " line of a run that is expected to prove the
// optimum: the search lines (only "UB: " in width 5 and "LB0: " in width 4;
// the stored upper bounds fall strictly below the bound the search starts
// with and end at the optimum), then exactly two empty lines and the three
// summary lines; and the results line holds a valid solution with the
// optimal number of stations.
void expectSolved(const ProgramRun& run, const Problem& problem, size_t firstSearchLine, int searchStartUB, int optimum) {
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.err;
    EXPECT_EQ(run.result.err, "");
    const std::vector<std::string>& lines = run.lines;
    ASSERT_GE(lines.size(), firstSearchLine + 5) << run.result.out;
    const size_t summary = lines.size() - 5;
    int lastUB = searchStartUB;
    for (size_t k = firstSearchLine; k < summary; ++k) {
        if (std::regex_match(lines[k], std::regex("UB: [ 0-9]{4}[0-9]"))) {
            const int ub = valueOf(lines[k], "UB: ");
            EXPECT_LT(ub, lastUB) << "search line " << lines[k];
            lastUB = ub;
        } else {
            EXPECT_TRUE(std::regex_match(lines[k], std::regex("LB0: [ 0-9]{3}[0-9]"))) << "search line " << lines[k];
        }
    }
    if (optimum < searchStartUB) {
        EXPECT_EQ(lastUB, optimum) << "the optimum must be stored with a \"UB: \" line";
    }
    EXPECT_EQ(lines[summary], "");
    EXPECT_EQ(lines[summary + 1], "");
    EXPECT_EQ(lines[summary + 2], "Minimal number of stations: " + std::to_string(optimum));
    EXPECT_TRUE(std::regex_match(lines[summary + 3], std::regex("Time in sec: [0-9]+\\.[0-9]{4}"))) << lines[summary + 3];
    EXPECT_TRUE(std::regex_match(lines[summary + 4], std::regex("B&B nodes:   [ 0-9]{9}[0-9]"))) << lines[summary + 4];

    const std::vector<std::string> results = splitLines(readTextFile(run.dir + "/" + resultsName));
    ASSERT_EQ(results.size(), 1u);
    const std::vector<std::string> fields = splitFields(results[0]);
    ASSERT_EQ(fields.size(), 13 + problem.times.size()) << results[0];
    EXPECT_EQ(fields[2], std::to_string(optimum));
    std::vector<int> stations;
    for (size_t k = 13; k < fields.size(); ++k) stations.push_back(std::stoi(fields[k]));
    EXPECT_EQ(solutionFault(problem.cycle, problem.times, problem.arcs, stations, optimum), "") << results[0];
}

// One hand-worked instance: the statistics block with the LB0 and UB lines,
// and the optimum the run must prove.
struct StartCase {
    const char* label;
    Problem problem;
    std::vector<std::string> extra;  // arguments after the cycle time
    int n;
    std::string orderStrength;
    int tsum, tmax, tmin;
    int lb0, ub;  // the LB0 and UB lines
    int optimum;
};

// UB formula: A = int(2 tsum/(c+1) + 1.00000000001), B = int(tsum/(c+1-tmax) + 1.00000000001).
// Where the capacity bound ceil(tsum/c) equals the optimum, the root bound
// (a valid bound, at least the capacity bound) equals it too.
const std::vector<StartCase> startCases = {
    // tmin 3: 8+3 > 10 raises task 1 to 10; tsum 16 -> 18. A = int(36/11+1) = 4, B = 19,
    // n = 3 < 4 stores the trivial solution: UB 3. Optimum 2 = ceil(18/10).
    {"RaiseOfTaskThatCannotShare", {10, {8, 3, 5}, {}}, {}, 3, " 0.00", 18, 10, 3, 2, 3, 2},
    // all raised to 10: tsum 30, A = int(60/11+1) = 6, B = 31, trivial: UB 3 = LB0, search starts with 4.
    {"ThreeTasksOfSix", {10, {6, 6, 6}, {}}, {}, 3, " 0.00", 30, 10, 6, 3, 3, 3},
    // tsum 10, c 10, tmax 5: A = int(20/11+1) = 2, B = int(10/6+1) = 2.
    {"FormulaGivesTwo", {10, {5, 5}, {}}, {}, 2, " 0.00", 10, 5, 5, 1, 2, 1},
    // A: 22/11 = 2 exactly gives 3; B = int(11/3+1) = 4; UB 3, optimum {8,2},{1}.
    {"WholeQuotientA", {10, {8, 2, 1}, {}}, {}, 3, " 0.00", 11, 8, 1, 2, 3, 2},
    // B: 20/10 = 2 exactly gives 3; A = int(40/11+1) = 4.
    {"WholeQuotientB", {10, repeated(20, 1), {}}, {}, 20, " 0.00", 20, 1, 1, 2, 3, 2},
    // tsum 32: A = int(64/11+1) = 6, B = 33, n = 5: UB 5; optimum 4 = ceil(32/10).
    {"FormulaAboveTaskCount", {10, {10, 10, 10, 1, 1}, {}}, {}, 5, " 0.00", 32, 10, 1, 4, 5, 4},
    // 4 ordered pairs of 10: 0.40. A = int(10/11+1) = 1 = LB0, search starts with 2.
    {"OrderStrengthForty", {10, repeated(5, 1), {{1, 2}, {1, 3}, {1, 4}, {1, 5}}}, {}, 5, " 0.40", 5, 1, 1, 1, 1, 1},
    // 1->2->3 and by closure 1->3: all 3 pairs. A = int(18/11+1) = 2, B = int(9/7+1) = 2.
    {"OrderStrengthOne", {10, {2, 3, 4}, {{1, 2}, {2, 3}}}, {}, 3, " 1.00", 9, 4, 2, 1, 2, 1},
    // chain 1..5 (10 pairs) plus 1->6, 1->7: 12 of 21 pairs = 0.5714.
    {"OrderStrengthFiftySeven", {10, repeated(7, 1), {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {1, 6}, {1, 7}}}, {}, 7, " 0.57",
     7, 1, 1, 1, 1, 1},
    // 5 of 6 pairs (1->4 by closure): 0.83. A = int(32/11+1) = 3, B = int(16/5+1) = 4;
    // the only two-station solution is {1,2},{3,4}.
    {"DemoInstance", demo, {}, 4, " 0.83", 16, 6, 2, 2, 3, 2},
    // c = 6 = tmax: 5+2 and 6+2 exceed 6, tasks 1 and 3 raised to 6: tsum 17.
    // A = int(34/7+1) = 5, B = 18, trivial UB 4; optimum {1},{3},{2,4} = ceil(17/6).
    {"CycleEqualsLargestTime", {6, demo.times, demo.arcs}, {}, 4, " 0.83", 17, 6, 2, 3, 4, 3},
    // fifth argument above n: the trivial solution, UB = n.
    {"FifthArgumentAboveTaskCount", demo, {"0", "0", "10"}, 4, " 0.83", 16, 6, 2, 2, 4, 2},
    {"FifthArgumentBelowTaskCount", demo, {"0", "0", "3"}, 4, " 0.83", 16, 6, 2, 2, 3, 2},
    {"ArgumentsAfterFifthIgnored", demo, {"0", "0", "3", "1", "junk"}, 4, " 0.83", 16, 6, 2, 2, 3, 2},
    // a fourth argument below ceil(20/10) = 2 is raised to 2; A = int(40/11+1) = 4, B = int(20/6+1) = 4.
    {"FourthArgumentRaisedToCapacity", {10, {5, 5, 5, 5}, {}}, {"0", "1"}, 4, " 0.00", 20, 5, 5, 2, 4, 2},
    {"FourthArgumentWordRaisedToCapacity", {10, {5, 5, 5, 5}, {}}, {"0", "none"}, 4, " 0.00", 20, 5, 5, 2, 4, 2},
    // root bound 2 equals the fifth argument 2: the line shows 2, the search
    // starts with 3 and must still store a two-station solution.
    {"RootBoundEqualsStartingBound", {10, {5, 5, 5, 5}, {}}, {"0", "0", "2"}, 4, " 0.00", 20, 5, 5, 2, 2, 2},
};

void PrintTo(const StartCase& row, std::ostream* os) { *os << row.label; }

class DriverStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(DriverStart, StatisticsBoundsAndOptimum) {
    const StartCase& row = GetParam();
    const ProgramRun run = runOn(row.problem, row.extra);
    char bounds[64];
    std::snprintf(bounds, sizeof bounds, "LB0: %4d\nUB: %5d\n", row.lb0, row.ub);
    const std::string expected =
        statisticsBlock(fileName, row.problem.cycle, row.n, row.orderStrength, row.tsum, row.tmax, row.tmin) + bounds;
    ASSERT_EQ(run.result.out.substr(0, expected.size()), expected) << run.result.out;
    const int searchStart = row.lb0 == row.ub ? row.ub + 1 : row.ub;
    expectSolved(run, row.problem, 10, searchStart, row.optimum);
}

INSTANTIATE_TEST_SUITE_P(Driver, DriverStart, ::testing::ValuesIn(startCases),
                         [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.label); });

// The statistics lines character for character, written out in full once.
TEST(DriverStatistics, LinesCharacterForCharacter) {
    const ProgramRun run = runOn({10, {8, 3, 5}, {{1, 2}}}, {});
    ASSERT_GE(run.lines.size(), 10u) << run.result.out;
    const std::vector<std::string> expected = {
        "KARVEN 1",
        "==============================================================",
        "",
        "",
        "Problem:    p.in2",
        "Cycle time: 10",
        "# tasks:    3        OrderStrength:  0.33",
        "tsum:       18        tmax: 10        tmin: 3",
        "LB0:    2",
        "UB:     3",
    };
    for (size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(run.lines[k], expected[k]) << "line " << k + 1;
    EXPECT_EQ(expected[1].size(), 62u);
}

// ---- infeasible cycle times: the statistics, then the one stop line

struct InfeasibleCase {
    const char* label;
    Problem problem;
    std::string cycleArgument;
    std::string expected;  // the whole console
};

const std::vector<InfeasibleCase> infeasibleCases = {
    // c = 5 below tmax 6: tmin 2, tasks 1 and 3 (5+2, 6+2 > 5) set to 5: tsum 15, tmax 5.
    {"CycleBelowLargestTime", demo, "5", statisticsBlock(fileName, 5, 4, " 0.83", 15, 5, 2) + infeasible},
    // 12+3 > 10 sets task 1 to 10, 3+3 is not above 10: tsum 13, tmax 10; the stop compares c with the file's 12.
    {"TimeAboveCycle", {10, {12, 3}, {}}, "10", statisticsBlock(fileName, 10, 2, " 0.00", 13, 10, 3) + infeasible},
    // an argument that does not begin with a number is 0; every task is set to 0.
    {"WordAsCycleTime", demo, "abc", statisticsBlock(fileName, 0, 4, " 0.83", 0, 0, 2) + infeasible},
    // with all times 0, a cycle time below 1 is refused too
    {"ZeroCycleZeroTimes", {0, {0, 0}, {}}, "0", statisticsBlock(fileName, 0, 2, " 0.00", 0, 0, 0) + infeasible},
    // 0 + 0 > -3: both tasks are set to -3 by the raise
    {"NegativeCycleZeroTimes", {0, {0, 0}, {}}, "-3", statisticsBlock(fileName, -3, 2, " 0.00", -6, -3, 0) + infeasible},
};

void PrintTo(const InfeasibleCase& row, std::ostream* os) { *os << row.label; }

class DriverInfeasible : public ::testing::TestWithParam<InfeasibleCase> {};

TEST_P(DriverInfeasible, StopsAfterStatistics) {
    const InfeasibleCase& row = GetParam();
    const std::string dir = makeScratchDir();
    writeTextFile(dir + "/" + fileName, problemText(row.problem.times, row.problem.arcs));
    const RunResult run = runKarvenWithin({fileName, row.cycleArgument}, "", dir, 60);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, row.expected);
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(fileExists(dir + "/" + resultsName));
}

INSTANTIATE_TEST_SUITE_P(Driver, DriverInfeasible, ::testing::ValuesIn(infeasibleCases),
                         [](const ::testing::TestParamInfo<InfeasibleCase>& info) { return std::string(info.param.label); });

TEST(DriverArguments, HexadecimalCycleTime) {
    for (const std::string cycle : {"$A", "0xA", "0x0a", "+10"}) {
        SCOPED_TRACE(cycle);
        const std::string dir = makeScratchDir();
        writeTextFile(dir + "/" + fileName, problemText(demo.times, demo.arcs));
        const RunResult run = runKarvenWithin({fileName, cycle}, "", dir, 60);
        const std::string expected = statisticsBlock(fileName, 10, 4, " 0.83", 16, 6, 2) + "LB0:    2\nUB:     3\n";
        EXPECT_EQ(run.out.substr(0, expected.size()), expected);
        EXPECT_EQ(run.exitStatus, 0);
    }
}

// The name is printed and recorded with its first 80 characters, but the
// file is opened by the whole name: a file named by the cut name must not be read.
TEST(DriverArguments, LongFileNameCutForPrintingOnly) {
    std::string longName;
    for (int k = 0; k < 10; ++k) longName += "0123456789";
    const std::string cut = longName.substr(0, 80);
    const std::string dir = makeScratchDir();
    writeTextFile(dir + "/" + longName, problemText(demo.times, demo.arcs));
    writeTextFile(dir + "/" + cut, problemText({1}, {}));
    const RunResult run = runKarvenWithin({longName, "10"}, "", dir, 60);
    const std::string expected = statisticsBlock(cut, 10, 4, " 0.83", 16, 6, 2);
    EXPECT_EQ(run.out.substr(0, expected.size()), expected) << run.out;
    const std::vector<std::string> results = splitLines(readTextFile(dir + "/" + resultsName));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(splitFields(results[0])[0], cut);
}

// ---- prompts

TEST(DriverPrompts, NoArgumentsAsksForNameThenCycleTime) {
    const std::string dir = makeScratchDir();
    writeTextFile(dir + "/typed.in2", problemText(demo.times, demo.arcs));
    const RunResult run = runKarvenWithin({}, "typed.in2\n10\n", dir, 60);
    const std::string expected = "Problem file name: Cycle Time: " +
                                 statisticsBlock("typed.in2", 10, 4, " 0.83", 16, 6, 2) + "LB0:    2\nUB:     3\n";
    EXPECT_EQ(run.out.substr(0, expected.size()), expected) << run.out;
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.out.find("\nMinimal number of stations: 2\n"), std::string::npos);
}

TEST(DriverPrompts, OneArgumentAsksForCycleTimeOnly) {
    const std::string dir = makeScratchDir();
    writeTextFile(dir + "/" + fileName, problemText(demo.times, demo.arcs));
    // blanks and empty lines before the integer are skipped, the rest of its line is discarded
    const RunResult run = runKarvenWithin({fileName}, "\n   \n\t 10 and the rest\n", dir, 60);
    const std::string expected =
        "Cycle Time: " + statisticsBlock(fileName, 10, 4, " 0.83", 16, 6, 2) + "LB0:    2\nUB:     3\n";
    EXPECT_EQ(run.out.substr(0, expected.size()), expected) << run.out;
    EXPECT_EQ(run.exitStatus, 0);
}

TEST(DriverPrompts, MalformedCycleTimeIsAnInputError) {
    const std::string dir = makeScratchDir();
    writeTextFile(dir + "/" + fileName, problemText(demo.times, demo.arcs));
    struct PromptCase {
        std::vector<std::string> args;
        std::string input;
        std::string prompts;  // the whole console
        std::string bad;
    };
    for (const PromptCase& row : std::vector<PromptCase>{{{fileName}, "1O\n", "Cycle Time: ", "1O"},
                                                         {{}, "p.in2\n12abc\n", "Problem file name: Cycle Time: ", "12abc"}}) {
        SCOPED_TRACE(row.input);
        const RunResult run = runKarvenWithin(row.args, row.input, dir, 60);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.out, row.prompts);
        const std::vector<std::string> lines = splitLines(run.err);
        ASSERT_EQ(lines.size(), 1u) << run.err;
        EXPECT_NE(lines[0].find("Cycle Time"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(row.bad), std::string::npos) << lines[0];
    }
    EXPECT_FALSE(fileExists(dir + "/" + resultsName));
}

// At the end of the input the cycle time is 0: every task is set to 0 by the
// raise (t + tmin > 0), and 0 is below the file's largest time 6.
TEST(DriverPrompts, EndOfInputGivesCycleTimeZero) {
    const std::string dir = makeScratchDir();
    writeTextFile(dir + "/" + fileName, problemText(demo.times, demo.arcs));
    const RunResult run = runKarvenWithin({fileName}, "", dir, 60);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, "Cycle Time: " + statisticsBlock(fileName, 0, 4, " 0.83", 0, 0, 2) + infeasible);
}

// Nothing on standard input at all: the name is empty, the cycle time 0, and
// the problem read from the exhausted input has no tasks; c = 0 is refused.
TEST(DriverPrompts, EmptyInputAnswersEverything) {
    const std::string dir = makeScratchDir();
    const RunResult run = runKarvenWithin({}, "", dir, 60);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, "Problem file name: Cycle Time: " + statisticsBlock("", 0, 0, " 0.00", 0, 0, 65535) + infeasible);
}

// An empty file name takes the problem from standard input, after the cycle time's line.
TEST(DriverPrompts, EmptyNameReadsProblemFromStandardInput) {
    const std::string problem = problemText(demo.times, demo.arcs);
    for (const bool prompted : {true, false}) {
        SCOPED_TRACE(prompted ? "typed at the prompt" : "empty argument");
        const std::string dir = makeScratchDir();
        const RunResult run = prompted ? runKarvenWithin({}, "\n10\n" + problem, dir, 60)
                                       : runKarvenWithin({"", "10"}, problem, dir, 60);
        const std::string expected = (prompted ? "Problem file name: Cycle Time: " : "") +
                                     statisticsBlock("", 10, 4, " 0.83", 16, 6, 2) + "LB0:    2\nUB:     3\n";
        EXPECT_EQ(run.out.substr(0, expected.size()), expected) << run.out;
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        const std::vector<std::string> results = splitLines(readTextFile(dir + "/" + resultsName));
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].substr(0, 6), "\t10\t2\t");
    }
}

// ---- time limit forms: 0, missing and a word mean no limit; the run needs
// a search (UB 5 down to the optimum 4) and must not time out.

TEST(DriverTimeLimit, ZeroMissingAndWordMeanNoLimit) {
    const Problem problem{10, {10, 10, 10, 1, 1}, {}};
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, std::vector<std::string>{"0"}, std::vector<std::string>{"none"},
          std::vector<std::string>{"0.0"}, std::vector<std::string>{"-0"}}) {
        SCOPED_TRACE(extra.empty() ? "missing" : extra[0]);
        const ProgramRun run = runOn(problem, extra);
        EXPECT_EQ(run.result.out.find("TIME OUT!"), std::string::npos) << run.result.out;
        expectSolved(run, problem, 10, 5, 4);
    }
}

// ---- station limit

TEST(DriverStationLimit, StartingBoundAbove254Stops) {
    // 300 tasks of time 1, c = 1000: LB0 1; the fifth argument stands as n = 300 is not below it
    const Problem problem{1000, repeated(300, 1), {}};
    for (const int start : {255, 300}) {
        SCOPED_TRACE(start);
        const ProgramRun run = runOn(problem, {"0", "0", std::to_string(start)});
        char bounds[64];
        std::snprintf(bounds, sizeof bounds, "LB0:    1\nUB: %5d\n", start);
        EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
        EXPECT_EQ(run.result.out, statisticsBlock(fileName, 1000, 300, " 0.00", 300, 1, 1) + bounds + tooManyStations);
        EXPECT_FALSE(fileExists(run.dir + "/" + resultsName));
    }
}

TEST(DriverStationLimit, StartingBound254Accepted) {
    const Problem problem{1000, repeated(300, 1), {}};
    const ProgramRun run = runOn(problem, {"0", "0", "254"});
    const std::string expected = statisticsBlock(fileName, 1000, 300, " 0.00", 300, 1, 1) + "LB0:    1\nUB:   254\n";
    ASSERT_EQ(run.result.out.substr(0, expected.size()), expected) << run.result.out;
    expectSolved(run, problem, 10, 254, 1);
}

// Every task needs its own station. 300 tasks: A = int(6000/11+1) = 546, so
// the trivial solution gives UB 300 (the root bound is an 8-bit count and
// cannot show 300, so its line is only checked for its form). 254 tasks: UB
// 254 equals the root bound 254 and is raised to 255 before the limit test.
// 253 tasks: raised to 254, accepted.
TEST(DriverStationLimit, TrivialSolutionAndRaiseAgainstTheLimit) {
    {
        const ProgramRun run = runOn({10, repeated(300, 10), {}}, {});
        EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
        ASSERT_EQ(run.lines.size(), 12u) << run.result.out;
        EXPECT_EQ(run.result.out.substr(0, run.result.out.find("LB0: ")),
                  statisticsBlock(fileName, 10, 300, " 0.00", 3000, 10, 10));
        EXPECT_TRUE(std::regex_match(run.lines[8], std::regex("LB0: [ 0-9]{3}[0-9]"))) << run.lines[8];
        EXPECT_EQ(run.lines[9] + "\n" + run.lines[10] + "\n" + run.lines[11] + "\n", "UB:   300\n" + tooManyStations);
        EXPECT_FALSE(fileExists(run.dir + "/" + resultsName));
    }
    {
        const ProgramRun run = runOn({10, repeated(254, 10), {}}, {});
        EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
        EXPECT_EQ(run.result.out, statisticsBlock(fileName, 10, 254, " 0.00", 2540, 10, 10) + "LB0:  254\nUB:   254\n" +
                                      tooManyStations);
        EXPECT_FALSE(fileExists(run.dir + "/" + resultsName));
    }
    const Problem problem{10, repeated(253, 10), {}};
    const ProgramRun run = runOn(problem, {});
    const std::string expected = statisticsBlock(fileName, 10, 253, " 0.00", 2530, 10, 10) + "LB0:  253\nUB:   253\n";
    ASSERT_EQ(run.result.out.substr(0, expected.size()), expected) << run.result.out;
    expectSolved(run, problem, 10, 254, 253);
}

}  // namespace
