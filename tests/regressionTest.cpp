// A regression table of fixed instances: the station count and the exact
// node count of the search on each. The search visits its nodes in a fixed
// order, so any change to a speed-up that alters which nodes are visited, or
// in which order, shows here as a changed node count. The instances come
// from a small generator of our own (a linear congruential sequence, so they
// are the same on every platform). Station counts of the instances small
// enough are also checked against the independent dynamic program.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "optimum.h"
#include "generatedInstance.h"
#include "runProgram.h"

namespace {

struct RegressionCase {
    uint64_t seed;
    int n;
    int cycle;
    int densityPercent;  // chance in percent of an arc between i and j, for j - i <= 6
    int shape;           // 0 uniform times, 1 mostly long times, 2 rising along the numbering
    int stations;        // expected minimal count
    long nodes;          // expected node count
};


const RegressionCase regressionTable[] = {
    // seed, n, c, density, shape, stations, nodes
    {102, 45, 120, 20, 2, 19, 576},
    {104, 50, 60, 15, 2, 22, 19995},
    {109, 35, 40, 20, 2, 16, 163},
    {110, 40, 20, 30, 2, 18, 2467},
    {113, 45, 30, 25, 1, 21, 507},
    {114, 40, 120, 30, 1, 22, 1904},
    {120, 45, 80, 25, 2, 20, 469},
    {123, 45, 40, 30, 1, 23, 179},
    {128, 45, 60, 50, 2, 23, 247},
    {133, 50, 60, 15, 2, 21, 21232},
    {137, 30, 120, 30, 1, 16, 202},
    {138, 25, 120, 25, 2, 13, 130},
    {143, 40, 80, 25, 2, 18, 163},
    {144, 40, 80, 30, 1, 23, 1451},
    {145, 45, 100, 30, 1, 25, 149},
    {146, 60, 80, 30, 2, 26, 485},
    {153, 20, 40, 10, 1, 10, 1021},
    {156, 50, 30, 20, 1, 25, 538},
    {157, 45, 20, 30, 2, 21, 1205},
    {160, 40, 80, 25, 1, 23, 7829},
    {108, 30, 60, 30, 1, 16, 38},
    {112, 45, 60, 5, 2, 19, 64},
    {117, 20, 100, 30, 2, 8, 39},
    {119, 35, 30, 20, 2, 14, 25},
};

}  // namespace

TEST(Regression, StationAndNodeCountsOfFixedInstances) {
    const std::string dir = makeScratchDir();
    const bool print = std::getenv("KARVEN_REGRESSION_PRINT") != nullptr;
    for (const RegressionCase& row : regressionTable) {
        std::vector<int> times;
        std::vector<std::pair<int, int>> arcs;
        generateInstance(row.seed, row.n, row.cycle, row.densityPercent, row.shape, times, arcs);
        writeTextFile(dir + "/case.in2", problemText(times, arcs));
        // Exploring new rows, runs are cut at 2 seconds and those cut are not printed.
        std::vector<std::string> args = {"case.in2", std::to_string(row.cycle)};
        if (print) args.push_back("2");
        const RunResult run = runKarven(args, "", dir);
        ASSERT_EQ(run.exitStatus, 0);
        if (print && run.out.find("TIME OUT!") != std::string::npos) continue;
        const size_t at = run.out.find("Minimal number of stations: ");
        const size_t nodesAt = run.out.find("B&B nodes:");
        ASSERT_NE(at, std::string::npos) << run.out;
        ASSERT_NE(nodesAt, std::string::npos) << run.out;
        const int stations = std::atoi(run.out.c_str() + at + 28);
        const long nodes = std::atol(run.out.c_str() + nodesAt + 10);
        if (print) {
            std::fprintf(stderr, "    {%llu, %d, %d, %d, %d, %d, %ld},\n", static_cast<unsigned long long>(row.seed), row.n,
                        row.cycle, row.densityPercent, row.shape, stations, nodes);
            continue;
        }
        SCOPED_TRACE("seed " + std::to_string(row.seed) + " n " + std::to_string(row.n));
        EXPECT_EQ(stations, row.stations);
        EXPECT_EQ(nodes, row.nodes);
        EXPECT_EQ(run.out.find("infeasible"), std::string::npos);
        if (row.n <= 18) {
            EXPECT_EQ(stations, optimalStationCount(row.cycle, times, arcs));
        }
    }
}
