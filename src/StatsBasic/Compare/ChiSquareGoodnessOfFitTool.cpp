/*
 * Turns a column of observed category counts into a chi-square goodness-of-fit report. The
 * descriptor declares the form and points to run, which reads the form's values by the same string
 * keys, so a key renamed in one place must be renamed in the other. Rows are filtered first, then
 * the expected counts are built in one of three ways, and everything after that (test, labels,
 * table, chart) works on the filtered rows in the same order. Input that cannot be tested ends in
 * a ToolError before any block is built.
 */
#include <cmath>
#include <numeric>

#include "AnalysisKit/Model/ChartKit.hpp"
#include "Statistics/Core/Scaling.hpp"
#include "Statistics/Inference/ChiSquareTests.hpp"
#include "StatsBasic/StatsBasicTools.hpp"
#include "StatsBasic/Support.hpp"

namespace StatsBasic::ChiSquareGoodnessOfFitTool {

using namespace AnalysisKit;

namespace {

ToolDescriptor make() {
    ToolDescriptor d;
    d.id = "compare.chisq-gof";
    d.title = T("Chi-Square Goodness of Fit");
    d.group = T("Compare");
    d.systemImage = "checklist";
    d.summary = T("Tests whether observed category counts follow hypothesised proportions.");
    // The predicate on the expected column mirrors the branch in run: the column matters for every
    // kind but "equal", and run looks it up only then.
    d.fields = {FormField::range("data", T("Data range")),
                FormField::column("observed", T("Observed counts"), "data", true),
                FormField::column("labels", T("Category labels"), "data", false, true),
                FormField::choice("expectedKind", T("Expected distribution"),
                                  {{"equal", T("Equal proportions")}, {"counts", T("Expected counts column")},
                                   {"probabilities", T("Probabilities column")}}),
                FormField::column("expected", T("Expected column"), "data", true, true, std::nullopt, std::nullopt,
                                  [](const FormValues& v) { return v.choice("expectedKind") != "equal"; }),
                FormField::integer("estimated", T("Parameters estimated from the data"), 0, 0, 50,
                                   T("Reduces the degrees of freedom: df = categories − 1 − estimated parameters.")),
                FormField::alpha(T("Significance level α"))};
    d.info = {T("Pearson statistic Σ(O − E)²/E; the p-value is the upper tail of χ² with k − 1 − m degrees of freedom."),
              T("Expected counts must have the same total as the observed counts; probabilities are normalised to sum to 1."),
              T("The χ² approximation needs expected counts that are large enough (rule of thumb: all ≥ 5).")};
    d.run = run;
    d.demo = [](DiduzUI::WorkbookSession&, FormValues& v) {
        v.setRange("data", "Groups!H1:K4", true);
        v.setColumn("observed", 1);
        v.setColumn("labels", 0);
    };
    return d;
}

}  // namespace

const ToolDescriptor& descriptor() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid; the language makes this first initialisation safe across threads.
    static const ToolDescriptor d = make();
    return d;
}

ToolResult run(const ToolInput& input) {
    const auto& v = input.values;
    const double alpha = v.number("alpha");
    Common::checkAlpha(alpha);
    const auto& frame = input.frame("data");
    const auto& observed = input.column("observed", "data");
    const std::string kind = v.choice("expectedKind");
    const DataColumn* expectedColumn = nullptr;
    // The expected column is looked up only when it is used. Were a leftover choice read under
    // "equal", its blank cells would remove categories from the test in the listwise step below.
    if (kind != "equal") {
        expectedColumn = input.optionalColumn("expected", "data");
        if (!expectedColumn) throw ToolError(T("Choose the column holding the expected counts or probabilities."));
    }
    const DataColumn* labelColumn = input.optionalColumn("labels", "data");
    // Position 0 is the observed column and position 1, when present, the expected one; the
    // branches below rely on that order. Filtering both together keeps each observed count beside
    // its own expected value.
    std::vector<std::vector<double>> cols{observed.numbers};
    if (expectedColumn) cols.push_back(expectedColumn->numbers);
    const auto kept = DataFrame::listwise(cols);
    if (kept.rows.size() < 2) throw ToolError(T("At least two categories with numeric counts are required."));
    const auto& o = kept.columns[0];
    const auto k = static_cast<double>(o.size());
    // Summed over the kept rows only, so the expected counts derived from it match the categories
    // that are really tested.
    const double total = std::accumulate(o.begin(), o.end(), 0.0);
    const std::int64_t m = v.int64("estimated");
    std::vector<double> e;
    Statistics::HypothesisTest test;
    if (kind == "counts") {
        // Expected counts go to the test as entered. Unlike probabilities they are not rescaled to
        // the observed total.
        e = kept.columns[1];
        test = Statistics::Inference::chiSquareGoodnessOfFit(o, e, m);
    } else if (kind == "probabilities") {
        const double sum = std::accumulate(kept.columns[1].begin(), kept.columns[1].end(), 0.0);
        // Only the ratios of the probabilities matter here: entries 1, 1 and 2 with 200
        // observations sum to 4 and give expected counts of 50, 50 and 100. These feed the table,
        // the chart and the warning, while the test receives the column itself.
        for (double p : kept.columns[1]) e.push_back(p / sum * total);
        test = Statistics::Inference::chiSquareGoodnessOfFitProbabilities(o, kept.columns[1], m);
    } else {
        // Equal shares of the total: 90 observations in 3 categories give 30 each.
        e.assign(o.size(), total / k);
        test = Statistics::Inference::chiSquareGoodnessOfFit(o, std::nullopt, m);
    }
    const auto labelTexts = labelColumn ? labelColumn->labels() : std::vector<std::string>{};
    std::vector<std::string> labels;
    // A kept row carries its position in the original data, which is what the label list is
    // indexed by. The fallback number uses it too, so if the second of three rows is dropped the
    // last one is still "Category 3".
    for (auto r : kept.rows) {
        const auto i = static_cast<std::size_t>(r);
        labels.push_back(i < labelTexts.size() && !labelTexts[i].empty() ? labelTexts[i] : T("Category %d", {}, {r + 1}));
    }
    std::vector<std::vector<Value>> rows{{Value::text(T("Category")), Value::text(T("Observed")), Value::text(T("Expected")),
                                          Value::text(T("Residual (O − E)/√E")), Value::text(T("Contribution to χ²"))}};
    double minimum = INFINITY;
    // Residuals and contributions of counts far from 1 are taken on the counts scaled near it by an even
    // power of two 2^(2h): a contribution scales with the counts, a residual with their root.
    const int half = Statistics::Scaling::shift(Statistics::Scaling::exponent(o, e)) / 2;
    for (std::size_t i = 0; i < o.size(); ++i) {
        minimum = std::min(minimum, e[i]);
        // With counts 30 and 20 and half = 1, the scaled values are 7.5 and 5. The residual 2.5/√5
        // = 1.118 is doubled to 2.236, and the contribution 6.25/5 = 1.25 is multiplied by 4 to
        // give 5, the same as from the unscaled counts.
        const double on = std::ldexp(o[i], -2 * half), en = std::ldexp(e[i], -2 * half);
        const double residual = std::ldexp((on - en) / std::sqrt(en), half);
        rows.push_back({Value::text(labels[i]), Value::num(o[i]), finiteValue(e[i]), finiteValue(residual),
                        finiteValue(std::ldexp((on - en) * (on - en) / en, 2 * half))});
    }
    // The residual cell stays empty because signed residuals have no useful total. The last cell
    // takes the test's own statistic instead of adding up the rounded column entries.
    rows.push_back({Value::text(T("Total")), Value::num(total), finiteValue(std::accumulate(e.begin(), e.end(), 0.0)), Value(),
                    finiteValue(test.statistic)});
    auto blocks = Common::testBlocks(test, alpha, T("the observed counts follow the expected distribution"), input.locale);
    // The comparison is strict, so a smallest expected count of exactly 5 gives no warning.
    if (minimum < 5)
        blocks.push_back(ResultBlock::warning(
            T("The smallest expected count is %@ (< 5): the χ² approximation may be unreliable.", {Fmt::number(minimum, input.locale)})));
    blocks.push_back({ReportTable(T("Observed and expected counts"), std::move(rows), 1, true,
                                  {{2, CellFormat::fixed(2)}, {3, CellFormat::fixed(4)}, {4, CellFormat::fixed(4)}})});
    blocks.push_back({ChartBlock{T("Observed and expected counts"),
                                 ChartKit::columns(labels, {{T("Observed"), o}, {T("Expected"), e}}, T("Category"), T("Count"), std::nullopt, ""),
                                 T("Grouped bars of observed and expected counts for %d categories.", {}, {static_cast<std::int64_t>(o.size())}),
                                 220}});
    return ToolResult(T("Chi-Square Goodness of Fit"), Common::source(frame) + " — " + observed.name, std::move(blocks), {},
                      std::string("Goodness of fit"));
}

}  // namespace StatsBasic::ChiSquareGoodnessOfFitTool
