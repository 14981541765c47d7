// The cyclic best-first finder against the independent optimum of
// optimum.h, on seeded random lines of up to 16 tasks in both directions:
// asked for m >= optimum stations with room enough it finds a line, of at
// least the optimum and at most m stations, that passes the check; asked
// for optimum - 1 it proves that none exists and never returns a line. The
// bounds it writes into the shared memory are checked by the depth-first
// search reading them, and its budgets by resuming a run one node at a
// time and by memories too small for the root.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <random>

#include "karven/bestFirst.h"
#include "karven/problem.h"
#include "karvenCheck.h"
#include "optimum.h"

namespace {

constexpr uint64_t ample = uint64_t{1} << 26;

struct Line {
    int cycle;
    std::vector<int> times;
    std::vector<std::pair<int, int>> arcs;  // 1-based
};

int draw(std::mt19937& rng, int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }

// Uniform times, times near c/2 and many small times, with none, sparse
// or dense precedence on a shuffled numbering.
Line randomLine(std::mt19937& rng) {
    Line line;
    const int n = draw(rng, 1, 16);
    line.cycle = draw(rng, 4, 30);
    const int c = line.cycle;
    const int shape = draw(rng, 0, 2);
    for (int j = 0; j < n; ++j) {
        const int t = shape == 0 ? draw(rng, 1, c) : shape == 1 ? std::clamp(c / 2 + draw(rng, -2, 2), 0, c)
                                                               : draw(rng, 0, std::max(1, c / 3));
        line.times.push_back(t);
    }
    const double density = std::vector<double>{0.0, 0.15, 0.4}[draw(rng, 0, 2)];
    std::vector<int> label(n);
    std::iota(label.begin(), label.end(), 1);
    std::shuffle(label.begin(), label.end(), rng);
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            if (std::uniform_real_distribution<double>(0.0, 1.0)(rng) < density) line.arcs.push_back({label[i], label[j]});
        }
    }
    return line;
}

struct Case {
    std::vector<int64_t> times;
    std::vector<karven::Arc> arcs;
    std::shared_ptr<const karven::Problem> problem;
    int optimum = 0;
};

Case makeCase(const Line& line) {
    Case s;
    s.times.assign(line.times.begin(), line.times.end());
    s.arcs = zeroBasedArcs(line.arcs);
    std::string error;
    s.problem = karven::makeProblem(s.times, s.arcs, error);
    EXPECT_NE(s.problem, nullptr) << error;
    s.optimum = optimalStationCount(line.cycle, line.times, line.arcs);
    return s;
}

// The line found, read forward, checked apart from the library.
std::string lineFault(const Case& s, int64_t cycle, const karven::BestFirst& finder, int64_t count, bool reversed) {
    std::vector<int64_t> station = finder.solution();
    if (reversed) {
        for (int64_t& x : station) x = count + 1 - x;
    }
    return independentFault(s.times, s.arcs, cycle, station, count);
}

}  // namespace

TEST(KarvenBestFirst, FindsLinesFromTheOptimumUpAndRefutesTheCountBelow) {
    for (unsigned seed = 1; seed <= 400; ++seed) {
        std::mt19937 rng(seed);
        const Line line = randomLine(rng);
        const Case s = makeCase(line);
        ASSERT_NE(s.problem, nullptr);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", optimum " + std::to_string(s.optimum));
        for (const bool reversed : {false, true}) {
            const karven::Prepared p = karven::prepare(*s.problem, line.cycle, reversed, seed);
            for (int64_t m = std::max(1, s.optimum - 1); m <= s.optimum + 1; ++m) {
                SCOPED_TRACE("m " + std::to_string(m) + (reversed ? ", reversed" : ""));
                karven::Memo memo(p.words, ample);
                karven::BestFirst finder(p, memo, karven::SearchLimits{}, ample);
                const int64_t answer = finder.run(m, UINT64_MAX);
                EXPECT_FALSE(finder.stopped());
                if (m < s.optimum) {
                    EXPECT_FALSE(finder.found());
                    EXPECT_EQ(answer, m + 1);
                } else {
                    ASSERT_TRUE(finder.found());
                    EXPECT_GE(answer, s.optimum);
                    EXPECT_LE(answer, m);
                    EXPECT_EQ(lineFault(s, line.cycle, finder, answer, reversed), "");
                }
                // The answer stands when asked again for the same count.
                EXPECT_EQ(finder.run(m, 1), answer);
            }
        }
        if (HasFailure()) break;
    }
}

// What the finder writes into the memory is proven: the depth-first search
// reading it still finds the optimum and refutes the count below, in the
// other direction too; and the finder stays exact over a memory that the
// depth-first search filled.
TEST(KarvenBestFirst, SharesTheMemoryWithTheDepthFirstSearchSoundly) {
    for (unsigned seed = 1000; seed < 1300; ++seed) {
        std::mt19937 rng(seed);
        const Line line = randomLine(rng);
        const Case s = makeCase(line);
        ASSERT_NE(s.problem, nullptr);
        if (s.optimum < 2) continue;
        SCOPED_TRACE("seed " + std::to_string(seed) + ", optimum " + std::to_string(s.optimum));
        const karven::Prepared forward = karven::prepare(*s.problem, line.cycle, false, seed);
        const karven::Prepared backward = karven::prepare(*s.problem, line.cycle, true, seed);
        {
            karven::Memo memo(forward.words, ample);
            karven::BestFirst finder(forward, memo, karven::SearchLimits{}, ample);
            EXPECT_EQ(finder.run(s.optimum - 1, UINT64_MAX), s.optimum - 1 + 1);
            for (const karven::Prepared* p : {&forward, &backward}) {
                karven::Search search(*p, memo, karven::SearchLimits{});
                EXPECT_GE(search.run(s.optimum - 1), s.optimum);
                EXPECT_EQ(search.run(s.optimum), s.optimum);
            }
        }
        {
            karven::Memo memo(forward.words, ample);
            karven::Search search(backward, memo, karven::SearchLimits{});
            EXPECT_GE(search.run(s.optimum - 1), s.optimum);
            karven::BestFirst finder(forward, memo, karven::SearchLimits{}, ample);
            const int64_t found = finder.run(s.optimum, UINT64_MAX);
            EXPECT_EQ(found, s.optimum);
            EXPECT_EQ(lineFault(s, line.cycle, finder, found, false), "");
        }
        if (HasFailure()) break;
    }
}

// A run cut by its node budget resumes where it stopped and ends as an
// uncut one does; a memory too small stops it without an answer, and a
// deadline that has passed stops it before any node.
TEST(KarvenBestFirst, BudgetsMemoryAndDeadline) {
    for (unsigned seed = 2000; seed < 2150; ++seed) {
        std::mt19937 rng(seed);
        const Line line = randomLine(rng);
        const Case s = makeCase(line);
        ASSERT_NE(s.problem, nullptr);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", optimum " + std::to_string(s.optimum));
        const karven::Prepared p = karven::prepare(*s.problem, line.cycle, false, seed);
        for (const int64_t m : {int64_t{s.optimum} - 1, int64_t{s.optimum}}) {
            if (m < 1) continue;
            karven::Memo memo(p.words, ample);
            karven::BestFirst finder(p, memo, karven::SearchLimits{}, ample);
            int64_t answer = 0;
            int calls = 0;
            for (; calls < 100000 && answer == 0; ++calls) {
                answer = finder.run(m, 1);
                if (answer == 0) {
                    ASSERT_TRUE(finder.exhaustedBudget());
                }
            }
            if (m < s.optimum) {
                EXPECT_EQ(answer, m + 1);
            } else {
                ASSERT_TRUE(finder.found());
                EXPECT_GE(answer, s.optimum);
                EXPECT_LE(answer, m);
                EXPECT_EQ(lineFault(s, line.cycle, finder, answer, false), "");
            }
        }
        {
            karven::Memo memo(p.words, ample);
            karven::BestFirst finder(p, memo, karven::SearchLimits{}, 16);
            EXPECT_EQ(finder.run(s.optimum, UINT64_MAX), 0);
            EXPECT_TRUE(finder.full());
            EXPECT_TRUE(finder.stopped());
            EXPECT_EQ(finder.run(s.optimum, UINT64_MAX), 0);
            EXPECT_FALSE(finder.found());
        }
        {
            karven::SearchLimits limits;
            limits.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
            karven::Memo memo(p.words, ample);
            karven::BestFirst finder(p, memo, limits, ample);
            EXPECT_EQ(finder.run(s.optimum, UINT64_MAX), 0);
            EXPECT_TRUE(finder.stopped());
            EXPECT_FALSE(finder.exhaustedBudget());
            EXPECT_EQ(finder.nodes(), 0u);
        }
        if (HasFailure()) break;
    }
}
