// Station-oriented construction and window re-solving.
//
// Construction: every station takes the fullest load that a bounded
// depth-first enumeration finds; the first load it meets is the greedy one
// of the priority rule, so the budget only ever improves on the greedy line.
//
// Window re-solving: the tasks of k consecutive stations form a problem of
// their own (their arcs to tasks outside lie all on one side, fixed by the
// stations around the window), so any solution of it with fewer stations,
// put in place of the window, keeps the whole line feasible.
#include "karven/heuristic.h"

#include <algorithm>
#include <iterator>
#include <numeric>
#include <random>
#include <unordered_set>

#include "karven/binpacking.h"
#include "karven/memo.h"
#include "karven/scoreOrder.h"
#include "karven/search.h"
#include "karven/stopping.h"

namespace karven {

namespace {

constexpr uint64_t windowMemoBytes = uint64_t{1} << 20;

// A load being built: tasks join it from the candidates, and the tasks they
// free (every predecessor placed) join the candidates; both in stack order.
struct LoadState {
    const Prepared& p;
    std::vector<int32_t>& openPred;
    std::vector<uint8_t>& placed;
    std::vector<int32_t> candidates;
    std::vector<int32_t> load;

    void take(int32_t j) {
        placed[j] = 1;
        load.push_back(j);
        for (int32_t e = p.succStart[j]; e < p.succStart[j + 1]; ++e) {
            if (--openPred[p.succ[e]] == 0) candidates.push_back(p.succ[e]);
        }
    }
    void putBack(int32_t j) {
        for (int32_t e = p.succStart[j + 1] - 1; e >= p.succStart[j]; --e) {
            if (openPred[p.succ[e]]++ == 0) candidates.pop_back();
        }
        placed[j] = 0;
        load.pop_back();
    }
};

// The enumeration of one station stops after budget loads, or after a
// number of steps proportional to it, whichever comes first: on very wide
// lines, where one load takes many steps, the steps bound the time.
constexpr uint64_t stepsPerLoad = 50;

// The least time of the available tasks over ranges of their ranks in score
// order (INT64_MAX where a rank holds no available task), so that the next
// task in score order that fits a given room is found in O(log n), without
// walking past the tasks too long for it: a line of n stations of one task
// each costs O(n log n), not O(n^2).
class FitTree {
public:
    explicit FitTree(int32_t n) {
        while (size_ < static_cast<size_t>(n)) size_ *= 2;
        least_.assign(2 * size_, INT64_MAX);
    }
    // Leaves first (place), then the inner nodes at once (complete): O(n).
    void place(int32_t rank, int64_t value) { least_[static_cast<size_t>(rank) + size_] = value; }
    void complete() {
        for (size_t i = size_; i-- > 1;) least_[i] = std::min(least_[2 * i], least_[2 * i + 1]);
    }
    void set(int32_t rank, int64_t value) {
        size_t i = static_cast<size_t>(rank) + size_;
        least_[i] = value;
        for (i >>= 1; i > 0; i >>= 1) least_[i] = std::min(least_[2 * i], least_[2 * i + 1]);
    }
    // The least rank from `from` on whose value is at most room, or -1.
    int64_t first(int64_t from, int64_t room) const {
        if (from >= static_cast<int64_t>(size_)) return -1;
        size_t i = static_cast<size_t>(from) + size_;
        while (least_[i] > room) {
            while ((i & 1) != 0) i >>= 1;  // up while a right child
            if (i == 0) return -1;         // passed the root: nothing to the right
            ++i;
        }
        while (i < size_) {
            i *= 2;
            if (least_[i] > room) ++i;
        }
        return static_cast<int64_t>(i - size_);
    }

private:
    size_t size_ = 1;
    std::vector<int64_t> least_;
};

// The enumeration of one station, without recursion (a load may hold every
// task of the line): positions 0..n-1 are the ranks of the available tasks
// in score order, held in the tree; n + i is candidates[i], a task that the
// load itself freed, in the order they were freed. Depth first: each frame
// tries the tasks from its position on that fit, and every frame, once
// done, is a load (the fullest one is kept).
struct LoadBuilder : LoadState {
    const FitTree& available;
    const std::vector<int32_t>& byRank;
    std::vector<int32_t> bestLoad;
    int64_t bestTime = -1;
    uint64_t leaves = 0;
    uint64_t budget = 0;
    uint64_t steps = 0;

    struct Frame {
        int64_t next;  // the position to try next
        int64_t time;  // of the load
        int32_t task;  // the task taken to enter the frame, -1 at the root
    };
    std::vector<Frame> frames;

    int64_t nextFit(int64_t from, int64_t room) const {
        const int64_t n = p.n;
        if (from < n) {
            const int64_t rank = available.first(from, room);
            if (rank >= 0 && rank < n) return rank;
            from = n;
        }
        for (size_t i = static_cast<size_t>(from - n); i < candidates.size(); ++i) {
            if (p.t[candidates[i]] <= room) return n + static_cast<int64_t>(i);
        }
        return -1;
    }

    // Stops once the budget is spent or a full load is found.
    void build() {
        const int64_t n = p.n;
        frames.clear();
        frames.push_back({0, 0, -1});
        while (!frames.empty()) {
            Frame& f = frames.back();
            const int64_t at = nextFit(f.next, p.c - f.time);
            if (at >= 0) {
                if (++steps >= budget * stepsPerLoad && bestTime >= 0) break;
                const int32_t j = at < n ? byRank[at] : candidates[at - n];
                f.next = at + 1;
                const int64_t time = f.time + p.t[j];
                take(j);
                frames.push_back({at + 1, time, j});
                continue;
            }
            ++leaves;
            if (f.time > bestTime) {
                bestTime = f.time;
                bestLoad = load;
            }
            const int32_t j = f.task;
            frames.pop_back();
            if (j >= 0) putBack(j);
            if (bestTime >= p.c || leaves >= budget) break;
        }
        for (; !frames.empty(); frames.pop_back()) {
            if (frames.back().task >= 0) putBack(frames.back().task);
        }
    }
};

}  // namespace

std::vector<double> priorityScores(const Prepared& p, int rule, uint64_t seed) {
    const int32_t n = p.n;
    std::vector<std::vector<double>> base(4, std::vector<double>(n, 0));
    for (int32_t j = 0; j < n; ++j) {
        base[0][j] = static_cast<double>(p.t[j]);
        double weight = static_cast<double>(p.t[j]);
        double count = 0;
        if (p.hasClosure) {
            const uint64_t* row = p.succRow(j);
            for (int32_t w = 0; w < p.words; ++w) {
                uint64_t bits = row[w];
                count += __builtin_popcountll(bits);
                while (bits != 0) {
                    weight += static_cast<double>(p.t[w * 64 + __builtin_ctzll(bits)]);
                    bits &= bits - 1;
                }
            }
        } else {
            count = p.succStart[j + 1] - p.succStart[j];
            weight += static_cast<double>(p.tail[j]) * static_cast<double>(p.c);
        }
        base[1][j] = weight;
        base[2][j] = count;
        base[3][j] = static_cast<double>(p.tail[j]) + static_cast<double>(p.t[j]) / (2.0 * static_cast<double>(p.c));
    }
    for (auto& values : base) {
        const double top = std::max(1e-12, *std::max_element(values.begin(), values.end()));
        for (double& v : values) v /= top;
    }
    if (rule < 4) {
        // ties go to the longer task, then to the more constrained one
        std::vector<double> score = base[rule];
        for (int32_t j = 0; j < n; ++j) score[j] += 1e-6 * base[0][j] + 1e-9 * base[3][j];
        return score;
    }
    std::mt19937_64 rng(seed * 0x9e3779b97f4a7c15ull + static_cast<uint64_t>(rule));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    double weights[4];
    for (double& w : weights) w = unit(rng);
    const double noise = 0.05 + 0.2 * unit(rng);
    std::vector<double> score(n);
    for (int32_t j = 0; j < n; ++j) {
        double value = 0;
        for (int r = 0; r < 4; ++r) value += weights[r] * base[r][j];
        score[j] = value * (1.0 + noise * (unit(rng) - 0.5));
    }
    return score;
}

Line constructLine(const Prepared& p, const std::vector<double>& score, uint64_t loadBudget,
                   std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* interrupt) {
    const int32_t n = p.n;
    std::vector<int32_t> openPred(n);
    std::vector<uint8_t> placed(n, 0);
    for (int32_t j = 0; j < n; ++j) openPred[j] = p.predStart[j + 1] - p.predStart[j];
    // The tasks by score, highest first, ties by number.
    const std::vector<int32_t> byRank = tasksByScore(score);
    std::vector<int32_t> rank(n);
    for (int32_t r = 0; r < n; ++r) rank[byRank[r]] = r;
    FitTree available(n);
    for (int32_t j = 0; j < n; ++j) {
        if (openPred[j] == 0) available.place(rank[j], p.t[j]);
    }
    available.complete();
    LoadBuilder builder{{p, openPred, placed, {}, {}}, available, byRank, {}, -1, 0, loadBudget, 0, {}};
    Line line;
    line.station.assign(n, 0);
    int32_t placedCount = 0;
    while (placedCount < n) {
        if ((line.count & 15) == 15 && timeIsUp(deadline, interrupt)) return Line{};
        builder.candidates.clear();
        builder.load.clear();
        builder.bestLoad.clear();
        builder.bestTime = -1;
        builder.leaves = 0;
        builder.steps = 0;
        builder.build();
        ++line.count;
        // Place the best load for good; the tasks it frees become available.
        for (const int32_t j : builder.bestLoad) {
            placed[j] = 1;
            line.station[j] = line.count;
            ++placedCount;
            available.set(rank[j], INT64_MAX);
        }
        for (const int32_t j : builder.bestLoad) {
            for (int32_t e = p.succStart[j]; e < p.succStart[j + 1]; ++e) {
                const int32_t k = p.succ[e];
                if (--openPred[k] == 0 && !placed[k]) available.set(rank[k], p.t[k]);
            }
        }
    }
    return line;
}

namespace {

// A partial line of the beam: the tasks placed, station by station.
struct BeamState {
    std::vector<int64_t> station;   // 0 while unplaced
    std::vector<int32_t> openPred;
    int64_t placedTime = 0;
    int32_t placedCount = 0;
    uint64_t hash = 0;
    int64_t bound = 0;              // of the tasks not placed, when the beam is guided
};

// Collects up to branch distinct fullest loads from the available tasks of state.
struct LoadCollector : LoadState {
    std::vector<std::pair<int64_t, std::vector<int32_t>>> best;  // (time, tasks), fullest first
    size_t branch = 0;
    uint64_t leaves = 0;
    uint64_t budget = 0;
    uint64_t steps = 0;

    struct Frame {
        size_t next;         // the candidate to try next
        int64_t time;        // of the load
        int64_t minSkipped;  // the shortest candidate left out so far
        int32_t task;        // the task taken to enter the frame, -1 at the root
    };
    std::vector<Frame> frames;

    // Depth first without recursion (a load may hold every task): a frame,
    // once done, is a load when nothing left out fits beside it.
    void build() {
        frames.clear();
        frames.push_back({0, 0, INT64_MAX, -1});
        while (!frames.empty()) {
            Frame& f = frames.back();
            if (f.next < candidates.size()) {
                if (++steps >= budget * stepsPerLoad && !best.empty()) break;
                const int32_t j = candidates[f.next++];
                const int64_t skipped = f.minSkipped;
                f.minSkipped = std::min(f.minSkipped, p.t[j]);
                if (f.time + p.t[j] <= p.c) {
                    const int64_t time = f.time + p.t[j];
                    take(j);
                    frames.push_back({f.next, time, skipped, j});
                }
                continue;
            }
            bool goOn = true;
            if (f.minSkipped > p.c - f.time && !load.empty()) {
                ++leaves;
                if (best.size() < branch || f.time > best.back().first) {
                    // after the loads at least as full: the order of a stable sort
                    const auto at = std::upper_bound(best.begin(), best.end(), f.time,
                                                     [](int64_t time, const auto& b) { return time > b.first; });
                    best.emplace(at, f.time, load);
                    if (best.size() > branch) best.pop_back();
                }
                goOn = leaves < budget;
            }
            const int32_t j = f.task;
            frames.pop_back();
            if (j >= 0) putBack(j);
            if (!goOn) break;
        }
        for (; !frames.empty(); frames.pop_back()) {
            if (frames.back().task >= 0) putBack(frames.back().task);
        }
    }
};

}  // namespace

RemainingBound capacityRemainingBound(const Prepared& p) {
    return [&p, times = std::vector<int64_t>()](const std::vector<int64_t>& station) mutable {
        times.clear();
        for (const int32_t j : p.byTimeDesc) {
            if (station[j] == 0) times.push_back(p.t[j]);
        }
        return times.empty() ? int64_t{0} : martelloTothBound(times.data(), static_cast<int64_t>(times.size()), p.c);
    };
}

// The children of a level are kept as their parent and load until the
// level's best are chosen; only those are then written out, into states
// whose vectors are reused from level to level (a wide beam makes some
// width * branch children a level, of which it keeps width).
Line beamLine(const Prepared& p, const std::vector<double>& score, int width, int branch, uint64_t loadBudget,
              std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* interrupt,
              const RemainingBound& guide) {
    const int32_t n = p.n;
    struct Child {
        size_t parent;
        size_t start, end;  // its load in loads
        int64_t placedTime;
        int32_t placedCount;
        uint64_t hash;
        int64_t bound;
    };
    std::vector<BeamState> beam(1), kept;
    size_t beamSize = 1;
    beam[0].station.assign(n, 0);
    beam[0].openPred.resize(n);
    for (int32_t j = 0; j < n; ++j) beam[0].openPred[j] = p.predStart[j + 1] - p.predStart[j];
    std::vector<uint8_t> placed(n, 0);
    std::vector<int32_t> openPred(n);
    std::vector<Child> children;
    std::vector<int32_t> loads;
    std::vector<int64_t> probe;
    std::unordered_set<uint64_t> seen;
    LoadCollector collector{{p, openPred, placed, {}, {}}, {}, static_cast<size_t>(branch), 0, loadBudget, 0, {}};
    int64_t level = 0;
    while (true) {
        ++level;
        children.clear();
        loads.clear();
        for (size_t i = 0; i < beamSize; ++i) {
            const BeamState& state = beam[i];
            if (timeIsUp(deadline, interrupt)) return Line{};  // a state costs O(n log n)
            for (int32_t j = 0; j < n; ++j) placed[j] = state.station[j] != 0;
            std::copy(state.openPred.begin(), state.openPred.end(), openPred.begin());
            collector.candidates.clear();
            collector.load.clear();
            collector.best.clear();
            collector.leaves = 0;
            collector.steps = 0;
            for (int32_t j = 0; j < n; ++j) {
                if (!placed[j] && openPred[j] == 0) collector.candidates.push_back(j);
            }
            std::sort(collector.candidates.begin(), collector.candidates.end(), [&](int32_t a, int32_t b) {
                return score[a] != score[b] ? score[a] > score[b] : a < b;
            });
            collector.build();
            for (const auto& [time, tasks] : collector.best) {
                Child child{i, loads.size(), loads.size() + tasks.size(), state.placedTime + time,
                            state.placedCount + static_cast<int32_t>(tasks.size()), state.hash, 0};
                for (const int32_t j : tasks) child.hash ^= p.zobrist[j];
                loads.insert(loads.end(), tasks.begin(), tasks.end());
                if (child.placedCount == n || guide) {
                    probe = state.station;
                    for (const int32_t j : tasks) probe[j] = level;
                    if (child.placedCount == n) return Line{probe, level};
                    child.bound = guide(probe);
                }
                children.push_back(child);
            }
        }
        if (children.empty() || timeIsUp(deadline, interrupt)) return Line{};
        std::stable_sort(children.begin(), children.end(), [](const Child& a, const Child& b) {
            return a.bound != b.bound ? a.bound < b.bound : a.placedTime > b.placedTime;
        });
        size_t count = 0;
        seen.clear();
        for (const Child& child : children) {
            if (static_cast<int>(count) >= width) break;
            if (!seen.insert(child.hash).second) continue;
            if (kept.size() <= count) kept.emplace_back();
            BeamState& state = kept[count++];
            const BeamState& parent = beam[child.parent];
            state.station = parent.station;
            state.openPred = parent.openPred;
            state.placedTime = child.placedTime;
            state.placedCount = child.placedCount;
            state.hash = child.hash;
            state.bound = child.bound;
            for (size_t k = child.start; k < child.end; ++k) {
                const int32_t j = loads[k];
                state.station[j] = level;
                for (int32_t e = p.succStart[j]; e < p.succStart[j + 1]; ++e) --state.openPred[p.succ[e]];
            }
        }
        beam.swap(kept);
        beamSize = count;
    }
}

bool improveLine(const Prepared& p, Line& line, int maxWindow, uint64_t nodeBudget, int64_t target,
                 std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* interrupt) {
    bool improved = false;
    std::vector<std::vector<int32_t>> tasksOf;
    std::vector<int64_t> load;
    auto rebuild = [&]() {
        tasksOf.assign(static_cast<size_t>(line.count) + 1, {});
        load.assign(static_cast<size_t>(line.count) + 1, 0);
        for (int32_t j = 0; j < p.n; ++j) {
            tasksOf[line.station[j]].push_back(j);
            load[line.station[j]] += p.t[j];
        }
    };
    rebuild();
    std::vector<int32_t> local(p.n, -1);
    // Re-solves stations a..a+k-1 in k-1 stations; true when it worked.
    auto tryWindow = [&](int64_t a, int64_t k) {
        std::vector<int32_t> window;
        std::vector<int64_t> times;
        for (int64_t s = a; s < a + k; ++s) {
            for (const int32_t j : tasksOf[s]) {
                local[j] = static_cast<int32_t>(window.size());
                window.push_back(j);
                times.push_back(p.t[j]);
            }
        }
        std::vector<Arc> arcs;
        for (const int32_t j : window) {
            for (int32_t e = p.succStart[j]; e < p.succStart[j + 1]; ++e) {
                const int32_t s = p.succ[e];
                if (local[s] >= 0) arcs.push_back({local[j], local[s]});
            }
        }
        for (const int32_t j : window) local[j] = -1;
        std::vector<int64_t> sorted = times;
        if (setBound(sorted, p.c) > k - 1) return false;
        std::string error;
        auto sub = makeProblem(times, arcs, error);
        if (!sub) return false;
        const Prepared subPrepared = prepare(*sub, p.c, false, static_cast<uint64_t>(a * 31 + k));
        Memo memo(subPrepared.words, windowMemoBytes);
        SearchLimits limits;
        limits.deadline = deadline;
        limits.interrupt = interrupt;
        limits.nodeBudget = nodeBudget;
        Search search(subPrepared, memo, limits);
        const int64_t result = search.run(k - 1);
        if (search.stopped() || result < 1 || result > k - 1) return false;
        const int64_t saved = k - result;
        for (size_t i = 0; i < window.size(); ++i) line.station[window[i]] = a - 1 + search.solution()[i];
        for (int32_t j = 0; j < p.n; ++j) {
            if (line.station[j] >= a + k && local[j] < 0) line.station[j] -= saved;
        }
        line.count -= saved;
        rebuild();
        return true;
    };
    bool changed = true;
    while (changed && line.count > target) {
        changed = false;
        for (int64_t a = 1; a < line.count && line.count > target; ++a) {
            if (timeIsUp(deadline, interrupt)) {
                return improved;
            }
            // The shortest window from a with a whole station of idle time, then two wider ones.
            int64_t idle = 0;
            int64_t k = 0;
            while (a + k <= line.count && idle < p.c && k < maxWindow) {
                idle += p.c - load[a + k];
                ++k;
            }
            if (idle < p.c) continue;
            for (const int64_t extra : {int64_t{0}, int64_t{2}, int64_t{5}}) {
                const int64_t width = std::max<int64_t>(2, k + extra);
                if (a + width - 1 > line.count || width > maxWindow) break;
                if (tryWindow(a, width)) {
                    changed = true;
                    improved = true;
                    break;
                }
            }
        }
    }
    return improved;
}

}  // namespace karven
