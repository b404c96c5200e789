#pragma once

// The glyphs of conditional-format icons (arrows, traffic lights, flags, stars, gauges, quartered circles
// and boxes, ...) drawn as cairo paths, so cells and previews show them whatever icon theme the desktop
// has. Names are those of the icon-set table ("arrow.up", "circle.lefthalf.filled",
// "gauge.with.dots.needle.67percent", ...). Any thread.

#include <string_view>

#include "DiduzCore/Model/RGBA.hpp"

typedef struct _cairo cairo_t;

namespace DiduzUI::IconGlyphs {

// Whether the name is one of the drawn glyphs.
bool known(std::string_view symbol);
// Draws the glyph into the square of side `size` at (x, y) in the colour; an unknown name draws a
// filled circle, so an icon never goes missing. The cairo state is left as it was.
void draw(cairo_t* cr, std::string_view symbol, double x, double y, double size, DiduzCore::RGBA color);

}  // namespace DiduzUI::IconGlyphs
