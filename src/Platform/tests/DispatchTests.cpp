#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/Dispatch/Hop.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "Platform/Dispatch/ParallelLoop.hpp"
#include "Platform/Dispatch/SerialQueue.hpp"
#include "Platform/Dispatch/Thread.hpp"
#include "Platform/Dispatch/ThreadPool.hpp"
#include "Platform/Dispatch/Timer.hpp"

using namespace Platform;
using namespace std::chrono_literals;

namespace {

// Only a guard against a hang: every wait below ends as soon as its condition holds.
constexpr auto kGuard = 20s;

// A flag that threads wait for; the wait gives up after the guard time and says whether the flag was set.
class Gate {
  public:
    void open() {
        std::lock_guard lock(m_);
        open_ = true;
        cv_.notify_all();
    }
    bool wait() {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, kGuard, [this] { return open_; });
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Counts arrivals; arrive() waits until `n` threads have arrived, which proves they were all inside at once.
class Rendezvous {
  public:
    explicit Rendezvous(int n) : n_(n) {}
    bool arrive() {
        std::unique_lock lock(m_);
        if (++arrived_ == n_) cv_.notify_all();
        return cv_.wait_for(lock, kGuard, [this] { return arrived_ >= n_; });
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    int n_, arrived_ = 0;
};

template <class Predicate>
bool eventually(Predicate&& p) {
    const auto until = std::chrono::steady_clock::now() + kGuard;
    while (!p()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace

// ---- cancellation ----

TEST(Cancellation, CopiesShareTheFlagAndCallbacksRunOnce) {
    CancellationToken token;
    const CancellationToken copy = token;
    CancellationToken other;
    EXPECT_EQ(token, copy);
    EXPECT_FALSE(token == other);

    int early = 0, dropped = 0;
    auto registration = copy.onCancel([&] { ++early; });
    {
        auto gone = token.onCancel([&] { ++dropped; });
    }  // unregistered before the cancel
    EXPECT_FALSE(copy.isCancelled());
    copy.cancel();  // a const copy cancels the shared state
    token.cancel();
    EXPECT_TRUE(token.isCancelled());
    EXPECT_FALSE(other.isCancelled());
    EXPECT_EQ(early, 1);
    EXPECT_EQ(dropped, 0);

    int late = 0;
    auto afterwards = token.onCancel([&] { ++late; });  // already cancelled: runs at once
    EXPECT_EQ(late, 1);
}

TEST(Cancellation, ContextReportsClampedProgressAndThrowsOnceCancelled) {
    std::vector<std::pair<double, std::string>> seen;
    TaskContext context{CancellationToken(), [&](double f, std::string_view m) { seen.emplace_back(f, m); }};
    const std::pair<double, double> cases[] = {{0.25, 0.25}, {-1, 0}, {7, 1}, {std::nan(""), 0}, {1, 1}};
    for (auto [given, reported] : cases) context.report(given, "step");
    ASSERT_EQ(seen.size(), std::size(cases));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].first, cases[i].second) << i;
        EXPECT_EQ(seen[i].second, "step");
    }
    TaskContext{}.report(0.5);  // nobody listening
    EXPECT_NO_THROW(context.throwIfCancelled());
    context.token.cancel();
    EXPECT_THROW(context.throwIfCancelled(), Cancelled);
}

// ---- threads ----

namespace {
// Uses about `frames` * 64 KiB of stack.
__attribute__((noinline)) std::size_t deep(std::size_t frames) {
    volatile char page[64 * 1024];
    page[0] = static_cast<char>(frames);
    page[sizeof(page) - 1] = page[0];
    return frames == 0 ? 0 : 1 + deep(frames - 1) + static_cast<std::size_t>(page[sizeof(page) - 1] & 0);
}
}  // namespace

TEST(Thread, HasTheStackAndTheNameItWasGiven) {
    struct Case {
        std::size_t stack;
        const char* name;
        const char* shown;
    };
    const Case cases[] = {{512u << 20, "deep stack", "deep stack"},
                          {64u << 20, "a name longer than fifteen", "a name longer t"},
                          {1, "tiny", "tiny"}};  // below the minimum: the system's least
    for (const Case& c : cases) {
        std::size_t stack = 0;
        char name[32] = {};
        Thread thread(ThreadOptions{.name = c.name, .stackSize = c.stack}, [&] {
            stack = currentThreadStackSize();
            pthread_getname_np(pthread_self(), name, sizeof(name));
        });
        thread.join();
        EXPECT_GE(stack, c.stack) << c.name;
        EXPECT_STREQ(name, c.shown);
        EXPECT_FALSE(thread.joinable());
        EXPECT_THROW(thread.join(), std::system_error);
    }
}

TEST(Thread, ALargeStackCarriesARecursionTheDefaultOneCouldNot) {
    // 24 MiB of frames: three times the usual default of 8 MiB.
    std::size_t depth = 0;
    {
        Thread thread(ThreadOptions{.name = "recursion", .stackSize = 64u << 20}, [&] { depth = deep(384); });
    }
    EXPECT_EQ(depth, 384u);  // the destructor joined
}

TEST(Thread, JoiningItselfIsRefusedAndMovingJoinsTheOldOne) {
    Thread* self = nullptr;
    Gate started;
    bool refused = false;
    Thread t({}, [&] {
        started.wait();
        try {
            self->join();
        } catch (const std::system_error&) {
            refused = true;
        }
    });
    self = &t;
    started.open();
    t.join();
    EXPECT_TRUE(refused);

    std::atomic<int> first = 0;
    Thread a({}, [&] { first = 1; });
    Thread b = std::move(a);
    EXPECT_FALSE(a.joinable());
    EXPECT_TRUE(b.joinable());
    b = Thread({}, [] {});  // joins the first thread before taking the second
    EXPECT_EQ(first.load(), 1);
}

// ---- serial queue ----

TEST(SerialQueue, RunsTasksInOrderOnItsOwnThread) {
    std::vector<int> order;
    std::set<std::thread::id> threads;
    SerialQueue queue("ordered");
    EXPECT_EQ(queue.label(), "ordered");
    for (int i = 0; i < 200; ++i)
        queue.async([&, i] {
            order.push_back(i);
            threads.insert(std::this_thread::get_id());
            EXPECT_TRUE(queue.isCurrent());
            EXPECT_EQ(SerialQueue::current(), &queue);
        });
    queue.waitUntilDrained();
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), std::this_thread::get_id());
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_EQ(SerialQueue::current(), nullptr);
}

TEST(SerialQueue, SyncAnswersOrRethrowsAndRunsInlineOnItsOwnQueue) {
    SerialQueue queue("sync");
    EXPECT_EQ(queue.sync([] { return 42; }), 42);
    EXPECT_THROW(queue.sync([]() -> int { throw std::out_of_range("row"); }), std::out_of_range);
    EXPECT_THROW(queue.sync([] { throw std::invalid_argument("cell"); }), std::invalid_argument);
    // From a task of the queue, sync runs at once instead of waiting for itself.
    EXPECT_EQ(queue.sync([&] { return queue.sync([] { return 7; }) + 1; }), 8);
    EXPECT_THROW(queue.sync([&] { queue.waitUntilDrained(); }), std::logic_error);
    auto future = queue.submit([] { return std::string("done"); });
    EXPECT_EQ(future.get(), "done");
}

// The caller polls for its answer and the queue's thread polls for work before either sleeps: answers
// that come before, during and after those polls, and work that comes while the thread polls or after it
// has gone to sleep, all arrive, and a queue destroyed while its thread polls stops.
TEST(SerialQueue, HandOffsAroundThePollingWindows) {
    using std::chrono::microseconds;
    const microseconds durations[] = {microseconds(0), SerialQueue::callerSpin / 2, SerialQueue::callerSpin * 5};
    const microseconds pauses[] = {microseconds(0), SerialQueue::idleSpin / 2, SerialQueue::idleSpin * 5};
    SerialQueue queue("polling");
    int n = 0;
    for (const auto duration : durations) {
        for (const auto pause : pauses) {
            std::this_thread::sleep_for(pause);
            const int expected = n + 1;
            const int answer = queue.sync([&] {
                std::this_thread::sleep_for(duration);
                return ++n;
            });
            EXPECT_EQ(answer, expected);
        }
    }
    EXPECT_EQ(n, 9);
    std::atomic<bool> ran = false;
    queue.async([&] { ran = true; });
    queue.waitUntilDrained();
    EXPECT_TRUE(ran.load());
    { SerialQueue shortLived("polling.short"); }
}

// syncInPlace runs on the caller's thread when the queue is idle, holding the queue meanwhile: a task
// queued during it waits for it, and a call behind queued work waits its turn on the queue's thread.
TEST(SerialQueue, SyncInPlaceHoldsTheQueueOnTheCallersThread) {
    SerialQueue queue("in place");
    const auto caller = std::this_thread::get_id();
    std::vector<std::string> order;
    const int answer = queue.syncInPlace([&] {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        EXPECT_TRUE(queue.isCurrent());
        queue.async([&] { order.push_back("queued during"); });
        std::this_thread::sleep_for(5ms);  // the queue's thread must not start it meanwhile
        order.push_back("in place");
        return queue.syncInPlace([] { return 41; }) + 1;  // nested: at once
    });
    EXPECT_EQ(answer, 42);
    EXPECT_FALSE(queue.isCurrent());
    queue.waitUntilDrained();
    EXPECT_EQ(order, (std::vector<std::string>{"in place", "queued during"}));

    Gate running, release;
    queue.async([&] {
        running.open();
        release.wait();
        order.push_back("busy");
    });
    ASSERT_TRUE(running.wait());
    std::thread behind([&] {
        queue.syncInPlace([&] {
            EXPECT_NE(std::this_thread::get_id(), caller);
            order.push_back("behind");
        });
    });
    std::this_thread::sleep_for(5ms);
    release.open();
    behind.join();
    EXPECT_EQ(order.back(), "behind");
    EXPECT_EQ(order[order.size() - 2], "busy");
    EXPECT_THROW(queue.syncInPlace([] { throw std::out_of_range("row"); }), std::out_of_range);
    EXPECT_EQ(queue.syncInPlace([] { return 7; }), 7);  // given back after the exception
    queue.waitUntilDrained();
}

TEST(SerialQueue, CancelPendingDropsWhatHasNotStarted) {
    SerialQueue queue("cancel");
    Gate running, release;
    std::atomic<int> ran = 0;
    queue.async([&] {
        running.open();
        release.wait();
        ++ran;
    });
    ASSERT_TRUE(running.wait());
    for (int i = 0; i < 10; ++i) queue.async([&] { ++ran; });
    auto dropped = queue.submit([&] {
        ++ran;
        return 1;
    });
    EXPECT_EQ(queue.cancelPending(), 11u);
    EXPECT_THROW(dropped.get(), Cancelled);
    release.open();
    queue.async([&] { ++ran; });  // the queue goes on afterwards
    queue.waitUntilDrained();
    EXPECT_EQ(ran.load(), 2);
}

TEST(SerialQueue, DestructionDrainsEverythingQueuedAndReportsFailures) {
    std::vector<int> order;
    int failures = 0;
    {
        SerialQueue queue("drain", [&](std::exception_ptr) { ++failures; });
        Gate release;
        queue.async([&] { release.wait(); });
        for (int i = 0; i < 50; ++i)
            queue.async([&, i] {
                order.push_back(i);
                if (i % 10 == 0) queue.async([&, i] { order.push_back(1000 + i); });
                if (i == 25) throw std::runtime_error("a failing task");
            });
        release.open();
    }  // the destructor runs all of it, the tasks queued by tasks included, then joins
    EXPECT_EQ(order.size(), 55u);
    EXPECT_EQ(order.back(), 1040);
    EXPECT_EQ(failures, 1);
}

// ---- thread pool ----

TEST(ThreadPool, RunsNTasksOnNDistinctThreadsAtOnce) {
    constexpr int n = 4;
    ThreadPool pool(n, "rendezvous");
    ASSERT_EQ(pool.threads(), static_cast<std::size_t>(n));
    Rendezvous all(n);
    std::vector<TaskHandle<std::thread::id>> handles;
    for (int i = 0; i < n; ++i)
        handles.push_back(pool.submit([&] {
            // None can return before all n are inside: they run at the same time.
            EXPECT_TRUE(all.arrive());
            return std::this_thread::get_id();
        }));
    std::set<std::thread::id> threads;
    for (auto& h : handles) threads.insert(h.get());
    EXPECT_EQ(threads.size(), static_cast<std::size_t>(n));
    EXPECT_FALSE(threads.count(std::this_thread::get_id()));
}

TEST(ThreadPool, AnswersValuesErrorsTokensAndProgress) {
    ThreadPool pool(2);
    EXPECT_EQ(pool.submit([] { return 6 * 7; }).get(), 42);
    EXPECT_THROW(pool.submit([] { throw std::domain_error("no root"); }).get(), std::domain_error);

    CancellationToken token;
    std::vector<double> progress;
    auto handle = pool.submit(
        [](const TaskContext& context) {
            for (int i = 1; i <= 4; ++i) context.report(i / 4.0, "quarter");
            context.token.cancel();
            context.throwIfCancelled();
            return 0;
        },
        token, [&](double f, std::string_view) { progress.push_back(f); });
    EXPECT_EQ(handle.token(), token);
    EXPECT_THROW(handle.get(), Cancelled);  // the work gave up itself
    EXPECT_EQ(progress, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
    EXPECT_TRUE(token.isCancelled());

    ThreadPool none(0);  // no threads: the work runs at once on the caller
    auto inline_ = none.submit([] { return std::this_thread::get_id(); });
    EXPECT_TRUE(inline_.isReady());
    EXPECT_EQ(inline_.get(), std::this_thread::get_id());
}

TEST(ThreadPool, CancelledTasksThatHaveNotStartedNeverRun) {
    ThreadPool pool(1);
    Gate running, release;
    auto blocker = pool.submit([&] {
        running.open();
        release.wait();
    });
    ASSERT_TRUE(running.wait());
    std::atomic<int> ran = 0;
    std::vector<TaskHandle<int>> handles;
    for (int i = 0; i < 6; ++i)
        handles.push_back(pool.submit([&, i] {
            ++ran;
            return i;
        }));
    for (int i = 0; i < 6; i += 2) handles[static_cast<std::size_t>(i)].cancel();
    release.open();
    blocker.get();
    for (int i = 0; i < 6; ++i) {
        if (i % 2 == 0) {
            EXPECT_THROW(handles[static_cast<std::size_t>(i)].get(), Cancelled) << i;
        } else {
            EXPECT_EQ(handles[static_cast<std::size_t>(i)].get(), i);
        }
    }
    EXPECT_EQ(ran.load(), 3);
}

TEST(ThreadPool, DestructionDropsPendingTasksAndWaitsForRunningOnes) {
    auto pool = std::make_unique<ThreadPool>(1);
    Gate running, release;
    std::atomic<bool> finished = false;
    auto blocker = pool->submit([&] {
        running.open();
        release.wait();
        finished = true;
    });
    ASSERT_TRUE(running.wait());
    auto pending = pool->submit([] { return 1; });
    std::thread destroyer([&] { pool.reset(); });
    // The destructor drops the pending task before it waits for the running one.
    ASSERT_TRUE(pending.waitFor(kGuard));
    EXPECT_THROW(pending.get(), Cancelled);
    EXPECT_FALSE(finished.load());
    release.open();
    destroyer.join();
    EXPECT_TRUE(finished.load());
    EXPECT_NO_THROW(blocker.get());
}

// ---- loops on the pool ----

TEST(ParallelLoop, SplitWorkCoversEveryItemOnceWithOneThreadPerNumber) {
    ThreadPool pool(3);
    struct Case {
        std::size_t items, minPerThread, maxThreads;
    };
    const Case cases[] = {{0, 1, 8}, {1, 1, 8}, {5, 100, 8}, {1000, 1, 4}, {1000, 10, 2}, {7, 1, 8}};
    for (const Case& c : cases) {
        const WorkPlan plan = WorkPlan::of(c.items, c.minPerThread, c.maxThreads);
        std::vector<std::atomic<int>> covered(c.items);
        std::mutex m;
        std::vector<std::set<std::thread::id>> byNumber(plan.threads);
        splitWork(
            plan,
            [&](std::size_t thread, std::size_t, std::size_t begin, std::size_t end) {
                ASSERT_LT(thread, plan.threads);
                {
                    std::lock_guard lock(m);
                    byNumber[thread].insert(std::this_thread::get_id());
                }
                for (std::size_t i = begin; i < end; ++i) covered[i].fetch_add(1);
            },
            pool);
        for (std::size_t i = 0; i < c.items; ++i)
            EXPECT_EQ(covered[i].load(), 1) << c.items << " items, " << i;
        for (const auto& ids : byNumber) EXPECT_LE(ids.size(), 1u);
        if (!byNumber.empty() && !byNumber[0].empty()) {
            EXPECT_EQ(*byNumber[0].begin(), std::this_thread::get_id());
        }
    }
}

TEST(ParallelLoop, SplitWorkRaisesTheFirstFailureByPieceIndex) {
    ThreadPool pool(3);
    const WorkPlan plan = WorkPlan::of(600, 1, 4);
    ASSERT_GT(plan.pieces, 8u);
    for (int round = 0; round < 20; ++round) {
        try {
            splitWork(
                plan,
                [&](std::size_t, std::size_t index, std::size_t, std::size_t) {
                    if (index == 7) throw std::runtime_error("7");
                    if (index == 3) throw std::runtime_error("3");
                },
                pool);
            ADD_FAILURE() << "no failure reached the caller";
        } catch (const std::runtime_error& e) {
            // Pieces are claimed in order, so 3 is always taken (and fails) before anyone takes 7, and
            // the failure of the lower piece wins whichever thread reports first.
            EXPECT_STREQ(e.what(), "3");
        }
    }
    // With one thread the pieces run in order, so the failure at 3 stops the loop before 7.
    const WorkPlan single = WorkPlan::of(600, 1000);
    int ran = 0;
    EXPECT_THROW(splitWork(single,
                           [&](std::size_t, std::size_t, std::size_t, std::size_t) {
                               ++ran;
                               throw std::runtime_error("only");
                           }),
                 std::runtime_error);
    EXPECT_EQ(ran, 1);
}

TEST(ParallelLoop, TheCallerFinishesAloneWhenThePoolIsBusyOrNested) {
    ThreadPool pool(2);
    Rendezvous bothBusy(3);
    Gate release;
    // Both pool threads are held by tasks, so no helper can join the loop.
    auto a = pool.submit([&] {
        bothBusy.arrive();
        release.wait();
    });
    auto b = pool.submit([&] {
        bothBusy.arrive();
        release.wait();
    });
    ASSERT_TRUE(bothBusy.arrive());
    std::set<std::thread::id> threads;
    int count = 0;
    forEach(pool, 100, 2, [&](std::size_t) {
        threads.insert(std::this_thread::get_id());
        ++count;
    });
    EXPECT_EQ(count, 100);
    EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
    release.open();
    a.get();
    b.get();

    // Loops inside loops share the same threads and all finish.
    std::atomic<int> inner = 0;
    forEach(pool, 8, 2, [&](std::size_t) { forEach(pool, 50, 2, [&](std::size_t) { ++inner; }); });
    EXPECT_EQ(inner.load(), 400);
}

// ---- main queue ----

TEST(MainQueue, RunsPostedTasksInOrderUntilStopped) {
    MainQueue queue;
    std::vector<int> order;
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i) queue.post([&, i] { order.push_back(i); });
        queue.post([&] { queue.stop(); });
        queue.post([&] { order.push_back(-1); });  // after the stop: stays queued
    });
    queue.run();
    poster.join();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_TRUE(queue.isCurrent());
    EXPECT_EQ(queue.processPending(), 1u);
    EXPECT_EQ(order.back(), -1);

    // A stop that comes before the loop ends the next loop at once.
    queue.stop();
    EXPECT_TRUE(queue.runFor(kGuard));
    EXPECT_FALSE(queue.runFor(1ms));  // nothing stops it: the time runs out
}

TEST(MainQueue, RunUntilProcessPendingNestingAndFailures) {
    MainQueue queue;
    int done = 0;
    std::thread worker([&] { queue.post([&] { done = 1; }); });
    EXPECT_TRUE(queue.runUntil([&] { return done == 1; }, kGuard));
    worker.join();
    EXPECT_FALSE(queue.runUntil([] { return false; }, 1ms));

    // processPending runs what was queued when it was called, not what those tasks post.
    std::vector<int> order;
    queue.post([&] {
        order.push_back(1);
        queue.post([&] { order.push_back(3); });
    });
    queue.post([&] { order.push_back(2); });
    EXPECT_EQ(queue.processPending(), 2u);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(queue.processPending(), 1u);

    // A loop nested in a task serves the queue, and a stop ends the inner loop only.
    queue.post([&] {
        queue.post([&] { queue.stop(); });
        EXPECT_TRUE(queue.runFor(kGuard));
        order.push_back(4);
        queue.stop();
    });
    queue.run();
    EXPECT_EQ(order.back(), 4);

    // A failing task leaves the loop; the tasks after it stay queued.
    queue.post([] { throw std::runtime_error("task failed"); });
    queue.post([&] { order.push_back(5); });
    EXPECT_THROW(queue.run(), std::runtime_error);
    EXPECT_EQ(queue.processPending(), 1u);
    EXPECT_EQ(order.back(), 5);

    // Its loop runs on its main thread only.
    std::thread other([&] { EXPECT_THROW(queue.processPending(), std::logic_error); });
    other.join();
}

TEST(MainQueue, ProcessPendingWithABudgetGivesTheLoopBack) {
    MainQueue queue;
    std::vector<int> order;
    for (int i = 0; i < 5; ++i)
        queue.post([&, i] {
            order.push_back(i);
            std::this_thread::sleep_for(3ms);
        });
    // A budget smaller than one task still runs one; the rest stays queued, in order.
    EXPECT_EQ(queue.processPending(1ns), 1u);
    EXPECT_TRUE(queue.hasPending());
    // Two tasks outlast 5 ms: it stops after the one that went past the budget.
    const std::size_t ran = queue.processPending(5ms);
    EXPECT_GE(ran, 1u);
    EXPECT_LE(ran, 2u);
    EXPECT_EQ(order.size(), 1 + ran);
    // What a task posts waits for the next call, as without a budget.
    queue.post([&] { queue.post([&] { order.push_back(9); }); });
    const std::size_t left = 5 - order.size() + 1;
    EXPECT_EQ(queue.processPending(kGuard), left);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(queue.processPending(kGuard), 1u);
    EXPECT_FALSE(queue.hasPending());
    EXPECT_EQ(order.back(), 9);
}

TEST(MainQueue, ADriverIsToldOfEveryPost) {
    struct Driver : MainQueueDriver {
        std::atomic<int> wakes = 0;
        void wake() override { ++wakes; }
    } driver;
    MainQueue queue;
    queue.post([] {});
    queue.setDriver(&driver);  // told of what was already waiting
    EXPECT_EQ(driver.wakes.load(), 1);
    std::thread poster([&] { queue.post([] {}); });
    poster.join();
    EXPECT_EQ(driver.wakes.load(), 2);
    queue.setDriver(nullptr);
    queue.post([] {});
    EXPECT_EQ(driver.wakes.load(), 2);
    EXPECT_EQ(queue.processPending(), 3u);
}

TEST(MainQueue, TheProcessHasOne) {
    MainQueue& main = MainQueue::main();
    EXPECT_EQ(&main, &MainQueue::main());
    bool ran = false;
    std::thread([&] { main.post([&] { ran = true; }); }).join();
    EXPECT_TRUE(main.runUntil([&] { return ran; }, kGuard));
    EXPECT_TRUE(main.isCurrent());
}

// A hop to a queue and back (callAndWait) from the queue's own thread runs at once, also before the queue's
// first loop: the queue knows its thread from its creation, so a caller there never waits for a task
// only it could run. From any other thread the hop waits for the owner's loop and runs there.
TEST(MainQueue, AHopFromItsOwnThreadRunsAtOnceBeforeAnyLoop) {
    struct Case {
        const char* what;
        MainQueue& (*queue)();
    };
    static MainQueue* own = nullptr;
    MainQueue ownQueue;
    own = &ownQueue;
    const Case cases[] = {
        {"a queue of its own, on the thread that made it", [] () -> MainQueue& { return *own; }},
        {"the process's queue, asked first on the main thread", [] () -> MainQueue& { return MainQueue::main(); }},
    };
    for (const auto& c : cases) {
        MainQueue& queue = c.queue();
        EXPECT_TRUE(queue.isCurrent()) << c.what;
        std::thread::id ranOn;
        EXPECT_EQ(callAndWait(queue, [&] {
                      ranOn = std::this_thread::get_id();
                      return 7;
                  }),
                  7)
            << c.what;
        EXPECT_EQ(ranOn, std::this_thread::get_id()) << c.what;
        EXPECT_FALSE(queue.hasPending()) << c.what;
        EXPECT_THROW(callAndWait(queue, []() -> int { throw std::runtime_error("failed"); }), std::runtime_error)
            << c.what;

        // From another thread the hop waits for the owner's loop and runs there.
        std::atomic<bool> answered = false;
        std::thread::id servedOn;
        std::thread caller([&] {
            EXPECT_FALSE(queue.isCurrent());
            callAndWait(queue, [&] { servedOn = std::this_thread::get_id(); });
            answered = true;
            queue.post([] {});  // wakes the loop to see it
        });
        EXPECT_TRUE(queue.runUntil([&] { return answered.load(); }, kGuard)) << c.what;
        caller.join();
        EXPECT_EQ(servedOn, std::this_thread::get_id()) << c.what;
    }
}

TEST(MainQueue, BelongsToItsCreatorAndTheProcessQueueToTheMainThread) {
    // The process's queue, first asked for on another thread, still belongs to the main thread.
    std::thread([] {
        EXPECT_FALSE(MainQueue::main().isCurrent());
        EXPECT_THROW(MainQueue::main().processPending(), std::logic_error);
    }).join();
    EXPECT_TRUE(MainQueue::main().isCurrent());

    // A queue made on a worker is the worker's: its loop refuses the thread that merely holds it.
    std::unique_ptr<MainQueue> made;
    std::thread([&] {
        made = std::make_unique<MainQueue>();
        EXPECT_TRUE(made->isCurrent());
    }).join();
    EXPECT_FALSE(made->isCurrent());
    EXPECT_THROW(made->runFor(1ms), std::logic_error);

    // A hop whose task is dropped unrun (its queue destroyed) ends in an error, not a wait for ever.
    auto queue = std::make_unique<MainQueue>();
    std::atomic<bool> posted = false;
    std::thread caller([&] {
        EXPECT_THROW(callAndWait(*queue, [&] { posted = true; }), std::future_error);
    });
    while (!queue->hasPending()) std::this_thread::yield();
    queue.reset();
    caller.join();
    EXPECT_FALSE(posted.load());
}

TEST(SerialQueue, AHopFromItsOwnTaskRunsAtOnce) {
    SerialQueue queue("hop");
    const int answer = queue.sync([&] { return callAndWait(queue, [&] { return queue.isCurrent() ? 3 : 0; }); });
    EXPECT_EQ(answer, 3);
}

// Threads of services that live until the process ends (a server's pumps, a session's calculation thread)
// may post while the process's statics are destroyed. The handler below is registered before the main
// queue is first used, so it runs after the queue's static would have been destroyed: its posts must find
// the queue whole, and the process end normally.
TEST(MainQueueDeathTest, TakesPostsWhileTheProcessEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a child of its own, where the queue is not made yet
    EXPECT_EXIT(
        {
            std::atexit([] {
                for (int i = 0; i < 10'000; ++i) MainQueue::main().post([] {});
                std::fputs("posted at exit\n", stderr);
            });
            MainQueue::main().post([] {});
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "posted at exit");
}

// ---- timers ----

TEST(Timer, OneShotFiresOnceOnItsQueue) {
    SerialQueue queue("timer");
    std::atomic<int> fired = 0;
    std::thread::id where;
    Timer timer = Timer::oneShot(queue, 1ms, [&] {
        where = std::this_thread::get_id();
        ++fired;
    });
    ASSERT_TRUE(eventually([&] { return fired.load() == 1; }));
    EXPECT_TRUE(queue.sync([&] { return where == std::this_thread::get_id(); }));
    EXPECT_FALSE(timer.isActive());

    MainQueue main;
    bool onMain = false;
    Timer later = Timer::oneShot(main, -5ms, [&] { onMain = main.isCurrent(); });  // no delay
    EXPECT_TRUE(main.runUntil([&] { return onMain; }, kGuard));
    EXPECT_THROW((void)Timer::repeating(main, 0ms, [] {}), std::invalid_argument);
}

TEST(Timer, RepeatingFiresUntilStoppedAndNeverAfter) {
    SerialQueue queue("beats");
    std::atomic<int> beats = 0, ticks = 0;
    std::atomic<bool> stopped = false, lateFiring = false;
    Timer timer = Timer::repeating(queue, 1ms, [&] {
        if (stopped) lateFiring = true;
        ++beats;
    });
    ASSERT_TRUE(eventually([&] { return beats.load() >= 3; }));
    timer.stop();
    stopped = true;
    EXPECT_FALSE(timer.isActive());
    const int atStop = beats.load();
    // Time passes on the same queue: a second timer ticks ten times while the first stays silent.
    Timer clock = Timer::repeating(queue, 1ms, [&] { ++ticks; });
    ASSERT_TRUE(eventually([&] { return ticks.load() >= 10; }));
    EXPECT_EQ(beats.load(), atStop);
    EXPECT_FALSE(lateFiring.load());
}

TEST(Timer, StopFromInsideTheCallbackAndByDestruction) {
    SerialQueue queue("self stop");
    std::atomic<int> beats = 0, ticks = 0, destroyedBeats = 0;
    Timer timer;
    // Made on the queue, so that the callback (a later task of the queue) sees the assignment.
    queue.sync([&] {
        timer = Timer::repeating(queue, 1ms, [&] {
            if (++beats == 3) timer.stop();  // returns at once from inside its own callback
        });
    });
    {
        Timer scoped = Timer::repeating(queue, 1ms, [&] { ++destroyedBeats; });
    }  // destroyed: stopped
    const int atDestruction = destroyedBeats.load();
    Timer clock = Timer::repeating(queue, 1ms, [&] { ++ticks; });
    ASSERT_TRUE(eventually([&] { return ticks.load() >= 10; }));
    EXPECT_EQ(beats.load(), 3);
    EXPECT_EQ(destroyedBeats.load(), atDestruction);
}

TEST(Timer, StopWaitsForACallbackRunningOnAnotherThread) {
    SerialQueue queue("busy callback");
    for (int round = 0; round < 20; ++round) {
        std::atomic<bool> inside = false;
        std::atomic<int> beats = 0;
        Timer timer = Timer::repeating(queue, 100us, [&] {
            inside = true;
            ++beats;
            for (int i = 0; i < 2000; ++i) std::atomic_signal_fence(std::memory_order_seq_cst);
            inside = false;
        });
        ASSERT_TRUE(eventually([&] { return beats.load() >= 1 + round % 3; }));
        timer.stop();
        EXPECT_FALSE(inside.load());
        const int atStop = beats.load();
        queue.sync([] {});  // any firing already posted has had its turn
        EXPECT_EQ(beats.load(), atStop);
    }
}
