// karven1's problem reader: the shared reader with the limits of the
// program's tables, its messages printed, the problem copied into the
// instance tables.
#pragma once

#include <string>

#include "io/problemReader.h"

// Reads the problem file openName (standard input when empty) into the raw
// instance tables: task count, times, the sums, row 0 of the relation matrix
// and the arcs of the file as direct precedences. reportName names the file
// in error reports. A stop prints its one line on standard output, a
// malformed integer its report on standard error; both leave the tables as
// they were.
// A file whose first non-blank character is "<" is read as a tagged file.
ReadStatus readProblem(const std::string& openName, const std::string& reportName);
