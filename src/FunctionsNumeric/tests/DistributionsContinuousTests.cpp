/*
 * Checks the continuous distribution functions by evaluating formulas through the shared fixture,
 * under both their dotted and their older names. Expected values come mostly from closed forms and
 * are compared within a tolerance that each case may set. Separate tests cover extreme tails, the
 * error each bad argument gives, and inverses fed back into their distributions. The last test
 * reaches beyond distributions and counts the names that each numeric family registers.
 */
#include <cmath>
#include <numbers>
#include <vector>

#include "FunctionsNumeric/tests/NumericTestSupport.hpp"

namespace {

using namespace FunctionsNumeric::Testing;
using DiduzCore::CellError;
using DiduzCore::FunctionCategory;
using DiduzCore::FunctionRegistry;

class DistributionsContinuousTests : public NumericFixture {};

TEST_F(DistributionsContinuousTests, KnownValues) {
    // Both constants serve as references because some parameter choices reduce a distribution to
    // elementary functions.
    const double e = std::numbers::e, pi = std::numbers::pi;
    // Many cases can be verified by hand. With one degree of freedom the Student distribution is
    // 1/2 + atan(x)/pi, so x = 1 gives 0.75. With 2 and 2 degrees the F distribution is x/(1 + x),
    // so x = 3 gives 0.75. For the beta density on 2 to 4, x = 3 rescales to 0.5, where the
    // density is 1.5, and dividing by the width 2 gives 0.75. Most cases with a third number are
    // inverses, which get their own tolerance.
    const std::vector<NumberCase> cases = {
        {"NORM.S.DIST(1)", 0.8413447460685429},
        {"NORM.S.DIST(1, TRUE)", 0.8413447460685429},
        {"NORM.S.DIST(0, FALSE)", 0.39894228040143265},
        {"NORMSDIST(-1)", 1 - 0.8413447460685429, 1e-13},
        {"NORM.DIST(3, 1, 2, TRUE)", 0.8413447460685429},
        {"NORMDIST(1, 1, 2, FALSE)", 0.39894228040143265 / 2},
        {"NORM.S.INV(0.975)", 1.959963984540054},
        {"NORMSINV(0.01)", -2.326347874040841},
        {"NORM.INV(0.975, 10, 2)", 10 + 2 * 1.959963984540054},
        {"PHI(0)", 0.39894228040143265},
        {"GAUSS(1)", 0.8413447460685429 - 0.5, 1e-13},
        {"ERF(1)", std::erf(1.0)},
        {"ERF(0.5, 1)", std::erf(1.0) - std::erf(0.5)},
        {"ERF.PRECISE(-0.3)", std::erf(-0.3)},
        {"ERFC(1)", std::erfc(1.0)},
        {"ERFC.PRECISE(3)", std::erfc(3.0)},
        {"LOGNORM.DIST(1, 0, 1, TRUE)", 0.5},
        {"LOGNORM.DIST(1, 0, 1, FALSE)", 0.39894228040143265},
        {"LOGNORMDIST(EXP(2), 0, 2)", 0.8413447460685429},
        {"LOGNORM.INV(0.5, 1, 2)", e},
        {"LOGINV(0.5, 1, 2)", e},
        {"T.DIST(0, 5, TRUE)", 0.5},
        {"T.DIST(1, 1, TRUE)", 0.75},
        {"T.DIST(-1, 1, TRUE)", 0.25},
        {"T.DIST(0, 1, FALSE)", 1 / pi},
        {"T.DIST.2T(1, 2)", 1 - 1 / std::sqrt(3.0)},
        {"T.DIST.RT(1, 1)", 0.25},
        {"T.DIST.RT(-1, 1)", 0.75},
        {"TDIST(1, 1, 1)", 0.25},
        {"TDIST(1, 1, 2)", 0.5},
        {"T.INV(0.75, 1)", 1, 1e-12},
        {"T.INV(0.25, 1)", -1, 1e-12},
        {"T.INV(0.5, 5)", 0},
        {"T.INV.2T(0.05, 10)", 2.228138851986274, 1e-12},
        {"TINV(1, 5)", 0},
        {"CHISQ.DIST(2, 2, TRUE)", 1 - 1 / e},
        {"CHISQ.DIST(2, 2, FALSE)", 0.5 / e},
        {"CHISQ.DIST(0, 3, TRUE)", 0},
        {"CHISQ.DIST.RT(0, 3)", 1},
        {"CHIDIST(2, 2)", 1 / e},
        {"CHISQ.DIST.RT(3.841458820694124, 1)", 0.05, 1e-12},
        {"CHISQ.INV(0, 3)", 0},
        {"CHISQ.INV(1 - EXP(-1), 2)", 2, 1e-13},
        {"CHISQ.INV.RT(0.05, 1)", 3.841458820694124, 1e-12},
        {"CHIINV(1 / EXP(1), 2)", 2, 1e-13},
        {"F.DIST(3, 2, 2, TRUE)", 0.75},
        {"F.DIST(1, 2, 2, FALSE)", 0.25},
        {"F.DIST(0, 2, 5, FALSE)", 1},
        {"F.DIST(0, 3, 5, FALSE)", 0},
        {"F.DIST.RT(1, 2, 2)", 0.5},
        {"FDIST(3, 2, 2)", 0.25},
        {"F.INV(0, 2, 3)", 0},
        {"F.INV(0.75, 2, 2)", 3, 1e-13},
        {"F.INV(0.2, 2, 2)", 0.25, 1e-13},
        {"F.INV.RT(1, 2, 3)", 0},
        {"F.INV.RT(0.25, 2, 2)", 3, 1e-13},
        {"FINV(0.8, 2, 2)", 0.25, 1e-13},
        {"EXPON.DIST(1, 2, TRUE)", 1 - std::exp(-2.0)},
        {"EXPON.DIST(0, 2, FALSE)", 2},
        {"EXPONDIST(1, 2, FALSE)", 2 * std::exp(-2.0)},
        {"GAMMA.DIST(2, 1, 2, TRUE)", 1 - 1 / e},
        {"GAMMADIST(2, 3, 1, FALSE)", 2 * std::exp(-2.0)},
        {"GAMMA.INV(0.5, 1, 2)", 2 * std::numbers::ln2, 1e-13},
        {"GAMMAINV(0, 1, 2)", 0},
        {"GAMMA(5)", 24},
        {"GAMMA(0.5)", std::sqrt(pi)},
        {"GAMMA(-1.5)", 4 * std::sqrt(pi) / 3},
        {"GAMMALN(10)", std::log(362880.0)},
        {"GAMMALN.PRECISE(0.5)", 0.5 * std::log(pi)},
        {"BETA.DIST(0.4, 2, 3, TRUE)", 0.5248},
        {"BETA.DIST(0.5, 2, 2, FALSE)", 1.5},
        {"BETA.DIST(0, 1, 3, FALSE)", 3},
        {"BETA.DIST(1, 3, 1, FALSE)", 3},
        {"BETA.DIST(3, 2, 2, FALSE, 2, 4)", 0.75},
        {"BETADIST(0.4, 2, 3)", 0.5248},
        {"BETA.INV(0.25, 2, 1)", 0.5, 1e-13},
        {"BETAINV(0.25, 2, 1, 10, 12)", 11, 1e-13},
        {"WEIBULL.DIST(0, 1, 2, FALSE)", 0.5},
        {"WEIBULL.DIST(2, 1, 2, TRUE)", 1 - 1 / e},
        {"WEIBULL(1, 2, 1, FALSE)", 2 / e},
        // Coercion: numeric text and logical values are numbers.
        {"NORM.S.DIST(\"1\")", 0.8413447460685429},
        {"NORM.S.DIST(TRUE, \"TRUE\")", 0.8413447460685429},
        {"T.DIST(1, \"1\", 1)", 0.75},
    };
    for (const auto& c : cases) expectNumber(c.formula, c.expected, c.rel);
}

// Far tails and extreme shapes, to nearly full precision (references from 40-digit evaluations): the
// Student inverse for tiny probabilities (past where t^2 overflows), the Student distribution for huge
// degrees of freedom (where the incomplete beta's argument is within 1e-9 of 1), and densities whose
// exponents are in the hundreds.
TEST_F(DistributionsContinuousTests, FarTailsToFullPrecision) {
    // The Student inverses can be checked from the tail formulas. With one degree of freedom t is
    // about 1/(pi p), so p = 1E-200 gives 3.18E199, and the two-tailed form halves p and doubles
    // t. With two degrees the two-tailed probability is about 1/t^2, giving 1E100. The normal tail
    // at -37.5 lies just above the smallest normal double, so it must be computed directly: taking
    // it as 1 minus the other tail would give 0.
    const std::vector<NumberCase> cases = {
        {"T.INV(1E-200, 1)", -3.1830988618379068e+199, 2e-15},
        {"T.INV.2T(1E-200, 1)", 6.3661977236758135e+199, 2e-15},
        {"T.INV(1E-200, 2)", -7.0710678118654753e+99, 2e-15},
        {"T.INV.2T(1E-200, 2)", 1e100, 2e-15},
        {"T.DIST(-2, 1E9, TRUE)", 0.022750132083156624, 2e-15},
        {"T.DIST.2T(3, 1E6)", 0.0026998625414217971, 2e-15},
        {"T.DIST(10, 1E6, FALSE)", 7.7134703110593337e-23, 2e-15},
        {"GAMMA.DIST(0.1, 100, 1, FALSE)", 9.6954260250641993e-256, 2e-15},
        {"NORM.S.DIST(-37.5, TRUE)", 4.6053530095819548e-308, 2e-15},
        {"NORM.S.DIST(-20, FALSE)", 5.5209483621597632e-88, 2e-15},
    };
    for (const auto& c : cases) expectNumber(c.formula, c.expected, c.rel);
}

TEST_F(DistributionsContinuousTests, DomainErrors) {
    // Where a formula has two bad arguments, the expected error shows which one is checked first,
    // so reordering checks inside a function can fail these cases. The ends of the probability
    // range differ: CHISQ.INV accepts 0 but not 1, where the quantile is infinite, and the
    // right-tailed inverses mirror this. A density that is infinite at x = 0 is #NUM!, as for F
    // with 1 degree of freedom, while 2 degrees give 1 and 3 give 0. BETA.DIST with only a lower
    // bound keeps 1 as the upper one, so x = 2 falls outside.
    const std::vector<ErrorCase> cases = {
        {"NORM.DIST(1, 0, 0, TRUE)", CellError::num},
        {"NORM.DIST(1, 0, -1, \"x\")", CellError::num},  // the deviation is checked before the flag is read
        {"NORM.DIST(1, 0, 1, \"x\")", CellError::value},
        {"NORM.S.DIST(\"abc\")", CellError::value},
        {"NORM.S.INV(0)", CellError::num},
        {"NORM.INV(1, 0, 1)", CellError::num},
        {"LOGNORM.DIST(0, 0, 1, TRUE)", CellError::num},
        {"LOGNORM.INV(0.5, 0, 0)", CellError::num},
        {"T.DIST(1, 0.5, TRUE)", CellError::num},
        {"T.DIST(1, 1E11, TRUE)", CellError::num},
        {"T.DIST.2T(-1, 5)", CellError::num},
        {"TDIST(-1, 5, 1)", CellError::num},
        {"TDIST(1, 5, 3)", CellError::num},
        {"T.INV(0, 5)", CellError::num},
        {"T.INV.2T(1.5, 5)", CellError::num},
        {"CHISQ.DIST(-1, 3, TRUE)", CellError::num},
        {"CHISQ.INV(1, 3)", CellError::num},
        {"CHISQ.INV.RT(0, 3)", CellError::num},
        {"F.DIST(0, 1, 5, FALSE)", CellError::num},
        {"F.DIST(1, 0, 5, TRUE)", CellError::num},
        {"F.INV(1, 2, 3)", CellError::num},
        {"F.INV.RT(0, 2, 3)", CellError::num},
        {"EXPON.DIST(-1, \"abc\", TRUE)", CellError::num},
        // x is checked as soon as it is known, before the degrees of freedom are converted.
        {"CHISQ.DIST(-1, \"abc\", TRUE)", CellError::num},
        {"F.DIST(-1, \"abc\", 2, TRUE)", CellError::num},
        {"F.DIST(-1, 2, \"abc\", TRUE)", CellError::num},
        {"F.DIST(1, \"abc\", 2, TRUE)", CellError::value},
        {"EXPON.DIST(1, 0, TRUE)", CellError::num},
        {"GAMMA.DIST(1, 0, 1, TRUE)", CellError::num},
        {"GAMMA.INV(1, 1, 1)", CellError::num},
        {"GAMMA(0)", CellError::num},
        {"GAMMA(-2)", CellError::num},
        {"GAMMA(200)", CellError::num},  // overflows
        {"GAMMALN(0)", CellError::num},
        {"BETA.DIST(0, 0.5, 3, FALSE)", CellError::num},
        {"BETA.DIST(1, 3, 0.5, FALSE)", CellError::num},
        {"BETA.DIST(2, 2, 3, TRUE, 0.5)", CellError::num},
        {"BETA.DIST(0.5, 2, 3, TRUE, 1)", CellError::num},
        {"BETA.DIST(0.5, 0, 3, TRUE)", CellError::num},
        {"BETA.INV(0, 2, 3)", CellError::num},
        {"BETA.INV(0.5, 2, 3, 2, 1)", CellError::num},
        {"WEIBULL.DIST(-1, 1, 1, TRUE)", CellError::num},
        {"WEIBULL.DIST(0, 0.5, 1, FALSE)", CellError::num},  // infinite density
        {"NORM.S.DIST(#REF!)", CellError::ref},
        {"F.INV.RT(1E-300, 1, 1)", CellError::num},  // the quantile overflows: the bracket runs to infinity
    };
    for (const auto& c : cases) expectError(c.formula, c.error);
}

TEST_F(DistributionsContinuousTests, TruncationSymmetryAndRoundTrips) {
    // Degrees of freedom are cut to whole numbers, not rounded: 2.9 counts as 2. This is also why
    // 0.5 degrees is a domain error above, since it becomes 0.
    expectSame("T.DIST(1, 2.9, TRUE)", "T.DIST(1, 2, TRUE)");
    // The tail count is truncated as well, so 2.7 means two tails, while 3 is refused.
    expectSame("TDIST(1, 5, 2.7)", "TDIST(1, 5, 2)");
    expectSame("CHISQ.DIST(3, 4.99, TRUE)", "CHISQ.DIST(3, 4, TRUE)");
    // Bounds rescale x to (1.5 - 1) / (2 - 1) = 0.5, and the cumulative value needs no further
    // factor.
    expectSame("BETADIST(1.5, 2, 3, 1, 2)", "BETADIST(0.5, 2, 3)");
    // The normal curve is symmetric about 0, so the quantiles of p and 1 - p differ only in sign.
    expectSame("NORM.S.INV(0.25)", "-NORM.S.INV(0.75)");
    // Inverses undo their distributions, in both tails.
    const std::vector<NumberCase> trips = {
        {"T.DIST(T.INV(0.01, 7), 7, TRUE)", 0.01, 1e-10},
        {"T.DIST(T.INV(0.999, 3), 3, TRUE)", 0.999, 1e-12},
        {"CHISQ.DIST(CHISQ.INV(1E-6, 5), 5, TRUE)", 1e-6, 1e-9},
        {"CHISQ.DIST.RT(CHISQ.INV.RT(1E-9, 40), 40)", 1e-9, 1e-9},
        {"F.DIST(F.INV(0.95, 4, 9), 4, 9, TRUE)", 0.95, 1e-12},
        {"F.DIST.RT(F.INV.RT(1E-8, 3, 12), 3, 12)", 1e-8, 1e-8},
        {"GAMMA.DIST(GAMMA.INV(0.3, 2.5, 3), 2.5, 3, TRUE)", 0.3, 1e-11},
        {"BETA.DIST(BETA.INV(0.7, 0.5, 4), 0.5, 4, TRUE)", 0.7, 1e-11},
        {"NORM.S.DIST(NORM.S.INV(1E-50), TRUE)", 1e-50, 1e-12},
    };
    // The tolerance is relative to the expected probability. That matters for the tiny ones: an
    // absolute 1e-12 would accept 0 in place of 1e-50.
    for (const auto& c : trips) expectNumber(c.formula, c.expected, c.rel);
    // A range argument lifts element by element, keeping an error in its own element.
    put("A1", Value::num(0));
    // The error sits beside a valid cell, so the first result shows that one bad element does not
    // spoil the whole array.
    put("A2", Value::error(CellError::div0));
    Value v = eval("NORM.S.DIST(A1:A2, TRUE)");
    // Stops here if the result is a single value, because the lines below read it as an array.
    ASSERT_TRUE(v.isArray()) << show(v);
    EXPECT_EQ(v.asArray().items()[0], Value::num(0.5));
    EXPECT_EQ(v.asArray().items()[1], Value::error(CellError::div0));
}

TEST_F(DistributionsContinuousTests, Registration) {
    auto reg = numericRegistry();
    auto erfc = reg->lookup("ERFC");
    // The result is dereferenced next, so a missing name has to end the test here.
    ASSERT_TRUE(erfc);
    EXPECT_EQ(erfc->category, FunctionCategory::engineering);
    // The older name is looked up directly and must carry its own signature text, not that of
    // NORM.INV.
    EXPECT_EQ(reg->lookup("NORMINV")->signature, "NORMINV(probability, mean, standard_dev)");
    // The two optional bounds bring the maximum to 6; the cases above call it with 4, 5 and 6
    // arguments.
    EXPECT_EQ(reg->lookup("BETA.DIST")->maxArgs, 6);
    EXPECT_EQ(reg->lookup("T.DIST")->category, FunctionCategory::statistical);
    // Each family registers all of its names.
    namespace NF = FunctionsNumeric::NumericFunctions;
    // Each entry pairs a registration routine with the number of names it adds. Adding or removing
    // a function, or an older alias of one, means changing the count of its family here.
    const std::vector<std::pair<void (*)(FunctionRegistry&), std::int64_t>> families = {
        {NF::registerStatsBasic, 32},
        {NF::registerStatsRank, 14},
        {NF::registerStatsPaired, 11},
        {NF::registerRegression, 4},
        {NF::registerDistributionsContinuous, 52},
        {NF::registerDistributionsDiscrete, 11},
        {NF::registerStatTests, 11},
        {NF::registerEngineeringBases, 19},
        {NF::registerConvert, 1},
        {NF::registerComplex, 18},
        {NF::registerBessel, 4},
    };
    for (const auto& [routine, count] : families) {
        // Each routine gets an empty registry, so counts do not add up across families: with a
        // shared one, the second check would see 32 + 14 names instead of 14.
        FunctionRegistry fresh;
        routine(fresh);
        EXPECT_EQ(fresh.count(), count);
    }
}

}  // namespace
