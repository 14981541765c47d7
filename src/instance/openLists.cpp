// Lists of the unassigned tasks. The bounds, the windows, the direction
// choice and the candidate ordering each visit the unassigned tasks of a
// node in a fixed order (by number, by time, by priority); skipping the
// assigned ones in a walk over all n tasks costs as much again as the work
// itself deep in the search. The lists hold just the unassigned tasks, in
// those orders. The search takes the tasks of a station out when it passes
// the station on as a child and puts them back when the child returns, each
// in constant time; tentative placements while a station is being loaded do
// not touch them, since nothing reads them there.
#include "instance/instance.h"

uint16_t openTaskNext[tableSize];
uint16_t openTaskPrev[tableSize];
uint16_t openTimeNext[tableSize];
uint16_t openTimePrev[tableSize];
uint16_t openFwdNext[tableSize];
uint16_t openFwdPrev[tableSize];
uint16_t openBwdNext[tableSize];
uint16_t openBwdPrev[tableSize];
uint16_t timePosition[tableSize];
uint16_t fwdPosition[tableSize];
uint16_t bwdPosition[tableSize];
int32_t timeByPosition[tableSize];
uint8_t halfUnits[tableSize];
uint8_t thirdUnits[tableSize];
int32_t openHalfUnits;
int32_t openThirdUnits;

namespace {

// Links the members 1..n of one list in increasing index, between the sentinels.
template <typename Member>
void linkList(uint16_t* next, uint16_t* prev, Member member) {
    const int n = taskCount;
    int last = 0;
    for (int p = 1; p <= n; ++p) {
        if (!member(p)) continue;
        next[last] = static_cast<uint16_t>(p);
        prev[p] = static_cast<uint16_t>(last);
        last = p;
    }
    next[last] = static_cast<uint16_t>(n + 1);
    prev[n + 1] = static_cast<uint16_t>(last);
}

// A position of an ordering counts as open when its task is a real,
// unassigned task; an ordering not built yet has no open position.
bool openAt(const uint16_t* order, int p) {
    const int j = order[p];
    return j >= 1 && j <= taskCount && stationOf[j] == 0;
}

void mapPositions(const uint16_t* order, uint16_t* position) {
    for (int p = 1; p <= taskCount; ++p) {
        const int j = order[p];
        if (j >= 1 && j <= taskCount) position[j] = static_cast<uint16_t>(p);
    }
}

}  // namespace

void rebuildOpenLists() {
    const int64_t c = cycleTime;
    openHalfUnits = 0;
    openThirdUnits = 0;
    for (int j = 1; j <= taskCount; ++j) {
        const int64_t doubled = doubledTime[j];
        const int64_t tripled = tripledTime[j];
        halfUnits[j] = doubled > c ? 2 : (doubled == c ? 1 : 0);
        thirdUnits[j] = tripled > 2 * c ? 6 : (tripled == 2 * c ? 4 : (tripled > c ? 3 : (tripled == c ? 2 : 0)));
        if (stationOf[j] == 0) {
            openHalfUnits += halfUnits[j];
            openThirdUnits += thirdUnits[j];
        }
    }
    mapPositions(tasksByTime, timePosition);
    for (int p = 1; p <= taskCount; ++p) {
        const int j = tasksByTime[p];
        timeByPosition[p] = j >= 1 && j <= taskCount ? taskTime[j] : 0;
    }
    mapPositions(fwdPriority, fwdPosition);
    mapPositions(bwdPriority, bwdPosition);
    linkList(openTaskNext, openTaskPrev, [](int j) { return stationOf[j] == 0; });
    linkList(openTimeNext, openTimePrev, [](int p) { return openAt(tasksByTime, p); });
    linkList(openFwdNext, openFwdPrev, [](int p) { return openAt(fwdPriority, p); });
    linkList(openBwdNext, openBwdPrev, [](int p) { return openAt(bwdPriority, p); });
}

namespace {

// Unlinking keeps the removed entry's own links, so that linking it back in
// stack order restores the list exactly.
inline void unlink(uint16_t* next, uint16_t* prev, int p) {
    next[prev[p]] = next[p];
    prev[next[p]] = prev[p];
}

inline void relink(uint16_t* next, uint16_t* prev, int p) {
    next[prev[p]] = static_cast<uint16_t>(p);
    prev[next[p]] = static_cast<uint16_t>(p);
}

}  // namespace

void closeOpenTask(int j) {
    openHalfUnits -= halfUnits[j];
    openThirdUnits -= thirdUnits[j];
    unlink(openTaskNext, openTaskPrev, j);
    unlink(openTimeNext, openTimePrev, timePosition[j]);
    unlink(openFwdNext, openFwdPrev, fwdPosition[j]);
    unlink(openBwdNext, openBwdPrev, bwdPosition[j]);
}

void reopenOpenTask(int j) {
    openHalfUnits += halfUnits[j];
    openThirdUnits += thirdUnits[j];
    relink(openBwdNext, openBwdPrev, bwdPosition[j]);
    relink(openFwdNext, openFwdPrev, fwdPosition[j]);
    relink(openTimeNext, openTimePrev, timePosition[j]);
    relink(openTaskNext, openTaskPrev, j);
}


