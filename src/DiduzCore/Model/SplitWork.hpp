#pragma once

// Splitting one large loop over worker threads that live only for the loop (structural edits of large
// sheets: relocating columns, rewriting formulas, moving the dependency graph).

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace DiduzCore {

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
        const std::size_t cores = std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
        const std::size_t wanted = minPerThread == 0 ? items : items / minPerThread;
        plan.threads = std::max<std::size_t>(std::min({wanted, cores, maxThreads}), 1);
        plan.pieces = plan.threads == 1 ? 1 : std::min(items, plan.threads * kPiecesPerThread);
        plan.pieces = std::max<std::size_t>(plan.pieces, 1);
        return plan;
    }

    static constexpr std::size_t kPiecesPerThread = 6;
};

// Calls piece(thread, index, begin, end) once for every piece of the plan, thread being 0 for the caller
// and 1 ... plan.threads - 1 for the workers; returns once every piece is done. A piece that throws stops
// its thread from taking more (the others go on); once every thread is done, the first exception (by
// piece index) reaches the caller, and pieces may then have been left out. When no thread can be
// started, the caller runs the pieces itself.
template <class Piece>
void splitWork(const WorkPlan& plan, Piece&& piece) {
    if (plan.threads <= 1 || plan.pieces <= 1) {
        for (std::size_t i = 0; i < plan.pieces; ++i) piece(std::size_t{0}, i, plan.begin(i), plan.end(i));
        return;
    }
    std::vector<std::exception_ptr> errors(plan.pieces);
    std::atomic<std::size_t> next{0};
    auto run = [&](std::size_t thread) {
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
    };
    std::vector<std::thread> threads;
    threads.reserve(plan.threads - 1);
    try {
        for (std::size_t t = 1; t < plan.threads; ++t) threads.emplace_back(run, t);
    } catch (...) {
        // No more threads to be had: the ones started and the caller share the pieces.
    }
    run(0);
    for (std::thread& t : threads) t.join();
    for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
}

}  // namespace DiduzCore
