#include <algorithm>
#include <cmath>
#include <numeric>

#include "AnalysisKit/Model/ChartKit.hpp"
#include "AnalysisKit/Model/Formatting.hpp"
#include "AnalysisKit/Model/Interpretation.hpp"
#include "StatsModels/StatsModelTools.hpp"
#include "StatsModels/Support.hpp"
#include "Statistics/Resampling/Permutation.hpp"

namespace StatsModels::PermutationTool {

using namespace AnalysisKit;

namespace {

ToolDescriptor make() {
    ToolDescriptor d;
    d.id = "resampling.permutation";
    d.title = T("Permutation Test");
    d.group = T("Resampling");
    d.systemImage = "shuffle";
    d.summary = T("Compares two samples without distributional assumptions by re-randomising the group labels (or the signs of "
                  "paired differences).");
    d.fields = {FormField::range("data", T("Data range")),
                FormField::column("x", T("Sample 1"), "data", true),
                FormField::column("y", T("Sample 2"), "data", true),
                FormField::choice("design", T("Design"), {{"independent", T("Independent samples")}, {"paired", T("Paired samples")}},
                                  "independent"),
                FormField::choice("statistic", T("Statistic"),
                                  {{"mean", T("Difference of means")}, {"median", T("Difference of medians")}}, "mean"),
                Sup::alternativeField(),
                FormField::integer("resamples", T("Resamples"), 9999, 99, 1'000'000,
                                   T("The test is exact when the number of distinct arrangements does not exceed this value.")),
                FormField::integer("seed", T("Random seed"), 1, 0, 2'000'000'000),
                FormField::alpha(T("Significance level \u03B1"))};
    d.info = {T("Rule and p-value convention of scipy.stats.permutation_test: exact enumeration when C(n+m, n) (or 2\u207F for "
                "pairs) \u2264 resamples, otherwise a Monte Carlo p-value (b + 1)/(m + 1)."),
              T("Two-sided p-value: 2\u00B7min(lower, upper), capped at 1."),
              T("For paired samples the statistic is the mean (or median) of the differences.")};
    d.run = run;
    d.demo = [](DiduzUI::WorkbookSession&, FormValues& v) {
        v.setRange("data", "Groups!A1:C31", true);
        v.setColumn("x", 0);
        v.setColumn("y", 1);
    };
    return d;
}

double mean(std::span<const double> v) {
    return v.empty() ? NAN : std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
}

double median(std::span<const double> v) {
    if (v.empty()) return NAN;
    std::vector<double> s(v.begin(), v.end());
    const std::size_t mid = s.size() / 2;
    std::nth_element(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(mid), s.end());
    const double upper = s[mid];
    if (s.size() % 2) return upper;
    return (*std::max_element(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(mid)) + upper) / 2;
}

}  // namespace

const ToolDescriptor& descriptor() {
    static const ToolDescriptor d = make();
    return d;
}

ToolResult run(const ToolInput& input) {
    const auto& v = input.values;
    const DataFrame& frame = input.frame("data");
    const DataColumn& x = input.column("x", "data");
    const DataColumn& y = input.column("y", "data");
    if (&x == &y) throw ToolError(T("Choose two different columns."));
    const bool paired = v.choice("design") == "paired";
    const bool useMedian = v.choice("statistic") == "median";
    const auto alternative = Sup::alternative(v);
    const double alpha = Sup::alpha(v);
    const std::int64_t seed = std::max<std::int64_t>(0, v.int64("seed"));
    std::int64_t resamples = v.int64("resamples");
    if (resamples < 100) resamples = 99;

    std::int64_t calls = 0;
    // One arrangement of a large sample takes milliseconds (a median sorts it), so Cancel is checked
    // before every one; progress goes out every 512.
    auto tick = [&] {
        input.checkCancelled();
        if (++calls % 512 == 0) input.progress(std::min(1.0, double(calls) / double(resamples)));
    };
    auto f = [useMedian](std::span<const double> s) { return useMedian ? median(s) : mean(s); };
    Statistics::PermutationTestResult r;
    std::int64_t n1 = 0, n2 = 0;
    if (paired) {
        const auto both = DataFrame::listwise({x.numbers, y.numbers});
        n1 = n2 = static_cast<std::int64_t>(both.rows.size());
        if (n1 < 2) throw ToolError(T("At least two complete pairs are needed."));
        r = Statistics::PermutationTest::paired(both.columns[0], both.columns[1], alternative, resamples,
                                                static_cast<std::uint64_t>(seed), [&](std::span<const double> d) {
                                                    tick();
                                                    return f(d);
                                                });
    } else {
        const auto a = x.present(), b = y.present();
        n1 = static_cast<std::int64_t>(a.size());
        n2 = static_cast<std::int64_t>(b.size());
        if (n1 < 2 || n2 < 2) throw ToolError(T("Each sample needs at least two numeric observations."));
        r = Statistics::PermutationTest::twoSample(a, b, alternative, resamples, static_cast<std::uint64_t>(seed),
                                                   [&](std::span<const double> first, std::span<const double> second) {
                                                       tick();
                                                       return f(first) - f(second);
                                                   });
    }
    input.progress(1);

    const std::string label = paired ? T(useMedian ? "Median of the differences" : "Mean of the differences")
                                     : T(useMedian ? "Difference of medians" : "Difference of means");
    const std::string sides = Interpret::sidedness(alternative);
    using E = ReportTable::Entry;
    const auto integer = CellFormat::integerFormat();
    std::vector<E> rows{
        {label, finiteValue(r.statistic), {}},
        {T("p-value"), finiteValue(r.pValue), CellFormat::pValue()},
        {T("p-value refers to"), Value::text(sides), {}},
        {T("Design"), Value::text(T(paired ? "paired samples (sign flips)" : "independent samples (labels reshuffled)")), {}},
        {T("Type"), Value::text(T(r.exact ? "exact (all arrangements enumerated)" : "Monte Carlo (random arrangements)")), {}},
        {T("Arrangements evaluated"), Value::num(double(r.permutations)), integer},
        {T("Observations, sample 1"), Value::num(double(n1)), integer},
        {T("Observations, sample 2"), Value::num(double(n2)), integer},
        {T("Random seed"), r.exact ? Value::text("\u2014") : Value::num(double(seed)), integer}};
    std::vector<double> finite;
    for (double d : r.nullDistribution)
        if (std::isfinite(d)) finite.push_back(d);
    auto spec = ChartKit::histogram(finite, label, T("Frequency"), DiduzCharts::BinRule::auto_, 10);
    spec.annotations.push_back(DiduzCharts::Annotation::referenceLine(DiduzCharts::AnnotationOrientation::vertical, r.statistic,
                                                                      T("Observed"), std::nullopt, DiduzCharts::SeriesAxis::primary));
    ChartBlock chart{T("Null distribution of the statistic"), std::move(spec),
                     T("Histogram of the statistic over %d arrangements; the observed value is %@ (p = %@).",
                       std::vector<std::string>{Fmt::number(r.statistic, input.locale), Fmt::p(r.pValue, input.locale)},
                       {r.permutations}),
                     240};
    const std::string null = T(paired ? "the paired differences are symmetric around zero (no systematic difference)"
                                      : "the two samples come from the same distribution (labels are exchangeable)");
    std::vector<ResultBlock> blocks{
        {std::vector<Metric>{Metric::number(label, r.statistic),
                             Metric::number(T("p-value"), r.pValue, CellFormat::pValue(), "(" + sides + ")"),
                             Metric::number(T("Arrangements"), double(r.permutations), integer),
                             Metric::text(T("Type"), T(r.exact ? "exact" : "Monte Carlo"))}},
        {ReportTable::keyValue(T("Permutation test"), std::pair{T("Quantity"), T("Value")}, rows)},
        ResultBlock::interpretation(Interpret::decision(r.pValue, alpha, null, input.locale)),
        {std::move(chart)},
        ResultBlock::assumptions({T(paired ? "Pairs are independent of one another."
                                           : "Observations are independent and exchangeable between the groups under the "
                                             "null hypothesis."),
                                  T("No normality assumption is needed.")},
                                 T("Assumptions"))};
    return ToolResult(T("Permutation Test"), T("%@ \u2014 %@ vs %@", {frame.label(), x.name, y.name}), std::move(blocks), {},
                      std::string("Permutation test"));
}

}  // namespace StatsModels::PermutationTool
