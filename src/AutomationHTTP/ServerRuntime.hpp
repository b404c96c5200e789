#pragma once
// The machinery under the server: the per-start core every connection reads, the listener thread that
// accepts loopback connections, the table of connections being served (one thread each, at most
// maxConnections), the connections not yet served, which the listener reads until their first request
// head is whole and then lets wait for a slot by what they sent, and the refusals that the listener
// answers itself without starting anything.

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
#include "AutomationHTTP/Response.hpp"
#include "AutomationHTTP/Router.hpp"
#include "AutomationHTTP/ServerConfiguration.hpp"
#include "AutomationHTTP/SocketIO.hpp"
#include "AutomationHTTP/Tokens.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/Dispatch/Thread.hpp"
#include "Platform/Dispatch/ThreadPool.hpp"

namespace AutomationHTTP {

class ServerRuntime;

// Where one connection stands, shared by its thread and the listener. Every connection in a slot has sent
// a whole first head. When every slot is taken, the listener may close one for a waiting connection: one
// whose later head began `evictableAfter` ago and is still unfinished, so that slow connections cannot
// hold the slots; or an idle keep-alive connection that has waited `idleEvictableAfter` for its next
// request, so that nobody is refused while a slot is only kept. A connection being served is never closed,
// nor a head that began less than `evictableAfter` ago (under a crowd of clients it is on its way, not
// slow), nor a keep-alive connection that has only just been answered, whose client is likely sending its
// next request at this very moment.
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

// Where connection ids come from: 1 for the first connection admitted, one more for each after it, never
// reset. A server draws on one for its whole life, so that a restart goes on with the sequence; servers that
// take over from one another (the application builds a new one on each start of its API) share one, so
// that an id never names two connections.
class ConnectionIDs {
  public:
    std::uint64_t next() noexcept { return next_.fetch_add(1); }

  private:
    std::atomic<std::uint64_t> next_ = 1;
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
    // Without a source of ids, one of its own.
    explicit ServerRuntime(std::shared_ptr<ConnectionIDs> ids = nullptr);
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
    // Whether this connection may stay open for another request after the one just admitted.
    // Connections that have presented no valid token hold at most half the slots (rounded up), so a process
    // without a token cannot keep the others out; one that was let stay keeps its place until it ends or
    // presents a valid token. A connection with a valid token that has held its slot for `slotTurn` gives
    // it up after this answer while clients with a token have waited `yieldAfter` for a slot (as many
    // connections at a time as such clients wait): slots go round, so that a crowd of keep-alive clients
    // does not keep a newcomer out.
    bool mayStay(std::uint64_t id, bool validToken);
    static constexpr std::chrono::milliseconds slotTurn{250};
    static constexpr std::chrono::milliseconds yieldAfter{50};

    static bool isLoopback(const sockaddr_storage& address);

  private:
    struct Entry {
        std::shared_ptr<SocketIO> io;
        Platform::CancellationToken cancelled;
        ConnectedClient info;
        Platform::Thread thread;
        // Admitted with a whole head, so it is being served from the start: however late its thread
        // starts, it is never taken for a slow head.
        std::shared_ptr<ConnectionPhase> phase = std::make_shared<ConnectionPhase>(ConnectionPhase::serving);
        bool evicted = false;  // no longer counted against the slots; its thread is ending
        bool keptWithoutToken = false;  // let stay open by mayStay without a token
        MonoTime admitted = MonoClock::now();
        bool yielding = false;  // gives its slot up after the answer being sent
        std::string turnToken;  // the valid token its first head presented: whose slot time it uses
    };
    // A connection not yet served: read by the listener until its first head is whole (`unsent` until
    // then, silent while not one byte came), then judged by that head and waiting for a slot.
    struct Waiting {
        enum class Kind { unsent, anonymous, token };
        int fd;
        sockaddr_storage peer;
        MonoTime accepted;
        std::vector<std::uint8_t> bytes;
        Kind kind = Kind::unsent;
        std::string tokenID;  // kind token: the valid token its head presents
        MonoTime judged{};
        MonoTime firstByte{};  // when the first of `bytes` came
        bool silent() const { return kind == Kind::unsent && bytes.empty(); }
    };
    struct Refusal {
        int fd;
        MonoTime deadline;
        std::int64_t drained = 0;
    };

    void acceptLoop();
    void acceptOne(int listener);
    // Reads what an unsent connection sent and judges its head once whole; false when the peer went.
    bool readWaiting(Waiting& w, const ServerCore& core);
    // Adds a new connection to those not yet served; without room among the unsent ones, the oldest
    // silent one (else the oldest unfinished head) goes first.
    void enqueue(Waiting w, const ServerCore* core);
    // Closes silent connections past their idle time, answers unfinished heads past their header time
    // (from their first byte) and refuses judged ones past their slot wait.
    void expireWaiting(const ServerCore* core);
    // Gives the judged connections the slots there are, or that can be made for them: those with a valid
    // token first, the token that used the least slot time lately first; then the others in arrival order.
    void admitWaiting();
    // Under the lock: admits what fits and names the connections turned away (see yielded_).
    void admitWaiting(std::vector<int>& turnedAway);
    void turnAway(MonoTime now, std::vector<int>& turnedAway, std::int64_t slots) const;
    // Under the lock: starts serving the connection; false when no thread could be had (it is closed).
    bool admit(Waiting& w, const std::shared_ptr<const ServerCore>& core);
    void refuse(const Waiting& w, const APIError& error);
    void closeWaiting(Waiting& w);
    // Under the lock: whether a slot is free, after closing one connection that only keeps its slot (the
    // oldest slow unfinished head, else the longest idle keep-alive connection, one without a valid token
    // first). For a connection that has presented no valid token, only connections without one are closed.
    bool makeRoom(const ServerCore& core, bool forToken);
    bool evictOldestPending(bool forToken);
    bool evictLongestIdle(bool forToken);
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
    std::vector<Waiting> waiting_;   // touched by the listener thread only; arrival order
    // Slot time each token used lately (seconds, fading by half every two seconds), under the lock: a
    // waiting head goes first when its token used the least, counting the slots it holds now.
    struct Usage {
        double seconds = 0;
        MonoTime at{};
    };
    std::map<std::string, Usage> usage_;
    double usedLately(const std::string& token, MonoTime now) const;
    // When each token last gave a slot up for the others (mayStay), under the lock. While every slot is
    // taken and a crowd of other tokens waits (more than a quarter of the slots), a connection of a token
    // that did so within `turnRest` is refused at once with a retry time instead of waiting behind them:
    // its client waits as told rather than send a request that would stand in the queue, and the slot it
    // gave up goes to the others in turn.
    std::map<std::string, MonoTime> yielded_;
    static constexpr std::chrono::milliseconds turnRest{1000};
    MonoTime acceptPausedUntil_{};   // out of descriptors: the listener waits a moment before accepting again
    // When the longest-waiting judged connection with a valid token began waiting (clock ticks), 0 for none.
    std::atomic<std::int64_t> tokenWaitingSince_ = 0;
    std::atomic<std::int64_t> tokenWaiting_ = 0;  // how many such connections wait
    std::shared_ptr<ConnectionIDs> ids_;
    int wake_ = -1;  // eventfd that wakes the listener thread
    std::atomic<bool> stopping_ = false;
    Platform::Thread listenerThread_;
};

}  // namespace AutomationHTTP
