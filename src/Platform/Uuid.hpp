#pragma once

// UUIDs: random (version 4) generation and the 36-character upper-case text form.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Platform {

class Uuid {
  public:
    Uuid() = default;  // the nil UUID
    explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

    // A random version-4 UUID from the system's secure random source.
    static Uuid random();
    // "8-4-4-4-12" hexadecimal digits, either case; nothing for any other text.
    static std::optional<Uuid> fromString(std::string_view text);

    // Upper-case "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX".
    std::string string() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;
    std::size_t hash() const;

  private:
    std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace Platform

template <>
struct std::hash<Platform::Uuid> {
    std::size_t operator()(const Platform::Uuid& u) const { return u.hash(); }
};
