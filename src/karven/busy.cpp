#include "karven/busy.h"

#include <algorithm>

#include "karven/pageAllocator.h"

namespace karven {

BusyTable::BusyTable(uint64_t slots) {
    uint64_t size = 1;
    while (size < slots) size *= 2;
    mask_ = size - 1;
    counters_ = PageAllocator<uint32_t>().allocate(size);
    // a mapped block is zero already
    if (size * sizeof(uint32_t) < PageAllocator<uint32_t>::mappedFrom) std::fill(counters_, counters_ + size, 0u);
}

BusyTable::~BusyTable() { PageAllocator<uint32_t>().deallocate(counters_, mask_ + 1); }

}  // namespace karven
