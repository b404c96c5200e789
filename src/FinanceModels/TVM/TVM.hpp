/*
 * Callers fill a TVMInputs, name the unknown and get a complete TVMSolution from solve. The
 * functions in the inner namespace are the steps beneath it and can be called alone; the equation
 * solvers there take a rate per period, which periodicRate derives from a nominal annual one.
 * Rates are fractions, so 0.06 means 6 %.
 */
#pragma once

// The five-variable time-value-of-money equation, PV·(1 + i)^N + PMT·(1 + i·t)·A(i, N) + FV = 0, solved for
// any one of periods, rate, present value, payment and future value under either payment timing and any
// compounding; conversions between nominal, periodic and effective rates; and the solution's report table.

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "FinanceModels/Compounding.hpp"
#include "Statistics/Core/StatError.hpp"

namespace FinanceModels {

// The switch in solve treats its default as futureValue and toString falls back to "payment", so a
// new enumerator needs a case in both.
enum class TVMVariable : std::uint8_t { periods, rate, presentValue, payment, futureValue };
std::string_view toString(TVMVariable v);

struct TVMInputs {
    // Empty means not given. solve demands the finite values its unknown depends on, and
    // annualRate is the nominal rate, not the effective one.
    std::optional<double> periods, annualRate, presentValue, payment, futureValue;
    double paymentsPerYear = 12;
    std::optional<Compounding> compounding;
    PaymentTiming timing = PaymentTiming::end;
    bool operator==(const TVMInputs&) const = default;
};

struct TVMSolution : Statistics::TableReport {
    TVMVariable solvedFor = TVMVariable::payment;
    double periods = 0, annualRate = 0, periodicRate = 0, effectiveAnnualRate = 0;
    double presentValue = 0, payment = 0, futureValue = 0, paymentsPerYear = 12;
    PaymentTiming timing = PaymentTiming::end;
    // Stays 0 unless the rate was solved for, as the other variables have closed formulas.
    std::int64_t iterations = 0;
    Statistics::Table table() const override;
    bool operator==(const TVMSolution&) const = default;
};

void to_json(nlohmann::ordered_json& j, const TVMSolution& s);

}  // namespace FinanceModels

namespace FinanceModels::TVM {

// Result of the rate search. The rate is per period, and converged must be checked before using
// it; solve turns a false value into an error.
struct RateSolution {
    double rate = 0, residual = 0;
    std::int64_t iterations = 0;
    bool converged = false;
    bool operator==(const RateSolution&) const = default;
};

double periodicRate(double nominal, const Compounding& c, double paymentsPerYear);
double effectiveAnnualRate(double nominal, const Compounding& c);
double nominalRateFromPeriodic(double periodic, const Compounding& c, double paymentsPerYear);
double nominalRateFromEffective(double effective, const Compounding& c);
double payment(double rate, double periods, double presentValue, double futureValue, PaymentTiming timing);
double futureValue(double rate, double periods, double payment, double presentValue, PaymentTiming timing);
double presentValue(double rate, double periods, double payment, double futureValue, PaymentTiming timing);
double periods(double rate, double payment, double presentValue, double futureValue, PaymentTiming timing);
// The guess is also per period, so an annual figure must be converted first.
RateSolution rate(double periods, double payment, double presentValue, double futureValue, PaymentTiming timing,
                  double guess);
TVMSolution solve(const TVMInputs& inputs, TVMVariable variable);

}  // namespace FinanceModels::TVM
