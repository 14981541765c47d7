// Head and tail bound of the root. Capacity is measured in fractions of a
// station (relTime = t/c). The head of task j is a point of the line, in
// stations, before which j cannot start: its unassigned predecessors must
// all be done first, so their total work, their half and third counts (less
// what j itself could still absorb in the same station) and a path argument
// each give a head. The path argument walks the predecessors by
// non-increasing head: the ones met up to x cannot start before x's head and
// must all end before j starts. A head that would let j run past the end of
// its station is moved to the start of the next one. Tails are the mirror
// image over successors. Every task then needs head + own time + tail
// stations, and the line needs the head of the sink and the tail of the
// source, both rounded up. Heads are computed in increasing task number and
// tails in decreasing number; the topological numbering makes every
// predecessor's head, and every successor's tail, final when it is read.
#include <cmath>

#include "bounds/bounds.h"
#include "common/helpers.h"
#include "instance/instance.h"

double taskHead[tableSize];
double taskTail[tableSize];
uint16_t valueListFirst;
uint16_t valueListNext[tableSize];

namespace {

// The counter value of one task of exactly c/3: the double nearest 1/3, the
// same value the counter holds after one such addition.
const double oneThirdAsCounted = static_cast<double>(1.0L / 3.0L);
constexpr long double oneThird = 1.0L / 3.0L;

int boundedTaskCount() { return taskCount <= maxTasks ? taskCount : maxTasks; }

bool precedes(int i, int j) {
    const uint8_t code = RelationMatrix[i][j];
    return code == DirectPrecedence || code == IndirectPrecedence;
}

bool isWhole(double count) {
    const long double shifted = static_cast<long double>(count) + tolerance;
    return shifted - std::floor(shifted) < roundUpOffset;
}

// Steps shared by heads and tails: the counters, corrected for what task j
// (of its own time) could still take in a shared station, raise val.
double raiseByCounters(double val, int j) {
    if (doubledTime[j] < static_cast<int64_t>(cycleTime) && isWhole(halfCount)) halfCount -= 0.5;
    if (halfCount > val) val = halfCount;
    if (tripledTime[j] < twiceCycle && thirdCount > oneThirdAsCounted) {
        thirdCount = static_cast<double>(static_cast<long double>(thirdCount) - oneThird);
    }
    if (thirdCount > val) val = thirdCount;
    return val;
}

// If j, started at val, would run past the end of the station in which val
// lies, it starts with the next station; a dummy always starts at a whole
// station.
double roundToStation(double val, int j, bool dummy) {
    const int32_t r = roundUp(val);
    if (dummy || static_cast<long double>(val) + relTime[j] - tolerance > r) return static_cast<double>(r);
    return val;
}

// Walks the value list with the running sum of the qualifying tasks' times;
// stops after the k-th qualifying task, since no later entry qualifies.
template <typename Qualifies>
double pathBound(const double* value, int k, Qualifies qualifies) {
    double sum = 0.0;
    double best = 0.0;
    int met = 0;
    int steps = 0;
    for (int x = valueListFirst; x != 0 && met < k && steps < tableSize; x = valueListNext[x], ++steps) {
        if (x >= tableSize) break;
        if (!qualifies(x)) continue;
        ++met;
        sum = sum + relTime[x];
        const double candidate = value[x] + sum;
        if (candidate > best) best = candidate;
    }
    return best;
}

// Inserts task before the first entry whose value is not greater than its
// own, so that equal values stand in reverse order of insertion.
void insertByValue(int task, const double* value) {
    int previous = 0;
    int current = valueListFirst;
    int steps = 0;
    while (current != 0 && current < tableSize && value[current] > value[task] && steps < tableSize) {
        previous = current;
        current = valueListNext[current];
        ++steps;
    }
    valueListNext[task] = static_cast<uint16_t>(current);
    if (previous == 0) {
        valueListFirst = static_cast<uint16_t>(task);
    } else {
        valueListNext[previous] = static_cast<uint16_t>(task);
    }
}

void forwardPass(int n) {
    const int sink = n + 1;
    const double c = static_cast<double>(cycleTime);
    valueListFirst = 1;
    valueListNext[1] = 0;
    taskHead[1] = 0.0;
    for (int j = 2; j <= sink; ++j) {
        const bool isSink = j == sink;
        if (!isSink && stationOf[j] != 0) continue;
        halfCount = 0.0;
        thirdCount = 0.0;
        int k = 0;
        for (int i = j - 1; i >= 1; --i) {
            if (stationOf[i] != 0 || !(isSink || precedes(i, j))) continue;
            countTask(i);
            ++k;
        }
        double val = isSink ? 0.0 : static_cast<double>(predWeight[j] - taskTime[j]) / c;
        val = raiseByCounters(val, j);
        const double path = headPathBound(j, k);
        if (path > val) val = path;
        taskHead[j] = roundToStation(val, j, isSink);
        insertByValue(j, taskHead);
    }
}

void backwardPass(int n) {
    const double c = static_cast<double>(cycleTime);
    valueListFirst = static_cast<uint16_t>(n);
    valueListNext[n] = 0;
    taskTail[n] = 0.0;
    for (int i = n - 1; i >= 0; --i) {
        const bool isSource = i == 0;
        if (!isSource && stationOf[i] != 0) continue;
        halfCount = 0.0;
        thirdCount = 0.0;
        int k = 0;
        for (int m = i + 1; m <= n; ++m) {
            if (stationOf[m] != 0 || !(isSource || precedes(i, m))) continue;
            countTask(m);
            ++k;
        }
        double val = isSource ? 0.0 : static_cast<double>(succWeight[i] - taskTime[i]) / c;
        val = raiseByCounters(val, i);
        const double path = tailPathBound(i, k);
        if (path > val) val = path;
        taskTail[i] = roundToStation(val, i, isSource);
        if (!isSource) insertByValue(i, taskTail);
    }
}

}  // namespace

// Path argument for the head of j (2..n+1) over its k qualifying tasks:
// the unassigned predecessors of j, or every unassigned task for the sink.
double headPathBound(int j, int k) {
    if (k <= 0 || j < 0 || j >= tableSize) return 0.0;
    const int sink = boundedTaskCount() + 1;
    return pathBound(taskHead, k, [j, sink](int x) { return stationOf[x] == 0 && (j == sink || precedes(x, j)); });
}

// Path argument for the tail of i (0..n-1) over its k qualifying tasks:
// the unassigned successors of i, or every unassigned task for the source.
double tailPathBound(int i, int k) {
    if (k <= 0 || i < 0 || i >= tableSize) return 0.0;
    return pathBound(taskTail, k, [i](int x) { return stationOf[x] == 0 && (i == 0 || precedes(i, x)); });
}

// Reads the instance tables and stationOf; needs twiceCycle. Fills taskHead
// (1..n+1) and taskTail (0..n) and uses the counters and the value list as
// scratch. Returns the largest of the sink's head, the source's tail and
// every unassigned task's rounded head + time + tail.
int headTailBound() {
    const int n = boundedTaskCount();
    if (n == 0) {
        taskHead[1] = 0.0;
        taskTail[0] = 0.0;
        valueListFirst = 0;
        return 0;
    }
    forwardPass(n);
    backwardPass(n);

    double best = taskHead[n + 1] > taskTail[0] ? taskHead[n + 1] : taskTail[0];
    for (int j = 1; j <= n; ++j) {
        if (stationOf[j] != 0) continue;
        const int32_t v = roundUp(taskHead[j] + relTime[j] + taskTail[j]);
        if (v > best) best = v;
    }
    return static_cast<int>(std::nearbyint(best + tolerance));
}
