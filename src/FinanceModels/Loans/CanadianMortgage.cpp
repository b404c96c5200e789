/*
 * Turns the terms of a mortgage into a payment, a full schedule and the figures at the end of the
 * term. solve first finds the level monthly payment, then restates the loan at the chosen
 * frequency, where the accelerated ones replace the payment with a share of the monthly one. The
 * schedule then supplies the real number of payments, the interest total and the balance after the
 * term. Result::table lays these figures out as rows and adds the term rows when they are present.
 */
#include "FinanceModels/Loans/CanadianMortgage.hpp"

#include <cmath>

#include "FinanceModels/TVM/TVM.hpp"
#include "Statistics/Core/Report.hpp"

namespace FinanceModels {

using Platform::Decimal;

namespace {

// Indexed by the enum's numeric value, so the order must match CanadianPaymentFrequency. A new
// frequency also needs the loop bound in paymentFrequencyFromString raised.
constexpr const char* frequencyNames[] = {"monthly", "semiMonthly", "biWeekly", "weekly", "acceleratedBiWeekly",
                                          "acceleratedWeekly"};

// months · p / 12 to the nearest whole payment, halves away from zero.
std::int64_t payments(std::int64_t months, double p) {
    // 300 months at 26 payments a year gives 650; one month gives 2.17, which becomes 2.
    return static_cast<std::int64_t>(std::round(static_cast<double>(months) * p / 12));
}

}  // namespace

std::string_view toString(CanadianPaymentFrequency f) { return frequencyNames[static_cast<int>(f)]; }

std::optional<CanadianPaymentFrequency> paymentFrequencyFromString(std::string_view raw) {
    for (int k = 0; k < 6; ++k)
        if (raw == frequencyNames[k]) return static_cast<CanadianPaymentFrequency>(k);
    return std::nullopt;
}

double paymentsPerYear(CanadianPaymentFrequency f) {
    switch (f) {
    case CanadianPaymentFrequency::monthly: return 12;
    case CanadianPaymentFrequency::semiMonthly: return 24;
    case CanadianPaymentFrequency::biWeekly:
    // Accelerated frequencies pay as often as their plain forms; they differ in the amount, which
    // solve sets. Accelerated weekly falls to the default of 52.
    case CanadianPaymentFrequency::acceleratedBiWeekly: return 26;
    default: return 52;
    }
}

bool isAccelerated(CanadianPaymentFrequency f) {
    return f == CanadianPaymentFrequency::acceleratedBiWeekly || f == CanadianPaymentFrequency::acceleratedWeekly;
}

double CanadianMortgage::periodicRate(double p) const { return TVM::periodicRate(annualRate, compounding, p); }

CanadianMortgage::Result CanadianMortgage::solve() const {
    if (amortizationMonths < 1) throw Statistics::StatError::invalidInput("amortization must be at least one month");
    if (termMonths && *termMonths < 0) throw Statistics::StatError::invalidInput("the term cannot be negative");
    const double p = paymentsPerYear(frequency);
    // The monthly loan is solved for every frequency, because the accelerated payments derive from
    // it and the result reports it for comparison.
    LoanTerms monthly;
    monthly.principal = principal;
    monthly.annualRate = annualRate;
    monthly.periods = amortizationMonths;
    monthly.paymentsPerYear = 12;
    monthly.compounding = compounding;
    monthly.type = {LoanType::Kind::fixedPayment, 0};
    monthly.rounding = rounding;
    Result r;
    r.frequency = frequency;
    r.monthlyPayment = Amortization::levelPayment(monthly);
    r.scheduledPayments = payments(amortizationMonths, p);
    LoanTerms terms = monthly;
    terms.periods = std::max<std::int64_t>(1, r.scheduledPayments);
    terms.paymentsPerYear = p;
    // A monthly payment of 2000 becomes 1000 every two weeks, or 26000 a year instead of 24000:
    // one extra monthly payment each year. A quarter paid weekly, 500 · 52, comes to the same.
    if (frequency == CanadianPaymentFrequency::acceleratedBiWeekly) terms.paymentOverride = rounding.round(r.monthlyPayment / 2);
    if (frequency == CanadianPaymentFrequency::acceleratedWeekly) terms.paymentOverride = rounding.round(r.monthlyPayment / 4);
    r.schedule = Amortization::schedule(terms);
    r.payment = terms.paymentOverride ? *terms.paymentOverride : Amortization::levelPayment(terms);
    if (termMonths) {
        // An accelerated loan may be paid off before the term ends, so the count is capped at the
        // rows that exist, and the last row then gives the balance.
        const auto k = std::min<std::size_t>(static_cast<std::size_t>(payments(*termMonths, p)), r.schedule.rows.size());
        // A term of zero months covers no payment. Without this branch, the index k − 1 below
        // would wrap around.
        if (k == 0) {
            r.balanceAtTermEnd = rounding.round(principal);
            r.interestPaidDuringTerm = Decimal(0);
            r.principalPaidDuringTerm = Decimal(0);
        } else {
            Decimal interest, repaid;
            for (std::size_t i = 0; i < k; ++i) {
                interest += r.schedule.rows[i].interest;
                // Extra payments also reduce the debt, so they count as principal repaid.
                repaid += r.schedule.rows[i].principal + r.schedule.rows[i].extra;
            }
            r.balanceAtTermEnd = r.schedule.rows[k - 1].balance;
            r.interestPaidDuringTerm = interest;
            r.principalPaidDuringTerm = repaid;
        }
    }
    r.paymentsPerYear = p;
    r.periodicRate = periodicRate(p);
    r.effectiveAnnualRate = TVM::effectiveAnnualRate(annualRate, compounding);
    // The rows count the payments really made, which can be fewer than scheduledPayments: 572 rows
    // at 26 a year make 22 years.
    r.actualPayments = static_cast<std::int64_t>(r.schedule.rows.size());
    r.actualAmortizationYears = static_cast<double>(r.actualPayments) / p;
    r.totalInterest = r.schedule.totalInterest;
    return r;
}

Statistics::Table CanadianMortgage::Result::table() const {
    using namespace Statistics::Report;
    Statistics::Table t;
    t.push_back(row("Canadian mortgage", toString(frequency)));
    t.push_back({text("Payment"), Money::value(payment)});
    t.push_back({text("Equivalent monthly payment"), Money::value(monthlyPayment)});
    t.push_back(row("Payments per year", paymentsPerYear));
    t.push_back(row("Rate per payment", periodicRate));
    t.push_back(row("Effective annual rate", effectiveAnnualRate));
    t.push_back(row("Scheduled payments", scheduledPayments));
    t.push_back(row("Payments to pay off", actualPayments));
    t.push_back(row("Actual amortization (years)", actualAmortizationYears));
    t.push_back({text("Total interest"), Money::value(totalInterest)});
    // solve sets the three term figures together, or leaves all three empty when no term is given.
    if (balanceAtTermEnd && interestPaidDuringTerm && principalPaidDuringTerm) {
        t.push_back({text("Balance at end of term"), Money::value(*balanceAtTermEnd)});
        t.push_back({text("Interest paid during term"), Money::value(*interestPaidDuringTerm)});
        t.push_back({text("Principal paid during term"), Money::value(*principalPaidDuringTerm)});
    }
    return t;
}

}  // namespace FinanceModels
