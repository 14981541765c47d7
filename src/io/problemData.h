// A problem as its file gives it, in a value of its own: no limits of a
// particular solver's tables and no process-wide state, so that any number
// of problems can be held and read side by side.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ProblemData {
    // times[j - 1] is the time of task j; the task count is times.size().
    std::vector<int64_t> times;
    // The direct precedences (i, j), task i before task j, 1 <= i < j <= n,
    // in the order of the file. A pair the file names twice stands twice;
    // lines the plain format ignores are left out.
    std::vector<std::pair<int64_t, int64_t>> arcs;
    bool tagged = false;        // read from the tagged format
    bool hasCycleTime = false;  // a tagged file whose "<cycle time>" section holds one whole integer
    int64_t cycleTime = 0;      // that integer, when hasCycleTime
    bool table = false;         // read from a task table (io/taskTable.h)
    // The names of the tasks, names[j - 1] of task j, when the input named
    // them (a task table); empty for the numbered formats.
    std::vector<std::string> names;
};
