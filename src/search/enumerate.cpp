// The bidirectional branch and bound. One activation expands one node and
// closes one station, from the front of the line (forward) or from its end
// (backward); the two directions are one procedure with the direction as a
// compile-time switch, since they differ only in the tables they read and in
// the few places spelled out below.
//
// An activation first places the tasks whose window leaves them no other
// station (forced tasks), then enumerates depth first, in candidate order,
// every maximal station load whose station time lies in a window derived
// from the node's bound: with localBound stations for the whole line, the
// station may stay idle for at most idleAllowance. Each load either
// completes a solution (the rest fits into one station) or, if it survives
// the exchange tests, the node bound and the memory of visited partial
// solutions, becomes a child expanded in the direction chooseDirection
// picks. When the window is exhausted the activation raises its bound by one
// and admits the loads with more idle time; it needs that second iteration
// only when a shorter load or a forced task showed up, since otherwise every
// completion with localBound stations has been tried already.
#include <cstdio>
#include <cstring>

#include "bounds/bounds.h"
#include "common/helpers.h"
#include "instance/instance.h"
#include "search/search.h"

namespace {

// One record per recursion level, a table like the others; an activation
// works on the record of its depth as its copy of the parent.
int activeDepth = 0;
constexpr int recordCount = stationLimit + 2;
SearchNode nodeRecords[recordCount];

// Per depth, the tasks unassigned when the activation starts, by
// non-decreasing time: the only tasks that can become available while it
// loads its station, in the order that lets the maximality test stop at the
// first task too long for the room left.
struct OpenTasks {
    uint16_t count;
    uint16_t tasks[tableSize];
};
OpenTasks openTasksByDepth[recordCount];

SearchNode* recordForDepth(int depth) { return depth < recordCount ? &nodeRecords[depth] : nullptr; }

// The fields of a record that an activation reads before writing them: the
// candidate lists are rebuilt by the candidate ordering and only their
// entries for this node's candidates are read, so they are not copied.
void copyRecord(SearchNode& node, const SearchNode& parent) {
    node.assignedCount = parent.assignedCount;
    node.lowerBound = parent.lowerBound;
    node.stackTop = parent.stackTop;
    node.assignedWork = parent.assignedWork;
    node.fwdStations = parent.fwdStations;
    node.bwdStations = parent.bwdStations;
    node.candidateCount = parent.candidateCount;
    node.maxAssignedTask = parent.maxAssignedTask;
}

void collectOpenTasks(OpenTasks& open) {
    open.count = 0;
    for (int p = openTimePrev[taskCount + 1]; p >= 1; p = openTimePrev[p]) open.tasks[open.count++] = tasksByTime[p];
}

// True when no available task fits into the room left (the load is maximal).
bool noTaskFits(const OpenTasks& open, const uint8_t* available, int64_t room) {
    for (int e = 0; e < open.count; ++e) {
        const int j = open.tasks[e];
        if (taskTime[j] > room) return true;
        if (available[j] == 1) return false;
    }
    return true;
}

// The clock is read at the entry of every activation; one activation alone
// can, on large instances, walk through millions of station loads that are
// all pruned without a child being entered. So the enumeration also reads
// the clock every deadEndsPerClockReading dead ends, and stops the search
// once the deadline has passed; before the deadline nothing changes.
constexpr uint32_t deadEndsPerClockReading = 256;
uint32_t deadEndsSinceClockReading = 0;

bool deadlinePassedWithinNode() {
    if (++deadEndsSinceClockReading < deadEndsPerClockReading) return false;
    deadEndsSinceClockReading = 0;
    return timeLimitPassed();
}

void printLine(const char* label, int width, long value) { std::printf("%s%*ld\n", label, width, value); }

// The load completes a solution: the tasks left (if any) form station
// fwdStations + 1, and the backward stations, stored counting down from
// maxStations, are renumbered in 8 bits to follow the front part.
void completeSolution(const SearchNode& node) {
    static uint8_t newSolution[tableSize];
    const int n = taskCount;
    std::memcpy(newSolution, stationOf, sizeof newSolution);
    uint16_t frontCount;
    int32_t newStationCount;
    if (node.assignedWork < tsum) {
        frontCount = static_cast<uint16_t>(node.fwdStations + 1);
        for (int j = 1; j <= n; ++j) {
            if (newSolution[j] == 0) newSolution[j] = static_cast<uint8_t>(frontCount);
        }
        newStationCount = node.fwdStations + node.bwdStations + 1;
    } else {
        frontCount = node.fwdStations;
        newStationCount = node.fwdStations + node.bwdStations;
    }
    const uint8_t shift = static_cast<uint8_t>(maxStations - node.bwdStations - frontCount - 1);
    for (int j = 1; j <= n; ++j) {
        if (newSolution[j] > frontCount) newSolution[j] = static_cast<uint8_t>(newSolution[j] - shift);
    }
    if (newStationCount < upperBound) {
        upperBound = newStationCount;
        std::memcpy(Incumbent, newSolution, sizeof newSolution);
        printLine("UB: ", 5, upperBound);
    }
}

template <bool forward>
void place(SearchNode& node, int j) {
    if (forward) placeForward(node, j);
    else placeBackward(node, j);
}

template <bool forward>
void removeTop(SearchNode& node) {
    if (forward) removeForward(node);
    else removeBackward(node);
}

template <bool forward>
void deduct(int j) {
    if (forward) deductForward(j);
    else deductBackward(j);
}

template <bool forward>
void restore(int j) {
    if (forward) restoreForward(j);
    else restoreBackward(j);
}

template <bool forward>
void enumerate(const SearchNode& parent);

// Evaluates the load now in the station (enumerated tasks at stack
// positions baseTop+1..N.stackTop) and expands it as a child when it
// survives. Returns false when the search timed out below it.
template <bool forward>
bool evaluateLoad(const SearchNode& parent, SearchNode& node, uint16_t parentTop, uint16_t baseTop,
                  int64_t stationTime, uint16_t localBound) {
    node.assignedWork = parent.assignedWork + static_cast<int32_t>(stationTime);
    if (tsum - node.assignedWork <= cycleTime) {
        completeSolution(node);
        return true;
    }
    uint16_t highest = parent.maxAssignedTask;
    for (int pos = parentTop + 1; pos <= node.stackTop; ++pos) {
        if (assignedStack[pos] > highest) highest = assignedStack[pos];
    }
    node.maxAssignedTask = highest;
    for (int pos = baseTop + 1; pos <= node.stackTop; ++pos) deduct<forward>(assignedStack[pos]);

    loadBaseTop = baseTop;
    loadTop = node.stackTop;
    loadStationTime = stationTime;
    bool pruned = forward ? (singleExchangeFwd() || multiExchangeFwd()) : (singleExchangeBwd() || multiExchangeBwd());
    if (!pruned) {
        // The station is closed from here on: its tasks leave the lists of
        // unassigned tasks that the bounds, the windows, the direction choice
        // and the child read. Tentative placements during the enumeration do
        // not touch the lists, since nothing reads them there.
        for (int pos = parentTop + 1; pos <= node.stackTop; ++pos) closeOpenTask(assignedStack[pos]);
        node.lowerBound = localBound;
        node.lowerBound = nodeBound(node);
        node.lowerBound = updateStationWindows(node);
        pruned = node.lowerBound >= upperBound;
        if (!pruned) pruned = !recordVisit(static_cast<uint8_t>(node.fwdStations + node.bwdStations), node.maxAssignedTask);
        if (!pruned) {
            const bool same = chooseDirection(node, forward ? 1 : -1);
            if (same == forward) enumerate<true>(node);
            else enumerate<false>(node);
        }
        for (int pos = node.stackTop; pos > parentTop; --pos) reopenOpenTask(assignedStack[pos]);
    }
    for (int pos = baseTop + 1; pos <= node.stackTop; ++pos) restore<forward>(assignedStack[pos]);
    return !timedOut;
}

template <bool forward>
void enumerate(const SearchNode& parent) {
    ++nodeCount;
    checkpointStep();
    if (timeLimitPassed()) return;

    SearchNode* record = recordForDepth(activeDepth);
    if (record == nullptr) return;  // deeper than any line the station numbers allow
    ++activeDepth;
    SearchNode& node = *record;
    copyRecord(node, parent);
    OpenTasks& open = openTasksByDepth[activeDepth - 1];
    collectOpenTasks(open);
    if (forward) orderForwardCandidates(node);
    else orderBackwardCandidates(node);

    const int n = taskCount;
    const int64_t c = cycleTime;
    const uint8_t* available = forward ? availableFwd : availableBwd;

    uint16_t localBound = static_cast<uint16_t>(node.lowerBound);
    const uint8_t stationsLeft = static_cast<uint8_t>(localBound - node.bwdStations - node.fwdStations);
    int64_t slack = static_cast<int64_t>(stationsLeft) * c - (tsum - node.assignedWork);
    if (slack > INT32_MAX) slack = INT32_MAX;
    const int32_t idleAllowance = minInt(static_cast<int32_t>(c - 1), static_cast<int32_t>(slack));

    if (forward) ++node.fwdStations;
    else ++node.bwdStations;
    const uint16_t parentTop = parent.stackTop;
    int64_t forcedTime = 0;
    bool justRemoved = false;

    // Forced tasks, in increasing task number. Going forward a task released
    // by a forced task has a higher number and is examined later in the same
    // pass; going backward it has a lower number and stays a candidate.
    const int32_t stationFromFront = node.lowerBound + 1 - node.bwdStations;
    // The lists still hold the tasks placed in this pass, so the walk goes on.
    for (int j = openTaskNext[0]; j <= n; j = openTaskNext[j]) {
        if (available[j] != 1) continue;
        const bool forced = forward ? latestStation[j] == node.fwdStations : earliestStation[j] == stationFromFront;
        if (!forced) continue;
        place<forward>(node, j);
        deduct<forward>(j);
        forcedTime += taskTime[j];
    }

    uint16_t baseTop = node.stackTop;
    int64_t lowLimit = c - idleAllowance;
    int64_t upLimit = c + 1;

    while (localBound < upperBound && lowLimit < upLimit) {
        bool shortLoadSeen = forcedTime > 0 || lowLimit <= 0;
        int64_t stationTime = forcedTime;
        int scanStart = 1;
        bool moreCandidates = true;
        while (moreCandidates) {
            bool scanMaximal = true;
            int chosen = 0;
            for (int p = scanStart; p <= node.candidateCount; ++p) {
                const int x = node.candidates[p];
                if (available[x] != 1) continue;
                if (stationTime + taskTime[x] < upLimit) {
                    chosen = x;
                    scanStart = p + 1;
                    break;
                }
                if (stationTime + taskTime[x] <= c) scanMaximal = false;
            }
            if (chosen != 0) {
                place<forward>(node, chosen);
                stationTime += taskTime[chosen];
                justRemoved = false;
            } else {
                if (deadlinePassedWithinNode()) {
                    --activeDepth;
                    return;
                }
                if (scanMaximal && stationTime > 0 && stationTime < lowLimit) shortLoadSeen = true;
                if (scanMaximal && lowLimit <= stationTime && stationTime < upLimit && !justRemoved) {
                    if (noTaskFits(open, available, c - stationTime) && !evaluateLoad<forward>(parent, node, parentTop, baseTop, stationTime, localBound)) {
                        --activeDepth;
                        return;
                    }
                }
                if (node.stackTop == baseTop) break;
                justRemoved = true;
                int removed = assignedStack[node.stackTop];
                removeTop<forward>(node);
                while (localBound >= upperBound && node.stackTop != baseTop) {
                    removed = assignedStack[node.stackTop];
                    removeTop<forward>(node);
                }
                stationTime -= taskTime[removed];
                scanStart = node.candidatePos[removed] + 1;
            }
            if (localBound >= upperBound) break;
            if (node.stackTop != baseTop) continue;
            moreCandidates = false;
            for (int p = scanStart; p <= node.candidateCount && !moreCandidates; ++p) {
                if (available[node.candidates[p]] == 1) moreCandidates = true;
            }
        }

        // End of the iteration: enumerated tasks are gone; the forced tasks
        // (first iteration only) become ordinary candidates of the next one.
        while (node.stackTop > baseTop) removeTop<forward>(node);
        while (node.stackTop > parentTop) {
            const int j = assignedStack[node.stackTop];
            removeTop<forward>(node);
            restore<forward>(j);
        }
        baseTop = parentTop;

        if (!shortLoadSeen) {
            localBound = static_cast<uint16_t>(upperBound);
        } else {
            ++localBound;
            upLimit = lowLimit;
            lowLimit = 0;
        }
        if (forcedTime > 0) upLimit = c + 1;
        forcedTime = 0;

        if (node.fwdStations + node.bwdStations == 1) {
            globalLB = localBound;
            printLine("LB0: ", 4, localBound);
        }
    }
    --activeDepth;
}

}  // namespace

void enumerateForward(const SearchNode& parent) { enumerate<true>(parent); }
void enumerateBackward(const SearchNode& parent) { enumerate<false>(parent); }
