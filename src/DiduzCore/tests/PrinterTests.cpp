/*
 * Checks that formula trees print as normalised text which the parser reads back. Most tests push
 * text through the parser and then the printer, comparing either with a fixed spelling or with the
 * tree parsed from the printed text. Others call the number, sheet name and cell helpers directly,
 * or build trees by hand to reach shapes the parser does not give. The same trees are also printed
 * in a semicolon syntax, which has to be read back with that same syntax. A seeded random run at
 * the end looks for texts whose printed form is unreadable or unstable.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Formula/Printer.hpp"

using namespace DiduzCore;

namespace {

// An input and its expected output; the sheet name test reuses it for a bare name and its quoted
// form.
struct Case {
    std::string typed;
    std::string printed;
};

// Reads with one syntax and prints with the other, so it also translates between them. A
// ParseError is not caught here and fails the calling test.
std::string reprint(const std::string& text, const FormulaSyntax& in = FormulaSyntax::canonical,
                    const FormulaSyntax& out = FormulaSyntax::canonical) {
    return FormulaParser::parse(text, in).formulaText(out);
}

}  // namespace

TEST(PrinterTests, NormalisedRoundTrips) {
    // References and function names are put in upper case, while defined names keep their
    // spelling. Empty arguments stay, since F(1,) and F(1) differ. Quotes around a sheet name go
    // only if the bare name would not be misread: 'Sheet1' loses them, 'A1' and '2024' do not. Row
    // ranges are put in order with the $ following its row, so $5:3 becomes 3:$5, but the cell
    // range B2:A1 stays as typed.
    const std::vector<Case> cases = {
        {"= 1 + 2 * 3", "1+2*3"},
        {"(1+2)*3", "(1+2)*3"},
        {"-A1^2", "-A1^2"},
        {"50%%", "50%%"},
        {"A1#", "A1#"},
        {"@A1:A10", "@A1:A10"},
        {"LAMBDA(x,x+1)(2)", "LAMBDA(x,x+1)(2)"},
        {"sum( a1 , $b$2 )", "SUM(A1,$B$2)"},
        {"_xlfn.xlookup(1,A:A,B:B)", "XLOOKUP(1,A:A,B:B)"},
        {"F(1,,2)", "F(1,,2)"},
        {"F(,)", "F(,)"},
        {"F(1,)", "F(1,)"},
        {"F()", "F()"},
        {"myName", "myName"},
        {"'My Sheet'!a1:B2", "'My Sheet'!A1:B2"},
        {"Sheet1!$C:$D", "Sheet1!$C:$D"},
        {"Sheet1!3:$5", "Sheet1!3:$5"},
        {"$5:3", "3:$5"},
        {"B2:A1", "B2:A1"},
        {"z9+aa10+$AZ$11+ba12+zz13+aaa14+xfd1048576", "Z9+AA10+$AZ$11+BA12+ZZ13+AAA14+XFD1048576"},
        {"'Sheet1'!A1", "Sheet1!A1"},
        {"'A1'!B2", "'A1'!B2"},
        {"'It''s'!A1", "'It''s'!A1"},
        {"''!A1", "''!A1"},
        {"'2024'!A1", "'2024'!A1"},
        {"R1C1!A1", "R1C1!A1"},
        {"'xfd7'!A1", "'xfd7'!A1"},
        {"Data!Rate", "Data!Rate"},
        {"1.50", "1.5"},
        {"1e3", "1000"},
        {".5", "0.5"},
        {"0.1", "0.1"},
        {"-0.25", "-0.25"},
        {"1.5E-7", "1.5E-07"},
        {"1E15", "1E+15"},
        {"123456789012345", "123456789012345"},
        {"\"a\"\"b\"", "\"a\"\"b\""},
        {"true", "TRUE"},
        {"#n/a", "#N/A"},
        {"{1,2.5;3,4}", "{1,2.5;3,4}"},
        {"Sales[[Amount],[Tax]]", "Sales[[Amount]:[Tax]]"},
        {"Sales[[#this row],[Amount]]", "Sales[[#This Row],[Amount]]"},
        {"Sales[@Amount]", "Sales[[#This Row],[Amount]]"},
        {"Sales[#totals]", "Sales[#Totals]"},
        {"Sales[#Data]", "Sales[#Data]"},
        {"Sales[#This Row]", "Sales[#This Row]"},
        {"Sales[[#Headers],[Amount]]", "Sales[[#Headers],[Amount]]"},
        {"Sales[[Col1]:[Col2]]", "Sales[[Col1]:[Col2]]"},
        {"Sales[#all]", "Sales[#All]"},
        {"[@Price]", "[@Price]"},
        {"[@[Col1]:[Col2]]", "[@[Col1]:[Col2]]"},
        {"[Amount]", "[Amount]"},
        {"Sales[]", "Sales[]"},
        {"Sales[Col'[1']]", "Sales[Col'[1']]"},
        {"[@[#Data]]", "[@]"},
        {"T['#Shame]", "T['#Shame]"},
        {"T[[the two ]]", "T[[the two ]]"},
        {"T[[#Totals],[the two ]]", "T[[#Totals],[the two ]]"},
        {"[@[ x]]", "[@[ x]]"},
        {"A1 : B2", "A1:B2"},
        {"+A1", "+A1"},
        {"INDEX(A:A,2):B5", "INDEX(A:A,2):B5"},
    };
    for (const auto& c : cases) EXPECT_EQ(reprint(c.typed), c.printed) << "formula: " << c.typed;
}

TEST(PrinterTests, PrintedTextParsesBackToTheSameTree) {
    const std::vector<std::string> formulas = {
        "SUM(A1:B2,'My Sheet'!C3)*2",
        "IF(A1>=0,\"pos\",\"neg\")&\"!\"",
        "-(1+2)^-3%",
        "{1,-2.5;\"x\",#DIV/0!}",
        "Sales[[#Totals],[Amount]:[Tax]]",
        "[@[Unit Price]]*[@Qty]",
        "LET(x,1,y,x+1,x*y)",
        "Sheet2!$A$1:$B$9",
        "F(1)(2)(3)",
        "'a:b:c'!A1+'x y'!Rate",
        "0.1+0.2-1E+300*1.5E-300",
        "A1#+@B1:B5",
        "Sales[Col'#1]",
        "T[[the two ]]+[@[ x]]",
        "3.14159265358979",
        "-0.000001234",
    };
    for (const auto& f : formulas) {
        const Expr e = FormulaParser::parse(f);
        // Compares trees, not texts, so a lost group or a changed operand shows up even where the
        // printed text looks plausible.
        EXPECT_EQ(FormulaParser::parse(e.formulaText()), e) << f << " -> " << e.formulaText();
        // The local text must be parsed with the syntax that wrote it: a comma is a decimal sign
        // here and a separator in the canonical form.
        const std::string local = e.formulaText(FormulaSyntax::semicolon);
        EXPECT_EQ(FormulaParser::parse(local, FormulaSyntax::semicolon), e) << f << " -> " << local;
    }
}

TEST(PrinterTests, SemicolonSyntax) {
    EXPECT_EQ(reprint("2.5", FormulaSyntax::canonical, FormulaSyntax::semicolon), "2,5");
    // Three signs change roles: the decimal point becomes a comma, the column separator becomes a
    // point and the row separator stays a semicolon. So 2.5 turns into 2,5 and the row 3,4 into
    // 3.4.
    EXPECT_EQ(reprint("{1,2.5;3,4}", FormulaSyntax::canonical, FormulaSyntax::semicolon), "{1.2,5;3.4}");
    EXPECT_EQ(reprint("SUM(1.5,A1:B2)", FormulaSyntax::canonical, FormulaSyntax::semicolon),
              "SUM(1,5;A1:B2)");
    // In this direction 1,5 is a single number, so the call has two arguments, not three.
    EXPECT_EQ(reprint("SUM(1,5;2)", FormulaSyntax::semicolon, FormulaSyntax::canonical), "SUM(1.5,2)");
}

TEST(PrinterTests, Numbers) {
    const FormulaPrinter p;
    EXPECT_EQ(p.number(3), "3");
    EXPECT_EQ(p.number(-42), "-42");
    EXPECT_EQ(p.number(0), "0");
    // The sign of negative zero is kept.
    EXPECT_EQ(p.number(-0.0), "-0");
    EXPECT_EQ(p.number(999999999999999), "999999999999999");
    // The first whole number to use an exponent; the fifteen digits of the line above are still
    // written out.
    EXPECT_EQ(p.number(1e15), "1E+15");
    EXPECT_EQ(p.number(1.5e-7), "1.5E-07");
    EXPECT_EQ(p.number(2.5), "2.5");
    EXPECT_EQ(FormulaPrinter(FormulaSyntax::semicolon).number(-0.25), "-0,25");
    // Whole numbers below 10^15 print their digits, as fixed notation without decimals does.
    for (double x = 1; x < 1e15; x = x * 7 + 3)
        for (const double v : {x, -x, std::round(x / 1000) * 1000}) {
            // to_chars writes no terminating null, so the string is built from the start of the
            // buffer and the returned end pointer.
            char buf[32];
            EXPECT_EQ(p.number(v), std::string(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 0).ptr));
        }
    // Shortest text that reads back as the same double.
    for (double x : {0.1, 1.0 / 3.0, 123456.789, 5e-324, 1.7976931348623157e308, -2.2250738585072014e-308}) {
        const Expr e = FormulaParser::parse(p.number(x));
        // A printed minus is read as a unary operator around a positive number, so a negative
        // value has to be rebuilt from its operand. The comparison after it is exact, with no
        // tolerance.
        const double back = e.is(Expr::Kind::unary) ? -e.as<Expr::Unary>().operand.as<Expr::Number>().value
                                                    : e.as<Expr::Number>().value;
        EXPECT_EQ(back, x) << p.number(x);
    }
}

TEST(PrinterTests, QuoteSheetAndCellText) {
    // Names that could be read as a cell are quoted: XFD is the last column, so xfd7 needs quotes
    // and XFE1 does not. An apostrophe inside quotes is doubled. The emoji literals are split
    // before "Emoji" because a hex escape would otherwise take in the E as another digit.
    const std::vector<Case> names = {
        {"Sheet1", "Sheet1"}, {"My Sheet", "'My Sheet'"}, {"2024", "'2024'"}, {"A1", "'A1'"},
        {"xfd7", "'xfd7'"},   {"R1C1", "R1C1"},           {"Q4x", "Q4x"},     {"It's", "'It''s'"},
        {"", "''"},           {"_x.y", "_x.y"},           {".x", "'.x'"},     {"Caf\xC3\xA9", "Caf\xC3\xA9"},
        {"a-b", "'a-b'"},     {"XFE1", "XFE1"},
        // Letters of any script stand unquoted; a symbol such as an emoji is quoted wherever it stands, and
        // a digit of another script may not begin the name.
        {"\xF0\x9F\x98\x80" "Emoji", "'\xF0\x9F\x98\x80" "Emoji'"}, {"Emoji\xF0\x9F\x98\x80", "'Emoji\xF0\x9F\x98\x80'"},
        {"\xD0\x94\xD0\xB0\xD0\xBD\xD0\xB8", "\xD0\x94\xD0\xB0\xD0\xBD\xD0\xB8"},
        {"x\xD9\xA3", "x\xD9\xA3"}, {"\xD9\xA3x", "'\xD9\xA3x'"}, {"e\xCC\x81t\xC3\xA9", "e\xCC\x81t\xC3\xA9"},
        {"\xE2\x82\xAC", "'\xE2\x82\xAC'"},
    };
    for (const auto& c : names) {
        EXPECT_EQ(FormulaPrinter::quoteSheet(c.typed), c.printed) << c.typed;
        // Whatever the name, the printed reference reads back onto the same sheet.
        const Expr e = Expr::cell(c.typed, CellAddr{0, 0, false, false});
        EXPECT_EQ(FormulaParser::parse(e.formulaText()), e) << e.formulaText();
    }

    // The address holds zero-based row, then column, then the $ flags in that same order: row 8
    // and column 3 with only the last flag set give $D9.
    EXPECT_EQ(FormulaPrinter::cellText(CellAddr{2, 1, true, true}), "$B$3");
    EXPECT_EQ(FormulaPrinter::cellText(CellAddr{6, 2, false, false}), "C7");
    EXPECT_EQ(FormulaPrinter::cellText(CellAddr{8, 3, false, true}), "$D9");
}

// A range that names its sheet already is shown once, not as "sales!sales!F1:F4".
TEST(PrinterTests, QualifiedNamesTheSheetOnce) {
    struct Q {
        const char* sheet;
        const char* range;
        const char* shown;
    };
    // A sheet already named in the range wins over the one passed in, even if they differ. The !
    // inside the quotes of 'a!b' is part of the name, and an empty sheet adds no prefix.
    const Q cases[] = {
        {"sales", "F1:F4", "sales!F1:F4"},          {"sales", "sales!F1:F4", "sales!F1:F4"},
        {"Q1 sales", "B2", "'Q1 sales'!B2"},        {"Q1 sales", "'Q1 sales'!B2", "'Q1 sales'!B2"},
        {"x", "'a!b'!C3", "'a!b'!C3"},              {"It's", "A1", "'It''s'!A1"},
        {"It's", "'It''s'!A1", "'It''s'!A1"},       {"", "A1:B2", "A1:B2"},
        {"sales", "other!A1", "other!A1"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormulaPrinter::qualified(c.sheet, c.range), c.shown) << c.sheet << " " << c.range;
}

TEST(PrinterTests, TreesWithoutGroupsPrintWithoutParentheses) {
    // A product over a sum with no group node between them. The printer adds no parentheses of its
    // own, so the text reads back as 1+(2*3), a different tree. Code that builds trees by hand
    // must insert groups where precedence needs them.
    const Expr e =
        Expr::binary(BinOp::mul, Expr::binary(BinOp::add, Expr::number(1), Expr::number(2)), Expr::number(3));
    EXPECT_EQ(e.formulaText(), "1+2*3");
    EXPECT_NE(FormulaParser::parse(e.formulaText()), e);
    std::string into = "=";
    // write appends to the string it is given, so the leading = stays.
    FormulaPrinter().write(Expr::error(CellError::ref), into);
    EXPECT_EQ(into, "=#REF!");
}

TEST(PrinterTests, RandomTextsParseOrFailCleanlyAndPrintStably) {
    // Deterministic random formula-like texts: every text either fails with a ParseError or parses
    // into a tree whose printed text reads back and prints the same again.
    static const std::string alphabet[] = {"A1", "$B$2", ":", "+", "-", "*", "/", "^", "&", "=", "<", ">", "%",
                                           "(", ")", ",", ";", "{", "}", "\"x\"", "'S 1'!", "Sheet1!", "#N/A",
                                           "#", "@", "SUM(", "F(", "Tbl[", "]", "[@", "1", "2.5", "E", "x",
                                           " ", "!", "$", "'", "\"", ".", "Q1.2024", "TRUE", "\xC3\xA9", "\xFF"};
    std::uint64_t state = 12345;
    auto next = [&] {
        // Unsigned overflow wraps by definition, which keeps the sequence the same on every run.
        // The shift drops the low bits, as those repeat after short periods in this kind of
        // generator.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::size_t>(state >> 33);
    };
    int parsedCount = 0;
    for (int n = 0; n < 20000; ++n) {
        std::string text;
        const std::size_t len = 1 + next() % 12;
        // Joins one to twelve pieces, not characters. Some are unclosed quotes or brackets, and
        // one is a lone byte that is not valid UTF-8.
        for (std::size_t k = 0; k < len; ++k) text += alphabet[next() % std::size(alphabet)];
        for (const auto& syn : {FormulaSyntax::canonical, FormulaSyntax::semicolon}) {
            Expr e;
            try {
                e = FormulaParser::parse(text, syn);
            } catch (const ParseError& err) {
                EXPECT_GE(err.position(), 0);
                // The position may equal the length, for an error found at the end of the text.
                EXPECT_LE(err.position(), static_cast<std::int64_t>(text.size()));
                continue;
            }
            ++parsedCount;
            const std::string printed = e.formulaText(syn);
            try {
                // Printing must settle after one pass: the second printed text has to equal the
                // first. A ParseError here means the printer wrote something the parser cannot
                // read, so it counts as a failure, unlike one from the random text above.
                EXPECT_EQ(FormulaParser::parse(printed, syn).formulaText(syn), printed) << text;
            } catch (const ParseError& err) {
                ADD_FAILURE() << "text: " << text << " printed: " << printed << " error: " << err.what();
            }
        }
    }
    // Guards against a run that proves nothing: if nearly all of the 40000 attempts were rejected,
    // the stability check would hardly have been reached.
    EXPECT_GT(parsedCount, 100);
}
