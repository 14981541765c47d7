#include "karven/type2.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <queue>
#include <set>
#include <stop_token>
#include <thread>
#include <utility>

#include "karven/memoryBudget.h"
#include "karven/problem.h"
#include "karven/uline.h"

namespace karven {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The largest station time of a line of count stations.
int64_t largestLoad(const Problem& problem, const std::vector<int64_t>& station, int64_t count) {
    std::vector<int64_t> load(static_cast<size_t>(count) + 1, 0);
    for (int32_t j = 0; j < problem.n; ++j) load[static_cast<size_t>(station[j])] += problem.times[j];
    return *std::max_element(load.begin(), load.end());
}

// A topological order that takes, of the tasks whose predecessors are all
// placed, the one of the largest key, then the lowest number.
std::vector<int32_t> orderByKey(const Problem& problem, const std::vector<int64_t>& key) {
    std::vector<size_t> waiting(static_cast<size_t>(problem.n));
    const auto after = [&key](int32_t a, int32_t b) { return key[a] != key[b] ? key[a] < key[b] : a > b; };
    std::priority_queue<int32_t, std::vector<int32_t>, decltype(after)> ready(after);
    for (int32_t j = 0; j < problem.n; ++j) {
        waiting[j] = problem.pred[j].size();
        if (waiting[j] == 0) ready.push(j);
    }
    std::vector<int32_t> order;
    order.reserve(static_cast<size_t>(problem.n));
    while (!ready.empty()) {
        const int32_t j = ready.top();
        ready.pop();
        order.push_back(j);
        for (const int32_t s : problem.succ[j]) {
            if (--waiting[s] == 0) ready.push(s);
        }
    }
    return order;
}

// The pieces of the greedy cut of order at cycle time c (at least the longest time).
int64_t piecesAt(const Problem& problem, const std::vector<int32_t>& order, int64_t c) {
    int64_t pieces = 1;
    int64_t load = 0;
    for (const int32_t j : order) {
        const int64_t t = problem.times[j];
        if (load > c - t) {
            ++pieces;
            load = t;
        } else {
            load += t;
        }
    }
    return pieces;
}

// The line of the greedy cut of order at cycle time c.
CycleLine cutAt(const Problem& problem, const std::vector<int32_t>& order, int64_t c) {
    CycleLine line;
    line.station.assign(static_cast<size_t>(problem.n), 0);
    line.count = 1;
    int64_t load = 0;
    for (const int32_t j : order) {
        const int64_t t = problem.times[j];
        if (load > c - t) {
            ++line.count;
            load = t;
        } else {
            load += t;
        }
        line.station[j] = line.count;
        line.cycleTime = std::max(line.cycleTime, load);
    }
    return line;
}

// Copies a set flag onto another while it lives, so that a solve that
// watches the second also stops when the first is set (polled every few
// milliseconds; nothing runs without a flag to copy).
class FlagRelay {
public:
    FlagRelay(const std::atomic<bool>* from, std::atomic<bool>& to) {
        if (from == nullptr) return;
        thread_ = std::jthread([this, from, &to](std::stop_token token) {
            std::unique_lock<std::mutex> lock(mutex_);
            while (!token.stop_requested()) {
                if (from->load(std::memory_order_relaxed)) to.store(true, std::memory_order_relaxed);
                wake_.wait_for(lock, token, std::chrono::milliseconds(5), [] { return false; });
            }
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::jthread thread_;  // last, so that it is stopped and joined first
};

// The probes a bisection of cycle times lo..hi (lo <= hi) still needs.
double probesLeft(int64_t lo, int64_t hi) {
    return std::max(1.0, std::ceil(std::log2(static_cast<double>(hi - lo) + 2)));
}

}  // namespace

int64_t cycleTimeLowerBound(const Problem& problem, int64_t stations) {
    int64_t bound = std::max<int64_t>({1, problem.tmax, problem.tsum / stations + (problem.tsum % stations != 0)});
    const int64_t n = problem.n;
    if (stations >= n) return bound;
    std::vector<int64_t> sorted = problem.times;
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    // prefix[i]: the i longest times together
    std::vector<int64_t> prefix(static_cast<size_t>(n) + 1, 0);
    for (int64_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + sorted[i];
    for (int64_t k = 1; k <= (n - 1) / stations; ++k) {
        // the k + 1 shortest of the k M + 1 longest: positions k M - k .. k M
        const int64_t last = k * stations;
        bound = std::max(bound, prefix[last + 1] - prefix[last - k]);
    }
    return bound;
}

CycleLine sequenceLine(const Problem& problem, int64_t stations) {
    CycleLine best;
    if (problem.n == 0) return best;
    const int64_t low = cycleTimeLowerBound(problem, stations);
    std::vector<int64_t> tail(static_cast<size_t>(problem.n), 0);  // the longest path time from a task to the end
    for (auto it = problem.topoOrder.rbegin(); it != problem.topoOrder.rend(); ++it) {
        int64_t longest = 0;
        for (const int32_t s : problem.succ[*it]) longest = std::max(longest, tail[s]);
        tail[*it] = problem.times[*it] + longest;
    }
    const std::vector<int64_t> keys[] = {std::vector<int64_t>(static_cast<size_t>(problem.n), 0), problem.times, tail};
    for (const std::vector<int64_t>& key : keys) {
        const std::vector<int32_t> order = orderByKey(problem, key);
        // The least c of at most `stations` pieces; c = tsum gives one piece.
        int64_t lo = low;
        int64_t hi = std::max(low, problem.tsum);
        if (best.count > 0) hi = std::min(hi, best.cycleTime);
        if (piecesAt(problem, order, hi) > stations) continue;  // no better than the best
        while (lo < hi) {
            const int64_t mid = lo + (hi - lo) / 2;
            if (piecesAt(problem, order, mid) <= stations) hi = mid;
            else lo = mid + 1;
        }
        CycleLine line = cutAt(problem, order, hi);
        if (best.count == 0 || line.cycleTime < best.cycleTime) best = std::move(line);
    }
    return best;
}

void spreadLine(const Problem& problem, CycleLine& line, int64_t target) {
    const size_t count = static_cast<size_t>(line.count);
    if (line.count >= target) return;
    std::vector<std::vector<int32_t>> tasks(count + 1);
    std::vector<int64_t> load(count + 1, 0);
    for (const int32_t j : problem.topoOrder) {
        tasks[static_cast<size_t>(line.station[j])].push_back(j);
        load[static_cast<size_t>(line.station[j])] += problem.times[j];
    }
    // One more piece at a time to the station of the largest load per piece
    // that still has a task per piece to spare.
    std::vector<int64_t> pieces(count + 1, 1);
    const auto lighter = [&](size_t a, size_t b) {
        // load[a] / pieces[a] < load[b] / pieces[b], in 128 bits; ties by station number
        const __int128 left = static_cast<__int128>(load[a]) * pieces[b];
        const __int128 right = static_cast<__int128>(load[b]) * pieces[a];
        return left != right ? left < right : a > b;
    };
    std::priority_queue<size_t, std::vector<size_t>, decltype(lighter)> fullest(lighter);
    for (size_t s = 1; s <= count; ++s) {
        if (tasks[s].size() > 1) fullest.push(s);
    }
    for (int64_t needed = target - line.count; needed > 0 && !fullest.empty(); --needed) {
        const size_t s = fullest.top();
        fullest.pop();
        ++pieces[s];
        if (static_cast<int64_t>(tasks[s].size()) > pieces[s]) fullest.push(s);
    }
    // Renumber: the pieces of a station in the order of its tasks, in place of it.
    int64_t next = 0;
    for (size_t s = 1; s <= count; ++s) {
        const std::vector<int32_t>& list = tasks[s];
        int64_t remaining = load[s];
        size_t at = 0;
        for (int64_t left = pieces[s]; left >= 1; --left) {
            ++next;
            const int64_t goal = remaining / left + (remaining % left != 0);
            int64_t piece = 0;
            do {
                piece += problem.times[list[at]];
                line.station[list[at]] = next;
                ++at;
            } while (at < list.size() &&
                     (left == 1 || (list.size() - at > static_cast<size_t>(left - 1) &&
                                    piece + problem.times[list[at]] <= goal)));
            remaining -= piece;
        }
    }
    line.count = next;
    line.cycleTime = largestLoad(problem, line.station, line.count);
}

SolveResult solveStations(const Problem& problem, int64_t stations, const SolveOptions& options) {
    const Clock::time_point start = Clock::now();
    SolveResult result;
    result.threads = std::max(1, options.threads);
    // one budget for every decision, chosen once
    const MemoryChoice memory = memoryBudgetOf(options.memoryBytes);
    result.memoryBytes = memory.bytes;
    result.memorySource = memorySourceName(memory.source);
    if (stations < 1) {
        result.error = "the station count must be at least 1";
        return result;
    }
    const int64_t n = problem.n;
    Clock::time_point deadline = Clock::time_point::max();
    if (options.timeLimit > 0) {
        deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.timeLimit));
    }

    // The bounds of the cycle time; upper 0 while no line is known.
    int64_t lower = std::max<int64_t>(1, cycleTimeLowerBound(problem, std::max<int64_t>(stations, 1)));
    int64_t upper = 0;
    CycleLine best;
    const auto event = [&]() {
        BoundEvent e{secondsSince(start), lower, upper, result.nodes, "type-2"};
        result.history.push_back(e);
        if (options.onBound) options.onBound(e);
    };
    const auto finish = [&]() {
        result.seconds = secondsSince(start);
        result.cycleTime = upper;
        result.cycleLowerBound = lower;
        result.lowerBound = lower;
        result.upperBound = upper;
        result.stations = best.count;
        result.assignment = std::move(best.station);
        if (options.uLine) {
            result.exitLeg = std::move(best.exitLeg);
            result.exitLeg.resize(result.assignment.size(), 0);
        }
        result.status = upper > 0 && lower >= upper ? Status::Optimal : Status::Feasible;
        result.timedOut = lower < upper;
        return result;
    };

    // Each task a station of its own in a topological order, so c = tmax; an
    // empty problem needs no station and is given the least cycle time, 1.
    if (stations >= n) {
        best.station.assign(static_cast<size_t>(n), 0);
        for (int64_t k = 0; k < n; ++k) best.station[problem.topoOrder[k]] = k + 1;
        best.count = n;
        upper = lower;
        event();
        return finish();
    }

    // A line to start from, spread over every station: splitting may lower its cycle time.
    const auto adopt = [&](CycleLine line) {
        if (options.uLine) {
            // a U-line (a straight one has every task on the entry leg)
            ULine u{std::move(line.station), std::move(line.exitLeg), line.count};
            spreadULine(problem, u, stations);
            const int64_t largest = largestLoad(problem, u.station, u.count);
            line = CycleLine{std::move(u.station), u.count, largest, std::move(u.exitLeg)};
        } else {
            spreadLine(problem, line, stations);
        }
        line.cycleTime = std::max<int64_t>(1, line.cycleTime);  // zero times still need a cycle time
        if (upper == 0 || line.cycleTime < upper) {
            upper = line.cycleTime;
            best = std::move(line);
            return true;
        }
        return false;
    };
    const Clock::time_point heuristicStart = Clock::now();
    adopt(sequenceLine(problem, stations));
    result.heuristicSeconds += secondsSince(heuristicStart);
    event();

    // The decisions. stop is set by the decision's own line of at most
    // `stations` stations, and by the caller's interrupt through the relay.
    std::atomic<bool> stop{false};
    const FlagRelay relay(options.interrupt, stop);
    const auto interrupted = [&]() {
        return options.interrupt != nullptr && options.interrupt->load(std::memory_order_relaxed);
    };
    enum class Answer { Feasible, Infeasible, Undecided, Refused };
    const auto decide = [&](int64_t c, double seconds) {
        SolveOptions inner;
        inner.cycleTime = c;
        inner.upperBound = stations;
        inner.timeLimit = seconds;
        inner.memoryBytes = memory.bytes;
        inner.threads = options.threads;
        inner.seed = options.seed;
        inner.uLine = options.uLine;
        inner.interrupt = &stop;
        inner.onBound = [&stop, stations](const BoundEvent& e) {
            if (e.upperBound > 0 && e.upperBound <= stations) stop.store(true, std::memory_order_relaxed);
        };
        stop.store(false);
        if (interrupted()) stop.store(true);
        SolveResult decision = solve(problem, inner);
        result.nodes += decision.nodes;
        result.heuristicSeconds += decision.heuristicSeconds;
        result.rootBoundSeconds += decision.rootBoundSeconds;
        result.searchSeconds += decision.searchSeconds;
        result.threads = std::max(result.threads, decision.threads);
        if (!decision.error.empty()) return Answer::Refused;  // a cycle time beyond what solve takes
        if (decision.upperBound > 0 && decision.upperBound <= stations && !decision.assignment.empty()) {
            CycleLine line{std::move(decision.assignment), decision.upperBound, 0, std::move(decision.exitLeg)};
            line.cycleTime = largestLoad(problem, line.station, line.count);
            adopt(std::move(line));
            return Answer::Feasible;
        }
        return decision.status == Status::Infeasible ? Answer::Infeasible : Answer::Undecided;
    };

    std::set<int64_t> cut;  // cycle times whose decision was stopped before it was answered
    int64_t hint = options.cycleTime;
    while (lower < upper && !interrupted()) {
        double seconds = 0;  // no limit
        const int64_t hi = upper - 1;
        int64_t c = 0;
        // The longest run of lower..hi without a cut cycle time, the higher one of equal runs.
        int64_t runLow = 0;
        int64_t runHigh = -1;
        int64_t from = lower;
        for (auto it = cut.lower_bound(lower);; ++it) {
            const int64_t to = it == cut.end() || *it > hi ? hi : *it - 1;
            if (to >= from && to - from >= runHigh - runLow) {
                runLow = from;
                runHigh = to;
            }
            if (it == cut.end() || *it > hi) break;
            from = *it + 1;
        }
        const bool retry = runHigh < runLow;
        if (hint >= lower && hint <= hi && !cut.contains(hint)) {
            c = hint;
        } else if (!retry) {
            c = runLow + (runHigh - runLow) / 2;
        } else {
            c = lower + (hi - lower) / 2;
            c = *cut.lower_bound(c);
        }
        hint = 0;
        if (deadline != Clock::time_point::max()) {
            const double remaining = std::chrono::duration<double>(deadline - Clock::now()).count();
            if (remaining <= 0.001) break;
            seconds = retry ? remaining : remaining / probesLeft(lower, hi);
        }
        switch (decide(c, seconds)) {
            case Answer::Feasible:
                cut.erase(cut.lower_bound(upper), cut.end());
                event();
                break;
            case Answer::Infeasible:
                lower = c + 1;
                event();
                break;
            case Answer::Undecided: cut.insert(c); break;
            case Answer::Refused: return finish();
        }
    }
    return finish();
}

}  // namespace karven
