// Loan schedules of the four repayment types on one loan (1000 at 12 % over 12 months, cents half-up),
// worked out period by period in exact decimals (half-up at 0.01) from the same rules;
// extra payments, overrides, rates, refusals and the record forms.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "FinanceModels/Amortization.hpp"
#include "Platform/Json.hpp"

using namespace FinanceModels;
using Platform::Decimal;

namespace {
// Amounts come from text so that cents are exact, which a double literal such as 88.85 is not. The
// result is dereferenced unchecked, so the text must be a valid number.
Decimal dec(const char* s) { return *Decimal::fromString(s); }
// The shared starting loan: 12% a year in 12 payments is 1% per period, so the first interest is
// 10.00. The balloon amount matters only to the balloon type.
LoanTerms loan(LoanType::Kind kind, const char* balloon = "0") {
    LoanTerms t;
    t.principal = 1000;
    t.annualRate = 0.12;
    t.periods = 12;
    t.paymentsPerYear = 12;
    t.type = {kind, dec(balloon)};
    return t;
}
// Returns the refusal's text, or a marker that matches no expected message when nothing is thrown.
// Other exception types pass through and fail the test.
std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Statistics::StatError& e) {
        return e.message();
    }
    return "(no error)";
}
}  // namespace

TEST(Amortization, FourRepaymentTypes) {
    // The annuity payment is 88.8488, rounded to 88.85. Rounding leaves 87.96 before the last
    // period; with interest of 0.88 the last payment is 88.84, and the adjustment is the
    // difference of -0.01. The total agrees: 11 × 88.85 + 88.84 = 1066.19.
    const auto level = Amortization::schedule(loan(LoanType::Kind::fixedPayment));
    EXPECT_EQ(level.scheduledPayment, dec("88.85"));
    EXPECT_EQ(level.rows[0], (AmortizationRow{1, dec("88.85"), dec("10.00"), dec("78.85"), 0, dec("921.15")}));
    EXPECT_EQ(level.rows[11], (AmortizationRow{12, dec("88.84"), dec("0.88"), dec("87.96"), 0, 0}));
    EXPECT_EQ(level.totalInterest, dec("66.19"));
    EXPECT_EQ(level.totalPaid, dec("1066.19"));
    EXPECT_EQ(level.finalPaymentAdjustment, dec("-0.01"));

    // The principal share is 1000/12, rounded to 83.33. Eleven of them repay 916.63, so the last
    // one is 83.37, and the 0.04 above the usual share is the adjustment. The scheduled payment is
    // the first one, 83.33 + 10.00.
    const auto fixed = Amortization::schedule(loan(LoanType::Kind::fixedPrincipal));
    EXPECT_EQ(fixed.scheduledPayment, dec("93.33"));
    EXPECT_EQ(fixed.rows[11].principal, dec("83.37"));
    EXPECT_EQ(fixed.rows[11].payment, dec("84.20"));
    EXPECT_EQ(fixed.finalPaymentAdjustment, dec("0.04"));
    EXPECT_EQ(fixed.totalInterest, dec("65.00"));

    // The whole principal falls due with the last interest, giving 1010.00. That is part of the
    // plan, so it does not count as an adjustment.
    const auto io = Amortization::schedule(loan(LoanType::Kind::interestOnly));
    EXPECT_EQ(io.scheduledPayment, dec("10.00"));
    EXPECT_EQ(io.rows[5].principal, 0);
    EXPECT_EQ(io.rows[11].payment, dec("1010.00"));
    EXPECT_EQ(io.totalInterest, dec("120.00"));
    EXPECT_EQ(io.finalPaymentAdjustment, 0);

    // The last payment is 544.06 + 5.44 = 549.50, which is 49.42 plus a balloon of 500.08. The
    // 0.08 of accumulated rounding goes into the balloon, which is why the adjustment stays 0.
    const auto balloon = Amortization::schedule(loan(LoanType::Kind::balloon, "500"));
    EXPECT_EQ(balloon.scheduledPayment, dec("49.42"));
    EXPECT_EQ(balloon.rows[11].interest, dec("5.44"));
    EXPECT_EQ(balloon.rows[11].principal, dec("544.06"));
    EXPECT_EQ(balloon.balloonPayment, dec("500.08"));
    EXPECT_EQ(balloon.finalPaymentAdjustment, 0);

    const auto t = level.table();
    // The 14 rows are the twelve payments, the closing Total row and one more.
    EXPECT_EQ(t.size(), 14u);
    EXPECT_EQ(t.back()[0], DiduzCore::Value::text("Total"));
    EXPECT_EQ(t.back()[5], DiduzCore::Value::blank());
}

TEST(Amortization, ExtrasOverridesRatesAndRefusals) {
    LoanTerms extra = loan(LoanType::Kind::fixedPayment);
    // Keyed by period number, counted from 1, so the extra shows up in rows[2]. Its balance is
    // 841.51 - 80.43 - 200.00 = 561.08, and the payment column stays at 88.85 without the extra.
    extra.extraPayments[3] = 200;
    const auto s = Amortization::schedule(extra);
    EXPECT_EQ(s.rows[2], (AmortizationRow{3, dec("88.85"), dec("8.42"), dec("80.43"), dec("200.00"), dec("561.08")}));
    // The extra shortens the loan from 12 to 10 payments instead of lowering them. The last one
    // pays only what is left, 49.48, hence the adjustment 49.48 - 88.85 = -39.37. The principal
    // total includes the extra 200.
    EXPECT_EQ(s.rows.size(), 10u);
    EXPECT_EQ(s.rows.back().payment, dec("49.48"));
    EXPECT_EQ(s.totalExtra, dec("200.00"));
    EXPECT_EQ(s.totalPrincipal, dec("1000.00"));
    EXPECT_EQ(s.finalPaymentAdjustment, dec("-39.37"));

    // At a zero rate the annuity formula becomes 0/0, so this case needs equal shares instead:
    // 1000/4 = 250.
    LoanTerms zero = loan(LoanType::Kind::fixedPayment);
    zero.annualRate = 0;
    zero.periods = 4;
    for (const auto& r : Amortization::schedule(zero).rows) EXPECT_EQ(r.payment, dec("250.00"));

    LoanTerms small = loan(LoanType::Kind::fixedPayment);
    // A payment of 5 is below the first interest of 10. The refusal is worded differently for a
    // level loan and for a balloon loan, so both are checked.
    small.paymentOverride = 5;
    EXPECT_EQ(messageOf([&] { Amortization::schedule(small); }),
              "the payment does not cover the interest of period 1: the loan would never be repaid");
    small.type = {LoanType::Kind::balloon, 100};
    EXPECT_EQ(messageOf([&] { Amortization::schedule(small); }), "the payment does not cover the interest of period 1");

    LoanTerms r = loan(LoanType::Kind::fixedPayment);
    r.annualRate = 0.06;
    // Without a compounding setting the rate is simply 0.06/12. Twice-yearly compounding gives
    // 1.03^(1/6) - 1 and continuous compounding gives e^0.005 - 1.
    EXPECT_DOUBLE_EQ(r.periodicRate(), 0.005);
    r.compounding = Compounding{Compounding::Kind::perYear, 2};
    EXPECT_NEAR(r.periodicRate(), 0.0049386, 1e-7);
    r.compounding = Compounding{Compounding::Kind::continuous, 0};
    EXPECT_NEAR(r.periodicRate(), 0.0050125, 1e-7);

    LoanTerms house = loan(LoanType::Kind::fixedPayment);
    house.principal = 200000;
    house.annualRate = 0.06;
    house.periods = 360;
    EXPECT_EQ(Amortization::levelPayment(house), dec("1199.10"));

    struct Case {
        std::function<void(LoanTerms&)> change;
        const char* message;
    };
    // Each case spoils one field of a valid loan, so the message can come only from that field.
    // 12001 payments and a balloon of 1001 lie just past their limits, and NAN is there because it
    // makes every ordered comparison false.
    const Case cases[] = {
        {[](LoanTerms& t) { t.principal = 0; }, "principal must be positive"},
        {[](LoanTerms& t) { t.periods = 0; }, "the loan needs at least one payment"},
        {[](LoanTerms& t) { t.periods = 12001; }, "a loan has at most 12000 payments"},
        {[](LoanTerms& t) { t.paymentsPerYear = NAN; }, "payments per year must be positive"},
        {[](LoanTerms& t) { t.annualRate = -0.1; }, "the interest rate must be zero or positive"},
        {[](LoanTerms& t) { t.type = {LoanType::Kind::balloon, 1001}; }, "the balloon must be between 0 and the principal"},
        {[](LoanTerms& t) { t.recurringExtraPayment = -1; }, "extra payments cannot be negative"},
        {[](LoanTerms& t) { t.paymentOverride = 0; }, "the payment must be positive"},
    };
    for (const Case& c : cases) {
        LoanTerms t = loan(LoanType::Kind::fixedPayment);
        c.change(t);
        EXPECT_EQ(messageOf([&] { Amortization::schedule(t); }), c.message);
    }
    // A balloon equal to the principal is still allowed. The payment is then 10.00, exactly the
    // interest, so covering the interest without repaying anything is accepted here.
    LoanTerms full = loan(LoanType::Kind::balloon, "1000");
    EXPECT_NO_THROW(Amortization::schedule(full));

    nlohmann::ordered_json j = extra;
    EXPECT_EQ(j.get<LoanTerms>(), extra);
    // Two kinds in one object are ambiguous and must be refused, not resolved by picking the
    // first.
    EXPECT_THROW(nlohmann::ordered_json::parse(R"({"fixedPayment":{},"balloon":{"_0":5}})").get<LoanType>(),
                 Platform::JsonDecodeError);
    EXPECT_EQ(nlohmann::ordered_json::parse(R"({"balloon":{"_0":5000}})").get<LoanType>(), (LoanType{LoanType::Kind::balloon, 5000}));
}
