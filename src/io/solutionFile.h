// Reading a solution that karven wrote: its --solution file (one line per
// station: the station number, its load and its tasks, TAB-separated, the
// tasks separated by blanks) or its --json result (the "assignment" array,
// the station of each task). karven-check checks such files, and
// karven --initial starts from one; both then judge the assignment with the
// shared solution check. Reading only takes the file apart: whether the
// stations fit c and the precedences is the check's task.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

enum class SolutionFormat {
    StationLines,  // a --solution file
    JsonResult,    // a --json result
};

const char* solutionFormatName(SolutionFormat format);  // "karven --solution file", "karven --json result"

struct SolutionRead {
    SolutionFormat format = SolutionFormat::StationLines;
    std::vector<int64_t> stationOfTask;  // [j - 1]: the station of task j
    int64_t stations = 0;                // the stations the file claims
    int64_t lowerBound = 0;              // of a JSON result; 0 when unknown
    bool proven = false;                 // a JSON result of status optimal
    std::optional<int64_t> cycleTime;    // of a JSON result
    std::vector<std::pair<int64_t, int64_t>> statedLoads;  // (station, load) of a --solution file
    std::string error;                   // why the text is not a solution for taskCount tasks; empty when read
};

// Whether the text looks like one of the two forms at all: a JSON object,
// or lines of three TAB-separated fields of which the first is a number.
// A results file of karven1's format is neither.
std::optional<SolutionFormat> solutionFormatOf(const std::string& text);

// The solution of the text for a problem of taskCount tasks. Every task
// must be named exactly once; stations are numbered 1, 2, ... in order.
SolutionRead readSolutionText(const std::string& text, int64_t taskCount);
