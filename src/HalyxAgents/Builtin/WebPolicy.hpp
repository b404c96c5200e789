#pragma once

// Which addresses the web fetch tool may download: public https URLs on the default port (or listed
// ports), without credentials, never the machine itself, local-network names, private or special
// address ranges, or numeric hosts in any form but a plain dotted quad. URLs are read with libcurl's
// parser, the same one that later makes the request, so the policy and the request see one host.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace HalyxAgents {

// The parts of an absolute URL, as libcurl's URL parser reads them.
struct WebURL {
    std::string text;  // the whole URL as the parser writes it back
    std::string scheme;
    bool hasCredentials = false;
    std::string host;  // as written (IPv6 literals in brackets); empty when there is none
    std::optional<long> port;

    // Nothing when the text does not parse as an absolute URL.
    static std::optional<WebURL> parse(std::string_view text);
    // A reference (absolute or relative) resolved against this URL.
    std::optional<WebURL> resolve(std::string_view reference) const;
};

struct WebHostPolicy {
    std::set<int> allowedPorts;

    std::optional<std::string> refusal(const WebURL& url) const;
    static std::optional<std::string> normalisedHost(const WebURL& url);
    // An IPv4 or IPv6 address (a zone suffix allowed); anything that is neither is blocked.
    static bool isBlockedAddress(std::string_view address);
    static bool blockedV4(std::uint32_t address);
    friend bool operator==(const WebHostPolicy&, const WebHostPolicy&) = default;
};

inline constexpr std::string_view privateAddressRefusal = "Private, loopback and link-local addresses cannot be fetched.";

nlohmann::json toJSON(const WebHostPolicy& p);
WebHostPolicy decodeWebHostPolicy(const nlohmann::json& j);

}  // namespace HalyxAgents
