#include "FunctionsNumeric/WorkerPool.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>

namespace FunctionsNumeric {

struct WorkerPool::Job {
    const std::function<void(std::size_t)>& item;
    std::size_t n;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::size_t inside = 0;  // pool threads working on the job (guarded by the pool's mutex)
    std::mutex failure;
    std::exception_ptr error;

    Job(const std::function<void(std::size_t)>& f, std::size_t count) : item(f), n(count) {}

    void fail(std::exception_ptr e) {
        {
            std::lock_guard lock(failure);
            if (!error) error = std::move(e);
        }
        stop.store(true, std::memory_order_relaxed);
    }

    // Claims and runs items until none is left or the job stops.
    void drain() {
        while (!stop.load(std::memory_order_relaxed)) {
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= n) return;
            try {
                item(i);
            } catch (...) {
                fail(std::current_exception());
            }
        }
    }
};

WorkerPool& WorkerPool::shared() {
    static WorkerPool pool([] {
        const std::size_t cores = std::thread::hardware_concurrency();
        return std::min<std::size_t>(cores > 1 ? cores - 1 : 0, 8);
    }());
    return pool;
}

WorkerPool::WorkerPool(std::size_t threads) {
    threads_.reserve(threads);
    try {
        for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { serve(); });
    } catch (const std::system_error&) {
        // No more threads to be had: the pool works with those it has.
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void WorkerPool::serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        Job* job = queue_.front();
        queue_.pop_front();
        ++job->inside;
        lock.unlock();
        job->drain();
        lock.lock();
        if (--job->inside == 0) left_.notify_all();
    }
}

void WorkerPool::forEach(std::size_t n, std::size_t helpers, const std::function<void(std::size_t)>& item,
                         const std::function<void()>& poll) {
    if (n == 0) return;
    Job job(item, n);
    helpers = std::min({helpers, threads_.size(), n - 1});
    if (helpers > 0) {
        {
            std::lock_guard lock(mutex_);
            for (std::size_t k = 0; k < helpers; ++k) queue_.push_back(&job);
        }
        if (helpers == 1) {
            wake_.notify_one();
        } else {
            wake_.notify_all();
        }
    }
    try {
        while (!job.stop.load(std::memory_order_relaxed)) {
            poll();
            const std::size_t i = job.next.fetch_add(1, std::memory_order_relaxed);
            if (i >= n) break;
            item(i);
        }
    } catch (...) {
        job.fail(std::current_exception());
    }
    if (helpers > 0) {
        // Entries no thread has taken yet are withdrawn; the threads inside the job finish their items.
        std::unique_lock lock(mutex_);
        std::erase(queue_, &job);
        left_.wait(lock, [&job] { return job.inside == 0; });
    }
    if (job.error) std::rethrow_exception(job.error);
}

}  // namespace FunctionsNumeric
