// The block repair of repair.h on several threads that share their best
// line.
//
// Soundness: every thread repairs a line of its own only by repairBlock,
// which keeps a valid line valid, and by turning it over (station s to
// count + 1 - s), which makes a valid line of one direction a valid line of
// the other. A thread takes over only the best line, which some thread
// offered after such steps from the valid start; so every line any thread
// holds, offers or returns is valid.
//
// The best line is guarded by a mutex; its count is also kept in an atomic
// so that a thread looks at it before each block without taking the lock.
// The lock is held only to copy a line in or out, never while a thread
// searches.
#include "karven/sharedrepair.h"

#include <algorithm>
#include <mutex>
#include <random>
#include <vector>

#include "karven/threadedphases.h"

namespace karven {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t seedMix = 0x9e3779b97f4a7c15ull;

Line turnedOver(const Line& line) {
    Line turned = line;
    for (int64_t& s : turned.station) s = line.count + 1 - s;
    return turned;
}

// The thread's own sizes of blocks and node budget: thread 0 those of
// options, the others in turn smaller and quicker blocks, or larger ones
// with a larger budget.
RepairOptions profileOf(const RepairOptions& options, int k) {
    RepairOptions own = options;
    if (k % 3 == 1) {
        own.minStations = std::max<int64_t>(2, options.minStations * 2 / 3);
        own.maxStations = std::max<int64_t>(own.minStations, options.maxStations * 2 / 3);
        own.minTasks = options.minTasks * 2 / 3;
        own.maxTasks = options.maxTasks * 2 / 3;
    } else if (k % 3 == 2) {
        own.minStations = options.minStations * 3 / 2;
        own.maxStations = options.maxStations * 3 / 2;
        own.minTasks = options.minTasks * 3 / 2;
        own.maxTasks = options.maxTasks * 3 / 2;
        own.nodeBudget = options.nodeBudget * 4;
    }
    return own;
}

// The best line of all threads, in the direction backward tells.
struct Best {
    std::mutex mutex;
    Line line;
    bool backward = false;
    std::atomic<int64_t> count{0};
};

}  // namespace

bool repairShared(const Prepared& forward, const Prepared& backward, Line& line, bool isBackward,
                  const RepairOptions& options, int64_t target, int threads, Clock::time_point deadline,
                  const std::atomic<bool>* interrupt, const std::function<void(const Line&)>& onShorter) {
    if (line.count <= target || line.count < 2) return false;
    const int workers = std::max(1, threads);
    const int64_t start = line.count;
    Best best;
    best.line = line;
    best.backward = isBackward;
    best.count = line.count;
    std::atomic<bool> stop{false};
    onThreads(workers, stop, interrupt, [&](int k) {
        const RepairOptions own = profileOf(options, k);
        std::mt19937_64 rng(options.seed * seedMix + 0x61646f70ull + static_cast<uint64_t>(k) * 0x10001ull);
        auto draw = [&](int64_t low, int64_t high) {
            return high <= low ? low : low + static_cast<int64_t>(rng() % static_cast<uint64_t>(high - low + 1));
        };
        const int64_t minStations = std::max<int64_t>(2, own.minStations);
        const int64_t maxStations = std::max(minStations, own.maxStations);
        // The line of this thread, the odd threads' turned over: they
        // sweep it from the other end.
        bool mineBackward = isBackward != (k % 2 == 1);
        Line mine = mineBackward == isBackward ? line : turnedOver(line);
        // Takes the best line over when it is shorter than this thread's.
        auto adopt = [&]() {
            if (best.count.load(std::memory_order_relaxed) >= mine.count) return;
            std::lock_guard<std::mutex> guard(best.mutex);
            mine = best.backward == mineBackward ? best.line : turnedOver(best.line);
        };
        // Offers this thread's line when it is the shortest so far.
        auto offer = [&]() {
            if (best.count.load(std::memory_order_relaxed) <= mine.count) return;
            std::lock_guard<std::mutex> guard(best.mutex);
            if (best.count.load(std::memory_order_relaxed) <= mine.count) return;
            best.line = mine;
            best.backward = mineBackward;
            best.count.store(mine.count, std::memory_order_relaxed);
            if (onShorter) onShorter(mineBackward == isBackward ? mine : turnedOver(mine));
            if (mine.count <= target) stop.store(true, std::memory_order_relaxed);
        };
        std::vector<int64_t> tasksAt;
        int stalled = 0;
        int idleTurns = 0;
        int64_t turnStart = mine.count;
        auto over = [&]() {
            return repairOver(own, best.count.load(std::memory_order_relaxed), target, deadline, &stop);
        };
        while (idleTurns < 2 && mine.count > target && !over()) {
            // A sweep, as repairLine's, the best line taken over before
            // each block.
            const int64_t countBefore = mine.count;
            int64_t first = draw(1, std::max<int64_t>(1, minStations / 2));
            while (first < mine.count && mine.count > target && !over()) {
                adopt();
                if (first >= mine.count) break;
                const int64_t stationCap = draw(minStations, maxStations);
                const int64_t taskCap = draw(own.minTasks, own.maxTasks);
                const int64_t width = blockWidth(mine, first, stationCap, taskCap, tasksAt);
                if (width < 2) break;
                const bool reversedSearch = (rng() & 1) != 0;
                const BlockOutcome outcome = repairBlock(mineBackward ? backward : forward, mine, first, width,
                                                         own.nodeBudget, reversedSearch, deadline, &stop);
                if (outcome == BlockOutcome::Shorter) {
                    offer();
                    continue;  // the same start again, with the stations now there
                }
                if (first + width - 1 >= mine.count) break;
                first += std::max<int64_t>(1, draw(width / 3, 2 * width / 3));
            }
            stalled = mine.count < countBefore ? 0 : stalled + 1;
            const bool persist = own.untilDeadline && best.count.load(std::memory_order_relaxed) > target + 1;
            if (!persist && stalled >= own.stallPasses) {
                // The turn ends: the line turned over, as repairBothWays does.
                idleTurns = mine.count < turnStart ? 0 : idleTurns + 1;
                turnStart = mine.count;
                stalled = 0;
                mine = turnedOver(mine);
                mineBackward = !mineBackward;
            }
        }
    });
    if (best.line.count >= start) return false;
    line = best.backward == isBackward ? best.line : turnedOver(best.line);
    return true;
}

}  // namespace karven
