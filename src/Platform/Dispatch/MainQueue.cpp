#include "Platform/Dispatch/MainQueue.hpp"

#include <stdexcept>

#include <unistd.h>

#include "Platform/Dispatch/Detail/Deadline.hpp"

namespace Platform {

namespace {

// The thread that built this library's static objects, and whether it was the process's main thread (the
// dynamic loader builds them there before main() for every library a program is linked with).
const std::thread::id loadingThread = std::this_thread::get_id();
const bool loadedOnMainThread = ::gettid() == ::getpid();

// The process's main thread, asked from any thread: on Linux it is the thread whose id is the process's.
std::thread::id processMainThread() {
    if (::gettid() == ::getpid()) return std::this_thread::get_id();
    if (loadedOnMainThread) return loadingThread;
    // Only a library loaded later by another thread gets here, before the main thread ever asked.
    throw std::logic_error("the main queue was first asked for on a thread other than the process's main thread");
}

}  // namespace

MainQueue& MainQueue::main() {
    // Never destroyed: threads that live until the process ends (a server's pumps, the calculation thread
    // of a session still open) may post while the statics are destroyed at exit, and a queue destroyed
    // under them would take the post into freed memory. What is posted then is kept and never run.
    static auto* queue = new MainQueue(processMainThread());
    return *queue;
}

MainQueue::MainQueue() : thread_(std::this_thread::get_id()) {}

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

bool MainQueue::isCurrent() const noexcept { return thread_ == std::this_thread::get_id(); }

void MainQueue::checkThread() const {
    if (!isCurrent()) throw std::logic_error("the main queue's loop ran on a thread other than its main thread");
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
    checkThread();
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
    checkThread();
    std::unique_lock lock(mutex_);
    std::size_t count = tasks_.size(), ran = 0;
    for (; ran < count && runOne(lock); ++ran) {
    }
    return ran;
}

std::size_t MainQueue::processPending(std::chrono::nanoseconds budget) {
    checkThread();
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
