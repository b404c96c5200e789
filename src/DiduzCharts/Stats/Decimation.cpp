/*
 * Thins long point lists to the indices worth drawing, and separately adds a smooth curve through
 * points to a path. Both reducers return ascending indices into the caller's list, and return
 * every index when the list is within the threshold or the bucket or cell size is unusable.
 * minMaxIndices keeps the outline of an ordered line; occupancyIndices keeps one point per grid
 * cell of a scatter. The curve code does not depend on either.
 */
#include "DiduzCharts/Stats/Decimation.hpp"

#include <cmath>
#include <cstring>
#include <unordered_set>

#include "Platform/Hash.hpp"

namespace DiduzCharts {

namespace Decimation {

namespace {

std::vector<std::size_t> everyIndex(std::size_t n) {
    std::vector<std::size_t> all(n);
    for (std::size_t i = 0; i < n; ++i) all[i] = i;
    return all;
}

// The bucket of x: its floor over the bucket width, or, beyond the visible range, a side marker
// that no visible bucket can equal. NaN keys compare unequal to everything, so a point with a
// NaN x is a run of its own.
struct BucketKey {
    enum class Side { left, inside, right } side = Side::inside;
    double bucket = 0;
    bool operator==(const BucketKey& o) const {
        if (side != o.side) return false;
        return side != Side::inside || bucket == o.bucket;
    }
};

std::uint64_t bits(double d) {
    if (d == 0) d = 0;  // -0 and +0 are one cell
    std::uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

struct CellKey {
    double col, row;
    // Equality and CellHash both go through bits, so equal keys hash alike, as the set requires.
    bool operator==(const CellKey& o) const { return bits(col) == bits(o.col) && bits(row) == bits(o.row); }
};
struct CellHash {
    std::size_t operator()(const CellKey& k) const { return Platform::hashMix(Platform::hashMix(0, bits(k.col)), bits(k.row)); }
};

}  // namespace

// Keeps at most four points of each run: first, lowest, highest and last. A run with y values 5,
// 1, 3, 9, 4 keeps indices 0, 1, 3 and 4 and drops the 3.
std::vector<std::size_t> minMaxIndices(const std::vector<Point>& points, double bucket, std::size_t threshold,
                                       std::optional<Rect> plot) {
    const std::size_t n = points.size();
    if (n <= threshold || !(bucket > 0) || !std::isfinite(bucket)) return everyIndex(n);
    const double inverse = 1 / bucket;
    // Without a plot the bounds are infinite and every finite x gets a real bucket. With one,
    // consecutive points beyond the same side form a single run, however far they spread.
    const double lo = plot ? plot->minX() - visibleMargin : -INFINITY;
    const double hi = plot ? plot->maxX() + visibleMargin : INFINITY;
    auto key = [&](const Point& p) {
        if (p.x < lo) return BucketKey{BucketKey::Side::left, 0};
        if (p.x > hi) return BucketKey{BucketKey::Side::right, 0};
        return BucketKey{BucketKey::Side::inside, std::floor(p.x * inverse)};
    };

    std::vector<std::size_t> out;
    out.reserve(std::min<std::size_t>(n, 8192));
    std::size_t q = 0;
    while (q < n) {
        const BucketKey k = key(points[q]);
        std::size_t last = q, low = q, high = q;
        // Only neighbours in the list are grouped, so a line that comes back to an earlier bucket
        // starts a new run and its order is preserved.
        while (last + 1 < n && key(points[last + 1]) == k) {
            ++last;
            if (points[last].y < points[low].y) low = last;
            if (points[last].y > points[high].y) high = last;
        }
        out.push_back(q);
        // The extremes go out in index order, and the tests below skip one that coincides with an
        // end or with the other. A steadily rising run yields just its first and last point.
        const std::size_t first = std::min(low, high), second = std::max(low, high);
        if (first != q && first != last) out.push_back(first);
        if (second != first && second != q && second != last) out.push_back(second);
        if (last != q) out.push_back(last);
        q = last + 1;
    }
    return out;
}

std::vector<std::size_t> occupancyIndices(const std::vector<Point>& points, double cell, std::size_t threshold,
                                          std::optional<Rect> plot) {
    const std::size_t n = points.size();
    if (n <= threshold || !(cell > 0) || !std::isfinite(cell)) return everyIndex(n);
    const double inverse = 1 / cell;
    std::unordered_set<CellKey, CellHash> seen;
    seen.reserve(n / 2);
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < n; ++i) {
        const Point& p = points[i];
        // Non-finite points are dropped only here; the early return above lists them too.
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
        if (plot && (p.x < plot->minX() - visibleMargin || p.x > plot->maxX() + visibleMargin ||
                     p.y < plot->minY() - visibleMargin || p.y > plot->maxY() + visibleMargin))
            continue;
        // insert reports true just for the first point in a cell, so the earliest one represents
        // it. With cell 2, (3, 5) and (2.5, 4.1) both fall in cell (1, 2), and the second is
        // dropped.
        if (seen.insert({std::floor(p.x * inverse), std::floor(p.y * inverse)}).second) out.push_back(i);
    }
    return out;
}

}  // namespace Decimation

namespace Interpolation {

// Draws cubic pieces that do not overshoot the data, which needs x to rise or fall strictly
// throughout; otherwise the points are joined by straight lines. With moveFirst false the curve
// continues the existing path by a line to its first point.
void addMonotoneCurve(const std::vector<Point>& pts, ChartPath& path, bool moveFirst) {
    const std::size_t n = pts.size();
    if (n == 0) return;
    if (moveFirst)
        path.moveTo(pts[0]);
    else
        path.lineTo(pts[0]);
    if (n == 2) {
        path.lineTo(pts[1]);
        return;
    }
    if (n < 2) return;
    // h holds the x steps, m the slope of each straight segment and t the tangent at each point.
    std::vector<double> h(n - 1), m(n - 1), t(n);
    bool increasing = true, decreasing = true;
    for (std::size_t k = 0; k + 1 < n; ++k) {
        h[k] = pts[k + 1].x - pts[k].x;
        // The zero only avoids a division by zero: a repeated x clears both flags, so the slopes
        // go unused.
        m[k] = h[k] == 0 ? 0 : (pts[k + 1].y - pts[k].y) / h[k];
        increasing = increasing && h[k] > 0;
        decreasing = decreasing && h[k] < 0;
    }
    if (!increasing && !decreasing) {
        for (std::size_t k = 1; k < n; ++k) path.lineTo(pts[k]);
        return;
    }
    t[0] = m[0];
    t[n - 1] = m[n - 2];
    // Where the slope changes sign or is flat, the point is a local extreme or a plateau edge, and
    // a zero tangent keeps the curve from passing beyond it.
    for (std::size_t k = 1; k + 1 < n; ++k) t[k] = m[k - 1] * m[k] <= 0 ? 0 : (m[k - 1] + m[k]) / 2;
    for (std::size_t k = 0; k + 1 < n; ++k) {
        if (m[k] == 0) {
            // Both tangents of a level segment must be zero, or the curve would bulge between two
            // equal y values.
            t[k] = t[k + 1] = 0;
            continue;
        }
        const double a = t[k] / m[k], b = t[k + 1] / m[k];
        // Tangents too steep for their segment would break monotonicity, so the pair (a, b) is
        // scaled back to length 3: (3, 4) has length 5, tau is 0.6, and it becomes (1.8, 2.4).
        if (a * a + b * b > 9) {
            const double tau = 3 / std::sqrt(a * a + b * b);
            t[k] = tau * a * m[k];
            t[k + 1] = tau * b * m[k];
        }
    }
    // Control points sit a third of the step in from each end, along the tangents. h is negative
    // when x falls, so the same formula serves both directions.
    for (std::size_t k = 0; k + 1 < n; ++k)
        path.curveTo(pts[k + 1], {pts[k].x + h[k] / 3, pts[k].y + t[k] * h[k] / 3},
                     {pts[k + 1].x - h[k] / 3, pts[k + 1].y - t[k + 1] * h[k] / 3});
}

}  // namespace Interpolation

}  // namespace DiduzCharts
