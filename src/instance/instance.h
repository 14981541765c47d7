// The instance tables: one problem per run, held in process-wide tables
// indexed by task number. Tasks are 1..n; index 0 is a dummy source that
// precedes every task and index n+1 a dummy sink that follows every task,
// both with time 0 and never assigned.
#pragma once

#include <cstdint>
#include <vector>

#include "common/constants.h"

// Codes of the relation matrix. Precedence codes stand in the upper triangle
// only; dominance codes go to the upper triangle (forward) and the lower
// triangle (backward).
enum RelationCode : uint8_t {
    NoRelation = 0,
    DirectPrecedence = 1,
    IndirectPrecedence = 2,
    RowDominates = 3,
    ColumnDominates = 4,
};

extern uint16_t taskCount;      // n, 0..maxTasks
extern int32_t cycleTime;       // c, the largest admissible station time
extern int32_t tsum;            // sum of task times (raises included after preprocessing)
extern int32_t tmax;            // largest task time; c once a task is raised
extern int32_t tmin;            // smallest task time as read; 65535 when n is 0
extern int32_t tmaxAsRead;      // largest task time of the file, for the infeasibility test
extern double orderStrength;    // share of ordered task pairs
extern char problemFileName[maxFileNameLength + 1];  // as printed and recorded

// Per-task tables, index 0..n+1. Times are kept in 32 bits so that 2t, 3t,
// 2c and 3c never wrap (the reader bounds times by maxTaskTimeValue).
extern int32_t taskTime[tableSize];       // t(j), after the raise
extern int32_t doubledTime[tableSize];    // 2 t(j)
extern int32_t tripledTime[tableSize];    // 3 t(j)
extern double relTime[tableSize];         // t(j)/c; 0 at 0 and n+1
extern int32_t succWeight[tableSize];     // t(j) + times of successors not placed backward; [0] = tsum
extern int32_t predWeight[tableSize];     // t(j) + times of predecessors not placed forward; [n+1] = tsum
extern int16_t openPredCount[tableSize];  // direct predecessors not placed forward
extern int16_t openSuccCount[tableSize];  // direct successors not placed backward
extern uint8_t availableFwd[tableSize];   // 1: unassigned and openPredCount 0
extern uint8_t availableBwd[tableSize];   // 1: unassigned and openSuccCount 0
extern uint8_t stationOf[tableSize];      // station of j, 0 while unassigned

// Relation of row task i to column task j, codes of RelationCode, [0..1001][0..1001].
extern uint8_t RelationMatrix[tableSize][tableSize];

// Static orderings, positions 1..n.
extern uint16_t tasksByTime[tableSize];   // by non-increasing time, ties by task number
extern uint16_t fwdPriority[tableSize];   // forward priority list
extern uint16_t bwdPriority[tableSize];   // backward priority list

// Lists of related tasks, derived once before the search so that a placement,
// a weight deduction or an exchange test touches only the tasks it affects
// instead of a whole row or column of the relation matrix. The entries of
// task j stand at items[first[j]] .. items[first[j + 1] - 1].
struct TaskList {
    uint32_t first[tableSize + 1];
    std::vector<uint16_t> items;
};

extern TaskList directSuccessors;    // k > j with [j][k] DirectPrecedence, increasing k
extern TaskList directPredecessors;  // k < j with [k][j] DirectPrecedence, decreasing k
extern TaskList allSuccessors;       // k > j with [j][k] Direct- or IndirectPrecedence, increasing k
extern TaskList allPredecessors;     // k < j with [k][j] Direct- or IndirectPrecedence, decreasing k
extern TaskList fwdDominators;       // tasks that dominate j going forward, by non-decreasing time
extern TaskList bwdDominators;       // tasks that dominate j going backward, by non-decreasing time

// Builds the four precedence lists from the closure (end of preprocessing).
void buildPrecedenceLists();
// Builds the dominator lists of one direction (end of its derivation).
void buildDominatorLists(bool forward);

// The unassigned tasks as four doubly linked lists, in increasing task
// number and in the order of tasksByTime, fwdPriority and bwdPriority, as
// they stand for the closed stations of the search path. Tasks leave and
// return in stack order, so a returning task finds its neighbours as they
// were. Every loop over "the unassigned tasks of a node in this order" walks
// a list instead of a whole table. Heads and tails are the sentinels 0 and n + 1; the time
// and priority lists link positions, not task numbers.
extern uint16_t openTaskNext[tableSize];   // by task number
extern uint16_t openTaskPrev[tableSize];
extern uint16_t openTimeNext[tableSize];   // by position in tasksByTime
extern uint16_t openTimePrev[tableSize];
extern uint16_t openFwdNext[tableSize];    // by position in fwdPriority
extern uint16_t openFwdPrev[tableSize];
extern uint16_t openBwdNext[tableSize];    // by position in bwdPriority
extern uint16_t openBwdPrev[tableSize];
extern uint16_t timePosition[tableSize];   // position of a task in tasksByTime
extern uint16_t fwdPosition[tableSize];    // position of a task in fwdPriority
extern uint16_t bwdPosition[tableSize];    // position of a task in bwdPriority
extern int32_t timeByPosition[tableSize];  // time of the task at each position of tasksByTime

// The capacity counts of the unassigned tasks in whole units, kept with the
// lists: a task longer than half a cycle counts 2 halves, one of exactly half
// a cycle 1; by thirds, a task longer than 2c/3 counts 6 sixths, exactly 2c/3
// 4, longer than c/3 3, exactly c/3 2.
extern uint8_t halfUnits[tableSize];
extern uint8_t thirdUnits[tableSize];
extern int32_t openHalfUnits;   // sum of halfUnits over the unassigned tasks
extern int32_t openThirdUnits;  // sum of thirdUnits over the unassigned tasks

// Builds the four lists and the unit sums from stationOf and the current orderings.
void rebuildOpenLists();

// Takes task j out of the lists and the unit sums, and puts it back; calls
// must nest like a stack (the last task taken out is the first put back).
void closeOpenTask(int j);
void reopenOpenTask(int j);

// Zeroes every instance table (a run starts with zero tables; tests reuse the process).
void resetInstance();

// Raises times that cannot share a station, builds the transitive closure
// with the direct counters and the weights, and the order strength.
void preprocessInstance();

// The per-task initialisation before the bounds: sentinels, nothing
// assigned, availability flags and relative times.
void initTaskTables();

void deriveForwardDominance();
void deriveBackwardDominance();
void sortTasksByTime();
void buildPriorityList(bool forward);
