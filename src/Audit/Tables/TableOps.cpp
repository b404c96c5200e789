// Table operations: current regions, header detection, column and table names, making and adding tables,
// growth while typing and totals-row formulas.

#include "Audit/Tables/TableOps.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

#include <unicode/uchar.h>

#include "Audit/Detail/UnicodeTrim.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "Platform/Text/Unicode.hpp"

namespace Audit {

using DiduzCore::CellRef;
using DiduzCore::RangeRef;
using DiduzCore::TableDef;
using DiduzCore::Value;
using DiduzCore::Sheet;

namespace {

// Finds the block of data around a cell, builds a table definition over a range, and works out how
// that table grows or totals its columns. makeTable checks the range and name, then uses
// detectHeader and columnNames to fill the definition; addTable is the one function here that
// writes to the workbook. For growth, expansion only proposes a new range and applying turns the
// proposal into a changed copy, which the caller has to store. Names are compared in lower case
// throughout, and rows and columns are counted from zero.
constexpr std::int64_t lastRow = 1'048'575;
constexpr std::int64_t lastCol = 16'383;

// The payload is a table name and appears only in the first three messages. The final return
// covers a kind outside the enumeration.
std::string describeTableError(TableError::Kind kind, const std::string& payload) {
    switch (kind) {
        case TableError::Kind::overlapsTable: return "The range overlaps the table " + payload + ".";
        case TableError::Kind::invalidName: return "\"" + payload + "\" is not a valid table name.";
        case TableError::Kind::duplicateName: return "The name \"" + payload + "\" is already in use.";
        case TableError::Kind::invalidRange: return "The range is empty or outside the sheet.";
        case TableError::Kind::overlapsMergedCells: return "A table cannot contain merged cells.";
    }
    return {};
}

struct TotalsRow {
    TotalsFunction function;
    std::string_view raw;
    std::optional<std::int64_t> code;
};
// toString and subtotalCode index this array by the enumeration's value, so the rows must stay in
// the order of the enumerators. none has no code, which is how totalsFormula knows to produce
// nothing.
constexpr std::array<TotalsRow, 9> totalsTable{{
    {TotalsFunction::none, "none", std::nullopt},
    {TotalsFunction::sum, "sum", 109},
    {TotalsFunction::average, "average", 101},
    {TotalsFunction::count, "count", 103},
    {TotalsFunction::countNumbers, "countNumbers", 102},
    {TotalsFunction::max, "max", 104},
    {TotalsFunction::min, "min", 105},
    {TotalsFunction::stdDev, "stdDev", 107},
    {TotalsFunction::variance, "variance", 110},
}};
constexpr std::array<TotalsFunction, 9> totalsFunctions{
    TotalsFunction::none, TotalsFunction::sum,    TotalsFunction::average, TotalsFunction::count,   TotalsFunction::countNumbers,
    TotalsFunction::max,  TotalsFunction::min,    TotalsFunction::stdDev,  TotalsFunction::variance,
};

// The callback returns false to end the scan at the first cell with content. Stopping there
// matters for the result too, because found is overwritten by each cell visited.
bool anyContent(const Sheet& sheet, const RangeRef& area) {
    bool found = false;
    sheet.cells().forEach(area, [&](std::int64_t, std::int64_t, const auto& cell) {
        found = cell.hasContent();
        return !found;
    });
    return found;
}

std::string displayText(const Value& v) { return v.scalar().description(); }

// The candidate, or candidate + "2", "3", ... until its lower-cased form is not in `taken`; records it.
std::string uniqueName(const std::string& candidate, std::unordered_set<std::string>& taken) {
    std::string name = candidate;
    // The number is added to the original candidate, not to the last attempt: with "sales" and
    // "sales2" taken, "Sales" becomes "Sales3".
    for (std::int64_t n = 2; taken.contains(Platform::toLower(name)); ++n) name = candidate + std::to_string(n);
    taken.insert(Platform::toLower(name));
    return name;
}

// Tables and defined names are checked together because formulas refer to both by a bare name.
bool nameTaken(const DiduzCore::Workbook& wb, std::string_view name) {
    return wb.table(name).has_value() || wb.definedName(name, std::nullopt).has_value();
}

bool isBold(const DiduzCore::Workbook& wb, const Sheet& sheet, std::int64_t row, std::int64_t col) {
    return wb.styles[sheet.styleID(row, col)].bold;
}

}  // namespace

// The description is built from the members, not the parameters, since payload has been moved from
// by then. This needs kind_ and payload_ to be declared before description_.
TableError::TableError(Kind kind, std::string payload)
    : kind_(kind), payload_(std::move(payload)), description_(describeTableError(kind_, payload_)) {}

std::string_view toString(TotalsFunction f) { return totalsTable[static_cast<std::size_t>(f)].raw; }

// Accepts the exact, case-sensitive spelling that toString writes; totalsFunctionNamed is the
// lenient reading.
std::optional<TotalsFunction> totalsFunctionFromRawValue(std::string_view text) {
    for (const TotalsRow& r : totalsTable)
        if (r.raw == text) return r.function;
    return std::nullopt;
}

// Reads a function name in any case and with a few aliases. An empty name means none, while an
// unknown one gives nothing, so callers can tell the two apart.
std::optional<TotalsFunction> totalsFunctionNamed(std::string_view name) {
    const std::string n = Platform::toLower(name);
    if (n.empty()) return TotalsFunction::none;
    // Names whose stored form has a capital inside, such as "countNumbers", need their own test:
    // the lower-cased input could not equal them in the loop below.
    if (n == "countnums" || n == "countnumbers") return TotalsFunction::countNumbers;
    if (n == "stddev") return TotalsFunction::stdDev;
    if (n == "var" || n == "variance") return TotalsFunction::variance;
    for (TotalsFunction f : {TotalsFunction::none, TotalsFunction::sum, TotalsFunction::average, TotalsFunction::count,
                             TotalsFunction::max, TotalsFunction::min})
        if (toString(f) == n) return f;
    return std::nullopt;
}

std::optional<std::int64_t> subtotalCode(TotalsFunction f) { return totalsTable[static_cast<std::size_t>(f)].code; }

std::span<const TotalsFunction> allTotalsFunctions() { return totalsFunctions; }

namespace TableOps {

namespace {

// A strip of the ring around a growing region already found to hold no content: the row (or column) it lies
// in and the span along it. The region only grows, so a later check of the same row or column needs only the
// part of its span that was not looked at yet, and every cell is read about once however tall or wide the
// region becomes.
struct EmptyStrip {
    // The defaults describe an empty span in a row that does not exist, so the first check reads
    // its whole strip.
    std::int64_t at = -1;
    std::int64_t lo = 0, hi = -1;
};

// Checks one side of the ring, reading only what the remembered strip leaves open. If columns 2 to
// 6 of row 4 are known to be empty and 1 to 7 are asked for, just columns 1 and 7 are read.
bool stripHasContent(const Sheet& sheet, EmptyStrip& known, bool isRow, std::int64_t at, std::int64_t lo, std::int64_t hi) {
    const auto area = [&](std::int64_t a, std::int64_t b) { return isRow ? RangeRef(at, a, at, b) : RangeRef(a, at, b, at); };
    bool found = false;
    if (known.at == at && known.lo <= known.hi) {
        found = (lo < known.lo && anyContent(sheet, area(lo, known.lo - 1))) || (hi > known.hi && anyContent(sheet, area(known.hi + 1, hi)));
    } else {
        found = anyContent(sheet, area(lo, hi));
    }
    // Only empty strips are remembered. One with content is absorbed into the region, so the next
    // check on that side concerns another row or column and starts afresh.
    if (!found) known = {at, std::min(lo, known.at == at ? known.lo : lo), std::max(hi, known.at == at ? known.hi : hi)};
    return found;
}

}  // namespace

// Grows a rectangle from the given cell while any neighbouring strip holds content, then shrinks
// it to the cells that have content. The start cell may be empty: from D5 beside a filled A1:C5
// the result is A1:C5. Nothing is returned when neither the cell nor its surroundings hold
// content.
std::optional<RangeRef> currentRegion(const Sheet& sheet, CellRef around) {
    RangeRef g(around.row, around.col, around.row, around.col);
    EmptyStrip top, bottom, left, right;
    for (bool grew = true; grew;) {
        grew = false;
        // Strips reach one cell past each corner, so diagonal contact joins the region. The bounds
        // are fixed for the whole pass even if a side moves; that move sets grew, and the next
        // pass checks again with current bounds.
        const std::int64_t bc0 = std::max<std::int64_t>(g.c0 - 1, 0), bc1 = std::min(g.c1 + 1, lastCol);
        const std::int64_t br0 = std::max<std::int64_t>(g.r0 - 1, 0), br1 = std::min(g.r1 + 1, lastRow);
        if (g.r0 > 0 && stripHasContent(sheet, top, true, g.r0 - 1, bc0, bc1)) --g.r0, grew = true;
        if (g.r1 < lastRow && stripHasContent(sheet, bottom, true, g.r1 + 1, bc0, bc1)) ++g.r1, grew = true;
        if (g.c0 > 0 && stripHasContent(sheet, left, false, g.c0 - 1, br0, br1)) --g.c0, grew = true;
        if (g.c1 < lastCol && stripHasContent(sheet, right, false, g.c1 + 1, br0, br1)) ++g.c1, grew = true;
    }
    std::optional<RangeRef> box;
    sheet.cells().forEach(g, [&](std::int64_t r, std::int64_t c, const auto& cell) {
        if (!cell.hasContent()) return;
        if (!box) {
            box = RangeRef(r, c, r, c);
        } else {
            box = RangeRef(std::min(box->r0, r), std::min(box->c0, c), std::max(box->r1, r), std::max(box->c1, c));
        }
    });
    return box;
}

// Guesses whether the first row of the range holds headings. Each of its cells must be a text that
// is not blank and differs from the others ignoring case; after that the rows below decide, first
// by kind of value, then by bold type, then by repeated texts.
bool detectHeader(const DiduzCore::Workbook& workbook, std::int64_t sheetIndex, const RangeRef& range) {
    const Sheet& sheet = *workbook.sheets.at(static_cast<std::size_t>(sheetIndex));
    std::vector<std::string> headers;
    std::unordered_set<std::string> seen;
    for (std::int64_t c = range.c0; c <= range.c1; ++c) {
        const Value v = sheet.value(range.r0, c);
        if (!v.isText() || Detail::trimUnicodeSpaces(v.textView()).empty()) return false;
        std::string lowered = Platform::toLower(v.textView());
        if (!seen.insert(lowered).second) return false;
        headers.push_back(std::move(lowered));
    }
    // A single row that passed the tests above counts as a header, and the code below may then
    // rely on a second row.
    if (range.r0 == range.r1) return true;
    // At most 50 rows below the header are sampled, which bounds the work on tall ranges.
    const std::int64_t lastSampled = std::min(range.r0 + 50, range.r1);
    bool repeats = false;
    for (std::int64_t c = range.c0; c <= range.c1; ++c) {
        const std::string& header = headers[static_cast<std::size_t>(c - range.c0)];
        for (std::int64_t r = range.r0 + 1; r <= lastSampled; ++r) {
            auto cell = sheet.cells().find(r, c);
            if (!cell) continue;
            const Value& v = cell->computed();
            // One number or boolean below the text headings is enough, in whichever column, and it
            // outweighs repeats found earlier.
            if (v.isNumber() || v.isBool()) return true;
            if (v.isText() && Platform::toLower(v.textView()) == header) repeats = true;
        }
    }
    for (std::int64_t c = range.c0; c <= range.c1; ++c) {
        // A bold heading above a cell that is not bold decides for a header even when a heading
        // text repeats below.
        if (isBold(workbook, sheet, range.r0, c) && !isBold(workbook, sheet, range.r0 + 1, c)) return true;
    }
    // With no other sign, a heading text that occurs again in its own column suggests ordinary
    // data.
    return !repeats;
}

// Returns one name per column, unique ignoring case, in sheet order; makeTable relies on this to
// match columns to the range.
std::vector<std::string> columnNames(const Sheet& sheet, const RangeRef& range, bool hasHeader) {
    std::vector<std::string> names;
    std::unordered_set<std::string> taken;
    for (std::int64_t c = range.c0; c <= range.c1; ++c) {
        std::string candidate;
        if (hasHeader) {
            if (auto cell = sheet.cells().find(range.r0, c))
                candidate = std::string(Detail::trimUnicodeSpaces(displayText(cell->computed())));
        }
        // Numbered by position in the range, not by sheet column. The result can still clash: if
        // the first heading is "Column2" and the second is blank, the second column becomes
        // "Column22".
        if (candidate.empty()) candidate = "Column" + std::to_string(c - range.c0 + 1);
        names.push_back(uniqueName(candidate, taken));
    }
    return names;
}

std::string freeTableName(const DiduzCore::Workbook& workbook) {
    for (std::int64_t n = 1;; ++n)
        if (std::string name = "Table" + std::to_string(n); !nameTaken(workbook, name)) return name;
}

// Accepts a letter, mark or underscore first, then also numbers and dots, up to 255 visible
// characters.
bool isValidTableName(std::string_view name) {
    if (name.empty() || Platform::graphemeCount(name) > 255) return false;
    constexpr auto letterOrMark = U_GC_L_MASK | U_GC_M_MASK;
    bool first = true;
    for (std::size_t i = 0; i < name.size();) {
        // decodeUTF8 moves i past the character, which is why the loop has no increment of its
        // own.
        const auto c = static_cast<UChar32>(Platform::decodeUTF8(name, i));
        const auto mask = U_GET_GC_MASK(c);
        if (first && c != '_' && !(mask & letterOrMark)) return false;
        if (c != '_' && c != '.' && !(mask & (letterOrMark | U_GC_N_MASK))) return false;
        first = false;
    }
    // A name that reads entirely as a cell reference, such as AB12, would be ambiguous in
    // formulas. Text left over after the cell part makes it acceptable.
    auto cell = DiduzCore::A1::parseCell(name);
    return !cell || !cell->rest.empty();
}

// Builds a definition without storing it, throwing TableError at the first failed check: range,
// other tables, merged cells, then name. Since nothing is stored, two calls without a name and
// without adding the first table choose the same free name.
TableDef makeTable(const DiduzCore::Workbook& workbook, std::int64_t sheetIndex, const RangeRef& range,
                   const std::optional<std::string>& name, std::optional<bool> hasHeader) {
    if (sheetIndex < 0 || sheetIndex >= static_cast<std::int64_t>(workbook.sheets.size()) || range.r0 < 0 ||
        range.c0 < 0 || range.r1 > lastRow || range.c1 > lastCol)
        throw TableError::invalidRange();
    const Sheet& sheet = *workbook.sheets[static_cast<std::size_t>(sheetIndex)];
    for (const TableDef& t : sheet.meta().tables)
        if (t.range.intersection(range)) throw TableError::overlapsTable(t.name);
    for (const RangeRef& m : sheet.meta().merges)
        if (m.intersection(range)) throw TableError::overlapsMergedCells();
    std::string chosen;
    if (name) {
        if (!isValidTableName(*name)) throw TableError::invalidName(*name);
        if (nameTaken(workbook, *name)) throw TableError::duplicateName(*name);
        chosen = *name;
    } else {
        chosen = freeTableName(workbook);
    }
    // A choice given by the caller wins; the guess is made only when there is none.
    const bool header = hasHeader ? *hasHeader : detectHeader(workbook, sheetIndex, range);
    std::vector<DiduzCore::TableColumn> columns;
    for (std::string& n : columnNames(sheet, range, header)) columns.emplace_back(std::move(n));
    TableDef def(workbook.nextTableID(), chosen, range, std::move(columns));
    def.hasHeader = header;
    def.hasTotals = false;
    def.styleName = std::string(TableDef::defaultStyleName);
    def.showRowStripes = true;
    def.autoFilter = true;
    return def;
}

// The definition is complete before the edit starts, so a TableError leaves the sheet as it was.
TableDef addTable(DiduzCore::CalcEngine& engine, std::int64_t sheet, const RangeRef& range,
                  const std::optional<std::string>& name, std::optional<bool> hasHeader) {
    TableDef def = makeTable(engine.workbook(), sheet, range, name, hasHeader);
    engine.editMeta(sheet, [&](DiduzCore::SheetMeta& meta) { meta.tables.push_back(def); });
    return def;
}

namespace {

// No content but the typed cell, no merged range and no other table in the area.
bool isFree(const Sheet& sheet, const TableDef& table, const RangeRef& area, CellRef typed) {
    bool occupied = false;
    sheet.cells().forEach(area, [&](std::int64_t r, std::int64_t c, const auto& cell) {
        // The typed cell is exempt because its new text may already be in the sheet when this is
        // asked.
        occupied = cell.hasContent() && !(r == typed.row && c == typed.col);
        return !occupied;
    });
    if (occupied) return false;
    for (const RangeRef& m : sheet.meta().merges)
        if (m.intersection(area)) return false;
    for (const TableDef& t : sheet.meta().tables)
        if (t.id != table.id && t.range.intersection(area)) return false;
    return true;
}

}  // namespace

// Tells whether typing at a cell just below or just right of a table should extend it, and to what
// range. The cell diagonally past the lower right corner fits neither case. Nothing is changed
// here; see applying.
std::optional<TableExpansion> expansion(const TableDef& table, CellRef at, std::string_view text, const Sheet& sheet) {
    const std::string_view trimmed = Detail::trimUnicodeSpaces(text);
    if (trimmed.empty()) return std::nullopt;
    const RangeRef& t = table.range;
    // With a totals row, r1 is that row, so typing beneath it does not add a data row.
    if (at.row == t.r1 + 1 && at.col >= t.c0 && at.col <= t.c1 && at.row <= lastRow && !table.hasTotals) {
        if (!isFree(sheet, table, RangeRef(at.row, t.c0, at.row, t.c1), at)) return std::nullopt;
        return TableExpansion{TableExpansion::Row{RangeRef(t.r0, t.c0, at.row, t.c1)}};
    }
    if (at.col == t.c1 + 1 && at.col <= lastCol && at.row >= t.r0 && at.row <= t.r1 &&
        isFree(sheet, table, RangeRef(t.r0, at.col, t.r1, at.col), at)) {
        // Text typed beside the header row names the new column. Beside a data row the name is
        // made up: a table of three columns gets "Column4", or a numbered variant if that is
        // taken.
        std::string candidate = (table.hasHeader && at.row == t.r0)
                                    ? std::string(trimmed)
                                    : "Column" + std::to_string(table.columns.size() + 1);
        std::unordered_set<std::string> taken;
        for (const auto& c : table.columns) taken.insert(Platform::toLower(c.name));
        return TableExpansion{TableExpansion::Column{RangeRef(t.r0, t.c0, t.r1, at.col), uniqueName(candidate, taken)}};
    }
    return std::nullopt;
}

// Returns a grown copy. A new column also appends its name, keeping the number of columns equal to
// the width of the range.
TableDef applying(const TableExpansion& growth, const TableDef& table) {
    TableDef out = table;
    if (const auto* row = std::get_if<TableExpansion::Row>(&growth.growth)) {
        out.range = row->range;
    } else {
        const auto& col = std::get<TableExpansion::Column>(growth.growth);
        out.range = col.range;
        out.columns.emplace_back(col.name);
    }
    return out;
}

// Builds the SUBTOTAL formula for one column, given as an offset into the table. Summing the
// column "Cost #1" of Table1 gives =SUBTOTAL(109,Table1[Cost '#1]). An offset out of range or the
// function none gives nothing.
std::optional<std::string> totalsFormula(const TableDef& table, std::int64_t column, TotalsFunction function) {
    if (column < 0 || column >= static_cast<std::int64_t>(table.columns.size())) return std::nullopt;
    const auto code = subtotalCode(function);
    if (!code) return std::nullopt;
    std::string escaped;
    for (char ch : table.columns[static_cast<std::size_t>(column)].name) {
        // These characters have a meaning inside a structured reference and need an apostrophe
        // before them. Going byte by byte is fine for UTF-8, as they are ASCII and cannot occur
        // inside a longer sequence.
        if (ch == '[' || ch == ']' || ch == '#' || ch == '\'' || ch == '@') escaped += '\'';
        escaped += ch;
    }
    return "=SUBTOTAL(" + std::to_string(*code) + "," + table.name + "[" + escaped + "])";
}

// Maps column offsets to formulas. Columns with no stored function, an unknown name or none are
// left out, so a missing key means no formula.
std::map<std::int64_t, std::string> totalsRowFormulas(const TableDef& table) {
    std::map<std::int64_t, std::string> out;
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        const auto& stored = table.columns[i].totalsFunction;
        if (!stored) continue;
        auto f = totalsFunctionNamed(*stored);
        if (!f || *f == TotalsFunction::none) continue;
        if (auto formula = totalsFormula(table, static_cast<std::int64_t>(i), *f))
            out.emplace(static_cast<std::int64_t>(i), std::move(*formula));
    }
    return out;
}

// The table's range includes its totals row, which is therefore the last row of the range.
std::optional<std::int64_t> totalsRow(const TableDef& table) {
    if (!table.hasTotals) return std::nullopt;
    return table.range.r1;
}

}  // namespace TableOps
}  // namespace Audit
