// The shared helpers, the number syntax, and preprocessing on hand-worked
// instances: the raise, the closure with a redundant arc, the counters, the
// weights and the order strength.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "common/helpers.h"
#include "driver/numbers.h"
#include "testSupport.h"

TEST(Helpers, RoundUpIsACeilingWithTolerance) {
    const struct {
        double x;
        int expected;
    } cases[] = {
        {0.0, 0}, {3.0, 3}, {3.0 + 5e-10, 3}, {3.01, 4}, {2.5, 3}, {0.1, 1}, {-0.3, 0}, {-1.0, -1},
        // 0.5 + 0.499999999 is below the halfway point; 0.500000001 + 0.499999999 is exactly 1
        {0.500000001, 1}, {1e-12, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(roundUp(c.x), c.expected) << c.x;
    EXPECT_EQ(minInt(-3, 2), -3);
    EXPECT_EQ(minInt(7, 7), 7);
}

// The strict parser must consume the whole text, so one trailing blank makes it invalid, and a
// number too large for 64 bits is still valid but saturates at INT64_MAX / 2.
TEST(Helpers, IntegerSyntax) {
    const struct {
        const char* text;
        bool valid;
        long long value;
    } cases[] = {
        {"42", true, 42},   {"+7", true, 7},        {"-12", true, -12},    {"$1F", true, 31},   {"x1f", true, 31},
        {"X10", true, 16},  {"0x10", true, 16},     {"0XfF", true, 255},   {"-$10", true, -16}, {"", false, 0},
        {"5abc", false, 0}, {"5 ", false, 0},       {"$", false, 0},       {"0x", false, 0},    {"1,2", false, 0},
        {"+", false, 0},    {"99999999999999999999999", true, INT64_MAX / 2},
    };
    for (const auto& c : cases) {
        int64_t value = 0;
        EXPECT_EQ(parseWholeInteger(c.text, value), c.valid) << c.text;
        // A rejected text has only its return value checked; what is left in the output variable
        // is not part of the rule tested here.
        if (c.valid) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    // Unlike the strict parser, the argument readers keep the longest numeric start and ignore the
    // rest, give 0 when there is none, and clamp to the 32-bit range.
    EXPECT_EQ(integerArgument("12abc"), 12);
    EXPECT_EQ(integerArgument("none"), 0);
    EXPECT_EQ(integerArgument("$ff"), 255);
    EXPECT_EQ(integerArgument("0x1g"), 1);
    EXPECT_EQ(integerArgument("-99999999999"), INT32_MIN);
    EXPECT_DOUBLE_EQ(realArgument("2.5e1s"), 25.0);
    EXPECT_DOUBLE_EQ(realArgument("-.5"), -0.5);
    EXPECT_DOUBLE_EQ(realArgument("none"), 0.0);
    // A plain strtod would accept this word as infinity; here it counts as no number.
    EXPECT_DOUBLE_EQ(realArgument("inf"), 0.0);
    // An exponent mark without digits is dropped, and the 3 before it still counts.
    EXPECT_DOUBLE_EQ(realArgument("3e"), 3.0);
}

// A task is raised to the full cycle time when even the smallest task cannot share its station: 8
// + 3 = 11 exceeds 10, so 8 becomes 10, while 5 + 3 = 8 fits and stays. The sum and maximum are
// those after the raise: 10 + 3 + 5 = 18.
TEST(Preprocessing, RaiseOnlyWhenTheSmallestTaskCannotJoin) {
    setUpInstance(10, {8, 3, 5}, {});
    EXPECT_EQ(taskTime[1], 10);
    EXPECT_EQ(doubledTime[1], 20);
    EXPECT_EQ(tripledTime[1], 30);
    EXPECT_EQ(taskTime[2], 3);
    EXPECT_EQ(taskTime[3], 5);
    EXPECT_EQ(tsum, 18);
    EXPECT_EQ(tmax, 10);
    EXPECT_EQ(tmin, 3);
    // The boundary case: 7 + 3 fills the cycle exactly, so nothing is raised. The call replaces
    // the shared arrays, so checks on the previous instance must come before it.
    setUpInstance(10, {7, 3}, {});
    EXPECT_EQ(taskTime[1], 7);
    EXPECT_EQ(tsum, 10);
    EXPECT_EQ(tmax, 7);
}

TEST(Preprocessing, ClosureCountersWeightsAndOrderStrength) {
    // 1 -> 2 -> 3 with the redundant 1 -> 3, given twice
    setUpInstance(20, {2, 3, 4}, {{1, 2}, {2, 3}, {1, 3}, {1, 3}});
    EXPECT_EQ(RelationMatrix[1][2], DirectPrecedence);
    EXPECT_EQ(RelationMatrix[2][3], DirectPrecedence);
    EXPECT_EQ(RelationMatrix[1][3], IndirectPrecedence);
    // Only direct arcs count, once each: the repeated 1 -> 3 is implied by way of task 2 and adds
    // nothing.
    EXPECT_EQ(openPredCount[3], 1);
    EXPECT_EQ(openSuccCount[1], 1);
    EXPECT_EQ(succWeight[1], 9);
    EXPECT_EQ(predWeight[3], 9);
    EXPECT_EQ(succWeight[3], 4);
    EXPECT_DOUBLE_EQ(orderStrength, 1.0);
    // The slots beside the real tasks, 0 and n + 1, hold the total time.
    EXPECT_EQ(succWeight[0], 9);
    EXPECT_EQ(predWeight[4], 9);
    EXPECT_DOUBLE_EQ(relTime[2], 3.0 / 20.0);
    EXPECT_EQ(availableFwd[1] + availableFwd[2] + availableFwd[3], 1);
    EXPECT_EQ(availableBwd[3], 1);

    // five tasks with 4 of the 10 pairs ordered: 1 -> 2 -> 3 gives 3 pairs, 4 -> 5 one
    setUpInstance(20, {1, 1, 1, 1, 1}, {{1, 2}, {2, 3}, {4, 5}});
    EXPECT_DOUBLE_EQ(orderStrength, 0.4);

    // no arcs: counters 0, weights equal the times, every task free both ways
    setUpInstance(20, {4, 5}, {});
    EXPECT_DOUBLE_EQ(orderStrength, 0.0);
    EXPECT_EQ(succWeight[1], 4);
    EXPECT_EQ(predWeight[2], 5);
    EXPECT_EQ(availableFwd[1] & availableFwd[2] & availableBwd[1] & availableBwd[2], 1);

    // A single task has no pairs, so the ratio would be 0/0; the strength must come out as 0.
    setUpInstance(20, {4}, {});
    EXPECT_DOUBLE_EQ(orderStrength, 0.0);
}

TEST(Preprocessing, ClosureReachesEveryTransitiveSuccessor) {
    // a diamond with a tail: 1 -> 2, 1 -> 3, 2 -> 4, 3 -> 4, 4 -> 5
    setUpInstance(30, {1, 2, 3, 4, 5}, {{1, 2}, {1, 3}, {2, 4}, {3, 4}, {4, 5}});
    // Entries are 1 for a direct arc, 2 for an implied one and 0 for none; row and column 0 are
    // padding, as tasks count from 1.
    const int expected[6][6] = {
        {0, 0, 0, 0, 0, 0}, {0, 0, 1, 1, 2, 2}, {0, 0, 0, 0, 1, 2},
        {0, 0, 0, 0, 1, 2}, {0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0},
    };
    for (int i = 1; i <= 5; ++i) {
        for (int j = 1; j <= 5; ++j) EXPECT_EQ(RelationMatrix[i][j], expected[i][j]) << i << "," << j;
    }
    EXPECT_EQ(openPredCount[4], 2);
    // Task 4 is reached through both 2 and 3 but weighs in once: 1 + 2 + 3 + 4 + 5 = 15.
    EXPECT_EQ(succWeight[1], 15);
    EXPECT_EQ(predWeight[5], 15);
    EXPECT_EQ(predWeight[4], 10);
    // The closure orders 4 + 2 + 2 + 1 = 9 of the 10 pairs, which is 0.9.
    EXPECT_DOUBLE_EQ(orderStrength, 2.0 * 9 / 4 / 5);
}

TEST(Helpers, RoundUpAgreesWithLibraryRoundingEverywhere) {
    // Reference: nearest integer of the long double sum, ties to even.
    const auto reference = [](double x) {
        const long double r = std::nearbyintl(static_cast<long double>(x) + 0.499999999L);
        return static_cast<int32_t>(r);
    };
    std::vector<double> values;
    for (int k = -40; k <= 40; ++k) {
        // around k + 1e-9, where the sum passes k + 0.5, step by step in doubles
        double x = static_cast<double>(k) + 1e-9;
        // Starting 64 doubles below lets the 128 samples straddle the switching point.
        for (int step = 0; step < 64; ++step) x = std::nextafter(x, -1e9);
        for (int step = 0; step < 128; ++step) {
            values.push_back(x);
            x = std::nextafter(x, 1e9);
        }
        values.push_back(k);
        values.push_back(k + 0.5);
        values.push_back(k - 0.5);
        values.push_back(k + 1e-10);
        values.push_back(std::nextafter(static_cast<double>(k), 1e9));
    }
    std::mt19937_64 rng(7);
    // The range stays well inside 32 bits, because the reference's cast is undefined beyond them.
    std::uniform_real_distribution<double> wide(-3e5, 3e5);
    for (int i = 0; i < 100000; ++i) values.push_back(wide(rng));
    for (double x : values) ASSERT_EQ(roundUp(x), reference(x)) << std::hexfloat << x;
    // These inputs cannot go through the reference, so the results are stated outright: saturation
    // at either end, and 0 for NaN.
    EXPECT_EQ(roundUp(3e12), INT32_MAX);
    EXPECT_EQ(roundUp(-3e12), INT32_MIN);
    EXPECT_EQ(roundUp(std::nan("")), 0);
}
