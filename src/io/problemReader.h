// The problem reader, shared by the solvers: plain problem files and the
// tagged format of the public benchmark collections, read into a
// ProblemData value. It prints nothing and keeps no state between calls, so
// readers may run in parallel threads; the caller prints the one line an
// outcome carries and applies the limits of its own tables.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "io/problemData.h"

enum ReadStatus {
    ReadDone,     // the problem was read
    ReadStopped,  // the file was rejected with a console message; the run stops, exit status 0
    ReadFailed,   // a malformed integer, a read error or the deadline; an error report for standard error, exit status 1
};

// The largest task count and task time a reader accepts; a count above
// maxTasks stops the read, a time outside 0..maxTaskTime too (the message
// quotes maxTaskTime).
//
// strict: the reading rules of karven and its tools instead of karven1's
// conversion (see problemReader.cpp): a byte-order mark is skipped, an empty
// input, missing task times and every precedence line that is not a pair of
// task numbers are errors, each error names its line and quotes numbers as
// written, and a file that cannot be opened says why.
//
// deadline: reading stops there with a ReadFailed outcome whose timedOut is
// set (checked every few thousand characters).
struct ReaderLimits {
    int64_t maxTasks;
    int64_t maxTaskTime;
    bool strict = false;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};

struct ReadOutcome {
    ReadStatus status = ReadDone;
    // For ReadStopped the line for standard output, for ReadFailed the line
    // for standard error, each without its line end; empty for ReadDone.
    std::string message;
    // The problem when status is ReadDone, empty otherwise.
    ProblemData data;
    // ReadFailed because the deadline of the limits was reached.
    bool timedOut = false;
};

// Reads the problem file openName (standard input when empty); a file that
// cannot be opened, or a folder, stops with "Input file not found!" (strict:
// with the system's reason, "is a directory", "permission denied", ...).
// reportName names the file and programName the program in the report of a
// malformed integer ("PROGRAM: FILE: invalid integer "TEXT"") and of a read
// error ("PROGRAM: FILE: read error: REASON"); a read error is never taken
// for the end of the file.
// A text whose first non-blank character is "<" is read as a tagged file.
ReadOutcome readProblemData(const std::string& openName, const std::string& reportName, const ReaderLimits& limits,
                            const std::string& programName);

// The same reading rules on a text in memory, and on an open stream from
// its current position to its end (the stream is not closed).
// The whole text of a file (openName empty: standard input), for the
// formats read elsewhere (task tables). False with the reason when it
// cannot be opened ("no such file or directory", "is a directory") or a
// read fails ("read error: input/output error"): never a shortened text.
bool readWholeText(const std::string& openName, std::string& text, std::string& fault);

ReadOutcome readProblemText(const std::string& text, const std::string& reportName, const ReaderLimits& limits,
                            const std::string& programName);
ReadOutcome readProblemStream(FILE* stream, const std::string& reportName, const ReaderLimits& limits,
                              const std::string& programName);

enum CycleSectionStatus {
    CycleSectionFound,      // cycle holds the value
    CycleFileUnreadable,    // the file cannot be opened
    CycleFileNotTagged,     // a plain problem file (or anything else)
    CycleSectionMissing,    // a tagged file without "<cycle time>"
    CycleSectionMalformed,  // the section does not hold one whole integer, or the tags are broken
};

// The value of the "<cycle time>" section of a tagged problem file, for
// tools that take the cycle time from the file. Only the section tags are
// checked; the rest of the file may still be rejected by the reader.
CycleSectionStatus readTaggedCycleTime(const std::string& path, int64_t& cycle);
