#pragma once

// GARCH(1,1) with Gaussian innovations, zero or constant mean, fitted by maximum likelihood (bounded
// Nelder–Mead from six starts on variance-targeted parameters) or evaluated at given parameters; variance
// forecasts, persistence, half-life and a report table. Estimation polls the context's token at every
// likelihood evaluation.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Dispatch/Cancellation.hpp"
#include "Statistics/Core/StatError.hpp"

namespace Statistics::GARCH {

enum class MeanModel : std::uint8_t { zero, constant };
std::string_view toString(MeanModel m);
std::optional<MeanModel> meanModelFromString(std::string_view raw);

struct Parameters {
    double mu = 0, omega = 0, alpha = 0, beta = 0;
    bool operator==(const Parameters&) const = default;
};

}  // namespace Statistics::GARCH

namespace Statistics {

struct GARCHFit : TableReport {
    GARCH::MeanModel meanModel = GARCH::MeanModel::zero;
    GARCH::Parameters parameters;
    double logLikelihood = 0, aic = 0, bic = 0;
    std::int64_t n = 0;
    double backcast = 0;
    std::vector<double> conditionalVariance, residuals, standardizedResiduals;
    bool estimated = false;
    bool converged = true;

    double persistence() const { return parameters.alpha + parameters.beta; }
    std::optional<double> unconditionalVariance() const;
    std::optional<double> halfLife() const;
    std::vector<double> conditionalVolatility() const;
    // Empty for h ≤ 0; throws invalidInput "horizon must be at most 10000" above the cap.
    std::vector<double> forecastVariance(std::int64_t h) const;
    Table table() const override;
    bool operator==(const GARCHFit&) const = default;
};

void to_json(nlohmann::ordered_json& j, const GARCHFit& f);
void from_json(const nlohmann::ordered_json& j, GARCHFit& f);

}  // namespace Statistics

namespace Statistics::GARCH {

double backcast(std::span<const double> returns, MeanModel mean);
double logLikelihood(std::span<const double> returns, const Parameters& p, MeanModel mean);
// Throws invalidInput "returns contain non-finite values", "returns are constant", "GARCH needs ω > 0, α ≥
// 0, β ≥ 0", "conditional variance became non-positive"; insufficientData "GARCH(1,1) needs at least 20
// observations"; notConverged "GARCH likelihood could not be maximised"; Platform::Cancelled.
GARCHFit fit(std::span<const double> returns, MeanModel mean, const std::optional<Parameters>& fixed,
             const Platform::TaskContext& context = {});

}  // namespace Statistics::GARCH
