#pragma once

// The augmented Dickey–Fuller unit-root test: the t statistic of the lagged level in a regression of the
// first difference on it, on lagged differences and on optional deterministic terms, with the lag fixed or
// chosen by AIC or BIC, MacKinnon's approximate p-value and small-sample critical values.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Dispatch/Cancellation.hpp"
#include "Statistics/Core/StatError.hpp"

namespace Statistics::UnitRootTest {

enum class Regression : std::uint8_t { none, constant, constantTrend };
std::string_view toString(Regression r);  // "n", "c", "ct"
std::optional<Regression> regressionFromString(std::string_view raw);

struct LagSelection {
    enum class Kind : std::uint8_t { fixed, aic, bic };
    Kind kind = Kind::aic;
    std::optional<std::int64_t> lags;  // the lag for fixed, the maximum for aic and bic
    static LagSelection fixed(std::int64_t k) { return {Kind::fixed, k}; }
    static LagSelection aic(std::optional<std::int64_t> max = {}) { return {Kind::aic, max}; }
    static LagSelection bic(std::optional<std::int64_t> max = {}) { return {Kind::bic, max}; }
    bool operator==(const LagSelection&) const = default;
};

}  // namespace Statistics::UnitRootTest

namespace Statistics {

struct ADFResult : TableReport {
    double statistic = 0, pValue = 0;
    std::int64_t usedLag = 0, nobs = 0;
    double critical1 = 0, critical5 = 0, critical10 = 0;
    std::string regression;
    std::optional<double> informationCriterion;
    std::string assumptions;

    Table table() const override;
    bool operator==(const ADFResult&) const = default;
};

void to_json(nlohmann::ordered_json& j, const ADFResult& r);
void from_json(const nlohmann::ordered_json& j, ADFResult& r);

}  // namespace Statistics

namespace Statistics::UnitRootTest {

// The lag search polls the context's token between the regressions of its lags (Platform::Cancelled).
ADFResult augmentedDickeyFuller(std::span<const double> y, Regression regression, const LagSelection& lags,
                                const Platform::TaskContext& context = {});
std::array<double, 3> criticalValues(Regression regression, std::optional<std::int64_t> nobs);
double mackinnonP(double tau, Regression regression);

}  // namespace Statistics::UnitRootTest
