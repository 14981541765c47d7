// Dominance codes: hand-checked small instances (every cell of rows and
// columns 1..n compared), and random instances against the definition by
// follower and predecessor sets.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "randomInstance.h"
#include "testSupport.h"

namespace {

struct Cell {
    int row;
    int column;
    uint8_t code;
};

struct DominanceCase {
    const char* name;
    std::vector<int> times;
    std::vector<std::pair<int, int>> arcs;
    std::vector<Cell> nonZeroCells;  // every other cell of rows and columns 1..n is NoRelation
};

void deriveBoth(int cycle, const std::vector<int>& times, const std::vector<std::pair<int, int>>& arcs) {
    setUpInstance(cycle, times, arcs);
    deriveForwardDominance();
    deriveBackwardDominance();
}

TEST(Dominance, SmallInstancesGiveTheExpectedCells) {
    const std::vector<DominanceCase> cases = {
        {"longer task first", {7, 5}, {}, {{1, 2, RowDominates}, {2, 1, ColumnDominates}}},
        {"longer task second", {5, 7}, {}, {{1, 2, ColumnDominates}, {2, 1, RowDominates}}},
        {"equal times: forward the higher, backward the lower task dominates", {4, 4}, {},
         {{1, 2, ColumnDominates}, {2, 1, ColumnDominates}}},
        {"two separate arcs 1->3 and 2->4", {3, 3, 3, 3}, {{1, 3}, {2, 4}},
         {{1, 3, DirectPrecedence}, {2, 4, DirectPrecedence},
          {1, 4, RowDominates}, {2, 3, RowDominates}, {3, 4, ColumnDominates},
          {3, 2, RowDominates}, {4, 1, RowDominates}, {2, 1, ColumnDominates}}},
        // Task 1 has more followers than task 2 but is shorter: no forward code.
        {"larger follower set on the shorter task", {3, 5, 1}, {{1, 3}},
         {{1, 3, DirectPrecedence}, {2, 3, RowDominates}, {2, 1, RowDominates}}},
        // Task 3 has more predecessors than task 2 but is shorter: no backward code.
        {"larger predecessor set on the shorter task", {1, 5, 3}, {{1, 3}},
         {{1, 3, DirectPrecedence}, {2, 3, RowDominates}, {2, 1, RowDominates}}},
        {"precedence pairs keep their codes, lower cells stay empty", {2, 2, 2}, {{1, 2}, {2, 3}, {1, 3}},
         {{1, 2, DirectPrecedence}, {2, 3, DirectPrecedence}, {1, 3, IndirectPrecedence}}},
    };
    for (const DominanceCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        deriveBoth(20, c.times, c.arcs);
        const int n = static_cast<int>(c.times.size());
        std::vector<std::vector<int>> expected(n + 1, std::vector<int>(n + 1, NoRelation));
        for (const Cell& cell : c.nonZeroCells) expected[cell.row][cell.column] = cell.code;
        for (int r = 1; r <= n; ++r) {
            for (int k = 1; k <= n; ++k) {
                EXPECT_EQ(RelationMatrix[r][k], expected[r][k]) << "cell [" << r << "][" << k << "]";
            }
        }
    }
}

// The code a cell must hold by the definition: the task whose set (followers
// forward, predecessors backward) contains the other's and whose time is at
// least the other's dominates; with equal sets and equal times the column
// task of the direction's cell dominates.
uint8_t expectedCode(bool rowSetContains, bool columnSetContains, int rowTime, int columnTime) {
    const bool tie = rowSetContains && columnSetContains && rowTime == columnTime;
    if (columnSetContains && columnTime >= rowTime) return ColumnDominates;
    if (rowSetContains && rowTime >= columnTime && !tie) return RowDominates;
    return NoRelation;
}

TEST(Dominance, RandomInstancesMatchTheSetDefinition) {
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        const int n = 2 + static_cast<int>(seed % 13);
        const double density = 0.05 + 0.1 * static_cast<double>(seed % 6);
        const RandomInstance instance = randomInstance(rng, n, density);
        resetAll();
        deriveBoth(instance.cycle, instance.times, instance.arcs);
        const auto precedes = precedenceOracle(n, instance.arcs);
        auto contains = [&](int x, int y, bool followers) {  // set of x contains set of y
            for (int k = 1; k <= n; ++k) {
                const bool inY = followers ? precedes[y][k] : precedes[k][y];
                const bool inX = followers ? precedes[x][k] : precedes[k][x];
                if (inY && !inX) return false;
            }
            return true;
        };
        for (int i = 1; i < n; ++i) {
            for (int j = i + 1; j <= n; ++j) {
                if (precedes[i][j]) {
                    EXPECT_TRUE(RelationMatrix[i][j] == DirectPrecedence || RelationMatrix[i][j] == IndirectPrecedence);
                    EXPECT_EQ(RelationMatrix[j][i], NoRelation) << i << "," << j;
                    continue;
                }
                const int ti = taskTime[i];
                const int tj = taskTime[j];
                EXPECT_EQ(RelationMatrix[i][j], expectedCode(contains(i, j, true), contains(j, i, true), ti, tj))
                    << "forward [" << i << "][" << j << "]";
                EXPECT_EQ(RelationMatrix[j][i], expectedCode(contains(j, i, false), contains(i, j, false), tj, ti))
                    << "backward [" << j << "][" << i << "]";
            }
        }
    }
}

}  // namespace
