// The memory of visited partial solutions under a budget: however small the
// budget, the search must still end with the proven optimum, since a pattern
// that cannot be recorded counts as new and is expanded. Runs the driver in
// this process, so that the budget can be forced.
#include <gtest/gtest.h>

#include <unistd.h>

#include <random>

#include "driver/run.h"
#include "generatedInstance.h"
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
    const std::string dir = makeScratchDir();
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

#if !defined(__SANITIZE_ADDRESS__)
#include <sys/resource.h>
#include <sys/wait.h>

TEST(MemoryLimit, RunUnderAnAddressSpaceLimitEndsCleanly) {
    // A generated instance on which the memory of visited partial solutions
    // grows by some 15 MiB a second. Under a limit of 40 MiB of address space
    // it soon cannot grow; the run must still end on its time limit with the
    // summary and a results line. (AddressSanitizer reserves far more address
    // space than that, so this runs in the plain build only.)
    std::vector<int> times;
    std::vector<std::pair<int, int>> arcs;
    generateInstance(211, 50, 80, 20, 1, times, arcs);
    const std::string dir = makeScratchDir();
    writeTextFile(dir + "/big.in2", problemText(times, arcs));
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        const rlimit limit{40u << 20, 40u << 20};
        setrlimit(RLIMIT_AS, &limit);
        if (freopen("out.txt", "w", stdout) == nullptr || freopen("err.txt", "w", stderr) == nullptr) _exit(125);
        execl(KARVEN_BINARY, KARVEN_BINARY, "big.in2", "80", "3", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string out = readTextFile(dir + "/out.txt");
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status) << "\n" << out;
    EXPECT_EQ(WEXITSTATUS(status), 0) << out << readTextFile(dir + "/err.txt");
    EXPECT_NE(out.find("TIME OUT!\nBest number of stations found: "), std::string::npos) << out;
    EXPECT_EQ(splitLines(readTextFile(dir + "/KRV1 for SALBP-1.out")).size(), 1u);
}
#endif
