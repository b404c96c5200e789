#include <gtest/gtest.h>

#include "FunctionsLookup/Depreciation.hpp"
#include "FunctionsLookup/tests/FinancialTestSupport.hpp"

namespace FunctionsLookup::Testing {
namespace {

class DepreciationTest : public FinancialFixture {};

TEST_F(DepreciationTest, StraightLineAndSumOfYears) {
    const NumberCase cases[] = {
        {"SLN(30000,7500,10)", 2250},
        {"SYD(30000,7500,10,1)", 4090.909090909091},
        {"SYD(30000,7500,10,10)", 409.0909090909091},
        {"SYD(30000,7500,10,1.5)", 3886.363636363636},  // the period is not made whole
    };
    for (const auto& c : cases) EXPECT_TRUE(near(eval(c.formula), c.expected)) << c.formula;
}

TEST_F(DepreciationTest, FixedDecliningBalanceWithPartialYears) {
    const double expected[] = {186083.3333, 259639.4167, 176814.4428, 120410.6355,
                               81999.64278, 55841.75674, 15845.09847};
    for (int p = 1; p <= 7; ++p) {
        const std::string formula = "DB(1000000,100000,6," + std::to_string(p) + ",7)";
        EXPECT_TRUE(near(eval(formula), expected[p - 1], 1e-9)) << formula;
    }
    EXPECT_TRUE(near(eval("DB(1000000,100000,6,2,7.9)"), 259639.4167, 1e-9));  // month 7.9 counts as 7
    EXPECT_TRUE(near(eval("DB(1000000,100000,6,1)"), 319000));                 // rate 0.319, twelve months
}

TEST_F(DepreciationTest, DecliningBalance) {
    const NumberCase cases[] = {
        {"DDB(2400,300,3650,1)", 1.315068493150685},
        {"DDB(2400,300,120,1)", 40},
        {"DDB(2400,300,10,1)", 480},
        {"DDB(2400,300,10,2,1.5)", 306},
        {"DDB(2400,300,10,10)", 22.122547200000, 1e-9},
        {"DDB(2400,300,10,0.5)", 480},  // before the first period ends: the first period's amount
        // Fractional periods from the first on follow the geometric decline, as whole ones do: at 1.5 the
        // value at 0.5 less the value at 1.5, at 9.5 clipped at the salvage value (LibreOffice and Gnumeric
        // agree on each figure).
        {"DDB(2400,300,10,1.5)", 429.3250516799596, 1e-9},
        {"DDB(2400,300,10,2.5)", 343.4600413439677, 1e-9},
        {"DDB(2400,300,10,9.5)", 60.1439563122923, 1e-9},
        {"DDB(2400,300,1,1)", 2100},  // a rate of 1 writes the whole value off in the first period
        {"DDB(1e10,0,1e12,1e11)", 1e10 * 2e-12 * 0.8187307530779818, 1e-9},  // a long life costs no time
        {"DDB(0,10,4,1,2)", 0},  // worth no more than its salvage value: nothing to depreciate
        {"DDB(5,10,4,3)", 0},
    };
    for (const auto& c : cases) EXPECT_TRUE(near(eval(c.formula), c.expected, c.tolerance)) << c.formula;
}

TEST_F(DepreciationTest, VariableDecliningBalance) {
    const NumberCase cases[] = {
        {"VDB(2400,300,3650,0,1)", 1.315068493150685},
        {"VDB(2400,300,120,0,1)", 40},
        {"VDB(2400,300,10,0,1)", 480},
        {"VDB(2400,300,120,6,18)", 396.3060533, 1e-9},
        {"VDB(2400,300,120,6,18,1.5)", 311.8089367, 1e-9},
        {"VDB(2400,300,10,0,0.875,1.5)", 315},
        {"VDB(2400,300,10,0,10,1.5)", 2100},
        {"VDB(2400,300,10,0,10,1.5,TRUE)", 1927.501430, 1e-9},
        {"VDB(2400,300,10,5,10,1.5)", 764.89275, 1e-9},
        {"VDB(2400,300,10,5,10,1.5,TRUE)", 592.3941796, 1e-9},
        {"VDB(2400,300,10,3,3)", 0},
        {"VDB(2400,300,10,3,3,2,TRUE)", 0},
        {"VDB(2400,300,10,0.5,0.75)", 120},
        {"VDB(2400,300,10,0,1,3)", 720},
    };
    for (const auto& c : cases) EXPECT_TRUE(near(eval(c.formula), c.expected, c.tolerance)) << c.formula;
}

TEST_F(DepreciationTest, Errors) {
    const ErrorCase cases[] = {
        {"SLN(30000,7500,0)", CellError::div0},        {"SLN(30000,7500,)", CellError::div0},
        {"SLN(1e308,-1e308,1e-10)", CellError::div0},  // an infinite straight line is #DIV/0!
        {"SYD(30000,7500,10,11)", CellError::num},     {"SYD(30000,-1,10,1)", CellError::num},
        {"SYD(30000,7500,10,)", CellError::num},       {"DB(1000000,100000,6,7)", CellError::num},
        {"DB(1000000,100000,6,2,13)", CellError::num}, {"DB(1000000,100000,6,2,0.5)", CellError::num},
        {"DB(1000000,100000,6,8,7)", CellError::num},  {"DB(1000000,100000,6,)", CellError::num},
        {"DB(100,200,6,1)", CellError::num},           {"DDB(2400,300,10,11)", CellError::num},
        {"DDB(2400,300,10,0)", CellError::num},        {"DDB(2400,300,10,1,0)", CellError::num},
        {"VDB(2400,300,10,0,11)", CellError::num},     {"VDB(2400,300,10,2,1)", CellError::num},
        {"VDB(2400,300,10,-1,1)", CellError::num},     {"VDB(2400,300,10,0,1,2,\"maybe\")", CellError::value},
    };
    for (const auto& c : cases) EXPECT_EVAL(c.formula, err(c.expected));
}

TEST_F(DepreciationTest, EmptyFactorCellReadsAsZero) {
    EXPECT_TRUE(near(eval("DDB(10000,1000,5,1)"), 4000));
    EXPECT_EVAL("DDB(10000,1000,5,1,A1)", err(CellError::num));
}

TEST(DepreciationKernel, WholePeriodsSumToTheDepreciableAmount) {
    // Declining balance never depreciates below the salvage value.
    double total = 0;
    for (int p = 1; p <= 10; ++p) total += *Depreciation::ddb(2400, 300, 10, p, 2);
    EXPECT_LE(total, 2100 + 1e-9);
    EXPECT_NEAR(*Depreciation::vdb(2400, 300, 10, 0, 10, 2, false), 2100, 1e-9);
    EXPECT_FALSE(Depreciation::sln(1, 0, 0).has_value());
}

}  // namespace
}  // namespace FunctionsLookup::Testing
