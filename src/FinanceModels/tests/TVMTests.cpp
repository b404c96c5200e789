// Time value of money: each variable solved from the other four on a 30-year monthly mortgage (whose level
// payment of 1199.10 is the standard annuity value), rate brackets, timing, compounding and the refusals.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

#include "FinanceModels/TVM/TVM.hpp"
#include "Platform/Json.hpp"

using namespace FinanceModels;

namespace {
std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Statistics::StatError& e) {
        return e.message();
    }
    return "(no error)";
}
// Signs follow the borrower: the loan is received and positive, the payments go out and are
// negative. At 0.06 / 12 = 0.005 a period the balance reaches zero after 360 payments. Compounding
// and timing keep their defaults.
TVMInputs mortgage() {
    TVMInputs in;
    in.periods = 360;
    in.annualRate = 0.06;
    in.presentValue = 200000;
    in.payment = -1199.1010503;
    in.futureValue = 0;
    in.paymentsPerYear = 12;
    return in;
}
}  // namespace

TEST(TVM, SolvesEachVariable) {
    // The inputs also hold a value for the variable being solved, so each call must recompute it
    // from the other four.
    const auto pmt = TVM::solve(mortgage(), TVMVariable::payment);
    EXPECT_NEAR(pmt.payment, -1199.1010503, 1e-6);
    const auto pv = TVM::solve(mortgage(), TVMVariable::presentValue);
    // The looser tolerance allows for the payment's rounding to seven decimals, which the annuity
    // factor of about 167 magnifies.
    EXPECT_NEAR(pv.presentValue, 200000, 1e-3);
    const auto n = TVM::solve(mortgage(), TVMVariable::periods);
    EXPECT_NEAR(n.periods, 360, 1e-5);
    const auto r = TVM::solve(mortgage(), TVMVariable::rate);
    EXPECT_NEAR(r.periodicRate, 0.005, 1e-12);
    EXPECT_NEAR(r.annualRate, 0.06, 1e-10);
    // The rate has no closed form here, so at least one iteration must be reported.
    EXPECT_GT(r.iterations, 0);
    auto fvIn = mortgage();
    fvIn.payment = -100;
    fvIn.presentValue = 0;
    fvIn.periods = 10;
    fvIn.timing = PaymentTiming::begin;
    // The ordinary annuity value gets one more factor of 1.005, because payments at the start of a
    // period earn interest for one period longer.
    EXPECT_NEAR(TVM::solve(fvIn, TVMVariable::futureValue).futureValue, 100 * (std::pow(1.005, 10) - 1) / 0.005 * 1.005, 1e-9);
    // A zero rate would divide by zero in the annuity formula and needs the plain sum: 100 + 10 ·
    // payment − 200 = 0 gives 10.
    const auto zero = TVM::solve({10.0, 0.0, 100.0, std::nullopt, -200.0, 12, std::nullopt, PaymentTiming::end}, TVMVariable::payment);
    EXPECT_DOUBLE_EQ(zero.payment, 10);
    EXPECT_EQ(zero.table().size(), 10u);
    EXPECT_EQ(zero.table()[0][1], DiduzCore::Value::text("solved for: payment"));

    // One period with no payment: −100 · (1 + r) + 200 = 0 gives r = 1, expected exactly.
    const auto exact = TVM::rate(1, 0, -100, 200, PaymentTiming::end, 0.1);
    EXPECT_EQ(exact, (TVM::RateSolution{1, 0, 0, true}));
    // With every flow zero any rate balances; the expected answer is a value just above −100 %.
    EXPECT_EQ(TVM::rate(5, 0, 0, 0, PaymentTiming::end, 0.1).rate, -0.999999);
    // Half-yearly compounding with monthly payments: each half-year earns 3 % and spans six
    // payments, hence the sixth root.
    EXPECT_NEAR(TVM::periodicRate(0.06, Compounding::times(2), 12), std::pow(1.03, 1.0 / 6) - 1, 1e-15);
    EXPECT_NEAR(TVM::effectiveAnnualRate(0.06, Compounding::times(2)), 0.0609, 1e-15);
    // Converting to the effective rate and back must return 0.07, which checks the continuous
    // formulas as inverses.
    EXPECT_NEAR(TVM::nominalRateFromEffective(TVM::effectiveAnnualRate(0.07, Compounding::continuously()),
                                              Compounding::continuously()),
                0.07, 1e-15);
}

TEST(TVM, Refusals) {
    struct Case {
        std::function<void(TVMInputs&)> change;
        TVMVariable variable;
        const char* message;
    };
    // Each entry breaks one condition of a valid mortgage. NaN counts as a missing value. A yearly
    // rate of −13 is about −1.083 a month, below −100 %. With −200000 and a payment of 100,
    // interest of 1000 a period outgrows the payment, so no term works. In the last case every
    // flow is an inflow, so no rate can balance them.
    const Case cases[] = {
        {[](TVMInputs& in) { in.paymentsPerYear = 0; }, TVMVariable::payment, "payments per year must be positive"},
        {[](TVMInputs& in) { in.compounding = Compounding::times(0); }, TVMVariable::payment,
         "compounding periods per year must be positive"},
        {[](TVMInputs& in) { in.presentValue = NAN; }, TVMVariable::payment, "PV is required to solve for payment"},
        {[](TVMInputs& in) { in.annualRate.reset(); }, TVMVariable::futureValue, "annual rate is required to solve for futureValue"},
        {[](TVMInputs& in) { in.annualRate = -13; }, TVMVariable::payment, "the rate per period must be greater than −100 %"},
        {[](TVMInputs& in) { in.periods = 0; }, TVMVariable::payment, "periods must be positive"},
        {[](TVMInputs& in) { in.annualRate = 0, in.payment = 0; }, TVMVariable::periods,
         "with a zero rate and no payment the number of periods is undefined"},
        {[](TVMInputs& in) { in.payment = 100, in.presentValue = -200000; }, TVMVariable::periods,
         "these cash flows never balance: no number of periods solves the equation"},
        {[](TVMInputs& in) { in.payment = 100, in.futureValue = 5; }, TVMVariable::rate,
         "no interest rate balances these cash flows (check the signs: at least one inflow and one outflow are needed)"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps one change from leaking into the next.
        TVMInputs in = mortgage();
        c.change(in);
        EXPECT_EQ(messageOf([&] { TVM::solve(in, c.variable); }), c.message);
    }
    // Zero periods are refused when solving for the payment, but the present value is still
    // defined: it is just the future value with its sign reversed.
    auto zeroN = mortgage();
    zeroN.periods = 0;
    EXPECT_NO_THROW(TVM::solve(zeroN, TVMVariable::presentValue));
    // Compounding must name exactly one kind, so neither no key nor two keys will decode.
    for (const char* bad : {"{}", R"({"perYear":{"_0":2},"continuous":{}})"})
        EXPECT_THROW(nlohmann::ordered_json::parse(bad).get<Compounding>(), Platform::JsonDecodeError);
    nlohmann::ordered_json j = Compounding::times(12);
    // The frequency is stored as a floating-point number, hence 12.0 in the text.
    EXPECT_EQ(j.dump(), R"({"perYear":{"_0":12.0}})");
    EXPECT_EQ(j.get<Compounding>(), Compounding::times(12));
}
