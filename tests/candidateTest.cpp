// Candidate ordering and direction choice. Most fixtures write the tables
// directly (times, windows, priority lists, relation cells), since both
// operations only read them; the order-strength case and the random
// property check go through the real preprocessing, dominance and lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "randomInstance.h"
#include "testSupport.h"

namespace {

// Checks how a search node's candidate list is ordered and which end of the line is worked on
// next. The tables are globals shared by the whole program, so a fixture resets them, fills times,
// windows and relations, rebuilds the open lists after the last change to the assignments, and
// only then builds a node. The node's station counts and lower bound pick the station under test,
// and the ordering call writes its result back into that node. Hand-made cases pin single rules.
// The random case recomputes set, priorities and waiting relations itself and replays the order
// against them.
struct BareTask {
    int time;
    int earliest;
    int latest;
};

// Tasks 1..n with the given times and windows, no relations, both priority
// lists 1..n unless given, nothing assigned, ratio rule.
void setUpBare(const std::vector<BareTask>& tasks) {
    resetAll();
    const int n = static_cast<int>(tasks.size());
    taskCount = static_cast<uint16_t>(n);
    for (int j = 1; j <= n; ++j) {
        taskTime[j] = tasks[j - 1].time;
        earliestStation[j] = static_cast<uint8_t>(tasks[j - 1].earliest);
        latestStation[j] = static_cast<uint8_t>(tasks[j - 1].latest);
        // Rank j holds task j, so ties are met in task-number order unless a test overwrites the
        // list afterwards.
        fwdPriority[j] = bwdPriority[j] = static_cast<uint16_t>(j);
    }
    // Any value below 0.4 gives the ratio rule: time divided by the number of stations in the
    // window, so time 4 with window 1 to 2 has priority 2.
    orderStrength = 0.0;
    // Comes after taskCount is set. A test that changes stationOf later has to call it again.
    rebuildOpenLists();
}

std::vector<int> candidatesOf(const SearchNode& node) {
    std::vector<int> result;
    // Candidates are stored from index 1, and candidatePos must be the exact inverse of the list,
    // which is checked here for every ordering a test reads back.
    for (int p = 1; p <= node.candidateCount; ++p) {
        result.push_back(node.candidates[p]);
        EXPECT_EQ(node.candidatePos[node.candidates[p]], p) << "position of task " << node.candidates[p];
    }
    return result;
}

std::vector<int> order(SearchNode& node, bool forward) {
    if (forward) orderForwardCandidates(node);
    else orderBackwardCandidates(node);
    return candidatesOf(node);
}

// The forward side fills station fwdStations + 1 next, the backward side station lowerBound -
// bwdStations. With (0, 1, 4) these are stations 1 and 3. Fields not named here are
// value-initialized, so the candidate list starts out empty.
SearchNode nodeWith(int fwdStations, int bwdStations, int lowerBound) {
    SearchNode node{};
    node.fwdStations = static_cast<uint16_t>(fwdStations);
    node.bwdStations = static_cast<uint16_t>(bwdStations);
    node.lowerBound = lowerBound;
    return node;
}

// 5 tasks, 4 ordered pairs: order strength exactly 0.4. Task 1 (time 9,
// window of one station) wins the ratio rule; task 2 (time 2, but holding
// up 9 units of work) wins the weight rule. The mirrored instance does the
// same going backward with tasks 5 and 4.
TEST(Candidates, OrderStrengthOfExactly04SelectsTheWeightRule) {
    struct RuleCase {
        bool forward;
        double orderStrengthOverride;  // negative: keep the computed 0.4
        std::vector<int> expected;
    };
    // Forward, the ratio rule gives task 1 the value 9 / 1 and task 2 only 2 / 3, so 0.39 yields
    // {1, 2}. At 0.4 the work behind task 2 (3 + 3 + 3) turns the order round. Tasks 3 to 5 start
    // at station 2 and are no candidates.
    const std::vector<RuleCase> cases = {
        {true, -1.0, {2, 1}}, {true, 0.39, {1, 2}}, {false, -1.0, {4, 5}}, {false, 0.39, {5, 4}}};
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(std::string(c.forward ? "forward" : "backward") + " order strength " +
                     std::to_string(c.orderStrengthOverride));
        resetAll();
        if (c.forward) setUpInstance(20, {9, 2, 3, 3, 3}, {{2, 3}, {2, 5}, {3, 4}});
        else setUpInstance(20, {3, 3, 3, 2, 9}, {{1, 4}, {2, 3}, {3, 4}});
        // Exact equality is intended: 4 of 10 pairs must land on the threshold itself, since the
        // case shows that the boundary value already belongs to the weight rule.
        ASSERT_EQ(orderStrength, 0.4);
        deriveForwardDominance();
        deriveBackwardDominance();
        buildPriorityList(true);
        buildPriorityList(false);
        // Line of 3 stations; task 1 (forward) or 5 (backward) fits one end station only.
        const std::vector<BareTask> forwardWindows = {{0, 1, 1}, {0, 1, 3}, {0, 2, 3}, {0, 2, 3}, {0, 2, 3}};
        for (int j = 1; j <= 5; ++j) {
            const BareTask w = forwardWindows[c.forward ? j - 1 : 5 - j];
            // Mirroring maps station s to 4 - s and swaps the window's ends. Task 5 takes the
            // window 1 to 1 and gets 3 to 3, while task 4 keeps 1 to 3, so both reach backward
            // station 3.
            earliestStation[j] = static_cast<uint8_t>(c.forward ? w.earliest : 4 - w.latest);
            latestStation[j] = static_cast<uint8_t>(c.forward ? w.latest : 4 - w.earliest);
        }
        // Set after the instance and the lists are built, so that the computed value cannot
        // replace it.
        if (c.orderStrengthOverride >= 0.0) orderStrength = c.orderStrengthOverride;
        SearchNode node = nodeWith(0, 0, 3);
        EXPECT_EQ(order(node, c.forward), c.expected);
    }
}

TEST(Candidates, EqualPrioritiesFollowTheWorkingListMoves) {
    // a, b, c, d = 2, 4, 1, 3 in priority-list order: placed a, d, c, b.
    for (bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "forward" : "backward");
        setUpBare({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
        const uint16_t list[] = {0, 2, 4, 1, 3};
        // The leading 0 in the list fills the unused slot 0, which puts the first task at rank 1.
        std::copy(std::begin(list), std::end(list), forward ? fwdPriority : bwdPriority);
        SearchNode node = nodeWith(0, 0, 1);
        // This is the order obtained when the first of equal tasks is taken and the last one moves
        // into its slot: 2 4 1 3 gives 2, then 3 4 1 gives 3, then 1 4 gives 1, and 4 remains.
        EXPECT_EQ(order(node, forward), (std::vector<int>{2, 3, 1, 4}));
    }
}

// Tasks 1 and 2 are related by one cell; task 3 is free with a middle
// priority. The task that must wait goes last whatever its priority.
TEST(Candidates, WaitingTasksComeAfterTheTasksTheyWaitFor) {
    struct RelationCase {
        const char* name;
        bool forward;
        int row;
        int column;
        uint8_t code;
        std::vector<int> times;
        std::vector<int> expected;
    };
    // The waiting task has time 9 in every row and would come first without the relation. In the
    // first row task 3 (5) beats task 1 (1), and task 2 becomes free only once task 1 is placed.
    // Forward dominance sits in cells with row < column, backward dominance in cells with row >
    // column.
    const std::vector<RelationCase> cases = {
        {"forward: direct predecessor", true, 1, 2, DirectPrecedence, {1, 9, 5}, {3, 1, 2}},
        {"forward: row task dominates", true, 1, 2, RowDominates, {1, 9, 5}, {3, 1, 2}},
        {"forward: column task dominates", true, 1, 2, ColumnDominates, {9, 1, 5}, {3, 2, 1}},
        {"backward: direct successor", false, 1, 2, DirectPrecedence, {9, 1, 5}, {3, 2, 1}},
        {"backward: row task dominates", false, 2, 1, RowDominates, {9, 1, 5}, {3, 2, 1}},
        {"backward: column task dominates", false, 2, 1, ColumnDominates, {1, 9, 5}, {3, 1, 2}},
    };
    for (const RelationCase& c : cases) {
        SCOPED_TRACE(c.name);
        setUpBare({{c.times[0], 1, 1}, {c.times[1], 1, 1}, {c.times[2], 1, 1}});
        RelationMatrix[c.row][c.column] = c.code;
        // An arc also has to show in the open predecessor and successor counts, or the tables
        // would contradict each other. Dominance cells have no such counters.
        if (c.code == DirectPrecedence) {
            ++openPredCount[c.column];
            ++openSuccCount[c.row];
        }
        // With a single station both directions work on station 1, so all three tasks are
        // candidates either way.
        SearchNode node = nodeWith(0, 0, 1);
        EXPECT_EQ(order(node, c.forward), c.expected);
    }
}

TEST(Candidates, DominanceByATaskThatIsNoCandidateHasNoEffect) {
    // Forward: task 1 (earliest station 2) dominates task 2 but is no candidate.
    setUpBare({{1, 2, 2}, {9, 1, 1}, {5, 1, 1}});
    RelationMatrix[1][2] = RowDominates;
    // The forward station is 1, so task 1 stays out. Task 2 (9) must still precede task 3 (5),
    // because waiting for a task that cannot be placed here would hold it back for nothing.
    SearchNode node = nodeWith(0, 0, 2);
    EXPECT_EQ(order(node, true), (std::vector<int>{2, 3}));

    // Backward: task 3 (latest station 1) dominates task 2 but is no candidate.
    setUpBare({{5, 2, 2}, {9, 2, 2}, {1, 1, 1}});
    RelationMatrix[3][2] = RowDominates;
    // The backward station is 2, which task 3 with latest station 1 does not reach.
    node = nodeWith(0, 0, 2);
    EXPECT_EQ(order(node, false), (std::vector<int>{2, 1}));
}

TEST(Candidates, StationOfEachDirectionAndAssignedTasks) {
    // Forward station fwdStations + 1 = 2: earliest station at most 2, unassigned.
    setUpBare({{1, 1, 4}, {2, 2, 4}, {3, 3, 4}, {4, 2, 4}});
    stationOf[1] = 1;
    // The lists built by setUpBare still hold task 1, so they are rebuilt after the assignment.
    rebuildOpenLists();
    SearchNode node = nodeWith(1, 0, 4);
    // Task 3 starts too late. Tasks 4 and 2 both have three-station windows, giving 4 / 3 against
    // 2 / 3.
    EXPECT_EQ(order(node, true), (std::vector<int>{4, 2}));

    // Backward station lowerBound - bwdStations = 3: latest station at least 3.
    setUpBare({{1, 1, 4}, {2, 1, 3}, {3, 1, 2}, {4, 1, 3}});
    stationOf[1] = 4;
    rebuildOpenLists();
    node = nodeWith(0, 1, 4);
    EXPECT_EQ(order(node, false), (std::vector<int>{4, 2}));
}

TEST(Candidates, NoCandidateLeavesTheListsUnchanged) {
    for (bool forward : {true, false}) {
        setUpBare({{1, 2, 2}, {1, 2, 2}});
        // The forward station is 1 and the backward station 3, while both windows cover station 2
        // only, so neither direction finds a candidate.
        SearchNode node = nodeWith(0, 0, 3);
        node.candidateCount = 2;
        node.candidates[1] = 2;
        node.candidates[2] = 1;
        node.candidatePos[1] = 2;
        node.candidatePos[2] = 1;
        // Called directly rather than through order(), which would read back zero entries and so
        // say nothing about the old contents. Only the count may change.
        if (forward) orderForwardCandidates(node);
        else orderBackwardCandidates(node);
        EXPECT_EQ(node.candidateCount, 0);
        EXPECT_EQ(node.candidates[1], 2);
        EXPECT_EQ(node.candidates[2], 1);
        EXPECT_EQ(node.candidatePos[1], 2);
        EXPECT_EQ(node.candidatePos[2], 1);
    }
}

// Random instances with a front set placed forward and a back set placed
// backward, windows monotone along the arcs. For both rules and both
// directions: the candidates are exactly the unassigned tasks whose window
// reaches the station, every candidate comes after the candidates it waits
// for, and each position holds a free candidate of the highest priority.
TEST(Candidates, RandomNodesGiveAGreedyTopologicalOrder) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        const int n = 2 + static_cast<int>(seed % 13);
        const RandomInstance instance = randomInstance(rng, n, 0.05 + 0.08 * static_cast<double>(seed % 6));
        resetAll();
        setUpInstance(instance.cycle, instance.times, instance.arcs);
        deriveForwardDominance();
        deriveBackwardDominance();
        buildPriorityList(true);
        buildPriorityList(false);
        maxStations = 200;

        SearchNode node = nodeWith(0, 0, 0);
        std::uniform_int_distribution<int> share(0, n / 2);
        const int frontTasks = share(rng);
        if (frontTasks > 0) node.fwdStations = 1;
        for (int s = 1; s <= frontTasks; ++s) placeForward(node, fwdPriority[s]);
        node.bwdStations = 1;
        const int backTasks = share(rng);
        int placedBack = 0;
        // Stops at the first task already placed at the front instead of skipping it, so the back
        // set stays an unbroken prefix of the backward list.
        for (int s = 1; s <= n && placedBack < backTasks && stationOf[bwdPriority[s]] == 0; ++s, ++placedBack) {
            placeBackward(node, bwdPriority[s]);
        }
        // The station was opened before it was known whether any task would go into it, so it is
        // taken back if none did.
        if (placedBack == 0) node.bwdStations = 0;
        rebuildOpenLists();

        const auto precedes = precedenceOracle(n, instance.arcs);
        std::vector<int> depthBefore(n + 1, 0);
        std::vector<int> depthAfter(n + 1, 0);
        for (int j = 1; j <= n; ++j) {
            // Relies on arcs running from lower to higher numbers: depthBefore[i] is final before
            // any j > i reads it. The loop for depthAfter runs downward for the same reason.
            for (int i = 1; i < j; ++i) {
                if (precedes[i][j] && stationOf[i] == 0 && stationOf[j] == 0) {
                    depthBefore[j] = std::max(depthBefore[j], depthBefore[i] + 1);
                }
            }
        }
        for (int j = n; j >= 1; --j) {
            for (int k = j + 1; k <= n; ++k) {
                if (precedes[j][k] && stationOf[j] == 0 && stationOf[k] == 0) {
                    depthAfter[j] = std::max(depthAfter[j], depthAfter[k] + 1);
                }
            }
        }
        // A divisor above 1 lets tasks of one chain share an end station, so candidates can wait
        // for each other. Depths 0, 1, 2 give offsets 0, 0, 1 with divisor 2, but three different
        // stations with divisor 1.
        const int divisor = 1 + static_cast<int>(seed % 3);
        // The extra n keeps every window non-empty: the depths before and after a task add up to
        // at most n - 1, so latest exceeds earliest by at least 1.
        node.lowerBound = node.fwdStations + node.bwdStations + 1 + n;
        for (int j = 1; j <= n; ++j) {
            if (stationOf[j] != 0) continue;
            earliestStation[j] = static_cast<uint8_t>(node.fwdStations + 1 + depthBefore[j] / divisor);
            latestStation[j] = static_cast<uint8_t>(node.lowerBound - node.bwdStations - depthAfter[j] / divisor);
        }

        for (double strength : {0.0, 1.0}) {
            orderStrength = strength;
            for (bool forward : {true, false}) {
                SCOPED_TRACE(std::string(forward ? "forward" : "backward") + (strength < 0.4 ? ", ratio" : ", weight"));
                const int station = forward ? node.fwdStations + 1 : node.lowerBound - node.bwdStations;
                std::vector<int> expectedSet;
                for (int j = 1; j <= n; ++j) {
                    if (stationOf[j] != 0) continue;
                    // Filled in ascending task order, which is why the result is sorted before the
                    // comparison.
                    if (forward ? earliestStation[j] <= station : latestStation[j] >= station) expectedSet.push_back(j);
                }
                const std::vector<int> got = order(node, forward);
                std::vector<int> gotSet = got;
                std::sort(gotSet.begin(), gotSet.end());
                ASSERT_EQ(gotSet, expectedSet);

                auto priority = [&](int j) {
                    if (strength < 0.4) {
                        return static_cast<double>(taskTime[j]) / (latestStation[j] - earliestStation[j] + 1);
                    }
                    return static_cast<double>(forward ? succWeight[j] : predWeight[j]);
                };
                // Reads the cell that the direction uses. Going forward with x < y that is [x][y],
                // where an arc or a dominating row makes y wait; with x > y it is [y][x], where
                // the column task must dominate. Going backward, arcs are still found above the
                // diagonal but dominance below it.
                auto waitsFor = [&](int y, int x) {  // candidate y must come after candidate x
                    if (forward) {
                        if (x < y) return RelationMatrix[x][y] == DirectPrecedence || RelationMatrix[x][y] == RowDominates;
                        return RelationMatrix[y][x] == ColumnDominates;
                    }
                    if (x > y) return RelationMatrix[y][x] == DirectPrecedence || RelationMatrix[x][y] == RowDominates;
                    return RelationMatrix[y][x] == ColumnDominates;
                };
                std::vector<bool> placed(n + 1, false);
                for (int x : got) {
                    for (int y : got) {
                        if (y == x || placed[y]) continue;
                        bool free = true;
                        for (int z : got) {
                            // x itself is not yet marked as placed here, so a task waiting for x
                            // counts as blocked and may have a higher priority than x.
                            if (z != y && !placed[z] && waitsFor(y, z)) free = false;
                        }
                        if (y != x && waitsFor(x, y)) ADD_FAILURE() << x << " placed before " << y << " it waits for";
                        if (free) {
                            // Ties are allowed, since this check does not fix the order among
                            // equal priorities.
                            EXPECT_GE(priority(x), priority(y)) << x << " placed before free " << y;
                        }
                    }
                    placed[x] = true;
                }
            }
        }
    }
}

struct DirectionTask {
    int time;
    int earliest;
    int latest;
    bool assigned;
};

struct DirectionCase {
    const char* name;
    int fwdStations;
    int bwdStations;
    int lowerBound;
    std::vector<DirectionTask> tasks;
    // The expected answer at the root and after a forward step; after a backward step the opposite
    // value is expected.
    bool forwardPreferred;
};

TEST(Direction, ChoiceByAverageUrgencyAndCount) {
    const DirectionTask f3 = {1, 1, 10, false};   // urgency 0.1 at the front of a 20-station line
    const DirectionTask b3 = {1, 11, 20, false};  // urgency 0.1 at its back
    // The higher average wins, then the larger count, then forward. In the shared-window case the
    // front averages (6 + 1) / 2 = 3.5 and the back 6, as the second task's window does not end at
    // back station 2. In the tolerance case, three doubles of 0.1 average slightly above 0.1 and
    // four do not, so an exact comparison would favour the front despite its smaller count.
    const std::vector<DirectionCase> cases = {
        {"equal averages, equal counts", 0, 0, 3, {{4, 1, 2, false}, {4, 2, 3, false}}, true},
        {"equal averages, fewer at the front", 0, 0, 3, {{4, 1, 2, false}, {4, 2, 3, false}, {4, 2, 3, false}},
         false},
        {"averages 3 and 5", 0, 0, 3, {{3, 1, 1, false}, {5, 3, 3, false}}, false},
        {"a one-station window at both next stations counts on both sides", 1, 1, 3,
         {{6, 2, 2, false}, {2, 2, 3, false}}, false},
        {"assigned tasks do not count", 0, 0, 3,
         {{4, 1, 2, false}, {4, 2, 3, false}, {4, 2, 3, false}, {9, 1, 1, true}}, false},
        {"averages within the tolerance count as equal", 0, 0, 20, {f3, f3, f3, b3, b3, b3, b3}, false},
        {"nothing at the front", 0, 0, 3, {{5, 2, 3, false}}, false},
        {"nothing at the back, front urgency 0", 0, 0, 3, {{0, 1, 2, false}}, true},
        {"nothing at either end", 0, 0, 3, {{5, 2, 2, false}}, true},
    };
    for (const DirectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        taskCount = static_cast<uint16_t>(c.tasks.size());
        for (int j = 1; j <= taskCount; ++j) {
            const DirectionTask& t = c.tasks[j - 1];
            taskTime[j] = t.time;
            earliestStation[j] = static_cast<uint8_t>(t.earliest);
            latestStation[j] = static_cast<uint8_t>(t.latest);
            stationOf[j] = t.assigned ? 1 : 0;
        }
        rebuildOpenLists();
        const SearchNode node = nodeWith(c.fwdStations, c.bwdStations, c.lowerBound);
        EXPECT_EQ(chooseDirection(node, 0), c.forwardPreferred) << "root";
        EXPECT_EQ(chooseDirection(node, +1), c.forwardPreferred) << "reached forward";
        // The result is relative to the direction that reached the node: for +1 and -1 alike, true
        // means that the same direction is preferred again.
        EXPECT_EQ(chooseDirection(node, -1), !c.forwardPreferred) << "reached backward";
    }
}

}  // namespace
