#include "Platform/Dispatch/ParallelLoop.hpp"

#include <mutex>

namespace Platform {

namespace {

// The state of one forEach, shared by the caller and its helpers.
struct Loop {
    const std::function<void(std::size_t)>& item;
    std::size_t n;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex failure;
    std::exception_ptr error;

    Loop(const std::function<void(std::size_t)>& f, std::size_t count) : item(f), n(count) {}

    void fail(std::exception_ptr e) {
        {
            std::lock_guard lock(failure);
            if (!error) error = std::move(e);
        }
        stop.store(true, std::memory_order_relaxed);
    }

    // A helper's share: claims and runs items until none is left or the loop stops.
    void drain() {
        while (!stop.load(std::memory_order_relaxed)) {
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= n) return;
            try {
                item(i);
            } catch (...) {
                fail(std::current_exception());
            }
        }
    }

    // The caller's share: the same, polling before each claim.
    void lead(const std::function<void()>& poll) {
        try {
            while (!stop.load(std::memory_order_relaxed)) {
                if (poll) poll();
                const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
                if (i >= n) break;
                item(i);
            }
        } catch (...) {
            fail(std::current_exception());
        }
    }
};

}  // namespace

void forEach(ThreadPool& pool, std::size_t n, std::size_t helpers,
             const std::function<void(std::size_t)>& item, const std::function<void()>& poll) {
    if (n == 0) return;
    Loop loop(item, n);
    pool.share(std::min(helpers, n - 1), [&](std::size_t seat) {
        if (seat == 0) {
            loop.lead(poll);
        } else {
            loop.drain();
        }
    });
    if (loop.error) std::rethrow_exception(loop.error);
}

}  // namespace Platform
