// Lower bounds: the worked cases of each argument with their expected
// values derived by hand, the station windows on hand-set nodes, and a
// seeded random check that no bound ever exceeds the optimum of an
// independent dynamic program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>

#include "common/helpers.h"
#include <string>
#include <utility>
#include <vector>

#include "bounds/bounds.h"
#include "instance/instance.h"
#include "optimum.h"
#include "search/search.h"
#include "testSupport.h"

namespace {

using Arcs = std::vector<std::pair<int, int>>;

// tasksByTime filled here rather than by the orderings code, so that these
// tests stand on their own: non-increasing time, ties by lower task number.
void fillTasksByTime() {
    // The sort works on a zero-based vector of task numbers 1..n, while tasksByTime is filled from
    // index 1.
    const int n = taskCount;
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 1);
    // The strict comparison treats equal times as equivalent, so the stable sort leaves them in
    // the ascending order set by iota. Times 3, 5, 3 give the order 2, 1, 3.
    std::stable_sort(order.begin(), order.end(), [](int a, int b) { return taskTime[a] > taskTime[b]; });
    for (int p = 1; p <= n; ++p) tasksByTime[p] = static_cast<uint16_t>(order[p - 1]);
    rebuildOpenLists();
}

// Instance as the driver has it before the root bound.
void loadInstance(int c, const std::vector<int>& times, const Arcs& arcs) {
    // The set-up must come first, because the sort that follows reads taskCount and taskTime.
    setUpInstance(c, times, arcs);
    fillTasksByTime();
    // The cast comes before the multiplication, so doubling happens in 64 bits and cannot overflow
    // for a cycle time near the int limit.
    twiceCycle = 2 * static_cast<int64_t>(c);
}

// Same without preprocessing, for the capacity arguments that read times only.
void loadRawInstance(int c, const std::vector<int>& times) {
    setUpRawInstance(c, times, {});
    fillTasksByTime();
    twiceCycle = 2 * static_cast<int64_t>(c);
}

// Marks tasks as assigned without checking capacity or precedence. The open lists are rebuilt
// because stationOf is written directly. The node's assignedCount is not touched, so a test that
// needs it passes the matching number itself.
void assignTasks(const std::vector<int>& tasks, uint8_t station) {
    for (int j : tasks) stationOf[j] = station;
    rebuildOpenLists();
}

// Fields not passed in are zero. The assigned count is taken as given and has to agree with the
// nonzero entries of stationOf.
SearchNode makeNode(int32_t lowerBound, uint16_t fwd, uint16_t bwd, uint16_t assigned) {
    SearchNode node{};
    node.lowerBound = lowerBound;
    node.fwdStations = fwd;
    node.bwdStations = bwd;
    node.assignedCount = assigned;
    return node;
}

}  // namespace

// Each task is counted on its own. With c = 10 and t = 6, 2t = 12 exceeds 10, which gives a half
// count of 1, while 3t = 18 lies between 10 and 20, which gives a third count of 1/2.
TEST(CapacityBounds, CountTaskAddsByHalvesAndThirds) {
    struct Case {
        int c;
        int t;
        double half;
        double third;
    };
    const Case cases[] = {
        {10, 6, 1.0, 0.5},           // 2t > c; c < 3t < 2c
        {10, 5, 0.5, 0.5},           // exactly c/2
        {10, 7, 1.0, 1.0},           // 3t > 2c
        {9, 6, 1.0, 2.0 / 3.0},      // exactly 2c/3
        {9, 3, 0.0, 1.0 / 3.0},      // exactly c/3
        {9, 4, 0.0, 0.5},            // c/3 < t < c/2
        {9, 2, 0.0, 0.0},            // below a third
        {2147483647, 1000000, 0.0, 0.0},  // largest cycle time: 2c and 3t do not wrap
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("c=" + std::to_string(k.c) + " t=" + std::to_string(k.t));
        loadRawInstance(k.c, {k.t});
        // countTask adds to these globals, so they must be cleared or one case would carry over
        // into the next.
        halfCount = 0.0;
        thirdCount = 0.0;
        countTask(1);
        EXPECT_DOUBLE_EQ(halfCount, k.half);
        EXPECT_DOUBLE_EQ(thirdCount, k.third);
    }
}

// Fractions are summed over all tasks first and rounded up once at the end. Three tasks of exactly
// c/2 sum to 1.5 in both counters and need 2 stations; rounding each task separately would give 3.
TEST(CapacityBounds, HalfAndThirdBoundsRoundSumsOfFractions) {
    struct Case {
        int c;
        std::vector<int> times;
        int half;
        int third;
    };
    const Case cases[] = {
        {9, {3, 3, 3}, 0, 1},            // three thirds make one station, not two
        {9, {6, 3}, 1, 1},               // 2c/3 and c/3 share a station
        {9, {3, 3, 3, 3, 3, 3}, 0, 2},
        {10, {5, 5, 5}, 2, 2},           // three halves need two stations
        {10, {6, 6, 6, 4}, 3, 2},
        {10, {}, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("c=" + std::to_string(k.c) + " n=" + std::to_string(k.times.size()));
        loadRawInstance(k.c, k.times);
        halfCount = 0.0;
        thirdCount = 0.0;
        for (int j = 1; j <= taskCount; ++j) countTask(j);
        EXPECT_EQ(halfBound(), k.half);
        EXPECT_EQ(thirdBound(), k.third);
    }
}

// A long task is over c/2, so no two share a station; the bound asks how much of the rest can join
// them. With c = 10 and times 7, 4, 3, the 4 cannot join the 7 because 11 > 10, so 2 stations are
// needed.
TEST(CapacityBounds, PairBound) {
    struct Case {
        const char* name;
        int c;
        std::vector<int> times;
        std::vector<int> assigned;
        int expected;
    };
    // Without a long task the result is 0 even when the work clearly needs stations, as with 5, 5,
    // 4, 4, 4. Zero therefore means that this argument says nothing, not that no station is
    // needed.
    const Case cases[] = {
        {"medium task cannot join the long one", 10, {7, 4, 3}, {}, 2},
        {"sweep packs small tasks by capacity", 10, {6, 3, 3, 3, 3}, {}, 2},
        {"every medium task paired", 10, {6, 6, 6, 4}, {}, 3},
        {"long tasks keep their stations in the sweep", 10, {8, 8, 3, 3, 3, 3, 3, 3}, {}, 4},
        {"exactly c/2 is medium, not long", 10, {6, 5, 5}, {}, 2},
        {"no long task", 10, {5, 5, 4, 4, 4}, {}, 0},
        {"assigned tasks are skipped", 10, {6, 6, 6, 4}, {1}, 2},
        {"nothing unassigned", 10, {6, 6}, {1, 2}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        loadRawInstance(k.c, k.times);
        assignTasks(k.assigned, 1);
        EXPECT_EQ(pairBound(), k.expected);
    }
}

// Starting from a given k, the bound raises k while a group of tasks shows that k stations are too
// few. With 6, 6, 6, 4 and c = 10, k = 2 fails because two of the three sixes would share a
// station, 12 > 10; k = 3 passes since 6 + 4 = 10 fits.
TEST(CapacityBounds, GroupBound) {
    struct Case {
        const char* name;
        int c;
        std::vector<int> times;
        std::vector<int> assigned;
        int start;
        int expected;
    };
    // The search stops at the first k that passes, so the start value matters. For 5, 5, 5, 5, 4,
    // 4, 4 with c = 11, start 1 stays at 1, but start 3 moves to 4: seven tasks on three stations
    // put three together, and even the smallest three sum to 12.
    const Case cases[] = {
        {"tries k = 1, 2, 3", 10, {6, 6, 6, 4}, {}, 1, 3},
        {"start value 0", 10, {6, 6, 6, 4}, {}, 0, 0},
        {"start value already passes", 10, {6, 6, 6, 4}, {}, 4, 4},
        {"second group refutes k", 11, {5, 5, 5, 5, 4, 4, 4}, {}, 3, 4},
        {"the test is not monotone in k", 11, {5, 5, 5, 5, 4, 4, 4}, {}, 1, 1},
        {"groups g >= k sum only their own k tasks", 10, {4, 4, 4, 4, 4}, {}, 2, 2},
        {"assigned tasks are skipped", 10, {6, 6, 6, 4}, {2}, 1, 2},
        {"no unassigned task keeps the start value", 10, {6, 6, 6, 4}, {1, 2, 3, 4}, 3, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        loadRawInstance(k.c, k.times);
        assignTasks(k.assigned, 1);
        // The second argument is the number of assigned tasks and must match what assignTasks has
        // just marked.
        EXPECT_EQ(groupBound(static_cast<uint8_t>(k.start), static_cast<uint16_t>(k.assigned.size())), k.expected);
    }
}

// No two tasks of 6 fit into a cycle of 10, so 300 of them need 300 stations, more than an 8-bit
// value holds. The result must stick at 255; wrapping round would turn a strong bound into a tiny
// one.
TEST(CapacityBounds, GroupBoundStopsAt255WithoutWrapping) {
    loadRawInstance(10, std::vector<int>(300, 6));
    EXPECT_EQ(groupBound(1, 0), 255);
    EXPECT_EQ(groupBound(250, 0), 255);
}

// Heads and tails are measured in cycles. Task n + 1 stands for the end of the line and task 0 for
// its start, so in these cases the head of n + 1 and the tail of 0 both equal the expected bound.
TEST(HeadTailBound, HeadsTailsAndBound) {
    struct Case {
        const char* name;
        int c;
        std::vector<int> times;
        Arcs arcs;
        std::vector<double> heads;  // tasks 1..n+1
        std::vector<double> tails;  // tasks 0..n
        int bound;
    };
    // In the path case 6, 6, 3 with c = 10, task 2 cannot finish in the station begun by task 1,
    // since 0.6 + 0.6 > 1, so its head is lifted to 1.0. Task 3 then has head 1.6 and ends at 1.9,
    // which rounds up to 2 stations.
    const Case cases[] = {
        {"chain 6, 4, 6", 10, {6, 4, 6}, {{1, 2}, {2, 3}}, {0, 0.6, 1.0, 2}, {2, 1.0, 0.6, 0}, 2},
        {"third count 1/2 pushes the head to the next station", 10, {4, 7, 3}, {{1, 2}},
         {0, 1.0, 0, 2}, {2, 1.0, 0, 0}, 2},
        {"path argument over rounded heads", 10, {6, 6, 3}, {{1, 2}, {2, 3}}, {0, 1.0, 1.6, 2},
         {2, 1.0, 0.3, 0}, 2},
        {"c/2 after a long task keeps the half count", 10, {6, 5, 1}, {{1, 2}}, {0, 1.0, 0, 2},
         {2, 1.0, 0, 0}, 2},
        {"shorter task after a long one gets the half count corrected", 10, {6, 4, 1}, {{1, 2}},
         {0, 0.6, 0, 2}, {2, 0.4, 0, 0}, 2},
        {"no precedence", 10, {3, 3, 3}, {}, {0, 0, 0, 1}, {1, 0, 0, 0}, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        loadInstance(k.c, k.times, k.arcs);
        const int n = taskCount;
        // This call must come before the loops below, because it fills taskHead and taskTail as
        // well as returning the bound.
        EXPECT_EQ(headTailBound(), k.bound);
        // Heads are listed from task 1, hence the shift by one; tails are listed from task 0 and
        // need none. The tolerance absorbs floating-point error from sums such as 0.6 + 0.4.
        for (int j = 1; j <= n + 1; ++j) EXPECT_NEAR(taskHead[j], k.heads[j - 1], 1e-12) << "head of " << j;
        for (int j = 0; j <= n; ++j) EXPECT_NEAR(taskTail[j], k.tails[j], 1e-12) << "tail of " << j;
    }
}

TEST(HeadTailBound, ThirdCountOfExactlyOneThirdIsNotCorrected) {
    // The last counting pass is the source's; its time 0 allows the correction.
    loadInstance(9, {3}, {});
    headTailBound();
    // One task of c/3 leaves the counter at 1/3. The two tasks below add up to 2/3 and end at 1/3
    // as well, so the same final value is reached with and without the correction.
    EXPECT_DOUBLE_EQ(thirdCount, 1.0 / 3.0);

    loadInstance(9, {3, 3}, {});
    headTailBound();
    EXPECT_NEAR(thirdCount, 1.0 / 3.0, 1e-12);  // 2/3 is corrected
}

TEST(HeadTailBound, EqualValuesStandInReverseOrderOfInsertion) {
    // Tails are built for n, n-1, ..., 1; all are 0, so the last inserted is first.
    loadInstance(10, {3, 3, 3}, {});
    headTailBound();
    std::vector<int> order;
    // A zero link ends the list. The size limit stops the walk after five entries, so a list that
    // wrongly loops makes the comparison fail instead of hanging the test.
    for (int x = valueListFirst; x != 0 && order.size() <= 4; x = valueListNext[x]) order.push_back(x);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// The windows start from the node's target station count, and the target is raised when they
// cannot hold. Stations open to unassigned tasks run from fwd + 1 to target - bwd: target 5 with
// two closed in front and one at the back leaves stations 3 and 4.
TEST(StationWindows, NodeWindows) {
    struct Case {
        const char* name;
        int c;
        std::vector<int> times;
        Arcs arcs;
        int32_t target;
        uint16_t fwd;
        uint16_t bwd;
        int expected;
        std::vector<int> earliest;  // tasks 1..n
        std::vector<int> latest;
    };
    // For the chain 6, 4, 6 with target 1, task 3 cannot start before station 2 while only station
    // 1 exists, so the target becomes 2. For 5, 5, 5 all three are forced into station 1 with load
    // 15 > 10, which also gives 2.
    const Case cases[] = {
        {"ends meet only at 2", 10, {6, 4, 6}, {{1, 2}, {2, 3}}, 1, 0, 0, 2, {1, 1, 2}, {1, 2, 2}},
        {"first station over capacity", 10, {5, 5, 5}, {}, 1, 0, 0, 2, {1, 1, 1}, {2, 2, 2}},
        {"a sum equal to c does not raise", 10, {5, 5}, {}, 1, 0, 0, 1, {1, 1}, {1, 1}},
        {"closed stations at both ends", 10, {6, 4, 6}, {{1, 2}, {2, 3}}, 5, 2, 1, 5, {3, 3, 4}, {3, 4, 4}},
        {"only the low 8 bits of the target count", 10, {6, 4, 6}, {{1, 2}, {2, 3}}, 256 + 5, 2, 1, 5,
         {3, 3, 4}, {3, 4, 4}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        loadInstance(k.c, k.times, k.arcs);
        const SearchNode node = makeNode(k.target, k.fwd, k.bwd, 0);
        EXPECT_EQ(updateStationWindows(node), k.expected);
        for (int j = 1; j <= taskCount; ++j) {
            EXPECT_EQ(earliestStation[j], k.earliest[j - 1]) << "task " << j;
            EXPECT_EQ(latestStation[j], k.latest[j - 1]) << "task " << j;
        }
    }
}

// The three open tasks of 5 overload a single station, so the target goes from 1 to 2. The 7 and 9
// are markers: the raise adds one to every latest station, assigned or not, and leaves the
// earliest stations alone.
TEST(StationWindows, RaiseMovesLatestStationOfAssignedTasksToo) {
    loadInstance(10, {5, 5, 5, 5}, {});
    assignTasks({4}, 1);
    earliestStation[4] = 7;
    latestStation[4] = 9;
    const SearchNode node = makeNode(1, 0, 0, 1);
    EXPECT_EQ(updateStationWindows(node), 2);
    EXPECT_EQ(latestStation[4], 10);
    EXPECT_EQ(earliestStation[4], 7);
}

TEST(StationWindows, NoUnassignedTaskLeavesTablesAlone) {
    loadInstance(10, {5, 5, 5}, {});
    assignTasks({1, 2, 3}, 1);
    // 77 is a marker that no window computation here would produce, so any write to the tables
    // shows up. With all tasks assigned, both functions just return the target of 3.
    for (int j = 1; j <= 3; ++j) earliestStation[j] = latestStation[j] = 77;
    const SearchNode node = makeNode(3, 2, 0, 3);
    EXPECT_EQ(updateStationWindows(node), 3);
    EXPECT_EQ(initStationWindows(node), 3);
    for (int j = 1; j <= 3; ++j) {
        EXPECT_EQ(earliestStation[j], 77);
        EXPECT_EQ(latestStation[j], 77);
    }
}

// Here the windows come from the heads and tails, so headTailBound has to run first. In the chain
// 6, 4, 6 the heads 0, 0.6 and 1.0 give earliest stations 1, 1 and 2.
TEST(StationWindows, RootWindowsFromHeadsAndTails) {
    struct Case {
        const char* name;
        int c;
        std::vector<int> times;
        Arcs arcs;
        int32_t target;
        uint16_t fwd;
        uint16_t bwd;
        int expected;
        std::vector<int> earliest;  // tasks 1..n
        std::vector<int> latest;
    };
    const Case cases[] = {
        {"chain 6, 4, 6", 10, {6, 4, 6}, {{1, 2}, {2, 3}}, 2, 0, 0, 2, {1, 1, 2}, {1, 2, 2}},
        {"closed stations at both ends", 10, {6, 4, 6}, {{1, 2}, {2, 3}}, 5, 2, 1, 5, {3, 3, 4}, {3, 4, 4}},
        {"three halves forced into station 1", 10, {5, 5, 5}, {}, 1, 0, 0, 2, {1, 1, 1}, {2, 2, 2}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        loadInstance(k.c, k.times, k.arcs);
        headTailBound();
        EXPECT_EQ(initStationWindows(makeNode(k.target, k.fwd, k.bwd, 0)), k.expected);
        for (int j = 1; j <= taskCount; ++j) {
            EXPECT_EQ(earliestStation[j], k.earliest[j - 1]) << "task " << j;
            EXPECT_EQ(latestStation[j], k.latest[j - 1]) << "task " << j;
        }
    }
}

TEST(BoundCombination, RootBound) {
    struct Case {
        const char* name;
        int c;
        std::vector<int> times;
        Arcs arcs;
        int expected;
    };
    // With c = 20 no 9 can join a 12, since 21 > 20, so the three twelves take 3 stations and the
    // nines, two to a station, take 2 more: 5. Thirteen tasks of 3 with c = 10 weigh 39, which
    // suggests 4, but only three fit per station, so the group test gives 5.
    const Case cases[] = {
        {"chain 6, 4, 6", 10, {6, 4, 6}, {{1, 2}, {2, 3}}, 2},
        {"pairing", 10, {6, 6, 6, 4}, {}, 3},
        {"pair bound beats the head and tail bound", 20, {12, 12, 12, 9, 9, 9, 1}, {}, 5},
        {"all tasks longer than half a cycle", 10, {6, 7, 8, 9, 6}, {{1, 3}}, 5},
        {"group test beats the other arguments", 10, std::vector<int>(13, 3), {}, 5},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        loadInstance(k.c, k.times, k.arcs);
        // Cleared on purpose after loadInstance has set it, so that the check at the end proves
        // rootBound computes it itself.
        twiceCycle = 0;
        SearchNode root = makeNode(0, 0, 0, 0);
        EXPECT_EQ(rootBound(root), k.expected);
        EXPECT_EQ(root.lowerBound, k.expected);
        EXPECT_EQ(twiceCycle, 2 * k.c);
    }
}

// The field ends as the larger of the caller's bound and the closed stations plus the bound for
// open tasks. With task 1 of 6, 6, 6, 4 assigned and one station closed, the rest needs 2, so the
// field becomes 3.
TEST(BoundCombination, NodeBound) {
    struct Case {
        const char* name;
        std::vector<int> times;
        std::vector<int> assigned;
        int32_t callerBound;
        uint16_t fwd;
        uint16_t bwd;
        int32_t expectedField;
    };
    // A lone task of 1 adds nothing: each capacity argument gives 0, and the group test started
    // from 0 would stay there, so only the closed station counts.
    const Case cases[] = {
        {"closed stations add to the open tasks' bound", {6, 6, 6, 4}, {1}, 0, 1, 0, 3},
        {"the caller's bound stands when everything fits", {5, 5}, {}, 3, 0, 0, 3},
        {"no unassigned task: closed stations only", {6, 6, 6}, {1, 2, 3}, 1, 2, 1, 3},
        {"no unassigned task: caller's bound stands", {6, 6, 6}, {1, 2, 3}, 5, 2, 1, 5},
        {"all arguments zero give no group test", {1}, {}, 0, 1, 0, 1},
        {"returns the low 8 bits of the field", {6, 6}, {}, 300, 0, 0, 300},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        loadRawInstance(10, k.times);
        assignTasks(k.assigned, 1);
        SearchNode node = makeNode(k.callerBound, k.fwd, k.bwd, static_cast<uint16_t>(k.assigned.size()));
        // The return value is cut to 8 bits while the node keeps the full number: a field of 300
        // is returned as 44.
        EXPECT_EQ(nodeBound(node), static_cast<uint8_t>(k.expectedField & 0xff));
        EXPECT_EQ(node.lowerBound, k.expectedField);
    }
}

namespace {

// Times are stored from index 0, but arcs name tasks from 1, so the time of task j is times[j -
// 1].
struct RandomInstance {
    int c;
    std::vector<int> times;
    Arcs arcs;
};

RandomInstance randomInstance(std::mt19937& rng) {
    RandomInstance r;
    // At most ten tasks keeps the exact dynamic program cheap enough to run for every seed.
    const int n = std::uniform_int_distribution<int>(1, 10)(rng);
    r.c = std::uniform_int_distribution<int>(6, 30)(rng);
    // No time exceeds the cycle, so each task fits into a station by itself and an optimum always
    // exists.
    std::uniform_int_distribution<int> anyTime(1, r.c);
    std::uniform_int_distribution<int> kind(0, 9);
    for (int j = 0; j < n; ++j) {
        const int pick = kind(rng);
        // Drawn even when a special value replaces it below. Adding, removing or reordering draws
        // changes the instance that a given seed produces.
        int t = anyTime(rng);
        if (pick == 0) t = r.c / 2;           // the boundaries of the capacity tests
        if (pick == 1) t = r.c / 3;
        if (pick == 2) t = (2 * r.c) / 3;
        if (pick == 3) t = 0;
        // The range straddles the limits between small, medium and long tasks. Since c is at least
        // 6, its upper end c/2 + 1 stays within the cycle.
        if (pick == 4) t = std::uniform_int_distribution<int>(r.c / 3, r.c / 2 + 1)(rng);
        r.times.push_back(t);
    }
    const double density = std::uniform_real_distribution<double>(0.0, 0.6)(rng);
    std::bernoulli_distribution arc(density);
    // Arcs run only from a lower to a higher number, so the graph has no cycle and the numbering
    // is already a topological order.
    for (int i = 1; i <= n; ++i)
        for (int j = i + 1; j <= n; ++j)
            if (arc(rng)) r.arcs.emplace_back(i, j);
    return r;
}

// A random predecessor-closed set of tasks packed next-fit into stations
// from the front, in a random order that respects precedence. Sets
// stationOf and deducts the placed tasks from predWeight, as the search does
// for closed stations; returns the stations used.
int closeRandomPrefix(std::mt19937& rng, const RandomInstance& r, std::vector<bool>& placed) {
    const int n = static_cast<int>(r.times.size());
    const int wanted = std::uniform_int_distribution<int>(0, n)(rng);
    placed.assign(n + 1, false);
    int stations = 0;
    int64_t load = 0;
    for (int step = 0; step < wanted; ++step) {
        std::vector<int> ready;
        for (int j = 1; j <= n; ++j) {
            if (placed[j]) continue;
            bool free = true;
            for (const auto& [a, b] : r.arcs)
                if (b == j && !placed[a]) free = false;
            if (free) ready.push_back(j);
        }
        // With an acyclic graph and at most n steps some task is always ready. The check protects
        // the next line, where size() - 1 would wrap for an empty list.
        if (ready.empty()) break;
        const int j = ready[std::uniform_int_distribution<size_t>(0, ready.size() - 1)(rng)];
        // The first task needs its own condition: its load never exceeds c, so without it the
        // station number would stay 0, which marks a task as unassigned. A load of exactly c still
        // fits: with c = 10, tasks 6 and 4 share station 1 and a following 3 opens station 2.
        if (stations == 0 || load + r.times[j - 1] > r.c) {
            ++stations;
            load = 0;
        }
        load += r.times[j - 1];
        placed[j] = true;
        stationOf[j] = static_cast<uint8_t>(stations);
        // Successors have higher numbers, so searching from j + 1 is enough. Both direct and
        // indirect successors lose the time of j, and none of them is placed yet, because a task
        // becomes ready only after all its predecessors.
        for (int k = j + 1; k <= n; ++k) {
            const uint8_t code = RelationMatrix[j][k];
            if (code == DirectPrecedence || code == IndirectPrecedence) predWeight[k] -= taskTime[j];
        }
    }
    rebuildOpenLists();
    return stations;
}

// Optimum of the tasks not in placed, renumbered in order.
int optimumOfRest(const RandomInstance& r, const std::vector<bool>& placed) {
    const int n = static_cast<int>(r.times.size());
    // Zero stays in place for tasks that are already placed. If task 2 of 4 is placed, tasks 1, 3
    // and 4 become 1, 2 and 3.
    std::vector<int> newNumber(n + 1, 0);
    std::vector<int> times;
    for (int j = 1; j <= n; ++j) {
        if (placed[j]) continue;
        times.push_back(r.times[j - 1]);
        newNumber[j] = static_cast<int>(times.size());
    }
    Arcs arcs;
    // Arcs touching a placed task can be dropped without losing an order between the others: the
    // placed set contains all predecessors of its members, so such arcs only lead out of it.
    for (const auto& [a, b] : r.arcs)
        if (!placed[a] && !placed[b]) arcs.emplace_back(newNumber[a], newNumber[b]);
    return optimalStationCount(r.c, times, arcs);
}

}  // namespace

TEST(BoundProperties, NoBoundExceedsTheOptimum) {
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        const RandomInstance r = randomInstance(rng);
        // Found from the raw instance by the separate solver, so it does not depend on the global
        // tables that the bounds read.
        const int optimum = optimalStationCount(r.c, r.times, r.arcs);

        loadInstance(r.c, r.times, r.arcs);
        SearchNode root = makeNode(0, 0, 0, 0);
        const int lower = rootBound(root);
        ASSERT_LE(lower, optimum);
        // Must follow rootBound, which leaves its result in root.lowerBound; that field is the
        // target the windows start from. They may raise it but never lower it.
        const int windows = initStationWindows(root);
        ASSERT_GE(windows, lower);
        ASSERT_LE(windows, optimum);
        // A caller's bound of 0 makes nodeBound stand on its own arguments instead of passing the
        // root bound through.
        SearchNode fresh = makeNode(0, 0, 0, 0);
        ASSERT_LE(nodeBound(fresh), optimum);

        std::vector<bool> placed;
        const int front = closeRandomPrefix(rng, r, placed);
        const int assigned = static_cast<int>(std::count(placed.begin(), placed.end(), true));
        // The closed stations are fixed, so the fair limit is the best completion of this prefix.
        // It can exceed the overall optimum when the random packing wastes room.
        const int completion = front + optimumOfRest(r, placed);
        SearchNode node = makeNode(0, static_cast<uint16_t>(front), 0, static_cast<uint16_t>(assigned));
        // The stored bound becomes the target for updateStationWindows below. Ten tasks at most
        // keep it far under 256, so the 8-bit return value loses nothing.
        node.lowerBound = nodeBound(node);
        ASSERT_LE(node.lowerBound, completion) << front << " stations closed, " << assigned << " tasks";
        ASSERT_LE(updateStationWindows(node), completion) << front << " stations closed, " << assigned << " tasks";
    }
}

TEST(BoundsWindows, StationsForWorkAgreesWithTheRoundedQuotient) {
    std::mt19937_64 rng(11);
    const int32_t cycles[] = {1, 2, 3, 7, 10, 1000, 65535, 999983, 100000007, 499999999, 500000000, 500000001,
                              1000000000, 2147483647};
    for (int32_t c : cycles) {
        // Set directly, without loading an instance, as only the cycle time and the work passed in
        // matter here.
        cycleTime = c;
        // The limit keeps every multiple of c within 2000000000. For the largest cycle it is 0, so
        // only the multiple 0 is drawn.
        std::uniform_int_distribution<int64_t> multiple(0, 2000000000 / c);
        for (int i = 0; i < 20000; ++i) {
            // weights at, just below and just above multiples of c, and anywhere
            const int64_t base = multiple(rng) * c;
            const int64_t candidates[] = {base, base - 1, base + 1, static_cast<int64_t>(rng() % 2000000001)};
            for (int64_t w : candidates) {
                // base - 1 is negative when base is 0, and base + 1 can pass the upper end. Both
                // are dropped before the cast to 32 bits.
                if (w < 0 || w > 2000000000) continue;
                const int32_t work = static_cast<int32_t>(w);
                // The reference is roundUp of the floating-point quotient, not an exact integer
                // ceiling, so the two must agree even where the quotient lies very close to a
                // whole number.
                ASSERT_EQ(stationsForWork(work), roundUp(work / static_cast<double>(c))) << work << " / " << c;
            }
        }
    }
}

TEST(BoundCombination, NodeBoundUnitSumsAgreeWithTheCountingPass) {
    // The half and third bounds of a node come from unit sums kept with the
    // lists of unassigned tasks; they must equal roundUp of the counters that
    // a counting pass over the unassigned tasks in increasing order gives.
    std::mt19937 rng(99);
    for (int round = 0; round < 300; ++round) {
        const int c = std::uniform_int_distribution<int>(3, 60)(rng);
        // Up to 300 tasks lets rounding error build up in the sums of thirds, which must not push
        // roundUp to an extra station.
        const int n = std::uniform_int_distribution<int>(1, 300)(rng);
        std::vector<int> times;
        for (int j = 0; j < n; ++j) {
            // many tasks at exactly c/3, c/2 and 2c/3 where c allows it
            const int pick = std::uniform_int_distribution<int>(0, 4)(rng);
            int t = std::uniform_int_distribution<int>(1, c)(rng);
            // The divisibility tests ensure that the special times hit the fractions exactly; a
            // truncated quotient would fall into a neighbouring class.
            if (pick == 0 && c % 3 == 0) t = c / 3;
            if (pick == 1 && c % 2 == 0) t = c / 2;
            if (pick == 2 && c % 3 == 0) t = 2 * c / 3;
            times.push_back(t);
        }
        setUpRawInstance(c, times, {});
        twiceCycle = 2 * static_cast<int64_t>(c);
        // About a third of the tasks are put in station 1 regardless of its load, since these
        // bounds only ask whether stationOf is zero.
        for (int j = 1; j <= n; ++j) stationOf[j] = std::uniform_int_distribution<int>(0, 2)(rng) == 0 ? 1 : 0;
        rebuildOpenLists();
        halfCount = 0.0;
        thirdCount = 0.0;
        for (int j = 1; j <= n; ++j) {
            if (stationOf[j] == 0) countTask(j);
        }
        // One half unit is half a station and one third unit a sixth, so the integer divisions
        // round up. Three tasks of c/2 give 3 half units, (3 + 1) / 2 = 2; three of c/3 give 6
        // third units, (6 + 5) / 6 = 1.
        ASSERT_EQ((openHalfUnits + 1) / 2, halfBound()) << "round " << round;
        ASSERT_EQ((openThirdUnits + 5) / 6, thirdBound()) << "round " << round;
    }
}
