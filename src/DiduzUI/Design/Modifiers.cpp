/*
 * Turns design tokens into plain values resolved for one appearance, so a caller has to ask again
 * when the appearance changes.
 */
#include "DiduzUI/Design/Modifiers.hpp"

namespace DiduzUI {

Shadow zelkElevation(const ZELK::Elevation& e, std::optional<Appearance> appearance) {
    return Shadow{e.radius, 0, e.y, e.shadowColor().resolve(appearance)};
}

FocusRing zelkFocusRing(bool active, double radius, std::optional<Appearance> appearance) {
    FocusRing ring;
    // A control with corner radius 8 gets a ring of radius 9, which keeps both curves concentric.
    ring.cornerRadius = radius + ZELK::Focus::ringOffset;
    ring.lineWidth = active ? ZELK::Focus::ringWidth : 0;
    ring.color = ZELK::Palette::focusRing().resolve(appearance);
    return ring;
}

}  // namespace DiduzUI

#include "Platform/UserDefaults.hpp"

namespace DiduzUI {
double storedChromeScale(const Platform::UserDefaults& defaults) {
    auto v = defaults.getDouble(ZELK::TextScale::defaultsKey);
    return v ? ZELK::TextScale::clamped(*v) : 1.0;
}
}  // namespace DiduzUI
