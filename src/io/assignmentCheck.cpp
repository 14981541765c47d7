// The check works on sorted copies rather than on tables indexed by
// station, so that a claimed count far above the task count costs nothing:
// the stations that hold tasks are sorted once, their times summed in
// runs, and the gaps between them are the empty stations.
#include "io/assignmentCheck.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

// Two 64-bit numbers overflow only when they have the same sign, so the sign of b alone tells
// which end of the range was passed: INT64_MAX plus 1 stays INT64_MAX.
int64_t saturatingSum(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? INT64_MAX : INT64_MIN;
}

std::string decimal(int64_t value) { return std::to_string(static_cast<long long>(value)); }

}  // namespace

// Each step prepares the next: the count test makes stationOfTask[j - 1] a valid index, the range
// test fills inside, and the steps for arcs and loads look only at tasks marked there. Faults are
// pushed as the steps find them, so moving a step changes the order of the result.
std::vector<AssignmentFault> findAssignmentFaults(const ProblemData& problem, int64_t cycleTime,
                                                  const std::vector<int64_t>& stationOfTask, int64_t stations) {
    std::vector<AssignmentFault> faults;
    const int64_t n = static_cast<int64_t>(problem.times.size());
    // The later steps index stationOfTask by task number up to n, so a list of another length ends
    // the check with this one fault.
    if (static_cast<int64_t>(stationOfTask.size()) != n) {
        AssignmentFault fault{StationCountFault};
        fault.task = n;
        fault.amount = static_cast<int64_t>(stationOfTask.size());
        faults.push_back(fault);
        return faults;
    }

    // Station of task j at [j - 1]; tasks outside 1..m are left out of the rest.
    std::vector<bool> inside(static_cast<size_t>(n), false);
    for (int64_t j = 1; j <= n; ++j) {
        const int64_t s = stationOfTask[static_cast<size_t>(j - 1)];
        if (s < 1 || s > stations) {
            AssignmentFault fault{OutsideStationsFault};
            fault.task = j;
            fault.station = s;
            faults.push_back(fault);
        } else {
            inside[static_cast<size_t>(j - 1)] = true;
        }
    }

    std::vector<std::pair<int64_t, int64_t>> arcs = problem.arcs;
    // std::unique drops only neighbouring duplicates, so the sort has to come first.
    std::sort(arcs.begin(), arcs.end());
    arcs.erase(std::unique(arcs.begin(), arcs.end()), arcs.end());
    for (const auto& [i, j] : arcs) {
        if (i < 1 || i > n || j < 1 || j > n) continue;  // names no task of the problem
        // A task outside the stations already has its own fault and has no position that an arc
        // could be compared with.
        if (!inside[static_cast<size_t>(i - 1)] || !inside[static_cast<size_t>(j - 1)]) continue;
        const int64_t si = stationOfTask[static_cast<size_t>(i - 1)];
        const int64_t sj = stationOfTask[static_cast<size_t>(j - 1)];
        if (si > sj) {
            AssignmentFault fault{OrderFault};
            fault.task = i;
            fault.successor = j;
            fault.station = si;
            fault.successorStation = sj;
            faults.push_back(fault);
        }
    }

    // (station, time) of the tasks within 1..m, by station.
    std::vector<std::pair<int64_t, int64_t>> placed;
    for (int64_t j = 1; j <= n; ++j) {
        if (inside[static_cast<size_t>(j - 1)]) {
            placed.emplace_back(stationOfTask[static_cast<size_t>(j - 1)], problem.times[static_cast<size_t>(j - 1)]);
        }
    }
    // Pairs compare by station first, so the tasks of one station become neighbours and the loop
    // below can sum them as one run.
    std::sort(placed.begin(), placed.end());
    const auto emptyRun = [&faults](int64_t first, int64_t last) {
        AssignmentFault fault{EmptyStationFault};
        fault.station = first;
        fault.successorStation = last;
        faults.push_back(fault);
    };
    // With tasks in stations 2, 2 and 5 of 7, the loop reports the empty runs 1 to 1 and 3 to 4,
    // and leaves nextStation at 6 for the last run, 6 to 7.
    int64_t nextStation = 1;  // the first station not yet looked at
    for (size_t k = 0; k < placed.size();) {
        const int64_t s = placed[k].first;
        int64_t load = 0;
        // This inner loop is what advances k; it takes at least the task at k, so the outer loop
        // always moves on.
        for (; k < placed.size() && placed[k].first == s; ++k) load = saturatingSum(load, placed[k].second);
        if (s > nextStation) emptyRun(nextStation, s - 1);
        if (load > cycleTime) {
            AssignmentFault fault{StationTimeFault};
            fault.station = s;
            fault.amount = load;
            faults.push_back(fault);
        }
        // Here s + 1 would overflow. As s is at most stations, the last station has been reached
        // and no empty run can follow.
        if (s == INT64_MAX) return faults;  // no station beyond
        nextStation = s + 1;
    }
    // When no task was placed, nextStation is still 1 and the run covers all of 1 to stations; a
    // count below 1 gives no run.
    if (nextStation <= stations) emptyRun(nextStation, stations);
    return faults;
}

std::string assignmentFaultText(const AssignmentFault& fault, int64_t stations, int64_t cycleTime) {
    switch (fault.kind) {
        case StationCountFault:
            return decimal(fault.amount) + " stations given for " + decimal(fault.task) + " tasks";
        case OutsideStationsFault:
            return "task " + decimal(fault.task) + " is in station " + decimal(fault.station) + ", outside 1 to " +
                   decimal(stations);
        case OrderFault:
            return "task " + decimal(fault.task) + " in station " + decimal(fault.station) + " precedes task " +
                   decimal(fault.successor) + " in station " + decimal(fault.successorStation);
        case StationTimeFault:
            return "station " + decimal(fault.station) + " has time " + decimal(fault.amount) + " above c = " +
                   decimal(cycleTime);
        case EmptyStationFault:
            if (fault.station == fault.successorStation) return "station " + decimal(fault.station) + " holds no task";
            return "stations " + decimal(fault.station) + " to " + decimal(fault.successorStation) + " hold no task";
    }
    // Reached only by a kind that is none of the enumerators, since each case above returns.
    return std::string();
}

std::vector<std::string> checkAssignment(const ProblemData& problem, int64_t cycleTime,
                                         const std::vector<int64_t>& stationOfTask, int64_t stations) {
    std::vector<std::string> texts;
    for (const AssignmentFault& fault : findAssignmentFaults(problem, cycleTime, stationOfTask, stations)) {
        texts.push_back(assignmentFaultText(fault, stations, cycleTime));
    }
    return texts;
}
