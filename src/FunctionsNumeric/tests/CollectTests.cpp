/*
 * Checks how function arguments become lists of cells or numbers, how two arguments are paired by
 * position, and what the function registry returns for a name. The fixture wraps plain values and
 * A1-style ranges as operands and unwraps the results, so a test fills cells first and then
 * compares lists. The rule met most often is that a value passed directly is converted, while the
 * same value inside a cell or an array is skipped unless an option counts it. Cells and row flags
 * stay in place until the test ends, so later expectations build on earlier steps.
 */
#include <vector>

#include "DiduzCore/Model/Sheet.hpp"
#include "FunctionsNumeric/Collect.hpp"
#include "FunctionsNumeric/Matrix.hpp"
#include "FunctionsNumeric/tests/NumericTestSupport.hpp"

namespace FunctionsNumeric::Testing {
namespace {

using E = CellError;
using DiduzCore::Operand;

class CollectTest : public NumericFixture {
  protected:
    Operand ref(std::string_view a1, std::int64_t sheet = 0) { return Operand::ref(area(sheet, a1)); }
    static Operand val(Value v) { return Operand::value(std::move(v)); }
    // On failure the test is marked failed but goes on with an empty list. The message is built
    // only then, so the error is not read from a successful result.
    std::vector<double> numbers(std::vector<Operand> ops, Collect::Options o = {}) {
        auto r = Collect::numbers(*ctx, ops, o);
        EXPECT_TRUE(r.has_value()) << "failed with " << DiduzCore::toString(r.error());
        return r.value_or(std::vector<double>{});
    }
    // An unexpected success is returned as CellError::null, an error no test here expects, so the
    // caller's comparison fails too.
    CellError numbersError(std::vector<Operand> ops, Collect::Options o = {}) {
        auto r = Collect::numbers(*ctx, ops, o);
        EXPECT_FALSE(r.has_value());
        return r ? CellError::null : r.error();
    }
};

TEST_F(CollectTest, CellsComeInRowMajorOrder) {
    put("B2", num(1));
    put("A3", num(2));
    put("A2", num(3));
    put("B3", err(E::div0));
    putFormula("C2", "=\"\"&\"\"", Value());  // a formula whose result is blank
    auto cells = Collect::cells(*ctx, area(0, "A2:C3"));
    ASSERT_TRUE(cells.has_value());
    // The four are A2, B2, A3 and B3, whatever the order of the puts. The blank result in C2 is
    // left out, while the error in B3 is kept as an ordinary cell.
    ASSERT_EQ(cells->size(), 4u);
    EXPECT_EQ((*cells)[0].col, 0);
    EXPECT_EQ((*cells)[0].row, 1);
    EXPECT_EQ((*cells)[1].col, 1);
    EXPECT_EQ((*cells)[2].row, 2);
    EXPECT_TRUE((*cells)[3].cell.value == err(E::div0));
    EXPECT_EQ(Collect::cells(*ctx, area(5, "A1")).error(), E::ref);
}

TEST_F(CollectTest, PairsKeepPositionsWhereBothAreNumbers) {
    // Only position 0 survives: the text drops the pair with 5, and TRUE, which is not converted
    // inside an array, drops the pair with 3.
    auto p =
        Collect::pairs(*ctx, val(row({num(1), txt("a"), num(3)})), val(row({num(4), num(5), boolean(true)})));
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->a, std::vector<double>{1});
    EXPECT_EQ(p->b, std::vector<double>{4});
    EXPECT_EQ(Collect::pairs(*ctx, val(row({num(1), num(2)})), val(row({num(1), num(2), num(3)}))).error(),
              E::na);
    // The earlier position decides, not the earlier argument: #DIV/0! stands at position 0 of the
    // second array, #N/A at position 1 of the first.
    EXPECT_EQ(Collect::pairs(*ctx, val(row({num(1), err(E::na)})), val(row({err(E::div0), num(2)}))).error(),
              E::div0);
    auto scalar = Collect::pairs(*ctx, val(num(2)), val(num(3)));
    ASSERT_TRUE(scalar.has_value());
    EXPECT_EQ(scalar->a.size(), 1u);
}

TEST_F(CollectTest, NumbersFromValuesArraysAndReferences) {
    put("A1", num(3));
    put("A2", boolean(true));
    put("A3", txt("5"));
    put("B1", err(E::div0));
    Collect::Options counting;
    counting.countLogicalsAndText = true;
    Collect::Options ignoring;
    ignoring.ignoreErrors = true;
    // A missing argument adds a 0 instead of being skipped.
    EXPECT_EQ(numbers({val(num(1)), Operand::missing(), val(num(3))}), (std::vector<double>{1, 0, 3}));
    EXPECT_EQ(numbers({val(txt("5")), val(boolean(true))}), (std::vector<double>{5, 1}));
    EXPECT_EQ(numbersError({val(txt("abc"))}), E::value);
    EXPECT_EQ(numbers({ref("A1:A4")}), (std::vector<double>{3}));
    // Counting turns TRUE into 1 but the text "5" into 0, without reading it as a number. The
    // empty A4 still adds nothing.
    EXPECT_EQ(numbers({ref("A1:A4")}, counting), (std::vector<double>{3, 1, 0}));
    EXPECT_EQ(numbersError({ref("B1")}), E::div0);
    EXPECT_TRUE(numbers({ref("B1")}, ignoring).empty());
    EXPECT_TRUE(numbers({val(err(E::na))}, ignoring).empty());
    EXPECT_EQ(numbersError({val(err(E::na))}), E::na);
    EXPECT_EQ(numbers({val(row({num(1), boolean(true), txt("x")}))}), (std::vector<double>{1}));
    EXPECT_EQ(numbers({val(row({num(1), boolean(true), txt("x")}))}, counting),
              (std::vector<double>{1, 1, 0}));
    EXPECT_EQ(numbersError({ref("A1", 7)}), E::ref);
}

TEST_F(CollectTest, RowFlagsAndNestedSubtotals) {
    put("B2", num(1));
    put("A3", num(2));
    put("A2", num(3));
    EXPECT_EQ(numbers({ref("A2:B3")}), (std::vector<double>{3, 1, 2}));
    auto& meta = wb->sheets[0]->meta();
    // Row indexes start at 0, so 2 is sheet row 3 and the value lost below is the 2 in A3.
    meta.hiddenRows.insert(2);
    meta.filteredRows.insert(2);
    Collect::Options hidden;
    hidden.skipHiddenRows = true;
    Collect::Options filtered;
    filtered.skipFilteredRows = true;
    EXPECT_EQ(numbers({ref("A2:B3")}, hidden), (std::vector<double>{3, 1}));
    EXPECT_EQ(numbers({ref("A2:B3")}, filtered), (std::vector<double>{3, 1}));
    // Without an option the row flags have no effect.
    EXPECT_EQ(numbers({ref("A2:B3")}), (std::vector<double>{3, 1, 2}));
    putFormula("D1", "=SUBTOTAL(9,A1:A5)", num(10));
    putFormula("D2", "=-SUBTOTAL(9,A1:A5)", num(-10));
    putFormula("D3", "=(AGGREGATE(9,0,A1:A5))", num(10));
    putFormula("D4", "=SUBTOTAL(9,A1:A5)*2", num(20));
    putFormula("D5", "=\"\"&\"\"", Value());
    Collect::Options nested;
    nested.skipSubtotals = true;
    nested.countLogicalsAndText = true;
    // D1 to D3 are skipped, since a sign or parentheses around the call still leave it a subtotal.
    // D4 multiplies the subtotal, so its 20 stays. The blank result in D5 adds nothing even though
    // texts are counted.
    EXPECT_EQ(numbers({ref("D1:D5")}, nested), (std::vector<double>{20}));
}

TEST_F(CollectTest, ArrayValAccessor) {
    std::vector<Operand> args{val(num(1)), ref("A1"), Operand::missing()};
    EXPECT_TRUE(Array::val(args, 0) == num(1));
    EXPECT_TRUE(Array::val(args, 1).isBlank());
    EXPECT_TRUE(Array::val(args, 2).isBlank());
    // An index past the three arguments reads as blank, just like a missing argument or an empty
    // cell.
    EXPECT_TRUE(Array::val(args, 9).isBlank());
}

TEST(NumericRegistration, FamiliesRegisterInOrderAndLaterOnesWin) {
    auto r = numericRegistry();
    // One function of every family, in the order of registration.
    for (const char* name : {"ROUND",   "MOD",     "SIN",     "ROMAN",  "MMULT",     "SUBTOTAL",   "COUNTIFS",
                             "MEDIAN",  "RANK.EQ", "CORREL",  "LINEST", "NORM.DIST", "BINOM.DIST", "T.TEST",
                             "ISBLANK", "DELTA",   "CONVERT", "IMSUM",  "BESSELJ",   "DSUM"})
        EXPECT_TRUE(r->lookup(name)) << name;
    auto pi = r->lookup("PI");
    ASSERT_TRUE(pi);
    EXPECT_EQ(pi->signature, "PI()");
    EXPECT_EQ(pi->category, DiduzCore::FunctionCategory::math);
    EXPECT_FALSE(pi->isVolatile);
    EXPECT_EQ(r->lookup("PERMUT")->category, DiduzCore::FunctionCategory::statistical);
    EXPECT_EQ(r->lookup("FORMULATEXT")->category, DiduzCore::FunctionCategory::lookup);
}

}  // namespace
}  // namespace FunctionsNumeric::Testing
