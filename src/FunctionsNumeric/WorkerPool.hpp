#pragma once

// The threads that share one large read-only loop of a scan with the thread that runs it: the calling
// thread takes items of the loop itself and combines the results afterwards, so the pool only speeds a
// loop up and never decides its outcome. The threads are those of a Platform::ThreadPool (the process's
// shared one, or one of its own); the loop itself is Platform::forEach.

#include <cstddef>
#include <functional>
#include <memory>

#include "Platform/Dispatch/ThreadPool.hpp"

namespace FunctionsNumeric {

class WorkerPool {
  public:
    // The scans' share of the process's pool: one thread fewer than the processor has, at most eight
    // (none on a single processor), because the calling thread makes up the rest and the scans, bound by
    // memory, gain nothing from more.
    static WorkerPool& shared();

    // A pool of `threads` threads of its own, joined when it is destroyed.
    explicit WorkerPool(std::size_t threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The threads a loop may be helped by (the calling thread of forEach comes on top).
    std::size_t threads() const { return helpers_; }

    // Calls item(i) once for every i of [0, n), on the calling thread and on up to `helpers` threads of the
    // pool, items being claimed in increasing order; returns once every claimed item is done. The calling
    // thread calls poll() before each item it claims. When poll or an item throws, no further item is
    // claimed, and the first exception reaches the caller once the items in progress are done.
    void forEach(std::size_t n, std::size_t helpers, const std::function<void(std::size_t)>& item,
                 const std::function<void()>& poll);

  private:
    WorkerPool(Platform::ThreadPool& pool, std::size_t helpers);

    std::unique_ptr<Platform::ThreadPool> own_;
    Platform::ThreadPool& pool_;
    std::size_t helpers_;
};

}  // namespace FunctionsNumeric
