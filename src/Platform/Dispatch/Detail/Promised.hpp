#pragma once

// A task that keeps its result for a std::future: the value or the exception of running it, or Cancelled
// when it is destroyed without having run (a queue dropped it).

#include <exception>
#include <future>
#include <type_traits>
#include <utility>

#include "Platform/Dispatch/Cancellation.hpp"

namespace Platform::Detail {

template <class F>
class Promised {
  public:
    using Result = std::invoke_result_t<F&>;

    explicit Promised(F f) : f_(std::move(f)) {}
    Promised(Promised&& other) noexcept
        : f_(std::move(other.f_)),
          promise_(std::move(other.promise_)),
          settled_(std::exchange(other.settled_, true)) {}
    Promised& operator=(Promised&&) = delete;
    ~Promised() {
        if (!settled_) promise_.set_exception(std::make_exception_ptr(Cancelled()));
    }

    std::future<Result> future() { return promise_.get_future(); }

    void operator()() {
        settled_ = true;
        try {
            if constexpr (std::is_void_v<Result>) {
                f_();
                promise_.set_value();
            } else {
                promise_.set_value(f_());
            }
        } catch (...) {
            promise_.set_exception(std::current_exception());
        }
    }

  private:
    F f_;
    std::promise<Result> promise_;
    bool settled_ = false;
};

}  // namespace Platform::Detail
