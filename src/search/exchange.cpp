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

// j dominates a going forward: the upper-triangle cell of the pair names j.
bool dominatesForward(int j, int a) {
    if (j < a) return RelationMatrix[j][a] == RowDominates;
    if (j > a) return RelationMatrix[a][j] == ColumnDominates;
    return false;
}

// j dominates a going backward: the lower-triangle cell of the pair names j.
bool dominatesBackward(int j, int a) {
    if (j < a) return RelationMatrix[a][j] == ColumnDominates;
    if (j > a) return RelationMatrix[j][a] == RowDominates;
    return false;
}

template <bool forward>
bool singleExchange() {
    const int n = taskCount;
    const uint8_t* available = forward ? availableFwd : availableBwd;
    const int64_t room = cycleTime - loadStationTime;
    for (int pos = loadBaseTop + 1; pos <= loadTop; ++pos) {
        const int a = assignedStack[pos];
        for (int j = 1; j <= n; ++j) {
            const bool dominates = forward ? dominatesForward(j, a) : dominatesBackward(j, a);
            if (dominates && available[j] == 1 && room + taskTime[a] >= taskTime[j]) return true;
        }
    }
    return false;
}

template <bool forward>
bool multiExchange() {
    const int n = taskCount;
    const uint8_t* available = forward ? availableFwd : availableBwd;
    const int64_t slack = cycleTime - loadStationTime;
    for (int i = 1; i <= n; ++i) {
        if (available[i] != 1) continue;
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
    }
    return false;
}

}  // namespace

bool singleExchangeFwd() { return singleExchange<true>(); }
bool multiExchangeFwd() { return multiExchange<true>(); }
bool singleExchangeBwd() { return singleExchange<false>(); }
bool multiExchangeBwd() { return multiExchange<false>(); }
