#include "karven/busy.h"

namespace karven {

BusyTable::BusyTable(uint64_t slots) {
    uint64_t size = 1;
    while (size < slots) size *= 2;
    mask_ = size - 1;
    counters_ = std::make_unique<std::atomic<uint32_t>[]>(size);
    for (uint64_t i = 0; i < size; ++i) counters_[i].store(0, std::memory_order_relaxed);
}

}  // namespace karven
