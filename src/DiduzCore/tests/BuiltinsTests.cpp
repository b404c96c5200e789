// The 24 core built-in functions.

#include <gtest/gtest.h>

#include "DiduzCore/Engine/Builtins.hpp"
#include "DiduzCore/Engine/CompensatedSum.hpp"
#include "DiduzCore/Engine/Evaluator.hpp"
#include "DiduzCore/Model/DateSerial.hpp"
#include "TestSupport/EvalFixture.hpp"

namespace DiduzCore {
namespace {

using namespace TestSupport;

// Evaluates formula texts in a small workbook and compares the results with expected values,
// errors, arrays or references. Tests on the fixture first place cells and names, then run a table
// of cases through EXPECT_CASES. Where a function yields a reference, refOf exposes the range
// itself, so a wrong range can't hide behind equal cell values. Cells stay in place for the rest
// of a test, so the expected numbers depend on the puts above each table. The registry and the
// compensated sum are tested without the fixture.
class BuiltinsTest : public EvalFixture {};

// Fills a fresh registry, so the count shows exactly what registerInto adds. The rows are a sample
// of the functions, chosen across categories, argument limits and volatility.
TEST(BuiltinsRegistration, TableOfTwentyFour) {
    FunctionRegistry registry;
    CoreBuiltins::registerInto(registry);
    EXPECT_EQ(registry.count(), CoreBuiltins::functionCount);
    struct Row {
        const char* name;
        int minArgs, maxArgs;
        bool isVolatile;
        FunctionCategory category;
        const char* signature;
    } rows[] = {
        {"SUM", 1, 255, false, FunctionCategory::math, "SUM(number1, [number2], …)"},
        {"COUNTA", 1, 255, false, FunctionCategory::statistical, "COUNTA(value1, [value2], …)"},
        {"XOR", 1, 255, false, FunctionCategory::logical, "XOR(logical1, [logical2], …)"},
        {"NOT", 1, 1, false, FunctionCategory::logical, "NOT(logical)"},
        {"NA", 0, 0, false, FunctionCategory::information, "NA()"},
        {"INDEX", 2, 4, false, FunctionCategory::lookup, "INDEX(array, row_num, [column_num])"},
        {"OFFSET", 3, 5, true, FunctionCategory::lookup, "OFFSET(reference, rows, cols, [height], [width])"},
        {"INDIRECT", 1, 2, true, FunctionCategory::lookup, "INDIRECT(ref_text, [a1])"},
        {"NOW", 0, 0, true, FunctionCategory::dateTime, "NOW()"},
        {"TODAY", 0, 0, true, FunctionCategory::dateTime, "TODAY()"},
        {"RAND", 0, 0, true, FunctionCategory::math, "RAND()"},
        {"ROW", 0, 1, false, FunctionCategory::lookup, "ROW([reference])"},
    };
    // The assertion on the lookup has to stop the test, since the lines after it dereference the
    // spec.
    for (const auto& r : rows) {
        auto spec = registry.lookup(r.name);
        ASSERT_TRUE(spec) << r.name;
        EXPECT_EQ(spec->minArgs, r.minArgs) << r.name;
        EXPECT_EQ(spec->maxArgs, r.maxArgs) << r.name;
        EXPECT_EQ(spec->isVolatile, r.isVolatile) << r.name;
        EXPECT_EQ(spec->category, r.category) << r.name;
        EXPECT_EQ(spec->signature, r.signature) << r.name;
        EXPECT_FALSE(spec->summary.empty()) << r.name;
    }
    // The first INDEX argument may be a range or an array, while the positions are scalars. Four
    // kinds are listed, matching maxArgs, although the signature text shows three arguments.
    EXPECT_EQ(
        registry.lookup("INDEX")->params,
        (std::vector<ParamKind>{ParamKind::any, ParamKind::scalar, ParamKind::scalar, ParamKind::scalar}));
    // SUM accepts up to 255 arguments but lists a single kind, so a params list may be shorter
    // than the argument count.
    EXPECT_EQ(registry.lookup("SUM")->params, std::vector<ParamKind>{ParamKind::any});
    // This looks in the shared standard registry, not the local one filled above, so it also shows
    // that the built-ins are present there.
    EXPECT_EQ(FunctionRegistry::standard()->lookup("AVERAGE")->summary, "Arithmetic mean of its arguments.");
}

// In doubles 1 + 1e100 is 1e100, so the running sum loses both ones and ends at 0 once 1e100 is
// taken away. The correction term keeps them, and value() adds it back to give 2, while sum()
// stays the uncorrected total.
TEST(CompensatedSumTest, RecoversLostLowOrderParts) {
    CompensatedSum s;
    for (double x : {1.0, 1e100, 1.0, -1e100}) s.add(x);
    EXPECT_EQ(s.value(), 2.0);
    EXPECT_EQ(s.sum(), 0.0);
}

// Text and logical values count when typed as arguments but are skipped in ranges and arrays:
// SUM(1, "2", TRUE) is 1 + 2 + 1 = 4, while A1:A3 with the same kinds of value gives 1. An omitted
// argument counts as zero, so AVERAGE(1, ) is 1 / 2 and MAX(-5, ) is 0. With no numbers at all
// AVERAGE divides by zero, but MIN and MAX return 0.
TEST_F(BuiltinsTest, NumericAggregates) {
    put("A1", num(1));
    put("A2", txt("2"));
    put("A3", boolean(true));
    put("B1", txt("a"));
    put("B2", txt("b"));
    put("C1", num(-5));
    // The error lies just below A1:C2, so MAX over that range still gives 1, while SUM(C1:C3)
    // takes it in and returns it.
    put("C3", err(CellError::div0));
    const Case cases[] = {
        {"SUM(1, \"2\", TRUE)", num(4)},
        {"SUM(A1:A3)", num(1)},
        {"SUM(\"x\")", err(CellError::value)},
        {"SUM(1E308, 1E308)", err(CellError::num)},
        {"SUM({1,\"2\",TRUE})", num(1)},
        {"SUM(C1:C3)", err(CellError::div0)},
        {"SUM(A:A)", num(1)},
        {"SUM(Sheet3!A1)", err(CellError::ref)},
        {"AVERAGE(1, )", num(0.5)},
        {"AVERAGE(B1:B2)", err(CellError::div0)},
        {"AVERAGE(2, 4, A1)", num(7.0 / 3.0)},
        {"MIN(B1:B2)", num(0)},
        {"MAX(B1:B2)", num(0)},
        {"MAX(-5, )", num(0)},
        {"MIN(3, 2, 7)", num(2)},
        {"MAX(A1:C2, 0.5)", num(1)},
        {"MIN(C1, 4)", num(-5)},
    };
    EXPECT_CASES(cases);
}

// COUNT skips errors instead of passing them on, and takes numeric text and logicals only as
// direct arguments: 1, "2", TRUE and the omitted one make 4, "x" is left out. COUNTA counts
// whatever is not blank, including errors and empty text, so B1:B3 gives 2 and the whole of column
// B gives 3 with the zero in B4.
TEST_F(BuiltinsTest, CountAndCountA) {
    put("A1", num(1));
    put("A2", boolean(true));
    put("A3", txt("3"));
    put("A4", err(CellError::na));
    put("B1", txt(""));
    put("B2", err(CellError::div0));
    put("B4", num(0));
    // Row and column are zero-based here. The cell is written straight to the store because it has
    // to exist with a style but no value.
    wb->sheets[0]->cells().set(2, 1, Cell(Value(), nullptr, 5));  // B3: a style-only cell is blank
    const Case cases[] = {
        {"COUNT(1, \"2\", \"x\", TRUE, )", num(4)},
        {"COUNT(A1:A4)", num(1)},
        {"COUNT({1,TRUE,\"3\",2})", num(2)},
        {"COUNT(#N/A)", num(0)},
        {"COUNTA(B1:B3)", num(2)},
        {"COUNTA(1, )", num(2)},
        {"COUNTA({1,\"\"}, #N/A, \"\")", num(4)},
        {"COUNTA(B:B)", num(3)},
        {"COUNT(Sheet2!A:A)", num(0)},
    };
    EXPECT_CASES(cases);
    // Calls the function directly with an area on sheet index 7, bypassing formula text. COUNT
    // ignores error values, yet a reference to a sheet that doesn't exist must still come back as
    // an error.
    EXPECT_EQ(ctx->apply(*FunctionRegistry::standard()->lookup("COUNT"),
                         std::vector<Operand>{Operand::ref(AreaRef(7, RangeRef()))})
                  .error(),
              CellError::ref);
}

// AND doesn't stop at the first FALSE: the #N/A after it still decides the result. Text in ranges
// and arrays is skipped, and if nothing logical is left the result is a value error, as for A1:A2.
// An omitted argument is skipped too, otherwise AND(TRUE, ) would be FALSE. XOR is true for an odd
// number of true values, so three give TRUE. NOT and ABS work on an array element by element.
TEST_F(BuiltinsTest, LogicalFunctions) {
    put("A1", txt("x"));
    put("A2", txt("y"));
    put("B1", num(2));
    put("B2", boolean(false));
    put("B3", txt("ignored"));
    const Case cases[] = {
        {"AND(TRUE, 1, \"true\")", boolean(true)},
        {"AND(FALSE, #N/A)", err(CellError::na)},
        {"AND(A1:A2)", err(CellError::value)},
        {"AND(TRUE, )", boolean(true)},
        {"OR(FALSE, )", boolean(false)},
        {"AND(B1:B3)", boolean(false)},
        {"OR(B1:B3)", boolean(true)},
        {"XOR(TRUE, TRUE, TRUE)", boolean(true)},
        {"XOR({1, 0, \"a\"})", boolean(true)},
        {"AND(\"maybe\")", err(CellError::value)},
        {"OR({\"a\", \"b\"})", err(CellError::value)},
        {"NOT(0)", boolean(true)},
        {"NOT(\"FALSE\")", boolean(true)},
        {"NOT(\"x\")", err(CellError::value)},
        {"NOT(#DIV/0!)", err(CellError::div0)},
        {"NOT({1,0})", row({boolean(false), boolean(true)})},
        {"TRUE()", boolean(true)},
        {"FALSE()", boolean(false)},
        {"NA()", err(CellError::na)},
        {"ABS(-0)", num(0)},
        {"ABS(\"-3\")", num(3)},
        {"ABS(\"x\")", err(CellError::value)},
        {"ABS({-1;2})", col({num(1), num(2)})},
    };
    EXPECT_CASES(cases);
}

// The range is half open: 0 may occur, 1 may not. The type is asserted first because asNumber
// needs a number.
TEST_F(BuiltinsTest, RandIsVolatileAndInRange) {
    for (int i = 0; i < 100; ++i) {
        Value v = eval("RAND()");
        ASSERT_TRUE(v.isNumber());
        ASSERT_GE(v.asNumber(), 0.0);
        ASSERT_LT(v.asNumber(), 1.0);
    }
    EXPECT_TRUE(FunctionRegistry::standard()->lookup("RAND")->isVolatile);
}

TEST_F(BuiltinsTest, RowColumnRowsColumns) {
    // The forms without an argument report the position of the calling formula, so C5 gives row 5
    // and column 3.
    placeAt("C5");
    // ROW and COLUMN need a reference and answer anything else, even #N/A, with a value error.
    // ROWS and COLUMNS measure sizes, so they also take arrays, treat a scalar as one by one and
    // pass an error through. ROW over several rows gives a vertical array, COLUMN over several
    // columns a horizontal one.
    const Case cases[] = {
        {"ROW()", num(5)},
        {"ROW(B2:B4)", col({num(2), num(3), num(4)})},
        {"ROW(5)", err(CellError::value)},
        {"ROW(#N/A)", err(CellError::value)},
        {"COLUMN()", num(3)},
        {"COLUMN(B2:D2)", row({num(2), num(3), num(4)})},
        {"COLUMN(D7)", num(4)},
        {"COLUMN({1,2})", err(CellError::value)},
        {"ROWS(A:A)", num(1048576)},
        {"COLUMNS(1:1)", num(16384)},
        {"ROWS({1,2;3,4})", num(2)},
        {"COLUMNS({1,2;3,4})", num(2)},
        {"ROWS(7)", num(1)},
        {"ROWS(#DIV/0!)", err(CellError::div0)},
        {"COLUMNS(B2:E9)", num(4)},
        {"ROWS(1:3)", num(3)},
    };
    EXPECT_CASES(cases);
    // A whole column yields an array as long as the grid, not one cut to the cells in use. The
    // sheet is empty here.
    Value whole = eval("ROW(A:A)");
    ASSERT_TRUE(whole.isArray());
    EXPECT_EQ(whole.asArray().rows(), Limits::maxRows);
}

TEST_F(BuiltinsTest, IndexOnReferences) {
    // The expected ranges are zero-based, in the order first row, first column, last row, last
    // column. A single index picks a column in a one-row range, so A1:E1 with 3 is C1, but a whole
    // row in A1:C3. Zero or an omitted index selects the full extent, 1.9 is cut to 1, and the
    // number in the fourth argument has no effect.
    struct RefCase {
        const char* text;
        RangeRef want;
    } refs[] = {
        {"INDEX(A1:C3, 2, 3)", RangeRef(1, 2, 1, 2)},    {"INDEX(A1:E1, 3)", RangeRef(0, 2, 0, 2)},
        {"INDEX(A1:A5, 3)", RangeRef(2, 0, 2, 0)},       {"INDEX(A1:C3, 0, 2)", RangeRef(0, 1, 2, 1)},
        {"INDEX(A1:C3, 2)", RangeRef(1, 0, 1, 2)},       {"INDEX(A1:C3, 1.9, 1)", RangeRef(0, 0, 0, 0)},
        {"INDEX(A1:B2, 1, 1, 5)", RangeRef(0, 0, 0, 0)}, {"INDEX(A1:C3, 0, 0)", RangeRef(0, 0, 2, 2)},
        {"INDEX(A1:C3, , 3)", RangeRef(0, 2, 2, 2)},
    };
    for (const auto& c : refs) EXPECT_EQ(refOf(c.text).range, c.want) << c.text;
    // An index past the range is a reference error, a negative one a value error, and one too
    // large to convert a number error. The fourth argument is still evaluated, so an error in it
    // comes through.
    const Case cases[] = {
        {"INDEX(A1:C3, 4, 1)", err(CellError::ref)},      {"INDEX(A1:C3, -1, 1)", err(CellError::value)},
        {"INDEX(A1:B2, 1, 1, #N/A)", err(CellError::na)}, {"INDEX(A1:C3, \"x\", 1)", err(CellError::value)},
        {"INDEX(A1:C3, 1E16, 1)", err(CellError::num)},   {"INDEX(A1:E1, 6)", err(CellError::ref)},
    };
    EXPECT_CASES(cases);
    put("B5", num(50));
    // INDEX serves here as the end of a range, which works only if it returns a reference and not
    // the cell's value. The ranges become A1:A5 and B1:B5, and B5 holds the only number.
    EXPECT_EVAL("SUM(A1:INDEX(A:A, 5), B1:INDEX(B:B, 5))", num(50));
}

// Arrays follow the same index rules as ranges, but the result is a value. A selection of one
// element collapses to a scalar, as with column 3 of {1,2,3} for row 0, and a larger one stays an
// array. A bare 7 acts as a one-by-one array.
TEST_F(BuiltinsTest, IndexOnArrays) {
    const Case cases[] = {
        {"INDEX({1,2;3,4}, 2, 1)", num(3)},
        {"INDEX({1,2;3,4}, 2)", row({num(3), num(4)})},
        {"INDEX({10,20,30}, 2)", num(20)},
        {"INDEX({10,20,30}, 0)", row({num(10), num(20), num(30)})},
        {"INDEX({10,20,30}, 4)", err(CellError::ref)},
        {"INDEX({1,2;3,4}, 0, 2)", col({num(2), num(4)})},
        {"INDEX({1;2;3}, 2)", num(2)},
        {"INDEX({1,2,3}, 1, 2)", num(2)},
        {"INDEX({1,2,3}, 0, 3)", num(3)},
        {"INDEX({1,#N/A}, 2)", err(CellError::na)},
        {"INDEX({1,2;3,4}, 3, 1)", err(CellError::ref)},
        {"INDEX(7, 1, 1)", num(7)},
    };
    EXPECT_CASES(cases);
}

TEST_F(BuiltinsTest, Offset) {
    // Without a height and width the base's size is kept, also when both are given but empty.
    // Negative sizes extend up and to the left: from C3, -2 by -2 covers B2:C3, which is rows 1 to
    // 2 and columns 1 to 2 counted from zero.
    struct RefCase {
        const char* text;
        RangeRef want;
    } refs[] = {
        {"OFFSET(A1, 1, 1)", RangeRef(1, 1, 1, 1)},         {"OFFSET(A1:B2, 1, 1)", RangeRef(1, 1, 2, 2)},
        {"OFFSET(C3, 0, 0, -2, -2)", RangeRef(1, 1, 2, 2)}, {"OFFSET(A1, 2, 0, 3, 2)", RangeRef(2, 0, 4, 1)},
        {"OFFSET(B2, -1, -1, , )", RangeRef(0, 0, 0, 0)},
    };
    for (const auto& c : refs) EXPECT_EQ(refOf(c.text).range, c.want) << c.text;
    // Offsets of 1048576 rows or 16384 columns from A1 land one past the last row or column, since
    // those are numbered from zero. A size of zero is refused as well.
    const Case cases[] = {
        {"OFFSET(A1, -1, 0)", err(CellError::ref)},      {"OFFSET(A1, 0, 0, 0)", err(CellError::ref)},
        {"OFFSET(A1, 1048576, 0)", err(CellError::ref)}, {"OFFSET(A1, 0, 16384)", err(CellError::ref)},
        {"OFFSET(5, 1, 1)", err(CellError::value)},      {"OFFSET(#N/A, 1, 1)", err(CellError::value)},
        {"OFFSET(A1, \"x\", 1)", err(CellError::value)}, {"OFFSET(A1, 1E300, 1)", err(CellError::num)},
    };
    EXPECT_CASES(cases);
    // The moved reference stays on the sheet of its base, index 1, not on that of the formula.
    EXPECT_EQ(refOf("OFFSET(Sheet2!A1, 1, 0)").sheet, 1);
}

TEST_F(BuiltinsTest, Indirect) {
    put("B3", num(33));
    // The last argument is the sheet index, so this cell is on Sheet2. A1 of Sheet1 stays empty,
    // so an 11 below can't come from the wrong sheet.
    put("A1", num(11), 1);
    define("Here", "Sheet1!B3");
    define("Const", "5");
    EXPECT_EQ(refOf("INDIRECT(\"B3\")").range, RangeRef(2, 1, 2, 1));
    EXPECT_EVAL("INDIRECT(\"B3\")", num(33));
    AreaRef r = refOf("INDIRECT(\"=Sheet2!A1:B2\")");
    EXPECT_EQ(r.sheet, 1);
    EXPECT_EQ(r.range, RangeRef(0, 0, 1, 1));
    // The text must be a plain reference or a name that stands for one: parentheses, arithmetic
    // and a name for a constant give a reference error, an unknown name a name error. That is why
    // an unknown sheet gives different errors by notation: Nowhere!A1 is a bad reference, while
    // Nowhere.A1 is taken for a name.
    const Case cases[] = {
        {"INDIRECT(\"A1+1\")", err(CellError::ref)},
        {"INDIRECT(\"(A1)\")", err(CellError::ref)},
        {"INDIRECT(\"A1\", FALSE)", err(CellError::ref)},
        {"INDIRECT(\"\")", err(CellError::ref)},
        {"INDIRECT(\"1+\")", err(CellError::ref)},
        {"INDIRECT(\"Nowhere!A1\")", err(CellError::ref)},
        {"INDIRECT(\"NoSuchName\")", err(CellError::name)},
        {"INDIRECT(\"Const\")", err(CellError::ref)},
        {"INDIRECT(\"Here\")", num(33)},
        {"INDIRECT(\"b3\", TRUE)", num(33)},
        {"INDIRECT(#N/A)", err(CellError::na)},
        // LibreOffice's dotted form of a reference to another sheet.
        {"INDIRECT(\"Sheet2.A1\")", num(11)},
        {"INDIRECT(\"$Sheet2.$A$1\")", num(11)},
        {"INDIRECT(\"'Sheet2'.A1\")", num(11)},
        {"SUM(INDIRECT(\"Sheet2.A1:Sheet2.B2\"))", num(11)},
        {"SUM(INDIRECT(\"$Sheet2.A1:.B2\"))", num(11)},
        {"INDIRECT(\"Sheet2.A1:Sheet1.B2\")", err(CellError::ref)},
        {"INDIRECT(\"Nowhere.A1\")", err(CellError::name)},
        {"INDIRECT(\"Sheet2.A1x\")", err(CellError::name)},
    };
    EXPECT_CASES(cases);
    // Unqualified references are on the calling formula's sheet.
    placeAt("C1", 1);
    // The formula now sits on Sheet2, where A1 holds 11.
    EXPECT_EVAL("INDIRECT(\"A1\")", num(11));
}

TEST_F(BuiltinsTest, NowAndToday) {
    // Serial 61 is 1 March 1900, because the 1900 date system counts a 29 February that never
    // existed as day 60. The 43200 seconds are half a day, so NOW gives 61.5 and TODAY drops the
    // fraction.
    const std::int64_t days = DateSerial::daysFromCivil(1900, 3, 1);
    ctx->now =
        Platform::Instant(std::chrono::duration<double>(static_cast<double>(days) * 86400.0 + 43200.0));
    // A fixed zone keeps the machine's local time from shifting the serials.
    ctx->timeZone = "UTC";
    EXPECT_EVAL("NOW()", num(61.5));
    EXPECT_EVAL("TODAY()", num(61));
    // The clock is unchanged and only the workbook's epoch moves, so the same instant now lies
    // before day zero. The result must be a negative number, not an error.
    wb->date1904 = true;
    Value v = eval("NOW()");
    ASSERT_TRUE(v.isNumber());
    EXPECT_LT(v.asNumber(), 0);  // before the 1904 epoch
    auto standard = FunctionRegistry::standard();
    EXPECT_TRUE(standard->lookup("NOW")->isVolatile);
    EXPECT_TRUE(standard->lookup("TODAY")->isVolatile);
    EXPECT_TRUE(standard->lookup("OFFSET")->isVolatile);
    EXPECT_TRUE(standard->lookup("INDIRECT")->isVolatile);
    // INDEX can return a reference as OFFSET and INDIRECT do, yet it is not volatile.
    EXPECT_FALSE(standard->lookup("INDEX")->isVolatile);
}

}  // namespace
}  // namespace DiduzCore
