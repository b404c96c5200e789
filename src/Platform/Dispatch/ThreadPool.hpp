#pragma once

// A fixed set of threads that run independent tasks, and that lend themselves to loops a calling thread
// shares out (share(), on which Platform/Dispatch/ParallelLoop.hpp builds). Tasks carry a cancellation
// token and a progress callback; each answers through a TaskHandle with its value or its exception.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/Dispatch/Detail/Promised.hpp"
#include "Platform/Dispatch/Thread.hpp"

namespace Platform {

// The answer of one task. Waiting on it blocks the calling thread; dropping it leaves the task to run
// (cancel it first when its result is no longer wanted).
template <class R>
class TaskHandle {
  public:
    TaskHandle() = default;

    // Whether the handle stands for a task (and get() has not been called yet).
    bool valid() const noexcept { return future_.valid(); }
    // Waits for the task and returns its value or rethrows its exception: Cancelled when the task was
    // dropped unstarted, or when the work itself gave up with Cancelled. Callable once.
    R get() { return future_.get(); }
    void wait() const { future_.wait(); }
    // Waits at most `timeout`; answers whether the task has finished.
    bool waitFor(std::chrono::nanoseconds timeout) const {
        return future_.wait_for(timeout) == std::future_status::ready;
    }
    bool isReady() const { return waitFor(std::chrono::nanoseconds::zero()); }

    // Cancels the task's token: a task not yet started is then dropped (get() throws Cancelled), a
    // running one sees its token set and stops when it next looks. Safe from any thread.
    void cancel() const noexcept { token_.cancel(); }
    const CancellationToken& token() const noexcept { return token_; }

  private:
    friend class ThreadPool;
    TaskHandle(std::future<R> future, CancellationToken token)
        : future_(std::move(future)), token_(std::move(token)) {}
    std::future<R> future_;
    CancellationToken token_;
};

class ThreadPool {
  public:
    // The pool of the process, started on first use: one thread per processor (at least two, so that
    // one long task does not hold up all others). Destroyed at exit like any other static.
    static ThreadPool& shared();
    // The processors this process may run on (its affinity mask, which a launcher such as a container or a
    // pinning command may narrow below the machine's count); the machine's count when the mask is unknown.
    static unsigned processors();

    // Starts `threads` threads named after the label. With none, submit() runs its work at once on the
    // calling thread and share() leaves the whole loop to the caller. Throws std::system_error when the
    // system gives no thread at all; with fewer than asked for, the pool works with those it has.
    explicit ThreadPool(std::size_t threads, std::string label = "pool");
    // Drops the tasks not yet started (their handles report Cancelled), waits for the running ones and
    // joins the threads. No share() may be in progress.
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    std::size_t threads() const noexcept { return threads_.size(); }

    // Queues `work`, callable as work(const TaskContext&) or as work(), and returns its handle. Tasks
    // start in the order queued, as threads come free; one whose token is cancelled before it starts is
    // dropped. The progress callback is called on the task's thread, through TaskContext::report. Safe
    // from any thread, tasks of the pool included.
    template <class F>
    auto submit(F&& work, CancellationToken token = {}, ProgressCallback progress = {});

    // Runs body(0) on the calling thread and body(1), body(2), ... on the pool's threads that are free or
    // come free while the caller is still in body(0), at most `helpers` of them, each seat once. Returns
    // when body(0) has returned and every helper that joined has returned too; helpers that had not
    // joined by the time body(0) returned never will. So the caller's body should take its share of the
    // work until none is left, and nothing may wait for a helper to join. The helpers come before queued
    // tasks. The body must not throw. Nested use (a body calling share) is fine.
    void share(std::size_t helpers, const std::function<void(std::size_t seat)>& body);

  private:
    struct Team;
    struct Idler;
    using Job = std::move_only_function<void()>;
    void enqueue(Job job);
    void serve(Idler& self);
    // Takes up to `count` threads off the idle stack (under the lock) and wakes them after letting go of it.
    void wake(std::size_t count, std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable left_;  // a helper left its team
    std::deque<Job> tasks_;
    std::deque<Team*> teams_;  // one entry per helper a team still wants
    // The threads waiting for work, the most recently busy last. Work wakes threads from that end: the
    // loops of a scan then run on the same few threads each time, whose caches and places on the
    // processors are still warm, instead of going round every thread of a large pool.
    std::vector<Idler*> idle_;
    bool stopping_ = false;
    std::vector<std::unique_ptr<Idler>> idlers_;  // one per thread, outliving them
    std::vector<Thread> threads_;
};

template <class F>
auto ThreadPool::submit(F&& work, CancellationToken token, ProgressCallback progress) {
    using Work = std::decay_t<F>;
    constexpr bool takesContext = std::is_invocable_v<Work&, const TaskContext&>;
    CancellationToken handleToken = token;
    auto run = [work = Work(std::forward<F>(work)),
                context = TaskContext{std::move(token), std::move(progress)}]() mutable {
        context.throwIfCancelled();
        if constexpr (takesContext) {
            return work(std::as_const(context));
        } else {
            return work();
        }
    };
    using R = std::invoke_result_t<decltype(run)&>;
    Detail::Promised<decltype(run)> task(std::move(run));
    TaskHandle<R> handle(task.future(), std::move(handleToken));
    if (threads_.empty()) {
        task();
    } else {
        enqueue(std::move(task));
    }
    return handle;
}

}  // namespace Platform
