// The global search state, the clock with its checkpoints, and the
// maintenance of the partial solution. Placing a task forward releases its
// direct successors (one row of the relation matrix); placing it backward
// releases its direct predecessors (one column). The weights are deducted
// separately, only for loads that are passed on to a child.
#include <chrono>
#include <cstring>

#include "instance/instance.h"
#include "search/search.h"

uint16_t assignedStack[tableSize];
uint8_t Incumbent[tableSize];
int32_t upperBound;
uint8_t maxStations;
int32_t globalLB;
int64_t nodeCount;
double startTime;
double deadline;
bool timedOut;
double checkpointTimes[checkpointCount];
uint16_t checkpointIndex;
int32_t checkpointLB[checkpointCount + 1];
int32_t checkpointUB[checkpointCount + 1];

void resetSearchState() {
    std::memset(assignedStack, 0, sizeof assignedStack);
    std::memset(Incumbent, 0, sizeof Incumbent);
    upperBound = 0;
    maxStations = 0;
    globalLB = 0;
    nodeCount = 0;
    startTime = 0.0;
    deadline = 0.0;
    timedOut = false;
    std::memset(checkpointTimes, 0, sizeof checkpointTimes);
    checkpointIndex = 0;
    std::memset(checkpointLB, 0, sizeof checkpointLB);
    std::memset(checkpointUB, 0, sizeof checkpointUB);
}

double timeOfDay() {
    // Milliseconds of a steady clock since the first reading of the run,
    // expressed in days like every time value of the search.
    using namespace std::chrono;
    static const steady_clock::time_point epoch = steady_clock::now();
    const auto ms = duration_cast<milliseconds>(steady_clock::now() - epoch).count();
    return static_cast<double>(ms) / (secondsPerDay * 1000.0);
}

void initCheckpoints() {
    nodeCount = 0;
    checkpointIndex = 0;
    for (int k = 0; k < checkpointCount; ++k) checkpointTimes[k] = startTime + checkpointSeconds[k] / secondsPerDay;
}

void checkpointStep() {
    if (checkpointIndex >= checkpointCount) return;
    const double now = timeOfDay();
    if (now < checkpointTimes[checkpointIndex]) return;
    ++checkpointIndex;
    for (int k = checkpointIndex; k <= checkpointCount; ++k) {
        checkpointLB[k] = globalLB;
        checkpointUB[k] = upperBound;
    }
}

bool timeLimitPassed() {
    if (timeOfDay() > deadline) {
        timedOut = true;
        return true;
    }
    return false;
}

// The lists visit exactly the cells of the row (forward) or column
// (backward) that hold the code, so the updates are those of a matrix walk.
void placeForward(SearchNode& node, int j) {
    stationOf[j] = static_cast<uint8_t>(node.fwdStations);
    availableFwd[j] = 0;
    availableBwd[j] = 0;
    assignedStack[++node.stackTop] = static_cast<uint16_t>(j);
    ++node.assignedCount;
    for (uint32_t e = directSuccessors.first[j]; e < directSuccessors.first[j + 1]; ++e) {
        const int k = directSuccessors.items[e];
        if (--openPredCount[k] == 0 && stationOf[k] == 0) availableFwd[k] = 1;
    }
}

void removeForward(SearchNode& node) {
    const int j = assignedStack[node.stackTop];
    --node.assignedCount;
    --node.stackTop;
    stationOf[j] = 0;
    availableFwd[j] = 1;
    if (openSuccCount[j] == 0) availableBwd[j] = 1;
    for (uint32_t e = directSuccessors.first[j]; e < directSuccessors.first[j + 1]; ++e) {
        const int k = directSuccessors.items[e];
        if (++openPredCount[k] != 0) availableFwd[k] = 0;
    }
}

void deductForward(int j) {
    const int32_t t = taskTime[j];
    for (uint32_t e = allSuccessors.first[j]; e < allSuccessors.first[j + 1]; ++e) predWeight[allSuccessors.items[e]] -= t;
}

void restoreForward(int j) {
    const int32_t t = taskTime[j];
    for (uint32_t e = allSuccessors.first[j]; e < allSuccessors.first[j + 1]; ++e) predWeight[allSuccessors.items[e]] += t;
}

void placeBackward(SearchNode& node, int j) {
    stationOf[j] = static_cast<uint8_t>(maxStations - node.bwdStations);
    availableBwd[j] = 0;
    availableFwd[j] = 0;
    assignedStack[++node.stackTop] = static_cast<uint16_t>(j);
    ++node.assignedCount;
    for (uint32_t e = directPredecessors.first[j]; e < directPredecessors.first[j + 1]; ++e) {
        const int k = directPredecessors.items[e];
        if (--openSuccCount[k] == 0 && stationOf[k] == 0) availableBwd[k] = 1;
    }
}

void removeBackward(SearchNode& node) {
    const int j = assignedStack[node.stackTop];
    --node.assignedCount;
    --node.stackTop;
    stationOf[j] = 0;
    availableBwd[j] = 1;
    if (openPredCount[j] == 0) availableFwd[j] = 1;
    for (uint32_t e = directPredecessors.first[j]; e < directPredecessors.first[j + 1]; ++e) {
        const int k = directPredecessors.items[e];
        if (++openSuccCount[k] != 0) availableBwd[k] = 0;
    }
}

void deductBackward(int j) {
    const int32_t t = taskTime[j];
    for (uint32_t e = allPredecessors.first[j]; e < allPredecessors.first[j + 1]; ++e) succWeight[allPredecessors.items[e]] -= t;
}

void restoreBackward(int j) {
    const int32_t t = taskTime[j];
    for (uint32_t e = allPredecessors.first[j]; e < allPredecessors.first[j + 1]; ++e) succWeight[allPredecessors.items[e]] += t;
}
