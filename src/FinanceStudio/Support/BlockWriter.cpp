/*
 * Writes labels, numbers and formulas into sheet cells at a cursor and styles them as it goes. The
 * row methods write at the cursor and then move it down, so the order of calls is the order on the
 * sheet. They build on text(), number(), formula() and format(), which take explicit coordinates
 * and leave the cursor alone. A caller may therefore mix rows with free cells, or move the cursor
 * itself between calls.
 */
#include "FinanceStudio/Support/BlockWriter.hpp"

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "FinanceStudio/Support/ModelStyle.hpp"

namespace FinanceStudio {

using DiduzCore::CellInput;
using DiduzCore::CellStyle;
using DiduzCore::RangeRef;
using DiduzCore::Value;

namespace BlockStyle {
void title(CellStyle& s) {
    s.fontSize = 15;
    s.bold = true;
}
void note(CellStyle& s) {
    s.italic = true;
    s.textColor = noteText;
}
void heading(CellStyle& s) {
    s.bold = true;
    s.textColor = headingText;
}
void header(CellStyle& s) {
    s.bold = true;
    s.borders.bottom = DiduzCore::BorderEdge{DiduzCore::BorderStyle::thin, BlockStyle::headingText};
}
void right(CellStyle& s) { s.hAlign = DiduzCore::HAlign::right; }
}  // namespace BlockStyle

std::string BlockWriter::absolute(std::int64_t r, std::int64_t c) {
    // Rows count from zero in the code and from one in the address, so row 4 ends in "$5".
    return "$" + DiduzCore::A1::columnName(c) + "$" + std::to_string(r + 1);
}

void BlockWriter::text(std::int64_t r, std::int64_t c, const std::string& s) {
    engine.set(sheet, r, c, CellInput::value(Value::text(s)));
}

void BlockWriter::format(std::int64_t r, std::int64_t c, const std::string& f, bool bold) {
    engine.setStyle(sheet, RangeRef(r, c, r, c), [f, bold](CellStyle& s) {
        // An empty format keeps the number format already in the cell, and bold is only ever
        // switched on, so a second call can add bold to a formatted cell.
        if (!f.empty()) s.numberFormat = f;
        if (bold) s.bold = true;
    });
}

void BlockWriter::title(const std::string& t) {
    text(row, col, t);
    engine.setStyle(sheet, RangeRef(row, col, row, col), BlockStyle::title);
    ++row;
}

void BlockWriter::note(const std::string& t) {
    text(row, col, t);
    engine.setStyle(sheet, RangeRef(row, col, row, col), BlockStyle::note);
    ++row;
}

void BlockWriter::heading(const std::string& t) {
    // The text goes one row below the cursor: at row 5 the heading lands in row 6 and the next
    // write in row 7.
    text(row + 1, col, t);
    engine.setStyle(sheet, RangeRef(row + 1, col, row + 1, col), BlockStyle::heading);
    row += 2;
}

void BlockWriter::header(const std::vector<std::string>& titles) {
    const auto n = static_cast<std::int64_t>(titles.size());
    if (n == 0) return;
    for (std::int64_t i = 0; i < n; ++i) text(row, col + i, titles[static_cast<std::size_t>(i)]);
    engine.setStyle(sheet, RangeRef(row, col, row, col + n - 1), BlockStyle::header);
    // A single title has no value columns; without the test the range would start one column past
    // its end.
    if (n > 1) engine.setStyle(sheet, RangeRef(row, col + 1, row, col + n - 1), BlockStyle::right);
    ++row;
}

void BlockWriter::textRow(const std::string& label, const std::string& t) {
    text(row, col, label);
    text(row, col + 1, t);
    engine.setStyle(sheet, RangeRef(row, col + 1, row, col + 1), BlockStyle::right);
    ++row;
}

void BlockWriter::valueRow(const std::string& label, double value, const std::string& f, bool bold) {
    text(row, col, label);
    number(row, col + 1, value, f);
    if (bold) format(row, col + 1, {}, true);
    ++row;
}

std::string BlockWriter::formulaRow(const std::string& label, const std::string& f, const std::string& numberFormat, bool bold) {
    text(row, col, label);
    formula(row, col + 1, f, numberFormat);
    if (bold) format(row, col + 1, {}, true);
    // The postfix increment hands absolute() the row just written and then moves the cursor on.
    return absolute(row++, col + 1);
}

std::string BlockWriter::input(const std::string& label, double value, const std::string& f) {
    text(row, col, label);
    number(row, col + 1, value, f);
    engine.setStyle(sheet, RangeRef(row, col + 1, row, col + 1), ModelStyle::applyInput);
    return absolute(row++, col + 1);
}

void BlockWriter::number(std::int64_t r, std::int64_t c, double value, const std::string& f) {
    engine.set(sheet, r, c, CellInput::value(Value::num(value)));
    format(r, c, f, false);
}

bool BlockWriter::formula(std::int64_t r, std::int64_t c, const std::string& f, const std::string& numberFormat) {
    // One leading '=' is dropped, so "=A1+B1" and "A1+B1" give the same formula.
    const std::string_view body = !f.empty() && f.front() == '=' ? std::string_view(f).substr(1) : std::string_view(f);
    // A rejected formula returns before the format is applied; formulaRow ignores this result and
    // still returns the cell's address.
    if (!engine.setFormula(sheet, r, c, body)) return false;
    format(r, c, numberFormat, false);
    return true;
}

}  // namespace FinanceStudio
