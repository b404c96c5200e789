#pragma once

// Which base addresses a provider may be pointed at: https everywhere; plain HTTP only when the user
// allowed it and only for hosts on the local network; never credentials inside the URL.

#include <string>
#include <string_view>

struct sockaddr;

namespace HalyxCore::EndpointPolicy {

// The trimmed address when acceptable. Throws HalyxError::invalidRequest or HalyxError::insecureEndpoint.
std::string validate(std::string_view text, bool allowInsecure);

// localhost, *.local, ::1 and the private, loopback, link-local and shared IPv4 ranges written as four
// plain decimal numbers (a piece with a leading zero is refused: it would be read as octal).
bool isLocalHost(std::string_view host);

// Whether a connected-to address is on this machine or the local network: the IPv4 ranges of
// isLocalHost, ::1, and those IPv4 ranges mapped into IPv6. The check plain HTTP passes at connect time,
// whatever name the host resolved from.
bool isLocalAddress(const struct sockaddr* address);

}  // namespace HalyxCore::EndpointPolicy
