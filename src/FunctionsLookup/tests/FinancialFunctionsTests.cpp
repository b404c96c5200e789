/*
 * Checks the plumbing that the financial functions share rather than their arithmetic:
 * registration, the treatment of results and optional arguments, the readers that turn an operand
 * into a list of doubles, and stopping a long search. Formulas go through eval, while the readers
 * are called directly with the fixture's ctx and an Operand built by hand. Both routes see the
 * cells written with put, so a test fills its cells before it reads them.
 */
#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <vector>

#include "FunctionsLookup/tests/FinancialTestSupport.hpp"

namespace FunctionsLookup::Testing {
namespace {

using DiduzCore::FunctionCategory;
using DiduzCore::Operand;
using DiduzCore::ParamKind;

class FinancialFrameTest : public FinancialFixture {};

TEST_F(FinancialFrameTest, RegistersEveryFamilyAsFinancial) {
    DiduzCore::FunctionRegistry registry;
    FinancialFunctions::registerInto(registry);
    const auto all = registry.all();
    // The terms add up to 49, and the registry holds nothing but what registerInto added, so a new
    // or dropped function means changing a term here.
    EXPECT_EQ(all.size(), 16u + 6u + 5u + 22u);
    for (const auto& spec : all) {
        EXPECT_EQ(spec.category, FunctionCategory::financial) << spec.name;
        EXPECT_FALSE(spec.isVolatile) << spec.name;
    }
    const auto pmt = registry.lookup("PMT");
    ASSERT_TRUE(pmt);
    EXPECT_EQ(pmt->params, std::vector<ParamKind>{ParamKind::scalar});
    EXPECT_EQ(pmt->minArgs, 3);
    EXPECT_EQ(pmt->maxArgs, 5);
    EXPECT_EQ(pmt->signature, "PMT(rate, nper, pv, [fv], [type])");
    const auto npv = registry.lookup("NPV");
    ASSERT_TRUE(npv);
    EXPECT_EQ(npv->params, (std::vector<ParamKind>{ParamKind::scalar, ParamKind::any}));
    EXPECT_EQ(npv->maxArgs, 255);
    const auto xirr = registry.lookup("XIRR");
    ASSERT_TRUE(xirr);
    EXPECT_EQ(xirr->params, (std::vector<ParamKind>{ParamKind::any, ParamKind::any, ParamKind::scalar}));
    for (const char* name :
         {"RATE", "IRR", "MIRR", "XNPV", "FVSCHEDULE", "VDB", "ACCRINT", "TBILLEQ", "DOLLARFR"}) {
        EXPECT_TRUE(registry.lookup(name)) << name;
    }
}

// A double from the callable is checked on its way out: infinity and NaN become #NUM!, while an
// error such as #REF! passes through unchanged.
TEST_F(FinancialFrameTest, DefineTurnsNonFiniteResultsIntoNum) {
    auto registry = std::make_shared<DiduzCore::FunctionRegistry>();
    FinancialFunctions::define(
        *registry, "TESTINF", DiduzCore::Arity(0, 1), "", "",
        [](const Args&) -> Eval<double> { return std::numeric_limits<double>::infinity(); });
    FinancialFunctions::define(*registry, "TESTNAN", DiduzCore::Arity(0), "", "",
                               [](const Args&) -> Eval<double> { return std::nan(""); });
    FinancialFunctions::define(*registry, "TESTERR", DiduzCore::Arity(0), "", "",
                               [](const Args&) -> Eval<double> { return std::unexpected(CellError::ref); });
    FinancialFunctions::define(*registry, "TESTARG", DiduzCore::Arity(0, 2), "", "",
                               [](const Args& a) { return FinancialFunctions::number(a, 1, 42); });
    // Replacing the pointer leaves the shared static registry alone, so the TEST names do not
    // reach other tests.
    ctx->registry = registry;
    EXPECT_EVAL("TESTINF()", err(CellError::num));
    EXPECT_EVAL("TESTNAN()", err(CellError::num));
    EXPECT_EVAL("TESTERR()", err(CellError::ref));
    // The default of 42 serves for an argument that is left out or left empty, but a reference to
    // the blank cell A1 reads as 0.
    EXPECT_EVAL("TESTARG(1)", num(42));
    EXPECT_EVAL("TESTARG(1,)", num(42));
    EXPECT_EVAL("TESTARG(1,A1)", num(0));
    EXPECT_EVAL("TESTARG(1,\"7\")", num(7));
    EXPECT_EVAL("TESTARG(1,\"seven\")", err(CellError::value));
    EXPECT_EQ(registry->lookup("TESTINF")->signature, "TESTINF()");
}

// Inside a range flows keeps numbers and skips the rest: the text, the TRUE and the unset A4 leave
// {10, 20}.
TEST_F(FinancialFrameTest, LenientFlows) {
    put("A1", num(10));
    put("A2", txt("x"));
    put("A3", boolean(true));
    put("A5", num(20));
    auto got = FinancialFunctions::flows(*ctx, Operand::ref(area(0, "A1:A5")));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, (std::vector<double>{10, 20}));
    // A single value is converted instead of skipped: TRUE gives 1, the text 5 gives 5 and a blank
    // gives 0.
    EXPECT_EQ(*FinancialFunctions::flows(*ctx, Operand::value(boolean(true))), std::vector<double>{1});
    EXPECT_EQ(*FinancialFunctions::flows(*ctx, Operand::value(txt("5"))), std::vector<double>{5});
    EXPECT_EQ(*FinancialFunctions::flows(*ctx, Operand::value(Value())), std::vector<double>{0});
    EXPECT_TRUE(FinancialFunctions::flows(*ctx, Operand::missing())->empty());
    EXPECT_EQ(FinancialFunctions::flows(*ctx, Operand::value(txt("x"))).error(), CellError::value);
    EXPECT_EQ(FinancialFunctions::flows(*ctx, Operand::value(err(CellError::na))).error(), CellError::na);
    EXPECT_EQ(
        *FinancialFunctions::flows(*ctx, Operand::value(row({num(1), txt("2"), boolean(false), num(3)}))),
        (std::vector<double>{1, 3}));
    // The first error in reading order wins, so #DIV/0! hides the later #N/A.
    EXPECT_EQ(FinancialFunctions::flows(
                  *ctx, Operand::value(row({num(1), err(CellError::div0), err(CellError::na)})))
                  .error(),
              CellError::div0);
}

// Unlike flows, strictNumbers keeps a place for a blank cell, so 10, blank, 20 stays three long
// with 0 in the middle. Booleans and texts are #VALUE!, even a text that reads as a number.
TEST_F(FinancialFrameTest, StrictNumbers) {
    put("A1", num(10));
    put("A3", num(20));
    EXPECT_EQ(*FinancialFunctions::strictNumbers(*ctx, Operand::ref(area(0, "A1:A3"))),
              (std::vector<double>{10, 0, 20}));
    put("B1", boolean(true));
    EXPECT_EQ(FinancialFunctions::strictNumbers(*ctx, Operand::ref(area(0, "B1"))).error(), CellError::value);
    put("B2", err(CellError::div0));
    EXPECT_EQ(FinancialFunctions::strictNumbers(*ctx, Operand::ref(area(0, "B2"))).error(), CellError::div0);
    EXPECT_EQ(FinancialFunctions::strictNumbers(*ctx, Operand::value(txt("1"))).error(), CellError::value);
    EXPECT_EQ(*FinancialFunctions::strictNumbers(*ctx, Operand::missing()), std::vector<double>{0});
    EXPECT_EQ(*FinancialFunctions::strictNumbers(*ctx, Operand::value(num(3))), std::vector<double>{3});
    const Value lambda = eval("LAMBDA(x,x)");
    // Without this check an error from eval could satisfy the last expectation for the wrong
    // reason.
    ASSERT_TRUE(lambda.isLambda()) << show(lambda);
    EXPECT_EQ(FinancialFunctions::strictNumbers(*ctx, Operand::value(lambda)).error(), CellError::value);
}

// Blanks are skipped like texts here, and the rest is read row by row.
TEST_F(FinancialFrameTest, NumbersOfAnArray) {
    const DiduzCore::ArrayValue a = DiduzCore::ArrayValue::fromRows({{num(1), txt("a")}, {Value(), num(2)}});
    EXPECT_EQ(*FinancialFunctions::numbers(a), (std::vector<double>{1, 2}));
    EXPECT_TRUE(FinancialFunctions::numbers(DiduzCore::ArrayValue())->empty());
}

TEST_F(FinancialFrameTest, InterruptionStopsIterativeFunctions) {
    struct Budget : std::exception {};
    int polls = 0;
    ctx->interruption() = [&] {
        // The third poll throws, and the exception has to leave eval as a Budget rather than turn
        // into an error value.
        if (++polls > 2) throw Budget{};
    };
    // Guess -2 skips Newton and runs the full rate search, which polls many times.
    EXPECT_THROW(eval("IRR({-100,230,-132},-2)"), Budget);
}

}  // namespace
}  // namespace FunctionsLookup::Testing
