// The mark of the sets that the threads of one search are exploring right
// now, so that a thread can put off a subtree that another is already in
// (the deferral of parallel game-tree search): when it comes back to the set
// after its other loads, the other thread has often finished it, and the
// bound is read from the memory instead of being proven twice.
//
// A lock-free table of counters indexed by the fingerprint of the set: a
// search entering the loads of a set adds one to its counter, and takes it
// away when it leaves the set, however it leaves. Only the fingerprint is
// kept, not the set, and two sets may share a counter. That is sound
// because a mark never prunes: a set seen busy is explored later, not
// skipped, and the bound of a node is the minimum over all its loads
// whatever the order they were explored in. A false "busy" only delays a
// subtree; a missed mark (two threads entering at once) only repeats work,
// as without the table.
#pragma once

#include <atomic>
#include <cstdint>

namespace karven {

class BusyTable {
public:
    // slots: the number of counters, rounded up to a power of two.
    explicit BusyTable(uint64_t slots = uint64_t{1} << 18);
    ~BusyTable();
    BusyTable(const BusyTable&) = delete;
    BusyTable& operator=(const BusyTable&) = delete;

    void enter(uint64_t hash) { slot(hash).fetch_add(1, std::memory_order_relaxed); }
    void leave(uint64_t hash) { slot(hash).fetch_sub(1, std::memory_order_relaxed); }
    bool busy(uint64_t hash) const { return slot(hash).load(std::memory_order_relaxed) != 0; }

private:
    // Bits apart from the low ones that place a set in the memory's table.
    std::atomic_ref<uint32_t> slot(uint64_t hash) const { return std::atomic_ref<uint32_t>(counters_[(hash >> 20) & mask_]); }

    uint64_t mask_;
    // A block of 1 MiB or more is mapped, and the system hands it over
    // zeroed, its pages faulted in at once (busy.cpp): cheaper than the
    // thread that starts the search clearing the whole table (0.6 ms), and
    // than the threads faulting in the pages they touch, all at once.
    uint32_t* counters_;
};

}  // namespace karven
