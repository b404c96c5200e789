#pragma once

// A queue with a thread of its own that runs its tasks one at a time, in the order they were queued. A
// class whose state only its queue's tasks touch needs no lock for that state: every method hands its
// work to the queue (async for "do this", sync or submit for "do this and answer").

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "Platform/Dispatch/Detail/Promised.hpp"
#include "Platform/Dispatch/Detail/Spin.hpp"
#include "Platform/Dispatch/Executor.hpp"
#include "Platform/Dispatch/Thread.hpp"

namespace Platform {

class SerialQueue final : public Executor {
  public:
    // Receives, on the queue's thread, an exception that escaped a task queued with async() or post();
    // the queue goes on with the next task. It must not throw (what it throws is dropped).
    using ErrorHandler = std::function<void(std::exception_ptr)>;

    // Starts the queue's thread, named after the label (the label is for debugging only). Without an
    // error handler, an exception escaping an async task is dropped. Throws std::system_error when the
    // system gives no thread.
    explicit SerialQueue(std::string label, ErrorHandler onError = {});
    // Drains the queue: every task queued before, and every task those tasks queue, runs to its end; then
    // the thread is joined. Must not run on the queue's own thread (a task cannot destroy its queue).
    ~SerialQueue() override;
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const noexcept { return label_; }

    // Queues the task and returns at once. Safe from any thread, the queue's own included.
    void async(Task task);
    void post(Task task) override { async(std::move(task)); }

    // Queues f and answers a future of its value or of its exception; the future holds Cancelled when
    // the task was dropped by cancelPending().
    template <class F>
    auto submit(F&& f) -> std::future<std::invoke_result_t<std::decay_t<F>&>> {
        Detail::Promised<std::decay_t<F>> task(std::forward<F>(f));
        auto future = task.future();
        async(std::move(task));
        return future;
    }

    // Runs f on the queue, waits for it and returns its value or rethrows its exception (Cancelled when
    // cancelPending() dropped it). Called from a task of this queue, f runs at once on the spot, because
    // that thread holds the queue already and waiting would wait for itself.
    template <class F>
    auto sync(F&& f) -> std::invoke_result_t<std::decay_t<F>&> {
        if (isCurrent()) return f();
        Detail::Promised<std::decay_t<F>> task(std::forward<F>(f));
        auto answer = task.future();
        // Most tasks end within tens of microseconds: poll for the answer a while before sleeping on it,
        // so that the queue's thread has no sleeping caller to wake. Behind other tasks the wait is theirs
        // too, and callers polling side by side would take the cores the queue's thread needs.
        if (enqueue(std::move(task)) == 0) {
            Detail::spinUntil(
                [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, callerSpin);
        }
        return answer.get();
    }

    // Like sync(), but when the queue is idle (nothing queued, nothing running) f runs at once on the
    // calling thread, which holds the queue for it as the queue's own thread would: tasks queued meanwhile
    // wait for f to end, and isCurrent() answers true inside f. A short call then costs no hand-off to the
    // queue's thread and back. Only for work that does not care which thread runs it.
    template <class F>
    auto syncInPlace(F&& f) -> std::invoke_result_t<std::decay_t<F>&> {
        if (isCurrent()) return f();
        SerialQueue* previous = nullptr;
        if (!tryBorrow(previous)) return sync(std::forward<F>(f));
        struct GiveBack {
            SerialQueue& queue;
            SerialQueue* previous;
            ~GiveBack() { queue.giveBack(previous); }
        } giveBack{*this, previous};
        return f();
    }

    // How long sync() polls for its answer before it sleeps, and how long the queue's thread polls for a
    // new task when it runs dry before it sleeps. Both only save wake-ups: no task waits for them, though
    // stopping a queue that just ran dry can take up to idleSpin longer.
    static constexpr std::chrono::microseconds callerSpin{200};
    static constexpr std::chrono::microseconds idleSpin{100};

    // Drops the tasks queued and not yet started and answers how many; they are destroyed on the calling
    // thread, and the futures of those from submit() or sync() report Cancelled. The running task goes on.
    std::size_t cancelPending();

    // Blocks until no task is queued or running. Called from a task of this queue it would wait for
    // itself, so it throws std::logic_error there.
    void waitUntilDrained();

    // Whether the calling thread is this queue's thread.
    bool isCurrent() const noexcept;
    // The queue whose task the calling thread is running, or nullptr.
    static SerialQueue* current() noexcept;

  private:
    void serve();
    // Queues the task; answers how many tasks were queued or running ahead of it.
    std::size_t enqueue(Task task);
    // Marks the queue busy for a task the calling thread runs itself, when nothing is queued or running;
    // `previous` receives the queue the thread was serving (restored by giveBack).
    bool tryBorrow(SerialQueue*& previous);
    // Ends a borrowed task: wakes the queue's thread for what was queued meanwhile.
    void giveBack(SerialQueue* previous) noexcept;

    std::string label_;
    ErrorHandler onError_;
    mutable std::mutex mutex_;
    std::condition_variable work_;  // a task was queued, or the queue stops
    std::condition_variable idle_;  // the queue ran dry
    std::deque<Task> tasks_;
    std::atomic<std::size_t> queued_{0};  // tasks_.size(), changed under the lock, polled without it
    bool busy_ = false;  // a task is running, on the queue's thread or on a thread that borrowed the queue
    bool stopping_ = false;
    Thread thread_;  // last: starts once the rest is in place
};

}  // namespace Platform
