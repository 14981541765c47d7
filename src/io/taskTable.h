// Task tables as people keep them in a spreadsheet: a CSV file (RFC 4180:
// fields separated by commas, records by LF or CR LF, a field in double
// quotes may hold commas, line ends and doubled quotes) with the header row
// `task,time,predecessors` and then one row per task: its name (any text
// but for the list separator `;` and control characters; blanks around it
// are not part of it), its time (a whole number), and its direct
// predecessors as names separated by `;` (blanks and line ends around each are dropped;
// empty items are skipped). A UTF-8 byte order mark and empty lines are
// skipped.
//
// The tasks are numbered in a topological order that keeps the rows'
// order where the precedences allow it (each time the first row whose
// predecessors are all numbered), so a table whose predecessors stand
// above their tasks keeps its numbering, and the arcs run from lower to
// higher numbers as the other formats have them.
//
// Errors name the row (the header is row 1, as a spreadsheet counts) and
// the column. No process-wide state.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "io/problemData.h"

// Reads a table from text into data (times, arcs, names; table set). False
// with a message such as `row 4, column 3 (predecessors): unknown
// predecessor "weld"` when the table is malformed; maxTasks and maxTaskTime
// bound the rows and the times.
bool readTaskTable(const std::string& text, int64_t maxTasks, int64_t maxTaskTime, ProblemData& data,
                   std::string& error);

// The field of a CSV record: quoted when it holds a comma, a quote, a line
// end, or blanks at its ends, with its quotes doubled.
std::string csvField(const std::string& text);

// A table of the tasks: the header, then one row per task j = 1..n in order,
// named names[j - 1] (the number j where names is empty), with its direct
// predecessors from arcs (1-based pairs), each line ending in CR LF as RFC
// 4180 has it.
std::string taskTableText(const std::vector<int64_t>& times, const std::vector<std::pair<int64_t, int64_t>>& arcs,
                          const std::vector<std::string>& names);
