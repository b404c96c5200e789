#pragma once

// Tests of the assumptions behind a fitted linear model: heteroskedasticity (Breusch–Pagan, White), serial
// correlation (Durbin–Watson, Breusch–Godfrey, Ljung–Box / Box–Pierce), normality (Jarque–Bera) and
// functional form (Ramsey RESET). Tests on a result use its whitened design and residuals; RESET uses the
// stored design and refuses weighted fits. Failures of auxiliary fits pass through unchanged.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Statistics/Regression/LinearModelResult.hpp"

namespace Statistics {

struct RegressionDiagnostic : TableReport {
    std::string name;
    double statistic = 0;
    std::string distribution;  // "chi2(d)", "F(d1, d2)", or empty
    std::vector<double> df;
    std::optional<double> pValue;
    std::string tail;
    std::string nullHypothesis;
    std::string assumptions;
    std::optional<double> alternativeStatistic;
    std::optional<std::string> alternativeDistribution;
    std::optional<double> alternativePValue;

    Table table() const override;
    bool operator==(const RegressionDiagnostic&) const = default;
};

void to_json(nlohmann::ordered_json& j, const RegressionDiagnostic& d);
void from_json(const nlohmann::ordered_json& j, RegressionDiagnostic& d);

}  // namespace Statistics

namespace Statistics::RegressionDiagnostics {

struct Moments {
    double skewness;
    double kurtosis;  // not in excess form
};

RegressionDiagnostic breuschPagan(const LinearModelResult& r, bool studentized);
RegressionDiagnostic white(const LinearModelResult& r);
RegressionDiagnostic durbinWatson(const LinearModelResult& r);
double durbinWatson(std::span<const double> residuals);
RegressionDiagnostic breuschGodfrey(const LinearModelResult& r, std::int64_t lags);
RegressionDiagnostic ljungBox(std::span<const double> residuals, std::int64_t lags, std::int64_t modelDF, bool boxPierce);
RegressionDiagnostic jarqueBera(const LinearModelResult& r);
RegressionDiagnostic jarqueBera(std::span<const double> residuals);
Moments residualMoments(std::span<const double> residuals);
RegressionDiagnostic reset(const LinearModelResult& r, std::int64_t power);

}  // namespace Statistics::RegressionDiagnostics
