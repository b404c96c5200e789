/*
 * Sets how many helper threads a scan may use and hands its loop to Platform::forEach, on either a
 * borrowed or an owned thread pool.
 */
#include "FunctionsNumeric/WorkerPool.hpp"

#include <algorithm>
#include <thread>

#include "Platform/Dispatch/ParallelLoop.hpp"

namespace FunctionsNumeric {

WorkerPool& WorkerPool::shared() {
    static WorkerPool pool(Platform::ThreadPool::shared(), [] {
        // hardware_concurrency may return 0 when unknown, which gives no helpers; 4 gives 3 and 16
        // gives 8.
        const std::size_t cores = std::thread::hardware_concurrency();
        return std::min<std::size_t>(cores > 1 ? cores - 1 : 0, 8);
    }());
    return pool;
}

// own_ must be declared before pool_ and helpers_, which are initialised from it.
WorkerPool::WorkerPool(std::size_t threads)
    : own_(std::make_unique<Platform::ThreadPool>(threads, "scan")),
      pool_(*own_),
      helpers_(own_->threads()) {}

WorkerPool::WorkerPool(Platform::ThreadPool& pool, std::size_t helpers)
    : pool_(pool), helpers_(std::min(helpers, pool.threads())) {}

WorkerPool::~WorkerPool() = default;

void WorkerPool::forEach(std::size_t n, std::size_t helpers, const std::function<void(std::size_t)>& item,
                         const std::function<void()>& poll) {
    Platform::forEach(pool_, n, std::min(helpers, helpers_), item, poll);
}

}  // namespace FunctionsNumeric
