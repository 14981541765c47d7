// Limits and literal texts of the program, gathered in one place so that
// every subsystem uses the same values.
#pragma once

#include <cstdint>

constexpr int maxTasks = 1000;              // largest task count a problem file may have
constexpr int tableSize = maxTasks + 2;     // per-task tables: index 0..n+1 (0 source, n+1 sink)
constexpr int stationLimit = 254;           // station numbers are 8-bit, 1..254
constexpr int maxFileNameLength = 80;       // characters of the problem file name that are kept
constexpr int maxTokenLength = 32;          // characters of an integer token in a problem file
constexpr int32_t maxTaskTimeValue = 1000000;  // largest task time accepted (keeps tsum within 32 bits)
constexpr int checkpointCount = 7;

constexpr double tolerance = 1e-9;
constexpr long double roundUpOffset = 0.499999999L;
constexpr double noTimeLimit = 1e30;        // seconds, used when no limit is given
constexpr double secondsPerDay = 86400.0;
constexpr double upperBoundConstant = 1.00000000001;

// Checkpoint offsets from the start of the run, in seconds; the last is 10 days.
constexpr double checkpointSeconds[checkpointCount] = {10, 30, 100, 250, 500, 1000, 10 * 86400.0};

constexpr const char* titleText = "KARVEN 1";
constexpr const char* fileNamePrompt = "Problem file name: ";
constexpr const char* cycleTimePrompt = "Cycle Time: ";
constexpr const char* fileNotFoundText = "Input file not found!";
constexpr const char* tooManyTasksText = "Number of Tasks exceeds allocated Memory";
constexpr const char* notTopologicalText = "Graph is not numbered topologically!";
constexpr const char* infeasibleCycleText = "Infeasible cycle time: no solution!";
constexpr const char* tooManyStationsText = "Too many stations !";
constexpr const char* smallerUpperBoundText = "Please start with a smaller upper bound on #stations !";
constexpr const char* timeOutText = "TIME OUT!";
constexpr const char* bestCountText = "Best number of stations found: ";
constexpr const char* minimalCountText = "Minimal number of stations: ";
constexpr const char* timeText = "Time in sec: ";
constexpr const char* nodesText = "B&B nodes:   ";
constexpr const char* infeasibleSolutionText = "Solution infeasible!";
constexpr const char* resultsFileName = "KRV1 for SALBP-1.out";
constexpr const char* featureCodes = "BiRJ+PC-Pf+IT+2+3+4+6+7+LB2367ReTM+DB-";
