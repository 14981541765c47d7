// Exchange dominance tests of a station load. A load is dominated when one
// of its enumerated tasks can be swapped for an available task that
// dominates it (single exchange), or when several of its tasks together can
// be swapped for one available task that dominates each of them and is at
// least as long as all of them (multiple exchange), without exceeding c: the
// swapped load leads to solutions at least as good, and it is enumerated
// itself. Forced tasks are never exchanged.
#include "instance/instance.h"
#include "search/search.h"

uint16_t loadBaseTop;
uint16_t loadTop;
int64_t loadStationTime;

namespace {

// Only the tasks that dominate a station task can be exchanged for it, so
// both tests walk the dominator lists of the station's tasks instead of all
// n tasks, and stop in a list at the first task too long to succeed (the
// lists run by time); the answers are the same booleans.
template <bool forward>
bool singleExchange() {
    const uint8_t* available = forward ? availableFwd : availableBwd;
    const TaskList& dominators = forward ? fwdDominators : bwdDominators;
    const int64_t room = cycleTime - loadStationTime;
    for (int pos = loadBaseTop + 1; pos <= loadTop; ++pos) {
        const int a = assignedStack[pos];
        const int64_t longest = room + taskTime[a];
        for (uint32_t e = dominators.first[a]; e < dominators.first[a + 1]; ++e) {
            const int j = dominators.items[e];
            if (taskTime[j] > longest) break;
            if (available[j] == 1) return true;
        }
    }
    return false;
}

// Whether the available task i dominates station tasks whose times, taken
// in stack order, add up to between t(i) - slack and t(i).
template <bool forward>
bool exchangeOf(int i, int64_t slack) {
    int64_t rest = taskTime[i];
    for (int pos = loadBaseTop + 1; pos <= loadTop; ++pos) {
        const int a = assignedStack[pos];
        bool taken;
        if (a > i) {
            const uint8_t code = forward ? RelationMatrix[i][a] : RelationMatrix[a][i];
            taken = code == (forward ? RowDominates : ColumnDominates) && rest >= taskTime[a];
        } else if (a < i) {
            const uint8_t code = forward ? RelationMatrix[a][i] : RelationMatrix[i][a];
            taken = code == (forward ? ColumnDominates : RowDominates);
        } else {
            taken = false;
        }
        if (!taken) continue;
        rest -= taskTime[a];
        if (rest >= 0 && rest <= slack) return true;
    }
    return false;
}

// A task i takes a station task only if it dominates it, so only the
// available dominators of the station's tasks can succeed; each is tried once.
template <bool forward>
bool multiExchange() {
    static uint32_t tried[tableSize];
    static uint32_t stamp = 0;
    if (++stamp == 0) {
        for (uint32_t& t : tried) t = 0;
        stamp = 1;
    }
    const uint8_t* available = forward ? availableFwd : availableBwd;
    const TaskList& dominators = forward ? fwdDominators : bwdDominators;
    const int64_t slack = cycleTime - loadStationTime;
    // A task i can at most give up the time of the station's enumerated
    // tasks and fill the slack: a longer one never succeeds.
    int64_t longest = slack;
    for (int pos = loadBaseTop + 1; pos <= loadTop; ++pos) longest += taskTime[assignedStack[pos]];
    for (int pos = loadBaseTop + 1; pos <= loadTop; ++pos) {
        const int a = assignedStack[pos];
        for (uint32_t e = dominators.first[a]; e < dominators.first[a + 1]; ++e) {
            const int i = dominators.items[e];
            if (taskTime[i] > longest) break;
            if (available[i] != 1 || tried[i] == stamp) continue;
            tried[i] = stamp;
            if (exchangeOf<forward>(i, slack)) return true;
        }
    }
    return false;
}

}  // namespace

bool singleExchangeFwd() { return singleExchange<true>(); }
bool multiExchangeFwd() { return multiExchange<true>(); }
bool singleExchangeBwd() { return singleExchange<false>(); }
bool multiExchangeBwd() { return multiExchange<false>(); }
