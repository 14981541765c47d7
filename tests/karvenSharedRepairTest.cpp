// The block repair on several threads that share their best line. On
// small random lines, on one to six threads with blocks of two to four
// stations (so that the threads take over each other's lines often), every line
// it returns or reports passes the check written here and the library's
// own, is never below the optimum of the dynamic program and never longer
// than the line it started from; on long generated lines of every shape,
// from either direction, the threads together save stations and keep every
// line valid; one thread gives one line for a seed; a target, a deadline
// and an interrupt end every thread promptly; asked to go on until the
// deadline, the threads do so only while two stations above the target,
// and a close deadline ends a repair only once it is one station above.
// These tests also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "generatedInstance.h"
#include "karven/heuristic.h"
#include "karven/prepared.h"
#include "karven/problem.h"
#include "karven/repair.h"
#include "karven/sharedrepair.h"
#include "karvenCheck.h"
#include "optimum.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr Clock::time_point never = Clock::time_point::max();

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double stopSeconds = 1.5;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr double stopSeconds = 1.5;
#else
constexpr double stopSeconds = 0.1;
#endif
#else
constexpr double stopSeconds = 0.1;
#endif

struct Case {
    std::vector<int64_t> times;
    std::vector<karven::Arc> arcs;
    int64_t cycle = 0;
    std::shared_ptr<const karven::Problem> problem;
    karven::Prepared forward, backward;

    Case(const std::vector<int>& t, const std::vector<std::pair<int, int>>& oneBased, int64_t c)
        : times(t.begin(), t.end()), arcs(zeroBasedArcs(oneBased)), cycle(c) {
        std::string error;
        problem = karven::makeProblem(times, arcs, error);
        EXPECT_TRUE(problem) << error;
        forward = karven::prepare(*problem, cycle, false, 1);
        backward = karven::prepare(*problem, cycle, true, 1);
    }

    // Both checks of a line read forward (a line of the reversed graph is turned first).
    std::string faults(karven::Line line, bool reversed) const {
        if (reversed) {
            for (int64_t& s : line.station) s = line.count + 1 - s;
        }
        std::string fault = independentFault(times, arcs, cycle, line.station, line.count);
        for (const std::string& text : karven::checkSolution(*problem, cycle, line.station, line.count)) {
            fault += text + "\n";
        }
        return fault;
    }

    // The greedy line of one load per station, far from the optimum.
    karven::Line greedy(bool reversed) const {
        const karven::Prepared& p = reversed ? backward : forward;
        return karven::constructLine(p, karven::priorityScores(p, 0, 1), 1, never, nullptr);
    }
};

Case generated(uint64_t seed, int n, int cycle, int density, int shape) {
    std::vector<int> times;
    std::vector<std::pair<int, int>> arcs;
    generateInstance(seed, n, cycle, density, shape, times, arcs);
    return Case(times, arcs, cycle);
}

// Repairs start on threads threads and checks every line reported and the
// one returned; returns the latter.
karven::Line repairedAndChecked(const Case& line, const karven::Line& start, bool reversed,
                                const karven::RepairOptions& options, int64_t target, int threads,
                                Clock::time_point deadline) {
    karven::Line repaired = start;
    int64_t previous = start.count;
    int reports = 0;
    const bool shorter = karven::repairShared(line.forward, line.backward, repaired, reversed, options, target,
                                              threads, deadline, nullptr, [&](const karven::Line& l) {
                                                  EXPECT_LT(l.count, previous);
                                                  previous = l.count;
                                                  ++reports;
                                                  EXPECT_EQ(line.faults(l, reversed), "");
                                              });
    EXPECT_EQ(line.faults(repaired, reversed), "");
    EXPECT_LE(repaired.count, start.count);
    EXPECT_EQ(shorter, repaired.count < start.count);
    // The last line reported is the one returned.
    if (reports > 0) {
        EXPECT_EQ(previous, repaired.count);
    }
    return repaired;
}

}  // namespace

TEST(SharedRepair, SmallLinesOnManyThreadsStayValidAndNeverBelowTheOptimum) {
    std::mt19937 rng(777);
    for (int round = 0; round < 48; ++round) {
        const int n = std::uniform_int_distribution<int>(6, 14)(rng);
        const int cycle = std::uniform_int_distribution<int>(8, 24)(rng);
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
        const Case line(times, arcs, cycle);
        const int optimum = optimalStationCount(cycle, times, arcs);
        const bool reversed = round % 2 == 1;
        karven::RepairOptions options;
        options.seed = static_cast<uint64_t>(round);
        options.minStations = 2;
        options.maxStations = 4;
        options.minTasks = 2;
        options.maxTasks = 6;
        options.stallPasses = 3;
        const karven::Line start = line.greedy(reversed);
        ASSERT_EQ(line.faults(start, reversed), "");
        const int threads = 1 + round % 6;
        const karven::Line repaired = repairedAndChecked(line, start, reversed, options, 0, threads,
                                                         Clock::now() + std::chrono::seconds(2));
        EXPECT_GE(repaired.count, optimum);
        if (HasFailure()) break;
    }
}

TEST(SharedRepair, LongLinesFromEitherDirectionGetShorterOnSeveralThreads) {
    for (const int shape : {0, 1, 2}) {
        const Case line = generated(40 + static_cast<uint64_t>(shape), 800, 1000, 30, shape);
        std::vector<int64_t> sorted = line.forward.t;
        const int64_t bound = karven::setBound(sorted, line.cycle);
        for (const bool reversed : {false, true}) {
            const karven::Line start = line.greedy(reversed);
            ASSERT_EQ(line.faults(start, reversed), "");
            for (const int threads : {2, 4, 12}) {
                SCOPED_TRACE("shape " + std::to_string(shape) + (reversed ? " backward" : " forward") + ", " +
                             std::to_string(threads) + " threads");
                karven::RepairOptions options;
                options.seed = 3;
                const karven::Line repaired = repairedAndChecked(line, start, reversed, options, bound, threads,
                                                                 Clock::now() + std::chrono::milliseconds(150));
                EXPECT_GE(repaired.count, bound);
                // The greedy lines leave a station's worth of idle time in
                // almost every block.
                EXPECT_LT(repaired.count, start.count);
            }
        }
    }
}

TEST(SharedRepair, OneThreadGivesOneLineForASeed) {
    const Case line = generated(8, 150, 1000, 30, 1);
    karven::RepairOptions options;
    options.nodeBudget = 1000;
    options.stallPasses = 1;
    for (const bool reversed : {false, true}) {
        const karven::Line start = line.greedy(reversed);
        std::vector<karven::Line> lines;
        for (const uint64_t seed : {5, 5, 6}) {
            options.seed = seed;
            lines.push_back(repairedAndChecked(line, start, reversed, options, 0, 1, never));
        }
        EXPECT_EQ(lines[0].station, lines[1].station);
        EXPECT_EQ(lines[0].count, lines[1].count);
        // Another seed, other blocks (so the seed is not ignored).
        EXPECT_NE(lines[0].station, lines[2].station);
    }
}

TEST(SharedRepair, ATargetADeadlineAndAnInterruptEndEveryThread) {
    const Case line = generated(11, 1000, 1000, 25, 2);
    const karven::Line start = line.greedy(false);
    karven::RepairOptions options;
    // A target a few stations below the start: once a thread reaches it,
    // the others only finish the blocks they hold.
    const int threads = 8;
    const int64_t target = start.count - 3;
    karven::Line reached = start;
    int afterTarget = 0;
    karven::repairShared(line.forward, line.backward, reached, false, options, target, threads, never, nullptr,
                         [&](const karven::Line& l) {
                             if (l.count <= target) ++afterTarget;
                         });
    EXPECT_EQ(line.faults(reached, false), "");
    EXPECT_LE(reached.count, target);
    EXPECT_GE(afterTarget, 1);
    EXPECT_LE(afterTarget, threads);
    // The deadline.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(300);
    repairedAndChecked(line, line.greedy(true), true, options, 0, 8, deadline);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - deadline).count(), stopSeconds);
    // An interrupt.
    std::atomic<bool> stop{false};
    Clock::time_point stopped;
    std::thread interrupter([&]() {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stopped = Clock::now();
        stop = true;
    });
    karven::Line repaired = start;
    karven::repairShared(line.forward, line.backward, repaired, false, options, 0, 8, never, &stop);
    const Clock::time_point end = Clock::now();
    interrupter.join();
    EXPECT_LT(std::chrono::duration<double>(end - stopped).count(), stopSeconds);
    EXPECT_EQ(line.faults(repaired, false), "");
    EXPECT_LE(repaired.count, start.count);
}

// With untilDeadline the threads sweep a line that they cannot shorten until
// the deadline while it stands two or more stations above the target, and
// give up after their idle turns, as without it, once it stands one above.
TEST(SharedRepair, UntilTheDeadlineOnlyWhileTwoStationsAboveTheTarget) {
    const Case line(std::vector<int>(8, 10), {{1, 2}, {3, 4}, {2, 5}}, 10);  // every task fills a station
    const karven::Line start = line.greedy(false);
    ASSERT_EQ(start.count, 8);
    karven::RepairOptions options;
    options.minStations = 2;
    options.maxStations = 4;
    options.stallPasses = 1;
    for (const bool untilDeadline : {true, false}) {
        SCOPED_TRACE(untilDeadline ? "until the deadline" : "without");
        options.untilDeadline = untilDeadline;
        for (const int64_t target : {7, 6}) {
            SCOPED_TRACE("target " + std::to_string(target));
            const bool persists = untilDeadline && target <= start.count - 2;
            const Clock::time_point deadline =
                Clock::now() + (persists ? std::chrono::milliseconds(200) : std::chrono::milliseconds(30000));
            const karven::Line repaired = repairedAndChecked(line, start, false, options, target, 4, deadline);
            EXPECT_EQ(repaired.count, 8);
            if (persists) {
                EXPECT_GE(Clock::now(), deadline) << "a thread gave up before the deadline";
            } else {
                EXPECT_LT(Clock::now(), deadline - std::chrono::seconds(20)) << "the threads did not give up";
            }
        }
    }
}

// The close deadline ends a repair whose best line stands one station above
// the target, on one thread and on several, and leaves one two stations
// above it to the deadline: on the line of full stations nothing shortens,
// and no stall ends the sweeps first.
TEST(SharedRepair, OneAboveTheTargetEndsAtTheCloseDeadline) {
    const Case line(std::vector<int>(8, 10), {{1, 2}, {3, 4}, {2, 5}}, 10);
    const karven::Line start = line.greedy(false);
    ASSERT_EQ(start.count, 8);
    karven::RepairOptions options;
    options.minStations = 2;
    options.maxStations = 4;
    options.stallPasses = 1 << 30;
    options.untilDeadline = true;
    for (const int threads : {1, 4}) {
        for (const int64_t target : {7, 6}) {
            SCOPED_TRACE("threads " + std::to_string(threads) + ", target " + std::to_string(target));
            const bool closes = target == start.count - 1;
            const Clock::time_point begin = Clock::now();
            options.closeDeadline = begin + std::chrono::milliseconds(100);
            const Clock::time_point deadline =
                begin + (closes ? std::chrono::milliseconds(30000) : std::chrono::milliseconds(400));
            karven::Line repaired = start;
            if (threads == 1) {
                bool backward = false;
                karven::repairBothWays(line.forward, line.backward, repaired, backward, options, target, deadline,
                                       nullptr);
                if (backward) {
                    for (int64_t& s : repaired.station) s = repaired.count + 1 - s;
                }
            } else {
                repaired = repairedAndChecked(line, start, false, options, target, threads, deadline);
            }
            EXPECT_EQ(line.faults(repaired, false), "");
            EXPECT_EQ(repaired.count, 8);
            const Clock::time_point end = Clock::now();
            if (closes) {
                EXPECT_GE(end, options.closeDeadline);
                EXPECT_LT(std::chrono::duration<double>(end - options.closeDeadline).count(), stopSeconds)
                    << "the repair went on past the close deadline";
            } else {
                EXPECT_GE(end, deadline) << "a repair two stations above the target ended at the close deadline";
            }
        }
    }
}
