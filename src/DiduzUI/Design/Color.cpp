/*
 * Maps appearance names to dark and contrast flags, holds the process-wide drawing appearance, and
 * picks the matching value of a dynamic colour. A dynamic colour stores four values, and a flag
 * tells whether the contrast pair counts. The factories fill all four slots even for simpler
 * colours, so comparing two colours or changing their opacity needs no special cases.
 */
#include "DiduzUI/Design/Color.hpp"
#include "DiduzUI/Design/DrawingAppearance.hpp"

#include <atomic>
#include <cmath>

namespace DiduzUI {

bool isDarkAppearance(std::optional<Appearance> appearance) {
    if (!appearance) return false;
    switch (*appearance) {
    case Appearance::darkAqua:
    case Appearance::vibrantDark:
    case Appearance::highContrastDarkAqua:
    case Appearance::highContrastVibrantDark: return true;
    default: return false;
    }
}

bool isHighContrastAppearance(std::optional<Appearance> appearance) {
    if (!appearance) return false;
    switch (*appearance) {
    case Appearance::highContrastAqua:
    case Appearance::highContrastDarkAqua:
    case Appearance::highContrastVibrantLight:
    case Appearance::highContrastVibrantDark: return true;
    default: return false;
    }
}

// Returns one of the four non-vibrant names; the two predicates above read the same flags back
// from it.
Appearance appearanceFor(bool dark, bool increaseContrast) {
    if (increaseContrast) return dark ? Appearance::highContrastDarkAqua : Appearance::highContrastAqua;
    return dark ? Appearance::darkAqua : Appearance::aqua;
}

namespace {
std::atomic<Appearance>& drawingSlot() {
    static std::atomic<Appearance> appearance{Appearance::aqua};
    return appearance;
}
}  // namespace

// Relaxed order is enough because the value stands alone: no other data is published through it.
Appearance drawingAppearance() { return drawingSlot().load(std::memory_order_relaxed); }
void setDrawingAppearance(Appearance appearance) { drawingSlot().store(appearance, std::memory_order_relaxed); }

Color Color::fromRGBA(DiduzCore::RGBA rgba) {
    return Color{rgba.r() / 255.0, rgba.g() / 255.0, rgba.b() / 255.0, rgba.a() / 255.0};
}

namespace {
// The range tests come first, so lround sees only values between 0 and 1. A component of 0.5 gives
// 127.5 and rounds to 128.
std::uint8_t toByte(double component) {
    if (!(component > 0)) return 0;  // also NaN
    if (component >= 1) return 255;
    return static_cast<std::uint8_t>(std::lround(component * 255.0));
}
}  // namespace

DiduzCore::RGBA Color::rgba() const {
    return DiduzCore::RGBA(toByte(red), toByte(green), toByte(blue), toByte(alpha));
}

// The contrast slots repeat the plain values and the flag stays false.
DynamicColor DynamicColor::twoWay(std::uint32_t light, std::uint32_t dark) {
    DynamicColor c;
    c.light_ = c.lightContrast_ = Color::hex(light);
    c.dark_ = c.darkContrast_ = Color::hex(dark);
    return c;
}

DynamicColor DynamicColor::twoWay(Color light, Color dark) {
    DynamicColor c;
    c.light_ = c.lightContrast_ = light;
    c.dark_ = c.darkContrast_ = dark;
    return c;
}

DynamicColor DynamicColor::fourWay(std::uint32_t light, std::uint32_t dark, std::uint32_t lightContrast,
                                   std::uint32_t darkContrast) {
    // Equal contrast values collapse to a two-way colour, so the result compares equal to one
    // built by twoWay.
    if (lightContrast == light && darkContrast == dark) return twoWay(light, dark);
    DynamicColor c = twoWay(light, dark);
    c.lightContrast_ = Color::hex(lightContrast);
    c.darkContrast_ = Color::hex(darkContrast);
    c.fourWay_ = true;
    return c;
}

DynamicColor DynamicColor::fixed(Color color) {
    DynamicColor c;
    c.light_ = c.dark_ = c.lightContrast_ = c.darkContrast_ = color;
    return c;
}

// For a four-way colour, vibrantDark gives the plain dark value and highContrastDarkAqua the dark
// contrast value. No appearance gives the light value.
Color DynamicColor::resolve(std::optional<Appearance> appearance) const {
    const bool dark = isDarkAppearance(appearance);
    // A two-way colour looks only at dark or light; a high-contrast value exists only four-way.
    if (!fourWay_ || !isHighContrastAppearance(appearance)) return dark ? dark_ : light_;
    return dark ? darkContrast_ : lightContrast_;
}

DynamicColor DynamicColor::withOpacity(double opacity) const {
    DynamicColor c = *this;
    // All four slots change and the flag is kept, so a four-way colour stays four-way.
    for (Color* v : {&c.light_, &c.dark_, &c.lightContrast_, &c.darkContrast_}) *v = v->withOpacity(opacity);
    return c;
}

}  // namespace DiduzUI
