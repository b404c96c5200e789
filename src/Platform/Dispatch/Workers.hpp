#pragma once

// The worker threads of one owner and the way their results come back. spawn() starts a thread; the
// owner's destructor detaches the ones still running rather than joining them, since a worker may be
// waiting for the main thread (a command reading the workbook, a run being started) that is destroying
// its owner. Results go through the owner's Outbox, which the owner closes first: a worker that finishes
// after its owner has gone drops its result instead of posting to a queue that may be gone too. Work that
// waits should watch a cancellation token the owner cancels, so detached threads end soon.
//
// spawn() and close() on the main thread; Outbox::post from any thread.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Dispatch/MainQueue.hpp"

namespace Platform {

class Outbox {
  public:
    explicit Outbox(Platform::MainQueue& queue) : queue_(&queue) {}
    // Queues the task on the main queue, unless the outbox is closed.
    void post(std::function<void()> task) {
        std::lock_guard guard(lock_);
        if (queue_) queue_->post(std::move(task));
    }
    void close() {
        std::lock_guard guard(lock_);
        queue_ = nullptr;
    }

  private:
    std::mutex lock_;
    Platform::MainQueue* queue_;
};

class Workers {
  public:
    Workers() = default;
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    ~Workers() {
        for (auto& w : threads_)
            if (w.thread.joinable()) w.thread.detach();
    }

    void spawn(std::function<void()> work) {
        std::erase_if(threads_, [](Worker& w) {
            if (!w.done->load()) return false;
            w.thread.join();
            return true;
        });
        auto done = std::make_shared<std::atomic<bool>>(false);
        threads_.push_back(Worker{std::thread([work = std::move(work), done] {
                                      work();
                                      done->store(true);
                                  }),
                                  done});
    }

  private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Worker> threads_;
};

}  // namespace Platform
