#include "Platform/Dispatch/ThreadPool.hpp"

#include <sched.h>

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

// A thread of the pool waiting for work: woken on its own, so that work wakes exactly the threads it needs.
struct ThreadPool::Idler {
    std::condition_variable cv;
    bool woken = false;  // guarded by the pool's mutex
};

unsigned ThreadPool::processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        if (const int count = CPU_COUNT(&set); count > 0) return static_cast<unsigned>(count);
    return std::thread::hardware_concurrency();
}

ThreadPool& ThreadPool::shared() {
    // More threads than processors only take turns on them: the loops shared out wait for their slowest.
    static ThreadPool pool(std::max(processors(), 2u), "pool");
    return pool;
}

ThreadPool::ThreadPool(std::size_t threads, std::string label) {
    idlers_.reserve(threads);
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        Idler& idler = *idlers_.emplace_back(std::make_unique<Idler>());
        try {
            threads_.emplace_back(ThreadOptions{.name = label + " " + std::to_string(i), .stackSize = 0},
                                  [this, &idler] { serve(idler); });
        } catch (const std::system_error&) {
            idlers_.pop_back();
            if (threads_.empty()) throw;
            break;  // no more threads to be had: the pool works with those it has
        }
    }
}

ThreadPool::~ThreadPool() {
    std::deque<Job> dropped;
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        dropped.swap(tasks_);
        wake(idle_.size(), lock);
    }
    dropped.clear();   // their handles report Cancelled
    threads_.clear();  // joins, once the running tasks are over
}

void ThreadPool::wake(std::size_t count, std::unique_lock<std::mutex>& lock) {
    Idler* woken[16];
    std::size_t n = 0;
    while (count > 0 && !idle_.empty()) {
        Idler* idler = idle_.back();
        idle_.pop_back();
        idler->woken = true;
        --count;
        if (n == std::size(woken)) {  // a large wake-up: the rest are told under the lock
            idler->cv.notify_one();
            continue;
        }
        woken[n++] = idler;
    }
    // Told after the lock is let go, so that a woken thread does not at once wait for it; the idlers
    // belong to the pool and outlive the threads, so telling one whose thread has moved on is harmless.
    lock.unlock();
    for (std::size_t i = 0; i < n; ++i) woken[i]->cv.notify_one();
    lock.lock();
}

void ThreadPool::enqueue(Job job) {
    std::unique_lock lock(mutex_);
    if (stopping_) return;  // the pool is going: the job is dropped (on leaving) and reports Cancelled
    tasks_.push_back(std::move(job));
    wake(1, lock);
}

void ThreadPool::share(std::size_t helpers, const std::function<void(std::size_t)>& body) {
    helpers = std::min(helpers, threads_.size());
    if (helpers == 0) {
        body(0);
        return;
    }
    Team team{body};
    {
        // One wake-up per seat: a pool larger than the team does not wake threads that would find nothing.
        std::unique_lock lock(mutex_);
        for (std::size_t k = 0; k < helpers; ++k) teams_.push_back(&team);
        wake(helpers, lock);
    }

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

void ThreadPool::serve(Idler& self) {
    std::unique_lock lock(mutex_);
    for (;;) {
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
        } else if (stopping_) {
            return;  // nothing left
        } else {
            self.woken = false;
            idle_.push_back(&self);
            self.cv.wait(lock, [&self] { return self.woken; });
        }
    }
}

}  // namespace Platform
