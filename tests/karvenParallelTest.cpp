// The parallel search: the same optima as the sequential one and as the
// dynamic program, whatever the interleaving; a time limit and an interrupt
// stop every thread promptly with the best line and a sound bound.
//
// The race of two threads at one state: a thread records the bound of a set
// only after exploring its whole subtree, so the other either finds nothing
// (and explores the set too) or finds a bound that was proven. Lines of
// tasks with equal times and no precedence reach the same sets along very
// many paths, so the threads meet at them constantly; the optimum must
// still be exact, with a tiny memory and with a large one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "generatedInstance.h"
#include "karvenCheck.h"
#include "karven/solver.h"
#include "optimum.h"

namespace {

std::shared_ptr<const karven::Problem> build(const std::vector<int>& times, const std::vector<std::pair<int, int>>& arcs) {
    std::string error;
    auto problem = karven::makeProblem(std::vector<int64_t>(times.begin(), times.end()), zeroBasedArcs(arcs), error);
    EXPECT_NE(problem, nullptr) << error;
    return problem;
}

// The history of a solve is one story: lower bounds rising, upper bounds
// falling, the last event the result.
void expectOneStory(const std::vector<karven::BoundEvent>& events, const karven::SolveResult& result) {
    ASSERT_FALSE(events.empty());
    for (size_t k = 1; k < events.size(); ++k) {
        EXPECT_GE(events[k].lowerBound, events[k - 1].lowerBound);
        if (events[k - 1].upperBound > 0) {
            EXPECT_GT(events[k].upperBound, 0);
            EXPECT_LE(events[k].upperBound, events[k - 1].upperBound);
        }
    }
    EXPECT_EQ(events.back().upperBound, result.stations);
    EXPECT_EQ(events.back().lowerBound, result.lowerBound);
}

}  // namespace

TEST(KarvenParallel, SmallInstancesMatchTheDynamicProgram) {
    std::mt19937 rng(777);
    for (int round = 0; round < 300; ++round) {
        const int n = std::uniform_int_distribution<int>(4, 13)(rng);
        const int cycle = std::uniform_int_distribution<int>(6, 20)(rng);
        std::vector<int> times;
        for (int j = 0; j < n; ++j) times.push_back(std::uniform_int_distribution<int>(1, cycle)(rng));
        std::vector<std::pair<int, int>> arcs;
        const double density = std::uniform_real_distribution<double>(0.0, 0.5)(rng);
        for (int i = 1; i <= n; ++i) {
            for (int j = i + 1; j <= n; ++j) {
                if (std::uniform_real_distribution<double>(0.0, 1.0)(rng) < density) arcs.push_back({i, j});
            }
        }
        SCOPED_TRACE("round " + std::to_string(round));
        const int optimum = optimalStationCount(cycle, times, arcs);
        const auto problem = build(times, arcs);
        karven::SolveOptions options;
        options.cycleTime = cycle;
        options.threads = 4;
        const karven::SolveResult plain = karven::solve(*problem, options);
        EXPECT_EQ(plain.stations, optimum);
        EXPECT_EQ(libraryFaults(*problem, cycle, plain), "");
        // The search must prove that one station less is impossible.
        if (optimum >= 2) {
            options.upperBound = optimum - 1;
            const karven::SolveResult below = karven::solve(*problem, options);
            EXPECT_EQ(karven::statusName(below.status), std::string("infeasible"));
            EXPECT_LE(below.lowerBound, optimum);
        }
        if (HasFailure()) break;
    }
}

TEST(KarvenParallel, ThreadsMeetAtTheSameSetsAndStayExact) {
    // 16 tasks of time 4 and 8 of time 3, c = 11, no arcs: optimum by volume
    // ceil(88 / 11) = 8 is not reachable (a station holds at most two 4s and one 3,
    // or one 4 and two 3s ...), so the proof runs through many equal sets.
    std::vector<int> times(16, 4);
    times.insert(times.end(), 8, 3);
    const int optimum = optimalStationCount(11, times, {});
    const auto problem = build(times, {});
    for (const uint64_t memory : {uint64_t{1}, uint64_t{1} << 16, uint64_t{64} << 20}) {
        for (int repeat = 0; repeat < 3; ++repeat) {
            karven::SolveOptions options;
            options.cycleTime = 11;
            options.threads = 8;
            options.memoryBytes = memory;
            options.upperBound = optimum - 1;
            const karven::SolveResult below = karven::solve(*problem, options);
            EXPECT_EQ(karven::statusName(below.status), std::string("infeasible")) << memory;
            options.upperBound = 0;
            const karven::SolveResult result = karven::solve(*problem, options);
            EXPECT_EQ(result.stations, optimum) << memory;
        }
    }
}

// Lines of up to 400 tasks have the search start beside the beams, the
// improvement and the repair, and both change the bounds: the history they
// leave must still be one story (lower bounds rising, upper bounds
// falling, the last event the result), and the optimum the sequential one,
// whichever side closes the gap first and however the threads are split
// between them (the heuristics get more of them on the line of 160 tasks).
TEST(KarvenParallel, MediumInstancesAgreeWithTheSequentialSearch) {
    int compared = 0;
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        std::vector<int> times;
        std::vector<std::pair<int, int>> arcs;
        // 40 to 80 tasks, and one line of 160 that either side may close
        // (the repair on two threads, the search on six)
        const int n = seed == 12 ? 160 : 40 + static_cast<int>(seed % 3) * 20;
        generateInstance(seed == 12 ? 13 : seed * 7919, n, 1000, 10 + static_cast<int>(seed % 4) * 10, 2, times, arcs);
        const auto problem = build(times, arcs);
        karven::SolveOptions options;
        options.cycleTime = 1000;
        options.timeLimit = 5;
        const karven::SolveResult one = karven::solve(*problem, options);
        for (const int threads : {2, 6}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(threads) + " threads");
            std::vector<karven::BoundEvent> events;
            options.threads = threads;
            options.onBound = [&](const karven::BoundEvent& e) { events.push_back(e); };
            const karven::SolveResult many = karven::solve(*problem, options);
            options.onBound = nullptr;
            EXPECT_EQ(libraryFaults(*problem, 1000, many), "");
            EXPECT_EQ(many.threads, threads);
            expectOneStory(events, many);
            if (one.status == karven::Status::Optimal && many.status == karven::Status::Optimal) {
                EXPECT_EQ(one.stations, many.stations);
                ++compared;
            }
            EXPECT_LE(many.lowerBound, one.stations);
            EXPECT_LE(one.lowerBound, many.stations);
        }
    }
    EXPECT_GE(compared, 16);
}

// Longer lines on three or more threads have the LP of the root beside the
// beams, the improvement and the repair, and both sides change the bounds;
// the search starts after both. A line the heuristics close ends the LP
// with them, and one they leave open is searched once the LP has its
// weights. Either way the story is one, the line checks, the bounds of
// one thread and of four never cross, and the time limit holds.
TEST(KarvenParallel, LongLinesWithTheLpBesideTheHeuristicsStaySound) {
    for (uint64_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::vector<int> times;
        std::vector<std::pair<int, int>> arcs;
        generateInstance(seed * 104729, 420 + static_cast<int>(seed) * 20, 1000, 10 + static_cast<int>(seed) * 10, 2,
                         times, arcs);
        const auto problem = build(times, arcs);
        karven::SolveOptions options;
        options.cycleTime = 1000;
        options.timeLimit = 2;
        const karven::SolveResult one = karven::solve(*problem, options);
        std::vector<karven::BoundEvent> events;
        options.threads = 4;
        options.onBound = [&](const karven::BoundEvent& e) { events.push_back(e); };
        const auto start = std::chrono::steady_clock::now();
        const karven::SolveResult many = karven::solve(*problem, options);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(wall, options.timeLimit + 2);
        EXPECT_EQ(libraryFaults(*problem, 1000, many), "");
        expectOneStory(events, many);
        EXPECT_LE(many.lowerBound, one.stations);
        EXPECT_LE(one.lowerBound, many.stations);
        EXPECT_LE(many.rootLowerBound, many.lowerBound);
        if (one.status == karven::Status::Optimal && many.status == karven::Status::Optimal) {
            EXPECT_EQ(one.stations, many.stations);
        }
    }
}

namespace {

// A line that one thread and fifteen both leave open after 20 s (at
// [40,41]): 100 tasks of times rising along the numbering, with arcs
// between near tasks.
std::shared_ptr<const karven::Problem> hardLine(int64_t& cycle) {
    std::vector<int> times;
    std::vector<std::pair<int, int>> arcs;
    generateInstance(3, 100, 1000, 20, 2, times, arcs);
    cycle = 1000;
    return build(times, arcs);
}

}  // namespace

TEST(KarvenParallel, TimeLimitAndInterruptStopEveryThread) {
    int64_t cycle = 0;
    const auto problem = hardLine(cycle);
    {
        karven::SolveOptions options;
        options.cycleTime = cycle;
        options.threads = 8;
        options.timeLimit = 1;
        const auto start = std::chrono::steady_clock::now();
        const karven::SolveResult result = karven::solve(*problem, options);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_TRUE(result.timedOut);
        EXPECT_LT(wall, 4.0);
        ASSERT_GT(result.stations, 0);
        EXPECT_EQ(libraryFaults(*problem, cycle, result), "");
        EXPECT_LE(result.lowerBound, result.stations);
    }
    {
        std::atomic<bool> stop{false};
        karven::SolveOptions options;
        options.cycleTime = cycle;
        options.threads = 8;
        options.interrupt = &stop;
        std::thread interrupter([&]() {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            stop = true;
        });
        const auto start = std::chrono::steady_clock::now();
        const karven::SolveResult result = karven::solve(*problem, options);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        interrupter.join();
        EXPECT_TRUE(result.timedOut);
        EXPECT_LT(wall, 3.0);
        ASSERT_GT(result.stations, 0);
        EXPECT_EQ(libraryFaults(*problem, cycle, result), "");
        EXPECT_LE(result.lowerBound, result.stations);
    }
}
