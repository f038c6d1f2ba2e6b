#pragma once
// The pool of worker threads that run middleware and handlers (which may block on MySQL,
// Redis or an outside service). Idle workers wait on a stack: a new task wakes the worker
// that went idle last, so under a light or CPU-bound load only a few warm threads take
// turns, while a load that blocks can still use every worker.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace frame {

class WorkerPool {
public:
    // max_queued: tasks waiting for a worker at most (0: no bound).
    explicit WorkerPool(std::size_t threads, std::size_t max_queued = 0);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues the task; false (and the task dropped) when the queue is full.
    bool post(std::function<void()> task);
    // Runs the queued tasks to the end, then joins the threads.
    void join();

private:
    struct Idle {
        std::condition_variable cv;
        bool woken = false;
    };
    void run();

    std::mutex mu_;
    std::deque<std::function<void()>> tasks_;
    std::size_t max_queued_ = 0;
    std::vector<Idle*> idle_;  // most recently idle last
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace frame
