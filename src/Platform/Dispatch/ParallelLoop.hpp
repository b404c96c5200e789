#pragma once

// Loops that the calling thread shares with the free threads of a ThreadPool. The caller always takes
// part and never waits for a helper to turn up, so a loop finishes even when every thread of the pool is
// busy (nested loops included): the pool only speeds a loop up, it never decides its outcome.
//
// Two shapes, each with its own rule for failures:
// - forEach: item by item, the first failure stops the loop (the conditional-aggregate scans);
// - splitWork: consecutive pieces with a thread number for per-thread scratch, a failure stops only its
//   own thread (structural edits of large sheets).

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

#include "Platform/Dispatch/ThreadPool.hpp"

namespace Platform {

// Calls item(i) once for every i of [0, n), on the calling thread and on up to `helpers` threads of the
// pool, items being claimed in increasing order; returns once every claimed item is done. The calling
// thread calls poll() (when given) before each item it claims. When poll or an item throws, no further
// item is claimed, and the first exception thrown reaches the caller once the items in progress are done.
void forEach(ThreadPool& pool, std::size_t n, std::size_t helpers,
             const std::function<void(std::size_t)>& item, const std::function<void()>& poll = {});

// How a loop of `items` items is cut: into `pieces` consecutive ranges, run by `threads` threads (the
// caller's among them) that each take the next piece not yet taken. There are several pieces per thread,
// so that a thread the system holds back leaves its share to the others.
struct WorkPlan {
    std::size_t items = 0;
    std::size_t threads = 1;
    std::size_t pieces = 1;

    // Piece `i` covers [begin(i), end(i)).
    std::size_t begin(std::size_t i) const { return items * i / pieces; }
    std::size_t end(std::size_t i) const { return items * (i + 1) / pieces; }

    // At least `minPerThread` items per thread and at most `maxThreads` threads (never more than the
    // processor count); one thread and one piece for a small loop.
    static WorkPlan of(std::size_t items, std::size_t minPerThread, std::size_t maxThreads = 8) {
        WorkPlan plan;
        plan.items = items;
        static const std::size_t cores = std::max<std::size_t>(ThreadPool::processors(), 1);
        const std::size_t wanted = minPerThread == 0 ? items : items / minPerThread;
        plan.threads = std::max<std::size_t>(std::min({wanted, cores, maxThreads}), 1);
        plan.pieces = plan.threads == 1 ? 1 : std::min(items, plan.threads * kPiecesPerThread);
        plan.pieces = std::max<std::size_t>(plan.pieces, 1);
        return plan;
    }

    static constexpr std::size_t kPiecesPerThread = 6;
};

// Calls piece(thread, index, begin, end) once for every piece of the plan, thread being 0 for the caller
// and 1 ... plan.threads - 1 for the helpers from the pool (each number used by one thread only, so it
// can index per-thread scratch); returns once every piece is done. A piece that throws stops its thread
// from taking more (the others go on); once every thread is done, the first exception (by piece index)
// reaches the caller, and pieces may then have been left out. Threads of the pool that are busy leave
// their pieces to the others; in the end the caller runs whatever is left.
template <class Piece>
void splitWork(const WorkPlan& plan, Piece&& piece, ThreadPool& pool = ThreadPool::shared()) {
    if (plan.threads <= 1 || plan.pieces <= 1) {
        for (std::size_t i = 0; i < plan.pieces; ++i) piece(std::size_t{0}, i, plan.begin(i), plan.end(i));
        return;
    }
    std::vector<std::exception_ptr> errors(plan.pieces);
    std::atomic<std::size_t> next{0};
    pool.share(plan.threads - 1, [&](std::size_t thread) {
        for (;;) {
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= plan.pieces) return;
            try {
                piece(thread, i, plan.begin(i), plan.end(i));
            } catch (...) {
                errors[i] = std::current_exception();
                return;
            }
        }
    });
    for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
}

}  // namespace Platform
