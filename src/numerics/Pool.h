#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

// Blocks for the many small records of a run (animals, their genomes, the
// cells), carved from large chunks that the kernel may back with huge pages,
// and reused once freed. A run creates and frees millions of them: through
// the general heap they cost a bookkeeping walk each and a page fault every
// few, and they end up scattered over memory.
//
// Sizes are rounded up to whole cache lines; a freed block waits on its
// size's list for the next block of that size. A pool belongs to one world:
// what it took from the system (at most the most blocks alive at once) is
// given back when the world goes, after the world's records. Each chunk
// starts with the address of its pool, so that a record's class can hand a
// block back knowing only its address. The sequential day is single-threaded,
// and so is the pool; while the parallel schedule's threads share it, it is
// locked (setShared). Under the address sanitizer every block comes from the general heap,
// which checks its use.
class Pool {
    struct FreeBlock {
        FreeBlock* next;
    };
    static constexpr std::size_t LINE = 64;
    // Larger blocks are rare and go to the general heap.
    static constexpr std::size_t LARGEST = 64 * LINE;

public:
    Pool() = default;
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    void* allocate(std::size_t bytes) {
        if (shared.load(std::memory_order_relaxed)) {
            if (Local* local = Local::onThisThread; local != nullptr && local->pool == this) {
                return local->take(bytes);
            }
            std::lock_guard<std::mutex> hold(lock);
            return take(bytes);
        }
        return take(bytes);
    }
    void deallocate(void* block, std::size_t bytes) noexcept {
        if (shared.load(std::memory_order_relaxed)) {
            if (Local* local = Local::onThisThread; local != nullptr && local->pool == this) {
                local->give(block, bytes);
                return;
            }
            std::lock_guard<std::mutex> hold(lock);
            give(block, bytes);
            return;
        }
        give(block, bytes);
    }
    // On while several threads allocate and free (set between phases, by
    // the thread that starts them).
    void setShared(bool on) { shared.store(on, std::memory_order_relaxed); }

    // A thread's share of the pool while it is shared: while it lives, the
    // blocks its thread frees wait on its own lists, its thread takes blocks
    // from them first and from the pool a few at a time, and what is left goes
    // back to the pool when it ends. Threads taking and freeing many records
    // each would otherwise take the pool's lock from each other at every one.
    class Local {
    public:
        explicit Local(Pool& p) : pool(&p), previous(onThisThread) { onThisThread = this; }
        ~Local();
        Local(const Local&) = delete;
        Local& operator=(const Local&) = delete;

    private:
        friend class Pool;
        // Blocks taken from the pool at once when a list runs out.
        static constexpr int REFILL = 8;
        void* take(std::size_t bytes);
        void give(void* block, std::size_t bytes) noexcept;
        void push(std::size_t list, void* block) noexcept;
        inline static thread_local Local* onThisThread = nullptr;
        Pool* pool;
        Local* previous;
        std::array<FreeBlock*, LARGEST / LINE + 1> first{};
        std::array<FreeBlock*, LARGEST / LINE + 1> last{};
    };

    // How many freed blocks of `bytes` wait on the pool's list (for tests).
    std::size_t freeBlocks(std::size_t bytes) const;

    // For records made without a pool (by hand, in tests): a block of the
    // general heap, marked so that releaseAny tells it from a pool's.
    static void* allocateUnpooled(std::size_t bytes);
    // Gives a block of `bytes` back to the pool it came from, or to the
    // general heap.
    static void releaseAny(void* block, std::size_t bytes) noexcept;

private:
    // A new chunk, mapped and marked as this pool's; it touches none of the
    // pool's members, so threads sharing the pool map chunks unlocked.
    char* mapChunk();
    // Takes `chunk` on, to carve blocks from once the current chunk is used
    // up (at once when it is: two threads may each have mapped one).
    void adopt(char* chunk);
    // A block of `size` carved from the current chunk or a spare one; null
    // when all are used up.
    void* carved(std::size_t size);
    // A freed block of `list`, or one carved; null when a chunk must be mapped.
    void* reusedOrCarved(std::size_t list);
    // The free list of blocks of `bytes`; 0 (no list) for those the general
    // heap handles.
    static std::size_t listFor(std::size_t bytes);
    // The same for a block handed back, once a null one is left alone and one
    // of the general heap's is freed (0 for both).
    static std::size_t listForReturned(void* block, std::size_t bytes) noexcept;
    void* take(std::size_t bytes);
    void give(void* block, std::size_t bytes) noexcept;

    std::array<FreeBlock*, LARGEST / LINE + 1> freeLists{};
    char* next = nullptr;
    char* end = nullptr;
    std::vector<char*> spares;
    std::vector<char*> chunks;
    std::atomic<bool> shared{false};
    std::mutex lock;
};

// For containers whose buffers are records of a world: from its pool, or from
// the general heap for a container made without one.
template <typename T>
struct PoolAllocator {
    using value_type = T;
    using propagate_on_container_copy_assignment = std::true_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    PoolAllocator() = default;
    explicit PoolAllocator(Pool* p) noexcept : pool(p) {}
    template <typename U>
    PoolAllocator(const PoolAllocator<U>& other) noexcept : pool(other.pool) {}
    T* allocate(std::size_t n) {
        return static_cast<T*>(pool ? pool->allocate(n * sizeof(T)) : ::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (pool) {
            pool->deallocate(p, n * sizeof(T));
        } else {
            ::operator delete(p);
        }
    }
    template <typename U>
    bool operator==(const PoolAllocator<U>& other) const noexcept {
        return pool == other.pool;
    }
    template <typename U>
    bool operator!=(const PoolAllocator<U>& other) const noexcept {
        return pool != other.pool;
    }

    Pool* pool = nullptr;
};
