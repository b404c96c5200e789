/*
 * Answers a script's reads from a workbook held as const, and turns the script's writes into plans
 * that are applied to a calculation engine later. Reading resolves the sheet, narrows the range
 * and fills a dense block of cells. Writing has two phases: plan() checks and converts all writes
 * without touching the workbook, then apply() carries out one plan. A bad sheet, anchor or formula
 * therefore surfaces before anything is changed. Rows and columns are counted from 0 throughout,
 * and only texts in A1 form count rows from 1.
 */
#include "DiduzAutomation/Engine/PythonSnapshot.hpp"

#include <algorithm>
#include <cmath>

#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzIO/Support/NumberFormats.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzAutomation {

using namespace DiduzCore;
using DiduzPython::PythonCell;
using DiduzPython::PythonHostError;

SnapshotPythonHost::SnapshotPythonHost(std::shared_ptr<const Workbook> workbook, std::int64_t activeSheet,
                                       std::string selection)
    : workbook_(std::move(workbook)), selection_(std::move(selection)) {
    auto count = static_cast<std::int64_t>(workbook_->sheets.size());
    // Clamped into the sheets: with 3 sheets, 7 becomes 2 and -1 becomes 0. With no sheets the
    // result is 0, which is why activeSheetName tests for an empty workbook first.
    active_ = std::max<std::int64_t>(0, std::min(activeSheet, count - 1));
}

// No name means the active sheet. A name that is not found throws, so a returned index for a named
// sheet is one the workbook gave.
std::int64_t SnapshotPythonHost::resolve(const std::optional<std::string>& sheet) const {
    if (!sheet) return active_;
    auto index = workbook_->sheetIndex(*sheet);
    if (!index) throw PythonHostError("There is no sheet named \u201C" + *sheet + "\u201D.");
    return *index;
}

std::string SnapshotPythonHost::activeSheetName() {
    return workbook_->sheets.empty() ? std::string() : workbook_->sheets[static_cast<std::size_t>(active_)]->name();
}

std::vector<std::string> SnapshotPythonHost::sheetNames() {
    std::vector<std::string> names;
    for (auto& s : workbook_->sheets) names.push_back(s->name());
    return names;
}

std::string SnapshotPythonHost::selectionA1() { return selection_; }

std::string SnapshotPythonHost::usedRange(const std::optional<std::string>& sheet) {
    auto index = resolve(sheet);
    std::lock_guard lock(lock_);
    auto used = workbook_->sheets[static_cast<std::size_t>(index)]->cells().usedRange(true);
    // An empty sheet reports "A1", so the script still gets a range it can read.
    return used ? used->a1() : "A1";
}

// Returns a full rectangle of the cells asked for, with the columns that hold dates listed apart.
// Bad text and oversized ranges throw before the block is allocated.
DiduzPython::PythonRangeData SnapshotPythonHost::readRange(const std::optional<std::string>& sheet, const std::string& a1) {
    auto index = resolve(sheet);
    std::lock_guard lock(lock_);
    const Sheet& v = *workbook_->sheets[static_cast<std::size_t>(index)];
    std::string_view text = a1;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    // Only the part after the last "!" is parsed, so "Data!B2:C4" is read as "B2:C4". The sheet
    // comes from the argument alone.
    if (auto bang = text.rfind('!'); bang != std::string_view::npos) text.remove_prefix(bang + 1);
    auto parsed = RangeRef::fromA1(text);
    if (!parsed) throw PythonHostError("\u201C" + a1 + "\u201D is not a valid range.");
    RangeRef r = *parsed;
    auto used = v.cells().usedRange(true);
    // Whole columns are cut at the last used row: "A:C" on a sheet used down to row 42 becomes
    // A1:C42. An empty sheet leaves a single row. Whole rows are cut at the last used column in
    // the same way.
    if (r.isWholeColumns()) r = RangeRef(r.r0, r.c0, used ? std::clamp<std::int64_t>(used->r1, 0, Limits::maxRows - 1) : 0, r.c1);
    if (r.isWholeRows()) r = RangeRef(r.r0, r.c0, r.r1, used ? std::clamp<std::int64_t>(used->c1, 0, Limits::maxCols - 1) : 0);
    // Tested after the cut, so a whole column is measured by its used length, and before the block
    // below takes memory.
    if (r.count() > maxCellsPerRead)
        throw PythonHostError(r.a1() + " holds more than " + std::to_string(maxCellsPerRead) + " cells; read a smaller range.");

    DiduzPython::PythonRangeData out;
    out.sheet = v.name();
    out.a1 = r.a1();
    out.date1904 = workbook_->date1904;
    // Every cell starts out empty, and the ones not visited below stay so.
    out.rows.assign(static_cast<std::size_t>(r.rows()), std::vector<PythonCell>(static_cast<std::size_t>(r.cols())));
    std::vector<std::int64_t> numbers(static_cast<std::size_t>(r.cols())), dated(numbers.size());
    v.cells().forEach(r, [&](std::int64_t row, std::int64_t col, const auto&) {
        Value value = v.value(row, col).scalar();
        // Positions are relative to the range: for B2:C4 the cell C3, at row 2 and column 2, lands
        // in rows[1][1].
        auto& cell = out.rows[static_cast<std::size_t>(row - r.r0)][static_cast<std::size_t>(col - r.c0)];
        auto j = static_cast<std::size_t>(col - r.c0);
        switch (value.kind()) {
            case Value::Kind::number: {
                cell.value = value.asNumber();
                ++numbers[j];
                // A date is a plain number here, and only the number format of its style tells the
                // two apart.
                if (DiduzIO::NumberFormats::isDateTime(workbook_->styles[v.styleID(row, col)].numberFormat)) ++dated[j];
                break;
            }
            case Value::Kind::text: cell.value = std::string(value.textView()); break;
            case Value::Kind::boolean: cell.value = value.asBool(); break;
            case Value::Kind::error: cell.value = PythonCell::Error{std::string(toString(value.asError()))}; break;
            case Value::Kind::blank: break;
            // A value of a kind not handled above reaches the script as an error instead of an
            // empty cell.
            default: cell.value = PythonCell::Error{"#CALC!"};
        }
    });
    // A column counts as dates when it has at least one number and all its numbers have a date
    // format. A text heading above nine dates does no harm, while one plain number among them
    // rules the column out. The index is relative to the range.
    for (std::size_t j = 0; j < numbers.size(); ++j)
        if (numbers[j] > 0 && numbers[j] == dated[j]) out.dateColumns.push_back(static_cast<std::int64_t>(j));
    return out;
}

namespace {

// Turns one value of the script into a cell input. The formulas flag matters for text alone, and
// numbers, booleans and errors convert the same way in either mode.
CellInput convert(const DiduzPython::PythonCellBlock::Row& row, std::size_t c, bool formulas) {
    using Kind = DiduzPython::PythonCellBlock::Kind;
    switch (row.kind(c)) {
        case Kind::empty: return CellInput::blank();
        case Kind::number: {
            const double v = row.number(c);
            // NaN and the infinities have no cell value, so they are stored as a number error.
            return CellInput::value(std::isfinite(v) ? Value::num(v) : Value::error(CellError::num));
        }
        case Kind::boolean: return CellInput::value(Value::boolean(row.boolean(c)));
        case Kind::text: {
            const std::string_view v = row.text(c);
            // Without the flag a text such as "=A1" stays text and is not parsed.
            if (!formulas) return CellInput::value(Value::text(std::string(v)));
            try {
                // The leading "=" is optional, so "=A1+1" and "A1+1" give the same formula. Every
                // text of a formula block is parsed this way.
                return CellInput::formula(FormulaParser::parse(v.starts_with('=') ? v.substr(1) : v));
            } catch (const std::exception&) {
                // The excerpt is cut by graphemes, so a long formula is shortened for the message
                // without splitting a character.
                const std::string shown(v.substr(0, Platform::graphemePrefixLength(v, 80)));
                // The position is not known at this level. plan() catches the problem and throws
                // it again with the cell address.
                throw PythonWritePlan::Problem(PythonWritePlan::Problem::Kind::invalidFormula,
                                               "The script wrote an invalid formula \u201C" + shown + "\u201D. Nothing was written.", shown);
            }
        }
        case Kind::error: {
            // Matched in upper case, so "#n/a" is recognised, and an unknown error name becomes
            // the general value error.
            auto error = cellErrorFromString(Platform::toUpper(row.text(c)));
            return CellInput::value(Value::error(error.value_or(CellError::value)));
        }
    }
    return CellInput::blank();
}

}  // namespace

// Gives one plan per write, in the order of the writes. A problem in any of them throws away the
// plans made so far. activeSheet must be a valid index, as it serves the writes that name no
// sheet.
std::vector<PythonWritePlan> PythonWritePlan::plan(const std::vector<DiduzPython::PythonWrite>& writes,
                                                   const Workbook& workbook, std::int64_t activeSheet) {
    std::vector<PythonWritePlan> plans;
    plans.reserve(writes.size());
    for (const auto& w : writes) {
        PythonWritePlan p;
        if (w.sheet) {
            auto index = workbook.sheetIndex(*w.sheet);
            if (!index)
                throw Problem(Problem::Kind::missingSheet,
                              "The script wrote to sheet \u201C" + *w.sheet + "\u201D, which does not exist. Nothing was written.", *w.sheet);
            p.sheet = *index;
        } else {
            p.sheet = activeSheet;
        }
        p.sheetName = workbook.sheets[static_cast<std::size_t>(p.sheet)]->name();
        std::string anchorText = w.anchorA1;
        // Absolute markers carry no meaning for an anchor, so "$B$2" is read as "B2".
        std::erase(anchorText, '$');
        auto anchor = CellRef::fromA1(anchorText);
        const auto rows = static_cast<std::int64_t>(w.rows.size());
        const auto cols = static_cast<std::int64_t>(w.columnCount());
        // The missing anchor is tested first, which protects the accesses after it. Row plus count
        // is the first row past the block, so a block that ends exactly on the last row still
        // fits.
        if (!anchor || rows == 0 || cols == 0 || anchor->row + rows > Limits::maxRows || anchor->col + cols > Limits::maxCols)
            throw Problem(!anchor || rows == 0 || cols == 0 ? Problem::Kind::invalidAnchor : Problem::Kind::doesNotFit,
                          "The script wrote " + std::to_string(rows) + " \u00D7 " + std::to_string(cols) + " values at \u201C" +
                              w.anchorA1 + "\u201D, which does not fit in the sheet. Nothing was written.",
                          w.anchorA1, rows, cols);
        // Both ends are inclusive: 3 rows by 2 columns at B2 start at row 1, column 1 and end at
        // row 3, column 2, which is B2:C4.
        p.range = RangeRef(anchor->row, anchor->col, anchor->row + rows - 1, anchor->col + cols - 1);
        p.formulas = w.formulas;
        p.formats = w.formats;
        p.cells.reserve(w.rows.size());
        for (std::size_t r = 0; r < w.rows.size(); ++r) {
            const auto row = w.rows[r];
            auto& out = p.cells.emplace_back();
            out.reserve(row.size());
            for (std::size_t c = 0; c < row.size(); ++c) {
                try {
                    out.push_back(convert(row, c, w.formulas));
                } catch (const Problem& bad) {
                    // Adds the address of the offending cell. With the anchor at B2, r = 1 and c =
                    // 0 give column B and row 1 + 1 + 1, so "B3". The two zeros stand where a size
                    // problem reports its rows and columns.
                    throw Problem(bad.kind, bad.what(), bad.subject, 0, 0,
                                  A1::columnName(anchor->col + static_cast<std::int64_t>(c)) +
                                      std::to_string(anchor->row + static_cast<std::int64_t>(r) + 1));
                }
            }
        }
        plans.push_back(std::move(p));
    }
    return plans;
}

// Writes all cell inputs first, blanks included, then the number formats. The sheet index and the
// range come from plan(), so the engine must hold the same sheets in the same order.
void PythonWritePlan::apply(CalcEngine& engine) const {
    for (std::size_t i = 0; i < cells.size(); ++i)
        for (std::size_t j = 0; j < cells[i].size(); ++j)
            engine.set(sheet, range.r0 + static_cast<std::int64_t>(i), range.c0 + static_cast<std::int64_t>(j), cells[i][j]);
    for (const auto& hint : formats) {
        // The hint counts from the block's top left cell: in a block at B2, rows 0 to 2 of column
        // 0 are B2:B4.
        RangeRef area(range.r0 + hint.r0, range.c0 + hint.c0, range.r0 + hint.r1, range.c0 + hint.c1);
        // A hint may reach past the edge of the sheet. Only the part inside is styled, and a hint
        // wholly outside is passed over.
        auto clipped = area.intersection(RangeRef(0, 0, Limits::maxRows - 1, Limits::maxCols - 1));
        if (!clipped) continue;
        engine.setStyle(sheet, *clipped, [&](CellStyle& style) {
            // A cell that already shows a date or time keeps its own format, and the hint replaces
            // other formats only.
            if (!DiduzIO::NumberFormats::isDateTime(style.numberFormat)) style.numberFormat = hint.format;
        });
    }
}

}  // namespace DiduzAutomation
