#pragma once

// Whether a cell's link may be opened: an internal jump, an address opened at once, one that needs the
// user's confirmation (with the reasons found), or one refused (with its reason). Only web and mail
// links ever leave the program; hidden characters, other schemes and user names in front of the host
// are refused; local, numeric, look-alike, unusual-port and mismatched-text addresses are confirmed
// first. Pure functions; any thread. URLs are parsed by libcurl's URL API.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace DiduzUI {

namespace HyperlinkPolicy {

enum class Reason : std::uint8_t { malformed, scheme, userinfo, localHost, ipAddress, punycode, port, textMismatch, mailExtras };
std::string_view toString(Reason r);
std::optional<Reason> reasonFromString(std::string_view raw);
// The localised description shown to the user.
std::string describe(Reason r);

struct GoTo {
    std::string reference;
    friend bool operator==(const GoTo&, const GoTo&) = default;
};
struct Open {
    std::string url;
    friend bool operator==(const Open&, const Open&) = default;
};
struct Confirm {
    std::string url, shown;
    std::vector<Reason> reasons;
    friend bool operator==(const Confirm&, const Confirm&) = default;
};
struct Refuse {
    Reason reason;
    friend bool operator==(const Refuse&, const Refuse&) = default;
};
using Decision = std::variant<GoTo, Open, Confirm, Refuse>;

Decision decide(std::string_view target, std::optional<std::string_view> cellText);
bool isIPLiteral(std::string_view host);
std::optional<std::string> hostMentioned(std::string_view text);

}  // namespace HyperlinkPolicy

}  // namespace DiduzUI
