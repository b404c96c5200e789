#include "DiduzUI/Grid/Autofit.hpp"

#include <algorithm>
#include <cmath>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Grid/CellPainter.hpp"
#include "DiduzUI/Session/Workspace.hpp"

namespace DiduzUI {

using namespace DiduzCore;

namespace {
CellPainter measuring(GridModel& model, TextCache& cache) {
    WorkbookSession& s = model.session();
    return CellPainter(s.workbook(), s.diduz(), s.diduzIndex(), model.rows(), model.cols(), 1.0,
                       GridPalette::resolve(false, false), *s.workspace().displayProvider, cache);
}
}  // namespace

std::optional<double> fittedColumnWidth(GridModel& model, TextCache& cache, std::int64_t col) {
    if (col < 0 || col >= AxisLayout::colCount) return std::nullopt;
    CellPainter painter = measuring(model, cache);
    WorkbookSession& s = model.session();
    double widest = 0;
    int measured = 0;
    s.read([&] {
        s.diduz().cells().forEach(RangeRef(0, col, AxisLayout::rowCount - 1, col), [&](std::int64_t, std::int64_t, const CellView& v) {
            if (v.value.isBlank() && !v.formula && !v.isSpill) return true;
            if (measured >= 20'000) return false;
            ++measured;
            const CellStyle& style = s.workbook().styles[v.style];
            const std::string text = painter.displayText(Cell(v), style).text;
            widest = std::max(widest, painter.textWidth(text, style));
            return true;
        });
    });
    if (!(widest > 0)) return std::nullopt;
    return std::min(widest + 14, 600.0);
}

double fittedRowHeight(GridModel& model, TextCache& cache, std::int64_t row) {
    WorkbookSession& s = model.session();
    double tallest = s.diduz().meta().defaultRowHeight;
    if (row < 0 || row >= AxisLayout::rowCount) return tallest;
    CellPainter painter = measuring(model, cache);
    s.read([&] {
        s.diduz().cells().forEach(RangeRef(row, 0, row, AxisLayout::colCount - 1), [&](std::int64_t, std::int64_t c, const CellView& v) {
            if (v.value.isBlank() && !v.formula) return;
            const CellStyle& style = s.workbook().styles[v.style];
            double h;
            if (style.wrap) h = painter.wrappedHeight(painter.displayText(Cell(v), style).text, style, model.cols().size(c)) - 4;
            else h = painter.fontSize(style) * 1.35;
            tallest = std::max(tallest, h + 4);
        });
    });
    return tallest;
}

void autofitColumn(GridInteraction& interaction, GridModel& model, TextCache& cache, std::int64_t col) {
    if (auto w = fittedColumnWidth(model, cache, col)) interaction.setColumnWidth({col}, *w);
}

void autofitRow(GridInteraction& interaction, GridModel& model, TextCache& cache, std::int64_t row) {
    interaction.setRowHeight({row}, fittedRowHeight(model, cache, row));
}

}  // namespace DiduzUI
