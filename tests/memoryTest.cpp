// The memory of visited partial solutions under a budget: however small the
// budget, the search must still end with the proven optimum, since a pattern
// that cannot be recorded counts as new and is expanded. Runs the driver in
// this process, so that the budget can be forced.
#include <gtest/gtest.h>

#include <unistd.h>

#include <random>

#include "driver/run.h"
#include "optimum.h"
#include "runProgram.h"
#include "testSupport.h"

namespace {

// Runs the whole program on a problem file in dir; returns its console output.
std::string runInProcess(const std::string& dir, const std::string& file, int cycle) {
    resetAll();
    char previous[4096];
    if (getcwd(previous, sizeof previous) == nullptr) return "";
    if (chdir(dir.c_str()) != 0) return "";
    std::string name = file, cycleText = std::to_string(cycle), program = "karven1";
    char* argv[] = {program.data(), name.data(), cycleText.data(), nullptr};
    testing::internal::CaptureStdout();
    const int status = runDriver(3, argv);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(chdir(previous), 0);
    return out;
}

int minimalCount(const std::string& out) {
    const size_t at = out.find("Minimal number of stations: ");
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 28);
}

}  // namespace

TEST(MemoryBudget, TinyBudgetsKeepTheOptimum) {
    const std::string dir = makeTempDir();
    std::mt19937 rng(4242);
    const uint64_t budgets[] = {0, 1, 2, 3, 8, 40};
    for (int round = 0; round < 120; ++round) {
        const int n = std::uniform_int_distribution<int>(4, 12)(rng);
        const int c = std::uniform_int_distribution<int>(8, 25)(rng);
        std::vector<int> times;
        std::vector<std::pair<int, int>> arcs;
        for (int j = 0; j < n; ++j) times.push_back(std::uniform_int_distribution<int>(1, c / 2 + 2)(rng));
        for (int i = 1; i <= n; ++i) {
            for (int j = i + 1; j <= n; ++j) {
                if (std::uniform_int_distribution<int>(0, 4)(rng) == 0) arcs.push_back({i, j});
            }
        }
        writeTextFile(dir + "/m.in2", problemText(times, arcs));
        const uint64_t budget = budgets[round % 6];
        setVisitedBudget(budget);
        const std::string out = runInProcess(dir, "m.in2", c);
        SCOPED_TRACE("round " + std::to_string(round) + ", budget " + std::to_string(budget) + "\n" + out);
        EXPECT_EQ(minimalCount(out), optimalStationCount(c, times, arcs));
        EXPECT_EQ(out.find("infeasible"), std::string::npos);
        EXPECT_LE(visitedNodeCount(), budget);
        if (HasFailure()) break;
    }
    setVisitedBudget(defaultVisitedBudget());
}
