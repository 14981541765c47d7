// The threads of the search that put off the sets another thread is
// exploring. Putting off a load only changes the order of a node's loads,
// so every answer must stay the exact one: the parallel search alone (no
// heuristics to settle the count first) against the dynamic program on
// small lines and against the sequential search on larger ones, and a
// search for which every set looks busy (each load deferred, then explored
// on the second pass) against the dynamic program; the same with one
// thread running the best-first finder, whose answers (a line, or its
// queues run empty) end a try too. One thread never defers: its nodes are
// those of the sequential search.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "generatedInstance.h"
#include "karven/busy.h"
#include "karven/convexlp.h"
#include "karven/memo.h"
#include "karven/parallel.h"
#include "karven/search.h"
#include "karven/solver.h"
#include "karvenCheck.h"
#include "optimum.h"

namespace {

struct Line {
    std::vector<int64_t> times;
    std::vector<karven::Arc> arcs;
    int64_t cycle = 0;
    std::shared_ptr<const karven::Problem> problem;
};

Line makeLine(int64_t cycle, const std::vector<int>& times, const std::vector<std::pair<int, int>>& arcs) {
    Line line;
    line.cycle = cycle;
    line.times.assign(times.begin(), times.end());
    line.arcs = zeroBasedArcs(arcs);
    std::string error;
    line.problem = karven::makeProblem(line.times, line.arcs, error);
    EXPECT_NE(line.problem, nullptr) << error;
    return line;
}

// A line of the generator, of n tasks and cycle time cycle.
Line generatedLine(uint64_t seed, int n, int cycle, int density, int shape) {
    std::vector<int> times;
    std::vector<std::pair<int, int>> arcs;
    generateInstance(seed * 104729, n, cycle, density, shape, times, arcs);
    return makeLine(cycle, times, arcs);
}

// The sequential solve of line, with the default options.
karven::SolveResult solvedAlone(const Line& line) {
    karven::SolveOptions options;
    options.cycleTime = line.cycle;
    return karven::solve(*line.problem, options);
}

// Small lines where equal sets are met along many paths: times around a
// third or a half of c, few arcs.
Line smallLine(std::mt19937& rng, int& optimum) {
    const int n = std::uniform_int_distribution<int>(6, 13)(rng);
    const int cycle = std::uniform_int_distribution<int>(8, 24)(rng);
    const int shape = std::uniform_int_distribution<int>(0, 2)(rng);
    std::vector<int> times;
    for (int j = 0; j < n; ++j) {
        const int low = shape == 0 ? 1 : shape == 1 ? cycle / 4 : cycle / 3;
        times.push_back(std::uniform_int_distribution<int>(std::max(1, low), shape == 0 ? cycle : cycle / 2 + 1)(rng));
    }
    std::vector<std::pair<int, int>> arcs;
    const double density = std::uniform_real_distribution<double>(0.0, 0.3)(rng);
    for (int i = 1; i <= n; ++i) {
        for (int j = i + 1; j <= n; ++j) {
            if (std::uniform_real_distribution<double>(0.0, 1.0)(rng) < density) arcs.push_back({i, j});
        }
    }
    optimum = optimalStationCount(cycle, times, arcs);
    return makeLine(cycle, times, arcs);
}

// The parallel search for optimum - 1 must prove a bound above it (and not
// above the optimum), for the optimum find a line that checks. Each thread
// runs a schedule of its own, once as the solver sets it, once with tries so
// short that most end by their budget and the run asked to end now and then
// between two tries: then it reports a stop, and a later run goes on soundly.
// The short tries also measure their direction after each try, so that the
// tries are shared between the directions by those measures.
void expectParallelExact(const Line& line, int64_t optimum, int threads, bool defer, bool finder = false) {
    const karven::Prepared forward = karven::prepare(*line.problem, line.cycle, false, 1);
    const karven::Prepared backward = karven::prepare(*line.problem, line.cycle, true, 1);
    karven::Memo memo(forward.words, uint64_t{16} << 20, 2 * threads);
    karven::ParallelSearch search(forward, backward, memo, karven::SearchLimits{}, threads);
    search.setPacking(line.cycle, uint64_t{1} << 20);
    search.setDeferral(defer);
    if (finder) search.setFinder(uint64_t{1} << 20);
    karven::ParallelSearch::Schedule schedule;
    for (const bool shortTries : {false, true}) {
        SCOPED_TRACE(shortTries ? "short tries, asked to end" : "the solver's schedule");
        int asks = 0;
        if (shortTries) {
            schedule.first = 8;
            schedule.growth = 1.3;
            schedule.probeFrom = 0;
            schedule.again = [&asks]() { return ++asks % 7 == 0; };
        }
        auto untilAnswered = [&](int64_t m) {
            for (int round = 0; round < 1000; ++round) {
                const int64_t value = search.runIndependent(m, schedule);
                if (!search.stopped()) return value;
                EXPECT_TRUE(search.exhaustedBudget()) << "only the schedule's own ends stop it here";
            }
            ADD_FAILURE() << "no answer in 1000 runs";
            return int64_t{0};
        };
        if (optimum >= 2) {
            const int64_t bound = untilAnswered(optimum - 1);
            EXPECT_GT(bound, optimum - 1);
            EXPECT_LE(bound, optimum);
        }
        ASSERT_EQ(untilAnswered(optimum), optimum);
        std::vector<int64_t> station = search.solution();
        if (search.foundBackward()) {
            for (int64_t& s : station) s = optimum + 1 - s;
        }
        EXPECT_EQ(independentFault(line.times, line.arcs, line.cycle, station, optimum), "");
    }
}


// Each of rounds small lines of the generator, with its optimum, in both
// directions, each with a memory and a search of its own (traced by round;
// the rounds stop at the first failure).
template <typename Body>
void onSmallLines(uint32_t seed, int rounds, const Body& body) {
    std::mt19937 rng(seed);
    for (int round = 0; round < rounds; ++round) {
        int optimum = 0;
        const Line line = smallLine(rng, optimum);
        if (optimum == 0) continue;
        SCOPED_TRACE("round " + std::to_string(round));
        for (const bool reversed : {false, true}) {
            const karven::Prepared prepared = karven::prepare(*line.problem, line.cycle, reversed, 1);
            karven::Memo memo(prepared.words, uint64_t{1} << 20);
            karven::Search search(prepared, memo, karven::SearchLimits{});
            body(line, optimum, reversed, search);
        }
        if (::testing::Test::HasFailure()) break;
    }
}
}  // namespace

TEST(KarvenDeferral, ParallelSearchMatchesTheDynamicProgram) {
    std::mt19937 rng(4242);
    struct Setting {
        int threads;
        bool defer, finder;
    };
    const Setting settings[] = {{2, true, false}, {4, true, false}, {8, true, false},
                                {4, false, false}, {2, true, true}, {5, true, true}};
    for (int round = 0; round < 20; ++round) {
        int optimum = 0;
        const Line line = smallLine(rng, optimum);
        if (optimum == 0) continue;
        for (const Setting& setting : settings) {
            SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(setting.threads) + " threads" +
                         (setting.defer ? "" : ", no deferral") + (setting.finder ? ", with the finder (between the first searcher's tries below eight threads)" : ""));
            expectParallelExact(line, optimum, setting.threads, setting.defer, setting.finder);
        }
        if (HasFailure()) break;
    }
}

TEST(KarvenDeferral, ParallelSearchAgreesWithTheSequentialOnLargerLines) {
    // Lines of 30 and 40 tasks that one thread proves with a search of some
    // 10^4 nodes, on which the threads meet at their sets all the time.
    struct Case {
        int n, cycle, density, shape;
        uint64_t seed;
        int threads;
        bool finder;
    };
    const Case cases[] = {{30, 60, 20, 2, 5, 3, false}, {40, 1000, 20, 2, 6, 8, true}};
    for (const Case& c : cases) {
        const Line line = generatedLine(c.seed, c.n, c.cycle, c.density, c.shape);
        const karven::SolveResult sequential = solvedAlone(line);
        ASSERT_EQ(sequential.status, karven::Status::Optimal);
        EXPECT_GT(sequential.nodes, 0u);
        // One thread never defers: node for node the same search either way.
        karven::SolveOptions options;
        options.cycleTime = c.cycle;
        options.deferBusy = false;
        EXPECT_EQ(karven::solve(*line.problem, options).nodes, sequential.nodes) << "seed " << c.seed;
        EXPECT_EQ(sequential.duplicateNodes, 0u);
        SCOPED_TRACE("seed " + std::to_string(c.seed) + ", " + std::to_string(c.threads) + " threads");
        expectParallelExact(line, sequential.stations, c.threads, true, c.finder);
    }
}

TEST(KarvenDeferral, EverySetBusyStillExact) {
    // One counter for every fingerprint, held: every complete load is put
    // off and explored only in the second pass of its node.
    karven::BusyTable everything(1);
    everything.enter(0);
    onSmallLines(99, 200, [&](const Line& line, int optimum, bool reversed, karven::Search& search) {
        search.setBusy(&everything);
        if (optimum >= 2) {
            const int64_t bound = search.run(optimum - 1);
            EXPECT_FALSE(search.found());
            EXPECT_GT(bound, optimum - 1);
            EXPECT_LE(bound, optimum);
        }
        ASSERT_EQ(search.run(optimum), optimum);
        std::vector<int64_t> station = search.solution();
        if (reversed) {
            for (int64_t& s : station) s = optimum + 1 - s;
        }
        EXPECT_EQ(independentFault(line.times, line.arcs, line.cycle, station, optimum), "");
    });
}

// The LP's weights may reach a search in the middle of a try (from another
// thread, at its next look at the clock): the sum of the weights is then
// that of the tasks remaining at that node, and the search must stay exact
// wherever in the tree they come. The lines take some 10^4 nodes, the
// weights come after delays that spread over the try.
TEST(KarvenDeferral, LpWeightsThatComeDuringATryKeepTheSearchExact) {
    struct Case {
        int n, cycle, density, shape;
        uint64_t seed;
    };
    const Case cases[] = {{30, 60, 20, 2, 5}, {40, 1000, 20, 2, 6}, {40, 100, 30, 1, 9}};
    for (const Case& c : cases) {
        const Line line = generatedLine(c.seed, c.n, c.cycle, c.density, c.shape);
        const karven::SolveResult sequential = solvedAlone(line);
        ASSERT_EQ(sequential.status, karven::Status::Optimal);
        const int64_t optimum = sequential.stations;
        const karven::Prepared prepared = karven::prepare(*line.problem, line.cycle, false, 1);
        const karven::ConvexLpResult lp = karven::convexLpBound(prepared, karven::ConvexLpLimits{});
        ASSERT_FALSE(lp.weights.empty());
        for (const int delay : {0, 100, 400, 1500, 5000}) {
            SCOPED_TRACE("seed " + std::to_string(c.seed) + ", weights after " + std::to_string(delay) + " us");
            std::atomic<bool> ready{false};
            karven::SearchLimits limits;
            limits.lpReady = &ready;
            limits.lpPending = &lp.weights;
            karven::Memo memo(prepared.words, uint64_t{16} << 20);
            karven::Search search(prepared, memo, limits);
            std::thread bringer([&]() {
                std::this_thread::sleep_for(std::chrono::microseconds(delay));
                ready.store(true, std::memory_order_release);
            });
            if (optimum >= 2) {
                const int64_t bound = search.run(optimum - 1);
                EXPECT_FALSE(search.found());
                EXPECT_GT(bound, optimum - 1);
                EXPECT_LE(bound, optimum);
            }
            const int64_t found = search.run(optimum);
            bringer.join();
            ASSERT_EQ(found, optimum);
            EXPECT_EQ(independentFault(line.times, line.arcs, line.cycle, search.solution(), optimum), "");
        }
    }
}

// The finder searches from both ends in turn: with depth-first tries of no
// nodes at all, the finders alone settle each count, on a line and on its
// reverse alike. A line found from the back end comes turned, as the
// depth-first search's do.
TEST(KarvenDeferral, TheFindersSettleFromEitherEnd) {
    struct Case {
        int n, cycle, density, shape;
        uint64_t seed;
    };
    const Case cases[] = {{30, 60, 20, 2, 5}, {40, 1000, 20, 2, 6}, {40, 100, 30, 1, 9}, {40, 1000, 20, 2, 7}};
    int fromTheBack = 0;
    for (const Case& c : cases) {
        const Line line = generatedLine(c.seed, c.n, c.cycle, c.density, c.shape);
        const karven::SolveResult sequential = solvedAlone(line);
        ASSERT_EQ(sequential.status, karven::Status::Optimal);
        const int64_t optimum = sequential.stations;
        Line reversed = line;
        for (karven::Arc& arc : reversed.arcs) std::swap(arc.from, arc.to);
        std::string error;
        reversed.problem = karven::makeProblem(reversed.times, reversed.arcs, error);
        ASSERT_NE(reversed.problem, nullptr) << error;
        for (const Line* which : {&line, static_cast<const Line*>(&reversed)}) {
            SCOPED_TRACE("seed " + std::to_string(c.seed) + (which == &line ? "" : ", reversed"));
            const karven::Prepared forward = karven::prepare(*which->problem, which->cycle, false, 1);
            const karven::Prepared backward = karven::prepare(*which->problem, which->cycle, true, 1);
            karven::Memo memo(forward.words, uint64_t{16} << 20, 16);
            karven::ParallelSearch search(forward, backward, memo, karven::SearchLimits{}, 8);
            search.setPacking(which->cycle, uint64_t{1} << 20);
            search.setFinder(uint64_t{8} << 20);
            karven::ParallelSearch::Schedule schedule;
            schedule.first = 0;
            schedule.growth = 1;
            if (optimum >= 2) {
                const int64_t bound = search.runIndependent(optimum - 1, schedule);
                EXPECT_FALSE(search.stopped());
                EXPECT_GT(bound, optimum - 1);
                EXPECT_LE(bound, optimum);
            }
            ASSERT_EQ(search.runIndependent(optimum, schedule), optimum);
            std::vector<int64_t> station = search.solution();
            if (search.foundBackward()) {
                ++fromTheBack;
                for (int64_t& s : station) s = optimum + 1 - s;
            }
            EXPECT_EQ(independentFault(which->times, which->arcs, which->cycle, station, optimum), "");
        }
    }
    EXPECT_GT(fromTheBack, 0) << "no line was settled from the back end: the back finder went untested";
}

// The measure of a direction's progress counts only what is proven: where a
// line of m stations exists, some subtree two stations deep holds it and is
// not refuted; once m is refuted, the memory refutes the root. It explores
// nothing, and leaves the last run's result as it was.
TEST(KarvenDeferral, RefutedShareCountsOnlyWhatIsProven) {
    int measured = 0;
    onSmallLines(777, 200, [&](const Line&, int optimum, bool, karven::Search& search) {
        const double fresh = search.refutedShare(optimum, uint64_t{1} << 20);
        EXPECT_GE(fresh, 0);
        EXPECT_LT(fresh, 1) << "a line of the optimum exists";
        EXPECT_EQ(search.refutedShare(optimum, 0), -1) << "over the limit of loads";
        if (optimum >= 2) {
            const double before = search.refutedShare(optimum - 1, uint64_t{1} << 20);
            EXPECT_GE(before, 0);
            EXPECT_LE(before, 1);
            EXPECT_GT(search.run(optimum - 1), optimum - 1);
            EXPECT_EQ(search.refutedShare(optimum - 1, uint64_t{1} << 20), 1);
        }
        ASSERT_EQ(search.run(optimum), optimum);
        const std::vector<int64_t> solution = search.solution();
        const uint64_t nodes = search.nodes();
        const double after = search.refutedShare(optimum, uint64_t{1} << 20);
        EXPECT_LT(after, 1);
        if (after > 0) ++measured;
        EXPECT_TRUE(search.found());
        EXPECT_FALSE(search.stopped());
        EXPECT_EQ(search.foundCount(), optimum);
        EXPECT_EQ(search.solution(), solution);
        EXPECT_EQ(search.nodes(), nodes);
        // a try ended by its budget stays so
        search.setNodeBudget(0);
        search.run(optimum);
        ASSERT_TRUE(search.stopped() && search.exhaustedBudget());
        EXPECT_LT(search.refutedShare(optimum, uint64_t{1} << 20), 1);
        EXPECT_TRUE(search.stopped());
        EXPECT_TRUE(search.exhaustedBudget());
        EXPECT_FALSE(search.found());
    });
    EXPECT_GT(measured, 0) << "no line had any subtree refuted: the measure went untested";
}
