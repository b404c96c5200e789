#include "Statistics/Distributions/ContinuousDistribution.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"
#include "Statistics/Core/JsonNumber.hpp"
#include "Statistics/Distributions/Detail/QuantileSolver.hpp"

namespace Statistics {

namespace SF = SpecialFunctions;

namespace {
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double sqrt2 = 1.4142135623730951;
constexpr double sqrt2pi = 2.5066282746310002;
constexpr double pi = 3.141592653589793;
}  // namespace

double ContinuousDistribution::pValue(double statistic, Alternative alternative) const {
    switch (alternative) {
        case Alternative::less:
            return cdf(statistic);
        case Alternative::greater:
            return sf(statistic);
        case Alternative::twoSided: {
            const double s = sf(statistic), c = cdf(statistic);
            const double m = s < c ? s : c;
            return 2 * m < 1 ? 2 * m : 1;
        }
    }
    return nan;
}

// Normal.

const NormalDistribution NormalDistribution::standard{0, 1};

double NormalDistribution::pdf(double x) const {
    const double z = (x - mean) / sd;
    return std::exp(z * (-0.5 * z)) / (sd * sqrt2pi);
}
double NormalDistribution::cdf(double x) const { return 0.5 * std::erfc((x - mean) / (sd * (-sqrt2))); }
double NormalDistribution::sf(double x) const { return 0.5 * std::erfc((x - mean) / (sd * sqrt2)); }
double NormalDistribution::quantile(double p) const {
    if (!(p >= 0 && p <= 1)) return nan;
    const double z = p == 0 ? -inf : p == 1 ? inf : p > 0.5 ? -SF::normalQuantileLower(1 - p) : SF::normalQuantileLower(p);
    return mean + sd * z;
}
double NormalDistribution::isf(double q) const {
    if (!(q >= 0 && q <= 1)) return nan;
    const double z = q == 0 ? inf : q == 1 ? -inf : q > 0.5 ? SF::normalQuantileLower(1 - q) : -SF::normalQuantileLower(q);
    return mean + sd * z;
}

// Student t.

namespace {
double tLogConstant(double df) { return SF::logGamma((df + 1) / 2) - SF::logGamma(df / 2) - 0.5 * std::log(pi * df); }
}  // namespace

double StudentTDistribution::pdf(double t) const {
    if (!(df > 0)) return nan;
    const double l = std::fabs(t) <= 1e150 ? std::log1p(t * t / df) : 2 * std::log(std::fabs(t)) - std::log(df);
    return std::exp(tLogConstant(df) - ((df + 1) / 2) * l);
}

double StudentTDistribution::upperTail(double t) const {
    if (!(df > 0)) return nan;
    const double at = std::fabs(t);
    if (at > 1e150)
        return 0.5 * std::exp((0.5 * std::log(df) - std::log(at)) * df - std::log(df / 2) - SF::logBeta(df / 2, 0.5));
    const double x = df / (df + t * t), y = t * t / (df + t * t);
    if (std::isnan(x) || std::isnan(y)) return nan;
    if (x <= 0) return 0;
    if (y <= 0) return 0.5;
    return 0.5 * SF::betaIPair(df / 2, 0.5, x, y).p;
}

double StudentTDistribution::cdf(double t) const {
    if (!(df > 0) || std::isnan(t)) return nan;
    if (t == inf) return 1;
    if (t == -inf) return 0;
    const double u = upperTail(t);
    return t > 0 ? 1 - u : u;
}

double StudentTDistribution::sf(double t) const {
    if (!(df > 0) || std::isnan(t)) return nan;
    if (t == -inf) return 1;
    if (t == inf) return 0;
    const double u = upperTail(t);
    return t < 0 ? 1 - u : u;
}

double StudentTDistribution::upperQuantile(double q) const {
    const double z = SF::normalQuantileUpper(q);
    const double t0 = z + (z * z * z + z) / (4 * df);
    const bool t0ok = std::isfinite(t0) && t0 > 0;
    double start;
    if (df >= 3 && t0ok) {
        start = t0;
    } else {
        const double lc = tLogConstant(df);
        const double tT = std::exp((((df + 1) / 2) * std::log(df) + lc - std::log(df) - std::log(q)) / df);
        if (std::isfinite(tT) && tT > 0)
            start = (t0ok && q > 0.05) ? t0 : tT;
        else
            start = t0;
    }
    Detail::QuantileProblem pr;
    pr.g = [&](double t) { return q - upperTail(t); };
    pr.density = [&](double t) { return pdf(t); };
    pr.tail = [&](double t) { return upperTail(t); };
    pr.target = q;
    pr.lower = false;
    return Detail::solveQuantile(pr, start);
}

double StudentTDistribution::quantile(double p) const {
    if (!(df > 0) || !(p >= 0 && p <= 1)) return nan;
    if (p == 0) return -inf;
    if (p == 1) return inf;
    if (p == 0.5) return 0;
    return p < 0.5 ? -upperQuantile(p) : upperQuantile(1 - p);
}

double StudentTDistribution::isf(double q) const {
    if (!(df > 0) || !(q >= 0 && q <= 1)) return nan;
    if (q == 0) return inf;
    if (q == 1) return -inf;
    if (q == 0.5) return 0;
    return q < 0.5 ? upperQuantile(q) : -upperQuantile(1 - q);
}

// Chi-square.

double ChiSquaredDistribution::pdf(double x) const {
    if (!(df > 0)) return nan;
    if (x < 0) return 0;
    if (x == 0) return df < 2 ? inf : df == 2 ? 0.5 : 0;
    return std::exp(SF::logGammaPrefix(df / 2, x / 2)) / x;
}
double ChiSquaredDistribution::cdf(double x) const { return x <= 0 ? 0 : SF::gammaPQ(df / 2, x / 2).p; }
double ChiSquaredDistribution::sf(double x) const { return x <= 0 ? 1 : SF::gammaPQ(df / 2, x / 2).q; }

double ChiSquaredDistribution::guessUpper(double q) const {
    const double z = SF::normalQuantileUpper(q);
    const double e = 2 / (9 * df), w = std::sqrt(e) * z + (1 - e), x = df * w * w * w;
    if (w > 0 && std::isfinite(x) && x > 0) return x;
    const double k = df / 2;
    const double l = q < 0.5 ? std::log1p(-q) : std::log(1 - q);
    return 2 * std::exp((SF::logGamma(1 + k) + l) / k);
}

double ChiSquaredDistribution::isfCore(double q) const {
    Detail::QuantileProblem pr;
    pr.g = [&](double x) { return x <= 0 ? q - 1 : q - sf(x); };
    pr.density = [&](double x) { return pdf(x); };
    pr.tail = [&](double x) { return sf(x); };
    pr.target = q;
    pr.lower = false;
    return Detail::solveQuantile(pr, guessUpper(q));
}

double ChiSquaredDistribution::quantile(double p) const {
    if (!(df > 0) || !(p >= 0 && p <= 1)) return nan;
    if (p == 0) return 0;
    if (p == 1) return inf;
    if (p > 0.5) return isfCore(1 - p);
    double x0 = guessUpper(1 - p);
    if (p < 0.01) {
        const double k = df / 2;
        const double s = 2 * std::exp((SF::logGamma(1 + k) + std::log(p)) / k);
        if (std::isfinite(s) && s > 0) {
            if (p < 1e-6 || !std::isfinite(x0))
                x0 = s;
            else if (!(x0 > 0))
                x0 = s;
        }
    }
    Detail::QuantileProblem pr;
    pr.g = [&](double x) { return x <= 0 ? -p : cdf(x) - p; };
    pr.density = [&](double x) { return pdf(x); };
    pr.tail = [&](double x) { return cdf(x); };
    pr.target = p;
    pr.lower = true;
    return Detail::solveQuantile(pr, x0);
}

double ChiSquaredDistribution::isf(double q) const {
    if (!(df > 0) || !(q >= 0 && q <= 1)) return nan;
    if (q == 0) return inf;
    if (q == 1) return 0;
    if (q > 0.5) return quantile(1 - q);
    return isfCore(q);
}

// F.

double FisherFDistribution::pdf(double x) const {
    if (!(d1 > 0 && d2 > 0)) return nan;
    if (x < 0) return 0;
    if (x == 0) return d1 < 2 ? inf : d1 == 2 ? 1 : 0;
    return std::exp((d1 / 2 - 1) * std::log(x) + 0.5 * (d2 * std::log(d2) + d1 * std::log(d1)) -
                    ((d1 + d2) / 2) * std::log(d1 * x + d2) - SF::logBeta(d1 / 2, d2 / 2));
}

SpecialFunctions::PQ FisherFDistribution::pair(double x) const {
    if (!(d1 > 0 && d2 > 0)) return {nan, nan};
    const double s = d1 * x + d2, u = d1 * x / s, v = d2 / s;
    if (std::isnan(u) || std::isnan(v)) return {nan, nan};
    if (u <= 0) return {0, 1};
    if (v <= 0) return {1, 0};
    return SF::betaIPair(d1 / 2, d2 / 2, u, v);
}

double FisherFDistribution::cdf(double x) const {
    if (x <= 0) return 0;
    if (x == inf) return 1;
    return pair(x).p;
}

double FisherFDistribution::sf(double x) const {
    if (x <= 0) return 1;
    if (x == inf) return 0;
    return pair(x).q;
}

double FisherFDistribution::polish(double x0, double target, bool lower) const {
    Detail::QuantileProblem pr;
    if (lower) {
        pr.g = [&](double x) { return x <= 0 ? -target : x == inf ? 1 - target : cdf(x) - target; };
        pr.tail = [&](double x) { return cdf(x); };
    } else {
        pr.g = [&](double x) { return x <= 0 ? target - 1 : x == inf ? target : target - sf(x); };
        pr.tail = [&](double x) { return sf(x); };
    }
    pr.density = [&](double x) { return pdf(x); };
    pr.target = target;
    pr.lower = lower;
    return Detail::solveQuantile(pr, x0);
}

double FisherFDistribution::quantile(double p) const {
    if (!(d1 > 0 && d2 > 0) || !(p >= 0 && p <= 1)) return nan;
    if (p == 0) return 0;
    if (p == 1) return inf;
    const double a = d1 / 2, b = d2 / 2, q = 1 - p;
    double start;
    if (q >= 1) {
        start = 0;
    } else if (p <= 0.5) {
        const double x = BetaDistribution::solve(a, b, p);
        start = d2 * x / (d1 * (1 - x));
    } else {
        const double y = BetaDistribution::solve(b, a, q);
        start = d2 * (1 - y) / (d1 * y);
    }
    return polish(start, p, true);
}

double FisherFDistribution::isf(double q) const {
    if (!(d1 > 0 && d2 > 0) || !(q >= 0 && q <= 1)) return nan;
    if (q == 0) return inf;
    if (q == 1) return 0;
    const double a = d1 / 2, b = d2 / 2, p = 1 - q;
    double start;
    if (p <= 0) {
        start = 0;
    } else if (p >= 1) {
        start = inf;
    } else if (q > 0.5) {
        const double x = BetaDistribution::solve(a, b, p);
        start = d2 * x / (d1 * (1 - x));
    } else {
        const double y = BetaDistribution::solve(b, a, q);
        start = d2 * (1 - y) / (d1 * y);
    }
    return polish(start, q, false);
}

// Beta.

double BetaDistribution::pdf(double x) const {
    if (!(a > 0 && b > 0)) return nan;
    if (x < 0 || x > 1) return 0;
    if (x == 0) return a < 1 ? inf : a == 1 ? b : 0;
    if (x == 1) return b < 1 ? inf : b == 1 ? a : 0;
    return std::exp((b - 1) * std::log1p(-x) + (a - 1) * std::log(x) - SF::logBeta(a, b));
}

double BetaDistribution::cdf(double x) const {
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    return SF::betaI(a, b, x);
}

double BetaDistribution::sf(double x) const {
    if (x <= 0) return 1;
    if (x >= 1) return 0;
    if (std::isnan(x) || !(a > 0 && b > 0)) return nan;
    return SF::betaIPair(a, b, x, 1 - x).q;
}

double BetaDistribution::solve(double a, double b, double p) {
    const double lb = SF::logBeta(a, b);
    const double g = std::exp((std::log(a) + std::log(p) + lb) / a);
    const double m = a / (a + b);
    double x0 = (g > 0 && g < 1 && g <= 0.9) ? g : m;
    if (!(x0 > 0 && x0 < 1)) x0 = 0.5;
    const bool valid = a > 0 && b > 0;
    Detail::QuantileProblem pr;
    pr.g = [&](double x) {
        if (!valid) return nan;
        if (x <= 0) return -p;
        if (1 - x <= 0) return 1 - p;
        return SF::betaI(a, b, x) - p;
    };
    pr.tail = [&](double x) { return SF::betaI(a, b, x); };
    pr.density = [&](double x) { return std::exp((b - 1) * std::log1p(-x) + (a - 1) * std::log(x) - lb); };
    pr.target = p;
    pr.lower = true;
    pr.unitRange = true;
    return Detail::solveQuantile(pr, x0);
}

double BetaDistribution::quantile(double p) const {
    if (!(a > 0 && b > 0) || !(p >= 0 && p <= 1)) return nan;
    if (p <= 0 || 1 - p >= 1) return 0;
    if (p >= 1 || 1 - p <= 0) return 1;
    return p <= 0.5 ? solve(a, b, p) : 1 - solve(b, a, 1 - p);
}

double BetaDistribution::isf(double q) const {
    if (!(a > 0 && b > 0) || !(q >= 0 && q <= 1)) return nan;
    if (q >= 1 || 1 - q <= 0) return 0;
    if (q <= 0 || 1 - q >= 1) return 1;
    return q > 0.5 ? solve(a, b, 1 - q) : 1 - solve(b, a, q);
}

namespace {
nlohmann::ordered_json fields(std::initializer_list<std::pair<const char*, double>> values) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    for (const auto& [key, value] : values) j[key] = JsonNumber::encodeNumber(value);
    return j;
}
double field(const nlohmann::ordered_json& j, const char* key) {
    return JsonNumber::decodeNumber(Platform::Json::member(j, key));
}
}  // namespace

void to_json(nlohmann::ordered_json& j, const NormalDistribution& d) { j = fields({{"mean", d.mean}, {"sd", d.sd}}); }
void to_json(nlohmann::ordered_json& j, const StudentTDistribution& d) { j = fields({{"df", d.df}}); }
void to_json(nlohmann::ordered_json& j, const ChiSquaredDistribution& d) { j = fields({{"df", d.df}}); }
void to_json(nlohmann::ordered_json& j, const FisherFDistribution& d) { j = fields({{"d1", d.d1}, {"d2", d.d2}}); }
void to_json(nlohmann::ordered_json& j, const BetaDistribution& d) { j = fields({{"a", d.a}, {"b", d.b}}); }
void from_json(const nlohmann::ordered_json& j, NormalDistribution& d) { d = NormalDistribution(field(j, "mean"), field(j, "sd")); }
void from_json(const nlohmann::ordered_json& j, StudentTDistribution& d) { d = StudentTDistribution(field(j, "df")); }
void from_json(const nlohmann::ordered_json& j, ChiSquaredDistribution& d) { d = ChiSquaredDistribution(field(j, "df")); }
void from_json(const nlohmann::ordered_json& j, FisherFDistribution& d) { d = FisherFDistribution(field(j, "d1"), field(j, "d2")); }
void from_json(const nlohmann::ordered_json& j, BetaDistribution& d) { d = BetaDistribution(field(j, "a"), field(j, "b")); }

}  // namespace Statistics
