/*
 * Turns raw numbers into histogram edges, counts and bar heights, and into Gaussian density
 * curves. To choose edges, non-finite values are dropped, the rule or the caller gives a width or
 * a bin count, and linspace or fixedWidthEdges lays the edges out; count then sorts the original
 * values into them. histogram chains both steps. The kernel functions are separate: curve takes a
 * ready bandwidth, such as one from bandwidth, lays out positions and leaves the sums to density.
 * No state is kept between calls.
 */
#include "DiduzCharts/Stats/Binning.hpp"

#include <algorithm>
#include <cmath>

#include "DiduzCharts/Model/RealCompare.hpp"
#include "DiduzCharts/Stats/ChartStats.hpp"

namespace DiduzCharts {

namespace {

std::vector<double> finiteOnly(const std::vector<double>& values) {
    std::vector<double> out;
    out.reserve(values.size());
    for (double v : values)
        if (std::isfinite(v)) out.push_back(v);
    return out;
}

// One pass in array order; a later value replaces an extreme only when strictly beyond it.
std::pair<double, double> extremes(const std::vector<double>& values) {
    // front() needs a non-empty list, so every caller tests for emptiness first.
    double lo = values.front(), hi = values.front();
    for (double v : values) {
        if (v < lo) lo = v;
        if (v > hi) hi = v;
    }
    return {lo, hi};
}

// A bin count from a double, within 1 ... maxBins; NaN gives 1.
std::int64_t binsFrom(double n) {
    // The negated test also catches NaN. The cap comes before the cast, because converting a
    // double beyond the integer's range is undefined; infinity therefore becomes maxBins.
    if (!(n >= 2)) return 1;
    return static_cast<std::int64_t>(std::min(n, static_cast<double>(Binning::maxBins)));
}

// Expects a list already stripped of non-finite values. A result of 0 means "no width", which
// edges turns into a single bin.
double widthOfFinite(const std::vector<double>& values, BinRule rule) {
    if (values.empty() || rule == BinRule::fixedCount || rule == BinRule::fixedWidth) return 0;
    const double n = static_cast<double>(values.size());
    auto [lo, hi] = extremes(values);
    const double range = hi - lo;
    // Twice the interquartile range over the cube root of n: 8 values with quartiles 2 and 6 give
    // 8 * 0.5 = 4. It sorts a copy because quantile needs ascending input.
    auto fd = [&] {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        const double q3 = ChartStats::quantile(sorted, 0.75, QuartileMethod::inclusive);
        const double q1 = ChartStats::quantile(sorted, 0.25, QuartileMethod::inclusive);
        return ((q3 - q1) * 2) * std::pow(n, -1.0 / 3.0);
    };
    // 8 values spanning 12 give 12 / (3 + 1) = 3.
    const double sturges = range / (std::log2(n) + 1);
    switch (rule) {
        case BinRule::freedmanDiaconis:
            return fd();
        case BinRule::sturges:
            return sturges;
        case BinRule::scott:
            return std::cbrt(42.538892421732385 / n) * ChartStats::standardDeviation(values, 0);
        case BinRule::auto_: {
            // Heavily tied data can have an interquartile range of 0, and a zero width would
            // collapse the histogram into one bin. The floor prevents that: 100 values spanning 10
            // get at least 10 / 10 * 0.5 = 0.5. The narrower of this result and the Sturges width
            // then wins.
            const double floorWidth = range / std::sqrt(n) * 0.5;
            double w = fd();
            if (!(w > floorWidth)) w = floorWidth;
            return sturges < w ? sturges : w;
        }
        default:
            return 0;
    }
}

// lo and hi are the true data range, which decides where the multiples of w start; loW and hiW are
// the widened range, used only for the one-bin fallbacks. With lo 3, hi 17 and w 5, start is 0, t
// is 3.4, and four bins give the edges 0, 5, 10, 15, 20.
std::vector<double> fixedWidthEdges(double lo, double hi, double w, double loW, double hiW) {
    if (!std::isfinite(w) || !(w > 0)) return Binning::linspace(loW, hiW, 1);
    double start = std::floor(lo / w) * w;
    double t = (hi - start) / w;
    // Doubling takes any finite width past the largest double within 1100 steps.
    for (int i = 0; i < 1100 && t > static_cast<double>(Binning::maxBins); ++i) {
        w *= 2;
        // The start is snapped again after each doubling so that edges stay multiples of the new
        // width: for lo 3, width 2 starts at 2 but width 4 starts at 0.
        start = std::floor(lo / w) * w;
        t = (hi - start) / w;
    }
    // A tiny width can make lo / w overflow. With a positive lo, t is then negative infinity, the
    // loop above does not run, and this test catches the case.
    if (!std::isfinite(start) || !std::isfinite(t) || !std::isfinite(w)) return Binning::linspace(loW, hiW, 1);
    std::int64_t n = std::max<std::int64_t>(1, binsFrom(std::ceil(t)));
    // Rounding in the division can leave the last edge just below hi. One more bin covers it,
    // since count ignores values beyond the last edge.
    if (hi > static_cast<double>(n) * w + start && n < Binning::maxBins + 1) ++n;
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(n + 1));
    // Each edge is computed from its index, not by repeated addition, so rounding errors do not
    // build up.
    for (std::int64_t j = 0; j <= n; ++j) out.push_back(static_cast<double>(j) * w + start);
    // Where the width is lost in the magnitude of the values, edges coincide and their bins, having no
    // width, would show no bar: one bin covers the (widened) data range instead.
    if (std::adjacent_find(out.begin(), out.end(), [](double a, double b) { return !(a < b); }) != out.end())
        return Binning::linspace(loW, hiW, 1);
    return out;
}

}  // namespace

// Reads edges[i + 1] for each count, so edges must be one longer than counts, as Binning::count
// builds them.
std::vector<double> HistogramBins::heights(HistogramNormalization normalization) const {
    std::vector<double> out;
    out.reserve(counts.size());
    // The total holds only the values that landed in a bin, so shares still sum to 1 when some
    // input fell outside the edges.
    const double t = static_cast<double>(total);
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const double c = static_cast<double>(counts[i]);
        switch (normalization) {
            case HistogramNormalization::count:
                out.push_back(c);
                break;
            case HistogramNormalization::density: {
                const double w = edges[i + 1] - edges[i];
                // 5 of 20 values in a bin of width 2 give 5 / (2 * 20) = 0.125, an area of 0.25.
                // An empty histogram or unusable width gives 0 instead of a division by zero.
                out.push_back(total >= 1 && w > 0 && std::isfinite(w) ? c / (w * t) : 0);
                break;
            }
            case HistogramNormalization::probability:
                out.push_back(total >= 1 ? c / t : 0);
                break;
        }
    }
    return out;
}

namespace Binning {

double width(const std::vector<double>& values, BinRule rule) { return widthOfFinite(finiteOnly(values), rule); }

// linspace(0, 10, 4) gives 0, 2.5, 5, 7.5, 10. Counts above maxBins are cut to it, so the result
// can be shorter than n + 1.
std::vector<double> linspace(double lo, double hi, std::int64_t n) {
    if (n <= 0) return {hi};
    n = std::min<std::int64_t>(n, maxBins);
    const double nd = static_cast<double>(n);
    const double step = (hi - lo) / nd;
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(n + 1));
    // With finite ends, a non-finite step means that hi - lo overflowed, and only then does
    // blending help.
    if (std::isfinite(step) || !std::isfinite(lo) || !std::isfinite(hi)) {
        for (std::int64_t j = 0; j <= n; ++j) out.push_back(static_cast<double>(j) * step + lo);
    } else {
        // A span wider than the doubles: blend the ends, which never leaves the range.
        for (std::int64_t j = 0; j <= n; ++j) {
            // From -1.5e308 to 1.5e308 the middle is -0.75e308 + 0.75e308 = 0, with no overflow on
            // the way.
            const double f = static_cast<double>(j) / nd;
            out.push_back(lo * (1 - f) + hi * f);
        }
    }
    // The computed last value may be a rounding error away from hi; if it fell below, count would
    // leave out the maximum.
    out.back() = hi;
    return out;
}

std::vector<double> edges(const std::vector<double>& values, BinRule rule, std::int64_t count, double w) {
    const std::vector<double> finite = finiteOnly(values);
    if (finite.empty()) return {0, 1};
    auto [lo, hi] = extremes(finite);
    double loW = lo, hiW = hi;
    if (lo == hi) {
        loW = lo - 0.5;
        hiW = hi + 0.5;
        // Where half a unit is lost in the value's magnitude, the one bin would have no width and its
        // bar would not show: it spans a twentieth of the value on each side instead.
        if (loW == lo || hiW == hi) {
            // At 1e17 neighbouring doubles are 16 apart, so adding 0.5 changes nothing; half
            // becomes 5e15 and the bin runs from 9.5e16 to 1.05e17. The absolute value keeps the
            // ends in order for negative values.
            const double half = std::abs(lo) * 0.05;
            loW = lo - half;
            hiW = hi + half;
        }
    }
    // Beyond the doubles, no rule can divide the range: one bin covers it.
    if (!std::isfinite(hiW - loW)) return {loW, hiW};
    switch (rule) {
        case BinRule::fixedCount:
            return linspace(loW, hiW, std::clamp<std::int64_t>(count, 1, maxBins));
        case BinRule::fixedWidth:
            return fixedWidthEdges(lo, hi, w, loW, hiW);
        default: {
            const double rw = widthOfFinite(finite, rule);
            std::int64_t n = 1;
            // The rule's width sets the number of bins, not their exact size: a range of 10 with
            // width 3 gives 4 bins of 2.5. A zero or non-finite width keeps the single bin.
            if (std::isfinite(rw) && rw > 0) n = binsFrom(std::ceil((hi - lo) / rw));
            return linspace(loW, hiW, n);
        }
    }
}

// Needs ascending edges, but they need not be evenly spaced. NaN fails the range test below and is
// skipped, as are values outside the edges.
HistogramBins count(const std::vector<double>& values, const std::vector<double>& edges) {
    HistogramBins bins;
    bins.edges = edges;
    if (edges.size() < 2) return bins;
    const std::size_t b = edges.size() - 1;
    bins.counts.assign(b, 0);
    const double lo = edges.front(), hi = edges.back();
    const double span = hi - lo;
    const double scale = static_cast<double>(b) / span;
    for (double v : values) {
        if (!(lo <= v && v <= hi)) continue;
        // The estimate is clamped as a double before it becomes an index: a zero or infinite
        // span makes it NaN or infinite.
        double estimate = (v - lo) * scale;
        if (!(estimate >= 0)) estimate = 0;
        if (estimate > static_cast<double>(b - 1)) estimate = static_cast<double>(b - 1);
        // The estimate assumes equal bins; the two loops then walk to the bin that really holds v,
        // which corrects rounding and uneven edges. With edges 0, 1, 10 and v = 2 the estimate is
        // 0.4, so k starts at 0 and moves to 1. Stopping at b - 1 puts the last edge itself in the
        // last bin.
        auto k = static_cast<std::size_t>(estimate);
        while (k > 0 && edges[k] > v) --k;
        while (k < b - 1 && v >= edges[k + 1]) ++k;
        ++bins.counts[k];
        ++bins.total;
    }
    return bins;
}

HistogramBins histogram(const std::vector<double>& values, BinRule rule, std::int64_t count, double width) {
    // The parameter named count hides the function, hence the qualified call.
    return Binning::count(values, edges(values, rule, count, width));
}

}  // namespace Binning

namespace KDE {

// A fixed bandwidth is returned without looking at the values; the other rules need at least two
// finite values that differ.
std::optional<double> bandwidth(const std::vector<double>& values, BandwidthRule rule, double fixed) {
    if (rule == BandwidthRule::fixed) {
        if (fixed > 0 && std::isfinite(fixed)) return fixed;
        return std::nullopt;
    }
    const std::vector<double> v = finiteOnly(values);
    if (v.size() < 2) return std::nullopt;
    const double n = static_cast<double>(v.size());
    const double sigma = ChartStats::standardDeviation(v, 1);
    if (!std::isfinite(sigma) || !(sigma > 0)) return std::nullopt;
    double h = 0;
    if (rule == BandwidthRule::scott) {
        h = sigma * std::pow(n, -0.2);
    } else {
        std::vector<double> sorted = v;
        std::sort(sorted.begin(), sorted.end());
        const double iqr = ChartStats::quantile(sorted, 0.75, QuartileMethod::inclusive) -
                           ChartStats::quantile(sorted, 0.25, QuartileMethod::inclusive);
        const double s = iqr / 1.34;
        // Takes the smaller of the two spread measures, so outliers that inflate sigma do not
        // oversmooth. A zero interquartile range is passed over, as it would give a zero
        // bandwidth. With sigma 2, iqr 1.34 and n = 32, spread is 1 and h is 0.9 * 0.5 = 0.45.
        const double spread = iqr > 0 && s < sigma ? s : sigma;
        h = (spread * 0.9) * std::pow(n, -0.2);
    }
    if (!std::isfinite(h) || !(h > 0)) return std::nullopt;
    return h;
}

Curve curve(const std::vector<double>& values, double h, std::int64_t points, double cut) {
    const std::vector<double> v = finiteOnly(values);
    // Requiring two points keeps the divisor m1 below from being zero.
    if (v.empty() || !(h > 0) || !std::isfinite(h) || points < 2) return {};
    points = std::min<std::int64_t>(points, 100'000);
    auto [lo, hi] = extremes(v);
    const double start = lo - cut * h, end = cut * h + hi;
    Curve c;
    c.x.reserve(static_cast<std::size_t>(points));
    const double m1 = static_cast<double>(points - 1);
    // Values from 0 to 10 with h = 1, cut = 3 and 5 points give -3, 1, 5, 9, 13.
    for (std::int64_t j = 0; j < points; ++j) c.x.push_back(static_cast<double>(j) * (end - start) / m1 + start);
    c.y = density(v, c.x, h);
    return c;
}

// Returns one entry per position, 0 throughout when there is no usable value or bandwidth.
std::vector<double> density(const std::vector<double>& values, const std::vector<double>& at, double h) {
    std::vector<double> out(at.size(), 0.0);
    std::vector<double> sorted = finiteOnly(values);
    if (sorted.empty() || !(h > 0) || !std::isfinite(h)) return out;
    std::sort(sorted.begin(), sorted.end());
    const double norm = 1 / (static_cast<double>(sorted.size()) * h * 2.5066282746310002);
    const double k = 1 / ((h + h) * h);
    // At 8.5 bandwidths the kernel has fallen to exp(-36.125), about 2e-16 of its peak, so the
    // values left out hardly matter.
    const double window = h * 8.5;
    for (std::size_t i = 0; i < at.size(); ++i) {
        const double x = at[i];
        // Binary search limits the sum to nearby values, which is why the copy is sorted first. A
        // NaN position finds an empty window and gets 0.
        auto first = std::lower_bound(sorted.begin(), sorted.end(), x - window);
        auto last = std::lower_bound(sorted.begin(), sorted.end(), x + window);
        double sum = 0;
        for (auto it = first; it < last; ++it) sum += std::exp(-(x - *it) * (x - *it) * k);
        out[i] = sum * norm;
    }
    return out;
}

}  // namespace KDE

}  // namespace DiduzCharts
