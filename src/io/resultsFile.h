// The results file both solvers append to ("KRV1 for SALBP-1.out" for
// karven1): one TAB-separated line per run with CR LF line ends. A solved
// line holds the name, c, the result (the count, or "[LB,UB]" when not
// proven), the seconds with a decimal comma, the node count, the bounds at
// the seven checkpoints, the literal "Task assignments:" and the station of
// every task; the line of a solution that failed its check holds the name,
// c, the count, "INFEASIBLE!" and the program's codes. Every line is written
// with one append, so runs side by side in one folder never mix their lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A checkpoint field: the upper bound alone when the lower bound reaches
// it, otherwise "[LB,UB]" with LB right-aligned in three places.
std::string checkpointField(int64_t lower, int64_t upper);

// Seconds with four decimals and a decimal comma.
std::string secondsField(double seconds);

struct SolvedLine {
    std::string name;                     // as recorded (already cut to its length)
    int64_t cycleTime = 0;
    bool proven = false;                  // the result is the count alone
    int64_t lowerBound = 0;
    int64_t stations = 0;
    std::string seconds;                  // secondsField of the run's time
    int64_t nodes = 0;
    std::vector<std::string> checkpoints; // the fields of the seven checkpoints
    std::vector<int64_t> stationOfTask;   // station of tasks 1..n
};

// The line with its CR LF.
std::string solvedLineText(const SolvedLine& line);
std::string failedCheckLineText(const std::string& name, int64_t cycleTime, int64_t stations, const std::string& codes);

// Appends line to the open descriptor fd (opened with O_APPEND) with one
// write. A write that a full disk cuts short is taken back when no other
// process appended behind it, so the file keeps whole lines. Returns false
// with the reason in error; partialLeft tells that part of the line stayed
// because it could not be cut off (truncateError says why).
struct AppendOutcome {
    bool complete = false;
    std::string error;
    bool partialLeft = false;
    std::string truncateError;
};
AppendOutcome appendWholeLine(int fd, const std::string& line);
