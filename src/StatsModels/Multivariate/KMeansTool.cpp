/*
 * Provides the cluster label, size chart and mean table used by the clustering tools, and runs
 * k-means on a sheet range. In run() the values are read, k is checked and seed and restarts are
 * clamped before the fit; its labels, centroids and sizes then fill the report and the label
 * column to write back. The fit sees the working matrix, z-scored on request, so its centroids and
 * sum of squares are in those units. The helpers expect labels that count from 0 and show them
 * from 1.
 */
#include <cmath>

#include "AnalysisKit/Model/ChartKit.hpp"
#include "Statistics/Core/Matrix.hpp"
#include "Statistics/Descriptive/Basic.hpp"
#include "Statistics/Multivariate/KMeans.hpp"
#include "StatsModels/StatsModelTools.hpp"
#include "StatsModels/Support.hpp"

namespace StatsModels {

using namespace AnalysisKit;

namespace ClusterSupport {

// Prints the number as given, so callers holding an index from 0 must add 1 first.
std::string clusterLabel(std::int64_t j) { return T("Cluster %d", {}, {j}); }

ChartBlock sizeChart(const std::vector<std::int64_t>& sizes) {
    std::vector<std::string> categories;
    std::vector<double> values;
    std::string list;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        categories.push_back(clusterLabel(static_cast<std::int64_t>(i + 1)));
        values.push_back(static_cast<double>(sizes[i]));
        // The separator goes before each item but the first, so sizes 12, 7 and 5 read "12, 7, 5"
        // in the text that goes with the chart.
        list += (i ? ", " : "") + std::to_string(sizes[i]);
    }
    return {T("Cluster sizes"),
            ChartKit::columns(categories, {{T("Observations"), values}}, T("Cluster"), T("Observations"), std::nullopt, ""),
            T("Bar chart of the sizes of %d clusters: %@.", {list}, {static_cast<std::int64_t>(sizes.size())}), 200};
}

// Makes one row per cluster by scanning all labels once for each j, about k times n comparisons.
// Entry r of labels must describe entry r of each column, and every column needs at least as many
// entries as labels. A label outside 0 to k - 1 matches no j and is left out of both the sizes and
// the means.
ReportTable profile(const std::vector<std::vector<double>>& columns, const std::vector<std::string>& names,
                    const std::vector<std::int64_t>& labels, std::int64_t k, std::string title) {
    std::vector<std::vector<Value>> rows{{Value::text(T("Cluster")), Value::text(T("Size"))}};
    for (const auto& nm : names) rows[0].push_back(Value::text(nm));
    for (std::int64_t j = 0; j < k; ++j) {
        // Each mean of its members as a whole, so that sums of values near the largest double do not
        // overflow on their way to a mean that is a double.
        std::vector<std::vector<double>> members(columns.size());
        // Counted apart from the member lists, so the size is right even when there are no
        // columns.
        std::int64_t size = 0;
        for (std::size_t r = 0; r < labels.size(); ++r)
            if (labels[r] == j) {
                ++size;
                for (std::size_t c = 0; c < columns.size(); ++c) members[c].push_back(columns[c][r]);
            }
        std::vector<Value> row{Value::text(clusterLabel(j + 1)), Value::num(double(size))};
        // A cluster without members gets NAN through finiteValue, which avoids taking the mean of
        // an empty list.
        for (const auto& m : members)
            row.push_back(finiteValue(size ? Statistics::Descriptive::mean(m) : NAN));
        rows.push_back(std::move(row));
    }
    return ReportTable(std::move(title), std::move(rows), 1, true, {{1, CellFormat::integerFormat()}});
}

}  // namespace ClusterSupport

namespace KMeansTool {

namespace {
// The keys "k", "restarts" and "seed" are read back by run(), so they must stay the same in both
// places. Limits given here cannot depend on the data, so run() compares k with the number of
// complete rows itself.
ToolDescriptor make() {
    ToolDescriptor d;
    d.id = "multivariate.kmeans";
    d.title = T("k-Means Clustering");
    d.group = T("Multivariate");
    d.systemImage = "circle.hexagongrid";
    d.summary = T("Partitions the observations into k clusters that minimise the within-cluster sum of squares.");
    d.fields = {FormField::range("data", T("Data range")),
                FormField::columns("vars", T("Variables"), "data", true, true),
                FormField::toggle("standardize", T("Standardize the variables (z-scores)"), true,
                                  T("Recommended when the variables have different units.")),
                FormField::integer("k", T("Number of clusters k"), 3, 1, 50),
                FormField::integer("restarts", T("Random starts"), 10, 1, 200),
                FormField::integer("seed", T("Random seed"), 1, 0, 2'000'000'000)};
    d.info = {T("Lloyd's algorithm with squared Euclidean distance; from fixed starting centres it matches scikit-learn exactly."),
              T("Starts use plain k-means++ seeding with the xoshiro256** generator: a given seed always gives the same result, but individual runs are not comparable with scikit-learn (which uses a greedy variant)."),
              T("The silhouette is the mean silhouette coefficient over all observations (O(n²)).")};
    d.run = run;
    // Column positions count from 0, so the example uses the first, third and fourth columns of
    // its range.
    d.demo = [](DiduzUI::WorkbookSession&, FormValues& v) {
        v.setRange("data", "Regression!A1:G121", true);
        v.setColumns("vars", {0, 2, 3});
    };
    return d;
}
}  // namespace

const ToolDescriptor& descriptor() {
    static const ToolDescriptor d = make();
    return d;
}

ToolResult run(const ToolInput& input) {
    const auto& v = input.values;
    const bool standardize = v.boolean("standardize");
    const auto raw = Sup::matrix(input, "vars", 1, false);
    // Without the toggle this is a copy of raw. With it, the second read must keep the same rows
    // in the same order, because the labels are later applied to raw.columns and raw.rows.
    const auto working = standardize ? Sup::matrix(input, "vars", 1, true) : raw;
    const auto n = static_cast<std::int64_t>(raw.rows.size());
    const std::int64_t k = v.int64("k");
    // Each cluster needs at least one row to itself, so k = 8 on 5 complete rows is refused here,
    // before the fit. An empty selection fails for every k.
    if (k < 1 || k > n) throw ToolError(T("k must be between 1 and the number of complete rows (%d).", {}, {n}));
    // The seed is cast to an unsigned type below, where -1 would wrap to 18446744073709551615, so
    // negatives become 0 first.
    const std::int64_t seed = std::max<std::int64_t>(0, v.int64("seed"));
    // At least one start is needed for there to be a run to report.
    const std::int64_t restarts = std::max<std::int64_t>(1, v.int64("restarts"));
    // The comparison with 5000 switches the silhouette, whose cost grows with the square of n. The
    // note further down states the same bound in words, so the two must change together.
    const auto fit = Statistics::KMeans::fit(Statistics::Matrix::fromColumns(working.columns), k, static_cast<std::uint64_t>(seed),
                                             restarts, 300, std::nullopt, n <= 5000, input.context());
    std::vector<Metric> metrics{Metric::number(T("Clusters"), double(k), CellFormat::integerFormat()),
                                Metric::number(T("Within-cluster sum of squares"), fit.inertia),
                                Metric::number(T("Mean silhouette"), fit.silhouette.value_or(NAN), CellFormat::fixed(4)),
                                Metric::number(T("Iterations"), double(fit.iterations), CellFormat::integerFormat())};
    std::vector<std::vector<Value>> rows{{Value::text(T("Cluster")), Value::text(T("Size"))}};
    for (const auto& nm : raw.names) rows[0].push_back(Value::text(nm));
    // Row j of the centroids is a cluster and column c a variable, in the order of raw.names,
    // which is why the header above is built from those names.
    for (std::int64_t j = 0; j < k; ++j) {
        std::vector<Value> row{Value::text(ClusterSupport::clusterLabel(j + 1)),
                               Value::num(double(fit.clusterSizes[static_cast<std::size_t>(j)]))};
        for (std::int64_t c = 0; c < fit.centroids.cols(); ++c) row.push_back(finiteValue(fit.centroids(j, c)));
        rows.push_back(std::move(row));
    }
    std::vector<ResultBlock> blocks{{std::move(metrics)},
                                    {ReportTable(T(standardize ? "Centroids (standardized units)" : "Centroids"), std::move(rows), 1,
                                                 true, {{1, CellFormat::integerFormat()}})}};
    // Centroids of z-scores are hard to relate to the data, so a second table averages the raw
    // values by label. Without standardizing, the centroids are already in original units and the
    // table would repeat them.
    if (standardize)
        blocks.push_back({ClusterSupport::profile(raw.columns, raw.names, fit.labels, k, T("Cluster means (original units)"))});
    blocks.push_back({ClusterSupport::sizeChart(fit.clusterSizes)});
    std::vector<std::string> notes{Sup::listwiseNote(n, raw.frame.rowCount()),
                                   T("Seed %d, %d random starts; the run with the smallest sum of squares is reported.", {},
                                     {seed, fit.runs})};
    // This is only a note: a fit that stopped at its limit still has labels and centroids, and
    // they are reported as usual.
    if (!fit.converged) notes.push_back(T("The iteration limit was reached before the assignments stopped changing."));
    if (!fit.silhouette) notes.push_back(T("The silhouette is not computed for k = 1 or for more than 5,000 observations."));
    blocks.push_back(ResultBlock::note(notes));
    // One number per complete row, parallel to raw.rows, which expand() takes along to place them
    // in the frame. Adding 1 makes label 0 appear as cluster 1, as in the tables.
    std::vector<double> numbers;
    for (auto l : fit.labels) numbers.push_back(double(l + 1));
    const std::string title = T("Write Cluster Labels");
    auto action = Sup::writeColumns("write-labels", title, raw.frame, {T("Cluster (k-means)")},
                                    {raw.frame.expand(numbers, raw.rows)});
    return ToolResult(T("k-Means Clustering"),
                      T("%@ — %d variables, k = %d", {raw.frame.label()}, {static_cast<std::int64_t>(raw.names.size()), k}),
                      std::move(blocks), {std::move(action)}, std::string("k-means"));
}

}  // namespace KMeansTool

}  // namespace StatsModels
