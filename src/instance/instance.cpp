// Definitions of the instance tables and their reset.
#include "instance/instance.h"

#include <cstring>

// Static storage starts these process-wide tables at zero, and resetInstance restores that state
// so one process can take another problem. The adjacency and open-task lists are not cleared here;
// their own build functions refill them.
uint16_t taskCount;
int32_t cycleTime;
int32_t tsum;
int32_t tmax;
int32_t tmin;
int32_t tmaxAsRead;
double orderStrength;
// The extra byte holds the terminator that runDriver writes after a name cut to maxFileNameLength.
char problemFileName[maxFileNameLength + 1];

int32_t taskTime[tableSize];
int32_t doubledTime[tableSize];
int32_t tripledTime[tableSize];
double relTime[tableSize];
int32_t succWeight[tableSize];
int32_t predWeight[tableSize];
int16_t openPredCount[tableSize];
int16_t openSuccCount[tableSize];
uint8_t availableFwd[tableSize];
uint8_t availableBwd[tableSize];
uint8_t stationOf[tableSize];

uint8_t RelationMatrix[tableSize][tableSize];

uint16_t tasksByTime[tableSize];
uint16_t fwdPriority[tableSize];
uint16_t bwdPriority[tableSize];

void resetInstance() {
    taskCount = 0;
    cycleTime = 0;
    tsum = tmax = tmin = tmaxAsRead = 0;
    orderStrength = 0.0;
    std::memset(problemFileName, 0, sizeof problemFileName);
    // Each sizeof covers the whole table, entries past the current taskCount included, because
    // these are arrays and not pointers.
    std::memset(taskTime, 0, sizeof taskTime);
    std::memset(doubledTime, 0, sizeof doubledTime);
    std::memset(tripledTime, 0, sizeof tripledTime);
    std::memset(relTime, 0, sizeof relTime);
    std::memset(succWeight, 0, sizeof succWeight);
    std::memset(predWeight, 0, sizeof predWeight);
    std::memset(openPredCount, 0, sizeof openPredCount);
    std::memset(openSuccCount, 0, sizeof openSuccCount);
    std::memset(availableFwd, 0, sizeof availableFwd);
    std::memset(availableBwd, 0, sizeof availableBwd);
    std::memset(stationOf, 0, sizeof stationOf);
    // Needed because the dominance derivations write only the cells where dominance holds, so an
    // old code elsewhere would survive and enter the dominator lists.
    std::memset(RelationMatrix, 0, sizeof RelationMatrix);
    std::memset(tasksByTime, 0, sizeof tasksByTime);
    std::memset(fwdPriority, 0, sizeof fwdPriority);
    std::memset(bwdPriority, 0, sizeof bwdPriority);
}
