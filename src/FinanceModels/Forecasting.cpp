/*
 * Fits a least-squares line to a series and projects it forward, and computes growth rates,
 * repeated-season forecasts and drift forecasts. linearTrend rescales extreme data by a power of
 * two, leaves the fit to linearTrendNearOne and scales the figures back. The resulting LinearTrend
 * forecasts from its stored figures alone, without the data. The Holt–Winters functions check the
 * season length and pass the fitting to the exponential smoothing routines. The functions that
 * take a series throw StatError when it is too short, except cagr, which returns an empty
 * optional.
 */
#include "FinanceModels/Forecasting.hpp"

#include <array>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"
#include "Statistics/Core/JsonNumber.hpp"
#include "Statistics/Core/Report.hpp"
#include "Statistics/Core/Scaling.hpp"
#include "Statistics/Descriptive/Basic.hpp"
#include "Statistics/Distributions/ContinuousDistribution.hpp"

namespace FinanceModels {

using Statistics::StatError;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Only the upper end is checked. A horizon of zero or less passes, and loops that count from 1
// then yield an empty result.
void checkHorizon(std::int64_t h) {
    if (h > Statistics::maxForecastHorizon) throw StatError::invalidInput("horizon must be at most 10000");
}

// The power of two that brings the trend's figures near 1 when they lie far from it (0 otherwise): a
// forecast a + b·t of values near the largest double is a double where b·t alone may overflow.
int shiftOf(const LinearTrend& r) {
    // One shift serves all three figures, so the scaled slope, intercept and error stay in the
    // same unit and can be added.
    const std::array<double, 3> figures{r.slope, r.intercept, r.standardError};
    return Statistics::Scaling::shift(Statistics::Scaling::exponent(figures));
}

}  // namespace

// Evaluates the scaled line at n + steps and scales the result back. With 10 observations,
// intercept 5 and slope 2, three steps ahead gives t = 13 and a forecast of 31.
double LinearTrend::forecast(std::int64_t steps) const {
    const int shift = shiftOf(*this);
    // In double: n + steps may leave the integer range.
    const double t = static_cast<double>(observations) + static_cast<double>(steps);
    return Statistics::Scaling::back(std::ldexp(slope, -shift) * t + std::ldexp(intercept, -shift), shift);
}

std::vector<double> LinearTrend::forecasts(std::int64_t horizon) const {
    // Checked before the loop, so an oversized request throws before any value is computed.
    checkHorizon(horizon);
    std::vector<double> out;
    for (std::int64_t k = 1; k <= horizon; ++k) out.push_back(forecast(k));
    return out;
}

std::pair<double, double> LinearTrend::predictionInterval(std::int64_t steps, double confidence) const {
    // Two values leave n − 2 = 0 degrees of freedom, and their standardError is NaN already.
    if (observations < 3) return {nan, nan};
    const double n = static_cast<double>(observations);
    // Two-sided: a confidence of 0.95 leaves 0.025 in each tail, so the quantile is taken at
    // 0.975.
    const double t = Statistics::StudentTDistribution(n - 2).quantile(1 - (1 - confidence) / 2);
    // The time indices are 1 … n, so their mean and sum of squares need no stored data: for n = 5
    // the mean is 3 and sxx is 5 · 24 / 12 = 10.
    const double x0 = n + static_cast<double>(steps), mean = (1 + n) / 2;
    // n(n² − 1)/12 in double: the integer product overflows from about two million observations.
    const double sxx = n * (n * n - 1) / 12;
    const int shift = shiftOf(*this);
    // Under the root, 1 stands for the scatter of a new value, 1/n for the uncertain level and the
    // squared distance for the uncertain slope, so the band widens with steps. For n = 5 and one
    // step it is 9/10 + 1/5 + 1 = 2.1.
    const double half =
        t * std::ldexp(standardError, -shift) * std::sqrt((x0 - mean) * (x0 - mean) / sxx + 1 / n + 1);
    const double f = std::ldexp(slope, -shift) * x0 + std::ldexp(intercept, -shift);
    return {Statistics::Scaling::back(f - half, shift), Statistics::Scaling::back(f + half, shift)};
}

Statistics::Table LinearTrend::table() const {
    using Statistics::Report::row;
    return {row("Slope (per period)", slope), row("Intercept", intercept), row("R²", rSquared),
            row("Residual standard error", standardError), row("Observations", observations)};
}

void to_json(nlohmann::ordered_json& j, const LinearTrend& t) {
    using Statistics::JsonNumber::encodeNumber;
    // rSquared and standardError can be NaN, which a plain JSON number cannot express, so the
    // doubles go through encodeNumber.
    j = nlohmann::ordered_json{
        {"slope", encodeNumber(t.slope)},       {"intercept", encodeNumber(t.intercept)},
        {"rSquared", encodeNumber(t.rSquared)}, {"standardError", encodeNumber(t.standardError)},
        {"observations", t.observations},       {"fitted", Statistics::JsonNumber::encodeNumbers(t.fitted)}};
}

void from_json(const nlohmann::ordered_json& j, LinearTrend& t) {
    using namespace Platform::Json;
    using Statistics::JsonNumber::decodeNumber;
    t.slope = decodeNumber(member(j, "slope"));
    t.intercept = decodeNumber(member(j, "intercept"));
    t.rSquared = decodeNumber(member(j, "rSquared"));
    t.standardError = decodeNumber(member(j, "standardError"));
    t.observations = getInteger(member(j, "observations"), 0);
    t.fitted = Statistics::JsonNumber::decodeNumbers(member(j, "fitted"));
    // Keeps observations and fitted in step. The fields are assigned as they are read, so t has
    // already been overwritten when this check fails.
    if (t.fitted.size() != static_cast<std::size_t>(t.observations)) fail("A trend holds one fitted value per observation.");
}

namespace Forecasting {

std::optional<double> cagr(const std::vector<double>& v) {
    // Written as !(x > 0) so that NaN is turned away along with zero and negative ends.
    if (v.size() < 2 || !(v.front() > 0) || !(v.back() > 0)) return std::nullopt;
    // Only the two ends count: 100, 110, 121 gives 1.21^(1/2) − 1 = 0.1.
    return std::pow(v.back() / v.front(), 1.0 / static_cast<double>(v.size() - 1)) - 1;
}

// Here the number of periods is given and may be fractional: 100 to 110 over half a period gives
// 1.1² − 1 = 0.21.
std::optional<double> cagr(double begin, double end, double periods) {
    if (!(begin > 0 && end > 0 && periods > 0)) return std::nullopt;
    return std::pow(end / begin, 1 / periods) - 1;
}

// The reverse of cagr: 100 at 0.1 for 2 periods gives 121.
double compoundGrowth(double from, double rate, double periods) { return from * std::pow(1 + rate, periods); }

namespace {
// Declared ahead because linearTrend calls it before its definition.
LinearTrend linearTrendNearOne(const std::vector<double>& y);
}  // namespace

// The trend is linear in the data: a series far from 1 is fitted scaled near it by a power of two, so that
// squares of 1e-308 deviations do not vanish nor those of 1e200 overflow, and its figures are scaled back.
LinearTrend linearTrend(const std::vector<double>& y) {
    if (y.size() < 2) throw StatError::insufficientData("a trend needs at least two observations");
    const int shift = Statistics::Scaling::shift(Statistics::Scaling::exponent(y));
    if (shift == 0) return linearTrendNearOne(y);
    LinearTrend r = linearTrendNearOne(Statistics::Scaling::scaled(y, shift));
    // Slope, intercept, fitted values and standard error carry the unit of the data and are scaled
    // back. rSquared is a ratio of squares and observations a count, so both stay as they are.
    r.slope = Statistics::Scaling::back(r.slope, shift);
    r.intercept = Statistics::Scaling::back(r.intercept, shift);
    for (double& v : r.fitted) v = Statistics::Scaling::back(v, shift);
    r.standardError = Statistics::Scaling::back(r.standardError, shift);
    return r;
}

namespace {

// Expects at least two values, which linearTrend has checked: the time indices then differ, so sxx
// is positive. For 2, 4, 6 the means are 2 and 4, sxx = 2, sxy = 4, slope 2 and intercept 0.
LinearTrend linearTrendNearOne(const std::vector<double>& y) {
    const std::size_t n = y.size();
    std::vector<double> t(n);
    for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<double>(i + 1);
    const double xm = Statistics::Descriptive::mean(t), ym = Statistics::Descriptive::mean(y);
    double sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < n; ++i) sxx += (t[i] - xm) * (t[i] - xm), sxy += (t[i] - xm) * (y[i] - ym);
    LinearTrend r;
    r.slope = sxy / sxx;
    r.intercept = ym - xm * r.slope;
    double sse = 0, sst = 0;
    for (std::size_t i = 0; i < n; ++i) {
        r.fitted.push_back(r.intercept + t[i] * r.slope);
        sse += (y[i] - r.fitted.back()) * (y[i] - r.fitted.back());
        sst += (y[i] - ym) * (y[i] - ym);
    }
    // A constant series has no variation to explain, and the ratio would be 0/0.
    r.rSquared = sst > 0 ? 1 - sse / sst : nan;
    // Two fitted parameters use up two degrees of freedom, so the divisor is n − 2.
    r.standardError = n > 2 ? std::sqrt(sse / static_cast<double>(n - 2)) : nan;
    r.observations = static_cast<std::int64_t>(n);
    return r;
}

}  // namespace

std::vector<double> seasonalNaive(const std::vector<double>& y, std::int64_t m, std::int64_t h) {
    // Testing m < 1 first also keeps the remainder by m below from dividing by zero.
    if (m < 1 || static_cast<std::int64_t>(y.size()) < m)
        throw StatError::insufficientData("seasonal naive needs at least one full season of data");
    if (h < 0) throw StatError::invalidInput("horizon cannot be negative");
    checkHorizon(h);
    std::vector<double> out;
    const std::size_t start = y.size() - static_cast<std::size_t>(m);
    // Cycles through the last m values. With six values and m = 4, start is 2, so the forecasts
    // are y[2], y[3], y[4], y[5] and then y[2] again.
    for (std::int64_t i = 1; i <= h; ++i) out.push_back(y[start + static_cast<std::size_t>((i - 1) % m)]);
    return out;
}

std::vector<double> drift(const std::vector<double>& y, std::int64_t h) {
    if (y.size() < 2) throw StatError::insufficientData("drift needs at least two observations");
    checkHorizon(h);
    std::vector<double> out;
    // The average step equals the slope between the first and last values: 10, 12, 16 gives 3, so
    // the forecasts are 19, 22 and so on.
    const double step = (y.back() - y.front()) / static_cast<double>(y.size() - 1);
    for (std::int64_t i = 1; i <= h; ++i) out.push_back(y.back() + static_cast<double>(i) * step);
    return out;
}

namespace {

void checkSeasons(const std::vector<double>& y, std::int64_t m) {
    if (m < 2) throw StatError::invalidInput("season length must be at least 2");
    // Halving the size instead of doubling m avoids overflow for a huge m. Nine values allow m = 4
    // but not m = 5.
    if (static_cast<std::int64_t>(y.size()) / 2 < m)
        throw StatError::insufficientData("Holt–Winters needs at least two full seasons");
}

}  // namespace

Statistics::ExponentialSmoothingFit holtWinters(const std::vector<double>& y, std::int64_t m, bool multiplicative,
                                                bool dampedTrend, const Platform::TaskContext& context) {
    using namespace Statistics::ExponentialSmoothing;
    checkSeasons(y, m);
    // The trend is additive whether or not it is damped; the two flags choose only the damping and
    // the form of the seasonal part.
    return fit(y, dampedTrend ? Trend::dampedAdditive : Trend::additive,
               multiplicative ? Seasonal::multiplicative : Seasonal::additive, m, std::nullopt, Initialization::heuristic(),
               context);
}

std::vector<double> holtWintersForecast(const std::vector<double>& y, std::int64_t m, std::int64_t h, bool multiplicative,
                                        const Platform::TaskContext& context) {
    // Checked before the fit, so an oversized horizon does not cost a full estimation.
    checkHorizon(h);
    return holtWinters(y, m, multiplicative, false, context).forecast(h);
}

}  // namespace Forecasting

}  // namespace FinanceModels
