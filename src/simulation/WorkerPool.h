#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A fixed set of threads that runs the tasks of one phase at a time. Which
// thread runs which task is left to chance; the parallel schedule makes every
// task's result independent of that (docs/parallel.md).
class WorkerPool {
public:
    // `threads` in all, the calling thread included.
    explicit WorkerPool(unsigned int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    unsigned int size() const { return static_cast<unsigned int>(workers.size()) + 1; }
    // Runs task(i) for every i in [0, n) and returns when all are done. An
    // exception of a task is raised here once all have stopped (that of the
    // lowest i, when several fail).
    void forEach(std::size_t n, const std::function<void(std::size_t)>& task);
    // Runs task(t) for every task t of a graph, each once the tasks listed
    // in waitsFor[t] are done, the ready task of the highest cost[t] first,
    // and returns when all are done. The first exception a task raises keeps
    // the tasks not yet started from starting, and is raised here.
    void forGraph(const std::vector<std::vector<std::size_t>>& waitsFor, const std::vector<double>& cost,
                  const std::function<void(std::size_t)>& task);

private:
    void work();
    void runTasks();

    std::vector<std::thread> workers;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    const std::function<void(std::size_t)>* current = nullptr;
    std::size_t count = 0;
    std::atomic<std::size_t> next{0};
    unsigned long generation = 0;
    unsigned int busy = 0;
    bool stopping = false;
    std::exception_ptr failure;
    std::size_t failedTask = 0;
};
