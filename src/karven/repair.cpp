// Exact repair of blocks of the incumbent line.
//
// Soundness: in a valid line, every predecessor of a task of stations
// a..b that lies outside them sits before a, and every such successor
// after b. So the tasks of the block form a problem of their own, and any
// solution of it in stations a..a+w-1 (w <= b - a + 1), with the later
// stations moved up by the stations saved, keeps the whole line valid.
//
// The lighter repair adds a sink task to the block problem that succeeds
// every task of the block, of time c - K, where L is the load of the
// block's last station and K is L / 2, then L - 1. In a solution with at
// most as many stations the sink lies in the last one, so the real load
// there is at most K < L: the block pushes work towards the front, and the
// next block, which starts inside this one, finds that idle time among its
// own stations.
#include "karven/repair.h"

#include <algorithm>
#include <random>
#include <string>

#include "karven/memo.h"
#include "karven/problem.h"
#include "karven/search.h"
#include "karven/stopping.h"

namespace karven {

namespace {

constexpr uint64_t blockMemoBytes = uint64_t{1} << 20;
constexpr uint64_t seedMix = 0x9e3779b97f4a7c15ull;

// The tasks of a block as a problem of their own (local numbers by task number).
struct Block {
    std::vector<int32_t> tasks;
    std::vector<int64_t> times;
    std::vector<Arc> arcs;
    std::vector<int32_t> lastTasks;  // local tasks without a successor inside the block
};

Block blockOf(const Prepared& p, const Line& line, int64_t first, int64_t last) {
    Block block;
    std::vector<int32_t> local(p.n, -1);
    for (int32_t j = 0; j < p.n; ++j) {
        if (line.station[j] >= first && line.station[j] <= last) {
            local[j] = static_cast<int32_t>(block.tasks.size());
            block.tasks.push_back(j);
            block.times.push_back(p.t[j]);
        }
    }
    for (const int32_t j : block.tasks) {
        bool hasSuccessor = false;
        for (int32_t e = p.succStart[j]; e < p.succStart[j + 1]; ++e) {
            const int32_t s = p.succ[e];
            if (local[s] >= 0) {
                block.arcs.push_back({local[j], local[s]});
                hasSuccessor = true;
            }
        }
        if (!hasSuccessor) block.lastTasks.push_back(local[j]);
    }
    return block;
}

// Solves the problem of times and arcs in at most m stations of cycle time
// c; returns the count (stations of the tasks in station) or 0 when none
// was found within the budget.
int64_t solveBlock(const std::vector<int64_t>& times, const std::vector<Arc>& arcs, int64_t c, int64_t m,
                   uint64_t nodeBudget, bool reversed, uint64_t seed, std::chrono::steady_clock::time_point deadline,
                   const std::atomic<bool>* interrupt, std::vector<int64_t>& station) {
    std::vector<int64_t> sorted = times;
    if (setBound(sorted, c) > m) return 0;
    std::string error;
    const auto sub = makeProblem(times, arcs, error);
    if (!sub) return 0;
    const Prepared prepared = prepare(*sub, c, reversed, seed);
    Memo memo(prepared.words, blockMemoBytes);
    SearchLimits limits;
    limits.deadline = deadline;
    limits.interrupt = interrupt;
    limits.nodeBudget = nodeBudget;
    Search search(prepared, memo, limits);
    const int64_t found = search.run(m);
    if (search.stopped() || found < 1 || found > m) return 0;
    station = search.solution();
    if (reversed) {
        for (int64_t& s : station) s = found + 1 - s;
    }
    return found;
}

// Puts the block's tasks at their new stations (1-based within the block,
// empty ones dropped) and moves the stations after the block up by the
// stations saved. Returns the stations the block now uses.
int64_t place(const Prepared& p, Line& line, const Block& block, const std::vector<int64_t>& station, int64_t first,
              int64_t width) {
    std::vector<int64_t> renamed(static_cast<size_t>(width) + 2, 0);
    for (size_t i = 0; i < block.tasks.size(); ++i) renamed[static_cast<size_t>(station[i])] = 1;
    int64_t used = 0;
    for (int64_t& r : renamed) {
        if (r != 0) r = ++used;
    }
    const int64_t saved = width - used;
    const int64_t last = first + width - 1;
    if (saved > 0) {
        for (int32_t j = 0; j < p.n; ++j) {
            if (line.station[j] > last) line.station[j] -= saved;
        }
    }
    for (size_t i = 0; i < block.tasks.size(); ++i) {
        line.station[block.tasks[i]] = first - 1 + renamed[static_cast<size_t>(station[i])];
    }
    line.count -= saved;
    return used;
}

}  // namespace

int64_t blockWidth(const Line& line, int64_t first, int64_t stationCap, int64_t taskCap,
                   std::vector<int64_t>& tasksAt) {
    tasksAt.assign(static_cast<size_t>(line.count) + 2, 0);
    for (const int64_t s : line.station) ++tasksAt[static_cast<size_t>(s)];
    int64_t width = 0;
    int64_t tasks = 0;
    while (first + width <= line.count && width < stationCap &&
           (width < 2 || tasks + tasksAt[static_cast<size_t>(first + width)] <= taskCap)) {
        tasks += tasksAt[static_cast<size_t>(first + width)];
        ++width;
    }
    return width;
}

BlockOutcome repairBlock(const Prepared& p, Line& line, int64_t first, int64_t width, uint64_t nodeBudget,
                         bool reversedSearch, std::chrono::steady_clock::time_point deadline,
                         const std::atomic<bool>* interrupt) {
    if (width < 2 || first < 1 || first + width - 1 > line.count) return BlockOutcome::Unchanged;
    const int64_t last = first + width - 1;
    Block block = blockOf(p, line, first, last);
    const uint64_t seed = static_cast<uint64_t>(first) * seedMix + static_cast<uint64_t>(width);
    std::vector<int64_t> station;
    if (solveBlock(block.times, block.arcs, p.c, width - 1, nodeBudget, reversedSearch, seed, deadline, interrupt,
                   station) > 0) {
        place(p, line, block, station, first, width);
        return BlockOutcome::Shorter;
    }
    int64_t lastLoad = 0;
    for (size_t i = 0; i < block.tasks.size(); ++i) {
        if (line.station[block.tasks[i]] == last) lastLoad += block.times[i];
    }
    if (lastLoad == 0 || timeIsUp(deadline, interrupt)) return BlockOutcome::Unchanged;
    // The sink: after every task of the block, leaving at most keeps[k] beside it.
    const int32_t sink = static_cast<int32_t>(block.tasks.size());
    std::vector<Arc> arcs = block.arcs;
    for (const int32_t j : block.lastTasks) arcs.push_back({j, sink});
    // A last station of at most half its load first, then of one unit less.
    const int64_t keeps[2] = {lastLoad / 2, lastLoad - 1};
    int64_t found = 0;
    for (int k = 0; k < 2 && found == 0; ++k) {
        if (k == 1 && keeps[1] == keeps[0]) break;  // the same question twice
        std::vector<int64_t> times = block.times;
        times.push_back(p.c - keeps[k]);
        found = solveBlock(times, arcs, p.c, width, nodeBudget, reversedSearch, seed, deadline, interrupt, station);
    }
    if (found == 0) return BlockOutcome::Unchanged;
    station.pop_back();
    return place(p, line, block, station, first, width) < width ? BlockOutcome::Shorter : BlockOutcome::Lighter;
}

bool repairOver(const RepairOptions& options, int64_t count, int64_t target,
                std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* interrupt) {
    if (timeIsUp(deadline, interrupt)) return true;
    return count <= target + 1 && std::chrono::steady_clock::now() >= options.closeDeadline;
}

bool repairLine(const Prepared& p, Line& line, const RepairOptions& options, int64_t target,
                std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* interrupt,
                const std::function<void(const Line&)>& onShorter) {
    std::mt19937_64 rng(options.seed * seedMix + 0x7265706169ull);
    auto draw = [&](int64_t low, int64_t high) {
        return high <= low ? low : low + static_cast<int64_t>(rng() % static_cast<uint64_t>(high - low + 1));
    };
    const int64_t minStations = std::max<int64_t>(2, options.minStations);
    const int64_t maxStations = std::max(minStations, options.maxStations);
    bool improved = false;
    std::vector<int64_t> tasksAt;
    int stalled = 0;
    while (line.count > target && stalled < options.stallPasses) {
        const int64_t countBefore = line.count;
        int64_t first = draw(1, std::max<int64_t>(1, minStations / 2));
        while (first < line.count && line.count > target) {
            if (repairOver(options, line.count, target, deadline, interrupt)) return improved;
            // The block: stations from first up to the drawn station and task caps.
            const int64_t stationCap = draw(minStations, maxStations);
            const int64_t taskCap = draw(options.minTasks, options.maxTasks);
            const int64_t width = blockWidth(line, first, stationCap, taskCap, tasksAt);
            if (width < 2) break;
            const bool reversedSearch = (rng() & 1) != 0;
            const BlockOutcome outcome =
                repairBlock(p, line, first, width, options.nodeBudget, reversedSearch, deadline, interrupt);
            if (outcome == BlockOutcome::Shorter) {
                improved = true;
                if (onShorter) onShorter(line);
                continue;  // the same start again, with the stations now there
            }
            if (first + width - 1 >= line.count) break;
            first += std::max<int64_t>(1, draw(width / 3, 2 * width / 3));
        }
        stalled = line.count < countBefore ? 0 : stalled + 1;
    }
    return improved;
}

bool repairBothWays(const Prepared& forward, const Prepared& backward, Line& line, bool& isBackward,
                    const RepairOptions& options, int64_t target, std::chrono::steady_clock::time_point deadline,
                    const std::atomic<bool>* interrupt,
                    const std::function<void(const Line&, bool isBackward)>& onShorter) {
    bool improved = false;
    int idleTurns = 0;
    RepairOptions turn = options;
    for (uint64_t k = 0;
         idleTurns < 2 && line.count > target && !repairOver(options, line.count, target, deadline, interrupt); ++k) {
        turn.seed = options.seed * seedMix + k;
        const bool shorter = repairLine(isBackward ? backward : forward, line, turn, target, deadline, interrupt,
                                        [&](const Line& l) {
                                            if (onShorter) onShorter(l, isBackward);
                                        });
        improved = improved || shorter;
        idleTurns = shorter ? 0 : idleTurns + 1;
        if (line.count <= target || repairOver(options, line.count, target, deadline, interrupt)) break;
        for (int64_t& s : line.station) s = line.count + 1 - s;
        isBackward = !isBackward;
    }
    return improved;
}

}  // namespace karven
