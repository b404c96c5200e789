#pragma once
// The settings of one loopback server, their checks, and the records the server keeps of its state and
// its connected clients.

#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "AutomationHTTP/HTTPParser.hpp"
#include "AutomationHTTP/RateLimiter.hpp"
#include "AutomationHTTP/Time.hpp"

namespace AutomationHTTP {

struct ServerError : std::runtime_error {
    enum class Kind { nonLoopbackHost, invalidAllowedOrigin, invalidConfiguration, portInUse, listenerFailed, cancelled };
    Kind kind;
    std::string payload;  // the host, the origin, the message or the port, as the case carries
    ServerError(Kind k, std::string p) : std::runtime_error(p), kind(k), payload(std::move(p)) {}
};

struct ServerConfiguration {
    std::string host = "127.0.0.1";
    std::uint16_t port = 47821;
    bool alsoBindIPv6Loopback = false;
    HTTPLimits limits;
    Duration headerTimeout = std::chrono::seconds(5);
    Duration bodyTimeout = std::chrono::seconds(30);
    Duration idleTimeout = std::chrono::seconds(15);
    Duration requestTimeout = std::chrono::seconds(30);
    Duration writeTimeout = std::chrono::seconds(30);
    Duration lingerTimeout = std::chrono::seconds(1);
    std::int64_t maxConnections = 64;
    // A connection gets a slot only once its first request head is whole: until then the listener reads
    // it, and at most maxUnsentConnections such connections are kept (beyond it the oldest one that sent
    // nothing is closed first). A connection whose head is whole and that finds every slot taken waits up
    // to slotWait for one before it is refused with 503 "too_many_connections"; at most
    // maxWaitingConnections wait at once (the next is refused at once).
    std::int64_t maxUnsentConnections = 256;
    Duration slotWait = std::chrono::seconds(1);
    std::int64_t maxWaitingConnections = 256;
    std::int64_t maxRequestsPerConnection = 1000;
    // Handlers still running, including those whose request already timed out; above it new requests get
    // 503 "server_busy", so abandoned work cannot pile up without bound.
    std::int64_t maxInFlightHandlers = 64;
    // Busy refusals still draining at once; beyond it a refused connection is closed without lingering.
    std::int64_t maxDrainingRefusals = 16;
    std::set<std::string> allowedOrigins;
    // Shared by every request without a valid token; each valid token has a bucket of its own.
    std::optional<RateLimit> globalRateLimit = RateLimit(400, 200.0);
    std::optional<RateLimit> perTokenRateLimit = RateLimit(200, 100.0);
    AuthDamping authDamping;
    std::string realm = "Zelk Vedur";

    // Throws ServerError: a host that is not a loopback form, an invalid origin, limits out of range.
    void validate() const;
    // "127.0.0.1" (and "::1" with the flag) for 127.0.0.1 or localhost; "::1" for ::1 or [::1].
    std::vector<std::string> bindHosts() const;
    static bool isValidOrigin(const std::string& origin);
};

struct ConnectedClient {
    std::uint64_t id = 0;
    std::string peer;
    Timestamp connectedAt;
    std::int64_t requestCount = 0;
    std::optional<std::string> tokenID;
    std::optional<std::string> clientName;
    std::optional<std::string> lastRoute;
    Timestamp lastActivityAt;
    bool isStreaming = false;
    friend bool operator==(const ConnectedClient&, const ConnectedClient&) = default;
};

struct ServerState {
    enum class Kind { stopped, starting, running, failed };
    Kind kind = Kind::stopped;
    std::uint16_t port = 0;          // running
    std::optional<ServerError> error;  // failed
    bool isRunning() const { return kind == Kind::running; }
};

}  // namespace AutomationHTTP
