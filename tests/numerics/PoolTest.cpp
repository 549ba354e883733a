#include "numerics/Pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace {
#if defined(__SANITIZE_ADDRESS__)
constexpr bool POOLED = false;
#else
constexpr bool POOLED = true;
#endif
}  // namespace

// Many live blocks of mixed sizes, each filled with its own byte: none may
// overlap another, and pooled ones start on a cache line.
TEST(Pool, LiveBlocksAreDistinctAndHoldTheirBytes) {
    Pool pool;
    struct Block {
        unsigned char* p;
        std::size_t bytes;
        unsigned char fill;
    };
    std::vector<Block> blocks;
    const std::size_t sizes[] = {1, 8, 63, 64, 65, 260, 344, 4096, 5000};
    for (int round = 0; round < 3000; ++round) {
        const std::size_t bytes = sizes[round % (sizeof sizes / sizeof sizes[0])];
        auto* p = static_cast<unsigned char*>(pool.allocate(bytes));
        const auto fill = static_cast<unsigned char>(round);
        std::memset(p, fill, bytes);
        if (POOLED && bytes <= 4096) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u) << bytes;
        }
        blocks.push_back({p, bytes, fill});
    }
    for (const Block& b : blocks) {
        for (std::size_t i = 0; i < b.bytes; ++i) {
            ASSERT_EQ(b.p[i], b.fill) << "a block was overwritten by another";
        }
        pool.deallocate(b.p, b.bytes);
    }
}

TEST(Pool, FreedBlocksAreReusedBySize) {
    if (!POOLED) {
        GTEST_SKIP() << "the sanitized build takes every block from the general heap";
    }
    Pool pool;
    void* a = pool.allocate(300);
    void* b = pool.allocate(300);
    pool.deallocate(a, 300);
    // Sizes rounded to the same lines share a list; others do not.
    void* other = pool.allocate(100);
    EXPECT_NE(other, a);
    EXPECT_EQ(pool.allocate(320), a);
    pool.deallocate(b, 300);
    pool.deallocate(other, 100);
    pool.deallocate(a, 320);
}

TEST(Pool, ContainersGrowAndCopyThroughTheAllocator) {
    Pool pool;
    for (Pool* from : {&pool, static_cast<Pool*>(nullptr)}) {
        SCOPED_TRACE(from ? "from a pool" : "from the general heap");
        std::vector<int, PoolAllocator<int>> values{PoolAllocator<int>(from)};
        for (int i = 0; i < 10000; ++i) {
            values.push_back(i);
        }
        std::vector<int, PoolAllocator<int>> copy = values;
        values.clear();
        values.shrink_to_fit();
        ASSERT_EQ(copy.size(), 10000u);
        for (int i = 0; i < 10000; ++i) {
            ASSERT_EQ(copy[i], i);
        }
    }
}

// Two worlds' pools side by side, and blocks made without a pool: each block
// handed back by address alone goes where it came from, so a pool's next
// block of that size is the one just handed back, and the other pool's lists
// are untouched.
TEST(Pool, ABlockGoesBackToThePoolItCameFrom) {
    if (!POOLED) {
        GTEST_SKIP() << "the sanitized build takes every block from the general heap";
    }
    const struct {
        const char* name;
        std::size_t bytes;
    } cases[] = {{"a record of one line", 40}, {"an animal-sized record", 440}, {"a cell-sized record", 480}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Pool> first(new Pool), second(new Pool);
        void* a = first->allocate(c.bytes);
        void* b = second->allocate(c.bytes);
        void* loose = Pool::allocateUnpooled(c.bytes);
        std::memset(loose, 1, c.bytes);
        Pool::releaseAny(b, c.bytes);
        Pool::releaseAny(a, c.bytes);
        Pool::releaseAny(loose, c.bytes);
        EXPECT_EQ(first->allocate(c.bytes), a);
        EXPECT_EQ(second->allocate(c.bytes), b);
        // The first pool goes (with its chunks); the second still hands out blocks.
        first.reset();
        void* more = second->allocate(c.bytes);
        EXPECT_NE(more, b);
        Pool::releaseAny(more, c.bytes);
    }
}

// Two threads taking and freeing blocks of a shared pool, each through its
// own share: no block is handed to both (each holds its blocks, filled with
// its own byte, while the other holds its own), a thread takes back the blocks
// it freed first, a block of another pool goes straight back to that pool,
// and once the shares end every block seen is on the pool's lists again (a
// lost end of a list would leak the rest of it).
TEST(Pool, ThreadsShareAPoolThroughLocalListsAndGiveEverythingBack) {
    if (!POOLED) {
        GTEST_SKIP() << "the sanitized build takes every block from the general heap";
    }
    Pool pool, other;
    const std::size_t sizes[] = {40, 440};
    const int perThread = 300;
    std::vector<unsigned char*> seen[2];
    void* foreign = other.allocate(440);
    std::atomic<int> holding{0};
    pool.setShared(true);
    auto work = [&](int t) {
        Pool::Local local(pool);
        std::vector<unsigned char*>& mine = seen[t];
        for (int i = 0; i < 2 * perThread; ++i) {
            auto* p = static_cast<unsigned char*>(pool.allocate(sizes[i % 2]));
            std::memset(p, 'a' + t, sizes[i % 2]);
            mine.push_back(p);
        }
        for (holding.fetch_add(1); holding.load() < 2;) {
        }
        for (int i = 0; i < 2 * perThread; ++i) {
            for (std::size_t b = 0; b < sizes[i % 2]; ++b) {
                ASSERT_EQ(mine[i][b], 'a' + t) << "a block was handed to both threads";
            }
        }
        for (int i = 0; i < 2 * perThread; ++i) {
            pool.deallocate(mine[i], sizes[i % 2]);
        }
        EXPECT_EQ(pool.allocate(440), mine.back()) << "the block just freed is taken back first";
        pool.deallocate(mine.back(), 440);
        if (t == 0) {
            Pool::releaseAny(foreign, 440);
            EXPECT_EQ(other.allocate(440), foreign) << "a block of another pool waited with this pool's";
        }
    };
    std::thread second(work, 1);
    work(0);
    second.join();
    pool.setShared(false);
    for (std::size_t s = 0; s < 2; ++s) {
        std::set<void*> back;
        for (std::size_t n = pool.freeBlocks(sizes[s]); n > 0; --n) {
            back.insert(pool.allocate(sizes[s]));
        }
        for (const auto& mine : seen) {
            for (std::size_t i = s; i < mine.size(); i += 2) {
                EXPECT_EQ(back.count(mine[i]), 1u) << "a block of " << sizes[s] << " bytes did not come back";
            }
        }
    }
}
