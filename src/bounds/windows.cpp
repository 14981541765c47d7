// Station windows. For a target of B stations, of which F are closed at the
// front and K at the end, every unassigned task gets its earliest station
// (it cannot start before its unassigned predecessors' work is done) and its
// latest station (its unassigned successors' work must still fit after it).
// At the root the work is measured by the heads and tails; at a search node
// by the remaining predecessor and successor weights, rounded up to whole
// stations. The target is raised when it is refuted: a task whose two ends
// only meet beyond B, or a first or last open station that would have to
// take more than c. The second test holds because a task whose latest
// station is the first open one must go there, and likewise a task whose
// earliest station is the last open one.
//
// Station numbers are 8-bit values: B, F and K are taken as the low 8 bits
// of the node's fields, and every station stored here wraps like an 8-bit
// number. The driver's station limit keeps real counts below 255.
#include "bounds/bounds.h"
#include "common/helpers.h"
#include "instance/instance.h"

uint8_t earliestStation[tableSize];
uint8_t latestStation[tableSize];
uint8_t stationsFromEnd[tableSize];

namespace {

int boundedTaskCount() { return taskCount <= maxTasks ? taskCount : maxTasks; }

uint8_t low8(int64_t value) { return static_cast<uint8_t>(value & 0xff); }

// Below this cycle time, roundUp(w / c) of a weight w >= 0 is the integer
// ceiling of w / c: a nonzero remainder leaves a fraction of at least 1/c,
// far above roundUp's tolerance even after the rounding of the division.
constexpr int32_t integerCeilingCycleLimit = 500000000;

// Raises the target by one when the tasks forced into the first or the last
// open station exceed c; the latest station of every task moves with it.
uint8_t raiseForCapacity(uint8_t target, int64_t firstSum, int64_t lastSum, int n) {
    if (firstSum <= cycleTime && lastSum <= cycleTime) return target;
    for (int j = 1; j <= n; ++j) latestStation[j] = low8(latestStation[j] + 1);
    return low8(target + 1);
}

}  // namespace

int32_t stationsForWork(int32_t work) {
    if (work >= 0 && cycleTime <= integerCeilingCycleLimit) {
        // The ceiling as a quotient of numbers below 2^32 by c, done as one
        // multiplication by a 64-bit reciprocal ceil(2^64 / c): for 32-bit
        // dividends and divisors its high half is the exact quotient.
        static int32_t reciprocalCycle = 0;
        static uint64_t reciprocal = 0;
        if (cycleTime == 1) return work;
        if (reciprocalCycle != cycleTime) {
            reciprocalCycle = cycleTime;
            reciprocal = UINT64_MAX / static_cast<uint64_t>(cycleTime) + 1;
        }
        const uint64_t dividend = static_cast<uint64_t>(work) + static_cast<uint64_t>(cycleTime) - 1;
        return static_cast<int32_t>((static_cast<unsigned __int128>(dividend) * reciprocal) >> 64);
    }
    return roundUp(work / static_cast<double>(cycleTime));
}

// Root windows from taskHead, taskTail and relTime, for the node's target,
// fwdStations and bwdStations. Writes the windows of the unassigned tasks
// (and, on a raise, the latest station of every task). Returns the target,
// possibly raised by one; the node is not written.
uint8_t initStationWindows(const SearchNode& node) {
    const int n = boundedTaskCount();
    uint8_t target = low8(node.lowerBound);
    const uint8_t front = low8(node.fwdStations);
    const uint8_t back = low8(node.bwdStations);
    const uint8_t firstOpenStation = low8(front + 1);
    const uint8_t lastOpenStation = low8(target - back);
    int64_t firstSum = 0;
    int64_t lastSum = 0;
    bool any = false;
    for (int j = 1; j <= n; ++j) {
        if (stationOf[j] != 0) continue;
        any = true;
        earliestStation[j] = low8(roundUp(taskHead[j] + relTime[j]) + front);
        latestStation[j] = low8(target + 1 - back - roundUp(relTime[j] + taskTail[j]));
        if (latestStation[j] == firstOpenStation) firstSum += taskTime[j];
        if (earliestStation[j] == lastOpenStation) lastSum += taskTime[j];
    }
    if (!any) return target;
    return raiseForCapacity(target, firstSum, lastSum, n);
}

// Node windows from predWeight and succWeight, which hold the work of each
// task's unassigned predecessors and successors. First raises the target to
// the latest meeting point of any task's two ends, then fixes the latest
// stations and applies the capacity test of the first and last open
// station. Writes the windows and stationsFromEnd of the unassigned tasks;
// returns the target; the node is not written.
uint8_t updateStationWindows(const SearchNode& node) {
    const int n = boundedTaskCount();
    uint8_t target = low8(node.lowerBound);
    const uint8_t front = low8(node.fwdStations);
    const uint8_t back = low8(node.bwdStations);
    bool any = false;
    for (int j = openTaskNext[0]; j <= n; j = openTaskNext[j]) {
        any = true;
        earliestStation[j] = low8(stationsForWork(predWeight[j]) + front);
        stationsFromEnd[j] = low8(stationsForWork(succWeight[j]) + back);
        const int meeting = earliestStation[j] + stationsFromEnd[j] - 1;
        if (meeting > target) target = low8(meeting);
    }
    if (!any) return target;

    const uint8_t firstOpenStation = low8(front + 1);
    const uint8_t lastOpenStation = low8(target - back);
    int64_t firstSum = 0;
    int64_t lastSum = 0;
    for (int j = openTaskNext[0]; j <= n; j = openTaskNext[j]) {
        latestStation[j] = low8(target + 1 - stationsFromEnd[j]);
        if (latestStation[j] == firstOpenStation) firstSum += taskTime[j];
        if (earliestStation[j] == lastOpenStation) lastSum += taskTime[j];
    }
    return raiseForCapacity(target, firstSum, lastSum, n);
}
