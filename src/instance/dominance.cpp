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
#include "instance/instance.h"

namespace {

inline bool precedes(uint8_t code) { return code == DirectPrecedence || code == IndirectPrecedence; }

// The precedence columns, stored as rows: precedenceColumn[x][k]
// is the code of cell [k][x] when k < x and it holds a precedence code, 0
// otherwise. The backward scan reads two columns per pair; reading them as
// rows keeps the scan on contiguous memory. Dominance codes, which the
// backward scan must treat as no precedence, are left out on purpose.
uint8_t precedenceColumn[tableSize][tableSize];

}  // namespace

// Reads the closure of the upper triangle and the task times; writes
// RowDominates or ColumnDominates into the upper-triangle cell [i][j] of
// every pair i < j without precedence whose follower sets are nested with
// the larger set on the task that is at least as long. Cells of pairs with
// precedence and pairs without dominance are left as they are.
void deriveForwardDominance() {
    const int n = taskCount;
    for (int i = 1; i < n; ++i) {
        uint8_t* rowI = RelationMatrix[i];
        for (int j = i + 1; j <= n; ++j) {
            if (precedes(rowI[j])) continue;
            const uint8_t* rowJ = RelationMatrix[j];
            bool followersOfIWithinJ = true;  // test A
            bool followersOfJWithinI = true;  // test B
            for (int k = i + 1; k <= n; ++k) {
                if (k == j) continue;
                if (followersOfIWithinJ && rowI[k] == DirectPrecedence && !precedes(rowJ[k])) {
                    followersOfIWithinJ = false;
                }
                if (followersOfJWithinI && rowJ[k] == DirectPrecedence && !precedes(rowI[k])) {
                    followersOfJWithinI = false;
                }
                if (!followersOfIWithinJ && !followersOfJWithinI) break;
            }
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
    for (int x = 1; x <= n; ++x) {
        uint8_t* column = precedenceColumn[x];
        for (int k = 0; k <= n; ++k) {
            const uint8_t code = k >= 1 && k < x ? RelationMatrix[k][x] : uint8_t{NoRelation};
            column[k] = precedes(code) ? code : uint8_t{NoRelation};
        }
    }
    for (int i = n - 1; i >= 1; --i) {
        const uint8_t* predsOfI = precedenceColumn[i];
        for (int j = n; j > i; --j) {
            if (precedes(RelationMatrix[i][j])) continue;
            const uint8_t* predsOfJ = precedenceColumn[j];
            bool predsOfIWithinJ = true;  // test A
            bool predsOfJWithinI = true;  // test B
            for (int k = j - 1; k >= 1; --k) {
                if (k == i) continue;
                if (predsOfIWithinJ && predsOfI[k] == DirectPrecedence && !precedes(predsOfJ[k])) {
                    predsOfIWithinJ = false;
                }
                if (predsOfJWithinI && predsOfJ[k] == DirectPrecedence && !precedes(predsOfI[k])) {
                    predsOfJWithinI = false;
                }
                if (!predsOfIWithinJ && !predsOfJWithinI) break;
            }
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
