#include "AutomationHTTP/ServerRuntime.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>

#include "AutomationHTTP/Connection.hpp"

namespace AutomationHTTP {

ServerRuntime::ServerRuntime(std::shared_ptr<ConnectionIDs> ids)
    : ids_(ids ? std::move(ids) : std::make_shared<ConnectionIDs>()),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ServerRuntime::~ServerRuntime() {
    dropAll();
    if (wake_ >= 0) ::close(wake_);
}

bool ServerRuntime::isLoopback(const sockaddr_storage& a) {
    if (a.ss_family == AF_INET) {
        auto* in = reinterpret_cast<const sockaddr_in*>(&a);
        return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    }
    if (a.ss_family == AF_INET6) {
        auto* in6 = reinterpret_cast<const sockaddr_in6*>(&a);
        if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) return true;
        return IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr) && in6->sin6_addr.s6_addr[12] == 127;
    }
    return false;
}

namespace {

std::string describe(const sockaddr_storage& a) {
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
        auto* in = reinterpret_cast<const sockaddr_in*>(&a);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        return std::string(text) + ":" + std::to_string(ntohs(in->sin_port));
    }
    auto* in6 = reinterpret_cast<const sockaddr_in6*>(&a);
    ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    return "[" + std::string(text) + "]:" + std::to_string(ntohs(in6->sin6_port));
}

void signal(int fd) {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(fd, &one, sizeof one);
}

}  // namespace

std::uint16_t ServerRuntime::openListener(const std::string& host, std::uint16_t port) {
    bool v6 = host == "::1";
    int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) throw ServerError(ServerError::Kind::listenerFailed, std::strerror(errno));
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage address{};
    socklen_t length;
    if (v6) {
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
        in6->sin6_family = AF_INET6;
        in6->sin6_addr = in6addr_loopback;
        in6->sin6_port = htons(port);
        length = sizeof(sockaddr_in6);
    } else {
        auto* in = reinterpret_cast<sockaddr_in*>(&address);
        in->sin_family = AF_INET;
        in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only, never the wildcard
        in->sin_port = htons(port);
        length = sizeof(sockaddr_in);
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 512) != 0) {
        int error = errno;
        ::close(fd);
        if (error == EADDRINUSE) throw ServerError(ServerError::Kind::portInUse, std::to_string(port));
        throw ServerError(ServerError::Kind::listenerFailed, std::strerror(error));
    }
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    auto bound = v6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
                    : ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    std::lock_guard lock(mutex_);
    listeners_.push_back(fd);
    return bound;
}

void ServerRuntime::activate(std::shared_ptr<const ServerCore> core) {
    {
        std::lock_guard lock(mutex_);
        core_ = std::move(core);
    }
    stopping_ = false;
    listenerThread_ = Platform::Thread({"zelk-http-accept"}, [this] { acceptLoop(); });
}

void ServerRuntime::acceptLoop() {
    for (;;) {
        std::vector<pollfd> fds;
        {
            std::lock_guard lock(mutex_);
            if (MonoClock::now() >= acceptPausedUntil_) {
                for (int l : listeners_) fds.push_back({l, POLLIN, 0});
            }
        }
        std::size_t listenerCount = fds.size();
        fds.push_back({wake_, POLLIN, 0});
        for (auto& r : refusals_) fds.push_back({r.fd, POLLIN, 0});
        // Only connections whose head is not yet whole are read; a judged one is left as it is until
        // it gets a slot.
        std::size_t firstUnsent = fds.size();
        std::vector<int> unsent;
        for (const auto& w : waiting_) {
            if (w.kind != Waiting::Kind::unsent) continue;
            fds.push_back({w.fd, POLLIN, 0});
            unsent.push_back(w.fd);
        }
        // Waiting connections are looked at often: a slot also comes free when an unfinished head or an
        // idle connection has waited long enough to be closed, which no wake-up announces.
        int timeout = !waiting_.empty() || listenerCount == 0 ? 10 : refusals_.empty() ? -1 : 50;
        ::poll(fds.data(), fds.size(), timeout);
        // Drained before stopping_ is read: dropAll sets the flag before it signals, so a signal taken
        // here is always followed by seeing the flag.
        std::uint64_t drained;
        while (::read(wake_, &drained, sizeof drained) > 0) {
        }
        if (stopping_) break;
        reapFinished();
        std::shared_ptr<const ServerCore> core;
        {
            std::lock_guard lock(mutex_);
            core = core_;
        }
        {
            std::set<int> ready;
            for (std::size_t i = 0; i < unsent.size(); ++i) {
                if (fds[firstUnsent + i].revents) ready.insert(unsent[i]);
            }
            std::vector<Waiting> gone;
            std::erase_if(waiting_, [&](Waiting& w) {
                if (!ready.contains(w.fd) || !core || readWaiting(w, *core)) return false;
                gone.push_back(std::move(w));
                return true;
            });
            for (auto& w : gone) ::close(w.fd);  // the peer left before it was served
        }
        expireWaiting(core.get());
        admitWaiting();  // those that waited first get the slots that came free first
        for (std::size_t i = 0; i < listenerCount; ++i) {
            if (fds[i].revents & POLLIN) acceptOne(fds[i].fd);
        }
        admitWaiting();  // those just accepted with their head already there
        std::optional<MonoTime> oldest;
        std::int64_t withToken = 0;
        for (const auto& w : waiting_) {
            if (w.kind != Waiting::Kind::token) continue;
            ++withToken;
            if (!oldest || w.judged < *oldest) oldest = w.judged;
        }
        tokenWaiting_ = withToken;
        tokenWaitingSince_ = oldest ? std::max<std::int64_t>(1, oldest->time_since_epoch().count()) : 0;
        serviceRefusals(false);
    }
    for (auto& w : waiting_) ::close(w.fd);  // a stop answers nobody
    waiting_.clear();
    tokenWaitingSince_ = 0;
    tokenWaiting_ = 0;
    serviceRefusals(true);
}

void ServerRuntime::acceptOne(int listener) {
    // A bounded batch, so that the heads of those accepted before are read between batches of a flood.
    for (int batch = 0; batch < 64; ++batch) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE) {
                // Out of descriptors: the oldest connection that sent nothing makes room, else the listener
                // waits a moment instead of spinning on a connection it cannot take.
                auto silent = std::find_if(waiting_.begin(), waiting_.end(), [](const Waiting& w) { return w.silent(); });
                if (silent != waiting_.end()) {
                    ::close(silent->fd);
                    waiting_.erase(silent);
                    continue;
                }
                std::lock_guard lock(mutex_);
                acceptPausedUntil_ = MonoClock::now() + std::chrono::milliseconds(10);
            }
            return;  // EAGAIN, or a connection that went away meanwhile
        }
        if (!isLoopback(peer)) {
            ::close(fd);
            continue;
        }
        std::shared_ptr<const ServerCore> core;
        {
            std::lock_guard lock(mutex_);
            core = core_;
        }
        if (!core) {
            ::close(fd);
            continue;
        }
        Waiting w{fd, peer, MonoClock::now(), {}, Waiting::Kind::unsent, {}, {}};
        // A client usually sends its head at once: what is already there is judged now.
        if (!readWaiting(w, *core)) {
            ::close(fd);
            continue;
        }
        enqueue(std::move(w), core.get());
    }
}

bool ServerRuntime::readWaiting(Waiting& w, const ServerCore& core) {
    if (w.kind != Waiting::Kind::unsent) return true;
    std::uint8_t chunk[16384];
    for (;;) {
        auto n = ::recv(w.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n == 0) return false;
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
            return false;
        }
        if (w.bytes.empty()) w.firstByte = MonoClock::now();
        w.bytes.insert(w.bytes.end(), chunk, chunk + n);
        auto parsed = HTTPRequestParser::parseHead(w.bytes, core.configuration.limits);
        if (parsed.kind == HeadParseResult::Kind::needMore) continue;
        // A whole head, or one the parser refuses (its thread answers why): judged by its token.
        w.kind = Waiting::Kind::anonymous;
        w.judged = MonoClock::now();
        if (parsed.kind == HeadParseResult::Kind::complete) {
            if (auto token = ConnectionHandler::bearerToken(parsed.head)) {
                if (auto id = core.tokens->validID(*token)) {
                    w.kind = Waiting::Kind::token;
                    w.tokenID = std::move(*id);
                }
            }
        }
        return true;
    }
    return true;
}

void ServerRuntime::enqueue(Waiting w, const ServerCore* core) {
    if (!core) {
        ::close(w.fd);
        return;
    }
    const auto& config = core->configuration;
    if (w.kind != Waiting::Kind::unsent) {
        auto judged = std::count_if(waiting_.begin(), waiting_.end(),
                                    [](const Waiting& o) { return o.kind != Waiting::Kind::unsent; });
        if (judged >= config.maxWaitingConnections || config.slotWait <= Duration::zero()) {
            // Full: a connection with a valid token takes the place of the oldest one without.
            auto anonymous = std::find_if(waiting_.begin(), waiting_.end(),
                                          [](const Waiting& o) { return o.kind == Waiting::Kind::anonymous; });
            if (w.kind != Waiting::Kind::token || anonymous == waiting_.end() || config.slotWait <= Duration::zero()) {
                // Let a free slot take it before refusing it.
                const int fd = w.fd;
                waiting_.push_back(std::move(w));
                admitWaiting();
                if (!waiting_.empty() && waiting_.back().fd == fd) {
                    refuse(waiting_.back(), ConnectionHandler::busyError());
                    waiting_.pop_back();
                }
                return;
            }
            refuse(*anonymous, ConnectionHandler::busyError());
            waiting_.erase(anonymous);
        }
        waiting_.push_back(std::move(w));
        return;
    }
    auto unsentCount = std::count_if(waiting_.begin(), waiting_.end(),
                                     [](const Waiting& o) { return o.kind == Waiting::Kind::unsent; });
    if (unsentCount >= config.maxUnsentConnections) {
        auto first = std::find_if(waiting_.begin(), waiting_.end(), [](const Waiting& o) { return o.silent(); });
        if (first != waiting_.end()) {
            ::close(first->fd);  // it sent nothing: nothing to answer
        } else {
            first = std::find_if(waiting_.begin(), waiting_.end(),
                                 [](const Waiting& o) { return o.kind == Waiting::Kind::unsent; });
            refuse(*first, ConnectionHandler::busyError());
        }
        waiting_.erase(first);
    }
    waiting_.push_back(std::move(w));
}

void ServerRuntime::expireWaiting(const ServerCore* core) {
    if (waiting_.empty()) return;
    auto now = MonoClock::now();
    std::vector<Waiting> expired;
    std::erase_if(waiting_, [&](Waiting& w) {
        bool done = !core;
        if (core) {
            // Not one byte yet: the idle time from the accept; part of a head: the header time from its
            // first byte, however slowly the rest trickles in.
            const auto& config = core->configuration;
            done = w.kind != Waiting::Kind::unsent ? now - w.judged >= config.slotWait
                   : w.silent()                    ? now >= w.accepted + config.idleTimeout
                                                   : now >= w.firstByte + config.headerTimeout;
        }
        if (done) expired.push_back(std::move(w));
        return done;
    });
    for (auto& w : expired) {
        if (!core || w.silent()) {
            ::close(w.fd);  // not one byte of a request, or a stop: closed quietly
        } else if (w.kind == Waiting::Kind::unsent) {
            refuse(w, APIError(HTTPStatus(408), "request_timeout", "Timed out waiting for the request head"));
        } else {
            refuse(w, ConnectionHandler::busyError());
        }
    }
}

namespace {

constexpr double usageHalfLife = 2.0;  // seconds

double seconds(Duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

double ServerRuntime::usedLately(const std::string& token, MonoTime now) const {
    auto it = usage_.find(token);
    if (it == usage_.end()) return 0;
    return it->second.seconds * std::exp2(-seconds(now - it->second.at) / usageHalfLife);
}

void ServerRuntime::admitWaiting() {
    if (waiting_.empty()) return;
    std::vector<int> turnedAway;
    admitWaiting(turnedAway);
    if (turnedAway.empty()) return;
    for (const Waiting& w : waiting_) {
        if (std::ranges::find(turnedAway, w.fd) != turnedAway.end())
            refuse(w, ConnectionHandler::busyError());
    }
    std::erase_if(waiting_, [&](const Waiting& w) { return std::ranges::find(turnedAway, w.fd) != turnedAway.end(); });
}

void ServerRuntime::admitWaiting(std::vector<int>& turnedAway) {
    std::lock_guard lock(mutex_);
    auto core = core_;
    if (!core) return;
    auto now = MonoClock::now();
    // Each token's slot time: what it used lately and what its connections in slots hold now.
    std::map<std::string, double> used;
    for (const auto& [id, e] : connections_) {
        if (!e.evicted && !e.turnToken.empty()) used[e.turnToken] += seconds(now - e.admitted);
    }
    const auto usedBy = [&](const std::string& token) {
        auto it = used.find(token);
        if (it == used.end()) it = used.emplace(token, 0.0).first;
        return it->second + usedLately(token, now);
    };
    for (;;) {
        // The judged connection whose turn it is.
        auto best = waiting_.end();
        double bestUsed = 0;
        for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
            if (it->kind == Waiting::Kind::unsent) continue;
            bool token = it->kind == Waiting::Kind::token;
            double mine = token ? usedBy(it->tokenID) : 0;
            if (best != waiting_.end()) {
                bool bestToken = best->kind == Waiting::Kind::token;
                if (token != bestToken) {
                    if (!token) continue;
                } else if (token ? (mine > bestUsed || (mine == bestUsed && it->judged >= best->judged))
                                 : it->judged >= best->judged) {
                    continue;
                }
            }
            best = it;
            bestUsed = mine;
        }
        if (best == waiting_.end()) break;
        bool token = best->kind == Waiting::Kind::token;
        if (!makeRoom(*core, token)) {
            turnAway(now, turnedAway, core->configuration.maxConnections);
            break;
        }
        if (admit(*best, core) && token) used[best->tokenID] += 1e-6;  // its slot counts from now on
        waiting_.erase(best);
    }
    if (usage_.size() > 4096) {
        std::erase_if(usage_, [&](const auto& e) { return usedLately(e.first, now) < 1e-3; });
    }
    if (yielded_.size() > 4096) std::erase_if(yielded_, [&](const auto& e) { return now - e.second >= turnRest; });
}

void ServerRuntime::turnAway(MonoTime now, std::vector<int>& turnedAway, std::int64_t slots) const {
    if (yielded_.empty()) return;
    const auto rested = [&](const Waiting& w) {
        auto it = yielded_.find(w.tokenID);
        return it == yielded_.end() || now - it->second >= turnRest;
    };
    // Only behind a crowd of other tokens, more than a quarter of the slots: a slot given up for a
    // newcomer or two comes free again at once. The connections of one token alone take their turns in
    // arrival order.
    const std::string* first = nullptr;
    bool several = false;
    std::int64_t tokens = 0;
    for (const auto& w : waiting_) {
        if (w.kind != Waiting::Kind::token) continue;
        ++tokens;
        if (!first) first = &w.tokenID;
        else if (w.tokenID != *first) several = true;
    }
    if (!several || tokens - 1 < std::max<std::int64_t>(1, slots / 4)) return;
    for (const auto& w : waiting_) {
        if (w.kind == Waiting::Kind::token && !rested(w)) turnedAway.push_back(w.fd);
    }
}

bool ServerRuntime::admit(Waiting& w, const std::shared_ptr<const ServerCore>& core) {
    const auto id = ids_->next();
    auto& entry = connections_[id];
    entry.io = std::make_shared<SocketIO>(w.fd, core->configuration.writeTimeout, describe(w.peer));
    auto now = wallNow();
    entry.info = ConnectedClient{id, entry.io->peer(), now, 0, std::nullopt, std::nullopt, std::nullopt, now, false};
    if (w.kind == Waiting::Kind::token) entry.turnToken = w.tokenID;
    try {
        entry.thread = Platform::Thread({"zelk-http-conn"}, [this, id, core, io = entry.io, token = entry.cancelled,
                                                             phase = entry.phase, received = std::move(w.bytes),
                                                             headStarted = w.firstByte]() mutable {
            try {
                ConnectionHandler(core, *io, id, token, phase, std::move(received), headStarted).run();
            } catch (...) {  // a thread boundary: whatever went wrong (memory, the random source) ends this connection only
                io->forceCancel();
            }
            io->cancel();
            connectionEnded(id);
        });
    } catch (const std::system_error&) {
        connections_.erase(id);  // no thread to be had: the connection is closed unanswered
        return false;
    }
    return true;
}

std::int64_t ServerRuntime::countedConnections() const {
    std::int64_t n = 0;
    for (const auto& [id, e] : connections_) n += e.evicted ? 0 : 1;
    return n;
}

bool ServerRuntime::makeRoom(const ServerCore& core, bool forToken) {
    return countedConnections() < core.configuration.maxConnections || evictOldestPending(forToken) ||
           evictLongestIdle(forToken);
}

bool ServerRuntime::evictOldestPending(bool forToken) {
    Entry* oldest = nullptr;
    for (auto& [id, e] : connections_) {
        if (e.evicted || !e.phase->isSlow() || (!forToken && e.info.tokenID)) continue;
        if (!oldest || e.phase->since() < oldest->phase->since()) oldest = &e;
    }
    // The connection may finish its head at this very moment; then it is being served and stays.
    if (!oldest || !oldest->phase->evict()) return false;
    oldest->evicted = true;
    oldest->cancelled.cancel();
    oldest->io->forceCancel();
    return true;
}

bool ServerRuntime::evictLongestIdle(bool forToken) {
    // Idle connections without a valid token go first, then those idle longest.
    std::vector<Entry*> idle;
    for (auto& [id, e] : connections_) {
        if (e.evicted || !e.phase->isLongIdle() || (!forToken && e.info.tokenID)) continue;
        idle.push_back(&e);
    }
    std::sort(idle.begin(), idle.end(), [](const Entry* a, const Entry* b) {
        bool aToken = a->info.tokenID.has_value(), bToken = b->info.tokenID.has_value();
        if (aToken != bToken) return !aToken;
        return a->phase->since() < b->phase->since();
    });
    for (Entry* e : idle) {
        // A connection whose next request has arrived, unread, is about to be served; and one that
        // begins its next head at this very moment is no longer idle and stays.
        if (e->io->hasUnreadBytes() || !e->phase->evict(ConnectionPhase::idle)) continue;
        e->evicted = true;
        e->cancelled.cancel();
        e->io->cancel();  // an orderly close, as at the end of the idle time
        return true;
    }
    return false;
}

void ServerRuntime::refuse(const Waiting& w, const APIError& error) {
    const int fd = w.fd;
    // Answered here, on the listener's thread, without waiting: the answer fits the socket's send buffer,
    // and a connection flood must not start a thread (or a task) per refused connection.
    std::shared_ptr<const ServerCore> core;
    {
        std::lock_guard lock(mutex_);
        core = core_;
    }
    if (core) {
        // What it sent so far is all that was read of it: its record counts those bytes.
        auto trace = ConnectionHandler::Trace::fresh(static_cast<std::int64_t>(w.bytes.size()));
        auto bytes = ConnectionHandler::refusalAnswer(error, trace);
        auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        core->audit->record(AuditEntry{wallNow(), trace.requestID, std::nullopt, std::nullopt, "-",
                                       std::nullopt, error.status.code, error.code,
                                       toMilliseconds(MonoClock::now() - trace.started), trace.bytesIn,
                                       sent > 0 ? static_cast<std::int64_t>(sent) : 0});
    }
    ::shutdown(fd, SHUT_WR);
    auto cap = core ? core->configuration.maxDrainingRefusals : 0;
    if (static_cast<std::int64_t>(refusals_.size()) < cap) {
        refusals_.push_back({fd, MonoClock::now() + std::chrono::milliseconds(200)});
    } else {
        // What already came (a connection that waited for a slot has sent its request) is read away
        // first: closing over unread bytes would reset the connection and could take the answer with it.
        std::uint8_t scratch[4096];
        for (std::int64_t drained = 0; drained < 65536;) {
            auto n = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
            if (n <= 0) break;
            drained += n;
        }
        ::close(fd);
    }
}

void ServerRuntime::serviceRefusals(bool closeAll) {
    auto now = MonoClock::now();
    std::erase_if(refusals_, [&](Refusal& r) {
        bool done = closeAll || now >= r.deadline;
        std::uint8_t scratch[4096];
        while (!done) {
            auto n = ::recv(r.fd, scratch, sizeof scratch, MSG_DONTWAIT);
            if (n > 0) {
                r.drained += n;
                done = r.drained >= 65536;
            } else {
                done = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
                break;
            }
        }
        if (done) ::close(r.fd);
        return done;
    });
}

void ServerRuntime::connectionEnded(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto it = connections_.find(id);
    if (it == connections_.end()) return;  // dropped meanwhile: dropAll joins this thread
    if (const auto& token = it->second.turnToken; !token.empty()) {
        auto now = MonoClock::now();
        usage_[token] = Usage{usedLately(token, now) + seconds(now - it->second.admitted), now};
    }
    finished_.push_back(std::move(it->second.thread));
    connections_.erase(it);
    signal(wake_);
}

void ServerRuntime::reapFinished() {
    std::vector<Platform::Thread> done;
    {
        std::lock_guard lock(mutex_);
        done.swap(finished_);
    }
    for (auto& t : done) {
        if (t.joinable()) t.join();
    }
}

void ServerRuntime::dropAll() {
    stopping_ = true;
    signal(wake_);
    if (listenerThread_.joinable()) listenerThread_.join();
    std::vector<int> listeners;
    std::map<std::uint64_t, Entry> connections;
    {
        std::lock_guard lock(mutex_);
        listeners.swap(listeners_);
        connections.swap(connections_);
        core_.reset();
    }
    for (int l : listeners) ::close(l);
    for (auto& [id, e] : connections) {
        e.cancelled.cancel();
        e.io->forceCancel();
    }
    for (auto& [id, e] : connections) {
        if (e.thread.joinable()) e.thread.join();
    }
    reapFinished();
}

std::vector<ConnectedClient> ServerRuntime::clients() const {
    std::lock_guard lock(mutex_);
    std::vector<ConnectedClient> out;
    for (const auto& [id, e] : connections_) out.push_back(e.info);  // std::map: ascending id
    return out;
}

bool ServerRuntime::mayStay(std::uint64_t id, bool validToken) {
    std::lock_guard lock(mutex_);
    auto it = connections_.find(id);
    if (it == connections_.end() || !core_) return false;
    auto& entry = it->second;
    if (validToken || entry.info.tokenID) {
        if (entry.yielding) return false;
        const auto since = tokenWaitingSince_.load();
        const auto now = MonoClock::now();
        if (since == 0 || now - MonoTime(MonoClock::duration(since)) < yieldAfter || now - entry.admitted < slotTurn) {
            return true;
        }
        // As many give their slots up as there are connections waiting for one, not every slot at once.
        std::int64_t yielding = 0;
        for (const auto& [other, e] : connections_) yielding += !e.evicted && e.yielding ? 1 : 0;
        if (yielding >= tokenWaiting_.load()) return true;
        entry.yielding = true;
        if (!entry.turnToken.empty()) yielded_[entry.turnToken] = now;
        return false;
    }
    if (entry.keptWithoutToken) return true;
    std::int64_t kept = 0;
    for (const auto& [other, e] : connections_) kept += !e.evicted && e.keptWithoutToken && !e.info.tokenID ? 1 : 0;
    if (kept >= (core_->configuration.maxConnections + 1) / 2) return false;
    entry.keptWithoutToken = true;
    return true;
}

void ServerRuntime::updateClient(std::uint64_t id, const std::function<void(ConnectedClient&)>& update) {
    std::lock_guard lock(mutex_);
    auto it = connections_.find(id);
    if (it != connections_.end()) update(it->second.info);
}

}  // namespace AutomationHTTP
