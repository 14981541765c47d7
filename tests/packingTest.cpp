// The exact bin packing against a brute force of its own: seeded random
// multisets of up to 11 times in shapes that make bin packing hard (many
// times just above c/3, around c/2, bimodal ones) and plain ones, solved
// with a budget that suffices (the answer must be the optimum) and with tiny
// budgets (the lower bound must never exceed the optimum, the upper end
// never fall below it); the memory is shared by every multiset of one
// capacity, so its reuse is tested too. Then the memory alone: two
// multisets forced onto one fingerprint keep their own bounds, also where
// their times or counts pass 32 bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>

#include "karven/binpacking.h"
#include "karven/packing.h"
#include "optimum.h"

namespace {

int64_t draw(std::mt19937& rng, int64_t low, int64_t high) {
    return std::uniform_int_distribution<int64_t>(low, high)(rng);
}

std::vector<int64_t> makeTimes(std::mt19937& rng, int64_t c) {
    const int n = static_cast<int>(draw(rng, 0, 11));
    const int shape = static_cast<int>(draw(rng, 0, 5));
    std::vector<int64_t> times;
    for (int j = 0; j < n; ++j) {
        int64_t t;
        switch (shape) {
            case 0: t = draw(rng, 1, c); break;
            case 1: t = c / 3 + draw(rng, 1, std::max<int64_t>(1, c / 10)); break;          // just above c/3
            case 2: t = c / 2 + draw(rng, -std::max<int64_t>(1, c / 8), c / 8); break;      // around c/2
            case 3: t = draw(rng, 0, 1) == 0 ? draw(rng, c / 5, c / 3) : draw(rng, c / 2, (4 * c) / 5); break;  // bimodal
            case 4: t = draw(rng, 0, 3) == 0 ? 0 : draw(rng, 1, c / 2); break;              // with zeros
            default: t = draw(rng, c / 4, (3 * c) / 5); break;
        }
        times.push_back(std::clamp<int64_t>(t, 0, c));
    }
    std::shuffle(times.begin(), times.end(), rng);
    return times;
}

std::string describe(unsigned seed, int64_t c, const std::vector<int64_t>& times) {
    std::ostringstream text;
    text << "seed " << seed << ": c = " << c << ", times {";
    for (size_t j = 0; j < times.size(); ++j) text << (j ? ", " : "") << times[j];
    text << "}";
    return text.str();
}

}  // namespace

TEST(Packing, RandomMultisetsMatchTheBruteForce) {
    std::map<int64_t, std::unique_ptr<karven::PackingMemo>> memos;  // one per capacity, shared
    for (unsigned seed = 1; seed <= 3000; ++seed) {
        std::mt19937 rng(seed);
        const int64_t c = draw(rng, 0, 4) == 0 ? draw(rng, 1, 6) : draw(rng, 7, 60);
        const std::vector<int64_t> times = makeTimes(rng, c);
        SCOPED_TRACE(describe(seed, c, times));
        const int64_t optimum = optimalBinCount(times, c);
        auto& memo = memos[c];
        if (!memo) memo = std::make_unique<karven::PackingMemo>(c, uint64_t{1} << 22);
        karven::PackingSolver solver(*memo);

        const karven::PackingMemo::Bounds exact = solver.minimum(times, 1000000);
        EXPECT_EQ(exact.lower, optimum);
        EXPECT_EQ(exact.upper, optimum);
        if (optimum >= 1) {
            const int64_t fit = solver.fits(times.data(), times.size(), optimum, 1000000);
            EXPECT_FALSE(solver.cut());
            EXPECT_LE(fit, optimum) << "fits into the optimum";
            EXPECT_GE(fit, 1);
            const int64_t refuted = solver.fits(times.data(), times.size(), optimum - 1, 1000000);
            EXPECT_FALSE(solver.cut());
            EXPECT_EQ(refuted, optimum) << "optimum - 1 refuted by a bound of at most the optimum";
        }
        // Tiny budgets, each with a fresh memory (nothing proven before) and the shared one.
        for (const uint64_t budget : {uint64_t{1}, uint64_t{3}, uint64_t{20}}) {
            karven::PackingMemo fresh(c, uint64_t{1} << 16);
            for (karven::PackingMemo* m : {&fresh, memo.get()}) {
                karven::PackingSolver cutSolver(*m);
                const karven::PackingMemo::Bounds bounds = cutSolver.minimum(times, budget);
                EXPECT_LE(bounds.lower, optimum) << "budget " << budget;
                EXPECT_GE(bounds.upper, optimum) << "budget " << budget;
                for (int64_t bins = std::max<int64_t>(0, optimum - 2); bins <= optimum + 1; ++bins) {
                    const int64_t value = cutSolver.fits(times.data(), times.size(), bins, budget);
                    if (value > bins) {
                        EXPECT_LE(value, optimum) << "bins " << bins << ", budget " << budget;
                    } else if (!cutSolver.cut()) {
                        EXPECT_GE(bins, optimum) << "a packing into " << bins << " reported";
                        EXPECT_GE(value, optimum);
                    }
                }
            }
        }
        if (HasFailure()) break;
    }
}

// The bound of Martello and Toth from its definition, every threshold k in
// [0, c/2] tried (with the bound of the total time), against the one that
// tries only the thresholds where the sets change; never above the optimum.
// Scaled by a factor that takes the total or the capacity past 2^62, times and capacity
// give the same bound (the arithmetic of 128 bits then).
TEST(Packing, MartelloTothBoundMatchesItsDefinition) {
    auto byDefinition = [](const std::vector<int64_t>& times, int64_t c) {
        int64_t total = 0;
        for (const int64_t t : times) total += t;
        int64_t best = karven::ceilDiv(total, c);
        for (int64_t k = 0; 2 * k <= c; ++k) {
            int64_t n1 = 0, n2 = 0, n2Sum = 0, n3Sum = 0;
            for (const int64_t t : times) {
                if (t > c - k) {
                    ++n1;
                } else if (2 * t > c) {
                    ++n2;
                    n2Sum += t;
                } else if (t >= k) {
                    n3Sum += t;
                }
            }
            const int64_t excess = n3Sum - (n2 * c - n2Sum);
            best = std::max(best, n1 + n2 + (excess > 0 ? karven::ceilDiv(excess, c) : 0));
        }
        return best;
    };
    for (unsigned seed = 1; seed <= 2000; ++seed) {
        std::mt19937 rng(seed);
        const int64_t c = draw(rng, 0, 4) == 0 ? draw(rng, 1, 6) : draw(rng, 7, 60);
        std::vector<int64_t> times = makeTimes(rng, c);
        if (times.empty()) continue;
        std::sort(times.begin(), times.end(), std::greater<>());
        SCOPED_TRACE(describe(seed, c, times));
        const int64_t count = static_cast<int64_t>(times.size());
        const int64_t bound = karven::martelloTothBound(times.data(), count, c);
        EXPECT_EQ(bound, byDefinition(times, c));
        EXPECT_LE(bound, optimalBinCount(times, c));
        int64_t total = 0;
        for (const int64_t t : times) total += t;
        const int64_t factor = INT64_MAX / std::max(total, c);
        if (factor < 2) continue;
        std::vector<int64_t> scaled = times;
        for (int64_t& t : scaled) t *= factor;
        EXPECT_EQ(karven::martelloTothBound(scaled.data(), count, c * factor), bound) << "scaled by " << factor;
        if (HasFailure()) break;
    }
}

// Hand-made multisets of the hard kinds (times above c/3, both sides of
// c/2, exact fills), each with its optimum checked by the brute force too.
TEST(Packing, HandMadeMultisets) {
    struct Case {
        int64_t c;
        std::vector<int64_t> times;
        int64_t optimum;
    };
    const Case cases[] = {
        {15, {7, 7, 7, 5, 5, 5, 3, 3, 3}, 3},                  // three exact fills 7 + 5 + 3
        {100, {34, 34, 34, 34, 34, 34, 34}, 4},                 // just above c/3: two per bin
        {100, {60, 60, 60, 60, 60, 45, 45, 45, 45, 45}, 8},     // no 60 takes a 45
        {100, {51, 51, 26, 26, 23, 23}, 2},                     // two exact fills
        {100, {35, 35, 35, 33, 33, 33, 32, 32, 32}, 3},         // 35 + 33 + 32 thrice
        {100, {49, 49, 49, 49, 51, 51, 2, 2, 2, 2}, 4},         // around c/2 with fillers
        {20, {8, 8, 8, 7, 7, 7, 6, 6, 6, 5, 5}, 4},             // sum 73, L1 = 4
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(describe(0, test.c, test.times));
        ASSERT_EQ(optimalBinCount(test.times, test.c), test.optimum);
        karven::PackingMemo memo(test.c, uint64_t{1} << 20);
        karven::PackingSolver solver(memo);
        const karven::PackingMemo::Bounds bounds = solver.minimum(test.times, 100000);
        EXPECT_EQ(bounds.lower, test.optimum);
        EXPECT_EQ(bounds.upper, test.optimum);
    }
}

// The memory compares the multiset itself: two multisets on one forced
// fingerprint keep their own bounds, and a third on it finds none. A
// memory without room answers nothing and the search stays exact.
TEST(Packing, MemoryIsSafeAgainstCollisions) {
    karven::PackingMemo memo(10, uint64_t{1} << 16);
    const uint64_t hash = 12345;
    const karven::TimeCount a[] = {{6, 2}, {3, 1}};
    const karven::TimeCount b[] = {{6, 1}, {3, 2}};
    const karven::TimeCount c[] = {{6, 2}};
    memo.store(hash, a, 2, 2, 2);
    memo.store(hash, b, 2, 1, 2);
    EXPECT_EQ(memo.lookup(hash, a, 2).lower, 2);
    EXPECT_EQ(memo.lookup(hash, b, 2).lower, 1);
    EXPECT_EQ(memo.lookup(hash, c, 1).lower, 0);
    EXPECT_EQ(memo.lookup(hash, c, 1).upper, INT64_MAX);
    EXPECT_EQ(memo.lookup(hash, a, 1).lower, 0) << "a prefix of a stored multiset is another multiset";
    // Bounds only tighten.
    memo.store(hash, b, 2, 0, 5);
    EXPECT_EQ(memo.lookup(hash, b, 2).lower, 1);
    EXPECT_EQ(memo.lookup(hash, b, 2).upper, 2);
    EXPECT_EQ(memo.size(), 2u);

    // Times and counts past 32 bits are kept whole: none of these multisets,
    // all on one fingerprint, reads another's bound, though their low words
    // agree or the words of one could be read as those of another.
    const int64_t big = int64_t{1} << 32;
    karven::PackingMemo wide(int64_t{1} << 40, uint64_t{1} << 16);
    const std::vector<std::vector<karven::TimeCount>> lookalikes = {
        {{5, 1}},
        {{big + 5, 1}},
        {{5, big + 1}},
        {{big + 5, big + 1}},
        {{5, 1}, {0, 0}},
        {{5, 1}, {1, 0}},
        {{big, 1}},
        {{0, 1}},
        {{5, 1}, {big + 5, 1}},
    };
    for (size_t i = 0; i < lookalikes.size(); ++i) {
        wide.store(hash, lookalikes[i].data(), lookalikes[i].size(), static_cast<int64_t>(i) + 1, INT64_MAX);
    }
    for (size_t i = 0; i < lookalikes.size(); ++i) {
        EXPECT_EQ(wide.lookup(hash, lookalikes[i].data(), lookalikes[i].size()).lower, static_cast<int64_t>(i) + 1)
            << "multiset " << i;
    }
    EXPECT_EQ(wide.size(), lookalikes.size());

    karven::PackingMemo none(100, 0);
    karven::PackingSolver solver(none);
    const std::vector<int64_t> times = {60, 60, 60, 60, 60, 45, 45, 45, 45, 45};
    const karven::PackingMemo::Bounds bounds = solver.minimum(times, 100000);
    EXPECT_EQ(bounds.lower, 8);
    EXPECT_EQ(bounds.upper, 8);
    EXPECT_EQ(none.size(), 0u);
    EXPECT_LE(none.bytes(), 0u);
}

// The counting form of the dual feasible bound (used at the search nodes)
// against the direct one on random sorted times, thresholds included.
TEST(Packing, DualFeasibleBoundByCountsMatchesTheDirectOne) {
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        const int64_t c = draw(rng, 1, round % 3 == 0 ? 12 : 1000);
        std::vector<int64_t> times(static_cast<size_t>(draw(rng, 0, 30)));
        for (int64_t& t : times) t = draw(rng, 0, 3) == 0 ? (c / draw(rng, 1, 6)) * draw(rng, 1, 2) : draw(rng, 0, c);
        for (int64_t& t : times) t = std::min(t, c);
        std::sort(times.begin(), times.end(), std::greater<int64_t>());
        ASSERT_EQ(karven::dualFeasibleBoundSorted(times.data(), static_cast<int64_t>(times.size()), c, 20),
                  karven::dualFeasibleBound(times, c, 20))
            << describe(static_cast<unsigned>(round), c, times);
    }
}

// A search that has run past its deadline, or whose interrupt is set, is cut
// within a few thousand nodes whatever its node budget, and what it returns
// is still a proven bound: 60 times of c/5 to c/2.4, which an unstopped
// search does not settle in 200000 nodes.
TEST(Packing, DeadlineAndInterruptCutTheSearch) {
    std::vector<int64_t> times;
    std::mt19937 rng(2);
    for (int i = 0; i < 60; ++i) times.push_back(draw(rng, 200, 420));
    karven::PackingMemo freeMemo(1000, uint64_t{1} << 20);
    karven::PackingSolver unstopped(freeMemo);
    const karven::PackingMemo::Bounds reference = unstopped.minimum(times, 200000);
    ASSERT_GT(unstopped.nodes(), 20000u) << "the multiset is too easy to show a cut";
    for (const bool byInterrupt : {false, true}) {
        SCOPED_TRACE(byInterrupt ? "interrupt" : "deadline");
        karven::PackingMemo memo(1000, uint64_t{1} << 20);
        karven::PackingSolver solver(memo);
        std::atomic<bool> interrupt{byInterrupt};
        solver.setStop(byInterrupt ? std::chrono::steady_clock::time_point::max() : std::chrono::steady_clock::now(),
                       &interrupt);
        const karven::PackingMemo::Bounds bounds = solver.minimum(times, uint64_t{1} << 40);
        EXPECT_TRUE(solver.cut());
        EXPECT_LE(solver.nodes(), 8192u);
        EXPECT_LE(bounds.lower, reference.upper);
        EXPECT_GE(bounds.upper, reference.lower);
    }
}
