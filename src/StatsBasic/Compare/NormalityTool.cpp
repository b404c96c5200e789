/*
 * Runs the chosen normality tests on one column and turns their outcome into a report.
 * descriptor() hands out the form definition, whose run pointer leads to run(). There the column
 * is reduced to its present values once, and that same sample feeds the tests, the shape table and
 * both charts, so their figures describe the same data. The tests are gathered in one vector
 * first; metrics, decisions, assumptions and notes are then built by looping over it, so a test
 * that was left out disappears from each of those parts together.
 */
#include <algorithm>
#include <cmath>
#include <set>

#include "AnalysisKit/Model/ChartKit.hpp"
#include "AnalysisKit/Model/Interpretation.hpp"
#include "StatsBasic/StatsBasicTools.hpp"
#include "StatsBasic/Support.hpp"
#include "Statistics/Descriptive/Basic.hpp"
#include "Statistics/Descriptive/Moments.hpp"
#include "Statistics/Inference/NormalityTests.hpp"

namespace StatsBasic::NormalityTool {

using namespace AnalysisKit;

namespace {

// Largest sample that run() passes to Shapiro–Wilk. The info text, the error and the skip note
// spell out 4999 themselves, so a change here has to be carried into those three strings.
constexpr std::int64_t shapiroLimit = 4999;

ToolDescriptor make() {
    ToolDescriptor d;
    d.id = "compare.normality";
    d.title = T("Normality Tests");
    d.group = T("Compare");
    d.systemImage = "waveform.path.ecg";
    d.summary = T("Shapiro–Wilk and Jarque–Bera tests of normality, with a histogram and a normal Q–Q plot.");
    d.fields = {FormField::range("data", T("Data range")), FormField::column("x", T("Variable"), "data", true),
                FormField::choice("test", T("Test"),
                                  {{"both", T("Both tests")}, {"shapiroWilk", T("Shapiro–Wilk")}, {"jarqueBera", T("Jarque–Bera")}}),
                FormField::alpha(T("Significance level α"))};
    d.info = {T("Shapiro–Wilk uses Royston's algorithm AS R94 and is available for 3 to 4999 observations."),
              T("Jarque–Bera is an asymptotic χ²(2) test on the skewness and excess kurtosis; it is unreliable in small samples."),
              T("Failing to reject normality does not prove that the data are normal.")};
    // The field names set above ("data", "x", "test", "alpha") are the keys run() reads back, and
    // the choice keys are compared there as plain strings, so both ends must change together.
    d.run = run;
    d.demo = [](DiduzUI::WorkbookSession&, FormValues& v) {
        v.setRange("data", "Regression!A1:G121", true);
        v.setColumn("x", 0);
    };
    return d;
}

}  // namespace

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid for callers that hold on to it.
const ToolDescriptor& descriptor() {
    static const ToolDescriptor d = make();
    return d;
}

ToolResult run(const ToolInput& input) {
    const double alpha = input.values.number("alpha");
    Common::checkAlpha(alpha);
    const auto& frame = input.frame("data");
    const auto& x = input.column("x", "data");
    const auto sample = x.present();
    const auto n = static_cast<std::int64_t>(sample.size());
    const std::string choice = input.values.choice("test");
    std::vector<Statistics::HypothesisTest> tests;
    bool skipped = false;
    // An oversized column is treated according to what was asked for. With 5000 values,
    // "shapiroWilk" alone throws, since nothing would be left to report, while "both" sets
    // skipped, goes on with Jarque–Bera and explains the gap in the notes.
    if (choice != "jarqueBera") {
        if (n <= shapiroLimit) tests.push_back(Statistics::Inference::shapiroWilk(sample));
        else if (choice == "shapiroWilk")
            throw ToolError(T("Shapiro–Wilk is available for 3 to 4999 observations; the column has %d.", {}, {n}));
        else skipped = true;
    }
    if (choice != "shapiroWilk") tests.push_back(Statistics::Inference::jarqueBera(sample));
    const std::string_view locale = input.locale;

    std::vector<Metric> metrics;
    // The statistic's name goes into each label because two tests can be present, and their
    // metrics would otherwise read alike.
    for (const auto& t : tests) {
        metrics.push_back(Metric::number(T("Statistic (%@)", {t.statisticName}), t.statistic, CellFormat::fixed(4)));
        metrics.push_back(Metric::number(T("p-value (%@)", {t.statisticName}), t.pValue, CellFormat::pValue()));
    }
    metrics.push_back(Metric::number(T("Observations"), double(n), CellFormat::integerFormat()));
    std::vector<std::vector<Value>> rows{{Value::text(T("Test")), Value::text(T("Statistic")), Value::text(T("Value")),
                                          Value::text(T("Degrees of freedom")), Value::text(T("p-value")), Value::text(T("Decision at α"))}};
    // The comparison with alpha is strict: at alpha 0.05 a p-value of 0.049 rejects normality, and
    // one of exactly 0.05 does not.
    for (const auto& t : tests)
        rows.push_back({Value::text(Common::testName(t.name)), Value::text(t.statisticName), finiteValue(t.statistic),
                        finiteValue(t.df), finiteValue(t.pValue),
                        Value::text(t.pValue < alpha ? T("reject normality") : T("fail to reject normality"))});
    std::vector<ResultBlock> blocks{{std::move(metrics)},
                                    {ReportTable(T("Normality tests"), std::move(rows), 1, true,
                                                 {{2, CellFormat::fixed(4)}, {3, CellFormat::integerFormat()}, {4, CellFormat::pValue()}})}};
    for (const auto& t : tests)
        blocks.push_back(ResultBlock::interpretation(Common::testName(t.name) + ". " +
                                                     Interpret::decision(t.pValue, alpha, T("the data come from a normal distribution"), locale)));
    // Computed once because the shape table and the histogram caption both show them, with 4
    // decimals in the table and 2 in the caption.
    const double skew = Statistics::Descriptive::skewness(sample, true), kurt = Statistics::Descriptive::kurtosis(sample, true);
    blocks.push_back({ReportTable::keyValue(T("Shape of the distribution"), std::pair{L("Quantity"), L("Value")},
                                            {{T("Mean"), finiteValue(Statistics::Descriptive::mean(sample)), {}},
                                             {T("Standard deviation (n − 1)"), finiteValue(Statistics::Descriptive::standardDeviation(sample, true)), {}},
                                             {T("Skewness"), finiteValue(skew), CellFormat::fixed(4)},
                                             {T("Excess kurtosis"), finiteValue(kurt), CellFormat::fixed(4)}})});
    const auto qq = ChartKit::normalQQ(sample);
    blocks.push_back({ResultBlock::Charts{
        ChartBlock{T("Histogram of %@", {x.name}), ChartKit::histogram(sample, x.name, T("Frequency"), DiduzCharts::BinRule::auto_, 10),
                   T("Histogram of %d values of %@; skewness %@, excess kurtosis %@.",
                     {x.name, Fmt::fixed(skew, 2, true, locale), Fmt::fixed(kurt, 2, true, locale)}, {n}),
                   220},
        ChartBlock{T("Normal Q–Q plot"),
                   ChartKit::scatter({{x.name, qq.theoretical, qq.ordered}}, T("Theoretical normal quantile"), T("Ordered value"), {}, {}, true),
                   T("Normal Q–Q plot of %d points; points close to the straight line indicate agreement with a normal distribution.", {}, {n}),
                   220}}});
    // The set drops an assumption that both tests state in the same words. It also means the list
    // comes out in string order, not in the order of the tests.
    std::set<std::string> assumptions;
    for (const auto& t : tests) assumptions.insert(t.assumptions.begin(), t.assumptions.end());
    if (!assumptions.empty())
        blocks.push_back(ResultBlock::assumptions({assumptions.begin(), assumptions.end()}, T("Assumptions")));
    // Notes are not merged like the assumptions: they keep the order of the tests, followed by the
    // skip note and the missing-value note. The block is added only when something was collected.
    std::vector<std::string> notes;
    for (const auto& t : tests) notes.insert(notes.end(), t.notes.begin(), t.notes.end());
    if (skipped) notes.push_back(T("Shapiro–Wilk was skipped: it is available for 3 to 4999 observations."));
    if (auto m = Common::missingNote({&x})) notes.push_back(*m);
    if (!notes.empty()) blocks.push_back(ResultBlock::note(notes));
    return ToolResult(T("Normality Tests"), Common::source(frame) + " — " + x.name, std::move(blocks), {}, std::string("Normality"));
}

}  // namespace StatsBasic::NormalityTool
