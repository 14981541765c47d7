// The constructions, the beams and the block repair on several threads.
//
// Soundness of the segments: in a valid line every arc runs from a station
// to the same or a later one, so the tasks of stations a..b have all their
// predecessors outside in stations before a and all their successors
// outside after b. Any valid line of those tasks alone, in stations a..a+w-1
// with the later segments moved up, keeps the whole line valid; so do the
// segments of one round side by side, since none of them changes the order
// of another's stations. Each thread only writes its own result, which the
// calling thread merges once all have returned.
//
// The portfolio: each of its threads repairs a copy of the same valid line
// by the steps above or those of repair.cpp, each of which keeps a line
// valid, so whichever line is shortest in the end is valid too.
#include "karven/threadedphases.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "karven/problem.h"
#include "karven/stopping.h"

namespace karven {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t seedMix = 0x9e3779b97f4a7c15ull;
// How often the caller of onThreads passes an interrupt on to the workers'
// stop: the phases beside the search are nested, each level one such wait.
constexpr int64_t interruptPollMicros = 200;
// A segment of the repair holds about this many tasks at least: the blocks
// of repairLine (40 to 80 tasks) must slide a long way within it to gather
// idle time (on n = 1000 segments of 120 tasks saved fewer stations than
// those of 250 on the same threads). Threads beyond the segments repair
// the same segments with other seeds.
constexpr int64_t segmentTasks = 250;
// A round of the repair lasts this share of the time left, but at least
// minRoundSeconds per segmentTasks tasks of a segment: each round starts
// its sweeps at the front of the segment again, and a round too short for
// a whole sweep never repairs the segment's end. Then the segments are
// merged and cut anew.
constexpr double roundShare = 0.1;
constexpr double minRoundSeconds = 1.0;
// Rounds in a row without a station saved before the repair gives up.
constexpr int stallRounds = 12;
// The sweeps without a station saved after which a segment's thread ends
// its round early (its segment is unlikely to move before the cuts do).
constexpr int segmentStallPasses = 20;

// The tasks of stations first..last of line as a problem of their own, and
// their line in it (stations from 1).
struct Segment {
    int64_t first = 0, last = 0;
    std::vector<int32_t> tasks;  // the tasks of the whole line, by local number
    std::shared_ptr<const Problem> problem;
    Line line;
};

Segment segmentOf(const Prepared& p, const Line& line, int64_t first, int64_t last) {
    Segment segment;
    segment.first = first;
    segment.last = last;
    std::vector<int32_t> local(p.n, -1);
    std::vector<int64_t> times;
    for (int32_t j = 0; j < p.n; ++j) {
        if (line.station[j] >= first && line.station[j] <= last) {
            local[j] = static_cast<int32_t>(segment.tasks.size());
            segment.tasks.push_back(j);
            times.push_back(p.t[j]);
            segment.line.station.push_back(line.station[j] - first + 1);
        }
    }
    segment.line.count = last - first + 1;
    std::vector<Arc> arcs;
    for (const int32_t j : segment.tasks) {
        for (int32_t e = p.succStart[j]; e < p.succStart[j + 1]; ++e) {
            if (local[p.succ[e]] >= 0) arcs.push_back({local[j], local[p.succ[e]]});
        }
    }
    std::string error;
    segment.problem = makeProblem(std::move(times), arcs, error);
    return segment;
}

// The station ranges of one round: consecutive stations by their tasks in
// groups of about size tasks, the first cut shift tasks in; every range
// has at least two stations (a shorter one joins its neighbour), and there
// are at most `most` of them (the two adjacent ones of fewest stations join).
std::vector<std::pair<int64_t, int64_t>> cutsOf(const Line& line, int64_t size, int64_t shift, int most) {
    std::vector<int64_t> tasksAt(static_cast<size_t>(line.count) + 1, 0);
    for (const int64_t s : line.station) ++tasksAt[static_cast<size_t>(s)];
    std::vector<std::pair<int64_t, int64_t>> ranges;
    int64_t before = 0;  // tasks in the stations before s
    int64_t group = -1;
    for (int64_t s = 1; s <= line.count; ++s) {
        const int64_t g = (before + shift) / size;
        if (g != group) {
            ranges.push_back({s, s});
            group = g;
        } else {
            ranges.back().second = s;
        }
        before += tasksAt[static_cast<size_t>(s)];
    }
    std::vector<std::pair<int64_t, int64_t>> merged;
    for (const auto& range : ranges) {
        if (!merged.empty() && (range.second - range.first < 1 || merged.back().second - merged.back().first < 1)) {
            merged.back().second = range.second;
        } else {
            merged.push_back(range);
        }
    }
    while (static_cast<int>(merged.size()) > std::max(1, most)) {
        size_t join = 0;
        for (size_t k = 1; k + 1 < merged.size(); ++k) {
            if (merged[k + 1].second - merged[k].first < merged[join + 1].second - merged[join].first) join = k;
        }
        merged[join].second = merged[join + 1].second;
        merged.erase(merged.begin() + static_cast<std::ptrdiff_t>(join) + 1);
    }
    return merged;
}

}  // namespace

void onThreads(int threads, std::atomic<bool>& stop, const std::atomic<bool>* interrupt,
               const std::function<void(int)>& work) {
    // The last worker to end wakes the caller at once: the phases beside a
    // search of a tenth of a second are joined as soon as they stop.
    std::mutex lock;
    std::condition_variable ended;
    int running = threads;
    std::vector<std::thread> pool;
    pool.reserve(static_cast<size_t>(threads));
    for (int k = 0; k < threads; ++k) {
        pool.emplace_back([&, k] {
            work(k);
            std::lock_guard<std::mutex> guard(lock);
            if (--running == 0) ended.notify_one();
        });
    }
    {
        std::unique_lock<std::mutex> guard(lock);
        while (running > 0) {
            if (interrupt != nullptr && interrupt->load(std::memory_order_relaxed)) {
                stop.store(true, std::memory_order_relaxed);
            }
            ended.wait_for(guard, std::chrono::microseconds(interruptPollMicros));
        }
    }
    for (std::thread& t : pool) t.join();
}

std::vector<FoundLine> constructOnThreads(const Prepared& forward, const Prepared& backward, int rules, uint64_t seed,
                                          uint64_t loadBudget, int64_t target, int threads,
                                          Clock::time_point deadline, const std::atomic<bool>* interrupt) {
    const int jobs = 2 * rules;
    std::vector<FoundLine> found(static_cast<size_t>(jobs));
    std::atomic<int> next{0};
    std::atomic<bool> stop{false};
    onThreads(std::min(threads, jobs), stop, interrupt, [&](int) {
        for (int job = next.fetch_add(1); job < jobs && !stop.load(std::memory_order_relaxed);
             job = next.fetch_add(1)) {
            const bool isBackward = job % 2 == 1;
            const Prepared& p = isBackward ? backward : forward;
            Line line = constructLine(p, priorityScores(p, job / 2, seed), loadBudget, deadline, &stop);
            if (line.count > 0 && line.count <= target) stop.store(true, std::memory_order_relaxed);
            found[static_cast<size_t>(job)] = FoundLine{std::move(line), isBackward};
        }
    });
    std::vector<FoundLine> lines;
    for (FoundLine& f : found) {
        if (f.line.count > 0) lines.push_back(std::move(f));
    }
    return lines;
}

std::vector<FoundLine> beamOnThreads(const Prepared& forward, const Prepared& backward, int rules, uint64_t seed,
                                     int width, int maxWidth, int branch, uint64_t loadBudget, int64_t target,
                                     int threads, Clock::time_point deadline, const std::atomic<bool>* interrupt,
                                     const std::function<void(const FoundLine&)>& onShorter) {
    std::vector<FoundLine> found(static_cast<size_t>(threads));
    std::atomic<bool> stop{false};
    onThreads(threads, stop, interrupt, [&](int k) {
        const bool isBackward = k % 2 == 1;
        const Prepared& p = isBackward ? backward : forward;
        const std::vector<double> score = priorityScores(p, (k / 2) % std::max(1, rules), seed);
        FoundLine& best = found[static_cast<size_t>(k)];
        best.backward = isBackward;
        // The widest beams only on the first two threads: a beam's levels
        // hold width * branch copies of the line each.
        const int widest = k < 2 ? maxWidth : std::max(width, maxWidth / 4);
        for (int w = width; w <= widest && !timeIsUp(deadline, &stop); w *= 4) {
            Line line = beamLine(p, score, w, branch, loadBudget, deadline, &stop);
            if (line.count == 0) break;
            if (best.line.count == 0 || line.count < best.line.count) {
                best.line = std::move(line);
                if (onShorter) onShorter(best);
            }
            if (best.line.count <= target) stop.store(true, std::memory_order_relaxed);
        }
    });
    std::vector<FoundLine> lines;
    for (FoundLine& f : found) {
        if (f.line.count > 0) lines.push_back(std::move(f));
    }
    return lines;
}

bool repairOnThreads(const Prepared& p, Line& line, const RepairOptions& options, int64_t target, int threads,
                     Clock::time_point deadline, const std::atomic<bool>* interrupt,
                     const std::function<void(const Line&)>& onShorter) {
    bool improved = false;
    const int64_t size = std::max<int64_t>(segmentTasks, (p.n + threads - 1) / threads);
    const double minRound = minRoundSeconds * static_cast<double>(size) / static_cast<double>(segmentTasks);
    int idleRounds = 0;
    for (uint64_t round = 0; idleRounds < stallRounds && line.count > target && !timeIsUp(deadline, interrupt);
         ++round) {
        // The cuts move by a golden share of a segment from round to round.
        const int64_t shift = static_cast<int64_t>(static_cast<double>(size) *
                                                   std::fmod(static_cast<double>(round) * 0.6180339887, 1.0));
        const std::vector<std::pair<int64_t, int64_t>> ranges = cutsOf(line, size, shift, threads);
        const int segments = static_cast<int>(ranges.size());
        const int workers = std::max(threads, 1);
        // Thread k repairs segment k % segments; the results of a segment's
        // threads are compared after the round.
        std::vector<Segment> segment(static_cast<size_t>(segments));
        std::vector<Line> result(static_cast<size_t>(workers));
        const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
        const Clock::time_point roundEnd =
            std::min(deadline, Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                                  std::max(minRound, left * roundShare))));
        std::atomic<bool> stop{false};
        for (int s = 0; s < segments; ++s) {
            segment[static_cast<size_t>(s)] = segmentOf(p, line, ranges[static_cast<size_t>(s)].first,
                                                        ranges[static_cast<size_t>(s)].second);
        }
        onThreads(workers, stop, interrupt, [&](int k) {
            const Segment& own = segment[static_cast<size_t>(k % segments)];
            if (!own.problem) return;
            const uint64_t seed = options.seed * seedMix + round * 0x10001ull + static_cast<uint64_t>(k);
            const Prepared forward = prepare(*own.problem, p.c, false, seed);
            const Prepared backward = prepare(*own.problem, p.c, true, seed);
            std::vector<int64_t> times = forward.t;
            const int64_t bound = setBound(times, p.c);
            Line sub = own.line;
            bool isBackward = false;
            RepairOptions turn = options;
            turn.seed = seed;
            turn.stallPasses = std::min(options.stallPasses, segmentStallPasses);
            if (sub.count > bound) {
                repairBothWays(forward, backward, sub, isBackward, turn, bound, roundEnd, &stop);
            }
            if (isBackward) {
                for (int64_t& s : sub.station) s = sub.count + 1 - s;
            }
            result[static_cast<size_t>(k)] = std::move(sub);
        });
        // The shortest line of every segment, the segments one after
        // another; at equal counts the first thread's, which may have moved
        // idle time towards a cut (where the next round can use it).
        Line merged;
        merged.station.assign(static_cast<size_t>(p.n), 0);
        for (int s = 0; s < segments; ++s) {
            const Segment& own = segment[static_cast<size_t>(s)];
            const Line* best = &own.line;
            if (s < workers && result[static_cast<size_t>(s)].count > 0) best = &result[static_cast<size_t>(s)];
            for (int k = s + segments; k < workers; k += segments) {
                const Line& candidate = result[static_cast<size_t>(k)];
                if (candidate.count > 0 && candidate.count < best->count) best = &candidate;
            }
            for (size_t i = 0; i < own.tasks.size(); ++i) {
                merged.station[static_cast<size_t>(own.tasks[i])] = merged.count + best->station[i];
            }
            merged.count += best->count;
        }
        const bool shorter = merged.count < line.count;
        line = std::move(merged);
        if (shorter) {
            improved = true;
            idleRounds = 0;
            if (onShorter) onShorter(line);
        } else {
            ++idleRounds;
        }
    }
    return improved;
}

bool repairPortfolio(const Prepared& forward, const Prepared& backward, Line& line, bool& isBackward,
                     const RepairOptions& options, int64_t target, int threads,
                     Clock::time_point deadline, const std::atomic<bool>* interrupt) {
    const int segmentThreads = threads >= 4 ? threads / 2 : 0;
    const int whole = threads - segmentThreads;  // thread 0 and the other seeds on the whole line
    std::vector<FoundLine> found(static_cast<size_t>(whole) + 1);
    std::atomic<bool> stop{false};
    onThreads(segmentThreads > 0 ? whole + 1 : whole, stop, interrupt, [&](int k) {
        FoundLine& own = found[static_cast<size_t>(k)];
        own.line = line;
        own.backward = isBackward;
        if (k < whole) {
            RepairOptions turn = options;
            if (k > 0) turn.seed = options.seed * seedMix + 0x5eed0000ull + static_cast<uint64_t>(k);
            repairBothWays(forward, backward, own.line, own.backward, turn, target, deadline, &stop);
        } else {
            repairOnThreads(isBackward ? backward : forward, own.line, options, target, segmentThreads, deadline,
                            &stop);
        }
        if (own.line.count <= target) stop.store(true, std::memory_order_relaxed);
    });
    const FoundLine* best = nullptr;
    for (const FoundLine& f : found) {
        if (f.line.count > 0 && (best == nullptr || f.line.count < best->line.count)) best = &f;
    }
    if (best == nullptr || best->line.count >= line.count) return false;
    line = best->line;
    isBackward = best->backward;
    return true;
}

}  // namespace karven
