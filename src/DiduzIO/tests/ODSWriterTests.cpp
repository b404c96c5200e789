// The OpenDocument writer: package, tables, cells, styles, data styles and settings, and the round
// trip through the reader.

#include <gtest/gtest.h>

#include <cmath>

#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzIO/ODS/ODFDataStyles.hpp"
#include "DiduzIO/ODS/ODSReader.hpp"
#include "DiduzIO/ODS/ODSWriter.hpp"
#include "DiduzIO/XML/SAX.hpp"
#include "DiduzIO/Zip/ZipArchive.hpp"
#include "IOTestSupport.hpp"

namespace DiduzIO {
namespace {

using DiduzCore::CellError;
using DiduzCore::RangeRef;
using DiduzCore::Value;
using Testing::caught;

// Opens the written bytes as a zip archive again and copies one entry out as text. The string owns
// its characters, so callers may keep it after the archive is gone. Checks made this way look at
// what was really stored in the package, not at what the writer held in memory.
std::string part(const ODSWriter::Output& out, std::string_view name) {
    const auto bytes = ZipArchive(out.data).data(name);
    return std::string(bytes.begin(), bytes.end());
}

// The text between the body's start and its end: the tables and named expressions.
std::string body(const ODSWriter::Output& out) {
    const std::string c = part(out, "content.xml");
    // Twenty is the length of `<office:spreadsheet>`, so the slice begins right after the opening
    // tag. The search matches the tag only when it is written without attributes; change the
    // number together with the text.
    const auto from = c.find("<office:spreadsheet>") + 20;
    return c.substr(from, c.find("</office:spreadsheet>") - from);
}

// Each call builds a fresh workbook, so styles, names and sheet settings of one case cannot reach
// the next. Called without names, it has the single sheet that the expected locations such as
// Sheet1!A3 refer to.
std::shared_ptr<DiduzCore::Workbook> book(std::vector<std::string> names = {"Sheet1"}) {
    return std::make_shared<DiduzCore::Workbook>(names);
}

// The reference points into the workbook and is good only while the workbook lives and keeps that
// sheet. An index past the last sheet throws, because `at` checks its range.
DiduzCore::Sheet& sheet(DiduzCore::Workbook& wb, std::size_t i = 0) {
    return *wb.sheets.at(i);
}

// Builds a formula cell from text without a leading equals sign. Nothing is calculated: the caller
// supplies the result, and it is stored on the formula object while the cell's own value stays
// blank. The given result may therefore differ from what the formula would yield, and some tests
// below use that. Row and column count from zero, so 0, 2 is C1.
void setFormula(DiduzCore::Sheet& s, std::int64_t r, std::int64_t c, const char* canonical, Value cached) {
    auto f = DiduzCore::makeFormula(DiduzCore::FormulaParser::parse(canonical));
    f->value = std::move(cached);
    s.cells().set(r, c, DiduzCore::Cell(Value(), f));
}

// Counts occurrences, overlapping ones too, since the search moves on by one character after a
// hit: "aa" is found twice in "aaa".
std::int64_t count(std::string_view text, std::string_view what) {
    std::int64_t n = 0;
    for (std::size_t p = text.find(what); p != std::string_view::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// Each refusal is checked by its full message, so the wording is part of what is fixed here. All
// three calls must throw before any output is returned.
TEST(ODSWriterPackage, SheetNameRefusals) {
    DiduzCore::Workbook none;
    EXPECT_EQ(caught([&] { ODSWriter::data(none); }).message(), "A workbook needs at least one sheet to be saved as ODS.");
    // Names are compared without regard to case, and the message quotes the later of the two
    // spellings.
    EXPECT_EQ(caught([&] { ODSWriter::data(*book({"Data", "DATA"})); }).message(),
              "Two sheets are named \u201CDATA\u201D; sheet names must be unique.");
    // This list has two problems: a first name of 32 characters, one over the limit of 31, and a
    // repeated "a". The message about the overlong name is the one expected, so the duplicate must
    // not be reported ahead of it.
    EXPECT_EQ(caught([&] { ODSWriter::data(*book({std::string(32, 'x'), "a", "a"})); }).message(),
              "\u201C" + std::string(32, 'x') +
                  "\u201D is not a valid sheet name (1\u201331 characters, none of : \\ / ? * [ ]).");
}

// Saves one workbook and looks into every part of the package: order of the entries, defined
// names, default font, metadata, settings, and whether each XML part parses.
TEST(ODSWriterPackage, EntriesAndParts) {
    auto wb = book({"b", "A"});
    wb->properties.author = "Ada";
    wb->defaultFontSize = 10.5;
    // There are two sheets, so index 7 points at none. The settings are expected to name "b", the
    // first sheet, as the active one.
    wb->activeSheet = 7;
    // The names go in as b, D, a and are expected out as D, a, b. That is byte order, where
    // capitals come before small letters, and not the order of insertion.
    wb->setDefinedName(DiduzCore::DefinedName("b", "1"));
    wb->setDefinedName(DiduzCore::DefinedName("D", "b!A1"));
    wb->setDefinedName(DiduzCore::DefinedName("a", "2"));
    // A name that belongs to one sheet. The list expected below runs from its opening to its
    // closing tag with just the three workbook names, so this one must not appear in it.
    wb->setDefinedName(DiduzCore::DefinedName("local", "3", sheet(*wb).id()));
    const auto out = ODSWriter::data(*wb);
    const ZipArchive zip(out.data);
    std::vector<std::string> names;
    for (const auto& e : zip.entries()) names.push_back(e.name);
    // The whole list is compared, so both the set of entries and their order are fixed.
    // OpenDocument wants `mimetype` as the first entry.
    EXPECT_EQ(names, (std::vector<std::string>{"mimetype", "content.xml", "styles.xml", "meta.xml", "settings.xml",
                                               "META-INF/manifest.xml"}));
    // Method 0 is a stored, uncompressed entry. With `mimetype` first and stored, a program can
    // recognise the file type from the leading bytes without unpacking anything.
    EXPECT_EQ(zip.entries()[0].method, 0);
    EXPECT_EQ(part(out, "mimetype"), "application/vnd.oasis.opendocument.spreadsheet");
    const std::string b = body(out);
    // The names are written as OpenFormula: b!A1 becomes [$b.A1], the sheet fixed with a dollar
    // sign and the cell left relative. A relative cell needs an origin, and for each name that is
    // A1 of the first sheet.
    EXPECT_NE(b.find("<table:named-expressions><table:named-expression table:name=\"D\" table:base-cell-address="
                     "\"$b.$A$1\" table:expression=\"of:=[$b.A1]\"/><table:named-expression table:name=\"a\" "
                     "table:base-cell-address=\"$b.$A$1\" table:expression=\"of:=2\"/><table:named-expression "
                     "table:name=\"b\" table:base-cell-address=\"$b.$A$1\" table:expression=\"of:=1\"/>"
                     "</table:named-expressions>"),
              std::string::npos)
        << b;
    EXPECT_NE(part(out, "styles.xml").find("fo:font-size=\"10.5pt\""), std::string::npos);
    const std::string meta = part(out, "meta.xml");
    EXPECT_NE(meta.find("<meta:generator>Zelk Vedur</meta:generator><meta:initial-creator>Ada</meta:initial-creator>"),
              std::string::npos);
    // No title was set, and an unset property leaves its element out instead of writing an empty
    // one.
    EXPECT_EQ(meta.find("dc:title"), std::string::npos);
    // The pattern ends in "b<", so the value must be exactly "b" and not merely start with it.
    EXPECT_NE(part(out, "settings.xml").find("<config:config-item config:name=\"ActiveTable\" config:type=\"string\">b<"),
              std::string::npos);
    // Every part is well-formed XML.
    for (const char* p : {"content.xml", "styles.xml", "meta.xml", "settings.xml", "META-INF/manifest.xml"}) {
        // No handlers are set: the parse is run just for the error it would throw on malformed
        // markup. The part's name is added to a failure so that the bad one can be told apart.
        ClosureSAX sax;
        EXPECT_NO_THROW(SAX::parse(part(out, p), p, false, sax)) << p;
    }
}

// Calls the settings writer directly, without building a package, since zoom and panes are stored
// in that part alone here.
TEST(ODSWriterPackage, ZoomAndFrozenPanes) {
    // Zoom is a factor in the model and a whole percentage in the file, held between 10 and 400:
    // 0.05 would be 5 and is raised to 10, 1.234 becomes 123, 7 would be 700 and is lowered to
    // 400. NaN has no percentage and falls back to 100.
    struct Case {
        double zoom;
        const char* value;
    } cases[] = {{0.05, "10"}, {1.234, "123"}, {7, "400"}, {NAN, "100"}};
    for (const Case& c : cases) {
        auto wb = book();
        sheet(*wb).meta().zoom = c.zoom;
        // Three frozen rows and no frozen columns: the vertical split is switched on, the
        // horizontal one stays at 0, and the lower pane starts at row 3, the first row below the
        // frozen ones when counting from zero.
        sheet(*wb).meta().frozenRows = 3;
        const std::string s = ODSWriter::settingsXML(*wb);
        EXPECT_NE(s.find(std::string("\"ZoomValue\" config:type=\"int\">") + c.value + "<"), std::string::npos) << c.zoom;
        EXPECT_NE(s.find("\"VerticalSplitMode\" config:type=\"short\">2<"), std::string::npos);
        EXPECT_NE(s.find("\"HorizontalSplitMode\" config:type=\"short\">0<"), std::string::npos);
        EXPECT_NE(s.find("\"PositionBottom\" config:type=\"int\">3<"), std::string::npos);
    }
}

TEST(ODSWriterTables, EmptySheetAndOneValue) {
    // The body is compared as a whole, so any added element or attribute shows up here. An empty
    // sheet still describes the full grid: 1 + 16383 = 16384 columns and 1 + 1048575 = 1048576
    // rows, with the bulk folded into a repeat count.
    EXPECT_EQ(body(ODSWriter::data(*book())),
              "<table:calculation-settings table:case-sensitive=\"false\" table:automatic-find-labels=\"false\" "
              "table:use-regular-expressions=\"false\" table:use-wildcards=\"true\"/>"
              "<table:table table:name=\"Sheet1\" table:style-name=\"ta1\"><table:table-column table:style-name=\"co1\" "
              "table:default-cell-style-name=\"Default\"/><table:table-column table:style-name=\"co1\" "
              "table:number-columns-repeated=\"16383\" table:default-cell-style-name=\"Default\"/>"
              "<table:table-row table:style-name=\"ro1\"><table:table-cell/></table:table-row><table:table-row "
              "table:style-name=\"ro1\" table:number-rows-repeated=\"1048575\"><table:table-cell/></table:table-row>"
              "</table:table>");
    auto wb = book();
    // Row 4, column 2 is C5. The four blank rows above become one row repeated 4 times and the two
    // blank cells before it one cell repeated twice. A wrong repeat count would move the value to
    // another address when read.
    sheet(*wb).cells().set(4, 2, DiduzCore::Cell(Value::num(7)));
    const std::string b = body(ODSWriter::data(*wb));
    EXPECT_NE(b.find("<table:table-row table:style-name=\"ro1\" table:number-rows-repeated=\"4\"><table:table-cell/>"
                     "</table:table-row><table:table-row table:style-name=\"ro1\"><table:table-cell "
                     "table:number-columns-repeated=\"2\"/><table:table-cell office:value-type=\"float\" "
                     "calcext:value-type=\"float\" office:value=\"7\"><text:p>7</text:p></table:table-cell>"),
              std::string::npos)
        << b;
}

// Covers how neighbouring columns are joined, how a merge is laid out over rows and how the two
// kinds of hidden row differ. The sheet is then changed and saved a second time.
TEST(ODSWriterTables, ColumnsRowsAndMerges) {
    auto wb = book();
    // A reference into the sheet, so the change made further down is seen by the second save.
    auto& m = sheet(*wb).meta();
    // Two neighbouring columns of the same width share the style co2 and are written as one column
    // element repeated twice; column A keeps co1.
    m.colWidths = {{1, 30}, {2, 30}};
    m.hiddenRows.insert(3);
    m.filteredRows.insert(4);
    // The corners are first row, first column, last row, last column, so this is A1:C2. The top
    // left cell carries the spans, 3 columns by 2 rows, and the other five places are written as
    // covered cells: two in the first row, three in the second.
    m.merges = {RangeRef(0, 0, 1, 2)};
    sheet(*wb).cells().set(0, 0, DiduzCore::Cell(Value::text("m")));
    std::string b = body(ODSWriter::data(*wb));
    EXPECT_NE(b.find("<table:table-column table:style-name=\"co2\" table:number-columns-repeated=\"2\" "
                     "table:default-cell-style-name=\"Default\"/>"),
              std::string::npos)
        << b;
    EXPECT_NE(b.find("<table:table-cell table:number-columns-spanned=\"3\" table:number-rows-spanned=\"2\" "
                     "office:value-type=\"string\" calcext:value-type=\"string\"><text:p>m</text:p></table:table-cell>"
                     "<table:covered-table-cell/><table:covered-table-cell/></table:table-row><table:table-row "
                     "table:style-name=\"ro1\"><table:covered-table-cell/><table:covered-table-cell/>"
                     "<table:covered-table-cell/></table:table-row>"),
              std::string::npos)
        << b;
    // The row hidden by hand and the one a filter hides, each as LibreOffice marks it.
    EXPECT_NE(b.find("<table:table-row table:style-name=\"ro1\" table:visibility=\"collapse\"><table:table-cell/>"
                     "</table:table-row><table:table-row table:style-name=\"ro1\" table:visibility=\"filter\">"),
              std::string::npos)
        << b;
    // Columns 1 and 2 still share a width, but now just one of them is hidden. They can no longer
    // be one repeated element, or both would be read with the same visibility.
    m.hiddenCols.insert(2);
    b = body(ODSWriter::data(*wb));
    EXPECT_EQ(count(b, "table:number-columns-repeated=\"2\" table:default-cell-style-name"), 0) << b;
}

// A cell a merge hides keeps what it holds, as LibreOffice writes it: its value, its formula, its style and
// its note in the covered cell; read back, it is the same cell and the merge the same merge.
TEST(ODSWriterTables, CellsAMergeHidesKeepTheirContent) {
    auto wb = book();
    auto& s = sheet(*wb);
    DiduzCore::CellStyle italic;
    italic.italic = true;
    const auto id = wb->styles.intern(italic);
    // A1 lies outside the merge and feeds the formula in C1: 1 * 100 gives the 100 passed below as
    // its result.
    s.cells().set(0, 0, DiduzCore::Cell(Value::num(1)));
    s.cells().set(0, 1, DiduzCore::Cell(Value::num(15)));
    setFormula(s, 0, 2, "A1*100", Value::num(100));
    s.cells().set(1, 1, DiduzCore::Cell(Value::text("hidden"), nullptr, id));
    // This note sits on C2, a place in the merge that has no cell of its own, so the writer has to
    // visit it for the note alone.
    s.meta().comments[{1, 2}] = DiduzCore::CellComment("Ann", "under the merge");
    // The merge is B1:C2. B1 stays visible with its 15; C1 with the formula, B2 with the italic
    // text and C2 with the note are the covered ones.
    s.meta().merges = {RangeRef(0, 1, 1, 2)};
    const auto out = ODSWriter::data(*wb);
    const std::string b = body(out);
    EXPECT_NE(b.find("<table:covered-table-cell table:formula=\"of:=[.A1]*100\" office:value-type=\"float\" "
                     "calcext:value-type=\"float\" "
                     "office:value=\"100\"><text:p>100</text:p></table:covered-table-cell>"),
              std::string::npos)
        << b;
    // The style's name is "ce" followed by its number in the workbook's style table, so the
    // expected text is put together from the interned id.
    EXPECT_NE(b.find("<table:covered-table-cell table:style-name=\"ce" + std::to_string(id) +
                     "\" office:value-type=\"string\" calcext:value-type=\"string\"><text:p>hidden</text:p>"
                     "</table:covered-table-cell>"),
              std::string::npos)
        << b;
    const ZipArchive zip(out.data);
    const auto back = ODSReader::load(zip, {}, static_cast<std::int64_t>(out.data.size()));
    const auto& r = *back.workbook->sheets.at(0);
    // Stops the test here if the cell or its formula is missing, since the next lines dereference
    // both.
    ASSERT_TRUE(r.cell(0, 2) && r.cell(0, 2)->formula);
    EXPECT_EQ(r.cell(0, 2)->formula->expr().formulaText(), "A1*100");
    EXPECT_EQ(r.value(0, 2), Value::num(100));
    EXPECT_EQ(r.value(1, 1), Value::text("hidden"));
    // Style numbers belong to the workbook that holds them. The style is looked up in the table of
    // the workbook just read, because the number need not be the one used on writing.
    EXPECT_TRUE(back.workbook->styles[r.cell(1, 1)->style].italic);
    EXPECT_EQ(r.meta().comments.at({1, 2}).text, "under the merge");
    EXPECT_EQ(r.meta().merges, std::vector<RangeRef>{RangeRef(0, 1, 1, 2)});
}

// Twelve widths give the names co1 to co12 in column order, but the styles are written sorted as
// text, which puts co10, co11 and co12 before co2.
TEST(ODSWriterStyles, ColumnStylesAreNamedInOrderAndSortedAsText) {
    auto wb = book();
    for (int c = 0; c < 12; ++c) sheet(*wb).meta().colWidths[c] = 10 + c;
    sheet(*wb).meta().defaultColWidth = 10;  // the same width as column A: no thirteenth style
    const std::string c = part(ODSWriter::data(*wb), "content.xml");
    std::vector<std::string> order;
    for (std::size_t p = c.find("style:family=\"table-column\""); p != std::string::npos;
         p = c.find("style:family=\"table-column\"", p + 1)) {
        // Steps back from the family attribute to the nearest style:name before it, then skips the
        // 12 characters of `style:name="` to reach the name. This relies on the name being written
        // ahead of the family in the same element.
        const std::size_t name = c.rfind("style:name=\"", p) + 12;
        order.push_back(c.substr(name, c.find('"', name) - name));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"co1", "co10", "co11", "co12", "co2", "co3", "co4", "co5", "co6", "co7",
                                               "co8", "co9"}));
    EXPECT_NE(c.find("<style:style style:name=\"co1\" style:family=\"table-column\"><style:table-column-properties "
                     "fo:break-before=\"auto\" style:column-width=\"10pt\"/></style:style>"),
              std::string::npos);
}

// The merge covers the last two rows and columns of the grid. The 1,048,574 rows above must
// collapse into one repeated row, and the size limit of 2000 bytes fails at once if rows are
// written singly.
TEST(ODSWriterTables, AMergeAtTheGridsEndDoesNotWriteEveryRow) {
    auto wb = book();
    sheet(*wb).meta().merges = {RangeRef(1'048'574, 16'382, 1'048'575, 16'383)};
    const std::string b = body(ODSWriter::data(*wb));
    EXPECT_LT(b.size(), 2000u) << b.substr(0, 400);
    EXPECT_NE(b.find("table:number-rows-repeated=\"1048574\""), std::string::npos);
    // The merge has four cells: one is the visible corner, the other three are covered.
    EXPECT_EQ(count(b, "<table:covered-table-cell/>"), 3);
    // These ranges hold 1500 * 1000, 600 * 1000 and 1 * 2 cells. Just one of the three may come
    // back; the check is on how many remain, not on which.
    EXPECT_EQ(ODSWriter::writableMerges({RangeRef(0, 0, 1499, 999), RangeRef(2000, 0, 2599, 999), RangeRef(5000, 0, 5000, 1)})
                  .size(),
              1u);
}

// Shows how the value type is chosen from the value and the number format together. The same cell
// is overwritten for each case, so every save holds one value to look for.
TEST(ODSWriterCells, TypedValues) {
    auto wb = book();
    // Interning returns the style's number in this workbook, which is why the cases below share
    // one workbook instead of building their own.
    auto style = [&](const char* code) {
        DiduzCore::CellStyle s;
        s.numberFormat = code;
        return wb->styles.intern(s);
    };
    const auto pct = style("0%"), date = style("yyyy-mm-dd hh:mm:ss"), time = style("[h]:mm:ss");
    // Examples of the choice: 45000.25 under a date format is 15 March 2023 plus a quarter of a
    // day, so 06:00. 1.5 under [h]:mm:ss is 36 hours. 0.5 under a date format lies before day 1
    // and is written as a plain number. #N/A is written as a formula that yields it, the spill
    // error without a formula, and NaN as #NUM!.
    struct Case {
        Value value;
        std::int32_t style;
        std::string expected;
    } cases[] = {
        {Value::num(0.25), pct, "office:value-type=\"percentage\" calcext:value-type=\"percentage\" office:value=\"0.25\"><text:p>25%<"},
        {Value::num(-0.25), pct, "office:value-type=\"float\" calcext:value-type=\"float\" office:value=\"-0.25\""},
        {Value::num(45000.25), date, "office:date-value=\"2023-03-15T06:00:00\"><text:p>2023-03-15T06:00:00<"},
        {Value::num(0.5), date, "office:value-type=\"float\""},
        {Value::num(1.5), time, "office:time-value=\"PT36H00M00S\""},
        {Value::boolean(true), 0, "office:boolean-value=\"true\"><text:p>TRUE<"},
        {Value::error(CellError::na), 0, "table:formula=\"of:=#N/A\" office:value-type=\"string\" calcext:value-type=\"error\" office:string-value=\"\"><text:p>#N/A<"},
        {Value::error(CellError::spill), 0, "<table:table-cell office:value-type=\"string\" calcext:value-type=\"error\""},
        {Value::num(NAN), 0, "table:formula=\"of:=#NUM!\""},
        {Value::text("a  b"), 0, "<text:p>a <text:s text:c=\"1\"/>b</text:p>"},
    };
    for (const Case& c : cases) {
        sheet(*wb).cells().set(0, 0, DiduzCore::Cell(c.value, nullptr, c.style));
        const std::string b = body(ODSWriter::data(*wb));
        EXPECT_NE(b.find(c.expected), std::string::npos) << c.expected << "\n" << b.substr(0, 600);
    }
}

// One sheet with a spilled formula, a formula that has no OpenFormula text here, a note on a blank
// cell and a link over text with a double space.
TEST(ODSWriterCells, FormulasSpillsCommentsAndLinks) {
    auto wb = book();
    auto& s = sheet(*wb);
    setFormula(s, 0, 0, "SEQUENCE(3,2)", Value::num(1));
    // Set after the formula exists, because the spill range is kept on the formula object. It is
    // A1:B3, three rows by two columns, and becomes the spans of the matrix.
    s.cells().formulaAt(0, 0)->spill = RangeRef(0, 0, 2, 1);
    // D1 lies clear of the spill. The word LAMBDA must not occur in the body at all, so this
    // formula's text is left out.
    setFormula(s, 0, 3, "LAMBDA(x,x)(1)", Value::num(1));
    // The date counts seconds from the start of 2001, so 0 is written as 2001-01-01T00:00:00Z. B6
    // holds no value, and its cell element carries nothing but the note.
    s.meta().comments[{5, 1}] = DiduzCore::CellComment("Ada", "note", true, 0);
    s.cells().set(6, 0, DiduzCore::Cell(Value::text("go  on")));
    s.meta().hyperlinks[{6, 0}] = DiduzCore::Hyperlink("https://x.example/?a&b");
    const std::string b = body(ODSWriter::data(*wb));
    // Commas between arguments become semicolons, and the function takes the COM.MICROSOFT prefix.
    // The formula is followed directly by its spans, columns before rows.
    EXPECT_NE(b.find("table:formula=\"of:=COM.MICROSOFT.SEQUENCE(3;2)\" table:number-matrix-columns-spanned=\"2\" "
                     "table:number-matrix-rows-spanned=\"3\""),
              std::string::npos)
        << b;
    EXPECT_EQ(b.find("LAMBDA"), std::string::npos);
    EXPECT_NE(b.find("<table:table-cell><office:annotation><dc:creator>Ada</dc:creator><dc:date>2001-01-01T00:00:00Z"
                     "</dc:date><text:p>note</text:p></office:annotation></table:table-cell>"),
              std::string::npos)
        << b;
    // The second of the two spaces has to be an element of its own. The link is closed before it
    // and opened again after it, so both halves carry the same address. The ampersand in the
    // address is escaped as &amp;.
    EXPECT_NE(b.find("<text:p><text:a xlink:type=\"simple\" xlink:href=\"https://x.example/?a&amp;b\">go </text:a>"
                     "<text:s text:c=\"1\"/><text:a xlink:type=\"simple\" xlink:href=\"https://x.example/?a&amp;b\">on"
                     "</text:a></text:p>"),
              std::string::npos)
        << b;
}

// Readers intersect the ranges of a plain formula where one value is taken: a formula that means that is
// written plain, one that takes the range whole is a one-cell matrix, and an intersection OpenFormula cannot
// mark is reported. The items of a spilled result are values of its matrix, errors among them.
TEST(ODSWriterCells, FormulasKeepTheirMeaningInOtherReaders) {
    auto wb = book();
    auto& s = sheet(*wb);
    // The results here are set by hand to reach the cases wanted; this one makes the first item of
    // the spill an error.
    setFormula(s, 0, 0, "IFERROR(1/SEQUENCE(2)-1,NA())", Value::error(CellError::na));
    s.cells().formulaAt(0, 0)->spill = RangeRef(0, 0, 1, 0);
    // A2 is the second item of the spill from A1. An ordinary #N/A cell would be written as the
    // formula of:=#N/A; this one must be written as a value, or it would put a formula inside the
    // matrix.
    s.cells().set(1, 0, DiduzCore::Cell(Value::error(CellError::na), nullptr, 0, true));
    // The next two formulas both come out as [.C1:.C3]*2, since the @ sign is not written. What
    // keeps them apart is the matrix: B1 has no spans and B2 is a matrix of one row and one
    // column.
    setFormula(s, 0, 1, "@C1:C3*2", Value::num(2));
    setFormula(s, 1, 1, "C1:C3*2", Value::num(2));
    // Here the @ stands inside SUM, which accepts a whole range, so a plain formula would not show
    // that one value was meant. This is the case that has to end up among the issues.
    setFormula(s, 2, 1, "SUM(@C1:C3)", Value::num(2));
    // The factor 3 sets this formula's text apart from the two above. It is expected as a plain
    // formula with a text type, not as a matrix.
    setFormula(s, 3, 1, "C1:C3*3", Value::error(CellError::spill));  // blocked: no spill range
    const auto out = ODSWriter::data(*wb);
    const std::string b = body(out);
    EXPECT_NE(b.find("table:formula=\"of:=[.C1:.C3]*3\" office:value-type=\"string\""), std::string::npos) << b;
    // Two matrices are expected: the spill from A1 and the single cell B2.
    EXPECT_EQ(count(b, "table:number-matrix-rows-spanned"), 2) << b;
    EXPECT_EQ(count(b, "of:=#N/A"), 0) << b;
    EXPECT_NE(b.find("table:formula=\"of:=[.C1:.C3]*2\" office:value-type"), std::string::npos) << b;
    EXPECT_NE(b.find("table:formula=\"of:=[.C1:.C3]*2\" table:number-matrix-columns-spanned=\"1\" "
                     "table:number-matrix-rows-spanned=\"1\""),
              std::string::npos)
        << b;
    // The issue is found by the "(@)" in its detail and not by its place in the list, so other
    // issues may come before it. The check after it guards the dereference.
    const auto lost = std::find_if(out.issues.begin(), out.issues.end(),
                                   [](const CompatibilityIssue& i) { return i.detail.find("(@)") != std::string::npos; });
    ASSERT_NE(lost, out.issues.end());
    // The location is given as a user sees it: row 2, column 1 counted from zero is B3.
    EXPECT_EQ(lost->location, "Sheet1!B3");
}

// Calls the text writer directly, with and without a link. Readers of OpenDocument collapse runs
// of spaces and drop those at the ends of a paragraph, so such spaces must be written as elements.
TEST(ODSWriterCells, Paragraphs) {
    // Leading spaces all go into an element, a single space between letters stays as it is, and a
    // trailing one becomes an element. A carriage return with its line feed is one paragraph
    // break, and a line feed at the end opens an empty last paragraph. In the last case the space
    // after \x01 also ends the escape; without it the b would be read as another hex digit.
    struct Case {
        const char* text;
        const char* xml;
    } cases[] = {
        {"", "<text:p></text:p>"},
        {"  x", "<text:p><text:s text:c=\"2\"/>x</text:p>"},
        {"x ", "<text:p>x<text:s text:c=\"1\"/></text:p>"},
        {"a\tb", "<text:p>a<text:tab/>b</text:p>"},
        {"a\r\nb", "<text:p>a</text:p><text:p>b</text:p>"},
        {"a\n", "<text:p>a</text:p><text:p></text:p>"},
        {"a<b", "<text:p>a&lt;b</text:p>"},
        {"a\x01 b", "<text:p>a b</text:p>"},
    };
    for (const Case& c : cases) EXPECT_EQ(ODSWriter::paragraphs(c.text, std::nullopt), c.xml) << c.text;
    // The link element is written even around empty text, so the address is not lost.
    EXPECT_EQ(ODSWriter::paragraphs("", std::string("u")), "<text:p><text:a xlink:type=\"simple\" xlink:href=\"u\"></text:a></text:p>");
    // The carriage return is counted by itself. The other two counted characters are U+0001 and
    // U+FFFF, spelled here as its three UTF-8 bytes; XML 1.0 allows neither.
    const auto p = ODSWriter::textProblems("a\r\nb\x01\xEF\xBF\xBF");
    EXPECT_EQ(p.carriageReturns, 1);
    EXPECT_EQ(p.unrepresentable, 2);
}

// One style with many properties set, checked through the parts it is spread over: font face, data
// style, cell style and paragraph properties. The second half looks at the defaults of a workbook
// that sets no font.
TEST(ODSWriterStyles, AutomaticStylesAndFontFaces) {
    auto wb = book();
    DiduzCore::CellStyle st;
    st.fontName = "Times New Roman";
    // The file holds an angle from 0 up to 360, so -45 is written as 360 - 45 = 315.
    st.rotation = -45;
    st.indent = 400;
    st.locked = false;
    // The double border is stored twice: as one total width and as its line, gap and line. 0.018 +
    // 0.026 + 0.018 = 0.062 cm, which is 1.76 pt.
    st.borders.bottom = DiduzCore::BorderEdge{DiduzCore::BorderStyle::double_, DiduzCore::RGBA::hex(0xFF0000)};
    st.numberFormat = "#,##0.00";
    const auto id = wb->styles.intern(st);
    sheet(*wb).cells().set(0, 0, DiduzCore::Cell(Value::num(1), nullptr, id));
    const std::string c = part(ODSWriter::data(*wb), "content.xml");
    const std::string n = std::to_string(id);
    // The family name contains spaces, so inside the attribute it has quotes of its own.
    EXPECT_NE(c.find("<style:font-face style:name=\"Times New Roman\" svg:font-family=\"'Times New Roman'\"/>"), std::string::npos);
    // Data style and cell style carry the same number, N and ce, and the cell style refers to the
    // data style by name. The pattern also fixes that the data style comes directly before the
    // cell style that uses it.
    EXPECT_NE(c.find("<number:number-style style:name=\"N" + n + "\"><number:number number:decimal-places=\"2\" "
                     "number:min-decimal-places=\"2\" number:min-integer-digits=\"1\" number:grouping=\"true\"/>"
                     "</number:number-style><style:style style:name=\"ce" + n + "\" style:family=\"table-cell\" "
                     "style:parent-style-name=\"Default\" style:data-style-name=\"N" + n + "\">"),
              std::string::npos)
        << c;
    EXPECT_NE(c.find("fo:border-bottom=\"1.76pt double-thin #ff0000\" style:border-line-width-bottom=\"0.018cm 0.026cm "
                     "0.018cm\" style:rotation-angle=\"315\" style:cell-protect=\"none\"/>"),
              std::string::npos)
        << c;
    EXPECT_NE(c.find("fo:margin-left=\"2500pt\""), std::string::npos);
    // The workbook's system face is named as the grid draws it: the desktop's sans-serif family, DejaVu
    // Sans in the tests' font configuration.
    const std::string styles = part(ODSWriter::data(*wb), "styles.xml");
    EXPECT_NE(styles.find("<style:font-face style:name=\"DejaVu Sans\" svg:font-family=\"'DejaVu Sans'\"/>"), std::string::npos);
    EXPECT_NE(styles.find("<style:default-style style:family=\"table-cell\"><style:text-properties "
                          "style:font-name=\"DejaVu Sans\" fo:font-size=\"12pt\"/>"),
              std::string::npos)
        << styles;
    EXPECT_EQ(styles.find("Helvetica Neue"), std::string::npos);
}

// Each code is translated under the name N and the whole result is compared, so element order,
// attribute order and left-out attributes all count. A code of several sections gives several
// styles: the earlier sections come first as NP0 and up, and the last one is N itself, holding the
// conditions that lead to the others.
TEST(ODFDataStyleWriting, CodesAndTheirElements) {
    struct Case {
        const char* code;
        // Without a value the code has no OpenDocument form, which differs from an empty string.
        // In the expected text the bound 1.7976931348623157E+308 is the largest finite double, so
        // the condition holds for every finite number and texts are left to the outer style.
        std::optional<std::string> xml;
    } cases[] = {
        {"0.00", "<number:number-style style:name=\"N\"><number:number number:decimal-places=\"2\" number:min-decimal-places=\"2\" number:min-integer-digits=\"1\"/></number:number-style>"},
        {"#,###", "<number:number-style style:name=\"N\"><number:number number:decimal-places=\"0\" number:min-decimal-places=\"0\" number:min-integer-digits=\"0\" number:grouping=\"true\"/></number:number-style>"},
        {"0.0 %", "<number:percentage-style style:name=\"N\"><number:number number:decimal-places=\"1\" number:min-decimal-places=\"1\" number:min-integer-digits=\"1\"/><number:text> %</number:text></number:percentage-style>"},
        {"0.00E+00", "<number:number-style style:name=\"N\"><number:scientific-number number:decimal-places=\"2\" number:min-decimal-places=\"2\" number:min-integer-digits=\"1\" number:min-exponent-digits=\"2\"/></number:number-style>"},
        {"0.00E-00", std::nullopt},
        {"@", "<number:text-style style:name=\"N\"><number:text-content/></number:text-style>"},
        {"@\" x\"", "<number:text-style style:name=\"N\"><number:text-content/><number:text> x</number:text></number:text-style>"},
        {"[$\u20AC-2] #,##0.00", "<number:currency-style style:name=\"N\"><number:currency-symbol>\u20AC</number:currency-symbol><number:text> </number:text><number:number number:decimal-places=\"2\" number:min-decimal-places=\"2\" number:min-integer-digits=\"1\" number:grouping=\"true\"/></number:currency-style>"},
        // Fractions of "?" placeholders as LibreOffice writes its own, those with required digits as Gnumeric does.
        {"# ?/?", "<number:number-style style:name=\"N\"><number:fraction number:min-integer-digits=\"0\" number:min-numerator-digits=\"1\" loext:max-numerator-digits=\"1\" number:min-denominator-digits=\"1\" number:max-denominator-value=\"9\"/></number:number-style>"},
        {"?/8", "<number:number-style style:name=\"N\"><number:fraction number:min-numerator-digits=\"1\" loext:max-numerator-digits=\"1\" number:min-denominator-digits=\"1\" number:denominator-value=\"8\"/></number:number-style>"},
        {"# ??0/??0", "<number:number-style style:name=\"N\"><number:fraction number:min-integer-digits=\"0\" number:min-numerator-digits=\"1\" number:min-denominator-digits=\"1\" gnm:max-denominator-digits=\"3\" number:max-denominator-value=\"999\"/></number:number-style>"},
        {"# ?/?;-# ?/?", std::nullopt},
        {"[mm]:ss", "<number:time-style style:name=\"N\" number:truncate-on-overflow=\"false\"><number:minutes number:style=\"long\"/><number:text>:</number:text><number:seconds number:style=\"long\"/></number:time-style>"},
        {"hh:[mm]", std::nullopt},
        {"0.0,,\"M\"", "<number:number-style style:name=\"N\"><number:number number:decimal-places=\"1\" number:min-decimal-places=\"1\" number:min-integer-digits=\"1\" number:display-factor=\"1000000\"/><number:text>M</number:text></number:number-style>"},
        {"General", std::nullopt},
        {"0.00;[Red]-0.00", "<number:number-style style:name=\"NP0\"><number:number number:decimal-places=\"2\" number:min-decimal-places=\"2\" number:min-integer-digits=\"1\"/></number:number-style>"
                            "<number:number-style style:name=\"N\"><style:text-properties fo:color=\"#ff0000\"/><number:text>-</number:text><number:number number:decimal-places=\"2\" number:min-decimal-places=\"2\" number:min-integer-digits=\"1\"/>"
                            "<style:map style:condition=\"value()&gt;=0\" style:apply-style-name=\"NP0\"/></number:number-style>"},
        {"yyyy-mm-dd;[Red]yyyy", std::nullopt},
        {"yyyy-mm-dd", "<number:date-style style:name=\"N\"><number:year number:style=\"long\"/><number:text>-</number:text><number:month number:style=\"long\"/><number:text>-</number:text><number:day number:style=\"long\"/></number:date-style>"},
        {"[h]:mm:ss", "<number:time-style style:name=\"N\" number:truncate-on-overflow=\"false\"><number:hours/><number:text>:</number:text><number:minutes number:style=\"long\"/><number:text>:</number:text><number:seconds number:style=\"long\"/></number:time-style>"},
        {"[hh]:mm", "<number:time-style style:name=\"N\" number:truncate-on-overflow=\"false\"><number:hours number:style=\"long\"/><number:text>:</number:text><number:minutes number:style=\"long\"/></number:time-style>"},
        {"h:mm a/p", "<number:time-style style:name=\"N\"><number:hours/><number:text>:</number:text><number:minutes number:style=\"long\"/><number:text> </number:text><number:am-pm/></number:time-style>"},
        {"hh:mm:ss.000", "<number:time-style style:name=\"N\"><number:hours number:style=\"long\"/><number:text>:</number:text><number:minutes number:style=\"long\"/><number:text>:</number:text><number:seconds number:style=\"long\" number:decimal-places=\"3\"/></number:time-style>"},
        {"m/d/yy", "<number:date-style style:name=\"N\"><number:month/><number:text>/</number:text><number:day/><number:text>/</number:text><number:year/></number:date-style>"},
        // A locale bracket names the language of the names of months and days; the system's own long
        // date format has no form.
        {"[$-409]yyyy", "<number:date-style style:name=\"N\" number:language=\"en\" number:country=\"US\"><number:year number:style=\"long\"/></number:date-style>"},
        {"[$-F800]dddd, mmmm dd, yyyy", std::nullopt},
        {"mmmmm-yy", std::nullopt},  // the month's initial has no element
        {"[$-409]mmmm d, yyyy;@", "<number:date-style style:name=\"NP0\" number:language=\"en\" number:country=\"US\"><number:month number:style=\"long\" number:textual=\"true\"/><number:text> </number:text><number:day/><number:text>, </number:text><number:year number:style=\"long\"/></number:date-style>"
                                  "<number:text-style style:name=\"N\"><number:text-content/>"
                                  "<style:map style:condition=\"value()&lt;=1.7976931348623157E+308\" style:apply-style-name=\"NP0\"/></number:text-style>"},
        // A section for texts after a date, as Excel writes its date formats: the date style takes every
        // number from the text style.
        {"m/d/yy;@", "<number:date-style style:name=\"NP0\"><number:month/><number:text>/</number:text><number:day/><number:text>/</number:text><number:year/></number:date-style>"
                     "<number:text-style style:name=\"N\"><number:text-content/>"
                     "<style:map style:condition=\"value()&lt;=1.7976931348623157E+308\" style:apply-style-name=\"NP0\"/></number:text-style>"},
        {"0.00;@", "<number:number-style style:name=\"NP0\"><number:number number:decimal-places=\"2\" number:min-decimal-places=\"2\" number:min-integer-digits=\"1\"/></number:number-style>"
                   "<number:text-style style:name=\"N\"><number:text-content/>"
                   "<style:map style:condition=\"value()&lt;=1.7976931348623157E+308\" style:apply-style-name=\"NP0\"/></number:text-style>"},
        {"m/d/yy;0", std::nullopt},
        // General with a colour or a condition is a format of its own.
        {"[Red]General", "<number:number-style style:name=\"N\"><style:text-properties fo:color=\"#ff0000\"/><number:number number:min-integer-digits=\"1\"/></number:number-style>"},
        {"general", std::nullopt},
    };
    // Both sides are optional, so a code that should have no form fails here if any XML comes
    // back, and the other way round. The code is printed because the cases share this one line.
    for (const Case& c : cases) EXPECT_EQ(ODFDataStyleWriter::xml("N", c.code), c.xml) << c.code;
}

// The codes of numbers, currencies and percentages other programs store as data styles of their own: every
// section with its colour and condition, literal text and currency symbols.
TEST(ODFDataStyleWriting, SectionsColoursConditionsAndCurrencies) {
    // The three number elements that recur below: grouped with two decimals, grouped without
    // decimals, and plain without decimals or grouping.
    const std::string two = "<number:number number:decimal-places=\"2\" number:min-decimal-places=\"2\" number:min-integer-digits=\"1\" number:grouping=\"true\"/>";
    const std::string none = "<number:number number:decimal-places=\"0\" number:min-decimal-places=\"0\" number:min-integer-digits=\"1\" number:grouping=\"true\"/>";
    const std::string zero = "<number:number number:decimal-places=\"0\" number:min-decimal-places=\"0\" number:min-integer-digits=\"1\"/>";
    // With two sections the first is chosen for value()>=0 and the second is the outer style. With
    // four, the first three are chosen for >0, <0 and =0 and the text section is the outer one; an
    // empty section becomes an empty text, so it shows nothing. In 000-00-0000 the dashes have 4
    // and 2 + 4 = 6 digits to their right, which are the positions written.
    struct Case {
        const char* code;
        std::optional<std::string> xml;
    } cases[] = {
        {"$#,##0.00", "<number:currency-style style:name=\"N\"><number:currency-symbol>$</number:currency-symbol>" + two + "</number:currency-style>"},
        {"#,##0;;;", "<number:number-style style:name=\"NP0\">" + none + "</number:number-style>"
                     "<number:number-style style:name=\"NP1\"><number:text></number:text></number:number-style>"
                     "<number:number-style style:name=\"NP2\"><number:text></number:text></number:number-style>"
                     "<number:text-style style:name=\"N\"><number:text></number:text>"
                     "<style:map style:condition=\"value()&gt;0\" style:apply-style-name=\"NP0\"/>"
                     "<style:map style:condition=\"value()&lt;0\" style:apply-style-name=\"NP1\"/>"
                     "<style:map style:condition=\"value()=0\" style:apply-style-name=\"NP2\"/></number:text-style>"},
        {"$#,##0_);($#,##0)", "<number:currency-style style:name=\"NP0\"><number:currency-symbol>$</number:currency-symbol>" + none +
                                  "<number:text> </number:text></number:currency-style>"
                                  "<number:currency-style style:name=\"N\"><number:text>(</number:text><number:currency-symbol>$</number:currency-symbol>" +
                                  none + "<number:text>)</number:text><style:map style:condition=\"value()&gt;=0\" style:apply-style-name=\"NP0\"/></number:currency-style>"},
        {"[Blue][>=100]0;0", "<number:number-style style:name=\"NP0\"><style:text-properties fo:color=\"#0000ff\"/>" + zero +
                                 "</number:number-style><number:number-style style:name=\"N\">" + zero +
                                 "<style:map style:condition=\"value()&gt;=100\" style:apply-style-name=\"NP0\"/></number:number-style>"},
        {"0.0##\" kg\"", "<number:number-style style:name=\"N\"><number:number number:decimal-places=\"3\" number:min-decimal-places=\"1\" number:min-integer-digits=\"1\"/><number:text> kg</number:text></number:number-style>"},
        // Scaling commas are the display factor.
        {"#,##0,", "<number:number-style style:name=\"N\"><number:number number:decimal-places=\"0\" number:min-decimal-places=\"0\" number:min-integer-digits=\"1\" number:grouping=\"true\" number:display-factor=\"1000\"/></number:number-style>"},
        // Texts among the integer digits (their positions count the digits to their right), the
        // engineering exponent, decimals padded with spaces and a fill, as LibreOffice writes them.
        {"000-00-0000", "<number:number-style style:name=\"N\"><number:number number:decimal-places=\"0\" number:min-decimal-places=\"0\" number:min-integer-digits=\"9\">"
                        "<number:embedded-text number:position=\"4\">-</number:embedded-text><number:embedded-text number:position=\"6\">-</number:embedded-text>"
                        "</number:number></number:number-style>"},
        {"##0.0E+0", "<number:number-style style:name=\"N\"><number:scientific-number number:decimal-places=\"1\" number:min-decimal-places=\"1\" "
                     "number:min-integer-digits=\"1\" number:min-exponent-digits=\"1\" number:exponent-interval=\"3\"/></number:number-style>"},
        {"0.0??", "<number:number-style style:name=\"N\"><number:number number:decimal-places=\"3\" number:min-decimal-places=\"1\" "
                  "number:min-integer-digits=\"1\" number:decimal-replacement=\" \"/></number:number-style>"},
        {"$* #,##0", "<number:currency-style style:name=\"N\"><number:currency-symbol>$</number:currency-symbol><number:fill-character> </number:fill-character>" +
                         none + "</number:currency-style>"},
        // No form: texts between decimals, two fills, five sections.
        {"0.0-0", std::nullopt},
        {"*-0*-", std::nullopt},
        {"General;[Red]-General", "<number:number-style style:name=\"NP0\"><number:number number:min-integer-digits=\"1\"/></number:number-style>"
                                  "<number:number-style style:name=\"N\"><style:text-properties fo:color=\"#ff0000\"/><number:text>-</number:text><number:number number:min-integer-digits=\"1\"/>"
                                  "<style:map style:condition=\"value()&gt;=0\" style:apply-style-name=\"NP0\"/></number:number-style>"},
        {"[>=100]\"big\";General", "<number:number-style style:name=\"NP0\"><number:text>big</number:text></number:number-style>"
                                  "<number:number-style style:name=\"N\"><number:number number:min-integer-digits=\"1\"/>"
                                  "<style:map style:condition=\"value()&gt;=100\" style:apply-style-name=\"NP0\"/></number:number-style>"},
        {"0;0;0;@;0", std::nullopt},
        {"[<0]0;[>0]0", std::nullopt},  // no section for zero
    };
    for (const Case& c : cases) EXPECT_EQ(ODFDataStyleWriter::xml("N", c.code), c.xml) << c.code;
    // Integer digits padded with spaces have no form of their own: optional digits, and the caller told.
    bool unpadded = false;
    const auto accounting = ODFDataStyleWriter::xml("N", "_($* #,##0.00_);_($* \\(#,##0.00\\);_($* \"-\"??_);_(@_)", &unpadded);
    ASSERT_TRUE(accounting);
    EXPECT_TRUE(unpadded);
    EXPECT_NE(accounting->find("<number:text>-</number:text><number:number number:decimal-places=\"0\" number:min-decimal-places=\"0\" "
                               "number:min-integer-digits=\"0\"/>"),
              std::string::npos)
        << *accounting;
    unpadded = false;
    EXPECT_TRUE(ODFDataStyleWriter::xml("N", "0.0??", &unpadded));
    EXPECT_FALSE(unpadded);
}

// The opposite direction: elements of a stored data style are fed to a builder, which appends to a
// format code. A new builder is used for each style because the code grows with every element.
TEST(ODFDataStyleReading, PiecesAndLiterals) {
    XMLAttributes none;
    XMLAttributes a;
    a.add("number:decimal-places", "40");
    a.add("number:min-integer-digits", "20");
    ODFDataStyleBuilder b;
    // Digit counts from a file are limited: 20 integer digits are cut to 15 and 40 decimals to 30,
    // so a huge count cannot produce a code of that length.
    b.element("number:number", a);
    EXPECT_EQ(b.code, std::string(15, '0') + "." + std::string(30, '0'));
    ODFDataStyleBuilder general;
    // A number element that states no digits at all means the general format.
    general.element("number:number", none);
    EXPECT_EQ(general.code, "General");
    ODFDataStyleBuilder sci;
    // Missing attributes take defaults here: one integer digit, two decimals and two exponent
    // digits.
    sci.element("number:scientific-number", none);
    EXPECT_EQ(sci.code, "0.00E+00");
    ODFDataStyleBuilder elapsed;
    // Must be set before the element is fed in, since the brackets for elapsed time are added
    // while the hours are handled. The long style gives [hh], the short one below [h].
    elapsed.truncateOverflow = false;
    XMLAttributes longStyle;
    longStyle.add("number:style", "long");
    elapsed.element("number:hours", longStyle);
    EXPECT_EQ(elapsed.code, "[hh]");
    ODFDataStyleBuilder shortElapsed;
    shortElapsed.truncateOverflow = false;
    shortElapsed.element("number:hours", none);
    EXPECT_EQ(shortElapsed.code, "[h]");
    ODFDataStyleBuilder percent;
    // In a percentage style the sign belongs to the format and stays bare. In any other style it
    // is quoted, because a bare % in a code would multiply the shown value by 100.
    percent.isPercent = true;
    EXPECT_EQ(percent.literal("%"), "%");
    EXPECT_EQ(b.literal("%"), "\"%\"");
    // Quotes inside the literal are dropped, so they cannot end the quoted text early.
    EXPECT_EQ(b.literal("kr \"x\""), "\"kr x\"");
    // The no-break space becomes an ordinary one, and dashes and spaces need no quotes.
    EXPECT_EQ(b.literal("-\u00A0-"), "- -");
}

// Fills a workbook with one of nearly everything the tests above write singly, saves it, reads it
// back and compares. The writer and the reader must both finish without reporting an issue.
TEST(ODSRoundTrip, WrittenWorkbooksReadBackTheSame) {
    auto wb = book({"Data", "My Sheet"});
    auto& s = sheet(*wb);
    DiduzCore::CellStyle bold;
    bold.bold = true;
    bold.fill = DiduzCore::RGBA::hex(0xFFFF00);
    bold.numberFormat = "0.00";
    const auto id = wb->styles.intern(bold);
    // A line break and a double space, which the file holds as two paragraphs and a space element;
    // the reader has to join them again into the same text.
    s.cells().set(0, 0, DiduzCore::Cell(Value::text("x\ny  z"), nullptr, id));
    s.cells().set(1, 0, DiduzCore::Cell(Value::num(2.5)));
    s.cells().set(1, 1, DiduzCore::Cell(Value::boolean(false)));
    // B1 of the second sheet is blank, so calculating this formula would give 0. Getting 5 back
    // shows that the stored result is read. The sheet name has a space and must come back quoted.
    setFormula(s, 2, 0, "SUM(A2:A2)*'My Sheet'!B1", Value::num(5));
    s.meta().merges = {RangeRef(4, 0, 5, 1)};
    s.meta().colWidths[3] = 100;
    s.meta().rowHeights[2] = 30;
    s.meta().frozenRows = 1;
    // 1e8 seconds after the start of 2001 is 3 March 2004, 09:46:40. It is a whole number of
    // seconds, so the comparison below can be exact.
    s.meta().comments[{1, 0}] = DiduzCore::CellComment("Ada", "two\nlines", true, 1e8);
    s.meta().hyperlinks[{1, 0}] = DiduzCore::Hyperlink("https://x.example");
    wb->setDefinedName(DiduzCore::DefinedName("Rate", "Data!$B$2"));
    s.meta().tabColor = DiduzCore::RGBA::hex(0x00B050);
    wb->sheets.at(1)->meta().tabColor = DiduzCore::RGBA::hex(0x00B050);
    wb->sheets.at(1)->meta().isHidden = true;
    const auto out = ODSWriter::data(*wb);
    // The text after << is evaluated only when the check fails, so `front` is not called on an
    // empty list.
    EXPECT_TRUE(out.issues.empty()) << out.issues.front().detail;
    const ZipArchive zip(out.data);
    const auto back = ODSReader::load(zip, {}, static_cast<std::int64_t>(out.data.size()));
    const auto& r = *back.workbook->sheets.at(0);
    EXPECT_EQ(back.workbook->sheets.at(1)->name(), "My Sheet");
    EXPECT_EQ(r.value(0, 0), Value::text("x\ny  z"));
    // The style is reached through the workbook that was read, as its numbering is its own.
    const auto& st = back.workbook->styles[r.cell(0, 0)->style];
    EXPECT_TRUE(st.bold);
    EXPECT_EQ(st.fill, DiduzCore::RGBA::hex(0xFFFF00));
    EXPECT_EQ(st.numberFormat, "0.00");
    EXPECT_EQ(r.value(1, 0), Value::num(2.5));
    EXPECT_EQ(r.value(1, 1), Value::boolean(false));
    ASSERT_TRUE(r.cell(2, 0)->formula);
    EXPECT_EQ(r.cell(2, 0)->formula->expr().formulaText(), "SUM(A2:A2)*'My Sheet'!B1");
    EXPECT_EQ(r.value(2, 0), Value::num(5));
    EXPECT_EQ(r.meta().merges, std::vector<RangeRef>{RangeRef(4, 0, 5, 1)});
    EXPECT_EQ(r.meta().colWidths.at(3), 100);
    EXPECT_EQ(r.meta().rowHeights.at(2), 30);
    EXPECT_EQ(r.meta().frozenRows, 1);
    EXPECT_EQ(r.meta().comments.at({1, 0}), DiduzCore::CellComment("Ada", "two\nlines", true, 1e8));
    EXPECT_EQ(r.meta().hyperlinks.at({1, 0}).target, "https://x.example");
    EXPECT_EQ(back.workbook->definedName("Rate")->formula, "Data!$B$2");
    EXPECT_EQ(r.meta().tabColor, DiduzCore::RGBA::hex(0x00B050));
    EXPECT_EQ(back.workbook->sheets.at(1)->meta().tabColor, DiduzCore::RGBA::hex(0x00B050));
    EXPECT_TRUE(back.workbook->sheets.at(1)->meta().isHidden);
    EXPECT_TRUE(back.issues.empty()) << back.issues.front().detail;
}

// A fill alignment is written as the cell style's repeated content, starting at the left edge, and reads
// back as a fill; the other horizontal alignments read back as written.
TEST(ODSRoundTrip, HorizontalAlignmentsReadBackAsWritten) {
    using DiduzCore::HAlign;
    // The text holds the cell and paragraph properties together. Fill and left share the same
    // paragraph alignment, so the repeat attribute alone tells them apart; the pattern for left
    // closes its element straight after the source attribute and would not match a fill.
    struct Case { HAlign align; const char* cellProperties; };
    const Case cases[] = {
        {HAlign::fill, "<style:table-cell-properties style:text-align-source=\"fix\" style:repeat-content=\"true\"/>"
                       "<style:paragraph-properties fo:text-align=\"start\"/>"},
        {HAlign::left, "<style:table-cell-properties style:text-align-source=\"fix\"/>"
                       "<style:paragraph-properties fo:text-align=\"start\"/>"},
        {HAlign::right, "<style:table-cell-properties style:text-align-source=\"fix\"/>"
                        "<style:paragraph-properties fo:text-align=\"end\"/>"},
    };
    for (const auto& c : cases) {
        // A new workbook for each alignment leaves one styled cell in the file, so a match can
        // come from that style only.
        auto wb = book();
        DiduzCore::CellStyle st;
        st.hAlign = c.align;
        const auto id = wb->styles.intern(st);
        sheet(*wb).cells().set(0, 0, DiduzCore::Cell(Value::text("ab"), nullptr, id));
        const auto out = ODSWriter::data(*wb);
        const std::string content = part(out, "content.xml");
        EXPECT_NE(content.find(c.cellProperties), std::string::npos) << content;
        const ZipArchive zip(out.data);
        const auto back = ODSReader::load(zip, {}, static_cast<std::int64_t>(out.data.size()));
        const auto& r = *back.workbook->sheets.at(0);
        EXPECT_EQ(back.workbook->styles[r.cell(0, 0)->style].hAlign, c.align) << c.cellProperties;
    }
}

// A row whose own style is the default one keeps it through a save: its blank cells do not take the
// column's style.
TEST(ODSRoundTrip, DefaultRowStyleHidesTheColumnStyle) {
    auto wb = book();
    DiduzCore::CellStyle filled;
    filled.numberFormat = "0.000";
    const auto id = wb->styles.intern(filled);
    auto& s = sheet(*wb);
    // Column B has the style, row 2 is set to the default style 0 and row 3 to the same style as
    // the column. The checks below use column B, where the row and the column settings meet.
    s.meta().colStyles[1] = id;
    s.meta().rowStyles[2] = 0;
    s.meta().rowStyles[3] = id;
    // A value in row 5 puts content below the rows under test.
    s.cells().set(5, 0, DiduzCore::Cell(Value::num(1)));
    const auto out = ODSWriter::data(*wb);
    const ZipArchive zip(out.data);
    const auto back = ODSReader::load(zip, {}, static_cast<std::int64_t>(out.data.size()));
    const auto& r = *back.workbook->sheets.at(0);
    // The row's own 0 wins over the column's style. In row 3 the row's style answers, and in row
    // 4, which has none, the column's.
    EXPECT_EQ(r.styleID(2, 1), 0);
    EXPECT_EQ(back.workbook->styles[r.styleID(3, 1)].numberFormat, "0.000");
    EXPECT_EQ(back.workbook->styles[r.styleID(4, 1)].numberFormat, "0.000");
    // An entry of 0 is not the same as no entry: dropping it as a mere default would let the
    // column's style through.
    EXPECT_EQ(r.meta().rowStyles.count(2), 1u);
}

// Row and column groups (nested, one collapsed), the print range, the rows and columns repeated on each
// page and a link's tooltip are written with the table and read back as they were.
TEST(ODSRoundTrip, GroupsPrintRangesAndTooltipsReadBackAsWritten) {
    auto wb = book({"Q 1"});
    auto& s = sheet(*wb);
    // Every row holds its own number, so a row lost, doubled or moved when groups are written
    // around rows shows up in the comparison at the end.
    for (std::int64_t r = 0; r < 12; ++r) s.cells().set(r, 0, DiduzCore::Cell(Value::num(static_cast<double>(r))));
    auto& m = s.meta();
    // Maps a row to its depth. Rows 3 to 6 form a group with rows 4 and 5 nested inside it; row 9
    // is a separate group, because rows 7 and 8 have no depth.
    m.rowOutline = {{3, 1}, {4, 2}, {5, 2}, {6, 1}, {9, 1}};
    m.hiddenRows.insert(4, 5);
    m.collapsedRows.insert(6);  // the row after the inner group
    m.colOutline = {{1, 1}, {2, 1}};
    // As with the rows, the mark sits on the first column after the group, here column 3 after
    // columns 1 and 2, which are hidden.
    m.collapsedCols.insert(3);
    m.hiddenCols.insert(1, 2);
    // Rows 0 to 11 and columns 0 to 4 are A1:E12. The sheet's name contains a space, so the
    // written range quotes it at both ends.
    m.print.printArea = RangeRef(0, 0, 11, 4);
    m.print.repeatRows = DiduzCore::IndexRange(0, 1);
    m.print.repeatCols = DiduzCore::IndexRange(0, 0);
    // The tooltip holds characters that XML reserves, so it comes back whole only if it is escaped
    // on writing and restored on reading.
    m.hyperlinks[{2, 0}] = DiduzCore::Hyperlink("https://x.example", std::string("Opens <x> & more"));
    const auto out = ODSWriter::data(*wb);
    EXPECT_TRUE(out.issues.empty()) << out.issues.front().detail;
    EXPECT_NE(body(out).find("table:print-ranges=\"'Q 1'.A1:'Q 1'.E12\""), std::string::npos) << body(out);
    const ZipArchive zip(out.data);
    const auto back = ODSReader::load(zip, {}, static_cast<std::int64_t>(out.data.size()));
    EXPECT_TRUE(back.issues.empty()) << back.issues.front().detail;
    const auto& r = back.workbook->sheets.at(0)->meta();
    EXPECT_EQ(r.rowOutline, m.rowOutline);
    EXPECT_EQ(r.colOutline, m.colOutline);
    EXPECT_EQ(r.collapsedRows, m.collapsedRows);
    EXPECT_EQ(r.collapsedCols, m.collapsedCols);
    EXPECT_EQ(r.hiddenRows, m.hiddenRows);
    EXPECT_EQ(r.print.printArea, m.print.printArea);
    EXPECT_EQ(r.print.repeatRows, m.print.repeatRows);
    EXPECT_EQ(r.print.repeatCols, m.print.repeatCols);
    EXPECT_EQ(r.hyperlinks.at({2, 0}), m.hyperlinks.at({2, 0}));
    for (std::int64_t row = 0; row < 12; ++row)
        EXPECT_EQ(back.workbook->sheets[0]->value(row, 0), Value::num(static_cast<double>(row))) << row;
}

// Number formats of several sections, colours and conditions, and comments dated up to the year 9999, read
// back as they were written.
TEST(ODSRoundTrip, NumberFormatSectionsAndLateDates) {
    auto wb = book();
    auto& s = sheet(*wb);
    // Each code has to return character for character, although the file stores it as elements:
    // the two commas in the code with "M", for instance, travel as a display factor of 1000000 and
    // must become two commas again.
    const char* codes[] = {"0.00;[Red]-0.00", "#,##0;-#,##0;\"zero\"", "$#,##0.00", "[Blue][>=100]0;0", "0%;[Red]-0%",
                           "m/d/yy;@", "h:mm:ss AM/PM;@", "0.00;@", "[Red]General", "[>=100]\"big\";General",
                           "0.0,,\"M\"", "#,##0.0,\"k\"", "0.0##", "[mm]:ss", "# ?/?", "# ??0/??0", "?/8"};
    for (std::int64_t i = 0; i < std::ssize(codes); ++i) {
        DiduzCore::CellStyle st;
        st.numberFormat = codes[i];
        // Row i holds code i, which lets the loop after reading pair them up. The value -1 reaches
        // the negative sections and the date and time codes without any issue being reported.
        s.cells().set(i, 0, DiduzCore::Cell(Value::num(-1), nullptr, wb->styles.intern(st)));
    }
    // The number is far beyond what 32 bits hold, and it is compared exactly after the trip
    // through a written date.
    const double late = 252'000'000'000.0;  // seconds after 2001-01-01: in the year 9986
    s.meta().comments[{0, 1}] = DiduzCore::CellComment("Ada", "late", true, late);
    const auto out = ODSWriter::data(*wb);
    EXPECT_TRUE(out.issues.empty()) << out.issues.front().detail;
    const ZipArchive zip(out.data);
    const auto back = ODSReader::load(zip, {}, static_cast<std::int64_t>(out.data.size()));
    const auto& r = *back.workbook->sheets.at(0);
    for (std::int64_t i = 0; i < std::ssize(codes); ++i)
        EXPECT_EQ(back.workbook->styles[r.cell(i, 0)->style].numberFormat, codes[i]) << codes[i];
    // Both steps are checked before use: the note must exist, and its date is optional and could
    // be absent.
    ASSERT_TRUE(r.meta().comments.contains({0, 1}));
    ASSERT_TRUE(r.meta().comments.at({0, 1}).date);
    EXPECT_EQ(*r.meta().comments.at({0, 1}).date, late);
}

// Dates are written as the day they show, which other programs read as that day; the 1900 system's
// 29 February, which no calendar has, is written as its number with a note. Negative numbers under a
// percent, date or time format are written as plain numbers, never as a negative duration.
TEST(ODSRoundTrip, DatesAndDurationsReadBackAsWritten) {
    auto wb = book();
    auto& s = sheet(*wb);
    DiduzCore::CellStyle date, time, clock, percent;
    date.numberFormat = "yyyy-mm-dd";
    time.numberFormat = "[h]:mm:ss";
    clock.numberFormat = "hh:mm:ss";
    percent.numberFormat = "0%";
    const auto dateID = wb->styles.intern(date), timeID = wb->styles.intern(time);
    const auto clockID = wb->styles.intern(clock), percentID = wb->styles.intern(percent);
    // The serials 59, 60 and 61 surround the extra day: 59 is 28 February, 61 is 1 March, and 60
    // keeps its number. Half a day is 12 hours. The negative cases repeat the same plain form
    // under time, clock, date and percent formats.
    const struct {
        double serial;
        std::int32_t style;
        const char* attribute;
    } cases[] = {
        {1, dateID, "office:date-value=\"1900-01-01\""},
        {59, dateID, "office:date-value=\"1900-02-28\""},
        {60, dateID, "office:value=\"60\""},
        {61, dateID, "office:date-value=\"1900-03-01\""},
        {0.5, timeID, "office:time-value=\"PT12H00M00S\""},
        {-0.5, timeID, "office:value-type=\"float\" calcext:value-type=\"float\" office:value=\"-0.5\""},
        {-1, clockID, "office:value-type=\"float\" calcext:value-type=\"float\" office:value=\"-1\""},
        {-1, dateID, "office:value-type=\"float\" calcext:value-type=\"float\" office:value=\"-1\""},
        {-0.25, percentID, "office:value-type=\"float\" calcext:value-type=\"float\" office:value=\"-0.25\""},
        {0.25, percentID, "office:value-type=\"percentage\""}};
    // The position in the table is the row, so serial 60, third in the list, lands in A3, the cell
    // named in the expected issue.
    for (std::int64_t i = 0; i < std::ssize(cases); ++i)
        s.cells().set(i, 0, DiduzCore::Cell(Value::num(cases[i].serial), nullptr, cases[i].style));
    const auto out = ODSWriter::data(*wb);
    // Exactly one issue, for serial 60. Writing the negative values as plain numbers is not
    // reported.
    ASSERT_EQ(out.issues.size(), 1u);
    EXPECT_EQ(out.issues.front().feature, "Dates");
    EXPECT_EQ(out.issues.front().location, "Sheet1!A3");
    const ZipArchive zip(out.data);
    const auto bytes = zip.data("content.xml");
    const std::string xml(bytes.begin(), bytes.end());
    EXPECT_NE(xml.find("table:use-wildcards=\"true\""), std::string::npos);
    const auto back = ODSReader::load(zip, {}, static_cast<std::int64_t>(out.data.size()));
    for (std::int64_t i = 0; i < std::ssize(cases); ++i) {
        EXPECT_NE(xml.find(cases[i].attribute), std::string::npos) << cases[i].attribute;
        // Every serial must come back as the same number, whichever form it took in the file, so
        // both directions have to agree on the days around 29 February 1900.
        EXPECT_EQ(back.workbook->sheets.at(0)->value(i, 0), Value::num(cases[i].serial)) << cases[i].serial;
    }
}

// A code with no OpenDocument form leaves its cells in the general format: the value is written as a plain
// number with no data style, never as a time or date other programs would show, and reads back as it was.
TEST(ODSRoundTrip, CodesWithoutAnOpenDocumentFormAreWrittenAsPlainNumbers) {
    // The lone "a" is what leaves these without a form; h:mm a/p, with a full marker, has one in
    // the table above.
    const char* codes[] = {"h:mm a", "yyyy-mm-dd a"};
    for (const char* code : codes) {
        // Makes sure the case still applies: if the code gained a form, the checks below would be
        // about something else.
        ASSERT_FALSE(ODFDataStyleWriter::xml("N", code)) << code;
        auto wb = book();
        DiduzCore::CellStyle st;
        st.numberFormat = code;
        // The value has both a day and a time of day, so a date or a time written by mistake would
        // have something to show.
        sheet(*wb).cells().set(0, 0, DiduzCore::Cell(Value::num(45000.5678), nullptr, wb->styles.intern(st)));
        const auto out = ODSWriter::data(*wb);
        const std::string b = body(out);
        EXPECT_NE(
            b.find("office:value-type=\"float\" calcext:value-type=\"float\" office:value=\"45000.5678\""),
            std::string::npos)
            << code << "\n"
            << b.substr(0, 600);
        EXPECT_EQ(b.find("time-value"), std::string::npos) << code;
        EXPECT_EQ(b.find("date-value"), std::string::npos) << code;
        // Searches the whole part, because data styles stand outside the body that the other
        // checks look at.
        EXPECT_EQ(part(out, "content.xml").find("number:time-style"), std::string::npos) << code;
        // The lost format is reported once, and the count is checked before `front` is used.
        ASSERT_EQ(out.issues.size(), 1u) << code;
        EXPECT_EQ(out.issues.front().feature, "Number formats");
        const ZipArchive zip(out.data);
        const auto back = ODSReader::load(zip, {}, static_cast<std::int64_t>(out.data.size()));
        const auto& r = *back.workbook->sheets.at(0);
        EXPECT_EQ(r.value(0, 0), Value::num(45000.5678)) << code;
        // The number survives and the format does not: with no data style in the file, the cell
        // reads back as General.
        EXPECT_EQ(back.workbook->styles[r.cell(0, 0)->style].numberFormat, "General") << code;
    }
}

}  // namespace
}  // namespace DiduzIO
