// Building the problem: the arcs are deduplicated, the graph is checked for
// cycles (Kahn's algorithm gives the topological order at the same time) and
// the sums are checked against the 64-bit range.
#include "karven/problem.h"

#include <algorithm>
#include <limits>

namespace karven {

// Turns raw task times and arcs into the shared immutable problem, and checks a proposed solution
// against it. makeProblem tests each input before relying on it: the count before it is narrowed,
// the sum before it can overflow, an arc's ends before they index a list. At the first fault it
// sets error and returns null, so a half-built problem never leaves it. checkSolution instead
// gathers faults as text, and an empty list means that none was found. Tasks are 0-based inside
// and 1-based in messages, while stations are 1-based throughout.
std::shared_ptr<const Problem> makeProblem(std::vector<int64_t> times, const std::vector<Arc>& arcs,
                                           std::string& error) {
    auto problem = std::make_shared<Problem>();
    // The cap makes the narrowing to int32_t lossless and keeps j + 1, as the messages print it,
    // in range.
    if (times.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() - 2)) {
        error = "too many tasks: " + std::to_string(times.size());
        return nullptr;
    }
    const int32_t n = static_cast<int32_t>(times.size());
    problem->n = n;
    int64_t sum = 0;
    for (int32_t j = 0; j < n; ++j) {
        if (times[j] < 0) {
            error = "task " + std::to_string(j + 1) + " has the negative time " + std::to_string(times[j]);
            return nullptr;
        }
        // The room left is compared before the addition, since signed overflow is undefined. With
        // sum at max - 5, a time of 5 passes and 6 is refused. As no time is negative, the load of
        // any set of tasks then fits 64 bits too.
        if (times[j] > std::numeric_limits<int64_t>::max() - sum) {
            error = "the sum of the task times exceeds " + std::to_string(std::numeric_limits<int64_t>::max());
            return nullptr;
        }
        sum += times[j];
        problem->tmax = std::max(problem->tmax, times[j]);
    }
    problem->tsum = sum;
    problem->times = std::move(times);

    std::vector<Arc> distinct;
    distinct.reserve(arcs.size());
    for (const Arc& arc : arcs) {
        // A refused end may be the largest int32_t, so the message widens it before adding 1.
        if (arc.from < 0 || arc.from >= n || arc.to < 0 || arc.to >= n) {
            error = "precedence relation " + std::to_string(static_cast<int64_t>(arc.from) + 1) + "," +
                    std::to_string(static_cast<int64_t>(arc.to) + 1) + " names a task outside 1 to " +
                    std::to_string(n);
            return nullptr;
        }
        if (arc.from == arc.to) {
            error = "task " + std::to_string(arc.from + 1) + " precedes itself";
            return nullptr;
        }
        distinct.push_back(arc);
    }
    // std::unique drops only neighbouring duplicates, so equal arcs must first be brought
    // together: (2,3), (0,1), (2,3) becomes (0,1), (2,3). The order by (from, to) also makes each
    // succ list increasing as it is filled.
    std::sort(distinct.begin(), distinct.end(),
              [](const Arc& a, const Arc& b) { return a.from != b.from ? a.from < b.from : a.to < b.to; });
    distinct.erase(std::unique(distinct.begin(), distinct.end(),
                               [](const Arc& a, const Arc& b) { return a.from == b.from && a.to == b.to; }),
                   distinct.end());
    problem->succ.assign(n, {});
    problem->pred.assign(n, {});
    for (const Arc& arc : distinct) {
        problem->succ[arc.from].push_back(arc.to);
        problem->pred[arc.to].push_back(arc.from);
    }
    for (auto& list : problem->pred) std::sort(list.begin(), list.end());
    problem->arcs = std::move(distinct);

    // Counts the predecessors of each task that are not yet placed. succ and pred come from the
    // same distinct arcs, so each predecessor lowers the count exactly once.
    std::vector<int32_t> indegree(n);
    for (int32_t j = 0; j < n; ++j) indegree[j] = static_cast<int32_t>(problem->pred[j].size());
    std::vector<int32_t>& order = problem->topoOrder;
    order.reserve(n);
    for (int32_t j = 0; j < n; ++j) {
        if (indegree[j] == 0) order.push_back(j);
    }
    // The order doubles as the queue and grows while it is read, so its size is looked up again at
    // each step. With arcs 0->2 and 1->2 it starts as 0, 1; task 0 lowers the count of 2 to 1,
    // task 1 to 0, and 2 is appended.
    for (size_t head = 0; head < order.size(); ++head) {
        for (const int32_t k : problem->succ[order[head]]) {
            if (--indegree[k] == 0) order.push_back(k);
        }
    }
    // Tasks on a cycle, and those behind one, never reach a count of zero and are missing here.
    // Without tasks both sides are 0 and the check passes.
    if (static_cast<int32_t>(order.size()) != n) {
        error = "the precedence graph has a cycle";
        return nullptr;
    }
    return problem;
}

int32_t taskCount(const Problem& problem) { return problem.n; }
// The task is a 0-based index within 0..n-1 and is not checked here.
int64_t taskTime(const Problem& problem, int32_t task) { return problem.times[task]; }
int64_t totalTime(const Problem& problem) { return problem.tsum; }
int64_t longestTime(const Problem& problem) { return problem.tmax; }

const char* statusName(Status status) {
    switch (status) {
        case Status::Optimal: return "optimal";
        case Status::Feasible: return "feasible";
        case Status::Infeasible: return "infeasible";
        case Status::Unknown: break;
    }
    return "unknown";
}

std::vector<std::string> checkSolution(const Problem& problem, int64_t cycleTime,
                                       const std::vector<int64_t>& assignment, int64_t stations) {
    std::vector<std::string> faults;
    if (static_cast<int64_t>(assignment.size()) != problem.n) {
        faults.push_back("the assignment names " + std::to_string(assignment.size()) + " tasks, not " +
                         std::to_string(problem.n));
        return faults;
    }
    // Per-station sums only when the count is plausible; a count above n
    // leaves an empty station anyway.
    std::vector<int64_t> load;
    std::vector<int64_t> held;
    // The vectors have stations + 1 entries so that station s is its own index; entry 0 stays
    // unused. An empty load also serves below as the sign of a count outside 1..n.
    if (stations > 0 && stations <= static_cast<int64_t>(problem.n)) {
        load.assign(stations + 1, 0);
        held.assign(stations + 1, 0);
    }
    for (int32_t j = 0; j < problem.n; ++j) {
        const int64_t s = assignment[j];
        if (s < 1 || s > stations) {
            faults.push_back("task " + std::to_string(j + 1) + " is at station " + std::to_string(s) +
                             ", outside 1 to " + std::to_string(stations));
            continue;
        }
        if (!load.empty()) {
            load[s] += problem.times[j];
            ++held[s];
        }
    }
    // The steps below compare and total by station, so they run only once every task has a station
    // in range.
    if (!faults.empty()) return faults;
    for (const Arc& arc : problem.arcs) {
        // Equal stations pass, because a task may share the station of its successor.
        if (assignment[arc.from] > assignment[arc.to]) {
            faults.push_back("task " + std::to_string(arc.from + 1) + " at station " +
                             std::to_string(assignment[arc.from]) + " follows its successor " +
                             std::to_string(arc.to + 1) + " at station " + std::to_string(assignment[arc.to]));
        }
    }
    // A count of 0 gets here only without tasks, and then no fault is reported; with tasks, each
    // would already have been listed as outside the range.
    if (load.empty()) {
        if (stations > problem.n) faults.push_back("more stations than tasks: " + std::to_string(stations));
        if (stations < 0) faults.push_back("a negative station count: " + std::to_string(stations));
        return faults;
    }
    for (int64_t s = 1; s <= stations; ++s) {
        if (load[s] > cycleTime) {
            faults.push_back("station " + std::to_string(s) + " has time " + std::to_string(load[s]) +
                             ", above the cycle time " + std::to_string(cycleTime));
        }
        if (held[s] == 0) faults.push_back("station " + std::to_string(s) + " holds no task");
    }
    return faults;
}

}  // namespace karven
