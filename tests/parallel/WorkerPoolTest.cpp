#include "simulation/WorkerPool.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

// Several tasks fail: the one raised is the lowest task's, whichever thread
// ran it, so that a run stops with the same message on any number of threads.
TEST(WorkerPool, ForEachRaisesTheLowestFailedTask) {
    for (unsigned int threads : {1u, 2u, 3u}) {
        WorkerPool pool(threads);
        try {
            pool.forEach(40, [&](std::size_t i) {
                if (i == 7 || i == 3 || i == 31) {
                    throw std::runtime_error("task " + std::to_string(i));
                }
            });
            ADD_FAILURE() << "no exception on " << threads << " threads";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "task 3") << threads << " threads";
        }
    }
}

// A graph shaped like the movement's (a free task, a first layer, a second
// layer waiting for all of the first, and a chain): each task starts only
// once those it waits for are done, each runs once; on one thread the
// costliest ready task goes first; a failure stops the tasks after it from
// starting and reaches the caller, without leaving a thread waiting.
TEST(WorkerPool, ForGraphRunsEachTaskAfterThoseItWaitsFor) {
    const std::vector<std::vector<std::size_t>> waitsFor = {
        {}, {}, {}, {}, {1, 2, 3}, {1, 2, 3}, {4}, {6}, {7, 5},
    };
    const std::vector<double> cost = {0.5, 3, 1, 2, 4, 5, 1, 1, 1};
    for (unsigned int threads : {1u, 2u, 3u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        WorkerPool pool(threads);
        std::mutex lock;
        std::vector<std::size_t> order;
        std::vector<int> done(waitsFor.size(), 0);
        pool.forGraph(waitsFor, cost, [&](std::size_t t) {
            std::lock_guard<std::mutex> hold(lock);
            for (std::size_t before : waitsFor[t]) {
                EXPECT_EQ(done[before], 1) << "task " << t << " started before task " << before << " was done";
            }
            EXPECT_EQ(done[t], 0) << "task " << t << " ran twice";
            done[t] = 1;
            order.push_back(t);
        });
        EXPECT_EQ(done, std::vector<int>(waitsFor.size(), 1));
        if (threads == 1) {
            EXPECT_EQ(order, (std::vector<std::size_t>{1, 3, 2, 5, 4, 6, 7, 8, 0}));
        }

        std::vector<int> started(waitsFor.size(), 0);
        EXPECT_THROW(pool.forGraph(waitsFor, cost,
                                   [&](std::size_t t) {
                                       {
                                           std::lock_guard<std::mutex> hold(lock);
                                           started[t] = 1;
                                       }
                                       if (t == 6) {
                                           throw std::runtime_error("task 6");
                                       }
                                   }),
                     std::runtime_error);
        EXPECT_EQ(started[7], 0) << "a task waiting for the failed one started";
        EXPECT_EQ(started[8], 0) << "a task waiting for the failed one started";
    }
}
