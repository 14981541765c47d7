// Dominance between tasks that precedence leaves unordered. Going forward,
// x dominates y when every follower of y is a follower of x and x takes at
// least as long: where a station could take either, taking x instead of y
// fills it at least as well and frees at least the same followers, so a
// load that keeps x out in favour of y can be replaced by the exchanged one
// (the enumerations make that exchange argument, capacity checked, when
// they discard loads). Backward is the same with predecessors. Forward codes
// go to the upper triangle of the relation matrix, backward codes to the
// lower one. Equal sets with equal times are broken by task number alone
// (forward the higher, backward the lower task dominates), and along a
// precedence arc the sets shrink strictly, so one direction's codes and the
// precedence arcs together form no cycle.
//
// Set inclusion is tested through direct successors (predecessors) only:
// the followers of x are its non-redundant direct successors and their
// followers, so "every follower of x follows y" holds exactly when every
// direct successor of x follows y.
//
// The inclusions are tested on bit sets, one word operation for 64 tasks,
// instead of a scan of the tasks per pair: for i < j without precedence,
// "every direct successor of i follows j" is (direct(i) & ~followers(j)) = 0,
// and the same for the other three tests, which gives the answers of the
// task-by-task scans (j is never a direct successor of i, nor the reverse).
// The sets are taken from the precedence codes alone, before any dominance
// code is written, so dominance codes count as no precedence, as required.
#include <cstring>

#include "instance/instance.h"

namespace {

constexpr int setWords = (tableSize + 63) / 64;

struct TaskSet {
    uint64_t words[setWords];
};

TaskSet directSet[tableSize];    // direct successors (forward) or predecessors (backward)
TaskSet relatedSet[tableSize];   // all followers (forward) or predecessors (backward)
int wordsInUse = setWords;       // words that can hold tasks 1..n; the rest stay 0

inline bool precedes(uint8_t code) { return code == DirectPrecedence || code == IndirectPrecedence; }

inline void addTask(TaskSet& set, int k) { set.words[k >> 6] |= uint64_t{1} << (k & 63); }

// True when every member of a is in b.
inline bool within(const TaskSet& a, const TaskSet& b) {
    for (int w = 0; w < wordsInUse; ++w) {
        if ((a.words[w] & ~b.words[w]) != 0) return false;
    }
    return true;
}

// Fills the sets of every task: forward from the rows of the upper
// triangle (successors), backward from its columns (predecessors).
void buildSets(bool forward) {
    const int n = taskCount;
    wordsInUse = n / 64 + 1;
    std::memset(directSet, 0, sizeof directSet);
    std::memset(relatedSet, 0, sizeof relatedSet);
    for (int i = 1; i < n; ++i) {
        for (int k = i + 1; k <= n; ++k) {
            const uint8_t code = RelationMatrix[i][k];
            if (!precedes(code)) continue;
            const int owner = forward ? i : k;
            const int member = forward ? k : i;
            addTask(relatedSet[owner], member);
            if (code == DirectPrecedence) addTask(directSet[owner], member);
        }
    }
}

}  // namespace

// Reads the closure of the upper triangle and the task times; writes
// RowDominates or ColumnDominates into the upper-triangle cell [i][j] of
// every pair i < j without precedence whose follower sets are nested with
// the larger set on the task that is at least as long. Cells of pairs with
// precedence and pairs without dominance are left as they are.
void deriveForwardDominance() {
    const int n = taskCount;
    buildSets(true);
    for (int i = 1; i < n; ++i) {
        uint8_t* rowI = RelationMatrix[i];
        for (int j = i + 1; j <= n; ++j) {
            if (precedes(rowI[j])) continue;
            const bool followersOfIWithinJ = within(directSet[i], relatedSet[j]);  // test A
            const bool followersOfJWithinI = within(directSet[j], relatedSet[i]);  // test B
            const int32_t ti = taskTime[i];
            const int32_t tj = taskTime[j];
            if (followersOfIWithinJ && followersOfJWithinI) {
                rowI[j] = ti > tj ? RowDominates : ColumnDominates;
            } else if (followersOfJWithinI) {
                if (ti >= tj) rowI[j] = RowDominates;
            } else if (followersOfIWithinJ) {
                if (tj >= ti) rowI[j] = ColumnDominates;
            }
        }
    }
    buildDominatorLists(true);
}

// Reads the closure of the upper triangle (dominance codes there count as no
// precedence) and the task times; writes RowDominates or ColumnDominates
// into the lower-triangle cell [j][i] of every pair i < j without precedence
// whose predecessor sets are nested with the larger set on the task that is
// at least as long. The upper triangle is not changed.
void deriveBackwardDominance() {
    const int n = taskCount;
    buildSets(false);
    for (int i = n - 1; i >= 1; --i) {
        for (int j = n; j > i; --j) {
            if (precedes(RelationMatrix[i][j])) continue;
            const bool predsOfIWithinJ = within(directSet[i], relatedSet[j]);  // test A
            const bool predsOfJWithinI = within(directSet[j], relatedSet[i]);  // test B
            const int32_t ti = taskTime[i];
            const int32_t tj = taskTime[j];
            uint8_t& cell = RelationMatrix[j][i];
            if (predsOfIWithinJ && predsOfJWithinI) {
                cell = ti >= tj ? ColumnDominates : RowDominates;
            } else if (predsOfJWithinI) {
                if (ti >= tj) cell = ColumnDominates;
            } else if (predsOfIWithinJ) {
                if (tj >= ti) cell = RowDominates;
            }
        }
    }
    buildDominatorLists(false);
}
