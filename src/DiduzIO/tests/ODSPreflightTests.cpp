// The ODS save report: what each workbook feature gives, once per sheet or folded per cell.

#include <gtest/gtest.h>

#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzIO/ODS/ODSPreflight.hpp"
#include "DiduzIO/WorkbookWriter.hpp"
#include "DiduzIO/FormatRegistration.hpp"

namespace DiduzIO {
namespace {

using DiduzCore::Value;
using Severity = CompatibilityIssue::Severity;

std::vector<std::string> details(const std::vector<CompatibilityIssue>& issues) {
    std::vector<std::string> out;
    for (const auto& i : issues) out.push_back(i.feature + ": " + i.detail + (i.location ? " @" + *i.location : ""));
    return out;
}

bool has(const std::vector<CompatibilityIssue>& issues, std::string_view text) {
    for (const auto& d : details(issues))
        if (d.find(text) != std::string::npos) return true;
    return false;
}

TEST(ODSPreflight, SheetFeatures) {
    DiduzCore::Workbook wb(std::vector<std::string>{"Q1", "q1"});
    auto& m = wb.sheets[0]->meta();
    m.autoFilter = DiduzCore::RangeRef(0, 0, 3, 3);
    m.filteredRows.insert(2);
    m.print.landscape = true;
    m.showHeadings = false;
    m.comments[{0, 0}] = DiduzCore::CellComment("a", "b", false);
    m.comments[{0, 1}] = DiduzCore::CellComment("a", "line\r\nend\x01", false);
    m.merges = {DiduzCore::RangeRef(0, 0, 1, 1), DiduzCore::RangeRef(1, 1, 2, 2), DiduzCore::RangeRef::raw(0, 0, 0, 20000)};
    m.hyperlinks[{5, 5}] = DiduzCore::Hyperlink("https://x");
    wb.sheets[0]->cells().set(6, 6, DiduzCore::Cell(Value::num(0)));
    m.hyperlinks[{6, 6}] = DiduzCore::Hyperlink("https://y", std::string("tip"), std::string("shown"));
    const auto issues = odsPreflight(wb);
    for (const char* expected :
         {"Sheet names: Two sheets are named \u201Cq1\u201D; saving will fail until one is renamed. @q1",
          "AutoFilter: The sheet filter is not written to ODS. @Q1", "AutoFilter: Rows hidden by the filter",
          "Page setup: Print settings are not written to ODS. @Q1", "View: The \u201Chide row and column headings\u201D",
          "Comments: Threaded comments are written as notes", "Merged cells: An overlapping merged range is dropped. @Q1!B2:C3",
          "Merged cells: 1 merged range(s) outside the grid are dropped. @Q1",
          "Hyperlinks: 1 hyperlink(s) on empty cells are not written to ODS",
          "Hyperlinks: The alternative display text of 1 hyperlink(s) is not written",
          "Text: 1 control character(s)", "Line breaks: 1 carriage return(s)"})
        EXPECT_TRUE(has(issues, expected)) << expected << "\n" << ::testing::PrintToString(details(issues));
    EXPECT_EQ(std::count_if(issues.begin(), issues.end(), [](auto& i) { return i.feature == "Comments"; }), 1);
}

TEST(ODSPreflight, CellsStylesAndNames) {
    DiduzCore::Workbook wb(std::vector<std::string>{"S"});
    auto& cells = wb.sheets[0]->cells();
    for (int i = 0; i < 25; ++i) {
        DiduzCore::CellStyle st;
        st.numberFormat = "0.0-" + std::string(static_cast<std::size_t>(i) + 1, '0');  // decimals on both sides of a literal
        if (i == 0) st.underline = DiduzCore::UnderlineStyle::doubleAccounting;
        cells.set(i, 0, DiduzCore::Cell(Value::num(1), nullptr, wb.styles.intern(st)));
    }
    auto lambda = DiduzCore::makeFormula(DiduzCore::FormulaParser::parse("LAMBDA(x,x)(1)"));
    cells.set(0, 1, DiduzCore::Cell(Value(), lambda));
    wb.setDefinedName(DiduzCore::DefinedName("ok", "1"));
    wb.setDefinedName(DiduzCore::DefinedName("bad name", "1"));
    wb.setDefinedName(DiduzCore::DefinedName("fn", "LAMBDA(x,x)"));
    DiduzCore::DefinedName hidden("scoped", "1", wb.sheets[0]->id());
    hidden.hidden = true;
    wb.setDefinedName(hidden);
    wb.date1904 = true;
    const auto issues = odsPreflight(wb);
    EXPECT_EQ(std::count_if(issues.begin(), issues.end(), [](auto& i) { return i.feature == "Number formats"; }), 20);
    EXPECT_TRUE(has(issues, "Number formats: The number format \u201C0.0-0\u201D has no OpenDocument conversion"));
    EXPECT_FALSE(has(issues, "0.0-" + std::string(25, '0')));
    for (const char* expected :
         {"Formulas: A formula cannot be expressed in OpenFormula", "@S!B1",
          "Defined names: \u201Cbad name\u201D is not a valid name", "Defined names: The name \u201Cfn\u201D cannot be expressed",
          "Defined names: Sheet-scoped names are not written to ODS.", "Formatting: Accounting underlines",
          "Date system: The 1904 date system"})
        EXPECT_TRUE(has(issues, expected)) << expected << "\n" << ::testing::PrintToString(details(issues));
    EXPECT_FALSE(has(issues, "The comment and the hidden flag"));
}

// A fill alignment is written as it is; the alignments ODS has no form for are reported.
TEST(ODSPreflight, AlignmentsWithoutAnOpenDocumentFormAreReported) {
    using DiduzCore::HAlign;
    using DiduzCore::VAlign;
    struct Case { HAlign h; VAlign v; bool reported; };
    const Case cases[] = {
        {HAlign::fill, VAlign::bottom, false},           {HAlign::left, VAlign::top, false},
        {HAlign::distributed, VAlign::bottom, true},     {HAlign::centerContinuous, VAlign::bottom, true},
        {HAlign::general, VAlign::justify, true},
    };
    for (const auto& c : cases) {
        DiduzCore::Workbook wb(std::vector<std::string>{"S"});
        DiduzCore::CellStyle st;
        st.hAlign = c.h;
        st.vAlign = c.v;
        wb.sheets[0]->cells().set(0, 0, DiduzCore::Cell(Value::text("ab"), nullptr, wb.styles.intern(st)));
        EXPECT_EQ(has(odsPreflight(wb), "Alignment: "), c.reported) << static_cast<int>(c.h) << " " << static_cast<int>(c.v);
    }
}

// A code built on General is written or reported, never dropped without a word; only General itself (the
// display of a cell without a data style) needs neither.
TEST(ODSPreflight, CodesOfGeneralAreWrittenOrReported) {
    struct Case {
        const char* code;
        bool reported;
    } cases[] = {{"General", false}, {"[Red]General", false}, {"[>=100]\"big\";General", false},
                 {"m/d/yy;@", false}, {"General;0;0;@;0", true}, {"[$-F800]dddd, mmmm dd, yyyy", true}};
    for (const Case& c : cases) {
        DiduzCore::Workbook wb(std::vector<std::string>{"S"});
        DiduzCore::CellStyle st;
        st.numberFormat = c.code;
        wb.sheets[0]->cells().set(0, 0, DiduzCore::Cell(Value::num(1), nullptr, wb.styles.intern(st)));
        EXPECT_EQ(has(odsPreflight(wb), std::string("The number format \u201C") + c.code + "\u201D has no OpenDocument conversion"),
                  c.reported)
            << c.code;
    }
}

// The accounting format's zero section pads with spaces ("-"??), which a data style cannot: the format
// is written with plain digits there, and the report says so.
TEST(ODSPreflight, SpacePaddedDigitsAreReported) {
    DiduzCore::Workbook wb(std::vector<std::string>{"S"});
    DiduzCore::CellStyle st;
    st.numberFormat = "_($* #,##0.00_);_($* \\(#,##0.00\\);_($* \"-\"??_);_(@_)";
    wb.sheets[0]->cells().set(0, 0, DiduzCore::Cell(Value::num(1), nullptr, wb.styles.intern(st)));
    const auto issues = odsPreflight(wb);
    EXPECT_TRUE(has(issues, "is written without the spaces its ? digits pad with")) << ::testing::PrintToString(details(issues));
    EXPECT_FALSE(has(issues, "has no OpenDocument conversion"));
}

TEST(ODSPreflight, RegisteredWithTheWorkbookWriter) {
    registerFileFormats();
    DiduzCore::Workbook empty;
    EXPECT_TRUE(WorkbookWriter::preflight(empty, FileFormat::ods).empty());
    DiduzCore::Workbook wb(std::vector<std::string>{"S"});
    wb.sheets[0]->meta().print.landscape = true;
    EXPECT_TRUE(has(WorkbookWriter::preflight(wb, FileFormat::ods), "Page setup"));
    const auto out = WorkbookWriter::data(wb, FileFormat::ods);
    EXPECT_TRUE(has(out.issues, "Page setup"));
}

}  // namespace
}  // namespace DiduzIO
