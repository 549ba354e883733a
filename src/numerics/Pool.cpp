/*
 * Hands out blocks of whole cache lines from 4 MiB chunks that mmap returns aligned to their own
 * size, with one free list per size in lines. take serves a size from its list, else carves it
 * from the current or a spare chunk, else maps and adopts a new chunk; give pushes the block back.
 * A Local takes REFILL blocks at a time under the pool's lock and returns its lists whole when it
 * ends. releaseAny finds a block's pool through the pointer written at the start of its chunk.
 */
#include "numerics/Pool.h"

#include <sys/mman.h>

#include <cstdint>

namespace {
constexpr std::size_t HUGE_PAGE = std::size_t(2) << 20;
// Aligned to its own size, so that a block's chunk is its address rounded
// down; the chunk's first line holds the pool's address.
constexpr std::size_t CHUNK = 2 * HUGE_PAGE;
// A block of the general heap handed to a pooled class sits this far past a
// cache line, where no pool block starts.
constexpr std::size_t UNPOOLED_OFFSET = 16;

#if defined(__SANITIZE_ADDRESS__)
// With this false, listFor answers 0 for every size, so every block comes from the general heap.
constexpr bool POOLED = false;
#else
constexpr bool POOLED = true;
#endif

std::size_t roundedSize(std::size_t bytes, std::size_t line) { return (bytes + line - 1) / line * line; }
}  // namespace

Pool::~Pool() {
    for (char* chunk : chunks) {
        munmap(chunk, CHUNK);
    }
}

char* Pool::mapChunk() {
    // Twice the chunk surely holds one aligned chunk, and the rest is unmapped. Mapped at 5 MiB,
    // the span ends at 13 MiB and the chunk runs from 8 to 12 MiB, so 3 MiB before it and 1 MiB
    // after it are returned.
    void* mapped = mmap(nullptr, 2 * CHUNK, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        throw std::bad_alloc();
    }
    const auto address = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (address + CHUNK - 1) & ~(CHUNK - 1);
    if (aligned > address) {
        munmap(mapped, aligned - address);
    }
    const std::uintptr_t tail = aligned + CHUNK;
    const std::uintptr_t mappedEnd = address + 2 * CHUNK;
    if (mappedEnd > tail) {
        munmap(reinterpret_cast<void*>(tail), mappedEnd - tail);
    }
    char* chunk = reinterpret_cast<char*>(aligned);
    madvise(chunk, CHUNK, MADV_HUGEPAGE);
    *reinterpret_cast<Pool**>(chunk) = this;
    return chunk;
}

void Pool::adopt(char* chunk) {
    chunks.push_back(chunk);
    spares.push_back(chunk);
}

void* Pool::carved(std::size_t size) {
    // Also true on the first call, when next and end are null. Carving then starts one LINE into a
    // chunk, past the word that names its pool.
    if (static_cast<std::size_t>(end - next) < size) {
        if (spares.empty()) {
            return nullptr;
        }
        // What is left of the old chunk, less than this block, stays unused.
        next = spares.back() + LINE;
        end = spares.back() + CHUNK;
        spares.pop_back();
    }
    void* block = next;
    next += size;
    return block;
}

// List n holds blocks of n lines, so list 3 serves 192 bytes.
void* Pool::reusedOrCarved(std::size_t list) {
    if (FreeBlock* block = freeLists[list]; block != nullptr) {
        freeLists[list] = block->next;
        return block;
    }
    return carved(list * LINE);
}

void* Pool::take(std::size_t bytes) {
    const std::size_t list = listFor(bytes);
    if (list == 0) {
        return ::operator new(bytes);
    }
    if (void* block = reusedOrCarved(list)) {
        return block;
    }
    // This carve cannot fail, since the fresh chunk has far more than LARGEST bytes free.
    adopt(mapChunk());
    return carved(list * LINE);
}

// Zero bytes count as one, giving list 1. 100 bytes round to 128, giving list 2. 4097 bytes round
// past LARGEST, giving list 0.
std::size_t Pool::listFor(std::size_t bytes) {
    const std::size_t size = roundedSize(bytes == 0 ? 1 : bytes, LINE);
    return POOLED && size <= LARGEST ? size / LINE : 0;
}

std::size_t Pool::listForReturned(void* block, std::size_t bytes) noexcept {
    if (block == nullptr) {
        return 0;
    }
    const std::size_t list = listFor(bytes);
    if (list == 0) {
        ::operator delete(block);
    }
    return list;
}

// Pushed on the front, so the block of a size freed last is reused first.
void Pool::give(void* block, std::size_t bytes) noexcept {
    if (const std::size_t list = listForReturned(block, bytes); list != 0) {
        FreeBlock* freed = static_cast<FreeBlock*>(block);
        freed->next = freeLists[list];
        freeLists[list] = freed;
    }
}

// Restores the Local this one displaced, then splices each list whole onto the pool's, with last
// giving its tail without a walk.
Pool::Local::~Local() {
    onThisThread = previous;
    std::lock_guard<std::mutex> hold(pool->lock);
    for (std::size_t i = 0; i < first.size(); ++i) {
        if (first[i] != nullptr) {
            last[i]->next = pool->freeLists[i];
            pool->freeLists[i] = first[i];
        }
    }
}

// last is set only when the list was empty, so it keeps pointing at the tail.
void Pool::Local::push(std::size_t list, void* block) noexcept {
    FreeBlock* freed = static_cast<FreeBlock*>(block);
    freed->next = first[list];
    if (freed->next == nullptr) {
        last[list] = freed;
    }
    first[list] = freed;
}

void* Pool::Local::take(std::size_t bytes) {
    const std::size_t list = listFor(bytes);
    if (list == 0) {
        return ::operator new(bytes);
    }
    if (first[list] == nullptr) {
        // Taken under the lock, written to (linked) after it, and a new chunk
        // mapped outside it: a chunk's mapping and every first write into its
        // memory are calls into the kernel, and a thread that made them while
        // holding the lock kept the others waiting for as long.
        void* taken[REFILL];
        int got = 0;
        {
            std::lock_guard<std::mutex> hold(pool->lock);
            for (; got < REFILL && (taken[got] = pool->reusedOrCarved(list)) != nullptr; ++got) {
            }
        }
        if (got < REFILL) {
            char* chunk = pool->mapChunk();
            std::lock_guard<std::mutex> hold(pool->lock);
            pool->adopt(chunk);
            for (; got < REFILL; ++got) {
                taken[got] = pool->take(list * LINE);
            }
        }
        for (void* block : taken) {
            push(list, block);
        }
    }
    FreeBlock* block = first[list];
    first[list] = block->next;
    return block;
}

void Pool::Local::give(void* block, std::size_t bytes) noexcept {
    if (const std::size_t list = listForReturned(block, bytes); list != 0) {
        push(list, block);
    }
}

std::size_t Pool::freeBlocks(std::size_t bytes) const {
    std::size_t n = 0;
    for (const FreeBlock* b = freeLists[listFor(bytes)]; b != nullptr; b = b->next) {
        ++n;
    }
    return n;
}

// Aligned to LINE and returned 16 bytes in, the block sits where no pool block starts, since all
// pool blocks are line-aligned.
void* Pool::allocateUnpooled(std::size_t bytes) {
    if (!POOLED || roundedSize(bytes == 0 ? 1 : bytes, LINE) > LARGEST) {
        return ::operator new(bytes);
    }
    char* raw = static_cast<char*>(::operator new(bytes + LINE, std::align_val_t(LINE)));
    return raw + UNPOOLED_OFFSET;
}

void Pool::releaseAny(void* block, std::size_t bytes) noexcept {
    if (block == nullptr) {
        return;
    }
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    if (!POOLED || roundedSize(bytes == 0 ? 1 : bytes, LINE) > LARGEST) {
        ::operator delete(block);
    } else if (address % LINE == UNPOOLED_OFFSET) {
        ::operator delete(static_cast<char*>(block) - UNPOOLED_OFFSET, std::align_val_t(LINE));
    } else {
        // The chunk's start is the address rounded down to CHUNK. The owning pool's deallocate
        // then uses its lock or the thread's Local as needed.
        Pool* owner = *reinterpret_cast<Pool**>(address & ~(CHUNK - 1));
        owner->deallocate(block, bytes);
    }
}
