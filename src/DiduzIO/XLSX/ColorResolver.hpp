#pragma once

// Colours of one XLSX load: explicit ARGB, theme slots and the indexed palette, with tints.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "DiduzCore/Model/RGBA.hpp"
#include "DiduzIO/XML/SAX.hpp"

namespace DiduzIO {

class ColorResolver {
  public:
    /// The default Office theme and the 64-entry default indexed palette.
    ColorResolver();

    /// Theme slots 0...11 (lt1, dk1, lt2, dk2, accent1-6, hlink, folHlink) as 0xRRGGBB.
    std::vector<std::uint32_t> theme;
    /// Palette entries 0...63 as 0xRRGGBB (64 and 65, the system colours, are answered by resolve).
    std::vector<std::uint32_t> indexed;

    /// Reads the colour scheme of a theme part. Throws the SAX reader's error and then leaves the
    /// theme as it was.
    void loadTheme(std::span<const std::uint8_t> part);
    /// The opaque colour the attributes of one colour element designate (rgb, theme, indexed, tint).
    std::optional<DiduzCore::RGBA> resolve(const XMLAttributes& attributes) const;
    /// The ECMA-376 tint rule in HSL space on a 0xRRGGBB colour.
    static std::uint32_t applyTint(std::uint32_t rgb, double tint);
};

}  // namespace DiduzIO
