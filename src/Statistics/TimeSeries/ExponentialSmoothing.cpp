/*
 * Fits exponential smoothing models with an optional trend, damped or not, and an optional
 * additive or multiplicative season, then forecasts from them. fit first brings the data near 1,
 * checks them and sets the starting states, and then either runs the given parameters or searches
 * for those with the least squared one-step error. One recursion serves both the search and the
 * final run, so the two cannot disagree. The resulting fit keeps its states, and its error
 * measures, information criteria, forecasts and intervals are computed from them on demand. JSON
 * reading checks that the stored lists agree in length, because forecasting takes the last states
 * from them.
 */
#include "Statistics/TimeSeries/ExponentialSmoothing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"
#include "Statistics/Core/JsonNumber.hpp"
#include "Statistics/Core/Report.hpp"
#include "Statistics/Core/Scaling.hpp"
#include "Statistics/Core/SpecialFunctions.hpp"
#include "Statistics/Descriptive/Basic.hpp"
#include "Statistics/Optimization/Minimizer.hpp"

namespace Statistics::ExponentialSmoothing {

// The names are also the JSON values read back by trendFromString, so changing one breaks stored
// fits.
std::string_view toString(Trend t) {
    return t == Trend::none ? "none" : t == Trend::additive ? "additive" : "dampedAdditive";
}
std::string_view toString(Seasonal s) {
    return s == Seasonal::none ? "none" : s == Seasonal::additive ? "additive" : "multiplicative";
}
// Compares against toString, so both directions share one set of names. A new enumerator must join
// this list to be readable; matching is exact, and unknown text gives nullopt.
std::optional<Trend> trendFromString(std::string_view raw) {
    for (Trend t : {Trend::none, Trend::additive, Trend::dampedAdditive})
        if (toString(t) == raw) return t;
    return std::nullopt;
}
std::optional<Seasonal> seasonalFromString(std::string_view raw) {
    for (Seasonal s : {Seasonal::none, Seasonal::additive, Seasonal::multiplicative})
        if (toString(s) == raw) return s;
    return std::nullopt;
}

namespace {

// A model's shape with its starting states. The recursion copies the states before changing them,
// so one Config can be run with any number of parameter sets. Without a season m is 1 and s0 is
// empty; with one, s0 holds m entries.
struct Config {
    Trend trend;
    Seasonal seasonal;
    std::int64_t m;
    double l0, b0;
    std::vector<double> s0;

    bool hasTrend() const { return trend != Trend::none; }
    bool hasSeason() const { return seasonal != Seasonal::none; }

    // Walks the series once, calling step for every observation with the forecast made before that
    // observation was seen and the states after it. For level 10, trend 2, alpha = beta = 0.5 and
    // y = 14 without a season, the forecast is 12, the new level 13 and the new trend 0.5·3 +
    // 0.5·2 = 2.5.
    template <class Step>
    void recurse(const std::vector<double>& y, const Parameters& p, Step&& step) const {
        const double a = p.alpha, beta = p.beta.value_or(0), gamma = p.gamma.value_or(0);
        // A phi supplied for an undamped model has no effect.
        const double phi = trend == Trend::dampedAdditive ? p.phi.value_or(1) : 1.0;
        double l = l0, b = hasTrend() ? b0 : 0;
        std::vector<double> s = s0;
        for (std::size_t t = 0; t < y.size(); ++t) {
            // Until it is overwritten below, s[j] is the state left by the same position one
            // season earlier.
            const std::size_t j = hasSeason() ? t % static_cast<std::size_t>(m) : 0;
            const double base = l + phi * b;
            double yhat = base, observed = y[t];
            // The forecast puts the season on, while the observation has it taken off, so that the
            // level is updated with a deseasonalised value.
            if (seasonal == Seasonal::additive) yhat = base + s[j], observed = y[t] - s[j];
            if (seasonal == Seasonal::multiplicative) yhat = base * s[j], observed = y[t] / s[j];
            const double l1 = a * observed + (1 - a) * base;
            double sj = 0;
            // The season is measured against base, the level expected before y[t], not the new
            // level l1. An error e thus moves the additive state by gamma·e, which
            // relativeForecastVariance counts on.
            if (seasonal == Seasonal::additive) sj = s[j] = gamma * (y[t] - base) + (1 - gamma) * s[j];
            if (seasonal == Seasonal::multiplicative) sj = s[j] = gamma * y[t] / base + (1 - gamma) * s[j];
            // Needs both the old and the new level, so l is replaced only at the end of the pass.
            const double b1 = hasTrend() ? beta * (l1 - l) + (1 - beta) * phi * b : 0.0;
            step(t, yhat, l1, b1, sj);
            l = l1, b = b1;
        }
    }

    // The search's objective: it stores no states, since it runs once per evaluation.
    double sse(const std::vector<double>& y, const Parameters& p) const {
        double s = 0;
        recurse(y, p, [&](std::size_t t, double yhat, double, double, double) { s += (y[t] - yhat) * (y[t] - yhat); });
        return s;
    }

    // Carries over only the parameters the model uses, so a beta given to a model without trend
    // does not appear in the result. The trend and seasonal lists likewise stay empty when unused.
    ExponentialSmoothingFit run(const std::vector<double>& y, const Parameters& p, bool optimized, bool converged) const {
        ExponentialSmoothingFit f;
        f.trend = trend;
        f.seasonal = seasonal;
        f.period = m;
        f.parameters.alpha = p.alpha;
        if (hasTrend()) f.parameters.beta = p.beta;
        if (hasSeason()) f.parameters.gamma = p.gamma;
        if (trend == Trend::dampedAdditive) f.parameters.phi = p.phi;
        f.initialLevel = l0;
        if (hasTrend()) f.initialTrend = b0;
        f.initialSeasonal = s0;
        recurse(y, p, [&](std::size_t, double yhat, double l, double b, double s) {
            f.fitted.push_back(yhat);
            f.level.push_back(l);
            if (hasTrend()) f.trendComponent.push_back(b);
            if (hasSeason()) f.seasonalComponent.push_back(s);
        });
        for (std::size_t t = 0; t < y.size(); ++t) {
            f.residuals.push_back(y[t] - f.fitted[t]);
            f.sse += f.residuals.back() * f.residuals.back();
        }
        f.n = static_cast<std::int64_t>(y.size());
        f.optimized = optimized;
        f.converged = converged;
        return f;
    }
};

// Refuses data the model cannot handle, then sets the starting states, either as given or from the
// first observations.
Config configure(const std::vector<double>& y, Trend trend, Seasonal seasonal, std::int64_t period,
                 const Initialization& init) {
    for (double v : y)
        if (!std::isfinite(v)) throw StatError::invalidInput("series contains non-finite values");
    const auto n = static_cast<std::int64_t>(y.size());
    const bool season = seasonal != Seasonal::none;
    if (season) {
        if (period < 2) throw StatError::invalidInput("a seasonal model needs period ≥ 2");
        // Dividing n avoids the overflow that doubling a huge period could cause. Period 4 needs 8
        // observations: with 7, 7 / 2 = 3 is too few.
        if (n / 2 < period) throw StatError::insufficientData("a seasonal model needs at least two full seasons");
        // The recursion divides by the level and by the seasonal factors, and strictly positive
        // data keep the heuristic starting values of both above zero.
        if (seasonal == Seasonal::multiplicative)
            for (double v : y)
                if (!(v > 0)) throw StatError::invalidInput("multiplicative seasonality needs strictly positive data");
    }
    const std::int64_t m = season ? period : 1;
    if (n < (trend == Trend::none ? 2 : 3)) throw StatError::insufficientData("too few observations");
    Config c{trend, seasonal, m, 0, 0, {}};
    if (init.kind == Initialization::Kind::known) {
        // recurse indexes s0 at every position from 0 to m - 1, so a list of another length cannot
        // be accepted.
        if (season && static_cast<std::int64_t>(init.seasonal.size()) != period)
            throw StatError::invalidInput("initial seasonal states must have `period` entries");
        c.l0 = init.level;
        c.b0 = trend == Trend::none ? 0 : init.trend;
        if (season) c.s0 = init.seasonal;
        return c;
    }
    // Without a season the line through the first two points supplies level and slope; without a
    // trend the first forecast equals y[0].
    if (!season) {
        c.l0 = y[0];
        c.b0 = trend == Trend::none ? 0 : y[1] - y[0];
        return c;
    }
    // With a season: the level is the mean of every m-th observation of the whole series from the first,
    // the trend the mean step per period between the first two seasons, and each seasonal state the first
    // season's observation against (additive) or over (multiplicative) that level.
    double sum = 0;
    std::int64_t count = 0;
    for (std::int64_t t = 0; t < n; t += m, ++count) sum += y[static_cast<std::size_t>(t)];
    // With m = 2 and y = {10, 20, 14, 26} the level is (10 + 14) / 2 = 12.
    c.l0 = sum / static_cast<double>(count);
    if (trend != Trend::none) {
        double b = 0;
        for (std::int64_t j = 0; j < m; ++j)
            b += (y[static_cast<std::size_t>(m + j)] - y[static_cast<std::size_t>(j)]) /
                 static_cast<double>(m);
        // The division in the loop turns each season-to-season change into a step per observation,
        // and this one averages over the m positions. For {10, 20, 14, 26} that is (4/2 + 6/2) / 2
        // = 2.5.
        c.b0 = b / static_cast<double>(m);
    }
    for (std::int64_t j = 0; j < m; ++j) {
        const double v = y[static_cast<std::size_t>(j)];
        // Continuing with level 12, the additive states are -2 and 8, and the multiplicative
        // factors about 0.83 and 1.67.
        c.s0.push_back(seasonal == Seasonal::additive ? v - c.l0 : v / c.l0);
    }
    return c;
}

// Only for caller-supplied parameters. A missing beta or gamma must be caught here because recurse
// would silently take it as 0. NaN fails every range test, and beta and gamma are range-checked
// even when the model does not use them.
void validate(const Parameters& p, const Config& c) {
    auto inUnit = [](double v) { return v >= 0 && v <= 1; };
    if (!inUnit(p.alpha)) throw StatError::invalidInput("alpha must be in [0, 1]");
    if (p.beta && !inUnit(*p.beta)) throw StatError::invalidInput("beta must be in [0, 1]");
    if (c.hasTrend() && !p.beta) throw StatError::invalidInput("beta is required for this model");
    if (p.gamma && !inUnit(*p.gamma)) throw StatError::invalidInput("gamma must be in [0, 1]");
    if (c.hasSeason() && !p.gamma) throw StatError::invalidInput("gamma is required for this model");
    if (c.trend == Trend::dampedAdditive && !(p.phi && *p.phi > 0 && *p.phi <= 1))
        throw StatError::invalidInput("phi must be in (0, 1] for a damped trend");
}

ExponentialSmoothingFit estimate(const std::vector<double>& y, const Config& c,
                                 const Platform::TaskContext& context) {
    enum Slot { alpha, beta, gamma, phi };
    // The search vector holds just the parameters this model has. Its order is set here, and
    // unpack, the bounds and the starting points all follow it.
    std::vector<Slot> free{alpha};
    if (c.hasTrend()) free.push_back(beta);
    if (c.hasSeason()) free.push_back(gamma);
    if (c.trend == Trend::dampedAdditive) free.push_back(phi);
    auto unpack = [&](std::span<const double> v) {
        Parameters p;
        for (std::size_t k = 0; k < free.size(); ++k) {
            switch (free[k]) {
            case alpha: p.alpha = v[k]; break;
            case beta: p.beta = v[k]; break;
            case gamma: p.gamma = v[k]; break;
            case phi: p.phi = v[k]; break;
            }
        }
        return p;
    };
    Minimizer::Bounds bounds;
    // Phi is searched in a narrower range than validate allows: at 1 the trend would not be damped
    // at all, and small values would kill it within a few steps.
    for (Slot s : free) bounds.push_back(s == phi ? std::pair{0.8, 0.995} : std::pair{0.0, 1.0});
    Minimizer::NelderMeadOptions o;
    o.xtol = 1e-9;
    // The tolerance grows with the spread of the data, since the objective is a sum of squares.
    // The floor of 1 keeps it above zero for a constant series.
    o.ftol = 1e-12 * std::max(Descriptive::sumSquaredDeviations(y), 1.0);
    o.maxIterations = 4000;
    o.maxEvaluations = 8000;
    auto objective = [&](std::span<const double> v) {
        // Checked at every evaluation, so a cancelled task leaves the search by exception without
        // waiting for a run to end.
        context.throwIfCancelled();
        const double s = c.sse(y, unpack(v));
        // NaN compares false with everything and would upset the ordering of the simplex; the
        // largest double simply makes such a point the worst.
        return std::isfinite(s) ? s : std::numeric_limits<double>::max();
    };
    // The squared error can have several local minima and Nelder–Mead finds only a nearby one, so
    // the search is repeated from five spread-out points.
    constexpr double starts[5][3] = {{0.3, 0.1, 0.1}, {0.8, 0.2, 0.05}, {0.1, 0.05, 0.3}, {0.5, 0.5, 0.5}, {0.95, 0.01, 0.6}};
    std::optional<MinimizeResult> best;
    for (int s = 0; s < 5; ++s) {
        context.report(s / 5.0, "Estimating smoothing parameters");
        std::vector<double> start;
        // Columns go by position in free, not by parameter: without a trend, gamma comes second
        // and takes the second column. Phi starts at 0.9 in every run.
        for (std::size_t k = 0; k < free.size(); ++k) start.push_back(free[k] == phi ? 0.9 : starts[s][std::min<std::size_t>(k, 2)]);
        MinimizeResult r = Minimizer::nelderMead(objective, start, bounds, o);
        // On a tie the earlier start wins. The converged flag reported in the end is that of the
        // winning run alone.
        if (!best || r.value < best->value) best = std::move(r);
    }
    context.report(1.0, "Estimating smoothing parameters");
    return c.run(y, unpack(best->x), true, best->converged);
}

// Follows the same rule as recurse, so forecasts damp the trend just as the fit did.
double phiOf(const ExponentialSmoothingFit& f) {
    return f.trend == Trend::dampedAdditive ? f.parameters.phi.value_or(1) : 1.0;
}

}  // namespace

namespace {

// Returns everything measured in the data's units to the original scale. The smoothing parameters
// have no units and are left alone.
void scaleStates(ExponentialSmoothingFit& f, int shift) {
    auto back = [shift](double& v) { v = Scaling::back(v, shift); };
    auto backAll = [&](std::vector<double>& v) { std::for_each(v.begin(), v.end(), back); };
    back(f.initialLevel);
    if (f.initialTrend) back(*f.initialTrend);
    backAll(f.level);
    backAll(f.trendComponent);
    // Multiplicative seasonal factors are ratios, the same at any scale.
    if (f.seasonal == Seasonal::additive) {
        backAll(f.initialSeasonal);
        backAll(f.seasonalComponent);
    }
    backAll(f.fitted);
    backAll(f.residuals);
    // A sum of squares carries the scale twice, hence the power of 2.
    f.sse = Scaling::back(f.sse, shift, 2);
}

}  // namespace

ExponentialSmoothingFit fit(const std::vector<double>& y, Trend trend, Seasonal seasonal, std::int64_t period,
                            const std::optional<Parameters>& parameters, const Initialization& initialization,
                            const Platform::TaskContext& context) {
    // The smoothing equations are linear in the data: a series far from 1 is fitted scaled near it by a power
    // of two, where its squared errors neither vanish (1e-308) nor overflow (1e200), and its states scaled
    // back; the parameters are the same at any scale.
    if (const int shift = Scaling::shift(Scaling::exponent(y)); shift != 0) {
        // Known starting states are in the data's units and must move with them, while
        // multiplicative factors are ratios and stay as given.
        Initialization near = initialization;
        near.level = std::ldexp(near.level, -shift);
        near.trend = std::ldexp(near.trend, -shift);
        if (seasonal == Seasonal::additive)
            for (double& v : near.seasonal) v = std::ldexp(v, -shift);
        ExponentialSmoothingFit f =
            fit(Scaling::scaled(y, shift), trend, seasonal, period, parameters, near, context);
        scaleStates(f, shift);
        return f;
    }
    const Config c = configure(y, trend, seasonal, period, initialization);
    if (!parameters) return estimate(y, c, context);
    validate(*parameters, c);
    // Nothing was searched, so the fit is marked as not optimized and as converged.
    return c.run(y, *parameters, false, true);
}

// Unset parameters are left out rather than written as null, and from_json reads a missing key as
// unset.
void to_json(nlohmann::ordered_json& j, const Parameters& p) {
    j = nlohmann::ordered_json{{"alpha", JsonNumber::encodeNumber(p.alpha)}};
    if (p.beta) j["beta"] = JsonNumber::encodeNumber(*p.beta);
    if (p.gamma) j["gamma"] = JsonNumber::encodeNumber(*p.gamma);
    if (p.phi) j["phi"] = JsonNumber::encodeNumber(*p.phi);
}

void from_json(const nlohmann::ordered_json& j, Parameters& p) {
    using namespace Platform::Json;
    auto opt = [&](const char* key) -> std::optional<double> {
        const auto* v = optionalMember(j, key);
        return v ? std::optional(JsonNumber::decodeNumber(*v)) : std::nullopt;
    };
    p.alpha = JsonNumber::decodeNumber(member(j, "alpha"));
    p.beta = opt("beta");
    p.gamma = opt("gamma");
    p.phi = opt("phi");
}

// Written as an object with a single key naming the kind: "heuristic" with an empty object, or
// "known" with the states.
void to_json(nlohmann::ordered_json& j, const Initialization& i) {
    if (i.kind == Initialization::Kind::heuristic) {
        j = nlohmann::ordered_json{{"heuristic", nlohmann::ordered_json::object()}};
        return;
    }
    j = nlohmann::ordered_json{{"known",
                                {{"level", JsonNumber::encodeNumber(i.level)},
                                 {"trend", JsonNumber::encodeNumber(i.trend)},
                                 {"seasonal", JsonNumber::encodeNumbers(i.seasonal)}}}};
}

void from_json(const nlohmann::ordered_json& j, Initialization& i) {
    using namespace Platform::Json;
    requireObject(j);
    const bool h = j.contains("heuristic"), k = j.contains("known");
    // Equal flags mean that both keys are present or neither is; either way the kind is undecided.
    if (h == k) fail("Invalid number of keys found, expected one.");
    if (h) {
        i = Initialization::heuristic();
        return;
    }
    const auto& p = j.at("known");
    i = Initialization::known(JsonNumber::decodeNumber(member(p, "level")),
                              JsonNumber::decodeNumber(member(p, "trend")),
                              JsonNumber::decodeNumbers(member(p, "seasonal")));
}

}  // namespace Statistics::ExponentialSmoothing

namespace Statistics {

using namespace ExponentialSmoothing;

// Divides by n with no correction for the number of parameters; residualVariance is the same
// figure.
double ExponentialSmoothingFit::mse() const { return sse / static_cast<double>(n); }
double ExponentialSmoothingFit::residualVariance() const { return mse(); }
// From the residuals brought near 1 where they are at hand: the root of a sum of squares that underflowed
// (or overflowed) is still the double it is.
double ExponentialSmoothingFit::rmse() const {
    // Without residuals only the stored sum of squares is left to work from.
    if (residuals.empty() || n <= 0) return std::sqrt(mse());
    // Residuals of 1e-200 would square to 0. Divided by 2^e they square normally, and the root is
    // taken before the scale is put back, so the scale returns once, not squared.
    const int e = Scaling::exponent(residuals);
    double s = 0;
    for (double r : residuals) {
        const double v = std::ldexp(r, -e);
        s += v * v;
    }
    return Scaling::back(std::sqrt(s / static_cast<double>(n)), e);
}

// Summed on the residuals brought near 1, so that errors near the largest double do not overflow the sum.
double ExponentialSmoothingFit::mae() const {
    const int e = Scaling::exponent(residuals);
    double s = 0;
    for (double r : residuals) s += std::fabs(std::ldexp(r, -e));
    return Scaling::back(s / static_cast<double>(n), e);
}

double ExponentialSmoothingFit::mape() const {
    if (residuals.empty()) return 0;
    double s = 0;
    for (std::size_t i = 0; i < residuals.size() && i < fitted.size(); ++i) {
        // The fit does not store the observations, so each is rebuilt as fitted plus residual: 90
        // and 10 give 100, an error of 10%. A single zero observation makes the whole measure NaN.
        const double a = fitted[i] + residuals[i];
        if (a == 0) return std::numeric_limits<double>::quiet_NaN();
        s += std::fabs(residuals[i] / a);
    }
    return 100 * s / static_cast<double>(n);
}

// Counts starting states as well as smoothing parameters: alpha and the level make 2, beta and the
// starting trend bring it to 4, and phi to 5. A season adds its period, so an additive trend with
// period 4 counts 8. Fixed parameters count the same as estimated ones.
std::int64_t ExponentialSmoothingFit::parameterCount() const {
    const std::int64_t k = trend == Trend::none ? 2 : trend == Trend::additive ? 4 : 5;
    return seasonal == Seasonal::none ? k : k + period;
}

// Equals n·ln(MSE) + 2k, written through rmse() because that survives sums of squares that
// underflow. Constant terms are dropped, so values compare only between models of the same data. A
// perfect fit gives minus infinity.
double ExponentialSmoothingFit::aic() const {
    return static_cast<double>(n) * 2 * std::log(rmse()) + 2 * static_cast<double>(parameterCount());
}

// As aic(), but each parameter costs ln(n) instead of 2, which is the heavier penalty from n = 8
// on.
double ExponentialSmoothingFit::bic() const {
    const double dn = static_cast<double>(n);
    return dn * 2 * std::log(rmse()) + static_cast<double>(parameterCount()) * std::log(dn);
}

// Extends the last level and trend, reusing the last season's states. A horizon of 0 or less, or a
// fit without states, gives an empty list; one above the limit throws.
std::vector<double> ExponentialSmoothingFit::forecast(std::int64_t h) const {
    if (h > maxForecastHorizon) throw StatError::invalidInput("horizon must be at most 10000");
    std::vector<double> out;
    if (h <= 0 || level.empty()) return out;
    const double l = level.back(), b = trendComponent.empty() ? 0 : trendComponent.back();
    const double phi = phiOf(*this);
    const auto m = static_cast<std::size_t>(std::max<std::int64_t>(period, 1));
    // With fewer than m states the index below would wrap around, so the season is then left out.
    const bool season = seasonal != Seasonal::none && seasonalComponent.size() >= m;
    double big = 0, power = 1;
    for (std::int64_t i = 1; i <= h; ++i) {
        power *= phi;
        // big is phi + phi² + … + phi^i, the number of trend steps that count by horizon i: 0.9,
        // 1.71, 2.439 for phi = 0.9, and simply i when undamped.
        big += power;
        double v = trend == Trend::none ? l : l + big * b;
        if (season) {
            // Cycles through the last m states. With 10 states and m = 4, steps 1 to 4 read
            // entries 6 to 9, and step 5 returns to entry 6.
            const double s = seasonalComponent[seasonalComponent.size() - m + static_cast<std::size_t>(i - 1) % m];
            v = seasonal == Seasonal::additive ? v + s : v * s;
        }
        out.push_back(v);
    }
    return out;
}

// Forecast variance at horizons 1 to h as multiples of the one-step error variance, so the first
// entry is 1. Multiplicative seasons get nullopt, because this sum holds only for models linear in
// their errors.
std::optional<std::vector<double>> ExponentialSmoothingFit::relativeForecastVariance(std::int64_t h) const {
    if (seasonal == Seasonal::multiplicative || h <= 0) return std::nullopt;
    if (h > maxForecastHorizon) throw StatError::invalidInput("horizon must be at most 10000");
    const double a = parameters.alpha, beta = trend == Trend::none ? 0 : parameters.beta.value_or(0);
    const double gamma = parameters.gamma.value_or(0), phi = phiOf(*this);
    const std::int64_t m = std::max<std::int64_t>(period, 1);
    std::vector<double> v{1.0};
    double big = 0, power = 1;
    for (std::int64_t j = 1; j < h; ++j) {
        power *= phi;
        big += power;
        const double d = seasonal != Seasonal::none && j % m == 0 ? 1.0 : 0.0;
        // c is how far one error shifts the forecast j steps later: alpha through the level,
        // alpha·beta per trend step, and gamma whenever the same season comes round. With alpha
        // 0.5, beta 0.2, no damping and no season, c is 0.6 and then 0.7, giving 1, 1.36, 1.85.
        const double c = a + a * beta * big + gamma * d;
        v.push_back(v.back() + c * c);
    }
    return v;
}

std::optional<ForecastInterval> ExponentialSmoothingFit::forecastInterval(std::int64_t h, double confidence) const {
    const auto v = relativeForecastVariance(h);
    // Gives nullopt for multiplicative seasons, horizons below 1 and a confidence outside (0, 1)
    // or NaN. Past this point h is positive and within the limit.
    if (!v || !(confidence > 0 && confidence < 1)) return std::nullopt;
    ForecastInterval f;
    f.mean = forecast(h);
    f.confidence = confidence;
    const double z = SpecialFunctions::normalQuantileUpper((1 - confidence) / 2);
    for (std::int64_t j = 0; j < h; ++j) {
        const double se = rmse() * std::sqrt((*v)[static_cast<std::size_t>(j)]);
        const double mean = j < static_cast<std::int64_t>(f.mean.size()) ? f.mean[static_cast<std::size_t>(j)]
                                                                          : std::numeric_limits<double>::quiet_NaN();
        f.horizon.push_back(j + 1);
        f.standardError.push_back(se);
        f.lower.push_back(mean - z * se);
        f.upper.push_back(mean + z * se);
    }
    // forecast returns nothing for a fit without states; padding with NaN keeps the mean as long
    // as the other lists.
    f.mean.resize(static_cast<std::size_t>(h), std::numeric_limits<double>::quiet_NaN());
    return f;
}

Table ExponentialSmoothingFit::table() const {
    using Report::row;
    Table t;
    t.push_back(row("Model", "Exponential smoothing (trend: " + std::string(toString(trend)) + ", seasonal: " +
                                 std::string(toString(seasonal)) + ")"));
    t.push_back(row("Observations", n));
    t.push_back(row("Alpha (level)", parameters.alpha));
    if (parameters.beta) t.push_back(row("Beta (trend)", *parameters.beta));
    if (parameters.gamma) t.push_back(row("Gamma (seasonal)", *parameters.gamma));
    if (parameters.phi) t.push_back(row("Phi (damping)", *parameters.phi));
    if (seasonal != Seasonal::none) t.push_back(row("Season length", period));
    t.push_back(row("Parameters", optimized ? "estimated (least squares)" : "fixed"));
    t.push_back(row("Initial level", initialLevel));
    if (initialTrend) t.push_back(row("Initial trend", *initialTrend));
    t.push_back(row("SSE", sse));
    t.push_back(row("RMSE", rmse()));
    t.push_back(row("MAE", mae()));
    t.push_back(row("AIC", aic()));
    t.push_back(row("BIC", bic()));
    // Calling back() on an empty vector is undefined, so a fit without states shows NaN.
    t.push_back(row("Final level", level.empty() ? std::numeric_limits<double>::quiet_NaN() : level.back()));
    if (!trendComponent.empty()) t.push_back(row("Final trend", trendComponent.back()));
    return Report::rectangular(std::move(t));
}

void to_json(nlohmann::ordered_json& j, const ExponentialSmoothingFit& f) {
    using JsonNumber::encodeNumber;
    using JsonNumber::encodeNumbers;
    j = nlohmann::ordered_json::object();
    j["trend"] = toString(f.trend);
    j["seasonal"] = toString(f.seasonal);
    j["period"] = f.period;
    j["parameters"] = f.parameters;
    j["initialLevel"] = encodeNumber(f.initialLevel);
    // The one key here that may be missing. Unused component lists are still written, as empty
    // arrays, which the reader expects.
    if (f.initialTrend) j["initialTrend"] = encodeNumber(*f.initialTrend);
    j["initialSeasonal"] = encodeNumbers(f.initialSeasonal);
    j["level"] = encodeNumbers(f.level);
    j["trendComponent"] = encodeNumbers(f.trendComponent);
    j["seasonalComponent"] = encodeNumbers(f.seasonalComponent);
    j["fitted"] = encodeNumbers(f.fitted);
    j["residuals"] = encodeNumbers(f.residuals);
    j["sse"] = encodeNumber(f.sse);
    j["n"] = f.n;
    j["optimized"] = f.optimized;
    j["converged"] = f.converged;
}

void from_json(const nlohmann::ordered_json& j, ExponentialSmoothingFit& f) {
    using namespace Platform::Json;
    using JsonNumber::decodeNumber;
    using JsonNumber::decodeNumbers;
    const auto t = trendFromString(getString(member(j, "trend")));
    const auto s = seasonalFromString(getString(member(j, "seasonal")));
    if (!t || !s) fail("Cannot initialize Trend or Seasonal from an invalid String value.");
    f.trend = *t;
    f.seasonal = *s;
    f.period = getInteger(member(j, "period"), 1);
    f.parameters = member(j, "parameters").get<Parameters>();
    f.initialLevel = decodeNumber(member(j, "initialLevel"));
    const auto* it = optionalMember(j, "initialTrend");
    f.initialTrend = it ? std::optional(decodeNumber(*it)) : std::nullopt;
    f.initialSeasonal = decodeNumbers(member(j, "initialSeasonal"));
    f.level = decodeNumbers(member(j, "level"));
    f.trendComponent = decodeNumbers(member(j, "trendComponent"));
    f.seasonalComponent = decodeNumbers(member(j, "seasonalComponent"));
    f.fitted = decodeNumbers(member(j, "fitted"));
    f.residuals = decodeNumbers(member(j, "residuals"));
    f.sse = decodeNumber(member(j, "sse"));
    f.n = getInteger(member(j, "n"), 0);
    f.optimized = getBool(member(j, "optimized"));
    f.converged = getBool(member(j, "converged"));
    // A negative n turns into a huge unsigned number, which no list length can match, so it is
    // refused as well.
    const auto n = static_cast<std::size_t>(f.n);
    const bool season = f.seasonal != Seasonal::none, trend = f.trend != Trend::none;
    // Lists of components the model lacks must be empty. For n = 8 and period 4 without a trend: 8
    // levels, no trend values, 8 seasonal values and 4 starting ones. Requiring n to cover a
    // period means forecast finds a full last season.
    if (f.level.size() != n || f.fitted.size() != n || f.residuals.size() != n ||
        f.trendComponent.size() != (trend ? n : 0) || f.seasonalComponent.size() != (season ? n : 0) ||
        f.initialSeasonal.size() != (season ? static_cast<std::size_t>(f.period) : 0) || (season && n < static_cast<std::size_t>(f.period)))
        fail("The lists of an exponential smoothing fit disagree with its length and season.");
}

}  // namespace Statistics
