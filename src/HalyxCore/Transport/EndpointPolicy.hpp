#pragma once

// Which base addresses a provider may be pointed at: https everywhere; plain HTTP only when the user
// allowed it and only for hosts on the local network; never credentials inside the URL.

#include <string>
#include <string_view>

namespace HalyxCore::EndpointPolicy {

// The trimmed address when acceptable. Throws HalyxError::invalidRequest or HalyxError::insecureEndpoint.
std::string validate(std::string_view text, bool allowInsecure);

// localhost, *.local, ::1 and the private, loopback, link-local and shared IPv4 ranges.
bool isLocalHost(std::string_view host);

}  // namespace HalyxCore::EndpointPolicy
