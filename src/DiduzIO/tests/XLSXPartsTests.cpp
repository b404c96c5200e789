// The pieces below an XLSX package: relationships and content types, colours, the formula file
// form, the styles part and the shared strings.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DiduzCore/Engine/ImpliedIntersection.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzIO/XLSX/ColorResolver.hpp"
#include "DiduzIO/XLSX/FormulaCompat.hpp"
#include "DiduzIO/XLSX/OPC.hpp"
#include "DiduzIO/XLSX/SharedStringsReader.hpp"
#include "DiduzIO/XLSX/StylesReader.hpp"
#include "DiduzIO/XLSX/StylesWriter.hpp"
#include "DiduzIO/XML/SAX.hpp"
#include "DiduzIO/Zip/ZipArchive.hpp"
#include "DiduzIO/Zip/ZipWriter.hpp"
#include "IOTestSupport.hpp"

namespace DiduzIO {
namespace {

using namespace DiduzCore;

// The span views the caller's characters without copying them, so the string must outlive it.
// Literals do, and a temporary lasts until the end of the full expression that holds the call.
std::span<const std::uint8_t> bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The part name is split at its last slash: "_rels/" goes in after the folder and ".rels" is added
// behind the full file name, so "xl/workbook.xml" gives "xl/" + "_rels/" + "workbook.xml" +
// ".rels". An empty source stands for the package itself.
TEST(OPCPaths, RelationshipPartNames) {
    EXPECT_EQ(OPC::relsPath(""), "_rels/.rels");
    EXPECT_EQ(OPC::relsPath("book.xml"), "_rels/book.xml.rels");
    EXPECT_EQ(OPC::relsPath("xl/workbook.xml"), "xl/_rels/workbook.xml.rels");
    EXPECT_EQ(OPC::relsPath("xl/worksheets/sheet1.xml"), "xl/worksheets/_rels/sheet1.xml.rels");
}

// A target is taken relative to the folder of its source unless it starts with a slash. From
// "xl/worksheets/" there are two folders to climb, so a third ".." leaves the package and gives no
// path. Fragments are cut off, doubled slashes collapse, and "%zz", which is no hex escape, stays
// as written.
TEST(OPCPaths, TargetsResolveAndTraversalIsRefused) {
    struct Case {
        const char* source;
        const char* target;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"xl/worksheets/sheet1.xml", "../drawings/drawing1.xml", "xl/drawings/drawing1.xml"},
        {"xl/worksheets/sheet1.xml", "/xl/media/image1.png", "xl/media/image1.png"},
        {"xl/worksheets/sheet1.xml", "../../../x.xml", std::nullopt},
        {"xl/workbook.xml", "worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
        {"xl/workbook.xml", "./styles.xml", "xl/styles.xml"},
        {"", "xl/workbook.xml", "xl/workbook.xml"},
        {"xl/worksheets/sheet1.xml", "sheet2.xml#A1", "xl/worksheets/sheet2.xml"},
        {"xl/workbook.xml", "my%20file.xml", "xl/my file.xml"},
        {"xl/workbook.xml", "a%zz.xml", "xl/a%zz.xml"},
        {"xl/workbook.xml", "worksheets//sheet1.xml", "xl/worksheets/sheet1.xml"},
        // Escapes are decoded per segment before the checks: an encoded step never becomes one.
        {"xl/workbook.xml", "%2e%2e/%2e%2e/etc/passwd", std::nullopt},
        {"xl/workbook.xml", "a%2fb.xml", std::nullopt},
        {"xl/workbook.xml", "a%5cb.xml", std::nullopt},
        {"xl/workbook.xml", "a%00b.xml", std::nullopt},
        {"xl/workbook.xml", "%2e/x.xml", std::nullopt},
    };
    // resolve takes the target first and the source second, the reverse of the order in which a
    // case lists them.
    for (const auto& c : cases) EXPECT_EQ(OPC::resolve(c.target, c.source), c.expected) << c.source << " " << c.target;
}

// The inverse of resolve: folders shared by both parts are dropped and one "../" is written for
// each source folder left over. From "xl/worksheets/" to "xl/drawings/", "xl/" is shared and one
// folder remains, hence "../drawings/". A part that points at itself gets its file name, not an
// empty target.
TEST(OPCPaths, RelativeTargets) {
    struct Case {
        const char* from;
        const char* to;
        const char* expected;
    };
    const Case cases[] = {{"xl/workbook.xml", "xl/worksheets/sheet1.xml", "worksheets/sheet1.xml"},
                          {"xl/worksheets/sheet1.xml", "xl/drawings/drawing1.xml", "../drawings/drawing1.xml"},
                          {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "sheet2.xml"},
                          {"xl/workbook.xml", "customXml/item1.xml", "../customXml/item1.xml"},
                          {"", "xl/workbook.xml", "xl/workbook.xml"},
                          {"xl/workbook.xml", "xl/workbook.xml", "workbook.xml"}};
    for (const auto& c : cases) EXPECT_EQ(OPC::relativeTarget(c.from, c.to), c.expected) << c.from << " " << c.to;
}

// Six relationships go in and four come out. rId5 has no Type, and the target of rId4 climbs two
// folders from "xl/", which has one. An empty Type is no reason to drop an entry, so rId6 stays
// and becomes the fourth.
TEST(OPCParts, RelationshipsKeepOrderAndDropIncompleteOnes) {
    const std::string xml =
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://x/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
        R"(<Relationship Id="rId2" Type="http://x/hyperlink" Target="https://e.com/a#b" TargetMode="External"/>)"
        R"(<Relationship Id="rId3" Type="http://x/styles/" Target="styles.xml" TargetMode="external"/>)"
        R"(<Relationship Id="rId4" Type="" Target="../../up.xml"/>)"
        R"(<Relationship Id="rId5" Target="x.xml"/>)"
        R"(<Relationship Id="rId6" Type="" Target="same.xml"/></Relationships>)";
    const auto rels = OPC::parseRels(bytes(xml), "xl/workbook.xml");
    // The size is asserted because the indexing below would run past the end of a shorter list.
    ASSERT_EQ(rels.size(), 4u);
    // An internal target is stored already resolved against the source part, so it can be used as
    // a package path. The kind is the last segment of the type.
    EXPECT_EQ(rels[0], (Relationship{"rId1", "worksheet", "http://x/relationships/worksheet", "xl/worksheets/sheet1.xml", false}));
    // An external target is kept verbatim, fragment included, where an internal one would lose its
    // "#b".
    EXPECT_EQ(rels[1].target, "https://e.com/a#b");
    EXPECT_TRUE(rels[1].external);
    // The slash at the end of the type is ignored, otherwise the kind would come out empty.
    EXPECT_EQ(rels[2].kind, "styles");
    EXPECT_TRUE(rels[2].external);  // the mode is read whatever its case
    // Being external, it is not resolved to "xl/styles.xml".
    EXPECT_EQ(rels[2].target, "styles.xml");
    EXPECT_EQ(rels[3].kind, "");
    // The root element is never closed, and a part that is not well formed is an error rather than
    // an empty list.
    EXPECT_EQ(Testing::caught([] { OPC::parseRels(bytes("<Relationships>"), ""); }).kind(), DiduzIOError::Kind::corrupted);
}

// Both maps use normalised keys: extensions in lower case, part names without their leading slash,
// which is the form resolve returns. A Default without a content type is left out, and of two
// Overrides for one part the later wins.
TEST(OPCParts, ContentTypesAndRelationshipPartText) {
    const auto types = OPC::parseContentTypes(
        bytes(R"(<Types><Default Extension="XML" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" )"
              R"(ContentType="main"/><Override PartName="/xl/workbook.xml" ContentType="later"/><Default Extension="bin"/></Types>)"));
    EXPECT_EQ(types.defaults.at("xml"), "application/xml");
    EXPECT_FALSE(types.defaults.contains("bin"));
    EXPECT_EQ(types.overrides.at("xl/workbook.xml"), "later");
    // With no relationships the root element is still written, with a start and an end tag.
    EXPECT_EQ(OPC::relsXML({}), std::string(OPC::declaration) +
                                    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                    "</Relationships>");
    // The target is escaped for use in an attribute, and the true flag adds the TargetMode.
    EXPECT_NE(OPC::relsXML({{"rId1", "t", "a&b", true}}).find("Target=\"a&amp;b\" TargetMode=\"External\"/>"),
              std::string::npos);
}

// Resolves a colour element given as attribute pairs. The default argument is a fresh resolver
// with the built-in theme, so these calls do not depend on any theme part.
std::optional<RGBA> colour(std::initializer_list<std::pair<std::string_view, std::string_view>> attrs,
                           const ColorResolver& r = ColorResolver()) {
    XMLAttributes a;
    for (const auto& [k, v] : attrs) a.add(k, v);
    return r.resolve(a);
}

// The file writes colours as ARGB and the model holds RGBA. The alpha of the file is not used:
// "FF4472C4", "004472C4" and the six-digit form all become 0x4472C4FF.
TEST(ColorResolverTest, ExplicitThemeIndexedAndTinted) {
    EXPECT_EQ(colour({{"rgb", "FF4472C4"}}), RGBA(0x4472C4FF));
    EXPECT_EQ(colour({{"rgb", "004472C4"}}), RGBA(0x4472C4FF));
    EXPECT_EQ(colour({{"rgb", "4472C4"}}), RGBA(0x4472C4FF));
    EXPECT_EQ(colour({{"theme", "1"}}), RGBA(0x000000FF));
    // Theme slots run from 0 to 11, so 12 gives no colour. It does not end the search, though: in
    // the next case the indexed attribute is used instead.
    EXPECT_EQ(colour({{"theme", "12"}}), std::nullopt);
    EXPECT_EQ(colour({{"theme", "12"}, {"indexed", "2"}}), RGBA(0xFF0000FF));
    // Index 64 gives black and 65 white; the index after them has no colour.
    EXPECT_EQ(colour({{"indexed", "64"}}), RGBA(0x000000FF));
    EXPECT_EQ(colour({{"indexed", "65"}}), RGBA(0xFFFFFFFF));
    EXPECT_EQ(colour({{"indexed", "66"}}), std::nullopt);
    EXPECT_EQ(colour({{"auto", "1"}}), std::nullopt);
    // A negative tint darkens towards black and a positive one lightens towards white. White at
    // -0.5 is 255 * 0.5 = 127.5, rounded to 128, which is 0x80; black at 0.5 arrives at the same
    // grey from the other side.
    EXPECT_EQ(colour({{"theme", "0"}, {"tint", "-0.5"}}), RGBA(0x808080FF));
    EXPECT_EQ(colour({{"theme", "1"}, {"tint", "0.5"}}), RGBA(0x808080FF));
    EXPECT_EQ(colour({{"rgb", "FF336699"}, {"tint", "1"}}), RGBA(0xFFFFFFFF));
    EXPECT_EQ(colour({{"rgb", "FF336699"}, {"tint", "-1"}}), RGBA(0x000000FF));
    // A tint outside -1 to 1, or one that is not a number, is ignored and the colour stays as it
    // was.
    EXPECT_EQ(colour({{"rgb", "FF336699"}, {"tint", "1.5"}}), RGBA(0x336699FF));
    EXPECT_EQ(colour({{"rgb", "FF336699"}, {"tint", "abc"}}), RGBA(0x336699FF));
}

// Slot numbers do not follow the order of the elements in the part: dk1 comes first in the XML but
// is slot 1, and lt1 is slot 0. The accents start at slot 4.
TEST(ColorResolverTest, ThemePartSlotsAndFailures) {
    ColorResolver r;
    r.loadTheme(bytes(R"(<a:theme xmlns:a="x"><a:themeElements><a:clrScheme name="c"><a:dk1><a:sysClr val="windowText"/></a:dk1>)"
                      R"(<a:lt1><a:sysClr val="window" lastClr="FEFEFE"/></a:lt1><a:accent1><a:srgbClr val="112233"/></a:accent1>)"
                      R"(<a:accent2><a:prstClr val="red"/></a:accent2></a:clrScheme></a:themeElements></a:theme>)"));
    EXPECT_EQ(r.theme[1], 0x000000u);
    // A system colour takes the value in lastClr when it has one, here FEFEFE rather than pure
    // white.
    EXPECT_EQ(r.theme[0], 0xFEFEFEu);
    EXPECT_EQ(r.theme[4], 0x112233u);
    // The preset colour form of accent2 is not read, so the slot keeps its built-in value.
    EXPECT_EQ(r.theme[5], 0xED7D31u);
    const auto before = r.theme;
    // The text breaks off after accent1 has been read as black. The theme must come out unchanged,
    // so a loader may not write slots before the whole part has parsed.
    EXPECT_ANY_THROW(r.loadTheme(bytes("<a:theme><a:clrScheme><a:accent1><a:srgbClr val=\"000000\"/>")));
    EXPECT_EQ(r.theme, before);
}

// Each case is checked in both directions, so the file form must lose nothing: the prefixes added
// on saving are removed on reading and give back the same model text. Bound names take _xlpm.
// where they are declared and where they are used, while an optional parameter takes _xlop. at its
// declaration and _xlpm. in the body.
TEST(FormulaFileForm, PrefixesParametersSpillsAndImplicitIntersection) {
    struct Case {
        const char* model;
        const char* file;
    };
    const Case cases[] = {
        {"XLOOKUP(A1,B:B,C:C)", "_xlfn.XLOOKUP(A1,B:B,C:C)"},
        {"FILTER(A1:A9,B1:B9>0)", "_xlfn._xlws.FILTER(A1:A9,B1:B9>0)"},
        {"SUM(A1:A3)", "SUM(A1:A3)"},
        {"LAMBDA(x,x*2)(3)", "_xlfn.LAMBDA(_xlpm.x,_xlpm.x*2)(3)"},
        {"LET(a,1,b,a+1,a+b)", "_xlfn.LET(_xlpm.a,1,_xlpm.b,_xlpm.a+1,_xlpm.a+_xlpm.b)"},
        {"A1#", "_xlfn.ANCHORARRAY(A1)"},
        // Part of the format's first edition: every producer stores these without a prefix.
        {"NETWORKDAYS.INTL(A1,B1,11)", "NETWORKDAYS.INTL(A1,B1,11)"},
        {"WORKDAY.INTL(A1,5)", "WORKDAY.INTL(A1,5)"},
        {"ISO.CEILING(A1,2)", "ISO.CEILING(A1,2)"},
        {"IMCOSH(\"1+i\")", "IMCOSH(\"1+i\")"},
        {"SHEET()+SHEETS()", "_xlfn.SHEET()+_xlfn.SHEETS()"},
        // A call of a name that LET or LAMBDA binds, written with its declared spelling; an optional
        // parameter; a special form keeps its own name even where a parameter shares it.
        {"LET(area,LAMBDA(x,y,x*y),AREA(D1,E1))", "_xlfn.LET(_xlpm.area,_xlfn.LAMBDA(_xlpm.x,_xlpm.y,_xlpm.x*_xlpm.y),_xlpm.area(D1,E1))"},
        {"LAMBDA(a,[b],IF(ISOMITTED(b),a/2,a*b))(12)", "_xlfn.LAMBDA(_xlpm.a,_xlop.b,IF(_xlfn.ISOMITTED(_xlpm.b),_xlpm.a/2,_xlpm.a*_xlpm.b))(12)"},
        {"LAMBDA(f,v,F(F(v)))", "_xlfn.LAMBDA(_xlpm.f,_xlpm.v,_xlpm.f(_xlpm.f(_xlpm.v)))"},
        {"LAMBDA(if,IF(if,1,2))", "_xlfn.LAMBDA(_xlpm.if,IF(_xlpm.if,1,2))"},
        {"AREA(1)+LET(area,1,area)", "AREA(1)+_xlfn.LET(_xlpm.area,1,_xlpm.area)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormulaCompat::fileTextFromCanonical(c.model), c.file) << c.model;
        EXPECT_EQ(FormulaCompat::canonicalText(c.file), c.model) << c.file;
    }
    // Two arguments leave a name and a value but no result expression, so nothing is bound and "a"
    // gets no parameter prefix. The function itself still gets its own.
    EXPECT_EQ(FormulaCompat::fileTextFromCanonical("LET(a,1)"), "_xlfn.LET(a,1)");
    // ANCHORARRAY becomes the "#" operator when its argument is a single cell, as in the table.
    // With a range it stays an ordinary call.
    EXPECT_TRUE(FormulaCompat::parseFileFormula("_xlfn.ANCHORARRAY(B2:C3)").is(Expr::Kind::call));
    EXPECT_TRUE(FormulaCompat::parseFileFormula("_xlfn.SINGLE(A1:A9)").is(Expr::Kind::implicit));
    // The prefix is recognised in upper case too, and the left side of the sum is a plain name.
    EXPECT_TRUE(FormulaCompat::parseFileFormula("_XLPM.x+1").as<Expr::Binary>().lhs.is(Expr::Kind::name));
}

// The writer prints a tree that needs no rewriting as it is; whatever a formula holds, and wherever the
// rewritten node sits in it, the text is that of the rewritten tree, appended to what the buffer held.
TEST(FormulaFileForm, AppendedTextIsTheTextOfTheRewrittenTree) {
    const char* const formulas[] = {
        "A1*2+1",
        "SUM($K$1:$K$1000,MOD(A1,97))",
        "IF(B1>100000,B1,-B1)&\"<&>\"",
        "SUM(1,XLOOKUP(1,A:A,B:B))",
        "-(1+(2*A1#))%",
        "@A1:A3+1",
        "{1,2;3,4}",
        "LAMBDA(x,x+1)(A1)",
        "INDEX(A1:A9,1)(LET(n,2,n))",
        "Sheet2!A1+'My Sheet'!B2:C3",
        "SUM(Total)+Table1[Amount]",
    };
    std::vector<Expr> trees;
    for (const char* text : formulas) trees.push_back(FormulaParser::parse(text));
    // This tree is put together by hand: an array whose second row element is a call inside a
    // one-row array, so the node that needs a prefix sits within an array constant.
    trees.push_back(Expr::array({{Expr::number(1), Expr::call("IFNA", {Expr::number(2), Expr::number(0)})}}));
    for (const Expr& expr : trees) {
        // Rewriting the whole tree and then printing it is the reference that the direct printing
        // must match.
        const std::string expected = FormulaCompat::toFile(expr).formulaText();
        // Text already in the buffer shows that the function appends and does not overwrite.
        std::string into = "head:";
        FormulaCompat::appendFileText(expr, into);
        EXPECT_EQ(into, "head:" + expected);
        EXPECT_EQ(FormulaCompat::fileText(expr), expected);
    }
}

// A formula counts as dynamic when its own result is an array of more than one value. "{1}" holds
// one, a bare range does not count, and SEQUENCE inside IF does not make the IF dynamic.
TEST(FormulaFileForm, DynamicArraysAndTheLengthCap) {
    const std::pair<const char*, bool> cases[] = {{"SEQUENCE(3)+1", true}, {"A1:B2", false}, {"{1,2}", true},
                                                  {"{1}", false},          {"IF(A1,SEQUENCE(3),0)", false},
                                                  {"A1#", true}};
    for (const auto& [text, dynamic] : cases)
        EXPECT_EQ(FormulaCompat::isDynamicArrayFormula(FormulaParser::parse(text)), dynamic) << text;
    const std::string longest = "\"" + std::string(8190, 'x') + "\"";  // 8,192 characters
    EXPECT_NO_THROW(FormulaCompat::parseFileFormula(longest));
    // Two more characters make 8,194, so the cap is inclusive at 8,192.
    EXPECT_THROW(FormulaCompat::parseFileFormula(longest + "&1"), ParseError);
}

// The writer's one walk of a tree gives what the separate questions give: whether the formula spills,
// whether the file form rewrites it, and, when it holds nothing to intersect, that its plain form is the
// tree itself.
TEST(FormulaFileForm, OneWalkGivesTheWritersFacts) {
    // The three expected facts are independent: "{1,2;3,4}" spills without changing, and a call of
    // LAMBDA changes without spilling.
    struct Case {
        const char* text;
        bool spills, changes, mayIntersect;
    };
    const Case cases[] = {
        {"A1*2+1", false, false, false},
        {"-(B1+C1)%", false, false, false},
        {"SUM($K$1:$K$1000,MOD(A1,97))", false, false, true},
        {"SEQUENCE(3)+1", true, true, false},
        {"IF(A1,SEQUENCE(3),0)", false, true, false},
        {"A1#", true, true, false},
        {"-(1+(2*A1#))%", true, true, false},
        {"@A1:A3+1", false, true, true},
        {"{1,2;3,4}", true, false, false},
        {"{1}", false, false, false},
        {"1+{1,2}", true, false, false},
        {"SUM({1,2},A1)", false, false, false},
        {"A1:B2", false, false, true},
        {"INDEX(A1:A9,2):B9", false, false, true},
        {"SUM(1,XLOOKUP(1,A:A,B:B))", false, true, true},
        {"LAMBDA(x,x+1)(A1)", false, true, false},
        {"INDEX(A1:A9,1)(LET(n,2,n))", false, true, true},
        {"Sheet2!A1+'My Sheet'!B2", false, false, false},
        {"SUM(Total)+Table1[Amount]", false, false, true},
        {"ROUND(E1*0.05,2)", false, false, false},
    };
    ImpliedIntersection intersections(*FunctionRegistry::standard());
    for (const Case& c : cases) {
        const Expr expr = FormulaParser::parse(c.text);
        const FormulaCompat::SaveFacts facts = FormulaCompat::saveFacts(expr);
        EXPECT_EQ(facts.spills, c.spills) << c.text;
        EXPECT_EQ(facts.changesInFileForm, c.changes) << c.text;
        // The expected flag is also checked against a real rewrite, so a wrong entry in the table
        // cannot agree with a wrong walk.
        EXPECT_EQ(facts.changesInFileForm, FormulaCompat::toFile(expr).formulaText() != expr.formulaText()) << c.text;
        EXPECT_EQ(facts.mayIntersect, c.mayIntersect) << c.text;
        // A false mayIntersect is a promise and is tested as one. A true one says no more than
        // that the formula has to be examined, so nothing is demanded of it here.
        if (!facts.mayIntersect) {
            const std::optional<Expr> plain = intersections.plainForm(expr);
            // Identity of the node is required, not equal text: plainForm must hand back the same
            // tree when there is nothing to intersect.
            EXPECT_TRUE(plain && plain->sameNode(expr)) << c.text;
        }
        std::string known, asked;
        // This overload trusts the flag it is given, while the next one finds it out itself; with
        // a correct flag both must write the same text.
        FormulaCompat::appendFileText(expr, facts.changesInFileForm, known);
        FormulaCompat::appendFileText(expr, asked);
        EXPECT_EQ(known, asked) << c.text;
    }
}

// Runs the reader over a styles part and then lets it intern the cell formats into the workbook.
// The copy for the caller is taken after parsing and before finish, so it shows what the parse
// itself noticed.
XLSXStyles readStyles(std::string_view xml, Workbook& wb, StylesReader* out = nullptr) {
    StylesReader reader{ColorResolver()};
    SAX::parse(xml, "xl/styles.xml", true, reader);
    if (out) *out = reader;
    return reader.finish(wb);
}

// Cell formats refer to fonts, fills and borders by position, so the order of the records in this
// part decides the results. The second format, for example, joins font 1, fill 2 and border 1 with
// number format 14.
TEST(StylesReaderTest, CellFormatsBecomeInternedStyles) {
    Workbook wb;
    StylesReader seen{ColorResolver()};
    const auto styles = readStyles(
        R"(<styleSheet><numFmts><numFmt numFmtId="164" formatCode="0.000"/></numFmts>)"
        R"(<fonts><font><sz val="11"/><name val="Calibri"/></font><font><b/><sz val="11"/><color rgb="FF000000"/><name val="Calibri"/></font>)"
        R"(<font><i val="0"/><u/><sz val="14"/><color rgb="FFFF0000"/><name val="Arial"/></font></fonts>)"
        R"(<fills><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill>)"
        R"(<fill><patternFill patternType="solid"><fgColor theme="4"/></patternFill></fill><fill><patternFill/></fill></fills>)"
        R"(<borders><border/><border><left style="thin"/><diagonal style="thin"/></border></borders>)"
        R"(<cellStyleXfs count="1"><xf numFmtId="0"/></cellStyleXfs>)"
        R"(<cellXfs><xf numFmtId="0" fontId="0"/><xf numFmtId="14" fontId="1" fillId="2" borderId="1"/>)"
        R"(<xf numFmtId="164" fontId="2" fillId="3"><alignment horizontal="center" textRotation="135" indent="300" wrapText="1"/>)"
        R"(<protection locked="0" hidden="true"/></xf><xf numFmtId="200"><alignment textRotation="255"/></xf></cellXfs>)"
        R"(<dxfs><dxf><font><b/><color rgb="FF0000FF"/></font><fill><patternFill><bgColor indexed="2"/></patternFill></fill></dxf></dxfs>)"
        // Slicer styles carry formats of their own in an extension: they are not the sheet's.
        R"(<extLst><ext uri="{46F421CA-312F-682f-3DD2-61675219B42D}"><x14:dxfs count="1"><dxf><font><i/></font></dxf>)"
        R"(</x14:dxfs></ext></extLst></styleSheet>)",
        wb, &seen);
    // The format inside cellStyleXfs is not counted; cells refer to positions in cellXfs alone.
    ASSERT_EQ(styles.xfToStyle.size(), 4u);
    // The first font supplies the workbook's default name and size.
    EXPECT_EQ(styles.defaultFontName, "Calibri");
    EXPECT_EQ(styles.defaultFontSize, 11);
    EXPECT_EQ(styles.xfToStyle[0], 0);
    const CellStyle& date = wb.styles[styles.xfToStyle[1]];
    EXPECT_TRUE(date.bold);
    // A font name equal to the default is left unset in the style.
    EXPECT_FALSE(date.fontName);
    EXPECT_FALSE(date.textColor);  // black is no colour
    // Theme slot 4 of the built-in theme.
    EXPECT_EQ(date.fill, RGBA(0x4472C4FF));
    EXPECT_EQ(date.numberFormat, "m/d/yyyy");
    ASSERT_TRUE(date.borders.left);
    EXPECT_EQ(date.borders.left->style, BorderStyle::thin);
    EXPECT_TRUE(styles.xfIsDate[1]);
    const CellStyle& other = wb.styles[styles.xfToStyle[2]];
    EXPECT_EQ(other.fontName, "Arial");
    EXPECT_EQ(other.fontSize, 14);
    EXPECT_EQ(other.underline, UnderlineStyle::single);
    // The element is present, but val="0" turns it off.
    EXPECT_FALSE(other.italic);
    EXPECT_EQ(other.textColor, RGBA(0xFF0000FF));
    EXPECT_FALSE(other.fill);  // a patternFill without a type is no fill outside dxfs
    // Rotations above 90 in the file mean downward angles: 90 - 135 = -45.
    EXPECT_EQ(other.rotation, -45);
    // The indent of 300 is held at the maximum of 250.
    EXPECT_EQ(other.indent, 250);
    EXPECT_EQ(other.hAlign, HAlign::center);
    EXPECT_FALSE(other.locked);
    EXPECT_TRUE(other.formulaHidden);
    EXPECT_EQ(other.numberFormat, "0.000");
    // Number format 200 is not declared in the part, so the format falls back to General.
    EXPECT_EQ(wb.styles[styles.xfToStyle[3]].numberFormat, "General");
    // 255 marks stacked text and is no angle, so the rotation stays 0 and sawVerticalText records
    // it.
    EXPECT_EQ(wb.styles[styles.xfToStyle[3]].rotation, 0);
    ASSERT_EQ(styles.dxfs.size(), 1u);
    EXPECT_EQ(styles.dxfs[0].bold, true);
    EXPECT_EQ(styles.dxfs[0].textColor, RGBA(0x0000FFFF));
    EXPECT_EQ(styles.dxfs[0].fill, RGBA(0xFF0000FF));  // solid by default inside a dxf
    EXPECT_TRUE(seen.sawDiagonal);
    EXPECT_TRUE(seen.sawVerticalText);
    // The gray125 fill is declared, but no cell format refers to it.
    EXPECT_FALSE(seen.sawPattern);
}

// The first half fixes what an empty workbook writes, the second how styles share records. Two
// fills are always there, so the first fill of a style's own gets id 2.
TEST(StylesWriterTest, DefaultWorkbookAndDeduplicatedRecords) {
    Workbook plain;
    const std::string base = StylesWriter(plain).xml();
    EXPECT_NE(base.find("<fonts count=\"1\">"), std::string::npos);
    EXPECT_NE(base.find("<fills count=\"2\">"), std::string::npos);
    EXPECT_NE(base.find("<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"),
              std::string::npos);
    EXPECT_NE(base.find("<dxfs count=\"0\"></dxfs>"), std::string::npos);
    EXPECT_EQ(base.find("numFmts"), std::string::npos);

    Workbook wb;
    CellStyle red, blue, pct, custom, guarded;
    red.fill = RGBA(0xFF0000FF);
    blue.fill = RGBA(0x0000FFFF);
    pct.numberFormat = "0.00%";
    custom.numberFormat = "0.000";
    guarded.formulaHidden = true;
    guarded.indent = 300;
    guarded.rotation = -90;
    // Interning in a fixed order also fixes the ids that the writer hands out below.
    for (const auto* s : {&red, &blue, &pct, &custom, &guarded}) wb.styles.intern(*s);
    StylesWriter writer(wb);
    DiffStyle onlyFormat;
    onlyFormat.numberFormat = "#,##0.0000";
    // A differential style that sets nothing needs no record and gets no id.
    EXPECT_EQ(writer.dxfID(DiffStyle()), std::nullopt);
    EXPECT_EQ(writer.dxfID(onlyFormat), 0);
    // Asking again for an equal style returns the first id and adds no second record.
    EXPECT_EQ(writer.dxfID(onlyFormat), 0);
    // The text is taken after the dxfID calls so that the record they registered, and its number
    // format, are in it.
    const std::string xml = writer.xml();
    EXPECT_NE(xml.find("fillId=\"2\""), std::string::npos);
    EXPECT_NE(xml.find("fillId=\"3\""), std::string::npos);
    // "0.00%" has the built-in id 10 and needs no numFmt entry.
    EXPECT_NE(xml.find("<xf numFmtId=\"10\""), std::string::npos);
    // Custom formats are numbered from 164. The cell style's format comes first although the
    // differential style was registered before the text was made.
    EXPECT_NE(xml.find("<numFmt numFmtId=\"164\" formatCode=\"0.000\"/><numFmt numFmtId=\"165\" formatCode=\"#,##0.0000\"/>"),
              std::string::npos);
    // The reverse of reading: -90 becomes 90 + 90 = 180, and the indent of 300 is capped at 250.
    EXPECT_NE(xml.find("<alignment textRotation=\"180\" indent=\"250\"/><protection hidden=\"1\"/>"), std::string::npos);
    EXPECT_TRUE(xml.starts_with(OPC::declaration));
    EXPECT_NE(xml.find("<styleSheet "), std::string::npos);
}

// The reader's first argument is the number of strings it accepts; the meter, which may be null,
// accounts for memory and checks the text cap.
TEST(SharedStringsReaderTest, RunsPhoneticsEscapesAndLimits) {
    LoadMeter meter(LoadBudget(), 0);
    SharedStringsReader reader(10, &meter);
    SAX::parse(R"(<sst><si><t>a</t><r><t>b</t></r><rPh><t>c</t></rPh></si><si><t> x </t></si><si><t>_x000D_</t></si></sst>)",
               "sst", true, reader);
    ASSERT_EQ(reader.strings.size(), 3u);
    // Text directly in the item and text in its runs are joined, while the phonetic run "c" is
    // left out.
    EXPECT_EQ(reader.strings[0].textView(), "ab");
    EXPECT_EQ(reader.strings[1].textView(), " x ");
    EXPECT_EQ(reader.strings[2].textView(), "\r");
    EXPECT_TRUE(reader.sawRichText);
    // Each of these three short strings is charged a flat 32 bytes.
    EXPECT_EQ(meter.estimatedBytes(), 3 * 32);

    SharedStringsReader two(2, nullptr);
    // Empty items count as well, so the third one exceeds the limit of two, reported as the cell
    // limit.
    EXPECT_EQ(Testing::caught([&] { SAX::parse("<sst><si/><si/><si/></sst>", "sst", true, two); }).limit(), LoadLimit::cells);

    // A huge string is refused while it grows, not once it is complete.
    LoadBudget small;
    small.maxCellTextBytes = 1000;
    LoadMeter tight(small, 0);
    SharedStringsReader big(10, &tight);
    // One character more than the cap of 1,000.
    const std::string xml = "<sst><si><t>" + std::string(1001, 'x') + "</t></si></sst>";
    EXPECT_EQ(Testing::caught([&] { SAX::parse(xml, "sst", true, big); }).limit(), LoadLimit::cellText);
}

// Parts inflated and parsed in pieces give the events of a whole parse, and damage found only at the
// end (a wrong CRC) still fails the read.
TEST(StreamedParts, PiecesParseLikeTheWholeAndDamageStillFails) {
    // The part has to be long enough to come out of the archive in more than one piece.
    std::string xml = "<sst>";
    for (int i = 0; i < 50'000; ++i) xml += "<si><t>text " + std::to_string(i) + "</t></si>";
    xml += "</sst>";
    ZipWriter w;
    w.add("s.xml", xml);
    const ZipArchive archive(w.finish());
    const auto entry = *archive.entry("s.xml");
    SharedStringsReader whole(1'000'000, nullptr), pieces(1'000'000, nullptr);
    SAX::parse(xml, "s.xml", true, whole);
    int calls = 0;
    // Control is inverted here: the parser calls the outer function with a feed, the archive calls
    // the inner one with each inflated piece, and that passes the piece on to the parser.
    SAX::parse([&](const auto& feed) { archive.stream(entry, [&](std::span<const std::uint8_t> p) { ++calls; feed(p); }); },
               "s.xml", true, pieces);
    // With a single piece the comparison would prove nothing about text cut in the middle of a
    // tag.
    EXPECT_GT(calls, 1);
    ASSERT_EQ(pieces.strings.size(), whole.strings.size());
    EXPECT_EQ(pieces.strings.back().textView(), "text 49999");
    // A mismatched end tag is reported through the feed as in a whole parse. The reader lives
    // until the end of the full expression.
    EXPECT_EQ(Testing::caught([] { SAX::parse([](const auto& feed) { feed(bytes("<a><b></a>")); }, "p", true,
                                              *std::make_unique<SharedStringsReader>(1, nullptr)); })
                  .kind(),
              DiduzIOError::Kind::corrupted);
    ZipEntry wrong = entry;
    // One flipped bit in a copy of the entry leaves the compressed data intact, so nothing but the
    // checksum can fail. The consumer ignores its pieces, and the error must come from stream
    // itself.
    wrong.crc32 ^= 1;
    EXPECT_NE(Testing::caught([&] { archive.stream(wrong, [](std::span<const std::uint8_t>) {}); }).message().find("CRC-32"),
              std::string::npos);
}

}  // namespace
}  // namespace DiduzIO
