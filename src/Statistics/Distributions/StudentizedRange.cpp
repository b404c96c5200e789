#include "Statistics/Distributions/StudentizedRange.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"
#include "Statistics/Core/JsonNumber.hpp"
#include "Statistics/Core/SpecialFunctions.hpp"
#include "Statistics/Core/StatError.hpp"
#include "Statistics/Distributions/ContinuousDistribution.hpp"
#include "Statistics/Optimization/RootFinder.hpp"

namespace Statistics {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

GaussLegendre::Rule computeRule() {
    GaussLegendre::Rule r{};
    constexpr double pi = 3.141592653589793;
    for (int i = 0; i < 8; ++i) {
        double x = std::cos(pi * (i + 0.75) / 16.5), derivative = 0;
        for (int step = 0; step < 100; ++step) {
            double p0 = 1, p1 = x;
            for (int j = 2; j <= 16; ++j) {
                const double pj = ((2 * j - 1) * x * p1 - (j - 1) * p0) / j;
                p0 = p1;
                p1 = pj;
            }
            derivative = 16 * (x * p1 - p0) / (x * x - 1);
            const double dx = p1 / derivative;
            x -= dx;
            if (std::fabs(dx) < 1e-16) break;
        }
        r.nodes[i] = -x;
        r.nodes[15 - i] = x;
        r.weights[i] = r.weights[15 - i] = 2 / ((1 - x * x) * derivative * derivative);
    }
    return r;
}

// The inner grid: 17 unit panels over [-8.5, 8.5], 16 nodes each, with the normal density and distribution
// function at each node.
struct InnerGrid {
    std::vector<double> z, w, phi, cdf;
};

const InnerGrid& innerGrid() {
    static const InnerGrid grid = [] {
        const auto& rule = GaussLegendre::rule16();
        InnerGrid g;
        for (int p = 0; p <= 16; ++p)
            for (int j = 0; j < 16; ++j) {
                const double z = p - 8.5 + (rule.nodes[j] + 1) / 2;
                g.z.push_back(z);
                g.w.push_back(rule.weights[j] / 2);
                g.phi.push_back(std::exp(-z * z / 2) / 2.5066282746310002);
                g.cdf.push_back(std::erfc(-z / 1.4142135623730951) / 2);
            }
        return g;
    }();
    return grid;
}

}  // namespace

const GaussLegendre::Rule& GaussLegendre::rule16() {
    static const Rule rule = computeRule();
    return rule;
}

double StudentizedRangeDistribution::rangeCDF(double r, std::int64_t k) {
    if (!(r > 0)) return 0;
    const InnerGrid& g = innerGrid();
    const double power = static_cast<double>(k - 1);
    double sum = 0;
    for (std::size_t i = 0; i < g.z.size(); ++i) {
        const double shifted = g.z[i] - r;
        const double lower = shifted < -8.3 ? 0 : shifted > 8.3 ? 1 : std::erfc(-shifted * 0.7071067811865475) / 2;
        const double d = g.cdf[i] - lower;
        if (!(d > 0)) continue;
        sum += g.w[i] * g.phi[i] * std::pow(d, power);
    }
    return std::min(static_cast<double>(k) * sum, 1.0);
}

double StudentizedRangeDistribution::cdf(double q) const {
    if (k < 2 || !(df > 0) || std::isnan(q)) return nan;
    if (q <= 0) return 0;
    if (q == std::numeric_limits<double>::infinity()) return 1;
    if (df > 200000) return rangeCDF(q, k);
    const ChiSquaredDistribution chi(df);
    const double lo = std::sqrt(chi.quantile(1e-16) / df), hi = std::sqrt(chi.isf(1e-16) / df);
    const double c = (df / 2) * std::log(df) - SpecialFunctions::logGamma(df / 2) - (df / 2 - 1) * 0.6931471805599453;
    const auto& rule = GaussLegendre::rule16();
    const double h = (hi - lo) / 14;
    double total = 0;
    for (int v = 0; v < 14; ++v)
        for (int i = 0; i < 16; ++i) {
            const double s = lo + v * h + (rule.nodes[i] + 1) * h / 2;
            const double f = std::exp((df - 1) * std::log(s) + c - df * s * s / 2);
            if (!(f > 0)) continue;
            const double r = s * q > 0 ? rangeCDF(s * q, k) : 0;
            total += f * (rule.weights[i] * h / 2) * r;
        }
    if (!(total >= 0)) return 0;
    return total >= 1 ? 1 : total;
}

double StudentizedRangeDistribution::sf(double q) const { return 1 - cdf(q); }

double StudentizedRangeDistribution::quantile(double p) const {
    if (k < 2 || !(df > 0) || !(p >= 0 && p <= 1)) return nan;
    if (p == 0) return 0;
    if (p == 1) return std::numeric_limits<double>::infinity();
    double hi = 8;
    while (p > cdf(hi) && hi < 1e6) hi *= 2;
    try {
        return RootFinder::brent([&](double x) { return cdf(x) - p; }, 0, hi, 1e-10, 200).root;
    } catch (const StatError&) {
        return nan;
    }
}

void to_json(nlohmann::ordered_json& j, const StudentizedRangeDistribution& d) {
    j = {{"k", d.k}, {"df", JsonNumber::encodeNumber(d.df)}};
}

void from_json(const nlohmann::ordered_json& j, StudentizedRangeDistribution& d) {
    d.k = Platform::Json::getInteger(Platform::Json::member(j, "k"));
    d.df = JsonNumber::decodeNumber(Platform::Json::member(j, "df"));
}

}  // namespace Statistics
