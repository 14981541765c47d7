// The problem file reader.
#pragma once

#include <string>

enum ReadStatus {
    ReadDone,     // the raw instance tables are filled
    ReadStopped,  // the file was rejected with a console message; the run stops, exit status 0
    ReadFailed,   // a malformed integer; an error report went to standard error, exit status 1
};

// Reads the problem file openName (standard input when empty) into the raw
// instance tables: task count, times, the sums, row 0 of the relation matrix
// and the arcs of the file as direct precedences. reportName names the file
// in error reports.
ReadStatus readProblem(const std::string& openName, const std::string& reportName);
