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
// The counting pass over the unassigned tasks is replaced by the unit sums
// kept with the lists of unassigned tasks. halfCount is a sum of halves, exact
// in a double, so its roundUp is the ceiling of the halves over 2. thirdCount
// adds 2/3 and 1/3 rounded, but at most 1000 additions of values below 1001
// leave it within 1e-10 of the exact sixths over 6, far inside roundUp's
// tolerance, so its roundUp is the ceiling of the sixths over 6. Both give
// the values of the counting pass, in any order of the tasks.
uint8_t nodeBound(SearchNode& node) {
    int best = 0;
    const int half = (openHalfUnits + 1) / 2;
    if (half > best) best = half;
    const int third = (openThirdUnits + 5) / 6;
    if (third > best) best = third;
    const int pairs = pairBound();
    if (pairs > best) best = pairs;
    const uint8_t groups = groupBound(low8(best), node.assignedCount);
    if (groups > best) best = groups;
    const int64_t total = static_cast<int64_t>(best) + node.fwdStations + node.bwdStations;
    if (total > node.lowerBound) node.lowerBound = static_cast<int32_t>(total);
    return low8(node.lowerBound);
}
