#pragma once
// One loopback HTTP server: its settings, route table, token manager, audit log and lifecycle. Start checks
// the settings (a host that is not loopback is refused), binds 127.0.0.1 (and ::1 when asked), builds the
// per-start core (fresh rate buckets and failure records) and serves; stop and the kill switch close every
// connection at once without answers and cancel the work in progress.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "AutomationHTTP/AuditLog.hpp"
#include "AutomationHTTP/Detail/Channel.hpp"
#include "AutomationHTTP/Router.hpp"
#include "AutomationHTTP/ServerConfiguration.hpp"
#include "AutomationHTTP/ServerRuntime.hpp"
#include "AutomationHTTP/Tokens.hpp"

namespace AutomationHTTP {

class AutomationServer {
  public:
    // Without an audit log, one in memory only. Connection ids come from `ids` when given (shared with the
    // servers this one takes over from), else from a sequence of its own that starts at 1.
    AutomationServer(ServerConfiguration configuration, Router router, std::shared_ptr<TokenManager> tokens,
                     std::shared_ptr<AuditLog> audit = nullptr, std::shared_ptr<ConnectionIDs> ids = nullptr);
    ~AutomationServer();
    AutomationServer(const AutomationServer&) = delete;
    AutomationServer& operator=(const AutomationServer&) = delete;

    // The port served; the same port when already running. Throws ServerError and reports failed.
    std::uint16_t start();
    // Drops everything, flushes the token manager (a failure is ignored) and closes the audit log.
    void stop();
    // Drops everything at once, from any thread, even while another operation is under way; does not
    // flush tokens or close the audit log.
    void killSwitch();
    std::uint16_t restart();
    // Validates first (a bad configuration changes nothing); restarts a running server and answers its port.
    std::optional<std::uint16_t> apply(ServerConfiguration configuration);
    std::optional<std::uint16_t> setPort(std::uint16_t port);
    // Takes effect at the next start.
    void setRouter(Router router);

    ServerState state() const;
    ServerConfiguration configuration() const;
    std::vector<ConnectedClient> connectedClients() const;
    // The current state at once, then every change; keeps the newest 32.
    Detail::Stream<ServerState> stateUpdates();
    const std::shared_ptr<AuditLog>& audit() const noexcept { return audit_; }
    const std::shared_ptr<TokenManager>& tokens() const noexcept { return tokens_; }

  private:
    void setState(ServerState state);
    void shutdown();
    std::uint16_t startLocked();

    mutable std::mutex operation_;  // one lifecycle operation at a time
    mutable std::mutex stateLock_;
    ServerConfiguration configuration_;
    Router router_;
    std::shared_ptr<TokenManager> tokens_;
    std::shared_ptr<AuditLog> audit_;
    ServerState state_;
    std::vector<std::weak_ptr<Detail::Channel<ServerState>>> observers_;
    ServerRuntime runtime_;
};

}  // namespace AutomationHTTP
