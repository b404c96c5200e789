/*
 * Builds the page's finished English texts: filled sentences, grouped numbers, dollar amounts and
 * context sizes. Sentences with placeholders go through fill, and numbers are turned into text
 * before they are inserted.
 */
#include "AIModelsUI/Detail/ProviderSettingsTexts.hpp"

#include <cmath>

#include <fmt/format.h>

namespace AIModelsUI::Detail {

std::string text(std::string_view english) { return std::string(english); }

// Both placeholder forms take the next argument, from left to right. Surplus arguments are
// ignored, and placeholders without one stay as written. Inserted text is not scanned again, so a
// file name containing "%@" is safe from substitution.
std::string fill(std::string_view english, std::initializer_list<std::string_view> arguments) {
    const std::string pattern = text(english);
    std::string out;
    auto next = arguments.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == '@' || pattern[i + 1] == 'd') &&
            next != arguments.end()) {
            out += *next++;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

namespace {

// Expects digits only, since a sign would be counted as one. "1234567" gets commas before
// positions 1 and 4: "1,234,567".
std::string groupDigits(std::string_view digits) {
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

}  // namespace

std::string grouped(std::int64_t value) {
    // Negating as unsigned also works for the smallest 64-bit value, whose positive counterpart
    // does not fit the signed type.
    const auto magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    return (value < 0 ? "-" : "") + groupDigits(std::to_string(magnitude));
}

std::string usd(double amount) {
    // Infinity and NaN format without a decimal point, which the split below relies on.
    if (!std::isfinite(amount)) return "\u2014";
    const double magnitude = std::fabs(amount);
    // Two decimals would show 0.0042 as "$0.00"; four give "$0.0042".
    const bool small = magnitude > 0 && magnitude < 0.01;
    const std::string number = fmt::format("{:.{}f}", magnitude, small ? 4 : 2);
    const auto point = number.find('.');
    return std::string(amount < 0 ? "-" : "") + "$" + groupDigits(std::string_view(number).substr(0, point)) +
           number.substr(point);
}

std::string contextText(const std::optional<std::int64_t>& tokens) {
    if (!tokens) return text("Context unknown");
    return fill("%@ context", {grouped(*tokens)});
}

std::string unreadableFileMessage(const std::string& fileName) {
    return fill("The settings file “%@” could not be read. It was kept as “%@.corrupt”, and the defaults are in use "
                "until you change a setting.",
                {fileName, fileName});
}

void announceModelsChanged() {}

}  // namespace AIModelsUI::Detail
