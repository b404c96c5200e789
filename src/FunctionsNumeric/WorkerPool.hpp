#pragma once

// A small pool of threads that share one large read-only loop of a scan with the thread that runs it: the
// calling thread takes items of the loop itself and combines the results afterwards, so the pool only
// speeds a loop up and never decides its outcome.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace FunctionsNumeric {

class WorkerPool {
  public:
    // The pool of the process, started on first use: one thread fewer than the processor has, at most
    // eight (none on a single processor).
    static WorkerPool& shared();

    explicit WorkerPool(std::size_t threads);
    // Stops the threads once they have left the loops they were helping with.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The threads of the pool (the calling thread of forEach comes on top).
    std::size_t threads() const { return threads_.size(); }

    // Calls item(i) once for every i of [0, n), on the calling thread and on up to `helpers` threads of the
    // pool, items being claimed in increasing order; returns once every claimed item is done. The calling
    // thread calls poll() before each item it claims. When poll or an item throws, no further item is
    // claimed, and the first exception reaches the caller once the items in progress are done.
    void forEach(std::size_t n, std::size_t helpers, const std::function<void(std::size_t)>& item,
                 const std::function<void()>& poll);

  private:
    struct Job;
    void serve();

    std::mutex mutex_;
    std::condition_variable wake_;  // a job was queued, or the pool stops
    std::condition_variable left_;  // a thread left a job
    std::deque<Job*> queue_;        // one entry per thread a job asks for
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace FunctionsNumeric
