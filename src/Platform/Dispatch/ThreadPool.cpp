#include "Platform/Dispatch/ThreadPool.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

namespace Platform {

// A loop being shared: the caller's body and how many helpers joined it. Lives on the caller's stack;
// the counters are guarded by the pool's mutex.
struct ThreadPool::Team {
    const std::function<void(std::size_t)>& body;
    std::size_t seats = 0;   // helpers that joined
    std::size_t inside = 0;  // helpers still in the body
};

ThreadPool& ThreadPool::shared() {
    static ThreadPool pool(std::max(std::thread::hardware_concurrency(), 2u), "pool");
    return pool;
}

ThreadPool::ThreadPool(std::size_t threads, std::string label) {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        try {
            threads_.emplace_back(ThreadOptions{.name = label + " " + std::to_string(i), .stackSize = 0},
                                  [this] { serve(); });
        } catch (const std::system_error&) {
            if (threads_.empty()) throw;
            break;  // no more threads to be had: the pool works with those it has
        }
    }
}

ThreadPool::~ThreadPool() {
    std::deque<Job> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(tasks_);
    }
    wake_.notify_all();
    dropped.clear();   // their handles report Cancelled
    threads_.clear();  // joins, once the running tasks are over
}

void ThreadPool::enqueue(Job job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;  // the pool is going: the job is dropped (on leaving) and reports Cancelled
        tasks_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void ThreadPool::share(std::size_t helpers, const std::function<void(std::size_t)>& body) {
    helpers = std::min(helpers, threads_.size());
    if (helpers == 0) {
        body(0);
        return;
    }
    Team team{body};
    {
        std::lock_guard lock(mutex_);
        for (std::size_t k = 0; k < helpers; ++k) teams_.push_back(&team);
    }
    // One wake-up per seat: a pool larger than the team does not wake threads that would find nothing.
    for (std::size_t k = 0; k < helpers; ++k) wake_.notify_one();

    // Whatever way body(0) is left, seats not taken are withdrawn and the helpers inside are waited for:
    // they use the caller's frame.
    struct Leave {
        ThreadPool& pool;
        Team& team;
        ~Leave() {
            std::unique_lock lock(pool.mutex_);
            std::erase(pool.teams_, &team);
            pool.left_.wait(lock, [this] { return team.inside == 0; });
        }
    } leave{*this, team};
    body(0);
}

void ThreadPool::serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !teams_.empty() || !tasks_.empty(); });
        if (!teams_.empty()) {
            Team* team = teams_.front();
            teams_.pop_front();
            const std::size_t seat = ++team->seats;
            ++team->inside;
            lock.unlock();
            team->body(seat);
            lock.lock();
            if (--team->inside == 0) left_.notify_all();
        } else if (!tasks_.empty()) {
            {
                Job job = std::move(tasks_.front());
                tasks_.pop_front();
                lock.unlock();
                job();  // a Promised: keeps the value or the exception for the handle
            }           // destroyed before the lock is taken again: its captures may submit to this pool
            lock.lock();
        } else {
            return;  // stopping, and nothing left
        }
    }
}

}  // namespace Platform
