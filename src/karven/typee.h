// The type-E problem: over a range of station counts m, the line of the
// least work content m * c, where c is the smallest cycle time of m
// stations (the type-2 optimum, by solveStations for each m).
//
// A count m is passed over without a solve ("bounded") when m times the
// lower bound of its cycle time (cycleTimeLowerBound) is already at least
// the work content of the best line found: no line of m stations can be
// better. The best line is proven optimal when every count of the range was
// proven by its solve or bounded out, counting as well the counts whose
// solve was cut but whose proven cycle lower bound bounds them out.
//
// The default range: the work content of m stations is at least m * tmax
// (tmax, the longest task), and from the count at which c reaches tmax on,
// a station more only adds tmax; so counts at which m * tmax reaches the
// best work content found are bounded out, and the scan ends there (at the
// latest at the type-1 optimum for c = tmax, at most the task count). Below
// ceil(tsum / tmax) the line cannot run at tmax at all; with a single station
// the work content is tsum, the least there is, so a range that reaches
// down there asks little of the solver and is left to the user to give.
//
// Under a time limit, each count gets the time that remains divided by the
// counts still to solve (an estimate, for the default range: up to the
// count at which m * tmax passes a quick line of the first count); counts
// cut short by their share are then tried again with the time left, each
// try decided first at the cycle time of its line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "karven/solver.h"

namespace karven {

enum class StationCountStatus {
    Optimal,   // the cycle time of this count is proven minimal
    Feasible,  // a line is known, its cycle time not proven minimal
    Bounded,   // not solved: m * (cycle lower bound) >= the best work content
    Unknown,   // not solved to a line (the time ran out)
};

const char* stationCountStatusName(StationCountStatus status);  // "optimal", "feasible", "bounded", "unknown"

struct StationCountResult {
    int64_t stations = 0;         // m
    int64_t cycleTime = 0;        // best cycle time found; 0 when none
    int64_t cycleLowerBound = 0;  // proven lower bound of the cycle time
    int64_t workContent = 0;      // m * cycleTime; 0 when none
    StationCountStatus status = StationCountStatus::Unknown;
    double seconds = 0;
    uint64_t nodes = 0;
};

struct TypeEResult {
    Status status = Status::Unknown;  // Optimal: the best proven over the whole range
    std::vector<StationCountResult> counts;  // one per m of the range that was reached, in increasing m
    int64_t first = 0, last = 0;      // the range asked for (last: the end of the scan for the default range)
    int64_t best = -1;                // index into counts of the best line; -1 when none
    int64_t stations = 0;             // its station count (of the assignment: at most the task count)
    int64_t cycleTime = 0;
    int64_t workContent = 0;
    int64_t workLowerBound = 0;       // proven lower bound of the least work content over the range
    std::vector<int64_t> assignment;  // station (1-based) of tasks 0..n-1; empty when none
    double seconds = 0;
    uint64_t nodes = 0;
    bool timedOut = false;
    std::string error;                // non-empty for an unusable range
};

// The default range of station counts: {ceil(tsum / tmax), task count} (1
// for an empty problem or one of zero times); the scan of the default range
// ends before its last count once m * tmax reaches the best work content.
std::pair<int64_t, int64_t> defaultStationRange(const Problem& problem);

// Solves the type-E problem over first..last (first >= 1, first <= last);
// with scanToUseful, counts past the one at which m * tmax reaches the best
// work content are not listed (they are all bounded out). The options are
// those of solveStations; the time limit covers the whole range.
// onCount, when set, is called after each count is settled (solved,
// bounded, or reached by the end of the time).
TypeEResult solveTypeE(const Problem& problem, int64_t first, int64_t last, bool scanToUseful,
                       const SolveOptions& options,
                       const std::function<void(const StationCountResult&)>& onCount = nullptr);

}  // namespace karven
