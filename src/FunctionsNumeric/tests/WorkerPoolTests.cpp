/*
 * Exercises the pool's blocking forEach, which hands item indexes to an item callback and calls a
 * second, polling callback between claims. The tests cover complete runs, including more helpers
 * than the pool has, and exceptions thrown from either callback. Counters touched by items are
 * atomic since items may overlap, whereas the poll counter is a plain int and relies on polls
 * never overlapping.
 */
#include "FunctionsNumeric/WorkerPool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace FunctionsNumeric::Testing {
namespace {

TEST(WorkerPoolTest, EveryItemRunsOnce) {
    WorkerPool pool(3);
    for (std::size_t n : {0, 1, 2, 7, 500}) {
        for (std::size_t helpers : {0, 1, 3, 10}) {
            std::vector<std::atomic<int>> runs(n);
            int polls = 0;
            pool.forEach(
                n, helpers, [&](std::size_t i) { runs[i].fetch_add(1); }, [&] { ++polls; });
            for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(runs[i].load(), 1) << n << " items, item " << i;
            EXPECT_LE(polls, static_cast<int>(n) + 1);  // before each claim, the last one failing
        }
    }
    // With no workers the calling thread must do all the work itself, which is why a plain int is
    // enough for the sum.
    WorkerPool none(0);
    int sum = 0;
    none.forEach(
        10, 4, [&](std::size_t i) { sum += static_cast<int>(i); }, [] {});
    EXPECT_EQ(sum, 45);
}

TEST(WorkerPoolTest, AFailureStopsTheLoopAndReachesTheCaller) {
    WorkerPool pool(4);
    for (int round = 0; round < 6; ++round) {
        std::atomic<int> started = 0, finished = 0;
        int polls = 0;
        EXPECT_THROW(pool.forEach(
                         2000, 4,
                         [&](std::size_t) {
                             started.fetch_add(1);
                             std::this_thread::sleep_for(std::chrono::microseconds(20));
                             finished.fetch_add(1);
                         },
                         [&] {
                             // The throw comes at the first, second or third poll depending on the
                             // round, so the loop is also stopped before any item has been
                             // claimed.
                             if (++polls == 1 + round % 3) throw std::runtime_error("stop");
                         }),
                     std::runtime_error);
        // Nothing is left running once the call returns.
        EXPECT_EQ(started.load(), finished.load());

        std::atomic<int> again = 0;
        EXPECT_THROW(pool.forEach(
                         100, 4,
                         [&](std::size_t i) {
                             again.fetch_add(1);
                             // Here the exception comes from an item, possibly on a worker thread,
                             // and must still reach the caller with its type intact.
                             if (i == 50) throw std::logic_error("item");
                         },
                         [] {}),
                     std::logic_error);
    }
    // The pool still serves later loops in full.
    std::atomic<int> count = 0;
    // Same pool after twelve failed loops: a lost worker or a leftover stop state would show up
    // here.
    pool.forEach(
        1000, 4, [&](std::size_t) { count.fetch_add(1); }, [] {});
    EXPECT_EQ(count.load(), 1000);
}

}  // namespace
}  // namespace FunctionsNumeric::Testing
