/*
 * Splits typed text at its last exclamation mark into a sheet name and a range, and leaves the
 * reading of the range to RangeRef::fromA1.
 */
#include "RangeText.hpp"

namespace CLI {
namespace {

bool isSpace(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<RangeText> readRangeText(std::string_view input) {
    std::string_view text = trimmed(input);
    if (text.empty()) return std::nullopt;
    RangeText result;
    std::string_view rest = text;
    // Searching from the end lets a sheet name hold the mark itself: 'A!B'!C3 gives the sheet A!B
    // and the range C3.
    if (auto bang = text.rfind('!'); bang != std::string_view::npos) {
        std::string_view sheet = text.substr(0, bang);
        rest = text.substr(bang + 1);
        std::string name;
        if (sheet.size() >= 2 && sheet.front() == '\'' && sheet.back() == '\'') {
            std::string_view inner = sheet.substr(1, sheet.size() - 2);
            for (std::size_t i = 0; i < inner.size(); ++i) {
                name.push_back(inner[i]);
                // Skips the second quote of a doubled pair, so 'It''s' becomes It's.
                if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
            }
        } else {
            name = std::string(sheet);
        }
        if (name.empty()) return std::nullopt;
        result.sheet = std::move(name);
    }
    // Data! means the whole sheet Data, whereas !A1 was refused above for its empty name.
    if (rest.empty() || rest == "*") return result;
    auto range = DiduzCore::RangeRef::fromA1(rest);
    if (!range) return std::nullopt;
    result.range = *range;
    return result;
}

}  // namespace CLI
