// The block repair on several threads over one shared line.
//
// Soundness: in a valid line, the tasks of stations a..b have every
// predecessor outside them in a station before a and every successor
// outside them after b. A block re-solved alone (repairBlock, on the block
// detached from the line: its tasks in its stations, every other task at
// station 0, outside every block) and put back in place of stations
// a..b, the later stations moved up by those saved, keeps the line valid.
// Blocks held at once never overlap, and one block's new stations change
// neither the tasks nor the order of the stations of another, so every
// block put back keeps the whole line valid whatever the others do
// meanwhile. A thread that sweeps from the end takes its block in the
// reversed graph, where the stations b..a, read backwards, are a valid
// line as well; it turns the result back before it puts it in place.
//
// The shared line, the blocks held and every thread's place in its sweep
// are guarded by one mutex; a thread holds it only to pick a block, to
// copy it out and to put the result back, never while it searches.
#include "karven/sharedrepair.h"

#include <algorithm>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "karven/threadedphases.h"

namespace karven {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t seedMix = 0x9e3779b97f4a7c15ull;
// Blocks stopped by one held by another thread are taken when they still
// have this share of the smallest block; else the thread goes on past it.
constexpr int64_t shortBlockDivisor = 2;
// Where the blocks of all threads together would cover more than this share
// of the line, the threads queue behind each other: they spend larger node
// budgets on fewer blocks instead.
constexpr double crowdedShare = 0.5;
constexpr uint64_t maxBudgetFactor = 8;

bool timeIsUp(Clock::time_point deadline, const std::atomic<bool>* stop) {
    return Clock::now() >= deadline || stop->load(std::memory_order_relaxed);
}

// A thread's block and its place in its sweep, in stations of the shared
// line (from 1).
struct Mark {
    bool held = false;
    int64_t first = 0, last = 0;  // the block, while held
    int64_t anchor = 1;           // the station of the line where the thread's next block begins (its front)
};

struct Board {
    std::mutex mutex;
    std::vector<std::vector<int32_t>> stations;  // the tasks of each station, in the line's order
    std::vector<Mark> marks;                      // by thread
    uint64_t saved = 0;                           // stations saved so far, by all threads
    int64_t count() const { return static_cast<int64_t>(stations.size()); }
};

Line lineOf(const Board& board, int32_t n) {
    Line line;
    line.station.assign(static_cast<size_t>(n), 0);
    line.count = board.count();
    for (int64_t s = 0; s < line.count; ++s) {
        for (const int32_t j : board.stations[static_cast<size_t>(s)]) line.station[static_cast<size_t>(j)] = s + 1;
    }
    return line;
}

// The thread's own sizes of blocks and node budget: thread 0 those of
// options, the others in turn smaller and quicker blocks, or larger ones
// with a larger budget; all with larger budgets where the line is crowded.
RepairOptions profileOf(const RepairOptions& options, int k, int threads, int64_t count) {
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
    const double covered = static_cast<double>(threads) *
                           static_cast<double>(options.minStations + options.maxStations) / 2.0 /
                           static_cast<double>(std::max<int64_t>(1, count));
    if (covered > crowdedShare) {
        own.nodeBudget *= std::min<uint64_t>(maxBudgetFactor, static_cast<uint64_t>(covered / crowdedShare) + 1);
    }
    return own;
}

// The view of a thread: the line as it is (turned false) or read from its
// end; view station v is line station v or count + 1 - v.
int64_t lineStation(const Board& board, bool turned, int64_t v) { return turned ? board.count() + 1 - v : v; }

// The other thread holding line station s, or -1.
int heldBy(const Board& board, int self, int64_t s) {
    for (size_t k = 0; k < board.marks.size(); ++k) {
        const Mark& m = board.marks[k];
        if (static_cast<int>(k) != self && m.held && m.first <= s && s <= m.last) return static_cast<int>(k);
    }
    return -1;
}

// Picks the block of thread self from view station v on: up to stationCap
// stations and taskCap tasks, stopping before stations held by another;
// one stopped short of minWidth goes past the other's block. Returns the
// width (v set to the block's front), or 0 when the sweep reached the end
// (blocked set when it went past another's block on its way).
int64_t pickBlock(const Board& board, int self, bool turned, int64_t& v, int64_t stationCap, int64_t taskCap,
                  int64_t minWidth, bool& blocked) {
    const int64_t count = board.count();
    while (v < count) {
        int64_t width = 0;
        int64_t tasks = 0;
        int blocker = -1;
        while (v + width <= count && width < stationCap) {
            const int64_t s = lineStation(board, turned, v + width);
            blocker = heldBy(board, self, s);
            if (blocker >= 0) break;
            const int64_t here = static_cast<int64_t>(board.stations[static_cast<size_t>(s - 1)].size());
            if (width >= 2 && tasks + here > taskCap) break;
            tasks += here;
            ++width;
        }
        if (blocker < 0) return width >= 2 ? width : 0;
        if (width >= minWidth) return width;
        blocked = true;
        // Past the other's block: its far end in this view, and one on.
        const Mark& m = board.marks[static_cast<size_t>(blocker)];
        v = (turned ? count + 1 - m.first : m.last) + 1;
    }
    return 0;
}

// Puts the repaired block of thread self back: block holds its tasks at
// stations offset + 1 .. block.count of the thread's view. Moves up the
// blocks and places of the others after it by the stations saved; returns
// those.
int64_t putBack(Board& board, int self, bool turned, const Line& block, int64_t offset,
                const std::vector<int32_t>& tasks) {
    Mark& own = board.marks[static_cast<size_t>(self)];
    const int64_t width = own.last - own.first + 1;
    const int64_t used = block.count - offset;
    std::vector<std::vector<int32_t>> renewed(static_cast<size_t>(used));
    for (const int32_t j : tasks) {
        const int64_t v = block.station[static_cast<size_t>(j)] - offset;
        renewed[static_cast<size_t>(turned ? used - v : v - 1)].push_back(j);
    }
    auto at = board.stations.begin() + static_cast<std::ptrdiff_t>(own.first - 1);
    at = board.stations.erase(at, at + static_cast<std::ptrdiff_t>(width));
    board.stations.insert(at, renewed.begin(), renewed.end());
    const int64_t saved = width - used;
    const int64_t newLast = own.first + used - 1;
    for (Mark& m : board.marks) {
        if (&m == &own) continue;
        if (m.held && m.first > own.last) {
            m.first -= saved;
            m.last -= saved;
        }
        if (m.anchor > own.last) {
            m.anchor -= saved;
        } else if (m.anchor > newLast) {
            m.anchor = newLast;
        }
    }
    own.anchor = turned ? newLast : own.first;
    own.last = newLast;
    return saved;
}

}  // namespace

bool repairShared(const Prepared& forward, const Prepared& backward, Line& line, bool isBackward,
                  const RepairOptions& options, int64_t target, int threads, Clock::time_point deadline,
                  const std::atomic<bool>* interrupt, const std::function<void(const Line&)>& onShorter) {
    if (line.count <= target || line.count < 2) return false;
    const int workers = std::max(1, threads);
    const Prepared& same = isBackward ? backward : forward;
    const Prepared& other = isBackward ? forward : backward;
    const int32_t n = same.n;
    const int64_t start = line.count;
    Board board;
    board.stations.resize(static_cast<size_t>(line.count));
    for (int32_t j = 0; j < n; ++j) board.stations[static_cast<size_t>(line.station[static_cast<size_t>(j)] - 1)].push_back(j);
    board.marks.resize(static_cast<size_t>(workers));
    // The threads of each direction start spread over the line.
    for (int k = 0; k < workers; ++k) {
        const int64_t ofDirection = (workers - k % 2 + 1) / 2;
        board.marks[static_cast<size_t>(k)].anchor =
            1 + static_cast<int64_t>(k / 2) * line.count / std::max<int64_t>(1, ofDirection);
        if (k % 2 == 1) board.marks[static_cast<size_t>(k)].anchor = line.count + 1 - board.marks[static_cast<size_t>(k)].anchor;
    }
    std::atomic<bool> stop{false};
    onThreads(workers, stop, interrupt, [&](int k) {
        const RepairOptions own = profileOf(options, k, workers, start);
        std::mt19937_64 rng(options.seed * seedMix + 0x636f6f70ull + static_cast<uint64_t>(k) * 0x10001ull);
        auto draw = [&](int64_t low, int64_t high) {
            return high <= low ? low : low + static_cast<int64_t>(rng() % static_cast<uint64_t>(high - low + 1));
        };
        const int64_t minStations = std::max<int64_t>(2, own.minStations);
        const int64_t maxStations = std::max(minStations, own.maxStations);
        const int64_t minWidth = std::max<int64_t>(2, minStations / shortBlockDivisor);
        bool turned = k % 2 == 1;
        bool firstSweep = true;
        int stalled = 0;
        int idleTurns = 0;
        uint64_t turnStart = 0;
        Line detached;
        detached.station.assign(static_cast<size_t>(n), 0);
        std::vector<int32_t> tasks;
        std::unique_lock<std::mutex> lock(board.mutex);
        turnStart = board.saved;
        Mark& mark = board.marks[static_cast<size_t>(k)];
        while (idleTurns < 2 && !timeIsUp(deadline, &stop)) {
            if (board.count() <= target) {
                stop.store(true, std::memory_order_relaxed);
                break;
            }
            // A sweep: from the thread's place on the first one, else from
            // near the front of its view.
            const uint64_t sweepStart = board.saved;
            int64_t v = lineStation(board, turned, mark.anchor);
            if (!firstSweep) v = draw(1, std::max<int64_t>(1, minStations / 2));
            firstSweep = false;
            int64_t blocks = 0;
            bool blocked = false;
            while (!timeIsUp(deadline, &stop) && board.count() > target) {
                const int64_t stationCap = draw(minStations, maxStations);
                const int64_t taskCap = draw(own.minTasks, own.maxTasks);
                const int64_t width = pickBlock(board, k, turned, v, stationCap, taskCap, minWidth, blocked);
                if (width == 0) break;
                ++blocks;
                const int64_t a = lineStation(board, turned, turned ? v + width - 1 : v);
                mark.held = true;
                mark.first = a;
                mark.last = a + width - 1;
                mark.anchor = lineStation(board, turned, v);
                tasks.clear();
                for (int64_t s = mark.first; s <= mark.last; ++s) {
                    for (const int32_t j : board.stations[static_cast<size_t>(s - 1)]) {
                        tasks.push_back(j);
                        detached.station[static_cast<size_t>(j)] = v - 1 + (turned ? mark.last - s + 1 : s - mark.first + 1);
                    }
                }
                // The block where it lies in the thread's view (its place
                // seeds the block's searches, as on a single thread).
                const int64_t front = v;
                detached.count = front + width - 1;
                const bool reversedSearch = (rng() & 1) != 0;
                lock.unlock();
                const BlockOutcome outcome = repairBlock(turned ? other : same, detached, front, width, own.nodeBudget,
                                                         reversedSearch, deadline, &stop);
                lock.lock();
                int64_t saved = 0;
                if (outcome != BlockOutcome::Unchanged) saved = putBack(board, k, turned, detached, front - 1, tasks);
                mark.held = false;
                for (const int32_t j : tasks) detached.station[static_cast<size_t>(j)] = 0;
                v = lineStation(board, turned, mark.anchor);
                if (saved > 0) {
                    board.saved += static_cast<uint64_t>(saved);
                    if (onShorter) onShorter(lineOf(board, n));
                    continue;  // the same front again, with the stations now there
                }
                if (v + width - 1 >= board.count()) break;
                v += std::max<int64_t>(1, draw(width / 3, 2 * width / 3));
                mark.anchor = lineStation(board, turned, std::min(v, board.count()));
            }
            if (blocks == 0 && blocked) {
                // Every block of the sweep held by others: wait for them.
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                lock.lock();
                continue;
            }
            stalled = board.saved > sweepStart ? 0 : stalled + 1;
            if (stalled >= own.stallPasses) {
                // The turn ends: the other direction, from its front.
                idleTurns = board.saved > turnStart ? 0 : idleTurns + 1;
                turnStart = board.saved;
                stalled = 0;
                turned = !turned;
            }
        }
    });
    if (board.count() >= start) return false;
    line = lineOf(board, n);
    return true;
}

}  // namespace karven
