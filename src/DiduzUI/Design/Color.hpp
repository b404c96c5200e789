#pragma once

// Colours of the interface. A Color is one resolved sRGB colour; a DynamicColor holds the values of a
// colour for each drawing appearance and is resolved again every time something is drawn, so a window
// that changes between light and dark (or gains increased contrast) redraws right without rebuilding
// its models.

#include <cstdint>
#include <optional>
#include <string_view>

#include "DiduzCore/Model/RGBA.hpp"

namespace DiduzUI {

// The named drawing appearances. A painter gives the appearance it draws in, or nothing when its
// appearance matches none of these names (then every colour takes its light value).
enum class Appearance : std::uint8_t {
    aqua,
    darkAqua,
    vibrantLight,
    vibrantDark,
    highContrastAqua,
    highContrastDarkAqua,
    highContrastVibrantLight,
    highContrastVibrantDark,
};

// True for the four dark appearances (the ones a "dark aqua" best match picks).
bool isDarkAppearance(std::optional<Appearance> appearance);
bool isHighContrastAppearance(std::optional<Appearance> appearance);
// The appearance a painter draws in, from its two flags.
Appearance appearanceFor(bool dark, bool increaseContrast);

// sRGB components in 0...1.
struct Color {
    double red = 0, green = 0, blue = 0, alpha = 1;

    // From 0xRRGGBB (the top byte is ignored).
    static constexpr Color hex(std::uint32_t rrggbb, double alpha = 1.0) {
        return Color{((rrggbb >> 16) & 0xFF) / 255.0, ((rrggbb >> 8) & 0xFF) / 255.0, (rrggbb & 0xFF) / 255.0,
                     alpha};
    }
    static constexpr Color clear() { return Color{0, 0, 0, 0}; }
    // From the workbook's packed 0xRRGGBBAA.
    static Color fromRGBA(DiduzCore::RGBA rgba);
    // Back to 0xRRGGBBAA: each component times 255, nearest whole number (halves away from zero).
    // Components outside 0...1, and values that are not numbers, are clamped (NaN reads as 0).
    DiduzCore::RGBA rgba() const;
    // The colour with its alpha multiplied by `opacity`.
    Color withOpacity(double opacity) const { return Color{red, green, blue, alpha * opacity}; }

    friend constexpr bool operator==(const Color&, const Color&) = default;
};

class DynamicColor {
  public:
    // Two-way: dark in any dark appearance, light otherwise.
    static DynamicColor twoWay(std::uint32_t light, std::uint32_t dark);
    static DynamicColor twoWay(Color light, Color dark);
    // Four-way when a contrast value differs from its plain value, else the same as twoWay.
    static DynamicColor fourWay(std::uint32_t light, std::uint32_t dark, std::uint32_t lightContrast,
                                std::uint32_t darkContrast);
    // A colour that resolves the same everywhere.
    static DynamicColor fixed(Color color);

    Color resolve(std::optional<Appearance> appearance) const;
    // A new colour whose every resolution has its alpha multiplied by `opacity`.
    DynamicColor withOpacity(double opacity) const;
    bool isFourWay() const { return fourWay_; }

    friend bool operator==(const DynamicColor&, const DynamicColor&) = default;

  private:
    Color light_, dark_, lightContrast_, darkContrast_;
    bool fourWay_ = false;
};

}  // namespace DiduzUI
