#pragma once

// Colour arithmetic of the chart builders: fading, mixing, and the text colour that reads on a fill.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "DiduzCore/Model/RGBA.hpp"

namespace DiduzCharts {

// The colour with its alpha multiplied by the factor clamped to 0 ... 1 (NaN counts as 0), rounded
// half away from zero.
inline DiduzCore::RGBA opacity(DiduzCore::RGBA c, double factor) {
    const double f = std::isfinite(factor) ? std::clamp(factor, 0.0, 1.0) : 0.0;
    const auto a = static_cast<std::uint32_t>(std::round(c.a() * f));
    return DiduzCore::RGBA((c.rgba & 0xFFFFFF00u) | a);
}

// Every channel, alpha included, moved from c towards o by t (c at 0, o at 1), rounded half away.
inline DiduzCore::RGBA mixed(DiduzCore::RGBA c, DiduzCore::RGBA o, double t) {
    if (!std::isfinite(t)) return c;
    auto channel = [t](std::uint8_t a, std::uint8_t b) {
        const double v = std::round(a + (static_cast<double>(b) - a) * t);
        return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
    };
    return {channel(c.r(), o.r()), channel(c.g(), o.g()), channel(c.b(), o.b()), channel(c.a(), o.a())};
}

// Relative luminance of the linearised channels.
inline double luminance(DiduzCore::RGBA c) {
    auto lin = [](std::uint8_t v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.r()) + 0.7152 * lin(c.g()) + 0.0722 * lin(c.b());
}

// Near-black on light fills, white on dark ones.
inline DiduzCore::RGBA contrastingText(DiduzCore::RGBA fill) {
    return luminance(fill) > 0.36 ? DiduzCore::RGBA(0x1D1D1FFFu) : DiduzCore::RGBA::white;
}

}  // namespace DiduzCharts
