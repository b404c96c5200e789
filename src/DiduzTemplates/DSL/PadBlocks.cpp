// The pad's composite blocks (heading, headers, KPI tiles, sections, input and calculated lines) and the
// direct edits every template makes the same way (validations, notes, frozen panes, charts).

#include <algorithm>
#include <cmath>

#include "DiduzTemplates/DSL/Book.hpp"
#include "DiduzTemplates/DSL/Pad.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzTemplates {

using DiduzCore::BorderEdge;
using DiduzCore::BorderStyle;
using DiduzCore::HAlign;
using DiduzCore::VAlign;

namespace {

std::string col(std::int64_t c) { return DiduzCore::A1::columnName(c); }

// Both corners take a zero-based column and a one-based row, the convention of the pad's methods:
// span(0, 1, 3, 2) gives "A1:D2".
std::string span(std::int64_t c0, std::int64_t r0, std::int64_t c1, std::int64_t r1) {
    return col(c0) + std::to_string(r0) + ":" + col(c1) + std::to_string(r1);
}

}  // namespace

// Fills rows 1 to 4: title, subtitle, how-to note and a narrow spacer. Set the column widths
// first, because the note's extent and height are computed from them here and are not recomputed
// later.
void Pad::titleBlock(std::string_view title, std::string_view subtitle, std::string_view howTo, std::int64_t spanCols) {
    height(1, 34);
    // At least column B, so that the two merges below cover two cells even when spanCols is 1.
    const std::string last = col(std::max<std::int64_t>(spanCols - 1, 1));
    text(1, 0, title, book.theme.title());
    Sty sub;
    sub.s.fontSize = 12;
    sub.s.textColor = RGBA(0x7A8098FFu);
    text(2, 0, subtitle, sub);
    merge("A1:" + last + "1");
    merge("A2:" + last + "2");
    const BorderEdge accentEdge{BorderStyle::medium, book.theme.accent};
    style("A2:" + last + "2", [&](CellStyle& s) { s.borders.bottom = accentEdge; });
    height(2, 22);

    // The note covers the first columns whose widths add up to at most 1000 points, never more than the
    // span and never fewer than two.
    std::int64_t n = 0;
    double w = 0;
    if (spanCols >= 1) {
        n = 1;
        w = sheet->colWidth(0);
        // With widths 300, 400 and 350 the sum stops at 700, since 1050 would pass the limit; n is
        // then 2 and the note ends at column B.
        for (std::int64_t i = 1; i < spanCols; ++i) {
            if (w + sheet->colWidth(i) > 1000) break;
            w += sheet->colWidth(i);
            n = i + 1;
        }
    }
    const std::string noteLast = col(n >= 3 ? n - 1 : 1);
    // Column B belongs to the merge even when only column A was counted, so its width has to enter
    // the line estimate too.
    if (n <= 1) w += sheet->colWidth(1);
    const std::string note = std::string(book.french ? "Mode d’emploi — " : "How to use — ") + std::string(howTo);
    Sty noteStyle;
    noteStyle.s.fontSize = 11;
    noteStyle.s.italic = true;
    noteStyle.s.textColor = RGBA(0x5C4A12FFu);
    noteStyle.s.fill = RGBA(0xFFF8E1FFu);
    noteStyle.s.hAlign = HAlign::left;
    noteStyle.s.vAlign = VAlign::top;
    noteStyle.s.wrap = true;
    text(3, 0, note, noteStyle);
    // A3 has its fill from noteStyle; this gives the same fill to the other cells under the merge.
    paint("B3:" + noteLast + "3", Sty::plain().filled(RGBA(0xFFF8E1FFu)));
    merge("A3:" + noteLast + "3");
    const auto chars = static_cast<double>(Platform::graphemeCount(note));
    // Estimates the wrapped lines at 5.2 points a character. The floor of 60 keeps the divisor
    // positive on very narrow columns. With 400 characters and w = 814, 2080 / 800 = 2.6 rounds up
    // to 3 lines, so row 3 becomes 53 high.
    const double lines = std::max(1.0, std::ceil(chars * 5.2 / std::max(60.0, w - 14)));
    height(3, lines * 15 + 8);
    height(4, 10);
}

void Pad::header(std::int64_t row, std::int64_t c, const std::vector<std::string>& labels, bool firstLeft, double h) {
    const Sty centred = book.theme.header(), leftAligned = book.theme.headerLeft();
    for (std::size_t i = 0; i < labels.size(); ++i)
        text(row, c + static_cast<std::int64_t>(i), labels[i], i == 0 && firstLeft ? leftAligned : centred);
    height(row, h);
}

// Writes a tile of two rows, or of three when tall is set. The last column e is inclusive, so a
// spanCols of 1 makes e equal to c and no merge is needed.
void Pad::kpi(std::int64_t row, std::int64_t c, std::string_view label, std::string_view formula,
              std::string_view format, std::int64_t spanCols, bool tall) {
    const std::int64_t e = c + spanCols - 1;
    const Sty labelStyle = book.theme.kpiLabel();
    if (tall) {
        // The background goes down first over all three rows, and the value row is then painted
        // over it. A Sty replaces the whole cell style, so the reverse order would wipe out the
        // value's look. The third row stays as a coloured margin.
        paint(span(c, row, e, row + 2), labelStyle);
        text(row, c, label, labelStyle);
        const Sty value = book.theme.kpiValue().size(15).format(std::string(format));
        paint(span(c, row + 1, e, row + 1), value);
        fx(row + 1, c, formula, value);
        if (spanCols > 1) merge(span(c, row + 1, e, row + 1));
        for (std::int64_t r = row; r <= row + 2; ++r) height(r, 22);
        return;
    }
    text(row, c, label, labelStyle);
    fx(row + 1, c, formula, book.theme.kpiValue().format(std::string(format)));
    if (spanCols > 1) {
        // Only the value row is merged. The label row keeps separate cells, painted alike so that
        // the tile's background runs across its full width.
        paint(span(c + 1, row, e, row), labelStyle);
        paint(span(c + 1, row + 1, e, row + 1), book.theme.kpiValue());
        merge(span(c, row + 1, e, row + 1));
    }
    height(row, 20);
    height(row + 1, 34);
}

void Pad::section(std::int64_t row, std::int64_t c, std::string_view title, std::int64_t spanCols) {
    text(row, c, title, Sty::section().color(onSheet(book.theme.accent)));
    const BorderEdge edge{BorderStyle::thin, book.theme.accent};
    // Must follow text(): this edit adds a border to the existing style, whereas writing the title
    // sets the whole style and would drop the border from the first cell.
    style(span(c, row, c + spanCols - 1, row), [&](CellStyle& s) { s.borders.bottom = edge; });
    height(row, 24);
}

void Pad::input(std::int64_t row, std::int64_t c, std::string_view label, double value, std::string_view format) {
    text(row, c, label, Sty::label());
    num(row, c + 1, value, Sty::input().format(std::string(format)));
}

void Pad::calc(std::int64_t row, std::int64_t c, std::string_view label, std::string_view formula,
               std::string_view format, bool bold) {
    text(row, c, label, Sty::label().bold(bold));
    fx(row, c + 1, formula, Sty::plain().format(std::string(format)).bold(bold));
}

// The rule arrives by value, and its ranges and messages are overwritten here, so callers only
// need to fill in the condition itself. A bad range is already recorded by range(), and no rule is
// added.
void Pad::validate(std::string_view rangeText, DiduzCore::DataValidation rule, std::string_view message) {
    const auto r = range(rangeText);
    if (!r) return;
    rule.ranges = {*r};
    rule.errorStyle = "warning";
    rule.errorTitle = book.french ? "Vérifiez cette valeur" : "Check this value";
    rule.errorMessage = std::string(message);
    rule.promptMessage = std::string(message);
    sheet->meta().validations.push_back(std::move(rule));
}

void Pad::note(std::int64_t row, std::int64_t c, std::string_view t) {
    // The comment map is keyed by zero-based rows, hence row - 1, while c is zero-based already. A
    // second note on the same cell replaces the first.
    sheet->meta().comments[DiduzCore::CellRef{row - 1, c}] = DiduzCore::CellComment("Zelk Vedur", std::string(t), true);
}

void Pad::freeze(std::int64_t rows, std::int64_t cols) {
    sheet->meta().frozenRows = rows;
    sheet->meta().frozenCols = cols;
}

void Pad::chart(const DiduzCharts::ChartSpec& spec, double x, double y, double width, double h) {
    try {
        // The object is built before push_back runs, so a spec that throws leaves the list
        // unchanged. The failure becomes a problem of the book and the rest of the template still
        // gets written.
        sheet->meta().objects.push_back(spec.sheetObject(std::nullopt, x, y, width, h));
    } catch (const std::exception& e) {
        book.problem(name() + ": chart " + spec.title + " — " + e.what());
    }
}

}  // namespace DiduzTemplates

namespace DiduzTemplates {

void Pad::chartAt(const DiduzCharts::ChartSpec& spec, std::int64_t row, std::int64_t c, double width, double h) {
    // origin() adds up the sizes as they are now. Set widths and heights first, since later
    // changes do not alter the position computed here.
    const auto [x, y] = origin(row, c);
    chart(spec, x + 4, y + 4, width, h);
}

}  // namespace DiduzTemplates
