// The search state and the end-to-end behaviour of the search: checkpoint
// arithmetic, the time limit, placement and removal restoring every table,
// and hand-worked runs for the cases that decide printed lines.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

#include "driver/report.h"
#include "runProgram.h"
#include "testSupport.h"

namespace {

int countLines(const std::string& out, const std::string& prefix) {
    int count = 0;
    for (const std::string& line : splitLines(out)) {
        if (line.rfind(prefix, 0) == 0) ++count;
    }
    return count;
}

}  // namespace

TEST(SearchState, OneCheckpointPerEntryAndLaterSnapshotsPrefilled) {
    resetAll();
    startTime = timeOfDay();
    initCheckpoints();
    // Pretend that the first three checkpoint times have passed already.
    for (int k = 0; k < 3; ++k) checkpointTimes[k] = startTime - 1.0;
    globalLB = 4;
    upperBound = 9;
    checkpointStep();
    EXPECT_EQ(checkpointIndex, 1);
    for (int k = 1; k <= 7; ++k) {
        EXPECT_EQ(checkpointLB[k], 4);
        EXPECT_EQ(checkpointUB[k], 9);
    }
    upperBound = 8;
    checkpointStep();
    EXPECT_EQ(checkpointIndex, 2);
    EXPECT_EQ(checkpointUB[1], 9);
    for (int k = 2; k <= 7; ++k) EXPECT_EQ(checkpointUB[k], 8);
    upperBound = 7;
    checkpointStep();
    checkpointStep();  // the fourth time has not come
    EXPECT_EQ(checkpointIndex, 3);
    EXPECT_EQ(checkpointUB[2], 8);
    EXPECT_EQ(checkpointUB[3], 7);
}

TEST(SearchState, CheckpointTimesAndDeadline) {
    resetAll();
    startTime = 0.25;
    initCheckpoints();
    const double expected[7] = {10, 30, 100, 250, 500, 1000, 864000};
    for (int k = 0; k < 7; ++k) EXPECT_NEAR((checkpointTimes[k] - 0.25) * 86400.0, expected[k], 1e-6);
    deadline = timeOfDay() - 1.0 / 86400;
    EXPECT_TRUE(timeLimitPassed());
    EXPECT_TRUE(timedOut);
    timedOut = false;
    deadline = timeOfDay() + 1.0;
    EXPECT_FALSE(timeLimitPassed());
    EXPECT_FALSE(timedOut);
}

TEST(SearchState, PlacementAndRemovalRestoreEveryTable) {
    // 1 -> 2 -> 4, 1 -> 3 -> 4, 3 -> 5
    setUpInstance(10, {3, 4, 5, 2, 6}, {{1, 2}, {1, 3}, {2, 4}, {3, 4}, {3, 5}});
    maxStations = 6;
    const auto snapshot = [] {
        std::vector<int> s;
        for (int j = 0; j <= 6; ++j) {
            s.insert(s.end(), {stationOf[j], availableFwd[j], availableBwd[j], openPredCount[j], openSuccCount[j],
                               predWeight[j], succWeight[j]});
        }
        return s;
    };
    const std::vector<int> before = snapshot();
    SearchNode node{};
    node.fwdStations = 1;
    placeForward(node, 1);
    deductForward(1);
    EXPECT_EQ(availableFwd[2], 1);
    EXPECT_EQ(availableFwd[3], 1);
    EXPECT_EQ(predWeight[4], 2 + 3 + 4 + 5 - 3);
    node.bwdStations = 1;
    placeBackward(node, 5);
    deductBackward(5);
    EXPECT_EQ(stationOf[5], 5);
    EXPECT_EQ(availableBwd[3], 0);  // 3 still has the open successor 4
    placeBackward(node, 4);
    EXPECT_EQ(availableBwd[3], 1);
    EXPECT_EQ(availableBwd[2], 1);
    EXPECT_EQ(node.stackTop, 3);
    EXPECT_EQ(node.assignedCount, 3);
    removeBackward(node);
    restoreBackward(5);
    removeBackward(node);
    restoreForward(1);
    removeForward(node);
    EXPECT_EQ(node.stackTop, 0);
    EXPECT_EQ(snapshot(), before);
}

TEST(SearchReport, CheckpointFieldsAndResultsLine) {
    setUpInstance(10, {5, 3, 6, 2}, {{1, 2}, {1, 3}, {2, 4}, {3, 4}});
    std::strcpy(problemFileName, "demo");
    const std::string dir = makeScratchDir();
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    upperBound = 3;
    globalLB = 2;
    timedOut = true;
    nodeCount = 5;
    const uint8_t stations[] = {0, 1, 1, 2, 3};
    std::memcpy(Incumbent, stations, sizeof stations);
    checkpointIndex = 2;
    checkpointLB[1] = 7;
    checkpointUB[1] = 8;
    checkpointLB[2] = 123;
    checkpointUB[2] = 130;
    startTime = 1.0;
    testing::internal::CaptureStdout();
    const int status = writeFinalReport(1.0 + 0.015 / 86400.0);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string line = readTextFile("KRV1 for SALBP-1.out");
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "\n\nTIME OUT!\nBest number of stations found: 3\nTime in sec: 0.0150\nB&B nodes:            5\n");
    EXPECT_EQ(line,
              "demo\t10\t[2,3]\t0,0150\t      5\t[  7,8]\t[123,130]\t[  2,3]\t[  2,3]\t[  2,3]\t[  2,3]\t[  2,3]\t"
              "Task assignments:\t1\t1\t2\t3\r\n");
}

TEST(SearchRun, GreedySolutionStoredWhenTheFormulaBoundIsMinimal) {
    // Tasks 2, 3 and 4 fill a station each (4 is raised to 11); 1 and 5 cannot
    // share one, so the formula's 5 is minimal and the search finds nothing
    // below it. The greedy solution puts 1, 2, 3, 4, 5 in stations 1 to 5.
    const std::string dir = makeScratchDir();
    writeTextFile(dir + "/g.in2", "5\n5\n11\n11\n10\n2\n1,2\n1,5\n2,3\n3,5\n-1,-1\n");
    const RunResult run = runKarven({"g.in2", "11"}, "", dir);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.out.find("LB0:    4\nUB:     5\nLB0:    5\n\n\nMinimal number of stations: 5\n"), std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("infeasible"), std::string::npos);
    const std::vector<std::string> fields = splitFields(readTextFile(dir + "/KRV1 for SALBP-1.out"));
    ASSERT_EQ(fields.size(), 18u);
    EXPECT_EQ(fields[2], "5");
    EXPECT_EQ(fields[13] + fields[14] + fields[15] + fields[16] + fields[17], "12345\r\n");
}

TEST(SearchRun, PrintedBoundLinesOnHandWorkedInstances) {
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> args;
        int ubLines;         // "UB: " lines in the whole output
        std::string expect;  // a piece of the output
    };
    const Case cases[] = {
        // three tasks of 6 are raised to 10: root bound 3 equals the trivial
        // solution's 3, so the search runs with 4 and prints its own 3
        {"rootBoundEqualsUB", "3\n6\n6\n6\n-1,-1\n", {"c.in2", "10"}, 2, "LB0:    3\nUB:     3\nUB:     3\n"},
        // a fifth argument equal to the optimum (above the root bound 4): the
        // search finds no better solution and prints no further line
        {"tieNotTaken", "5\n5\n11\n11\n10\n2\n1,2\n1,5\n2,3\n3,5\n-1,-1\n", {"c.in2", "11", "0", "0", "5"}, 1,
         "UB:     5\nLB0:    5\n"},
        // a negative limit stops at the first node; the greedy solution (2
        // stations) is then the best one found
        {"negativeLimit", "4\n5\n3\n6\n2\n1,2\n1,3\n2,4\n3,4\n-1,-1\n", {"c.in2", "10", "-1"}, 1,
         "UB:     3\n\n\nTIME OUT!\nBest number of stations found: 2\n"},
        // remaining work exactly c completes a solution at the root: 2 stations
        {"restExactlyC", "3\n5\n5\n10\n1,3\n2,3\n-1,-1\n", {"c.in2", "10"}, 2, "Minimal number of stations: 2\n"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string dir = makeScratchDir();
        writeTextFile(dir + "/c.in2", row.file);
        const RunResult run = runKarven(row.args, "", dir);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(countLines(run.out, "UB: "), row.ubLines) << run.out;
        EXPECT_NE(run.out.find(row.expect), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("infeasible"), std::string::npos) << run.out;
    }
}

TEST(SearchRun, TimeLimitHoldsWithinOneLongNode) {
    // 400 tasks of 150 to 260 with c = 1000 and no arcs: a node deep in the
    // search enumerates a great many station loads that are all pruned
    // before a child is entered, so the clock read at node entries alone
    // would let the run go on for seconds past its limit.
    std::vector<int> times;
    uint64_t state = 400;
    for (int j = 0; j < 400; ++j) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        times.push_back(150 + static_cast<int>((state >> 33) % 111));
    }
    const std::string dir = makeScratchDir();
    writeTextFile(dir + "/long.in2", problemText(times, {}));
    const RunResult run = runKarven({"long.in2", "1000", "1", "0", "254"}, "", dir);
    ASSERT_EQ(run.exitStatus, 0);
    ASSERT_NE(run.out.find("TIME OUT!"), std::string::npos) << run.out;
    const size_t at = run.out.find("Time in sec: ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_LT(std::atof(run.out.c_str() + at + 13), 1.5) << run.out;
}
