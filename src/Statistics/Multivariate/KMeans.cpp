/*
 * Groups the rows of a matrix around k centres and scores how well separated the groups are. fit
 * validates its input, then either runs lloyd once from given centres or repeats plusPlus and
 * lloyd for each restart and keeps the result with the lowest inertia. One generator is passed
 * through all restarts, so the order and number of its draws decide the outcome for a given seed.
 * The silhouette is computed once, on the winning labels. The rest renders the result as a table
 * and converts it to and from JSON, checking on decoding that labels and sizes agree.
 */
#include "Statistics/Multivariate/KMeans.hpp"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"
#include "Statistics/Core/JsonNumber.hpp"
#include "Statistics/Core/Report.hpp"
#include "Statistics/Descriptive/Basic.hpp"
#include "Statistics/Random/Xoshiro256StarStar.hpp"

namespace Statistics::KMeans {

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// Leaves out the root: comparing squares picks the same nearest centre, and inertia is a sum of
// squares. silhouette, which needs real distances, takes the root itself.
double squared(const double* a, const double* b, std::int64_t p) {
    double s = 0;
    for (std::int64_t c = 0; c < p; ++c) {
        const double d = a[c] - b[c];
        s += d * d;
    }
    return s;
}

// Relies on the matrix storing its rows one after another; the pointer is good only while that
// storage stays in place.
const double* rowOf(const Matrix& m, std::int64_t i) { return m.data().data() + i * m.cols(); }

// Picks k rows as starting centres, each after the first drawn with probability proportional to
// its squared distance from the nearest centre chosen so far. Every centre costs one call on g, so
// an extra call would shift all later choices and restarts.
Matrix plusPlus(const Matrix& x, std::int64_t k, Xoshiro256StarStar& g) {
    const std::int64_t n = x.rows(), p = x.cols();
    Matrix centres(k, p, 0.0);
    auto copyRow = [&](std::int64_t c, std::int64_t r) {
        std::copy(rowOf(x, r), rowOf(x, r) + p, centres.data().begin() + c * p);
    };
    copyRow(0, static_cast<std::int64_t>(g.nextInt(static_cast<std::uint64_t>(n))));
    std::vector<double> d(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) d[static_cast<std::size_t>(i)] = squared(rowOf(x, i), rowOf(centres, 0), p);
    for (std::int64_t c = 1; c < k; ++c) {
        double total = 0;
        for (double v : d) total += v;
        // Stands when no running sum exceeds t, which can happen if rounding brings t up to the
        // total.
        std::int64_t chosen = n - 1;
        if (total > 0) {
            // With d = {0, 1, 3} and a draw of 0.5, t is 2 and the running sums 0, 1, 4 first
            // exceed it at row 2. The strict comparison keeps a row of weight 0, one that
            // coincides with a centre, from being picked at t = 0.
            const double t = total * g.nextUniform();
            double running = 0;
            for (std::int64_t i = 0; i < n; ++i) {
                running += d[static_cast<std::size_t>(i)];
                if (running > t) {
                    chosen = i;
                    break;
                }
            }
        } else {
            // A zero total means every row coincides with a chosen centre, as when k exceeds the
            // number of distinct rows; the centre is then a repeat.
            chosen = static_cast<std::int64_t>(g.nextInt(static_cast<std::uint64_t>(n)));
        }
        copyRow(c, chosen);
        // Only the new centre can lower a row's distance, so one comparison per row keeps d
        // current without revisiting earlier centres.
        for (std::int64_t i = 0; i < n; ++i)
            d[static_cast<std::size_t>(i)] = std::min(d[static_cast<std::size_t>(i)], squared(rowOf(x, i), rowOf(centres, c), p));
    }
    return centres;
}

// Alternates between assigning rows to their nearest centre and moving centres to the mean of
// their rows, until an assignment pass changes nothing or the cap is reached. centres is taken by
// value because it is modified and then moved into the result.
KMeansResult lloyd(const Matrix& x, Matrix centres, std::int64_t maxIterations, const Platform::TaskContext& context) {
    const std::int64_t n = x.rows(), p = x.cols(), k = centres.rows();
    // Starting at -1 makes the first pass count as a change, so the centres are updated at least
    // once.
    std::vector<std::int64_t> labels(static_cast<std::size_t>(n), -1);
    std::vector<double> dist(static_cast<std::size_t>(n), 0.0);
    // A cap of 0 or less still runs one iteration; otherwise the labels would stay at -1 and be
    // used as indices below.
    const std::int64_t cap = std::max<std::int64_t>(maxIterations, 1);
    KMeansResult r;
    while (r.iterations < cap) {
        context.throwIfCancelled();
        ++r.iterations;
        bool changed = false;
        for (std::int64_t i = 0; i < n; ++i) {
            std::int64_t best = 0;
            double bestD = squared(rowOf(x, i), rowOf(centres, 0), p);
            for (std::int64_t c = 1; c < k; ++c) {
                const double v = squared(rowOf(x, i), rowOf(centres, c), p);
                // On a tie the lowest centre number wins, which keeps labels reproducible.
                if (v < bestD) bestD = v, best = c;
            }
            dist[static_cast<std::size_t>(i)] = bestD;
            if (labels[static_cast<std::size_t>(i)] != best) labels[static_cast<std::size_t>(i)] = best, changed = true;
        }
        // Stopping before the update leaves centres that belong to these labels. The pass that
        // confirms this is included in iterations.
        if (!changed) {
            r.converged = true;
            break;
        }
        std::vector<double> sums(static_cast<std::size_t>(k * p), 0.0);
        std::vector<std::int64_t> counts(static_cast<std::size_t>(k), 0);
        for (std::int64_t i = 0; i < n; ++i) {
            const auto c = labels[static_cast<std::size_t>(i)];
            ++counts[static_cast<std::size_t>(c)];
            for (std::int64_t j = 0; j < p; ++j) sums[static_cast<std::size_t>(c * p + j)] += x(i, j);
        }
        for (std::int64_t c = 0; c < k; ++c) {
            if (counts[static_cast<std::size_t>(c)] > 0) {
                for (std::int64_t j = 0; j < p; ++j)
                    centres(c, j) = sums[static_cast<std::size_t>(c * p + j)] / static_cast<double>(counts[static_cast<std::size_t>(c)]);
                continue;
            }
            // An empty cluster has no mean, so its centre moves to the row farthest from its
            // assigned centre. The row keeps its label until the next assignment pass, so a run
            // stopped by the cap here can report a size of 0.
            std::int64_t far = 0;
            for (std::int64_t i = 1; i < n; ++i)
                if (dist[static_cast<std::size_t>(i)] > dist[static_cast<std::size_t>(far)]) far = i;
            for (std::int64_t j = 0; j < p; ++j) centres(c, j) = x(far, j);
            // Keeps a second empty cluster from taking the same row: with distances {0, 9, 4}, the
            // first takes row 1 and the next row 2.
            dist[static_cast<std::size_t>(far)] = 0;
        }
    }
    // Inertia is recomputed instead of summing dist, because the centres may have moved after the
    // last assignment and dist is altered for empty clusters. It has to happen before centres and
    // labels are moved out.
    r.clusterSizes.assign(static_cast<std::size_t>(k), 0);
    for (std::int64_t i = 0; i < n; ++i) {
        const auto c = labels[static_cast<std::size_t>(i)];
        r.inertia += squared(rowOf(x, i), rowOf(centres, c), p);
        ++r.clusterSizes[static_cast<std::size_t>(c)];
    }
    r.centroids = std::move(centres);
    r.labels = std::move(labels);
    r.runs = 1;
    return r;
}

}  // namespace

KMeansResult fit(const Matrix& x, std::int64_t k, std::uint64_t seed, std::int64_t restarts, std::int64_t maxIterations,
                 const std::optional<Matrix>& initial, bool computeSilhouette, const Platform::TaskContext& context) {
    const std::int64_t n = x.rows(), p = x.cols();
    if (n < 1 || p < 1) throw StatError::insufficientData("k-means needs data");
    if (k < 1 || k > n) throw StatError::invalidInput("k must be between 1 and the number of observations");
    for (double v : x.data())
        if (!std::isfinite(v)) throw StatError::invalidInput("data contain non-finite values");
    KMeansResult best;
    // Given centres make the run deterministic, so seed and restarts are not used, and runs stays
    // at 1.
    if (initial) {
        if (initial->rows() != k || initial->cols() != p) throw StatError::invalidInput("initial centroids must be k × p");
        best = lloyd(x, *initial, maxIterations, context);
    } else {
        if (restarts < 1) throw StatError::invalidInput("restarts must be ≥ 1");
        if (restarts > maxRestarts) throw StatError::invalidInput("restarts must be at most 10000");
        // Created once outside the loop, so each restart continues the sequence and gets different
        // starting centres.
        Xoshiro256StarStar g(seed);
        for (std::int64_t run = 0; run < restarts; ++run) {
            context.report(static_cast<double>(run) / static_cast<double>(restarts), "Clustering");
            KMeansResult r = lloyd(x, plusPlus(x, k, g), maxIterations, context);
            // The first run is taken unconditionally because best starts with an inertia of 0,
            // which no run could beat.
            if (run == 0 || r.inertia < best.inertia) best = std::move(r);
        }
        // Replaces the 1 set by lloyd; iterations and converged still describe the winning run
        // alone.
        best.runs = restarts;
    }
    if (k > 1 && computeSilhouette) best.silhouette = silhouette(x, best.labels).mean;
    context.report(1.0, "Clustering");
    return best;
}

// Compares each row with all others, so time grows with the square of the row count while the
// working memory stays at one sum per cluster.
Silhouette silhouette(const Matrix& x, const std::vector<std::int64_t>& labels) {
    const std::int64_t n = x.rows(), p = x.cols();
    const Silhouette none{std::numeric_limits<double>::quiet_NaN(), {}};
    if (static_cast<std::int64_t>(labels.size()) != n || n == 0) return none;
    const auto [lo, hi] = std::minmax_element(labels.begin(), labels.end());
    if (*hi <= 0 || *lo < 0) return none;
    // Labels are used as indices, so the arrays span 0 to the highest label; numbers without rows
    // have a count of 0 and are skipped below.
    const std::int64_t l = *hi;
    std::vector<std::int64_t> counts(static_cast<std::size_t>(l + 1), 0);
    for (auto v : labels) ++counts[static_cast<std::size_t>(v)];
    Silhouette out{0, std::vector<double>(static_cast<std::size_t>(n), 0.0)};
    std::vector<double> sums(static_cast<std::size_t>(l + 1));
    for (std::int64_t i = 0; i < n; ++i) {
        std::fill(sums.begin(), sums.end(), 0.0);
        for (std::int64_t j = 0; j < n; ++j)
            if (j != i) sums[static_cast<std::size_t>(labels[static_cast<std::size_t>(j)])] += std::sqrt(squared(rowOf(x, i), rowOf(x, j), p));
        const auto own = static_cast<std::size_t>(labels[static_cast<std::size_t>(i)]);
        // A row alone in its cluster has no own-cluster distance to average; its sample stays 0.
        if (counts[own] < 2) continue;
        // The row itself was left out of the sum, hence the divisor one below the count.
        const double a = sums[own] / static_cast<double>(counts[own] - 1);
        double b = inf;
        for (std::size_t c = 0; c < counts.size(); ++c)
            if (c != own && counts[c] > 0) b = std::min(b, sums[c] / static_cast<double>(counts[c]));
        const double m = a <= b ? b : a;
        // With a = 2 and b = 8 the sample is 6 / 8 = 0.75; swapped, it is -0.75. It is 0 when no
        // other cluster has rows (b is still infinite) or when both means are 0.
        out.samples[static_cast<std::size_t>(i)] = std::isfinite(b) && m > 0 ? (b - a) / m : 0.0;
    }
    out.mean = Descriptive::mean(out.samples);
    return out;
}

}  // namespace Statistics::KMeans

namespace Statistics {

Table KMeansResult::table() const {
    Table t;
    t.push_back(Report::row("Clusters", centroids.rows()));
    t.push_back(Report::row("Observations", static_cast<std::int64_t>(labels.size())));
    t.push_back(Report::row("Inertia (within-cluster SS)", inertia));
    t.push_back({Report::text("Mean silhouette"), Report::num(silhouette)});
    t.push_back(Report::row("Iterations", iterations));
    Row header{Report::text("Cluster"), Report::text("Size")};
    for (std::int64_t j = 0; j < std::max<std::int64_t>(centroids.cols(), 1); ++j)
        header.push_back(Report::text("Centre X" + std::to_string(j + 1)));
    t.push_back(std::move(header));
    for (std::int64_t c = 0; c < centroids.rows(); ++c) {
        // Clusters are printed from 1, so label 0 in the result appears here as cluster 1.
        Row r{Report::integer(c + 1),
              Report::integer(static_cast<std::size_t>(c) < clusterSizes.size() ? clusterSizes[static_cast<std::size_t>(c)] : 0)};
        for (std::int64_t j = 0; j < centroids.cols(); ++j) r.push_back(Report::num(centroids(c, j)));
        t.push_back(std::move(r));
    }
    return Report::rectangular(std::move(t));
}

void to_json(nlohmann::ordered_json& j, const KMeansResult& r) {
    j = nlohmann::ordered_json::object();
    j["centroids"] = r.centroids;
    j["labels"] = r.labels;
    j["inertia"] = JsonNumber::encodeNumber(r.inertia);
    j["iterations"] = r.iterations;
    j["converged"] = r.converged;
    j["clusterSizes"] = r.clusterSizes;
    // The key is left out when no silhouette was computed, and from_json turns its absence back
    // into an empty optional.
    if (r.silhouette) j["silhouette"] = JsonNumber::encodeNumber(*r.silhouette);
    j["runs"] = r.runs;
}

void from_json(const nlohmann::ordered_json& j, KMeansResult& r) {
    using namespace Platform::Json;
    auto integers = [&](const char* key) {
        const auto& a = member(j, key);
        if (!a.is_array()) typeMismatch("Array", a);
        std::vector<std::int64_t> out;
        for (const auto& v : a) out.push_back(getInteger(v));
        return out;
    };
    r.centroids = member(j, "centroids").get<Matrix>();
    r.labels = integers("labels");
    r.inertia = JsonNumber::decodeNumber(member(j, "inertia"));
    r.iterations = getInteger(member(j, "iterations"));
    r.converged = getBool(member(j, "converged"));
    r.clusterSizes = integers("clusterSizes");
    const auto* s = optionalMember(j, "silhouette");
    r.silhouette = s ? std::optional(JsonNumber::decodeNumber(*s)) : std::nullopt;
    r.runs = getInteger(member(j, "runs"));
    const std::int64_t k = r.centroids.rows();
    if (static_cast<std::int64_t>(r.clusterSizes.size()) != k) fail("A k-means result holds one size per cluster.");
    std::vector<std::int64_t> counts(static_cast<std::size_t>(k), 0);
    for (auto v : r.labels) {
        // The range test must come before the count below, which uses the label as an index.
        if (v < 0 || v >= k) fail("A k-means label names no cluster.");
        ++counts[static_cast<std::size_t>(v)];
    }
    if (counts != r.clusterSizes) fail("A k-means result's sizes do not count its labels.");
}

}  // namespace Statistics
