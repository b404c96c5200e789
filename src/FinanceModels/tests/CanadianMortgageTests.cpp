// Canadian mortgages: semi-annual compounding converted per payment, accelerated frequencies, term figures
// and refusals, on a 400,000 mortgage at 5 % amortized over 25 years.

#include <gtest/gtest.h>

#include <cmath>

#include "FinanceModels/Loans/CanadianMortgage.hpp"

using namespace FinanceModels;
using F = CanadianPaymentFrequency;

namespace {
// Builds one mortgage and varies its frequency and optional term, so that differences between two
// solved results come from those inputs alone. Calling solve() turns the inputs into the payment,
// the periodic rate, the actual payoff length and, when a term is given, the split at its end.
// Money is compared as exact decimals, while rates are compared with a floating-point tolerance.
// Tests that need other inputs change the fields of the returned record before solving.
CanadianMortgage house(F f, std::optional<std::int64_t> term = {}) {
    CanadianMortgage m;
    m.principal = 400000;
    m.annualRate = 0.05;
    m.amortizationMonths = 300;
    m.termMonths = term;
    m.frequency = f;
    return m;
}
}  // namespace

TEST(CanadianMortgage, FrequenciesAndTerms) {
    const auto monthly = house(F::monthly).solve();
    EXPECT_EQ(monthly.payment, monthly.monthlyPayment);
    EXPECT_EQ(monthly.scheduledPayments, 300);
    // Half the annual rate is earned per half-year, which holds six monthly payments, hence the
    // sixth root of 1.025.
    EXPECT_NEAR(monthly.periodicRate, std::pow(1.025, 1.0 / 6) - 1, 1e-15);
    EXPECT_NEAR(monthly.effectiveAnnualRate, 1.025 * 1.025 - 1, 1e-15);
    EXPECT_EQ(monthly.table().size(), 10u);
    // The standard Canadian figure: 2326.42 a month for 400,000 at 5 % over 25 years.
    EXPECT_EQ(monthly.monthlyPayment.string(), "2326.42");

    const auto fast = house(F::acceleratedBiWeekly).solve();
    EXPECT_EQ(fast.scheduledPayments, 650);
    // The accelerated payment is half the monthly one, rounded to cents. Twenty-six of these a
    // year amount to thirteen monthly payments, so the loan ends before its 650 scheduled
    // payments.
    EXPECT_EQ(fast.payment, MoneyRounding::cents().round(monthly.monthlyPayment / 2));
    EXPECT_LT(fast.actualPayments, 650);
    EXPECT_LT(fast.actualAmortizationYears, 25);
    const auto plain = house(F::biWeekly).solve();
    EXPECT_LT(plain.payment, fast.payment);
    // The payment frequency changes the periodic rate but must leave the effective annual rate
    // alone.
    EXPECT_EQ(plain.effectiveAnnualRate, monthly.effectiveAnnualRate);

    const auto five = house(F::monthly, 60).solve();
    ASSERT_TRUE(five.balanceAtTermEnd);
    EXPECT_EQ(five.table().size(), 13u);
    // Exact decimal equality holds only if principal paid and remaining balance account for each
    // cent of the loan.
    EXPECT_EQ(*five.principalPaidDuringTerm + *five.balanceAtTermEnd, Platform::Decimal(400000));
    // A term of zero months is a given term, not an absent one: the balance is present and still
    // the whole principal.
    const auto none = house(F::monthly, 0).solve();
    EXPECT_EQ(*none.balanceAtTermEnd, Platform::Decimal(400000));
    EXPECT_EQ(*none.interestPaidDuringTerm, Platform::Decimal(0));
    // A term longer than the amortization covers the whole loan, so its interest equals the total.
    const auto whole = house(F::monthly, 1000).solve();
    EXPECT_EQ(*whole.interestPaidDuringTerm, whole.totalInterest);

    CanadianMortgage free = house(F::monthly);
    // At a zero rate the annuity formula would divide zero by zero; the expected payment is simply
    // 400000 / 300.
    free.annualRate = 0;
    EXPECT_EQ(free.solve().payment.string(), "1333.33");

    CanadianMortgage bad = house(F::monthly);
    bad.amortizationMonths = 0;
    EXPECT_THROW(bad.solve(), Statistics::StatError);
    // A quarter of a one-cent monthly payment rounds to 0.00, which could never repay the loan.
    CanadianMortgage tiny = house(F::acceleratedWeekly);
    tiny.principal = Platform::Decimal::fromString("0.01").value();
    tiny.amortizationMonths = 1;
    try {
        tiny.solve();
        ADD_FAILURE();
    } catch (const Statistics::StatError& e) {
        EXPECT_EQ(e.message(), "the payment must be positive");
    }
}
