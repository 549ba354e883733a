#include "numerics/Pool.h"

#include <sys/mman.h>

#include <array>
#include <cstdint>

namespace pool {

namespace {
constexpr std::size_t LINE = 64;
// Larger blocks are rare and go to the general heap.
constexpr std::size_t LARGEST = 64 * LINE;
constexpr std::size_t HUGE_PAGE = std::size_t(2) << 20;
constexpr std::size_t CHUNK = 2 * HUGE_PAGE;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool POOLED = false;
#else
constexpr bool POOLED = true;
#endif

struct FreeBlock {
    FreeBlock* next;
};

struct State {
    std::array<FreeBlock*, LARGEST / LINE + 1> freeLists{};
    char* next = nullptr;
    char* end = nullptr;
};

State& state() {
    static State s;
    return s;
}

// A chunk aligned to a huge page, so that the kernel can back it with them.
char* newChunk() {
    void* mapped = mmap(nullptr, CHUNK + HUGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        throw std::bad_alloc();
    }
    const auto address = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (address + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    if (aligned > address) {
        munmap(mapped, aligned - address);
    }
    const std::uintptr_t tail = aligned + CHUNK;
    const std::uintptr_t mappedEnd = address + CHUNK + HUGE_PAGE;
    if (mappedEnd > tail) {
        munmap(reinterpret_cast<void*>(tail), mappedEnd - tail);
    }
    char* chunk = reinterpret_cast<char*>(aligned);
    madvise(chunk, CHUNK, MADV_HUGEPAGE);
    return chunk;
}

std::size_t roundedSize(std::size_t bytes) { return (bytes + LINE - 1) / LINE * LINE; }
}  // namespace

void* allocate(std::size_t bytes) {
    const std::size_t size = roundedSize(bytes == 0 ? 1 : bytes);
    if (!POOLED || size > LARGEST) {
        return ::operator new(bytes);
    }
    State& s = state();
    FreeBlock*& list = s.freeLists[size / LINE];
    if (list != nullptr) {
        FreeBlock* block = list;
        list = block->next;
        return block;
    }
    if (static_cast<std::size_t>(s.end - s.next) < size) {
        // What is left of the old chunk, less than this block, stays unused.
        s.next = newChunk();
        s.end = s.next + CHUNK;
    }
    void* block = s.next;
    s.next += size;
    return block;
}

void deallocate(void* block, std::size_t bytes) noexcept {
    if (block == nullptr) {
        return;
    }
    const std::size_t size = roundedSize(bytes == 0 ? 1 : bytes);
    if (!POOLED || size > LARGEST) {
        ::operator delete(block);
        return;
    }
    FreeBlock*& list = state().freeLists[size / LINE];
    FreeBlock* freed = static_cast<FreeBlock*>(block);
    freed->next = list;
    list = freed;
}

}  // namespace pool
