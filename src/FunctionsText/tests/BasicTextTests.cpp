/*
 * Evaluates text formulas through the fixture and compares each result with an expected value or
 * cell error. Most tests hand a table of formula and result pairs to EXPECT_CASES; those that need
 * cells fill them with put() before calling eval(). Two tests at the end go round the formula
 * engine: one calls the shared counting and rounding routines directly, the other inspects a
 * registry of its own. The limit of 32767 UTF-16 code units for a text result comes back in
 * several tables, usually with one case on the limit and one just over it.
 */
#include "FunctionsText/tests/TextTestSupport.hpp"

#include "DiduzCore/Engine/Registry.hpp"
#include "FunctionsText/CodePage1252.hpp"

namespace FunctionsText::Testing {
namespace {

class BasicText : public TextFixture {};

// An emoji outside the basic plane takes two code units, so LEN gives 2 and a cut through its
// middle leaves U+FFFD. An omitted count means 1, but an empty argument, as in LEFT("abc",), means
// 0. Counts drop their fraction (2.9 cuts 2 units), while -0.5 is already negative and fails.
TEST_F(BasicText, MeasuresAndCutsInUTF16CodeUnits) {
    EXPECT_CASES({
        {"=LEN(\"😀\")", num(2)},
        {"=LEN(\"e\u0301\")", num(2)},
        {"=LEN(\"é\")", num(1)},
        {"=LEN(12.5)", num(4)},
        {"=LENB(\"ab😀\")", num(4)},
        {"=LEFT(\"😀x\", 1)", txt("\uFFFD")},
        {"=LEFT(\"😀x\", 2)", txt("😀")},
        {"=LEFT(\"abc\")", txt("a")},
        {"=LEFT(\"abc\",)", txt("")},
        {"=LEFT(\"abc\", 2.9)", txt("ab")},
        {"=LEFT(\"abc\", -0.5)", err(CellError::value)},
        {"=LEFT(\"abc\", 5e9)", txt("abc")},
        {"=RIGHT(\"x😀\", 1)", txt("\uFFFD")},
        {"=RIGHT(\"abc\", 2)", txt("bc")},
        {"=RIGHTB(\"abc\")", txt("c")},
        {"=MID(\"abc\", 3, 1)", txt("c")},
        {"=MID(\"abc\", 3.5, 1)", txt("")},
        {"=MID(\"abc\", 4, 1)", txt("")},
        {"=MID(\"abc\", 0, 1)", err(CellError::value)},
        {"=MID(\"abc\", 1, -1)", err(CellError::value)},
        {"=MID(\"abc\", 2, 1e10)", txt("bc")},
        {"=MID(\"a😀b\", 3, 2)", txt("\uFFFDb")},
    });
}

// PROPER starts a new word after anything that is not a letter, hence 2Nd and O'Neil. TRIM touches
// spaces alone, so the tab and the single space on either side of it stay. CLEAN drops code 7 but
// keeps 127 and 129. EXACT compares without normalizing, so a composed é differs from e with a
// combining accent.
TEST_F(BasicText, CaseTrimCleanExactAndT) {
    EXPECT_CASES({
        {"=UPPER(\"straße\")", txt("STRASSE")},
        {"=LOWER(\"ÀB\")", txt("àb")},
        {"=PROPER(\"2nd\")", txt("2Nd")},
        {"=PROPER(\"o'neil\")", txt("O'Neil")},
        {"=PROPER(\"hELLO wORLD\")", txt("Hello World")},
        {"=PROPER(\"élan vital\")", txt("Élan Vital")},
        {"=TRIM(\"  a   b  \")", txt("a b")},
        {"=TRIM(\"a \" & CHAR(9) & \" b\")", txt("a \t b")},
        {"=CLEAN(\"a\" & CHAR(7) & \"b\" & CHAR(127) & CHAR(129))", txt("ab\x7F\u0081")},
        {"=EXACT(\"é\", \"e\u0301\")", boolean(false)},
        {"=EXACT(\"Ab\", \"Ab\")", boolean(true)},
        {"=EXACT(\"Ab\", \"ab\")", boolean(false)},
        {"=T(5)", txt("")},
        {"=T(\"x\")", txt("x")},
    });
}

// The limit applies to the length of the result, not to the repeat count: 16384 emoji make 32768
// units and fail, while an empty text repeated 1e9 times is still empty and passes.
TEST_F(BasicText, RepeatAndJoinRespectTheLengthLimit) {
    EXPECT_CASES({
        {"=LEN(REPT(\"a\", 32767))", num(32767)},
        {"=REPT(\"a\", 32768)", err(CellError::value)},
        {"=REPT(\"😀\", 16384)", err(CellError::value)},
        {"=REPT(\"ab\", 0)", txt("")},
        {"=REPT(\"ab\", -1)", err(CellError::value)},
        {"=REPT(\"\", 1e9)", txt("")},
        {"=CONCATENATE(\"a\", 1, TRUE)", txt("a1TRUE")},
        {"=LEN(CONCATENATE(REPT(\"a\", 32767), \"\"))", num(32767)},
        {"=CONCATENATE(REPT(\"a\", 32767), \"b\")", err(CellError::value)},
    });
}

// CONCATENATE works cell by cell over a range and returns a column of two results; it does not
// join the cells into one text.
TEST_F(BasicText, ConcatenateOverARangeIsLifted) {
    put("A1", txt("x"));
    put("A2", txt("y"));
    const Value got = eval("=CONCATENATE(A1:A2, \"!\")");
    EXPECT_TRUE(got == grid({{txt("x!")}, {txt("y!")}})) << show(got);
}

// Matches are taken from the left without overlap: "aaa" holds "aa" once, which gives "ba", so
// asking for the second instance leaves the text as it was. Instance 0 is an error even when the
// search text is empty. A REPLACE start past the end appends.
TEST_F(BasicText, ReplaceAndSubstitute) {
    EXPECT_CASES({
        {"=REPLACE(\"abc\", 10, 1, \"X\")", txt("abcX")},
        {"=REPLACE(\"abc\", 1, 0, \"X\")", txt("Xabc")},
        {"=REPLACE(\"abcdef\", 2, 3, \"-\")", txt("a-ef")},
        {"=REPLACE(\"abc\", 0, 1, \"X\")", err(CellError::value)},
        // A cut inside a surrogate pair that an empty replacement closes again keeps the character; a
        // half left alone becomes U+FFFD.
        {"=REPLACE(\"😀ab\", 2, 0, \"\")", txt("😀ab")},
        {"=REPLACE(\"x😀y\", 3, 1, \"\")", txt("x\uFFFDy")},
        {"=REPLACE(\"😀y\", 2, 0, \"-\")", txt("\uFFFD-\uFFFDy")},
        {"=SUBSTITUTE(\"aaa\", \"aa\", \"b\")", txt("ba")},
        {"=SUBSTITUTE(\"aaa\", \"aa\", \"b\", 2)", txt("aaa")},
        {"=SUBSTITUTE(\"a-b-c\", \"-\", \"+\", 2)", txt("a-b+c")},
        {"=SUBSTITUTE(\"abc\", \"\", \"x\", 0)", err(CellError::value)},
        {"=SUBSTITUTE(\"abc\", \"\", \"x\")", txt("abc")},
        {"=SUBSTITUTE(\"😀a😀\", \"😀\", \"b\")", txt("bab")},
        {"=LEN(SUBSTITUTE(REPT(\"a\", 32767), \"a\", \"b\"))", num(32767)},
        {"=SUBSTITUTE(REPT(\"a\", 16384), \"a\", \"bb\")", err(CellError::value)},
    });
}

// The result would be about a billion code units; it is refused as soon as it is certain to be too long
// instead of being built first.
TEST_F(BasicText, OversizedSubstituteIsRefusedWithoutBuildingIt) {
    EXPECT_TRUE(eval("=SUBSTITUTE(REPT(\"a\",32767),\"a\",REPT(\"b\",32767))") == err(CellError::value));
    // A replacement that shrinks the text is fine.
    EXPECT_TRUE(eval("=LEN(SUBSTITUTE(REPT(\"ab\",16000),\"ab\",\"c\"))") == num(16000));
}

// CHAR and CODE work in Windows-1252, where 128 is the euro sign; a character outside that page
// gives 63, the question mark. UNICHAR separates two failures: 55296 is a lone surrogate and gives
// #N/A, while 1114112 lies past the last code point and gives #VALUE!.
TEST_F(BasicText, CharactersAndCodes) {
    EXPECT_CASES({
        {"=CHAR(128)", txt("€")},
        {"=CHAR(129)", txt("\u0081")},
        {"=CHAR(65.9)", txt("A")},
        {"=CHAR(0)", err(CellError::value)},
        {"=CHAR(256)", err(CellError::value)},
        {"=CODE(\"€\")", num(128)},
        {"=CODE(\"😀\")", num(63)},
        {"=CODE(\"\")", err(CellError::value)},
        {"=UNICHAR(55296)", err(CellError::na)},
        {"=UNICHAR(1114112)", err(CellError::value)},
        {"=UNICHAR(0)", err(CellError::value)},
        {"=UNICHAR(128512)", txt("😀")},
        {"=UNICODE(\"😀\")", num(128512)},
        {"=UNICODE(\"\")", err(CellError::value)},
        {"=ENCODEURL(\"a b\")", txt("a%20b")},
        {"=ENCODEURL(\"é~\")", txt("%C3%A9~")},
    });
    // Every code must survive the round trip, including those such as 129 that the code page
    // leaves unassigned.
    for (int c = 1; c <= 255; ++c) {
        const std::string f = "=CODE(CHAR(" + std::to_string(c) + "))";
        EXPECT_TRUE(eval(f) == num(c)) << f;
    }
}

// An error in an argument passes through unchanged, so LEN(1/0) is #DIV/0!. Text that reads as a
// number serves as a count.
TEST_F(BasicText, ErrorsAndArgumentCoercion) {
    EXPECT_CASES({
        {"=LEFT(\"abc\", \"x\")", err(CellError::value)},
        {"=LEFT(\"abc\", \"2\")", txt("ab")},
        {"=LEN(1/0)", err(CellError::div0)},
        {"=UPPER(TRUE)", txt("TRUE")},
        {"=LEN()", err(CellError::value)},
    });
}

// count() returns the given default when the index lies past the arguments (index 4 gives 7) and
// caps large values at 1,000,000,000. floorInt() rounds towards minus infinity, so -0.5 becomes
// -1, and refuses values too large for it.
TEST(TextSharedRoutines, CountFloorIntAndDecimalRound) {
    using TextFunctions::count;
    const std::vector<Value> args = {txt("x"), num(2.9), num(-0.5), num(5e9)};
    EXPECT_EQ(*count(args, 1, 7), 2);
    EXPECT_EQ(count(args, 2, 7).error(), CellError::value);
    EXPECT_EQ(*count(args, 3, 7), 1'000'000'000);
    EXPECT_EQ(*count(args, 4, 7), 7);
    EXPECT_EQ(*TextFunctions::floorInt(-0.5), -1);
    EXPECT_EQ(TextFunctions::floorInt(9e15).error(), CellError::num);
    EXPECT_EQ(TextFunctions::floorInt(INFINITY).error(), CellError::num);

    struct R {
        double x;
        std::int64_t digits;
        double want;
    };
    // Halves are rounded away from zero on the decimal digits as written, not on the binary value.
    // 1.005 * 100 is 100.49999999999999 in a double, so rounding by scaling would give 1 where
    // 1.01 is expected. Negative digits round left of the point: 1234.5 with -2 gives 1200.
    for (const R& r : std::vector<R>{{2.675, 2, 2.68},
                                     {-2.5, 0, -3},
                                     {1234.5, -2, 1200},
                                     {0, 2, 0},
                                     {1.005, 2, 1.01},
                                     {0.5, 0, 1},
                                     {0.4, 0, 0},
                                     {999.5, 0, 1000},
                                     {1.23456789, 100, 1.23456789},
                                     {123456, -30, 0},
                                     {1e300, 2, 1e300}})
        EXPECT_EQ(TextFunctions::decimalRound(r.x, r.digits), r.want) << r.x << " " << r.digits;
}

TEST(TextRegistration, LaterRegistrationReplacesAndCategoriesAreSet) {
    FunctionRegistry registry;
    TextFunctions::registerInto(registry, DiduzFormat::FormatLocale::enUS());
    auto left = registry.lookup("LEFT");
    // Fatal on failure, because the next lines dereference the result.
    ASSERT_TRUE(left);
    EXPECT_EQ(left->category, FunctionCategory::text);
    EXPECT_EQ(left->signature, "LEFT(text, [num_chars])");
    EXPECT_EQ(registry.lookup("WORKDAY.INTL")->category, FunctionCategory::dateTime);
    EXPECT_EQ(registry.lookup("TEXTSPLIT")->params, std::vector<ParamKind>{ParamKind::any});
    // Registering a name again replaces the entry, seen here by its category moving from text to
    // math. The registry is local, so the other tests keep the real LEFT.
    registry.scalar("LEFT", Arity(1), FunctionCategory::math, "", "", false,
                    [](EvalContext&, std::span<const Value>) -> Eval<Value> { return Value::num(1); });
    EXPECT_EQ(registry.lookup("LEFT")->category, FunctionCategory::math);
}

}  // namespace
}  // namespace FunctionsText::Testing
