// An allocator for the large tables of the solver: blocks of 1 MiB and more
// are mapped from the system on their own and unmapped when freed, smaller
// ones come from operator new. The tables grow by doubling, in several
// threads; from malloc's heaps and per-thread arenas the freed halves would
// often stay resident (the next table is larger and does not fit where they
// were), so that the resident memory could pass the budget that the tables
// themselves keep. Mapped blocks go back to the system at once.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <new>
#include <vector>

namespace karven {

// Asks for huge pages for a mapped block of at least hugePagesFrom bytes
// (where the system grants them on request): the lookups of a table far
// larger than the caches then miss the TLB far less often. Only for the
// memory of visited states: where the system must first compact its memory
// to find a huge page, the fault that asks waits for it (on a busy virtual
// machine, seconds for a few hundred MiB), and for the other tables, read
// in order or far smaller, that wait was not worth the misses saved. A
// refusal only leaves the block as it is.
constexpr size_t hugePagesFrom = size_t{4} << 20;
inline void adviseHugePages(void* block, size_t bytes) {
#ifdef MADV_HUGEPAGE
    if (bytes >= hugePagesFrom) madvise(block, bytes, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

template <typename T>
struct PageAllocator {
    using value_type = T;
    static constexpr size_t mappedFrom = size_t{1} << 20;

    PageAllocator() noexcept = default;
    template <typename U>
    PageAllocator(const PageAllocator<U>&) noexcept {}

    T* allocate(size_t count) {
        if (count > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        const size_t bytes = count * sizeof(T);
        if (bytes < mappedFrom) return static_cast<T*>(::operator new(bytes));
        void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t count) noexcept {
        const size_t bytes = count * sizeof(T);
        if (bytes < mappedFrom) {
            ::operator delete(block);
        } else {
            munmap(block, bytes);
        }
    }
    template <typename U>
    bool operator==(const PageAllocator<U>&) const noexcept {
        return true;
    }
};

// A vector whose large blocks are mapped.
template <typename T>
using PageVector = std::vector<T, PageAllocator<T>>;

}  // namespace karven
