// Whole XLSX packages read: cells, formulas, layout, names, rules and tables; damaged and crafted packages
// that must load or fail cleanly within bounded memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <csignal>
#include <map>
#include <set>
#include <string>

#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzIO/FormatRegistration.hpp"
#include "DiduzIO/Native/NativeFormat.hpp"
#include "DiduzIO/Support/DefinedNameRule.hpp"
#include "DiduzIO/WorkbookWriter.hpp"
#include "DiduzIO/XLSX/OPC.hpp"
#include "DiduzIO/XLSX/XLSXPreflight.hpp"
#include "DiduzIO/XLSX/XLSXReader.hpp"
#include "DiduzIO/XLSX/XLSXWriteContext.hpp"
#include "DiduzIO/XLSX/XLSXWriter.hpp"
#include "DiduzIO/XML/SAX.hpp"
#include "DiduzIO/Zip/Deflate.hpp"
#include "DiduzIO/Zip/ZipArchive.hpp"
#include "DiduzIO/Zip/ZipWriter.hpp"
#include "IOTestSupport.hpp"
#include "TestSupport/TempDir.hpp"
#include "XLSXTestPackage.hpp"

namespace DiduzIO {
namespace {

using namespace DiduzCore;
using namespace XLSXTesting;

TEST(XLSXRead, CellTypesAndPositions) {
    const auto r = load(package(
        {R"(<row r="5"><c r="C5" t="s"><v>0</v></c><c><v>2.5</v></c></row><row><c t="b"><v>True</v></c>)"
         R"(<c t="b"><v>yes</v></c><c t="e"><v>#N/A N/A</v></c><c t="e"><v>oops</v></c><c t="inlineStr"><is><t>in</t>)"
         R"(<r><t>line</t></r><rPh><t>x</t></rPh></is></c><c t="str"><v>a_x000D_</v></c><c t="d"><v>1900-02-29</v></c>)"
         R"(<c t="d"><v>2024-02-30</v></c><c><v>12abc</v></c></row>)"},
        {{"xl/sharedStrings.xml", "<sst><si><t>shared</t></si></sst>"}}));
    const Sheet& s = *r.workbook->sheets[0];
    EXPECT_EQ(show(s, "C5"), "'shared");
    EXPECT_EQ(show(s, "D5"), "2.5");
    EXPECT_EQ(show(s, "A6"), "TRUE");
    EXPECT_EQ(show(s, "B6"), "FALSE");
    EXPECT_EQ(show(s, "C6"), "#N/A");
    EXPECT_EQ(show(s, "D6"), "#VALUE!");
    EXPECT_EQ(show(s, "E6"), "'inline");
    EXPECT_EQ(show(s, "F6"), "'a\r");
    EXPECT_EQ(show(s, "G6"), "60");
    EXPECT_EQ(r.workbook->styles[s.cell(5, 6)->style].numberFormat, "yyyy-mm-dd hh:mm:ss");
    EXPECT_EQ(show(s, "H6"), "'2024-02-30");
    EXPECT_EQ(show(s, "I6"), "'12abc");
    EXPECT_TRUE(hasIssue(r, "was kept as text"));
    EXPECT_TRUE(hasIssue(r, "not a decimal number"));
}

TEST(XLSXRead, BadRowsAndCellsAreDroppedWithIssues) {
    std::string cells = R"(<row r="0"><c><v>1</v></c></row><row r="1048577"><c><v>1</v></c></row><row r="2">)";
    for (int i = 0; i < 22; ++i) cells += R"(<c r="XFE2"><v>1</v></c>)";
    cells += R"(<c r="A1B"><v>1</v></c><c r="B2"><v>7</v></c></row>)";
    const auto r = load(package({cells}));
    const Sheet& s = *r.workbook->sheets[0];
    EXPECT_EQ(s.cells().count(), 1);
    EXPECT_EQ(show(s, "B2"), "7");
    EXPECT_TRUE(hasIssue(r, "23 cells with an invalid reference were dropped in total."));
    EXPECT_TRUE(hasIssue(r, "A row with an invalid number (\u201C0\u201D)"));

    std::string tooMany;
    tooMany.reserve(8 * 1'048'577);
    for (int i = 0; i < 1'048'577; ++i) tooMany += "<row/>";
    const auto e = Testing::caught([&] { load(package({tooMany})); });
    EXPECT_EQ(e.kind(), DiduzIOError::Kind::corrupted);
    EXPECT_NE(e.message().find("more rows than the grid allows"), std::string::npos);
    EXPECT_EQ(Testing::caught([] { load(package({R"(<row><c t="s"><v>0</v></c></row>)"})); }).kind(),
              DiduzIOError::Kind::corrupted);
}

// The reader keeps a list of what a worksheet part holds: anything else under the sheet's root is reported
// as lost by its kind, and what Excel writes into every sheet is no loss.
TEST(XLSXRead, WhatTheSheetHoldsAndTheReaderDropsIsALoss) {
    const std::string data = R"(<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>)";
    const struct {
        const char* xml;
        const char* feature;
        const char* detail;  // a part of it
    } cases[] = {
        {R"(<customSheetViews><customSheetView guid="{1}"/></customSheetViews>)", "Views", "Custom views"},
        {R"(<protectedRanges><protectedRange sqref="A1" name="r"/></protectedRanges>)", "Sheet protection", "may edit"},
        {R"(<headerFooter differentFirst="1"><oddHeader>&amp;CTitle</oddHeader><firstHeader>&amp;CFirst</firstHeader></headerFooter>)",
         "Page setup", "even or first pages"},
        {"<frobnicate><inner/></frobnicate>", "Other content", "\u201Cfrobnicate\u201D elements"},
        {R"(<sheetViews><sheetView rightToLeft="true" workbookViewId="0"/></sheetViews>)", "Sheet direction", "right to left"},
        // Inside the elements read: an element or an attribute the reader does not carry.
        {R"(<sheetPr><outlinePr summaryBelow="0"/></sheetPr>)", "Outline", "\u201CsummaryBelow\u201D (\u201C0\u201D) of \u201CoutlinePr\u201D"},
        {R"(<sheetPr><frobnicate/></sheetPr>)", "Other content", "\u201Cfrobnicate\u201D elements"},
        {R"(<sheetFormatPr defaultRowHeight="15" zeroHeight="1"/>)", "Rows and columns", "zeroHeight"},
        {R"(<pageSetup paperSize="9" cellComments="atEnd"/>)", "Page setup", "cellComments"},
        {R"(<headerFooter scaleWithDoc="0"><oddHeader>&amp;CT</oddHeader></headerFooter>)", "Page setup", "scaleWithDoc"},
        {R"(<sheetData><row r="1"><c r="A1" vm="1"><v>1</v></c></row></sheetData>)", "Cells", "\u201Cvm\u201D"},
        {R"(<sheetData><row r="1"><c r="A1"><v>1</v></c><c r="B1"><f bx="1">A1</f><v>1</v></c></row></sheetData>)", "Formulas", "\u201Cbx\u201D"},
        {R"(<sheetData><row r="1" frob="2"><c r="A1"><v>1</v></c></row></sheetData>)", "Rows and columns", "\u201Cfrob\u201D"},
    };
    for (const auto& c : cases) {
        // A case with rows of its own stands in place of the plain ones.
        const std::string rows = std::string_view(c.xml).starts_with("<sheetData>") ? "" : data;
        const auto r = load(package({""}, {{"xl/worksheets/sheet1.xml", "<worksheet>" + rows + c.xml + "</worksheet>"}}));
        const auto issue = std::find_if(r.issues.begin(), r.issues.end(), [&](const auto& i) { return i.feature == c.feature; });
        ASSERT_NE(issue, r.issues.end()) << c.xml;
        EXPECT_EQ(issue->severity, CompatibilityIssue::Severity::loss) << c.xml;
        EXPECT_NE(issue->detail.find(c.detail), std::string::npos) << issue->detail;
        EXPECT_EQ(issue->location, "S1");
        EXPECT_EQ(show(*r.workbook->sheets[0], "A1"), "1");
    }
    const auto plain = load(package(
        {""}, {{"xl/worksheets/sheet1.xml",
                R"(<worksheet><sheetPr><pageSetUpPr fitToPage="0"/></sheetPr><dimension ref="A1"/><sheetViews>)"
                R"(<sheetView workbookViewId="0"><selection activeCell="A1"/></sheetView></sheetViews>)"
                R"(<sheetFormatPr defaultRowHeight="15"/>)" + data +
                    R"(<phoneticPr fontId="1"/><pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" )"
                    R"(footer="0.3"/><headerFooter><oddHeader>&amp;CTitle</oddHeader></headerFooter><ignoredErrors>)"
                    R"(<ignoredError sqref="A1" numberStoredAsText="1"/></ignoredErrors></worksheet>)"}}));
    for (const auto& i : plain.issues) EXPECT_NE(i.severity, CompatibilityIssue::Severity::loss) << i.feature << ": " << i.detail;
    // What LibreOffice, Excel and openpyxl write of their defaults is carried (empty headers of other pages,
    // or one the sheet does not use); a formatted run of an inline text is noted, not lost (the text is kept).
    const auto defaults = load(package(
        {""}, {{"xl/worksheets/sheet1.xml",
                R"(<worksheet><sheetPr filterMode="false"><outlinePr summaryBelow="1" summaryRight="true"/><pageSetUpPr fitToPage="false"/></sheetPr>)"
                R"(<sheetFormatPr baseColWidth="8" defaultRowHeight="12.8" zeroHeight="false" outlineLevelRow="1" dyDescent="0.25"/>)"
                R"(<cols><col min="1" max="2" width="9" customWidth="1" bestFit="1" style="0"/></cols><sheetData>)"
                R"(<row r="1" spans="1:2" ht="12.8" customHeight="true" dyDescent="0.25"><c r="A1" s="0" t="inlineStr"><is><r><rPr><b/></rPr><t>x</t></r></is></c>)"
                R"(<c r="B1"><f aca="false" ca="1">1+1</f><v>2</v></c></row></sheetData>)"
                R"(<printOptions headings="false" gridLines="false" gridLinesSet="true"/>)"
                R"(<pageSetup paperSize="9" scale="100" firstPageNumber="1" fitToWidth="1" fitToHeight="1" pageOrder="downThenOver" )"
                R"(orientation="portrait" blackAndWhite="false" draft="false" cellComments="none" useFirstPageNumber="true" )"
                R"(horizontalDpi="300" verticalDpi="300" copies="1"/><headerFooter differentFirst="false" differentOddEven="false">)"
                R"(<oddHeader>&amp;C&amp;A</oddHeader><evenHeader></evenHeader><firstFooter/><evenFooter>&amp;Cunused</evenFooter></headerFooter>)"
                R"(</worksheet>)"}}));
    for (const auto& i : defaults.issues) EXPECT_NE(i.severity, CompatibilityIssue::Severity::loss) << i.feature << ": " << i.detail;
    EXPECT_TRUE(std::ranges::any_of(defaults.issues, [](const auto& i) { return i.feature == "Rich text"; }));
    EXPECT_EQ(show(*defaults.workbook->sheets[0], "A1"), "'x");
    EXPECT_EQ(show(*defaults.workbook->sheets[0], "B1"), "2");
}

// A row that states the default format as its own keeps it: its blank cells show neither the column's
// format nor its fill, and the row is written back with that format.
TEST(XLSXRead, ExplicitDefaultRowFormatHidesTheColumnFormat) {
    const Parts parts{
        {"xl/styles.xml",
         R"(<styleSheet><fills count="3"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill>)"
         R"(<fill><patternFill patternType="solid"><fgColor rgb="FFFFFF00"/></patternFill></fill></fills>)"
         R"(<cellXfs count="2"><xf numFmtId="0" fillId="0"/><xf numFmtId="0" fillId="2" applyFill="1"/></cellXfs></styleSheet>)"},
        {"xl/worksheets/sheet1.xml",
         R"(<worksheet><cols><col min="2" max="2" style="1"/></cols><sheetData><row r="3" s="0" customFormat="1"/>)"
         R"(<row r="4"><c r="A4"><v>1</v></c></row><row r="5" s="9" customFormat="1"/></sheetData></worksheet>)"}};
    const auto first = load(package({""}, parts));
    const auto check = [](const Workbook& wb, const char* when) {
        const Sheet& s = *wb.sheets[0];
        const auto column = s.styleID(3, 1);
        EXPECT_NE(column, 0) << when;
        EXPECT_TRUE(wb.styles[column].fill.has_value()) << when;
        EXPECT_EQ(s.meta().rowStyles, (std::map<std::int64_t, std::int32_t>{{2, 0}})) << when;
        EXPECT_EQ(s.styleID(2, 1), 0) << when;       // B3: the row's default format
        EXPECT_EQ(s.styleID(4, 1), column) << when;  // B5: an undefined row format is none of the row's own
    };
    check(*first.workbook, "read");
    const auto bytes = XLSXWriter::data(*first.workbook, false, SaveOptions(), nullptr).data;
    const std::string sheet = unzip(bytes).at("xl/worksheets/sheet1.xml");
    EXPECT_NE(sheet.find(R"(<row r="3" s="0" customFormat="1")"), std::string::npos) << sheet;
    check(*load(bytes).workbook, "written and read again");
}

// A cell, row or column whose style index the styles part does not define loads with the default format,
// which the sheet reports once, however many cells refer to such indexes and however they are read.
TEST(XLSXRead, StyleIndexesPastTheStyleTableAreReportedOncePerSheet) {
    const Parts styles{{"xl/styles.xml", R"(<styleSheet><numFmts count="1"><numFmt numFmtId="164" formatCode="0.000"/></numFmts>)"
                                         R"(<cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="164"/></cellXfs></styleSheet>)"}};
    std::string many;  // enough rows for the reader's fast scan of the cells, one of them in the middle undefined
    for (int i = 1; i <= 8000; ++i)
        many += "<row r=\"" + std::to_string(i) + "\"><c r=\"A" + std::to_string(i) + "\" s=\"" + (i == 4000 ? "9" : "1") +
                "\"><v>1</v></c></row>";
    const struct {
        std::string rows;
        std::string cols;
        bool reported;
    } cases[] = {
        {R"(<row r="1"><c r="A1" s="1"><v>1</v></c><c r="B1" s="0"><v>2</v></c></row>)", "", false},
        {R"(<row r="1"><c r="A1" s="2"><v>1</v></c></row>)", "", true},
        {R"(<row r="1"><c r="A1" s="-1"><v>1</v></c></row>)", "", true},
        {R"(<row r="1"><c r="A1" s="x"><v>1</v></c></row>)", "", true},
        {R"(<row r="1" s="7" customFormat="1"><c r="A1"><v>1</v></c></row>)", "", true},
        {R"(<row r="1"><c r="A1"><v>1</v></c></row>)", R"(<cols><col min="2" max="3" style="5"/></cols>)", true},
        {R"(<row r="1"><c r="A1"><v>1</v></c></row>)", R"(<cols><col min="2" max="3" style="1"/></cols>)", false},
        {many, "", true},
    };
    for (const auto& c : cases) {
        Parts parts = styles;
        parts["xl/worksheets/sheet1.xml"] = "<worksheet>" + c.cols + "<sheetData>" + c.rows + "</sheetData></worksheet>";
        const auto r = load(package({""}, parts));
        const auto n = std::ranges::count_if(r.issues, [](const auto& i) { return i.feature == "Cell formats"; });
        EXPECT_EQ(n, c.reported ? 1 : 0) << c.rows.substr(0, 80) << c.cols;
        for (const auto& i : r.issues)
            if (i.feature == "Cell formats") {
                EXPECT_EQ(i.severity, CompatibilityIssue::Severity::loss);
                EXPECT_EQ(i.location, "S1");
                EXPECT_NE(i.detail.find("the file does not define"), std::string::npos) << i.detail;
            }
        const Sheet& s = *r.workbook->sheets[0];
        EXPECT_EQ(show(s, "A1"), "1");
        const auto style = s.cell(0, 0)->style;
        EXPECT_EQ(r.workbook->styles[style].numberFormat, c.rows.find("s=\"1\"") != std::string::npos ? "0.000" : "General");
    }
}

// Document properties a user fills in that the workbook has no place for are a loss; what Excel and
// LibreOffice stamp on every file is not.
TEST(XLSXRead, DocumentPropertiesWithoutAPlaceAreALoss) {
    const std::string stampedCore = "<dc:title>T</dc:title><cp:lastModifiedBy>Bob</cp:lastModifiedBy><cp:revision>4</cp:revision>"
                                    "<dc:language>en-GB</dc:language><cp:category> </cp:category>";
    const std::string stampedApp = "<Application>Microsoft Excel</Application><DocSecurity>0</DocSecurity><Company>Acme</Company>"
                                   "<Manager></Manager><AppVersion>16.0300</AppVersion>";
    const struct {
        std::string core, app;
        const char* detail;  // none: no issue
    } cases[] = {
        {stampedCore, stampedApp, nullptr},
        {stampedCore + "<cp:category>Plans</cp:category>", stampedApp,
         "The document property \u201CCategory\u201D is not loaded and will be dropped on save."},
        {stampedCore + "<cp:contentStatus>Draft</cp:contentStatus>", stampedApp + "<Manager>Ann</Manager><HyperlinkBase>http://a/</HyperlinkBase>",
         "The document properties \u201CStatus\u201D, \u201CManager\u201D, \u201CHyperlink base\u201D are not loaded and will be dropped on save."},
        // A damaged extended-properties part changes nothing.
        {stampedCore, "<Manager>", nullptr},
    };
    for (const auto& c : cases) {
        const auto r = load(package(
            {R"(<row r="1"><c r="A1"><v>1</v></c></row>)"},
            {{"_rels/.rels", R"(<Relationships><Relationship Id="rId1" Type="http://x/officeDocument" Target="xl/workbook.xml"/>)"
                             R"(<Relationship Id="rId2" Type="http://x/core-properties" Target="docProps/core.xml"/>)"
                             R"(<Relationship Id="rId3" Type="http://x/extended-properties" Target="docProps/app.xml"/></Relationships>)"},
             {"docProps/core.xml", R"(<cp:coreProperties xmlns:cp="c" xmlns:dc="d">)" + c.core + "</cp:coreProperties>"},
             {"docProps/app.xml", R"(<Properties xmlns="e">)" + c.app + "</Properties>"}}));
        EXPECT_EQ(r.workbook->properties.title, "T");
        ASSERT_EQ(r.issues.size(), c.detail ? 1u : 0u) << c.core << c.app;
        if (!c.detail) continue;
        EXPECT_EQ(r.issues[0].severity, CompatibilityIssue::Severity::loss);
        EXPECT_EQ(r.issues[0].feature, "Document properties");
        EXPECT_EQ(r.issues[0].detail, c.detail);
    }
}

TEST(XLSXRead, SharedArrayAndUnreadableFormulas) {
    const auto r = load(package({R"(<row r="1"><c r="B1"><f t="shared" ref="B1:C2" si="0">A1*2</f><v>2</v></c>)"
                                 R"(<c r="C1"><f t="shared" si="0"/><v>4</v></c><c r="D1"><f t="shared" si="1">$A$1</f></c>)"
                                 R"(<c r="E1"><f t="shared" si="9"/><v>5</v></c></row>)"
                                 R"(<row r="2"><c r="B2"><f t="shared" si="0"/></c><c r="C2"><f t="array" ref="C2:D3">SEQUENCE(2,2)</f><v>1</v></c>)"
                                 R"(<c r="D2"><v>2</v></c><c r="E2"><f>[1]Sheet1!A1</f><v>3</v></c><c r="F2"><f>SUM(</f><v>4</v></c>)"
                                 R"(<c r="G2"><f>NOSUCHFN(1)+NOSUCHFN(2)</f><v>0</v></c></row>)"}));
    const Sheet& s = *r.workbook->sheets[0];
    EXPECT_EQ(s.cell(0, 2)->formula->expr().formulaText(), "B1*2");
    EXPECT_EQ(s.cell(1, 1)->formula->expr().formulaText(), "A2*2");
    EXPECT_EQ(s.cell(0, 3)->formula->expr().formulaText(), "$A$1");
    EXPECT_FALSE(s.cell(0, 4)->formula);
    EXPECT_EQ(show(s, "E1"), "5");
    EXPECT_EQ(s.cell(1, 2)->formula->spill, RangeRef(1, 2, 2, 3));
    EXPECT_TRUE(s.cell(1, 3)->isSpill);
    EXPECT_FALSE(s.cell(1, 4)->formula);
    EXPECT_FALSE(s.cell(1, 5)->formula);
    EXPECT_EQ(show(s, "F2"), "4");
    EXPECT_EQ(r.unreadableFormulaCells, std::vector<std::string>{"S1!F2"});
    EXPECT_TRUE(hasIssue(r, "refers to a missing master"));
    EXPECT_TRUE(hasIssue(r, "another workbook"));
    EXPECT_TRUE(hasIssue(r, "NOSUCHFN is not available in this version: 2 formulas keep the value"));
    EXPECT_TRUE(hasIssue(r, "1 legacy array formula is handled as dynamic array formula."));
}

// Formulas are parsed a batch at a time on several threads while the cells wait; what the sheet gets and
// the issues it raises still come in the order of the file, across batch boundaries too (a shared
// formula's master in one batch, its child in the next).
TEST(XLSXRead, FormulasParsedInBatchesKeepTheOrderOfTheFile) {
    std::string cells = R"(<row r="1"><c r="A1"><f>1+</f><v>3</v></c></row>)"  // unreadable
                        R"(<row r="2"><c r="A1B"><v>1</v></c></row>)"           // an invalid reference
                        R"(<row r="3"><c r="A3"><v>12abc</v></c></row>)"        // a number kept as text
                        R"(<row r="4"><c r="A4"><f>SUM(</f></c></row>)";        // unreadable
    constexpr int lastRow = 20'000;  // two formulas to parse per row: more than two batches
    for (int row = 5; row <= lastRow; ++row) {
        const std::string n = std::to_string(row), si = std::to_string(row);
        cells += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n + "\"><f>A" + n +
                 "+1</f></c><c r=\"C" + n + "\"><f t=\"shared\" si=\"" + si + "\">B" + n +
                 "*2</f></c><c r=\"D" + n + "\"><f t=\"shared\" si=\"" + si + "\"/></c></row>";
    }
    cells += R"(<row r="20001"><c r="B20001"><f>NOSUCHFN(1)</f></c></row>)";
    const auto r = load(package({cells}));
    const Sheet& s = *r.workbook->sheets[0];

    // Feature and locations of each cell issue: an issue met again gathers its locations where it was first
    // met, so its place tells which cell was stored first.
    std::vector<std::pair<std::string, std::string>> order;
    for (const auto& i : r.issues)
        if (i.feature == "Formulas" || i.feature == "Cells" || i.feature == "Numbers")
            order.emplace_back(i.feature, i.location.value_or(""));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Formulas", "S1!A1, S1!A4"}, {"Cells", "S1"}, {"Numbers", "S1!A3"}};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(r.unreadableFormulaCells, (std::vector<std::string>{"S1!A1", "S1!A4"}));
    EXPECT_EQ(show(s, "A1"), "3");
    EXPECT_EQ(show(s, "A3"), "'12abc");
    EXPECT_TRUE(hasIssue(r, "NOSUCHFN is not available in this version: 1 formula keeps the value"));
    for (int row = 5; row <= lastRow; row += 997) {
        const std::string n = std::to_string(row);
        EXPECT_EQ(show(s, ("A" + n).c_str()), n);
        EXPECT_EQ(s.cell(row - 1, 1)->formula->expr().formulaText(), "A" + n + "+1") << row;
        EXPECT_EQ(s.cell(row - 1, 2)->formula->expr().formulaText(), "B" + n + "*2") << row;
        EXPECT_EQ(s.cell(row - 1, 3)->formula->expr().formulaText(), "C" + n + "*2") << row;
    }
    // The rows around the ends of the first two batches (after the master of row 8195 and of row 16387).
    for (int row : {8194, 8195, 8196, 16386, 16387, 16388})
        EXPECT_EQ(s.cell(row - 1, 3)->formula->expr().formulaText(), "C" + std::to_string(row) + "*2") << row;
    EXPECT_EQ(s.cells().count(), 2 + 4 * (lastRow - 4) + 1);
}

// A print scale outside the 10 to 400 printing uses is kept as the file gives it, with no report, and
// written back as it was; a file without one (or with no number) prints at 100.
TEST(XLSXRead, PrintScalesAreKeptAsTheFileGivesThem) {
    const struct {
        const char* attribute;
        std::int64_t stored;
        const char* written;
    } cases[] = {{R"( scale="5")", 5, R"( scale="5")"},
                 {R"( scale="500")", 500, R"( scale="500")"},
                 {R"( scale="75")", 75, R"( scale="75")"},
                 {R"( scale="abc")", 100, nullptr},
                 {"", 100, nullptr}};
    for (const auto& c : cases) {
        Parts parts = package({""});
        parts["xl/worksheets/sheet1.xml"] =
            std::string("<worksheet><sheetData/><pageSetup paperSize=\"9\"") + c.attribute + "/></worksheet>";
        const auto r = load(parts);
        EXPECT_TRUE(r.issues.empty()) << c.attribute << ": " << r.issues.front().detail;
        EXPECT_EQ(r.workbook->sheets[0]->meta().print.scalePercent, c.stored) << c.attribute;
        const auto out = XLSXWriter::data(*r.workbook, false, SaveOptions(), nullptr);
        const std::string sheet = unzip(out.data).at("xl/worksheets/sheet1.xml");
        if (c.written)
            EXPECT_NE(sheet.find(c.written), std::string::npos) << sheet;
        else
            EXPECT_EQ(sheet.find(" scale="), std::string::npos) << sheet;
        EXPECT_EQ(load(out.data).workbook->sheets[0]->meta().print.scalePercent, c.stored) << c.attribute;
    }
}

// Sheets named like cells, as another program writes them: a second sheet whose name differs from an
// earlier one only in case is renamed with a report, and a 3-D reference over such sheets written
// unquoted is reported as the 3-D reference it is (its value kept), not read as a range of this sheet.
TEST(XLSXRead, SheetsNamedLikeCells) {
    Parts parts = package({"", "", ""});
    parts["xl/workbook.xml"] =
        R"(<workbook xmlns:r="r"><sheets><sheet name="Q1" sheetId="1" r:id="rId1"/>)"
        R"(<sheet name="q1" sheetId="2" r:id="rId2"/><sheet name="Q4" sheetId="3" r:id="rId3"/></sheets></workbook>)";
    parts["xl/worksheets/sheet1.xml"] =
        R"(<worksheet><sheetData><row r="1"><c r="A1"><v>2</v></c>)"
        R"(<c r="B1"><f>SUM(Q1:Q4!A1:A1)</f><v>7</v></c><c r="C1"><f>Q1!A1+1</f><v>3</v></c></row></sheetData></worksheet>)";
    const auto r = load(parts);
    ASSERT_EQ(r.workbook->sheets.size(), 3u);
    EXPECT_EQ(r.workbook->sheets[1]->name(), "q12");
    EXPECT_TRUE(
        hasIssue(r,
                 "Two sheets were named \u201Cq1\u201D (sheet names are compared without regard to case); "
                 "the second one was renamed \u201Cq12\u201D."));
    const Sheet& s = *r.workbook->sheets[0];
    EXPECT_EQ(show(s, "B1"), "7");
    EXPECT_FALSE(s.cell(0, 1)->formula);
    EXPECT_TRUE(
        hasIssue(r, "A formula could not be read (3-D references (Sheet1:Sheet3!A1) are not supported"));
    ASSERT_TRUE(s.cell(0, 2)->formula);
    EXPECT_EQ(show(s, "C1"), "3");
}

TEST(XLSXRead, LayoutNamesAndClampedSizes) {
    const std::string sheet =
        R"(<worksheet><sheetPr codeName="Blatt"><tabColor rgb="FF00FF00"/></sheetPr><sheetViews><sheetView showGridLines="0" zoomScale="150">)"
        R"(<pane xSplit="1" ySplit="2" state="frozen"/></sheetView></sheetViews><sheetFormatPr defaultRowHeight="1e308" defaultColWidth="10"/>)"
        R"(<cols><col min="1" max="16384" width="20" customWidth="1"/><col min="3" max="3" width="1e9" hidden="1" outlineLevel="9"/></cols>)"
        R"(<sheetData><row r="1" ht="inf" customHeight="1"><c r="A1"><v>1</v></c></row><row r="2" ht="5000" customHeight="1"/></sheetData>)"
        R"(<sheetProtection sheet="1" password="AB12"/><mergeCells><mergeCell ref="A1:B2"/><mergeCell ref="C3"/></mergeCells>)"
        R"(<hyperlinks><hyperlink ref="A1" location="S1!B2"/><hyperlink ref="A2:A5000" r:id="rId1" xmlns:r="r"/></hyperlinks>)"
        R"(<pageMargins left="1e300" right="-3" top="nan" bottom="1" header="0.3" footer="0.3"/>)"
        R"(<pageSetup paperSize="9" orientation="landscape" scale="9"/><rowBreaks><brk id="0"/><brk id="5"/></rowBreaks></worksheet>)";
    Parts parts = package({""});
    parts["xl/worksheets/sheet1.xml"] = sheet;
    parts["xl/worksheets/_rels/sheet1.xml.rels"] =
        R"(<Relationships><Relationship Id="rId1" Type="http://x/hyperlink" Target="https://example.com" TargetMode="External"/></Relationships>)";
    parts["xl/workbook.xml"] = R"(<workbook xmlns:r="r"><workbookPr date1904="true"/><sheets><sheet name="S1" sheetId="1" r:id="rId1"/></sheets>)"
                               R"(<definedNames><definedName name="Rate">0.1</definedName><definedName name="_xlnm.Print_Area" localSheetId="0">S1!$A$1:$B$2,S1!$D$5:$E$9</definedName>)"
                               R"(<definedName name="_xlnm._FilterDatabase" localSheetId="0" hidden="1">S1!$A$1:$A$2</definedName>)"
                               R"(<definedName name="Bad">SUM(</definedName><definedName name="Local" localSheetId="7">1</definedName></definedNames></workbook>)";
    const auto r = load(parts);
    const Sheet& s = *r.workbook->sheets[0];
    const SheetMeta& m = s.meta();
    EXPECT_TRUE(r.workbook->date1904);
    EXPECT_EQ(m.tabColor, RGBA(0x00FF00FF));
    EXPECT_FALSE(m.showGridlines);
    EXPECT_EQ(m.zoom, 1.5);
    EXPECT_EQ(m.frozenRows, 2);
    EXPECT_EQ(m.frozenCols, 1);
    EXPECT_EQ(m.defaultRowHeight, 409.5);
    EXPECT_EQ(m.colWidths.at(0), 111.8741);  // 20 characters of Calibri 11: 149.17 pixels
    EXPECT_EQ(m.colWidths.at(2), 1422.045);  // the widest, 255 characters
    EXPECT_EQ(m.colWidths.size(), 16384u);
    EXPECT_TRUE(m.hiddenCols.contains(2));
    EXPECT_EQ(m.colOutline.at(2), 7);
    EXPECT_FALSE(m.rowHeights.contains(0));
    EXPECT_EQ(m.rowHeights.at(1), 409.5);
    EXPECT_TRUE(m.isProtected);
    EXPECT_EQ(m.merges, std::vector<RangeRef>{RangeRef(0, 0, 1, 1)});
    EXPECT_EQ(m.hyperlinks.at(CellRef(0, 0)).target, "#S1!B2");
    EXPECT_EQ(m.hyperlinks.at(CellRef(1, 0)).target, "https://example.com");
    EXPECT_FALSE(m.hyperlinks.contains(CellRef(2, 0)));
    EXPECT_DOUBLE_EQ(m.print.marginLeft, 7.2e301);  // margins are kept as given: printing bounds them
    EXPECT_EQ(m.print.marginRight, -216);
    EXPECT_EQ(m.print.marginTop, 54);
    EXPECT_EQ(m.print.paperName, "A4");
    EXPECT_TRUE(m.print.landscape);
    EXPECT_EQ(m.print.scalePercent, 9);  // kept: printing bounds it
    EXPECT_EQ(m.print.rowBreaks, std::vector<std::int64_t>{5});
    EXPECT_EQ(m.print.printArea, RangeRef(0, 0, 8, 4));
    EXPECT_EQ(r.workbook->definedName("Rate")->formula, "0.1");
    EXPECT_EQ(r.workbook->definedName("Bad")->formula, "SUM(");
    EXPECT_FALSE(r.workbook->definedName("_xlnm._FilterDatabase"));
    EXPECT_FALSE(r.workbook->definedName("Local"));
    EXPECT_EQ(r.preserved->sheets.at(s.id()).codeName, "Blatt");
    EXPECT_TRUE(hasIssue(r, "Multiple print areas were merged"));
    EXPECT_TRUE(hasIssue(r, "attached to its first cell only"));
    // The password's hash is written back by a save, but nothing here asks for the password: switching
    // protection off needs none, so the user is warned.
    const auto password = std::find_if(r.issues.begin(), r.issues.end(), [](const CompatibilityIssue& i) {
        return i.detail ==
               "The protection password is not kept; the sheet stays protected without a password.";
    });
    ASSERT_NE(password, r.issues.end());
    EXPECT_EQ(password->severity, CompatibilityIssue::Severity::warning);
    EXPECT_EQ(password->feature, "Sheet protection");
    EXPECT_EQ(password->location, "S1");
    EXPECT_EQ(m.protectionKey->legacyHash, "AB12");
    // Protection without a password says nothing.
    Parts plain = package({""});
    plain["xl/worksheets/sheet1.xml"] = R"(<worksheet><sheetData/><sheetProtection sheet="1"/></worksheet>)";
    const auto unlocked = load(plain);
    EXPECT_TRUE(unlocked.workbook->sheets[0]->meta().isProtected);
    EXPECT_FALSE(hasIssue(unlocked, "The protection password is not kept"));
}

// A name's relative references count from A1 of the sheet that uses it, as Excel, LibreOffice and Gnumeric
// read them: RowLeft ($A1) used in B1:B5 takes A1:A5, a part left of column A wraps round the grid's edge;
// written again, the names are the same text.
TEST(XLSXRead, NamesRelativeToTheCellUsingThemCountFromA1) {
    Parts parts =
        package({R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="2"><c r="A2"><v>2</v></c></row>)"});
    parts["xl/workbook.xml"] =
        R"(<workbook xmlns:r="r"><sheets><sheet name="N" sheetId="1" r:id="rId1"/></sheets><definedNames>)"
        R"(<definedName name="RowLeft">N!$A1</definedName><definedName name="Wrapped">N!XFD1</definedName>)"
        R"(<definedName name="Fixed">N!$A$1:$A$2</definedName><definedName name="Columns">N!A:B</definedName></definedNames></workbook>)";
    const auto r = load(parts);
    const struct {
        const char* name;
        const char* formula;
        bool relative;
    } cases[] = {{"RowLeft", "N!$A1", true},
                 {"Wrapped", "N!XFD1", true},
                 {"Fixed", "N!$A$1:$A$2", false},
                 {"Columns", "N!A:B", true}};
    for (const auto& c : cases) {
        const auto name = r.workbook->definedName(c.name);
        ASSERT_TRUE(name) << c.name;
        EXPECT_EQ(name->formula, c.formula) << c.name;
        EXPECT_EQ(name->base, c.relative ? std::optional(CellRef(0, 0)) : std::nullopt) << c.name;
    }
    const std::string written = XLSXWriter::definedNamesXML(*r.workbook);
    for (const char* text : {">N!$A1<", ">N!XFD1<", ">N!$A$1:$A$2<", ">N!A:B<"})
        EXPECT_NE(written.find(text), std::string::npos) << text << " in " << written;
}

// A merged range whose reference is no range of the grid is dropped with a loss, once a sheet.
TEST(XLSXRead, MergesThatAreNoRangeOfTheGridAreReported) {
    Parts parts = package({""});
    parts["xl/worksheets/sheet1.xml"] =
        R"(<worksheet><sheetData/><mergeCells><mergeCell ref="B2:ZZZZ99999999"/><mergeCell ref="A1:B1"/>)"
        R"(<mergeCell ref="oops"/><mergeCell ref="C3"/></mergeCells></worksheet>)";
    const auto r = load(parts);
    EXPECT_EQ(r.workbook->sheets[0]->meta().merges, std::vector<RangeRef>{RangeRef(0, 0, 0, 1)});
    const auto lost = std::count_if(r.issues.begin(), r.issues.end(), [](const auto& i) {
        return i.severity == CompatibilityIssue::Severity::loss && i.feature == "Merged cells";
    });
    EXPECT_EQ(lost, 1);
    EXPECT_TRUE(hasIssue(r, "no range of the grid (\u201CB2:ZZZZ99999999\u201D) was dropped"));
}

// Widths count characters of the default font's widest digit, at its exact advance on a 96 dpi screen,
// plus the format's padding of trunc(128 / digit) 256ths of a character; the default column of a sheet
// that gives only its base width is a whole-pixel rule.
TEST(XLSXRead, ColumnWidthsFollowTheDefaultFontsDigitWidth) {
    struct Case {
        const char* font;
        double size;
        double columnPixels;  // of a column 20 characters wide, at 96 dpi
        double baseDefault;   // points of the default column of 8 base characters
    };
    const Case cases[] = {
        {"Calibri", 11, 149.166, 48},       {"Arial", 10, 148.800, 48},       {"Liberation Sans", 10, 148.800, 48},
        {"Arial", 12, 178.455, 60},         {"Times New Roman", 12, 160.500, 54}, {"Courier New", 10, 160.495, 54},
        {"Unknown Sans", 11, 149.166, 48},  {"CALIBRI", 22, 297.808, 96},
    };
    for (const auto& c : cases) {
        char size[32];
        std::snprintf(size, sizeof size, "%g", c.size);
        Parts extra{{"xl/styles.xml", std::string(R"(<styleSheet><fonts count="1"><font><sz val=")") + size +
                                          R"("/><name val=")" + c.font + R"("/></font></fonts>)"
                                          R"(<cellXfs count="1"><xf fontId="0"/></cellXfs></styleSheet>)"}};
        Parts parts = package({""}, extra);
        parts["xl/worksheets/sheet1.xml"] =
            R"(<worksheet><sheetFormatPr baseColWidth="8" defaultRowHeight="15"/><cols><col min="2" max="2" width="20" customWidth="1"/></cols><sheetData/></worksheet>)";
        const auto r = load(parts);
        const SheetMeta& m = r.workbook->sheets[0]->meta();
        EXPECT_NEAR(m.colWidths.at(1) / 0.75, c.columnPixels, 0.001) << c.font << " " << c.size;
        EXPECT_EQ(m.defaultColWidth, c.baseDefault) << c.font << " " << c.size;
        // Written again, the widths are in the same characters, so they read back the same.
        const auto again = load(XLSXWriter::data(*r.workbook, false, SaveOptions(), nullptr).data);
        EXPECT_EQ(again.workbook->sheets[0]->meta().colWidths.at(1), m.colWidths.at(1)) << c.font;
        EXPECT_EQ(again.workbook->sheets[0]->meta().defaultColWidth, c.baseDefault) << c.font;
    }
}

// Font and alignment settings the cell styles cannot hold are each reported as a loss; their neutral
// values (baseline, the context's reading order, no justified last line) are not.
TEST(XLSXRead, StyleSettingsThatCannotBeKeptAreReported) {
    const struct {
        const char* font;
        const char* alignment;
        std::vector<std::string> reported;  // feature: first words of the detail
    } cases[] = {
        {"<vertAlign val=\"superscript\"/>", "", {"Fonts: Superscript and subscript"}},
        {"<vertAlign val=\"subscript\"/>", "", {"Fonts: Superscript and subscript"}},
        {"<vertAlign val=\"baseline\"/>", "readingOrder=\"0\" justifyLastLine=\"0\"", {}},
        {"", "readingOrder=\"2\"", {"Alignment: Reading orders"}},
        {"",
         "readingOrder=\"1\" justifyLastLine=\"1\"",
         {"Alignment: Reading orders", "Alignment: Justified last"}},
    };
    for (const auto& c : cases) {
        Parts extra{{"xl/styles.xml",
                     std::string("<styleSheet><fonts count=\"2\"><font><sz val=\"11\"/></font><font>") +
                         c.font +
                         "<sz val=\"11\"/></font></fonts><cellXfs count=\"2\"><xf/><xf fontId=\"1\">"
                         "<alignment horizontal=\"distributed\" " +
                         c.alignment + "/></xf></cellXfs></styleSheet>"}};
        const auto r = load(package({R"(<row r="1"><c r="A1" s="1"><v>1</v></c></row>)"}, extra));
        std::vector<std::string> got;
        for (const auto& i : r.issues) {
            EXPECT_EQ(i.severity, CompatibilityIssue::Severity::loss) << i.detail;
            for (const auto& want : c.reported)
                if ((i.feature + ": " + i.detail).starts_with(want)) got.push_back(want);
        }
        EXPECT_EQ(got, c.reported) << c.font << c.alignment;
        EXPECT_EQ(r.issues.size(), c.reported.size()) << c.font << c.alignment;
        EXPECT_EQ(show(*r.workbook->sheets[0], "A1"), "1");
    }
}

TEST(XLSXRead, PackagesThatAreNotWorkbooks) {
    Parts word = package({""});
    word["[Content_Types].xml"] = R"(<Types><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)";
    EXPECT_NE(Testing::caught([&] { load(word); }).message().find("Word document"), std::string::npos);
    Parts none = package({""});
    none["[Content_Types].xml"] = "<Types/>";
    EXPECT_NE(Testing::caught([&] { load(none); }).message().find("unexpected content type (none)"), std::string::npos);
    Parts empty = package({});
    EXPECT_NE(Testing::caught([&] { load(empty); }).message().find("declares no sheets"), std::string::npos);
    EXPECT_EQ(Testing::caught([] { load(Parts{{"a.txt", "x"}}); }).kind(), DiduzIOError::Kind::corrupted);
}

// What no save writes back is a loss, whatever else the sheet keeps: a conversion that must lose nothing then
// refuses the file.
TEST(XLSXRead, ContentNoSaveWritesBackIsReportedAsLost) {
    struct Case {
        const char* element;
        const char* feature;
        CompatibilityIssue::Severity severity;
    } cases[] = {
        {"<controls/>", "Form controls", CompatibilityIssue::Severity::loss},
        {"<oleObjects/>", "Embedded objects", CompatibilityIssue::Severity::loss},
        {"<picture/>", "Sheet background", CompatibilityIssue::Severity::loss},
        {"<extLst><ext><sparklineGroups/></ext></extLst>", "Sparklines", CompatibilityIssue::Severity::loss},
        {"<extLst><ext><slicerList/></ext></extLst>", "Slicers", CompatibilityIssue::Severity::loss},
    };
    for (const Case& c : cases) {
        Parts p = package({"<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"});
        std::string& sheet = p["xl/worksheets/sheet1.xml"];
        sheet.insert(sheet.rfind("</worksheet>"), c.element);
        const LoadResult r = load(p);
        const auto found = std::ranges::find(r.issues, std::string(c.feature), &CompatibilityIssue::feature);
        ASSERT_NE(found, r.issues.end()) << c.element;
        EXPECT_EQ(found->severity, c.severity) << c.element;
    }
}

// Parts of kinds the reader does not know that the workbook or the package relates to (another program's
// tracked changes, a ribbon of its own, anything else) are kept with their relationships and content types
// and written back by the next XLSX save, also through the native document; a load that keeps nothing, and a
// save in another format, report each as lost.
TEST(XLSXRead, PartsOfUnknownKindsAreKeptForTheNextSaveOrReportedLost) {
    Parts p = package({"<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"});
    std::string& rels = p["xl/_rels/workbook.xml.rels"];
    rels.insert(
        rels.rfind("</Relationships>"),
        R"(<Relationship Id="rIdU" Type="http://x/usernames" Target="revisions/userNames.xml"/>)"
        R"(<Relationship Id="rIdR" Type="http://x/revisionHeaders" Target="revisions/revisionHeaders.xml"/>)"
        R"(<Relationship Id="rIdF" Type="http://y/foo" Target="foo/bar.xml"/>)");
    std::string& packageRels = p["_rels/.rels"];
    packageRels.insert(
        packageRels.rfind("</Relationships>"),
        R"(<Relationship Id="rIdC" Type="http://z/ui/extensibility" Target="customUI/customUI.xml"/>)");
    std::string& types = p["[Content_Types].xml"];
    types.insert(
        types.rfind("</Types>"),
        R"(<Override PartName="/xl/revisions/revisionHeaders.xml" ContentType="application/x-headers+xml"/>)");
    p["xl/revisions/userNames.xml"] = "<users/>";
    p["xl/revisions/revisionHeaders.xml"] = "<headers/>";
    p["xl/revisions/_rels/revisionHeaders.xml.rels"] =
        R"(<Relationships><Relationship Id="rId1" Type="http://x/revisionLog" Target="revisionLog1.xml"/></Relationships>)";
    p["xl/revisions/revisionLog1.xml"] = "<log/>";
    p["xl/foo/bar.xml"] = "<bar/>";
    p["customUI/customUI.xml"] = "<ribbon/>";
    // A part the sheet relates to has no place to be written back from: it is lost, whatever is kept.
    p["xl/worksheets/_rels/sheet1.xml.rels"] =
        R"(<Relationships><Relationship Id="rId1" Type="http://y/sheetThing" Target="../foo/sheet.xml"/></Relationships>)";
    p["xl/foo/sheet.xml"] = "<thing/>";
    const std::vector<std::string> kept = {"customUI/customUI.xml", "xl/foo/bar.xml",
                                           "xl/revisions/revisionHeaders.xml",
                                           "xl/revisions/revisionLog1.xml", "xl/revisions/userNames.xml"};

    const LoadResult r = load(p);
    ASSERT_TRUE(r.preserved);
    for (const auto& name : kept) EXPECT_EQ(r.preserved->parts.count(name), 1u) << name;
    EXPECT_EQ(r.preserved->workbookRelationships.size(), 3u);
    ASSERT_EQ(r.preserved->packageRelationships.size(), 1u);
    EXPECT_EQ(r.preserved->packageRelationships[0].target, "customUI/customUI.xml");
    EXPECT_TRUE(
        hasIssue(r,
                 "4 other parts are preserved as-is and written back when saving as XLSX; they cannot be "
                 "displayed or edited yet."));
    const CompatibilityIssue sheetPart{CompatibilityIssue::Severity::loss, "Other content",
                                       "The part \u201Cxl/foo/sheet.xml\u201D of the package is not loaded and will be "
                                       "dropped on save.",
                                       "S1"};
    for (const auto& i : r.issues)
        if (!(i == sheetPart)) {
            EXPECT_NE(i.severity, CompatibilityIssue::Severity::loss) << i.detail;
        }
    EXPECT_EQ(std::ranges::count(r.issues, sheetPart), 1);

    // Through the native document's record and into a new package.
    const PreservedParts stored = NativeFormat::decodePreserved(NativeFormat::encodePreserved(*r.preserved));
    EXPECT_EQ(stored, *r.preserved);
    const Parts written = unzip(XLSXWriter::data(*r.workbook, false, SaveOptions(), &stored).data);
    for (const auto& name : kept) EXPECT_EQ(written.at(name), p.at(name)) << name;
    EXPECT_NE(written.at("xl/_rels/workbook.xml.rels")
                  .find(R"(Type="http://x/revisionHeaders" Target="revisions/revisionHeaders.xml")"),
              std::string::npos)
        << written.at("xl/_rels/workbook.xml.rels");
    EXPECT_NE(
        written.at("_rels/.rels").find(R"(Type="http://z/ui/extensibility" Target="customUI/customUI.xml")"),
        std::string::npos)
        << written.at("_rels/.rels");
    EXPECT_NE(
        written.at("[Content_Types].xml")
            .find(
                R"(<Override PartName="/xl/revisions/revisionHeaders.xml" ContentType="application/x-headers+xml"/>)"),
        std::string::npos);
    const LoadResult again = load(written);
    ASSERT_TRUE(again.preserved);
    for (const auto& name : kept) EXPECT_EQ(again.preserved->parts.count(name), 1u) << name;

    // Another format cannot carry them.
    registerFileFormats();
    const auto ods = WorkbookWriter::preflight(*r.workbook, FileFormat::ods, SaveOptions(), &*r.preserved);
    EXPECT_TRUE(std::ranges::any_of(ods, [](const CompatibilityIssue& i) {
        return i.severity == CompatibilityIssue::Severity::loss && i.feature == "Preserved content" &&
               i.detail.find("(other part)") != std::string::npos;
    }));

    // Kept nowhere, each is lost.
    LoadOptions nothingKept;
    nothingKept.preserveUnmodeledParts = false;
    const LoadResult plain = load(p, nothingKept);
    EXPECT_FALSE(plain.preserved);
    std::vector<std::string> lost;
    for (const auto& i : plain.issues)
        if (i.severity == CompatibilityIssue::Severity::loss && i.feature == "Other content")
            lost.push_back(i.detail);
    EXPECT_EQ(
        lost,
        (std::vector<std::string>{
        "The part \u201Cxl/foo/sheet.xml\u201D of the package is not loaded and will be dropped on save.",
            "The part \u201Cxl/revisions/userNames.xml\u201D of the package is not loaded and will be "
            "dropped on save.",
            "The part \u201Cxl/revisions/revisionHeaders.xml\u201D of the package is not loaded and will be "
            "dropped on save.",
            "The part \u201Cxl/foo/bar.xml\u201D of the package is not loaded and will be dropped on save.",
            "The part \u201CcustomUI/customUI.xml\u201D of the package is not loaded and will be dropped on "
            "save."}));
}

TEST(XLSXRead, CraftedPackagesFailCleanly) {
    // A zip bomb: a small archive that inflates past the ratio limit.
    Parts bomb = package({""});
    bomb["xl/worksheets/sheet1.xml"] = "<worksheet><sheetData>" + std::string(64 << 20, ' ') + "</sheetData></worksheet>";
    const auto bytes = zip(bomb);
    EXPECT_LT(bytes.size(), 1u << 20);
    EXPECT_EQ(Testing::caught([&] { load(bytes); }).kind(), DiduzIOError::Kind::unsafeArchive);

    // A relationship chain thousands of parts deep is kept without recursion.
    Parts deep = package({"<row><c><v>1</v></c></row>"});
    deep["xl/worksheets/sheet1.xml"] = R"(<worksheet xmlns:r="r"><sheetData/><drawing r:id="d"/></worksheet>)";
    deep["xl/worksheets/_rels/sheet1.xml.rels"] = R"(<Relationships><Relationship Id="d" Type="http://x/drawing" Target="../p/0.xml"/></Relationships>)";
    const int depth = 20'000;
    for (int i = 0; i < depth; ++i) {
        deep["xl/p/" + std::to_string(i) + ".xml"] = "<x/>";
        deep["xl/p/_rels/" + std::to_string(i) + ".xml.rels"] =
            "<Relationships><Relationship Id=\"n\" Type=\"http://x/chart\" Target=\"" + std::to_string(i + 1) + ".xml\"/></Relationships>";
    }
    const auto kept = load(deep);
    ASSERT_TRUE(kept.preserved);
    EXPECT_EQ(kept.preserved->inventory.at("chart"), depth - 1);

    // Encoded traversal in a target never reaches a part outside the package's folders.
    Parts traversal = package({""});
    traversal["xl/worksheets/sheet1.xml"] = R"(<worksheet xmlns:r="r"><sheetData/><drawing r:id="d"/></worksheet>)";
    traversal["xl/worksheets/_rels/sheet1.xml.rels"] =
        R"(<Relationships><Relationship Id="d" Type="http://x/drawing" Target="%2e%2e/%2e%2e/%2e%2e/secret.xml"/></Relationships>)";
    traversal["secret.xml"] = "<x/>";
    const auto t = load(traversal);
    EXPECT_FALSE(t.preserved && t.preserved->parts.contains("secret.xml"));

    // A huge shared string is refused by the cell-text limit.
    LoadOptions small;
    small.budget.maxCellTextBytes = 1 << 20;
    const auto huge = package({""}, {{"xl/sharedStrings.xml", "<sst><si><t>" + std::string(2 << 20, 'x') + "</t></si></sst>"}});
    EXPECT_EQ(Testing::caught([&] { load(huge, small); }).limit(), LoadLimit::cellText);

    // A 100 MB shared string under the default limits: refused as a bomb by the archive, or by the
    // cell-text limit while it is read, never held whole.
    const auto hundred = package({""}, {{"xl/sharedStrings.xml", "<sst><si><t>" + std::string(100 << 20, 'x') + "</t></si></sst>"}});
    const auto kind = Testing::caught([&] { load(hundred); }).kind();
    EXPECT_TRUE(kind == DiduzIOError::Kind::unsafeArchive || kind == DiduzIOError::Kind::limitExceeded);

    // Cells beyond the budget stop the load.
    LoadOptions few;
    few.budget.maxCells = 3;
    EXPECT_EQ(Testing::caught([&] { load(package({"<row><c><v>1</v></c><c><v>1</v></c><c><v>1</v></c><c><v>1</v></c></row>"}), few); })
                  .limit(),
              LoadLimit::cells);
}

// ---- writing ----

TEST(XLSXRead, ConditionalFormatsAndValidations) {
    Parts p = package({""});
    p["xl/worksheets/sheet1.xml"] =
        R"(<worksheet><sheetData/><conditionalFormatting sqref="A1:A9 C1"><cfRule type="cellIs" operator="between" priority="2">)"
        R"(<formula>1</formula><formula>_xlfn.XLOOKUP(1,B:B,C:C)</formula></cfRule><cfRule type="colorScale" priority="3"><colorScale>)"
        R"(<cfvo type="min" val="4"/><cfvo type="percentile" val="50"/><cfvo type="max"/><color rgb="FFFF0000"/><color rgb="FF00FF00"/>)"
        R"(</colorScale></cfRule><cfRule type="dataBar"><dataBar><cfvo type="min"/><cfvo type="max"/></dataBar></cfRule>)"
        R"(<cfRule type="beginsWith" text="a"><formula>LEFT(A1,1)="a"</formula></cfRule><cfRule type="endsWith"/>)"
        R"(<cfRule type="top10" bottom="true" percent="1"/></conditionalFormatting><conditionalFormatting sqref=""><cfRule type="expression">)"
        R"(<formula>TRUE</formula></cfRule></conditionalFormatting><dataValidations><dataValidation type="list" showDropDown="1" sqref="D1">)"
        R"(<formula1>"a,b"</formula1></dataValidation><dataValidation type="none" sqref="E1"/><dataValidation type="whole" sqref=""/>)"
        R"(</dataValidations><extLst><ext><x14:dataValidations xmlns:x14="x"><x14:dataValidation type="list"><x14:formula1><xm:f xmlns:xm="m">)"
        R"(Other!$A$1:$A$3</xm:f></x14:formula1><xm:sqref xmlns:xm="m">F1:F4</xm:sqref></x14:dataValidation></x14:dataValidations></ext></extLst></worksheet>)";
    const auto r = load(p);
    const SheetMeta& m = r.workbook->sheets[0]->meta();
    ASSERT_EQ(m.conditionalFormats.size(), 5u);
    const auto& between = m.conditionalFormats[0];
    EXPECT_EQ(between.ranges, (std::vector<RangeRef>{RangeRef(0, 0, 8, 0), RangeRef(0, 2, 0, 2)}));
    EXPECT_EQ(*between.kind.get<ConditionalRuleKind::CellIs>(), (ConditionalRuleKind::CellIs{"between", {"1", "XLOOKUP(1,B:B,C:C)"}}));
    const auto* scale = m.conditionalFormats[1].kind.get<ConditionalRuleKind::ColorScale>();
    ASSERT_EQ(scale->points.size(), 3u);
    EXPECT_FALSE(scale->points[0].value);
    EXPECT_EQ(scale->points[1].value, "50");
    EXPECT_FALSE(scale->points[2].color);
    EXPECT_EQ(m.conditionalFormats[2].kind.get<ConditionalRuleKind::DataBar>()->color, RGBA(0x638EC6FF));
    EXPECT_TRUE(m.conditionalFormats[3].kind.is<ConditionalRuleKind::Formula>());
    EXPECT_EQ(*m.conditionalFormats[4].kind.get<ConditionalRuleKind::Top>(), (ConditionalRuleKind::Top{10, true, true}));
    EXPECT_TRUE(hasIssue(r, "\u201CbeginsWith\u201D rule was converted"));
    EXPECT_TRUE(hasIssue(r, "\u201CendsWith\u201D rule is not supported"));
    ASSERT_EQ(m.validations.size(), 3u);
    EXPECT_FALSE(m.validations[0].showDropdown);
    EXPECT_EQ(m.validations[0].formula1, "\"a,b\"");
    EXPECT_EQ(m.validations[1].kind, DataValidation::Kind::any);
    EXPECT_EQ(m.validations[2].formula1, "Other!$A$1:$A$3");
    EXPECT_EQ(m.validations[2].ranges, std::vector<RangeRef>{RangeRef(0, 5, 3, 5)});

    // Written back, every rule keeps a unique priority and the validations their texts.
    const Parts parts = unzip(XLSXWriter::data(*r.workbook, false, SaveOptions(), nullptr).data);
    const std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
    EXPECT_NE(sheet.find("<formula>_xlfn.XLOOKUP(1,B:B,C:C)</formula>"), std::string::npos);
    EXPECT_NE(sheet.find("priority=\"4\""), std::string::npos);  // the second rule of priority 1
    const auto again = load(zip(parts));
    EXPECT_EQ(again.workbook->sheets[0]->meta().validations, m.validations);
    EXPECT_EQ(again.workbook->sheets[0]->meta().conditionalFormats.size(), 5u);
}

// A rule's alert and prompt flags are the file's own, as Excel and LibreOffice write them ("1"/"true",
// "0"/"false", absent: off): read, and written back so, whatever the rule's prompt texts.
TEST(XLSXRead, ValidationsKeepTheirAlertAndPromptFlags) {
    struct Case {
        const char* attributes;
        bool input, error;
        const char* written;  // the flags written back
    } cases[] = {
        {R"(showErrorMessage="1" showInputMessage="1")", true, true,
         R"( showInputMessage="1" showErrorMessage="1")"},
        {R"(showErrorMessage="true" showInputMessage="false")", false, true, R"( showErrorMessage="1")"},
        {R"(showErrorMessage="false" showInputMessage="true")", true, false, R"( showInputMessage="1")"},
        {R"(showErrorMessage="0" showInputMessage="0")", false, false, ""},
        {"", false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        Parts p = package({""});
        std::string& sheet = p["xl/worksheets/sheet1.xml"];
        sheet.insert(sheet.rfind("</worksheet>"),
                     std::string(R"(<dataValidations><dataValidation type="whole" operator="greaterThan" )") +
                         c.attributes +
                         R"( prompt="above 0" sqref="A1:A3"><formula1>0</formula1>)"
                         R"(</dataValidation></dataValidations>)");
        const LoadResult r = load(p);
        const auto& rules = r.workbook->sheets[0]->meta().validations;
        ASSERT_EQ(rules.size(), 1u);
        EXPECT_EQ(rules[0].showInputMessage, c.input);
        EXPECT_EQ(rules[0].showErrorMessage, c.error);
        const std::string written = unzip(XLSXWriter::data(*r.workbook, false, SaveOptions(), nullptr).data)
                                        .at("xl/worksheets/sheet1.xml");
        EXPECT_NE(written.find(std::string(R"(operator="greaterThan")") + c.written +
                               R"( prompt="above 0" sqref="A1:A3">)"),
                  std::string::npos)
            << written;
        EXPECT_EQ(load(unzip(XLSXWriter::data(*r.workbook, false, SaveOptions(), nullptr).data))
                      .workbook->sheets[0]
                      ->meta()
                      .validations,
                  rules);
    }
}

// Damaged parts inside a sound archive: every load either succeeds or fails with the file layer's
// error, and what loads saves and loads again.
// Each worksheet part after the first is inflated on the pool while the sheet before it is read: every
// sheet reads as it does on its own (the first part of a package is read as it inflates), and a part
// that fails to inflate fails the load as it would on its own, once the sheets before it are read.
TEST(XLSXRead, SheetsInflatedAheadReadAsOnTheirOwn) {
    const auto rows = [](int sheet) {
        std::string text;
        for (int r = 1; r <= 9'000; ++r) {
            text += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r * sheet) + "</v></c>";
            for (const char* col : {"B", "C", "D", "E", "F"})
                text += std::string("<c r=\"") + col + std::to_string(r) + "\"><f>A" + std::to_string(r) + "*" + col[0] +
                        std::to_string(r > 1 ? r - 1 : 1) + "+" + std::to_string(sheet) + "</f><v>1</v></c>";
            text += "</row>";
        }
        return text;
    };
    const std::vector<std::string> sheets = {R"(<row r="1"><c r="A1"><v>5</v></c></row>)", rows(2), rows(3), rows(4)};
    const Parts whole = package(sheets);
    ASSERT_GT(whole.at("xl/worksheets/sheet2.xml").size(), std::size_t{2} << 20);  // read as it inflates when first
    const auto r = load(whole);
    ASSERT_EQ(r.workbook->sheets.size(), sheets.size());
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const auto alone = load(package({sheets[i]}));
        const CellStore& a = alone.workbook->sheets[0]->cells();
        const CellStore& b = r.workbook->sheets[i]->cells();
        ASSERT_EQ(b.count(), a.count()) << i;
        a.forEachAll([&](std::int64_t row, std::int64_t col, const CellView& v) {
            const auto other = b.find(row, col);
            ASSERT_TRUE(other) << i << " " << row << " " << col;
            EXPECT_EQ(other->value, v.value) << i << " " << row << " " << col;
            EXPECT_EQ(other->style, v.style) << i << " " << row << " " << col;
            ASSERT_EQ(static_cast<bool>(other->formula), static_cast<bool>(v.formula));
            if (v.formula) {
                EXPECT_EQ(other->formula->expr().formulaText(), v.formula->expr().formulaText()) << i << " " << row;
            }
        });
    }
    // A byte of the third part's deflated data changed: it no longer inflates to its size and CRC-32.
    const auto corrupt = [](std::vector<std::uint8_t> bytes, const std::string& part) {
        const auto entry = ZipArchive(bytes).entry(part);
        const auto at = static_cast<std::size_t>(entry->localHeaderOffset);
        const std::size_t skip = 30 + (bytes[at + 26] | bytes[at + 27] << 8) + (bytes[at + 28] | bytes[at + 29] << 8);
        bytes[at + skip + static_cast<std::size_t>(entry->compressedSize) / 2] ^= 0x5A;
        return bytes;
    };
    const std::string ahead =
        Testing::caught([&] { load(corrupt(zip(whole), "xl/worksheets/sheet3.xml")); }).errorDescription();
    std::string first = Testing::caught([&] { load(corrupt(zip(package({sheets[2]})), "xl/worksheets/sheet1.xml")); }).errorDescription();
    for (std::size_t at = first.find("sheet1"); at != std::string::npos; at = first.find("sheet1", at)) first.replace(at, 6, "sheet3");
    for (std::size_t at = first.find("S1"); at != std::string::npos; at = first.find("S1", at)) first.replace(at, 2, "S3");
    EXPECT_FALSE(ahead.empty()) << ahead;
    EXPECT_EQ(ahead, first);
}

TEST(XLSXRead, DamagedPartsLoadOrFailWithTheFileError) {
    const std::filesystem::path path = std::filesystem::path(ZELK_TEST_FIXTURES) / "xlsx" / "gnumeric.xlsx";
    const Parts original = unzip(ZipArchive(path).takeData());
    std::uint64_t seed = 0x9E3779B97F4A7C15ULL;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    int loaded = 0;
    for (int round = 0; round < 150; ++round) {
        Parts parts = original;
        auto it = parts.begin();
        std::advance(it, static_cast<long>(next() % parts.size()));
        std::string& text = it->second;
        if (text.empty()) continue;
        const std::string pieces[] = {"<", ">", "\"", "=", "99999999999", "-1", "r=\"XFE1\"", "&#0;", "t=\"s\"", "</x>"};
        for (int k = 0; k < 3; ++k) {
            const std::size_t at = next() % text.size();
            switch (next() % 3) {
                case 0: text[at] = static_cast<char>(next()); break;
                case 1: text.insert(at, pieces[next() % std::size(pieces)]); break;
                default: text.erase(at, std::min<std::size_t>(next() % 16, text.size() - at));
            }
        }
        try {
            const auto r = load(parts);
            ++loaded;
            const auto again = XLSXWriter::data(*r.workbook, false, SaveOptions(), r.preserved ? &*r.preserved : nullptr);
            EXPECT_NO_THROW(load(again.data)) << it->first << " round " << round;
        } catch (const DiduzIOError&) {
        }
    }
    EXPECT_GT(loaded, 0);
}

TEST(XLSXRead, TableNamesThatCollideAreBumpedUntilFree) {
    Parts p = package({"", "", ""});
    for (int i = 1; i <= 3; ++i) {
        const std::string n = std::to_string(i);
        p["xl/worksheets/sheet" + n + ".xml"] = R"(<worksheet xmlns:r="r"><sheetData/><tableParts><tablePart r:id="t"/></tableParts></worksheet>)";
        p["xl/worksheets/_rels/sheet" + n + ".xml.rels"] =
            R"(<Relationships><Relationship Id="t" Type="http://x/table" Target="../tables/table)" + n + R"(.xml"/></Relationships>)";
    }
    p["xl/tables/table1.xml"] = R"(<table id="1" name="T" ref="A1:A3"/>)";
    p["xl/tables/table2.xml"] = R"(<table id="2" name="T_1" ref="A1:A3"/>)";  // the name a bump would make
    p["xl/tables/table3.xml"] = R"(<table id="1" name="t" ref="A1:A3"/>)";
    const auto r = load(p);
    std::set<std::string> names;
    for (const auto& s : r.workbook->sheets) names.insert(s->meta().tables.at(0).name);
    EXPECT_EQ(names.size(), 3u);
    EXPECT_EQ(r.workbook->sheets[2]->meta().tables.at(0).id, 3);
}

// A table part the reader cannot place drops the table while its cells stay: that is reported as a loss, so
// that --fail-on-loss and the open report know; a tablePart naming no part has nothing to lose.
TEST(XLSXRead, ATablePartWithoutARangeIsReportedAsLost) {
    Parts p = package({""});
    p["xl/worksheets/sheet1.xml"] =
        R"(<worksheet xmlns:r="r"><sheetData/><tableParts><tablePart r:id="t"/><tablePart r:id="u"/><tablePart r:id="v"/></tableParts></worksheet>)";
    p["xl/worksheets/_rels/sheet1.xml.rels"] =
        R"(<Relationships><Relationship Id="t" Type="http://x/table" Target="../tables/table1.xml"/>)"
        R"(<Relationship Id="u" Type="http://x/table" Target="../tables/table2.xml"/>)"
        R"(<Relationship Id="v" Type="http://x/table" Target="../tables/missing.xml"/></Relationships>)";
    p["xl/tables/table1.xml"] = R"(<table id="1" name="T" ref="A1:ZZZZ9"/>)";
    p["xl/tables/table2.xml"] = R"(<table id="2" name="U" ref="B1:B3"/>)";
    const auto r = load(p);
    ASSERT_EQ(r.workbook->sheets[0]->meta().tables.size(), 1u);
    EXPECT_EQ(r.workbook->sheets[0]->meta().tables[0].name, "U");
    std::vector<CompatibilityIssue> tables;
    for (const auto& i : r.issues)
        if (i.feature == "Tables") tables.push_back(i);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].severity, CompatibilityIssue::Severity::loss);
    EXPECT_EQ(tables[0].detail, "A table part (xl/tables/table1.xml) has no valid range; its table is not loaded.");
}

// A table's own filter hides rows as a sheet's does: with criteria, the rows hidden in the table's data are
// the filter's (SUBTOTAL leaves them out whatever its code), while a row hidden outside the table, or in a
// table whose filter holds no criteria (none, or only a hidden button), stays hidden by hand.
TEST(XLSXRead, RowsHiddenByATablesFilterAreFilteredRows) {
    struct Case {
        const char* filter;  // the table's autoFilter element
        std::vector<std::int64_t> filtered, hidden;  // zero-based rows
    };
    const std::vector<Case> cases = {
        {R"(<autoFilter ref="A1:B5"><filterColumn colId="1"><filters><filter val="1"/><filter val="100"/></filters>)"
         R"(</filterColumn></autoFilter>)",
         {2, 4}, {6}},
        {R"(<autoFilter ref="A1:B5"><filterColumn colId="0"><customFilters><customFilter operator="notEqual" val="3"/>)"
         R"(</customFilters></filterColumn></autoFilter>)",
         {2, 4}, {6}},
        {R"(<autoFilter ref="A1:B5"/>)", {}, {2, 4, 6}},
        // A column whose filter button is only hidden filters nothing.
        {R"(<autoFilter ref="A1:B5"><filterColumn colId="0" hiddenButton="1"/></autoFilter>)", {}, {2, 4, 6}},
    };
    for (const Case& c : cases) {
        std::string rows = R"(<row r="1"><c r="A1" t="inlineStr"><is><t>k</t></is></c><c r="B1" t="inlineStr"><is><t>v</t></is></c></row>)";
        for (int r = 2; r <= 7; ++r) {
            const std::string n = std::to_string(r);
            rows += "<row r=\"" + n + "\"" + (r == 3 || r == 5 || r == 7 ? " hidden=\"1\"" : "") + "><c r=\"A" + n +
                    "\"><v>" + n + "</v></c><c r=\"B" + n + "\"><v>1" + std::string(r - 2, '0') + "</v></c></row>";
        }
        Parts p = package({""});
        p["xl/worksheets/sheet1.xml"] = R"(<worksheet xmlns:r="r"><sheetData>)" + rows +
                                        R"(</sheetData><tableParts><tablePart r:id="t"/></tableParts></worksheet>)";
        p["xl/worksheets/_rels/sheet1.xml.rels"] =
            R"(<Relationships><Relationship Id="t" Type="http://x/table" Target="../tables/table1.xml"/></Relationships>)";
        p["xl/tables/table1.xml"] = std::string(R"(<table id="1" name="T" displayName="T" ref="A1:B5">)") + c.filter +
                                    R"(<tableColumns count="2"><tableColumn id="1" name="k"/><tableColumn id="2" name="v"/>)"
                                    R"(</tableColumns></table>)";
        const auto r = load(p);
        const SheetMeta& meta = r.workbook->sheets[0]->meta();
        IndexSet filtered, hidden;
        for (auto row : c.filtered) filtered.insert(row);
        for (auto row : c.hidden) hidden.insert(row);
        EXPECT_EQ(meta.filteredRows, filtered) << c.filter;
        EXPECT_EQ(meta.hiddenRows, hidden) << c.filter;
        EXPECT_TRUE(meta.tables.at(0).autoFilter);
        const bool noted = std::any_of(r.issues.begin(), r.issues.end(), [](const CompatibilityIssue& i) {
            return i.feature == "AutoFilter" && i.detail == "Filter criteria are not kept; rows hidden by the filter stay hidden.";
        });
        EXPECT_EQ(noted, !c.filtered.empty()) << c.filter;
    }
}

}  // namespace
}  // namespace DiduzIO
