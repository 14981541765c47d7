// The phases before the search on several threads: every line that the
// threaded constructions, beams, segment repair and portfolio return passes the check
// written here and the library's own, is never shorter than the optimum of
// the dynamic program on small lines, and the repair never lengthens the
// line it was given; lines long enough for several segments are merged
// correctly; the shared stop ends the other threads once one line reaches
// the target; an interrupt in any phase and a deadline end every thread
// promptly. These tests also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "generatedInstance.h"
#include "karven/heuristic.h"
#include "karven/prepared.h"
#include "karven/problem.h"
#include "karven/repair.h"
#include "karven/solver.h"
#include "karven/threadedphases.h"
#include "karvenCheck.h"
#include "optimum.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr Clock::time_point never = Clock::time_point::max();

// The longest wait from an interrupt or a deadline to the return. The
// sanitizers slow every step between two looks at the stop flag some tenfold
// (and a solve's first steps, the preparation and the first greedy line,
// look at none), so their builds get a longer wait.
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
};

Case generated(uint64_t seed, int n, int cycle, int density, int shape) {
    std::vector<int> times;
    std::vector<std::pair<int, int>> arcs;
    generateInstance(seed, n, cycle, density, shape, times, arcs);
    return Case(times, arcs, cycle);
}

}  // namespace

TEST(ThreadedPhases, SmallLinesAreValidAndNeverBelowTheOptimum) {
    std::mt19937 rng(4242);
    for (int round = 0; round < 60; ++round) {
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
        const Case line(times, arcs, cycle);
        const int optimum = optimalStationCount(cycle, times, arcs);
        const int threads = 2 + round % 4;
        const auto constructed = karven::constructOnThreads(line.forward, line.backward, 6, 7, 50, 0, threads, never,
                                                            nullptr);
        EXPECT_EQ(constructed.size(), 12u);  // a target of 0 stops none
        // the lines handed over as they come: each one checks, and every
        // thread's last one is the line it returns
        std::mutex handedLock;
        std::vector<karven::FoundLine> handed;
        const auto beams = karven::beamOnThreads(line.forward, line.backward, 6, 7, 2, 8, 2, 30, 0, threads, never,
                                                 nullptr, [&](const karven::FoundLine& f) {
                                                     std::lock_guard<std::mutex> held(handedLock);
                                                     handed.push_back(f);
                                                 });
        EXPECT_EQ(beams.size(), static_cast<size_t>(threads));
        EXPECT_GE(handed.size(), beams.size());
        for (const karven::FoundLine& f : beams) {
            EXPECT_TRUE(std::any_of(handed.begin(), handed.end(), [&](const karven::FoundLine& h) {
                return h.backward == f.backward && h.line.station == f.line.station;
            }));
        }
        const std::vector<karven::FoundLine>* const kinds[] = {&constructed, &beams, &handed};
        for (const std::vector<karven::FoundLine>* lines : kinds) {
            for (const karven::FoundLine& f : *lines) {
                EXPECT_EQ(line.faults(f.line, f.backward), "");
                EXPECT_GE(f.line.count, optimum);
            }
        }
        // The repair of the longest construction, in the direction it is of.
        const karven::FoundLine* start = &constructed.front();
        for (const karven::FoundLine& f : constructed) {
            if (f.line.count > start->line.count) start = &f;
        }
        karven::Line repaired = start->line;
        karven::RepairOptions options;
        options.seed = static_cast<uint64_t>(round);
        options.minStations = 2;
        options.maxStations = 4;
        int64_t previous = repaired.count;
        karven::repairOnThreads(start->backward ? line.backward : line.forward, repaired, options, optimum, threads,
                                Clock::now() + std::chrono::milliseconds(200), nullptr,
                                [&](const karven::Line& shorter) {
                                    EXPECT_LT(shorter.count, previous);
                                    previous = shorter.count;
                                    EXPECT_EQ(line.faults(shorter, start->backward), "");
                                });
        EXPECT_EQ(line.faults(repaired, start->backward), "");
        EXPECT_GE(repaired.count, optimum);
        EXPECT_LE(repaired.count, start->line.count);
        // The portfolio (from 4 threads on with the segments among it).
        karven::Line chosen = start->line;
        bool chosenBackward = start->backward;
        const bool shorter = karven::repairPortfolio(line.forward, line.backward, chosen, chosenBackward, options,
                                                     optimum, threads, Clock::now() + std::chrono::milliseconds(100),
                                                     nullptr);
        EXPECT_EQ(line.faults(chosen, chosenBackward), "");
        EXPECT_GE(chosen.count, optimum);
        EXPECT_EQ(shorter, chosen.count < start->line.count);
        EXPECT_LE(chosen.count, start->line.count);
        if (HasFailure()) break;
    }
}

TEST(ThreadedPhases, LongLinesAreRepairedInSeveralSegmentsAndMergedValid) {
    // 700 tasks: three segments or more on 4 threads, some with two threads.
    int64_t saved = 0;
    for (const int shape : {0, 1, 2}) {
        SCOPED_TRACE("shape " + std::to_string(shape));
        const Case line = generated(90 + static_cast<uint64_t>(shape), 700, 1000, 30, shape);
        for (const bool reversed : {false, true}) {
            const karven::Prepared& p = reversed ? line.backward : line.forward;
            karven::Line start = karven::constructLine(p, karven::priorityScores(p, 0, 1), 1, never, nullptr);
            ASSERT_EQ(line.faults(start, reversed), "");
            std::vector<int64_t> sorted = line.forward.t;
            const int64_t bound = karven::setBound(sorted, line.cycle);
            karven::Line repaired = start;
            karven::RepairOptions options;
            options.seed = 3;
            karven::repairOnThreads(p, repaired, options, bound, 4, Clock::now() + std::chrono::milliseconds(300),
                                    nullptr, [&](const karven::Line& shorter) {
                                        EXPECT_EQ(line.faults(shorter, reversed), "");
                                    });
            EXPECT_EQ(line.faults(repaired, reversed), "");
            EXPECT_LE(repaired.count, start.count);
            EXPECT_GE(repaired.count, bound);
            saved += start.count - repaired.count;
        }
    }
    // The greedy lines of one load per station are far from the bound: the
    // merged segments must keep what their threads saved.
    EXPECT_GT(saved, 0);
}

TEST(ThreadedPhases, OneLineAtTheTargetStopsTheOtherThreads) {
    // Every line reaches a target of n stations: the first one done stops
    // the rest, so at most one line per thread comes back of 2 * 100 jobs.
    const Case line = generated(5, 300, 1000, 20, 0);
    const int threads = 4;
    const auto constructed =
        karven::constructOnThreads(line.forward, line.backward, 100, 1, 2000, 300, threads, never, nullptr);
    EXPECT_GE(constructed.size(), 1u);
    EXPECT_LE(constructed.size(), static_cast<size_t>(threads));
    for (const karven::FoundLine& f : constructed) EXPECT_EQ(line.faults(f.line, f.backward), "");
    const auto beams =
        karven::beamOnThreads(line.forward, line.backward, 16, 1, 4, 1024, 4, 300, 300, threads, never, nullptr);
    EXPECT_GE(beams.size(), 1u);
    for (const karven::FoundLine& f : beams) EXPECT_EQ(line.faults(f.line, f.backward), "");
}

// Runs phase with an interrupt set after millis milliseconds; the seconds
// from the interrupt to the return.
template <typename Phase>
double secondsToStop(int millis, const Phase& phase) {
    std::atomic<bool> stop{false};
    Clock::time_point stopped;
    std::thread interrupter([&]() {
        std::this_thread::sleep_for(std::chrono::milliseconds(millis));
        stopped = Clock::now();
        stop = true;
    });
    phase(&stop);
    const Clock::time_point end = Clock::now();
    interrupter.join();
    return std::chrono::duration<double>(end - stopped).count();
}

TEST(ThreadedPhases, AnInterruptInEveryPhaseAndADeadlineEndAllThreadsPromptly) {
    const Case line = generated(11, 1000, 1000, 25, 2);
    // Each threaded phase alone, long enough without the interrupt.
    EXPECT_LT(secondsToStop(100,
                            [&](const std::atomic<bool>* stop) {
                                karven::constructOnThreads(line.forward, line.backward, 2000, 1, 2000, 0, 4, never,
                                                           stop);
                            }),
              stopSeconds);
    EXPECT_LT(secondsToStop(100,
                            [&](const std::atomic<bool>* stop) {
                                karven::beamOnThreads(line.forward, line.backward, 16, 1, 1024, 4096, 4, 300, 0, 4,
                                                      never, stop);
                            }),
              stopSeconds);
    karven::Line greedy =
        karven::constructLine(line.forward, karven::priorityScores(line.forward, 0, 1), 1, never, nullptr);
    EXPECT_LT(secondsToStop(300,
                            [&](const std::atomic<bool>* stop) {
                                karven::Line repaired = greedy;
                                karven::repairOnThreads(line.forward, repaired, karven::RepairOptions{}, 0, 4, never,
                                                        stop);
                                EXPECT_EQ(line.faults(repaired, false), "");
                            }),
              stopSeconds);
    EXPECT_LT(secondsToStop(300,
                            [&](const std::atomic<bool>* stop) {
                                karven::Line repaired = greedy;
                                bool backward = false;
                                karven::repairPortfolio(line.forward, line.backward, repaired, backward,
                                                        karven::RepairOptions{}, 0, 6, never, stop);
                                EXPECT_EQ(line.faults(repaired, backward), "");
                            }),
              stopSeconds);
    // A whole solve, the interrupt after its beams and in its repair (its
    // phases share a limit of 4 seconds).
    for (const int millis : {800, 1700}) {
        SCOPED_TRACE("interrupt after " + std::to_string(millis) + " ms");
        karven::SolveResult result;
        EXPECT_LT(secondsToStop(millis,
                                [&](const std::atomic<bool>* stop) {
                                    karven::SolveOptions options;
                                    options.cycleTime = line.cycle;
                                    options.threads = 4;
                                    options.timeLimit = 4;
                                    options.interrupt = stop;
                                    result = karven::solve(*line.problem, options);
                                }),
                  stopSeconds);
        // Whatever it had found by then (on a slow machine, a sanitized
        // build, perhaps no line yet): a line that checks, or none and an
        // honest unknown.
        if (result.stations > 0) {
            EXPECT_EQ(libraryFaults(*line.problem, line.cycle, result), "");
            EXPECT_LE(result.lowerBound, result.stations);
        } else {
            EXPECT_EQ(result.status, karven::Status::Unknown);
        }
    }
    // The deadline of the repair alone.
    karven::Line start = greedy;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(500);
    karven::repairOnThreads(line.forward, start, karven::RepairOptions{}, 0, 6, deadline, nullptr);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - deadline).count(), stopSeconds);
    EXPECT_EQ(line.faults(start, false), "");
}
