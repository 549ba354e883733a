#include "simulation/WorkerPool.h"

WorkerPool::WorkerPool(unsigned int threads) {
    for (unsigned int t = 1; t < threads; ++t) {
        workers.emplace_back([this] { work(); });
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> hold(mutex);
        stopping = true;
    }
    wake.notify_all();
    for (std::thread& t : workers) {
        t.join();
    }
}

void WorkerPool::runTasks() {
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
        try {
            (*current)(i);
        } catch (...) {
            std::lock_guard<std::mutex> hold(mutex);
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
        busy = static_cast<unsigned int>(workers.size());
        ++generation;
    }
    wake.notify_all();
    runTasks();
    std::exception_ptr failed;
    {
        std::unique_lock<std::mutex> hold(mutex);
        done.wait(hold, [&] { return busy == 0; });
        current = nullptr;
        failed = failure;
        failure = nullptr;
    }
    if (failed) {
        std::rethrow_exception(failed);
    }
}
