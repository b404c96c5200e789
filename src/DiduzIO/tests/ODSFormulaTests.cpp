// OpenFormula to and from the canonical syntax, decimal text, and the value readers of ODF
// attributes.

#include <gtest/gtest.h>

#include <cmath>

#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzIO/Support/DefinedNameRule.hpp"
#include "DiduzIO/ODS/Detail/ODFValues.hpp"
#include "DiduzIO/ODS/OpenFormula.hpp"
#include "DiduzIO/Support/DecimalNumber.hpp"

namespace DiduzIO {
namespace {

using DiduzCore::Expr;

// Lets the tests compare expression trees instead of spelling. The text is in canonical syntax and
// has no leading "=", which is also what toCanonical returns, so its result can be passed straight
// in.
Expr parse(std::string_view canonical) {
    return DiduzCore::FormulaParser::parse(canonical, DiduzCore::FormulaSyntax::canonical);
}

// toCanonical returns an optional, and the table keeps two outcomes apart: "of:=" gives an empty
// string, because the prefix was recognised and nothing followed it, while nullopt means the text
// was refused. The prefix is matched by case, so "OF:=1" is refused. Separators are translated
// outside quotes only: in {1;2|3;4} the ";" becomes "," and the "|" becomes ";", but the same
// characters inside a string literal stay.
TEST(OpenFormulaReading, Translations) {
    struct Case {
        const char* file;
        std::optional<std::string> canonical;
    } cases[] = {
        {"of:=SUM([.A1:.B2])", "SUM(A1:B2)"},
        {"oooc:=SUM([.A1:.B2])", "SUM(A1:B2)"},
        {"=SUM([.A1])", "SUM(A1)"},
        {"SUM(1)", std::nullopt},
        {"xyz:=1", std::nullopt},
        {"OF:=1", std::nullopt},
        {"of:=", ""},
        {"msoxl:==SUM(A1:B2)", "SUM(A1:B2)"},
        {"of:=IF([.B2]>0;1;{1;2|3;4})", "IF(B2>0,1,{1,2;3,4})"},
        {"of:=\"a;b|[c]!\"\"\"&1", "\"a;b|[c]!\"\"\"&1"},
        {"of:=COM.MICROSOFT.IFS([.A1]>1;1;TRUE();0)", "IFS(A1>1,1,TRUE(),0)"},
        {"of:=org.openoffice.weeks([.A1];[.B1];1)", "WEEKS(A1,B1,1)"},
        {"of:=sum([.A1])", "sum(A1)"},
        {"of:=[$'Sheet 1'.A1]+2", "'Sheet 1'!A1+2"},
        {"of:=#DIV/0!", "#DIV/0!"},
        {"of:=IF([.A1];#VALUE!;1)", "IF(A1,#VALUE!,1)"},
        {"of:=[.A1]![.B1]", std::nullopt},
        {"of:=[.A1]~[.B1]", std::nullopt},
        {"of:=1|2", std::nullopt},
        {"of:=[.A1", std::nullopt},
        {"of:=['file:///x.ods'#$Sheet1.A1]", std::nullopt},
        {"of:=[$Sheet1.#REF!]", "#REF!"},
        {"of:=[$Sheet1.A1:$Sheet2.B2]", std::nullopt},
        {"of:=[.A:.C]", "A:C"},
    };
    for (const Case& c : cases) EXPECT_EQ(OpenFormula::toCanonical(c.file), c.canonical) << c.file;
    // convertReference takes the bare address without the square brackets. The "$" before the
    // sheet name is dropped and those of the cell are kept, and the second end, ".$B$5", takes the
    // sheet of the first.
    EXPECT_EQ(OpenFormula::convertReference("$Sheet1.$A$1:.$B$5"), "Sheet1!$A$1:$B$5");
    // The second end may repeat the sheet, which is then written once. Two different sheets are
    // refused, as the [$Sheet1.A1:$Sheet2.B2] case above shows.
    EXPECT_EQ(OpenFormula::convertReference("$'My Sheet'.A1:$'My Sheet'.B2"), "'My Sheet'!A1:B2");
    EXPECT_EQ(OpenFormula::convertReference("$'It''s'.A1"), "'It''s'!A1");
}

// A range becomes whole columns when its rows run from $1 to $1048576, and whole rows when its
// columns run from $A to $XFD, the last column. The spanning bounds must be absolute: A1:C1048576
// stays a plain range, since its rows would shift in a copy. A range spanning both directions
// becomes rows, $1:$1048576.
TEST(OpenFormulaReading, FullRangesBecomeColumnAndRowRanges) {
    struct Case {
        const char* canonical;
        const char* normalised;
    } cases[] = {
        {"SUM($A$1:$C$1048576)", "SUM($A:$C)"},
        {"SUM($A$2:$XFD$5)", "SUM($2:$5)"},
        {"SUM($A$1:$XFD$1048576)", "SUM($1:$1048576)"},
        {"SUM(A1:C1048576)", "SUM(A1:C1048576)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OpenFormula::normalizeFullRanges(parse(c.canonical)).formulaText(), c.normalised) << c.canonical;
}

// An empty optional marks an expression that OpenFormula text cannot carry, such as a LAMBDA call,
// a table reference or a spill reference. Whole columns are written with their row bounds, so B:D
// becomes [.B$1:.D$1048576]; only the spanning bounds get a "$", which lets normalizeFullRanges
// recognise them again on reading.
TEST(OpenFormulaWriting, TextOfExpressions) {
    struct Case {
        const char* canonical;
        std::optional<std::string> file;
    } cases[] = {
        {"3", "of:=3"},
        {"0.5", "of:=0.5"},
        {"0.00001", "of:=1E-05"},
        {"1e19", "of:=1E+19"},
        {"\"say \"\"hi\"\"\"", "of:=\"say \"\"hi\"\"\""},
        {"TRUE", "of:=TRUE()"},
        {"{1,2;3,4}", "of:={1;2|3;4}"},
        {"#N/A", "of:=#N/A"},
        {"A1", "of:=[.A1]"},
        {"Data!$A$1", "of:=[$Data.$A$1]"},
        {"'2024'!A1", "of:=[$'2024'.A1]"},
        {"B:D", "of:=[.B$1:.D$1048576]"},
        {"2:5", "of:=[.$A2:.$XFD5]"},
        {"STDEV.S(A1:B2)", "of:=COM.MICROSOFT.STDEV.S([.A1:.B2])"},
        {"NOW()", "of:=NOW()"},
        {"IF(A1,,1)", "of:=IF([.A1];;1)"},
        {"(1+2)*-3%", "of:=(1+2)*-3%"},
        {"LAMBDA(x,x)(1)", std::nullopt},
        {"Table1[Col]", std::nullopt},
        {"A1#", std::nullopt},
        {"Data!Name", std::nullopt},
        {"#SPILL!", std::nullopt},
    };
    for (const Case& c : cases) {
        const Expr e = parse(c.canonical);
        EXPECT_EQ(OpenFormula::fromExpr(e), c.file) << c.canonical;
        // isExpressible answers the same question as fromExpr without giving the text, so the two
        // must agree for each row. A construct added to one has to be added to the other.
        EXPECT_EQ(OpenFormula::isExpressible(e), c.file.has_value()) << c.canonical;
    }
    // The sign of a negative zero survives, and exponents are written with a capital E, unlike
    // those of ODF::numberText.
    EXPECT_EQ(OpenFormula::numberText(-0.0), "-0");
    EXPECT_EQ(OpenFormula::numberText(1.2345e20), "1.2345E+20");
    EXPECT_EQ(OpenFormula::quoteSheet(""), "''");
    EXPECT_EQ(OpenFormula::quoteSheet("O'Brien"), "'O''Brien'");
}

TEST(OpenFormulaRoundTrip, WrittenFormulasReadBack) {
    for (const char* canonical : {"SUM(A1:B2)*2", "IF(B2>0,\"yes\",{1,2;3,4})", "'My Sheet'!$A$1+Data!B:D",
                                  "STDEV.S(1,2)", "-(1+2)^3%"}) {
        // The comparison is made on trees, so a harmless difference in spelling would not fail it.
        // The read tree first goes through normalizeFullRanges, because B:D is written with the
        // bounds $1 and $1048576 and comes back as a bounded range, which would not equal the
        // original.
        const Expr e = parse(canonical);
        const auto file = OpenFormula::fromExpr(e);
        ASSERT_TRUE(file) << canonical;
        const auto back = OpenFormula::toCanonical(*file);
        ASSERT_TRUE(back) << *file;
        EXPECT_EQ(OpenFormula::normalizeFullRanges(parse(*back)), e) << canonical << " -> " << *file;
    }
}

// The right-tailed functions of the first spreadsheets carry "LEGACY." in OpenFormula, whose FDIST, FINV,
// CHISQDIST and CHISQINV are the left-tailed functions (FDIST with an optional fourth argument).
TEST(OpenFormulaNames, LegacyStatisticalFunctionsBothWays) {
    // Each pair is checked both ways. Reading takes two steps: toCanonical translates the syntax,
    // then modelFunctions settles the functions on the parsed tree, and it is given the canonical
    // text as well as the tree.
    const struct {
        const char* model;
        const char* file;
    } written[] = {
        {"CHIDIST(3,2)", "of:=LEGACY.CHIDIST(3;2)"},  {"CHIINV(0.5,2)", "of:=LEGACY.CHIINV(0.5;2)"},
        {"CHITEST(A1:A2,B1:B2)", "of:=LEGACY.CHITEST([.A1:.A2];[.B1:.B2])"},
        {"FDIST(2,5,10)", "of:=LEGACY.FDIST(2;5;10)"}, {"FINV(0.1,5,10)", "of:=LEGACY.FINV(0.1;5;10)"},
        {"NORMSDIST(1)", "of:=LEGACY.NORMSDIST(1)"},   {"NORMSINV(0.9)", "of:=LEGACY.NORMSINV(0.9)"},
        {"TDIST(1,5,2)", "of:=LEGACY.TDIST(1;5;2)"},   {"F.DIST(2,5,10,1)", "of:=COM.MICROSOFT.F.DIST(2;5;10;1)"},
    };
    for (const auto& c : written) {
        EXPECT_EQ(OpenFormula::fromExpr(parse(c.model)), c.file) << c.model;
        const auto canonical = OpenFormula::toCanonical(c.file);
        ASSERT_TRUE(canonical) << c.file;
        EXPECT_EQ(OpenFormula::modelFunctions(parse(canonical->c_str()), *canonical), parse(c.model)) << c.file;
    }
    // These names exist in files only with the left-tailed meaning, so they change name on
    // reading. With three arguments FDIST gains TRUE as its fourth, and with four the given one is
    // kept, here 0. The renaming also reaches nested calls, and a LEGACY name that is not known
    // stays as written.
    const struct {
        const char* file;
        const char* model;
    } read[] = {
        {"of:=FDIST(2;5;10)", "F.DIST(2,5,10,TRUE)"},
        {"of:=FDIST(2;5;10;0)", "F.DIST(2,5,10,0)"},
        {"of:=FINV(0.5;5;10)", "F.INV(0.5,5,10)"},
        {"of:=CHISQDIST(3;2)", "CHISQ.DIST(3,2,TRUE)"},
        {"of:=CHISQDIST(3;2;0)", "CHISQ.DIST(3,2,0)"},
        {"of:=CHISQINV(0.5;2)", "CHISQ.INV(0.5,2)"},
        {"of:=1+LEGACY.NORMSDIST(LEGACY.NORMSINV(0.2))", "1+NORMSDIST(NORMSINV(0.2))"},
        {"of:=LEGACY.NOSUCH(1)", "LEGACY.NOSUCH(1)"},
    };
    for (const auto& c : read) {
        const auto canonical = OpenFormula::toCanonical(c.file);
        ASSERT_TRUE(canonical) << c.file;
        EXPECT_EQ(OpenFormula::modelFunctions(parse(canonical->c_str()), *canonical), parse(c.model)) << c.file;
    }
}

// LibreOffice's functions with further optional arguments read as the model's function of that meaning when
// they are given ("cumulative" of BETADIST, HYPGEOMDIST and LOGNORMDIST), and with OpenFormula's defaults
// where it leaves out arguments the model's function requires; an argument left empty, which LibreOffice
// refuses, stays as written.
TEST(OpenFormulaNames, FurtherOptionalArgumentsTakeTheFunctionOfTheirMeaning) {
    // BETADIST has its cumulative flag last, while BETA.DIST has it fourth, so the arguments are
    // reordered: (0.5;2;3;0;1;1) becomes (0.5,2,3,1,0,1). With five arguments there is no flag and
    // the old name stays. Missing trailing arguments are filled in only as far as the model's
    // function needs them: LOGNORMDIST(2) gains 0 and 1, and NORMDIST(1;0;1) gains 1.
    const struct {
        const char* file;
        const char* model;
    } read[] = {
        {"of:=BETADIST(0.5;2;3;0;1;1)", "BETA.DIST(0.5,2,3,1,0,1)"},
        {"of:=BETADIST([.A1];2;3;1;3;0)", "BETA.DIST(A1,2,3,0,1,3)"},
        {"of:=BETADIST(0.5;2;3;0;1)", "BETADIST(0.5,2,3,0,1)"},
        {"of:=BETADIST(0.5;2;3;;;0)", "BETADIST(0.5,2,3,,,0)"},
        {"of:=HYPGEOMDIST(1;4;3;10;1)", "HYPGEOM.DIST(1,4,3,10,1)"},
        {"of:=HYPGEOMDIST(1;4;3;10)", "HYPGEOMDIST(1,4,3,10)"},
        {"of:=LOGNORMDIST(2;0;1;0)", "LOGNORM.DIST(2,0,1,0)"},
        {"of:=LOGNORMDIST(2)", "LOGNORMDIST(2,0,1)"},
        {"of:=LOGNORMDIST(2;0.5)+1", "LOGNORMDIST(2,0.5,1)+1"},
        {"of:=LOGNORMDIST(2;0.5;2)", "LOGNORMDIST(2,0.5,2)"},
        {"of:=NORMDIST(1;0;1)", "NORMDIST(1,0,1,1)"},
        {"of:=POISSON(2;3)", "POISSON(2,3,1)"},
        {"of:=GAMMADIST(2;3;1)", "GAMMADIST(2,3,1,1)"},
        {"of:=LOGINV(0.5)", "LOGINV(0.5,0,1)"},
        {"of:=SUM(INDEX([.B1:.B2]))", "SUM(INDEX(B1:B2,0,0))"},
        {"of:=INDEX([.B1:.B2];2)", "INDEX(B1:B2,2)"},
    };
    for (const auto& c : read) {
        const auto canonical = OpenFormula::toCanonical(c.file);
        ASSERT_TRUE(canonical) << c.file;
        EXPECT_EQ(OpenFormula::modelFunctions(parse(*canonical), *canonical), parse(c.model)) << c.file;
    }
    // Written back in the functions of the other programs, which LibreOffice reads with the same meaning.
    EXPECT_EQ(OpenFormula::fromExpr(parse("BETA.DIST(0.5,2,3,1,0,1)")),
              "of:=COM.MICROSOFT.BETA.DIST(0.5;2;3;1;0;1)");
}

// Functions whose OpenDocument name, or whose OpenDocument meaning, differs from the model's: written under
// the name other programs read with the model's meaning, and read back from both forms.
TEST(OpenFormulaNames, FunctionsOtherProgramsNameOrComputeOtherwise) {
    // The IF form repeats both arguments three times. That is acceptable for a number or a cell
    // reference, but for a nested call such as SUM(A1:A2) the COM.MICROSOFT name is used, which
    // holds each argument once.
    const struct {
        const char* model;
        const char* file;
    } written[] = {
        // The spreadsheet-compatible CEILING and FLOOR in OpenFormula's own, as LibreOffice and Gnumeric
        // both compute them: three arguments for a negative significance, the number's sign on it otherwise.
        {"CEILING(-4.3,-2)", "of:=IF(-2<0;CEILING(-4.3;-2;1);CEILING(-4.3;SIGN(-4.3)*-2))"},
        {"FLOOR(A1,$B$2)", "of:=IF([.$B$2]<0;FLOOR([.A1];[.$B$2];1);FLOOR([.A1];SIGN([.A1])*[.$B$2]))"},
        {"CEILING(SUM(A1:A2),2)", "of:=COM.MICROSOFT.CEILING(SUM([.A1:.A2]);2)"},  // not written twice
        {"FORMULATEXT(A1)", "of:=FORMULA([.A1])"},
        {"SKEW.P(A1:A9)", "of:=SKEWP([.A1:.A9])"},
        {"CEILING.MATH(-4.3,2)", "of:=COM.MICROSOFT.CEILING.MATH(-4.3;2)"},
        {"ERF.PRECISE(0.5)+ERFC.PRECISE(A1)", "of:=ERF(0.5)+ERFC([.A1])"},
    };
    for (const auto& c : written) {
        EXPECT_EQ(OpenFormula::fromExpr(parse(c.model)), c.file) << c.model;
        // Reading has to fold the whole IF form back into the one CEILING or FLOOR it came from.
        // Otherwise a formula would grow with each save and load.
        const auto canonical = OpenFormula::toCanonical(c.file);
        ASSERT_TRUE(canonical) << c.file;
        // ERF and ERFC of one argument are the same functions as the model's .PRECISE ones.
        const std::string model = std::string(c.model).starts_with("ERF") ? "ERF(0.5)+ERFC(A1)" : c.model;
        EXPECT_EQ(OpenFormula::modelFunctions(parse(*canonical), *canonical), parse(model)) << c.file;
    }
    // OpenDocument's own CEILING and FLOOR round negative numbers up, whatever the significance's sign.
    const struct {
        const char* file;
        const char* canonical;
    } read[] = {
        {"of:=CEILING(-4.3;-2)", "CEILING.MATH(-4.3,-2)"},
        {"of:=FLOOR([.A1];2;1)", "FLOOR.MATH(A1,2,1)"},
        {"of:=ceiling(1)", "CEILING.MATH(1)"},
    };
    // Here toCanonical alone must give the new name, without modelFunctions. The function name is
    // matched regardless of case, as "ceiling(1)" shows.
    for (const auto& c : read) EXPECT_EQ(OpenFormula::toCanonical(c.file), c.canonical) << c.file;
    // Its ROUND, ROUNDUP and ROUNDDOWN may leave out the digits, which are then 0.
    for (const auto& [file, model] : {std::pair{"of:=ROUND([.A1])+ROUNDUP(2.1)", "ROUND(A1,0)+ROUNDUP(2.1,0)"},
                                      std::pair{"of:=ROUNDDOWN(ROUND(2.567;1))", "ROUNDDOWN(ROUND(2.567,1),0)"}}) {
        // In the nested case the inner ROUND has its digits and is left alone, while the outer
        // ROUNDDOWN gains the 0.
        const auto canonical = OpenFormula::toCanonical(file);
        ASSERT_TRUE(canonical) << file;
        EXPECT_EQ(OpenFormula::modelFunctions(parse(*canonical), *canonical), parse(model)) << file;
    }
}

TEST(DecimalText, AcceptedAndRefused) {
    for (const char* ok : {"5", "+5", "-5", "0012", ".5", "5.", "-.5e-3", "1e5", "1E+05", "1.e5"})
        EXPECT_TRUE(DecimalNumber::parse(ok)) << ok;
    // Digits beyond the precision of a double are accepted and rounded to the nearest value, so
    // this long text equals 0.1 exactly.
    EXPECT_EQ(DecimalNumber::parse("0.1000000000000000055511151231257827"), 0.1);
    EXPECT_EQ(DecimalNumber::parse("0012"), 12);
    // The text must be a number from its first to its last character: spaces, separators,
    // hexadecimal and the words for infinity are refused. So is a value too large for a double,
    // such as 1e400, rather than becoming infinite.
    for (const char* bad : {"", "+", "-", ".", "e5", "1e", "1e+", "+e5", ".e5", "1.2.3", "1e5.5", "1e5e5", "--1", "+-1",
                            "1-2", "1e+-5", "1e5+", " 1", "1 ", "1,5", "1_000", "inf", "nan", "Infinity", "0x1p3",
                            "1e400", "-1e400"})
        EXPECT_FALSE(DecimalNumber::parse(bad)) << bad;
    // A value too small for a double is accepted as zero and keeps its sign. Comparing with 0
    // cannot show that, since -0 equals 0, so signbit is tested too.
    const auto tiny = DecimalNumber::parse("-1e-400");
    ASSERT_TRUE(tiny);
    EXPECT_EQ(*tiny, 0);
    EXPECT_TRUE(std::signbit(*tiny));
    EXPECT_TRUE(std::signbit(*DecimalNumber::parse("-0")));
}

TEST(ODFValues, LengthsBordersAndDurations) {
    // Lengths come out in points, rounded to six significant digits: 2.258 / 2.54 * 72 is
    // 64.00629..., read as 64.0063. The exact comparison depends on that rounding.
    EXPECT_EQ(ODF::points("2.258cm"), 64.0063);
    EXPECT_EQ(ODF::points("1in"), 72);
    EXPECT_EQ(ODF::points("10mm"), 28.3465);
    for (const char* none : {"12", "100%", "pt", "xpt", "1e999pt"}) EXPECT_FALSE(ODF::points(none)) << none;
    using DiduzCore::BorderStyle;
    struct BorderCase {
        const char* text;
        std::optional<BorderStyle> style;  // none: present and empty
    } borders[] = {{"0.74pt solid #000000", BorderStyle::thin}, {"2.5pt solid #FF0000", BorderStyle::thick},
                   {"0.05pt solid", BorderStyle::hair},         {"0.06pt solid #000000", BorderStyle::hair},
                   {"1.5pt dashed", BorderStyle::mediumDashed},  {"double", std::nullopt}};
    for (const auto& b : borders) {
        // The result is an optional inside an optional. The outer one is empty when the text is no
        // border at all, and the inner one is empty when the text says "none", which removes an
        // edge. The line width picks the style: 0.06pt is hair, 0.74pt thin and 2.5pt thick.
        const auto result = ODF::border(b.text);
        if (!b.style) {
            EXPECT_FALSE(result) << b.text;  // fewer than two pieces: not given
            continue;
        }
        ASSERT_TRUE(result && *result) << b.text;
        EXPECT_EQ((*result)->style, *b.style) << b.text;
    }
    EXPECT_EQ(ODF::border("2.5pt solid #FF0000")->value().color, DiduzCore::RGBA::hex(0xFF0000));
    ASSERT_TRUE(ODF::border("none"));
    EXPECT_FALSE(*ODF::border("none"));
    // Durations are counted in days: 36.5 hours / 24 is 1.5208. Years and months have no fixed
    // length, so they are accepted only when zero, as in P0Y0M0DT6H.
    EXPECT_NEAR(*ODF::duration("PT36H30M"), 1.5208333333, 1e-9);
    EXPECT_EQ(ODF::duration("P1DT12H"), 1.5);
    EXPECT_EQ(ODF::duration("P0Y0M0DT6H"), 0.25);
    for (const char* bad : {"P1M", "12:00", "P1Y", "PTxS", "T1H"}) EXPECT_FALSE(ODF::duration(bad)) << bad;
    EXPECT_EQ(ODF::durationText(0.5), "PT12H00M00S");
    // Hours are not carried into days, so one and a half days is written as 36 hours. A fraction
    // of a second adds three decimals.
    EXPECT_EQ(ODF::durationText(1.5), "PT36H00M00S");
    EXPECT_EQ(ODF::durationText(1.5 / 86400), "PT00H00M01.500S");
    EXPECT_EQ(ODF::numberText(1e-5), "1e-05");
    EXPECT_EQ(ODF::numberText(1e19), "1e+19");
    EXPECT_EQ(ODF::numberText(0.25), "0.25");
    EXPECT_EQ(ODF::numberText(-0.0), "-0");
}

TEST(DefinedNames, ValidityRule) {
    // Names that read as a cell are refused in either case, up to the last cell, xfd1048576. "A1B"
    // is accepted because it is no cell address. Letters outside ASCII are accepted.
    for (const char* ok : {"Box", "_x", "\\a", "tax.rate", "A1B", "Über", "q?"}) EXPECT_TRUE(isValidDefinedName(ok)) << ok;
    for (const char* bad : {"", "A1", "xfd1048576", "R", "c", "TRUE", "1abc", "a b", "a-b", "$a", "a!"})
        EXPECT_FALSE(isValidDefinedName(bad)) << bad;
}

}  // namespace
}  // namespace DiduzIO
