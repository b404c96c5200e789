#pragma once

// The looks a template gives its cells: twelve named styles, the six styles a template derives from its
// accent colour, and the colour operations that derive fills and text colours from that accent.

#include "DiduzCore/Model/RGBA.hpp"
#include "DiduzCore/Model/Style.hpp"

namespace DiduzTemplates {

using DiduzCore::CellStyle;
using DiduzCore::RGBA;

// The colour moved towards white by the fraction t (0...1); channels rounded half away from zero,
// alpha 255.
RGBA tint(RGBA c, double t);
// The colour moved towards black by the fraction t (0...1); alpha 255.
RGBA shade(RGBA c, double t);
// The colour lightened by steps of 4 % until its relative luminance reaches 0.17 (at most 40 steps);
// a colour already that light comes back unchanged, alpha included; a lightened one is opaque.
RGBA onSheet(RGBA c);

// A whole cell style: writing a cell with a Sty gives it exactly this style (plus the pad's dark-ink
// rule), never a merge with what the cell had.
struct Sty {
    CellStyle s;

    static const Sty& plain();
    static const Sty& label();    // left-aligned
    static const Sty& muted();    // grey text
    static const Sty& integer();  // "#,##0"
    static const Sty& money();    // "#,##0.00"
    static const Sty& acct();     // "#,##0_);(#,##0)"
    static const Sty& pct();      // "0.0%"
    static const Sty& date();     // "yyyy-mm-dd", centred
    static const Sty& input();    // blue on light blue, unlocked: the cells a user types into
    static const Sty& section();  // 13 pt bold
    static const Sty& total();    // bold on grey with a thin top rule
    static const Sty& good();     // bold green on light green, centred

    // Copies with one change, for the variants templates write inline.
    Sty bold(bool on = true) const;
    Sty italic() const;
    Sty align(DiduzCore::HAlign a) const;
    Sty centred() const { return align(DiduzCore::HAlign::center); }
    Sty left() const { return align(DiduzCore::HAlign::left); }
    Sty right() const { return align(DiduzCore::HAlign::right); }
    Sty format(std::string code) const;
    Sty size(double points) const;
    Sty color(RGBA c) const;
    Sty filled(RGBA c) const;
    Sty top() const;  // top vertical alignment
    Sty wrapped() const;

    friend bool operator==(const Sty&, const Sty&) = default;
};

// The styles that follow a template's accent colour, computed on every read.
struct Theme {
    RGBA accent;

    explicit Theme(RGBA accent_) : accent(accent_) {}
    Sty title() const;       // 20 pt bold, accent lightened for contrast
    Sty header() const;      // bold white on the accent, centred
    Sty headerLeft() const;  // as header, left-aligned
    Sty kpiLabel() const;    // 11 pt grey on a faint tint
    Sty kpiValue() const;    // 18 pt bold, dark shade on a faint tint
    Sty result() const;      // bold, dark shade on a light tint
};

}  // namespace DiduzTemplates
