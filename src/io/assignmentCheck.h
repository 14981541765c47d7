// An independent check of a solution against its problem, shared by the
// solvers and the tools: a station for every task, every station within
// 1..m, no task before a direct predecessor (direct arcs imply all others),
// no station time above c, and no station of 1..m left empty (a solution
// with an empty station contradicts the count it claims). It keeps no state
// and works for any sizes: memory grows with the task and arc counts, never
// with m.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/problemData.h"

enum AssignmentFaultKind {
    StationCountFault,    // the solution does not give one station per task
    OutsideStationsFault, // a task's station lies outside 1..m
    OrderFault,           // a task stands in a later station than a direct successor
    StationTimeFault,     // a station time above c
    EmptyStationFault,    // stations of 1..m without a task
};

struct AssignmentFault {
    AssignmentFaultKind kind;
    int64_t task = 0;              // the task outside 1..m; the predecessor of an order fault; for
                                   // the station count, the task count
    int64_t successor = 0;         // the successor of an order fault
    int64_t station = 0;           // the station of task; the station of a station time; the first
                                   // of a run of empty stations
    int64_t successorStation = 0;  // the station of the successor; the last of a run of empty stations
    int64_t amount = 0;            // the station time; for the station count, the stations given
};

// Every fault of the solution, in this order: the station count; tasks
// outside 1..m by task number; arcs run backwards by (i, j), each pair once
// however often the problem names it, among tasks within 1..m; then by
// station, a station time above c and the runs of empty stations. Tasks
// outside 1..m count towards no station. A station time beyond the 64-bit
// range is taken as the largest 64-bit value.
std::vector<AssignmentFault> findAssignmentFaults(const ProblemData& problem, int64_t cycleTime,
                                                  const std::vector<int64_t>& stationOfTask, int64_t stations);

// The text of one fault, for instance "task 3 in station 2 precedes task 5
// in station 1" or "station 2 has time 14 above c = 10".
std::string assignmentFaultText(const AssignmentFault& fault, int64_t stations, int64_t cycleTime);

// One text per fault of findAssignmentFaults, in its order; empty when the
// solution is valid. stationOfTask[j - 1] is the station of task j, 1..m.
std::vector<std::string> checkAssignment(const ProblemData& problem, int64_t cycleTime,
                                         const std::vector<int64_t>& stationOfTask, int64_t stations);
