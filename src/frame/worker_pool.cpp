/*
 * Runs queued tasks on a fixed set of threads, with mu_ guarding the queue, the idle stack and the
 * stop flag. post() queues a task and wakes one idle worker, run() parks its thread only when the
 * queue is empty, and join() wakes every parked worker to finish.
 */
#include "frame/worker_pool.hpp"

namespace frame {

WorkerPool::WorkerPool(std::size_t threads, std::size_t max_queued) : max_queued_(max_queued) {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() { join(); }

bool WorkerPool::post(std::function<void()> task) {
    std::unique_lock lk(mu_);
    if (max_queued_ > 0 && tasks_.size() >= max_queued_) return false;
    tasks_.push_back(std::move(task));
    if (!idle_.empty()) {
        Idle* w = idle_.back();
        idle_.pop_back();
        w->woken = true;
        lk.unlock();
        w->cv.notify_one();
    }
    return true;
}

void WorkerPool::run() {
    Idle self;
    std::unique_lock lk(mu_);
    for (;;) {
        if (!tasks_.empty()) {
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            lk.unlock();
            // Runs unlocked, so tasks may post others. An exception escaping a task would
            // terminate the process.
            task();
            lk.lock();
            continue;
        }
        // Checked only once the queue is empty, so queued tasks still run after join() begins.
        if (stopping_) return;
        self.woken = false;
        idle_.push_back(&self);
        self.cv.wait(lk, [&] { return self.woken; });
    }
}

void WorkerPool::join() {
    {
        std::lock_guard lk(mu_);
        if (stopping_ && threads_.empty()) return;
        stopping_ = true;
        for (Idle* w : idle_) {
            w->woken = true;
            w->cv.notify_one();
        }
        idle_.clear();
    }
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
}

}  // namespace frame
