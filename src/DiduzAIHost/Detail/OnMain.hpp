#pragma once

// The hop to the main thread that the workspace readers share: the work runs there and the calling thread
// waits for its result (or its exception). Called on the main thread, it runs the work at once.

#include <future>
#include <memory>
#include <type_traits>

#include "Platform/Dispatch/MainQueue.hpp"

namespace DiduzAIHost {

template <class F>
auto AppAgentWorkspaceProvider::onMain(Platform::MainQueue& queue, F work) -> decltype(work()) {
    using R = decltype(work());
    if (queue.isCurrent()) return work();
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    queue.post([promise, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                work();
                promise->set_value();
            } else {
                promise->set_value(work());
            }
        } catch (...) {  // the main queue's task boundary: the failure belongs to the waiting caller
            promise->set_exception(std::current_exception());
        }
    });
    return future.get();
}

}  // namespace DiduzAIHost
