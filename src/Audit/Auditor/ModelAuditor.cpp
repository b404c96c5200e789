/*
 * Runs an audit over a workbook and turns what the rules find into a sorted report. audit brings
 * the values up to date, builds a Scan that lists and indexes the formulas of each sheet, lets
 * runRules call the wanted rule methods, and has report filter, sort and count. The rules share
 * the Scan: they read its formula lists and hand their results to add, which gives each finding
 * its ranges and a unique id. The order matters, because the Scan takes formulas and values as
 * they are when it is built.
 */
#include "Audit/Auditor/ModelAuditor.hpp"

#include <algorithm>
#include <chrono>

#include "Audit/Formula/FormulaIntel.hpp"
#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzCore/Model/Sheet.hpp"

namespace Audit {

using namespace DiduzCore;

namespace {

std::string a1(const CellRef& c) { return A1::columnName(c.col) + std::to_string(c.row + 1); }

// Sorts by higher severity, then sheet, rule, position and finally id. Since add makes ids unique
// within a scan, two of its findings never tie.
bool before(const AuditFinding& a, const AuditFinding& b) {
    if (a.severity != b.severity) return rank(a.severity) > rank(b.severity);
    // A finding without a sheet gets the largest index and so follows those that have one, within
    // the same severity.
    const auto sa = a.sheetIndex.value_or(INT64_MAX), sb = b.sheetIndex.value_or(INT64_MAX);
    if (sa != sb) return sa < sb;
    if (a.rule != b.rule) return a.rule < b.rule;
    // The first listed cell gives the position, then the corner of the first range; a finding with
    // neither sorts as if it were at the top-left cell.
    auto first = [](const AuditFinding& f) {
        if (!f.cells.empty()) return f.cells.front();
        if (!f.ranges.empty()) return CellRef{f.ranges.front().r0, f.ranges.front().c0};
        return CellRef{0, 0};
    };
    const CellRef fa = first(a), fb = first(b);
    if (fa.row != fb.row) return fa.row < fb.row;
    if (fa.col != fb.col) return fa.col < fb.col;
    return a.id < b.id;
}

}  // namespace

// Covers a set of cells with rectangles in two passes: neighbours in a row become runs, then runs
// with the same columns in successive rows are stacked. A1, B1, D1, A2 and B2 give the runs A1:B1,
// D1 and A2:B2, and then the rectangles A1:B2 and D1.
std::vector<RangeRef> compressCells(std::vector<CellRef> cells) {
    // Both passes rely on row-major order without repeats: a repeated cell would fail the test for
    // the next column and start a second run over the same place.
    std::sort(cells.begin(), cells.end());
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
    std::vector<RangeRef> runs;  // horizontal runs, row-major
    for (const CellRef& c : cells) {
        if (!runs.empty() && runs.back().r0 == c.row && runs.back().c1 + 1 == c.col) {
            runs.back().c1 = c.col;
        } else {
            runs.emplace_back(c.row, c.col, c.row, c.col);
        }
    }
    std::vector<RangeRef> out;
    std::map<std::pair<std::int64_t, std::int64_t>, std::size_t> open;  // column span -> rectangle ending one row above
    for (const RangeRef& run : runs) {
        auto it = open.find({run.c0, run.c1});
        // An entry in open may belong to a rectangle that ended further up, so the row has to be
        // checked as well. After a gap, a new rectangle takes over the entry for that column span.
        if (it != open.end() && out[it->second].r1 + 1 == run.r0) {
            out[it->second].r1 = run.r0;
        } else {
            open[{run.c0, run.c1}] = out.size();
            out.push_back(run);
        }
    }
    std::sort(out.begin(), out.end(), [](const RangeRef& x, const RangeRef& y) {
        return std::pair(x.r0, x.c0) < std::pair(y.r0, y.c0);
    });
    return out;
}

std::string errorMeaning(CellError e) {
    switch (e) {
        case CellError::null: return "#NULL! \u2014 two ranges that do not intersect were combined with the intersection operator.";
        case CellError::div0: return "#DIV/0! \u2014 a number is divided by zero or by an empty cell.";
        case CellError::value:
            return "#VALUE! \u2014 a value has the wrong type for the operation (for example text where a number is needed).";
        case CellError::ref: return "#REF! \u2014 the formula refers to a cell, sheet or table that no longer exists.";
        case CellError::name: return "#NAME? \u2014 the formula uses a function or name that is not recognised.";
        case CellError::num: return "#NUM! \u2014 a calculation produced an invalid or out-of-range number.";
        case CellError::na: return "#N/A \u2014 a value is not available (typically a lookup that found no match).";
        case CellError::spill: return "#SPILL! \u2014 the formula returns several values but the cells they need are not empty.";
        case CellError::calc: return "#CALC! \u2014 the calculation engine cannot produce a result for this expression.";
        case CellError::circular: return "#CIRC! \u2014 the formula depends on its own result (circular reference).";
    }
    // Reached only by a value outside the cases above, which gives an empty text. As the switch
    // has no default, compilers that warn about unhandled enumerators can point out a new error
    // code.
    return {};
}

std::string errorSuggestion(CellError e) {
    switch (e) {
        case CellError::null: return "Use a comma (union) or a colon (range) instead of a space between the references.";
        case CellError::div0:
            return "Fill in or correct the denominator, or guard the division: =IF(denominator=0, \"\", numerator/denominator).";
        case CellError::value: return "Convert the text to a number (or fix the cell that should contain a number).";
        case CellError::ref: return "Re-point the reference to an existing cell, sheet or table, or restore what was deleted.";
        case CellError::name: return "Check the spelling of the function or name, or define the missing name.";
        case CellError::num: return "Check the arguments: they are outside the range the calculation accepts.";
        case CellError::na: return "Check the lookup value and the lookup range, or handle the missing case with IFNA.";
        case CellError::spill: return "Clear the cells in the way of the result, or move the formula.";
        case CellError::calc: return "Simplify the expression; check LAMBDA and array arguments.";
        case CellError::circular: return "Break the loop: one of the cells in the cycle must stop referring back to the others.";
    }
    return {};
}

// report uses this set to decide which of the requested rules it lists as having run. A new rule
// therefore has to be entered here as well as in runRules.
const std::set<AuditRule>& ModelAuditor::implementedRules() {
    static const std::set<AuditRule> rules{AuditRule::errorValue, AuditRule::brokenReference, AuditRule::circularReference,
                                           AuditRule::mergedCellsInData, AuditRule::hiddenContent, AuditRule::unusedName,
                                           AuditRule::brokenName, AuditRule::slowFormula, AuditRule::volatileFunction,
                                           AuditRule::volatileWholeColumn, AuditRule::complexFormula,
                                           AuditRule::externalReference, AuditRule::hardcodedConstant,
                                           AuditRule::blankReference, AuditRule::inconsistentFormula,
                                           AuditRule::hardcodedOverwrite, AuditRule::duplicatedCalculation,
                                           AuditRule::textNumberInArithmetic, AuditRule::numberStoredAsText,
                                           AuditRule::mixedTypesInTableColumn, AuditRule::textResultInNumericColumn};
    return rules;
}

// Collects the formula cells of each sheet. formulas and index get one entry per sheet, empty ones
// included, so the sheet's index in the workbook is valid for all three. The Scan keeps references
// to the workbook and the engine, which must outlive it.
ModelAuditor::Scan::Scan(Workbook& workbook, CalcEngine& engine, const AuditOptions& options)
    : wb(workbook), engine(engine), options(options) {
    for (const auto& sheet : wb.sheets) {
        std::vector<FormulaCell> cells;
        sheet->cells().forEachAll([&](std::int64_t r, std::int64_t c, const auto& cell) {
            if (cell.formula) cells.push_back(FormulaCell{r, c, cell.formula->expr(), cell.formula->value, {}});
        });
        // Row-major order makes the first cell of every group the topmost and then leftmost one,
        // which is the cell the evidence quotes.
        std::sort(cells.begin(), cells.end(), [](const FormulaCell& a, const FormulaCell& b) {
            return std::pair(a.row, a.col) < std::pair(b.row, b.col);
        });
        std::unordered_map<CellRef, std::size_t> at;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            // The key is written relative to the cell's own position, so a formula filled down
            // keeps its shape: =A1*2 in B1 and =A2*2 in B2 give the same key.
            cells[i].shape = FormulaIntel::key(cells[i].expr, RefStyle::r1c1({cells[i].row, cells[i].col}));
            // Stores positions in the sorted list, so this has to follow the sort, and the list
            // must not be reordered later.
            at.emplace(CellRef{cells[i].row, cells[i].col}, i);
        }
        formulas.push_back(std::move(cells));
        index.push_back(std::move(at));
    }
}

// Gives nullptr when the cell holds no formula. The sheet index is not checked and has to be
// valid; the pointer refers into formulas.
const ModelAuditor::FormulaCell* ModelAuditor::Scan::formula(std::int64_t sheet, CellRef cell) const {
    const auto& map = index[static_cast<std::size_t>(sheet)];
    auto it = map.find(cell);
    return it == map.end() ? nullptr : &formulas[static_cast<std::size_t>(sheet)][it->second];
}

// Groups the cells of one sheet that pass the test by shape, in the order in which each shape
// first appears. The hash map only finds the group's index, so its own order has no effect on the
// result.
std::vector<std::vector<const ModelAuditor::FormulaCell*>> ModelAuditor::Scan::groupsByShape(
    std::int64_t sheet, const std::function<bool(const FormulaCell&)>& test) const {
    std::vector<std::vector<const FormulaCell*>> groups;
    std::unordered_map<std::string, std::size_t> byShape;
    for (const FormulaCell& f : formulas[static_cast<std::size_t>(sheet)]) {
        if (!test(f)) continue;
        auto [it, fresh] = byShape.try_emplace(f.shape, groups.size());
        if (fresh) groups.emplace_back();
        groups[it->second].push_back(&f);
    }
    return groups;
}

// Shows at most limit cells and then the total, not the remainder: five cells with a limit of 3
// give "A1, A2, A3, … (5 cells)".
std::string ModelAuditor::Scan::list(std::vector<CellRef> cells, std::size_t limit) {
    std::sort(cells.begin(), cells.end());
    std::string out;
    for (std::size_t i = 0; i < cells.size() && i < limit; ++i) out += (i ? ", " : "") + a1(cells[i]);
    if (cells.size() > limit) out += ", \u2026 (" + std::to_string(cells.size()) + " cells)";
    return out;
}

std::string ModelAuditor::Scan::qualified(std::int64_t sheet, CellRef cell) const {
    return FormulaPrinter::quoteSheet(wb.sheets[static_cast<std::size_t>(sheet)]->name()) + "!" + a1(cell);
}

// Completes a rule's raw result and stores it: the cells are sorted and made unique, ranges and id
// are derived, and the texts are moved in.
void ModelAuditor::Scan::add(NewFinding f) {
    std::sort(f.cells.begin(), f.cells.end());
    f.cells.erase(std::unique(f.cells.begin(), f.cells.end()), f.cells.end());
    AuditFinding out;
    out.rule = f.rule;
    out.severity = f.severity;
    out.ranges = std::move(f.ranges);
    // The ranges are built from the full cell list, before the cap below, so they still cover
    // cells that the finding no longer lists one by one. Ranges given by the rule come first and
    // so decide the default key.
    for (const RangeRef& r : compressCells(f.cells)) out.ranges.push_back(r);
    // A negative limit is treated as 0, since the cast to an unsigned type would otherwise turn it
    // into a huge one.
    const auto cap = static_cast<std::size_t>(std::max<std::int64_t>(0, options.maxCellsPerFinding));
    out.cells.assign(f.cells.begin(), f.cells.begin() + static_cast<std::ptrdiff_t>(std::min(cap, f.cells.size())));
    std::string key = "-";
    if (f.sheet) {
        out.sheet = wb.sheets[static_cast<std::size_t>(*f.sheet)]->name();
        out.sheetIndex = *f.sheet;
        // The default key is the sheet name and the top-left corner of the first range, as in
        // errorValue:Sheet1!B2. Findings without a sheet or a range keep "-" unless the rule
        // passes its own key.
        if (!out.ranges.empty()) key = *out.sheet + "!" + a1(CellRef{out.ranges.front().r0, out.ranges.front().c0});
    }
    if (f.key) key = *f.key;
    const std::string base = std::string(toString(f.rule)) + ":" + key;
    std::string id = base;
    // The second finding with the same base gets "#2" and the third "#3", so the suffix depends on
    // the order in which findings are added. IgnoredFindings matches on the whole id: a change to
    // its format or to that order stops stored choices from matching.
    for (int n = 2; usedIDs.contains(id); ++n) id = base + "#" + std::to_string(n);
    usedIDs.insert(id);
    out.id = std::move(id);
    out.evidence = std::move(f.evidence);
    out.explanation = std::move(f.explanation);
    out.recommendedAction = std::move(f.recommendedAction);
    findings.push_back(std::move(out));
}

bool ModelAuditor::reportOrder(const AuditFinding& a, const AuditFinding& b) { return before(a, b); }

void ModelAuditor::runRules(Scan& scan, const std::set<AuditRule>& rules) {
    auto on = [&](AuditRule r) { return rules.contains(r); };
    if (on(AuditRule::errorValue)) scan.ruleErrorValues();
    if (on(AuditRule::brokenReference)) scan.ruleBrokenReferences();
    if (on(AuditRule::circularReference)) scan.ruleCircular();
    if (on(AuditRule::inconsistentFormula)) scan.ruleInconsistent();
    if (on(AuditRule::hardcodedOverwrite)) scan.ruleHardcodedOverwrite();
    if (on(AuditRule::duplicatedCalculation)) scan.ruleDuplicated();
    if (on(AuditRule::hardcodedConstant)) scan.ruleHardcodedConstants();
    // Where two rules share one method, it runs when either is wanted. report later drops findings
    // whose rule is not in the options.
    if (on(AuditRule::volatileFunction) || on(AuditRule::volatileWholeColumn)) scan.ruleVolatile();
    if (on(AuditRule::complexFormula)) scan.ruleComplexity();
    if (on(AuditRule::externalReference)) scan.ruleExternal();
    if (on(AuditRule::blankReference)) scan.ruleBlankReferences();
    if (on(AuditRule::textNumberInArithmetic) || on(AuditRule::numberStoredAsText)) scan.ruleTextNumbers();
    if (on(AuditRule::mixedTypesInTableColumn)) scan.ruleMixedTypes();
    if (on(AuditRule::textResultInNumericColumn)) scan.ruleTextResults();
    if (on(AuditRule::mergedCellsInData)) scan.ruleMerged();
    if (on(AuditRule::hiddenContent)) scan.ruleHidden();
    if (on(AuditRule::unusedName) || on(AuditRule::brokenName)) scan.ruleNames();
    if (on(AuditRule::slowFormula)) scan.ruleSlow();
}

// Moves the findings out of the scan and leaves it without any, so a second call on the same scan
// would report none.
AuditReport ModelAuditor::report(Scan& scan, std::chrono::steady_clock::time_point start) {
    const AuditOptions& options = scan.options;
    auto on = [&](AuditRule r) { return options.rules.contains(r); };
    AuditReport report;
    report.statistics.sheets = static_cast<std::int64_t>(scan.wb.sheets.size());
    for (const auto& sheet : scan.wb.sheets) {
        sheet->cells().forEachAll([&](std::int64_t, std::int64_t, const auto& cell) {
            // A formula cell counts even when its result is blank; other cells count only with a
            // value.
            if (cell.formula || !cell.value.isBlank()) ++report.statistics.cells;
        });
    }
    for (const auto& f : scan.formulas) report.statistics.formulas += static_cast<std::int64_t>(f.size());
    report.statistics.definedNames = static_cast<std::int64_t>(scan.wb.names.size());
    for (AuditFinding& f : scan.findings)
        if (on(f.rule)) report.findings.push_back(std::move(f));
    scan.findings.clear();
    std::stable_sort(report.findings.begin(), report.findings.end(), before);
    // The list follows the order of allAuditRules and also names rules that found nothing, so a
    // reader can tell a rule without findings from one that did not run.
    for (AuditRule r : allAuditRules())
        if (on(r) && implementedRules().contains(r)) report.rules.push_back(r);
    // Measured last, so the time includes the filtering and sorting above and, when called from
    // audit, the recalculation.
    report.statistics.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return report;
}

AuditReport ModelAuditor::audit(Workbook& workbook, CalcEngine& engine, const AuditOptions& options) {
    const auto start = std::chrono::steady_clock::now();
    // The one recalculation of the run: every scan and explanation after it reads these values.
    if (engine.hasPendingWork()) engine.recalculate();
    // Built only after the recalculation, because the constructor reads each formula's current
    // value.
    Scan scan(workbook, engine, options);
    runRules(scan, options.rules);
    return report(scan, start);
}

}  // namespace Audit
