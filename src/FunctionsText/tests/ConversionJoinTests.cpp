/*
 * Tests the functions that turn values into text and back, and those that join, search and split
 * text. Both fixtures run formulas through the engine; cells are filled first where a case needs a
 * range, a blank or an error item. Many cases come in pairs that differ in one argument, so the
 * pair shows what that argument changes. Several others fix which error wins when more than one
 * could be reported.
 */
#include "FunctionsText/tests/TextTestSupport.hpp"

namespace FunctionsText::Testing {
namespace {

class Conversion : public TextFixture {};

// Text that reads as a date or number is converted before it is formatted, so "2024-03-05" with
// yyyy gives 2024, while "abc" comes back unchanged. An omitted value counts as 0. A negative
// number fails under a date format but not under a plain one.
TEST_F(Conversion, TextRendersThroughNumberFormats) {
    EXPECT_CASES({
        {"=TEXT(1234.567, \"#,##0.00\")", txt("1,234.57")},
        {"=TEXT(0.25, \"0%\")", txt("25%")},
        {"=TEXT(\"2024-03-05\", \"yyyy\")", txt("2024")},
        {"=TEXT(45000, \"yyyy-mm-dd\")", txt("2023-03-15")},
        {"=TEXT(, \"0\")", txt("0")},
        {"=TEXT(5, \"\")", txt("")},
        {"=TEXT(\"abc\", \"0\")", txt("abc")},
        {"=TEXT(-1, \"yyyy\")", err(CellError::value)},
        {"=TEXT(-1, \"0\")", txt("-1")},
        {"=TEXT(1234567.891, \"General\")", txt("1234567.891")},
    });
}

// Dates become serials with the time as a fraction, so noon on 5 March 2024 is 45356.5.
// NUMBERVALUE ignores spaces, and each percent sign divides by 100: 50%% is 50 / 10000 = 0.005.
// Equal separators are an error for text, but a first argument that is already a number is
// returned without looking at them.
TEST_F(Conversion, ValueAndNumberValue) {
    EXPECT_CASES({
        {"=VALUE(\"1,234.5\")", num(1234.5)},
        {"=VALUE(\"2024-03-05\")", num(45356)},
        {"=VALUE(\"2024-03-05 12:00\")", num(45356.5)},
        {"=VALUE(\"12:00\")", num(0.5)},
        {"=VALUE(TRUE)", err(CellError::value)},
        {"=VALUE(\"abc\")", err(CellError::value)},
        {"=VALUE(A1)", num(0)},
        {"=NUMBERVALUE(\"1.234,5\", \",\", \".\")", num(1234.5)},
        {"=NUMBERVALUE(\"2,5\", \",\")", num(2.5)},
        {"=NUMBERVALUE(\"1 2 3\")", num(123)},
        {"=NUMBERVALUE(\"50%%\")", num(0.005)},
        {"=NUMBERVALUE(\"\")", num(0)},
        {"=NUMBERVALUE(\"1,5\", \",\", \",\")", err(CellError::value)},
        {"=NUMBERVALUE(5, \"x\", \"x\")", num(5)},
        {"=NUMBERVALUE(\"1.5\", \"\")", err(CellError::value)},
        {"=NUMBERVALUE(\"1.2.3\", \",\", \"x\")", err(CellError::value)},
        {"=NUMBERVALUE(\"1,234.5\")", num(1234.5)},
        {"=NUMBERVALUE(\"1.5.\")", err(CellError::value)},
    });
}

// Two decimals are the default, and negative decimals round left of the point, so -2 turns
// 1234.567 into 1,200. A value that rounds to zero loses its minus sign.
TEST_F(Conversion, FixedAndDollar) {
    EXPECT_CASES({
        {"=FIXED(1234.567, 1)", txt("1,234.6")},
        {"=FIXED(1234.567, 1, TRUE)", txt("1234.6")},
        {"=FIXED(1234.567, -2)", txt("1,200")},
        {"=FIXED(1234.567)", txt("1,234.57")},
        {"=FIXED(2.675, 2)", txt("2.68")},
        {"=FIXED(-0.001, 2)", txt("0.00")},
        {"=FIXED(1, 128)", err(CellError::value)},
        {"=DOLLAR(-1234.567)", txt("-$1,234.57")},
        {"=DOLLAR(5, 0)", txt("$5")},
    });
}

// Style 1 quotes texts and doubles the quotes inside them, but leaves errors and booleans bare. In
// ARRAYTOTEXT it also adds braces, with commas between columns and semicolons between rows. B2 is
// blank and still counts as an item, hence the trailing separator in "1, a, TRUE, ".
TEST_F(Conversion, ValueToTextAndArrayToText) {
    put("A1", num(1));
    put("B1", txt("a"));
    put("A2", boolean(true));
    put("C5", num(0));  // widens the used area
    // The length cases sit at the limit. An é encodes to the six units %C3%A9, so 5461 of them
    // make 32766 and fit, while 5462 make 32772 and fail. Style 1 adds braces and quotes, which
    // pushes a text of 32767 units over.
    EXPECT_CASES({
        {"=VALUETOTEXT(\"say \"\"hi\"\"\", 1)", txt("\"say \"\"hi\"\"\"")},
        {"=VALUETOTEXT(\"x\")", txt("x")},
        {"=VALUETOTEXT(NA())", txt("#N/A")},
        {"=VALUETOTEXT(NA(), 1)", txt("#N/A")},
        {"=VALUETOTEXT(1.5, 2)", err(CellError::value)},
        {"=VALUETOTEXT(TRUE, 1)", txt("TRUE")},
        {"=ARRAYTOTEXT(A1:B2)", txt("1, a, TRUE, ")},
        {"=ARRAYTOTEXT(A1:B2, 1)", txt("{1,\"a\";TRUE,}")},
        {"=ARRAYTOTEXT({1,2;3,4}, 1)", txt("{1,2;3,4}")},
        {"=ARRAYTOTEXT(5)", txt("5")},
        {"=ARRAYTOTEXT(A1:B2, 3)", err(CellError::value)},
        // A reference to a sheet that is not there is #REF!, not the text of an item; error items are text.
        {"=ARRAYTOTEXT(Gone!A1:B2)", err(CellError::ref)},
        {"=ARRAYTOTEXT(Gone!A1, 1)", err(CellError::ref)},
        {"=ARRAYTOTEXT({1,#N/A})", txt("1, #N/A")},
        {"=ARRAYTOTEXT({\"say \"\"x\"\"\"}, 1)", txt("{\"say \"\"x\"\"\"}")},
        {"=LEN(ARRAYTOTEXT(REPT(\"a\", 32767)))", num(32767)},
        {"=ARRAYTOTEXT(REPT(\"a\", 32767), 1)", err(CellError::value)},
        {"=ENCODEURL(REPT(\"é\", 5462))", err(CellError::value)},
        {"=LEN(ENCODEURL(REPT(\"é\", 5461)))", num(32766)},
    });
}

class JoinSplit : public TextFixture {};

// B2 stays blank: CONCAT adds nothing for it, and TEXTJOIN keeps or drops it by its second
// argument. Delimiters from a range are used in turn, and a dropped item does not use one up, so
// "w", "", "x", "y" becomes w-x+y.
TEST_F(JoinSplit, ConcatAndTextjoin) {
    put("A1", txt("-"));
    put("A2", txt("+"));
    put("B1", txt("a"));
    put("B3", txt("c"));
    put("C1", num(1));
    put("C2", err(CellError::div0));
    EXPECT_CASES({
        {"=CONCAT(B1:B3, \"!\", 7)", txt("ac!7")},
        {"=TEXTJOIN(A1:A2, FALSE, \"w\", \"x\", \"y\", \"z\")", txt("w-x+y-z")},
        {"=TEXTJOIN(A1:A2, TRUE, \"w\", \"\", \"x\", \"y\")", txt("w-x+y")},
        {"=TEXTJOIN(\", \", TRUE, B1:B3)", txt("a, c")},
        {"=TEXTJOIN(\", \", FALSE, B1:B3)", txt("a, , c")},
        {"=TEXTJOIN(\"-\", TRUE, C1:C2)", err(CellError::div0)},
        {"=CONCAT(C1:C2)", err(CellError::div0)},
        {"=TEXTJOIN(, TRUE, \"a\", \"b\")", txt("ab")},
    });
}

TEST_F(JoinSplit, LengthLimitStopsJoiningEarlyButErrorsStillCount) {
    // The 100 cells of 400 units add up to 40000, over the limit although no single cell comes
    // near it.
    for (int r = 1; r <= 100; ++r) put("E" + std::to_string(r), txt(std::string(400, 'x')));
    // F1 fills the limit exactly, so any further unit, such as the one in F2, is too much.
    put("F1", txt(std::string(32767, 'y')));
    put("F2", txt("z"));
    put("F3", err(CellError::ref));
    EXPECT_CASES({
        {"=CONCAT(E1:E100)", err(CellError::value)},
        {"=LEN(CONCAT(F1))", num(32767)},
        {"=CONCAT(F1:F2)", err(CellError::value)},
        // The error item comes within the argument that goes over the limit: the error wins.
        {"=CONCAT(F1:F3)", err(CellError::ref)},
        // The limit is reached after the first argument: the later error is never reached.
        {"=CONCAT(F1:F2, F3)", err(CellError::value)},
        {"=TEXTJOIN(\",\", TRUE, F1:F3)", err(CellError::ref)},
        {"=TEXTJOIN(\",\", TRUE, F1, F2)", err(CellError::value)},
    });
}

// A negative instance counts from the end. With the fifth argument set to 1 the end of the text
// acts as one more delimiter: "a-b-c" has two dashes, so instance 3 is the end and TEXTBEFORE
// returns the whole text. An instance that is not found gives #N/A or the sixth argument, but 6
// exceeds the text length of 5 and is #VALUE!.
TEST_F(JoinSplit, TextBeforeAndAfter) {
    EXPECT_CASES({
        {"=TEXTBEFORE(\"a-b-c\", \"-\", -1)", txt("a-b")},
        {"=TEXTAFTER(\"a-b-c\", \"-\", 2)", txt("c")},
        {"=TEXTAFTER(\"a-b-c\", \"-\", 3)", err(CellError::na)},
        {"=TEXTBEFORE(\"a-b-c\", \"-\", 3, 0, 1)", txt("a-b-c")},
        {"=TEXTAFTER(\"a-b-c\", \"-\", 3, 0, 1)", txt("")},
        {"=TEXTBEFORE(\"a-b-c\", \"-\", -3, 0, 1)", txt("")},
        {"=TEXTAFTER(\"a-b-c\", \"-\", 3, 0, 0, \"none\")", txt("none")},
        {"=TEXTAFTER(\"a-b-c\", \"-\", 3, 0, 0, NA())", err(CellError::na)},
        {"=TEXTAFTER(\"a-b-c\", \"-\", 0)", err(CellError::value)},
        {"=TEXTAFTER(\"a-b-c\", \"-\", 6)", err(CellError::value)},
        {"=TEXTAFTER(\"a-b-c\", \"-\", 1e16)", err(CellError::num)},
        {"=TEXTAFTER(\"abc\", \"\")", txt("abc")},
        {"=TEXTBEFORE(\"abc\", \"\")", txt("")},
        {"=TEXTBEFORE(\"abXcd\", \"x\", 1, 1)", txt("ab")},
        {"=TEXTBEFORE(\"abXcd\", \"x\")", err(CellError::na)},
        {"=TEXTBEFORE(\"abXcd\", \"x\", 1, 2)", err(CellError::value)},
        {"=TEXTBEFORE(\"İabXcd\", \"x\", 1, 1)", err(CellError::na)},
        {"=TEXTAFTER(\"😀-x\", \"-\")", txt("x")},
        {"=TEXTBEFORE(\"a,b;c\", {\";\",\",\"})", txt("a")},
    });
}

// Short rows are filled with #N/A or with the sixth argument. When two delimiters match at the
// same place, the one listed first wins: {"a","ab"} cuts "xaby" into x and by, the reverse order
// into x and y. A blank cell as column delimiter counts as not given, while an empty text is an
// error. If dropping empty pieces leaves nothing, the result is #CALC!.
TEST_F(JoinSplit, TextSplit) {
    put("A1", txt("p,q"));
    put("A2", txt("r"));
    EXPECT_CASES({
        {"=TEXTSPLIT(\"a,b;c\", \",\", \";\")", grid({{txt("a"), txt("b")}, {txt("c"), err(CellError::na)}})},
        {"=TEXTSPLIT(\"a,b;c\", \",\", \";\", , , \"\")", grid({{txt("a"), txt("b")}, {txt("c"), txt("")}})},
        {"=TEXTSPLIT(\"a,,b\", \",\")", grid({{txt("a"), txt(""), txt("b")}})},
        {"=TEXTSPLIT(\"a,,b\", \",\", , TRUE)", grid({{txt("a"), txt("b")}})},
        {"=TEXTSPLIT(A1:A2, \",\")", grid({{txt("p"), txt("q")}})},
        {"=TEXTSPLIT(\"a;b\", B9, \";\")", grid({{txt("a")}, {txt("b")}})},
        {"=TEXTSPLIT(\"a;b\", \"\", \";\")", err(CellError::value)},
        {"=TEXTSPLIT(\"abc\", \"x\")", txt("abc")},
        {"=TEXTSPLIT(\"xaby\", {\"a\",\"ab\"})", grid({{txt("x"), txt("by")}})},
        {"=TEXTSPLIT(\"xaby\", {\"ab\",\"a\"})", grid({{txt("x"), txt("y")}})},
        {"=TEXTSPLIT(\",\", \",\", , TRUE)", err(CellError::calc)},
        {"=TEXTSPLIT(\"aXb\", \"x\", , , 1)", grid({{txt("a"), txt("b")}})},
        {"=TEXTSPLIT(\"aXb\", \"x\", , , 3)", err(CellError::value)},
        {"=TEXTSPLIT(\"ab\")", err(CellError::value)},
        {"=TEXTSPLIT(NA(), \",\")", err(CellError::na)},
    });
}

}  // namespace
}  // namespace FunctionsText::Testing
