/*
 * Clusters the rows of a sheet range into a tree, cuts the tree into k groups and reports tables,
 * charts and a label column that can be written back. The form built for descriptor() points at
 * run(), which reads the values back under the same field keys. Two matrices pass through run():
 * the working one, z-scored on request, feeds the distances, while the raw one gives the cluster
 * means in original units. Labels count from 0 in the code and from 1 in what the user sees.
 */
#include <algorithm>
#include <cmath>

#include "AnalysisKit/Model/ChartKit.hpp"
#include "AnalysisKit/Model/Formatting.hpp"
#include "StatsModels/StatsModelTools.hpp"
#include "StatsModels/Support.hpp"
#include "Statistics/Core/Matrix.hpp"
#include "Statistics/Multivariate/HierarchicalClustering.hpp"

namespace StatsModels::HierarchicalTool {

using namespace AnalysisKit;
namespace HC = Statistics::HierarchicalClustering;

namespace {

// The tree costs O(n³) time and O(n²) memory.
constexpr std::int64_t kMaxRows = 1500;
// A full tree over n rows has n - 1 merges, up to 1,499 here, so the chart keeps to the tail of
// the list while the linkage table shows every merge.
constexpr std::size_t kLastMerges = 20;

// The field keys and the linkage ids are a contract with run(), which looks them up as plain
// strings, so a renamed key must change in both places. The upper bound of 50 on k is fixed here,
// before the number of rows is known, which is why run() tests k again.
ToolDescriptor make() {
    ToolDescriptor d;
    d.id = "multivariate.hierarchical";
    d.title = T("Hierarchical Clustering");
    d.group = T("Multivariate");
    d.systemImage = "point.3.connected.trianglepath.dotted";
    d.summary = T("Builds a cluster tree by successive merges and cuts it into a chosen number of clusters.");
    d.fields = {FormField::range("data", T("Data range")),
                FormField::columns("vars", T("Variables"), "data", true, true),
                FormField::toggle("standardize", T("Standardize the variables (z-scores)"), true),
                FormField::choice("linkage", T("Linkage"),
                                  {{"ward", T("Ward (minimum variance)")},
                                   {"average", T("Average (UPGMA)")},
                                   {"complete", T("Complete (farthest neighbour)")},
                                   {"single", T("Single (nearest neighbour)")}}),
                FormField::integer("k", T("Cut into k clusters"), 3, 1, 50)};
    d.info = {T("Euclidean distances with Lance\u2013Williams updates; merge order, distances and partitions match SciPy "
                "linkage / fcluster."),
              T("The algorithm needs O(n\u00B3) time and O(n\u00B2) memory: it is limited to 1,500 observations here."),
              T("Centroid, median and weighted linkages and other distance metrics are not shipped.")};
    d.run = run;
    d.demo = [](DiduzUI::WorkbookSession&, FormValues& v) {
        v.setRange("data", "Panel!A1:E61", true);
        v.setColumns("vars", {2, 3, 4});
    };
    return d;
}

// Merges refer to their two parts by one running index: below n it is an observation, from n on it
// is the cluster made by an earlier merge. With n = 60, index 0 gives "Obs. 1", 60 gives "Merge 1"
// and 63 gives "Merge 4", the numbers used in the Step column. Observations are counted among the
// complete rows, not by sheet row.
std::string item(std::int64_t index, std::int64_t n) {
    return index < n ? T("Obs. %d", {}, {index + 1}) : T("Merge %d", {}, {index - n + 1});
}

ChartBlock lastMerges(const Statistics::HierarchicalResult& result, const std::string& locale) {
    const std::size_t m = std::min(result.merges.size(), kLastMerges);
    std::vector<std::string> categories;
    std::vector<double> distances;
    for (std::size_t i = result.merges.size() - m; i < result.merges.size(); ++i) {
        // Each merge lowers the cluster count by one, so merge i of a full tree leaves size - i
        // clusters. With 59 merges the loop runs from i = 39, labelled 20, to i = 58, labelled 1.
        categories.push_back(std::to_string(result.merges.size() - i));
        distances.push_back(result.merges[i].distance);
    }
    // back() on an empty list is undefined, so a result without merges passes NAN to the caption
    // instead.
    const double last = result.merges.empty() ? NAN : result.merges.back().distance;
    return {T("Distances of the last merges"),
            ChartKit::columns(categories, {{T("Distance"), distances}}, T("Clusters remaining after the merge"),
                              T("Linkage distance"), std::nullopt, ""),
            T("Linkage distances of the last %d merges; the final merge is at distance %@.", {Fmt::number(last, locale)},
              {static_cast<std::int64_t>(m)}),
            220};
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
    const auto n = static_cast<std::int64_t>(raw.rows.size());
    // Tested right after the first read, so an oversized range is refused before the costly tree
    // is started.
    if (n > kMaxRows)
        throw ToolError(T("Hierarchical clustering is limited to %d observations (the range has %d complete rows) because "
                          "its cost grows with n\u00B3.",
                          {}, {kMaxRows, n}));
    // Labels computed from this matrix are later matched to raw.columns by position, so both reads
    // must keep the same rows in the same order.
    const auto working = standardize ? Sup::matrix(input, "vars", 1, true) : raw;
    // An unrecognised linkage name falls back to Ward, the first option of the form.
    const HC::Linkage linkage = HC::linkageFromString(v.choice("linkage")).value_or(HC::Linkage::ward);
    const std::int64_t k = v.int64("k");
    // A tree over n rows cannot be cut into more than n clusters; 30 rows with k = 40 stop here.
    // With n = 0 every k fails, so the code below can rely on k and n being at least 1.
    if (k < 1 || k > n) throw ToolError(T("k must be between 1 and the number of complete rows (%d).", {}, {n}));
    input.checkCancelled();
    const auto result = HC::linkage(Statistics::Matrix::fromColumns(working.columns), linkage, input.context());
    const auto labels = result.labels(k);
    std::vector<std::int64_t> sizes(static_cast<std::size_t>(k), 0);
    // The range test keeps a label outside 0 to k - 1 from indexing past the vector.
    for (auto l : labels)
        if (l >= 0 && l < k) ++sizes[static_cast<std::size_t>(l)];

    std::vector<std::vector<Value>> merges{{Value::text(T("Step")), Value::text(T("First")), Value::text(T("Second")),
                                            Value::text(T("Distance")), Value::text(T("Size"))}};
    for (std::size_t s = 0; s < result.merges.size(); ++s) {
        const auto& m = result.merges[s];
        merges.push_back({Value::num(double(s + 1)), Value::text(item(m.first, result.n)), Value::text(item(m.second, result.n)),
                          finiteValue(m.distance), Value::num(double(m.size))});
    }
    const auto [smallest, largest] = sizes.empty() ? std::pair<std::int64_t, std::int64_t>{0, 0}
                                                   : std::pair{*std::min_element(sizes.begin(), sizes.end()),
                                                               *std::max_element(sizes.begin(), sizes.end())};
    const auto integer = CellFormat::integerFormat();
    std::vector<Metric> metrics{Metric::number(T("Observations"), double(result.n), integer),
                                Metric::number(T("Clusters"), double(k), integer),
                                Metric::number(T("Largest cluster"), double(largest), integer),
                                Metric::number(T("Smallest cluster"), double(smallest), integer)};
    std::vector<ResultBlock> blocks{
        {std::move(metrics)},
        {ClusterSupport::profile(raw.columns, raw.names, labels, k, T("Cluster means (original units)"))},
        {ResultBlock::Charts{lastMerges(result, input.locale), ClusterSupport::sizeChart(sizes)}},
        {ReportTable(T("Linkage table"), std::move(merges), 1, false,
                     {{0, integer}, {3, CellFormat::fixed(4)}, {4, integer}}, {},
                     T("A large jump in distance suggests cutting the tree just before that merge."))},
        ResultBlock::note({Sup::listwiseNote(n, raw.frame.rowCount()),
                           T(standardize ? "Distances are Euclidean on z-scores." : "Distances are Euclidean on the original units.")})};
    std::vector<double> numbers;
    // Shifted by one so that the numbers in the sheet agree with "Cluster 1", "Cluster 2" and so
    // on in the report.
    for (auto l : labels) numbers.push_back(double(l + 1));
    auto action = Sup::writeColumns("write-labels", T("Write Cluster Labels"), working.frame, {T("Cluster (hierarchical)")},
                                    {working.frame.expand(numbers, working.rows)});
    return ToolResult(T("Hierarchical Clustering"),
                      T("%@ \u2014 %d variables, k = %d", {raw.frame.label()}, {static_cast<std::int64_t>(raw.names.size()), k}),
                      std::move(blocks), {std::move(action)}, std::string("Clustering"));
}

}  // namespace StatsModels::HierarchicalTool
