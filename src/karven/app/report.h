// What karven prints and writes: the log line of a bound, the summary, the
// solution file, the JSON object and the results line. Each is built as a
// text here; the program decides where it goes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "karven/app/commandLine.h"
#include "karven/solver.h"
#include "karven/typee.h"

namespace karven {

// "    0.012s  LB 12  UB 14  nodes 0" ("UB -" while no solution is known),
// with its line end.
std::string logLine(const BoundEvent& event);

// The summary on standard output, four lines:
//   status: optimal | feasible [LB,UB] | infeasible (REASON) | unknown (no solution found, lower bound LB)
//   stations: K | none
//   seconds: S.SSS
//   nodes: N
std::string summaryText(const SolveResult& result);

// The summary of a run of solveStations: the lines of summaryText, whose
// bounds are then those of the cycle time, and after the stations
//   cycle time: C
std::string stationsSummaryText(const SolveResult& result);

// One line per station: its number, its load and its tasks (1-based, in
// increasing order), TAB-separated, the tasks separated by blanks. Empty
// without a solution.
std::string solutionText(const std::vector<int64_t>& times, const SolveResult& result);

// The same with the tasks' names (names[j] of task j + 1, when not empty),
// separated by "; " (a name holds no ";").
std::string solutionText(const std::vector<int64_t>& times, const SolveResult& result,
                         const std::vector<std::string>& names);

// The stations and their tasks for --print-solution, one line each:
// "station 1: 1 2 (time 8)"; empty without a solution.
std::string stationsText(const std::vector<int64_t>& times, const SolveResult& result);

// Everything the JSON report needs besides the result.
struct RunDescription {
    std::string instance;  // FILE as given ("-" for standard input)
    int64_t tasks = 0;
    int64_t cycleTime = 0;
    uint64_t memoryBytes = 0;  // the budget passed to the solver
    CommandLine options;
    std::vector<std::string> names;  // the tasks' names, when the input had them
    bool interrupted = false;  // stopped by SIGINT or SIGTERM
};

// The JSON object, formatted with an indent of two and a line end.
std::string jsonText(const RunDescription& run, const SolveResult& result);

// The summary of a type-E run: status (with the bounds of the work content
// when not proven), stations, cycle time and work content of the best line,
// seconds, nodes, then a table of the station counts of the range, the best
// one marked with "*".
std::string typeESummaryText(const TypeEResult& result);

// The JSON object of a type-E run: the best line (stations, cycle_time,
// work_content, assignment) and "counts", one object per station count with
// stations, cycle_time, cycle_lower_bound, work_content, status and best.
std::string typeEJsonText(const RunDescription& run, const TypeEResult& result);

// The best line of a type-E run as a result of solveStations, for the
// solution file, the check and the picture.
SolveResult bestLineOf(const TypeEResult& result);

// The checkpoints of a results line, in seconds; an eighth field holds the
// final bounds.
constexpr double checkpointSeconds[] = {10, 30, 100, 250, 500, 1000};

// The results line of a solved run, with its CR LF, in the format of
// karven1's results file: the name (cut to 80 characters), c, the count or
// "[LB,UB]", the seconds with a decimal comma, the nodes, the bounds at the
// checkpoints and at the end (taken from the history; "[LB,0]" at a
// checkpoint passed before any solution was known), "Task assignments:" and
// the station of every task. result must hold a solution.
std::string resultsLine(const std::string& name, int64_t cycleTime, const SolveResult& result);

// The line of a run whose solution failed its check: name, c, the count,
// "INFEASIBLE!" and "karven" in the place of karven1's feature codes.
std::string failedCheckLine(const std::string& name, int64_t cycleTime, int64_t stations);

}  // namespace karven
