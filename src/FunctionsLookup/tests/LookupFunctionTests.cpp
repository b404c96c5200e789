// VLOOKUP, HLOOKUP, LOOKUP, MATCH, XLOOKUP, XMATCH and the reference functions, through formulas.

#include "LookupTestSupport.hpp"

namespace {

using namespace LookupTesting;

class ClassicTest : public LookupFixture {
  protected:
    void SetUp() override {
        // A1:B4: letters and numbers; D1:D4 sorted keys with a repeat; F1:F4 descending.
        putRows("A1",
                {{txt("A"), num(10)}, {txt("B"), num(20)}, {txt("C"), num(30)}, {txt("straße"), num(40)}});
        // Key 2 stands in D2 and D3 with different texts, so a result tells whether the first or
        // the last equal key was chosen.
        putRows(
            "D1",
            {{num(1), txt("one")}, {num(2), txt("two-a")}, {num(2), txt("two-b")}, {num(3), txt("three")}});
        putColumn("G1", {num(9), num(7), num(5), num(3)});
        putColumn("H1", {txt("xa"), txt("ab"), txt("ac"), txt("*")});
    }
};

// Leaving out the last argument means approximate matching, but leaving it empty after a comma
// means FALSE. So 2.5 finds two-b, on the last key not above it, and with the trailing comma it
// finds nothing; 2 with the trailing comma gives the first equal key, two-a.
TEST_F(ClassicTest, Vlookup) {
    // The column index fails in different ways: 3 of two columns is #REF!, 0 and text are #VALUE!,
    // and 1E16 is #NUM!.
    const Case cases[] = {
        {"VLOOKUP(\"b\", A1:B4, 2, FALSE)", num(20)},
        {"VLOOKUP(\"b\", A1:B4, 2, 0)", num(20)},
        {"VLOOKUP(\"STRASSE\", A1:B4, 2, FALSE)", num(40)},
        {"VLOOKUP(\"c*\", A1:B4, 2, FALSE)", num(30)},
        {"VLOOKUP(\"zz\", A1:B4, 2, FALSE)", err(NA)},
        {"VLOOKUP(2.5, D1:E4, 2)", txt("two-b")},
        {"VLOOKUP(2.5, D1:E4, 2, TRUE)", txt("two-b")},
        {"VLOOKUP(2.5, D1:E4, 2,)", err(NA)},
        {"VLOOKUP(2, D1:E4, 2,)", txt("two-a")},
        {"VLOOKUP(0.5, D1:E4, 2)", err(NA)},
        {"VLOOKUP(1, D1:E4, 3, FALSE)", err(REF)},
        {"VLOOKUP(1, D1:E4, 0, FALSE)", err(VAL)},
        {"VLOOKUP(1, D1:E4, \"x\", FALSE)", err(VAL)},
        {"VLOOKUP(1, D1:E4, 1E16, FALSE)", err(CellError::num)},
        {"VLOOKUP(1, D1:E4, 2, \"maybe\")", err(VAL)},
        {"VLOOKUP(1/0, D1:E4, 2, FALSE)", err(CellError::div0)},
        {"VLOOKUP({1;3;9}, D1:E4, 2, FALSE)", col({txt("one"), txt("three"), err(NA)})},
        {"VLOOKUP(1, Sheet9!A1:B2, 2, FALSE)", err(REF)},
        {"HLOOKUP(2, {1,2,3;\"a\",\"b\",\"c\"}, 2, FALSE)", txt("b")},
        {"HLOOKUP(2, {1,2,3;\"a\",\"b\",\"c\"}, 3, FALSE)", err(REF)},
        {"HLOOKUP(2.9, {1,2,3;\"a\",\"b\",\"c\"}, 2)", txt("b")},
    };
    EXPECT_CASES(cases);
}

TEST_F(ClassicTest, WholeColumnsAndRowsReadOnlyTheUsedPart) {
    put("E10", num(99));  // the sheet's data now ends in row 10 and column H
    const Case cases[] = {
        {"VLOOKUP(3, D:E, 2, FALSE)", txt("three")}, {"VLOOKUP(\"C\", A:H, 8, FALSE)", txt("ac")},
        {"HLOOKUP(10, 1:5, 2, FALSE)", num(20)},     {"HLOOKUP(\"A\", 1:5, 2, FALSE)", txt("B")},
        {"HLOOKUP(\"A\", 1:1, 1, FALSE)", txt("A")},
    };
    EXPECT_CASES(cases);
    // Index past the used columns of whole rows: blank; past the grid: #REF!.
    EXPECT_EVAL("VLOOKUP(\"A\", 1:5, 20, FALSE)", blank());
    // 16384 is the last column of the grid, so 16385 is the first index outside it.
    EXPECT_EVAL("VLOOKUP(\"A\", 1:5, 16385, FALSE)", err(REF));
}

TEST_F(ClassicTest, MatchAndLookup) {
    // The sign of the match type decides, so -0.5 works as -1 and 0.5 as 1, while an empty one is
    // 0. With -1 over 9, 7, 5, 3 the key 6 stops at 7, the smallest value not below it, and 10
    // finds nothing. LOOKUP with one array searches the first row if it is wider than tall, or the
    // first column if it is taller than wide, and answers from the last row or column. The blank
    // Z99 is looked up as 0.
    const Case cases[] = {
        {"MATCH(\"a*\", H1:H4, 0)", num(2)},
        {"MATCH(\"~*\", H1:H4, 0)", num(4)},
        {"MATCH(6, G1:G4, -1)", num(2)},
        {"MATCH(5, G1:G4, -1)", num(3)},
        {"MATCH(10, G1:G4, -1)", err(NA)},
        {"MATCH(2, G1:G4, -1)", num(4)},
        {"MATCH(6, G1:G4, -0.5)", num(2)},
        {"MATCH(2.5, D1:D4, 0.5)", num(3)},
        {"MATCH(2.5, D1:D4)", num(3)},
        {"MATCH(2, D1:D4,)", num(2)},
        {"MATCH(1, D1:E2, 0)", err(NA)},
        {"MATCH({3,#DIV/0!,9}, D1:D4, 0)", row({num(4), err(CellError::div0), err(NA)})},
        {"MATCH(1, D1:D4, \"x\")", err(VAL)},
        {"LOOKUP(2, {1,2,3;\"a\",\"b\",\"c\"})", txt("b")},
        {"LOOKUP(2, {1,\"a\";2,\"b\";3,\"c\"})", txt("b")},
        {"LOOKUP(2.5, D1:D4, E1:E4)", txt("two-b")},
        {"LOOKUP(Z99, {0,1}, {\"zero\",\"one\"})", txt("zero")},
        {"LOOKUP(3, D1:D4, E1:E2)", err(NA)},
        {"LOOKUP(3, D1:E4, E1:E4)", err(NA)},
        {"LOOKUP(3, D1:D4, D1:E4)", err(NA)},
        {"LOOKUP(0, D1:D4, E1:E4)", err(NA)},
    };
    EXPECT_CASES(cases);
}

// Exact matching answers the same for one key as for many (the hashed index): texts compare by case folding.
TEST_F(ClassicTest, SingleAndManyKeysAgree) {
    std::vector<Value> col;
    for (int i = 0; i < 30; ++i) col.push_back(txt("k" + std::to_string(i)));
    // Index 20 is row 21, so these four replace k20 to k23, and the two special texts are expected
    // at positions 21 and 22.
    col[20] = txt("straße");
    col[21] = txt("ÉCOLE");
    col[22] = num(7);
    col[23] = boolean(true);
    putColumn("K1", col);
    const char* keys[] = {"\"STRASSE\"", "\"école\"", "\"K5\"", "7", "TRUE", "\"nope\"", "\"k1?\"", "\"\""};
    for (const char* k : keys) {
        const std::string one = std::string("MATCH(") + k + ", K1:K30, 0)";
        const std::string many =
            std::string("INDEX(MATCH({") + k + "," + k + "," + k + "," + k + "}, K1:K30, 0), 1, 1)";
        // This shows agreement only; two equal wrong answers would pass, so the fixed positions
        // after the loop are needed too.
        EXPECT_TRUE(eval(one) == eval(many)) << k << ": " << show(eval(one)) << " vs " << show(eval(many));
        const std::string x1 = std::string("XMATCH(") + k + ", K1:K30)";
        const std::string xm =
            std::string("INDEX(XMATCH({") + k + "," + k + "," + k + "," + k + "}, K1:K30), 1, 1)";
        EXPECT_TRUE(eval(x1) == eval(xm)) << k << ": " << show(eval(x1)) << " vs " << show(eval(xm));
    }
    EXPECT_EVAL("MATCH(\"STRASSE\", K1:K30, 0)", num(21));
    EXPECT_EVAL("MATCH({\"STRASSE\",\"x\",\"y\",\"école\"}, K1:K30, 0)",
                row({num(21), err(NA), err(NA), num(22)}));
}

class XLookupTest : public LookupFixture {
  protected:
    void SetUp() override {
        putRows("A2",
                {{num(1), txt("a"), txt("x")}, {num(2), txt("b"), txt("y")}, {num(3), txt("c"), txt("z")}});
        putRows("E1", {{num(8), num(3), num(6)}});
        // The 1 at both ends tells a forward search from a backward one.
        putColumn("E3", {num(1), num(2), num(1)});
        putColumn("F3", {num(1), num(2), num(2), num(2), num(5)});
        putColumn("G3", {num(5), num(2), num(2), num(1)});
        // Blank, empty text and 0 stand next to each other to show which of them a blank key
        // matches.
        putColumn("H3", {num(4), blank(), txt(""), num(0)});
        put("J1", num(100));
        put("J2", num(200));
    }
};

TEST_F(XLookupTest, ReturnsReferencesAndShapes) {
    Operand r = operand("XLOOKUP(2, A2:A4, B2:C4)");
    ASSERT_TRUE(r.isRef());
    // Rows and columns count from 0, so this is B3:C3.
    EXPECT_EQ(r.area()->range, RangeRef(2, 1, 2, 2));
    EXPECT_EVAL("XLOOKUP(2, A2:A4, B2:C4)", row({txt("b"), txt("y")}));
    // Three keys against two result rows is #VALUE!, although the match at position 2 would fit.
    EXPECT_EVAL("XLOOKUP(2, A2:A4, B2:B3)", err(VAL));
    EXPECT_EVAL("XLOOKUP(8, E1, E1:G1)", row({num(8), num(3), num(6)}));
    EXPECT_EVAL("XLOOKUP(3, E1:G1, E1:G1)", num(3));
    // With several keys each one gives a single value, from the first column of the result range.
    EXPECT_EVAL("XLOOKUP({1;2}, A2:A4, B2:C4)", col({txt("a"), txt("b")}));
    EXPECT_EVAL("XLOOKUP(9, A2:A4, B2:B4)", err(NA));
    EXPECT_EVAL("XLOOKUP(9, A2:A4, B2:B4, \"none\")", txt("none"));
    Operand nf = operand("XLOOKUP(9, A2:A4, B2:B4, J1:J2)");
    ASSERT_TRUE(nf.isRef());
    // For several keys the range J1:J2 supplies its first cell, 100, as the fallback, where a
    // single key got a reference.
    EXPECT_EVAL("XLOOKUP({1;9}, A2:A4, B2:B4, J1:J2)", col({txt("a"), num(100)}));
    EXPECT_EVAL("XLOOKUP({1;9}, A2:A4, B2:B4, 1/0)", col({txt("a"), err(CellError::div0)}));
    EXPECT_EVAL("XLOOKUP(2, {1,2,3}, {\"p\",\"q\",\"r\";\"s\",\"t\",\"u\"})", col({txt("q"), txt("t")}));
    EXPECT_EVAL("XLOOKUP(2, {1;2;3}, {10;20;30})", num(20));
    EXPECT_EVAL("XLOOKUP(2, A2:B4, C2:C4)", err(VAL));
    EXPECT_EVAL("XLOOKUP(1/0, A2:A4, B2:B4)", err(CellError::div0));
    EXPECT_EVAL("XLOOKUP(\"B\", B2:B4, A2:A4)", num(2));
    EXPECT_EVAL("XLOOKUP(\"?\", B2:B4, A2:A4, , 2)", num(1));
    EXPECT_EVAL("XLOOKUP(\"?\", B2:B4, A2:A4, , 2, -1)", num(3));
}

TEST_F(XLookupTest, Xmatch) {
    // E1:G1 holds 8, 3, 6 unsorted: for 5, mode -1 takes 3 and mode 1 takes 6. In the binary modes
    // a repeated 2 gives its first position in ascending order and its last in descending order. A
    // blank key matches the blank or the empty text in exact mode, at position 2 or 3 by
    // direction, but with mode 1 it lands on the 0 at position 4. Wildcards cannot be combined
    // with a binary search.
    const Case cases[] = {
        {"XMATCH(5, E1:G1, -1)", num(2)},          {"XMATCH(5, E1:G1, 1)", num(3)},
        {"XMATCH(1, E3:E5, 0, -1)", num(3)},       {"XMATCH(1, E3:E5)", num(1)},
        {"XMATCH(2, F3:F7, 0, 2)", num(2)},        {"XMATCH(2, G3:G6, 0, -2)", num(3)},
        {"XMATCH(4, F3:F7, -1, 2)", num(4)},       {"XMATCH(4, F3:F7, 1, 2)", num(5)},
        {"XMATCH(2, F3:F7, 0, 0)", err(VAL)},      {"XMATCH(2, F3:F7, 3)", err(VAL)},
        {"XMATCH(\"a\", F3:F7, 2, -2)", err(VAL)}, {"XMATCH(2, E1:G3)", err(VAL)},
        {"XMATCH(2, F3:F7, \"x\")", err(VAL)},     {"XMATCH(Z99, H3:H6)", num(2)},
        {"XMATCH(Z99, H3:H6, 1)", num(4)},         {"XMATCH(\"\", H3:H6)", num(2)},
        {"XMATCH(Z99, H3:H6, 0, -1)", num(3)},     {"XMATCH({1,9,2}, F3:F7)", row({num(1), err(NA), num(2)})},
    };
    EXPECT_CASES(cases);
}

class ReferenceTest : public LookupFixture {};

TEST_F(ReferenceTest, Address) {
    // In R1C1 style, zero and negative numbers are offsets for a part that is relative: mode 2
    // takes column -1, but mode 1 refuses it. An empty mode means 1, while an explicit 0 is
    // #VALUE!. A sheet name is quoted for a space, for being a number or for an apostrophe, which
    // is doubled; Ü, underscore and dot need no quotes.
    const Case cases[] = {
        {"ADDRESS(5, 3)", txt("$C$5")},
        {"ADDRESS(5, 3, 2)", txt("C$5")},
        {"ADDRESS(5, 3, 3)", txt("$C5")},
        {"ADDRESS(5, 3, 4)", txt("C5")},
        {"ADDRESS(5, 3, 6)", txt("C$5")},
        {"ADDRESS(5, 3, 1, FALSE)", txt("R5C3")},
        {"ADDRESS(-2, -1, 4, FALSE)", txt("R[-2]C[-1]")},
        {"ADDRESS(0, 0, 4, FALSE)", txt("R[0]C[0]")},
        {"ADDRESS(5, -1, 2, FALSE)", txt("R5C[-1]")},
        {"ADDRESS(5, -1, 1, FALSE)", err(VAL)},
        {"ADDRESS(0, 1)", err(VAL)},
        {"ADDRESS(1048577, 1)", err(VAL)},
        {"ADDRESS(1, 16384)", txt("$XFD$1")},
        {"ADDRESS(1, 1, 9)", err(VAL)},
        {"ADDRESS(1, 1, 0)", err(VAL)},
        {"ADDRESS(1, 1, , , \"Sales\")", txt("Sales!$A$1")},
        {"ADDRESS(1, 1, 1, TRUE, \"Q1 Data\")", txt("'Q1 Data'!$A$1")},
        {"ADDRESS(1, 1, 1, TRUE, 2024)", txt("'2024'!$A$1")},
        {"ADDRESS(1, 1, 1, TRUE, \"O'Neil\")", txt("'O''Neil'!$A$1")},
        {"ADDRESS(1, 1, 1, TRUE, \"\")", txt("!$A$1")},
        {"ADDRESS(1, 1, 1, TRUE, \"Übersicht_2.a\")", txt("Übersicht_2.a!$A$1")},
        {"ADDRESS(\"x\", 1)", err(VAL)},
        {"ADDRESS(1/0, 1)", err(CellError::div0)},
    };
    EXPECT_CASES(cases);
}

TEST_F(ReferenceTest, AreasHyperlinkTranspose) {
    putRows("A1", {{num(1), num(2), num(3)}, {num(4), num(5), num(6)}});
    // A link text left empty after the comma gives 0 rather than the address. AREAS takes
    // references, so 5 is #VALUE!, but an error argument passes through as itself.
    const Case cases[] = {
        {"AREAS(A1:B5)", num(1)},
        {"AREAS(5)", err(VAL)},
        {"AREAS(1/0)", err(CellError::div0)},
        {"HYPERLINK(\"http://x.example\")", txt("http://x.example")},
        {"HYPERLINK(\"http://x.example\", \"Site\")", txt("Site")},
        {"HYPERLINK(\"http://x.example\",)", num(0)},
        {"TRANSPOSE(A1:C2)", grid({{num(1), num(4)}, {num(2), num(5)}, {num(3), num(6)}})},
        {"TRANSPOSE(B2)", num(5)},
        {"TRANSPOSE({1,2,3})", col({num(1), num(2), num(3)})},
        {"TRANSPOSE(1/0)", err(CellError::div0)},
        {"TRANSPOSE(LAMBDA(x, x))", err(VAL)},
        {"TRANSPOSE(Sheet9!A1:B2)", err(REF)},
    };
    EXPECT_CASES(cases);
}

}  // namespace
