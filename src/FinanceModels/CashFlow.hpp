#pragma once

// Measures of a stream of cash flows: NPV (and the spreadsheet's one-period-shifted form), IRR found by a
// full search for every root in a range (a fixed grid of at most 4,097 rates, every bracket refined,
// touching roots found by minimising |NPV|; the guess only chooses among roots), MIRR, and the dated XNPV
// and XIRR. Element t of a periodic stream is the flow at the end of period t, element 0 at time 0.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "FinanceModels/Money.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Statistics/Core/StatError.hpp"

namespace FinanceModels {

struct IRRResult : Statistics::TableReport {
    std::optional<double> irr;
    std::vector<double> allRoots;  // ascending
    std::int64_t signChanges = 0;
    bool converged = false;
    double residual = 0;
    std::int64_t functionEvaluations = 0;
    double searchLower = -0.99;
    double searchUpper = 10;
    std::string message;

    bool hasMultipleRoots() const { return allRoots.size() > 1; }
    Statistics::Table table() const override;
    bool operator==(const IRRResult&) const = default;
};

void to_json(nlohmann::ordered_json& j, const IRRResult& r);
void from_json(const nlohmann::ordered_json& j, IRRResult& r);

}  // namespace FinanceModels

namespace FinanceModels::CashFlowAnalysis {

// NaN for a rate not above −1; 0 for no flows.
double npv(double rate, std::span<const double> cashFlows);
double excelNPV(double rate, std::span<const double> values);
// Throws insufficientData "IRR needs at least two cash flows", invalidInput "cash flows must be finite",
// "search range must satisfy −1 < lower < upper". The root search polls the context (Platform::Cancelled).
IRRResult irr(std::span<const double> cashFlows, double guess = 0.1, double lower = -0.99, double upper = 10,
              const Platform::TaskContext& context = {});
// Throws insufficientData "MIRR needs at least two cash flows", invalidInput "MIRR needs at least one
// negative and one positive cash flow".
double mirr(std::span<const double> cashFlows, double financeRate, double reinvestRate);
// Throws invalidInput "one date per cash flow is required", "rate must be greater than −100 %".
double xnpv(double rate, std::span<const double> cashFlows, std::span<const CalendarDate> dates);
// Throws invalidInput "XIRR needs at least two dated cash flows" and the checks of irr.
IRRResult xirr(std::span<const double> cashFlows, std::span<const CalendarDate> dates, double guess = 0.1,
               double lower = -0.99, double upper = 10, const Platform::TaskContext& context = {});
std::int64_t signChanges(std::span<const double> cashFlows);

}  // namespace FinanceModels::CashFlowAnalysis
