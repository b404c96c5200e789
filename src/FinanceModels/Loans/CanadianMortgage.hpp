#pragma once

// A fixed-rate mortgage by the Canadian convention: the quoted rate compounds on its own schedule
// (semi-annually by default) and converts to the rate per payment of the chosen frequency; accelerated
// frequencies pay half or a quarter of the equivalent monthly payment and so retire the loan early. The
// schedule comes from the amortization routines; the term figures report the balance and what was paid.

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "FinanceModels/Amortization.hpp"
#include "FinanceModels/Compounding.hpp"

namespace FinanceModels {

enum class CanadianPaymentFrequency : std::uint8_t { monthly, semiMonthly, biWeekly, weekly, acceleratedBiWeekly, acceleratedWeekly };
std::string_view toString(CanadianPaymentFrequency f);
std::optional<CanadianPaymentFrequency> paymentFrequencyFromString(std::string_view raw);
double paymentsPerYear(CanadianPaymentFrequency f);
bool isAccelerated(CanadianPaymentFrequency f);

struct CanadianMortgage {
    struct Result : Statistics::TableReport {
        CanadianPaymentFrequency frequency = CanadianPaymentFrequency::monthly;
        Platform::Decimal payment, monthlyPayment;
        double paymentsPerYear = 12, periodicRate = 0, effectiveAnnualRate = 0;
        std::int64_t scheduledPayments = 0, actualPayments = 0;
        double actualAmortizationYears = 0;
        Platform::Decimal totalInterest;
        std::optional<Platform::Decimal> balanceAtTermEnd, interestPaidDuringTerm, principalPaidDuringTerm;
        AmortizationSchedule schedule;
        Statistics::Table table() const override;
        bool operator==(const Result&) const = default;
    };

    Platform::Decimal principal;
    double annualRate = 0;
    std::int64_t amortizationMonths = 300;
    std::optional<std::int64_t> termMonths;
    CanadianPaymentFrequency frequency = CanadianPaymentFrequency::monthly;
    MoneyRounding rounding = MoneyRounding::cents();
    Compounding compounding = Compounding::times(2);

    double periodicRate(double paymentsPerYear) const;
    // Throws invalidInput "amortization must be at least one month", "the term cannot be negative", and the
    // errors of the amortization routines.
    Result solve() const;
    bool operator==(const CanadianMortgage&) const = default;
};

}  // namespace FinanceModels
