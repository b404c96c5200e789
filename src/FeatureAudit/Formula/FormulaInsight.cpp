/*
 * Collects what is known about one cell from the values the workbook holds at the moment. `make`
 * reads the cell, has its formula highlighted and explained, and turns precedents and dependents
 * into links with an address and a short preview. Two separate checks look at the surroundings:
 * `compare` moves a neighbour's formula onto the cell and diffs the texts, while `patternCheck`
 * looks for a cell that breaks a pattern its two opposite neighbours share. Later steps still run
 * for an empty cell, which can have dependents too.
 */
#include "FeatureAudit/Formula/FormulaInsight.hpp"

#include <algorithm>

#include "Audit/Formula/FormulaExplainer.hpp"
#include "Audit/Formula/FormulaShape.hpp"
#include "DiduzCore/Engine/RefRewrite.hpp"
#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "FeatureAudit/Support/AuditLocalization.hpp"
#include "FeatureAudit/Support/SessionRegistry.hpp"

namespace FeatureAudit {

using namespace DiduzCore;

namespace {

// A formula cell keeps its result with the formula, so the cell's own value counts only when there
// is no formula.
Value shown(const Cell& c) { return c.formula ? c.formula->value : c.value; }

// Describes `range` as seen from sheet `own`: references within that sheet carry no sheet name,
// others are prefixed with it.
FormulaInsight::Link link(const Workbook& wb, std::int64_t own, std::int64_t sheet, const RangeRef& range,
                          const FormulaSyntax& syntax) {
    FormulaInsight::Link out;
    out.sheet = sheet;
    out.range = range;
    // A sheet index outside the workbook gives a link with just the bare address, with no preview
    // and no error mark.
    if (sheet < 0 || sheet >= static_cast<std::int64_t>(wb.sheets.size())) {
        out.address = range.a1();
        return out;
    }
    const Sheet& s = *wb.sheets[static_cast<std::size_t>(sheet)];
    out.address = sheet == own ? range.a1() : FormulaPrinter::quoteSheet(s.name()) + "!" + range.a1();
    if (range.isSingleCell()) {
        const auto c = s.cell(range.r0, range.c0);
        const Value v = c ? shown(*c) : Value::blank();
        out.preview = previewText(v);
        if (c && c->formula) out.formula = "=" + c->formula->expr().formulaText(syntax);
        out.isError = v.isError();
        return out;
    }
    // The walk does two jobs: it counts filled cells for the preview and marks the link as an
    // error if any one of them holds an error. A formula counts as filled even when its result is
    // blank.
    std::int64_t filled = 0;
    s.cells().forEach(range, [&](std::int64_t, std::int64_t, const auto& cell) {
        if (!cell.formula && cell.value.isBlank()) return;
        ++filled;
        const Value v = cell.formula ? cell.formula->value : Value(cell.value);
        if (v.isError()) out.isError = true;
    });
    // A bounded range shows its size, so B2:C4 reads 3 × 2 cells. For whole rows or columns the
    // size would only repeat the sheet's limits, so the number of filled cells is shown.
    if (!range.isWholeColumns() && !range.isWholeRows())
        out.preview = T("%d × %d cells", {static_cast<long long>(range.rows()), static_cast<long long>(range.cols())});
    else
        out.preview = T("%d filled cells", {static_cast<long long>(filled)});
    return out;
}

// Positions off the sheet give no shape, so `patternCheck` can ask for the neighbours of an edge
// cell without testing first.
std::optional<Audit::FormulaShape> shapeAt(const Sheet& s, std::int64_t row, std::int64_t col) {
    if (row < 0 || col < 0 || row >= Limits::maxRows || col >= Limits::maxCols) return std::nullopt;
    const auto c = s.cell(row, col);
    if (!c || !c->formula) return std::nullopt;
    return Audit::FormulaShape(c->formula->expr(), CellRef{row, col});
}

}  // namespace

// Asks what the cell would hold had the neighbour's formula been filled into it. If C4 holds
// =A4+B4, the text expected in C5 is A5+B5, and a C5 with =A5+B6 is diffed against that.
// Neighbours that are off the sheet or hold no formula are passed over.
std::vector<FormulaInsight::Comparison> FormulaInsight::compare(const Sheet& sheet, CellRef cell, const Expr& expr,
                                                                    const FormulaSyntax& syntax) {
    std::vector<Comparison> out;
    const std::string own = expr.formulaText(syntax);
    // The step leads from the neighbour to the cell: it is subtracted to find the neighbour and
    // used unchanged to shift its formula.
    struct Probe {
        Side side;
        std::int64_t dRow, dCol;
    };
    for (const Probe p : {Probe{Side::above, 1, 0}, Probe{Side::left, 0, 1}}) {
        const CellRef n{cell.row - p.dRow, cell.col - p.dCol};
        if (n.row < 0 || n.col < 0) continue;
        const auto c = sheet.cell(n.row, n.col);
        if (!c || !c->formula) continue;
        const Expr moved = RefTransform::shift(p.dRow, p.dCol).apply(c->formula->expr(), sheet.name());
        const std::string expected = moved.formulaText(syntax);
        // Both texts go into the diff without the equals sign; it is added only to the strings
        // kept for display.
        auto diff = Audit::FormulaComparison::diff(expected, own, syntax);
        if (!diff) continue;
        out.push_back(Comparison{p.side, n, "=" + c->formula->expr().formulaText(syntax), "=" + expected, *diff});
    }
    return out;
}

// Speaks up only when two opposite neighbours are formulas of equal shape and the cell departs
// from them. The column is tried first and its finding wins; a cell that fits its column is still
// checked against its row.
std::optional<std::string> FormulaInsight::patternCheck(const Sheet& sheet, CellRef cell) {
    const auto own = shapeAt(sheet, cell.row, cell.col);
    const auto c = sheet.cell(cell.row, cell.col);
    // An empty cell between two matching formulas is not reported, only one with a typed value.
    const bool constant = c && !c->formula && !c->value.isBlank();
    const auto above = shapeAt(sheet, cell.row - 1, cell.col), below = shapeAt(sheet, cell.row + 1, cell.col);
    if (above && below && *above == *below) {
        if (own && !(*own == *above))
            return T("The cells above and below share one formula pattern; this cell uses a different one.");
        if (!own && constant) return T("The cells above and below are formulas with one pattern; this cell holds a typed value.");
    }
    const auto left = shapeAt(sheet, cell.row, cell.col - 1), right = shapeAt(sheet, cell.row, cell.col + 1);
    if (left && right && *left == *right) {
        if (own && !(*own == *left))
            return T("The cells to the left and right share one formula pattern; this cell uses a different one.");
        if (!own && constant)
            return T("The cells to the left and right are formulas with one pattern; this cell holds a typed value.");
    }
    return std::nullopt;
}

FormulaInsight FormulaInsight::make(CalcEngine& engine, std::int64_t sheet, CellRef cell, const FormulaSyntax& syntax) {
    FormulaInsight out;
    out.sheet = sheet;
    out.cell = cell;
    const Workbook& wb = engine.workbook();
    // An unknown sheet yields an insight with only the position filled in.
    if (sheet < 0 || sheet >= static_cast<std::int64_t>(wb.sheets.size())) return out;
    const Sheet& s = *wb.sheets[static_cast<std::size_t>(sheet)];
    if (const auto c = s.cell(cell.row, cell.col)) {
        out.value = shown(*c);
        out.isSpill = c->isSpill;
        if (c->formula) {
            out.formula = "=" + c->formula->expr().formulaText(syntax);
            // Highlighted with the leading equals sign included, so the spans belong to `formula`
            // exactly as stored.
            out.spans = Audit::FormulaHighlighter::highlight(*out.formula, syntax).spans;
            Audit::FormulaExplainer explainer(engine);
            explainer.recalculateFirst = false;
            out.explanation = explainer.explain(sheet, cell);
            for (const AreaRef& a : engine.precedents(sheet, cell.row, cell.col))
                out.precedents.push_back(link(wb, sheet, a.sheet, a.range, syntax));
            out.comparisons = compare(s, cell, c->formula->expr(), syntax);
        }
        // Outside the formula branch, so an error value in a cell without a formula is explained
        // as well.
        if (out.value.isError()) {
            Audit::ErrorExplainer explainer(engine);
            explainer.recalculateFirst = false;
            out.error = explainer.explain(sheet, cell);
        }
    }
    auto dependents = engine.dependents(sheet, cell.row, cell.col);
    // Must be read before the resize below, which discards the real count. With 200 dependents it
    // is false, with 201 true.
    out.dependentsTruncated = dependents.size() > dependentLimit;
    // Only the first 200 in sheet, row, column order are listed: a partial sort finds them without
    // ordering the rest (cells are distinct, so no two compare equal).
    const auto keep = std::min(dependents.size(), dependentLimit);
    std::partial_sort(dependents.begin(), dependents.begin() + static_cast<std::ptrdiff_t>(keep), dependents.end(),
                      [](const DependentCell& a, const DependentCell& b) {
                          return std::tuple(a.sheet, a.cell.row, a.cell.col) < std::tuple(b.sheet, b.cell.row, b.cell.col);
                      });
    dependents.resize(keep);
    // Links are built only after the cut, so a cell with thousands of dependents costs at most 200
    // lookups.
    for (const auto& d : dependents) out.dependents.push_back(link(wb, sheet, d.sheet, RangeRef(d.cell), syntax));
    out.inconsistency = patternCheck(s, cell);
    return out;
}

}  // namespace FeatureAudit
