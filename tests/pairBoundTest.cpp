// The pair bound of bin packing against independent answers: on random
// multisets, most of them of long times (above c/3) in the shapes where the
// pairs matter, it never exceeds the brute-force bin count, and where every
// time is long it equals it. Then the node bound that carries it, on small
// random lines: never above the dynamic-programming optimum of the line,
// in either direction.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <sstream>
#include <string>

#include "karven/binpacking.h"
#include "karven/nodebounds.h"
#include "karven/pairbound.h"
#include "karven/prepared.h"
#include "karven/problem.h"
#include "karvenCheck.h"
#include "optimum.h"

namespace {

int64_t draw(std::mt19937& rng, int64_t low, int64_t high) {
    return std::uniform_int_distribution<int64_t>(low, high)(rng);
}

// Long times of the shapes that pair unevenly, exactly c/3 and 2c/3
// included, with a few short ones in some.
std::vector<int64_t> makeTimes(std::mt19937& rng, int64_t c, bool allLong) {
    const int n = static_cast<int>(draw(rng, 0, 10));
    const int shape = static_cast<int>(draw(rng, 0, 3));
    std::vector<int64_t> times;
    for (int j = 0; j < n; ++j) {
        int64_t t;
        switch (shape) {
            case 0: t = draw(rng, c / 3, c); break;
            case 1: t = draw(rng, 0, 1) == 0 ? draw(rng, c / 3, c / 2) : draw(rng, c / 2, (3 * c) / 4); break;
            case 2: t = c / 3 + draw(rng, 0, std::max<int64_t>(1, c / 8)); break;
            default: t = draw(rng, 0, 1) == 0 ? (2 * c) / 3 + draw(rng, -1, 1) : c / 3 + draw(rng, -1, 1); break;
        }
        if (!allLong && draw(rng, 0, 4) == 0) t = draw(rng, 0, c / 3);
        t = std::clamp<int64_t>(t, 0, c);
        if (allLong && 3 * t <= c) t = c / 3 + 1;
        times.push_back(std::min(t, c));
    }
    std::sort(times.begin(), times.end(), std::greater<int64_t>());
    return times;
}

std::string describe(int64_t c, const std::vector<int64_t>& times) {
    std::ostringstream text;
    text << "c = " << c << ", times {";
    for (size_t j = 0; j < times.size(); ++j) text << (j ? ", " : "") << times[j];
    text << "}";
    return text.str();
}

}  // namespace

TEST(PairBound, NeverAboveTheBinsAndExactForLongTimes) {
    int stronger = 0;  // multisets where it beats Martello-Toth: the shapes must reach them
    for (unsigned seed = 1; seed <= 4000; ++seed) {
        std::mt19937 rng(seed);
        const int64_t c = draw(rng, 3, 40);
        const bool allLong = seed % 2 == 0;
        const std::vector<int64_t> times = makeTimes(rng, c, allLong);
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + describe(c, times));
        const int64_t count = static_cast<int64_t>(times.size());
        const int64_t bins = optimalBinCount(times, c);
        const int64_t bound = karven::pairBound(times.data(), count, c);
        ASSERT_LE(bound, bins);
        if (allLong) {
            ASSERT_EQ(bound, bins);
        }
        if (bound > karven::martelloTothBound(times.data(), count, c)) ++stronger;
    }
    EXPECT_GT(stronger, 50);
}

TEST(PairBound, HandMadeMultisets) {
    struct Case {
        int64_t c;
        std::vector<int64_t> times;  // non-increasing
        int64_t bound;
    };
    const Case cases[] = {
        {1000, {640, 430, 400, 370, 370, 370}, 4},  // 640 fits beside none; Martello-Toth and the units give 3
        {1000, {500, 430, 380, 350, 340}, 3},       // at most two a bin
        {30, {10, 10, 10}, 0},                      // exactly c/3 is not long: three share a bin
        {30, {20, 11, 11, 10}, 2},                  // 20 + 10 is a full bin, but 10 is not long
        {30, {19, 11, 11}, 2},                      // the longest pairs with the shortest
        {30, {}, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(describe(test.c, test.times));
        EXPECT_EQ(karven::pairBound(test.times.data(), static_cast<int64_t>(test.times.size()), test.c), test.bound);
        EXPECT_LE(test.bound, optimalBinCount(test.times, test.c));
    }
}

// The node bound of all tasks of a small line, forward and backward,
// against the optimum of the line; the times are long so that the pairs
// decide.
TEST(PairBound, NodeBoundNeverAboveTheLineOptimum) {
    int tight = 0;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        std::mt19937 rng(seed);
        const int c = static_cast<int>(draw(rng, 6, 40));
        const int n = static_cast<int>(draw(rng, 1, 14));
        std::vector<int> times;
        for (int j = 0; j < n; ++j) {
            times.push_back(static_cast<int>(draw(rng, 0, 5) == 0 ? draw(rng, 1, c / 3) : draw(rng, c / 3 + 1, c)));
        }
        std::vector<std::pair<int, int>> arcs;
        const double density = seed % 3 == 0 ? 0.0 : 0.2;
        for (int i = 1; i <= n; ++i) {
            for (int j = i + 1; j <= n; ++j) {
                if (std::uniform_real_distribution<double>(0.0, 1.0)(rng) < density) arcs.emplace_back(i, j);
            }
        }
        const int optimum = optimalStationCount(c, times, arcs);
        const std::vector<int64_t> wide(times.begin(), times.end());
        std::string error;
        const auto problem = karven::makeProblem(wide, zeroBasedArcs(arcs), error);
        ASSERT_NE(problem, nullptr) << error;
        SCOPED_TRACE("seed " + std::to_string(seed) + ", optimum " + std::to_string(optimum));
        for (const bool reversed : {false, true}) {
            const karven::Prepared p = karven::prepare(*problem, c, reversed, seed);
            karven::NodeBoundScratch scratch(p);
            std::vector<uint64_t> all(p.words, 0);
            for (int32_t j = 0; j < p.n; ++j) all[j >> 6] |= uint64_t{1} << (j & 63);
            const int64_t bound = karven::remainingMartelloToth(p, all.data(), scratch);
            ASSERT_LE(bound, optimum) << (reversed ? "backward" : "forward");
            if (bound == optimum) ++tight;
        }
    }
    EXPECT_GT(tight, 100);
}
