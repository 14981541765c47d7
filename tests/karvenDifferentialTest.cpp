// karven against karven1 on generated instances that both can run (20 to 60
// tasks, and 110 to 200): wherever both prove an optimum it must be the same. Each run has
// a short time limit; an instance that one of them does not prove still has
// to keep the bounds of the other sound (a proven optimum of one lies
// within the lower bound and the best count of the other).
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "generatedInstance.h"
#include "karvenCheck.h"
#include "runProgram.h"

namespace {

struct OldRun {
    bool proven = false;
    int stations = -1;  // the minimal count when proven, else the best count found (-1: none)
};

OldRun runOldSolver(const std::string& dir, int cycle, int seconds) {
    const RunResult run = runKarvenWithin({"case.in2", std::to_string(cycle), std::to_string(seconds)}, "", dir,
                                          static_cast<unsigned>(seconds) + 30);
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    OldRun result;
    const std::string proven = "Minimal number of stations: ", best = "Best number of stations found: ";
    size_t at = run.out.find(proven);
    if (at != std::string::npos) {
        result.proven = true;
        result.stations = std::atoi(run.out.c_str() + at + proven.size());
    } else if ((at = run.out.find(best)) != std::string::npos) {
        result.stations = std::atoi(run.out.c_str() + at + best.size());
    }
    return result;
}


// Lines of 20 to 60 tasks (count = 24, first = 20, spread = 41), or lines
// long enough for the repair and the first try of the search before it
// (110 to 200 tasks), with the least count of instances both must prove.
struct DifferentialSet {
    uint64_t firstSeed;
    int count;
    int first;
    int spread;
    int limitSeconds;
    int leastBothProven;
};

void sameOptimumAsKarven1(const DifferentialSet& set) {
    const std::string dir = makeScratchDir();
    const int limitSeconds = set.limitSeconds;
    int bothProven = 0;
    for (int k = 0; k < set.count; ++k) {
        const uint64_t seed = set.firstSeed + static_cast<uint64_t>(k);
        const int n = set.first + (k * 17) % set.spread;
        const int cycle = 20 + 20 * (k % 6);
        const int density = 5 + (k * 7) % 46;
        const int shape = k % 3;
        std::vector<int> times;
        std::vector<std::pair<int, int>> arcs;
        generateInstance(seed, n, cycle, density, shape, times, arcs);
        std::ostringstream name;
        name << "seed " << seed << ", n " << n << ", c " << cycle << ", density " << density << ", shape " << shape;
        SCOPED_TRACE(name.str());

        writeTextFile(dir + "/case.in2", problemText(times, arcs));
        const OldRun old = runOldSolver(dir, cycle, limitSeconds);

        const std::vector<int64_t> wide(times.begin(), times.end());
        const std::vector<karven::Arc> zeroBased = zeroBasedArcs(arcs);
        std::string error;
        const auto problem = karven::makeProblem(wide, zeroBased, error);
        ASSERT_NE(problem, nullptr) << error;
        karven::SolveOptions options;
        options.cycleTime = cycle;
        options.timeLimit = limitSeconds;
        const karven::SolveResult result = karven::solve(*problem, options);
        ASSERT_EQ(result.error, "");
        ASSERT_GT(result.stations, 0) << "no solution";
        EXPECT_EQ(independentFault(wide, zeroBased, cycle, result.assignment, result.stations), "");
        EXPECT_EQ(libraryFaults(*problem, cycle, result), "");
        const bool proven = result.status == karven::Status::Optimal;
        EXPECT_EQ(proven, result.lowerBound == result.stations);

        if (old.proven) {
            EXPECT_LE(result.lowerBound, old.stations);
            EXPECT_GE(result.stations, old.stations);
        }
        if (proven && old.stations > 0) {
            EXPECT_GE(old.stations, result.stations);
        }
        if (proven && old.proven) {
            ++bothProven;
            EXPECT_EQ(result.stations, old.stations);
        }
        if (::testing::Test::HasFailure()) break;
    }
    // the comparison means something only if most instances are proven by both
    EXPECT_GE(bothProven, set.leastBothProven);
}

}  // namespace

TEST(KarvenDifferential, SameOptimumAsKarven1) { sameOptimumAsKarven1({7001, 24, 20, 41, 5, 18}); }

TEST(KarvenDifferential, SameOptimumAsKarven1OnLongerLines) { sameOptimumAsKarven1({9001, 8, 110, 91, 3, 4}); }
