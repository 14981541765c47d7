// The problem file reader: plain problem files and the tagged format of the
// public benchmark collections.
#pragma once

#include <cstdint>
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
// A file whose first non-blank character is "<" is read as a tagged file.
ReadStatus readProblem(const std::string& openName, const std::string& reportName);

enum CycleSectionStatus {
    CycleSectionFound,      // cycle holds the value
    CycleFileUnreadable,    // the file cannot be opened
    CycleFileNotTagged,     // a plain problem file (or anything else)
    CycleSectionMissing,    // a tagged file without "<cycle time>"
    CycleSectionMalformed,  // the section does not hold one whole integer, or the tags are broken
};

// The value of the "<cycle time>" section of a tagged problem file, which
// the solver itself does not use (tools that run whole collections do).
// Prints nothing and changes no table.
CycleSectionStatus readTaggedCycleTime(const std::string& path, int64_t& cycle);
