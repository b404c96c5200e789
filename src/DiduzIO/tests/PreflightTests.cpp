/*
 * Checks the report of what a save or export would lose or change, down to the wording, severity,
 * location and order of its issues. The first tests feed small inputs straight to the decisions on
 * merges, tables, column names, formula length and decimal text. The later ones build a workbook
 * in memory, run the native, CSV or JSON check on it and compare the returned issues, or those of
 * one feature, with hand-written ones. Two of them also go through WorkbookWriter to show that it
 * returns the same list. The message texts are repeated here, so a change of wording in the checks
 * has to be made in both places.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/Formula.hpp"
#include "DiduzIO/CSV/CSVWriter.hpp"
#include "DiduzIO/JSON/JSONIO.hpp"
#include "DiduzIO/Preflight.hpp"
#include "DiduzIO/Support/DecimalNumber.hpp"
#include "DiduzIO/WorkbookWriter.hpp"
#include "TestSupport/A1.hpp"
#include "TestSupport/PlainBook.hpp"

using namespace DiduzIO;
using DiduzCore::Cell;
using DiduzCore::RangeRef;
using DiduzCore::TableColumn;
using DiduzCore::TableDef;
using DiduzCore::Value;
using Severity = CompatibilityIssue::Severity;

namespace {

// Turns A1 texts into ranges so that the tables of cases stay readable. It suits only ranges that
// can be written in A1 form; the invalid ones are built with RangeRef::raw instead.
std::vector<RangeRef> rs(std::initializer_list<const char*> a1) {
    std::vector<RangeRef> out;
    for (const char* t : a1) out.push_back(TestSupport::range(t));
    return out;
}

using Book = TestSupport::PlainBook;

// Builds an expected issue. The default location "S" is what the checks report for the first sheet
// of a Book; passing {} or std::nullopt means no location, as for findings that concern the whole
// workbook or file.
CompatibilityIssue issue(Severity severity, std::string feature, std::string detail,
                         std::optional<std::string> location = "S") {
    return {severity, std::move(feature), std::move(detail), std::move(location)};
}

// The issues of a report with the given feature.
std::vector<CompatibilityIssue> withFeature(const std::vector<CompatibilityIssue>& issues,
                                            const char* feature) {
    // The order of the report is kept, so callers may index the result, as with the second
    // "Values" issue further down.
    std::vector<CompatibilityIssue> out;
    for (const auto& i : issues)
        if (i.feature == feature) out.push_back(i);
    return out;
}

// A function value without a function behind it. The tests only need a value of this kind to be
// present in a cell and never call it.
Value lambda() {
    return Value::lambda(nullptr);
}

// The text after the count, hence the leading space: a test puts the number in front, so "1" +
// typesDetail is the whole detail for one such cell.
const char* const typesDetail =
    " text value(s) look like numbers, dates, times, booleans or error codes. CSV does not record types: a "
    "program reading the file will see them as such values (text with leading zeros such as \u201C007\u201D "
    "is "
    "kept as text by Zelk Vedur).";
// Used like typesDetail, with the count in front. It belongs to FormulaText::keep; the neutralize
// case has another wording and the severity info instead of warning.
const char* const keepDetail =
    " text value(s) start with =, +, -, @, a tab or a carriage return. They are written unchanged; Excel or "
    "LibreOffice may run them as formulas when opening the file. Turn on \u201Cneutralise formulas\u201D if "
    "the "
    "file is meant for a spreadsheet application and the content is not trusted.";

}  // namespace

// ---- shared decisions ----

TEST(PreflightMerges, KeepsTheFirstByPositionAndSortsOutTheRest) {
    // Each input range ends up in kept, invalid or overlapping, except a single cell, which is in
    // none of them.
    struct Case {
        std::vector<RangeRef> input, kept, invalid, overlapping;
    };
    // Rows count from 0, so the last one of a sheet with 1,048,576 rows is 1,048,575 and this
    // range ends one row too far. The range below it starts at row 3 and ends at row 1. Both must
    // go to invalid and must not take part in the overlap test.
    const RangeRef beyondLastRow = RangeRef::raw(0, 0, 1'048'576, 1);
    const RangeRef inverted = RangeRef::raw(3, 0, 1, 1);
    // The winner of an overlap is the range that comes first on the sheet, not in the list: B2:C3
    // loses to A1:B2 in either order. The kept list still follows the input, as C3:D4 before A1:B2
    // shows. A lone A1 is dropped without a finding and does not block A1:B2. Of two equal ranges
    // one is kept and the other counts as overlapping. Ranges that merely touch, such as A1:A3 and
    // B1:B3, do not overlap.
    const Case cases[] = {
        {rs({"A1:B2", "B2:C3"}), rs({"A1:B2"}), {}, rs({"B2:C3"})},
        {rs({"B2:C3", "A1:B2"}), rs({"A1:B2"}), {}, rs({"B2:C3"})},
        {rs({"C3:D4", "A1:B2", "B1:C1"}), rs({"C3:D4", "A1:B2"}), {}, rs({"B1:C1"})},
        {rs({"A1", "A1:B2"}), rs({"A1:B2"}), {}, {}},
        {{beyondLastRow, TestSupport::range("D4:E5"), inverted},
         rs({"D4:E5"}),
         {beyondLastRow, inverted},
         {}},
        {rs({"A1:B2", "A1:B2"}), rs({"A1:B2"}), {}, rs({"A1:B2"})},
        {rs({"A1:A3", "B1:B3", "A4:B4"}), rs({"A1:A3", "B1:B3", "A4:B4"}), {}, {}},
    };
    for (const auto& c : cases) {
        const auto d = Preflight::merges(c.input);
        // The three lists are compared as vectors, so their order is part of what is checked.
        EXPECT_EQ(d.kept, c.kept);
        EXPECT_EQ(d.invalid, c.invalid);
        EXPECT_EQ(d.overlapping, c.overlapping);
    }
}

// Guards the overlap search against forgetting ranges too early. Going by position, the search may
// drop kept merges that end above the current row, but it must still hold the ones that reach into
// it.
TEST(PreflightMerges, PruningKeepsLaterOverlapsDetected) {
    // 100 disjoint two-row merges, stored bottom-up, then ranges that overlap an early and a late one.
    std::vector<RangeRef> input;
    // Counts i down from 99, so the input starts with rows 198-199 and ends with rows 0-1, the
    // reverse of the order by position. Each merge covers columns 0 and 1.
    for (std::int64_t i = 99; i >= 0; --i) input.emplace_back(2 * i, 0, 2 * i + 1, 1);
    // By position this one comes after the merge of rows 196-197 and before that of rows 198-199.
    // It loses to the former, and once dropped it must not push out the latter, which is why all
    // 100 merges are still kept.
    input.emplace_back(197, 1, 198, 2);  // meets the merges of rows 196-197 and 198-199
    input.emplace_back(0, 1, 0, 3);      // meets the first merge by position
    const auto d = Preflight::merges(input);
    EXPECT_EQ(d.kept.size(), 100u);
    EXPECT_EQ(d.kept.front(), RangeRef(198, 0, 199, 1));  // input order
    // The overlapping list follows the input too: the range at row 197 stands before the one at
    // row 0.
    EXPECT_EQ(d.overlapping, (std::vector<RangeRef>{RangeRef(197, 1, 198, 2), RangeRef(0, 1, 0, 3)}));
}

// A table needs a valid range, at least one data row besides its header and totals rows, and no
// overlap with a table already kept. A dropped table does not block others.
TEST(PreflightTables, DropsInvalidOverlappingAndBodilessTables) {
    using P = Preflight::TableProblem;
    // The columns are left empty, as the decision on whether a table is kept is tested here by
    // range, header and totals alone.
    auto table = [](std::int64_t id, const char* range, bool header, bool totals) {
        TableDef t(id, "T" + std::to_string(id), TestSupport::range(range), {});
        t.hasHeader = header;
        t.hasTotals = totals;
        return t;
    };
    // Two rows less header and totals leave 0 data rows, so this one is dropped. The next has 3 -
    // 2 = 1 and stays.
    const TableDef twoRows = table(1, "A1:B2", true, true);       // header + totals only
    const TableDef threeRows = table(2, "D1:E3", true, true);     // one data row
    const TableDef overTwoRows = table(3, "A2:B4", true, false);  // meets only the dropped table
    // Shares the cell E3 with threeRows, which is kept, so this one is the table that goes.
    const TableDef overKept = table(4, "E3:F5", false, false);
    TableDef invalid = table(5, "H1:H3", false, false);
    // Set after construction because the range has to be out of bounds: columns count from 0 and
    // end at 16,383, so 16,384 is one too far.
    invalid.range = RangeRef::raw(0, 16'383, 2, 16'384);
    const TableDef headerOnly = table(6, "H1:H1", true, false);
    // One row is enough when no header row takes it. The table above has the same size but spends
    // its only row on the header and is dropped.
    const TableDef noHeaderOneRow = table(7, "J1:J1", false, false);

    // Both results keep the order of this list. The dropped tables come back whole, each paired
    // with the one reason it was dropped for.
    const auto d =
        Preflight::tables({twoRows, threeRows, overTwoRows, overKept, invalid, headerOnly, noHeaderOneRow});
    EXPECT_EQ(d.kept, (std::vector<TableDef>{threeRows, overTwoRows, noHeaderOneRow}));
    using Drop = std::pair<TableDef, P>;
    EXPECT_EQ(d.dropped, (std::vector<Drop>{{twoRows, P::noDataRows},
                                            {overKept, P::overlaps},
                                            {invalid, P::invalidRange},
                                            {headerOnly, P::noDataRows}}));
}

// With a header row the cells of that row decide the names; without one the stored names do. Names
// that differ only in case count as equal, and a clash is solved by adding a number.
TEST(PreflightTables, ColumnNamesComeFromHeaderCellsAndAreUnique) {
    // renamed counts final names that differ from the stored ones, and nonText counts header cells
    // that are blank or hold something other than text. Both stay 0 for a table without a header
    // row, even when names are generated or numbered.
    struct Case {
        const char* label;
        std::vector<std::string> stored;
        bool header;
        std::vector<Value> headerCells;  // row 0 from column A; blank values are not stored
        std::vector<std::string> names;
        std::int64_t renamed, nonText;
    };
    // In the first case Sales and sales2 differ from Column1 and Column2, giving 2 renamed, while
    // the blank header ends as Column3, equal to the stored name, and counts as non-text. A number
    // 7 becomes the name "7" and is renamed only if "7" was not stored. In the last case X clashes
    // with x and becomes X2; x2 then clashes with X2 and becomes x22; the final x finds x2 taken
    // and tries x3, not x22 or x23.
    const Case cases[] = {
        {"case-only difference and empty header",
         {"Column1", "Column2", "Column3"},
         true,
         {Value::text("Sales"), Value::text("sales"), Value()},
         {"Sales", "sales2", "Column3"},
         2,
         1},
        {"number header", {"Qty"}, true, {Value::num(7)}, {"7"}, 1, 1},
        {"number header equal to stored", {"7"}, true, {Value::num(7)}, {"7"}, 0, 1},
        {"no header row: stored names, missing ones generated",
         {"x", ""},
         false,
         {Value::text("ignored")},
         {"x", "Column2", "Column3"},
         0,
         0},
        {"each try is the base plus the next number",
         {"x", "X", "x2", "x"},
         false,
         {},
         {"x", "X2", "x22", "x3"},
         0,
         0},
    };
    for (const auto& c : cases) {
        Book b;
        // Blank headers are left out of the sheet instead of being stored as blank cells, so the
        // name lookup meets a missing cell there.
        for (std::size_t i = 0; i < c.headerCells.size(); ++i)
            if (!c.headerCells[i].isBlank()) b.set(0, static_cast<std::int64_t>(i), c.headerCells[i]);
        std::vector<TableColumn> columns;
        for (const auto& n : c.stored) columns.emplace_back(n);
        // The width comes from the expected names and not from the stored columns. In the "missing
        // ones generated" case the range is three columns wide while only two names are stored, so
        // the third must be made up.
        TableDef t(1, "T", RangeRef(0, 0, 3, static_cast<std::int64_t>(c.names.size()) - 1), columns);
        t.hasHeader = c.header;
        const auto got = Preflight::tableColumnNames(t, *b.sheet);
        EXPECT_EQ(got.names, c.names) << c.label;
        EXPECT_EQ(got.renamed, c.renamed) << c.label;
        EXPECT_EQ(got.nonTextHeaders, c.nonText) << c.label;
    }
}

// The estimate walks the tree and adds up a fixed amount per node plus the length of names and
// texts, so it never builds the formula text. The result says whether the estimate is above the
// limit.
TEST(PreflightFormulaLength, EstimatesWithoutPrinting) {
    using DiduzCore::Expr;
    // A text node counts 100 plus twice its bytes: 100 + 2 * 4,000 = 8,100 stays under 8,192,
    // while 100 + 2 * 4,100 = 8,300 does not.
    EXPECT_FALSE(Preflight::mayBeLonger(Expr::text(std::string(4000, 'a')), 8192));  // 8,100
    EXPECT_TRUE(Preflight::mayBeLonger(Expr::text(std::string(4100, 'a')), 8192));   // 8,300
    // The estimate equals the limit here, and equal is not longer.
    EXPECT_FALSE(Preflight::mayBeLonger(Expr::text(std::string(4000, 'a')), 8100));
    // Lengths are UTF-8 bytes: 2,050 two-byte characters count as 4,100.
    std::string accented;
    for (int i = 0; i < 2050; ++i) accented += "\u00E9";
    EXPECT_TRUE(Preflight::mayBeLonger(Expr::text(accented), 8192));
    // SUM(Total): call 100 + 3 + 16, name 100 + 5.
    const Expr sum = Expr::call("SUM", {Expr::name("Total")});
    // The two limits bracket the sum 119 + 105 = 224 exactly: not above 224, but above 223.
    EXPECT_FALSE(Preflight::mayBeLonger(sum, 224));
    EXPECT_TRUE(Preflight::mayBeLonger(sum, 223));
}

// Every kind of node counts, wherever it sits: the estimate of each tree is its exact boundary.
TEST(PreflightFormulaLength, CountsEveryNodeOfEveryKind) {
    using DiduzCore::Expr;
    // A cell reference counts a flat 100, which makes it the unit in the cases below.
    const Expr cell = Expr::cell(std::nullopt, {});
    struct Case {
        const char* label;
        Expr expr;
        std::int64_t estimate;
    };
    // Binary: 100 + cell 100 + text "ab" 104 = 304. Array: 100 + two cells 200 + name "ab" 102 =
    // 402, so rows of unequal length are counted too. Invoke: 100 + call F 117 + cell 100 +
    // missing argument 100 = 417. The wide call: 100 + 6 + 16 for CHOOSE and 100 cells of 100 each
    // = 10,122. A new kind of node needs a line here, or its weight goes unchecked.
    const Case cases[] = {
        {"binary", Expr::binary(DiduzCore::BinOp::add, cell, Expr::text("ab")), 304},
        {"unary, percent, paren", Expr::unary(DiduzCore::UnaryOp::neg, Expr::percent(Expr::paren(cell))), 400},
        {"spill and implicit", Expr::spill(Expr::implicit(cell)), 300},
        {"array", Expr::array({{cell, cell}, {Expr::name("ab")}}), 402},
        {"invoke", Expr::invoke(Expr::call("F", {}), {cell, Expr::missing()}), 417},
        {"structured", Expr::call("SUM", {Expr::structured(DiduzCore::StructuredRef("T"))}), 2267},
        {"wide call", Expr::call("CHOOSE", std::vector<Expr>(100, cell)), 10122},
    };
    // Asking one below the estimate and at the estimate leaves a single possible value, so a node
    // that is skipped or counted twice shows up in one of the two lines.
    for (const auto& c : cases) {
        EXPECT_TRUE(Preflight::mayBeLonger(c.expr, c.estimate - 1)) << c.label;
        EXPECT_FALSE(Preflight::mayBeLonger(c.expr, c.estimate)) << c.label;
    }
}

TEST(PreflightDecimalNumber, AcceptsOnlyPlainDecimals) {
    // Accepted are an optional sign, digits with an optional point on either side of them, and an
    // exponent that has digits of its own. At least one digit is needed outside the exponent, so
    // "1." and ".5" pass but "+." and "e5" do not. Spaces, hexadecimal, inf, nan and a decimal
    // comma are refused, and so is 1e999, which has the right form but does not fit a double.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"-5", -5.0},  {"+1.5e3", 1500.0}, {"1.", 1.0},   {".5", 0.5},  {"2E-2", 0.02},
        {"1e", {}},    {"e5", {}},         {"1e+", {}},   {" 1", {}},   {"1 ", {}},
        {"1e999", {}}, {"--1", {}},        {"1.2.3", {}}, {"0x10", {}}, {"inf", {}},
        {"nan", {}},   {"", {}},           {"-", {}},     {"+.", {}},   {"1,5", {}},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(DecimalNumber::parse(text), value) << text;
}

// ---- native package ----

TEST(PreflightNative, DuplicateNamesAndFunctionValues) {
    // Three names that are equal without regard to case give two findings: each name after the
    // first is reported under its own spelling. "Other" clashes with nothing.
    DiduzCore::Workbook wb(std::vector<std::string>{"Data", "data", "DATA", "Other"});
    auto& data = *wb.sheets[0];
    // This cell holds a formula and gets its function value through the formula's result, while A1
    // below holds one directly. Both have to be found, which gives the count of 2.
    auto f = DiduzCore::makeFormula(DiduzCore::FormulaParser::parse("LAMBDA(x,x)"));
    f->value = lambda();
    data.cells().set(2, 1, Cell(Value(), f));
    // Stored after B3 but expected before it in the location text, so the cells are listed by
    // position and not in the order they were set.
    data.cells().set(0, 0, Cell(lambda()));
    data.cells().set(0, 1, Cell(Value::text("fine")));
    const std::string lambdaDetail =
        "Function values held by cells cannot be stored; they are saved as #CALC! and recomputed on load.";
    const std::string dupe =
        " (sheet names are compared without regard to case); the second one is renamed "
        "when the document is opened.";
    EXPECT_EQ(Preflight::native(wb),
              (std::vector<CompatibilityIssue>{
                  {Severity::loss, "LAMBDA values", lambdaDetail + " (\u00D72)", "Data!A1, Data!B3"},
                  {Severity::warning, "Sheet names", "Two sheets are named \u201Cdata\u201D" + dupe, "data"},
                  {Severity::warning, "Sheet names", "Two sheets are named \u201CDATA\u201D" + dupe, "DATA"},
              }));
    // The writer's report for the native format has to be the same list, so that a caller may use
    // either entry point.
    EXPECT_EQ(WorkbookWriter::preflight(wb, FileFormat::zelksheet), Preflight::native(wb));
    // A freshly made workbook must not raise any finding of its own.
    EXPECT_TRUE(Preflight::native(DiduzCore::Workbook()).empty());
}

// ---- shared single-sheet checks ----

TEST(PreflightSingleSheet, OtherSheetsAndFormulas) {
    // otherFilled is the number of further sheets that hold a cell, and formulas the number of
    // formula cells on the exported sheet.
    struct Case {
        int otherFilled;
        int formulas;
        std::vector<CompatibilityIssue> expected;
    };
    // The numbers 1 and 2 are both used because the sentences change with them: "sheet is" against
    // "sheets are", and "formula is exported as its current value" against the plural.
    const Case cases[] = {
        {0, 0, {}},
        {1,
         0,
         {issue(Severity::loss, "Sheets", "CSV holds a single sheet: 1 other sheet is not exported.", {})}},
        {2,
         1,
         {issue(Severity::loss, "Sheets", "CSV holds a single sheet: 2 other sheets are not exported.", {}),
          issue(Severity::loss, "Formulas", "1 formula is exported as its current value.")}},
        {0, 2, {issue(Severity::loss, "Formulas", "2 formulas are exported as their current values.")}},
    };
    for (const auto& c : cases) {
        Book b;
        // An empty extra sheet is present in each case and must never be counted, since leaving it
        // out loses nothing. The first case would fail if it were.
        b.wb->addSheet("Empty");
        for (int i = 0; i < c.otherFilled; ++i) b.wb->addSheet()->cells().set(3, 3, Cell(Value::num(1)));
        // Formulas go into column A of sheet 0, the one being exported, each with a stored result
        // of 2.
        for (int i = 0; i < c.formulas; ++i) b.formula(i, 0, "1+1", Value::num(2));
        IssueCollector into;
        Preflight::singleSheetText(*b.wb, 0, "CSV", into);
        EXPECT_EQ(into.result(), c.expected) << c.otherFilled << " " << c.formulas;
    }
}

// Sorts the many settings of a sheet and workbook into four findings. Each of the four appears at
// most once, however many settings lead to it, and they come in a fixed order.
TEST(PreflightSingleSheet, FormattingFeaturesNamesAndLayout) {
    const auto formatting = issue(
        Severity::info, "Formatting",
        "Cell formats, merged cells, sizes and conditional formats are not part of JSON.", std::nullopt);
    const auto features =
        issue(Severity::loss, "Sheet features",
              "Tables, validation rules, comments, hyperlinks and objects are not part of JSON.");
    const auto names =
        issue(Severity::loss, "Defined names", "Defined names are not part of JSON.", std::nullopt);
    const auto layout =
        issue(Severity::info, "Layout and settings",
              "Only the cell values of the sheet are exported: hidden rows and columns (their "
              "cells are exported like the others), groups, frozen panes, filters, view and print "
              "settings, sheet protection, document properties and attachments are not part of "
              "JSON.");
    // change alters one thing in an otherwise new book, so that the expected list shows which
    // finding that one thing leads to.
    struct Case {
        const char* label;
        std::function<void(Book&)> change;
        std::vector<CompatibilityIssue> expected;
    };
    // What counts is mostly that something is set: a row style entry with value 0 and a comment
    // without content are reported as well. The default column width is the exception and gives no
    // finding. The last case mixes one setting from each group to fix the order formatting,
    // features, names, layout; there an object counts as a feature and sheet protection as layout.
    const Case cases[] = {
        {"new sheet", [](Book&) {}, {}},
        {"second style", [](Book& b) { b.style("0.00"); }, {formatting}},
        {"merge",
         [](Book& b) { b.sheet->meta().merges.push_back(TestSupport::range("A1:B2")); },
         {formatting}},
        {"column width", [](Book& b) { b.sheet->meta().colWidths[2] = 40; }, {formatting}},
        {"row style", [](Book& b) { b.sheet->meta().rowStyles[2] = 0; }, {formatting}},
        {"default column width", [](Book& b) { b.sheet->meta().defaultColWidth = 120; }, {}},
        {"table",
         [](Book& b) {
             b.sheet->meta().tables.emplace_back(1, "T", TestSupport::range("A1:B3"),
                                                 std::vector<TableColumn>{});
         },
         {features}},
        {"comment",
         [](Book& b) {
             b.sheet->meta().comments[{0, 0}] = {};
         },
         {features}},
        {"defined name",
         [](Book& b) {
             b.wb->setDefinedName({"Rate", "0.5"});
         },
         {names}},
        {"zoom", [](Book& b) { b.sheet->meta().zoom = 1.5; }, {layout}},
        {"hidden row", [](Book& b) { b.sheet->meta().hiddenRows.insert(4); }, {layout}},
        {"frozen pane", [](Book& b) { b.sheet->meta().frozenRows = 1; }, {layout}},
        {"print settings", [](Book& b) { b.sheet->meta().print.landscape = true; }, {layout}},
        {"document title", [](Book& b) { b.wb->properties.title = "Q3"; }, {layout}},
        {"attachment", [](Book& b) { b.wb->attachments["a.png"] = {1}; }, {layout}},
        {"1904 dates", [](Book& b) { b.wb->date1904 = true; }, {layout}},
        {"everything",
         [](Book& b) {
             b.sheet->meta().merges.push_back(TestSupport::range("A1:B2"));
             b.sheet->meta().objects.emplace_back();
             b.wb->setDefinedName({"Rate", "0.5"});
             b.sheet->meta().isProtected = true;
         },
         {formatting, features, names, layout}},
    };
    for (const auto& c : cases) {
        Book b;
        c.change(b);
        IssueCollector into;
        Preflight::singleSheetText(*b.wb, 0, "JSON", into);
        EXPECT_EQ(into.result(), c.expected) << c.label;
    }
}

// ---- CSV and TSV ----

TEST(PreflightCSV, RawTextsCountAsTypedOrFormulaLike) {
    // texts are written one per row in column A; expected is the complete report, so an extra
    // finding fails the case too.
    struct Case {
        std::vector<const char*> texts;
        CSVWriteOptions::FormulaText formulaText;
        std::vector<CompatibilityIssue> expected;
    };
    using FT = CSVWriteOptions::FormulaText;
    // A text lands in one group only. A leading + or - is formula-like unless the whole text reads
    // as a number: "-5" and "+3" count as typed, "-x" and "+1e5x" as formula-like. "007" and the
    // empty text count as neither. "1,5" is not a number while the decimal sign is a point, so the
    // fourth case counts 5 of its 6 texts.
    const Case cases[] = {
        {{"-5"}, FT::keep, {issue(Severity::warning, "Types", std::string("1") + typesDetail)}},
        {{"-x", "=A1", "@x", "\tx"},
         FT::keep,
         {issue(Severity::warning, "Formula-like text", std::string("4") + keepDetail)}},
        {{"", "hello", "007", "+1e5x"},
         FT::keep,
         {issue(Severity::warning, "Formula-like text", std::string("1") + keepDetail)}},
        {{"TRUE", "#N/A", "2024-01-31", "12:30", "1,5", "+3"},
         FT::keep,
         {issue(Severity::warning, "Types", std::string("5") + typesDetail)}},
        {{"=SUM(A1)", "x"},
         FT::neutralize,
         {issue(Severity::info, "Formula-like text",
                "1 text value(s) starting with =, +, -, @, a tab or a carriage return are prefixed with an "
                "apostrophe so that spreadsheet applications do not run them; the file no longer holds the "
                "exact "
                "text.")}},
    };
    for (const auto& c : cases) {
        Book b;
        for (std::size_t i = 0; i < c.texts.size(); ++i)
            b.set(static_cast<std::int64_t>(i), 0, Value::text(c.texts[i]));
        CSVWriteOptions o;
        o.formulaText = c.formulaText;
        EXPECT_EQ(Preflight::csv(*b.wb, false, o), c.expected) << c.texts.front();
    }
}

// The setting turns the reading of both texts around: with a decimal point "1.5" would be the
// number and "1,5" plain text.
TEST(PreflightCSV, DecimalCommaSteersTheRawInference) {
    Book b;
    b.set(0, 0, Value::text("1,5"));
    b.set(1, 0, Value::text("1.5"));
    CSVWriteOptions o;
    o.decimalComma = true;
    const auto report = Preflight::csv(*b.wb, false, o);
    // Stops the test here if the count is wrong, since the next line reads the first element.
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0].detail.substr(0, 2), "1 ");  // "1,5" is a number with a decimal comma, "1.5" is not
}

TEST(PreflightCSV, RawDatesFinerThanAMillisecond) {
    const char* const dateTime = "yyyy-mm-dd hh:mm:ss";
    // Serials count days, and a day has 86,400,000 milliseconds. The result is about 5.8e-9, still
    // far above the spacing of doubles near 45,000 (about 7e-12), so the fraction survives the
    // addition.
    const double halfMillisecond = 0.5 / 86'400'000;
    struct Case {
        double serial;
        const char* format;
        std::int64_t fine;
    };
    // 45,000.5 is noon and 0.25 is six o'clock, both whole milliseconds. 1e-10 of a day is about
    // 0.009 ms, so a time without a date is caught as well.
    const Case cases[] = {
        {45'000, dateTime, 0},
        {45'000.5, dateTime, 0},
        {45'000.25 + halfMillisecond, dateTime, 1},
        {0.25, "h:mm", 0},
        {1e-10, "h:mm", 1},
        {2'958'466.0 + halfMillisecond, dateTime, 0},  // beyond the written dates: not tested
        {45'000.25 + halfMillisecond, "0.00", 0},      // not a date format
    };
    for (const auto& c : cases) {
        Book b;
        b.set(0, 0, Value::num(c.serial), c.format);
        // Only the dates are looked at, because setting a number format also adds a style and with
        // it a formatting finding.
        const auto dates = withFeature(Preflight::csv(*b.wb, false, {}), "Dates");
        if (c.fine == 0) {
            EXPECT_TRUE(dates.empty()) << c.serial;
        } else {
            EXPECT_EQ(dates,
                      (std::vector<CompatibilityIssue>{
                          issue(Severity::info, "Dates",
                                "1 date or time value(s) are written to the millisecond; finer fractions are "
                                "rounded.")}))
                << c.serial;
        }
    }
}

TEST(PreflightCSV, DisplayedNumbersThatDoNotReadBack) {
    // imprecise tells whether the displayed text, read again, gives a number other than x.
    struct Case {
        double x;
        const char* format;
        bool imprecise;
    };
    // 1.005 with two decimals loses its last digit whichever way it is rounded. 1.50 reads back as
    // 1.5, and 50% reads back as 0.5, so a changed look alone is no loss.
    const Case cases[] = {
        {1.005, "0.00", true},
        {1.5, "0.00", false},
        {0.5, "0%", false},
        {3, "General", false},
    };
    // Comes with every displayed export, whatever the cells hold, and stands before the finding
    // about lost precision.
    const auto info = issue(Severity::info, "Values",
                            "Values are exported as displayed (number formats applied), not as stored.");
    for (const auto& c : cases) {
        Book b;
        b.set(0, 0, Value::num(c.x), c.format);
        CSVWriteOptions o;
        o.values = CSVWriteOptions::Values::asDisplayed;
        std::vector<CompatibilityIssue> expected{info};
        if (c.imprecise)
            expected.push_back(issue(Severity::loss, "Values",
                                     "1 number would not read back as the same value from the displayed text "
                                     "(rounded, abbreviated or formatted). Export raw values to keep full "
                                     "precision."));
        auto report = Preflight::csv(*b.wb, false, o);
        // Removed because most cases use a format other than General, which brings a formatting
        // finding that is not the subject here.
        std::erase_if(report, [](const auto& i) { return i.feature == "Formatting"; });
        EXPECT_EQ(report, expected) << c.x << " " << c.format;
    }
    // The plural, and the displayed text decides typed-looking texts.
    Book b;
    b.set(0, 0, Value::num(1.004), "0.00");
    b.set(1, 0, Value::num(2.004), "0.00");
    // The fourth section of a number format applies to text, so "abc" is shown as 12. That
    // displayed text looks like a number and gives the one "Types" finding; the stored text would
    // give none.
    b.set(2, 0, Value::text("abc"), "\"n\"0;;;\"12\"");
    CSVWriteOptions o;
    o.values = CSVWriteOptions::Values::asDisplayed;
    const auto report = Preflight::csv(*b.wb, false, o);
    ASSERT_EQ(withFeature(report, "Values").size(), 2u);
    // Index 0 is the general note on displayed values; index 1 is the loss, whose wording changes
    // from "1 number" to "2 numbers".
    EXPECT_EQ(withFeature(report, "Values")[1].detail.substr(0, 10), "2 numbers ");
    EXPECT_EQ(withFeature(report, "Types").size(), 1u);
}

TEST(PreflightCSV, EncodingArraysAndFormat) {
    Book b;
    // The euro sign is the test character: Latin-1 lacks it, while Windows-1252 and UTF-16 have
    // it.
    b.set(0, 0, Value::text("\u20AC"));
    // Only the first item is written, so the check looks at "=x" and counts this cell as
    // formula-like in addition to the array finding.
    b.set(1, 0, Value::array(DiduzCore::ArrayValue::fromRow({Value::text("=x"), Value::num(2)})));
    // Counts twice: as a formula exported by its value, and together with the array above as one
    // of the 2 cells that hold more than a plain value.
    b.formula(2, 0, "LAMBDA(x,x)", lambda());
    CSVWriteOptions o;
    o.encoding = TextEncoding::latin1;
    const auto report = Preflight::csv(*b.wb, true, o);
    // The whole list is compared to fix the order. The encoding finding comes last and has no
    // location, unlike the others, which name the sheet.
    EXPECT_EQ(
        report,
        (std::vector<CompatibilityIssue>{
            issue(Severity::loss, "Formulas", "1 formula is exported as its current value."),
            issue(Severity::loss, "Array values",
                  "2 cell(s) holding a whole array or a function value are written with their first item "
                  "only."),
            issue(Severity::warning, "Formula-like text",
                  std::string("1") +
                      " text value(s) start with =, +, -, @, a tab or a carriage return. They are written "
                      "unchanged; Excel or LibreOffice may run them as formulas when opening the file. "
                      "Turn on \u201Cneutralise formulas\u201D if the file is meant for a spreadsheet "
                      "application and the content is not trusted."),
            issue(Severity::loss, "Encoding", "Some characters do not exist in latin1 and are replaced.",
                  std::nullopt),
        }));
    // Same book, other encodings: the finding depends on whether the characters exist in the
    // target, not on the text being outside ASCII.
    o.encoding = TextEncoding::windows1252;
    EXPECT_TRUE(withFeature(Preflight::csv(*b.wb, true, o), "Encoding").empty());
    o.encoding = TextEncoding::utf16LE;
    EXPECT_TRUE(withFeature(Preflight::csv(*b.wb, true, o), "Encoding").empty());
}

TEST(PreflightCSV, TargetSheetIsClampedAndNamedInTheReport) {
    Book b;
    auto second = b.wb->addSheet("Last");
    second->cells().set(0, 0, Cell(Value::text("-5")));
    CSVWriteOptions o;
    // There are two sheets, so 7 is past the end and the last one is taken. The first sheet is
    // empty and gives no finding, which leaves the one about the text "-5".
    o.sheetIndex = 7;
    const auto report = Preflight::csv(*b.wb, false, o);
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0].location, "Last");
    o.sheetIndex = -3;  // the first sheet: empty, and the other sheet is reported
    EXPECT_EQ(
        Preflight::csv(*b.wb, false, o),
        (std::vector<CompatibilityIssue>{issue(
            Severity::loss, "Sheets", "CSV holds a single sheet: 1 other sheet is not exported.", {})}));
    // Neither check may fail or report anything on a default-made workbook.
    EXPECT_TRUE(Preflight::csv(DiduzCore::Workbook(), false, {}).empty());
    EXPECT_TRUE(Preflight::json(DiduzCore::Workbook(), true, {}).empty());
}

// ---- JSON and JSON Lines ----

TEST(PreflightJSON, HeaderRowFindings) {
    // Without a detail no "Header row" finding is expected at all.
    struct Case {
        std::vector<std::pair<std::int64_t, Value>> header;  // (column, value) in row 0
        JSONWriteOptions::Shape shape;
        std::optional<std::string> detail;
    };
    using Shape = JSONWriteOptions::Shape;
    // A gap between header columns, as between 0 and 2, counts as an empty name. The parts of the
    // sentence appear only when they apply and are joined by a semicolon when both do. Rows
    // written as arrays have no property names, so the same kind of header gives no finding there.
    const Case cases[] = {
        {{{0, Value::text("id")}, {2, Value::text("name")}},
         Shape::objects,
         "The first row provides the property names; empty or repeated names are completed."},
        {{{0, Value::num(1)}, {1, Value::text("x")}},
         Shape::objects,
         "The first row provides the property names; 1 value(s) of that row that are not text become text."},
        {{{0, Value::text("a")}, {1, Value::text("a")}, {2, Value::boolean(true)}},
         Shape::objects,
         "The first row provides the property names; empty or repeated names are completed; 1 value(s) of "
         "that "
         "row that are not text become text."},
        {{{0, Value::text("a")}, {1, Value::text("b")}}, Shape::objects, std::nullopt},
        {{{0, Value::num(1)}, {2, Value::text("x")}}, Shape::arrays, std::nullopt},
    };
    for (const auto& c : cases) {
        Book b;
        for (const auto& [col, v] : c.header) b.set(0, col, v);
        // A data row below the header, so that row 0 is not all the sheet holds.
        b.set(1, 0, Value::num(5));
        JSONWriteOptions o;
        o.shape = c.shape;
        const auto found = withFeature(Preflight::json(*b.wb, false, o), "Header row");
        if (!c.detail)
            EXPECT_TRUE(found.empty());
        else
            EXPECT_EQ(found,
                      (std::vector<CompatibilityIssue>{issue(Severity::info, "Header row", *c.detail)}));
    }
}

// Each cell is placed to reach one rule, and the complete list fixes the order of the findings.
// The default options write objects, so row 0 is a header.
TEST(PreflightJSON, ValueFindingsInOrder) {
    Book b;
    // Not counted as an error, but as the one header value that is not text. The header of column
    // B is missing, which adds the part about completed names.
    b.set(0, 0, Value::error(DiduzCore::CellError::div0));  // header cell: no value check
    b.set(1, 0, Value::error(DiduzCore::CellError::na));
    b.set(1, 1, Value::num(45'000), "yyyy-mm-dd");
    // A time-only format counts as a date here too; with the cell above it this makes 2.
    b.set(2, 1, Value::num(45'000.5), "h:mm");
    b.set(3, 1, Value::num(3'000'000), "yyyy-mm-dd");  // beyond the written dates
    // The first item is what gets written, and it is an error. The cell therefore counts both as
    // an array and as the second error beside the #N/A above.
    b.set(2, 0, Value::array(DiduzCore::ArrayValue::fromRow({Value::error(DiduzCore::CellError::value)})));
    b.wb->addSheet("Other")->cells().set(0, 0, Cell(Value::num(1)));
    const auto report = Preflight::json(*b.wb, true, {});
    EXPECT_EQ(
        report,
        (std::vector<CompatibilityIssue>{
            issue(Severity::loss, "Sheets", "JSON Lines holds a single sheet: 1 other sheet is not exported.",
                  {}),
            issue(Severity::info, "Formatting",
                  "Cell formats, merged cells, sizes and conditional formats are not part of JSON Lines.",
                  {}),
            issue(Severity::info, "Header row",
                  "The first row provides the property names; empty or repeated names are completed; 1 "
                  "value(s) of that row that are not text become text."),
            issue(Severity::info, "Dates",
                  "2 date or time value(s) are written as ISO 8601 text; they are read back as text, not as "
                  "dates."),
            issue(Severity::loss, "Errors", "2 error value(s) are written as text (JSON has no error type)."),
            issue(Severity::loss, "Array values",
                  "1 cell(s) holding a whole array or a function value are written with their first item "
                  "only."),
        }));
    JSONWriteOptions o;
    // With dates left as numbers nothing changes its type, so the finding disappears.
    o.datesAsISO8601 = false;
    o.shape = JSONWriteOptions::Shape::arrays;
    const auto arrays = Preflight::json(*b.wb, false, o);
    EXPECT_TRUE(withFeature(arrays, "Dates").empty());
    ASSERT_EQ(withFeature(arrays, "Errors").size(), 1u);
    EXPECT_EQ(withFeature(arrays, "Errors")[0].detail.substr(0, 2), "3 ");  // row 0 is a row like the others
}

// ---- the writers return the report ----

TEST(PreflightWriters, WritersAndReportAgree) {
    // One cell for each kind of finding: formula-like text, a formula and an error. A report that
    // came back empty from both sides would compare equal, so the counts inside the loops make
    // sure there is something in it.
    Book b;
    b.set(0, 0, Value::text("=x"));
    b.formula(1, 0, "1+1", Value::num(2));
    b.set(2, 0, Value::error(DiduzCore::CellError::na));
    b.wb->addSheet("Other")->cells().set(0, 0, Cell(Value::num(1)));
    for (FileFormat format : {FileFormat::csv, FileFormat::tsv}) {
        const auto report = WorkbookWriter::preflight(*b.wb, format);
        // The writer is called without options, so its defaults have to match default-made CSV
        // options.
        EXPECT_EQ(report, Preflight::csv(*b.wb, format == FileFormat::tsv, {}));
        // The issues returned with the written data have to equal the report made beforehand, so
        // that what a user is told before saving is what happens.
        EXPECT_EQ(WorkbookWriter::data(*b.wb, format).issues, report);
        EXPECT_EQ(withFeature(report, "Formula-like text").size(), 1u);
    }
    for (FileFormat format : {FileFormat::json, FileFormat::jsonl}) {
        const auto report = WorkbookWriter::preflight(*b.wb, format);
        EXPECT_EQ(report, Preflight::json(*b.wb, format == FileFormat::jsonl, {}));
        EXPECT_EQ(WorkbookWriter::data(*b.wb, format).issues, report);
        EXPECT_EQ(withFeature(report, "Errors").size(), 1u);
    }
}

// A sheet large enough to be counted on several threads, with the cells to count in several columns and
// far apart in each: every one is counted once.
TEST(PreflightCSV, ALargeSheetIsCountedWhole) {
    Book b;
    // Column 0 is filled in each row to make the sheet large; its plain whole numbers give no
    // finding of the two looked at.
    constexpr std::int64_t rows = 300'000;
    const double fineDate = 45'000.25 + 0.5 / 86'400'000;  // finer than the millisecond a date is written to
    std::int64_t formulaLike = 0, fineDates = 0;
    for (std::int64_t r = 0; r < rows; ++r) {
        b.set(r, 0, Value::num(static_cast<double>(r)));
        // Rows 0, 1,000 and so on up to 299,000, which makes 300.
        if (r % 1000 == 0) {
            b.set(r, 1, Value::text("=x"));
            ++formulaLike;
        }
        // Rows 1, 70,001, 140,001, 210,001 and 280,001, which makes 5. Column 2 stays empty, so
        // the counted columns are not next to each other.
        if (r % 70'000 == 1) {
            b.set(r, 3, Value::num(fineDate), "yyyy-mm-dd hh:mm:ss");
            ++fineDates;
        }
    }
    const auto report = Preflight::csv(*b.wb, false, {});
    const auto dates = withFeature(report, "Dates");
    const auto formulas = withFeature(report, "Formula-like text");
    ASSERT_EQ(dates.size(), 1u);
    ASSERT_EQ(formulas.size(), 1u);
    // Compares the number in front of the first space. A cell missed or counted twice where the
    // work is divided changes it.
    EXPECT_EQ(dates[0].detail.substr(0, dates[0].detail.find(' ')), std::to_string(fineDates));
    EXPECT_EQ(formulas[0].detail, std::to_string(formulaLike) + keepDetail);
}
