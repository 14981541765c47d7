// Direction choice of bidirectional branching: a node is expanded at the end
// of the line whose next station is the more pressing one. The tasks that
// can go no earlier than the next front station (earliest station equal to
// it) and those that can go no later than the next back station (latest
// station equal to it) are compared by their average urgency, time per
// station of window. Any answer is sound; the choice only steers the search
// toward the end where the station loads are most constrained.
//
// A side with no such task has no average. It then counts as average 0:
// urgencies are never negative, so a side with tasks is never behind an
// empty side and, on a tie, wins on its larger count. The side with tasks
// is therefore preferred, and with both sides empty the rule's usual tie
// (forward) applies. Such sides arise only through tasks of time 0.
#include "bounds/bounds.h"
#include "instance/instance.h"
#include "search/search.h"

// Reads fwdStations, bwdStations and lowerBound of node, and stationOf,
// taskTime and the windows of the unassigned tasks as computed for node.
// Returns true when the preferred end is the one of direction (+1 forward,
// -1 backward, 0 at the root, which counts as forward).
bool chooseDirection(const SearchNode& node, int direction) {
    const int n = taskCount;
    const int nextFront = static_cast<int>(node.fwdStations) + 1;
    const int nextBack = node.lowerBound - static_cast<int>(node.bwdStations);
    double frontSum = 0.0;
    double backSum = 0.0;
    int frontCount = 0;
    int backCount = 0;
    for (int j = openTaskNext[0]; j <= n; j = openTaskNext[j]) {
        const int e = earliestStation[j];
        const int l = latestStation[j];
        const bool atFront = e == nextFront;
        const bool atBack = l == nextBack;
        if (!atFront && !atBack) continue;
        const double urgency = static_cast<double>(taskTime[j]) / static_cast<double>(l - e + 1);
        if (atFront) {
            frontSum += urgency;
            ++frontCount;
        }
        if (atBack) {
            backSum += urgency;
            ++backCount;
        }
    }
    const double frontAverage = frontCount > 0 ? frontSum / frontCount : 0.0;
    const double backAverage = backCount > 0 ? backSum / backCount : 0.0;
    const double d = frontAverage - backAverage;
    const bool preferForward = d > tolerance || (d >= -tolerance && frontCount >= backCount);
    return preferForward ? direction >= 0 : direction < 0;
}
