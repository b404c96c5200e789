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
#include <cstring>
#include <system_error>

#include "AutomationHTTP/Connection.hpp"

namespace AutomationHTTP {

ServerRuntime::ServerRuntime() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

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
            for (int l : listeners_) fds.push_back({l, POLLIN, 0});
        }
        std::size_t listenerCount = fds.size();
        fds.push_back({wake_, POLLIN, 0});
        for (auto& r : refusals_) fds.push_back({r.fd, POLLIN, 0});
        // Waiting connections are looked at often: a slot also comes free when an unfinished head or an
        // idle connection has waited long enough to be closed, which no wake-up announces.
        int timeout = !waiting_.empty() ? 10 : refusals_.empty() ? -1 : 50;
        ::poll(fds.data(), fds.size(), timeout);
        // Drained before stopping_ is read: dropAll sets the flag before it signals, so a signal taken
        // here is always followed by seeing the flag.
        std::uint64_t drained;
        while (::read(wake_, &drained, sizeof drained) > 0) {
        }
        if (stopping_) break;
        reapFinished();
        admitWaiting();  // those that waited first get the slots that came free first
        for (std::size_t i = 0; i < listenerCount; ++i) {
            if (fds[i].revents & POLLIN) acceptOne(fds[i].fd);
        }
        admitWaiting();  // those just accepted, when room was made for them meanwhile
        serviceRefusals(false);
    }
    for (auto& w : waiting_) ::close(w.fd);  // a stop answers nobody
    waiting_.clear();
    serviceRefusals(true);
}

void ServerRuntime::acceptOne(int listener) {
    for (;;) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;  // EAGAIN, or a connection that went away meanwhile
        if (!isLoopback(peer)) {
            ::close(fd);
            continue;
        }
        std::unique_lock lock(mutex_);
        auto core = core_;
        if (!core) {
            ::close(fd);
            continue;
        }
        // Nobody passes those already waiting for a slot.
        if (waiting_.empty() && makeRoom(*core)) {
            admit(fd, peer, core);
            continue;
        }
        lock.unlock();
        if (static_cast<std::int64_t>(waiting_.size()) < core->configuration.maxWaitingConnections &&
            core->configuration.slotWait > Duration::zero()) {
            waiting_.push_back({fd, peer, MonoClock::now()});
        } else {
            refuse(fd);
        }
    }
}

void ServerRuntime::admitWaiting() {
    if (waiting_.empty()) return;
    std::vector<int> refused;
    {
        std::lock_guard lock(mutex_);
        auto core = core_;
        while (!waiting_.empty() && core && makeRoom(*core)) {
            auto next = waiting_.front();
            waiting_.pop_front();
            admit(next.fd, next.peer, core);
        }
        auto wait = core ? core->configuration.slotWait : Duration::zero();
        auto now = MonoClock::now();
        while (!waiting_.empty() && now - waiting_.front().since >= wait) {
            refused.push_back(waiting_.front().fd);
            waiting_.pop_front();
        }
    }
    for (int fd : refused) refuse(fd);
}

bool ServerRuntime::admit(int fd, const sockaddr_storage& peer, const std::shared_ptr<const ServerCore>& core) {
    auto id = nextID_++;
    auto& entry = connections_[id];
    entry.io = std::make_shared<SocketIO>(fd, core->configuration.writeTimeout, describe(peer));
    auto now = wallNow();
    entry.info = ConnectedClient{id, entry.io->peer(), now, 0, std::nullopt, std::nullopt, std::nullopt, now, false};
    try {
        entry.thread = Platform::Thread({"zelk-http-conn"}, [this, id, core, io = entry.io, token = entry.cancelled,
                                                             phase = entry.phase] {
            try {
                ConnectionHandler(core, *io, id, token, phase).run();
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

bool ServerRuntime::makeRoom(const ServerCore& core) {
    return countedConnections() < core.configuration.maxConnections || evictOldestPending() || evictLongestIdle();
}

bool ServerRuntime::evictOldestPending() {
    Entry* oldest = nullptr;
    for (auto& [id, e] : connections_) {
        if (e.evicted || !e.phase->isSlow()) continue;
        if (!oldest || e.phase->since() < oldest->phase->since()) oldest = &e;
    }
    // The connection may finish its head at this very moment; then it is being served and stays.
    if (!oldest || !oldest->phase->evict()) return false;
    oldest->evicted = true;
    oldest->cancelled.cancel();
    oldest->io->forceCancel();
    return true;
}

bool ServerRuntime::evictLongestIdle() {
    // Idle connections without a valid token go first, then those idle longest.
    std::vector<Entry*> idle;
    for (auto& [id, e] : connections_) {
        if (!e.evicted && e.phase->isLongIdle()) idle.push_back(&e);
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

void ServerRuntime::refuse(int fd) {
    // Answered here, on the listener's thread, without waiting: the answer fits the socket's send buffer,
    // and a connection flood must not start a thread (or a task) per refused connection.
    std::shared_ptr<const ServerCore> core;
    {
        std::lock_guard lock(mutex_);
        core = core_;
    }
    if (core) {
        auto trace = ConnectionHandler::Trace::fresh();
        std::int64_t status = 0;
        auto bytes = ConnectionHandler::busyAnswer(*core, trace, status);
        auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        core->audit->record(AuditEntry{wallNow(), trace.requestID, std::nullopt, std::nullopt, "-", std::nullopt, status,
                                       "too_many_connections", toMilliseconds(MonoClock::now() - trace.started), 0,
                                       sent > 0 ? static_cast<std::int64_t>(sent) : 0});
    }
    ::shutdown(fd, SHUT_WR);
    auto cap = core ? core->configuration.maxDrainingRefusals : 0;
    if (static_cast<std::int64_t>(refusals_.size()) < cap) {
        refusals_.push_back({fd, MonoClock::now() + std::chrono::milliseconds(200)});
    } else {
        // What already came (a connection that waited for a slot has usually sent its request) is read
        // away first: closing over unread bytes would reset the connection and could take the answer with it.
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

bool ServerRuntime::mayStayWithoutToken(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto it = connections_.find(id);
    if (it == connections_.end() || !core_) return false;
    auto& entry = it->second;
    if (entry.info.tokenID || entry.keptWithoutToken) return true;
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
