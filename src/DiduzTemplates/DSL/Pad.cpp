// The pad's cell writers, style operations and print setup.

#include "DiduzTemplates/DSL/Pad.hpp"

#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzTemplates/DSL/Book.hpp"

namespace DiduzTemplates {

using DiduzCore::Cell;
using DiduzCore::Value;

namespace {

constexpr RGBA darkInk{0x0E1222FFu};

// An explicit text colour wins, and a style without a fill is left alone.
void applyDarkInk(CellStyle& s) {
    if (s.fill && !s.textColor) s.textColor = darkInk;
}

}  // namespace

Pad::Pad(Book& book_, DiduzCore::SheetPtr sheet, std::int64_t index_)
    : book(book_), sheet(std::move(sheet)), index(index_) {}

// Only the column is zero-based, so (6, 1) gives "B6".
std::string Pad::a1(std::int64_t row, std::int64_t col) { return DiduzCore::A1::columnName(col) + std::to_string(row); }

std::string Pad::a1(std::int64_t row0, std::int64_t col0, std::int64_t row1, std::int64_t col1) {
    return a1(row0, col0) + ":" + a1(row1, col1);
}

// Doubles inner apostrophes: Bob's becomes 'Bob''s'.
std::string Pad::quotedName() const {
    std::string out = "'";
    for (char c : name()) {
        out += c;
        if (c == '\'') out += c;
    }
    return out + "'";
}

// Turns a style into its id in the workbook's style table; no style gives id 0. Entries leave the
// short list in the order they were added, since a hit doesn't move its entry.
std::int32_t Pad::styleID(const std::optional<Sty>& sty) {
    if (!sty) return 0;
    // Templates write rows of cells in a few styles that repeat row after row: the last eight styles
    // asked for are answered without a copy or a hash.
    for (const auto& [style, id] : recentStyles_)
        if (style == sty->s) return id;
    CellStyle s = sty->s;
    applyDarkInk(s);
    const auto id = book.book().styles.intern(s);
    if (recentStyles_.size() == 8) recentStyles_.erase(recentStyles_.begin());
    // Keyed by the style as passed, before dark ink, because the lookup above compares against
    // that form.
    recentStyles_.emplace_back(sty->s, id);
    return id;
}

// Without a given style, the id already at that place is kept, or 0 where there is no cell.
// Callers check the address first, as row - 1 must not go negative.
std::int32_t Pad::cellStyle(std::int64_t row, std::int64_t col, const std::optional<Sty>& sty) {
    if (sty) return styleID(sty);
    const auto cell = sheet->cell(row - 1, col);
    return cell ? cell->style : 0;
}

bool Pad::checkAddress(std::int64_t row, std::int64_t col) {
    if (row >= 1 && col >= 0) return true;
    book.problem(name() + ": invalid address r" + std::to_string(row) + " c" + std::to_string(col));
    return false;
}

// The text, number and formula writers all end here. The whole cell is replaced, so writing a
// number over a formula drops the formula; the old style has to be read before that happens.
void Pad::put(std::int64_t row, std::int64_t col, Value value, DiduzCore::FormulaPtr formula,
              const std::optional<Sty>& sty) {
    if (!checkAddress(row, col)) return;
    const auto style = cellStyle(row, col, sty);
    sheet->cells().set(row - 1, col, Cell(std::move(value), std::move(formula), style, false));
}

void Pad::text(std::int64_t row, std::int64_t col, std::string_view t, const std::optional<Sty>& sty) {
    put(row, col, Value::text(t), nullptr, sty);
}

void Pad::num(std::int64_t row, std::int64_t col, double value, const std::optional<Sty>& sty) {
    put(row, col, Value::num(value), nullptr, sty);
}

void Pad::fx(std::int64_t row, std::int64_t col, std::string_view formula, const std::optional<Sty>& sty) {
    DiduzCore::FormulaPtr record;
    try {
        // Parsing comes before any write, which is why a failure leaves the cell untouched.
        record = DiduzCore::makeFormula(DiduzCore::FormulaParser::parse(formula, DiduzCore::FormulaSyntax::canonical));
    } catch (const DiduzCore::ParseError& e) {
        book.problem(name() + "!" + a1(row, col) + ": " + std::string(formula) + " — " + e.description());
        return;
    }
    put(row, col, Value::blank(), std::move(record), sty);
}

// Writes to the right from the first column: three values at row 3, column 1 fill B3, C3 and D3.
// Each address is checked separately.
void Pad::nums(std::int64_t row, std::int64_t col, const std::vector<double>& values, const std::optional<Sty>& sty) {
    for (std::size_t i = 0; i < values.size(); ++i) num(row, col + static_cast<std::int64_t>(i), values[i], sty);
}

// The parsed corners are zero-based and inclusive, so "B2:C3" visits rows 1 to 2 and columns 1 to
// 2, and no row - 1 is needed here.
void Pad::style(std::string_view rangeText, const std::function<void(CellStyle&)>& edit) {
    const auto r = DiduzCore::RangeRef::fromA1(rangeText);
    if (!r) {
        book.problem(name() + ": bad range " + std::string(rangeText));
        return;
    }
    auto& styles = book.book().styles;
    auto& cells = sheet->cells();
    for (auto row = r->r0; row <= r->r1; ++row)
        for (auto col = r->c0; col <= r->c1; ++col) {
            Cell cell = cells.cell(row, col).value_or(Cell());
            // The edit works on a copy because cells share styles by id; changing the table entry
            // itself would restyle other cells.
            CellStyle s = styles[cell.style];
            edit(s);
            // Runs after the edit so that a newly added fill counts. The ink is then stored as an
            // ordinary text colour and stays even if a later edit removes the fill.
            applyDarkInk(s);
            cell.style = styles.intern(s);
            cells.set(row, col, std::move(cell));
        }
}

void Pad::paint(std::string_view range, const Sty& sty) {
    style(range, [&sty](CellStyle& s) { s = sty.s; });
}

// Replaces all earlier print settings and sets the flag that keeps finishCalculated() from
// applying its portrait default. The title is copied into the header now, so a later title change
// doesn't reach it.
void Pad::printSetup(bool landscape, std::optional<std::pair<std::int64_t, std::int64_t>> repeatRows) {
    printConfigured_ = true;
    DiduzCore::PrintSettings p;
    p.landscape = landscape;
    p.fitToWidth = 1;
    p.fitToHeight = 0;
    p.header = "&L&\"Helvetica Neue,Bold\"&A&R" + book.book().properties.title;
    p.footer = std::string("&L&F&C") + (book.french ? "Page &P de &N" : "Page &P of &N") + "&R&D";
    p.centerHorizontally = true;
    // One-based rows become zero-based: {1, 3} is stored as 0 to 2.
    if (repeatRows) p.repeatRows = DiduzCore::IndexRange(repeatRows->first - 1, repeatRows->second - 1);
    sheet->meta().print = std::move(p);
}

}  // namespace DiduzTemplates
