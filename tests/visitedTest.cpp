// Memory of visited partial solutions: call sequences with known answers on
// a fresh tree whose root holds 5 stations, the node budget (the tree stops
// growing, answers stay sound), and random call sequences checked against
// what the memory may and must conclude.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "testSupport.h"

namespace {

struct VisitCall {
    std::vector<int> assignedTasks;  // the pattern; m is the largest
    int v;
    bool expected;
};

struct VisitCase {
    const char* name;
    int n;
    std::vector<VisitCall> calls;
};

bool visit(int n, const std::vector<int>& assignedTasks, int v) {
    for (int p = 0; p <= n + 1; ++p) stationOf[p] = 0;
    for (int p : assignedTasks) stationOf[p] = 1;
    const int m = *std::max_element(assignedTasks.begin(), assignedTasks.end());
    return recordVisit(static_cast<uint8_t>(v), static_cast<uint16_t>(m));
}

class VisitedTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetAll();
        setVisitedBudget(defaultVisitedBudget());
    }
    void TearDown() override {
        freeVisited(visitedRoot);
        setVisitedBudget(defaultVisitedBudget());
    }
    void freshTree(int n) {
        taskCount = static_cast<uint16_t>(n);
        createVisitedRoot(5);
    }
};

TEST_F(VisitedTest, CallSequencesOnAFreshTree) {
    const std::vector<VisitCase> cases = {
        {"repeat, then a smaller count", 6,
         {{{1, 3}, 3, true}, {{1, 3}, 3, false}, {{1, 3}, 2, true}, {{1, 3}, 2, false}, {{1, 3}, 3, false}}},
        {"pattern of length one is held by the root", 6,
         {{{1}, 4, true}, {{1}, 4, false}, {{1}, 5, false}, {{1}, 3, true}}},
        {"first task unassigned", 6, {{{2}, 1, true}, {{2}, 1, false}, {{2}, 2, false}}},
        {"recording {1,2} lowers the root", 6, {{{1, 2}, 1, true}, {{1}, 1, false}}},
        {"recording {1,3} leaves the root", 6, {{{1, 3}, 1, true}, {{1}, 1, true}}},
        {"passing an assigned task lowers its node", 6,
         {{{1, 3}, 3, true}, {{1}, 2, true}, {{1, 2}, 1, true}, {{1}, 1, false}}},
        {"split at the end of a shorter pattern", 6,
         {{{1, 2, 3}, 2, true}, {{1, 2}, 2, true}, {{1, 2}, 2, false}, {{1, 2, 3}, 2, false}}},
        {"split on the unassigned side", 6,
         {{{3, 4}, 2, true}, {{2}, 3, true}, {{2}, 3, false}, {{3, 4}, 2, false}, {{3}, 2, false},
          {{3}, 1, true}}},
        {"split inside a stored run", 6,
         {{{1, 2, 3, 4}, 3, true}, {{1, 2, 5}, 3, true}, {{1, 2, 5}, 3, false}, {{1, 2, 3, 4}, 3, false},
          {{1, 2}, 3, true}, {{1, 2}, 3, false}}},
        // The node at the turn from assigned to unassigned starts at n.
        {"turn node holds n", 4, {{{1, 3}, 1, true}, {{1, 2}, 4, false}, {{1, 2}, 3, true}, {{1, 2}, 3, false}}},
        {"turn node holds 255 with more than 255 tasks", 300,
         {{{1, 3}, 1, true}, {{1, 2}, 254, true}, {{1, 2}, 254, false}}},
    };
    for (const VisitCase& c : cases) {
        SCOPED_TRACE(c.name);
        freshTree(c.n);
        for (size_t k = 0; k < c.calls.size(); ++k) {
            const VisitCall& call = c.calls[k];
            EXPECT_EQ(visit(c.n, call.assignedTasks, call.v), call.expected) << "call " << k + 1;
        }
        freeVisited(visitedRoot);
        EXPECT_EQ(visitedNodeCount(), 0u);
    }
}

TEST_F(VisitedTest, ExhaustedBudgetStopsGrowthButKeepsRecordedAnswers) {
    const int n = 6;
    setVisitedBudget(3);
    freshTree(n);
    EXPECT_EQ(visitedNodeCount(), 1u);
    EXPECT_TRUE(visit(n, {1, 2}, 2));   // one node for position 2
    EXPECT_EQ(visitedNodeCount(), 2u);
    EXPECT_TRUE(visit(n, {2, 4}, 3));   // needs three nodes, one is left: nothing is added
    EXPECT_EQ(visitedNodeCount(), 2u);
    EXPECT_TRUE(visit(n, {2, 4}, 3));   // still unrecorded, still new
    EXPECT_FALSE(visit(n, {1, 2}, 2));
    EXPECT_FALSE(visit(n, {1}, 2));
    EXPECT_TRUE(visit(n, {1, 2}, 1));   // lowering needs no node
    EXPECT_FALSE(visit(n, {1, 2}, 1));
    EXPECT_TRUE(visit(n, {2}, 3));      // needs exactly the last node
    EXPECT_EQ(visitedNodeCount(), 3u);
    EXPECT_FALSE(visit(n, {2}, 3));
    EXPECT_TRUE(visit(n, {3}, 1));      // would hang below the last node: no room
    EXPECT_TRUE(visit(n, {3}, 1));
    EXPECT_EQ(visitedNodeCount(), 3u);
    EXPECT_FALSE(visit(n, {2}, 3));
    EXPECT_FALSE(visit(n, {1, 2}, 1));

    setVisitedBudget(0);
    freshTree(n);                       // no room even for the root
    EXPECT_EQ(visitedRoot, 0u);
    EXPECT_TRUE(visit(n, {1}, 1));
    EXPECT_TRUE(visit(n, {1}, 1));
    EXPECT_EQ(visitedNodeCount(), 0u);
}

// Random patterns over a few tasks. A false answer must rest on a pattern
// answered true before that contains this one and had no more stations (the
// only sound ground for pruning); with room to grow, a pattern answered true
// before with no more stations must be answered false.
void checkRandomSequence(unsigned seed, uint64_t budget) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", budget " + std::to_string(budget));
    std::mt19937 rng(seed);
    const int n = 3 + static_cast<int>(seed % 6);
    setVisitedBudget(budget);
    taskCount = static_cast<uint16_t>(n);
    createVisitedRoot(static_cast<uint8_t>(n));
    const bool unlimited = budget >= 1000000;
    std::uniform_int_distribution<int> mask(1, (1 << n) - 1);
    std::uniform_int_distribution<int> count(1, n - 1);
    std::vector<int> fewestContinued(1 << n, 256);  // per pattern mask: smallest v answered true
    for (int call = 0; call < 3000; ++call) {
        const int pattern = mask(rng);
        const int v = count(rng);
        std::vector<int> tasks;
        for (int p = 1; p <= n; ++p) {
            if (pattern & (1 << (p - 1))) tasks.push_back(p);
        }
        const bool answer = visit(n, tasks, v);
        bool covered = false;
        for (int earlier = pattern; earlier < (1 << n); ++earlier) {
            if ((earlier & pattern) == pattern && fewestContinued[earlier] <= v) covered = true;
        }
        const bool repeated = fewestContinued[pattern] <= v;
        if (!answer) {
            EXPECT_TRUE(covered) << "call " << call << " pruned without ground";
        }
        if (unlimited && repeated) {
            EXPECT_FALSE(answer) << "call " << call << " repeated but not pruned";
        }
        if (answer) fewestContinued[pattern] = std::min(fewestContinued[pattern], v);
        ASSERT_LE(visitedNodeCount(), budget);
    }
    freeVisited(visitedRoot);
}

TEST_F(VisitedTest, RandomSequencesPruneSoundlyWithAndWithoutRoom) {
    for (unsigned seed = 1; seed <= 30; ++seed) {
        checkRandomSequence(seed, defaultVisitedBudget());
        checkRandomSequence(seed, 1 + seed % 12);
    }
}

}  // namespace
