/*
 * Turns query items into a checked limit and cursor, and converts offsets to cursors and back.
 * parse tests only the cursor's length; its content is decoded when PageRequest::offset is called,
 * so a malformed one is refused there.
 */
#include "AutomationHTTP/Pagination.hpp"

#include <algorithm>
#include <charconv>

#include "Platform/Base64.hpp"

namespace AutomationHTTP {

namespace {

// The whole text must be a number. from_chars takes a minus but no plus, so a permitted plus is
// stripped first.
std::optional<std::int64_t> parseInteger(std::string_view text, bool allowSign) {
    if (allowSign && !text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    if (!allowSign && text.front() == '-') return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;  // out of range too
    return value;
}

}  // namespace

std::int64_t PageRequest::offset() const {
    if (!cursor) return 0;
    auto o = Pagination::offset(*cursor);
    if (!o) throw APIError::badRequest("Invalid cursor", "invalid_cursor");
    return *o;
}

PageRequest Pagination::parse(const QueryItems& query, std::int64_t defaultLimit, std::int64_t maxLimit) {
    PageRequest r;
    if (auto limit = query["limit"]) {
        auto value = parseInteger(*limit, true);
        if (!value || *value <= 0) throw APIError::badRequest("'limit' must be a positive integer", "invalid_limit");
        // A limit above the maximum is lowered, not refused: 500 with a maximum of 100 gives 100.
        r.limit = std::min(*value, maxLimit);
    } else {
        r.limit = std::min(defaultLimit, maxLimit);
    }
    if (auto cursor = query["cursor"]) {
        if (cursor->empty() || cursor->size() > 512) throw APIError::badRequest("Invalid cursor", "invalid_cursor");
        r.cursor = *cursor;
    }
    return r;
}

// Offset 20 is "o:20", in Base64 "bzoyMA==", and leaves as "bzoyMA".
std::string Pagination::cursor(std::int64_t offset) {
    auto text = Platform::base64Encode("o:" + std::to_string(offset));
    for (auto& c : text) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    std::erase(text, '=');
    return text;
}

// Reverses cursor: the six characters of "bzoyMA" are padded to eight before decoding. At least
// one digit must follow the prefix, and a sign is refused.
std::optional<std::int64_t> Pagination::offset(std::string_view cursor) {
    std::string text(cursor);
    for (auto& c : text) {
        if (c == '-') c = '+';
        else if (c == '_') c = '/';
    }
    while (text.size() % 4 != 0) text.push_back('=');
    auto decoded = Platform::base64Decode(text);
    if (!decoded || decoded->size() < 3 || decoded->substr(0, 2) != "o:") return std::nullopt;
    auto value = parseInteger(std::string_view(*decoded).substr(2), false);
    if (!value || *value < 0) return std::nullopt;
    return value;
}

}  // namespace AutomationHTTP
