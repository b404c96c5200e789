#include "Platform/Dispatch/SerialQueue.hpp"

#include <cassert>
#include <stdexcept>

namespace Platform {

namespace {
thread_local SerialQueue* tCurrent = nullptr;
}  // namespace

SerialQueue::SerialQueue(std::string label, ErrorHandler onError)
    : label_(std::move(label)), onError_(std::move(onError)) {
    thread_ = Thread(ThreadOptions{.name = label_, .stackSize = 0}, [this] { serve(); });
}

SerialQueue::~SerialQueue() {
    assert(!isCurrent() && "a task cannot destroy its own queue");
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_one();
    thread_.join();
}

void SerialQueue::async(Task task) { enqueue(std::move(task)); }

std::size_t SerialQueue::enqueue(Task task) {
    std::size_t ahead;
    {
        std::lock_guard lock(mutex_);
        ahead = tasks_.size() + (busy_ ? 1 : 0);
        tasks_.push_back(std::move(task));
        queued_.store(tasks_.size(), std::memory_order_release);
    }
    work_.notify_one();
    return ahead;
}

bool SerialQueue::tryBorrow(SerialQueue*& previous) {
    std::lock_guard lock(mutex_);
    if (busy_ || stopping_ || !tasks_.empty()) return false;
    busy_ = true;
    previous = tCurrent;
    tCurrent = this;
    return true;
}

void SerialQueue::giveBack(SerialQueue* previous) noexcept {
    tCurrent = previous;
    bool queued;
    {
        std::lock_guard lock(mutex_);
        busy_ = false;
        queued = !tasks_.empty();
        if (!queued) idle_.notify_all();
    }
    if (queued) work_.notify_one();
}

std::size_t SerialQueue::cancelPending() {
    std::deque<Task> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(tasks_);
        queued_.store(0, std::memory_order_release);
        if (!busy_) idle_.notify_all();
    }
    return dropped.size();  // destroyed here, outside the lock: a dropped task may queue another
}

void SerialQueue::waitUntilDrained() {
    if (isCurrent())
        throw std::logic_error("a task of the queue “" + label_ + "” waited for its own queue to drain");
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return tasks_.empty() && !busy_; });
}

bool SerialQueue::isCurrent() const noexcept {
    return tCurrent == this;
}

SerialQueue* SerialQueue::current() noexcept {
    return tCurrent;
}

void SerialQueue::serve() {
    tCurrent = this;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (tasks_.empty() && !stopping_) {
            // Run dry: poll a while before sleeping, since a caller that just had its answer often sends
            // the next task soon, and waking a sleeping thread costs more than the poll.
            lock.unlock();
            Detail::spinUntil([this] { return queued_.load(std::memory_order_acquire) != 0; }, idleSpin);
            lock.lock();
        }
        // A task that a caller runs in place holds the queue as one of ours would.
        work_.wait(lock, [this] { return !busy_ && (stopping_ || !tasks_.empty()); });
        if (tasks_.empty()) return;  // stopping, and drained
        {
            Task task = std::move(tasks_.front());
            tasks_.pop_front();
            queued_.store(tasks_.size(), std::memory_order_release);
            busy_ = true;
            lock.unlock();
            try {
                task();
            } catch (...) {
                // The queue's thread boundary: the failure goes to the owner's handler, the queue goes on.
                if (onError_) {
                    try {
                        onError_(std::current_exception());
                    } catch (...) {
                        // The handler must not throw; what it throws has nowhere left to go.
                    }
                }
            }
        }  // the task is destroyed before the lock is taken again: its captures may post to this queue
        lock.lock();
        busy_ = false;
        if (tasks_.empty()) idle_.notify_all();
    }
}

}  // namespace Platform
