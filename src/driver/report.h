// The final report: summary lines, the solution check and the results file.
#pragma once

#include <cstdint>

// Checks a complete solution (station of every task 1..n) with m stations
// and cycle time c against the instance; prints one line for the first fault.
bool checkSolution(const uint8_t* solution, int32_t m, int32_t c);

// When the search stored no solution (every task at station 0), builds one
// greedily and stores it if it needs no more than upperBound stations.
void storeGreedySolutionIfNone();

// Completes the checkpoint snapshots, prints the summary, checks the stored
// solution and appends one line to the results file. endTime is the clock
// reading after the search. Returns the exit status: 0, or 1 when the
// results file could not be written.
int writeFinalReport(double endTime);
