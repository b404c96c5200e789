#pragma once

// Cancellation and progress of long work.
//
// A CancellationToken is a shared flag: every copy sees the same state, and cancel() sets it for all of
// them, once and for good. Nothing is interrupted by force: the work looks at the flag at points of its own
// choosing. Whoever can stop the work by other means as well (interrupting a database statement, closing a
// socket) registers a callback, which cancel() runs.

#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <string_view>

namespace Platform {

// Thrown by work that gives up because its token was cancelled (TaskContext::throwIfCancelled), and
// reported by a queue or pool for a task it dropped before the task ran.
class Cancelled : public std::exception {
  public:
    const char* what() const noexcept override { return "The work was cancelled."; }
};

class CancellationToken {
  public:
    // A token of its own, not cancelled (allocates the shared state).
    CancellationToken();

    // Sets the flag of this token and of all its copies, then runs the callbacks registered so far on the
    // calling thread, in no fixed order. Later calls do nothing. Safe from any thread.
    void cancel() const noexcept { source_.request_stop(); }
    // Whether the token or a copy was cancelled: one atomic load, cheap enough for an inner loop.
    bool isCancelled() const noexcept { return source_.stop_requested(); }

    // Whether two tokens are copies of one another.
    friend bool operator==(const CancellationToken& a, const CancellationToken& b) noexcept {
        return a.source_ == b.source_;
    }

    // A callback registered on a token for as long as this object lives. It runs once: on the thread that
    // cancels the token or, when the token was cancelled already, at once inside onCancel(). Destroying
    // the object unregisters the callback; when the callback is running on another thread at that moment,
    // the destructor waits for it to return, so that what it uses may be destroyed right afterwards (from
    // inside the callback itself it does not wait). A callback must not throw: cancel() is noexcept, and
    // an escaping exception ends the process.
    class Callback {
      public:
        Callback() noexcept = default;

      private:
        friend class CancellationToken;
        using Registration = std::stop_callback<std::function<void()>>;
        explicit Callback(std::unique_ptr<Registration> r) noexcept : registration_(std::move(r)) {}
        std::unique_ptr<Registration> registration_;
    };
    [[nodiscard]] Callback onCancel(std::function<void()> callback) const;

  private:
    mutable std::stop_source source_;  // a handle: cancelling a const token cancels the shared state
};

// Where long work reports how far it has come: a fraction from 0 to 1 and, where it has one, a short
// sentence saying what it is doing (empty when none). Called on the thread doing the work; a listener on
// another thread (the user interface) posts what it needs to its own queue.
using ProgressCallback = std::function<void(double fraction, std::string_view message)>;

// What a task of the ThreadPool is handed: its token and its progress callback. Cheap to copy.
struct TaskContext {
    CancellationToken token;
    ProgressCallback progress;

    bool isCancelled() const noexcept { return token.isCancelled(); }
    // Throws Cancelled when the token was cancelled, so that work can give up with one line.
    void throwIfCancelled() const {
        if (token.isCancelled()) throw Cancelled();
    }
    // Reports progress when there is a listener; the fraction is clamped to [0, 1] (NaN becomes 0).
    void report(double fraction, std::string_view message = {}) const;
};

}  // namespace Platform
