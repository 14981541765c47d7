// Adjacency lists of the relation matrix. The search places and removes
// tasks, deducts weights and tests exchanges millions of times; each of those
// steps reads one row or column of the 1002 x 1002 matrix in the text of the
// algorithm, while only the few cells holding the code matter. The lists hold
// exactly those cells, in the order the matrix walk would meet them, and are
// built once: the precedence lists when the closure is final, the dominator
// lists when the dominance codes of their direction are written.
#include <algorithm>

#include "instance/instance.h"

TaskList directSuccessors;
TaskList directPredecessors;
TaskList allSuccessors;
TaskList allPredecessors;
TaskList fwdDominators;
TaskList bwdDominators;

namespace {

bool precedes(int i, int j) {
    const uint8_t code = RelationMatrix[i][j];
    return code == DirectPrecedence || code == IndirectPrecedence;
}

// Fills list with, for every task j = 1..n, the tasks k that member(j, k)
// accepts, k running from 1 up to n or from n down to 1.
template <typename Member>
void buildList(TaskList& list, bool increasing, Member member) {
    const int n = taskCount;
    list.items.clear();
    list.first[0] = 0;
    list.first[1] = 0;
    for (int j = 1; j <= n; ++j) {
        for (int step = 1; step <= n; ++step) {
            const int k = increasing ? step : n + 1 - step;
            if (member(j, k)) list.items.push_back(static_cast<uint16_t>(k));
        }
        list.first[j + 1] = static_cast<uint32_t>(list.items.size());
    }
    for (int j = n + 2; j <= tableSize; ++j) list.first[j] = list.first[n + 1];
}

}  // namespace

void buildPrecedenceLists() {
    buildList(directSuccessors, true, [](int j, int k) { return k > j && RelationMatrix[j][k] == DirectPrecedence; });
    buildList(directPredecessors, false, [](int j, int k) { return k < j && RelationMatrix[k][j] == DirectPrecedence; });
    buildList(allSuccessors, true, [](int j, int k) { return k > j && precedes(j, k); });
    buildList(allPredecessors, false, [](int j, int k) { return k < j && precedes(k, j); });
}

// Sorts every task's entries by non-decreasing time (ties by task number),
// so that a walk looking for a task short enough can stop at the first one
// that is too long.
static void sortEntriesByTime(TaskList& list) {
    for (int j = 1; j <= taskCount; ++j) {
        std::stable_sort(list.items.begin() + list.first[j], list.items.begin() + list.first[j + 1],
                         [](uint16_t x, uint16_t y) { return taskTime[x] < taskTime[y]; });
    }
}

void buildDominatorLists(bool forward) {
    if (forward) {
        buildList(fwdDominators, true, [](int a, int j) {
            return (j < a && RelationMatrix[j][a] == RowDominates) || (j > a && RelationMatrix[a][j] == ColumnDominates);
        });
    } else {
        buildList(bwdDominators, true, [](int a, int j) {
            return (j < a && RelationMatrix[a][j] == ColumnDominates) || (j > a && RelationMatrix[j][a] == RowDominates);
        });
    }
    sortEntriesByTime(forward ? fwdDominators : bwdDominators);
}
