/*
 * Carries out the edits of worksheet tables on the engine: creation, totals row, banding,
 * resizing, growth while typing, renaming, removal and duplicate removal. The operations look the
 * table up by sheet and id, work on a copy of its definition and write that copy back with
 * replace, since a layout edit can invalidate references into the sheet's tables. The totals row
 * is the last row of the table's range, so resizing and duplicate removal take it off first and
 * add it again at the end. Banding is a conditional format tied to the table, so operations that
 * change the range call refreshBanding with the old definition too. Refusals are thrown as Error.
 */
#include "FeatureAudit/Tables/TableActions.hpp"

#include <algorithm>

#include "Audit/Tables/TableOps.hpp"
#include "Audit/Tables/TableProfile.hpp"
#include "Audit/Tables/TableSort.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Edit/CellBlock.hpp"
#include "DiduzCore/Engine/Edit/Clipboard.hpp"
#include "DiduzCore/Engine/RefRewrite.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "FeatureAudit/Support/AuditLocalization.hpp"
#include "FeatureAudit/Support/FoldedText.hpp"
#include "FeatureAudit/Tables/TableStyling.hpp"
#include "DiduzCore/Engine/Registry.hpp"

namespace FeatureAudit::TableActions {

using DiduzCore::CalcEngine;
using DiduzCore::RangeRef;
using DiduzCore::TableDef;

namespace {

constexpr std::int64_t lastRow = 1'048'575;

DiduzCore::Sheet& sheetAt(CalcEngine& engine, std::int64_t sheet) {
    auto& sheets = engine.workbook().sheets;
    // A bad sheet index is reported like a missing table, so the callers have a single refusal to
    // handle for both.
    if (sheet < 0 || sheet >= static_cast<std::int64_t>(sheets.size())) throw Error(Error::Kind::noSuchTable);
    return *sheets[static_cast<std::size_t>(sheet)];
}

// Returns a copy on purpose: the callers go on using it after layout edits that change the stored
// table.
TableDef find(CalcEngine& engine, std::int64_t sheet, std::int64_t id) {
    for (const auto& t : sheetAt(engine, sheet).meta().tables)
        if (t.id == id) return t;
    throw Error(Error::Kind::noSuchTable);
}

// Matches by id, so the name and the range may both differ from the stored ones. An id that is not
// on the sheet changes nothing.
void replace(CalcEngine& engine, std::int64_t sheet, const TableDef& table) {
    engine.editMeta(sheet, [&](DiduzCore::SheetMeta& meta) {
        for (auto& t : meta.tables)
            if (t.id == table.id) t = table;
    });
}

// The totals cell of column i: its formula, else blank, else the "Total" label under the first column.
void writeTotal(CalcEngine& engine, std::int64_t sheet, const TableDef& table, std::size_t i) {
    // The row is taken from the range, so the range must already include the totals row when this
    // runs.
    const std::int64_t row = std::max(table.range.r0, table.range.r1);
    const std::int64_t col = std::min(table.range.c0, table.range.c1) + static_cast<std::int64_t>(i);
    // A stored function name that is not recognised counts as none.
    const auto function = Audit::totalsFunctionNamed(table.columns[i].totalsFunction.value_or(""))
                              .value_or(Audit::TotalsFunction::none);
    if (auto formula = totalsFormula(table, static_cast<std::int64_t>(i), function)) engine.setFormula(sheet, row, col, *formula);
    else if (i != 0 || function != Audit::TotalsFunction::none) engine.set(sheet, row, col, DiduzCore::CellInput::blank());
    else engine.set(sheet, row, col, DiduzCore::CellInput::value(DiduzCore::Value::text(T("Total"))));
}

void writeTotals(CalcEngine& engine, std::int64_t sheet, const TableDef& table) {
    for (std::size_t i = 0; i < table.columns.size(); ++i) writeTotal(engine, sheet, table, i);
}

bool touchesMerge(const DiduzCore::Sheet& sheet, const RangeRef& r) {
    return std::ranges::any_of(sheet.meta().merges, [&](const RangeRef& m) { return m.intersects(r); });
}

// Cells that carry only a style do not count as content, so a formatted but empty row is still
// free for a totals row.
bool rowHasContent(const DiduzCore::Sheet& sheet, const RangeRef& r) {
    bool found = false;
    sheet.cells().forEach(r, [&](std::int64_t, std::int64_t, const auto& cell) {
        if (cell.formula || !cell.value.isBlank()) found = true;
    });
    return found;
}

}  // namespace

Error::Error(Kind kind) : Error(kind, {}) {}
// The text given to runtime_error is fixed; what the user reads comes from message(), which puts
// name_ into the two messages about names.
Error::Error(Kind kind, std::string name) : std::runtime_error("table action refused"), kind_(kind), name_(std::move(name)) {}

std::string Error::message() const {
    switch (kind_) {
    case Kind::noSuchTable: return T("The table no longer exists.");
    case Kind::totalsRowOccupied: return T("The row below the table is not empty; clear it before adding a totals row.");
    case Kind::noDataRow: return T("A table needs a header row and at least one data row; select two or more rows.");
    case Kind::invalidName: return T("\u201C%@\u201D is not a valid table name.", {name_});
    case Kind::duplicateName: return T("The name \u201C%@\u201D is already in use.", {name_});
    case Kind::invalidResize:
        return T("The new range must keep the header row, hold at least one data row and not touch another table.");
    }
    return {};
}

std::string message(const Audit::TableError& error) {
    using K = Audit::TableError::Kind;
    switch (error.kind()) {
    case K::overlapsTable: return T("The range overlaps the table %@.", {error.payload()});
    case K::invalidName: return T("\u201C%@\u201D is not a valid table name.", {error.payload()});
    case K::duplicateName: return T("The name \u201C%@\u201D is already in use.", {error.payload()});
    case K::invalidRange: return T("The range is empty or outside the sheet.");
    case K::overlapsMergedCells: return T("A table cannot contain merged cells.");
    }
    // Reached only by a kind without a case above; its own description then serves as the text.
    return T(error.description());
}

TableDef create(CalcEngine& engine, std::int64_t sheet, const RangeRef& range, const Options& options) {
    // A table holds its header and at least one data row from the start, as a resize keeps it: a single row
    // taken as the header (an empty cell under the cursor, say) would make a table of no rows at all.
    if (range.r1 == range.r0 && sheet >= 0 && sheet < static_cast<std::int64_t>(engine.workbook().sheets.size()) &&
        (options.hasHeader ? *options.hasHeader : Audit::TableOps::detectHeader(engine.workbook(), sheet, range)))
        throw Error(Error::Kind::noDataRow);
    TableDef made = Audit::TableOps::addTable(engine, sheet, range, options.name, options.hasHeader);
    const bool banded = options.banded && TableStyling::bandingAvailable();
    // addTable has already stored a flag, so the definition is written again only where that flag
    // differs. Striping also stays off when TableStyling cannot provide it.
    if (made.showRowStripes != banded) {
        made.showRowStripes = banded;
        replace(engine, sheet, made);
    }
    if (options.styled && made.hasHeader) styleHeader(engine, sheet, made);
    // There is no earlier range whose band rules would have to go, hence no previous definition.
    refreshBanding(engine, sheet, find(engine, sheet, made.id), std::nullopt);
    // The table exists by now, so a refusal from setTotals, such as an occupied row below, arrives
    // after edits have been made.
    if (options.totals) setTotals(engine, sheet, made.id, true);
    // Read again because setTotals may have extended the range and chosen functions since made was
    // filled.
    return find(engine, sheet, made.id);
}

// Switching off leaves the columns' totals functions in the definition, so switching on again
// brings back the same totals. resize and removeDuplicates depend on this when they take the row
// off for a while.
void setTotals(CalcEngine& engine, std::int64_t sheetIndex, std::int64_t tableID, bool on) {
    TableDef t = find(engine, sheetIndex, tableID);
    if (t.hasTotals == on) return;
    const TableDef before = t;
    const std::int64_t c0 = std::min(t.range.c0, t.range.c1), c1 = std::max(t.range.c0, t.range.c1);
    if (!on) {
        // Must come before the range shrinks, as r1 still names the totals row here. With rows 0
        // to 5 and totals in row 5, row 5 is cleared and the table then ends at row 4.
        engine.clear(sheetIndex, RangeRef(t.range.r1, c0, t.range.r1, c1), DiduzCore::ClearMode::all);
        t.range.r1 -= 1;
        t.hasTotals = false;
        replace(engine, sheetIndex, t);
        refreshBanding(engine, sheetIndex, t, before);
        return;
    }
    const std::int64_t row = t.range.r1 + 1;
    const auto& sheet = sheetAt(engine, sheetIndex);
    // The new row has to be on the sheet and free of content, of other tables and of merged cells,
    // since the steps below write across its full width.
    if (row > lastRow || rowHasContent(sheet, RangeRef(row, c0, row, c1))) throw Error(Error::Kind::totalsRowOccupied);
    for (const auto& other : sheet.meta().tables)
        if (other.id != t.id && other.range.intersects(RangeRef(row, c0, row, c1))) throw Error(Error::Kind::totalsRowOccupied);
    if (touchesMerge(sheet, RangeRef(row, c0, row, c1))) throw Error(Error::Kind::totalsRowOccupied);
    // Functions are proposed only when no column has one, so a user's choice is never overwritten
    // or added to.
    const bool anyFunction = std::ranges::any_of(t.columns, [](const auto& c) { return c.totalsFunction.has_value(); });
    // dataRange is taken before the range grows, so the types are inferred from data rows alone.
    if (auto data = t.dataRange(); data && !anyFunction) {
        for (std::size_t i = 0; i < t.columns.size(); ++i) {
            const auto type = Audit::TableOps::inferType(engine.workbook(), sheetIndex, *data, static_cast<std::int64_t>(i)).type;
            const bool numeric = type == Audit::InferredColumnType::number || type == Audit::InferredColumnType::integer;
            // The first column is left for the "Total" label unless it is the only one. Columns of
            // text, integer and number thus get the label, a sum and a sum.
            if (numeric && (i != 0 || t.columns.size() == 1)) t.columns[i].totalsFunction = "sum";
        }
    }
    // The range grows before writeTotals runs, because writeTotal finds its row from the range;
    // written the other way round, the totals would land on the last data row.
    t.range.r1 = row;
    t.hasTotals = true;
    replace(engine, sheetIndex, t);
    writeTotals(engine, sheetIndex, t);
    engine.setStyle(sheetIndex, RangeRef(row, c0, row, c1), [](DiduzCore::CellStyle& s) {
        s.bold = true;
        s.borders.top = DiduzCore::BorderEdge{DiduzCore::BorderStyle::thin, DiduzCore::RGBA(headerColor)};
    });
    // The old definition goes along so that the band rule made for the shorter range is removed
    // too.
    refreshBanding(engine, sheetIndex, t, before);
}

void setTotalsFunction(CalcEngine& engine, std::int64_t sheet, std::int64_t tableID, std::int64_t column,
                       Audit::TotalsFunction function) {
    TableDef t = find(engine, sheet, tableID);
    // A column index outside the table is ignored silently, while a missing table throws.
    if (column < 0 || column >= static_cast<std::int64_t>(t.columns.size())) return;
    auto& stored = t.columns[static_cast<std::size_t>(column)].totalsFunction;
    // "None" is stored as no value at all, which setTotals reads as "no function chosen".
    stored = function == Audit::TotalsFunction::none ? std::nullopt : std::optional<std::string>(Audit::toString(function));
    replace(engine, sheet, t);
    t = find(engine, sheet, tableID);
    // With the totals row off, the choice is only remembered and takes effect when setTotals adds
    // the row.
    if (t.hasTotals) writeTotal(engine, sheet, t, static_cast<std::size_t>(column));
}

// Prefers the SUBTOTAL formula. Where the function registry has no SUBTOTAL, the call is rewritten
// to a plain function: for a sum, the opening "SUBTOTAL(" with its code and comma becomes "SUM("
// and the rest stays. A function without a fallback gives nothing, and writeTotal then blanks the
// cell.
std::optional<std::string> totalsFormula(const TableDef& table, std::int64_t column, Audit::TotalsFunction function) {
    auto formula = Audit::TableOps::totalsFormula(table, column, function);
    if (!formula) return std::nullopt;
    const auto& registry = DiduzCore::FunctionRegistry::standard();
    if (registry && registry->lookup("SUBTOTAL")) return formula;
    using F = Audit::TotalsFunction;
    // COUNTA counts all non-empty cells and COUNT only numbers, which is why the two count
    // functions map as they do.
    static constexpr std::pair<F, std::string_view> fallbacks[] = {{F::sum, "SUM"},  {F::average, "AVERAGE"},
                                                                   {F::count, "COUNTA"}, {F::countNumbers, "COUNT"},
                                                                   {F::max, "MAX"},  {F::min, "MIN"}};
    const auto code = Audit::subtotalCode(function);
    for (const auto& [f, name] : fallbacks) {
        if (f != function || !code || !registry || !registry->lookup(name)) continue;
        const std::string call = "SUBTOTAL(" + std::to_string(*code) + ",";
        // Searching again from the same position is enough and cannot loop, because the
        // replacement text does not contain the call that is searched for.
        for (auto at = formula->find(call); at != std::string::npos; at = formula->find(call, at))
            formula->replace(at, call.size(), std::string(name) + "(");
        return formula;
    }
    return std::nullopt;
}

void setBanding(CalcEngine& engine, std::int64_t sheet, std::int64_t tableID, bool on) {
    TableDef t = find(engine, sheet, tableID);
    // The flag is stored first, since refreshBanding decides from the definition it is given
    // whether to add a rule.
    t.showRowStripes = on;
    replace(engine, sheet, t);
    refreshBanding(engine, sheet, find(engine, sheet, tableID), std::nullopt);
}

// Removes the table's band rules, and those of its previous definition if given, then adds one new
// rule when striping is on. Both happen in one layout edit, and with striping off only the removal
// takes effect.
void refreshBanding(CalcEngine& engine, std::int64_t sheet, const TableDef& table, const std::optional<TableDef>& previous) {
    engine.editMeta(sheet, [&](DiduzCore::SheetMeta& meta) {
        std::erase_if(meta.conditionalFormats, [&](const DiduzCore::ConditionalFormat& rule) {
            return TableStyling::isBandRule(rule, table) || (previous && TableStyling::isBandRule(rule, *previous));
        });
        if (!table.showRowStripes || !TableStyling::bandingAvailable()) return;
        // The new rule is numbered after the rules that remain: priorities 1 and 3 give 4, and no
        // other rules give 1. As the old band rule is already gone, repeated refreshes do not push
        // the number up.
        std::int64_t priority = 0;
        for (const auto& rule : meta.conditionalFormats) priority = std::max(priority, rule.priority);
        if (auto rule = TableStyling::bandRule(table, priority + 1)) meta.conditionalFormats.push_back(std::move(*rule));
    });
}

void styleHeader(CalcEngine& engine, std::int64_t sheet, const TableDef& table) {
    const std::int64_t row = std::min(table.range.r0, table.range.r1);
    const RangeRef header(row, std::min(table.range.c0, table.range.c1), row, std::max(table.range.c0, table.range.c1));
    // Changes only weight, fill and text colour; number formats, borders and alignment of the
    // header cells stay.
    engine.setStyle(sheet, header, [](DiduzCore::CellStyle& s) {
        s.bold = true;
        s.fill = DiduzCore::RGBA(TableStyling::headerFill);
        s.textColor = DiduzCore::RGBA(0xFFFFFFFFu);
    });
}

// Gives tables that name a style the band rule and header look as ordinary formatting where these
// are absent. It runs without undo recording, so the user gets no undo step for it. Tables without
// a style name are left alone.
void adoptFileLooks(CalcEngine& engine) {
    const auto& workbook = engine.workbook();
    for (std::size_t index = 0; index < workbook.sheets.size(); ++index) {
        const auto sheet = static_cast<std::int64_t>(index);
        const DiduzCore::Sheet& s = *workbook.sheets[index];
        const std::vector<TableDef> tables = s.meta().tables;  // the edits below replace the sheet's layout
        for (const TableDef& t : tables) {
            if (!t.styleName) continue;
            const auto& rules = s.meta().conditionalFormats;
            // A band rule that is already there is kept, so calling this again does not add a
            // second one.
            const bool band = t.showRowStripes && TableStyling::bandingAvailable() && t.dataRange() &&
                              std::ranges::none_of(
                                  rules, [&](const auto& rule) { return TableStyling::isBandRule(rule, t); });
            bool header = t.hasHeader;
            const std::int64_t row = std::min(t.range.r0, t.range.r1);
            // One filled header cell is enough to leave the whole header as it is; the loop stops
            // at the first fill it meets.
            for (std::int64_t c = std::min(t.range.c0, t.range.c1);
                 header && c <= std::max(t.range.c0, t.range.c1); ++c)
                header = !workbook.styles[s.styleID(row, c)].fill.has_value();
            if (!band && !header) continue;
            engine.withoutUndoRecording([&] {
                if (band) refreshBanding(engine, sheet, t, std::nullopt);
                if (header) styleHeader(engine, sheet, t);
            });
        }
    }
}

// The wanted range is meant without the totals row, as the table's extent is below. A table in
// rows 4 to 9 with totals in row 9 has the extent 4 to 8, so asking for 4 to 8 over the same
// columns changes nothing.
void resize(CalcEngine& engine, std::int64_t sheetIndex, std::int64_t tableID, const RangeRef& wanted) {
    const TableDef t = find(engine, sheetIndex, tableID);
    const std::int64_t top = std::min(t.range.r0, t.range.r1);
    const RangeRef extent(top, std::min(t.range.c0, t.range.c1), std::max(t.range.r0, t.range.r1) - (t.hasTotals ? 1 : 0),
                          std::max(t.range.c0, t.range.c1));
    const RangeRef range(std::min(wanted.r0, wanted.r1), std::min(wanted.c0, wanted.c1), std::max(wanted.r0, wanted.r1),
                         std::max(wanted.c0, wanted.c1));
    if (range == extent) return;
    const auto& sheet = sheetAt(engine, sheetIndex);
    // The top row must stay, while the columns may move. A table with a header needs two rows, one
    // without needs one, and the range must avoid other tables and merged cells. All this is
    // checked before the first edit.
    const bool valid = range.r0 == top && range.r1 < lastRow + 1 && range.c1 < 16'384 &&
                       range.r1 - range.r0 + 1 >= (t.hasHeader ? 2 : 1) &&
                       std::ranges::none_of(sheet.meta().tables,
                                            [&](const TableDef& o) { return o.id != t.id && o.range.intersects(range); }) &&
                       !touchesMerge(sheet, range);
    if (!valid) throw Error(Error::Kind::invalidResize);
    // Has to precede the change of range, because setTotals clears the row at the current r1,
    // which would be a data row after the resize.
    if (t.hasTotals) setTotals(engine, sheetIndex, tableID, false);
    // Read again since removing the totals row has shortened the stored range; refreshBanding
    // needs this state to find the rule to drop.
    const TableDef before = find(engine, sheetIndex, tableID);
    TableDef next = before;
    next.range = range;
    next.columns.clear();
    const auto same = [](std::string_view a, std::string_view b) { return FoldedText::caseless(a) == FoldedText::caseless(b); };
    // The columns are rebuilt from the names in the new range. One whose name matches an old
    // column, ignoring case, keeps its definition with its totals function; the others start
    // fresh.
    for (const auto& name : Audit::TableOps::columnNames(sheet, range, before.hasHeader)) {
        const auto kept = std::ranges::find_if(before.columns, [&](const auto& c) { return same(c.name, name); });
        next.columns.push_back(kept != before.columns.end() ? *kept : DiduzCore::TableColumn(name));
    }
    replace(engine, sheetIndex, next);
    if (next.hasHeader) styleHeader(engine, sheetIndex, next);
    refreshBanding(engine, sheetIndex, find(engine, sheetIndex, tableID), before);
    // The totals go under the new last row. If that row is occupied, setTotals refuses after the
    // resize itself has been carried out.
    if (t.hasTotals) setTotals(engine, sheetIndex, tableID, true);
}

namespace {

// The formula of a table cell, when it holds one of its own (not a value spilled into it).
const DiduzCore::Expr* formulaAt(const DiduzCore::Sheet& sheet, std::int64_t row, std::int64_t col) {
    const auto c = sheet.cell(row, col);
    if (!c || c->isSpill || !c->formula) return nullptr;
    return &c->formula->expr();
}

// A row typed under a table takes the formulas of its calculated columns: a column whose last data row holds a
// formula that the row above it also holds (read one row higher), or the formula of a table with one data row.
// Without them a new sale of a ledger table would have no amount, and the figures over the table would
// count the row while leaving its amount out.
void fillCalculatedColumns(CalcEngine& engine, std::int64_t sheetIndex, const TableDef& before, const DiduzCore::CellRef& typed) {
    // before is the definition from before the growth, so its r1 is the last old data row and the
    // typed row must be the one right below it.
    const std::int64_t firstData = before.range.r0 + (before.hasHeader ? 1 : 0);
    const std::int64_t lastData = before.range.r1;
    if (lastData < firstData || typed.row != lastData + 1) return;
    // Columns are collected first and filled afterwards, so no formula is read through a pointer
    // while the cells are being edited.
    std::vector<std::int64_t> columns;
    {
        const auto& sheet = sheetAt(engine, sheetIndex);
        const DiduzCore::RefTransform down = DiduzCore::RefTransform::shift(1, 0);
        for (std::int64_t col = before.range.c0; col <= before.range.c1; ++col) {
            // The typed cell keeps its entry, and the next test leaves any other cell that already
            // has content.
            if (col == typed.col) continue;
            if (const auto below = sheet.cell(typed.row, col); below && (below->formula || !below->value.isBlank())) continue;
            const DiduzCore::Expr* last = formulaAt(sheet, lastData, col);
            if (!last) continue;
            if (lastData > firstData) {
                const DiduzCore::Expr* above = formulaAt(sheet, lastData - 1, col);
                if (!above) continue;
                // Comparing after a shift by one row finds formulas that follow the same pattern:
                // =B5*C5 above, moved down, reads =B6*C6 and must equal the text of the last row.
                // A one-off formula in the last row is not carried on.
                if (down.apply(*above, sheet.name()).formulaText() != last->formulaText()) continue;
            }
            columns.push_back(col);
        }
    }
    // The range spans two rows, with the last data row on top as the source and the typed row
    // below it.
    for (std::int64_t col : columns) engine.fillDown(sheetIndex, RangeRef(lastData, col, typed.row, col));
}

// A row typed under a table takes the styles of the row above it, column by column (number format, font,
// fill, borders, alignment), as the rows before it have them: a new sale then shows its amount as the others
// do ("1,300.00", not "950"). A cell styled before the row joined keeps its own style; one whose only style is
// the number format that typing implied reads as if typed into the style above, where an implied format is
// kept only over "General".
void takeStylesOfRowAbove(CalcEngine& engine, std::int64_t sheetIndex, const TableDef& before, std::int64_t row) {
    const std::int64_t firstData = before.range.r0 + (before.hasHeader ? 1 : 0);
    const std::int64_t lastData = before.range.r1;
    if (lastData < firstData || row != lastData + 1) return;
    const DiduzCore::CellStyle& plain = DiduzCore::CellStyle::defaultStyle();
    // The new styles are held as copies and set after the scan, because setting a style may change
    // the style list that the references above and own point into.
    std::vector<std::pair<std::int64_t, DiduzCore::CellStyle>> changes;
    {
        const auto& sheet = sheetAt(engine, sheetIndex);
        const auto& styles = engine.workbook().styles;
        for (std::int64_t col = before.range.c0; col <= before.range.c1; ++col) {
            const DiduzCore::CellStyle& above = styles[sheet.styleID(lastData, col)];
            const DiduzCore::CellStyle& own = styles[sheet.styleID(row, col)];
            if (own == above) continue;
            // With its number format set back to the default, a cell that typing alone has
            // formatted equals the plain style. Anything still different was styled deliberately
            // and is skipped.
            DiduzCore::CellStyle general = own;
            general.numberFormat = plain.numberFormat;
            if (general != plain) continue;
            DiduzCore::CellStyle next = above;
            // If the row above uses "#,##0.00", a typed percentage takes that format; if the row
            // above is General, the percent format that typing implied stays.
            if (above.numberFormat == plain.numberFormat) next.numberFormat = own.numberFormat;
            if (next != own) changes.emplace_back(col, std::move(next));
        }
    }
    for (const auto& [col, style] : changes) {
        try {
            engine.setStyle(sheetIndex, row, col, style);
        } catch (const std::exception&) {
            // A cell whose style a protected sheet keeps stays as it is; the row has grown all the same.
        }
    }
}

}  // namespace

// Returns true when a table has taken in the typed cell. The first table on the sheet that accepts
// the growth gets it, and a bad sheet index gives false.
bool growForEntry(CalcEngine& engine, std::int64_t sheetIndex, const DiduzCore::CellRef& cell, const std::string& text) {
    if (sheetIndex < 0 || sheetIndex >= static_cast<std::int64_t>(engine.workbook().sheets.size())) return false;
    const auto& sheet = sheetAt(engine, sheetIndex);
    for (const TableDef& table : sheet.meta().tables) {
        const auto growth = Audit::TableOps::expansion(table, cell, text, sheet);
        if (!growth) continue;
        // Copied because table refers into the layout that replace is about to change.
        const TableDef before = table;
        const TableDef next = Audit::TableOps::applying(*growth, before);
        // The definition grows before the cells are touched, so the styles and formulas that
        // follow are set inside the enlarged table.
        replace(engine, sheetIndex, next);
        if (std::holds_alternative<Audit::TableExpansion::Row>(growth->growth)) {
            takeStylesOfRowAbove(engine, sheetIndex, before, cell.row);
            fillCalculatedColumns(engine, sheetIndex, before, cell);
        }
        if (const auto* column = std::get_if<Audit::TableExpansion::Column>(&growth->growth)) {
            // The header cell holds the column's name: the one made for it below the header row, or the typed
            // name made unique among the others.
            const std::int64_t headerRow = next.range.r0;
            if (next.hasHeader && sheet.value(headerRow, cell.col).scalar().description() != column->name)
                engine.set(sheetIndex, headerRow, cell.col, DiduzCore::CellInput::value(DiduzCore::Value::text(column->name)));
            if (next.hasHeader) styleHeader(engine, sheetIndex, next);
        }
        // The loop must end here: the edits above may have replaced the list of tables it walks.
        refreshBanding(engine, sheetIndex, find(engine, sheetIndex, next.id), before);
        return true;
    }
    return false;
}

void rename(CalcEngine& engine, std::int64_t sheet, std::int64_t tableID, const std::string& name) {
    TableDef t = find(engine, sheet, tableID);
    // An identical name is no change and skips the checks below.
    if (t.name == name) return;
    if (!Audit::TableOps::isValidTableName(name)) throw Error(Error::Kind::invalidName, name);
    const auto& workbook = engine.workbook();
    const auto same = [](std::string_view a, std::string_view b) { return FoldedText::caseless(a) == FoldedText::caseless(b); };
    // A change of case only, "sales" to "Sales", skips the duplicate test, which would otherwise
    // find the table itself.
    if (!same(t.name, name) && (workbook.table(name) || workbook.definedName(name))) throw Error(Error::Kind::duplicateName, name);
    // Kept separately because t.name is overwritten before the edit is complete, while the search
    // below compares against the old name.
    const std::string old = t.name;
    struct Rewrite {
        std::int64_t sheet, row, col;
        DiduzCore::Expr expr;
    };
    // Formulas are collected during the scan and written after it, so that no cell changes while
    // the cells are being walked.
    std::vector<Rewrite> rewrites;
    const bool globalName = workbook.definedName(old).has_value();
    for (std::size_t i = 0; i < workbook.sheets.size(); ++i) {
        const auto& current = *workbook.sheets[i];
        // A name the sheet itself defines is what its formulas mean by that spelling: leave them be.
        const auto seen = workbook.definedName(old, current.id());
        // A bare name stands for the table only if neither the workbook nor this sheet defines a
        // name of that spelling.
        const bool bareIsName = globalName || (seen && seen->scopeSheetID);
        current.cells().forEachAll([&](std::int64_t row, std::int64_t col, const auto& cell) {
            if (!cell.formula) return;
            bool changed = false;
            auto rebuilt = cell.formula->expr().map([&](const DiduzCore::Expr& e) -> DiduzCore::Expr {
                // A structured reference that names the table, such as Sales[Amount], is rewritten
                // whatever the defined names are. One without a table name needs no change.
                if (const auto* s = e.template getIf<DiduzCore::Expr::Structured>(); s && s->ref.table && same(*s->ref.table, old)) {
                    auto ref = s->ref;
                    ref.table = name;
                    changed = true;
                    return DiduzCore::Expr::structured(std::move(ref));
                }
                // A bare use of the table's name is renamed as well and keeps its sheet qualifier.
                if (const auto* n = e.template getIf<DiduzCore::Expr::Name>(); n && !bareIsName && same(n->name, old)) {
                    changed = true;
                    return DiduzCore::Expr::name(name, n->sheet);
                }
                return e;
            });
            if (changed) rewrites.push_back({static_cast<std::int64_t>(i), row, col, std::move(rebuilt)});
        });
    }
    t.name = name;
    // The table carries its new name before the formulas are set, so they refer to a name that
    // already exists.
    replace(engine, sheet, t);
    for (auto& r : rewrites) engine.set(r.sheet, r.row, r.col, DiduzCore::CellInput::formula(std::move(r.expr)));
}

// Only the definition and its band rules go; the cells, their styles and the contents of a totals
// row stay. The copy taken first is needed to recognise the rules.
void remove(CalcEngine& engine, std::int64_t sheet, std::int64_t tableID) {
    const TableDef table = find(engine, sheet, tableID);
    engine.editMeta(sheet, [&](DiduzCore::SheetMeta& meta) {
        std::erase_if(meta.conditionalFormats, [&](const auto& rule) { return TableStyling::isBandRule(rule, table); });
        std::erase_if(meta.tables, [&](const auto& t) { return t.id == tableID; });
    });
}

// Closes up the rows of the block after removing duplicates, touching only the block's own
// columns. Returns the number of rows removed, which is 0 for a bad sheet or a block without data
// rows.
std::int64_t removeDuplicates(CalcEngine& engine, std::int64_t sheetIndex, const RangeRef& block, bool hasHeader,
                              const std::optional<std::vector<std::int64_t>>& columns) {
    auto& sheets = engine.workbook().sheets;
    if (sheetIndex < 0 || sheetIndex >= static_cast<std::int64_t>(sheets.size())) return 0;
    const auto& sheet = *sheets[static_cast<std::size_t>(sheetIndex)];
    const std::int64_t r0 = std::min(block.r0, block.r1), c0 = std::min(block.c0, block.c1);
    // Cut to the used cells, so a selection of whole columns does not walk a million rows. The
    // outer max keeps the range from turning over when the block starts below the last used row.
    const std::int64_t r1 = std::max(r0, std::min(std::max(block.r0, block.r1), sheet.cells().maxRow()));
    const std::int64_t c1 = std::max(c0, std::min(std::max(block.c0, block.c1), sheet.cells().maxCol()));
    const std::int64_t first = r0 + (hasHeader ? 1 : 0);
    if (first > r1) return 0;
    const RangeRef data(first, c0, r1, c1);
    std::vector<std::int64_t> gone;
    // The code below needs these rows in ascending order, as it takes the first as the topmost and
    // steps through them with one index.
    for (std::int64_t r : Audit::TableOps::duplicateRows(sheet, data, columns))
        if (rowHasContent(sheet, RangeRef(r, c0, r, c1))) gone.push_back(r);  // empty rows always stay
    if (gone.empty()) return 0;
    // Rows above the first removed one do not move, so neither route rewrites them.
    const RangeRef moved(gone.front(), c0, r1, c1);
    bool plain = true;  // values only: no formula to adjust, no style to carry along
    sheet.cells().forEach(moved, [&](std::int64_t, std::int64_t, const auto& cell) {
        if (cell.formula || cell.style != 0 || cell.isSpill) plain = false;
    });
    if (plain) {
        // The kept rows' values, closed up and blank below, written as one block.
        std::vector<std::int64_t> kept;
        // kept lists the source row for each target row. With data to row 6 and rows 3 and 5
        // removed, kept is {4, 6}: rows 3 and 4 take their values and rows 5 and 6 become blank.
        for (std::int64_t r = gone.front(), next = 0; r <= r1; ++r) {
            if (next < static_cast<std::int64_t>(gone.size()) && gone[static_cast<std::size_t>(next)] == r) ++next;
            else kept.push_back(r);
        }
        DiduzCore::CellBlock block;
        block.area = moved;
        block.fill = [&](std::int64_t column, std::int64_t firstRow, std::span<DiduzCore::Value> values) {
            for (std::size_t i = 0; i < values.size(); ++i) {
                // firstRow counts from the top of the block's area, so it indexes kept directly.
                const auto at = static_cast<std::size_t>(firstRow) + i;
                if (at < kept.size()) values[i] = sheet.value(kept[at], c0 + column);
            }
        };
        engine.writeBlock(T("Remove Duplicates"), sheetIndex, block);
        return static_cast<std::int64_t>(gone.size());
    }
    // Kept rows move up in runs: one copy and one paste per unbroken run, formulas and styles along.
    std::int64_t write = gone.front();
    std::size_t next = 0;
    // With rows 3 and 5 removed from data ending at row 6, row 4 is pasted at 3 and row 6 at 4;
    // write then stands at 5, and rows 5 to 6 are cleared.
    for (std::int64_t r = gone.front(); r <= r1;) {
        if (next < gone.size() && gone[next] == r) {
            ++next, ++r;
            continue;
        }
        // The run ends just before the next removed row, or at the end of the block when none is
        // left.
        const std::int64_t end = next < gone.size() ? gone[next] - 1 : r1;
        const auto clip = engine.copy(sheetIndex, RangeRef(r, c0, end, c1));
        // write lies above r for each run, so a paste can overlap only rows that have already been
        // copied, never a later run.
        engine.paste(clip, sheetIndex, RangeRef(write, c0, write, c0), CalcEngine::PasteMode::all);
        write += end - r + 1;
        r = end + 1;
    }
    // At least one row was removed, so write is at most r1 and the range to clear is never empty.
    engine.clear(sheetIndex, RangeRef(write, c0, r1, c1), DiduzCore::ClearMode::all);
    return static_cast<std::int64_t>(gone.size());
}

std::int64_t removeDuplicates(CalcEngine& engine, std::int64_t sheet, std::int64_t tableID,
                              const std::optional<std::vector<std::int64_t>>& columns) {
    const bool hadTotals = find(engine, sheet, tableID).hasTotals;
    // Taken off first so that the totals row is not compared as data or left behind when the rows
    // close up; the chosen functions survive in the columns.
    if (hadTotals) setTotals(engine, sheet, tableID, false);
    TableDef t = find(engine, sheet, tableID);
    std::int64_t removed = 0;
    if (auto data = t.dataRange()) {
        // dataRange already leaves out the header, hence false for hasHeader.
        removed = removeDuplicates(engine, sheet, *data, false, columns);
        if (removed > 0) {
            const TableDef before = t;
            // A table in rows 0 to 6 that loses two rows ends at row 4. The rows closed up below
            // it have been emptied, so row 5 is free when the totals row returns.
            t.range.r1 -= removed;
            replace(engine, sheet, t);
            refreshBanding(engine, sheet, t, before);
        }
    }
    if (hadTotals) setTotals(engine, sheet, tableID, true);
    return removed;
}

}  // namespace FeatureAudit::TableActions
