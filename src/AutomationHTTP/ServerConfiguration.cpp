/*
 * Decides which loopback addresses a configuration may listen on, and whether its origins and
 * limits are acceptable. validate() calls bindHosts() only for its exception, then tests the
 * origins and last the limits, throwing at the first failure. None of these checks changes the
 * configuration.
 */
#include "AutomationHTTP/ServerConfiguration.hpp"

#include <algorithm>

namespace AutomationHTTP {

std::vector<std::string> ServerConfiguration::bindHosts() const {
    auto h = asciiLower(host);
    if (h == "127.0.0.1" || h == "localhost") {
        if (alsoBindIPv6Loopback) return {"127.0.0.1", "::1"};
        return {"127.0.0.1"};
    }
    if (h == "::1" || h == "[::1]") return {"::1"};
    throw ServerError(ServerError::Kind::nonLoopbackHost, host);
}

bool ServerConfiguration::isValidOrigin(const std::string& origin) {
    // Capitals are refused, not folded.
    if (asciiLower(origin) != origin) return false;
    std::string_view rest = origin;
    std::string_view scheme;
    if (rest.starts_with("http://")) {
        scheme = "http";
    } else if (rest.starts_with("https://")) {
        scheme = "https";
    } else {
        return false;
    }
    rest.remove_prefix(scheme.size() + 3);
    // Scheme, host and an optional port only: no user, path, query or fragment.
    if (rest.empty() || rest.find_first_of("/?#@") != std::string_view::npos) return false;
    std::string_view hostPart = rest;
    // Colons inside brackets belong to the address, so the port is sought only after "]":
    // "[::1]:8080" splits into "[::1]" and ":8080".
    if (rest.front() == '[') {
        auto close = rest.find(']');
        if (close == std::string_view::npos) return false;
        hostPart = rest.substr(0, close + 1);
        auto after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':' || after.size() == 1) return false;
            if (!std::all_of(after.begin() + 1, after.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
        }
    } else {
        auto colon = rest.find(':');
        if (colon != std::string_view::npos) {
            hostPart = rest.substr(0, colon);
            auto port = rest.substr(colon + 1);
            if (port.empty() || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                return false;
            }
        }
    }
    if (hostPart.empty()) return false;
    return std::all_of(hostPart.begin(), hostPart.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    });
}

void ServerConfiguration::validate() const {
    bindHosts();  // a host that is not loopback is refused here, before anything is bound
    for (const auto& o : allowedOrigins) {
        if (!isValidOrigin(o)) throw ServerError(ServerError::Kind::invalidAllowedOrigin, o);
    }
    // Zero is allowed for slotWait and maxWaitingConnections: a connection that finds no slot is
    // then refused without waiting.
    if (maxConnections <= 0 || limits.maxHeaderBytes < 256 || limits.maxBodyBytes < 0 || maxInFlightHandlers <= 0 ||
        maxWaitingConnections < 0 || maxUnsentConnections < 1 || slotWait < Duration::zero()) {
        throw ServerError(ServerError::Kind::invalidConfiguration, "limits out of range");
    }
}

}  // namespace AutomationHTTP
