// XLSX packages of the shapes other programs write: extension elements that repeat a main element's name,
// protection elements that only list permissions, legacy array formulas of one cell, plain formulas whose
// producer intersects implicitly, and workbooks that list more sheets than a workbook holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/ImpliedMark.hpp"
#include "DiduzIO/XLSX/XLSXWriter.hpp"
#include "IOTestSupport.hpp"
#include "XLSXTestPackage.hpp"

namespace DiduzIO {
namespace {

using namespace XLSXTesting;

// A registry whose ROUND takes values, so that a range standing there reads intersected.
LoadOptions withRound() {
    auto registry = std::make_shared<FunctionRegistry>();
    registry->raw("ROUND", Arity(2), FunctionCategory::math, {ParamKind::scalar}, "", "", false,
                  [](EvalContext&, std::span<const Operand>) -> std::expected<Operand, CellError> {
                      return Operand::value(Value::num(0));
                  });
    LoadOptions options;
    options.functionRegistry = registry;
    return options;
}

const Formula& formulaAt(const Sheet& sheet, const char* a1) {
    const auto ref = CellRef::fromA1(a1);
    const auto cell = sheet.cell(ref->row, ref->col);
    EXPECT_TRUE(cell && cell->formula) << a1;
    return *cell->formula;
}

std::string writtenSheet(const Workbook& workbook) {
    return unzip(XLSXWriter::data(workbook, false, SaveOptions(), nullptr).data).at("xl/worksheets/sheet1.xml");
}

TEST(XLSXForeignFiles, ExtensionElementsDoNotOverrideTheWorkbookProperties) {
    Parts parts = package({R"(<row r="1"><c r="A1"><v>1</v></c></row>)"});
    parts["xl/workbook.xml"] =
        R"(<workbook xmlns:r="r" xmlns:x15="x15"><workbookPr date1904="1" codeName="DieseArbeitsmappe"/>)"
        R"(<sheets><sheet name="S1" sheetId="1" r:id="rId1"/></sheets><extLst><ext uri="{140A7094}">)"
        R"(<x15:workbookPr chartTrackingRefBase="1"/></ext></extLst></workbook>)";
    LoadOptions options;
    options.preserveUnmodeledParts = true;
    const auto r = load(parts, options);
    EXPECT_TRUE(r.workbook->date1904);
    ASSERT_TRUE(r.preserved.has_value());
    EXPECT_EQ(r.preserved->workbookCodeName, "DieseArbeitsmappe");
}

TEST(XLSXForeignFiles, HyperlinksOfEveryTargetModeSpellingStayLinksAfterASave) {
    const char* const url = "https://example.com/a b?q=1";
    for (const char* mode : {"External", "external", "EXTERNAL"}) {  // lower case is written by some producers
        Parts parts = package({""});
        parts["xl/worksheets/sheet1.xml"] =
            R"(<worksheet xmlns:r="r"><sheetData/><hyperlinks><hyperlink ref="B2" r:id="rIdL" display="Site"/></hyperlinks></worksheet>)";
        parts["xl/worksheets/_rels/sheet1.xml.rels"] =
            std::string(R"(<Relationships><Relationship Id="rIdL" Type="http://x/hyperlink" Target=")") + url +
            "\" TargetMode=\"" + mode + "\"/></Relationships>";
        const auto r = load(parts);
        const auto& links = r.workbook->sheets[0]->meta().hyperlinks;
        ASSERT_TRUE(links.contains(CellRef(1, 1))) << mode;
        EXPECT_EQ(links.at(CellRef(1, 1)).target, url) << mode;

        const auto saved = unzip(XLSXWriter::data(*r.workbook, false, SaveOptions(), nullptr).data);
        const std::string rels = saved.at("xl/worksheets/_rels/sheet1.xml.rels");
        EXPECT_NE(rels.find(std::string("Target=\"") + url + "\" TargetMode=\"External\"/>"), std::string::npos) << rels;
        const auto again = load(saved);
        EXPECT_EQ(again.workbook->sheets[0]->meta().hyperlinks.at(CellRef(1, 1)).target, url) << mode;
    }
}

TEST(XLSXForeignFiles, PicturesInCellsAreReportedAsLost) {
    Parts parts = package({""}, {{"xl/cellimages.xml", "<etc:cellImages xmlns:etc=\"e\"/>"}});
    std::string& rels = parts["xl/_rels/workbook.xml.rels"];
    rels.insert(rels.find("</Relationships>"),
                R"(<Relationship Id="rIdC" Type="http://www.wps.cn/officeDocument/2020/cellImage" Target="cellimages.xml"/>)");
    const auto r = load(parts);
    EXPECT_TRUE(std::any_of(r.issues.begin(), r.issues.end(), [](const CompatibilityIssue& i) {
        return i.severity == CompatibilityIssue::Severity::loss && i.feature == "Cell pictures";
    }));
}

TEST(XLSXForeignFiles, OnlyTheSheetAttributeProtectsASheet) {
    const struct {
        const char* element;
        bool protectedSheet;
    } cases[] = {
        {R"(<sheetProtection selectLockedCells="1"/>)", false},  // Gnumeric: permissions only
        {R"(<sheetProtection sheet="0" objects="1"/>)", false},
        {R"(<sheetProtection sheet="1" objects="1"/>)", true},
        {R"(<sheetProtection sheet="true"/>)", true},
    };
    for (const auto& c : cases) {
        Parts parts = package({""});
        parts["xl/worksheets/sheet1.xml"] = std::string("<worksheet><sheetData/>") + c.element + "</worksheet>";
        EXPECT_EQ(load(parts).workbook->sheets[0]->meta().isProtected, c.protectedSheet) << c.element;
    }
}

TEST(XLSXForeignFiles, PlainFormulasReadWithTheIntersectionTheirProducerApplies) {
    const auto r = load(package({R"(<row r="2"><c r="A2"><f>$47:$47</f><v>5</v></c>)"
                                 R"(<c r="B2"><f>ROUND(J2:J7,2)</f><v>1</v></c>)"
                                 R"(<c r="C2" cm="1"><f t="array" ref="C2:C7">ROUND(J2:J7,2)</f><v>1</v></c>)"
                                 R"(<c r="D2"><f t="shared" ref="D2:D3" si="0">ROUND(J2:J7,2)</f><v>1</v></c></row>)"
                                 R"(<row r="3"><c r="D3"><f t="shared" si="0"/><v>2</v></c></row>)"}),
                        withRound());
    const Sheet& s = *r.workbook->sheets[0];
    const struct {
        const char* cell;
        const char* text;   // with every mark
        const char* shown;  // as the producer showed it
    } cases[] = {
        {"A2", "@$47:$47", "$47:$47"},
        {"B2", "ROUND(@J2:J7,2)", "ROUND(J2:J7,2)"},
        {"C2", "ROUND(J2:J7,2)", "ROUND(J2:J7,2)"},  // a dynamic array keeps its meaning
        {"D2", "ROUND(@J2:J7,2)", "ROUND(J2:J7,2)"},
        {"D3", "ROUND(@J3:J8,2)", "ROUND(J3:J8,2)"},  // a shared follower moves with its master
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formulaAt(s, c.cell).expr().formulaText(), c.text) << c.cell;
        EXPECT_EQ(displayText(formulaAt(s, c.cell).expr()), c.shown) << c.cell;
    }
}

TEST(XLSXForeignFiles, FormulasAreWrittenInTheFormThatKeepsTheirMeaning) {
    // Read from a file: a plain formula over a whole row, and a legacy array formula of one cell whose operands
    // a plain formula would intersect.
    const auto r = load(package({R"(<row r="1"><c r="A1"><f>$47:$47*2</f><v>5</v></c>)"
                                 R"(<c r="D1"><f t="array" ref="D1:D1">SUM(A3:A5*B3:B5)</f><v>7</v></c></row>)"}));
    const std::string sheet = writtenSheet(*r.workbook);
    EXPECT_NE(sheet.find("<f>$47:$47*2</f>"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("<f t=\"array\" ref=\"D1\">SUM(A3:A5*B3:B5)</f>"), std::string::npos) << sheet;
    EXPECT_EQ(sheet.find("cm=\""), std::string::npos) << sheet;
    // The legacy array of one cell keeps its one cell: its producer shows the result's first item there.
    const auto& legacy = *r.workbook->sheets[0]->cell(0, 3)->formula;
    EXPECT_EQ(legacy.spill, DiduzCore::RangeRef(0, 3, 0, 3));
    EXPECT_TRUE(legacy.fillsArea);
    const auto marked = load(package({R"(<row r="1"><c r="D1" cm="1"><f t="array" ref="D1">A3:A5*2</f><v>7</v></c></row>)"}));
    EXPECT_FALSE(marked.workbook->sheets[0]->cell(0, 3)->formula->spill);

    // Typed here: a range where one value is taken spills, an explicit intersection intersects.
    Workbook typed(std::vector<std::string>{"S1"});
    auto put = [&](std::int64_t col, const char* text) {
        typed.sheets[0]->cells().set(0, col, Cell(Value(), makeFormula(FormulaParser::parse(text)), 0, false));
    };
    put(0, "A3:A5*2");
    put(1, "@A3:A5*2");
    put(2, "SUM(@A3:A5*2)");
    const std::string written = writtenSheet(typed);
    EXPECT_NE(written.find("<c r=\"A1\"><f t=\"array\" ref=\"A1\">A3:A5*2</f>"), std::string::npos) << written;
    EXPECT_NE(written.find("<c r=\"B1\"><f>A3:A5*2</f>"), std::string::npos) << written;
    // An operand is intersected wherever its call stands: the plain formula implies this intersection.
    EXPECT_NE(written.find("<c r=\"C1\"><f>SUM(A3:A5*2)</f>"), std::string::npos) << written;
}

// LibreOffice writes its own argument lists and chi-squared names into .xlsx as they are: BETADIST's sixth
// argument ("cumulative"), INDEX of a reference alone, CHISQDIST and CHISQINV read as the function of that
// meaning, and are written back in the form the other programs read.
TEST(XLSXForeignFiles, LibreOfficeArgumentListsReadAsTheFunctionOfTheirMeaning) {
    const auto r = load(package({R"(<row r="1"><c r="A1"><f>BETADIST(0.5,2,3,0,1,1)</f><v>0.6875</v></c>)"
                                 R"(<c r="B1"><f>BETADIST(1.5,2,3,1,2,0)</f><v>1.5</v></c>)"
                                 R"(<c r="C1"><f>SUM(INDEX(D1:D2))</f><v>0</v></c>)"
                                 R"(<c r="E1"><f>BETADIST(0.5,2,3)+INDEX(D1:D2,2)</f><v>0</v></c>)"
                                 R"(<c r="F1"><f>CHISQDIST(2,3)+CHISQDIST(2,3,0)</f><v>0</v></c>)"
                                 R"(<c r="G1"><f>CHISQINV(0.3,3)+FDIST(2,3,4)+FINV(0.2,3,4)</f><v>0</v></c></row>)"}));
    const Sheet& s = *r.workbook->sheets[0];
    EXPECT_EQ(formulaAt(s, "A1").expr().formulaText(), "BETA.DIST(0.5,2,3,1,0,1)");
    EXPECT_EQ(formulaAt(s, "B1").expr().formulaText(), "BETA.DIST(1.5,2,3,0,1,2)");
    EXPECT_EQ(formulaAt(s, "C1").expr().formulaText(), "SUM(INDEX(D1:D2,0,0))");
    EXPECT_EQ(displayText(formulaAt(s, "E1").expr()), "BETADIST(0.5,2,3)+INDEX(D1:D2,2)");
    // LibreOffice's left-tailed chi-squared functions; FDIST and FINV stay the right-tailed ones.
    EXPECT_EQ(formulaAt(s, "F1").expr().formulaText(), "CHISQ.DIST(2,3,TRUE)+CHISQ.DIST(2,3,0)");
    EXPECT_EQ(formulaAt(s, "G1").expr().formulaText(), "CHISQ.INV(0.3,3)+FDIST(2,3,4)+FINV(0.2,3,4)");
    const std::string written = writtenSheet(*r.workbook);
    EXPECT_NE(written.find("<f>_xlfn.BETA.DIST(0.5,2,3,1,0,1)</f>"), std::string::npos) << written;
}

// The workbook index 0 names the workbook itself: its references are this workbook's, and recalculate.
TEST(XLSXForeignFiles, TheWorkbookIndexZeroIsTheWorkbookItself) {
    const auto r = load(package({R"(<row r="1"><c r="A1"><f>[0]!Rate*2</f><v>4</v></c>)"
                                 R"(<c r="B1"><f>SUM([0]S1!C1:C2)+'[0]S1'!D1</f><v>1</v></c>)"
                                 R"(<c r="C1"><f>"[0]!x"&amp;[1]Other!A1</f><v>1</v></c></row>)"},
                                {}, R"(<definedNames><definedName name="Rate">[0]!Base</definedName>)"
                                    R"(<definedName name="Base">S1!$C$1</definedName></definedNames>)"));
    const Sheet& s = *r.workbook->sheets[0];
    EXPECT_EQ(formulaAt(s, "A1").expr().formulaText(), "Rate*2");
    EXPECT_EQ(formulaAt(s, "B1").expr().formulaText(), "SUM('S1'!C1:C2)+'S1'!D1");
    // Another workbook stays another workbook, and a text stays as written.
    EXPECT_FALSE(s.cell(0, 2)->formula) << "C1";
    ASSERT_TRUE(r.workbook->names.contains("RATE"));
    EXPECT_EQ(r.workbook->names.at("RATE").formula, "Base");
}

// The workbook's code name is written back wherever its macro project goes, and kept by a workbook without
// one; a sheet's protection keeps the permissions the file gave it.
TEST(XLSXForeignFiles, CodeNameAndProtectionPermissionsAreWrittenBack) {
    const auto codeNameOf = [](const std::string& workbookPart) {
        const auto at = workbookPart.find("codeName=\"");
        return at == std::string::npos ? std::string() : workbookPart.substr(at + 10, workbookPart.find('"', at + 10) - at - 10);
    };
    for (const bool macros : {false, true}) {
        Parts parts = package({R"(<row r="1"><c r="A1"><v>1</v></c></row>)"});
        parts["xl/workbook.xml"] = R"(<workbook xmlns:r="r"><workbookPr codeName="DieseArbeitsmappe"/>)"
                                   R"(<sheets><sheet name="S1" sheetId="1" r:id="rId1"/></sheets></workbook>)";
        parts["xl/worksheets/sheet1.xml"] =
            R"(<worksheet><sheetData/><sheetProtection sheet="1" selectLockedCells="1" formatCells="0"/></worksheet>)";
        if (macros) {
            parts["xl/vbaProject.bin"] = "VBA";
            std::string& rels = parts["xl/_rels/workbook.xml.rels"];
            rels.insert(rels.find("</Relationships>"),
                        R"(<Relationship Id="rIdV" Type="http://x/vbaProject" Target="vbaProject.bin"/>)");
        }
        const auto r = load(parts);
        ASSERT_TRUE(r.preserved.has_value());
        for (const bool asMacroFile : {false, true}) {
            const Parts written = unzip(XLSXWriter::data(*r.workbook, asMacroFile, SaveOptions(), &*r.preserved).data);
            // Without its project in the file, the name would tie nothing.
            const bool kept = !macros || asMacroFile;
            EXPECT_EQ(codeNameOf(written.at("xl/workbook.xml")), kept ? "DieseArbeitsmappe" : "") << macros << asMacroFile;
            EXPECT_NE(written.at("xl/worksheets/sheet1.xml")
                          .find(R"(<sheetProtection sheet="1" formatCells="0" selectLockedCells="1"/>)"),
                      std::string::npos)
                << written.at("xl/worksheets/sheet1.xml");
        }
    }
    // A sheet protected here protects its objects and scenarios too.
    Workbook typed(std::vector<std::string>{"S1"});
    typed.sheets[0]->meta().isProtected = true;
    EXPECT_NE(writtenSheet(typed).find(R"(<sheetProtection sheet="1" objects="1" scenarios="1"/>)"), std::string::npos);
}

TEST(XLSXForeignFiles, MoreSheetsThanAWorkbookHoldsAreRefusedBeforeAnyIsRead) {
    std::string sheets;
    for (std::int64_t i = 0; i <= SheetNameIndex::maxSheetCount; ++i)
        sheets += "<sheet name=\"S" + std::to_string(i) + "\" sheetId=\"1\" r:id=\"rId1\"/>";
    Parts parts = package({""});
    parts["xl/workbook.xml"] = R"(<workbook xmlns:r="r"><sheets>)" + sheets + "</sheets></workbook>";
    const DiduzIOError e = Testing::caught([&] { load(parts); });
    EXPECT_EQ(e.kind(), DiduzIOError::Kind::tooLarge);
    EXPECT_NE(e.message().find("more than 50000 sheets"), std::string::npos) << e.message();

    // Names that repeat without regard to case are made unique, in the order of the file.
    Parts same = package({"", "", ""});
    same["xl/workbook.xml"] = R"(<workbook xmlns:r="r"><sheets><sheet name="Data" sheetId="1" r:id="rId1"/>)"
                              R"(<sheet name="DATA" sheetId="2" r:id="rId2"/><sheet name="data" sheetId="3" r:id="rId3"/>)"
                              R"(</sheets></workbook>)";
    const auto r = load(same);
    ASSERT_EQ(r.workbook->sheets.size(), 3u);
    EXPECT_EQ(r.workbook->sheets[0]->name(), "Data");
    EXPECT_EQ(r.workbook->sheets[1]->name(), "DATA2");
    EXPECT_EQ(r.workbook->sheets[2]->name(), "data3");
}

}  // namespace
}  // namespace DiduzIO
