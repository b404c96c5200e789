/*
 * Runs one server's lifecycle under two locks. operation_ admits one start, stop, restart or
 * settings change at a time, while stateLock_ covers just state_ and its observers, so state()
 * answers even during a long start. Where both are held, operation_ is taken first. Each start
 * that gets past its checks builds a new ServerCore from the stored settings and router and hands
 * it to runtime_, so a changed setting reaches requests only through another start.
 */
#include "AutomationHTTP/AutomationServer.hpp"

namespace AutomationHTTP {

AutomationServer::AutomationServer(ServerConfiguration configuration, Router router,
                                   std::shared_ptr<TokenManager> tokens, std::shared_ptr<AuditLog> audit,
                                   std::shared_ptr<ConnectionIDs> ids)
    : configuration_(std::move(configuration)),
      router_(std::move(router)),
      tokens_(std::move(tokens)),
      audit_(audit ? std::move(audit) : std::make_shared<AuditLog>()),
      runtime_(std::move(ids)) {}

AutomationServer::~AutomationServer() { runtime_.dropAll(); }

// Observers hear of a change in kind or port only: stopping a stopped server stores the state
// again but pushes nothing. Pushing under stateLock_ gives every observer the changes in the order
// they were stored.
void AutomationServer::setState(ServerState state) {
    std::lock_guard lock(stateLock_);
    bool same = state.kind == state_.kind && state.port == state_.port;
    state_ = std::move(state);
    if (same) return;
    // One pass both delivers the state and drops observers whose stream is gone, since only weak
    // references are kept.
    std::erase_if(observers_, [&](auto& weak) {
        auto channel = weak.lock();
        if (!channel) return true;
        channel->push(state_);
        return false;
    });
}

ServerState AutomationServer::state() const {
    std::lock_guard lock(stateLock_);
    return state_;
}

ServerConfiguration AutomationServer::configuration() const {
    std::lock_guard lock(operation_);
    return configuration_;
}

std::vector<ConnectedClient> AutomationServer::connectedClients() const { return runtime_.clients(); }

Detail::Stream<ServerState> AutomationServer::stateUpdates() {
    auto channel = std::make_shared<Detail::Channel<ServerState>>(32);
    // The first push and the registration share one lock hold, so no change can slip between them
    // or arrive ahead of the current state.
    std::lock_guard lock(stateLock_);
    channel->push(state_);
    observers_.push_back(channel);
    return channel;
}

std::uint16_t AutomationServer::start() {
    std::lock_guard lock(operation_);
    return startLocked();
}

// The caller holds operation_, which is not recursive: restart() and apply() come here because
// calling start() would deadlock.
std::uint16_t AutomationServer::startLocked() {
    if (auto s = state(); s.isRunning()) return s.port;
    setState({ServerState::Kind::starting, 0, std::nullopt});
    auto config = configuration_;
    try {
        config.validate();
        auto hosts = config.bindHosts();
        std::uint16_t port = config.port;
        std::vector<std::string> bound;
        for (const auto& h : hosts) {
            port = runtime_.openListener(h, port);  // with port 0, ::1 takes the port chosen for 127.0.0.1
            bound.push_back(h);
        }
        auto core = std::make_shared<ServerCore>();
        core->configuration = config;
        core->router = router_;
        core->tokens = tokens_;
        core->audit = audit_;
        core->limiter = std::make_shared<RateLimiter>(config.globalRateLimit, config.perTokenRateLimit);
        core->damper = std::make_shared<AuthFailureDamper>(config.authDamping);
        core->allowedHosts.insert("localhost:" + std::to_string(port));
        for (const auto& h : bound) {
            core->allowedHosts.insert(h.find(':') != std::string::npos ? "[" + h + "]:" + std::to_string(port)
                                                                       : h + ":" + std::to_string(port));
        }
        core->runtime = &runtime_;
        core->handlers = std::make_shared<Detail::HandlerWatch>(config.maxInFlightHandlers);
        runtime_.activate(std::move(core));
        setState({ServerState::Kind::running, port, std::nullopt});
        return port;
    } catch (const ServerError& e) {
        runtime_.dropAll();  // closes any listener already opened
        setState({ServerState::Kind::failed, 0, e});
        throw;
    }
}

// The caller holds operation_. The audit log closes last, after connections are dropped, because
// an entry recorded later would open its file again.
void AutomationServer::shutdown() {
    runtime_.dropAll();
    setState({ServerState::Kind::stopped, 0, std::nullopt});
    try {
        if (tokens_) tokens_->flush();
    } catch (const std::exception&) {
        // A failed flush only loses last-use times; the next save writes them.
    }
    audit_->close();
}

void AutomationServer::stop() {
    std::lock_guard lock(operation_);
    shutdown();
}

void AutomationServer::killSwitch() {
    // Done before taking operation_, so connections drop without waiting for a start or stop that
    // holds it.
    runtime_.dropAll();
    std::lock_guard lock(operation_);
    runtime_.dropAll();  // a start that was under way may have activated meanwhile
    setState({ServerState::Kind::stopped, 0, std::nullopt});
}

std::uint16_t AutomationServer::restart() {
    std::lock_guard lock(operation_);
    shutdown();
    return startLocked();
}

std::optional<std::uint16_t> AutomationServer::apply(ServerConfiguration configuration) {
    std::lock_guard lock(operation_);
    configuration.validate();
    configuration_ = std::move(configuration);
    // A stopped or failed server just keeps the new settings for its next start. Past this point
    // the old listener goes first, so if the new start throws, the server stays down with the new
    // settings stored.
    if (!state().isRunning()) return std::nullopt;
    shutdown();
    return startLocked();
}

std::optional<std::uint16_t> AutomationServer::setPort(std::uint16_t port) {
    ServerConfiguration next;
    {
        // The inner scope releases operation_ before apply() locks it again.
        std::lock_guard lock(operation_);
        next = configuration_;
    }
    next.port = port;
    return apply(std::move(next));
}

void AutomationServer::setRouter(Router router) {
    std::lock_guard lock(operation_);
    router_ = std::move(router);
}

}  // namespace AutomationHTTP
