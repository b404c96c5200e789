#pragma once
// Watches the route handlers that are running, each on its own connection's thread: fires a handler's
// cancellation token at its deadline (and runs the connection's time-out answer then, without waiting for
// the handler) or when its client's connection is reset (a client that only ends what it sends, or closes
// after a complete request, is answered: the end of its stream cannot tell the two apart). Running handlers
// on their connection's thread, rather than handing each one to a pool and back, saves two thread wake-ups
// per request, which cost more than most handlers; this one thread per server keeps the deadlines that the
// hand-off used to keep.

#include <sys/epoll.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "AutomationHTTP/Time.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/Dispatch/Thread.hpp"

namespace AutomationHTTP::Detail {

class HandlerWatch {
  public:
    // What the connection and the watch share for one running handler. `state` is decided once: the
    // handler returning first (finished) or the deadline first (timedOut).
    struct Watched {
        enum State : int { running = 0, finished = 1, timedOut = 2 };
        std::atomic<int> state = running;
        std::atomic<bool> clientGone = false;  // the connection was reset: no answer can reach the client
        Platform::CancellationToken token;
        std::function<void()> onTimeout;  // runs on the watch's thread, under `mutex`
        std::mutex mutex;
        MonoTime deadline;
    };
    // One connection's place in the watch. Its socket is registered (one-shot) with the first handler it
    // runs and armed again only after it fired, instead of being added and removed for every request: a
    // hang-up heard between two handlers is heard again when the next one arms it.
    struct Slot {
        int fd = -1;
        std::uint64_t key = 0;  // 0: not registered
    };

    explicit HandlerWatch(std::int64_t cap);
    ~HandlerWatch();
    HandlerWatch(const HandlerWatch&) = delete;
    HandlerWatch& operator=(const HandlerWatch&) = delete;

    // False when `cap` handlers are running already (timed-out ones that have not returned included).
    bool tryAcquire();
    void release();
    std::int64_t running() const { return inFlight_.load(); }

    void watch(Slot& slot, const std::shared_ptr<Watched>& w);
    // Stops watching; waits while the time-out answer of this handler is being written.
    void unwatch(Slot& slot, const std::shared_ptr<Watched>& w);
    // Ends the slot's registration; its owner calls this before the socket closes.
    void forget(Slot& slot);

  private:
    void loop();

    std::int64_t cap_;
    std::atomic<std::int64_t> inFlight_ = 0;
    int epoll_ = -1;
    int wake_ = -1;
    std::mutex mutex_;
    std::map<std::uint64_t, std::shared_ptr<Watched>> watched_;  // by slot key: the handler running there
    std::uint64_t nextKey_ = 1;
    std::set<std::uint64_t> fired_;  // slots whose one-shot registration fired and was not armed since
    // When the watch thread will look at deadlines next; a new handler wakes it only when its deadline
    // comes earlier, so the usual request (a 30 s limit) costs no wake-up of this thread.
    MonoTime plannedWake_ = MonoTime::min();
    std::atomic<bool> stopping_ = false;
    Platform::Thread thread_;
};

}  // namespace AutomationHTTP::Detail
