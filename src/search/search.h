// The search node record and the global search state: the partial solution
// of the current path (changed in place, restored on backtracking), the
// incumbent and the bounds, the clock, the deadline and the checkpoints.
#pragma once

#include <cstdint>

#include "common/constants.h"

// One branch-and-bound node: the counters of its partial solution and the
// candidate list of the station it builds.
struct SearchNode {
    uint16_t assignedCount;    // tasks placed, both directions, station being built included
    int32_t lowerBound;        // bound on the stations of any completion
    uint16_t stackTop;         // entries of assignedStack that belong to this node
    int32_t assignedWork;      // time of all closed stations
    uint16_t fwdStations;      // stations closed from the front: 1..fwdStations
    uint16_t bwdStations;      // stations closed from the end
    uint16_t candidateCount;   // valid entries of candidates
    uint16_t maxAssignedTask;  // highest task placed, 0 when none
    uint16_t candidates[tableSize];    // positions 1..candidateCount, branching order
    uint16_t candidatePos[tableSize];  // position of a candidate task in candidates
};

extern uint16_t assignedStack[tableSize];  // entries 1..stackTop: tasks of the current path in placement order
extern uint8_t Incumbent[tableSize];       // station of every task in the best solution found
extern int32_t upperBound;                 // station count of Incumbent, or the starting bound
extern uint8_t maxStations;                // upperBound when the search starts; backward stations count down from it
extern int32_t globalLB;                   // best proven lower bound (printed as LB0)
extern int64_t nodeCount;                  // activations so far
extern double startTime;                   // clock at the start of the run, days
extern double deadline;                    // no node is expanded after this time, days
extern bool timedOut;
extern double checkpointTimes[checkpointCount];   // checkpoint k at checkpointTimes[k-1]
extern uint16_t checkpointIndex;                  // checkpoints taken, 0..7
extern int32_t checkpointLB[checkpointCount + 1]; // index 1..7
extern int32_t checkpointUB[checkpointCount + 1]; // index 1..7

// Zeroes the search state (the run starts with it zero; tests reuse the process).
void resetSearchState();

// Elapsed time in days on a monotonic clock with millisecond resolution. It
// never wraps or jumps, so deadlines and elapsed times stay sound across
// midnight and clock adjustments.
double timeOfDay();

// Computes the seven checkpoint times from startTime and resets the counters.
void initCheckpoints();

// At every activation entry: takes the next checkpoint when its time has
// come; then answers whether the deadline has passed (and sets timedOut).
void checkpointStep();
bool timeLimitPassed();

// Maintenance of the partial solution (forward: front of the line).
void placeForward(SearchNode& node, int j);
void removeForward(SearchNode& node);
void deductForward(int j);
void restoreForward(int j);
void placeBackward(SearchNode& node, int j);
void removeBackward(SearchNode& node);
void deductBackward(int j);
void restoreBackward(int j);

// Candidate ordering of a node for the station about to be loaded.
void orderForwardCandidates(SearchNode& node);
void orderBackwardCandidates(SearchNode& node);

// True when the preferred direction for expanding node is the current one
// (+1 forward, -1 backward, 0 at the root, which counts as forward).
bool chooseDirection(const SearchNode& node, int direction);

// The two mutually recursive enumerations; each activation closes one station.
void enumerateForward(const SearchNode& parent);
void enumerateBackward(const SearchNode& parent);

// Dominance tests of the station being evaluated by the innermost activation.
bool singleExchangeFwd();
bool multiExchangeFwd();
bool singleExchangeBwd();
bool multiExchangeBwd();

// Memory of visited partial solutions: a binary trie over the assignment
// pattern, compressed over runs. Nodes live in a pool and are linked by
// 32-bit indices; index 0 means "no child".
struct VisitedNode {
    uint32_t assignedChild;    // subtree when task `task` is assigned
    uint32_t unassignedChild;  // subtree when task `task` is unassigned
    uint16_t task;             // position at which this node branches
    uint8_t stations;          // recorded station count
};

extern uint32_t visitedRoot;

// Creates the root for task 1 with the given station count.
void createVisitedRoot(uint8_t stations);
// True when the pattern over tasks 1..m (m assigned) is new or better than recorded.
bool recordVisit(uint8_t v, uint16_t m);
// Releases the subtree of node; called with visitedRoot it releases the whole tree.
void freeVisited(uint32_t node);
// Largest number of tree nodes kept; past it unrecorded patterns count as new.
void setVisitedBudget(uint64_t nodes);
// The budget in force until one is set: a quarter of physical memory in nodes.
uint64_t defaultVisitedBudget();
uint64_t visitedNodeCount();

// The load being evaluated by the innermost activation, read by the four
// exchange tests: the enumerated tasks stand at assignedStack positions
// loadBaseTop+1..loadTop, and loadStationTime is the station time.
extern uint16_t loadBaseTop;
extern uint16_t loadTop;
extern int64_t loadStationTime;

