/*
 * Measures how pairs of series vary together and collects the figures in symmetric matrices. The
 * matrix builders check the columns and settle the names first, then hand a two-series statistic
 * to one shared loop, which applies the missing-value policy, calls the statistic once per
 * unordered pair and mirrors the result. Kendall's tau is reached by two counting routes, a sort
 * for finite data and a pair-by-pair comparison for the rest, and both end in the same step that
 * turns counts into tau. The enum and matrix conversions above them go through text and JSON, and
 * a matrix that is read back must have a consistent shape before it replaces the target.
 */
#include "Statistics/Descriptive/Correlation.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"
#include "Statistics/Core/Report.hpp"
#include "Statistics/Descriptive/Basic.hpp"
#include "Statistics/Descriptive/Detail/KendallTies.hpp"

namespace Statistics {

std::string_view toString(CorrelationMethod m) {
    switch (m) {
        case CorrelationMethod::pearson:
            return "pearson";
        case CorrelationMethod::spearman:
            return "spearman";
        case CorrelationMethod::kendall:
            return "kendall";
    }
    // The switch has no default, so only a value outside the enumerators gets here.
    return "";
}
// Searches by the text toString writes, so the two directions cannot drift apart. The match is
// exact: "Pearson" with a capital gives nullopt. A new enumerator is readable only once it is also
// in allCorrelationMethods.
std::optional<CorrelationMethod> correlationMethodFromString(std::string_view raw) {
    for (auto m : allCorrelationMethods)
        if (toString(m) == raw) return m;
    return std::nullopt;
}
void to_json(nlohmann::ordered_json& j, CorrelationMethod m) { j = std::string(toString(m)); }
void from_json(const nlohmann::ordered_json& j, CorrelationMethod& m) {
    m = Platform::Json::getEnum<CorrelationMethod>(j, correlationMethodFromString, "CorrelationMethod");
}

std::string_view toString(MissingPolicy p) { return p == MissingPolicy::listwise ? "listwise" : "pairwise"; }
std::optional<MissingPolicy> missingPolicyFromString(std::string_view raw) {
    for (auto p : allMissingPolicies)
        if (toString(p) == raw) return p;
    return std::nullopt;
}
void to_json(nlohmann::ordered_json& j, MissingPolicy p) { j = std::string(toString(p)); }
void from_json(const nlohmann::ordered_json& j, MissingPolicy& p) {
    p = Platform::Json::getEnum<MissingPolicy>(j, missingPolicyFromString, "MissingPolicy");
}

Table AssociationMatrix::table() const {
    Table out;
    Row header{Report::text(kind)};
    for (const auto& n : names) header.push_back(Report::text(n));
    out.push_back(std::move(header));
    for (std::size_t i = 0; i < names.size(); ++i) {
        Row r{Report::text(names[i])};
        for (std::size_t j = 0; j < names.size(); ++j) {
            // Both indices are tested before values is touched; the blank in the other branch
            // keeps every row as long as the header.
            const bool inside = static_cast<std::int64_t>(i) < values.rows() && static_cast<std::int64_t>(j) < values.cols();
            r.push_back(inside ? Report::num(values(static_cast<std::int64_t>(i), static_cast<std::int64_t>(j)))
                               : DiduzCore::Value::blank());
        }
        out.push_back(std::move(r));
    }
    return out;
}

void to_json(nlohmann::ordered_json& j, const AssociationMatrix& m) {
    j = nlohmann::ordered_json::object();
    j["names"] = m.names;
    j["values"] = m.values;
    j["counts"] = m.counts;
    j["kind"] = m.kind;
}

// Reads into a local record and moves it into m as the last step, so an exception on the way
// leaves m as it was.
void from_json(const nlohmann::ordered_json& j, AssociationMatrix& m) {
    namespace J = Platform::Json;
    AssociationMatrix out;
    const auto& names = J::member(j, "names");
    if (!names.is_array()) J::typeMismatch("Array", names);
    for (const auto& n : names) out.names.push_back(J::getString(n));
    out.values = J::member(j, "values").get<Matrix>();
    const auto& counts = J::member(j, "counts");
    if (!counts.is_array()) J::typeMismatch("Array", counts);
    for (const auto& row : counts) {
        if (!row.is_array()) J::typeMismatch("Array", row);
        std::vector<std::int64_t> r;
        for (const auto& c : row) r.push_back(J::getInteger(c, 0));
        out.counts.push_back(std::move(r));
    }
    out.kind = J::getString(J::member(j, "kind"));
    // The number of names sets the expected size: three names need a 3 x 3 matrix and three rows
    // of three counts. No names with an empty matrix and no counts also passes.
    const auto m2 = static_cast<std::int64_t>(out.names.size());
    bool square = out.values.rows() == m2 && out.values.cols() == m2 && out.counts.size() == out.names.size();
    // Once one row has the wrong length, square stays false whatever the later rows hold.
    for (const auto& r : out.counts) square = square && static_cast<std::int64_t>(r.size()) == m2;
    if (!square) J::fail("An association matrix needs one name, one matrix row and one row of counts per column.");
    m = std::move(out);
}

}  // namespace Statistics

namespace Statistics::Descriptive {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Compares all n(n - 1)/2 pairs by the signs of their differences. For x = {1, 1, 2} and y = {1,
// 1, 3} the first pair is tied in both series and the other two agree in direction: concordant 2,
// tiesX 1, tiesY 1.
KendallCounts directCounts(std::span<const double> x, std::span<const double> y) {
    KendallCounts k{nan, 0, 0, 0, 0};
    const std::size_t n = x.size();
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) {
            const double dx = x[i] - x[j], dy = y[i] - y[j];
            if (dx == 0) {
                ++k.tiesX;
                // A pair tied in both series counts in both totals, the same convention that
                // knightCounts follows.
                if (dy == 0) ++k.tiesY;
            } else if (dy == 0) {
                ++k.tiesY;
            } else if ((dx > 0) == (dy > 0)) {
                ++k.concordant;
            } else {
                ++k.discordant;
            }
        }
    return k;
}

// Number of unordered pairs among t items: 4 gives 6, and 1 gives 0, so a run of one adds no ties.
std::int64_t pairsIn(std::int64_t t) { return t * (t - 1) / 2; }

// Sorts v by merge sort and returns the number of inversions (pairs i < j with v[i] > v[j]).
std::int64_t mergeInversions(std::vector<double>& v) {
    std::vector<double> buffer(v.size());
    std::int64_t swaps = 0;
    // Bottom-up merging: sorted runs of width 1, 2, 4, ... are joined in pairs. {3, 1, 2} becomes
    // {1, 3}, {2} with one inversion, then {1, 2, 3} with one more, 2 in all.
    for (std::size_t width = 1; width < v.size(); width *= 2) {
        for (std::size_t lo = 0; lo < v.size(); lo += 2 * width) {
            // Both bounds are clamped because the last run may be short or have no partner; with
            // mid equal to hi it is simply copied across.
            const std::size_t mid = std::min(lo + width, v.size()), hi = std::min(lo + 2 * width, v.size());
            std::size_t i = lo, j = mid, out = lo;
            while (i < mid && j < hi) {
                // The strict comparison takes the left element on equality, so equal values are
                // not counted as inversions and ties in y stay out of the discordant count.
                if (v[j] < v[i]) {
                    // The left run is sorted, so v[j] is smaller than all mid - i elements still
                    // waiting there, and each of them forms one inversion with it.
                    swaps += static_cast<std::int64_t>(mid - i);
                    buffer[out++] = v[j++];
                } else {
                    buffer[out++] = v[i++];
                }
            }
            while (i < mid) buffer[out++] = v[i++];
            while (j < hi) buffer[out++] = v[j++];
        }
        // Each pass writes every position of buffer, so swapping puts the merged result in v, also
        // after the last pass; the caller relies on v ending sorted.
        v.swap(buffer);
    }
    return swaps;
}

// Knight's method: sort by (x, y); ties in x and in both come from runs; the inversions that a merge sort
// of y removes are the discordant pairs; ties in y come from runs of the sorted y. The runs are also the tie
// groups of each series, ascending by value, which are handed out when asked for.
KendallCounts knightCounts(std::span<const double> x, std::span<const double> y,
                           std::vector<std::int64_t>* groupsX, std::vector<std::int64_t>* groupsY) {
    const std::size_t n = x.size();
    // The pairs themselves are sorted, not indices into them: pairs equal in both are interchangeable.
    std::vector<std::pair<double, double>> xy(n);
    for (std::size_t i = 0; i < n; ++i) xy[i] = {x[i], y[i]};
    // Within a run of equal x the y values ascend, so pairs tied in x give no inversions and
    // cannot be mistaken for discordant ones. The order needs data without NaN, which would break
    // the comparison std::sort depends on.
    std::sort(xy.begin(), xy.end());
    std::int64_t tiesX = 0, tiesBoth = 0;
    for (std::size_t i = 0; i < n;) {
        std::size_t k = i + 1;
        while (k < n && xy[k].first == xy[i].first) ++k;
        tiesX += pairsIn(static_cast<std::int64_t>(k - i));
        // Only groups of two or more are recorded; a null pointer means the caller wants the
        // counts alone.
        if (groupsX && k - i >= 2) groupsX->push_back(static_cast<std::int64_t>(k - i));
        // Equal y values are adjacent inside a run of equal x, so these inner runs are exactly the
        // pairs tied in both.
        for (std::size_t a = i; a < k;) {
            std::size_t b = a + 1;
            while (b < k && xy[b].second == xy[a].second) ++b;
            tiesBoth += pairsIn(static_cast<std::int64_t>(b - a));
            a = b;
        }
        i = k;
    }
    std::vector<double> ys(n);
    for (std::size_t i = 0; i < n; ++i) ys[i] = xy[i].second;
    xy = {};
    // This must come before the tie count below: besides counting, it leaves ys sorted, which
    // brings equal y values together.
    const std::int64_t discordant = mergeInversions(ys);
    std::int64_t tiesY = 0;
    for (std::size_t i = 0; i < n;) {
        std::size_t k = i + 1;
        while (k < n && ys[k] == ys[i]) ++k;
        tiesY += pairsIn(static_cast<std::int64_t>(k - i));
        if (groupsY && k - i >= 2) groupsY->push_back(static_cast<std::int64_t>(k - i));
        i = k;
    }
    const std::int64_t total = pairsIn(static_cast<std::int64_t>(n));
    // Pairs tied in both were subtracted twice, once with each series, so they are added back
    // once. For x = {1, 1, 2, 3} and y = {1, 1, 3, 2} this is 6 - 1 - 1 + 1 - 1 = 4.
    const std::int64_t concordant = total - tiesX - tiesY + tiesBoth - discordant;
    // tau stays NaN here until withTau fills it in.
    return {nan, concordant, discordant, tiesX, tiesY};
}

// tau-b from the pair counts, formed in double, where (P - tiesX)(P - tiesY) cannot overflow.
KendallCounts withTau(KendallCounts k, std::size_t n) {
    // Needs n of at least 2, which both callers check; n - 1 is unsigned and would wrap for 0.
    const double p = static_cast<double>(n) * static_cast<double>(n - 1) / 2;
    const double denominator = (p - static_cast<double>(k.tiesX)) * (p - static_cast<double>(k.tiesY));
    // The denominator is zero when all pairs are tied in one series, as for a constant one, and
    // tau is then undefined. With 4 concordant and 1 discordant of 6 pairs and one tie in each
    // series, tau is 3 / sqrt(5 * 5) = 0.6.
    k.tau = denominator > 0 ? static_cast<double>(k.concordant - k.discordant) / std::sqrt(denominator) : nan;
    return k;
}

bool allFinite(std::span<const double> v) {
    return std::all_of(v.begin(), v.end(), [](double e) { return std::isfinite(e); });
}

// Copies the listed rows in the given order. The indices are not range-checked, so they must lie
// inside v.
std::vector<double> pick(const std::vector<double>& v, const std::vector<std::int64_t>& rows) {
    std::vector<double> out;
    out.reserve(rows.size());
    for (std::int64_t r : rows) out.push_back(v[static_cast<std::size_t>(r)]);
    return out;
}

// Checks the shape of the input and returns the names to use. It has to run before pairs, which
// indexes two columns with one row number and so needs equal lengths.
std::vector<std::string> namesFor(const std::vector<std::vector<double>>& columns,
                                  const std::optional<std::vector<std::string>>& names) {
    if (columns.empty()) throw StatError::invalidInput("columns must be non-empty and of equal length");
    for (const auto& c : columns)
        if (c.size() != columns.front().size())
            throw StatError::invalidInput("columns must be non-empty and of equal length");
    if (names) {
        if (names->size() != columns.size()) throw StatError::invalidInput("names must hold one name per column");
        return *names;
    }
    std::vector<std::string> out;
    for (std::size_t i = 0; i < columns.size(); ++i) out.push_back("X" + std::to_string(i + 1));
    return out;
}

using PairStatistic = std::function<double(std::span<const double>, std::span<const double>)>;

// Fills the matrix from the pairs with j <= k, diagonal included, so m = 3 takes 6 calls instead
// of 9. Mirroring the value is right only for a statistic that gives the same result with x and y
// exchanged.
AssociationMatrix pairs(const std::vector<std::vector<double>>& columns, std::vector<std::string> names,
                        MissingPolicy missing, const PairStatistic& statistic, std::string kind) {
    const std::size_t m = columns.size();
    std::vector<std::vector<double>> cols = columns;
    // Under listwise the incomplete rows are dropped once, before the loop, so all cells rest on
    // the same rows and share one count.
    if (missing == MissingPolicy::listwise) {
        const std::vector<std::int64_t> rows = completeRows(columns);
        for (auto& c : cols) c = pick(c, rows);
    }
    Matrix values(static_cast<std::int64_t>(m), static_cast<std::int64_t>(m), 0.0);
    std::vector<std::vector<std::int64_t>> counts(m, std::vector<std::int64_t>(m, 0));
    for (std::size_t j = 0; j < m; ++j)
        for (std::size_t k = j; k < m; ++k) {
            std::vector<double> x, y;
            // Under pairwise each cell has its own rows. For columns {1, NaN, 3} and {4, 5, NaN}
            // the diagonal counts are 2 and the other cells 1, where listwise would give 1
            // throughout.
            if (missing == MissingPolicy::pairwise) {
                for (std::size_t i = 0; i < cols[j].size(); ++i)
                    if (!std::isnan(cols[j][i]) && !std::isnan(cols[k][i])) {
                        x.push_back(cols[j][i]);
                        y.push_back(cols[k][i]);
                    }
            } else {
                x = cols[j];
                y = cols[k];
            }
            const double v = statistic(x, y);
            const auto jj = static_cast<std::int64_t>(j), kk = static_cast<std::int64_t>(k);
            values(jj, kk) = v;
            values(kk, jj) = v;
            // Counted from what the statistic actually received, after missing rows were left out.
            counts[j][k] = counts[k][j] = static_cast<std::int64_t>(x.size());
        }
    return {std::move(names), std::move(values), std::move(counts), std::move(kind)};
}

}  // namespace

KendallCounts kendallCounts(std::span<const double> x, std::span<const double> y) {
    const std::size_t n = x.size();
    if (n < 2 || y.size() != n) return {nan, 0, 0, 0, 0};
    // The sorting route is taken only when both series are finite, since NaN has no place in its
    // order and equal infinities would form tie runs there.
    return withTau(allFinite(x) && allFinite(y) ? knightCounts(x, y, nullptr, nullptr) : directCounts(x, y),
                   n);
}

KendallCounts Detail::kendallCountsAndTies(std::span<const double> x, std::span<const double> y,
                                           std::vector<std::int64_t>& groupsX,
                                           std::vector<std::int64_t>& groupsY) {
    // Cleared before the size check, so the early return also leaves no groups from an earlier
    // call.
    groupsX.clear();
    groupsY.clear();
    if (x.size() < 2 || y.size() != x.size()) return {nan, 0, 0, 0, 0};
    // Goes straight to the sorting route without testing for finite values; that is the caller's
    // precondition.
    return withTau(knightCounts(x, y, &groupsX, &groupsY), x.size());
}

double kendallTauB(std::span<const double> x, std::span<const double> y) { return kendallCounts(x, y).tau; }

double spearman(std::span<const double> x, std::span<const double> y) {
    if (x.size() < 2 || y.size() != x.size()) return nan;
    // Only order matters once values are ranks: {1, 2, 3} and {1, 8, 27} have the same ranks, so
    // the result is 1 although the relation is not linear.
    return pearson(ranks(x), ranks(y));
}

double correlation(std::span<const double> x, std::span<const double> y, CorrelationMethod method) {
    switch (method) {
        case CorrelationMethod::pearson:
            return pearson(x, y);
        case CorrelationMethod::spearman:
            return spearman(x, y);
        case CorrelationMethod::kendall:
            return kendallCounts(x, y).tau;
    }
    // Reached only by a value outside the enumerators.
    return nan;
}

// A row past the end of a shorter column counts as incomplete, and rows beyond the first column
// are not visited. Infinities do not make a row incomplete. {1, NaN, 3} with {4, 5, 6} gives {0,
// 2}.
std::vector<std::int64_t> completeRows(const std::vector<std::vector<double>>& columns) {
    std::vector<std::int64_t> out;
    if (columns.empty()) return out;
    const std::size_t n = columns.front().size();
    for (std::size_t i = 0; i < n; ++i) {
        bool complete = true;
        for (const auto& c : columns)
            if (i >= c.size() || std::isnan(c[i])) complete = false;
        if (complete) out.push_back(static_cast<std::int64_t>(i));
    }
    return out;
}

AssociationMatrix covarianceMatrix(const std::vector<std::vector<double>>& columns,
                                   const std::optional<std::vector<std::string>>& names, bool sample,
                                   MissingPolicy missing) {
    // The names are settled first because this call also validates the columns that pairs is about
    // to index.
    auto n = namesFor(columns, names);
    return pairs(
        columns, std::move(n), missing,
        [sample](std::span<const double> x, std::span<const double> y) { return covariance(x, y, sample); },
        sample ? "Covariance (sample)" : "Covariance (population)");
}

AssociationMatrix correlationMatrix(const std::vector<std::vector<double>>& columns,
                                    const std::optional<std::vector<std::string>>& names, CorrelationMethod method,
                                    MissingPolicy missing) {
    auto n = namesFor(columns, names);
    // These labels become the kind of the result, which table() prints in the top left cell.
    const char* kind = method == CorrelationMethod::pearson    ? "Pearson r"
                       : method == CorrelationMethod::spearman ? "Spearman ρ"
                                                               : "Kendall τ-b";
    return pairs(
        columns, std::move(n), missing,
        [method](std::span<const double> x, std::span<const double> y) { return correlation(x, y, method); }, kind);
}

}  // namespace Statistics::Descriptive
