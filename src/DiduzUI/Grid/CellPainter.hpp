#pragma once

// Draws the cells of one rectangular block of a sheet into a cairo context: background, gridlines,
// fills, conditional effects (fill, text colour, bold, italic, strike-through, data bar), text with
// overflow into empty neighbours, wrapped text, borders and comment markers. Grid drawing calls it once
// per pane, printing once per page block, autofit uses its measuring services. One painting path for
// screen, PNG, PDF and print: only the cairo surface differs.
//
// The painter holds no global state: fonts are named by description and measured through the
// TextCache its owner passes in. The caller holds the engine's value lock while painting; nothing here
// takes it.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>

#include "DiduzCore/Model/AST.hpp"
#include "DiduzCore/Model/Cell.hpp"
#include "DiduzCore/Model/Style.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzUI/Design/GridPalette.hpp"
#include "DiduzUI/Grid/AxisLayout.hpp"
#include "DiduzUI/Grid/DesktopFonts.hpp"
#include "DiduzUI/Grid/GridModel.hpp"
#include "DiduzUI/Grid/TextCache.hpp"
#include "DiduzUI/Session/Providers.hpp"

typedef struct _cairo cairo_t;

namespace DiduzUI {

class GlyphBatch;
class PixelFill;

// Where a painter's fonts come from: the family used when neither a style nor the workbook names one (the
// desktop's sans-serif face stands for a new workbook's system font), and whether named fonts are honoured
// (golden images pin every cell to one family).
struct FontPolicy {
    std::string defaultFamily = desktopSansFamily();
    bool honourFontNames = true;
};

class CellPainter {
  public:
    struct Options {
        bool showGridlines = true;
        bool showFormulas = false;
        bool drawBackground = true;
        DiduzCore::FormulaSyntax syntax = DiduzCore::FormulaSyntax::canonical;
    };

    CellPainter(const DiduzCore::Workbook& workbook, const DiduzCore::Sheet& sheet, std::int64_t sheetIndex,
                const AxisLayout& rows, const AxisLayout& cols, double scale, GridPalette palette,
                const CellDisplayProvider& provider, TextCache& text, FontPolicy fonts = {});
    ~CellPainter();

    Options options;
    std::map<DiduzCore::CellRef, CellEffect> effects;
    // Effects owned by the caller (the grid's one-entry cache), used instead of `effects` when set, so
    // that a frame does not copy them.
    const std::map<DiduzCore::CellRef, CellEffect>* sharedEffects = nullptr;

    // Draws the block rows r0...r1 by columns c0...c1 (a RangeRef) with its top-left cell at (x, y),
    // clipped to `clip`. Leaves the context's state as it found it.
    void paint(cairo_t* cr, const DiduzCore::RangeRef& block, double x, double y, const Rect& clip);

    // A Pango font description of a style (and effect) at the painter's scale.
    std::string fontDescription(const DiduzCore::CellStyle& style, const CellEffect* effect = nullptr) const;
    double fontSize(const DiduzCore::CellStyle& style) const;
    double textWidth(const std::string& text, const DiduzCore::CellStyle& style);
    CellDisplay displayText(const DiduzCore::Cell& cell, const DiduzCore::CellStyle& style,
                            std::optional<int> maxChars = std::nullopt) const;
    // Row height in sheet points that wrapped text needs in a column `width` sheet points wide.
    double wrappedHeight(const std::string& text, const DiduzCore::CellStyle& style, double width) const;
    DiduzCore::HAlign resolvedAlign(const DiduzCore::CellStyle& style, const DiduzCore::Value& value) const;

  private:
    struct Item;
    void fillPass(cairo_t* cr, const Item& item, double px);
    // The side of a conditional-format icon in the cell (at most 14 points; not positive: no room).
    double iconSize(const Rect& r) const;
    void solid(cairo_t* cr, double x, double y, double w, double h, const Color& color);
    void solidSnapped(cairo_t* cr, double x, double y, double w, double h, const Color& color);
    void textPass(cairo_t* cr, const Item& item, const DiduzCore::RangeRef& block, double x0, double y0);
    void drawWrapped(cairo_t* cr, const Item& item, const std::string& text, const std::string& font, const Color& color,
                     DiduzCore::HAlign align, bool underline);
    Rect overflowRect(cairo_t* cr, const Item& item, const DiduzCore::RangeRef& block, DiduzCore::HAlign align,
                      double lineWidth, double indent);
    // Fills items_ (and owned_) with the block's cells; both are kept across the panes of a frame.
    void collectItems(const DiduzCore::RangeRef& block);
    // The display text of an item's cell, valid until the next call.
    const CellDisplay& shownText(const Item& item, std::optional<int> maxChars = std::nullopt);
    void borderPass(cairo_t* cr, const Item& item, double px);
    Rect cellRect(std::int64_t r0, std::int64_t c0, std::int64_t r1, std::int64_t c1) const;
    bool emptyForOverflow(std::int64_t row, std::int64_t col) const;

    const DiduzCore::Workbook& workbook_;
    const DiduzCore::Sheet& sheet_;
    std::int64_t sheetIndex_;
    const AxisLayout& rows_;
    const AxisLayout& cols_;
    double scale_;
    GridPalette palette_;
    const CellDisplayProvider& provider_;
    TextCache& text_;
    FontPolicy fonts_;
    // The block being painted and its origin (set by paint).
    DiduzCore::RangeRef block_;
    double originX_ = 0, originY_ = 0;
    std::vector<DiduzCore::RangeRef> visibleMerges_;
    std::vector<Item> items_;
    std::deque<DiduzCore::Cell> owned_;
    CellDisplay scratchDisplay_;
    // Font descriptions by style id and effect traits: a frame asks for the same few thousands of times.
    mutable std::map<std::pair<std::int32_t, int>, std::string> fontByStyle_;
    GlyphBatch* batch_ = nullptr;  // set while the text pass gathers its plain lines
    PixelFill* pixels_ = nullptr;  // set while paint runs: solid fills go straight to the pixels where they can
};

// "&" must be doubled in Pango markup but not in plain layouts; this helper is for callers that draw a
// label in the palette's header font (headers, placeholders) through the same cache.
// With a batch, the label joins it when the batch takes it.
void drawLabel(cairo_t* cr, TextCache& cache, const std::string& text, const std::string& font, const Color& color,
               double x, double y, GlyphBatch* batch = nullptr);

void setColor(cairo_t* cr, const Color& c);

}  // namespace DiduzUI
