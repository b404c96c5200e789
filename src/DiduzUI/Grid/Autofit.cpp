/*
 * Sizes are found by measuring cell text through a CellPainter at scale 1 and keeping the largest
 * result per column or row. The entry points that take a GridModel build the painter from its
 * session and walk the cells inside the session's read, while the one that takes a Workbook does
 * no locking and relies on its caller. The two autofit functions pass the fitted size on to the
 * GridInteraction.
 */
#include "DiduzUI/Grid/Autofit.hpp"

#include <algorithm>
#include <cmath>

#include "DiduzCore/Model/EffectiveStyle.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzUI/Grid/AxisLayout.hpp"
#include "DiduzUI/Grid/CellPainter.hpp"
#include "DiduzUI/Session/Workspace.hpp"

namespace DiduzUI {

using namespace DiduzCore;

namespace {
CellPainter measuring(GridModel& model, TextCache& cache) {
    WorkbookSession& s = model.session();
    return CellPainter(s.workbook(), s.sheet(), s.sheetIndex(), model.rows(), model.cols(), 1.0,
                       GridPalette::resolve(false, false), *s.workspace().displayProvider, cache);
}

constexpr int measuredPerColumn = 20'000;

// Widest + 14, at most 600, for each column of `range`; the painter measures as the grid shows.
std::vector<std::optional<double>> widths(CellPainter& painter, const Workbook& workbook, const Sheet& sheet,
                                          const RangeRef& range) {
    const auto n = static_cast<std::size_t>(range.c1 - range.c0 + 1);
    std::vector<double> widest(n, 0);
    std::vector<int> measured(n, 0);
    // Counts the columns that have used up their quota, so that the walk ends early only once no
    // column is left to measure.
    std::size_t full = 0;
    sheet.cells().forEach(range, [&](std::int64_t r, std::int64_t c, const CellView& v) {
        // A formula with a blank result, or a blank spill cell, gets past this test and uses up
        // quota, though its empty text adds no width.
        if (v.value.isBlank() && !v.formula && !v.isSpill) return true;
        const auto i = static_cast<std::size_t>(c - range.c0);
        // Returning true keeps the walk going: this column is done, but others in the range may
        // still need cells measured.
        if (measured[i] >= measuredPerColumn) return true;
        if (++measured[i] == measuredPerColumn) ++full;
        const CellStyle& style = workbook.styles[effectiveStyle(sheet.meta(), r, c, v.style)];
        widest[i] = std::max(widest[i], painter.textWidth(painter.displayText(Cell(v), style).text, style));
        return full < n;
    });
    std::vector<std::optional<double>> out(n);
    // Text 100 wide gives 114, and 590 gives 600 through the cap. A column whose widest text is 0
    // stays without a value, so callers can tell "nothing to fit" from a width.
    for (std::size_t i = 0; i < n; ++i)
        if (widest[i] > 0) out[i] = std::min(widest[i] + 14, 600.0);
    return out;
}
}  // namespace

std::optional<double> fittedColumnWidth(GridModel& model, TextCache& cache, std::int64_t col) {
    if (col < 0 || col >= AxisLayout::colCount) return std::nullopt;
    CellPainter painter = measuring(model, cache);
    WorkbookSession& s = model.session();
    std::optional<double> out;
    // The range is one column wide, so the result has exactly one entry and front() is it.
    s.read([&] { out = widths(painter, s.workbook(), s.sheet(), RangeRef(0, col, AxisLayout::rowCount - 1, col)).front(); });
    return out;
}

std::vector<std::optional<double>> fittedColumnWidths(const Workbook& workbook, std::int64_t sheetIndex, const RangeRef& range,
                                                      const CellDisplayProvider& provider, TextCache& cache) {
    // A bad sheet index or reversed columns give an empty vector, not one entry per column. The
    // column check must come before widths(), which turns c1 - c0 + 1 into an unsigned size.
    if (sheetIndex < 0 || sheetIndex >= static_cast<std::int64_t>(workbook.sheets.size()) || range.c1 < range.c0) return {};
    const Sheet& sheet = *workbook.sheets[static_cast<std::size_t>(sheetIndex)];
    const AxisLayout rows = rowLayout(sheet), cols = colLayout(sheet);
    CellPainter painter(workbook, sheet, sheetIndex, rows, cols, 1.0, GridPalette::resolve(false, false), provider, cache);
    return widths(painter, workbook, sheet, range);
}

double fittedRowHeight(GridModel& model, TextCache& cache, std::int64_t row) {
    WorkbookSession& s = model.session();
    // Starting from the default height makes it the floor, and also the answer for an empty row or
    // one off the sheet.
    double tallest = s.sheet().meta().defaultRowHeight;
    if (row < 0 || row >= AxisLayout::rowCount) return tallest;
    CellPainter painter = measuring(model, cache);
    s.read([&] {
        s.sheet().cells().forEach(RangeRef(row, 0, row, AxisLayout::colCount - 1), [&](std::int64_t r, std::int64_t c, const CellView& v) {
            if (v.value.isBlank() && !v.formula) return;
            const CellStyle& style = s.workbook().styles[effectiveStyle(s.sheet().meta(), r, c, v.style)];
            double h;
            // wrappedHeight already includes 4 of padding, which is taken off here because 4 is
            // added for both cases below: a wrapped height of 34 becomes 30, then 34 again. An
            // unwrapped cell at size 12 gives 16.2, then 20.2.
            if (style.wrap) h = painter.wrappedHeight(painter.displayText(Cell(v), style).text, style, model.cols().size(c)) - 4;
            else h = painter.fontSize(style) * 1.35;
            tallest = std::max(tallest, h + 4);
        });
    });
    return tallest;
}

void autofitColumn(GridInteraction& interaction, GridModel& model, TextCache& cache, std::int64_t col) {
    // A column with nothing to measure keeps its present width, whereas autofitRow sets a height
    // even for an empty row.
    if (auto w = fittedColumnWidth(model, cache, col)) interaction.setColumnWidth({col}, *w);
}

void autofitRow(GridInteraction& interaction, GridModel& model, TextCache& cache, std::int64_t row) {
    interaction.setRowHeight({row}, fittedRowHeight(model, cache, row));
}

}  // namespace DiduzUI
