// Lower bounds: capacity arguments over the unassigned tasks, the head and
// tail bound of the root, the station windows, and their combination.
#pragma once

#include <cstdint>

#include "common/constants.h"
#include "search/search.h"

extern double halfCount;     // accumulator of countTask: long tasks count 1, c/2 counts 0.5
extern double thirdCount;    // accumulator of countTask by thirds of the cycle
extern int64_t twiceCycle;   // 2c, stored by rootBound before any counting

extern double taskHead[tableSize];        // 1..n+1: stations the unassigned predecessors fill before j
extern double taskTail[tableSize];        // 0..n: stations the unassigned successors fill after j
extern uint16_t valueListFirst;           // first task of the value list
extern uint16_t valueListNext[tableSize]; // next task after x; 0 ends the list

extern uint8_t earliestStation[tableSize];  // station window of every unassigned task
extern uint8_t latestStation[tableSize];
extern uint8_t stationsFromEnd[tableSize];  // scratch of updateStationWindows: earliest station counted from the end

void resetBounds();

void countTask(int j);
int halfBound();
int thirdBound();
int pairBound();
uint8_t groupBound(uint8_t startValue, uint16_t assignedCount);

int headTailBound();
double headPathBound(int j, int k);
double tailPathBound(int i, int k);

// Stations a weight fills: roundUp(work / c), computed in integers where that is exact.
int32_t stationsForWork(int32_t work);

uint8_t initStationWindows(const SearchNode& node);
uint8_t updateStationWindows(const SearchNode& node);

uint8_t rootBound(SearchNode& root);
uint8_t nodeBound(SearchNode& node);
