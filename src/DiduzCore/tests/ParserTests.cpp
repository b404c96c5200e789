/*
 * Checks the formula parser from text to tree, including error messages and their positions. Most
 * tests are tables: runTable passes each formula to parsed, which renders either the tree, through
 * dump, or the ParseError as one string to compare with the expected one. Other tests compare
 * trees directly, or probe the limits on nesting and tree height, the hand-over of deep formulas
 * to a thread with a larger stack, number conversion against from_chars, and parsing from several
 * threads. The expected strings rely on the exact format dump writes, so changing it means
 * changing the tables.
 */
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "DiduzCore/Engine/Concurrency.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Formula/Printer.hpp"

using namespace DiduzCore;

namespace {

// Declared ahead of its body because dump and dumpList call each other.
std::string dump(const Expr& e);

std::string dumpList(const std::vector<Expr>& xs) {
    std::string s;
    for (std::size_t k = 0; k < xs.size(); ++k) {
        if (k) s += ",";
        s += dump(xs[k]);
    }
    return s;
}

// An absent sheet gives nothing, while an empty sheet name still gives "!". That keeps ''!A1,
// shown as cell(!A1), apart from a plain A1.
std::string sheet(const std::optional<std::string>& d) {
    return d ? *d + "!" : "";
}

// The table is indexed by the numeric value of the operator, so its order must match the
// declaration of BinOp. An operator inserted in the middle of the enum would shift the names after
// it, and one added at the end without a name here would read past the table.
std::string opName(BinOp op) {
    static const char* names[] = {"add", "sub", "mul", "div", "pow", "concat", "eq",
                                  "ne",  "lt",  "le",  "gt",  "ge",  "range"};
    return names[static_cast<int>(op)];
}

// A compact, unambiguous rendering of a tree.
std::string dump(const Expr& e) {
    using K = Expr::Kind;
    switch (e.kind()) {
        case K::number:
            return FormulaPrinter().number(e.as<Expr::Number>().value);
        case K::text:
            // Quotes inside the text are not doubled again, so the formula "a""b" is shown as
            // "a"b".
            return "\"" + e.as<Expr::Text>().value + "\"";
        case K::boolean:
            return e.as<Expr::Bool>().value ? "TRUE" : "FALSE";
        case K::error:
            return std::string(toString(e.as<Expr::Error>().value));
        case K::array: {
            std::string s = "{";
            const auto& rows = e.as<Expr::Array>().rows;
            for (std::size_t r = 0; r < rows.size(); ++r) {
                if (r) s += ";";
                s += dumpList(rows[r]);
            }
            return s + "}";
        }
        case K::cell:
            return "cell(" + sheet(e.as<Expr::Cell>().sheet) +
                   FormulaPrinter::cellText(e.as<Expr::Cell>().addr) + ")";
        case K::range: {
            const auto& r = e.as<Expr::Range>().range;
            // Indexed by the numeric value of the range kind, so the order must follow that enum.
            static const char* kinds[] = {"cells", "columns", "rows"};
            // Whole columns and rows are shown with the corners they span, so A:C appears as
            // columns(A1:C1048576). The leading word is what tells them from a cell range written
            // with the same corners.
            return std::string(kinds[static_cast<int>(r.kind)]) + "(" + sheet(r.sheet) +
                   FormulaPrinter::cellText(r.a) + ":" + FormulaPrinter::cellText(r.b) + ")";
        }
        case K::name:
            return "name(" + sheet(e.as<Expr::Name>().sheet) + e.as<Expr::Name>().name + ")";
        case K::structured: {
            const auto& r = e.as<Expr::Structured>().ref;
            // The parts are the table, the items each closed by a semicolon, a slot that stays
            // empty, the this-row mark, and the first and last column, with "-" for an absent one.
            // Sales[@Amount] therefore becomes sref(Sales|||@|Amount|-).
            std::string s = "sref(" + r.table.value_or("-") + "|";
            for (const auto& it : r.items) s += it + ";";
            s += std::string("||") + (r.thisRow ? "@" : "") + "|" + r.colStart.value_or("-") + "|" +
                 r.colEnd.value_or("-") + ")";
            return s;
        }
        case K::unary:
            return std::string(e.as<Expr::Unary>().op == UnaryOp::neg ? "neg(" : "plus(") +
                   dump(e.as<Expr::Unary>().operand) + ")";
        case K::percent:
            return "pct(" + dump(e.as<Expr::Percent>().operand) + ")";
        case K::binary: {
            const auto& b = e.as<Expr::Binary>();
            return opName(b.op) + "(" + dump(b.lhs) + "," + dump(b.rhs) + ")";
        }
        case K::call:
            return e.as<Expr::Call>().name + "[" + dumpList(e.as<Expr::Call>().args) + "]";
        case K::invoke:
            return "invoke(" + dump(e.as<Expr::Invoke>().callee) + ";" + dumpList(e.as<Expr::Invoke>().args) +
                   ")";
        case K::spill:
            return "spill(" + dump(e.as<Expr::Spill>().operand) + ")";
        case K::implicit:
            return "at(" + dump(e.as<Expr::Implicit>().operand) + ")";
        case K::paren:
            return "paren(" + dump(e.as<Expr::Paren>().operand) + ")";
        case K::missing:
            // An argument left out keeps its place, so F(,) shows two of these and F() none.
            return "_";
    }
    return "?";
}

// Only ParseError is turned into text; another exception would escape and fail the running test.
// The description ends with the position, so the tables check where an error is reported as well
// as its wording.
std::string parsed(const std::string& text, const FormulaSyntax& syn = FormulaSyntax::canonical) {
    try {
        return dump(FormulaParser::parse(text, syn));
    } catch (const ParseError& e) {
        return "ERROR " + e.description();
    }
}

struct Case {
    std::string text;
    std::string expected;
};

void runTable(const std::vector<Case>& cases, const FormulaSyntax& syn = FormulaSyntax::canonical) {
    // The formula is added to the failure message because all rows share this one check, and the
    // loop goes on after a mismatch.
    for (const auto& c : cases) EXPECT_EQ(parsed(c.text, syn), c.expected) << "formula: " << c.text;
}

// Repeats the opening and closing parts n times around the inner text: "F(", 2, "1" and ")" give
// F(F(1)). An empty closing part leaves the nesting open, which the tests use for unfinished
// formulas.
std::string nested(const std::string& open, int n, const std::string& inner, const std::string& close) {
    std::string s;
    for (int k = 0; k < n; ++k) s += open;
    s += inner;
    for (int k = 0; k < n; ++k) s += close;
    return s;
}

}  // namespace

// A minus sign binds tighter than a power, so -2^2 means (-2)^2, and a percent sign binds tighter
// than both. Powers chain from the left like the other operators: 2^3^2 is 8^2, not 2^9.
// Parentheses stay in the tree as a node of their own. A two-character operator may not be split
// by a blank, so in the last row the ">" at 4 is unexpected.
TEST(ParserTests, OperatorsAndPrecedence) {
    runTable({
        {"1+2*3", "add(1,mul(2,3))"},
        {"(1+2)*3", "mul(paren(add(1,2)),3)"},
        {"2^3^2", "pow(pow(2,3),2)"},
        {"-2^2", "pow(neg(2),2)"},
        {"1&2=12", "eq(concat(1,2),12)"},
        {"1+2&3", "concat(add(1,2),3)"},
        {"A1=B1=C1", "eq(eq(cell(A1),cell(B1)),cell(C1))"},
        {"10%^2", "pow(pct(10),2)"},
        {"-10%", "neg(pct(10))"},
        {"50%%", "pct(pct(50))"},
        {"--A1", "neg(neg(cell(A1)))"},
        {"+A1", "plus(cell(A1))"},
        {"-A1*2", "mul(neg(cell(A1)),2)"},
        {"A1<>B1", "ne(cell(A1),cell(B1))"},
        {"A1<=B1", "le(cell(A1),cell(B1))"},
        {"A1>=B1", "ge(cell(A1),cell(B1))"},
        {"A1<B1", "lt(cell(A1),cell(B1))"},
        {"A1>B1", "gt(cell(A1),cell(B1))"},
        {"1-2-3", "sub(sub(1,2),3)"},
        {"6/3/2", "div(div(6,3),2)"},
        {"A1< >B1", "ERROR Unexpected '>' (at 4)"},
    });
}

TEST(ParserTests, EntryBlanksAndEquals) {
    const Expr a = FormulaParser::parse("=SUM(1,2)");
    // One leading equals sign and the blanks around it leave no trace in the tree.
    EXPECT_EQ(a, FormulaParser::parse("  = SUM(1,2)"));
    EXPECT_EQ(a, FormulaParser::parse("SUM(1,2)"));
    // Positions count from the start of the text as given, with the equals sign included. In "==1"
    // the second sign is at fault, at 1, and a formula that stops too early is reported just past
    // its last character.
    runTable({
        {"==1", "ERROR Unexpected '=' (at 1)"},
        {"", "ERROR Unexpected end of formula (at 0)"},
        {"=", "ERROR Unexpected end of formula (at 1)"},
        {"1+", "ERROR Unexpected end of formula (at 2)"},
        {"1)", "ERROR Unexpected ')' (at 1)"},
        {"1 \xC3\xA9", "ERROR Unexpected '\xC3\xA9' (at 2)"},
        {"~", "ERROR Unexpected '~' (at 0)"},
    });
}

// What follows a word decides its meaning: LOG10 alone is a cell, but before an opening
// parenthesis it is a function. Function names are put in upper case and lose their storage
// prefixes, while defined names keep their spelling. A further argument list after a call, with or
// without a blank before it, invokes the result, and several of them nest from the left.
TEST(ParserTests, CallsNamesAndLogicals) {
    runTable({
        {"sum(a1:b2)", "SUM[cells(A1:B2)]"},
        {"_xlfn.CONCAT(A1,B1)", "CONCAT[cell(A1),cell(B1)]"},
        {"_xlfn._xlws.sort(A1:A3)", "SORT[cells(A1:A3)]"},
        {"LOG10(100)", "LOG10[100]"},
        {"LOG10", "cell(LOG10)"},
        {"AB2025X", "name(AB2025X)"},
        {"AB2025", "cell(AB2025)"},
        {"TRUE", "TRUE"},
        {"false", "FALSE"},
        {"TRUE()", "TRUE[]"},
        {"myName", "name(myName)"},
        {"_x.y?z", "name(_x.y?z)"},
        {"\\path", "name(\\path)"},
        {"F()", "F[]"},
        {"F(,)", "F[_,_]"},
        {"F(1,,2)", "F[1,_,2]"},
        {"F(1,)", "F[1,_]"},
        {"F( 1 , 2 )", "F[1,2]"},
        {"SUM(A1 ,B1)", "SUM[cell(A1),cell(B1)]"},
        {"F(1", "ERROR Missing closing parenthesis (at 3)"},
        {"F(1 2)", "ERROR Unexpected '2' in argument list (at 4)"},
        {"F(", "ERROR Unexpected end of formula (at 2)"},
        {"LAMBDA(x,x+1)(2)", "invoke(LAMBDA[name(x),add(name(x),1)];2)"},
        {"(F)(1)", "invoke(paren(name(F));1)"},
        {"F(1)(2)", "invoke(F[1];2)"},
        {"F(1)(2)(3)", "invoke(invoke(F[1];2);3)"},
        {"F(1) (2)", "invoke(F[1];2)"},
        {"Name(1)", "NAME[1]"},
    });
}

// The spill mark must touch a single cell: a blank before it, a range or a name in front of it is
// an error. Blanks around the colon give the range operator over two cells instead of one range
// reference, and so does a colon after a complete range or a function call.
TEST(ParserTests, PostfixSpillImplicitIntersectionAndUnion) {
    runTable({
        {"A1#", "spill(cell(A1))"},
        {"A1 #", "ERROR Unexpected '#' (at 3)"},
        {"A1:B2#", "ERROR Unexpected '#' (at 5)"},
        {"Name#", "ERROR Unexpected '#' (at 4)"},
        {"@A1:A10", "at(cells(A1:A10))"},
        {"A1 B1", "ERROR The intersection operator (a space between two references) is not supported (at 3)"},
        {"(A1,B1)", "ERROR The union operator (a list of references in parentheses) is not supported (at 3)"},
        {"A1 (B1)", "ERROR Unexpected '(' (at 3)"},
        {"A1 : B2", "range(cell(A1),cell(B2))"},
        {"A1:B2:C3", "range(cells(A1:B2),cell(C3))"},
        {"INDEX(A:A,2):B5", "range(INDEX[columns(A1:A1048576),2],cell(B5))"},
        {"Name1:Name2", "range(name(Name1),name(Name2))"},
        {"(1", "ERROR Missing closing parenthesis (at 2)"},
    });
}

// Here the comma is the decimal mark and the semicolon separates arguments. Inside braces the dot
// separates columns and the semicolon rows, so {1,5.2;3.4} is 1.5 and 2 over 3 and 4.
TEST(ParserTests, SemicolonSyntax) {
    runTable(
        {
            {"SUM(1,5;2)", "SUM[1.5,2]"},
            {"{1,5.2;3.4}", "{1.5,2;3,4}"},
            {"(A1;B1)",
             "ERROR The union operator (a list of references in parentheses) is not supported (at 3)"},
            {",5", "0.5"},
            {"F(1,;2)", "ERROR Unexpected ',' in argument list (at 3)"},
            {"F(1,5;;2)", "F[1.5,_,2]"},
        },
        FormulaSyntax::semicolon);
}

// An exponent mark without digits is not part of the number: 2E reads as 2 and then fails on the E
// at 1. A number too large for a double is an error at its first digit, while an unterminated text
// is reported at its end. Error literals match in any case and end where their spelling ends,
// which leaves the 1 of #N/A1 over.
TEST(ParserTests, NumbersTextsAndErrors) {
    runTable({
        {"1.", "1"},
        {".5", "0.5"},
        {"1.5E-3", "0.0015"},
        {"2E+3", "2000"},
        {"2e3", "2000"},
        {"2E", "ERROR Unexpected 'E' (at 1)"},
        {"1e400", "ERROR Invalid number (at 0)"},
        {"\"a\"\"b\"", "\"a\"b\""},
        {"\"abc", "ERROR Unterminated string (at 4)"},
        {"\"x\ny\"", "\"x\ny\""},
        {"#n/a", "#N/A"},
        {"#DIV/0!", "#DIV/0!"},
        {"#circ!", "#CIRC!"},
        {"#FOO", "ERROR Unknown error literal (at 0)"},
        {"#N/A1", "ERROR Unexpected '1' (at 4)"},
        {"$X", "ERROR Invalid reference (at 0)"},
    });
    // A text with an invalid UTF-8 sequence reads with U+FFFD in its place.
    EXPECT_EQ(FormulaParser::parse("\"a\xFF\"").as<Expr::Text>().value, "a\xEF\xBF\xBD");
}

// Signs are folded into the number, so the element is -1 and not a negation of 1. A plus sign is
// also accepted, and dropped, before a logical, but a minus sign is not. Unequal rows are noticed
// only once the array is closed: {1,2;3} is seven characters long and fails at 7.
TEST(ParserTests, ArrayConstants) {
    runTable({
        {"{1,2;3,4}", "{1,2;3,4}"},
        {"{ -1 , +2 ; \"x\" , #N/A }", "{-1,2;\"x\",#N/A}"},
        {"{true,False}", "{TRUE,FALSE}"},
        {"{1,2;3}", "ERROR Array constant rows must have the same length (at 7)"},
        {"{-TRUE}", "ERROR Array constants may only contain values (at 2)"},
        {"{+TRUE}", "{TRUE}"},
        {"{A1}", "ERROR Array constants may only contain values (at 2)"},
        {"{}", "ERROR Invalid array constant (at 1)"},
        {"{1 2}", "ERROR Invalid array constant (at 3)"},
        {"{1,", "ERROR Invalid array constant (at 3)"},
        {"{1,{2}}", "ERROR Invalid array constant (at 3)"},
    });
}

// XFD and 1048576 are the last column and row; one step beyond either, the text reads as a name,
// as do a row of 0 and a row with a leading zero. Reversed columns or rows are put in ascending
// order, but the corners of a cell range stay as written, so B2:A1 is kept. Ends of different
// kinds, as in A1:B, fall back to the range operator.
TEST(ParserTests, CellAndRangeReferences) {
    runTable({
        {"A1", "cell(A1)"},
        {"a1", "cell(A1)"},
        {"$A$1", "cell($A$1)"},
        {"A$1", "cell(A$1)"},
        {"XFD1048576", "cell(XFD1048576)"},
        {"XFE1", "name(XFE1)"},
        {"A1048577", "name(A1048577)"},
        {"A12345678", "name(A12345678)"},
        {"AAAA1", "name(AAAA1)"},
        {"A0", "name(A0)"},
        {"A01", "name(A01)"},
        {"A:C", "columns(A1:C1048576)"},
        {"$A:B", "columns($A1:B1048576)"},
        {"C:A", "columns(A1:C1048576)"},
        {"1:3", "rows(A1:XFD3)"},
        {"3:1", "rows(A1:XFD3)"},
        {"$2:5", "rows(A$2:XFD5)"},
        {"B2:A1", "cells(B2:A1)"},
        {"A1:B", "range(cell(A1),name(B))"},
        {"A:1", "range(name(A),1)"},
        {"1:A", "range(1,name(A))"},
        {"A1!B2", "cell(A1!B2)"},
        {"A1$", "ERROR Unexpected '$' (at 2)"},
        {"A1.5", "ERROR Unexpected '.' (at 2)"},
    });
    // Sorting the ends must carry each dollar sign along with its own column: B, column 1 counted
    // from zero, comes first and stays relative, and C, column 2, comes last and stays absolute.
    const Expr cols = FormulaParser::parse("$C:B");
    const auto& r = cols.as<Expr::Range>().range;
    EXPECT_EQ(r.a.col, 1);
    EXPECT_FALSE(r.a.absCol);
    EXPECT_EQ(r.b.col, 2);
    EXPECT_TRUE(r.b.absCol);
    EXPECT_EQ(r.a.row, 0);
    EXPECT_EQ(r.b.row, Limits::maxRows - 1);
}

// A cell of the formula's own sheet is read by a shortcut; after a sheet prefix the general scan reads
// it. A text must read as a cell on its own exactly when it does after "S!", at the same address.
TEST(ParserTests, OwnSheetCellsReadAsAfterASheetPrefix) {
    // The entries sit on both sides of the rules: the last column and row and one beyond, zero
    // rows, leading zeros, and each kind of character that may follow a cell. The entry spread
    // over two literals is a single text; joined into one literal, the last hex escape would
    // swallow the 1.
    const std::vector<std::string> texts = {
        "A1",
        "a1",
        "$A$1",
        "A$1",
        "$A1",
        "XFD1048576",
        "$XFD$1048576",
        "XFE1",
        "A1048577",
        "A1048576",
        "A0",
        "A01",
        "A$0",
        "A12345678",
        "A1234567",
        "AAAA1",
        "AAA1",
        "AB12C",
        "R1C1",
        "LOG10",
        "LOG10(1)",
        "A1:B2",
        "A1:B",
        "A:C",
        "$1",
        "$",
        "A",
        "A1$",
        "A1.5",
        "A1_",
        "A1?",
        "A1\\",
        "A1(",
        "A1[",
        "A1#",
        "A1%",
        "A1 ",
        "A1+B2",
        "TRUE",
        "A\xC3\xA9"
        "1",
        "A1\xC3\xA9",
    };
    // Gives the sheet, or "-" without one, and the address of the leftmost reference. A formula
    // that does not parse and one that starts with something other than a cell both give nothing,
    // so the comparison asks only whether a cell was read.
    const auto cellOf = [](const std::string& text) -> std::optional<std::pair<std::string, CellAddr>> {
        try {
            Expr e = FormulaParser::parse(text);
            for (;;) {  // the reference an operator or a postfix is applied to
                // Only the left side is followed, because "S!" put before A1+B2 qualifies A1 and
                // leaves B2 alone.
                if (const auto* b = e.getIf<Expr::Binary>()) {
                    e = b->lhs;
                } else if (const auto* p = e.getIf<Expr::Percent>()) {
                    e = p->operand;
                } else if (const auto* sp = e.getIf<Expr::Spill>()) {
                    e = sp->operand;
                } else {
                    break;
                }
            }
            if (const auto* c = e.getIf<Expr::Cell>()) return std::pair{c->sheet.value_or("-"), c->addr};
        } catch (const ParseError&) {
        }
        return std::nullopt;
    };
    for (const auto& text : texts) {
        const auto own = cellOf(text);
        const auto prefixed = cellOf("S!" + text);
        // Stops the test on a mismatch, since the checks below read both optionals.
        ASSERT_EQ(own.has_value(), prefixed.has_value()) << "formula: " << text;
        if (!own) continue;
        EXPECT_EQ(own->first, "-") << text;
        EXPECT_EQ(prefixed->first, "S") << text;
        EXPECT_EQ(own->second, prefixed->second) << "formula: " << text;
    }
    runTable({
        {"A1#", "spill(cell(A1))"},
        {"A1 #", "ERROR Unexpected '#' (at 3)"},
        {"$XFD$1048576%", "pct(cell($XFD$1048576))"},
        {"AB12C", "name(AB12C)"},
        {"R1C1", "name(R1C1)"},
        {"LOG10(1)", "LOG10[1]"},
        {"A1_", "name(A1_)"},
        {"a1+b$2*$c3", "add(cell(A1),mul(cell(B$2),cell($C3)))"},
        {"IF(B2>100000,B2,-B2)", "IF[gt(cell(B2),100000),cell(B2),neg(cell(B2))]"},
    });
}

// In a quoted name a doubled quote stands for one quote. A single colon between two parts is taken
// as a 3-D reference, but a leading colon or a second one makes it an ordinary sheet name. For
// unquoted sheets the error points at the colon: in Q1:q4!A1 that is 2. After a sheet prefix TRUE
// is a name, not a logical, and an error literal drops the sheet.
TEST(ParserTests, SheetQualifiedReferences) {
    runTable({
        {"Sheet2!A1", "cell(Sheet2!A1)"},
        {"Sheet2!A1:B3", "cells(Sheet2!A1:B3)"},
        {"Sheet2!C:C", "columns(Sheet2!C1:C1048576)"},
        {"'My Sheet'!A1", "cell(My Sheet!A1)"},
        {"'It''s'!A1", "cell(It's!A1)"},
        {"''!A1", "cell(!A1)"},
        {"'Q1:Q4'!A1", "ERROR 3-D references (Sheet1:Sheet3!A1) are not supported (at 7)"},
        {"'a:b:c'!A1", "cell(a:b:c!A1)"},
        {"':b'!A1", "cell(:b!A1)"},
        {"'x'A1", "ERROR Expected '!' after sheet name (at 3)"},
        {"'abc", "ERROR Unterminated sheet name (at 4)"},
        {"Sheet1!Rate", "name(Sheet1!Rate)"},
        {"Sheet1!TRUE", "name(Sheet1!TRUE)"},
        {"Sheet1!#REF!", "#REF!"},
        {"Sheet1!+1", "ERROR Invalid reference after sheet name (at 7)"},
        {"Sheet1:Sheet3!A1", "ERROR 3-D references (Sheet1:Sheet3!A1) are not supported (at 6)"},
        // Sheets named like cells, columns or rows, written unquoted.
        {"SUM(Q1:Q4!A1:A1)", "ERROR 3-D references (Sheet1:Sheet3!A1) are not supported (at 6)"},
        {"Q1:q4!A1", "ERROR 3-D references (Sheet1:Sheet3!A1) are not supported (at 2)"},
        {"A:B!A1", "ERROR 3-D references (Sheet1:Sheet3!A1) are not supported (at 1)"},
        {"1:2!A1", "ERROR 3-D references (Sheet1:Sheet3!A1) are not supported (at 1)"},
        {"Q1:Q4", "cells(Q1:Q4)"},
        {"Q1!A1:A2", "cells(Q1!A1:A2)"},
        {"SUM(Data!A1:A3)", "SUM[cells(Data!A1:A3)]"},
    });
}

// Without inner brackets Col1:Col2 is one column name; a span needs brackets around each end. Of a
// list of columns only the first and last are kept, so [A],[B],[C] gives A to C. #This Row sets
// the same mark as "@" and is not listed as an item, while an unknown item is accepted in upper
// case. A quote takes the next character literally. Unterminated references are reported at their
// opening bracket.
TEST(ParserTests, StructuredReferences) {
    runTable({
        {"Sales[Amount]", "sref(Sales||||Amount|-)"},
        {"Sales[[#Headers],[Amount]]", "sref(Sales|#HEADERS;|||Amount|-)"},
        {"Sales[#Data]", "sref(Sales|#DATA;|||-|-)"},
        {"Sales[[#This Row],[Amount]]", "sref(Sales|||@|Amount|-)"},
        {"Sales[@Amount]", "sref(Sales|||@|Amount|-)"},
        {"[@Price]", "sref(-|||@|Price|-)"},
        {"[@[Unit Price]]", "sref(-|||@|Unit Price|-)"},
        {"Sales[]", "sref(Sales||||-|-)"},
        {"Sales[Col1:Col2]", "sref(Sales||||Col1:Col2|-)"},
        {"Sales[[Col1]:[Col2]]", "sref(Sales||||Col1|Col2)"},
        {"Sales[[Col1],[Col2]]", "sref(Sales||||Col1|Col2)"},
        {"Sales[[A],[B],[C]]", "sref(Sales||||A|C)"},
        {"Sales[[#Totals],[Amount]:[Tax]]", "sref(Sales|#TOTALS;|||Amount|Tax)"},
        {"Sales[Col'[1']]", "sref(Sales||||Col[1]|-)"},
        {"Sales[ Amount ]", "sref(Sales||||Amount|-)"},
        {"Sales[#foo]", "sref(Sales|#FOO;|||-|-)"},
        // An escaped "#" starts a column name, and a column name in brackets of its own keeps its blanks.
        {"T['#Shame]", "sref(T||||#Shame|-)"},
        {"T[[#Totals],['#Shame]]", "sref(T|#TOTALS;|||#Shame|-)"},
        {"T[[the two ]]", "sref(T||||the two |-)"},
        {"T[[#Totals],[the two ]]", "sref(T|#TOTALS;|||the two |-)"},
        {"T[[ #Totals ],[a]]", "sref(T|#TOTALS;|||a|-)"},
        {"[@[ x]]", "sref(-|||@| x|-)"},
        {"Sales[Amount", "ERROR Unterminated structured reference (at 5)"},
        {"Sales[[Amount]", "ERROR Unterminated structured reference (at 5)"},
        {"T1[Col]", "sref(T1||||Col|-)"},
        {"SUM(Sales[Amount])*2", "mul(SUM[sref(Sales||||Amount|-)],2)"},
    });
}

// The prefixes match in any case and the result is in upper case.
TEST(ParserTests, CanonicalFunctionName) {
    EXPECT_EQ(FormulaParser::canonicalFunctionName("_xlfn.xlookup"), "XLOOKUP");
    EXPECT_EQ(FormulaParser::canonicalFunctionName("_XLFN._XLWS.SORT"), "SORT");
    EXPECT_EQ(FormulaParser::canonicalFunctionName("_xll.myaddin"), "MYADDIN");
    EXPECT_EQ(FormulaParser::canonicalFunctionName("_xlws._xlfn.x"),
              "_XLFN.X");  // each prefix once, in order
    EXPECT_EQ(FormulaParser::canonicalFunctionName("sum"), "SUM");
}

TEST(ParserTests, CallNestingLimit) {
    // The outermost call does not count as nested, so 65 calls make the 64 allowed levels.
    const std::string ok = nested("F(", 65, "1", ")");
    EXPECT_NO_THROW(FormulaParser::parse(ok));
    const std::string tooDeep = nested("F(", 66, "1", ")");
    try {
        FormulaParser::parse(tooDeep);
        FAIL() << "no error";
    } catch (const ParseError& e) {
        EXPECT_EQ(e.message(), "A formula can contain at most 64 levels of nested functions");
        // Each opening is two characters, so the error lies just past the 66th, at 132.
        EXPECT_EQ(e.position(), 2 * 66);
    }
    // Argument lists of invoke nodes do not count.
    std::string inv = nested("F(", 64, "G(1)", ")");
    // The F calls and G already use up the 65 allowed calls, so the ten argument lists added here
    // would break the limit if they counted.
    for (int k = 0; k < 10; ++k) inv += "(1)";
    EXPECT_NO_THROW(FormulaParser::parse(inv));
}

TEST(ParserTests, DepthLimitAndDeepStack) {
    // The number itself takes up a level: after 256 signs it no longer fits and the error points
    // at it, while after 255 it does.
    EXPECT_EQ(parsed(std::string(256, '-') + "1"), "ERROR Formula is nested too deeply (at 256)");
    EXPECT_NO_THROW(FormulaParser::parse(std::string(255, '-') + "1"));
    // Searching backwards from index 0 can only match at the start, so this tests the beginning of
    // the message and leaves the position open.
    EXPECT_EQ(parsed(nested("(", 300, "1", ")")).rfind("ERROR Formula is nested too deeply", 0), 0u);

    // Formulas that trip the pre-scan parse on the deep-stack thread with the same result.
    const std::string parens = nested("(", 13, "1", ")");
    const std::string minus = std::string(33, '-') + "1";
    // 13 open parentheses and 33 prefix characters are each one over what the caller's own stack
    // takes; the two checks after these use 12 and 32.
    EXPECT_TRUE(FormulaParser::needsLargeStack(parens));
    EXPECT_TRUE(FormulaParser::needsLargeStack(minus));
    EXPECT_FALSE(FormulaParser::needsLargeStack(nested("(", 12, "1", ")")));
    EXPECT_FALSE(FormulaParser::needsLargeStack(std::string(32, '-') + "1"));
    // One parse starts on a deep thread and the other is handed over by the parser itself; the
    // trees must not differ.
    for (const auto& text : {parens, minus}) {
        Expr onDeep;
        runDeep([&] { onDeep = FormulaParser::parse(text); });  // already on a deep thread: inline
        EXPECT_EQ(FormulaParser::parse(text), onDeep);
    }
    // The same trees as built on the caller's thread from the shallower formulas.
    EXPECT_EQ(FormulaParser::parse(parens), Expr::paren(FormulaParser::parse(nested("(", 12, "1", ")"))));
    EXPECT_EQ(FormulaParser::parse(minus),
              Expr::unary(UnaryOp::neg, FormulaParser::parse(std::string(32, '-') + "1")));
    // The parses above must have started at least one worker.
    EXPECT_GE(DeepStack::workerCount(), 1u);
    // The error of a deep parse reaches the caller.
    EXPECT_THROW(FormulaParser::parse(nested("(", 20, "1", "")), ParseError);
}

// The pre-scan counts "(" and probes every 33rd byte for a long run of prefix characters; it must
// agree with a plain walk over every byte wherever the run or the nesting sits.
TEST(ParserTests, DeepStackPreScanMatchesAPlainWalk) {
    // The slow but plain reference for the pre-scan. It reports a deep formula as soon as more
    // than 12 parentheses are open at once or more than 32 prefix characters stand in a row. The
    // count may drop below zero: after ")))" it is -3, so the 14 openings that follow reach only
    // 11 and the formula is not deep.
    const auto plainWalk = [](std::string_view text) {
        int parens = 0;
        int run = 0;
        for (const char ch : text) {
            if (ch == '(' && ++parens > 12) return true;
            if (ch == ')') --parens;
            const bool runChar = ch == ' ' || ch == '+' || ch == '-' || ch == '@';
            run = runChar ? run + 1 : 0;
            if (run > 32) return true;
        }
        return false;
    };
    std::vector<std::string> texts;
    // The 40 leads move the run through every alignment with the 33-byte probe step. The lengths
    // lie just below and above the limit, and 66 covers two steps.
    for (std::size_t lead = 0; lead < 40; ++lead) {
        for (std::size_t len : {31, 32, 33, 34, 66}) {
            for (char ch : {' ', '-', '@', '+'}) {
                texts.push_back(std::string(lead, 'A') + std::string(len, ch) + "1");
                texts.push_back(std::string(lead, 'A') + std::string(len, ch));  // run at the very end
            }
        }
        // two runs of 32 split by one other byte
        texts.push_back(std::string(lead, '1') + std::string(32, ' ') + "x" + std::string(32, '-'));
    }
    std::string closed;
    // Twenty pairs that close at once hold many more than 12 openings, so a scan that only counted
    // openings would wrongly report them.
    for (int k = 0; k < 20; ++k) closed += "(1)+";
    texts.push_back(closed + "1");                        // many "(" but never deep
    texts.push_back(closed + nested("(", 12, "1", ")"));  // 12 deep after them
    texts.push_back(closed + nested("(", 13, "1", ")"));  // 13 deep after them
    texts.push_back(nested("(", 13, "1", ""));            // never closed
    texts.push_back(")))" + nested("(", 14, "1", ")"));   // closing first lowers the count
    texts.push_back("");
    for (const auto& text : texts) {
        EXPECT_EQ(FormulaParser::needsLargeStack(text), plainWalk(text)) << "formula: " << text;
    }
}

// Numbers of up to 15 digits without an exponent convert without from_chars; they must come out bit
// for bit as from_chars reads the same digits, and longer ones or exponents still read as before.
TEST(ParserTests, NumbersConvertAsFromChars) {
    // The list straddles the limit of 15 digits, with and without a decimal point, and adds
    // leading zeros and exponents. 9007199254740993 is 2^53 + 1, which a double cannot hold, so
    // its rounding is checked too.
    const std::vector<std::string> texts = {
        "0",
        "1",
        "007",
        "1.",
        ".5",
        "0.1",
        "0.2",
        "0.3",
        "2.675",
        "1.005",
        "0.0",
        "00.000",
        "99.99",
        "4.35",
        "123456789012345",
        "999999999999999",
        "1234567890123456",
        "9007199254740993",
        "12345678901234567890",
        "0.000000000000001",
        "0.0000000000000001",
        "3.14159265358979",
        "3.141592653589793",
        "142857.142857",
        "99999999999999.9",
        "9999999999999.99",
        "1E5",
        "1e-3",
        "2.5E+2",
        "0.1e1",
        "123456789012345e2",
        "7.000000000000001",
        "4503599627370497.5",
    };
    for (const auto& text : texts) {
        double expected = 0;
        const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), expected);
        // The reference must have read the whole text, or the comparison below would be against
        // only part of the number.
        ASSERT_TRUE(ec == std::errc() && ptr == text.data() + text.size()) << text;
        const Expr e = FormulaParser::parse(text);
        ASSERT_TRUE(e.is(Expr::Kind::number)) << text;
        // Comparing the bits also tells 0.0 from -0.0, which comparing the doubles would not.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(e.as<Expr::Number>().value),
                  std::bit_cast<std::uint64_t>(expected))
            << "formula: " << text;
    }
    // The decimal comma of the semicolon syntax, inside arrays and negated there.
    runTable({{"2,675", "2.675"},
              {"{1,5;-0,25}", "{1.5;-0.25}"},
              {"1,", "ERROR Unexpected ',' (at 1)"},
              {",5", "0.5"}},
             FormulaSyntax::semicolon);
    // Numbers next to references and ranges of rows.
    runTable({
        {"1:3", "rows(A1:XFD3)"},
        {"1+2", "add(1,2)"},
        {"0:1", "range(0,1)"},
        {"12345678:2", "range(12345678,2)"},
        {"{.}", "ERROR Invalid number (at 1)"},
        {"1.5.2", "ERROR Unexpected '.' (at 3)"},
    });
}

TEST(ParserTests, TallLeftChainsAreBoundedAndReleaseSafely) {
    // A long chain does not raise the nesting depth; it parses, and dies without deep recursion.
    std::string sum = "1";
    for (int k = 0; k < 5000; ++k) sum += "+1";
    const Expr e = FormulaParser::parse(sum);
    // The first 1 has height 1 and each "+1" puts one more node on top, giving 5001.
    EXPECT_EQ(e.height(), 5001u);
    // Printing has to cope with the tall chain as well, and its text must read back as the same
    // tree.
    EXPECT_EQ(FormulaParser::parse(e.formulaText()), e);

    std::string tooTall = "1";
    // Each percent sign wraps the tree once more without nesting the text, so here it is the limit
    // on tree height that must stop the parse.
    for (std::uint32_t k = 0; k < FormulaParser::maxTreeHeight + 10; ++k) tooTall += "%";
    EXPECT_EQ(parsed(tooTall).rfind("ERROR Formula is nested too deeply", 0), 0u);

    // A tree far taller than any parse, built directly, is destroyed without exhausting the stack.
    std::thread t([] {
        // The chain dies when the thread's function ends, so its teardown runs on that thread's
        // stack. Releasing a million nodes by one nested destructor call per level would overflow
        // it.
        Expr chain = Expr::number(1);
        for (int k = 0; k < 1'000'000; ++k) chain = Expr::percent(std::move(chain));
        EXPECT_EQ(chain.height(), 1'000'001u);
    });
    t.join();
}

TEST(ParserTests, ParsesConcurrently) {
    std::vector<std::thread> threads;
    // The threads only count mismatches; the one check comes after they have been joined.
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int k = 0; k < 200; ++k) {
                if (FormulaParser::parse("SUM(A1:B2,'My Sheet'!C3)*2").formulaText() !=
                    "SUM(A1:B2,'My Sheet'!C3)*2")
                    ++failures;
                // 14 parentheses are over the limit of 12, so this parse is handed to the
                // deep-stack workers, which the four threads then use at the same time. The height
                // is 14 parentheses plus the number, 15.
                if (FormulaParser::parse(nested("(", 14, "1", ")")).height() != 15) ++failures;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
}
