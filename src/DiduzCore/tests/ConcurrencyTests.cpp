/*
 * Exercises the reentrant locks and the deep-stack runner together. OwnerMutex and EngineLock
 * belong to an owner token instead of a bare thread, and runDeep lends the caller's token to a
 * worker thread, so the body can re-enter locks the caller holds. Other threads are started to
 * show who is refused, who waits and who is counted as waiting. Loops that wait for another thread
 * carry a deadline, so a broken lock gives a failed check there instead of an endless spin.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "DiduzCore/Engine/Concurrency.hpp"

using namespace DiduzCore;
using namespace std::chrono_literals;

namespace {

// Runs `f` on another thread (with its own owner token) and returns its result.
template <class F>
auto onOtherThread(F f) {
    // get blocks until the other thread has finished, so lambdas may capture the caller's locals
    // by reference.
    return std::async(std::launch::async, f).get();
}

// Recursion with about 1 KiB of frame per level that the compiler cannot flatten.
int deepRecursion(int n) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(n & 0x7f);
    frame[sizeof(frame) - 1] = frame[0];
    if (n == 0) return frame[sizeof(frame) - 1] & 1;
    // Reading the frame after the call keeps it alive across the recursion and rules out a tail
    // call. The result counts the odd values of n on the way down.
    return deepRecursion(n - 1) + (frame[sizeof(frame) - 1] & 1);
}

}  // namespace

TEST(ConcurrencyTests, OwnerMutexIsReentrantAndFreeOnlyAfterOutermostRelease) {
    OwnerMutex m;
    m.lock();
    m.lockPreempting();
    EXPECT_TRUE(m.tryLock());
    // The three ways of taking the lock share one depth count, so three releases are needed.
    EXPECT_EQ(m.depth(), 3);
    EXPECT_TRUE(m.isOwnedByCaller());
    EXPECT_FALSE(onOtherThread([&] { return m.tryLock(); }));
    m.unlock();
    m.unlock();
    // Two of the three holds are gone, and the remaining one must still keep other threads out.
    EXPECT_FALSE(onOtherThread([&] { return m.tryLock(); }));
    m.unlock();
    EXPECT_FALSE(m.isLocked());
    EXPECT_EQ(m.depth(), 0);
    EXPECT_TRUE(onOtherThread([&] {
        const bool got = m.tryLock();
        // The thread that took the lock has to give it back itself, since a release by a non-owner
        // has no effect.
        if (got) m.unlock();
        return got;
    }));
}

TEST(ConcurrencyTests, ReleaseByNonOwnerIsIgnored) {
    OwnerMutex m;
    m.lock();
    onOtherThread([&] {
        m.unlock();
        return 0;
    });
    EXPECT_TRUE(m.isOwnedByCaller());
    EXPECT_EQ(m.depth(), 1);
    m.unlock();
    m.unlock();  // one release too many: nothing happens
    EXPECT_FALSE(m.isLocked());
}

TEST(ConcurrencyTests, LockBeforeWithPastDeadline) {
    EngineLock lock;
    const auto past = std::chrono::steady_clock::now() - 1s;
    // An expired deadline rules out waiting, not locking: a free lock or one already held by the
    // caller is still taken.
    EXPECT_TRUE(lock.lockBefore(past));  // free
    EXPECT_TRUE(lock.lockBefore(past));  // owned by the caller
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(onOtherThread([&] { return lock.lockBefore(past); }));
    // The refused attempt must return promptly instead of blocking on the held lock.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_FALSE(onOtherThread([&] { return lock.lockBefore(std::chrono::system_clock::now() - 1s); }));
    EXPECT_FALSE(onOtherThread([&] { return lock.tryLock(); }));
    EXPECT_TRUE(lock.tryLock());
    // Three releases match the two lockBefore calls and the tryLock that succeeded on this thread.
    lock.unlock();
    lock.unlock();
    lock.unlock();
    EXPECT_FALSE(lock.impl().isLocked());
}

TEST(ConcurrencyTests, LockBeforeWaitsUntilReleased) {
    EngineLock lock;
    lock.lock();
    auto waiter = std::async(std::launch::async, [&] {
        const bool got = lock.lockBefore(std::chrono::steady_clock::now() + 10s);
        if (got) lock.unlock();
        return got;
    });
    // Gives the waiter time to block first. The expected result is the same if it starts late, as
    // it then finds the lock free.
    std::this_thread::sleep_for(5ms);
    lock.unlock();
    EXPECT_TRUE(waiter.get());
}

TEST(ConcurrencyTests, PreemptingWaiterRaisesPreemptionCount) {
    OwnerMutex exclusive;
    exclusive.lock();  // the running pass
    std::atomic<bool> acquired{false};
    std::thread writer([&] {
        // The guard releases when the lambda ends, so the lock is free again once the thread is
        // joined.
        PreemptingLockGuard g(exclusive);
        acquired = true;
    });
    // The pass polls the preemption count until the writer asks to preempt it.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (exclusive.preemptWaiters() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100us);
    }
    // A preempting waiter appears in both counts, here and in waiters(), so a pass can tell from
    // preemptWaiters alone whether it should give way.
    EXPECT_EQ(exclusive.preemptWaiters(), 1);
    EXPECT_EQ(exclusive.waiters(), 1);
    EXPECT_FALSE(acquired.load());
    exclusive.unlock();  // the pass stops and releases
    writer.join();
    EXPECT_TRUE(acquired.load());
    EXPECT_EQ(exclusive.preemptWaiters(), 0);
    EXPECT_EQ(exclusive.waiters(), 0);
    EXPECT_FALSE(exclusive.isLocked());
}

TEST(ConcurrencyTests, PlainWaiterDoesNotCountAsPreempting) {
    OwnerMutex m;
    m.lock();
    // An ordinary lock_guard waits without asking the holder to stop, so only the general waiter
    // count may rise.
    std::thread t([&] { std::lock_guard g(m); });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (m.waiters() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100us);
    EXPECT_EQ(m.waiters(), 1);
    EXPECT_EQ(m.preemptWaiters(), 0);
    m.unlock();
    t.join();
}

TEST(ConcurrencyTests, MutualExclusionUnderContention) {
    OwnerMutex m;
    long counter = 0;  // guarded by m
    std::vector<std::thread> threads;
    // Even-numbered threads lock plainly and odd ones lock preempting with a nested hold. The
    // counter is a plain long, so a gap in exclusion could lose updates and miss 4 * 20000 =
    // 80000.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20000; ++i) {
                if (t % 2 == 0) {
                    std::lock_guard g(m);
                    ++counter;
                } else {
                    PreemptingLockGuard g(m);
                    std::lock_guard inner(m);  // reentrant
                    ++counter;
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 80000);
    EXPECT_FALSE(m.isLocked());
}

TEST(ConcurrencyTests, DeepStackThreadRunsAsTheCallersOwner) {
    EngineLock valueLock;
    OwnerMutex exclusive;
    valueLock.lock();
    exclusive.lockPreempting();
    const auto caller = LockOwner::current();
    const auto callerThread = std::this_thread::get_id();
    bool onDeep = false, tookValueLock = false, ownsExclusive = false;
    LockOwner::Token seen = 0;
    std::thread::id bodyThread;
    // runDeep returns after the body has finished, so the captured locals can be read right below
    // without further synchronisation.
    runDeep([&] {
        onDeep = DeepStack::isDeepStackThread();
        seen = LockOwner::current();
        bodyThread = std::this_thread::get_id();
        // This succeeds on a different thread because the token matches the caller's. The extra
        // hold is released at once, which leaves the depth at 1 for the check after the call.
        tookValueLock = valueLock.tryLock();
        if (tookValueLock) valueLock.unlock();
        ownsExclusive = exclusive.isOwnedByCaller();
    });
    EXPECT_TRUE(onDeep);
    EXPECT_EQ(seen, caller);
    EXPECT_NE(bodyThread, callerThread);
    EXPECT_TRUE(tookValueLock);
    EXPECT_TRUE(ownsExclusive);
    EXPECT_FALSE(DeepStack::isDeepStackThread());
    EXPECT_EQ(valueLock.impl().depth(), 1);
    valueLock.unlock();
    exclusive.unlock();
}

TEST(ConcurrencyTests, NestedRunDeepRunsInlineAndWorkersAreReused) {
    runDeep([] {});  // make sure one worker exists
    const auto before = DeepStack::workerCount();
    for (int i = 0; i < 20; ++i) {
        std::thread::id outer, inner;
        runDeep([&] {
            outer = std::this_thread::get_id();
            // Already on a deep stack, the inner call runs in place, so both thread ids agree.
            runDeep([&] { inner = std::this_thread::get_id(); });
        });
        EXPECT_EQ(outer, inner);
    }
    // The calls come one after another, so the existing worker serves all twenty and no new one is
    // started.
    EXPECT_EQ(DeepStack::workerCount(), before);
}

TEST(ConcurrencyTests, TokenIsClearedAfterTheBody) {
    // Returns the token seen inside the body and the one seen on the calling thread afterwards;
    // they must be equal.
    const auto first = onOtherThread([] {
        LockOwner::Token t = 0;
        runDeep([&] { t = LockOwner::current(); });
        return std::make_pair(t, LockOwner::current());
    });
    EXPECT_EQ(first.first, first.second);
    // The worker, reused by another caller, now carries that caller's token.
    LockOwner::Token t = 0;
    runDeep([&] { t = LockOwner::current(); });
    EXPECT_EQ(t, LockOwner::current());
    EXPECT_NE(t, first.first);
}

TEST(ConcurrencyTests, ExceptionsAreCarriedBackToTheCaller) {
    EXPECT_THROW(runDeep([] { throw std::runtime_error("boom"); }), std::runtime_error);
    try {
        runDeep([] { throw std::invalid_argument("bad"); });
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "bad");
    }
    EXPECT_EQ(runDeepResult([] { return 42; }), 42);
    // The lambda spells out its int result because a body that just throws would deduce void.
    EXPECT_THROW(runDeepResult([]() -> int { throw std::out_of_range("x"); }), std::out_of_range);
}

TEST(ConcurrencyTests, DeepStackSurvivesRecursionBeyondAnOrdinaryStack) {
    // About 64 MiB of frames: far beyond an ordinary 8 MiB thread stack.
    const int levels = 64 * 1024;
    // Starts at -1, so a result of 0 or more shows that the recursion ran to its end and returned.
    int result = -1;
    runDeep([&] { result = deepRecursion(levels); });
    EXPECT_GE(result, 0);
}

TEST(ConcurrencyTests, ConcurrentCallersDoNotWaitForEachOther) {
    // Both bodies must be running at the same time to pass the latch.
    std::latch both(2);
    auto body = [&] {
        runDeep([&] {
            both.count_down();
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            // latch::wait has no timeout, so the body polls instead. If one runDeep call had to
            // wait for the other, the first body would give up after 10 seconds rather than hang.
            while (!both.try_wait() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(100us);
            }
        });
        return both.try_wait();
    };
    auto a = std::async(std::launch::async, body);
    auto b = std::async(std::launch::async, body);
    EXPECT_TRUE(a.get());
    EXPECT_TRUE(b.get());
}
