#pragma once

// Engine locks and the deep-stack runner.
//
// Lock ownership belongs to a per-thread owner token rather than to the thread itself, so that work
// handed to the deep-stack thread on an owner's behalf counts as done by that owner.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace DiduzCore {

// The per-thread lock-owner token. A thread's token is the one stored in its slot (only the deep-stack
// runner stores one, copying its caller's) or, when none is stored, the thread's own identity.
namespace LockOwner {
using Token = std::uint64_t;

// The calling thread's owner token (never 0).
Token current();
// The calling thread's own identity, whatever token is stored in its slot.
Token threadIdentity();
// The token stored in the calling thread's slot, if any.
std::optional<Token> stored();
// Stores a token in the calling thread's slot (nullopt clears it).
void store(std::optional<Token> token);
}  // namespace LockOwner

// A 4-byte lock held only for a few instructions (spins briefly, then yields).
class UnfairLock {
  public:
    void lock() noexcept {
        if (word_.exchange(1, std::memory_order_acquire) != 0) lockContended();
    }
    bool try_lock() noexcept { return word_.exchange(1, std::memory_order_acquire) == 0; }
    void unlock() noexcept { word_.store(0, std::memory_order_release); }

  private:
    void lockContended() noexcept;

    std::atomic<std::uint32_t> word_{0};
};

// An owner-reentrant mutex whose owner is a lock-owner token. Waiters sleep on a condition variable; a
// waiter may ask for preemption, which a running pass notices through `preemptWaiters()`.
class OwnerMutex {
  public:
    OwnerMutex() = default;
    OwnerMutex(const OwnerMutex&) = delete;
    OwnerMutex& operator=(const OwnerMutex&) = delete;

    // Takes the lock when it is free or already owned by the caller's token; never waits.
    bool tryLock();
    // Plain acquisition: waits until the lock is free (or owned by the caller).
    void lock() { acquire(false); }
    // Preempting acquisition: as `lock`, and counts itself in `preemptWaiters` while it waits.
    void lockPreempting() { acquire(true); }
    // Polls every 200 microseconds until the lock can be taken or the deadline has passed.
    bool lockBefore(std::chrono::steady_clock::time_point deadline);
    // Releases one acquisition; the lock becomes free at the owner's last release.
    void unlock();

    // BasicLockable / Lockable spelling for std::lock_guard and std::unique_lock.
    bool try_lock() { return tryLock(); }

    // Observers (each reads under the state lock).
    std::optional<LockOwner::Token> owner() const;
    bool isOwnedByCaller() const;
    bool isLocked() const { return owner().has_value(); }
    std::int64_t depth() const;
    std::int64_t waiters() const;
    std::int64_t preemptWaiters() const;

  private:
    void acquire(bool preempting);

    mutable UnfairLock state_;
    std::mutex mutex_;
    std::condition_variable cond_;
    LockOwner::Token owner_ = 0;  // 0: none
    std::int64_t depth_ = 0;
    std::int64_t waiters_ = 0;
    std::int64_t preemptWaiters_ = 0;
};

// The engine's value lock: an owner-reentrant lock with the interface of a plain lock.
class EngineLock {
  public:
    EngineLock() = default;
    EngineLock(const EngineLock&) = delete;
    EngineLock& operator=(const EngineLock&) = delete;

    void lock() { impl_.lock(); }
    void unlock() { impl_.unlock(); }
    bool tryLock() { return impl_.tryLock(); }
    bool try_lock() { return impl_.tryLock(); }
    bool lockBefore(std::chrono::steady_clock::time_point deadline) { return impl_.lockBefore(deadline); }
    // A wall-clock deadline, converted to the steady clock once.
    bool lockBefore(std::chrono::system_clock::time_point deadline) {
        const auto remaining = deadline - std::chrono::system_clock::now();
        return impl_.lockBefore(std::chrono::steady_clock::now() +
                                std::chrono::duration_cast<std::chrono::steady_clock::duration>(remaining));
    }

    OwnerMutex& impl() { return impl_; }
    const OwnerMutex& impl() const { return impl_; }

  private:
    OwnerMutex impl_;
};

// RAII guard for a preempting acquisition of an OwnerMutex.
class PreemptingLockGuard {
  public:
    explicit PreemptingLockGuard(OwnerMutex& m) : m_(m) { m_.lockPreempting(); }
    ~PreemptingLockGuard() { m_.unlock(); }
    PreemptingLockGuard(const PreemptingLockGuard&) = delete;
    PreemptingLockGuard& operator=(const PreemptingLockGuard&) = delete;

  private:
    OwnerMutex& m_;
};

// The deep-stack runner. Work runs on a persistent worker thread with a 512 MiB stack (a virtual
// reservation), marked as a deep-stack thread, carrying the caller's owner token while the caller waits.
namespace DeepStack {
// Thread-dictionary key of the deep-stack mark.
inline constexpr std::string_view markKey = "zelk.deep";
// Stack size of a deep-stack thread in bytes.
inline constexpr std::size_t stackSize = 536'870'912;

// Whether the calling thread carries the deep-stack mark.
bool isDeepStackThread();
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
