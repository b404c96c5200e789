// The facts of a sheet's model structure: how many cells, formulas and constants it holds, which numeric
// constants feed formulas, which formulas nothing else reads, and which formulas are copied across cells.

#include <algorithm>
#include <map>
#include <unordered_map>

#include "Audit/Formula/FormulaShape.hpp"
#include "DiduzIntelligence/ContextBuilder.hpp"

namespace DiduzIntelligence::ContextBuilder {

namespace {

using DiduzCore::CellRef;
using DiduzCore::RangeRef;

// Rows and columns are held from zero and printed from one, so row 4 comes out as 5.
std::string a1(CellRef c) { return DiduzCore::A1::columnName(c.col) + std::to_string(c.row + 1); }
bool rowMajor(CellRef a, CellRef b) { return a.row != b.row ? a.row < b.row : a.col < b.col; }

// A vertical stretch of numeric constants in adjacent rows of one column. Both ends have the same
// column, and a lone number is a run whose first and last are equal.
struct Run {
    CellRef first, last;
};

// Formulas with the same shape text. The first cell is the earliest in reading order, because the
// formulas arrive sorted that way. The bounds are the smallest box around the members and may
// enclose cells that belong to other groups.
struct Group {
    CellRef first;
    DiduzCore::Expr expr;
    std::int64_t count = 0;
    RangeRef bounds;
};

void addInputs(const DiduzCore::CalcEngine& engine, std::int64_t sheetIndex, const DiduzCore::Sheet& sheet,
               const std::vector<Run>& runs, const ContextLimits& limits, SheetFacts& f) {
    const bool share = limits.includeSampleValues;
    const auto full = [&] { return static_cast<std::int64_t>(f.inputs.size()) >= limits.maxInputs; };
    // The cap bounds how many dependents lookups one sheet can cost. Runs come in reading order,
    // so the topmost ones are looked at first.
    for (std::size_t i = 0; i < std::min<std::size_t>(2000, runs.size()); ++i) {
        const Run& run = runs[i];
        if (full()) {
            f.isTruncated = true;
            break;
        }
        if (engine.dependents(sheetIndex, run.first.row, run.first.col).empty()) continue;
        const std::int64_t n = run.last.row - run.first.row + 1;
        // Four or more cells collapse into one entry with a range and a count: zero-based rows 1
        // to 5 give 5 - 1 + 1 = 5, shown as "5 values". Shorter runs are listed cell by cell
        // below, each with its own value, or a placeholder when sample values are withheld.
        if (n >= 4) {
            f.inputs.push_back({RangeRef(run.first.row, run.first.col, run.last.row, run.last.col).a1(), label(run.first, sheet, 32, true),
                                std::to_string(n) + " values"});
            continue;
        }
        for (std::int64_t r = run.first.row; r <= run.last.row && !full(); ++r) {
            const CellRef c(r, run.first.col);
            f.inputs.push_back({a1(c), label(c, sheet, 32, !share), share ? sheet.value(r, c.col).description() : "(a number)"});
        }
    }
}

void addKeyFormulas(const std::vector<std::pair<CellRef, DiduzCore::Expr>>& formulas, const DiduzCore::Sheet& sheet,
                    const ContextLimits& limits, SheetFacts& f) {
    std::vector<Group> groups;
    std::unordered_map<std::string, std::size_t> byShape;
    for (const auto& [cell, expr] : formulas) {
        // The shape is taken relative to the formula's own cell, so =A1*2 in B1 and =A2*2 in B2
        // share one key and count as copies.
        const std::string shape = Audit::FormulaShape(expr, cell).r1c1;
        // The map stores the index the new group is about to get, so the push below must follow
        // directly. The count starts at zero because the shared increment also counts the first
        // member.
        auto [it, fresh] = byShape.try_emplace(shape, groups.size());
        if (fresh) {
            groups.push_back({cell, expr, 0, RangeRef(cell.row, cell.col, cell.row, cell.col)});
        }
        Group& g = groups[it->second];
        ++g.count;
        g.bounds = RangeRef(std::min(g.bounds.r0, cell.row), std::min(g.bounds.c0, cell.col), std::max(g.bounds.r1, cell.row),
                            std::max(g.bounds.c1, cell.col));
    }
    // This order picks the survivors of the cut: most copied first, ties to the earlier cell. It
    // makes the indices in the shape map stale, so the map must not be used from here on.
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
        return a.count != b.count ? a.count > b.count : rowMajor(a.first, b.first);
    });
    if (static_cast<std::int64_t>(groups.size()) > limits.maxKeyFormulas) {
        f.isTruncated = true;
        // A negative limit is raised to zero, since the cast would otherwise turn it into a huge
        // size.
        groups.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, limits.maxKeyFormulas)));
    }
    // The survivors go back into reading order for output.
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return rowMajor(a.first, b.first); });
    for (const Group& g : groups) {
        const std::string address = a1(g.first);
        const std::int64_t area = (g.bounds.r1 - g.bounds.r0 + 1) * (g.bounds.c1 - g.bounds.c0 + 1);
        std::string extent = address;
        // Each cell is counted once, so a count equal to the area means the box is filled. B2, B3
        // and B4 give area 3 and count 3, hence the range; B2 and B4 alone give area 3 and count
        // 2, hence "B2 and 1 more".
        if (g.count > 1) extent = area == g.count ? g.bounds.a1() : address + " and " + std::to_string(g.count - 1) + " more";
        f.keyFormulas.push_back({address, label(g.first, sheet, 32, g.count > 1 || !limits.includeSampleValues),
                                 clip("=" + g.expr.formulaText(DiduzCore::FormulaSyntax::canonical), 200), g.count, extent});
    }
}

}  // namespace

SheetFacts facts(const DiduzCore::CalcEngine& engine, std::int64_t sheetIndex, const ContextLimits& limits) {
    const DiduzCore::Sheet& sheet = *engine.workbook().sheets.at(static_cast<std::size_t>(sheetIndex));
    SheetFacts f;
    // Past the scan limit no cell is visited: the count is the store's own, and the lists stay
    // empty.
    if (sheet.cells().count() > limits.maxScannedCells) {
        f.cellCount = sheet.cells().count();
        f.isTruncated = true;
        return f;
    }
    std::vector<std::pair<CellRef, DiduzCore::Expr>> formulas;
    std::vector<CellRef> numbers;
    sheet.cells().forEachAll([&](std::int64_t r, std::int64_t c, const DiduzCore::CellView& cell) {
        // Spilled cells belong to the formula that produced them, so they are left out. Every cell
        // that passes is either a formula or a constant, which keeps the cell count equal to the
        // sum of the other two.
        if (!cell.hasContent() || cell.isSpill) return;
        ++f.cellCount;
        if (cell.formula) {
            formulas.emplace_back(CellRef(r, c), cell.formula->expr());
        } else {
            ++f.constantCount;
            if (cell.value.isNumber()) numbers.emplace_back(r, c);
        }
    });
    f.formulaCount = static_cast<std::int64_t>(formulas.size());
    // Reading order is what makes a group's first cell its earliest, and what lets the capped scan
    // for outputs start at the top of the sheet.
    std::sort(formulas.begin(), formulas.end(), [](const auto& a, const auto& b) { return rowMajor(a.first, b.first); });
    // The store is walked column by column, so the numbers usually arrive in column-major order already.
    const auto columnMajor = [](CellRef a, CellRef b) { return a.col != b.col ? a.col < b.col : a.row < b.row; };
    if (!std::is_sorted(numbers.begin(), numbers.end(), columnMajor)) std::sort(numbers.begin(), numbers.end(), columnMajor);
    std::vector<Run> runs;
    for (CellRef n : numbers) {
        // A number directly below the last one extends the run; this relies on column-major order.
        // Rows 2, 3 and 5 of a column give the runs 2 to 3 and 5.
        if (!runs.empty() && runs.back().last.col == n.col && runs.back().last.row + 1 == n.row) runs.back().last = n;
        else runs.push_back({n, n});
    }
    std::stable_sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return rowMajor(a.first, b.first); });
    addInputs(engine, sheetIndex, sheet, runs, limits, f);
    addKeyFormulas(formulas, sheet, limits, f);
    // An output is a formula without dependents. The list shares its size limit with the inputs.
    for (std::size_t i = 0; i < std::min<std::size_t>(5000, formulas.size()); ++i) {
        const auto& [cell, expr] = formulas[i];
        if (!engine.dependents(sheetIndex, cell.row, cell.col).empty()) continue;
        if (static_cast<std::int64_t>(f.outputs.size()) >= limits.maxInputs) {
            f.isTruncated = true;
            break;
        }
        f.outputs.push_back({a1(cell), label(cell, sheet, 32, !limits.includeSampleValues),
                             clip("=" + expr.formulaText(DiduzCore::FormulaSyntax::canonical), 120)});
    }
    return f;
}

}  // namespace DiduzIntelligence::ContextBuilder
