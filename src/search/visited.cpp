// Memory of visited partial solutions. A partial solution is identified by
// which tasks are assigned (its pattern over tasks 1..m, m the highest task
// assigned); direction and stations do not matter, since the work left, and
// so every completion, depends only on the set. The tree is a binary trie
// over the pattern, compressed over runs of equal bits: a node at position
// p branches on whether task p is assigned, and between two nodes of a path
// the pattern does not change. A node's count is the fewest stations
// recorded for the patterns that end at its position through it, or that
// pass it with its task assigned and extend it by higher tasks. Pruning a
// pattern whose count is no better is sound also in the second case: a
// partial solution S' that contains S and used no more stations was already
// continued, and any completion of S, less the tasks of S', completes S'.
//
// Nodes live in a pool of chunks and are linked by 32-bit indices; index 0
// is "no child", so slot 0 of the first chunk is never handed out. The pool
// only grows during the search and is released as a whole. When memory or
// the node budget runs out the tree stops growing: a pattern that would need
// new nodes is answered as new (the search stays exact and prunes less),
// while patterns already on the tree are still answered and lowered.
#include <unistd.h>

#include <cstdlib>

#include "instance/instance.h"
#include "search/search.h"

uint32_t visitedRoot;  // index of the root node in the pool; 0 while there is no tree

namespace {

constexpr int chunkBits = 20;
constexpr uint32_t chunkNodes = 1u << chunkBits;  // nodes per chunk
constexpr uint32_t chunkMask = chunkNodes - 1;
constexpr int maxChunks = 1 << (32 - chunkBits);  // chunks that 32-bit indices can address
constexpr uint64_t maxIndexedNodes = 0xFFFFFFFFull;  // indices 1..2^32-1
constexpr uint64_t fallbackBudget = 1ull << 26;   // nodes, when the physical memory is unknown
constexpr int memoryShare = 4;                    // the tree may use 1/memoryShare of physical memory
constexpr uint8_t stationCap = 255;               // count of an assigned-to-unassigned turn with n > 255

VisitedNode* chunks[maxChunks];  // chunk k holds indices k*chunkNodes .. (k+1)*chunkNodes-1
uint32_t nextIndex = 1;          // next free index; 0 is reserved
uint64_t liveNodes;              // nodes handed out since the pool was last released
uint64_t budget;                 // largest number of nodes, once set or first needed
bool budgetKnown;                // budget holds a value
bool memoryExhausted;            // a chunk could not be obtained: the tree no longer grows

uint32_t cursor;  // node the current operation works at
uint32_t parent;  // node the current descent last left through a child link

inline VisitedNode& nodeAt(uint32_t index) { return chunks[index >> chunkBits][index & chunkMask]; }

inline bool assigned(int p) { return p > 0 && stationOf[p] != 0; }

inline bool changePosition(int p) { return assigned(p) != assigned(p - 1); }

uint64_t currentBudget() {
    if (!budgetKnown) setVisitedBudget(defaultVisitedBudget());
    return budget;
}

// True when k more nodes can be handed out: within the budget and the index
// space, with every chunk they fall into allocated. Once it holds, the next k
// calls of newNode cannot fail, so a call that grows the tree either makes
// all of its nodes or none.
bool reserveNodes(uint64_t k) {
    if (memoryExhausted) return false;
    if (liveNodes + k > currentBudget()) return false;
    if (static_cast<uint64_t>(nextIndex) + k - 1 > maxIndexedNodes) return false;
    const uint32_t last = static_cast<uint32_t>(nextIndex + k - 1);
    for (uint32_t c = nextIndex >> chunkBits; c <= (last >> chunkBits); ++c) {
        if (chunks[c] != nullptr) continue;
        chunks[c] = static_cast<VisitedNode*>(std::malloc(sizeof(VisitedNode) * chunkNodes));
        if (chunks[c] == nullptr) {
            memoryExhausted = true;
            return false;
        }
    }
    return true;
}

// Hands out one node reserved by reserveNodes, with no children.
uint32_t newNode(int task, uint8_t stations) {
    const uint32_t index = nextIndex++;
    ++liveNodes;
    VisitedNode& node = nodeAt(index);
    node.assignedChild = 0;
    node.unassignedChild = 0;
    node.task = static_cast<uint16_t>(task);
    node.stations = stations;
    return index;
}

// The first chunk stays allocated for the next tree of the process: a run
// of the solver in a long-lived process (the tests, a fuzz harness) would
// otherwise obtain and return 12 MB per tree. Its nodes are handed out
// afresh, since newNode sets every field.
void releasePool() {
    for (int c = 1; c < maxChunks; ++c) {
        std::free(chunks[c]);
        chunks[c] = nullptr;
    }
    nextIndex = 1;
    liveNodes = 0;
    memoryExhausted = false;
    visitedRoot = 0;
    cursor = 0;
    parent = 0;
}

// Nodes that appendPattern(q0, m) creates: one per change position in
// q0..m, and one for position m when task m - 1 is assigned.
uint64_t appendSize(int q0, int m) {
    uint64_t k = assigned(m - 1) ? 1 : 0;
    for (int q = q0; q <= m; ++q) {
        if (changePosition(q)) ++k;
    }
    return k;
}

// Hangs the pattern from position q0 to m below the cursor, whose child link
// on the side the pattern leaves it by is empty. Needs appendSize(q0, m)
// reserved nodes.
void appendPattern(int q0, int m, uint8_t v) {
    const int n = taskCount;
    const uint8_t turnCount = n > stationCap ? stationCap : static_cast<uint8_t>(n);
    for (int q = q0; q <= m; ++q) {
        if (!changePosition(q)) continue;
        if (assigned(q - 1)) {
            const uint32_t x = newNode(q, turnCount);
            nodeAt(cursor).assignedChild = x;
            cursor = x;
        } else {
            const uint32_t x = newNode(q, v);
            nodeAt(cursor).unassignedChild = x;
            cursor = x;
        }
    }
    if (assigned(m - 1)) {
        const uint32_t y = newNode(m, v);
        VisitedNode& here = nodeAt(cursor);
        here.assignedChild = y;
        if (v < here.stations) here.stations = v;
        cursor = y;
    }
    nodeAt(cursor).stations = v;
}

// Puts a new node for position p between the parent and the cursor, on the
// side the descent took, and makes it the cursor. Needs one reserved node.
void splitAt(int p, uint8_t v) {
    VisitedNode& above = nodeAt(parent);
    const uint32_t below = cursor;
    uint32_t z;
    if (assigned(above.task)) {
        z = newNode(p, nodeAt(below).stations);
        above.assignedChild = z;
        nodeAt(z).assignedChild = below;
    } else {
        z = newNode(p, v);
        above.unassignedChild = z;
        nodeAt(z).unassignedChild = below;
    }
    cursor = z;
}

}  // namespace

uint64_t defaultVisitedBudget() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    uint64_t nodes = fallbackBudget;
    if (pages > 0 && pageSize > 0) {
        const uint64_t bytes = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
        nodes = bytes / memoryShare / sizeof(VisitedNode);
    }
    return nodes < maxIndexedNodes ? nodes : maxIndexedNodes;
}

void setVisitedBudget(uint64_t nodes) {
    budget = nodes < maxIndexedNodes ? nodes : maxIndexedNodes;
    budgetKnown = true;
}

uint64_t visitedNodeCount() { return liveNodes; }

// Releases any earlier tree and creates the root, task 1 with the given
// count and no children. Without room for the root, visitedRoot stays 0 and
// every pattern is answered as new.
void createVisitedRoot(uint8_t stations) {
    releasePool();
    if (reserveNodes(1)) visitedRoot = newNode(1, stations);
}

// Reads stationOf[0..m] and taskCount. Answers true when the pattern of the
// current partial solution over 1..m is new or has fewer stations v than
// recorded, and records it then; false when a recorded count is no larger.
// Requires m >= 1 with task m assigned. Counts on the descent path may be
// lowered to v; the tree grows only by whole paths, never partially.
bool recordVisit(uint8_t v, uint16_t m) {
    if (visitedRoot == 0 || m == 0) return true;
    cursor = visitedRoot;
    parent = 0;
    int p = 1;
    while (p < m) {
        VisitedNode& here = nodeAt(cursor);
        if (here.task != p) {
            // Task positions grow along every path, so the cursor's task lies
            // ahead; the positions before it are only tested for a change,
            // which a tight walk over the assignment finds without touching
            // the tree.
            const int limit = here.task < m ? here.task : m;
            while (p < limit && !changePosition(p)) ++p;
            if (p == limit) continue;
        }
        if (here.task == p) {
            parent = cursor;
            if (assigned(p) && here.assignedChild != 0) {
                if (v < here.stations) here.stations = v;
                cursor = here.assignedChild;
                ++p;
                continue;
            }
            if (!assigned(p) && here.unassignedChild != 0) {
                cursor = here.unassignedChild;
                ++p;
                continue;
            }
            if (reserveNodes(appendSize(p + 1, m))) appendPattern(p + 1, m, v);
            return true;
        }
        // p is a change position before the cursor's task.
        if (reserveNodes(1 + appendSize(p + 1, m))) {
            splitAt(p, v);
            appendPattern(p + 1, m, v);
        }
        return true;
    }
    VisitedNode& last = nodeAt(cursor);
    if (last.task != m) {
        if (reserveNodes(1)) {
            splitAt(m, v);
            nodeAt(cursor).stations = v;
        }
        return true;
    }
    if (v < last.stations) {
        last.stations = v;
        return true;
    }
    return false;
}

// The pool releases its nodes only all together: given the root (or 0 with
// no tree) it frees the whole tree; any other node is left in place, since
// its parent still links to it.
void freeVisited(uint32_t node) {
    if (node == visitedRoot) releasePool();
}
