// The phases before the exact search on several threads: the constructions
// and the beams of heuristic.h under a rule of their own on each thread,
// all stopping once one line reaches the lower bound, and the block repair
// of repair.h on disjoint segments of the incumbent at once, merged after
// each round. The problem and its preparations are shared and only read;
// every thread builds its lines, its sub-problems and its searches itself.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "karven/heuristic.h"
#include "karven/prepared.h"
#include "karven/repair.h"

namespace karven {

// A line with the direction it is of.
struct FoundLine {
    Line line;
    bool backward = false;
};

// Runs work(k) for k = 0 .. threads - 1, each on a thread of its own, and
// returns once all have returned. Meanwhile the calling thread watches
// interrupt and sets stop when it is set, so that work that watches stop
// ends with it; work may set stop itself to end the others.
void onThreads(int threads, std::atomic<bool>& stop, const std::atomic<bool>* interrupt,
               const std::function<void(int)>& work);

// constructLine under the priority rules 0 .. rules - 1 in both directions,
// the constructions spread over the threads, until one line has at most
// target stations. Returns the complete lines, in the order of their rules.
std::vector<FoundLine> constructOnThreads(const Prepared& forward, const Prepared& backward, int rules, uint64_t seed,
                                          uint64_t loadBudget, int64_t target, int threads,
                                          std::chrono::steady_clock::time_point deadline,
                                          const std::atomic<bool>* interrupt);

// Beams on every thread: thread k in the direction k % 2 under the rule
// (k / 2) % rules, of the widths width, 4 width, ... up to maxWidth, until
// one line has at most target stations or the deadline. Thread 0 and 1
// run what a single thread runs (rule 0 in both directions); the others
// stop at maxWidth / 4, to hold the memory of the beams in bounds. Returns
// the shortest line of every thread that completed one. With onShorter,
// each thread also hands over every line shorter than its own before as
// soon as it has it (from its own thread), so that a caller beside the
// search has the line at once instead of after the widest beams.
std::vector<FoundLine> beamOnThreads(const Prepared& forward, const Prepared& backward, int rules, uint64_t seed,
                                     int width, int maxWidth, int branch, uint64_t loadBudget, int64_t target,
                                     int threads, std::chrono::steady_clock::time_point deadline,
                                     const std::atomic<bool>* interrupt,
                                     const std::function<void(const FoundLine&)>& onShorter = nullptr);

// The block repair of line (of prepared's direction, a valid line) in
// rounds: the line is cut into segments of consecutive stations, each the
// problem of its own tasks (every arc that leaves a segment leads to a
// later one), and each segment is repaired by repairBothWays on one or
// more threads with seeds of their own; the shortest result of every
// segment takes its place. The cuts move from round to round, so that idle
// time stuck at the end of one segment lies inside one in the next. Stops
// at target, the deadline, an interrupt, or after a few rounds in a row
// without a station saved. onShorter sees each shorter
// line. Returns true when the line got shorter.
bool repairOnThreads(const Prepared& prepared, Line& line, const RepairOptions& options, int64_t target,
                     int threads, std::chrono::steady_clock::time_point deadline,
                     const std::atomic<bool>* interrupt, const std::function<void(const Line&)>& onShorter = {});

// The repair as a portfolio on threads threads, all from line (of the
// direction isBackward tells): thread 0 runs repairBothWays as a single
// thread would (options.seed), others the same on the whole line under
// seeds of their own, and from 4 threads on half of them repairOnThreads
// together. None sees the others' lines, so that they end in different
// local optima (the repair of a whole line stalls long before its share
// of a minute ends); once one reaches target all stop. The shortest line
// replaces line (with its direction). Returns true when it is shorter.
bool repairPortfolio(const Prepared& forward, const Prepared& backward, Line& line, bool& isBackward,
                     const RepairOptions& options, int64_t target, int threads,
                     std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* interrupt);

}  // namespace karven
