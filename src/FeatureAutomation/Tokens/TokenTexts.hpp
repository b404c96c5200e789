#pragma once

// The words of the token screens: what a token failure means to the user, the expiry choices of the
// creation sheet, the scope descriptions and the preset titles.

#include <array>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AutomationHTTP/Tokens.hpp"

namespace FeatureAutomation {

// "Choose at least one permission.", "This token is revoked.", …; another failure's own text.
std::string tokenErrorText(const std::exception& error);

// Runs a token operation; nothing when it worked, otherwise "<failed> " and the failure's text. A token the
// user meant to revoke must never pass for revoked when the revocation failed.
std::optional<std::string> tokenProblem(const std::function<void()>& operation, const std::string& failed);

struct TokenExpiry {
    enum class Choice : std::uint8_t { never, day, week, month, quarter, custom };
    Choice choice;
    std::string_view rawValue;
    std::string_view title;
    std::chrono::seconds lifetime;  // zero for never and custom
};
const std::array<TokenExpiry, 6>& tokenExpiries();
// None for never; now plus the lifetime; the custom date unchanged.
std::optional<AutomationHTTP::Timestamp> expiryDate(TokenExpiry::Choice choice, AutomationHTTP::Timestamp custom,
                                                    AutomationHTTP::Timestamp now = AutomationHTTP::wallNow());

std::string_view scopeDescription(AutomationHTTP::TokenScope scope);
// The scopes of a set as the token screens list them: workbook:read first, admin:manage last, in the
// order of the creation sheet's permission rows.
std::vector<std::string> displayedScopes(const std::set<AutomationHTTP::TokenScope>& scopes);
std::string_view presetTitle(std::string_view presetID);

}  // namespace FeatureAutomation

namespace FeatureAutomation {

// The port field of the API settings: the whole text a decimal number up to 65535, optionally after one
// plus sign, nothing else (no spaces, no separators); nothing otherwise.
std::optional<std::uint16_t> readPort(std::string_view text);
// A port the settings accept: 1024 to 65535.
bool isAcceptedPort(std::string_view text);
inline constexpr const char* portRule = "The port is a number between 1024 and 65535.";
inline constexpr const char* originRule =
    "An origin looks like http://localhost:5173 or https://app.example.com \u2014 a scheme and a host, nothing after.";

}  // namespace FeatureAutomation
