#pragma once

#include <cstddef>
#include <new>

// Blocks for the many small records of a run (animals and their genomes),
// carved from large chunks that the kernel may back with huge pages, and
// reused once freed. A run creates and frees millions of them: through the
// general heap they cost a bookkeeping walk each and a page fault every few,
// and they end up scattered over memory.
//
// Sizes are rounded up to whole cache lines; a freed block waits on its
// size's list for the next block of that size. What the pool takes from the
// system is kept for the process's life, so it is bounded by the most blocks
// alive at once. The run is single-threaded; so is the pool. Under the address
// sanitizer every block comes from the general heap, which checks its use.
namespace pool {

void* allocate(std::size_t bytes);
void deallocate(void* block, std::size_t bytes) noexcept;

// For containers whose buffers are records of the same kind.
template <typename T>
struct Allocator {
    using value_type = T;
    Allocator() = default;
    template <typename U>
    Allocator(const Allocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(pool::allocate(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { pool::deallocate(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const Allocator<U>&) const noexcept {
        return true;
    }
    template <typename U>
    bool operator!=(const Allocator<U>&) const noexcept {
        return false;
    }
};

}  // namespace pool
