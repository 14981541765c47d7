// The public face of the karven solver: an immutable problem, the options of
// one solve and its result. Nothing here is process-wide: several problems
// and several solves may live in one process, in several threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace karven {

// Tasks are numbered 0..n-1 inside the solver; interfaces that face users
// (files, JSON, results lines) number them 1..n.
struct Arc {
    int32_t from;  // 0-based task that must come first
    int32_t to;    // 0-based task that must come later
};

class Problem;

// Builds the immutable problem from times and direct precedences, 0-based.
// Fails (returns nullptr and sets error) for a negative time, an arc that
// names a task outside 0..n-1, a cycle, or sizes that cannot be represented.
// Arcs need not be numbered topologically; duplicates are allowed.
std::shared_ptr<const Problem> makeProblem(std::vector<int64_t> times, const std::vector<Arc>& arcs,
                                           std::string& error);

int32_t taskCount(const Problem& problem);
int64_t taskTime(const Problem& problem, int32_t task);
int64_t totalTime(const Problem& problem);
int64_t longestTime(const Problem& problem);

enum class Status {
    Optimal,     // stations is proven minimal (within upperBound, when one was asked)
    Feasible,    // a solution with stations stations is known, lowerBound < stations
    Infeasible,  // proven: no solution within the asked upper bound (or a task longer than c)
    Unknown,     // stopped before any solution was found; lowerBound holds
};

const char* statusName(Status status);  // "optimal", "feasible", "infeasible", "unknown"

// One improvement of a bound during a solve.
struct BoundEvent {
    double seconds;        // since the start of the solve
    int64_t lowerBound;
    int64_t upperBound;    // 0 while no solution is known
    uint64_t nodes;
    // The technique that gave the bound that improved: a lower-bound source
    // ("L1", "L2", "dual-feasible", "heads", "bin-packing", "windows", "lp",
    // "search", ...) or an upper-bound one ("construction", "beam",
    // "windows-resolve", "repair", "search", ...).
    std::string source;
};

struct SolveOptions {
    int64_t cycleTime = 0;
    double timeLimit = 0;            // seconds of wall time; 0 or less: none
    int64_t upperBound = 0;          // seek only solutions of at most this many stations; 0: none
    // The budget of all large tables of the solve (memoryBudget.h); 0: a
    // quarter of the memory available to the process.
    uint64_t memoryBytes = 0;
    int threads = 1;                 // searching threads
    uint64_t seed = 1;               // seed of the randomised heuristics
    bool uLine = false;              // balance a U-shaped line (see uline.h); legs in SolveResult::exitLeg
    // With several threads, a thread puts off the sets another is exploring
    // (off: every thread explores what it meets, for comparison).
    bool deferBusy = true;
    // With several threads, one of them runs the best-first finder.
    bool parallelFinder = true;
    // Called from the solving thread(s) whenever the lower or the upper bound improves (serialised).
    std::function<void(const BoundEvent&)> onBound;
    // Set to true from anywhere (a signal handler, another thread) to stop the solve soon.
    const std::atomic<bool>* interrupt = nullptr;
};

struct SolveResult {
    Status status = Status::Unknown;
    int64_t stations = 0;                // best count found; 0 when none
    int64_t lowerBound = 0;              // proven lower bound on the optimum
    int64_t upperBound = 0;              // = stations, or 0 when none
    std::vector<int64_t> assignment;     // station (1-based) of tasks 0..n-1; empty when none
    std::vector<uint8_t> exitLeg;        // of a U-line solve: 1 where the task stands on the exit leg
    double seconds = 0;
    uint64_t nodes = 0;
    uint64_t duplicateNodes = 0;         // of nodes: in sets another thread proved meanwhile
    int threads = 1;
    bool timedOut = false;               // stopped by the time limit or an interrupt
    std::vector<BoundEvent> history;     // every improvement, in order
    // Time shares, in seconds.
    double heuristicSeconds = 0;
    double rootBoundSeconds = 0;
    double searchSeconds = 0;
    // The technique that gave the lower bound with which the search started
    // (the root bound: "L1", "L2", "dual-feasible", "heads", "windows", ...).
    std::string rootBoundSource;
    int64_t rootLowerBound = 0;
    double lpValue = -1;                 // the root LP's optimum, when it was solved; -1 otherwise
    std::string error;                   // non-empty when the options were unusable (cycle time < 1)
    std::string reason;                  // why the problem is infeasible, when it is for every count
    // The memory budget used and where it came from: "option", "cgroup",
    // "rlimit" or "physical" (empty when the solve ended before it).
    uint64_t memoryBytes = 0;
    std::string memorySource;
    // Of solveStations only (0 otherwise): the smallest cycle time found and its proven lower bound.
    int64_t cycleTime = 0;
    int64_t cycleLowerBound = 0;
};

// Solves the type-1 problem: the fewest stations of cycle time options.cycleTime.
SolveResult solve(const Problem& problem, const SolveOptions& options);

// Solves the type-2 problem: the smallest cycle time with which the tasks fit
// into `stations` stations, proven minimal by exact decisions of solve over
// the cycle time. The result differs from solve's in its bounds, which are
// those of the cycle time: cycleTime = upperBound is the best cycle time
// found, cycleLowerBound = lowerBound the proven lower bound, and the
// history records these two (upperBound 0 while none is known). status is
// Optimal once they meet, Feasible when the time limit or the interrupt came
// first. stations is the count of the assignment: `stations`, or the task
// count when it is smaller (one task per station, the others left idle);
// every station holds a task and none is above cycleTime. options.cycleTime,
// when positive, is the cycle time decided first (a hint; the answer does
// not depend on it); options.upperBound is not used. stations < 1 is an
// error. The time limit covers all decisions; see type2.h for the method.
SolveResult solveStations(const Problem& problem, int64_t stations, const SolveOptions& options);

// Checks an assignment (1-based station per 0-based task) against the problem;
// returns one text per fault, empty when sound.
std::vector<std::string> checkSolution(const Problem& problem, int64_t cycleTime,
                                       const std::vector<int64_t>& assignment, int64_t stations);

// The same check of a U-line: station k holds the positions k (entry leg,
// exitLeg 0) and 2 stations + 1 - k (exit leg, exitLeg 1) along the U, and
// every arc i -> j needs position(i) <= position(j).
std::vector<std::string> checkULineSolution(const Problem& problem, int64_t cycleTime,
                                            const std::vector<int64_t>& assignment,
                                            const std::vector<uint8_t>& exitLeg, int64_t stations);

}  // namespace karven
