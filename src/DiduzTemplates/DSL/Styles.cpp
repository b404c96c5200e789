/*
 * Produces the complete cell styles that templates write, and the colour arithmetic behind those
 * that follow an accent. The fixed styles are built once and shared by reference, while the
 * modifiers work on copies, so chained calls never alter a shared style. Theme styles are rebuilt
 * on each call from the current accent, through tint, shade and onSheet. Relative luminance
 * decides how far onSheet has to lighten a colour.
 */
#include "DiduzTemplates/DSL/Styles.hpp"

#include <cmath>
#include <cstdint>

namespace DiduzTemplates {

using DiduzCore::BorderEdge;
using DiduzCore::BorderStyle;
using DiduzCore::HAlign;
using DiduzCore::VAlign;

namespace {

// std::round rounds halves away from zero, which is the rule every channel follows.
std::uint8_t channel(double v) { return static_cast<std::uint8_t>(std::round(v)); }

// Converts an sRGB channel to linear light, with a straight segment near black and a power curve
// above it. Channel 10 gives 0.0392 and takes the straight part; 11 gives 0.0431 and takes the
// curve.
double linear(std::uint8_t c) {
    const double v = c / 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so black gives 0 and white 1, with green counting most. Alpha has no
// influence.
double luminance(RGBA c) { return (0.2126 * linear(c.r()) + 0.7152 * linear(c.g())) + 0.0722 * linear(c.b()); }

// Starts from a default CellStyle, so whatever the edit leaves alone keeps its default.
Sty make(auto edit) {
    Sty s;
    edit(s.s);
    return s;
}

}  // namespace

RGBA tint(RGBA c, double t) {
    // Adds the fraction t of the distance to white: 100 at t = 0.04 gives 106.2, stored as 106.
    // Keep t within 0...1, because channel() converts to eight bits without clamping.
    auto up = [t](std::uint8_t v) { return channel((255.0 - v) * t + v); };
    return RGBA(up(c.r()), up(c.g()), up(c.b()), 255);
}

RGBA shade(RGBA c, double t) {
    // Scales towards zero: 200 at t = 0.3 becomes 140.
    auto down = [t](std::uint8_t v) { return channel(v * (1.0 - t)); };
    return RGBA(down(c.r()), down(c.g()), down(c.b()), 255);
}

RGBA onSheet(RGBA c) {
    // Black, the darkest input, needs fifteen steps, so the cap of 40 is never what stops the loop.
    for (int steps = 0; steps < 40 && luminance(c) < 0.17; ++steps) c = tint(c, 0.04);
    return c;
}

// The static is initialised on the first call, once even with several threads, and callers share
// it by const reference. The other named styles work the same way.
const Sty& Sty::plain() {
    static const Sty s;
    return s;
}
const Sty& Sty::label() {
    static const Sty s = make([](CellStyle& c) { c.hAlign = HAlign::left; });
    return s;
}
const Sty& Sty::muted() {
    static const Sty s = make([](CellStyle& c) { c.textColor = RGBA(0x7A8098FFu); });
    return s;
}
const Sty& Sty::integer() {
    static const Sty s = make([](CellStyle& c) { c.numberFormat = "#,##0"; });
    return s;
}
const Sty& Sty::money() {
    static const Sty s = make([](CellStyle& c) { c.numberFormat = "#,##0.00"; });
    return s;
}
const Sty& Sty::acct() {
    // The "_)" leaves the width of a closing parenthesis after positive numbers, so their digits
    // line up with negatives, which appear as (1,234).
    static const Sty s = make([](CellStyle& c) { c.numberFormat = "#,##0_);(#,##0)"; });
    return s;
}
const Sty& Sty::pct() {
    static const Sty s = make([](CellStyle& c) { c.numberFormat = "0.0%"; });
    return s;
}
const Sty& Sty::date() {
    static const Sty s = make([](CellStyle& c) {
        c.numberFormat = "yyyy-mm-dd";
        c.hAlign = HAlign::center;
    });
    return s;
}
const Sty& Sty::input() {
    static const Sty s = make([](CellStyle& c) {
        c.textColor = RGBA(0x1D4ED8FFu);
        c.fill = RGBA(0xEEF4FFFFu);
        // Unlocking has an effect only once the sheet is protected: these cells then stay
        // editable.
        c.locked = false;
    });
    return s;
}
const Sty& Sty::section() {
    static const Sty s = make([](CellStyle& c) {
        c.fontSize = 13;
        c.bold = true;
    });
    return s;
}
const Sty& Sty::total() {
    static const Sty s = make([](CellStyle& c) {
        c.bold = true;
        c.fill = RGBA(0xF4F5FAFFu);
        c.borders.top = BorderEdge{BorderStyle::thin, RGBA(0x596078FFu)};
    });
    return s;
}
const Sty& Sty::good() {
    static const Sty s = make([](CellStyle& c) {
        c.bold = true;
        c.textColor = RGBA(0x12925AFFu);
        c.fill = RGBA(0xE1F5EAFFu);
        c.hAlign = HAlign::center;
    });
    return s;
}

// Passing false removes the weight, which lets Pad::calc hand its flag straight through.
Sty Sty::bold(bool on) const {
    Sty c = *this;
    c.s.bold = on;
    return c;
}
Sty Sty::italic() const {
    Sty c = *this;
    c.s.italic = true;
    return c;
}
Sty Sty::align(HAlign a) const {
    Sty c = *this;
    c.s.hAlign = a;
    return c;
}
Sty Sty::format(std::string code) const {
    Sty c = *this;
    c.s.numberFormat = std::move(code);
    return c;
}
Sty Sty::size(double points) const {
    Sty c = *this;
    c.s.fontSize = points;
    return c;
}
Sty Sty::color(RGBA col) const {
    Sty c = *this;
    c.s.textColor = col;
    return c;
}
Sty Sty::filled(RGBA col) const {
    Sty c = *this;
    c.s.fill = col;
    return c;
}
Sty Sty::top() const {
    Sty c = *this;
    c.s.vAlign = VAlign::top;
    return c;
}
Sty Sty::wrapped() const {
    Sty c = *this;
    c.s.wrap = true;
    return c;
}

Sty Theme::title() const {
    return make([this](CellStyle& c) {
        c.fontSize = 20;
        c.bold = true;
        c.textColor = onSheet(accent);
        c.vAlign = VAlign::center;
    });
}
Sty Theme::header() const {
    return make([this](CellStyle& c) {
        c.bold = true;
        c.textColor = RGBA::white;
        c.fill = accent;
        c.hAlign = HAlign::center;
        c.vAlign = VAlign::center;
    });
}
Sty Theme::headerLeft() const { return header().left(); }
Sty Theme::kpiLabel() const {
    return make([this](CellStyle& c) {
        c.fontSize = 11;
        c.textColor = RGBA(0x7A8098FFu);
        // The same tint as in kpiValue(), so label and value read as one tile; change the two
        // together.
        c.fill = tint(accent, 0.93);
        c.hAlign = HAlign::left;
    });
}
Sty Theme::kpiValue() const {
    return make([this](CellStyle& c) {
        c.fontSize = 18;
        c.bold = true;
        // An accent channel of 100 becomes 70 in the text and 244 in the fill, keeping the
        // contrast within one hue.
        c.textColor = shade(accent, 0.3);
        c.fill = tint(accent, 0.93);
        c.hAlign = HAlign::left;
        c.vAlign = VAlign::center;
    });
}
Sty Theme::result() const {
    return make([this](CellStyle& c) {
        c.bold = true;
        c.textColor = shade(accent, 0.4);
        c.fill = tint(accent, 0.88);
    });
}

}  // namespace DiduzTemplates
