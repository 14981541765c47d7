// Combination of the bound arguments. Each argument is a valid lower bound
// on the stations that its task set needs, so their maximum is one too. At
// the root all tasks are unassigned and the head and tail bound, the pair
// bound and the group test cover the whole instance. At a search node the
// capacity arguments bound the stations the unassigned tasks still need;
// the stations already closed at both ends hold none of those tasks, so they
// add to it. A node's bound never falls below what the caller put there.
#include "bounds/bounds.h"
#include "instance/instance.h"

namespace {

uint8_t low8(int64_t value) { return static_cast<uint8_t>(value & 0xff); }

}  // namespace

// Stores 2c for the counters, then sets root.lowerBound to the largest of
// headTailBound, pairBound and groupBound. Needs tasksByTime and the
// preprocessed tables. Returns the low 8 bits of the root's bound.
uint8_t rootBound(SearchNode& root) {
    twiceCycle = 2 * static_cast<int64_t>(cycleTime);
    root.lowerBound = headTailBound();
    const int pairs = pairBound();
    if (pairs > root.lowerBound) root.lowerBound = pairs;
    const uint8_t groups = groupBound(low8(root.lowerBound), 0);
    if (groups > root.lowerBound) root.lowerBound = groups;
    return low8(root.lowerBound);
}

// Bounds the stations the unassigned tasks need by the half, third, pair and
// group arguments, adds fwdStations and bwdStations, and raises
// node.lowerBound to that total if it is larger. Returns the low 8 bits of
// node.lowerBound.
uint8_t nodeBound(SearchNode& node) {
    const int n = taskCount <= maxTasks ? taskCount : maxTasks;
    halfCount = 0.0;
    thirdCount = 0.0;
    for (int j = openTaskNext[0]; j <= n; j = openTaskNext[j]) countTask(j);
    int best = 0;
    const int half = halfBound();
    if (half > best) best = half;
    const int third = thirdBound();
    if (third > best) best = third;
    const int pairs = pairBound();
    if (pairs > best) best = pairs;
    const uint8_t groups = groupBound(low8(best), node.assignedCount);
    if (groups > best) best = groups;
    const int64_t total = static_cast<int64_t>(best) + node.fwdStations + node.bwdStations;
    if (total > node.lowerBound) node.lowerBound = static_cast<int32_t>(total);
    return low8(node.lowerBound);
}
