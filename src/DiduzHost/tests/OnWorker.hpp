#pragma once

// Runs work on a thread of its own while the calling thread serves a main queue, as the application's main
// thread does while a pool thread runs a command that reaches a window. The time-out only guards against a
// hang.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <optional>
#include <thread>
#include <type_traits>

#include "Platform/Dispatch/MainQueue.hpp"

namespace FakeSessions {

template <class F>
auto onWorker(Platform::MainQueue& queue, F work) {
    using R = std::invoke_result_t<F&>;
    std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> result{};
    std::exception_ptr failure;
    std::atomic<bool> done = false;
    std::thread worker([&] {
        try {
            if constexpr (std::is_void_v<R>) {
                work();
            } else {
                result = work();
            }
        } catch (...) {
            failure = std::current_exception();
        }
        queue.post([&] { done = true; });
    });
    const bool finished = queue.runUntil([&] { return done.load(); }, std::chrono::seconds(60));
    worker.join();
    EXPECT_TRUE(finished);
    if (failure) std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<R>) return std::move(*result);
}

}  // namespace FakeSessions
