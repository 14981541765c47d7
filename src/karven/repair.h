// A large-neighbourhood search over the incumbent line whose repair step is
// exact: a block of consecutive stations is freed, the tasks before and
// after it stay where they are, and the block is re-solved with the exact
// search under a node budget, asked first for a station fewer, then for the
// same count with less load in its last station. The blocks slide along the
// line from the front to the end, so that the idle time that one block hands
// on gathers in the next one until a station can go.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

#include "karven/heuristic.h"
#include "karven/prepared.h"

namespace karven {

struct RepairOptions {
    int64_t minStations = 20;     // stations of a block (fewer where the line is shorter)
    int64_t maxStations = 40;
    int64_t minTasks = 40;        // a block stops growing at a task cap drawn from this range
    int64_t maxTasks = 80;
    uint64_t nodeBudget = 20000;  // nodes of each exact re-solve
    int stallPasses = 50;         // sweeps over the line without a station saved before giving up
    // repairShared only: while the best line stands two or more stations
    // above the target, its threads neither turn their lines over nor give
    // up, but sweep until the deadline, the target or an interrupt.
    bool untilDeadline = false;
    // Once the best line stands one station above the target, the repair
    // ends at this moment, or at the deadline when that comes first (the
    // search may settle such a gap sooner).
    std::chrono::steady_clock::time_point closeDeadline = std::chrono::steady_clock::time_point::max();
    uint64_t seed = 1;
};

// Whether a repair towards target whose best line has count stations is
// over: the deadline or the interrupt came, or the line stands one station
// above the target and options.closeDeadline has passed.
bool repairOver(const RepairOptions& options, int64_t count, int64_t target,
                std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* interrupt);

enum class BlockOutcome {
    Shorter,    // the block lost at least one station
    Lighter,    // same count, less load in its last station
    Unchanged,  // neither was found within the budget (or is possible)
};

// The stations of a block of line from station first: as many as fit
// under stationCap stations and taskCap tasks, but at least two where the
// line has them (tasksAt is scratch for the tasks per station).
int64_t blockWidth(const Line& line, int64_t first, int64_t stationCap, int64_t taskCap,
                   std::vector<int64_t>& tasksAt);

// Re-solves stations first..first+width-1 of line (of prepared's direction,
// a valid line; 2 <= width, first + width - 1 <= line.count) in place: with
// a station fewer when the search finds one, else with the same count and
// a last station of less load. The searches run on the block's tasks in the
// forward direction, or on their reversed graph when reversedSearch is set.
// The line stays valid in every case.
BlockOutcome repairBlock(const Prepared& prepared, Line& line, int64_t first, int64_t width, uint64_t nodeBudget,
                         bool reversedSearch, std::chrono::steady_clock::time_point deadline,
                         const std::atomic<bool>* interrupt);

// Sweeps blocks over line (of prepared's direction, a valid line) until
// target is reached, the deadline passes, or options.stallPasses sweeps in
// a row saved no station. The sizes of the blocks, the offsets of the sweeps
// and the directions of the searches are drawn from options.seed, so that
// a seed gives one sequence of blocks (the deadline apart). onShorter, when
// set, sees the line each time it got shorter. Returns true when the line
// got shorter.
bool repairLine(const Prepared& prepared, Line& line, const RepairOptions& options, int64_t target,
                std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* interrupt,
                const std::function<void(const Line&)>& onShorter = {});

// repairLine in turns on both directions (forward and backward prepared on
// the same problem), the line turned over between them: a line stalled in
// one direction often moves again when its idle time is pushed towards the
// other end. line is of the direction isBackward tells, and stays so (both
// change together). Stops as repairLine does, or when two turns in a row
// saved no station; each turn draws from a seed of its own. onShorter,
// when set, sees every shorter line with its direction.
bool repairBothWays(const Prepared& forward, const Prepared& backward, Line& line, bool& isBackward,
                    const RepairOptions& options, int64_t target, std::chrono::steady_clock::time_point deadline,
                    const std::atomic<bool>* interrupt,
                    const std::function<void(const Line&, bool isBackward)>& onShorter = {});

}  // namespace karven
