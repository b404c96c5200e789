// The pad's layout, validation, highlighting, table and chart-range operations.

#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzTemplates/DSL/Book.hpp"
#include "DiduzTemplates/DSL/Pad.hpp"

namespace DiduzTemplates {

using DiduzCore::BorderEdge;
using DiduzCore::BorderStyle;
using DiduzCore::RangeRef;

// Parses the text and records a failure in the book, so callers can simply return on an empty
// result without reporting it again.
std::optional<RangeRef> Pad::range(std::string_view text) {
    auto r = RangeRef::fromA1(text);
    if (!r) book.problem(name() + ": bad range " + std::string(text));
    return r;
}

// Edits four strips, one for each side. Each edit sets a single border, so a corner cell collects
// two of them and a one-row range gets both top and bottom. Text that does not parse is skipped
// without a recorded problem.
void Pad::outline(std::string_view rangeText, RGBA color) {
    const auto r = RangeRef::fromA1(rangeText);
    if (!r) return;
    const BorderEdge edge{BorderStyle::thin, color};
    style(RangeRef(r->r0, r->c0, r->r0, r->c1).a1(), [&](CellStyle& s) { s.borders.top = edge; });
    style(RangeRef(r->r1, r->c0, r->r1, r->c1).a1(), [&](CellStyle& s) { s.borders.bottom = edge; });
    style(RangeRef(r->r0, r->c0, r->r1, r->c0).a1(), [&](CellStyle& s) { s.borders.left = edge; });
    style(RangeRef(r->r0, r->c1, r->r1, r->c1).a1(), [&](CellStyle& s) { s.borders.right = edge; });
}

// Draws lines between rows only: "A2:D5" gets them under rows 2, 3 and 4, leaving the bottom edge
// to outline() or a total row. A single row has nothing to separate.
void Pad::rules(std::string_view rangeText) {
    const auto r = RangeRef::fromA1(rangeText);
    if (!r || r->rows() < 2) return;
    const BorderEdge edge{BorderStyle::thin, RGBA(0xD3D7E3FFu)};
    style(RangeRef(r->r0, r->c0, r->r1 - 1, r->c1).a1(), [&](CellStyle& s) { s.borders.bottom = edge; });
}

// The first width goes to the zero-based column from: two widths with from = 2 set columns C and
// D, and other columns keep theirs.
void Pad::widths(const std::vector<double>& widths, std::int64_t from) {
    for (std::size_t i = 0; i < widths.size(); ++i) sheet->meta().colWidths[from + static_cast<std::int64_t>(i)] = widths[i];
}

// Rows are one-based for callers but zero-based in the sheet's map.
void Pad::height(std::int64_t row, double points) { sheet->meta().rowHeights[row - 1] = points; }

void Pad::merge(std::string_view rangeText) {
    const auto r = RangeRef::fromA1(rangeText);
    if (!r) {
        book.problem(name() + ": bad merge " + std::string(rangeText));
        return;
    }
    sheet->meta().merges.push_back(*r);
}

namespace {

// Shared by list() and listRef(); formula1 is either a quoted list of choices or a reference to
// cells. The "stop" style refuses other entries, while an empty cell stays allowed.
DiduzCore::DataValidation listRule(RangeRef r, std::string formula1, bool french) {
    DiduzCore::DataValidation v({r}, DiduzCore::DataValidation::Kind::list, "between", std::move(formula1));
    v.allowBlank = true;
    v.showDropdown = true;
    v.errorTitle = french ? "Entrée non valide" : "Invalid entry";
    v.errorMessage = french ? "Choisissez une valeur dans la liste." : "Choose a value from the list.";
    v.errorStyle = "stop";
    return v;
}

// Read before the new rule is appended, so the first rule gets 1 and the third gets 3. The numbers
// stay distinct as long as rules are only added, and they follow the order of the calls.
std::int64_t nextPriority(const DiduzCore::SheetMeta& meta) {
    return static_cast<std::int64_t>(meta.conditionalFormats.size()) + 1;
}

}  // namespace

void Pad::list(std::string_view rangeText, const std::vector<std::string>& choices) {
    const auto r = range(rangeText);
    if (!r) return;
    std::string joined = "\"";
    // Yes and No become the formula "Yes,No" with its quotes. The comma separates the entries, so
    // a choice must not contain one itself.
    for (std::size_t i = 0; i < choices.size(); ++i) joined += (i ? "," : "") + choices[i];
    sheet->meta().validations.push_back(listRule(*r, joined + "\"", book.french));
}

void Pad::listRef(std::string_view rangeText, std::string_view source) {
    const auto r = range(rangeText);
    if (!r) return;
    sheet->meta().validations.push_back(listRule(*r, std::string(source), book.french));
}

// Options left empty stay empty in the differential style, so the rule specifies only the
// attributes it was given.
void Pad::when(std::string_view rangeText, std::string_view formula, std::optional<RGBA> fill,
               std::optional<RGBA> color, std::optional<bool> bold) {
    const auto r = range(rangeText);
    if (!r) return;
    // A trial parse whose result is discarded; it only lets a malformed formula show up among the
    // book's problems. The rule is added in either case.
    try {
        (void)DiduzCore::FormulaParser::parse(formula, DiduzCore::FormulaSyntax::canonical);
    } catch (const DiduzCore::ParseError&) {
        book.problem(name() + ": bad conditional formula " + std::string(formula));
    }
    DiduzCore::DiffStyle look;
    look.bold = bold;
    look.textColor = color;
    look.fill = fill;
    auto& meta = sheet->meta();
    meta.conditionalFormats.emplace_back(std::vector<RangeRef>{*r},
                                         DiduzCore::ConditionalRuleKind::formula(std::string(formula)), look,
                                         nextPriority(meta));
}

void Pad::dataBar(std::string_view rangeText, RGBA color) {
    const auto r = range(rangeText);
    if (!r) return;
    auto& meta = sheet->meta();
    meta.conditionalFormats.emplace_back(
        std::vector<RangeRef>{*r},
        DiduzCore::ConditionalRuleKind::dataBar(DiduzCore::ScalePoint("num", "0"), DiduzCore::ScalePoint("max"), color),
        DiduzCore::DiffStyle(), nextPriority(meta));
}

// The range includes the header row, and the columns are listed from left to right. A wrong number
// of names is recorded as a problem, but the table is still added.
void Pad::table(std::string_view tableName, std::string_view rangeText, const std::vector<std::string>& columns) {
    const auto r = range(rangeText);
    if (!r) return;
    if (static_cast<std::int64_t>(columns.size()) != r->cols())
        book.problem(name() + ": table " + std::string(tableName) + " has " + std::to_string(columns.size()) +
                     " columns for " + std::to_string(r->cols()) + " cells");
    std::vector<DiduzCore::TableColumn> cols;
    for (const auto& c : columns) cols.emplace_back(c);
    DiduzCore::TableDef t(book.book().nextTableID(), std::string(tableName), *r, std::move(cols));
    t.hasHeader = true;
    t.hasTotals = false;
    // With neither a table style nor stripes, the look comes from the styles of the cells
    // themselves.
    t.styleName = std::nullopt;
    t.showRowStripes = false;
    t.autoFilter = true;
    sheet->meta().tables.push_back(std::move(t));
}

// A bad range yields an empty literal, so the calling template can go on building its chart
// specification. A good one carries this pad's sheet name, which lets a chart on another sheet
// plot it.
DiduzCharts::DataRef Pad::ref(std::string_view rangeText) {
    const auto r = RangeRef::fromA1(rangeText);
    if (!r) {
        book.problem(name() + ": bad chart range " + std::string(rangeText));
        return DiduzCharts::DataRef::literal({});
    }
    return DiduzCharts::DataRef::range(name(), *r);
}

// Sums the sizes of everything before the cell, with row one-based and col zero-based: origin(5,
// 2) adds the widths of A and B and the heights of rows 1 to 4, and origin(1, 0) is (0, 0).
std::pair<double, double> Pad::origin(std::int64_t row, std::int64_t col) const {
    double x = 0.0, y = 0.0;
    for (std::int64_t c = 0; c < col; ++c) x += sheet->colWidth(c);
    for (std::int64_t r = 0; r <= row - 2; ++r) y += sheet->rowHeight(r);
    return {x, y};
}

}  // namespace DiduzTemplates
