// The OpenDocument reader on small packages built here: package checks, tables, repeats, cells,
// styles, formulas, names, settings, properties and the load budget.

#include <gtest/gtest.h>

#include <cmath>

#include "DiduzCore/Model/ImpliedMark.hpp"
#include "DiduzIO/FormatRegistration.hpp"
#include "DiduzIO/ODS/ODSReader.hpp"
#include "DiduzIO/WorkbookWriter.hpp"
#include "DiduzIO/Zip/ZipWriter.hpp"
#include "IOTestSupport.hpp"

namespace DiduzIO {
namespace {

using DiduzCore::CellError;
using DiduzCore::Value;
using Testing::caught;

// The root element is left open here, and content() closes it; one test uses it unclosed to get
// broken XML. Some snippets below use prefixes that are not declared here, such as draw, svg,
// loext, gnm and tableooo, and the tests expect the reader to recognise those names all the same.
// Declaring or removing a prefix therefore changes what the tests cover.
constexpr const char* head =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\" "
    "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
    "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\">";

// The parts of one package, to be filled with designated initialisers. These must follow the order
// of declaration, so a new field has to be placed where the existing calls still compile. An empty
// string leaves the entry out of the package altogether, which is how a test asks for a missing
// part.
struct Parts {
    std::string content = {};
    std::string styles = {};
    std::string settings = {};
    std::string meta = {};
    // Set by default, so a test that does not care about the media type gets a package the reader
    // accepts. Setting it to "" removes the entry.
    std::string mimetype = "application/vnd.oasis.opendocument.spreadsheet";
    std::string manifest = {};
    std::vector<std::string> extra = {};  // names of further (empty) entries
};

// Wraps table markup (and optional automatic styles) into a content part.
std::string content(const std::string& tables, const std::string& autoStyles = "") {
    // Besides tables, the first argument may hold whatever stands beside them in the spreadsheet
    // element, such as calculation settings or named expressions. The second may hold data styles
    // and default styles as well as automatic ones. Neither is checked or escaped, so callers
    // write the XML exactly as it should appear.
    return std::string(head) + "<office:automatic-styles>" + autoStyles +
           "</office:automatic-styles><office:body><office:spreadsheet>" + tables +
           "</office:spreadsheet></office:body></office:document-content>";
}

ZipArchive package(const Parts& p) {
    ZipWriter zip;
    // OpenDocument wants the media type as the first entry of the package, so it is added before
    // the others.
    if (!p.mimetype.empty()) zip.add("mimetype", p.mimetype, false);
    if (!p.content.empty()) zip.add("content.xml", p.content);
    if (!p.styles.empty()) zip.add("styles.xml", p.styles);
    if (!p.settings.empty()) zip.add("settings.xml", p.settings);
    if (!p.meta.empty()) zip.add("meta.xml", p.meta);
    if (!p.manifest.empty()) zip.add("META-INF/manifest.xml", p.manifest);
    // These entries hold the single character "x", which is no valid XML or image. The tests that
    // use them therefore depend on the entry's name and not on its content.
    for (const auto& name : p.extra) zip.add(name, std::string_view("x"));
    return ZipArchive(zip.finish());
}

// The size of the archive is passed as the size of the file, as a caller reading from disk would
// do. The archive is destroyed on return, so the tests work from the result alone.
LoadResult load(const Parts& p, LoadOptions options = {}) {
    ZipArchive archive = package(p);
    return ODSReader::load(archive, options, static_cast<std::int64_t>(archive.data().size()));
}

LoadResult loadTables(const std::string& tables, const std::string& autoStyles = "") {
    return load({.content = content(tables, autoStyles)});
}

// Returns a reference into the result's workbook, so the result must stay alive while the sheet is
// used; the tests keep it in a local variable for that reason. at() throws when there is no sheet
// instead of reading past the end.
const DiduzCore::Sheet& first(const LoadResult& r) {
    return *r.workbook->sheets.at(0);
}

// Compares the whole feature name and ignores severity, detail and location. Tests for which a
// loss differs from a warning look at the severity themselves.
bool hasIssue(const LoadResult& r, std::string_view feature) {
    return std::any_of(r.issues.begin(), r.issues.end(), [&](const auto& i) { return i.feature == feature; });
}

// The refusals are checked by their messages, since users see those. The XML that breaks off after
// the body's start tag is checked by its kind alone. The accepted media types include one with a
// trailing newline, the template type, and a package without the entry.
TEST(ODSReaderPackage, RefusalsAndAcceptedMediaTypes) {
    const std::string one = content("<table:table table:name=\"A\"/>");
    EXPECT_EQ(caught([] { load({.content = ""}); }).message(),
              "The file is damaged (content.xml): the document content is missing");
    EXPECT_EQ(caught([&] { load({.content = one, .mimetype = "application/vnd.oasis.opendocument.text"}); }).message(),
              "This OpenDocument file is not a spreadsheet (application/vnd.oasis.opendocument.text).");
    EXPECT_EQ(caught([&] {
                  // Encryption is recognised from the encryption-data element in the manifest,
                  // even though content.xml is readable here. An encrypted package has to be
                  // refused with this message and not reported as damaged.
                  load({.content = one, .manifest = "<manifest:manifest><manifest:encryption-data/></manifest:manifest>"});
              }).message(),
              "The document is password-protected; encrypted OpenDocument files cannot be opened.");
    EXPECT_EQ(caught([] { load({.content = content("")}); }).message(),
              "The file is damaged (content.xml): the document contains no sheet");
    EXPECT_EQ(caught([] { load({.content = std::string(head) + "<office:body>"}); }).kind(),
              DiduzIOError::Kind::corrupted);
    for (const char* type : {"application/vnd.oasis.opendocument.spreadsheet\n",
                             "application/vnd.oasis.opendocument.spreadsheet-template", ""})
        EXPECT_EQ(load({.content = one, .mimetype = type}).workbook->sheets.size(), 1u) << type;
}

TEST(ODSReaderPackage, ArchiveIssuesAreRaisedOnce) {
    // Two entries under Basic give one macro loss, and an embedded object and a picture share one
    // issue. The issues describe kinds of content and not entries, so a file with hundreds of
    // pictures still gives a short report. The macro flag stays false, although the loss is
    // reported.
    const auto r = load({.content = content("<table:table/>"),
                         .extra = {"Basic/a.xml", "Basic/b.xml", "Object 1/content.xml", "Pictures/p.png"}});
    EXPECT_EQ(std::count_if(r.issues.begin(), r.issues.end(), [](auto& i) {
                  return i.feature == "Macros" && i.severity == CompatibilityIssue::Severity::loss;
              }),
              1);
    EXPECT_EQ(std::count_if(r.issues.begin(), r.issues.end(), [](auto& i) { return i.feature == "Charts and images"; }), 1);
    EXPECT_FALSE(r.hasMacros);
}

TEST(ODSReaderTables, NamesAreMadeValidAndUnique) {
    // Names are compared regardless of case, so "s" clashes with "S" and becomes "s2". The third
    // table has no name and takes one from its position, "Sheet3". The slash is not allowed in a
    // sheet name and becomes an underscore. Names must be unique before anything refers to a sheet
    // by name.
    const auto r = loadTables("<table:table table:name=\"S\"/><table:table table:name=\"s\"/><table:table/>"
                              "<table:table table:name=\"a/b\"/>");
    ASSERT_EQ(r.workbook->sheets.size(), 4u);
    EXPECT_EQ(r.workbook->sheets[0]->name(), "S");
    EXPECT_EQ(r.workbook->sheets[1]->name(), "s2");
    EXPECT_EQ(r.workbook->sheets[2]->name(), "Sheet3");
    EXPECT_EQ(r.workbook->sheets[3]->name(), "a_b");
}

TEST(ODSReaderTables, HugeRepeatsStoreNothingPerRepeat) {
    // A million empty rows and a column run of 2^31: the sheet gets defaults, not records.
    const auto r = loadTables(
        "<table:table table:name=\"T\"><table:table-column table:style-name=\"co1\" "
        "table:number-columns-repeated=\"2147483648\"/>"
        "<table:table-row table:style-name=\"ro1\" table:number-rows-repeated=\"1048576\"><table:table-cell "
        "table:number-columns-repeated=\"2147483648\"/></table:table-row>"
        "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"1\"/></table:table-row>"
        "</table:table>",
        "<style:style style:name=\"co1\" style:family=\"table-column\"><style:table-column-properties "
        "style:column-width=\"1in\"/></style:style><style:style style:name=\"ro1\" style:family=\"table-row\">"
        "<style:table-row-properties style:row-height=\"10pt\"/></style:style>");
    const auto& s = first(r);
    // The first row element covers 1,048,576 rows, which is the whole grid, so the value after it
    // falls on row index 1,048,576, one past the last. The column count of 2,147,483,648 does not
    // fit a signed 32-bit integer, so counts must be read in a wider type and bounded by the grid
    // before anything loops over them.
    EXPECT_EQ(s.cells().count(), 0);  // the value row lies beyond the grid
    EXPECT_TRUE(s.meta().colWidths.empty());
    EXPECT_TRUE(s.meta().rowHeights.empty());
    // A style that covers the whole sheet becomes the sheet's default, 1in or 72pt wide and 10pt
    // high, and the maps of single columns and rows stay empty. Recording each column instead
    // would cost memory for a sheet without content.
    EXPECT_EQ(s.meta().defaultColWidth, 72);
    EXPECT_EQ(s.meta().defaultRowHeight, 10);
}

// Formatting on blank cells is kept for short runs and left out for long ones, in either
// direction: a run of 200 is stored and one of 300 is not. Files often carry a style to the end of
// the sheet, and storing that would create a great many blank cells. Values have no such limit and
// are stored up to the edge of the grid, so a run of 20,000 gives 16,384 cells.
TEST(ODSReaderTables, RepeatedCellsAndRows) {
    struct Case {
        const char* rows;
        // The number of stored cells, blank ones with a style included.
        std::int64_t cells;
    } cases[] = {
        // Styled blanks: 200 rows are stored, 300 are not.
        {"<table:table-row table:number-rows-repeated=\"200\"><table:table-cell table:style-name=\"b\"/></table:table-row>", 200},
        {"<table:table-row table:number-rows-repeated=\"300\"><table:table-cell table:style-name=\"b\"/></table:table-row>", 0},
        {"<table:table-row><table:table-cell table:style-name=\"b\" table:number-columns-repeated=\"300\"/></table:table-row>", 0},
        {"<table:table-row><table:table-cell table:style-name=\"b\" table:number-columns-repeated=\"200\"/></table:table-row>", 200},
        // A value repeated past the last column stops at it.
        {"<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"1\" "
         "table:number-columns-repeated=\"20000\"/></table:table-row>", 16384},
        {"<table:table-row table:number-rows-repeated=\"3\"><table:table-cell office:value-type=\"string\">"
         "<text:p>x</text:p></table:table-cell></table:table-row>", 3},
    };
    // The style is bold because a blank cell is worth storing only when its style shows something.
    // With a style equal to the default, the counts above would not test the limit on runs.
    const std::string styles = "<style:style style:name=\"b\" style:family=\"table-cell\"><style:text-properties "
                               "fo:font-weight=\"bold\"/></style:style>";
    for (const Case& c : cases) {
        const auto r = loadTables(std::string("<table:table table:name=\"T\">") + c.rows + "</table:table>", styles);
        EXPECT_EQ(first(r).cells().count(), c.cells) << c.rows;
    }
}

TEST(ODSReaderTables, ColumnsAndRowsLayout) {
    const auto r = loadTables(
        "<table:table table:name=\"T\"><table:table-column table:style-name=\"w\" table:number-columns-repeated=\"2\" "
        "table:visibility=\"collapse\"/><table:table-column table:style-name=\"w\" table:number-columns-repeated=\"1024\"/>"
        "<table:table-row table:style-name=\"h\" table:visibility=\"filter\"><table:table-cell/></table:table-row>"
        "<table:table-row table:visibility=\"collapse\"><table:table-cell/></table:table-row>"
        "</table:table>",
        "<style:style style:name=\"w\" style:family=\"table-column\"><style:table-column-properties "
        "style:column-width=\"2.258cm\"/></style:style><style:style style:name=\"h\" style:family=\"table-row\">"
        "<style:table-row-properties style:row-height=\"20pt\"/></style:style>");
    // The run of 1,024 columns makes 2.258cm, or 64.0063pt, the default width. The first two
    // columns have the same width, so nothing is recorded for them, but their hidden state is
    // separate from the width and is still kept by index.
    const auto& m = first(r).meta();
    EXPECT_EQ(m.colWidths.size(), 0u);  // equal to the default set by the 1024 run, so not repeated
    EXPECT_EQ(m.defaultColWidth, 64.0063);
    EXPECT_TRUE(m.hiddenCols.contains(0) && m.hiddenCols.contains(1));
    // The height belongs to a single row, so it is recorded for that row and does not become the
    // default.
    EXPECT_EQ(m.rowHeights.at(0), 20);
    // A row a filter hides is the filter's, which SUBTOTAL leaves out whatever its code; one hidden by hand is not.
    EXPECT_TRUE(m.filteredRows.contains(0) && !m.hiddenRows.contains(0));
    EXPECT_TRUE(m.hiddenRows.contains(1) && !m.filteredRows.contains(1));
}

// Sizes outside the range are brought to its nearest end: 1e9cm becomes 16000 and -5pt becomes 0.
// The nested table must not become a sheet, its 9 must not reach the outer sheet, and the cell
// after it must still land in column 1. The reader therefore has to return to its place in the
// outer row when the inner table ends.
TEST(ODSReaderTables, SizesFromFilesAreBoundedAndNestedTablesIgnored) {
    const auto r = loadTables(
        "<table:table table:name=\"T\"><table:table-column table:style-name=\"w\"/><table:table-row "
        "table:style-name=\"h\"><table:table-cell office:value-type=\"string\"><text:p>out</text:p><table:table "
        "table:name=\"inner\"><table:table-row><table:table-cell office:value-type=\"float\" office:value=\"9\"/>"
        "</table:table-row></table:table></table:table-cell><table:table-cell office:value-type=\"float\" "
        "office:value=\"2\"/></table:table-row></table:table>",
        "<style:style style:name=\"w\" style:family=\"table-column\"><style:table-column-properties "
        "style:column-width=\"1e9cm\"/></style:style><style:style style:name=\"h\" style:family=\"table-row\">"
        "<style:table-row-properties style:row-height=\"-5pt\"/></style:style>");
    ASSERT_EQ(r.workbook->sheets.size(), 1u);
    const auto& s = first(r);
    EXPECT_EQ(s.meta().colWidths.at(0), 16000);
    EXPECT_EQ(s.meta().rowHeights.at(0), 0);
    EXPECT_EQ(s.value(0, 0), Value::text("out"));
    EXPECT_EQ(s.value(0, 1), Value::num(2));
}

// The reader keeps one list of what it carries: any other element or attribute of the content is reported
// as lost by its kind (and the sheet it was met in), so that no new kind of content is dropped unnoticed.
TEST(ODSReaderContent, WhatTheReaderDoesNotCarryIsReportedByKind) {
    // Opens a row and a cell holding the number 1, and "rest" closes the cell, the row and the
    // table. A case puts its unusual content before the row or between the two pieces, so the
    // cell's value shows whether reading went on correctly around it.
    const std::string cell = "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"1\">";
    const std::string rest = "</table:table-cell></table:table-row></table:table>";
    const struct {
        std::string tables, styles;
        const char* feature;
        // Part of the detail is enough, so the wording around it can change. The curly quotes
        // belong to the message, which quotes the element or attribute as the file writes it.
        const char* detail;  // a part of the detail
        // True when the issue must name a place in sheet "T". Settings, pivot tables and table
        // styles belong to the document or are reported for it as a whole, and their issues have
        // no location.
        bool inSheet;
    } cases[] = {
        {"<table:table table:name=\"T\"><table:frob/>" + cell + rest, "", "Other content", "\u201Ctable:frob\u201D elements", true},
        {"<table:table table:name=\"T\">" + std::string("<table:table-row><table:table-cell table:protect=\"true\">") + rest, "",
         "Cells", "\u201Ctable:protect\u201D (\u201Ctrue\u201D)", true},
        {"<table:table table:name=\"T\">" + cell + "<table:table><table:table-row/></table:table>" + rest, "",
         "Tables in cells", "inside a cell", true},
        {"<table:table table:name=\"T\">" + cell + "<draw:frame><draw:image/></draw:frame>" + rest, "",
         "Charts and images", "Charts", true},
        {"<table:table table:name=\"T\"><table:shapes><draw:frame/></table:shapes>" + cell + rest, "",
         "Charts and images", "Charts", true},
        {"<table:table table:name=\"T\">" + cell + "<text:p><text:a xlink:href=\"https://a.example\">a</text:a>"
         "<text:a xlink:href=\"https://b.example\">b</text:a></text:p>" + rest, "", "Hyperlinks", "first is kept", true},
        {"<table:table table:name=\"T\" table:print=\"false\">" + cell + rest, "", "Sheets", "table:print", true},
        {"<table:calculation-settings table:precision-as-shown=\"true\"/><table:table table:name=\"T\">" + cell + rest,
         "", "Calculation settings", "precision-as-shown", false},
        {"<table:calculation-settings><table:null-date table:date-value=\"1904-01-01\"/></table:calculation-settings>"
         "<table:table table:name=\"T\">" + cell + rest, "", "Date system", "1904-01-01", false},
        {"<table:table table:name=\"T\" table:style-name=\"ta1\">" + cell + rest,
         "<style:style style:name=\"ta1\" style:family=\"table\"><style:table-properties table:display=\"true\" "
         "style:writing-mode=\"rl-tb\"/></style:style>", "Sheet direction", "right to left", false},
        {"<table:data-pilot-tables><table:data-pilot-table/></table:data-pilot-tables><table:table table:name=\"T\">" + cell + rest,
         "", "Pivot tables", "not loaded", false},
        // Notes are plain and show on pointing at their cell.
        {"<table:table table:name=\"T\">" + cell + "<office:annotation office:display=\"true\"><text:p>n</text:p></office:annotation>" + rest,
         "", "Notes", "shown at all times", true},
        {"<table:table table:name=\"T\">" + cell + "<office:annotation><text:p><text:span text:style-name=\"T1\">n</text:span></text:p>"
         "</office:annotation>" + rest, "", "Notes", "bold, italic, colours", true},
    };
    for (const auto& c : cases) {
        const auto r = loadTables(c.tables, c.styles);
        // Finds the first issue of the feature, whatever else was reported. The "Cells" case opens
        // a cell of its own that is protected and has no value, so that cell is expected to be
        // blank, while the others must still read as 1.
        const auto issue = std::find_if(r.issues.begin(), r.issues.end(), [&](const auto& i) { return i.feature == c.feature; });
        ASSERT_NE(issue, r.issues.end()) << c.tables;
        EXPECT_EQ(issue->severity, CompatibilityIssue::Severity::loss) << c.tables;
        EXPECT_NE(issue->detail.find(c.detail), std::string::npos) << issue->detail;
        const std::string at = issue->location.value_or("");
        EXPECT_TRUE(c.inSheet ? at.starts_with("T") : at.empty()) << at;
        // The cells around what is dropped are read.
        EXPECT_EQ(first(r).value(0, 0), c.feature == std::string("Cells") ? Value() : Value::num(1)) << c.tables;
    }
    // What the reader knows gives no issue at all: values, text runs, links with their tooltip, notes,
    // groups, header rows, names, the settings LibreOffice writes into every file.
    const auto known = loadTables(
        "<table:calculation-settings table:automatic-find-labels=\"false\" table:use-regular-expressions=\"false\" "
        "table:use-wildcards=\"true\"><table:null-date table:date-value=\"1899-12-30\"/></table:calculation-settings>"
        "<table:table table:name=\"T\" table:print-ranges=\"T.A1:T.B4\"><table:table-column-group>"
        "<table:table-column table:number-columns-repeated=\"2\"/></table:table-column-group><table:table-header-rows>"
        "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>a<text:s text:c=\"2\"/>b<text:tab/>"
        "<text:a xlink:type=\"simple\" xlink:href=\"https://a.example\" office:title=\"Tip\">c</text:a></text:p>"
        "<office:annotation svg:width=\"2cm\"><dc:creator>Ada</dc:creator><text:p>n</text:p>"
        "</office:annotation></table:table-cell></table:table-row></table:table-header-rows><table:table-row-group "
        "table:display=\"false\"><table:table-row table:visibility=\"collapse\"><table:table-cell/></table:table-row>"
        "</table:table-row-group><table:named-expressions/></table:table><table:named-expressions><table:named-range "
        "table:name=\"Here\" table:cell-range-address=\"$T.$A$1\" table:base-cell-address=\"$T.$A$1\"/>"
        "</table:named-expressions>");
    // Prints each unexpected issue by name instead of comparing a count, so a failure shows at
    // once which element or attribute the reader stopped recognising.
    for (const auto& i : known.issues) ADD_FAILURE() << i.feature << ": " << i.detail;
    const auto& m = first(known).meta();
    EXPECT_EQ(m.hyperlinks.at({0, 0}).tooltip, "Tip");
    // Ranges are given as first row, first column, last row, last column, counted from 0, so A1:B4
    // is (0, 0, 3, 1). The table writes it with the sheet name on both ends, and the range keeps
    // only the cells.
    EXPECT_EQ(m.print.printArea, DiduzCore::RangeRef(0, 0, 3, 1));
    // The header-rows element holds one row, so the rows to repeat on each page begin and end at
    // row 0.
    EXPECT_EQ(m.print.repeatRows->upperBound, 0);
    EXPECT_EQ(m.rowOutline.at(1), 1);
    // The group holds row 1 alone, and its collapsed mark goes on row 2, the row after the group.
    // Row 2 does not appear in the file at all, so the mark must not depend on a row element being
    // there.
    EXPECT_TRUE(m.collapsedRows.contains(2));
    EXPECT_EQ(m.colOutline.at(1), 1);
    // A space element with a count of 2 gives two spaces and a tab element gives one tab. The
    // link's text joins the cell's text, while its address and tooltip go to the hyperlink.
    EXPECT_EQ(first(known).value(0, 0), Value::text("a  b\tc"));
}

// The folders of embedded objects are lost whatever their names (a chart made through LibreOffice's API is
// named by its maker); any part the reader does not know is named.
TEST(ODSReaderPackage, EveryUnknownPartIsALoss) {
    // The embedded object "bar" and its replacement picture are recognised by structure and folder
    // and give a single issue. The thumbnail, the toolbar configuration and manifest.rdf carry
    // nothing of the workbook and are passed over. What remains, extra.bin, is named in its own
    // issue.
    const auto named = load({.content = content("<table:table/>"),
                             .extra = {"bar/content.xml", "ObjectReplacements/bar", "Thumbnails/thumbnail.png",
                                       "Configurations2/toolbar/", "manifest.rdf", "extra.bin"}});
    std::vector<std::string> lost;
    for (const auto& i : named.issues) lost.push_back(i.feature + ": " + i.detail);
    // Comparing the whole list also fixes the number and the order of the issues, so an extra
    // report for one of the harmless parts would fail here.
    EXPECT_EQ(lost, (std::vector<std::string>{
                        "Charts and images: Charts, images and embedded objects of OpenDocument files are not loaded and "
                        "will be dropped on save.",
                        "Other content: The part \u201Cextra.bin\u201D of the package is not loaded and will be dropped on save."}));
}

TEST(ODSReaderCells, ValueTypes) {
    struct Case {
        // This text is pasted into the start tag of a cell and followed by "></table:table-cell>".
        // A case with content therefore closes the start tag itself and leaves the final ">" off
        // its last end tag: error"><text:p>Err:522</text:p is completed by the pasted ">". A new
        // case has to keep to this pattern or the XML will not parse.
        const char* cell;
        // Dates are day numbers counted from 1899-12-30 before 1900, so 1899-12-25 is -5 and
        // 1899-12-29 at 06:00 is -1 + 0.25, or -0.75. From 1900 on they follow the 1900 system, in
        // which 1900-01-01 is 1 and 1900-03-01 is 61, because that system also counts a 29
        // February 1900. The two counts differ by one at 1899-12-31, which is why that day stays
        // text.
        Value expected;
        // The feature that must be reported, or null when the cell must load without any issue.
        const char* issue;
    } cases[] = {
        {"office:value-type=\"float\" office:value=\"1.5\"", Value::num(1.5), nullptr},
        {"office:value-type=\"float\"", Value(), nullptr},
        {"office:value-type=\"float\" office:value=\"1,5\"><text:p>n/a</text:p", Value::text("n/a"),
         "Numbers"},
        {"office:value-type=\"date\" office:date-value=\"2024-02-30\"", Value::text("2024-02-30"), "Dates"},
        {"office:value-type=\"time\" office:time-value=\"PT25H\"", Value::num(25.0 / 24), nullptr},
        {"office:value-type=\"time\" office:time-value=\"P0Y0M0DT12H00M00S\"", Value::num(0.5), nullptr},
        {"office:value-type=\"time\" office:time-value=\"P1M\"><text:p>P1M</text:p", Value(), "Times"},
        {"office:value-type=\"time\" office:time-value=\"-PT12H00M00S\"><text:p>-12:00:00</text:p",
         Value::num(-0.5), "Times"},
        // Days before 1900 are the numbers LibreOffice counts from 1899-12-30 (its time of day under a date
        // format is a time on that day); 1899-12-31, which would be the 1900 system's day 1, stays text.
        {"office:value-type=\"date\" office:date-value=\"1899-12-30T03:00:00\"><text:p>12/30/1899 "
         "03:00</text:p",
         Value::num(0.125), nullptr},
        {"office:value-type=\"date\" office:date-value=\"1899-12-25\"", Value::num(-5), "Dates"},
        {"office:value-type=\"date\" office:date-value=\"1899-12-29T12:00:00\"", Value::num(-0.5), "Dates"},
        {"office:value-type=\"date\" office:date-value=\"1899-12-30\"", Value::num(0), nullptr},
        {"office:value-type=\"date\" office:date-value=\" 1899-12-29 \"", Value::num(-1), "Dates"},
        {"office:value-type=\"date\" office:date-value=\"1899-12-29 06:00\"", Value::num(-0.75), "Dates"},
        {"office:value-type=\"date\" office:date-value=\"1899-12-31\"", Value::text("1899-12-31"), "Dates"},
        {"office:value-type=\"date\" office:date-value=\"1899-12-31T12:00:00\"><text:p>12/31/1899 12:00</text:p",
         Value::text("12/31/1899 12:00"), "Dates"},
        {"office:value-type=\"date\" office:date-value=\"1900-01-01\"", Value::num(1), nullptr},
        {"office:value-type=\"date\" office:date-value=\"1900-01-01T12:00:00\"", Value::num(1.5), nullptr},
        {"office:value-type=\"date\" office:date-value=\"1900-03-01T06:00:00\"", Value::num(61.25), nullptr},
        {"office:value-type=\"date\" office:date-value=\"1899-02-29\"", Value::text("1899-02-29"), "Dates"},
        {"office:value-type=\"boolean\" office:boolean-value=\"1\"", Value::boolean(true), nullptr},
        {"office:value-type=\"boolean\" office:boolean-value=\"TRUE\"", Value::boolean(false), nullptr},
        {"office:value-type=\"string\"", Value::text(""), nullptr},
        {"office:value-type=\"error\"><text:p>Err:522</text:p", Value::error(CellError::circular), nullptr},
        {"office:value-type=\"error\"><text:p>err:522</text:p", Value::error(CellError::value), nullptr},
        {"calcext:value-type=\"error\" office:value-type=\"string\"><text:p>#div/0!</text:p",
         Value::error(CellError::div0), nullptr},
        {"><text:p>a</text:p><text:p>b<text:s text:c=\"2\"/>c<text:tab/></text:p", Value::text("a\nb  c\t"),
         nullptr},
        {"><text:p>x<text:s text:c=\"0\"/>y</text:p", Value::text("x y"), nullptr},
    };
    for (const Case& c : cases) {
        const auto r = loadTables(std::string("<table:table table:name=\"T\"><table:table-row><table:table-cell ") +
                                  c.cell + "></table:table-cell></table:table-row></table:table>");
        const Value v = first(r).value(0, 0);
        EXPECT_EQ(v, c.expected) << c.cell << " gave " << v.description();
        // The messages streamed after an expectation are evaluated only when it fails, so front()
        // is not called on an empty list. A null issue asks for a load with no issues at all,
        // which is stricter than the absence of one feature.
        if (c.issue) EXPECT_TRUE(hasIssue(r, c.issue)) << c.cell;
        else EXPECT_TRUE(r.issues.empty()) << c.cell << ": " << r.issues.front().detail;
        // Only a time read as a blank cell loses something: a value kept as the text the file shows, or a
        // number read where it cannot show as its date, is a warning.
        const bool lost = std::any_of(r.issues.begin(), r.issues.end(),
                                      [](const auto& i) { return i.severity == CompatibilityIssue::Severity::loss; });
        // Ties the severity to the result: an issue is a loss exactly when the cell came out
        // blank. Of the cases above that holds for the duration P1M, which has no fixed length in
        // days. A loss stops saving over the file, so a value that is still there in some form
        // must not raise one.
        EXPECT_EQ(lost, c.issue != nullptr && v.isBlank()) << c.cell;
    }
}

// Following a link to a place in the workbook, and writing it to another format, reads the formula
// language's reference; a link that names no such place keeps its text.
TEST(ODSReaderCells, LinksToPlacesInTheDocumentTakeTheModelsReferences) {
    // The pairs are the address in the file and the target kept by the workbook. In
    // "#$Sheet2.$A$1:.$C$4" the sheet loses its "$", the dot becomes "!" and the cells keep
    // theirs. A fragment is converted only when all of it is a reference: "#Sheet2.A1:B" has an
    // incomplete second end and stays, and a web address is left alone although it ends in ".A1".
    // The first column is XML text, so apostrophes are written as entities.
    const std::pair<std::string, std::string> cases[] = {
        {"#Sheet2.B3", "#Sheet2!B3"},
        {"#&apos;Other Sheet&apos;.B2", "#'Other Sheet'!B2"},
        {"#$Sheet2.$A$1:.$C$4", "#Sheet2!$A$1:$C$4"},
        {"#.A1", "#A1"},
        {"#Sheet2!B3", "#Sheet2!B3"},
        {"#Totals", "#Totals"},
        {"#chapter.one", "#chapter.one"},
        {"#Sheet2.A1:B", "#Sheet2.A1:B"},
        {"https://a.example/page#part.A1", "https://a.example/page#part.A1"},
    };
    for (const auto& [href, target] : cases) {
        const auto r = loadTables("<table:table table:name=\"T\"><table:table-row><table:table-cell office:value-type=\"string\">"
                                  "<text:p><text:a xlink:href=\"" + href + "\">go</text:a></text:p></table:table-cell>"
                                  "</table:table-row></table:table>");
        EXPECT_EQ(first(r).meta().hyperlinks.at({0, 0}).target, target) << href;
    }
}

TEST(ODSReaderCells, DatesGetADateFormat) {
    const auto r = loadTables(
        "<table:table table:name=\"T\"><table:table-row><table:table-cell office:value-type=\"date\" "
        "office:date-value=\"2024-05-01T10:00:00\"/><table:table-cell office:value-type=\"time\" "
        "office:time-value=\"PT12H\"/></table:table-row></table:table>");
    const auto& s = first(r);
    // 2024-05-01 is day 45,413 of the 1900 system, and ten o'clock adds 10/24. The comparison
    // allows a small difference because that fraction has no exact binary form.
    EXPECT_NEAR(s.value(0, 0).asNumber(), 45413 + 10.0 / 24, 1e-9);
    // The cells have no style in the file, and without a date format they would show as bare
    // numbers. The reader supplies one that fits the value type: date with time here, and time
    // alone for the second cell. A cell holds an index into the workbook's table of styles, so the
    // format is looked up there.
    EXPECT_EQ(r.workbook->styles[s.cell(0, 0)->style].numberFormat, "yyyy-mm-dd hh:mm:ss");
    EXPECT_EQ(r.workbook->styles[s.cell(0, 1)->style].numberFormat, "hh:mm:ss");
}

TEST(ODSReaderCells, CommentsLinksAndMerges) {
    const auto r = loadTables(
        "<table:table table:name=\"T\"><table:table-row><table:table-cell office:value-type=\"string\" "
        "table:number-columns-spanned=\"2\" table:number-rows-spanned=\"3\"><office:annotation><dc:creator>Ada</dc:creator>"
        "<dc:date>2024-03-01T10:20:30.123456</dc:date><text:p>one</text:p><text:p>two</text:p></office:annotation>"
        "<text:p><text:a xlink:href=\"https://a.example\">go</text:a><text:a xlink:href=\"https://b.example\">x</text:a>"
        "</text:p></table:table-cell><table:covered-table-cell table:number-columns-spanned=\"5\"/>"
        "<table:table-cell table:number-columns-repeated=\"16380\"/><table:table-cell "
        "table:number-columns-spanned=\"3\" office:value-type=\"float\" office:value=\"1\"/></table:table-row></table:table>");
    const auto& m = first(r).meta();
    ASSERT_EQ(m.merges.size(), 2u);
    // Three rows by two columns from A1. The covered cell in column 1 claims a span of 5, which
    // must not create a merge of its own.
    EXPECT_EQ(m.merges[0], DiduzCore::RangeRef(0, 0, 2, 1));
    // The covered cell is column 1 and the 16,380 blanks are columns 2 to 16381, so the last cell
    // stands in column 16382. Its span of three would end at 16384 and is cut at the last column,
    // 16383.
    EXPECT_EQ(m.merges[1], DiduzCore::RangeRef(0, 16382, 0, 16383));
    const auto& comment = m.comments.at({0, 0});
    EXPECT_EQ(comment.author, "Ada");
    EXPECT_EQ(comment.text, "one\ntwo");
    ASSERT_TRUE(comment.date);
    EXPECT_EQ(*comment.date, 730981230.0);  // 2024-03-01T10:20:30Z, fraction dropped
    // A cell has one hyperlink, so the first of the two is kept, while the text of both remains in
    // the value.
    EXPECT_EQ(m.hyperlinks.at({0, 0}).target, "https://a.example");
    EXPECT_EQ(first(r).value(0, 0), Value::text("gox"));

    // Dates beyond the clock's span (about 1678 to 2262) keep their date.
    for (const auto& [text, seconds] : {std::pair{"2300-01-01T00:00:00", 9435484800.0}, std::pair{"1601-01-01T00:00:00Z", -12622780800.0}}) {
        // The seconds count from 2001-01-01 UTC. The year 2300 is 109,207 days later, and 1601 is
        // 146,097 days earlier, exactly 400 Gregorian years. One text ends in "Z" and the other
        // does not, and both are read as UTC. A clock counting 64-bit nanoseconds would overflow
        // on these dates, so the arithmetic must be done in whole seconds or in floating point.
        const auto late = loadTables("<table:table table:name=\"T\"><table:table-row><table:table-cell><office:annotation>"
                                     "<dc:date>" + std::string(text) + "</dc:date><text:p>n</text:p></office:annotation>"
                                     "</table:table-cell></table:table-row></table:table>");
        const auto& note = first(late).meta().comments.at({0, 0});
        ASSERT_TRUE(note.date) << text;
        EXPECT_EQ(*note.date, seconds) << text;
    }
}

// What the grid cannot hold is a loss, so that saving over the file is refused; repeats of nothing are not.
TEST(ODSReaderTables, ContentCutOffAtTheGridsEdgeIsALoss) {
    // The grid's last row index is 1,048,575 and its last column index 16,383. After 1,048,570
    // blank rows six rows of the huge repeat still fit and the rest is cut, which is a loss. A
    // value after 1,048,575 blank rows sits on the last row and fits. Blank cells running past the
    // edge carry nothing, so two billion of them in both directions raise no issue.
    const std::string value = "<table:table-cell office:value-type=\"float\" office:value=\"1\"/>";
    const struct {
        std::string rows;
        const char* feature;  // the loss, or nothing
    } cases[] = {
        {"<table:table-row table:number-rows-repeated=\"1048570\"><table:table-cell/></table:table-row>"
         "<table:table-row table:number-rows-repeated=\"2000000000\">" + value + "</table:table-row>",
         "Cells"},
        {"<table:table-row table:number-rows-repeated=\"1048576\"><table:table-cell/></table:table-row>"
         "<table:table-row>" + value + "</table:table-row>",
         "Cells"},
        {"<table:table-row><table:table-cell table:number-columns-repeated=\"16383\"/>"
         "<table:table-cell table:number-columns-repeated=\"2\" office:value-type=\"float\" office:value=\"1\"/>"
         "</table:table-row>",
         "Cells"},
        {"<table:table-row><table:table-cell table:number-columns-repeated=\"16383\"/>"
         "<table:table-cell table:number-columns-spanned=\"3\"/></table:table-row>",
         "Merged cells"},
        {"<table:table-row table:number-rows-repeated=\"2000000000\"><table:table-cell "
         "table:number-columns-repeated=\"2000000000\"/></table:table-row>",
         nullptr},
        {"<table:table-row table:number-rows-repeated=\"1048575\"><table:table-cell/></table:table-row>"
         "<table:table-row>" + value + "</table:table-row>",
         nullptr},
    };
    for (const auto& c : cases) {
        const auto r = loadTables("<table:table table:name=\"T\">" + c.rows + "</table:table>");
        const bool lost = std::any_of(r.issues.begin(), r.issues.end(), [](const auto& i) {
            return i.severity == CompatibilityIssue::Severity::loss;
        });
        // Checked against the severity of any issue, so the harmless cases must be free of losses
        // altogether and not just of the named feature.
        EXPECT_EQ(lost, c.feature != nullptr) << c.rows;
        if (c.feature) {
            EXPECT_TRUE(hasIssue(r, c.feature)) << c.rows;
        }
    }
}

// A repeat count that is no positive number is read as 1 with a note; one too large to read runs past the
// grid's edge, which loses the content it repeats.
TEST(ODSReaderTables, RepeatCountsThatAreNoPositiveNumber) {
    // A count of -3, 0 or "x" is treated as a single occurrence, so the value is kept, and a note
    // is given. The twenty-digit count overflows a 64-bit integer, yet it is clearly a large
    // number. It must fill the grid to its edge and lose the rest, not fall back to 1 and hide
    // that content is missing.
    const std::string value = "<table:table-cell office:value-type=\"float\" office:value=\"1\"/>";
    const struct {
        std::string rows;
        bool note;
        bool lost;
        // Zero in the cases that leave it out. The overflowing case starts its value after
        // 1,048,570 blank rows, so its first value is on that row index.
        std::int64_t row = 0;  // of the first value
    } cases[] = {
        {"<table:table-row table:number-rows-repeated=\"-3\">" + value + "</table:table-row>", true, false},
        {"<table:table-row table:number-rows-repeated=\"0\">" + value + "</table:table-row>", true, false},
        {"<table:table-row><table:table-cell table:number-columns-repeated=\"x\" office:value-type=\"float\" "
         "office:value=\"1\"/></table:table-row>",
         true, false},
        {"<table:table-row table:number-rows-repeated=\"1048570\"><table:table-cell/></table:table-row>"
         "<table:table-row table:number-rows-repeated=\"99999999999999999999\">" + value + "</table:table-row>",
         false, true, 1048570},
        {"<table:table-row table:number-rows-repeated=\"2\">" + value + "</table:table-row>", false, false},
    };
    for (const auto& c : cases) {
        const auto r = loadTables("<table:table table:name=\"T\">" + c.rows + "</table:table>");
        // The note is found by its wording and the loss by severity and feature, because the two
        // must stay distinct: a bad count that is read as 1 loses none of the cell's content.
        const bool noted = std::any_of(r.issues.begin(), r.issues.end(), [](const auto& i) {
            return i.detail.find("is not a positive number") != std::string::npos;
        });
        const bool lost = std::any_of(r.issues.begin(), r.issues.end(), [](const auto& i) {
            return i.severity == CompatibilityIssue::Severity::loss && i.feature == "Cells";
        });
        EXPECT_EQ(noted, c.note) << c.rows;
        EXPECT_EQ(lost, c.lost) << c.rows;
        EXPECT_EQ(first(r).value(c.row, 0).asNumber(), 1) << c.rows;
    }
}

// Producers intersect a plain formula's ranges where one value is taken; a matrix formula takes them whole.
// Statistical functions come in the model's names.
TEST(ODSReaderFormulas, PlainFormulasIntersectAndLegacyNamesRead) {
    const auto r = loadTables(
        "<table:table table:name=\"T\"><table:table-row>"
        "<table:table-cell table:formula=\"of:=[.C1:.C3]*2\" office:value-type=\"float\" office:value=\"2\"/>"
        "<table:table-cell table:formula=\"of:=[.C1:.C3]*2\" table:number-matrix-columns-spanned=\"1\" "
        "table:number-matrix-rows-spanned=\"1\" office:value-type=\"float\" office:value=\"2\"/>"
        "<table:table-cell table:formula=\"of:=LEGACY.FDIST(2;5;10)+FDIST(2;5;10)\" office:value-type=\"float\" "
        "office:value=\"1\"/></table:table-row></table:table>");
    const auto& s = first(r);
    // The "@" marks where a plain formula takes a single value of the range C1:C3. The reader adds
    // the mark, since the file's formula has none, and without it the formula would be computed
    // over the whole range and give three results.
    EXPECT_EQ(s.cell(0, 0)->formula->expr().formulaText(), "@C1:C3*2");
    // The text shown to the user leaves the added mark out, so the formula looks as it did in the
    // program that wrote it, while formulaText keeps the difference.
    EXPECT_EQ(DiduzCore::displayText(s.cell(0, 0)->formula->expr()), "C1:C3*2");
    // The same formula entered as a matrix over one cell takes its ranges whole, so no mark is
    // added. The matrix attributes are what tells the two apart.
    EXPECT_EQ(s.cell(0, 1)->formula->expr().formulaText(), "C1:C3*2");
    // The two names swap meaning between the languages: LEGACY.FDIST becomes FDIST, the
    // right-tailed function, and the file's own FDIST becomes F.DIST with TRUE added as the
    // cumulative argument.
    EXPECT_EQ(s.cell(0, 2)->formula->expr().formulaText(), "FDIST(2,5,10)+F.DIST(2,5,10,TRUE)");
}

// A matrix formula fills the area its producer entered it into, one cell included, as LibreOffice shows it;
// in this program's own files the area is where a dynamic array spilled, and it spills again.
TEST(ODSReaderFormulas, MatrixFormulasFillTheirAreaUnlessThisProgramWroteThem) {
    // Three cells in one row: a matrix formula over one cell, one over two rows, and a plain
    // formula. The last shows that the flag for filling an area is not set on ordinary formulas.
    const std::string tables =
        "<table:table table:name=\"T\"><table:table-row>"
        "<table:table-cell table:formula=\"of:=[.C1:.C3]*2\" table:number-matrix-columns-spanned=\"1\" "
        "table:number-matrix-rows-spanned=\"1\" office:value-type=\"float\" office:value=\"2\"/>"
        "<table:table-cell table:formula=\"of:=SEQUENCE(3)\" table:number-matrix-columns-spanned=\"1\" "
        "table:number-matrix-rows-spanned=\"2\" office:value-type=\"float\" office:value=\"1\"/>"
        "<table:table-cell table:formula=\"of:=[.C1]\" office:value-type=\"float\" office:value=\"0\"/>"
        "</table:table-row></table:table>";
    // Builds a meta part that differs only in its generator text, which is how the reader tells
    // which program wrote the file.
    const auto meta = [](const std::string& generator) {
        return "<office:document-meta xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
               "xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\"><office:meta><meta:generator>" +
               generator + "</meta:generator></office:meta></office:document-meta>";
    };
    // An empty producer leaves meta.xml out of the package. A file that does not name its program
    // must be treated as one from another program.
    for (const std::string& producer : {std::string(), meta("LibreOffice/7.4.7.2$Linux_X86_64")}) {
        const auto r = load({.content = content(tables), .meta = producer});
        const auto& a = *first(r).cell(0, 0)->formula;
        const auto& b = *first(r).cell(0, 1)->formula;
        // A matrix of one cell still records its area, the cell itself, and is marked as filling
        // it. Without that, the formula could spread over its neighbours when it is recalculated,
        // which the producer would not show.
        EXPECT_EQ(a.spill, DiduzCore::RangeRef(0, 0, 0, 0)) << producer;
        EXPECT_TRUE(a.fillsArea) << producer;
        EXPECT_EQ(b.spill, DiduzCore::RangeRef(0, 1, 1, 1)) << producer;
        EXPECT_TRUE(b.fillsArea) << producer;
        EXPECT_FALSE(first(r).cell(0, 2)->formula->fillsArea) << producer;
    }
    // With this program's own generator the area is only the extent of the last spill. The
    // one-cell formula has none, and the two-row one keeps its range but is not bound to it, so a
    // recalculation may make the area larger or smaller.
    const auto own = load({.content = content(tables), .meta = meta("Zelk Vedur")});
    EXPECT_FALSE(first(own).cell(0, 0)->formula->spill);
    EXPECT_FALSE(first(own).cell(0, 0)->formula->fillsArea);
    EXPECT_EQ(first(own).cell(0, 1)->formula->spill, DiduzCore::RangeRef(0, 1, 1, 1));
    EXPECT_FALSE(first(own).cell(0, 1)->formula->fillsArea);
}

TEST(ODSReaderFormulas, FormulasArraysAndCopies) {
    const auto r = loadTables(
        "<table:table table:name=\"T\">"
        "<table:table-row><table:table-cell table:formula=\"of:=SUM([.A3:.A4])\" office:value-type=\"float\" "
        "office:value=\"7\"/><table:table-cell table:formula=\"of:=#N/A\" office:value-type=\"string\"/>"
        "<table:table-cell table:formula=\"of:=[.A1]~[.B1]\" office:value-type=\"float\" office:value=\"5\"/>"
        "<table:table-cell table:formula=\"of:=NOSUCHFN(1)\" office:value-type=\"float\" office:value=\"0\"/></table:table-row>"
        "<table:table-row table:number-rows-repeated=\"2\"><table:table-cell table:number-columns-repeated=\"2\" "
        "table:formula=\"of:=[.A1]\" office:value-type=\"float\" office:value=\"7\"/>"
        "<table:table-cell table:formula=\"of:=MUNIT(2)\" table:number-matrix-columns-spanned=\"2\" "
        "table:number-matrix-rows-spanned=\"2\" office:value-type=\"float\" office:value=\"1\"/>"
        "<table:table-cell office:value-type=\"float\" office:value=\"0\"/></table:table-row>"
        "</table:table>");
    const auto& s = first(r);
    ASSERT_TRUE(s.cell(0, 0)->formula);
    EXPECT_EQ(s.cell(0, 0)->formula->expr().formulaText(), "SUM(A3:A4)");
    EXPECT_EQ(s.cell(0, 0)->formula->value, Value::num(7));
    // The cell is typed as a string and has no text, yet its formula is a bare error constant, so
    // the value is the error and not an empty text.
    EXPECT_EQ(s.cell(0, 1)->value, Value::error(CellError::na));
    // The "~" operator has no counterpart in the canonical syntax, so the formula is dropped and
    // its stored result, 5, stays as a plain value. The cell is then listed by its address, so the
    // loss can be traced to it.
    EXPECT_FALSE(s.cell(0, 2)->formula);
    EXPECT_EQ(s.cell(0, 2)->value, Value::num(5));
    EXPECT_EQ(r.unreadableFormulaCells, std::vector<std::string>{"T!C1"});
    // NOSUCHFN can be parsed but is not a known function, so it is reported under a feature of its
    // own and not as an unreadable formula.
    EXPECT_TRUE(hasIssue(r, "Functions"));
    // Copies shift their references: B2 refers to B1, A3 to A2, B3 to B2.
    EXPECT_EQ(s.cell(1, 1)->formula->expr().formulaText(), "B1");
    // The formula [.A1] is written once for the cell A2 and covers two columns and two rows
    // through the repeat counts. It refers to the cell above, so the copy in A3 must refer to A2.
    // Storing the same text in each copy would give wrong results without any message.
    EXPECT_EQ(s.cell(2, 0)->formula->expr().formulaText(), "A2");
    EXPECT_EQ(s.cell(2, 1)->formula->expr().formulaText(), "B2");
    // The matrix starts in C2 and covers two rows and two columns, so its area is C2:D3, or (1, 2,
    // 2, 3). The cell D2, which has its own stored 0 in the file, becomes part of the area and
    // must not be kept as an independent value.
    ASSERT_TRUE(s.cell(1, 2)->formula->spill);
    EXPECT_EQ(*s.cell(1, 2)->formula->spill, DiduzCore::RangeRef(1, 2, 2, 3));
    EXPECT_TRUE(s.cell(1, 3)->isSpill);
}

TEST(ODSReaderFormulas, NamedRangesAndExpressions) {
    const auto r = loadTables(
        "<table:table table:name=\"T\"><table:named-expressions><table:named-range table:name=\"Local\" "
        "table:cell-range-address=\"$T.$A$1\"/></table:named-expressions><table:table-row><table:table-cell/>"
        "</table:table-row></table:table><table:named-expressions><table:named-range table:name=\"Box\" "
        "table:cell-range-address=\"$T.$A$1:.$B$5\"/><table:named-expression table:name=\"Twice\" "
        "table:expression=\"[.A1]*2\"/><table:named-range table:name=\"A1\" table:cell-range-address=\"$T.$A$1\"/>"
        "</table:named-expressions>");
    const auto& wb = *r.workbook;
    EXPECT_EQ(wb.definedName("Box")->formula, "T!$A$1:$B$5");
    // A named expression may come without the "of:=" prefix that cell formulas have, and is still
    // converted.
    EXPECT_EQ(wb.definedName("Twice")->formula, "A1*2");
    // A name defined inside a table belongs to that sheet and is looked up with the sheet's id.
    // The names after the tables belong to the whole workbook.
    EXPECT_EQ(wb.definedName("Local", first(r).id())->scopeSheetID, first(r).id());
    // "A1" would be read as a cell wherever it was used in a formula, so the name is not taken
    // over, and an issue says so.
    EXPECT_FALSE(wb.definedName("A1"));
    EXPECT_TRUE(hasIssue(r, "Defined names"));
}

// What the data styles of other programs show, as codes: decimals given by their minimum alone, scaling,
// elapsed minutes and the digits of fractions (as LibreOffice and Gnumeric write them).
TEST(ODSReaderStyles, DataStylesShowWhatTheirProducersShow) {
    // A display factor becomes one trailing comma for each factor of 1,000: 1,000,000 gives
    // "0.0,," and 1,000 gives "0.0,". A time that is not truncated on overflow puts its first unit
    // in brackets, so minutes and seconds become "[mm]:ss", and hours with a long style become
    // "[hh]". A decimal place that may be left out is "#", and one replaced by a space is "?".
    struct Case {
        const char* style;
        const char* code;
        // True where the format code cannot say what the style does. A factor of 100 is no power
        // of 1,000, so the number is shown unscaled, and a quarter has no code, so it disappears
        // from the text. Both must be reported.
        bool lost;
    } cases[] = {
        {"<number:currency-style style:name=\"N1\"><number:currency-symbol>$</number:currency-symbol><number:number "
         "number:min-decimal-places=\"2\" number:min-integer-digits=\"1\" number:grouping=\"true\"/></number:currency-style>",
         "$#,##0.00", false},
        {"<number:number-style style:name=\"N1\"><number:number number:decimal-places=\"3\" "
         "number:min-decimal-places=\"1\" number:min-integer-digits=\"1\"/></number:number-style>", "0.0##", false},
        {"<number:number-style style:name=\"N1\"><number:number number:decimal-places=\"1\" number:min-decimal-places=\"1\" "
         "number:min-integer-digits=\"1\" number:display-factor=\"1000000\"/><number:text>M</number:text></number:number-style>",
         "0.0,,\"M\"", false},
        {"<number:number-style style:name=\"N1\"><number:number number:decimal-places=\"1\" number:min-integer-digits=\"1\" "
         "number:grouping=\"true\" number:display-factor=\"1000\"/><number:text>k</number:text></number:number-style>",
         "#,##0.0,\"k\"", false},
        {"<number:number-style style:name=\"N1\"><number:number number:decimal-places=\"0\" number:min-integer-digits=\"1\" "
         "number:display-factor=\"100\"/></number:number-style>", "0", true},
        {"<number:time-style style:name=\"N1\" number:truncate-on-overflow=\"false\"><number:minutes number:style=\"long\"/>"
         "<number:text>:</number:text><number:seconds number:style=\"long\"/></number:time-style>", "[mm]:ss", false},
        {"<number:time-style style:name=\"N1\" number:truncate-on-overflow=\"false\"><number:hours/><number:text>:</number:text>"
         "<number:minutes number:style=\"long\"/></number:time-style>", "[h]:mm", false},
        {"<number:time-style style:name=\"N1\" number:truncate-on-overflow=\"false\"><number:hours number:style=\"long\"/>"
         "<number:text>:</number:text><number:minutes number:style=\"long\"/><number:text>:</number:text>"
         "<number:seconds number:style=\"long\"/></number:time-style>", "[hh]:mm:ss", false},
        {"<number:number-style style:name=\"N1\"><number:fraction number:min-integer-digits=\"0\" "
         "number:min-numerator-digits=\"2\" loext:max-numerator-digits=\"2\" number:min-denominator-digits=\"2\" "
         "number:max-denominator-value=\"99\"/></number:number-style>", "# ?\?/?\?", false},
        {"<number:number-style style:name=\"N1\"><number:fraction number:min-integer-digits=\"0\" "
         "number:min-numerator-digits=\"1\" loext:max-numerator-digits=\"1\" number:denominator-value=\"8\"/>"
         "</number:number-style>", "# ?/8", false},
        {"<number:number-style style:name=\"N1\"><number:fraction number:grouping=\"false\" "
         "number:min-denominator-digits=\"1\" gnm:max-denominator-digits=\"3\" number:min-integer-digits=\"0\" "
         "number:min-numerator-digits=\"1\"/></number:number-style>", "# ?\?0/?\?0", false},
        {"<number:date-style style:name=\"N1\"><number:quarter/><number:text> </number:text><number:year "
         "number:style=\"long\"/></number:date-style>", " yyyy", true},
        // LibreOffice's default currency is a symbol without text: the document's, or the United States'.
        {"<number:currency-style style:name=\"N1\"><number:currency-symbol/><number:number number:decimal-places=\"2\" "
         "number:min-decimal-places=\"2\" number:min-integer-digits=\"1\" number:grouping=\"true\"/></number:currency-style>",
         "$#,##0.00", false},
        {"<style:default-style style:family=\"table-cell\"><style:text-properties fo:language=\"de\" fo:country=\"DE\"/>"
         "</style:default-style><number:currency-style style:name=\"N1\"><number:number number:decimal-places=\"2\" "
         "number:min-decimal-places=\"2\" number:min-integer-digits=\"1\" number:grouping=\"true\"/><number:text> </number:text>"
         "<number:currency-symbol/></number:currency-style>",
         "#,##0.00 [$\u20AC]", false},
        // Texts among the digits (a telephone number), the engineering exponent and a fill.
        {"<number:number-style style:name=\"N1\"><number:text>(</number:text><number:number number:decimal-places=\"0\" "
         "number:min-decimal-places=\"0\" number:min-integer-digits=\"0\"><number:embedded-text number:position=\"7\">) "
         "</number:embedded-text><number:embedded-text number:position=\"4\">-</number:embedded-text></number:number>"
         "</number:number-style>",
         "(#) ###-####", false},
        {"<number:number-style style:name=\"N1\"><number:scientific-number number:decimal-places=\"1\" "
         "number:min-decimal-places=\"1\" number:min-integer-digits=\"1\" number:min-exponent-digits=\"1\" "
         "number:exponent-interval=\"3\" number:forced-exponent-sign=\"true\"/></number:number-style>",
         "##0.0E+0", false},
        {"<number:percentage-style style:name=\"N1\"><number:number number:decimal-places=\"1\" number:min-decimal-places=\"1\" "
         "number:min-integer-digits=\"1\"/><number:text>% up</number:text></number:percentage-style>", "0.0%\" up\"", false},
        {"<number:number-style style:name=\"N1\"><number:number number:decimal-places=\"3\" number:min-decimal-places=\"1\" "
         "number:min-integer-digits=\"1\" number:decimal-replacement=\" \"/></number:number-style>", "0.0??", false},
        {"<number:currency-style style:name=\"N1\"><number:currency-symbol>$</number:currency-symbol><number:fill-character> "
         "</number:fill-character><number:number number:decimal-places=\"0\" number:min-integer-digits=\"1\" "
         "number:grouping=\"true\"/></number:currency-style>",
         "$* #,##0", false},
    };
    // Embedded texts are placed by the number of digits to their right: the "-" at 4 and the ") "
    // at 7 turn seven digits into "(#) ###-####". In the percentage style the text "% up" is
    // split, since the "%" must act as the percent sign while the rest is quoted. An exponent
    // interval of 3 needs three integer places, "##0".
    for (const Case& c : cases) {
        const auto r = loadTables("<table:table table:name=\"T\"><table:table-row><table:table-cell table:style-name=\"ce1\" "
                                  "office:value-type=\"float\" office:value=\"1\"/></table:table-row></table:table>",
                                  std::string(c.style) +
                                      "<style:style style:name=\"ce1\" style:family=\"table-cell\" style:data-style-name=\"N1\"/>");
        EXPECT_EQ(r.workbook->styles[first(r).cell(0, 0)->style].numberFormat, c.code) << c.style;
        EXPECT_EQ(hasIssue(r, "Number formats"), c.lost) << c.style;
    }
}

// LibreOffice writes the default currency as an empty symbol and shows the symbol of the locale: the
// symbol's own, else the data style's, else the document's default language; none at all shows a dollar.
TEST(ODSReaderStyles, AnEmptyCurrencySymbolShowsTheLocalesCurrency) {
    // The document's default language is set through the default cell style, here German in
    // Germany, whose currency is the euro.
    const std::string german = "<style:default-style style:family=\"table-cell\"><style:text-properties "
                               "fo:language=\"de\" fo:country=\"DE\"/></style:default-style>";
    struct Case {
        std::string defaults;
        // The language attributes are pasted straight into a start tag, so each text begins with a
        // space. The nearest one wins: British English on the data style gives a pound although
        // the document is German, and American English on the symbol gives a dollar.
        const char* styleLanguage;
        const char* symbolLanguage;
        const char* code;
    } cases[] = {
        {"", "", "", "-$#,##0"},
        {german, "", "", "-[$\u20AC]#,##0"},
        {german, " number:language=\"en\" number:country=\"GB\"", "", "-[$\u00A3]#,##0"},
        {german, "", " number:language=\"en\" number:country=\"US\"", "-$#,##0"},
    };
    for (const Case& c : cases) {
        // The minus sign is a literal text of the style, so it stands before the symbol in the
        // expected code. The data style and the cell style that uses it must be defined together,
        // since the cell refers only to the latter.
        const std::string style = c.defaults + "<number:currency-style style:name=\"N1\"" + c.styleLanguage +
                                  "><number:text>-</number:text><number:currency-symbol" + c.symbolLanguage +
                                  "/><number:number number:decimal-places=\"0\" number:min-integer-digits=\"1\" "
                                  "number:grouping=\"true\"/></number:currency-style>"
                                  "<style:style style:name=\"ce1\" style:family=\"table-cell\" style:data-style-name=\"N1\"/>";
        const auto r = loadTables("<table:table table:name=\"T\"><table:table-row><table:table-cell table:style-name=\"ce1\" "
                                  "office:value-type=\"currency\" office:value=\"-5\"/></table:table-row></table:table>",
                                  style);
        EXPECT_EQ(r.workbook->styles[first(r).cell(0, 0)->style].numberFormat, c.code) << style;
        EXPECT_FALSE(hasIssue(r, "Number formats")) << style;
    }
}

TEST(ODSReaderStyles, InheritanceBordersAndDataStyles) {
    // Style C takes from P what it does not set itself. N1 is a data style with a condition:
    // values from 0 up use N1P0, and N1 itself serves the negative numbers with its literal minus
    // sign. X and Y name each other as parents, so following the parents must stop at a style
    // already seen.
    const std::string styles =
        "<number:number-style style:name=\"N1P0\"><number:number number:decimal-places=\"2\" "
        "number:min-integer-digits=\"1\"/></number:number-style><number:number-style style:name=\"N1\">"
        "<number:text>-</number:text><number:number number:decimal-places=\"2\" number:min-integer-digits=\"1\"/>"
        "<style:map style:condition=\"value() &gt;= 0\" style:apply-style-name=\"N1P0\"/></number:number-style>"
        "<style:style style:name=\"P\" style:family=\"table-cell\"><style:table-cell-properties "
        "fo:background-color=\"#ffff00\" fo:border=\"none\" fo:border-left=\"0.74pt solid #000000\" "
        "style:rotation-angle=\"270\"/></style:style>"
        "<style:style style:name=\"C\" style:family=\"table-cell\" style:parent-style-name=\"P\" "
        "style:data-style-name=\"N1\"><style:table-cell-properties fo:background-color=\"transparent\"/>"
        "<style:text-properties fo:font-weight=\"600\"/><style:paragraph-properties fo:margin-left=\"0.353cm\"/>"
        "</style:style><style:style style:name=\"X\" style:family=\"table-cell\" style:parent-style-name=\"Y\"/>"
        "<style:style style:name=\"Y\" style:family=\"table-cell\" style:parent-style-name=\"X\"/>";
    const auto r = loadTables("<table:table table:name=\"T\"><table:table-row><table:table-cell table:style-name=\"C\" "
                              "office:value-type=\"float\" office:value=\"1\"/><table:table-cell table:style-name=\"X\" "
                              "office:value-type=\"float\" office:value=\"1\"/></table:table-row></table:table>",
                              styles);
    const auto& st = r.workbook->styles[first(r).cell(0, 0)->style];
    // The child's "transparent" removes the yellow fill it would inherit. Treating it as not set
    // would let the parent's colour through.
    EXPECT_FALSE(st.fill);
    EXPECT_TRUE(st.bold);
    // 0.353cm is about 10pt, which is one step of indent.
    EXPECT_EQ(st.indent, 1);
    // The file counts the angle from 0 to 360 and the model uses negative angles for text turned
    // downwards, so 270 becomes -90. The angle is inherited from P.
    EXPECT_EQ(st.rotation, -90);
    // P sets its border to "none" for the four sides and then gives the left one a line. The entry
    // for a single side must win over the general one.
    ASSERT_TRUE(st.borders.left);
    EXPECT_EQ(st.borders.left->style, DiduzCore::BorderStyle::thin);
    EXPECT_FALSE(st.borders.right);  // "none" removes the edge
    // The part for values from 0 up comes first in a format code, although the file holds it in a
    // separate style reached through the map.
    EXPECT_EQ(st.numberFormat, "0.00;-0.00");
    EXPECT_EQ(first(r).cell(0, 1)->style, 0);  // a cycle resolves, to the default style
}

// What users set through the cell format dialogue that the workbook has no place for is a loss, once per
// property, when a cell, row or column uses the style; defaults and what LibreOffice and Gnumeric write into
// every file are not.
TEST(ODSReaderStyles, CellStylePropertiesWithoutAPlaceAreALoss) {
    // Wraps attributes into one properties element, so that a case shows just what differs.
    // textProps does the same for the text properties.
    const auto cellProps = [](const std::string& attributes) {
        return "<style:table-cell-properties " + attributes + "/>";
    };
    const auto textProps = [](const std::string& attributes) { return "<style:text-properties " + attributes + "/>"; };
    const struct {
        std::string parent, child;  // the inner markup of the parent style "P" and of its child "C"
        // The null cases matter as much as the others: they list values that programs write by
        // default, such as "none", "auto" or a diagonal line of zero width. Reporting those would
        // mark almost any file as losing something and stop it from being saved in place.
        const char* reported;       // a part of the detail; none: no issue
        // Null in the last case, where the cell names no style: the style then exists in the file,
        // but nothing shown depends on it.
        const char* user = "C";     // the style the cell uses
    } cases[] = {
        // As LibreOffice writes ordinary formats and its "Note" style, and as Gnumeric writes every style.
        {cellProps("fo:background-color=\"#ffffcc\" style:diagonal-bl-tr=\"none\" style:diagonal-tl-br=\"none\" "
                   "fo:border=\"0.74pt solid #808080\""),
         cellProps("style:text-align-source=\"fix\" style:repeat-content=\"false\" fo:wrap-option=\"wrap\" "
                   "style:rotation-angle=\"45\" style:rotation-align=\"bottom\" style:shadow=\"none\"") +
             "<style:paragraph-properties fo:text-align=\"center\" style:writing-mode=\"page\"/>" +
             textProps("style:text-underline-style=\"solid\" style:text-underline-width=\"auto\" "
                       "style:text-underline-color=\"font-color\" style:font-name-asian=\"Noto Sans\" "
                       "style:text-line-through-style=\"solid\" style:text-line-through-type=\"single\""),
         nullptr},
        {"", cellProps("style:diagonal-bl-tr=\"0.000cm none #c7c7c7\" style:diagonal-tl-br=\"0.000cm none #c7c7c7\"") +
                 "<style:paragraph-properties style:writing-mode=\"lr-tb\"/>",
         nullptr},
        {"", cellProps("style:shadow=\"#808080 0.18cm 0.18cm\""), "\u201Cstyle:shadow\u201D of cell styles is not loaded"},
        {"", cellProps("style:diagonal-bl-tr=\"0.74pt solid #000000\""), "\u201Cstyle:diagonal-bl-tr\u201D"},
        {"", cellProps("style:print-content=\"false\""), "\u201Cstyle:print-content\u201D"},
        {"", cellProps("style:cell-protect=\"hidden-and-protected\""), "(\u201Chidden-and-protected\u201D)"},
        {"", cellProps("style:direction=\"ttb\""), "\u201Cstyle:direction\u201D"},
        {"", "<style:paragraph-properties style:writing-mode=\"rl-tb\"/>", "\u201Cstyle:writing-mode\u201D"},
        {"", "<style:table-cell-properties><style:background-image xlink:href=\"Pictures/a.png\"/></style:table-cell-properties>",
         "background images"},
        {"", textProps("style:text-overline-style=\"solid\""), "\u201Cstyle:text-overline-style\u201D"},
        {"", textProps("fo:text-shadow=\"1pt 1pt\""), "\u201Cfo:text-shadow\u201D"},
        {"", textProps("style:text-outline=\"true\""), "\u201Cstyle:text-outline\u201D"},
        {"", textProps("style:font-relief=\"embossed\""), "\u201Cstyle:font-relief\u201D"},
        {"", textProps("style:text-emphasize=\"dot above\""), "\u201Cstyle:text-emphasize\u201D"},
        {"", textProps("style:text-underline-style=\"wave\""), "\u201Cstyle:text-underline-style\u201D"},
        {"", textProps("style:text-line-through-style=\"solid\" style:text-line-through-type=\"double\""),
         "\u201Cstyle:text-line-through-type\u201D"},
        {"", textProps("style:text-line-through-style=\"solid\" style:text-line-through-text=\"X\""),
         "\u201Cstyle:text-line-through-text\u201D"},
        // Inherited unless the child says otherwise; a style no cell uses loses nothing.
        {cellProps("style:shadow=\"#808080 0.18cm 0.18cm\""), "", "\u201Cstyle:shadow\u201D"},
        {cellProps("style:shadow=\"#808080 0.18cm 0.18cm\""), cellProps("style:shadow=\"none\""), nullptr},
        {"", cellProps("style:shadow=\"#808080 0.18cm 0.18cm\""), nullptr, nullptr},
    };
    // P and C are defined in each case and C inherits from P, so a property can be set on either.
    // The child's shadow of "none" cancels the one from its parent, and nothing is reported.
    for (const auto& c : cases) {
        const std::string styles = "<style:style style:name=\"P\" style:family=\"table-cell\">" + c.parent +
                                   "</style:style><style:style style:name=\"C\" style:family=\"table-cell\" "
                                   "style:parent-style-name=\"P\">" + c.child + "</style:style>";
        const std::string use = c.user ? std::string(" table:style-name=\"") + c.user + "\"" : "";
        const auto r = loadTables("<table:table table:name=\"T\"><table:table-row><table:table-cell" + use +
                                      " office:value-type=\"float\" office:value=\"1\"/></table:table-row></table:table>",
                                  styles);
        std::vector<const CompatibilityIssue*> found;
        for (const auto& i : r.issues)
            if (i.feature == "Cell formats") found.push_back(&i);
        // Exactly one issue is expected, which also catches a property reported twice, once for
        // the parent and once for the child. The assertion comes before the use of found[0], which
        // needs an element.
        ASSERT_EQ(found.size(), c.reported ? 1u : 0u) << c.parent << c.child;
        EXPECT_EQ(first(r).cell(0, 0)->value, DiduzCore::Value::num(1));
        if (!c.reported) continue;
        EXPECT_EQ(found[0]->severity, CompatibilityIssue::Severity::loss);
        EXPECT_NE(found[0]->detail.find(c.reported), std::string::npos) << found[0]->detail;
    }
    // Fill alignment has its place.
    const auto filled = loadTables("<table:table table:name=\"T\"><table:table-row><table:table-cell table:style-name=\"F\" "
                                   "office:value-type=\"string\"><text:p>-</text:p></table:table-cell></table:table-row></table:table>",
                                   "<style:style style:name=\"F\" style:family=\"table-cell\"><style:table-cell-properties "
                                   "style:text-align-source=\"fix\" style:repeat-content=\"true\"/><style:paragraph-properties "
                                   "fo:text-align=\"start\"/></style:style>");
    // Fill alignment is written as repeated content, with an ordinary alignment of "start" beside
    // it. The repeat must take precedence, or the cell would read as left-aligned.
    EXPECT_EQ(filled.workbook->styles[first(filled).cell(0, 0)->style].hAlign, DiduzCore::HAlign::fill);
    EXPECT_TRUE(filled.issues.empty());
}

// Manual page breaks are the row and column styles that begin a new page, as LibreOffice writes them.
TEST(ODSReaderStyles, RowAndColumnStylesThatBeginAPageAreManualBreaks) {
    const std::string styles =
        "<style:style style:name=\"co1\" style:family=\"table-column\"><style:table-column-properties "
        "fo:break-before=\"auto\" style:column-width=\"1in\"/></style:style><style:style style:name=\"co2\" "
        "style:family=\"table-column\"><style:table-column-properties fo:break-before=\"page\" "
        "style:column-width=\"1in\"/></style:style><style:style style:name=\"ro1\" style:family=\"table-row\">"
        "<style:table-row-properties fo:break-before=\"auto\"/></style:style><style:style style:name=\"ro2\" "
        "style:family=\"table-row\"><style:table-row-properties style:row-height=\"0.178in\" fo:break-before=\"page\" "
        "style:use-optimal-row-height=\"true\"/></style:style>";
    const auto r = loadTables(
        "<table:table table:name=\"T\"><table:table-column table:style-name=\"co2\"/><table:table-column "
        "table:style-name=\"co1\" table:number-columns-repeated=\"2\"/><table:table-column table:style-name=\"co2\"/>"
        "<table:table-row table:style-name=\"ro2\"><table:table-cell/></table:table-row>"
        "<table:table-row table:style-name=\"ro1\" table:number-rows-repeated=\"3\"><table:table-cell/></table:table-row>"
        "<table:table-row table:style-name=\"ro2\" table:number-rows-repeated=\"2\"><table:table-cell office:value-type=\"float\" "
        "office:value=\"1\"/></table:table-row></table:table>",
        styles);
    const auto& print = first(r).meta().print;
    // Row 0 uses the breaking style, rows 1 to 3 do not, and rows 4 and 5 do. A repeated row
    // breaks before each of its copies, hence both 4 and 5. The first row and the first column
    // have nothing before them, so their break is not recorded.
    EXPECT_EQ(print.rowBreaks, (std::vector<std::int64_t>{4, 5}));
    EXPECT_EQ(print.colBreaks, (std::vector<std::int64_t>{3}));
    // The styles also set an optimal row height and breaks of "auto", which must pass without an
    // issue.
    EXPECT_TRUE(r.issues.empty());
}

TEST(ODSReaderSettings, ViewSettingsAndProperties) {
    // The entry is tied to its sheet by name, and the active table is given as "b" while the sheet
    // is called "B", so the match must ignore case. This part declares no namespaces, and the
    // reader is expected to accept that.
    const std::string settings =
        "<office:document-settings><config:config-item-map-named config:name=\"Tables\">"
        "<config:config-item-map-entry config:name=\"B\"><config:config-item config:name=\"VerticalSplitMode\">2"
        "</config:config-item><config:config-item config:name=\"VerticalSplitPosition\">3</config:config-item>"
        "<config:config-item config:name=\"HorizontalSplitMode\">2</config:config-item><config:config-item "
        "config:name=\"HorizontalSplitPosition\">16384</config:config-item><config:config-item "
        "config:name=\"ZoomValue\">150</config:config-item><config:config-item config:name=\"ShowGrid\">false"
        "</config:config-item></config:config-item-map-entry></config:config-item-map-named>"
        "<config:config-item config:name=\"ActiveTable\">b</config:config-item></office:document-settings>";
    const std::string meta =
        "<office:document-meta><office:meta><dc:title>T</dc:title><meta:keyword>a</meta:keyword><meta:keyword>b"
        "</meta:keyword><meta:creation-date>2024-03-01T10:20:30</meta:creation-date><dc:date>soon</dc:date>"
        "</office:meta></office:document-meta>";
    const auto r = load({.content = content("<table:table table:name=\"A\"/><table:table table:name=\"B\"/>"),
                         .settings = settings, .meta = meta});
    const auto& m = r.workbook->sheets[1]->meta();
    // The vertical position of 3 becomes three frozen rows. The horizontal position of 16384 would
    // freeze the full width of the grid and leave nothing to scroll, so it is read as no frozen
    // columns.
    EXPECT_EQ(m.frozenRows, 3);
    EXPECT_EQ(m.frozenCols, 0);
    EXPECT_EQ(m.zoom, 1.5);
    EXPECT_FALSE(m.showGridlines);
    EXPECT_EQ(r.workbook->activeSheet, 1);
    EXPECT_EQ(r.workbook->properties.title, "T");
    // Keywords are separate elements in the file and a single text in the model, joined with a
    // comma and a space.
    EXPECT_EQ(r.workbook->properties.keywords, "a, b");
    EXPECT_TRUE(r.workbook->properties.created);
    // The text "soon" is no date, so the property stays unset, and nothing else is affected.
    EXPECT_FALSE(r.workbook->properties.modified);
    // Damaged optional parts fail nothing, but the file is damaged: each is a loss, and it is not saved over.
    const auto damaged = load({.content = content("<table:table table:name=\"A\"/>"), .settings = "<x>", .meta = "<y"});
    EXPECT_EQ(damaged.workbook->properties.title, "");
    ASSERT_EQ(damaged.issues.size(), 2u);
    for (const auto& issue : damaged.issues) {
        EXPECT_EQ(issue.severity, CompatibilityIssue::Severity::loss);
        EXPECT_EQ(issue.feature, "Damaged file");
    }
    // The hazard names both damaged parts, so the message shown before a save can say what would
    // be overwritten.
    EXPECT_EQ(damaged.saveInPlaceHazard, SaveInPlaceHazard::damaged({"meta.xml", "settings.xml"}));
}

// The properties the workbook has no place for are reported; what LibreOffice stamps on every file is not.
TEST(ODSReaderSettings, CustomDocumentPropertiesAreALoss) {
    // Ordinary properties that are written into a file without the user's doing. They are joined
    // to most cases, so that a report on one of them would show up as a second issue.
    const std::string stamps =
        "<meta:generator>LibreOffice/7.4.7.2$Linux_X86_64</meta:generator><dc:creator>Bob</dc:creator>"
        "<meta:editing-cycles>3</meta:editing-cycles><meta:editing-duration>PT2M</meta:editing-duration>"
        "<dc:language>en-GB</dc:language><meta:document-statistic meta:table-count=\"1\" meta:cell-count=\"1\"/>";
    const struct {
        std::string meta;
        // True when a custom property holds something of the user's. AppVersion and DocSecurity
        // are custom properties by form only and must not count.
        bool reported;
    } cases[] = {
        {stamps, false},
        // As LibreOffice keeps what Excel stamps on a file it converts.
        {stamps + "<meta:user-defined meta:name=\"AppVersion\">15.0000</meta:user-defined><meta:user-defined "
                  "meta:name=\"DocSecurity\" meta:value-type=\"float\">0</meta:user-defined>",
         false},
        {stamps + "<meta:user-defined meta:name=\"Client\">Acme</meta:user-defined>", true},
        {"<meta:user-defined meta:name=\"Due\" meta:value-type=\"date\">2027-01-01</meta:user-defined>", true},
    };
    for (const auto& c : cases) {
        const auto r = load({.content = content("<table:table table:name=\"A\"/>"),
                             .meta = "<office:document-meta><office:meta><dc:title>T</dc:title>" + c.meta +
                                     "</office:meta></office:document-meta>"});
        EXPECT_EQ(r.workbook->properties.title, "T");
        // The count covers the whole load and not just this feature, so the harmless stamps must
        // give no issue of any other kind either.
        ASSERT_EQ(r.issues.size(), c.reported ? 1u : 0u) << c.meta;
        if (!c.reported) continue;
        EXPECT_EQ(r.issues[0].severity, CompatibilityIssue::Severity::loss);
        EXPECT_EQ(r.issues[0].feature, "Document properties");
        EXPECT_EQ(r.issues[0].detail, "Custom document properties are not loaded and will be dropped on save.");
    }
}

TEST(ODSReaderSettings, PageSetupAndTabColourOfEachTable) {
    // The settings of a page are reached in three steps: the table's style names a master page,
    // the master page names a page layout, and the layout holds the properties. L1 is landscape
    // with bands, L2 portrait with scaling to a page width, and L3 a size that matches no known
    // paper.
    const std::string styles =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-styles "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\"><office:automatic-styles>"
        "<style:page-layout style:name=\"L1\"><style:page-layout-properties fo:page-width=\"11in\" "
        "fo:page-height=\"8.5in\" style:print-orientation=\"landscape\" fo:margin-top=\"1in\" "
        "fo:margin-bottom=\"1in\" fo:margin-left=\"0.75in\" fo:margin-right=\"0.75in\" style:scale-to=\"80%\" "
        "style:print=\"charts grid headers\" style:table-centering=\"both\"/><style:header-style>"
        "<style:header-footer-properties fo:min-height=\"0.25in\" fo:margin-bottom=\"0.25in\"/></style:header-style>"
        "<style:footer-style><style:header-footer-properties fo:min-height=\"1in\"/></style:footer-style>"
        "</style:page-layout>"
        "<style:page-layout style:name=\"L2\"><style:page-layout-properties fo:page-width=\"21cm\" "
        "fo:page-height=\"29.7cm\" style:print-orientation=\"portrait\" style:scale-to-X=\"1\" "
        "style:scale-to-Y=\"0\" fo:margin-left=\"-3cm\"/></style:page-layout>"
        "<style:page-layout style:name=\"L3\"><style:page-layout-properties fo:page-width=\"10cm\" "
        "fo:page-height=\"5cm\" style:scale-to=\"5%\"/></style:page-layout>"
        "</office:automatic-styles><office:master-styles>"
        "<style:master-page style:name=\"M1\" style:page-layout-name=\"L1\"><style:header><text:p>T</text:p>"
        "</style:header><style:footer style:display=\"false\"/></style:master-page>"
        "<style:master-page style:name=\"M2\" style:page-layout-name=\"L2\"/>"
        "<style:master-page style:name=\"M3\" style:page-layout-name=\"L3\"/>"
        "</office:master-styles></office:document-styles>";
    // The tab colour appears under two prefixes, and the reader must look for both. Style ta4
    // names a master page that does not exist, which must leave the default page and not fail the
    // load.
    const std::string tableStyles =
        "<style:style style:name=\"ta1\" style:family=\"table\" style:master-page-name=\"M1\">"
        "<style:table-properties table:display=\"true\" tableooo:tab-color=\"#00ff00\"/></style:style>"
        "<style:style style:name=\"ta2\" style:family=\"table\" style:master-page-name=\"M2\">"
        "<style:table-properties table:tab-color=\"red\"/></style:style>"
        "<style:style style:name=\"ta3\" style:family=\"table\" style:master-page-name=\"M3\"/>"
        "<style:style style:name=\"ta4\" style:family=\"table\" style:master-page-name=\"Missing\"/>";
    const auto r = load({.content = content("<table:table table:name=\"A\" table:style-name=\"ta1\"/>"
                                            "<table:table table:name=\"B\" table:style-name=\"ta2\"/>"
                                            "<table:table table:name=\"C\" table:style-name=\"ta3\"/>"
                                            "<table:table table:name=\"D\" table:style-name=\"ta4\"/>"
                                            "<table:table table:name=\"E\"/>",
                                            tableStyles),
                         .styles = styles});
    const auto& a = r.workbook->sheets[0]->meta().print;
    EXPECT_TRUE(a.landscape);
    EXPECT_EQ(a.paperName, "Letter");
    // The file gives 11in by 8.5in for a landscape page. The model keeps the upright paper, so its
    // width is 8.5 * 72, or 612.
    EXPECT_EQ(a.paperWidthPt, 612);  // the paper stands upright; the orientation turns it
    // The top margin adds up to 72 + 18 + 18 = 108: the page margin of 1in, the header's height of
    // 0.25in and its spacing of 0.25in. In the model the body starts at the top margin and the
    // header at headerMargin, which is the page's own 72.
    EXPECT_EQ(a.marginTop, 108);  // the header shown takes its room between the page margin and the body
    EXPECT_EQ(a.headerMargin, 72);
    // The footer has a height of 1in in the layout but is switched off on the master page, so it
    // adds nothing, and its margin stays at the default.
    EXPECT_EQ(a.marginBottom, 72);  // the footer is not shown
    EXPECT_EQ(a.footerMargin, DiduzCore::PrintSettings().footerMargin);
    EXPECT_EQ(a.marginLeft, 54);
    EXPECT_EQ(a.scalePercent, 80);
    EXPECT_TRUE(a.showGridlines && a.showHeadings && a.centerHorizontally && a.centerVertically);
    EXPECT_EQ(r.workbook->sheets[0]->meta().tabColor, DiduzCore::RGBA::fromHexString("#00ff00"));
    EXPECT_FALSE(r.workbook->sheets[1]->meta().tabColor);  // a colour name is no colour of the format
    const auto& b = r.workbook->sheets[1]->meta().print;
    EXPECT_FALSE(b.landscape);
    EXPECT_EQ(b.paperName, "A4");
    EXPECT_EQ(b.paperHeightPt, 841.89);
    EXPECT_EQ(b.fitToWidth, 1);
    // A scale of 1 in one direction and 0 in the other means one page wide and as many pages tall
    // as needed, so the 0 must be kept as a value and not taken for missing.
    EXPECT_EQ(b.fitToHeight, 0);
    EXPECT_EQ(b.marginLeft, -85.0394);                    // a negative margin is kept; printing bounds it
    const auto& c = r.workbook->sheets[2]->meta().print;  // no paper of that size, a scale below 10 % kept
    // L3 names no orientation, and the page counts as landscape because 10cm is wider than 5cm.
    // The paper falls back to Letter.
    EXPECT_TRUE(c.landscape);
    EXPECT_EQ(c.paperName, "Letter");
    EXPECT_EQ(c.scalePercent, 5);
    // The sheet with the missing master page and the sheet without any style must both equal the
    // default in each field.
    for (std::size_t i : {3u, 4u}) EXPECT_EQ(r.workbook->sheets[i]->meta().print, DiduzCore::PrintSettings()) << i;
}

// LibreOffice writes its default page as a page layout without page properties, whose master page
// shows the sheet name above and "Page" with the page number below in 1 cm bands. That page is the
// default page here too; a page with a setting of its own, a band of another height or bands with other
// texts or fields are read as a page of the file's own.
TEST(ODSReaderSettings, TheWritingApplicationsDefaultPageIsTheDefaultPage) {
    // The backslashes keep the question marks from forming a trigraph with what follows; the XML
    // holds three plain ones. The text inside the field is just what it last showed, so it must
    // not affect the comparison.
    const std::string sheetName = "<text:p><text:sheet-name>?\?\?</text:sheet-name></text:p>";
    const std::string pageNumber = "<text:p>Page <text:page-number>1</text:page-number></text:p>";
    // Builds the styles part of one page. The properties are pasted into the start tag, so they
    // begin with a space; "more" goes after the footer, for bands of other kinds.
    const auto styles = [&](std::string properties, std::string band, std::string header = {},
                            std::string footer = {}, std::string more = {}) {
        // An empty argument stands for the usual band, so a case that wants a band without text
        // has to pass an empty paragraph.
        if (header.empty()) header = sheetName;
        if (footer.empty()) footer = pageNumber;
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-styles "
               "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
               "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
               "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
               "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\"><office:automatic-styles>"
               "<style:page-layout style:name=\"Mpm1\"><style:page-layout-properties style:writing-mode=\"lr-tb\"" +
               properties +
               "/><style:header-style><style:header-footer-properties fo:min-height=\"" + band +
               "\" fo:margin-left=\"0in\" fo:margin-right=\"0in\" fo:margin-bottom=\"0.0984in\"/></style:header-style>"
               "<style:footer-style><style:header-footer-properties fo:min-height=\"0.2953in\" fo:margin-left=\"0in\" "
               "fo:margin-right=\"0in\" fo:margin-top=\"0.0984in\"/></style:footer-style></style:page-layout>"
               "</office:automatic-styles><office:master-styles><style:master-page style:name=\"Default\" "
               "style:page-layout-name=\"Mpm1\"><style:header>" + header +
               "</style:header><style:header-left style:display=\"false\"/><style:footer>" + footer +
               "</style:footer>" + more + "</style:master-page></office:master-styles></office:document-styles>";
    };
    const std::string tableStyle = "<style:style style:name=\"ta1\" style:family=\"table\" style:master-page-name=\"Default\"/>";
    // Gnumeric splits a band into three regions and puts the field in the middle one. Empty
    // regions at the sides and white space between them do not make it a different band.
    const std::string gnumericHeader =
        "<style:region-left><text:p/></style:region-left>\n<style:region-center><text:p><text:sheet-name/></text:p>"
        "</style:region-center>\n<style:region-right><text:p/></style:region-right>";
    const std::string gnumericFooter =
        "<style:region-left><text:p/></style:region-left><style:region-center><text:p><text:span>Page </text:span>"
        "<text:page-number style:num-format=\"1\"/></text:p></style:region-center><style:region-right><text:p/>"
        "</style:region-right>";
    // A page of the file's own is reported by a save to .ods; texts of the bands of its own are reported by
    // reading already, since they are not read.
    const struct {
        std::string properties, band, header, footer, more;
        // The two flags differ for a page with its own size, margin or orientation: it is not the
        // default page, but its settings were read, so loading reports nothing. Texts of its own
        // are not read, so they set both flags' issues. The usual band is 0.2953in, or 0.75cm, and
        // with its spacing of 0.25cm makes up 1cm.
        bool isDefault, ownTexts;
    } cases[] = {
        {"", "0.2953in", {}, {}, {}, true, false},
        {"", "0.75cm", {}, {}, {}, true, false},
        {"", "0.2953in", "\n  <text:p><text:sheet-name>Sheet1</text:sheet-name></text:p>\n", {}, {}, true, false},
        {"", "0.2953in", gnumericHeader, gnumericFooter, {}, true, false},
        {"", "0.2953in", "<text:p/>", "<style:region-center><text:p/></style:region-center>", {}, true, false},
        {"", "2cm", {}, {}, {}, false, false},
        {" fo:margin-left=\"1.1811in\"", "0.2953in", {}, {}, {}, false, false},
        {" style:print-orientation=\"portrait\"", "0.2953in", {}, {}, {}, false, false},
        {"", "0.2953in", "<text:p>Confidential</text:p>", {}, {}, false, true},
        {"", "0.2953in", "<text:p><text:sheet-name>?</text:sheet-name> draft</text:p>", {}, {}, false, true},
        {"", "0.2953in", {}, "<text:p>Page <text:page-number>1</text:page-number> of <text:page-count>9</text:page-count></text:p>", {}, false, true},
        {"", "0.2953in", {}, "<style:region-left><text:p>x</text:p></style:region-left>", {}, false, true},
        {"", "0.2953in", {}, {}, "<style:footer-first><text:p>First</text:p></style:footer-first>", false, true},
    };
    // The preflight below finds the code for a format through this registration, so it has to run
    // first.
    registerFileFormats();
    for (const auto& c : cases) {
        const std::string what = c.properties + c.band + c.header + c.footer + c.more;
        const auto r = load({.content = content("<table:table table:name=\"A\" table:style-name=\"ta1\"/>", tableStyle),
                             .styles = styles(c.properties, c.band, c.header, c.footer, c.more)});
        const auto& print = r.workbook->sheets[0]->meta().print;
        // Compares the complete settings, so a single field read differently from the default
        // makes the page count as the file's own.
        EXPECT_EQ(print == DiduzCore::PrintSettings(), c.isDefault) << what;
        bool pageLoss = false;
        for (const auto& issue : WorkbookWriter::preflight(*r.workbook, FileFormat::ods))
            pageLoss = pageLoss || issue.feature == "Page setup";
        // The save report mentions the page setup exactly when the page is not the default. This
        // keeps a plain file from LibreOffice from being reported as losing settings when it is
        // saved again.
        EXPECT_EQ(pageLoss, !c.isDefault) << what;
        EXPECT_EQ(hasIssue(r, "Page setup"), c.ownTexts) << what;
    }
}

TEST(ODSReaderBudget, ExpansionsAndTextFailBeforeTheyAreHeld) {
    LoadOptions small;
    // 1,000 rows of 100 cells make 100,000 cells from a few bytes of markup. The limit has to be
    // checked against the product before the cells are created, since checking afterwards would
    // already have used the memory.
    small.budget.maxCells = 1000;
    const std::string many = "<table:table table:name=\"T\"><table:table-row table:number-rows-repeated=\"1000\">"
                             "<table:table-cell table:number-columns-repeated=\"100\" office:value-type=\"float\" "
                             "office:value=\"1\"/></table:table-row></table:table>";
    EXPECT_EQ(caught([&] { load({.content = content(many)}, small); }).kind(), DiduzIOError::Kind::limitExceeded);
    LoadOptions text;
    text.budget.maxCellTextBytes = 1000;
    const std::string longText = "<table:table table:name=\"T\"><table:table-row><table:table-cell><text:p>" +
                                 std::string(5000, 'x') + "</text:p></table:table-cell></table:table-row></table:table>";
    EXPECT_EQ(caught([&] { load({.content = content(longText)}, text); }).kind(), DiduzIOError::Kind::limitExceeded);
    // The paragraphs are empty, but they are joined by line breaks: 1,100 of them need 1,099,
    // which is over the limit of 1,000 bytes. The separators must be counted along with the text.
    std::string empties;
    for (int i = 0; i < 1100; ++i) empties += "<text:p/>";
    const std::string manyParagraphs = "<table:table table:name=\"T\"><table:table-row><table:table-cell>" + empties +
                                       "</table:table-cell></table:table-row></table:table>";
    EXPECT_EQ(caught([&] { load({.content = content(manyParagraphs)}, text); }).kind(), DiduzIOError::Kind::limitExceeded);
    // Repeated spaces beyond the limit are cut, with a loss.
    const std::string spaces = "<table:table table:name=\"T\"><table:table-row><table:table-cell><text:p>"
                               "<text:s text:c=\"5000\"/></text:p></table:table-cell></table:table-row></table:table>";
    // The load succeeds here, unlike the ones above: spaces asked for by a count are cut to 1,000
    // and the cut is reported, while real text over the limit fails.
    const auto r = load({.content = content(spaces)}, text);
    EXPECT_EQ(first(r).value(0, 0).textView().size(), 1000u);
    EXPECT_TRUE(hasIssue(r, "Text"));
}

TEST(ODSReaderBudget, ShortenedSpacesNameTheCapThatCutThem) {
    struct Case {
        // The smaller of two caps applies: the budget for the text of one cell, and a fixed
        // 1,048,576 repeated spaces. With the default budget the fixed cap cuts 30,000,000 spaces,
        // and with a budget of 1,000 the budget cuts 5,000.
        std::int64_t maxCellText;
        const char* count;
        std::size_t kept;
        // The cap as the message writes it, with separators between the thousands. It must be the
        // one that did the cutting, or the message would name a limit the user did not meet.
        const char* most;
    };
    const Case cases[] = {
        {LoadBudget{}.maxCellTextBytes, "30000000", 1'048'576, "1,048,576"},  // under the 32 MB cell text limit
        {1000, "5000", 1000, "1,000"},
    };
    for (const auto& c : cases) {
        LoadOptions options;
        options.budget.maxCellTextBytes = c.maxCellText;
        const auto r = load({.content = content(std::string("<table:table table:name=\"T\"><table:table-row>"
                                                            "<table:table-cell><text:p><text:s text:c=\"") +
                                                c.count + "\"/></text:p></table:table-cell></table:table-row>"
                                                          "</table:table>")},
                            options);
        EXPECT_EQ(first(r).value(0, 0).textView().size(), c.kept) << c.count;
        const auto loss = std::ranges::find_if(r.issues, [](const auto& i) { return i.feature == "Text"; });
        ASSERT_NE(loss, r.issues.end());
        // The full sentence is compared, because the number in it is what this test is for.
        EXPECT_EQ(loss->detail, std::string("A run of repeated spaces was shortened: a cell takes at most ") + c.most +
                                     " repeated spaces.");
        EXPECT_EQ(loss->severity, CompatibilityIssue::Severity::loss);
    }
}

TEST(ODSReaderBudget, ProgressStaysBelowTheEndUntilTheLoadIsDone) {
    // 3,000 rows are enough to pass two reporting points, at rows 1,024 and 2,048, beyond the one
    // at row 0. The reader is called directly because the load helper does not take a progress
    // callback.
    std::string rows;
    for (int r = 0; r < 3000; ++r)
        rows += "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"1\" "
                "table:number-columns-repeated=\"40\"/></table:table-row>";
    ZipArchive archive = package({.content = content("<table:table table:name=\"T\">" + rows + "</table:table>")});
    std::vector<double> seen;
    ODSReader::load(archive, {}, static_cast<std::int64_t>(archive.data().size()), [&](double f) { seen.push_back(f); });
    ASSERT_GE(seen.size(), 4u);  // 0.1, rows 0, 1024 and 2048, then 1
    EXPECT_EQ(seen.front(), 0.1);
    EXPECT_EQ(seen.back(), 1.0);
    // The loop leaves out the first value, which has none before it, and the last, which is the
    // 1.0. The values between may repeat but not fall, and they stay at or below 0.99, so that 1.0
    // is seen only at the end.
    for (std::size_t i = 1; i + 1 < seen.size(); ++i) {
        EXPECT_GE(seen[i], seen[i - 1]);
        EXPECT_LE(seen[i], 0.99);
    }
}

TEST(ODSReaderBudget, CancellationStopsTheLoad) {
    LoadOptions options;
    // The flag is shared through a pointer, so a caller can set it while a load is running. Here
    // it is set beforehand, and the load must notice it even for a single empty table.
    options.cancellation = std::make_shared<LoadCancellation>();
    options.cancellation->cancel();
    EXPECT_EQ(caught([&] { load({.content = content("<table:table/>")}, options); }).kind(),
              DiduzIOError::Kind::cancelled);
}

}  // namespace
}  // namespace DiduzIO

namespace DiduzIO {
namespace {

// Damaged content, made by cutting, flipping and splicing a valid part with a fixed seed: every
// variant loads or fails with a DiduzIOError, never with another exception or a crash.
TEST(ODSReaderRobustness, DamagedContentFailsCleanly) {
    // The base brings together what is most sensitive to damage: repeat counts, a merge and a
    // matrix on one cell, a formula, a note, a date, a name, and a style that names itself as its
    // parent. It must be valid itself, so that failures come from the damage.
    const std::string base = content(
        "<table:table table:name=\"T\"><table:table-column table:number-columns-repeated=\"3\"/>"
        "<table:table-row table:number-rows-repeated=\"2\"><table:table-cell table:formula=\"of:=SUM([.A1:.B2])\" "
        "office:value-type=\"float\" office:value=\"3\" table:number-columns-spanned=\"2\" "
        "table:number-matrix-rows-spanned=\"2\"><text:p>a<text:s text:c=\"3\"/></text:p><office:annotation>"
        "<dc:creator>x</dc:creator><text:p>n</text:p></office:annotation></table:table-cell><table:covered-table-cell/>"
        "<table:table-cell office:value-type=\"date\" office:date-value=\"2024-01-01\"/></table:table-row></table:table>"
        "<table:named-expressions><table:named-range table:name=\"N\" table:cell-range-address=\"$T.$A$1\"/>"
        "</table:named-expressions>",
        "<style:style style:name=\"c\" style:family=\"table-cell\" style:parent-style-name=\"c\"><style:text-properties "
        "fo:font-size=\"9pt\"/></style:style><number:date-style style:name=\"d\"><number:year/></number:date-style>");
    // Texts that hit limits or change the structure: counts that overflow, a negative one, a
    // number too large for a double, a character XML forbids, loose markup, and pieces of
    // formulas. They land anywhere, inside an attribute or between elements.
    const char* splices[] = {"99999999999999999999", "-5", "2147483648", "1e400", "&#0;", "\"", "<", "]]>", "of:=[",
                             "P1Y", "#REF!", "'", "1048576"};
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    // A simple generator that lets the 64-bit state wrap, which is well defined for unsigned
    // numbers, and hands out its upper 31 bits. The seed is fixed and the calls have a fixed
    // order, so a variant number from a failure gives the same text again. An added call to next()
    // changes the variants after it.
    auto next = [&] { return state = state * 6364136223846793005ull + 1442695040888963407ull, state >> 33; };
    LoadOptions options;
    // Keeps a spliced repeat count from filling the grid with values: such a variant stops at the
    // limit with a DiduzIOError, and the 600 loads stay quick.
    options.budget.maxCells = 100'000;
    for (int i = 0; i < 600; ++i) {
        std::string text = base;
        const std::size_t at = next() % text.size();
        // The three kinds of damage take turns, 200 variants each. The position is below the
        // length of the text, so the cut, the replaced byte and the insertion are valid for the
        // string.
        switch (i % 3) {
            case 0: text.resize(at); break;
            case 1: text[at] = static_cast<char>(next() & 0xFF); break;
            default: text.insert(at, splices[next() % std::size(splices)]); break;
        }
        try {
            // Loading without an error is a pass as well, since much of the damage leaves readable
            // XML. The DiduzIOError handler must come before the general one, which would
            // otherwise take the expected failures for unexpected ones.
            load({.content = text}, options);
        } catch (const DiduzIOError&) {
        } catch (const std::exception& e) {
            ADD_FAILURE() << "variant " << i << " threw " << e.what();
        }
    }
}

}  // namespace
}  // namespace DiduzIO
