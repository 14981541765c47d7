// The U-line check reuses the straight check for what does not depend on
// the legs (station range, station times, empty stations) and replaces its
// order test by the test of positions along the U.
#include "io/uLineCheck.h"

#include <algorithm>
#include <utility>

#include "io/assignmentCheck.h"

namespace {

std::string decimal(int64_t value) { return std::to_string(static_cast<long long>(value)); }

const char* legName(uint8_t exitLeg) { return exitLeg != 0 ? "exit" : "entry"; }

}  // namespace

std::vector<std::string> checkULineAssignment(const ProblemData& problem, int64_t cycleTime,
                                              const std::vector<int64_t>& stationOfTask,
                                              const std::vector<uint8_t>& exitLeg, int64_t stations) {
    std::vector<std::string> texts;
    const int64_t n = static_cast<int64_t>(problem.times.size());
    // Has to come before the loops below, which index exitLeg by task up to n.
    if (static_cast<int64_t>(exitLeg.size()) != n) {
        texts.push_back(decimal(static_cast<int64_t>(exitLeg.size())) + " legs given for " + decimal(n) + " tasks");
        return texts;
    }
    const std::vector<AssignmentFault> faults = findAssignmentFaults(problem, cycleTime, stationOfTask, stations);
    // With this fault in front it is the only text returned, and neither the legs nor the arcs are
    // looked at.
    if (!faults.empty() && faults.front().kind == StationCountFault) {
        texts.push_back(assignmentFaultText(faults.front(), stations, cycleTime));
        return texts;
    }
    // Marks tasks whose station and leg are both valid. An arc with any other end is skipped,
    // since that end has no position on the U, and its own text already reports it.
    std::vector<bool> inside(static_cast<size_t>(n), false);
    for (const AssignmentFault& fault : faults) {
        if (fault.kind == OutsideStationsFault) texts.push_back(assignmentFaultText(fault, stations, cycleTime));
    }
    for (int64_t j = 1; j <= n; ++j) {
        const int64_t s = stationOfTask[static_cast<size_t>(j - 1)];
        inside[static_cast<size_t>(j - 1)] = s >= 1 && s <= stations;
        if (exitLeg[static_cast<size_t>(j - 1)] > 1) {
            texts.push_back("task " + decimal(j) + " has leg " + decimal(exitLeg[static_cast<size_t>(j - 1)]) +
                            ", neither 0 (entry) nor 1 (exit)");
            inside[static_cast<size_t>(j - 1)] = false;
        }
    }
    std::vector<std::pair<int64_t, int64_t>> arcs = problem.arcs;
    // Done on a copy, as the problem is const. Equal pairs must be neighbours before unique can
    // drop them.
    std::sort(arcs.begin(), arcs.end());
    arcs.erase(std::unique(arcs.begin(), arcs.end()), arcs.end());
    for (const auto& [i, j] : arcs) {
        if (i < 1 || i > n || j < 1 || j > n) continue;  // names no task of the problem
        if (!inside[static_cast<size_t>(i - 1)] || !inside[static_cast<size_t>(j - 1)]) continue;
        const int64_t si = stationOfTask[static_cast<size_t>(i - 1)];
        const int64_t sj = stationOfTask[static_cast<size_t>(j - 1)];
        const uint8_t li = exitLeg[static_cast<size_t>(i - 1)];
        const uint8_t lj = exitLeg[static_cast<size_t>(j - 1)];
        // Equal positions are allowed: tasks of one station and leg may follow each other. With 4
        // stations, i on the exit leg of station 2 has position 9 - 2 = 7 and j on that of station
        // 3 has 6, so i comes too late. The positions are 128 bits wide, so doubling a large
        // station count cannot overflow.
        if (uLinePosition(si, li, stations) > uLinePosition(sj, lj, stations)) {
            texts.push_back("task " + decimal(i) + " in station " + decimal(si) + " (" + legName(li) +
                            " leg) precedes task " + decimal(j) + " in station " + decimal(sj) + " (" + legName(lj) +
                            " leg)");
        }
    }
    // Only the two kinds that do not depend on the legs are taken over. Order faults of the
    // straight check are dropped, since an arc may go to a lower station when its task lies on the
    // exit leg.
    for (const AssignmentFault& fault : faults) {
        if (fault.kind == StationTimeFault || fault.kind == EmptyStationFault) {
            texts.push_back(assignmentFaultText(fault, stations, cycleTime));
        }
    }
    return texts;
}
