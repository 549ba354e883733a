/*
 * Runs batches of indexed tasks on fixed worker threads plus the caller. forEach publishes the
 * task, count and a shared atomic cursor under the mutex and bumps generation. Woken workers and
 * the caller then pull indices in runTasks. Each worker checks out through busy and done, and
 * forEach returns only after all have. forGraph runs one ready-task loop per thread on top of
 * forEach.
 */
#include "simulation/WorkerPool.h"

#include <algorithm>

WorkerPool::WorkerPool(unsigned int threads) {
    // Starts at 1 because the caller of forEach is the last thread. With threads of 0 or 1 no
    // worker starts and every batch runs inline.
    for (unsigned int t = 1; t < threads; ++t) {
        workers.emplace_back([this] { work(); });
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> hold(mutex);
        // It is set under the mutex so a worker between its predicate check and its wait cannot
        // miss it. join then waits for each worker to return.
        stopping = true;
    }
    wake.notify_all();
    for (std::thread& t : workers) {
        t.join();
    }
}

void WorkerPool::runTasks() {
    // fetch_add hands each index to exactly one thread. Each thread keeps taking indices until the
    // cursor passes count.
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
        try {
            (*current)(i);
        } catch (...) {
            std::lock_guard<std::mutex> hold(mutex);
            // Other tasks still run, and only the lowest failing index is kept. For example, if
            // tasks 7 then 3 fail, task 3's exception is the one raised.
            if (!failure || i < failedTask) {
                failure = std::current_exception();
                failedTask = i;
            }
        }
    }
}

void WorkerPool::work() {
    unsigned long seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(mutex);
            // seen is the last generation this worker ran, so a spurious wake does not run a batch
            // twice.
            wake.wait(hold, [&] { return stopping || generation != seen; });
            if (stopping) {
                return;
            }
            seen = generation;
        }
        runTasks();
        {
            std::lock_guard<std::mutex> hold(mutex);
            --busy;
        }
        done.notify_all();
    }
}

void WorkerPool::forEach(std::size_t n, const std::function<void(std::size_t)>& task) {
    // A task's exception here leaves at once, and the later indices do not run.
    if (workers.empty() || n <= 1) {
        for (std::size_t i = 0; i < n; ++i) {
            task(i);
        }
        return;
    }
    {
        std::lock_guard<std::mutex> hold(mutex);
        current = &task;
        count = n;
        next.store(0);
        failure = nullptr;
        // Every worker must check out, even one that finds no index left, before current can be
        // cleared.
        busy = static_cast<unsigned int>(workers.size());
        ++generation;
    }
    wake.notify_all();
    runTasks();
    std::exception_ptr failed;
    {
        std::unique_lock<std::mutex> hold(mutex);
        // current points at the caller's task, which must not be left while a worker may still
        // call it.
        done.wait(hold, [&] { return busy == 0; });
        current = nullptr;
        failed = failure;
        failure = nullptr;
    }
    if (failed) {
        std::rethrow_exception(failed);
    }
}

void WorkerPool::forGraph(const std::vector<std::vector<std::size_t>>& waitsFor, const std::vector<double>& cost,
                          const std::function<void(std::size_t)>& task) {
    const std::size_t total = waitsFor.size();
    std::vector<std::size_t> waiting(total);
    std::vector<std::vector<std::size_t>> unblocks(total);
    std::vector<std::size_t> ready;
    // waiting[t] counts the unfinished tasks t waits for, and unblocks[before] lists the tasks
    // each one releases. Every index in waitsFor must be below waitsFor.size(), and cost needs an
    // entry per task.
    for (std::size_t t = 0; t < total; ++t) {
        waiting[t] = waitsFor[t].size();
        for (std::size_t before : waitsFor[t]) {
            unblocks[before].push_back(t);
        }
        if (waiting[t] == 0) {
            ready.push_back(t);
        }
    }
    std::mutex lock;
    std::condition_variable changed;
    std::size_t finished = 0;
    bool failed = false;
    forEach(size(), [&](std::size_t) {
        for (;;) {
            std::size_t t;
            {
                std::unique_lock<std::mutex> hold(lock);
                // A thread with nothing ready keeps waiting while tasks still run, because
                // finishing them may release more.
                changed.wait(hold, [&] { return failed || finished == total || !ready.empty(); });
                if (failed || ready.empty()) {
                    return;
                }
                // Among equal costs, max_element keeps the earliest in ready. For example, costs
                // {2, 5, 5} with ready {0, 1, 2} picks 1.
                const auto pick = std::max_element(ready.begin(), ready.end(),
                                                   [&](std::size_t a, std::size_t b) { return cost[a] < cost[b]; });
                t = *pick;
                ready.erase(pick);
            }
            try {
                task(t);
            } catch (...) {
                {
                    std::lock_guard<std::mutex> hold(lock);
                    failed = true;
                }
                changed.notify_all();
                // Rethrown so forEach records it. Setting failed stops the other loops before
                // their next pick.
                throw;
            }
            {
                std::lock_guard<std::mutex> hold(lock);
                ++finished;
                for (std::size_t later : unblocks[t]) {
                    if (--waiting[later] == 0) {
                        ready.push_back(later);
                    }
                }
            }
            changed.notify_all();
        }
    });
}
