// Candidate ordering: the unassigned tasks that may go into the station about
// to be loaded, in the order the enumeration tries them. A task is a
// candidate when its station window reaches the station (forward: earliest
// station at most s; backward: latest station at least s). The order is a
// greedy topological order over the candidates: a candidate comes only after
// every candidate it must wait for in this direction (an unassigned direct
// predecessor going forward, direct successor going backward, or a candidate
// that dominates it), and among the free ones the highest priority comes
// first. Windows are monotone along precedence arcs, so every unassigned
// direct predecessor (successor) of a candidate is a candidate as well and
// the precedence part of each waiting count is released within the list;
// with the acyclic dominance codes some candidate is always free.
//
// Priority: on sparse graphs (order strength below 0.4) the time per station
// of the window, t / (L - E + 1), which favours long tasks with little room;
// on dense graphs the remaining work the task holds up (its successor weight
// forward, predecessor weight backward).
#include "bounds/bounds.h"
#include "instance/instance.h"
#include "search/search.h"

namespace {

constexpr double weightRuleStrength = 0.4;  // order strength from which the weight rule applies
constexpr double noPriority = -1.0;         // below every priority, which are all 0 or more

// Working storage of one call, sized for the largest instance.
uint16_t workList[tableSize];     // entries 1..R: candidates not yet placed
double workPriority[tableSize];   // parallel to workList
int16_t waitingCount[tableSize];  // per task: candidates it still waits for

// The one procedure behind both directions. Reads the windows of the node,
// stationOf, the weights, the open counts, the priority list and the relation
// matrix of the direction; writes candidateCount, candidates[1..count] and
// candidatePos of every candidate. With no candidate, only candidateCount
// changes (to 0).
void orderCandidates(SearchNode& node, bool forward) {
    const int n = taskCount;
    const int station = forward ? static_cast<int>(node.fwdStations) + 1
                                : node.lowerBound - static_cast<int>(node.bwdStations);
    const uint16_t* priorityList = forward ? fwdPriority : bwdPriority;
    const int32_t* weight = forward ? succWeight : predWeight;
    const int16_t* openCount = forward ? openPredCount : openSuccCount;
    const bool ratioRule = orderStrength < weightRuleStrength;

    int count = 0;
    const uint16_t* openNext = forward ? openFwdNext : openBwdNext;
    for (int s = openNext[0]; s <= n; s = openNext[s]) {
        const int j = priorityList[s];
        if (forward ? earliestStation[j] > station : latestStation[j] < station) continue;
        ++count;
        node.candidates[count] = static_cast<uint16_t>(j);
        node.candidatePos[j] = static_cast<uint16_t>(count);
        workList[count] = static_cast<uint16_t>(j);
        if (ratioRule) {
            const int width = static_cast<int>(latestStation[j]) - static_cast<int>(earliestStation[j]) + 1;
            workPriority[count] = static_cast<double>(taskTime[j]) / static_cast<double>(width);
        } else {
            workPriority[count] = static_cast<double>(weight[j]);
        }
    }
    node.candidateCount = static_cast<uint16_t>(count);
    if (count == 0) return;

    for (int e = 1; e <= count; ++e) waitingCount[workList[e]] = openCount[workList[e]];
    for (int e = 1; e <= count; ++e) {
        for (int f = e + 1; f <= count; ++f) {
            const int a = workList[e] < workList[f] ? workList[e] : workList[f];
            const int b = workList[e] < workList[f] ? workList[f] : workList[e];
            const uint8_t code = forward ? RelationMatrix[a][b] : RelationMatrix[b][a];
            if (code == RowDominates) ++waitingCount[forward ? b : a];
            else if (code == ColumnDominates) ++waitingCount[forward ? a : b];
        }
    }

    int remaining = count;
    for (int p = 1; p <= count; ++p) {
        int best = 0;
        double bestPriority = noPriority;
        for (int e = 1; e <= remaining; ++e) {
            if (waitingCount[workList[e]] == 0 && workPriority[e] > bestPriority) {
                best = e;
                bestPriority = workPriority[e];
            }
        }
        // Monotone windows and acyclic codes always leave a free candidate
        // with a priority of 0 or more; should the windows of an instance
        // beyond the station limit break that, the first entry left is taken
        // so that the list stays a permutation of the candidates.
        if (best == 0) best = 1;
        const int x = workList[best];
        node.candidates[p] = static_cast<uint16_t>(x);
        node.candidatePos[x] = static_cast<uint16_t>(p);
        if (best < remaining) {
            workList[best] = workList[remaining];
            workPriority[best] = workPriority[remaining];
        }
        --remaining;

        const uint8_t* rowX = RelationMatrix[x];
        for (int e = 1; e <= remaining; ++e) {
            const int b = workList[e];
            if (forward) {
                if (x < b) {
                    if (rowX[b] == DirectPrecedence || rowX[b] == RowDominates) --waitingCount[b];
                } else if (RelationMatrix[b][x] == ColumnDominates) {
                    --waitingCount[b];
                }
            } else {
                if (x > b) {
                    if (RelationMatrix[b][x] == DirectPrecedence) --waitingCount[b];
                    if (rowX[b] == RowDominates) --waitingCount[b];
                } else if (RelationMatrix[b][x] == ColumnDominates) {
                    --waitingCount[b];
                }
            }
        }
    }
}

}  // namespace

// Candidates of the front station fwdStations + 1, walking fwdPriority; to be
// called before the enumeration increases fwdStations, with the windows of
// this node in earliestStation and latestStation.
void orderForwardCandidates(SearchNode& node) { orderCandidates(node, true); }

// Candidates of the back station lowerBound - bwdStations (numbered from the
// front), walking bwdPriority; to be called before the enumeration increases
// bwdStations, with the windows of this node.
void orderBackwardCandidates(SearchNode& node) { orderCandidates(node, false); }
