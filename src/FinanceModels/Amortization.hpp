#pragma once

// Loans and their amortization schedules: level payments, level payments with a balloon, fixed principal
// parts and interest only, with one-off and recurring extra payments and an optional imposed payment. Every
// amount in a row is a decimal rounded by the loan's rule; only the periodic rate and the level-payment
// formula run in doubles. At most 12,000 periods.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "FinanceModels/Compounding.hpp"
#include "FinanceModels/Money.hpp"
#include "Platform/Decimal.hpp"
#include "Statistics/Core/StatError.hpp"

namespace FinanceModels {

struct LoanType {
    enum class Kind : std::uint8_t { fixedPayment, fixedPrincipal, interestOnly, balloon };
    Kind kind = Kind::fixedPayment;
    Platform::Decimal balloon;
    bool operator==(const LoanType&) const = default;
};

struct LoanTerms {
    Platform::Decimal principal;
    double annualRate = 0;
    std::int64_t periods = 1;
    double paymentsPerYear = 12;
    std::optional<Compounding> compounding;
    LoanType type;
    std::map<std::int64_t, Platform::Decimal> extraPayments;
    Platform::Decimal recurringExtraPayment;
    std::optional<Platform::Decimal> paymentOverride;
    MoneyRounding rounding = MoneyRounding::cents();

    double periodicRate() const;
    bool operator==(const LoanTerms&) const = default;
};

struct AmortizationRow {
    std::int64_t period = 0;
    Platform::Decimal payment, interest, principal, extra, balance;
    bool operator==(const AmortizationRow&) const = default;
};

struct AmortizationSchedule : Statistics::TableReport {
    std::vector<AmortizationRow> rows;
    Platform::Decimal scheduledPayment;
    double periodicRate = 0;
    Platform::Decimal totalPaid, totalInterest, totalPrincipal, totalExtra, balloonPayment, finalPaymentAdjustment;

    Statistics::Table table() const override;
    bool operator==(const AmortizationSchedule&) const = default;
};

void to_json(nlohmann::ordered_json& j, const LoanType& t);
void from_json(const nlohmann::ordered_json& j, LoanType& t);
void to_json(nlohmann::ordered_json& j, const LoanTerms& t);
void from_json(const nlohmann::ordered_json& j, LoanTerms& t);
void to_json(nlohmann::ordered_json& j, const AmortizationSchedule& s);

}  // namespace FinanceModels

namespace FinanceModels::Amortization {

inline constexpr std::int64_t maxPeriods = 12000;

// Throws the validation errors ("principal must be positive", "the loan needs at least one payment", "a loan
// has at most 12000 payments", "payments per year must be positive", "the interest rate must be zero or
// positive", "the balloon must be between 0 and the principal", "extra payments cannot be negative").
Platform::Decimal levelPayment(const LoanTerms& terms);
// Also "the payment must be positive" and "the payment does not cover the interest of period k…".
AmortizationSchedule schedule(const LoanTerms& terms);

}  // namespace FinanceModels::Amortization
