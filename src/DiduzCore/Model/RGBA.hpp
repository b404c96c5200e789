#pragma once

// A colour packed into one unsigned 32-bit field laid out 0xRRGGBBAA.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace DiduzCore {

struct RGBA {
    std::uint32_t rgba = 0x000000FF;

    constexpr RGBA() = default;
    constexpr explicit RGBA(std::uint32_t rgba) : rgba(rgba) {}
    constexpr RGBA(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
        : rgba((std::uint32_t{r} << 24) | (std::uint32_t{g} << 16) | (std::uint32_t{b} << 8) |
               std::uint32_t{a}) {}
    // From 0xRRGGBB; always opaque.
    static constexpr RGBA hex(std::uint32_t rrggbb) { return RGBA((rrggbb << 8) | 0xFFu); }
    // "RRGGBB" (opaque) or "AARRGGBB", optionally after "#"; nothing for any other text.
    static std::optional<RGBA> fromHexString(std::string_view text);

    constexpr std::uint8_t r() const { return static_cast<std::uint8_t>(rgba >> 24); }
    constexpr std::uint8_t g() const { return static_cast<std::uint8_t>(rgba >> 16); }
    constexpr std::uint8_t b() const { return static_cast<std::uint8_t>(rgba >> 8); }
    constexpr std::uint8_t a() const { return static_cast<std::uint8_t>(rgba); }
    // Six upper-case hexadecimal digits RRGGBB; no "#", no alpha.
    std::string hexString() const;

    static const RGBA black;
    static const RGBA white;

    friend constexpr bool operator==(const RGBA&, const RGBA&) = default;
    std::size_t hash() const { return std::hash<std::uint32_t>{}(rgba); }
};

inline constexpr RGBA RGBA::black{0x000000FFu};
inline constexpr RGBA RGBA::white{0xFFFFFFFFu};

// JSON form: {"rgba": <unsigned 32-bit integer>}.
void to_json(nlohmann::json& j, const RGBA& c);
void from_json(const nlohmann::json& j, RGBA& c);
void to_json(nlohmann::ordered_json& j, const RGBA& c);
void from_json(const nlohmann::ordered_json& j, RGBA& c);

}  // namespace DiduzCore

template <>
struct std::hash<DiduzCore::RGBA> {
    std::size_t operator()(const DiduzCore::RGBA& c) const { return c.hash(); }
};
