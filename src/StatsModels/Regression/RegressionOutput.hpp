#pragma once

// The checking part of a linear regression report: seven specification and residual tests with a decision
// each, their null hypotheses, notes on tests that could not be computed, variance inflation factors and
// four residual charts. Reads only the fitted model; never fails (a failed test is reported in its row).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AnalysisKit/Model/Report.hpp"
#include "Statistics/Regression/LinearModelResult.hpp"

namespace StatsModels::RegressionOutput {

struct Diagnostics {
    AnalysisKit::ReportTable table;
    std::vector<std::string> nulls;  // one line per test except Durbin–Watson
    std::vector<std::string> notes;  // one line per test that could not be computed
};

// The estimates of one fitted model as the report's coefficient table shows them.
struct Estimates {
    std::vector<std::string> names;
    const std::vector<double>&coefficients, &standardErrors, &statistics, &pValues, &ciLower, &ciUpper;
    double confidenceLevel = 0.95;
    bool usesT = true;
};
// The level as the interval headers show it: whole percent, or one decimal when it is not whole.
std::string levelText(double confidenceLevel, std::string_view locale);
// Term, estimate, standard error, t or z, p-value and the interval, "const" shown as "Intercept".
AnalysisKit::ReportTable coefficientTable(const std::string& title, const Estimates& e, std::string_view locale);

// The lags the serial-correlation tests use: the request (1 when not positive) capped at n − k − 2 (1 below 2).
std::int64_t lagsUsed(const Statistics::LinearModelResult& model, std::int64_t requested);
Diagnostics diagnostics(const Statistics::LinearModelResult& model, std::int64_t lags, double alpha, std::string_view locale);
// Absent when the model has no variance inflation factor.
std::optional<AnalysisKit::ReportTable> vifTable(const Statistics::LinearModelResult& model);
std::vector<AnalysisKit::ChartBlock> residualCharts(const Statistics::LinearModelResult& model, std::string_view locale);

}  // namespace StatsModels::RegressionOutput
