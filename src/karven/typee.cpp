// The type-E scan over station counts; see typee.h for the method and why
// a count passed over cannot hold a better line.
#include "karven/typee.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "karven/type2.h"

namespace karven {

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// a * b, saturated at the largest int64_t (both at least 0).
int64_t product(int64_t a, int64_t b) {
    if (a == 0 || b == 0) return 0;
    if (a > std::numeric_limits<int64_t>::max() / b) return std::numeric_limits<int64_t>::max();
    return a * b;
}

}  // namespace

const char* stationCountStatusName(StationCountStatus status) {
    switch (status) {
        case StationCountStatus::Optimal: return "optimal";
        case StationCountStatus::Feasible: return "feasible";
        case StationCountStatus::Bounded: return "bounded";
        case StationCountStatus::Unknown: break;
    }
    return "unknown";
}

std::pair<int64_t, int64_t> defaultStationRange(const Problem& problem) {
    const int64_t n = taskCount(problem);
    const int64_t tmax = longestTime(problem);
    if (n == 0 || tmax == 0) return {1, 1};
    const int64_t tsum = totalTime(problem);
    return {std::max<int64_t>(1, (tsum + tmax - 1) / tmax), n};
}

TypeEResult solveTypeE(const Problem& problem, int64_t first, int64_t last, bool scanToUseful,
                       const SolveOptions& options, const std::function<void(const StationCountResult&)>& onCount) {
    const Clock::time_point start = Clock::now();
    TypeEResult result;
    result.first = first;
    result.last = last;
    if (first < 1 || last < first) {
        result.error = "the station range must run from a count of at least 1 to one not below it";
        return result;
    }
    const int64_t tmax = longestTime(problem);
    const bool limited = options.timeLimit > 0;
    const auto interrupted = [&] { return options.interrupt != nullptr && options.interrupt->load(); };

    // The end of the scan: for the default range, the counts below the one
    // at which m * tmax reaches the best work content; estimated for the
    // shares of the time from a quick line of the first count.
    int64_t bestWork = 0;  // 0: no line yet
    const auto usefulEnd = [&](int64_t work) {
        if (!scanToUseful || work == 0 || tmax == 0) return last;
        return std::min(last, std::max(first, (work - 1) / tmax));
    };
    int64_t estimatedEnd = last;
    if (scanToUseful && taskCount(problem) > 0) {
        const CycleLine quick = sequenceLine(problem, first);
        estimatedEnd = usefulEnd(product(first, quick.cycleTime));
    }

    const auto settle = [&](const StationCountResult& count) {
        result.counts.push_back(count);
        if (onCount) onCount(count);
    };
    // Solves count (at index of the list) within limit seconds (0: none);
    // keeps the best of its earlier tries; false on an error of the solver.
    const auto attempt = [&](StationCountResult& count, size_t index, double limit) {
        SolveOptions share = options;
        share.onBound = nullptr;
        share.timeLimit = limit;
        if (count.cycleTime > 0) share.cycleTime = count.cycleTime;  // decided first: the line known
        const Clock::time_point countStart = Clock::now();
        const SolveResult solved = solveStations(problem, count.stations, share);
        if (!solved.error.empty()) {
            result.error = solved.error;
            return false;
        }
        count.seconds += since(countStart);
        count.nodes += solved.nodes;
        result.nodes += solved.nodes;
        count.cycleLowerBound = std::max(count.cycleLowerBound, solved.cycleLowerBound);
        if (solved.cycleTime > 0 && !solved.assignment.empty() &&
            (count.cycleTime == 0 || solved.cycleTime <= count.cycleTime)) {
            count.cycleTime = solved.cycleTime;
            count.workContent = product(count.stations, solved.cycleTime);
            // Of equal work contents the fewer stations, found first, stay.
            if (bestWork == 0 || count.workContent < bestWork ||
                (count.workContent == bestWork && static_cast<int64_t>(index) <= result.best)) {
                bestWork = count.workContent;
                result.best = static_cast<int64_t>(index);
                result.stations = solved.stations;
                result.cycleTime = solved.cycleTime;
                result.workContent = bestWork;
                result.assignment = solved.assignment;
                estimatedEnd = std::min(estimatedEnd, usefulEnd(bestWork));
            }
        }
        if (count.cycleTime > 0) {
            count.status = count.cycleLowerBound >= count.cycleTime ? StationCountStatus::Optimal
                                                                    : StationCountStatus::Feasible;
        }
        return true;
    };
    int64_t m = first;
    for (; m <= last; ++m) {
        StationCountResult count;
        count.stations = m;
        count.cycleLowerBound = cycleTimeLowerBound(problem, m);
        if (bestWork > 0) {
            if (scanToUseful && product(m, tmax) >= bestWork) break;
            if (product(m, count.cycleLowerBound) >= bestWork) {
                count.status = StationCountStatus::Bounded;
                settle(count);
                continue;
            }
        }
        if (limited) {
            const double left = options.timeLimit - since(start);
            if (left <= 0 || interrupted()) break;
            const int64_t countsLeft = std::max<int64_t>(1, std::max(estimatedEnd, m) - m + 1);
            if (!attempt(count, result.counts.size(), left / static_cast<double>(countsLeft))) return result;
        } else {
            if (interrupted()) break;
            if (!attempt(count, result.counts.size(), 0)) return result;
        }
        settle(count);
        if (interrupted()) {
            ++m;
            break;
        }
    }
    // The counts cut short by their share get the time that is left, shared
    // among them, in as many rounds as it lasts (a round that moves no bound
    // ends them).
    for (bool progress = true; limited && progress && !interrupted();) {
        progress = false;
        std::vector<size_t> open;
        for (size_t k = 0; k < result.counts.size(); ++k) {
            const StationCountResult& count = result.counts[k];
            const bool cut = count.status == StationCountStatus::Feasible || count.status == StationCountStatus::Unknown;
            if (cut && !(bestWork > 0 && product(count.stations, count.cycleLowerBound) >= bestWork)) open.push_back(k);
        }
        const double left = options.timeLimit - since(start);
        if (open.empty() || left < 0.05 * options.timeLimit) break;
        for (size_t k = 0; k < open.size() && !interrupted(); ++k) {
            StationCountResult& count = result.counts[open[k]];
            if (bestWork > 0 && product(count.stations, count.cycleLowerBound) >= bestWork) continue;
            const double share = (options.timeLimit - since(start)) / static_cast<double>(open.size() - k);
            if (share <= 0) break;
            const StationCountResult before = count;
            if (!attempt(count, open[k], share)) return result;
            if (onCount) onCount(count);
            progress = progress || count.status != before.status || count.cycleTime != before.cycleTime ||
                       count.cycleLowerBound != before.cycleLowerBound;
        }
    }
    // Counts the time or the interrupt left unsolved (for the default range,
    // up to where m * tmax reaches the best line): listed with their bounds.
    const int64_t end = bestWork > 0 ? usefulEnd(bestWork) : estimatedEnd;
    for (; m <= end; ++m) {
        if (scanToUseful && bestWork > 0 && product(m, tmax) >= bestWork) break;
        result.timedOut = true;
        StationCountResult count;
        count.stations = m;
        count.cycleLowerBound = cycleTimeLowerBound(problem, m);
        settle(count);
    }

    // A count cut short whose proven lower bound reaches the best line is
    // bounded out all the same; the least work content is bounded below by
    // every count's m * (cycle lower bound), and by the best line itself.
    bool allSettled = true;
    int64_t lower = bestWork > 0 ? bestWork : std::numeric_limits<int64_t>::max();
    for (StationCountResult& count : result.counts) {
        const int64_t bound = product(count.stations, count.cycleLowerBound);
        if (count.status == StationCountStatus::Feasible || count.status == StationCountStatus::Unknown) {
            if (bestWork > 0 && bound >= bestWork) {
                count.status = StationCountStatus::Bounded;
            } else {
                allSettled = false;
                result.timedOut = true;
            }
        }
        if (count.status != StationCountStatus::Bounded) lower = std::min(lower, bound);
    }
    result.workLowerBound = lower == std::numeric_limits<int64_t>::max() ? 0 : lower;
    if (result.best >= 0) {
        result.status = allSettled ? Status::Optimal : Status::Feasible;
        if (allSettled) result.workLowerBound = bestWork;
    }
    if (scanToUseful && !result.counts.empty()) result.last = result.counts.back().stations;
    result.seconds = since(start);
    return result;
}

}  // namespace karven
