// Reading a problem the way karven does: the shared reader with karven's
// limits, the cycle time that a tagged file gives, and the solver's problem.
// A step that fails gives the message the program prints after "karven: "
// and the program's exit status for it, so that every front end of the
// solver (the program, the Python module) reports the same texts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "io/problemData.h"
#include "io/problemReader.h"
#include "karven/solver.h"

namespace karven {

// A text for a one-line message: control characters as \xNN.
std::string printable(const std::string& text);

// The physical memory in bytes (4 GiB when the system does not say).
uint64_t physicalMemory();

// The most tasks a problem may have: what the solver can number (2^31 - 3),
// and no more than the physical memory holds at the least a task takes in
// the reader, the problem and the two prepared directions. A larger count
// is refused by the reader before anything is allocated for it.
int64_t taskLimit();

// The reader's limits for karven: taskLimit() tasks, times up to maxTaskTime.
ReaderLimits readerLimits();

// A failed step: its message, for instance "demo.in2: Input file not found!",
// and the exit status of the program. exitStatus 0: the step succeeded.
struct InputFault {
    std::string message;
    int exitStatus = 0;
    explicit operator bool() const { return exitStatus != 0; }
};

// The name of FILE in messages: "standard input" for "-".
std::string reportNameOf(const std::string& file);

// Reads FILE ("-": standard input) into data.
InputFault readInput(const std::string& file, ProblemData& data);

// Whether FILE is read as a task table (io/taskTable.h): format "csv", or
// format empty and a name ending in ".csv" (of any case).
bool isTaskTable(const std::string& file, const std::string& format);

// Reads FILE ("-": standard input) as a task table when table, as the
// shared reader does otherwise.
InputFault readInput(const std::string& file, ProblemData& data, bool table);

// The cycle time of a solve: given when it holds a value, otherwise the
// one of the tagged file. howToGive names the way to give a cycle time in
// the message of a file that has none ("-c C" for the program).
InputFault inputCycleTime(const std::string& file, const ProblemData& data, std::optional<int64_t> given,
                          const std::string& howToGive, int64_t& cycleTime);

// The solver's problem of the data (arcs numbered from 0); file names it
// in the message of a refusal (empty: the refusal alone).
InputFault inputProblem(const std::string& file, const ProblemData& data, std::shared_ptr<const Problem>& problem);

}  // namespace karven
