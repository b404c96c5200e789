#pragma once

// Engine locks, and the deep-stack runner (declared in Model/DeepStack.hpp, defined with the locks in
// Concurrency.cpp).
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

#include "DiduzCore/Model/DeepStack.hpp"

namespace DiduzCore {

// The per-thread lock-owner token. A thread's token is the one stored in its slot (only the deep-stack
// runner stores one, copying its caller's) or, when none is stored, the thread's own identity.
namespace LockOwner {
using Token = std::uint64_t;

namespace detail {
// The calling thread's stored token and identity (0: none yet). Kept inline so that taking an engine lock
// costs no call.
inline thread_local Token storedToken = 0;
inline thread_local Token identity = 0;
// Gives the calling thread its identity.
Token assignIdentity();
}  // namespace detail

// The calling thread's own identity, whatever token is stored in its slot.
inline Token threadIdentity() {
    return detail::identity != 0 ? detail::identity : detail::assignIdentity();
}
// The calling thread's owner token (never 0).
inline Token current() {
    return detail::storedToken != 0 ? detail::storedToken : threadIdentity();
}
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
    void lock() {
        if (!tryFast()) acquire(false);
    }
    // Preempting acquisition: as `lock`, and counts itself in `preemptWaiters` while it waits.
    void lockPreempting() {
        if (!tryFast()) acquire(true);
    }
    // Polls every 200 microseconds until the lock can be taken or the deadline has passed.
    bool lockBefore(std::chrono::steady_clock::time_point deadline);
    // Releases one acquisition; the lock becomes free at the owner's last release.
    void unlock() {
        const LockOwner::Token t = LockOwner::current();
        state_.lock();
        if (depth_ <= 0 || owner_ != t) {  // not held by the caller: nothing to give back
            state_.unlock();
            return;
        }
        if (--depth_ > 0) {
            state_.unlock();
            return;
        }
        owner_ = 0;
        const std::int64_t w = waiters_;
        state_.unlock();
        if (w > 0) wakeWaiters();
    }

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
    // Takes the lock when it is free or owned by the caller (the path without waiting).
    bool tryFast() {
        const LockOwner::Token t = LockOwner::current();
        state_.lock();
        const bool taken = owner_ == 0 || owner_ == t;
        if (taken) {
            owner_ = t;
            ++depth_;
        }
        state_.unlock();
        return taken;
    }
    void acquire(bool preempting);
    void wakeWaiters();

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

}  // namespace DiduzCore
