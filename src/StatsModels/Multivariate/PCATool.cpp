/*
 * Runs a principal component analysis on chosen columns and reports variance shares, a scree plot,
 * loadings and eigenvectors, with the scores offered as columns to write back. run() settles how
 * many components to ask for, fits once, and then takes the count from what the fit returned. That
 * count k and the names PC1 to PCk drive the tables, the chart and the score columns, so they stay
 * in step. Scores exist per complete row and are expanded to the frame before writing.
 */
#include <cmath>

#include "AnalysisKit/Model/Caps.hpp"
#include "StatsModels/StatsModelTools.hpp"
#include "StatsModels/Support.hpp"
#include "Statistics/Multivariate/PCA.hpp"

namespace StatsModels::PCATool {

using namespace AnalysisKit;

namespace {

// "components" starts at 0, which run() reads as a request for all components, so the default, the
// help text and the test kept < 1 there belong together. The other keys are likewise looked up by
// name in run().
ToolDescriptor make() {
    ToolDescriptor d;
    d.id = "multivariate.pca";
    d.title = T("Principal Component Analysis");
    d.group = T("Multivariate");
    d.systemImage = "arrow.up.left.and.arrow.down.right";
    d.summary = T("Finds the orthogonal directions of largest variance: eigenvalues, explained variance, loadings and scores.");
    d.fields = {FormField::range("data", T("Data range")),
                FormField::columns("vars", T("Variables"), "data", true, true),
                FormField::toggle("standardize", T("Standardize the variables (correlation matrix)"), true,
                                  T("Recommended when the variables have different units.")),
                FormField::integer("components", T("Components to keep"), 0, 0, 100, T("0 = all components."))};
    d.info = {T("Computed by singular value decomposition; eigenvalues use the divisor n − 1 (matches scikit-learn PCA to 1e-9)."),
              T("Sign convention: in each component the entry of largest absolute value is positive."),
              T("Loadings are eigenvectors × √eigenvalue; for a correlation PCA they are the correlations between variables and components.")};
    d.run = run;
    d.demo = [](DiduzUI::WorkbookSession&, FormValues& v) {
        v.setRange("data", "Prices!A1:F253", true);
        v.setColumns("vars", {1, 2, 3, 4, 5});
    };
    return d;
}

}  // namespace

const ToolDescriptor& descriptor() {
    static const ToolDescriptor d = make();
    return d;
}

ToolResult run(const ToolInput& input) {
    // Read without scaling because the fit receives the standardize flag and does that step
    // itself.
    const auto data = Sup::matrix(input, "vars", 2, false);
    const bool standardize = input.values.boolean("standardize");
    const std::int64_t kept = input.values.int64("components");
    // Centring leaves at most n - 1 independent directions, and p variables give at most p. With 0
    // entered, 40 rows and 300 variables give 39 components, while 252 rows and 5 variables give
    // 5. A single row gives n - 1 = 0, which the outer max lifts to 1, so the fit is always asked
    // for at least one component.
    const auto n = static_cast<std::int64_t>(data.rows.size()), p = static_cast<std::int64_t>(data.names.size());
    // "All" components are at most 100: the scores are n × k numbers, and a wide matrix must not make them n
    // × p. A number asked for is kept as it is: more than the data allow is the fit's own message, not fewer
    // silently.
    const std::int64_t limit =
        kept < 1 ? std::max<std::int64_t>(1, std::min({n - 1, p, Caps::pcaAllComponents})) : kept;
    const auto fit =
        Statistics::PCA::fit(Statistics::Matrix::fromColumns(data.columns), standardize, limit, data.names);
    input.checkCancelled();
    // Taken from the result rather than from the limit, so the loops below cannot run past the
    // number of components the fit delivered.
    const auto k = static_cast<std::int64_t>(fit.explainedVariance.size());
    const auto cumulative = fit.cumulativeVarianceRatio();
    const auto loadings = fit.loadings();
    std::vector<std::string> names;
    for (std::int64_t j = 0; j < k; ++j) names.push_back(T("PC%d", {}, {j + 1}));

    // The first component's share, and the first two's (the first alone when only one is kept).
    const double firstShare = fit.explainedVarianceRatio.empty() ? NAN : fit.explainedVarianceRatio[0];
    // The empty test must come first: size() - 1 on an empty vector wraps to a huge unsigned
    // value, and min would then pick index 1 of nothing. With one component the index is 0, with
    // two or more it is 1.
    const double firstTwoShare = cumulative.empty() ? NAN : cumulative[std::min<std::size_t>(1, cumulative.size() - 1)];
    std::vector<Metric> metrics{Metric::number(T("Observations"), double(fit.n), CellFormat::integerFormat()),
                                Metric::number(T("Variables"), double(fit.variableNames.size()), CellFormat::integerFormat()),
                                Metric::number(T("PC1 share of variance"), firstShare, CellFormat::percent(1)),
                                Metric::number(T("First two components"), firstTwoShare, CellFormat::percent(1))};
    DiduzCharts::ChartSpec scree;
    scree.kind = DiduzCharts::ChartKind::combo;
    scree.categories = DiduzCharts::DataRef::labels(names);
    // Builds one series of the combined chart. Each gets its own random id, and the values are
    // taken by copy and moved on, so the vectors passed in stay usable for the tables below.
    auto series = [](std::string name, std::vector<double> values, DiduzCharts::SeriesKind kind, DiduzCharts::MarkerShape marker) {
        DiduzCharts::SeriesSpec s;
        s.id = Platform::Uuid::random();
        s.name = std::move(name);
        s.values = DiduzCharts::DataRef::literal(std::move(values));
        s.kind = kind;
        s.style.marker = marker;
        return s;
    };
    scree.series = {series(T("Share of variance"), fit.explainedVarianceRatio, DiduzCharts::SeriesKind::column, DiduzCharts::MarkerShape::automatic),
                    series(T("Cumulative share"), cumulative, DiduzCharts::SeriesKind::line, DiduzCharts::MarkerShape::circle)};
    scree.xAxis.title = T("Component");
    scree.xAxis.gridlines = false;
    scree.yAxis.title = T("Share of variance");
    // Shares are stored as fractions, so 0.42 on the axis reads 42%.
    scree.yAxis.numberFormat = "0%";
    scree.legend.position = DiduzCharts::LegendPosition::top;
    // These texts are formatted here, with the user's locale, because the caption takes them as
    // finished strings.
    const std::string share = Fmt::percent(firstShare, 1, input.locale);
    const std::string firstTwo = Fmt::percent(firstTwoShare, 1, input.locale);
    ChartBlock chart{T("Scree plot"), std::move(scree),
                     T("Scree plot of %d components: the first explains %@ of the variance, the first two %@.", {share, firstTwo}, {k}),
                     240};

    std::vector<std::vector<Value>> explained{{Value::text(T("Component")), Value::text(T("Eigenvalue")),
                                               Value::text(T("Share of variance")), Value::text(T("Cumulative share"))}};
    // The three arrays are read with one index, so the shares and cumulative shares must be as
    // long as the eigenvalues that set k.
    for (std::int64_t j = 0; j < k; ++j)
        explained.push_back({Value::text(names[static_cast<std::size_t>(j)]), finiteValue(fit.explainedVariance[static_cast<std::size_t>(j)]),
                             finiteValue(fit.explainedVarianceRatio[static_cast<std::size_t>(j)]), finiteValue(cumulative[static_cast<std::size_t>(j)])});
    // Lays out any variable by component quantity with p rows and k columns. The callable receives
    // variable i and component j and decides how its matrix is indexed: loadings are read as (i,
    // j), but the eigenvectors as (j, i), because fit.components holds one component per row.
    auto perVariable = [&](std::string title, auto&& entry) {
        std::vector<std::vector<Value>> rows{{Value::text(T("Variable"))}};
        for (const auto& nm : names) rows[0].push_back(Value::text(nm));
        std::map<std::int64_t, CellFormat> formats;
        // Formats are keyed by table column. Column 0 holds the variable name, so the numbers
        // start at 1 and end at k.
        for (std::int64_t j = 1; j <= k; ++j) formats[j] = CellFormat::fixed(4);
        for (std::int64_t i = 0; i < p; ++i) {
            std::vector<Value> row{Value::text(fit.variableNames[static_cast<std::size_t>(i)])};
            for (std::int64_t j = 0; j < k; ++j) row.push_back(finiteValue(entry(i, j)));
            rows.push_back(std::move(row));
        }
        return ReportTable(std::move(title), std::move(rows), 1, true, std::move(formats));
    };
    std::vector<std::string> scoreNames;
    std::vector<std::vector<Value>> scoreColumns;
    // Turns each column of the score matrix into one sheet column named "Score PC1", "Score PC2"
    // and so on. col has one entry per complete row, and data.rows goes with it so that expand()
    // can put each score back at its own row of the frame.
    for (std::int64_t j = 0; j < k; ++j) {
        scoreNames.push_back(T("Score %@", {names[static_cast<std::size_t>(j)]}));
        std::vector<double> col;
        for (std::int64_t r = 0; r < fit.scores.rows(); ++r) col.push_back(fit.scores(r, j));
        scoreColumns.push_back(data.frame.expand(col, data.rows));
    }
    auto action = Sup::writeColumns("write-scores", T("Write Scores to Sheet"), T("Write PCA Scores"), data.frame, scoreNames, scoreColumns);
    // The two lambdas are called while this argument list is being built, so the references they
    // hold to loadings and fit are still valid.
    return ToolResult(
        T("Principal Component Analysis"), T("%@ — %d variables", {data.frame.label()}, {p}),
        {{std::move(metrics)},
         {std::move(chart)},
         {ReportTable(T("Explained variance"), std::move(explained), 1, true,
                      {{1, CellFormat::fixed(4)}, {2, CellFormat::percent(2)}, {3, CellFormat::percent(2)}})},
         {perVariable(T("Loadings"), [&](std::int64_t i, std::int64_t j) { return loadings(i, j); })},
         {perVariable(T("Eigenvectors (principal axes)"), [&](std::int64_t i, std::int64_t j) { return fit.components(j, i); })},
         ResultBlock::note({Sup::listwiseNote(n, data.frame.rowCount()),
                            standardize ? T("Variables were centred and divided by their sample standard deviations (correlation PCA).")
                                        : T("Variables were centred only (covariance PCA): variables with large variances dominate.")})},
        {std::move(action)}, std::string("PCA"));
}

}  // namespace StatsModels::PCATool
