// Capacity bounds: arguments that look at task times only and treat the
// unassigned tasks as items packed into stations of capacity c. They are
// sound because precedence can only add stations: any packing that respects
// precedence is a packing. A task longer than c/2 shares its station with no
// other such task (half count); weights by thirds of the cycle never sum
// above 1 in one station (third count); a long task keeps a station of its
// own unless a task fits beside it (pair bound and its sweep); and among the
// k*g + 1 longest tasks some station of k holds g + 1 of them (group bound).
#include <cstring>

#include "bounds/bounds.h"
#include "common/helpers.h"
#include "instance/instance.h"

double halfCount;
double thirdCount;
int64_t twiceCycle;

namespace {

constexpr long double twoThirds = 2.0L / 3.0L;
constexpr long double oneThird = 1.0L / 3.0L;
constexpr int largestStationCount = 255;  // largest count an 8-bit station number holds

// Times of the unassigned tasks in tasksByTime order, positions 1..m.
int32_t collectedTime[tableSize];

int boundedTaskCount() { return taskCount <= maxTasks ? taskCount : maxTasks; }

}  // namespace

void resetBounds() {
    halfCount = 0.0;
    thirdCount = 0.0;
    twiceCycle = 0;
    std::memset(taskHead, 0, sizeof taskHead);
    std::memset(taskTail, 0, sizeof taskTail);
    valueListFirst = 0;
    std::memset(valueListNext, 0, sizeof valueListNext);
    std::memset(earliestStation, 0, sizeof earliestStation);
    std::memset(latestStation, 0, sizeof latestStation);
    std::memset(stationsFromEnd, 0, sizeof stationsFromEnd);
    std::memset(collectedTime, 0, sizeof collectedTime);
}

// Adds task j to both counters. The fractions are added in long double and
// the sum stored back as a double; the tolerance of roundUp absorbs what
// that rounding leaves.
void countTask(int j) {
    if (j < 0 || j >= tableSize) return;
    const int64_t c = cycleTime;
    const int64_t doubled = doubledTime[j];
    const int64_t tripled = tripledTime[j];
    if (doubled > c) {
        halfCount += 1.0;
    } else if (doubled == c) {
        halfCount += 0.5;
    }
    if (tripled > twiceCycle) {
        thirdCount += 1.0;
    } else if (tripled == twiceCycle) {
        thirdCount = static_cast<double>(static_cast<long double>(thirdCount) + twoThirds);
    } else if (tripled > c) {
        thirdCount += 0.5;
    } else if (tripled == c) {
        thirdCount = static_cast<double>(static_cast<long double>(thirdCount) + oneThird);
    }
}

int halfBound() { return roundUp(halfCount); }

int thirdBound() { return roundUp(thirdCount); }

// Reads stationOf, tasksByTime, taskTime and c. Long tasks (2t > c) each
// need a station; medium tasks (3t > c, 2t <= c) that find no long partner
// need one per two; the sweep lets each small task s, as a threshold, count
// the long tasks that cannot take s as stations of their own and pack all
// remaining work down to s by capacity. Returns 0 when no task is long.
int pairBound() {
    const int n = boundedTaskCount();
    const int64_t c = cycleTime;
    int m = 0;
    int h = 0;
    int mediumEnd = 0;  // T: tasks longer than a third of the cycle
    int64_t total = 0;
    for (int p = openTimeNext[0]; p <= n; p = openTimeNext[p]) {
        const int32_t t = timeByPosition[p];
        // The list runs by non-increasing time: when the longest unassigned
        // task is at most half a cycle there is no long task and the bound is 0.
        if (m == 0 && 2 * static_cast<int64_t>(t) <= c) return 0;
        collectedTime[++m] = t;
        total += t;
        if (2 * static_cast<int64_t>(t) > c) ++h;
        if (3 * static_cast<int64_t>(t) > c) ++mediumEnd;
    }
    if (h == 0) return 0;

    int i = 1;
    int j = mediumEnd;
    while (j > h && i <= h) {
        while (i <= h && static_cast<int64_t>(collectedTime[i]) + collectedTime[j] > c) ++i;
        if (i <= h) {
            --j;
            ++i;
        }
    }
    const int unpaired = j - h;
    const int x = unpaired > 0 ? (unpaired + 1) / 2 : 0;  // roundUp(unpaired / 2)

    int64_t work = 0;
    for (int p = h + 1; p <= mediumEnd; ++p) work += collectedTime[p];
    int q = h;
    int y = 0;
    for (int s = mediumEnd + 1; s <= m; ++s) {
        work += collectedTime[s];
        while (q >= 1 && collectedTime[q] <= c - collectedTime[s]) {
            work += collectedTime[q];
            --q;
        }
        if (q == 0) {
            // Every long task has joined: from here on v only grows with the
            // work, so its largest value is the one of the last small task,
            // when the work is that of all unassigned tasks.
            const int v = stationsForWork(static_cast<int32_t>(total)) - h - x;
            if (v > y) y = v;
            break;
        }
        const int v = stationsForWork(static_cast<int32_t>(work)) - (h - q) - x;
        if (v > y) y = v;
    }
    return h + x + y;
}

// Reads stationOf, tasksByTime, taskTime, taskCount and c. Returns the
// smallest k >= startValue whose group test fails to refute k stations for
// the unassigned tasks (assignedCount of them are assigned), 0 for a start
// value of 0, and 255 when even 255 stations are refuted: the count then
// lies beyond what a station number can hold, and 255 is the nearest
// representable bound. A group cut short by the end of the list (only when
// assignedCount overstates the unassigned tasks) proves nothing and is not
// tested.
uint8_t groupBound(uint8_t startValue, uint16_t assignedCount) {
    if (startValue == 0) return 0;
    const int n = boundedTaskCount();
    const int64_t c = cycleTime;
    const int m = n - static_cast<int>(assignedCount);
    // The unassigned times in the order of the walk, as prefix sums. Group g
    // of k ends with the task numbered k g + 1 and sums the tasks numbered
    // above (k - 1) g among those it takes itself: the walk continues behind
    // group g - 1, which ended with number k (g - 1) + 1. So each group sum
    // is one difference, and a group the walk cannot complete ends the test
    // of k as the end of the list does.
    static int64_t prefix[tableSize];
    int count = 0;
    prefix[0] = 0;
    for (int p = openTimeNext[0]; p <= n; p = openTimeNext[p]) {
        ++count;
        prefix[count] = prefix[count - 1] + timeByPosition[p];
    }
    for (int k = startValue; k <= largestStationCount; ++k) {
        const int groups = (m - 1) / k;
        bool refuted = false;
        for (int g = 1; g <= groups; ++g) {
            const int64_t lastOfGroup = static_cast<int64_t>(k) * g + 1;
            if (lastOfGroup > count) break;
            int64_t firstSummed = static_cast<int64_t>(k - 1) * g;
            if (g > 1 && firstSummed < lastOfGroup - k) firstSummed = lastOfGroup - k;
            if (prefix[lastOfGroup] - prefix[firstSummed] > c) {
                refuted = true;
                break;
            }
        }
        if (!refuted) return static_cast<uint8_t>(k);
    }
    return largestStationCount;
}
