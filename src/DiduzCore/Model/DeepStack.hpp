#pragma once

// The deep-stack runner: work that may recurse deeply (parsing deeply nested formula text, recalculation
// passes) runs on a thread with a large stack.
//
// Declared here, below the formula language, so that the parser can use it; defined in
// Engine/Concurrency.cpp beside the engine locks, because the runner hands the caller's lock-owner token
// (Engine/Concurrency.hpp) to its worker thread.

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace DiduzCore {

// The deep-stack runner. Work runs on a persistent worker thread with a 512 MiB stack (a virtual
// reservation), marked as a deep-stack thread, carrying the caller's owner token while the caller waits.
namespace DeepStack {
// Thread-dictionary key of the deep-stack mark.
inline constexpr std::string_view markKey = "zelk.deep";
// Stack size of a deep-stack thread in bytes.
inline constexpr std::size_t stackSize = 536'870'912;

// Whether the calling thread carries the deep-stack mark.
bool isDeepStackThread();
// Marks the calling thread as a deep-stack thread, so that deep work runs in place on it. Only for a thread
// created with a stack of `stackSize` bytes (a guarded evaluation's own thread, for instance).
void markCurrentThread();
// Number of deep-stack worker threads created so far in this process (for diagnostics and tests).
std::size_t workerCount();
}  // namespace DeepStack

// Runs `body` to completion on a deep-stack thread and returns when it has finished. On a deep-stack
// thread the body runs inline. An exception thrown by the body is rethrown in the caller.
void runDeep(const std::function<void()>& body);

// Runs `f` through runDeep and returns its result (or rethrows its exception).
template <class F>
auto runDeepResult(F&& f) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
        runDeep([&] { f(); });
    } else {
        std::optional<R> result;
        runDeep([&] { result.emplace(f()); });
        return std::move(*result);
    }
}

}  // namespace DiduzCore
