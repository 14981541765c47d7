// Static orderings: tasks by time, and the two priority lists on hand-checked
// instances and on random ones (topological order of the arcs and the
// direction's codes, longest free task first, and the mirror symmetry
// between the forward list of an instance and the backward list of the
// instance with its task numbers reversed).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "randomInstance.h"
#include "testSupport.h"

namespace {

void buildOrderings(int cycle, const std::vector<int>& times, const std::vector<std::pair<int, int>>& arcs) {
    resetAll();
    setUpInstance(cycle, times, arcs);
    sortTasksByTime();
    deriveForwardDominance();
    deriveBackwardDominance();
    buildPriorityList(true);
    buildPriorityList(false);
}

std::vector<int> listOf(const uint16_t* list) {
    return std::vector<int>(list + 1, list + 1 + taskCount);
}

TEST(Orderings, TasksByTimeLongestFirstTiesByTaskNumber) {
    buildOrderings(20, {5}, {});
    EXPECT_EQ(listOf(tasksByTime), (std::vector<int>{1}));
    buildOrderings(20, {3, 7, 3, 0, 7, 0, 5}, {{1, 2}});
    EXPECT_EQ(listOf(tasksByTime), (std::vector<int>{2, 5, 7, 1, 3, 4, 6}));
}

struct PriorityCase {
    const char* name;
    std::vector<int> times;
    std::vector<std::pair<int, int>> arcs;
    std::vector<int> forward;
    std::vector<int> backward;
};

TEST(Orderings, PriorityListsOfSmallInstances) {
    const std::vector<PriorityCase> cases = {
        {"single task", {4}, {}, {1}, {1}},
        {"three free equal tasks, ordered by dominance alone", {2, 2, 2}, {}, {3, 2, 1}, {1, 2, 3}},
        {"1->3, 2->4: forward keeps the lowest, backward the highest on full ties", {3, 3, 3, 3},
         {{1, 3}, {2, 4}}, {1, 2, 4, 3}, {4, 3, 1, 2}},
        {"chain with the longest task last", {1, 5, 9}, {{1, 2}, {2, 3}}, {1, 2, 3}, {3, 2, 1}},
        {"chain with the longest task first", {9, 5, 1}, {{1, 2}, {2, 3}}, {1, 2, 3}, {3, 2, 1}},
        // Forward, tasks 1 and 2 tie on time; 2 has more direct successors.
        // Backward, tasks 3 and 4, then 3 and 5, tie on time and on direct
        // predecessors; the higher task number goes first.
        {"second key, then the direction's tie rule", {3, 3, 3, 3, 3}, {{1, 3}, {2, 4}, {2, 5}},
         {2, 1, 5, 4, 3}, {4, 5, 3, 1, 2}},
    };
    for (const PriorityCase& c : cases) {
        SCOPED_TRACE(c.name);
        buildOrderings(20, c.times, c.arcs);
        EXPECT_EQ(listOf(fwdPriority), c.forward);
        EXPECT_EQ(listOf(bwdPriority), c.backward);
    }
}

// True when task x must come before task y in the direction's priority list.
bool mustPrecede(int x, int y, bool forward) {
    if (forward) {
        if (x < y) return RelationMatrix[x][y] == DirectPrecedence || RelationMatrix[x][y] == RowDominates;
        return RelationMatrix[y][x] == ColumnDominates;
    }
    if (x > y) return RelationMatrix[y][x] == DirectPrecedence || RelationMatrix[x][y] == RowDominates;
    return RelationMatrix[y][x] == ColumnDominates;
}

void expectTopologicalAndLongestFirst(const uint16_t* list, bool forward) {
    const int n = taskCount;
    std::vector<int> position(n + 1, 0);
    for (int s = 1; s <= n; ++s) {
        ASSERT_GE(list[s], 1);
        ASSERT_LE(list[s], n);
        ASSERT_EQ(position[list[s]], 0) << "task " << list[s] << " listed twice";
        position[list[s]] = s;
    }
    for (int x = 1; x <= n; ++x) {
        for (int y = 1; y <= n; ++y) {
            if (x != y && mustPrecede(x, y, forward)) {
                EXPECT_LT(position[x], position[y]) << x << " must precede " << y;
            }
        }
    }
    for (int s = 1; s <= n; ++s) {
        for (int y = 1; y <= n; ++y) {
            if (position[y] <= s) continue;
            bool free = true;
            for (int x = 1; x <= n && free; ++x) {
                if (x != y && mustPrecede(x, y, forward) && position[x] >= s) free = false;
            }
            if (free) {
                EXPECT_GE(taskTime[list[s]], taskTime[y]) << "position " << s << ", free task " << y;
            }
        }
    }
}

TEST(Orderings, RandomPriorityListsAreTopologicalLongestFirstAndMirrored) {
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        const int n = 1 + static_cast<int>(seed % 14);
        const RandomInstance instance = randomInstance(rng, n, 0.05 + 0.1 * static_cast<double>(seed % 5));
        buildOrderings(instance.cycle, instance.times, instance.arcs);
        expectTopologicalAndLongestFirst(fwdPriority, true);
        expectTopologicalAndLongestFirst(bwdPriority, false);
        const std::vector<int> forward = listOf(fwdPriority);
        const std::vector<int> backward = listOf(bwdPriority);

        std::vector<int> mirroredTimes(instance.times.rbegin(), instance.times.rend());
        std::vector<std::pair<int, int>> mirroredArcs;
        for (const auto& [i, j] : instance.arcs) mirroredArcs.emplace_back(n + 1 - j, n + 1 - i);
        buildOrderings(instance.cycle, mirroredTimes, mirroredArcs);
        for (int s = 1; s <= n; ++s) {
            EXPECT_EQ(bwdPriority[s], n + 1 - forward[s - 1]) << "position " << s;
            EXPECT_EQ(fwdPriority[s], n + 1 - backward[s - 1]) << "position " << s;
        }
    }
}

}  // namespace
