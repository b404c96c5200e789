/*
 * Computes means, deviations, quantiles and box-plot summaries from plain lists, keeping no state.
 * quantile relies on its input being sorted ascending, so quantileUnsorted and BoxStats::make sort
 * their own copies first. make then takes quartiles, fences, whiskers and outliers from that one
 * sorted list.
 */
#include "DiduzCharts/Stats/ChartStats.hpp"

#include <algorithm>
#include <cmath>

#include "DiduzCharts/Model/RealCompare.hpp"

namespace DiduzCharts {

namespace ChartStats {

double mean(const std::vector<double>& values) {
    if (values.empty()) return NAN;
    double s = 0, c = 0;
    for (double v : values) {
        const double t = s + v;
        // c collects what each addition rounds away, subtracting from the larger operand so the
        // lost part comes out exactly. For 1e16, 1, -1e16 the plain sum s ends at 0, but c holds 1
        // and the mean is 1/3.
        c += std::fabs(v) <= std::fabs(s) ? (s - t) + v : (v - t) + s;
        s = t;
    }
    return (s + c) / static_cast<double>(values.size());
}

double standardDeviation(const std::vector<double>& values, std::int64_t ddof) {
    const double d = static_cast<double>(values.size()) - static_cast<double>(ddof);
    if (d <= 0) return NAN;
    const double m = mean(values);
    double sum = 0;
    for (double v : values) sum += (v - m) * (v - m);
    return std::sqrt(sum / d);
}

double quantile(const std::vector<double>& sorted, double p, QuartileMethod method) {
    const std::size_t n = sorted.size();
    if (n == 0) return NAN;
    if (n == 1) return sorted[0];
    if (!(p > 0)) p = 0;  // NaN included
    if (p > 1) p = 1;
    const double nd = static_cast<double>(n);
    if (method == QuartileMethod::averaged) {
        const double a = p * nd, k = std::floor(a);
        // 0 <= k <= n, so the conversions stay in range.
        const auto ki = static_cast<std::size_t>(k);
        // With 4 values, p = 0.3 gives a = 1.2 and picks sorted[1], while p = 0.25 gives exactly 1
        // and averages sorted[0] and sorted[1]. The tolerance lets a product that is whole but for
        // rounding count as whole.
        if (a - k > 1e-12) return sorted[std::min(ki, n - 1)];
        if (ki < 1) return sorted.front();
        if (ki < n) return (sorted[ki - 1] + sorted[ki]) * 0.5;
        return sorted.back();
    }
    // c selects the convention through the position formula below. For the values 1, 2, 3, 4 and p
    // = 0.25, c = 1 gives position 0.75 and result 1.75, c = 0 gives 0.25 and 1.25, and c = 1/3
    // gives about 0.417 and 1.417.
    const double c = method == QuartileMethod::inclusive ? 1 : method == QuartileMethod::exclusive ? 0 : 1.0 / 3.0;
    double pos = ((1 - 2 * c) * p + (p * nd + c)) - 1;
    if (pos <= 0) pos = 0;
    if (pos > nd - 1) pos = nd - 1;
    const auto i = static_cast<std::size_t>(std::floor(pos));
    // At the last position j equals i, so nothing is read past the end.
    const std::size_t j = std::min(i + 1, n - 1);
    return (sorted[j] - sorted[i]) * (pos - static_cast<double>(i)) + sorted[i];
}

double quantileUnsorted(std::vector<double> values, double p, QuartileMethod method) {
    std::sort(values.begin(), values.end(), realLess);
    return quantile(values, p, method);
}

}  // namespace ChartStats

std::optional<BoxStats> BoxStats::make(std::vector<double> values, QuartileMethod method, WhiskerRule whiskers) {
    if (values.empty()) return std::nullopt;
    // NaN sorts last instead of breaking the sort's ordering.
    std::sort(values.begin(), values.end(), realLess);
    BoxStats b;
    b.count = static_cast<std::int64_t>(values.size());
    b.min = values.front();
    b.max = values.back();
    b.q1 = ChartStats::quantile(values, 0.25, method);
    b.median = ChartStats::quantile(values, 0.5, method);
    b.q3 = ChartStats::quantile(values, 0.75, method);
    b.mean = ChartStats::mean(values);
    if (whiskers == WhiskerRule::minMax) {
        b.whiskerLow = b.min;
        b.whiskerHigh = b.max;
        return b;
    }
    const double k = (b.q3 - b.q1) * 1.5;
    // Quartiles 2 and 6 give k = 6 and fences at -4 and 12.
    const double lowFence = b.q1 - k, highFence = k + b.q3;
    double lower = b.min;
    for (double v : values)
        if (v >= lowFence) {
            lower = v;
            break;
        }
    // An interpolated quartile can lie between an outlier and the nearest value inside the fence,
    // so the whisker is kept from ending inside the box. For 0, 100, 100, 100 with the inclusive
    // method, q1 is 75 and lower is 100; the whisker ends at 75.
    b.whiskerLow = std::min(b.q1, lower);
    double upper = b.max;
    for (auto it = values.rbegin(); it != values.rend(); ++it)
        if (*it <= highFence) {
            upper = *it;
            break;
        }
    b.whiskerHigh = upper <= b.q3 ? b.q3 : upper;
    for (double v : values)
        if (v < lowFence || v > highFence) b.outliers.push_back(v);
    return b;
}

}  // namespace DiduzCharts
