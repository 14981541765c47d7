#include "karven/busy.h"

#include <algorithm>

#include <sys/mman.h>

#include "karven/pageAllocator.h"

namespace karven {

BusyTable::BusyTable(uint64_t slots) {
    uint64_t size = 1;
    while (size < slots) size *= 2;
    mask_ = size - 1;
    counters_ = PageAllocator<uint32_t>().allocate(size);
    const size_t bytes = size * sizeof(uint32_t);
    if (bytes < PageAllocator<uint32_t>::mappedFrom) {
        std::fill(counters_, counters_ + size, 0u);
        return;
    }
    // A mapped block is zero already, but its pages are faulted in at the
    // first touch: by every thread of the search at once, at random places
    // of one table, so that the faults wait for each other in the kernel
    // (on 15 threads a tenth of the CPU of a run of 0.1 s). The system
    // faults them in here in one call (0.3 ms for 1 MiB); where it cannot,
    // the threads fault them in as they come.
#ifdef MADV_POPULATE_WRITE
    madvise(counters_, bytes, MADV_POPULATE_WRITE);
#endif
}

BusyTable::~BusyTable() { PageAllocator<uint32_t>().deallocate(counters_, mask_ + 1); }

}  // namespace karven
