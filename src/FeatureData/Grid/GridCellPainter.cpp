#include "FeatureData/Grid/GridCellPainter.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "Platform/Text/Unicode.hpp"

namespace FeatureData {

namespace {
const std::string cellFont = "Liberation Sans 11.5px";
const std::string monoFont = "DejaVu Sans Mono 11px";
const std::string headerFont = "Liberation Sans Bold 11.5px";
const std::string markFont = "Liberation Sans Bold 10.5px";
const std::string tagFont = "Liberation Sans 9.5px";
const std::string nullFont = "Liberation Sans Italic 11px";
constexpr double pad = 6;

void fill(cairo_t* cr, const GridCellPainter::Rect& r, const DiduzUI::Color& c) {
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
    cairo_rectangle(cr, r.x, r.y, r.w, r.h);
    cairo_fill(cr);
}
void ruleLine(cairo_t* cr, double x0, double y0, double x1, double y1, const DiduzUI::Color& c) {
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
    cairo_set_line_width(cr, 1);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_stroke(cr);
}
std::uint32_t packed(const DiduzUI::Color& c) {
    const auto b = [](double v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0, 1.0) * 255 + 0.5); };
    return (b(c.red) << 24) | (b(c.green) << 16) | (b(c.blue) << 8) | b(c.alpha);
}
}  // namespace

GridColors GridColors::light() {
    using C = DiduzUI::Color;
    return {C::hex(0xFFFFFF), C::hex(0xF6F8FB), C::hex(0x1D2233), C::hex(0x8A90A6),
            C::hex(0xEEF1F6), C::hex(0x2A3042), C::hex(0x7A8296), C::hex(0xDDE1EA),
            C::hex(0xCFE8F3), C::hex(0x0E1222), C::hex(0x0891B2)};
}
GridColors GridColors::dark() {
    // The grid's own dark set: a deep blue-black ground, its header a step lighter, the accent cyan laid
    // over the rows at 14 % for the selection, so the text keeps its colour on a selected row.
    using C = DiduzUI::Color;
    return {C::hex(0x10131F),       C::hex(0x10131F), C::hex(0xECEFF8), C::hex(0x6F7690),
            C::hex(0x171B2B),       C::hex(0xECEFF8), C::hex(0x6F7690), C::hex(0x1F2436),
            C::hex(0x22D3EE, 0.14), C::hex(0xECEFF8), C::hex(0x22D3EE)};
}

void GridCellPainter::label(cairo_t* cr, const std::string& text, const std::string& font, const DiduzUI::Color& color,
                            const Rect& r, bool right) {
    if (text.empty() || r.w <= 2 * pad) return;
    const std::uint32_t rgba = packed(color);
    const double room = r.w - 2 * pad;
    const auto* line = &text_.line(text, font, rgba, false);
    if (line->width > room) line = &text_.line(fitted(text, font, rgba, room), font, rgba, false);
    cairo_save(cr);
    cairo_rectangle(cr, r.x + 1, r.y, r.w - 2, r.h);
    cairo_clip(cr);
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
    const double x = right ? std::max(r.x + pad, r.x + r.w - pad - line->width) : r.x + pad;
    const double baseline = r.y + (r.h + line->ascent - line->descent) / 2;
    DiduzUI::TextCache::draw(cr, *line, x, baseline);
    cairo_restore(cr);
}

std::string GridCellPainter::fitted(const std::string& text, const std::string& font, std::uint32_t rgba,
                                    double room) {
    // The longest run of whole characters that fits with the ellipsis after it, found by halving: a cut
    // digit or letter would read as a different value. Each try is a cached line, so a frame drawn
    // again costs look-ups only.
    const std::string ellipsis = "\u2026";
    const auto bounds = Platform::graphemeBoundaries(text);
    std::size_t lo = 0, hi = bounds.size() - 1;  // characters kept: lo fits (or is none), hi does not
    while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        if (text_.line(text.substr(0, bounds[mid]) + ellipsis, font, rgba, false).width <= room)
            lo = mid;
        else
            hi = mid;
    }
    return text.substr(0, bounds[lo]) + ellipsis;
}

std::string GridCellPainter::shownText(const Cell& cell, double width) {
    const std::string& text = cell.isNull ? std::string("null") : cell.text;
    const std::string& font = cell.isNull ? nullFont : cell.rowNumber ? monoFont : cellFont;
    const double room = width - 2 * pad;
    if (text.empty() || text_.line(text, font, 0x000000FF, false).width <= room) return text;
    return fitted(text, font, 0x000000FF, room);
}

double GridCellPainter::titleWidth(const std::string& text) { return text_.line(text, headerFont, 0x000000FF, false).width; }

double GridCellPainter::rowNumberWidth(const std::string& number) {
    return std::ceil(text_.line(number, monoFont, 0x000000FF, false).width) + 2 * pad + 2;
}

void GridCellPainter::paintCell(cairo_t* cr, const Rect& r, const Cell& cell) {
    const auto& c = colors_;
    // The selection is laid over the row's own ground (translucent in the dark set).
    fill(cr, r, cell.rowNumber ? c.header : cell.alternate ? c.alternate : c.background);
    if (cell.selected) fill(cr, r, c.selection);
    ruleLine(cr, r.x + r.w - 0.5, r.y, r.x + r.w - 0.5, r.y + r.h, c.rule);
    ruleLine(cr, r.x, r.y + r.h - 0.5, r.x + r.w, r.y + r.h - 0.5, c.rule);
    if (cell.isNull) {
        label(cr, "null", nullFont, c.nullText, r, false);
        return;
    }
    const auto& ink = cell.selected ? c.selectionText : cell.rowNumber ? c.typeTag : c.text;
    label(cr, cell.text, cell.rowNumber ? monoFont : cellFont, ink, r, cell.rightAligned || cell.rowNumber);
}

void GridCellPainter::paintHeader(cairo_t* cr, const Rect& r, const Header& h) {
    const auto& c = colors_;
    fill(cr, r, c.header);
    ruleLine(cr, r.x + r.w - 0.5, r.y, r.x + r.w - 0.5, r.y + r.h, c.rule);
    ruleLine(cr, r.x, r.y + r.h - 0.5, r.x + r.w, r.y + r.h - 0.5, c.rule);
    Rect title = r, tag = r;
    title.h = h.typeTag.empty() ? r.h : r.h * 0.6;
    tag.y = r.y + title.h - 2;
    tag.h = r.h - title.h;
    // The marks ("● " for a filter, then the sort's arrow and rank) stand at the end opposite the text, in
    // the accent colour; the title and the type tag give them room.
    const std::string marks = (h.filtered ? "\u25CF " : "") + h.sortMark;
    const double room =
        marks.empty() ? 0 : std::ceil(text_.line(marks, markFont, packed(c.accent), false).width) + 4;
    for (Rect* area : {&title, &tag}) {
        if (h.rightAligned) area->x += room;
        area->w = std::max(2 * pad + 4, area->w - room);
    }
    label(cr, h.title, headerFont, c.headerText, title, h.rightAligned);
    if (!h.typeTag.empty()) label(cr, h.typeTag, tagFont, c.typeTag, tag, h.rightAligned);
    if (!marks.empty()) {
        Rect markArea = r;
        markArea.h = title.h;
        label(cr, marks, markFont, c.accent, markArea, !h.rightAligned);
    }
}

}  // namespace FeatureData
