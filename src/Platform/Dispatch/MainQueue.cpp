#include "Platform/Dispatch/MainQueue.hpp"

#include <stdexcept>

#include "Platform/Dispatch/Detail/Deadline.hpp"

namespace Platform {

MainQueue& MainQueue::main() {
    // Never destroyed: threads that live until the process ends (a server's pumps, the calculation thread
    // of a session still open) may post while the statics are destroyed at exit, and a queue destroyed
    // under them would take the post into freed memory. What is posted then is kept and never run.
    static auto* queue = new MainQueue;
    return *queue;
}

MainQueue::~MainQueue() {
    std::deque<Task> dropped;
    std::lock_guard lock(mutex_);
    dropped.swap(tasks_);
}

void MainQueue::post(Task task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    // Told under the lock, so that once setDriver() has replaced a driver no post can still reach it.
    if (driver_) driver_->wake();
    wake_.notify_one();
}

void MainQueue::stop() {
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
    wake_.notify_one();
}

void MainQueue::setDriver(MainQueueDriver* driver) {
    std::lock_guard lock(mutex_);
    driver_ = driver;
    if (driver_ && !tasks_.empty()) driver_->wake();  // what was posted before it came
}

bool MainQueue::isCurrent() const {
    std::lock_guard lock(mutex_);
    return thread_ == std::this_thread::get_id();
}

void MainQueue::claimThread() {
    std::lock_guard lock(mutex_);
    const auto self = std::this_thread::get_id();
    if (thread_ == std::thread::id{}) thread_ = self;
    if (thread_ != self)
        throw std::logic_error("the main queue's loop ran on a thread other than its main thread");
}

bool MainQueue::runOne(std::unique_lock<std::mutex>& lock) {
    if (tasks_.empty()) return false;
    {
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();  // an exception leaves with the lock released, as the caller's unique_lock knows
    }            // destroyed before the lock is taken again: its captures may post to this queue
    lock.lock();
    return true;
}

MainQueue::Ended MainQueue::loop(const std::function<bool()>* done,
                                 std::chrono::steady_clock::time_point deadline) {
    claimThread();
    const bool timed = deadline != std::chrono::steady_clock::time_point::max();
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopRequested_) {
            stopRequested_ = false;
            return Ended::stopped;
        }
        if (done) {
            lock.unlock();
            const bool finished = (*done)();
            lock.lock();
            if (finished) return Ended::done;
        }
        // Checked before every task too, so that a stream of posts cannot hold a timed loop past its end.
        if (timed && std::chrono::steady_clock::now() >= deadline) return Ended::timedOut;
        if (runOne(lock)) continue;
        if (timed) {
            wake_.wait_until(lock, deadline);
        } else {
            wake_.wait(lock);
        }
    }
}

void MainQueue::run() {
    loop(nullptr, std::chrono::steady_clock::time_point::max());
}

bool MainQueue::runFor(std::chrono::nanoseconds timeout) {
    return loop(nullptr, Detail::deadlineAfter(timeout)) == Ended::stopped;
}

bool MainQueue::runUntil(const std::function<bool()>& done, std::chrono::nanoseconds timeout) {
    if (loop(&done, Detail::deadlineAfter(timeout)) == Ended::done) return true;
    return done();
}

std::size_t MainQueue::processPending() {
    claimThread();
    std::unique_lock lock(mutex_);
    std::size_t count = tasks_.size(), ran = 0;
    for (; ran < count && runOne(lock); ++ran) {
    }
    return ran;
}

std::size_t MainQueue::processPending(std::chrono::nanoseconds budget) {
    claimThread();
    const auto deadline = Detail::deadlineAfter(budget);
    std::unique_lock lock(mutex_);
    std::size_t count = tasks_.size(), ran = 0;
    while (ran < count && runOne(lock)) {
        ++ran;
        if (std::chrono::steady_clock::now() >= deadline) break;
    }
    return ran;
}

bool MainQueue::hasPending() const {
    std::lock_guard lock(mutex_);
    return !tasks_.empty();
}

}  // namespace Platform
