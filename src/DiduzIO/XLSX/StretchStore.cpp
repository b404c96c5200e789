#include "DiduzIO/XLSX/Detail/StretchStore.hpp"

#include "DiduzCore/Model/Cell.hpp"
#include "DiduzIO/LoadBudget.hpp"
#include "DiduzIO/Support/LoadMeter.hpp"
#include "DiduzIO/XLSX/Detail/Numbers.hpp"
#include "DiduzIO/XML/XMLText.hpp"

namespace DiduzIO::XLSXDetail {

using namespace DiduzCore;

namespace {

// The value the reader stores for a cell of a stretch that takes the shape: what
// WorksheetReader::cellValue reads for the types the shape admits.
Value cellValue(const ScannedCell& c, const StretchInputs& in) {
    if (!c.hasValue) return Value::blank();
    switch (c.type) {
        case ValueType::number: return c.value.empty() ? Value::blank() : Value::num(c.number);
        case ValueType::shared: return (*in.strings)[static_cast<std::size_t>(*parseInt(c.value))];
        case ValueType::formulaString:
        case ValueType::inlineString: return Value::text(XMLText::ooxmlUnescape(c.value));
        case ValueType::boolean: return booleanValue(c.value);
        case ValueType::error: return errorValue(c.value);
        case ValueType::isoDate: break;
    }
    return Value::blank();
}

// Whether the reader stores a formula cell's record as the scanner made it, with the text bytes it
// charges: a formula of its own text, parsed, calling only known functions.
bool plainFormula(const ScannedCell& c, const StretchInputs& in, std::int64_t& bytes) {
    if (c.formulaType != FormulaType::normal || !c.parsed || c.failure || !c.record) return false;
    if (in.checksFunctions && !c.allKnown) return false;
    if (static_cast<std::int64_t>(c.formula.size()) > in.maxCellTextBytes) return false;
    bytes += LoadMeter::chargedTextBytes(static_cast<std::int64_t>(c.formula.size()));
    return true;
}

// Whether the stretch takes the shape, with the bytes its cells are charged; reads it only.
bool plain(const ScannedRows& rows, const StretchInputs& in, std::int64_t& bytes) {
    for (const ScannedRow& row : rows.rows)
        if (!rowNumber(rows, row)) return false;
    std::int64_t last = -1;  // row * maxCols + column of the cell before
    for (const ScannedCell& c : rows.cells) {
        if (!c.at) return false;
        const std::int64_t key = std::int64_t{c.row} * Limits::maxCols + c.col;
        if (key <= last) return false;
        last = key;
        bytes += c.hasFormula ? LoadBudget::bytesPerFormulaCell : LoadBudget::bytesPerValueCell;
        if (c.hasFormula && !plainFormula(c, in, bytes)) return false;
        if (c.xf > 0 && static_cast<std::size_t>(c.xf) >= in.xfToStyle->size()) return false;  // reported
        if (!c.hasValue) continue;
        switch (c.type) {
            case ValueType::number:
                if (!c.value.empty() && !c.hasNumber) return false;  // kept as text, with a warning
                break;
            case ValueType::shared: {
                const auto i = parseInt(c.value);
                if (!i || *i < 0 || *i >= static_cast<std::int64_t>(in.strings->size())) return false;
                break;
            }
            case ValueType::formulaString:
            case ValueType::inlineString:
                if (static_cast<std::int64_t>(c.value.size()) > in.maxCellTextBytes) return false;
                bytes += LoadMeter::chargedTextBytes(static_cast<std::int64_t>(c.value.size()));
                break;
            case ValueType::boolean:
            case ValueType::error: break;
            case ValueType::isoDate: return false;  // may need a date style made for it
        }
    }
    return true;
}

// The cells of a stretch that takes the shape, stored; the formula records move from the cells.
void store(ScannedRows& rows, const StretchInputs& in, StoredStretch& out) {
    for (ScannedCell& c : rows.cells) {
        Value value = cellValue(c, in);
        const std::int32_t style =
            c.xf >= 0 && static_cast<std::size_t>(c.xf) < in.xfToStyle->size() ? (*in.xfToStyle)[static_cast<std::size_t>(c.xf)] : 0;
        if (c.hasFormula) {
            // The scanner's record is still blank (and not yet in this thread's cache): it is written
            // only for another value.
            if (!value.isBlank()) c.record->value = std::move(value);
            out.cells.appendCell(c.row, c.col, Cell(Value::blank(), std::move(c.record), style, false));
        } else if (!value.isBlank() || style != 0) {
            out.cells.append(c.row, c.col, std::move(value), style);
        }
    }
}

}  // namespace

std::optional<std::int64_t> rowNumber(const ScannedRows& rows, const ScannedRow& row) {
    for (std::uint32_t k = row.attributesBegin; k < row.attributesEnd; ++k) {
        const XMLAttributes::Attribute& a = rows.rowAttributes[k];
        if (a.name != "r") continue;
        const auto n = parseInt(a.value);
        if (!n || *n < 1 || *n > Limits::maxRows) return std::nullopt;
        return n;
    }
    return std::nullopt;
}

void storeAhead(ScannedRows& rows, const StretchInputs& inputs, StoredStretch& out) noexcept {
    out.cells.removeAll();
    out.ready = false;
    out.bytes = 0;
    out.count = static_cast<std::int64_t>(rows.cells.size());
    out.firstRow = rows.cells.empty() ? -1 : rows.cells.front().row;
    if (!rows.supported || rows.error || !plain(rows, inputs, out.bytes)) return;
    try {
        store(rows, inputs, out);
        out.ready = true;
    } catch (...) {
        // Out of memory: the reader replays the stretch (and meets the failure there).
        giveBack(rows, out);
    }
}

void giveBack(ScannedRows& rows, StoredStretch& stored) noexcept {
    for (ScannedCell& c : rows.cells)
        if (c.hasFormula && !c.record)
            if (const auto v = stored.cells.find(c.row, c.col); v && v->formula) c.record = v->formula;
    stored.cells.removeAll();
    stored.ready = false;
}

Value booleanValue(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return Value::boolean(text == "1" || lower == "true");
}

Value errorValue(std::string_view text) {
    if (text == "#N/A N/A") return Value::error(CellError::na);
    return Value::error(cellErrorFromString(text).value_or(CellError::value));
}

}  // namespace DiduzIO::XLSXDetail
