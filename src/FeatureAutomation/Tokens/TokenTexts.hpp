#pragma once

// The words of the token screens: what a token failure means to the user, the expiry choices of the
// creation sheet, the scope descriptions and the preset titles.

#include <array>
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "AutomationHTTP/Tokens.hpp"

namespace FeatureAutomation {

// "Choose at least one permission.", "This token is revoked.", …; another failure's own text.
std::string tokenErrorText(const std::exception& error);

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
std::string_view presetTitle(std::string_view presetID);

}  // namespace FeatureAutomation
