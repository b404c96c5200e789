#pragma once

// What the three design modifiers apply, as values the Qt layer and the painters realise: a text
// style at the window's chrome text scale, an elevation's shadow and the keyboard focus ring.

#include "DiduzUI/Design/Tokens.hpp"

namespace DiduzUI {

// The chrome text scale carried down a window's views: 1.0 unless the window shell sets the user's
// (clamped) scale.
struct ChromeEnvironment {
    double zelkChromeScale = 1.0;
    ZELK::AccessibilitySettings accessibility;
    std::optional<Appearance> appearance = Appearance::aqua;
    bool enabled = true;

    bool increasedContrast() const {
        return accessibility.increaseContrast || isHighContrastAppearance(appearance);
    }
};

// zelkFont: the style at the environment's scale.
inline ZELK::FontSpec zelkFont(ZELK::TextStyle style, const ChromeEnvironment& env) {
    return ZELK::font(style, env.zelkChromeScale);
}

struct Shadow {
    double radius = 0;
    double offsetX = 0, offsetY = 0;
    Color color;
    friend constexpr bool operator==(const Shadow&, const Shadow&) = default;
};
// zelkElevation: the shadow an elevation casts in an appearance.
Shadow zelkElevation(const ZELK::Elevation& elevation, std::optional<Appearance> appearance);

// zelkFocusRing: a ring stroked inside a rounded rectangle that extends ringOffset beyond the control
// on every side; width 0 (nothing drawn) when inactive. Never hit-tested.
struct FocusRing {
    double outset = ZELK::Focus::ringOffset;  // how far the ring's rectangle lies outside the control
    double cornerRadius = 0;
    double lineWidth = 0;
    Color color;
    friend constexpr bool operator==(const FocusRing&, const FocusRing&) = default;
};
FocusRing zelkFocusRing(bool active, double radius, std::optional<Appearance> appearance);

}  // namespace DiduzUI

namespace Platform {
class UserDefaults;
}

namespace DiduzUI {
// The user's chrome text scale as the window shell stores it: 1.0 when never set, clamped otherwise.
double storedChromeScale(const Platform::UserDefaults& defaults);
}  // namespace DiduzUI
