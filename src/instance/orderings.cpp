// The three fixed task orderings, built once before the search. tasksByTime
// lists the tasks by decreasing time for the capacity bounds. The two
// priority lists are topological orders of the direct precedence arcs
// together with one direction's dominance codes: a task is listed only after
// every task it must wait for (its direct predecessors going forward, its
// direct successors going backward, and every task that dominates it in that
// direction), and among the free tasks the longest comes first. Such an order
// exists because those arcs and codes form no cycle; the candidate ordering
// walks these lists so that its collection order is fixed.
#include <cassert>

#include "instance/instance.h"

namespace {

constexpr int16_t listedMark = tableSize;  // pending count of a task already listed

}  // namespace

// Fills tasksByTime[1..n] by selection: at each position the longest task not
// yet listed, the lowest task number among equal times.
void sortTasksByTime() {
    const int n = taskCount;
    bool listed[tableSize] = {};
    for (int s = 1; s <= n; ++s) {
        int chosen = 0;
        for (int j = 1; j <= n; ++j) {
            if (listed[j]) continue;
            if (chosen == 0 || taskTime[j] > taskTime[chosen]) chosen = j;
        }
        listed[chosen] = true;
        tasksByTime[s] = static_cast<uint16_t>(chosen);
    }
    rebuildOpenLists();
}

// Reads openPredCount and openSuccCount (all tasks unassigned), taskTime and
// the relation matrix with the dominance codes of the direction; fills
// fwdPriority[1..n] (forward) or bwdPriority[1..n] (backward) with every task
// once, each after all tasks it waits for. Ties on time go to the task with
// more direct successors (forward) or predecessors (backward); remaining ties
// to the lowest (forward) or highest (backward) task number.
void buildPriorityList(bool forward) {
    const int n = taskCount;
    int16_t pending[tableSize];
    for (int j = 1; j <= n; ++j) pending[j] = forward ? openPredCount[j] : openSuccCount[j];

    for (int i = 1; i < n; ++i) {
        for (int j = i + 1; j <= n; ++j) {
            if (forward) {
                const uint8_t code = RelationMatrix[i][j];
                if (code == RowDominates) ++pending[j];
                else if (code == ColumnDominates) ++pending[i];
            } else {
                const uint8_t code = RelationMatrix[j][i];
                if (code == ColumnDominates) ++pending[j];
                else if (code == RowDominates) ++pending[i];
            }
        }
    }

    uint16_t* list = forward ? fwdPriority : bwdPriority;
    const int16_t* secondKey = forward ? openSuccCount : openPredCount;
    for (int s = 1; s <= n; ++s) {
        int x = 0;
        for (int j = 1; j <= n; ++j) {
            if (pending[j] != 0) continue;
            if (x == 0 || taskTime[j] > taskTime[x]) {
                x = j;
            } else if (taskTime[j] == taskTime[x]) {
                if (secondKey[j] > secondKey[x] || (!forward && secondKey[j] == secondKey[x])) x = j;
            }
        }
        assert(x != 0 && "the arcs and codes of one direction are acyclic, so a free task exists");
        list[s] = static_cast<uint16_t>(x);
        pending[x] = listedMark;

        if (forward) {
            const uint8_t* row = RelationMatrix[x];
            for (int j = x + 1; j <= n; ++j) {
                if (row[j] == DirectPrecedence || row[j] == RowDominates) --pending[j];
            }
            for (int k = 1; k < x; ++k) {
                if (RelationMatrix[k][x] == ColumnDominates) --pending[k];
            }
        } else {
            const uint8_t* row = RelationMatrix[x];
            for (int k = 1; k < x; ++k) {
                if (RelationMatrix[k][x] == DirectPrecedence) --pending[k];
                if (row[k] == RowDominates) --pending[k];
            }
            for (int j = x + 1; j <= n; ++j) {
                if (RelationMatrix[j][x] == ColumnDominates) --pending[j];
            }
        }
    }
    rebuildOpenLists();
}
