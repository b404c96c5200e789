#pragma once

// The hop to a queue's thread and back: the work runs there, one task among the queue's others, and the
// calling thread waits for its value or its exception. Called on the queue's own thread, the work runs at
// once instead, since waiting there would wait for a task that only this thread could run. Every wait of
// one thread for work it posts to a queue goes through here, so that the rule holds for each.
//
// A task the queue drops without running (a queue destroyed with the task still queued) ends the wait with
// std::future_error (broken_promise) rather than leaving the caller waiting for ever.

#include <future>
#include <memory>
#include <type_traits>
#include <utility>

#include "Platform/Dispatch/Executor.hpp"

namespace Platform {

template <class F>
auto callAndWait(Executor& queue, F&& work) -> std::invoke_result_t<std::decay_t<F>&> {
    using R = std::invoke_result_t<std::decay_t<F>&>;
    if (queue.isCurrent()) return work();
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(work));
    auto future = task->get_future();
    // The queue's task holds the only reference, so that a task dropped unrun breaks the promise.
    queue.post([task = std::move(task)] { (*task)(); });
    return future.get();
}

}  // namespace Platform
