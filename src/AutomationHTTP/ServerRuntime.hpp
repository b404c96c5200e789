#pragma once
// The machinery under the server: the per-start core every connection reads, the listener thread that
// accepts loopback connections, the table of connections being served (one thread each, at most
// maxConnections), and the busy refusals that the listener answers itself without starting anything.

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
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

// Where one connection stands, shared by its thread and the listener: a connection that has not yet
// sent a complete request head (its first one, or a later one of which bytes arrived) may be evicted by
// the listener when every slot is taken, so that slow or silent connections cannot hold all the slots.
// An idle keep-alive connection, or one being served, is never evicted, nor a head that began less than
// `evictableAfter` ago: a client sends its head within moments of connecting, and under a crowd of
// clients such a head is on its way, not slow (the newcomer is refused with a retry time instead).
class ConnectionPhase {
  public:
    enum State : int { idle = 0, pendingHead = 1, serving = 2, evicted = 3 };
    static constexpr std::chrono::milliseconds evictableAfter{500};
    explicit ConnectionPhase(State initial = pendingHead) : state_(initial), since_(now()) {}
    // The connection waits for a head; `started` says whether bytes of it (or the connection itself, for
    // the first head) already count. False once evicted.
    bool awaitHead(bool started) { return set(started ? pendingHead : idle); }
    bool headStarted() {
        int expected = idle;
        if (state_.compare_exchange_strong(expected, pendingHead)) since_ = now();
        return expected != evicted;
    }
    bool beginServing() { return set(serving); }
    // Only a connection with an unfinished head; true when this call evicted it.
    bool evict() {
        int expected = pendingHead;
        return state_.compare_exchange_strong(expected, evicted);
    }
    bool isPending() const { return state_.load() == pendingHead; }
    // Pending for at least evictableAfter.
    bool isSlow() const {
        return isPending() &&
               now() - since_.load() >= std::chrono::duration_cast<MonoClock::duration>(evictableAfter).count();
    }
    std::int64_t since() const { return since_.load(); }

  private:
    static std::int64_t now() { return MonoClock::now().time_since_epoch().count(); }
    bool set(State next) {
        int current = state_.load();
        while (current != evicted) {
            if (state_.compare_exchange_weak(current, next)) {
                // A head already pending keeps its start (for the first head: the accept).
                if (next == pendingHead && current != pendingHead) since_ = now();
                return true;
            }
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

    static bool isLoopback(const sockaddr_storage& address);

  private:
    struct Entry {
        std::shared_ptr<SocketIO> io;
        Platform::CancellationToken cancelled;
        ConnectedClient info;
        Platform::Thread thread;
        std::shared_ptr<ConnectionPhase> phase = std::make_shared<ConnectionPhase>();
        bool evicted = false;  // no longer counted against the slots; its thread is ending
    };
    struct Refusal {
        int fd;
        MonoTime deadline;
        std::int64_t drained = 0;
    };

    void acceptLoop();
    void acceptOne(int listener);
    void refuse(int fd);
    // Under the lock: evicts the connection that has waited longest for an unfinished head; false when
    // none has one.
    bool evictOldestPending();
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
    std::uint64_t nextID_ = 1;
    int wake_ = -1;  // eventfd that wakes the listener thread
    std::atomic<bool> stopping_ = false;
    Platform::Thread listenerThread_;
};

}  // namespace AutomationHTTP
