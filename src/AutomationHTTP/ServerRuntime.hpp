#pragma once
// The machinery under the server: the per-start core every connection reads, the listener thread that
// accepts loopback connections, the table of connections being served (one thread each, at most
// maxConnections), the connections waiting in arrival order for a slot, and the busy refusals that the
// listener answers itself without starting anything.

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "AutomationHTTP/AuditLog.hpp"
#include "AutomationHTTP/Detail/HandlerWatch.hpp"
#include "AutomationHTTP/RateLimiter.hpp"
#include "AutomationHTTP/Router.hpp"
#include "AutomationHTTP/ServerConfiguration.hpp"
#include "AutomationHTTP/SocketIO.hpp"
#include "AutomationHTTP/Tokens.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/Dispatch/Thread.hpp"
#include "Platform/Dispatch/ThreadPool.hpp"

namespace AutomationHTTP {

class ServerRuntime;

// Where one connection stands, shared by its thread and the listener. When every slot is taken, the
// listener may close a connection for a newcomer: one that has not yet sent a complete request head (its
// first one, or a later one of which bytes arrived) once that head began `evictableAfter` ago, so that
// slow or silent connections cannot hold the slots; or an idle keep-alive connection that has waited
// `idleEvictableAfter` for its next request, so that nobody is refused while a slot is only kept. A
// connection being served is never closed, nor a head that began less than `evictableAfter` ago: a
// client sends its head within moments of connecting, and under a crowd of clients such a head is on its
// way, not slow; nor a keep-alive connection that has only just been answered, whose client is likely
// sending its next request at this very moment.
class ConnectionPhase {
  public:
    enum State : int { idle = 0, pendingHead = 1, serving = 2, evicted = 3 };
    static constexpr std::chrono::milliseconds evictableAfter{500};
    static constexpr std::chrono::milliseconds idleEvictableAfter{50};
    explicit ConnectionPhase(State initial = pendingHead) : state_(initial), since_(now()) {}
    // The connection waits for a head; `started` says whether bytes of it (or the connection itself, for
    // the first head) already count. False once evicted.
    bool awaitHead(bool started) { return set(started ? pendingHead : idle); }
    bool headStarted() {
        if (state_.load() != idle) return state_.load() != evicted;
        since_ = now();  // first, so that the listener never sees the new state with the old start
        int expected = idle;
        state_.compare_exchange_strong(expected, pendingHead);
        return expected != evicted;
    }
    bool beginServing() { return set(serving); }
    // Only a connection in `from` (an unfinished head, or idle); true when this call evicted it.
    bool evict(State from = pendingHead) {
        int expected = from;
        return state_.compare_exchange_strong(expected, evicted);
    }
    bool isPending() const { return state_.load() == pendingHead; }
    bool isIdle() const { return state_.load() == idle; }
    // Pending for at least evictableAfter.
    bool isSlow() const { return isPending() && waitedAtLeast(evictableAfter); }
    // Idle for at least idleEvictableAfter.
    bool isLongIdle() const { return isIdle() && waitedAtLeast(idleEvictableAfter); }
    // When the current unfinished head began, or the current idle wait.
    std::int64_t since() const { return since_.load(); }

  private:
    static std::int64_t now() { return MonoClock::now().time_since_epoch().count(); }
    bool waitedAtLeast(std::chrono::milliseconds span) const {
        return now() - since_.load() >= std::chrono::duration_cast<MonoClock::duration>(span).count();
    }
    bool set(State next) {
        int current = state_.load();
        while (current != evicted) {
            // A head already pending keeps its start (for the first head: the accept). The start goes in
            // before the state, so that the listener never sees the new state with the old start.
            if (next != current && next != serving) since_ = now();
            if (state_.compare_exchange_weak(current, next)) return true;
        }
        return false;
    }
    std::atomic<int> state_;
    std::atomic<std::int64_t> since_;
};

struct ServerCore {
    ServerConfiguration configuration;
    Router router;
    std::shared_ptr<TokenManager> tokens;
    std::shared_ptr<AuditLog> audit;
    std::shared_ptr<RateLimiter> limiter;
    std::shared_ptr<AuthFailureDamper> damper;
    std::set<std::string> allowedHosts;
    ServerRuntime* runtime = nullptr;
    std::shared_ptr<Detail::HandlerWatch> handlers;
};

class ServerRuntime {
  public:
    ServerRuntime();
    ~ServerRuntime();  // drops everything
    ServerRuntime(const ServerRuntime&) = delete;
    ServerRuntime& operator=(const ServerRuntime&) = delete;

    // Binds the loopback address and port (0: any free port) and answers the port bound. Throws
    // ServerError (portInUse, listenerFailed).
    std::uint16_t openListener(const std::string& host, std::uint16_t port);
    // Starts accepting on the listeners opened since the last drop, with this core.
    void activate(std::shared_ptr<const ServerCore> core);
    // Closes every listener and every connection at once (no answers), cancels their work and joins the
    // threads. Safe from any thread but a connection's own.
    void dropAll();

    std::vector<ConnectedClient> clients() const;
    // Runs `update` on this connection's record under the runtime's lock, when the record still exists.
    void updateClient(std::uint64_t id, const std::function<void(ConnectedClient&)>& update);
    // Whether this connection, which has not presented a valid token, may stay open for another request:
    // connections without one hold at most half the slots (rounded up), so a process without a token
    // cannot keep the others out. A connection that was let stay keeps its place until it ends or
    // presents a valid token.
    bool mayStayWithoutToken(std::uint64_t id);

    static bool isLoopback(const sockaddr_storage& address);

  private:
    struct Entry {
        std::shared_ptr<SocketIO> io;
        Platform::CancellationToken cancelled;
        ConnectedClient info;
        Platform::Thread thread;
        std::shared_ptr<ConnectionPhase> phase = std::make_shared<ConnectionPhase>();
        bool evicted = false;  // no longer counted against the slots; its thread is ending
        bool keptWithoutToken = false;  // let stay open by mayStayWithoutToken
    };
    // A connection accepted while every slot was taken, waiting (unread, in arrival order) for one.
    struct Waiting {
        int fd;
        sockaddr_storage peer;
        MonoTime since;
    };
    struct Refusal {
        int fd;
        MonoTime deadline;
        std::int64_t drained = 0;
    };

    void acceptLoop();
    void acceptOne(int listener);
    // Gives the waiting connections the slots there are, in arrival order, and refuses those that have
    // waited their time (or all of them, when the server has no core any more).
    void admitWaiting();
    // Under the lock: starts serving the connection; false when no thread could be had (it is closed).
    bool admit(int fd, const sockaddr_storage& peer, const std::shared_ptr<const ServerCore>& core);
    void refuse(int fd);
    // Under the lock: whether a slot is free, after closing one connection that only keeps its slot (the
    // oldest slow unfinished head, else the longest idle keep-alive connection, one without a valid token
    // first).
    bool makeRoom(const ServerCore& core);
    bool evictOldestPending();
    bool evictLongestIdle();
    std::int64_t countedConnections() const;
    void serviceRefusals(bool closeAll);
    void connectionEnded(std::uint64_t id);
    void reapFinished();

    mutable std::mutex mutex_;
    std::vector<int> listeners_;
    std::shared_ptr<const ServerCore> core_;
    std::map<std::uint64_t, Entry> connections_;
    std::vector<Platform::Thread> finished_;
    std::vector<Refusal> refusals_;  // touched by the listener thread only
    std::deque<Waiting> waiting_;    // touched by the listener thread only
    std::uint64_t nextID_ = 1;
    int wake_ = -1;  // eventfd that wakes the listener thread
    std::atomic<bool> stopping_ = false;
    Platform::Thread listenerThread_;
};

}  // namespace AutomationHTTP
