// One solve as a sequence of named phases over one state (SolveRun): the
// root bounds, the heuristic line, the window bounds, the improvement of the
// line, then the exact search for m = LB, LB + 1, ... stations until a
// solution is found (then it is optimal) or m reaches the best line (then
// that one is). Each phase reads and raises the bounds of the run through
// raiseLower and offer, which name the technique in the history; a new
// technique is a new phase or a call inside one, in a file of its own.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>

#include "karven/bestFirst.h"
#include "karven/convexlp.h"
#include "karven/deepstack.h"
#include "karven/heuristic.h"
#include "karven/memo.h"
#include "karven/memoryBudget.h"
#include "karven/parallel.h"
#include "karven/problem.h"
#include "karven/repair.h"
#include "karven/sharedrepair.h"
#include "karven/rootbound.h"
#include "karven/search.h"
#include "karven/threadedphases.h"
#include "karven/uline.h"

namespace karven {

namespace {

using Clock = std::chrono::steady_clock;

// The shares of the phases before the search are taken of the time limit,
// but of at most this many seconds (also without a limit).
constexpr double phaseReference = 60;
// The share of a time limit given to improving the heuristic line.
constexpr double improvementShare = 0.25;
constexpr int64_t maxCycleTime = INT64_MAX / 4;
constexpr uint64_t firstLineLoads = 4;             // loads enumerated per station
constexpr uint64_t constructionLoads = 2000;
constexpr int randomRules = 12;
constexpr int windowSize = 40;
constexpr uint64_t windowNodeBudget = 20000;
constexpr int restartRules = 8;
// The orders of the threads' tries, from several threads on: each thread
// starts with an order of its own, and a try seldom repeats the order of an
// earlier one. A line that must find a line of the bound's count depends on
// an order that meets it early: with 8, n=100_70 of the published set went
// unproven in three runs of 15 s at 15 threads, with 32 it was proven in
// all three, in 5 to 7 s; the hard lines that are proofs were as fast.
constexpr int parallelRestartRules = 32;
// Tables of the memory per thread, each behind a lock of its own for the
// stores. Chosen when the lookups took the locks too: with 16 the threads
// waited on each other's locks, 64 was 13 % faster at 8 threads on short
// hard lines, and a spinning lock no faster than that. Since the lookups
// take none, 4 and 16 measured no better than 64.
constexpr int memoShardsPerThread = 64;
constexpr int64_t deepStackTasks = 10000;            // longer lines: the search on a thread of a deeper stack
constexpr int beamWidth = 16;
constexpr int maxBeamWidth = 1024;
constexpr double heuristicShare = 0.15;
// Beams on at most this many threads at once: each holds its levels' copies
// of the line, and the rules beyond repeat random mixes.
constexpr int maxBeamThreads = 16;
constexpr int beamBranch = 4;
constexpr uint64_t beamLoadBudget = 300;
constexpr double firstRestartNodes = 4096;
constexpr double restartGrowth = 1.5;
// On several threads, thread t begins its tries at the sequential search's
// try parallelOffsetStep * t: the first threads restart as one thread does,
// the later ones start with larger budgets (thread 14 at 1.5^14 times the
// first). Measured on 15 threads against tries that all threads began and
// ended together: 0.79 of the wall time on the fixed set (geometric mean),
// 0.84 on 15 other n = 100 lines; steps of 4 to 8 were faster on some
// lines and far slower on others (a refutation three times slower).
constexpr int parallelOffsetStep = 2;
// The bound of the bin packings at the root has this many nodes (times
// 100 / n on larger lines: a node costs time linear in the tasks). Its
// memory, like every large table, has the share of the budget that
// memoryBudget.h gives.
constexpr double packingRootNodes = 200000;
// The share of a time limit given to the convex-column LP.
constexpr double lpShare = 0.25;
// Of it, the share when the columns are generated (too many to list).
constexpr double lpGenerationShare = 0.05;
// The block repair runs after the improvement, up to a further share of the
// limit that grows with the tasks from none at shortRepairTasks to
// maxRepairShare at fullRepairTasks. On the shorter lines it runs only
// where the line is at least two stations above the bound, for
// shortRepairShare from its own start: there the line of the heuristics is
// often too long (n=100_210: 53, the repair finds 51 in about a second),
// while at a gap of one the bound is as often the one that is off, and the
// search settles either faster alone.
constexpr double maxRepairShare = 0.45;
// On a line too long for the search beside the heuristics, while the best
// line stands two or more stations above the bound, the repair goes on
// past its share to this share of the limit. The search after it seldom
// settles anything there (on the 12 open n = 1000 lines of the sample its
// last 18 s of 60 raised one lower bound, within its first 2 s, and moved
// nothing else), while the repair still saves stations late; the search
// keeps a tenth of the limit for such a quick proof. Once the line is one
// station above the bound, the repair ends at its share and the search
// has the rest, as before.
constexpr double longRepairEnd = 0.90;
constexpr double shortRepairShare = 0.05;
constexpr int32_t shortRepairTasks = 100;
constexpr int32_t fullRepairTasks = 400;
// With a line one station above the bound, a first try of the search up to
// this share before the improvement and the repair.
constexpr double firstSearchShare = 0.15;
constexpr double finderRoundShare = 8;             // its try after a round: the budget of one try / this
constexpr uint64_t firstFinderNodes = 20000;       // the finder's try among the heuristics
constexpr uint64_t firstFinderNodesBeside = 1000;  // the same when the finder also runs beside the search
constexpr double firstFinderShare = 0.02;          // and its share of the time limit
// On two or more threads a line of at most this many tasks has the search
// start beside the heuristics (overlappedPhases). The heuristics get
// overlapHelperShare of the threads up to shortRepairTasks tasks, and a
// share that grows with the tasks to 1 - overlapHelperShare at
// fullRepairTasks, as the repair's share of the time does on one thread:
// on generated lines of 150 to 400 tasks at -j 4 the search beside found
// the optima in 0.1 to 1.9 s that took 1.3 to 7 s after the phases, but
// with a quarter of the threads the repair of a 400-task line ended a
// station longer. Longer lines give every thread to the improvement of
// the incumbent first (but one to the LP from three threads on, see
// lpBesideHeuristics).
constexpr int32_t overlapTasks = fullRepairTasks;
constexpr double overlapHelperShare = 0.25;
// Of the threads, at most this many for the heuristics beside the search up
// to shortRepairTasks tasks, a cap that grows with the tasks to none at
// fullRepairTasks: at 15 threads two helpers instead of four took 0.93 of
// the wall time on the fixed set of hard n = 100 lines (geometric mean) and
// 0.90 on 15 others; one was faster still on the fixed set, but no faster on
// the others, and left the repair of n=100_210 (a line two stations above
// the bound) 3.5 times slower.
constexpr int shortLineHelpers = 2;
// The share of the LP's memory that it keeps beside the search (the rest
// goes to the search's tables).
constexpr uint64_t lpBesideShare = 8;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The rank of every task by score, highest first, ties by task number
// (sorted as pairs: several times faster than through the scores).
std::vector<int32_t> ranksOf(const std::vector<double>& score) {
    std::vector<std::pair<double, int32_t>> order(score.size());
    for (size_t j = 0; j < order.size(); ++j) order[j] = {-score[j], static_cast<int32_t>(j)};
    std::sort(order.begin(), order.end());
    std::vector<int32_t> rank(score.size());
    for (size_t r = 0; r < order.size(); ++r) rank[order[r].second] = static_cast<int32_t>(r);
    return rank;
}

// A line of the reversed graph read forward.
Line turned(const Line& line) {
    Line forward = line;
    for (int64_t& s : forward.station) s = line.count + 1 - s;
    return forward;
}

// The state of one solve, shared by its phases.
struct SolveRun {
    SolveRun(const Problem& problemIn, const SolveOptions& optionsIn)
        : problem(problemIn), options(optionsIn), start(Clock::now()), c(optionsIn.cycleTime),
          cap(optionsIn.upperBound > 0 ? optionsIn.upperBound : INT64_MAX) {
        searchInterrupt = optionsIn.interrupt;
        if (options.timeLimit > 0) {
            deadline = start + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(options.timeLimit));
        }
    }

    const Problem& problem;
    const SolveOptions& options;
    const Clock::time_point start;
    const int64_t c;
    const int64_t cap;  // the most stations asked for
    Clock::time_point deadline = Clock::time_point::max();
    SolveResult result;
    std::atomic<uint64_t> nodes{0};
    std::unique_ptr<Prepared> forward, backward;
    Line best;  // the shortest line found, in its own direction
    bool bestBackward = false;
    MemoryChoice memory;                       // the budget of all tables, and where it came from
    uint64_t fixedBytes = 0;                   // held by the problem and the prepared directions
    MemorySplit rootSplit;                     // the shares before the search (memoryBudget.h)
    std::unique_ptr<PackingMemo> packingMemo;  // the bin packings of the cycle time, for the root and the search
    LpWeights lpWeights;  // of the root LP, for the nodes of the search
    // Set once the LP has ended (lpWeights are final then). Beside the
    // search the LP runs on a thread of its own with lpBesideBytes of the
    // budget, which the search leaves free until then.
    std::atomic<bool> lpReady{false};
    uint64_t lpBesideBytes = 0;
    // While the search runs beside the heuristics, the bounds, the
    // incumbent and the history are changed under this lock, and once the
    // bounds meet closing is set, so that the other side ends too.
    mutable std::mutex guard;
    std::atomic<bool>* closing = nullptr;
    // What stops the search besides its deadline: the caller's interrupt,
    // or the flag of the overlapped phases that also carries it.
    const std::atomic<bool>* searchInterrupt = nullptr;

    // The seconds that the shares of the phases before the search are
    // taken of: the time limit, but never more than phaseReference, also
    // without a limit, so that a long limit goes to the search rather than
    // to heuristics and bounds that have stopped paying.
    double phaseSeconds() const {
        return options.timeLimit > 0 ? std::min(options.timeLimit, phaseReference) : phaseReference;
    }
    // The moment at a share of phaseSeconds from the start.
    Clock::time_point at(double share) const { return after(start, share); }
    // The moment at a share of phaseSeconds from a given one.
    Clock::time_point after(Clock::time_point from, double share) const {
        return std::min(deadline, from + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(phaseSeconds() * share)));
    }
    bool stopRequested() const {
        return Clock::now() >= deadline ||
               (options.interrupt != nullptr && options.interrupt->load(std::memory_order_relaxed));
    }
    bool closed() const {
        std::lock_guard<std::mutex> held(guard);
        return closedLocked();
    }
    bool closedLocked() const { return best.count > 0 && best.count <= result.lowerBound; }
    int64_t lower() const {
        std::lock_guard<std::mutex> held(guard);
        return result.lowerBound;
    }
    // The incumbent and its direction, as one copy.
    std::pair<Line, bool> incumbent() const {
        std::lock_guard<std::mutex> held(guard);
        return {best, bestBackward};
    }
    // True when the time limit or the interrupt has come before the bounds
    // met; the result then says it was cut short.
    bool cutShort() {
        if (closed() || !stopRequested()) return false;
        result.timedOut = true;
        return true;
    }

    // Records a change of the bounds (the guard held).
    void eventLocked(const char* source) {
        BoundEvent e{secondsSince(start), result.lowerBound, result.upperBound, nodes.load(), source};
        result.history.push_back(e);
        if (options.onBound) options.onBound(e);
        if (closing != nullptr && closedLocked()) closing->store(true);
    }
    void event(const char* source) {
        std::lock_guard<std::mutex> held(guard);
        eventLocked(source);
    }
    // Raises the lower bound to value when it is higher.
    void raiseLower(int64_t value, const char* source) {
        std::lock_guard<std::mutex> held(guard);
        if (value <= result.lowerBound) return;
        result.lowerBound = value;
        eventLocked(source);
    }
    // Offers a line of the given direction; it becomes the incumbent when shorter.
    void offer(const Line& line, bool isBackward, const char* source) {
        if (line.count == 0) return;  // stopped before it was complete
        std::lock_guard<std::mutex> held(guard);
        if (best.count == 0 || line.count < best.count) {
            best = line;
            bestBackward = isBackward;
            if (line.count <= cap) {
                result.upperBound = line.count;
                result.assignment = isBackward ? turned(line).station : line.station;
                eventLocked(source);
            }
        }
    }
    void infeasibleWithin() {
        result.status = Status::Infeasible;
        result.reason = "no solution with at most " + std::to_string(cap) + (cap == 1 ? " station" : " stations");
    }
    SolveResult finish() {
        result.seconds = secondsSince(start);
        result.nodes = nodes;
        result.stations = result.upperBound;
        if (result.status == Status::Unknown && result.upperBound > 0) {
            result.status = result.lowerBound >= result.upperBound ? Status::Optimal : Status::Feasible;
        }
        return result;
    }
};

// The options and the cases that need no search; true when the result is final.
bool settledWithoutSearch(SolveRun& run) {
    SolveResult& result = run.result;
    if (run.c < 1) {
        result.error = "the cycle time must be at least 1";
        return true;
    }
    if (run.c > maxCycleTime) {
        // 3 c must stay within 64 bits for the capacity counts
        result.error = "the cycle time must be at most " + std::to_string(maxCycleTime);
        return true;
    }
    const Problem& problem = run.problem;
    if (problem.n == 0) {
        result.status = Status::Optimal;
        run.event("empty");
        return true;
    }
    if (problem.tmax > run.c) {
        for (int32_t j = 0; j < problem.n; ++j) {
            if (problem.times[j] > run.c) {
                result.reason = "task " + std::to_string(j + 1) + " has time " + std::to_string(problem.times[j]) +
                                ", above the cycle time " + std::to_string(run.c);
                break;
            }
        }
        result.status = Status::Infeasible;
        return true;
    }
    return false;
}

// Both directions prepared, and the capacity bounds of the whole line.
void rootBounds(SolveRun& run) {
    const Clock::time_point phase = Clock::now();
    run.forward = std::make_unique<Prepared>(prepare(run.problem, run.c, false, run.options.seed, run.deadline));
    NamedBound bound = capacityBound(*run.forward);
    // On a line so long that one direction took the time, the solve ends
    // after this bound (see cutShort; a cut preparation has the deadline past).
    if (!run.forward->cut && !run.stopRequested()) {
        run.backward = std::make_unique<Prepared>(prepare(run.problem, run.c, true, run.options.seed, run.deadline));
        const NamedBound reversed = capacityBound(*run.backward);
        if (reversed.value > bound.value) bound = reversed;
    }
    // Any task needs a station, even one of time 0.
    if (bound.value < 1) bound = {1, "L1"};
    run.result.lowerBound = bound.value;
    run.event(bound.source);
    run.result.rootBoundSeconds += secondsSince(phase);
}

// The bin packing of all times, exact where its budget suffices; its
// memory stays for the search.
void packingRootBound(SolveRun& run) {
    const Clock::time_point phase = Clock::now();
    run.memory = memoryBudgetOf(run.options.memoryBytes);
    run.result.memoryBytes = run.memory.bytes;
    run.result.memorySource = memorySourceName(run.memory.source);
    run.fixedBytes = tableBytes(run.problem) + tableBytes(*run.forward) + tableBytes(*run.backward);
    run.rootSplit = splitMemory(run.memory.bytes, MemoryNeeds{run.fixedBytes, 0, 0, run.options.threads});
    run.packingMemo = std::make_unique<PackingMemo>(run.c, run.rootSplit.packing);
    const double scale = std::min(1.0, 100.0 / static_cast<double>(run.problem.n));
    run.raiseLower(packingBound(*run.forward, *run.packingMemo, static_cast<uint64_t>(packingRootNodes * scale),
                                run.deadline, run.options.interrupt),
                   "bin-packing");
    run.result.rootBoundSeconds += secondsSince(phase);
}

// A quick line first, so that even a very large line has one early.
void greedyLine(SolveRun& run) {
    const Clock::time_point phase = Clock::now();
    const Prepared& forward = *run.forward;
    run.offer(constructLine(forward, priorityScores(forward, 0, run.options.seed), firstLineLoads, run.deadline,
                            nullptr),
              false, "greedy");
    run.result.heuristicSeconds += secondsSince(phase);
}

// Constructions under every priority rule in both directions on the given
// threads, until interrupt is set. They may run beside the search: the
// bound is read under the run's lock. Returns the seconds they took.
double constructions(SolveRun& run, int threads, const std::atomic<bool>* interrupt) {
    const Clock::time_point phase = Clock::now();
    const Prepared& forward = *run.forward;
    const Prepared& backward = *run.backward;
    const SolveOptions& options = run.options;
    threads = std::max(1, threads);
    if (threads > 1 && !run.closed()) {
        for (const FoundLine& f : constructOnThreads(forward, backward, 4 + randomRules, options.seed,
                                                     constructionLoads, run.lower(), threads, run.deadline,
                                                     interrupt)) {
            run.offer(f.line, f.backward, "construction");
        }
    }
    for (int rule = 0; threads == 1 && rule < 4 + randomRules && !run.closed(); ++rule) {
        for (const Prepared* p : {&forward, &backward}) {
            if (run.stopRequested() || (interrupt != nullptr && interrupt->load(std::memory_order_relaxed))) break;
            run.offer(constructLine(*p, priorityScores(*p, rule, options.seed), constructionLoads, run.deadline,
                                    interrupt),
                      p == &backward, "construction");
        }
    }
    return secondsSince(phase);
}

// A short try of the best-first finder for a line of LB stations, before
// the beams: where the bound is the optimum it often finds that line at
// once (its memory of proven bounds is empty and dropped after). From three
// threads on, a line short enough for the search beside the heuristics has
// the finder beside the search at once (on a thread of its own from eight
// threads on, before each try of the first searcher below), and a long try
// would only hold every other thread back: it has then a budget for what it
// settles at once (at 15 threads, with none, the fixed set took 0.90 of the
// wall time, median, and 15 other n = 100 lines 0.78).
void firstFinderTry(SolveRun& run) {
    const Clock::time_point phase = Clock::now();
    const Prepared& forward = *run.forward;
    const SolveOptions& options = run.options;
    const bool finderBeside = options.threads >= 3 && run.problem.n <= overlapTasks && options.parallelFinder;
    if (!run.closed() && !run.stopRequested()) {
        SearchLimits limits;
        limits.deadline = std::min(run.deadline, run.at(firstFinderShare));
        limits.interrupt = options.interrupt;
        Memo none(forward.words, 0);
        BestFirst finder(forward, none, limits, run.rootSplit.finder);
        const int64_t m = run.result.lowerBound;
        const int64_t answer = finder.run(m, finderBeside ? firstFinderNodesBeside : firstFinderNodes);
        if (finder.found()) {
            run.offer(Line{finder.solution(), answer}, false, "best-first");
        } else if (answer == m + 1 && answer <= run.best.count) {
            run.raiseLower(answer, "best-first");
        }
    }
    run.result.heuristicSeconds += secondsSince(phase);
}

// True when interrupt (the caller's, or the flag of the overlapped phases) is set.
bool isSet(const std::atomic<bool>* interrupt) {
    return interrupt != nullptr && interrupt->load(std::memory_order_relaxed);
}

// Beams, ever wider, on the given threads, while the line leaves a gap and
// the share of the limit lasts. Returns the seconds they took.
//
// Beside the search on two helper threads (release set), the first
// helper runs the beams of the front and the second those of the end, as
// the one-thread order does, but the second stops after the widths below
// maxBeamWidth and offers its thread to the search: release() takes it
// (true) where no repair of the line follows. The widest beams take three
// quarters of the beams' time, and on the short hard lines of the fixed
// set the helpers otherwise held two of the threads for most of the run
// (with the hand-over, 0.96 of the wall time at 8 threads and 0.97 at 15,
// geometric means of alternating runs; n=100_210, which the repair
// settles, keeps both helpers). Once the second has handed its thread
// over, the widest beam of the end is not run: at 15 threads over the
// n = 100 lines, a third of them at cycle times 1300, 1700 and 2500 and
// 45 generated lines (1095 runs), it never shortened a line, while the
// widest of the front gave the optimum three times (n=100_148, 223 and
// 431 at 1300; without it the first two took 2 and 7 s instead of 0.2);
// after that one, the first helper goes to the search too.
double beams(SolveRun& run, int threads, const std::atomic<bool>* interrupt,
             const std::function<bool()>& release = {}) {
    const Clock::time_point phase = Clock::now();
    const Prepared& forward = *run.forward;
    const Prepared& backward = *run.backward;
    const SolveOptions& options = run.options;
    const Clock::time_point heuristicEnd = run.at(heuristicShare);
    if (threads == 2 && release && !run.closed() && !run.stopRequested() && !isSet(interrupt)) {
        std::atomic<bool> stop{false};
        // One beam of width in p's direction; false once the beams should
        // end (or this one ended without a line, as the ladders of
        // beamOnThreads do).
        auto beam = [&](const Prepared& p, int width) {
            if (run.closed() || Clock::now() >= heuristicEnd || stop.load(std::memory_order_relaxed)) return false;
            const Line line =
                beamLine(p, priorityScores(p, 0, options.seed), width, beamBranch, beamLoadBudget, heuristicEnd, &stop);
            run.offer(line, &p == &backward, "beam");
            return line.count > 0;
        };
        onThreads(2, stop, interrupt, [&](int k) {
            const Prepared& p = k == 0 ? forward : backward;
            int width = beamWidth;
            for (; width < maxBeamWidth; width *= 4) {
                if (!beam(p, width)) return;
            }
            if (k == 1 && release()) return;
            beam(p, width);
        });
        return secondsSince(phase);
    }
    if (threads > 1 && !run.closed() && !run.stopRequested() && !isSet(interrupt)) {
        // each line offered as soon as a thread has it (offer takes the run's lock)
        beamOnThreads(forward, backward, 4 + randomRules, options.seed, beamWidth, maxBeamWidth, beamBranch,
                      beamLoadBudget, run.lower(), std::min(threads, maxBeamThreads), heuristicEnd, interrupt,
                      [&](const FoundLine& f) { run.offer(f.line, f.backward, "beam"); });
    }
    for (int width = beamWidth; threads == 1 && width <= maxBeamWidth; width *= 4) {
        for (const Prepared* p : {&forward, &backward}) {
            if (run.closed() || Clock::now() >= heuristicEnd || run.stopRequested() || isSet(interrupt)) break;
            const Line line = beamLine(*p, priorityScores(*p, 0, options.seed), width, beamBranch, beamLoadBudget,
                                       heuristicEnd, interrupt);
            run.offer(line, p == &backward, "beam");
        }
    }
    return secondsSince(phase);
}

// The constructions, then the beams on every thread.
void heuristicLine(SolveRun& run) {
    greedyLine(run);
    run.result.heuristicSeconds += constructions(run, run.options.threads, run.options.interrupt);
    firstFinderTry(run);
    run.result.heuristicSeconds += beams(run, std::max(1, run.options.threads), run.options.interrupt);
}

// The window bounds raise the lower bound while they refute it.
void windowBounds(SolveRun& run) {
    const Clock::time_point phase = Clock::now();
    SolveResult& result = run.result;
    while (result.lowerBound < run.best.count && result.lowerBound <= run.cap && !run.stopRequested() &&
           windowsRefute(*run.forward, result.lowerBound)) {
        run.raiseLower(result.lowerBound + 1, "windows");
    }
    result.rootBoundSeconds += secondsSince(phase);
}

// The convex-column LP while the bounds leave a gap below the incumbent,
// with a share of the limit; its weights also bound the nodes of the search.
// Beside the search (interrupt: the flag that also stops the search) it
// reads the bounds under the run's lock and publishes its weights through
// lpReady.
void lpBound(SolveRun& run, const std::atomic<bool>* interrupt) {
    SolveResult& result = run.result;
    bool settled = false;
    {
        std::lock_guard<std::mutex> held(run.guard);
        settled = run.best.count <= result.lowerBound;
    }
    if (settled || run.stopRequested()) {
        run.lpReady.store(true, std::memory_order_release);
        return;
    }
    const Clock::time_point phase = Clock::now();
    ConvexLpLimits limits;
    limits.interrupt = interrupt;
    limits.deadline = run.after(phase, lpShare);
    limits.generationDeadline = run.after(phase, lpGenerationShare);
    limits.memoryBytes = run.lpBesideBytes > 0 ? run.lpBesideBytes : run.rootSplit.lp;
    ConvexLpResult lp = convexLpBound(*run.forward, limits);
    if (lp.optimal) result.lpValue = lp.value;
    run.lpWeights = std::move(lp.weights);
    run.lpReady.store(true, std::memory_order_release);
    {
        std::lock_guard<std::mutex> held(run.guard);
        const int64_t raised = std::min(lp.bound, run.best.count);
        if (run.lpBesideBytes > 0 && raised > result.rootLowerBound) {
            result.rootLowerBound = raised;
            result.rootBoundSource = "lp";
        }
        if (raised > result.lowerBound) {
            result.lowerBound = raised;
            run.eventLocked("lp");
        }
    }
    result.rootBoundSeconds += secondsSince(phase);
}

// Re-solves windows of the incumbent exactly, with a share of the limit.
// Returns the seconds it took.
double improveIncumbent(SolveRun& run, const std::atomic<bool>* interrupt) {
    auto [line, isBackward] = run.incumbent();
    if (line.count <= run.lower()) return 0;
    const Clock::time_point phase = Clock::now();
    const Prepared& p = isBackward ? *run.backward : *run.forward;
    if (improveLine(p, line, windowSize, windowNodeBudget, run.lower(), run.at(improvementShare), interrupt)) {
        run.offer(line, isBackward, "windows-resolve");
    }
    return secondsSince(phase);
}

// Whether the repair runs on a line of count stations with the bound
// target: above the bound, and on a short line two stations above it.
bool repairWanted(const SolveRun& run, int64_t count, int64_t target) {
    return count > target && (run.problem.n > shortRepairTasks || count >= target + 2);
}

// Re-solves blocks of 20 to 40 stations of the incumbent exactly, with a
// share of the limit that grows with the line, on the given threads.
// Returns the seconds it took.
double repairIncumbent(SolveRun& run, int threads, const std::atomic<bool>* interrupt) {
    const int32_t n = run.problem.n;
    auto [line, isBackward] = run.incumbent();
    const int64_t target = run.lower();
    if (!repairWanted(run, line.count, target)) return 0;
    const Clock::time_point phase = Clock::now();
    const double share = maxRepairShare * std::min(1.0, static_cast<double>(n - shortRepairTasks) /
                                                            static_cast<double>(fullRepairTasks - shortRepairTasks));
    Clock::time_point end =
        n <= shortRepairTasks ? run.after(phase, shortRepairShare) : run.at(improvementShare + share);
    RepairOptions options;
    options.seed = run.options.seed;
    // On a line too long for the search beside, the search after the repair
    // seldom settles a gap of two or more: the threads repair until the end
    // of their share, and on while the gap stays that large.
    options.untilDeadline = n > overlapTasks;
    if (n > overlapTasks) {
        options.closeDeadline = end;
        end = run.at(longRepairEnd);
    }
    if (threads > 1) {
        const bool lineBackward = isBackward;
        repairShared(*run.forward, *run.backward, line, lineBackward, options, target, threads, end, interrupt,
                     [&](const Line& shorter) { run.offer(shorter, lineBackward, "repair"); });
        return secondsSince(phase);
    }
    repairBothWays(*run.forward, *run.backward, line, isBackward, options, target, end, interrupt,
                   [&](const Line& shorter, bool backward) { run.offer(shorter, backward, "repair"); });
    return secondsSince(phase);
}

// The exact search over m = LB, LB + 1, ... below the incumbent, until the
// moment until (the deadline of the solve when it is later). Returns true
// when it ended the solve: a proof, the deadline or an interrupt; false
// when it only reached until. With active, each try of the search on
// several threads runs on as many as it holds then (the others help the
// heuristics meanwhile).
bool exactSearch(SolveRun& run, Clock::time_point until, const std::atomic<int>* active = nullptr,
                 bool onDeepStack = false) {
    // The search recurses about once per task on its deepest path: on a
    // long line it runs on a thread with a stack for that (deepstack.h).
    if (!onDeepStack && run.problem.n > deepStackTasks) {
        bool ended = false;
        runWithStack(searchStackBytes(run.problem.n), [&]() { ended = exactSearch(run, until, active, true); });
        return ended;
    }
    const Clock::time_point phase = Clock::now();
    const uint64_t nodesBefore = run.nodes;
    const uint64_t duplicatesBefore = run.result.duplicateNodes;
    SolveResult& result = run.result;
    const SolveOptions& options = run.options;
    const Prepared& forward = *run.forward;
    const Prepared& backward = *run.backward;
    const int threads = std::max(1, options.threads);
    result.threads = threads;
    // The states of the searches: two directions per thread and the finder
    // (one thread) or the quick try (several), as deep as the line found.
    // (Beside the heuristics the line may get shorter meanwhile: the
    // states and the counts tried follow the line at the start.)
    const auto [incumbent, incumbentBackward] = run.incumbent();
    const Prepared& along = incumbentBackward ? backward : forward;
    const int64_t levels = incumbent.count > 0 ? incumbent.count : run.problem.n;
    const size_t rules = threads > 1 ? parallelRestartRules : restartRules;
    const uint64_t searchBytes =
        (2 * static_cast<uint64_t>(threads) + 1) *
            searchStateBytes(along, levels, availableAlong(along, incumbent.station)) +
        2 * rules * sizeof(int32_t) * static_cast<uint64_t>(run.problem.n);
    const uint64_t heldPacking = threads > 1 ? run.packingMemo->bytes() : 0;
    // the LP beside, until it ends, keeps its share
    const uint64_t lpHeld = run.lpReady.load(std::memory_order_acquire) ? 0 : run.lpBesideBytes;
    const MemorySplit split = splitMemory(
        run.memory.bytes,
        MemoryNeeds{run.fixedBytes + lpHeld, searchBytes, heldPacking, threads, threads > 1 && options.parallelFinder});
    const uint64_t finderBytes = threads == 1 || options.parallelFinder ? split.finder : 0;
    Memo memo(forward.words, split.visited, threads > 1 ? memoShardsPerThread * threads : 1);
    SearchLimits limits;
    limits.deadline = std::min(run.deadline, until);
    limits.interrupt = run.searchInterrupt;
    // The LP's weights, once it has ended (beside the search: from the first
    // try after that on).
    auto takeLpWeights = [&]() {
        if (limits.lpWeights != nullptr || !run.lpReady.load(std::memory_order_acquire)) return false;
        if (run.lpWeights.empty()) return false;
        limits.lpWeights = &run.lpWeights;
        return true;
    };
    takeLpWeights();
    // On several threads, weights that come while a try runs enter it at once.
    if (threads > 1 && limits.lpWeights == nullptr) {
        limits.lpReady = &run.lpReady;
        limits.lpPending = &run.lpWeights;
    }
    // Restarts: the first tries are short, alternate between the directions
    // and the orders of the priority rules, and grow geometrically, so that
    // an order that meets a hard subtree early is given up for another; the
    // memory keeps what every try proved.
    // The orders are made when first used (the parallel search uses all at
    // once): on a long line each is a sort of the tasks.
    if (run.closed()) return true;
    std::vector<std::vector<int32_t>> forwardRanks(rules), backwardRanks(rules);
    auto ranks = [&](bool isBackward, size_t rule) -> const std::vector<int32_t>* {
        std::vector<int32_t>& made = isBackward ? backwardRanks[rule] : forwardRanks[rule];
        if (made.empty()) made = ranksOf(priorityScores(isBackward ? backward : forward, static_cast<int>(rule), options.seed));
        return &made;
    };
    if (threads > 1) {
        for (size_t rule = 0; rule < rules; ++rule) {
            if (run.cutShort()) return true;
            ranks(false, rule);
            ranks(true, rule);
        }
    }
    // One task per station always fits, so n stations are never too few.
    const int64_t ceiling =
        std::min(run.cap, incumbent.count > 0 ? incumbent.count - 1 : static_cast<int64_t>(run.problem.n));
    // The end of one completed try at m: a solution (optimal, every count
    // below was refuted) or a proven bound. Returns the next count to try.
    auto settle = [&](int64_t found, int64_t m, const std::vector<int64_t>& solution, bool isBackward,
                      const char* source = "search") {
        std::lock_guard<std::mutex> held(run.guard);
        if (found <= m) {
            result.upperBound = found;
            Line line{solution, found};
            result.assignment = isBackward ? turned(line).station : line.station;
            result.lowerBound = found;
            run.best = std::move(line);
            run.bestBackward = isBackward;
            run.eventLocked(source);
            return ceiling + 1;
        }
        result.lowerBound = std::max(result.lowerBound, std::min(found, ceiling + 1));
        run.eventLocked(source);
        return std::min(found, ceiling + 1);
    };
    if (threads == 1) {
        Search forwardSearch(forward, memo, limits);
        Search backwardSearch(backward, memo, limits);
        forwardSearch.setPacking(run.packingMemo.get());
        backwardSearch.setPacking(run.packingMemo.get());
        // Between the rounds of depth-first tries, the best-first finder
        // continues its search for m with an eighth of the budget of one
        // try: it finds lines of m stations where the depth-first order is
        // led astray, and its queues running empty prove m too few. An
        // eighth measured best beside a quarter, a half and a whole: more of
        // the budget slows the proofs that the depth-first search settles
        // alone.
        BestFirst finder(forward, memo, limits, finderBytes);
        int64_t m = run.lower();
        while (m <= ceiling && !result.timedOut) {
            double budget = firstRestartNodes;
            for (uint64_t attempt = 0;; ++attempt) {
                const bool isBackward = attempt % 2 == 1;
                Search& search = isBackward ? backwardSearch : forwardSearch;
                const size_t rule = (attempt / 2) % restartRules;
                search.setPriority(ranks(isBackward, rule));
                search.setNodeBudget(static_cast<uint64_t>(budget));
                const int64_t found = search.run(m);
                run.nodes = nodesBefore + forwardSearch.nodes() + backwardSearch.nodes() + finder.nodes();
                if (search.stopped() && !search.exhaustedBudget()) {
                    result.timedOut = true;
                    break;
                }
                if (!search.stopped()) {
                    m = settle(found, m, search.solution(), isBackward);
                    break;
                }
                if (!isBackward) continue;
                const int64_t lined = finder.run(m, static_cast<uint64_t>(budget / finderRoundShare));
                run.nodes = nodesBefore + forwardSearch.nodes() + backwardSearch.nodes() + finder.nodes();
                if (finder.stopped() && !finder.exhaustedBudget() && !finder.full()) {
                    result.timedOut = true;
                    break;
                }
                if (!finder.stopped()) {
                    m = settle(lined, m, finder.solution(), false, "best-first");
                    break;
                }
                budget *= restartGrowth;
            }
        }
    } else {
        // The restarts on every thread at once, each thread in a schedule
        // of its own. A first short try on one thread settles the easy
        // counts without starting any thread.
        ParallelSearch search(forward, backward, memo, limits, threads);
        search.setPriorities(&forwardRanks, &backwardRanks, 0);
        // the memory of the root keeps what it holds, for the quick try; the threads share the rest
        run.packingMemo->setBudget(heldPacking);
        search.setPacking(run.c, split.packingPerThread);
        search.setDeferral(options.deferBusy);
        if (options.parallelFinder) search.setFinder(finderBytes);
        Search quick(forward, memo, limits);
        quick.setPacking(run.packingMemo.get());
        quick.setNodeBudget(static_cast<uint64_t>(firstRestartNodes));
        int64_t m = run.lower();
        // The LP beside may end meanwhile: its weights go into the next
        // tries, and a bound it raised is where the tries go on.
        auto catchUp = [&]() {
            if (limits.lpWeights != nullptr || takeLpWeights()) {
                search.setLpWeights(limits.lpWeights);
                quick.setLimits(limits);
                quick.setNodeBudget(static_cast<uint64_t>(firstRestartNodes));
            }
            const int64_t lower = run.lower();
            if (lower <= m) return false;
            m = lower;
            return true;
        };
        while (m <= ceiling && !result.timedOut) {
            catchUp();
            if (m > ceiling) break;
            const int64_t quickFound = quick.run(m);
            run.nodes = nodesBefore + search.nodes() + quick.nodes();
            if (quick.stopped() && !quick.exhaustedBudget()) {
                result.timedOut = true;
                break;
            }
            if (!quick.stopped()) {
                m = settle(quickFound, m, quick.solution(), false);
                continue;
            }
            // Each thread runs its own schedule of tries (runIndependent);
            // between two tries a thread takes the LP's weights once they
            // are there, and the run ends when a bound above m came.
            ParallelSearch::Schedule schedule;
            schedule.first = firstRestartNodes;
            schedule.growth = restartGrowth;
            schedule.offsetStep = parallelOffsetStep;
            schedule.firstRules = restartRules;
            schedule.active = active;
            schedule.again = [&]() {
                if (takeLpWeights()) search.setLpWeights(limits.lpWeights);
                return run.lower() > m;
            };
            const int64_t found = search.runIndependent(m, schedule);
            run.nodes = nodesBefore + search.nodes() + quick.nodes();
            result.duplicateNodes = duplicatesBefore + search.duplicateNodes();
            if (search.stopped() && !search.exhaustedBudget()) {
                result.timedOut = true;
                break;
            }
            if (search.stopped()) continue;  // a bound above m came meanwhile
            m = settle(found, m, search.solution(), search.foundBackward());
        }
    }
    result.searchSeconds += secondsSince(phase);
    if (result.timedOut && !run.stopRequested()) {
        result.timedOut = false;  // only the pause came
        return false;
    }
    return true;
}

// On two or more threads and a short line, the search starts right after
// the greedy line and the root bounds, on all threads but a share, while
// the constructions, the beams and the repair of the line run on that
// share (at least one thread). The constructions on every
// thread held the search back by about 5 ms of the 8 to 18 ms before its
// threads started on hard n = 100 lines at 15 threads; with them beside
// it, the 24 n = 100 lines of the collection that took 0.05 s or more took
// 0.84 of the time (geometric mean, one run each at 15 threads), none more
// than 2 % longer. The search for m = LB needs no incumbent, and on short
// lines it is most often what settles the count, so holding it back behind
// the heuristics only waits. A shorter line found meanwhile lowers
// the incumbent and may close the gap; the search reads the incumbent at
// its start, so it may try a count that the line has already reached, and
// then the bounds meet and it is stopped. Either side stops the other once
// the bounds meet (SolveRun::closing); once the heuristics end, each new
// try of the search takes every thread. Both sides change the bounds only
// under the run's guard.
void overlappedPhases(SolveRun& run) {
    const int threads = std::max(2, run.options.threads);
    const double longer = std::clamp(static_cast<double>(run.problem.n - shortRepairTasks) /
                                         static_cast<double>(fullRepairTasks - shortRepairTasks),
                                     0.0, 1.0);
    const double share = overlapHelperShare + (1 - 2 * overlapHelperShare) * longer;
    // From three threads on, the LP has one of its own; on two it runs
    // before the beams.
    const int lpThreads = threads >= 3 ? 1 : 0;
    const int cap = shortLineHelpers + static_cast<int>(std::lround(longer * threads));
    const int helpers =
        std::clamp(static_cast<int>(std::lround(share * threads)), 1, std::max(1, std::min(cap, threads - 1 - lpThreads)));
    std::atomic<bool> stop{false};
    std::atomic<int> searching{threads - helpers - lpThreads};
    run.closing = &stop;
    run.searchInterrupt = &stop;
    run.lpBesideBytes = std::max<uint64_t>(1, run.rootSplit.lp / lpBesideShare);
    double heuristicSeconds = 0;
    // onThreads passes the caller's interrupt on to stop.
    onThreads(2 + lpThreads, stop, run.options.interrupt, [&](int side) {
        if (side == 0) {
            heuristicSeconds += constructions(run, helpers, &stop);
            if (lpThreads == 0) lpBound(run, &stop);
            // A helper that the beams hand on early goes to the search
            // where the repair will not need it.
            int handed = 0;
            heuristicSeconds += beams(run, helpers, &stop, [&]() {
                if (repairWanted(run, run.incumbent().first.count, run.lower())) return false;
                handed = 1;
                searching.fetch_add(1);
                return true;
            });
            // The helpers go to the search at once where no repair follows.
            // The windows of the improvement are left out here: after the
            // beams they shortened no line of the collection (every n = 100
            // line at 15 threads, a fifth of them at 2, the n = 20 and 50
            // lines at 4), none of a third of the n = 100 lines at cycle
            // times 1300, 1700 and 2500 at 15 threads, none of 45 generated
            // lines of 60 to 400 tasks at 4 and 15, while they held a helper
            // for up to a third of a short run (0.13 s of 0.37 on n=100_144
            // at 8 threads).
            const int kept = repairWanted(run, run.incumbent().first.count, run.lower()) ? helpers - handed : 0;
            searching.fetch_add(helpers - handed - kept);
            if (kept > 0) heuristicSeconds += repairIncumbent(run, kept, &stop);
            searching.fetch_add(kept);
        } else if (side == 1) {
            exactSearch(run, Clock::time_point::max(), &searching);
            stop.store(true);
        } else {
            lpBound(run, &stop);
            searching.fetch_add(1);
        }
    });
    run.closing = nullptr;
    run.searchInterrupt = run.options.interrupt;
    run.result.heuristicSeconds += heuristicSeconds;
}

// On three or more threads and a line too long for the search beside the
// heuristics, the LP of the root runs on a thread of its own while the
// beams, the improvement of the line and its repair run on the others: the
// LP may take up to its share of the limit on one thread, in which the
// others would wait (on the n = 1000 lines of the collection it mostly ends
// in well under a second), and the repair, which does most of the work
// there, needs no bound but its target. Once the bounds meet, both sides
// end; the search starts after both.
void lpBesideHeuristics(SolveRun& run) {
    const int threads = std::max(3, run.options.threads);
    std::atomic<bool> stop{false};
    run.closing = &stop;
    double heuristicSeconds = 0;
    onThreads(2, stop, run.options.interrupt, [&](int side) {
        if (side == 0) {
            heuristicSeconds += beams(run, threads - 1, &stop);
            heuristicSeconds += improveIncumbent(run, &stop);
            // The LP has mostly ended by then: its thread repairs too.
            const bool lpEnded = run.lpReady.load(std::memory_order_acquire);
            heuristicSeconds += repairIncumbent(run, lpEnded ? threads : threads - 1, &stop);
        } else {
            lpBound(run, &stop);
        }
    });
    run.closing = nullptr;
    run.result.heuristicSeconds += heuristicSeconds;
}

// The source of the last lower bound raised so far.
std::string lastLowerSource(const SolveResult& result) {
    int64_t lower = 0;
    std::string source;
    for (const BoundEvent& e : result.history) {
        if (e.lowerBound > lower) {
            lower = e.lowerBound;
            source = e.source;
        }
    }
    return source;
}

// The result once the search has ended.
SolveResult finishSearched(SolveRun& run) {
    SolveResult& result = run.result;
    if (!result.timedOut && result.upperBound == 0) {
        run.infeasibleWithin();
        return run.finish();
    }
    if (result.upperBound > 0 && result.lowerBound > result.upperBound) result.lowerBound = result.upperBound;
    return run.finish();
}

}  // namespace

SolveResult solve(const Problem& problem, const SolveOptions& options) {
    if (options.uLine) return solveULine(problem, options);
    SolveRun run(problem, options);
    SolveResult& result = run.result;
    if (settledWithoutSearch(run)) return run.finish();
    // Cut short before the search: the bound so far is the root bound.
    auto cutAtRoot = [&]() {
        result.rootLowerBound = result.lowerBound;
        result.rootBoundSource = lastLowerSource(result);
        return run.finish();
    };
    rootBounds(run);
    if (run.cutShort()) return cutAtRoot();
    packingRootBound(run);
    if (run.cutShort()) return cutAtRoot();
    if (result.lowerBound > run.cap) {
        run.infeasibleWithin();
        return run.finish();
    }
    // Beside the search on several threads, or before it.
    const bool overlap = options.threads > 1 && problem.n <= overlapTasks;
    const bool lpBeside = !overlap && options.threads >= 3;
    if (overlap || lpBeside) {
        greedyLine(run);
        // on a short line the constructions run beside the search
        if (lpBeside) result.heuristicSeconds += constructions(run, options.threads, options.interrupt);
        firstFinderTry(run);
    } else {
        heuristicLine(run);
    }
    windowBounds(run);
    if (result.lowerBound > run.cap) {
        run.infeasibleWithin();
        return run.finish();
    }
    if (lpBeside) {
        if (!run.cutShort() && !run.closed()) lpBesideHeuristics(run);
    } else if (!overlap) {
        lpBound(run, options.interrupt);
    }
    if (result.lowerBound > run.cap) {
        run.infeasibleWithin();
        return run.finish();
    }
    result.rootLowerBound = result.lowerBound;
    result.rootBoundSource = lastLowerSource(result);
    if (lpBeside) {
        exactSearch(run, Clock::time_point::max());
        return finishSearched(run);
    }
    // A line one station above the bound on a line long enough for the
    // repair: either count may be the optimum, and the search often settles
    // it sooner than the improvement could; a short try first.
    // On a short line two or more stations above the bound, the search
    // gets the repair's share first: it often proves the count between.
    if (overlap) {
        result.threads = std::max(1, options.threads);
        if (!run.cutShort() && !run.closed()) overlappedPhases(run);
        return finishSearched(run);
    }
    const bool shortGap = problem.n <= shortRepairTasks && run.best.count >= result.lowerBound + 2;
    const bool searchFirst =
        (run.best.count == result.lowerBound + 1 && problem.n > shortRepairTasks) || shortGap;
    const double firstShare = shortGap ? shortRepairShare : firstSearchShare;
    if (!searchFirst || !exactSearch(run, run.after(Clock::now(), firstShare))) {
        result.heuristicSeconds += improveIncumbent(run, options.interrupt);
        result.heuristicSeconds += repairIncumbent(run, options.threads, options.interrupt);
        exactSearch(run, Clock::time_point::max());
    }
    return finishSearched(run);
}

}  // namespace karven
