#include "DiduzUI/Grid/CellPainter.hpp"
#include "DiduzUI/Grid/IconGlyphs.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <cairo.h>
#include <pango/pangocairo.h>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/ImpliedMark.hpp"
#include "DiduzUI/Grid/Detail/PixelFill.hpp"
#include "DiduzUI/Grid/GlyphBatch.hpp"

namespace DiduzUI {

using namespace DiduzCore;

void setColor(cairo_t* cr, const Color& c) { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }

namespace {
// More characters than the longest General text of a double has (26: a sign, "0.", eight zeros and
// fifteen digits), so that a number asked with it comes back whole.
constexpr int wholeGeneralChars = 32;

void fillRect(cairo_t* cr, double x, double y, double w, double h) {
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}
bool isEmptyBorders(const Borders& b) {
    for (const auto* e : {&b.left, &b.right, &b.top, &b.bottom})
        if (*e && (*e)->style != BorderStyle::none) return false;
    return true;
}
std::string fontNumber(double v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, std::round(v * 100) / 100);
    return std::string(buf, r.ptr);
}
}  // namespace

void drawLabel(cairo_t* cr, TextCache& cache, const std::string& text, const std::string& font, const Color& color,
               double x, double y, GlyphBatch* batch) {
    const auto& line = cache.line(text, font, color.rgba().rgba, false);
    const double rgba[4] = {color.red, color.green, color.blue, color.alpha};
    if (batch && batch->add(line, x, y + line.ascent, rgba)) return;
    setColor(cr, color);
    TextCache::draw(cr, line, x, y + line.ascent);
}

void CellPainter::solid(cairo_t* cr, double x, double y, double w, double h, const Color& color) {
    if (pixels_) {
        pixels_->fill(cr, Rect{x, y, w, h}, color);
        return;
    }
    setColor(cr, color);
    fillRect(cr, x, y, w, h);
}

namespace {
// Whole pixels below and above a position, forgiving the rounding error of a position summed from a
// block's origin (a 26⅔-pixel row at 96 dpi): the same edge lands on the same pixel however it was
// reached, so that pixels moved by a scroll match a fresh paint.
double pixelFloor(double v) { return std::floor(v + 1e-7); }
double pixelCeil(double v) { return std::ceil(v - 1e-7); }
}  // namespace

// A fill rectangle on whole device pixels: cells start at fractional positions (a 38.5-point header),
// and an unaligned fill is both blurred at its edges and composited the slow way.
void CellPainter::solidSnapped(cairo_t* cr, double x, double y, double w, double h, const Color& color) {
    double x0 = x, y0 = y, x1 = x + w, y1 = y + h;
    cairo_user_to_device(cr, &x0, &y0);
    cairo_user_to_device(cr, &x1, &y1);
    x0 = std::round(x0), y0 = std::round(y0), x1 = std::round(x1), y1 = std::round(y1);
    cairo_device_to_user(cr, &x0, &y0);
    cairo_device_to_user(cr, &x1, &y1);
    solid(cr, x0, y0, x1 - x0, y1 - y0, color);
}

struct CellPainter::Item {
    std::int64_t row = 0, col = 0;
    Rect rect;
    // The stored cell, in the sheet's own storage (or the painter's, for a cell looked up by position),
    // which stays put while the caller holds the value lock: no cell is copied per frame.
    const Value* value = nullptr;  // none: no stored cell
    const Formula* formula = nullptr;
    const CellStyle* stylePtr = nullptr;  // an entry of the workbook's style table, stable while painting
    std::int32_t styleId = 0;
    const CellEffect* effect = nullptr;
    bool merged = false;
    const CellStyle& style() const { return *stylePtr; }
};

CellPainter::CellPainter(const Workbook& workbook, const Sheet& sheet, std::int64_t sheetIndex, const AxisLayout& rows,
                         const AxisLayout& cols, double scale, GridPalette palette, const CellDisplayProvider& provider,
                         TextCache& text, FontPolicy fonts)
    : workbook_(workbook), sheet_(sheet), sheetIndex_(sheetIndex), rows_(rows), cols_(cols),
      scale_(std::isfinite(scale) && scale > 0 ? scale : 1.0), palette_(palette), provider_(provider), text_(text),
      fonts_(std::move(fonts)) {}

CellPainter::~CellPainter() = default;

double CellPainter::fontSize(const CellStyle& style) const {
    double size = style.fontSize.value_or(workbook_.defaultFontSize);
    if (!std::isfinite(size) || size <= 0) size = 12;
    return std::min(size, 409.0) * scale_;
}

std::string CellPainter::fontDescription(const CellStyle& style, const CellEffect* effect) const {
    const bool bold = effect && effect->bold ? *effect->bold : style.bold;
    const bool italic = effect && effect->italic ? *effect->italic : style.italic;
    std::string family = fonts_.defaultFamily;
    // A cell without a font of its own is drawn in the workbook's default font (a file's Calibri or Arial,
    // or its metric-compatible twin through fontconfig), so its text fits the columns the file was made with.
    const std::string* named = style.fontName && !style.fontName->empty() ? &*style.fontName : nullptr;
    if (!named && !workbook_.defaultFontName.empty() && workbook_.defaultFontName != DiduzCore::Workbook::nativeDefaultFontName)
        named = &workbook_.defaultFontName;
    if (fonts_.honourFontNames && named) {
        family = *named;
        // A description ends with its size; a family name that itself ends in a number needs a comma.
        family += ",";
    }
    std::string out = family;
    if (bold) out += " Bold";
    if (italic) out += " Italic";
    return out + " " + fontNumber(fontSize(style)) + "px";
}

double CellPainter::textWidth(const std::string& text, const CellStyle& style) {
    return text_.line(text, fontDescription(style), RGBA::black.rgba, false).width;
}

CellDisplay CellPainter::displayText(const Cell& cell, const CellStyle& style, std::optional<int> maxChars) const {
    if (options.showFormulas && cell.formula) return CellDisplay{"=" + DiduzCore::displayText(cell.formula->expr(), options.syntax), {}};
    const Value& v = cell.computed();
    if (v.isBlank()) return {};
    if (v.isNumber()) return text_.displays().display(provider_, v.asNumber(), style.numberFormat, maxChars, workbook_.date1904);
    return provider_.display(v, style.numberFormat, maxChars, workbook_.date1904);
}

const CellDisplay& CellPainter::shownText(const Item& item, std::optional<int> maxChars) {
    const CellStyle& style = item.style();
    if (options.showFormulas && item.formula) {
        scratchDisplay_ = CellDisplay{"=" + DiduzCore::displayText(item.formula->expr(), options.syntax), {}};
        return scratchDisplay_;
    }
    const Value& v = item.formula ? item.formula->value : *item.value;
    if (v.isNumber()) return text_.displays().display(provider_, v.asNumber(), style.numberFormat, maxChars, workbook_.date1904);
    scratchDisplay_ = v.isBlank() ? CellDisplay{} : provider_.display(v, style.numberFormat, maxChars, workbook_.date1904);
    return scratchDisplay_;
}

double CellPainter::wrappedHeight(const std::string& text, const CellStyle& style, double width) const {
    PangoLayout* layout =
        text_.wrappedLayout(text, fontDescription(style), false, std::max(4.0, (width - 8) * scale_), PANGO_ALIGN_LEFT);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    return std::ceil(logical.height / double(PANGO_SCALE) / scale_) + 4;
}

HAlign CellPainter::resolvedAlign(const CellStyle& style, const Value& value) const {
    if (style.hAlign != HAlign::general) return style.hAlign;
    if (options.showFormulas) return HAlign::left;
    if (value.isNumber()) return HAlign::right;
    if (value.isBool() || value.isError()) return HAlign::center;
    return HAlign::left;
}

Rect CellPainter::cellRect(std::int64_t r0, std::int64_t c0, std::int64_t r1, std::int64_t c1) const {
    const double x = originX_ + (cols_.offset(c0) - cols_.offset(block_.c0)) * scale_;
    const double y = originY_ + (rows_.offset(r0) - rows_.offset(block_.r0)) * scale_;
    return Rect{x, y, (cols_.offset(std::min(c1 + 1, cols_.count())) - cols_.offset(c0)) * scale_,
                (rows_.offset(std::min(r1 + 1, rows_.count())) - rows_.offset(r0)) * scale_};
}

bool CellPainter::emptyForOverflow(std::int64_t row, std::int64_t col) const {
    for (const auto& m : visibleMerges_)
        if (m.r0 <= row && row <= m.r1 && m.c0 <= col && col <= m.c1) return false;
    auto c = sheet_.cell(row, col);
    return !c || (!c->formula && c->value.isBlank());
}

namespace {
constexpr std::int64_t lastColumn = AxisLayout::colCount - 1;
}  // namespace

// The cells and merged areas to draw: a dense walk when the sheet has row or column styles (empty
// cells may then be styled), else only the stored cells and the cells an effect names.
void CellPainter::collectItems(const RangeRef& block) {
    const auto& meta = sheet_.meta();
    auto inMerge = [&](std::int64_t r, std::int64_t c) {
        for (const auto& m : visibleMerges_)
            if (m.r0 <= r && r <= m.r1 && m.c0 <= c && c <= m.c1) return true;
        return false;
    };
    const auto& allEffects = sharedEffects ? *sharedEffects : effects;
    // Effects are ordered by row, then column: each row of the block is searched for the effects inside
    // the block's columns (a frozen column's pane would otherwise walk every effect of its rows), and
    // an overlong block walks its rows' effects once. A block of screen size gets a table of its cells'
    // effects, so that each cell finds its own without a search of the map.
    using Entry = std::pair<const CellRef, CellEffect>;
    std::vector<const Entry*> inBlock;
    if (!allEffects.empty()) {
        if (block.r1 - block.r0 < 4096) {
            for (std::int64_t r = block.r0; r <= block.r1; ++r) {
                const auto end = allEffects.upper_bound(CellRef{r, block.c1});
                for (auto it = allEffects.lower_bound(CellRef{r, block.c0}); it != end; ++it) inBlock.push_back(&*it);
            }
        } else {
            const auto end = allEffects.upper_bound(CellRef{block.r1, lastColumn});
            for (auto it = allEffects.lower_bound(CellRef{block.r0, 0}); it != end; ++it)
                if (block.contains(it->first)) inBlock.push_back(&*it);
        }
    }
    const std::int64_t blockWidth = block.c1 - block.c0 + 1, blockArea = blockWidth * (block.r1 - block.r0 + 1);
    std::vector<const CellEffect*> table;
    if (!inBlock.empty() && blockArea <= (std::int64_t{1} << 20)) {
        table.assign(static_cast<std::size_t>(blockArea), nullptr);
        for (const Entry* e : inBlock)
            table[static_cast<std::size_t>((e->first.row - block.r0) * blockWidth + e->first.col - block.c0)] = &e->second;
    }
    auto effectOf = [&](std::int64_t r, std::int64_t c) -> const CellEffect* {
        if (allEffects.empty()) return nullptr;
        // A merged area that meets the block may start outside it.
        if (!table.empty() && block.contains(CellRef{r, c})) return table[static_cast<std::size_t>((r - block.r0) * blockWidth + c - block.c0)];
        auto it = allEffects.find(CellRef{r, c});
        return it == allEffects.end() ? nullptr : &it->second;
    };

    std::vector<Item>& items = items_;
    items.clear();
    // A cell looked up by position is a copy: it is kept here, at an address that stays put.
    auto own = [&](std::optional<Cell>&& cell, Item& item) {
        if (!cell) return;
        const Cell& kept = owned_.emplace_back(std::move(*cell));
        item.value = &kept.value;
        item.formula = kept.formula.get();
    };
    if (!meta.rowStyles.empty() || !meta.colStyles.empty()) {
        for (std::int64_t r = block.r0; r <= block.r1; ++r) {
            if (rows_.size(r) <= 0) continue;
            for (std::int64_t c = block.c0; c <= block.c1; ++c) {
                if (cols_.size(c) <= 0 || inMerge(r, c)) continue;
                auto cell = sheet_.cell(r, c);
                const std::int32_t id = sheet_.styleID(r, c);
                const CellEffect* effect = effectOf(r, c);
                if (!cell && id == 0 && !effect) continue;
                own(std::move(cell), items.emplace_back(Item{r, c, cellRect(r, c, r, c), nullptr, nullptr, &workbook_.styles[id], id, effect, false}));
            }
        }
    } else {
        sheet_.cells().forEach(block, [&](std::int64_t r, std::int64_t c, const CellView& v) {
            if (rows_.size(r) <= 0 || cols_.size(c) <= 0 || inMerge(r, c)) return;
            items.push_back(Item{r, c, cellRect(r, c, r, c), &v.value, v.formula.get(), &workbook_.styles[v.style], v.style,
                                 effectOf(r, c), false});
        });
        for (const Entry* e : inBlock) {
            const auto& [ref, effect] = *e;
            if (sheet_.cells().contains(ref.row, ref.col)) continue;
            if (rows_.size(ref.row) <= 0 || cols_.size(ref.col) <= 0 || inMerge(ref.row, ref.col)) continue;
            items.push_back(Item{ref.row, ref.col, cellRect(ref.row, ref.col, ref.row, ref.col), nullptr, nullptr,
                                 &workbook_.styles[0], 0, &effect, false});
        }
    }
    for (const auto& m : visibleMerges_) {
        auto cell = sheet_.cell(m.r0, m.c0);
        const std::int32_t id = sheet_.styleID(m.r0, m.c0);
        own(std::move(cell), items.emplace_back(Item{m.r0, m.c0, cellRect(m.r0, m.c0, m.r1, m.c1), nullptr, nullptr,
                                                     &workbook_.styles[id], id, effectOf(m.r0, m.c0), true}));
    }
}

void CellPainter::paint(cairo_t* cr, const RangeRef& block, double x, double y, const Rect& clip) {
    block_ = block;
    originX_ = x;
    originY_ = y;
    cairo_save(cr);
    // Whole device pixels: a clip on a fractional edge (a row header 38.5 points wide) would make cairo
    // composite every later fill and glyph through a mask.
    {
        double x0 = clip.x, y0 = clip.y, x1 = clip.maxX(), y1 = clip.maxY();
        cairo_user_to_device(cr, &x0, &y0);
        cairo_user_to_device(cr, &x1, &y1);
        x0 = pixelFloor(x0), y0 = pixelFloor(y0), x1 = pixelCeil(x1), y1 = pixelCeil(y1);
        cairo_device_to_user(cr, &x0, &y0);
        cairo_device_to_user(cr, &x1, &y1);
        cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    }
    cairo_clip(cr);
    double ax = 1, ay = 0;
    cairo_user_to_device_distance(cr, &ax, &ay);
    const double px = 1 / std::max(1.0, std::abs(ax));

    PixelFill pixels;
    if (pixels.open(cr)) pixels_ = &pixels;
    if (options.drawBackground) solid(cr, clip.x, clip.y, clip.width, clip.height, palette_.background);
    const auto& meta = sheet_.meta();
    if (options.showGridlines && meta.showGridlines) {
        for (std::int64_t c = block.c0; c <= block.c1; ++c) {
            if (cols_.size(c) <= 0) continue;
            const Rect r = cellRect(block.r0, c, block.r0, c);
            solid(cr, pixelFloor(r.maxX() - px), clip.y, px, clip.height, palette_.gridline);
        }
        for (std::int64_t r = block.r0; r <= block.r1; ++r) {
            if (rows_.size(r) <= 0) continue;
            const Rect rr = cellRect(r, block.c0, r, block.c0);
            solid(cr, clip.x, pixelFloor(rr.maxY() - px), clip.width, px, palette_.gridline);
        }
    }

    visibleMerges_.clear();
    for (const auto& m : meta.merges)
        if (m.intersects(block)) visibleMerges_.push_back(m);
    owned_.clear();
    collectItems(block);
    const std::vector<Item>& items = items_;

    for (const auto& item : items) fillPass(cr, item, px);
    {
        GlyphBatch batch;
        if (batch.open(cr, text_.atlas())) batch_ = &batch;
        for (const auto& item : items) textPass(cr, item, block, x, y);
        batch_ = nullptr;
        batch.flush();
    }
    for (const auto& item : items) borderPass(cr, item, px);

    if (!meta.comments.empty()) {
        cairo_set_source_rgb(cr, 0xE5 / 255.0, 0x48 / 255.0, 0x4D / 255.0);
        for (const auto& [ref, comment] : meta.comments) {
            if (!block.contains(ref)) continue;
            const Rect r = cellRect(ref.row, ref.col, ref.row, ref.col);
            if (r.isEmpty()) continue;
            cairo_move_to(cr, r.maxX() - 6 * scale_ - px, r.y);
            cairo_line_to(cr, r.maxX() - px, r.y);
            cairo_line_to(cr, r.maxX() - px, r.y + 6 * scale_);
            cairo_close_path(cr);
            cairo_fill(cr);
        }
    }
    pixels_ = nullptr;
    pixels.close();
    cairo_restore(cr);
}

void CellPainter::fillPass(cairo_t* cr, const Item& item, double px) {
    const Rect& r = item.rect;
    if (item.merged) solidSnapped(cr, r.x, r.y, r.width - 2 * px, r.height - 2 * px, palette_.background);
    const std::optional<RGBA>& fill = item.effect && item.effect->fill ? item.effect->fill : item.style().fill;
    if (fill) {
        const Color color = Color::fromRGBA(*fill);
        if (item.merged) solidSnapped(cr, r.x, r.y, r.width - px, r.height - px, color);
        else solidSnapped(cr, r.x, r.y, r.width, r.height, color);
    }
    if (item.effect && item.effect->dataBarFraction && item.effect->dataBarColor) {
        const double inset = 2 * scale_;
        const Rect in{r.x + inset, r.y + inset, r.width - 2 * inset, r.height - 2 * inset};
        auto unit = [](std::optional<double> v) {
            return v && std::isfinite(*v) ? std::clamp(*v, 0.0, 1.0) : 0.0;
        };
        // The bar runs from its start (the axis for a positive value, the value for a negative one) and
        // never past the cell's right edge.
        const double start = unit(item.effect->dataBarStart);
        const double f = std::min(unit(item.effect->dataBarFraction), 1.0 - start);
        const double x0 = in.x + start * in.width, w = f * in.width;
        if (w > 0 && in.height > 0) {
            const double rx = std::min(w / 2, 2 * scale_), ry = std::min(in.height / 2, 2 * scale_);
            const double rad = std::min(rx, ry);
            cairo_new_sub_path(cr);
            cairo_arc(cr, x0 + w - rad, in.y + rad, rad, -M_PI / 2, 0);
            cairo_arc(cr, x0 + w - rad, in.y + in.height - rad, rad, 0, M_PI / 2);
            cairo_arc(cr, x0 + rad, in.y + in.height - rad, rad, M_PI / 2, M_PI);
            cairo_arc(cr, x0 + rad, in.y + rad, rad, M_PI, 3 * M_PI / 2);
            cairo_close_path(cr);
            setColor(cr, Color::fromRGBA(*item.effect->dataBarColor).withOpacity(0.55));
            cairo_fill(cr);
        }
    }
    if (item.effect && item.effect->icon) {
        const double size = iconSize(r);
        if (size > 0)
            IconGlyphs::draw(cr, *item.effect->icon, r.x + 3 * scale_, r.y + (r.height - size) / 2, size,
                             item.effect->iconColor.value_or(DiduzCore::RGBA(0x7A8098FFu)));
    }
}

double CellPainter::iconSize(const Rect& r) const {
    return std::min({14 * scale_, r.height - 4 * scale_, r.width - 6 * scale_});
}

void CellPainter::drawWrapped(cairo_t* cr, const Item& item, const std::string& text, const std::string& font,
                              const Color& color, HAlign align, bool underline) {
    const double pad = 4 * scale_;
    const Rect& r = item.rect;
    const Rect box{r.x + pad, r.y + scale_, r.width - 2 * pad, r.height - 2 * scale_};
    // Too small for a line: 2 points at full size, scaled with the cell.
    if (box.width <= 2 * scale_ || box.height <= 2 * scale_) return;
    const int alignment = align == HAlign::center ? PANGO_ALIGN_CENTER : align == HAlign::right ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT;
    PangoLayout* layout = text_.wrappedLayout(text, font, underline, box.width, alignment);
    if (align == HAlign::justify) pango_layout_set_justify(layout, TRUE);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    const double h = logical.height / double(PANGO_SCALE);
    double top = box.y;
    if (box.height > h) {
        if (item.style().vAlign == VAlign::bottom) top = box.maxY() - h;
        else if (item.style().vAlign != VAlign::top) top = box.y + (box.height - h) / 2;
    }
    cairo_save(cr);
    cairo_rectangle(cr, box.x, box.y, box.width, box.height);
    cairo_clip(cr);
    setColor(cr, color);
    cairo_move_to(cr, box.x, top);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
}

// The cells a line too wide for its cell flows over: rightwards unless right-aligned (at most 20
// columns past the painted block), leftwards when centred or right-aligned, through empty cells only.
Rect CellPainter::overflowRect(cairo_t* cr, const Item& item, const DiduzCore::RangeRef& block, HAlign align,
                               double lineWidth, double indent) {
    const double pad = 4 * scale_;
    const Rect& r = item.rect;
    std::int64_t first = item.col, last = item.col;
    if (align != HAlign::right) {
        const double need = 2 * pad + lineWidth + indent;
        for (std::int64_t c = item.col + 1; c <= std::min<std::int64_t>(cols_.count() - 1, block.c1 + 20); ++c) {
            if ((cols_.offset(c) - cols_.offset(item.col)) * scale_ >= need) break;
            if (!emptyForOverflow(item.row, c)) break;
            last = c;
        }
    }
    if ((align == HAlign::center || align == HAlign::right) && item.col > 0) {
        const double need = lineWidth + 2 * pad;
        while (first > 0 && (cols_.offset(item.col + 1) - cols_.offset(first)) * scale_ < need &&
               emptyForOverflow(item.row, first - 1))
            --first;
    }
    Rect textRect = cellRect(item.row, first, item.row, last);
    textRect.y = r.y;
    textRect.height = r.height;
    // The text reads as one run across the cells it flows over: wipe the gridlines between them.
    if (first != last && options.showGridlines && sheet_.meta().showGridlines) {
        double ax = 1, ay = 0;
        cairo_user_to_device_distance(cr, &ax, &ay);
        const double px = 1 / std::max(1.0, std::abs(ax));
        for (std::int64_t c = first; c < last; ++c) {
            if (cols_.size(c) <= 0) continue;
            const Rect cell = cellRect(item.row, c, item.row, c);
            solid(cr, pixelFloor(cell.maxX() - px), r.y, px, r.height - px, palette_.background);
        }
    }
    return textRect;
}

void CellPainter::textPass(cairo_t* cr, const Item& item, const RangeRef& block, double, double) {
    if (!item.value) return;
    const Value& shown = item.formula ? item.formula->value : *item.value;
    const bool number = shown.isNumber() && !options.showFormulas;
    // A level number is first asked for its whole General text, as many digits as a double holds; only
    // when that is wider than its cell is it asked again for the characters the cell can show.
    const bool level = item.style().rotation == 0;
    const CellDisplay* display =
        &shownText(item, number && level ? std::optional(wholeGeneralChars) : std::nullopt);
    if (display->text.empty()) return;
    const CellEffect* effect = item.effect;
    const int traits = !effect ? 0 : 1 + (effect->bold ? (*effect->bold ? 2 : 4) : 0) + (effect->italic ? (*effect->italic ? 8 : 16) : 0);
    auto [slot, fresh] = fontByStyle_.try_emplace({item.styleId, traits});
    if (fresh) slot->second = fontDescription(item.style(), effect);
    const std::string& font = slot->second;
    const bool link = sheet_.meta().hyperlinks.count(CellRef{item.row, item.col}) > 0;
    Color color = palette_.text;
    if (effect && effect->textColor) color = Color::fromRGBA(*effect->textColor);
    else if (display->color) color = Color::fromRGBA(*display->color);
    else if (item.style().textColor) color = Color::fromRGBA(*item.style().textColor);
    else if (link) color = palette_.isDark ? Color{108 / 255.0, 182 / 255.0, 1, 1} : Color{11 / 255.0, 95 / 255.0, 209 / 255.0, 1};
    const bool underline = item.style().underline != UnderlineStyle::none || (!item.style().textColor && link);
    const bool strike = effect && effect->strikethrough ? *effect->strikethrough : item.style().strikethrough;
    const HAlign align = resolvedAlign(item.style(), shown);
    const double pad = 4 * scale_;
    const double indent = static_cast<double>(std::clamp<std::int64_t>(item.style().indent, 0, 250)) * 8 * scale_;
    const Rect& r = item.rect;
    // Text is clipped a point inside its rectangle's sides; below half size the inset shrinks with the cell
    // and stays inside the text's own inset (pad, and the 2.5 × scale of numbers), so that no short text
    // at a small print scale is cut off at its start or end.
    const double clipInset = std::min(1.0, 2 * scale_);

    // Turned text: one line turned about its centre (positive degrees counter-clockwise), placed in the cell
    // by its alignment and kept inside the cell.
    if (const std::int64_t degrees = std::clamp<std::int64_t>(item.style().rotation, -90, 90); degrees != 0) {
        const TextCache::Line& turned = text_.line(display->text, font, color.rgba().rgba, underline);
        const double angle = static_cast<double>(degrees) * M_PI / 180;
        const double h = turned.ascent + turned.descent;
        const double boxW = turned.width * std::fabs(std::cos(angle)) + h * std::fabs(std::sin(angle));
        const double boxH = turned.width * std::fabs(std::sin(angle)) + h * std::fabs(std::cos(angle));
        double cx;
        if (align == HAlign::center || align == HAlign::centerContinuous) cx = r.x + r.width / 2;
        else if (align == HAlign::right) cx = r.maxX() - pad - indent - boxW / 2;
        else cx = r.x + pad + indent + boxW / 2;
        double cy;
        if (item.style().vAlign == VAlign::top) cy = r.y + 2 * scale_ + boxH / 2;
        else if (item.style().vAlign == VAlign::bottom) cy = r.maxY() - 2 * scale_ - boxH / 2;
        else cy = r.y + r.height / 2;
        cairo_save(cr);
        cairo_rectangle(cr, r.x + clipInset, r.y, std::max(0.0, r.width - 2 * clipInset), r.height);
        cairo_clip(cr);
        setColor(cr, color);
        cairo_translate(cr, cx, cy);
        cairo_rotate(cr, -angle);
        const double baseline = (turned.ascent - turned.descent) / 2;
        TextCache::draw(cr, turned, -turned.width / 2, baseline);
        if (strike) {
            const double size = fontSize(item.style());
            cairo_set_line_width(cr, std::max(size / 14, 1.0));
            cairo_move_to(cr, -turned.width / 2, baseline - size * 0.26);
            cairo_line_to(cr, turned.width / 2, baseline - size * 0.26);
            cairo_stroke(cr);
        }
        cairo_restore(cr);
        return;
    }

    if (item.style().wrap && (shown.isText() || display->text.find('\n') != std::string::npos)) {
        drawWrapped(cr, item, display->text, font, color, align, underline);
        return;
    }

    const double side = number ? 2.5 * scale_ : pad;
    const double available = r.width - 2 * side - indent;
    const TextCache::Line* line = &text_.line(display->text, font, color.rgba().rgba, underline);
    Rect textRect = r;
    // Half a point of slack and a point as the least width of a digit, at full size: both scale with the
    // text, so that a number shows the same digits at every zoom and print scale.
    const double slack = 0.5 * scale_;
    if (line->width > available + slack && number && level) {
        // The whole text does not fit: the shorter text a number has without a width (at most 11
        // characters) is tried next, so that a number which fitted before keeps its digits; only then is
        // it rounded to the characters the cell can show.
        display = &shownText(item);
        line = &text_.line(display->text, font, color.rgba().rgba, underline);
    }
    if (line->width > available + slack) {
        if (number) {
            const double w0 = text_.line("0", font, color.rgba().rgba, false).width;
            const int chars = std::max(1, static_cast<int>(available / std::max(scale_, w0)));
            display = &shownText(item, chars);
            line = &text_.line(display->text, font, color.rgba().rgba, underline);
            if (line->width > available + slack) {
                const double wh = text_.line("#", font, color.rgba().rgba, false).width;
                const int n = std::max(1, static_cast<int>(available / std::max(scale_, wh)));
                line = &text_.line(std::string(static_cast<std::size_t>(std::min(n, 1000)), '#'), font, color.rgba().rgba, false);
            }
        } else if (!item.merged) {
            textRect = overflowRect(cr, item, block, align, line->width, indent);
        }
    }

    double x;
    if (align == HAlign::center || align == HAlign::centerContinuous) x = r.x + r.width / 2 - line->width / 2;
    else if (align == HAlign::right) x = r.maxX() - side - line->width - indent;
    else x = r.x + pad + indent;
    // Left-aligned text starts after a conditional-format icon, which sits at the cell's left edge.
    const bool leftAligned = align != HAlign::center && align != HAlign::centerContinuous && align != HAlign::right;
    if (effect && effect->icon && leftAligned) x = std::max(x, r.x + 5 * scale_ + std::max(0.0, iconSize(r)));
    if (line->width > r.width - 2 * pad && align == HAlign::center) x = std::max(textRect.x + pad, r.x + r.width / 2 - line->width / 2);

    double baseline;
    if (item.style().vAlign == VAlign::top) {
        baseline = r.y + 2 * scale_ + line->ascent;
    } else if (item.style().vAlign == VAlign::bottom) {
        const double band = std::min(sheet_.meta().defaultRowHeight * scale_, r.height);
        baseline = r.maxY() - std::max(2 * scale_, (band - (line->ascent + line->descent)) / 2) - line->descent;
    } else {
        baseline = r.y + r.height / 2 + (line->ascent - line->descent) / 2;
    }

    // Most lines lie inside their rectangle; only the others pay for a clip.
    const bool inside = x >= textRect.x + clipInset && x + line->width <= textRect.maxX() - clipInset &&
                        baseline - line->ascent >= textRect.y && baseline + line->descent <= textRect.maxY();
    if (inside && !strike && !line->underline && batch_) {
        const double rgba[4] = {color.red, color.green, color.blue, color.alpha};
        if (batch_->add(*line, x, baseline, rgba)) return;
    }
    cairo_save(cr);
    if (!inside) {
        cairo_rectangle(cr, textRect.x + clipInset, textRect.y, std::max(0.0, textRect.width - 2 * clipInset),
                        textRect.height);
        cairo_clip(cr);
    }
    setColor(cr, color);
    TextCache::draw(cr, *line, x, baseline);
    if (strike) {
        const double size = fontSize(item.style());
        cairo_set_line_width(cr, std::max(size / 14, 1.0));
        const double y = baseline - size * 0.26;  // about half the x-height above the baseline
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x + line->width, y);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

namespace {
void strokeBorder(cairo_t* cr, const BorderEdge& edge, double x0, double y0, double x1, double y1, bool horizontal,
                  double px, double scale, bool dark) {
    if (edge.style == BorderStyle::none) return;
    Color color = Color::fromRGBA(edge.color);
    if (dark && edge.color == RGBA::black) color = Color{214 / 255.0, 218 / 255.0, 232 / 255.0, 1};
    setColor(cr, color);
    double base = 1;
    switch (edge.style) {
    case BorderStyle::medium:
    case BorderStyle::mediumDashed:
    case BorderStyle::mediumDashDot:
    case BorderStyle::mediumDashDotDot: base = 2; break;
    case BorderStyle::thick:
    case BorderStyle::double_: base = 3; break;
    case BorderStyle::hair: base = px; break;
    default: base = 1; break;
    }
    const double m = 0.9 * scale;
    const double t = std::max(m >= 1 ? base * m : base, px);
    const double e = (t - px) / 2;
    auto bar = [&](double a, double b, double across, double thickness) {
        if (horizontal) fillRect(cr, a, across, b - a, thickness);
        else fillRect(cr, across, a, thickness, b - a);
    };
    const double from = horizontal ? x0 : y0, to = horizontal ? x1 : y1, at = horizontal ? y0 : x0;
    switch (edge.style) {
    case BorderStyle::thin:
    case BorderStyle::medium:
    case BorderStyle::thick: bar(from, to, at - e, t); break;
    case BorderStyle::double_:
        bar(from, to, at - px, px);
        bar(from, to, at + px, px);
        break;
    default: {
        const bool dots = edge.style == BorderStyle::dotted || edge.style == BorderStyle::hair;
        const double len = dots ? 2 : 5, gap = dots ? 2 : 3;
        for (double s = from; s < to; s += len + gap) bar(s, std::min(s + len, to), at - e, t);
        break;
    }
    }
}
}  // namespace

void CellPainter::borderPass(cairo_t* cr, const Item& item, double px) {
    const Borders& b = item.style().borders;
    if (isEmptyBorders(b)) return;
    const Rect& r = item.rect;
    const bool dark = palette_.isDark;
    if (b.top) strokeBorder(cr, *b.top, r.x - px, r.y - px, r.maxX(), r.y - px, true, px, scale_, dark);
    if (b.bottom) strokeBorder(cr, *b.bottom, r.x - px, r.maxY() - px, r.maxX(), r.maxY() - px, true, px, scale_, dark);
    if (b.left) strokeBorder(cr, *b.left, r.x - px, r.y - px, r.x - px, r.maxY(), false, px, scale_, dark);
    if (b.right) strokeBorder(cr, *b.right, r.maxX() - px, r.y - px, r.maxX() - px, r.maxY(), false, px, scale_, dark);
}

}  // namespace DiduzUI
