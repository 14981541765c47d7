// The solver against an independent optimum: seeded random instances with up
// to 12 tasks, each solved by the real program and by the dynamic program of
// optimum.h. The minimal count must agree, the root bound must not exceed
// the optimum, and the stored solution is re-checked here from the results
// line (every task in a station 1..K, no arc backwards, no station above c).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>

#include "optimum.h"
#include "runProgram.h"

namespace {

struct RandomInstance {
    int cycle;
    std::vector<int> times;
    std::vector<std::pair<int, int>> arcs;
};

RandomInstance makeInstance(std::mt19937& rng) {
    RandomInstance inst;
    const int n = std::uniform_int_distribution<int>(1, 12)(rng);
    const int shape = std::uniform_int_distribution<int>(0, 4)(rng);
    const double density = std::uniform_real_distribution<double>(0.0, 0.7)(rng);
    inst.cycle = std::uniform_int_distribution<int>(5, 30)(rng);
    for (int j = 1; j <= n; ++j) {
        int t;
        switch (shape) {
            case 0: t = std::uniform_int_distribution<int>(1, inst.cycle)(rng); break;
            case 1: t = std::uniform_int_distribution<int>(1, inst.cycle / 2 + 1)(rng); break;
            case 2: t = std::uniform_int_distribution<int>(0, 1)(rng) ? inst.cycle / 3 : inst.cycle / 2; break;
            // long tasks at the end of the numbering pull the search backward
            case 3: t = std::max(1, std::min(inst.cycle, inst.cycle * j / n - std::uniform_int_distribution<int>(0, 2)(rng))); break;
            default: t = std::uniform_int_distribution<int>(0, inst.cycle)(rng); break;
        }
        inst.times.push_back(t);
    }
    for (int i = 1; i <= n; ++i) {
        for (int j = i + 1; j <= n; ++j) {
            if (std::uniform_real_distribution<double>(0.0, 1.0)(rng) < density) inst.arcs.push_back({i, j});
        }
    }
    return inst;
}

int valueAfter(const std::string& out, const std::string& label) {
    const size_t at = out.find(label);
    if (at == std::string::npos) return -1;
    return std::atoi(out.c_str() + at + label.size());
}

}  // namespace

TEST(Exactness, RandomSmallInstancesMatchTheOptimum) {
    const std::string dir = makeScratchDir();
    // KARVEN_EXACTNESS_ROUNDS and KARVEN_EXACTNESS_SEED widen a local run.
    const char* roundsText = std::getenv("KARVEN_EXACTNESS_ROUNDS");
    const char* seedText = std::getenv("KARVEN_EXACTNESS_SEED");
    const int rounds = roundsText != nullptr ? std::atoi(roundsText) : 300;
    const unsigned baseSeed = seedText != nullptr ? static_cast<unsigned>(std::atol(seedText)) : 20261222u;
    for (int round = 0; round < rounds; ++round) {
        const unsigned seed = baseSeed + round;
        std::mt19937 rng(seed);
        const RandomInstance inst = makeInstance(rng);
        const int optimum = optimalStationCount(inst.cycle, inst.times, inst.arcs);
        writeTextFile(dir + "/case.in2", problemText(inst.times, inst.arcs));
        std::remove((dir + "/KRV1 for SALBP-1.out").c_str());

        std::vector<std::string> args = {"case.in2", std::to_string(inst.cycle)};
        // Some runs start from a given lower or upper bound; both keep the optimum.
        const int variant = round % 5;
        if (variant == 3) args.insert(args.end(), {"0", "1"});
        if (variant == 4) args.insert(args.end(), {"0", "0", std::to_string(optimum + 1)});

        const RunResult run = runKarven(args, "", dir);
        SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + problemText(inst.times, inst.arcs) + "c = " +
                     std::to_string(inst.cycle) + "\n" + run.out);
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(valueAfter(run.out, "Minimal number of stations: "), optimum);
        EXPECT_LE(valueAfter(run.out, "LB0: "), optimum);
        EXPECT_EQ(run.out.find("infeasible"), std::string::npos);

        const std::vector<std::string> lines = splitLines(readTextFile(dir + "/KRV1 for SALBP-1.out"));
        ASSERT_EQ(lines.size(), 1u);
        std::vector<std::string> fields = splitFields(lines[0]);
        ASSERT_FALSE(fields.empty());
        ASSERT_EQ(fields.back().back(), '\r');
        fields.back().pop_back();
        const int n = static_cast<int>(inst.times.size());
        ASSERT_EQ(fields.size(), 13u + n);
        EXPECT_EQ(fields[2], std::to_string(optimum));
        EXPECT_EQ(fields[12], "Task assignments:");
        std::vector<int> station(n + 1), load(optimum + 2, 0);
        for (int j = 1; j <= n; ++j) {
            station[j] = std::atoi(fields[12 + j].c_str());
            ASSERT_GE(station[j], 1);
            ASSERT_LE(station[j], optimum);
            load[station[j]] += inst.times[j - 1];
        }
        for (int s = 1; s <= optimum; ++s) EXPECT_LE(load[s], inst.cycle) << "station " << s;
        for (const auto& [i, j] : inst.arcs) EXPECT_LE(station[i], station[j]) << i << "," << j;
        if (HasFailure()) break;
    }
}
