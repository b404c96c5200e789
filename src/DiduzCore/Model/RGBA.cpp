/*
 * Converts packed colours to and from hexadecimal text and JSON. Eight-digit text carries alpha
 * first, while the packed field and the JSON number carry it last, so the parser has to move that
 * byte.
 */
#include "DiduzCore/Model/RGBA.hpp"

#include <charconv>

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"

namespace DiduzCore {

std::optional<RGBA> RGBA::fromHexString(std::string_view text) {
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    if (text.size() != 6 && text.size() != 8) return std::nullopt;
    for (char ch : text) {
        bool hexDigit = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
        if (!hexDigit) return std::nullopt;
    }
    std::uint32_t value = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
    // Six digits leave the top byte zero, so the shift loses nothing: "FF8000" gives 0xFF8000FF.
    if (text.size() == 6) return RGBA((value << 8) | 0xFFu);
    // A rotation by eight bits brings the leading alpha round to the low byte: "80FF0000" gives
    // 0xFF000080.
    return RGBA((value << 8) | (value >> 24));
}

std::string RGBA::hexString() const {
    static const char* digits = "0123456789ABCDEF";
    std::string out(6, '0');
    std::uint32_t v = rgba >> 8;
    // Filling from the right over a fixed width keeps leading zeros, so pure blue gives "0000FF".
    for (int i = 5; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = digits[v & 0xF];
        v >>= 4;
    }
    return out;
}

namespace {
// One body serves both JSON types, so their accepted range cannot drift apart.
template <class J>
void rgbaFromJson(const J& j, RGBA& c) {
    c = RGBA(static_cast<std::uint32_t>(
        Platform::Json::getInteger(Platform::Json::member(j, "rgba"), 0, 0xFFFFFFFFLL)));
}
}  // namespace

void to_json(nlohmann::json& j, const RGBA& c) {
    j = nlohmann::json{{"rgba", c.rgba}};
}
void from_json(const nlohmann::json& j, RGBA& c) {
    rgbaFromJson(j, c);
}
void to_json(nlohmann::ordered_json& j, const RGBA& c) {
    j = nlohmann::ordered_json::object();
    j["rgba"] = c.rgba;
}
void from_json(const nlohmann::ordered_json& j, RGBA& c) {
    rgbaFromJson(j, c);
}

}  // namespace DiduzCore
