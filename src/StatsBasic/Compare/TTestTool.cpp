/*
 * Runs one of three Student t-tests, depending on "kind": one sample, two independent samples, or
 * paired samples. Each branch of run() prepares its data in its own way and fills the same set of
 * variables, namely the test, the wording of the null hypothesis, the subtitle, the samples and a
 * note on missing values. The code after the branches builds the report from those without asking
 * again which test it was. The form uses the same kinds to decide which fields to show.
 */
#include <cmath>

#include "AnalysisKit/Model/Caps.hpp"
#include "Statistics/Core/Scaling.hpp"
#include "Statistics/Descriptive/Basic.hpp"
#include "Statistics/Inference/MeanTests.hpp"
#include "StatsBasic/StatsBasicTools.hpp"
#include "StatsBasic/Support.hpp"

namespace StatsBasic::TTestTool {

using namespace AnalysisKit;

namespace {

// Whatever is not "two" or "paired" counts as one sample, an unset choice included. run() ends in
// the same fallback, so the visible fields match the test that is carried out.
bool isOne(const FormValues& v) {
    const std::string k = v.choice("kind");
    return k != "two" && k != "paired";
}

ToolDescriptor make() {
    ToolDescriptor d;
    d.id = "compare.ttest";
    d.title = T("t-Tests");
    d.group = T("Compare");
    d.systemImage = "t.square";
    d.summary = T("Student t-tests of a mean, of two independent means or of paired differences.");
    // The conditions at the end of the fields make "mu" and "difference" exclude each other: the
    // first shows for one sample, the second for the other kinds. The choice of variances shows
    // for two independent samples alone, the one branch that reads it.
    d.fields = {
        FormField::choice("kind", T("Test"),
                          {{"one", T("One sample")}, {"two", T("Two independent samples")}, {"paired", T("Paired samples")}}),
        FormField::range("data", T("Data range")),
        FormField::column("x", T("Sample 1"), "data", true),
        FormField::column("y", T("Sample 2"), "data", true, false, std::nullopt, std::nullopt,
                          [](const FormValues& v) { return !isOne(v); }),
        FormField::number("mu", T("Hypothesised mean"), 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                          [](const FormValues& v) { return isOne(v); }),
        FormField::number("difference", T("Hypothesised difference"), 0, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, [](const FormValues& v) { return !isOne(v); }),
        FormField::choice("variances", T("Variances"), {{"welch", T("Unequal (Welch)")}, {"pooled", T("Equal (pooled)")}},
                          std::nullopt, std::nullopt, [](const FormValues& v) { return v.choice("kind") == "two"; }),
        Common::alternativeField(),
        Common::levelField(),
        FormField::alpha(T("Significance level α"))};
    d.info = {T("Two independent samples: Welch's test (unequal variances, Satterthwaite degrees of freedom) is the "
                "default; the pooled test assumes equal variances."),
              T("Paired test: a one-sample test on the differences Sample 1 − Sample 2; rows with a missing value in "
                "either column are dropped."),
              T("Effect size: Cohen's d (d_z for paired samples).")};
    d.run = run;
    d.demo = [](DiduzUI::WorkbookSession&, FormValues& v) {
        v.setChoice("kind", "two");
        v.setRange("data", "Groups!A1:C31", true);
        v.setColumn("x", 0);
        v.setColumn("y", 1);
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
    const double alpha = v.number("alpha");
    Common::checkAlpha(alpha);
    const double level = v.number("level");
    Common::checkLevel(level);
    const auto alternative = Common::alternative(v);
    const auto& frame = input.frame("data");
    const auto& x = input.column("x", "data");
    std::string subtitle = Common::source(frame) + " — " + x.name;
    const std::string kind = v.choice("kind");
    std::vector<Sample> samples;
    Statistics::HypothesisTest test;
    std::string null;
    std::optional<std::string> note;
    std::vector<std::string> blanks;
    if (kind == "two" || kind == "paired") {
        const auto& y = input.column("y", "data");
        // A column compared with itself would have differences of exactly zero, which leaves
        // nothing to test.
        if (x.index == y.index) throw ToolError(T("Choose two different columns."));
        const double difference = v.number("difference");
        null = T(kind == "two" ? "the difference of the two population means equals %@"
                               : "the mean of the paired differences equals %@",
                 {Fmt::number(difference, input.locale)});
        if (kind == "two") {
            // Each column drops its missing values separately, so a and b may differ in length.
            // That is right for independent samples, where rows do not pair up.
            const auto a = x.present(), b = y.present();
            test = Statistics::Inference::tTest(a, b, v.choice("variances") == "pooled", difference, alternative, level);
            // Each sample's variance from its values brought near 1: blank with its reason where no double
            // holds it as a figure (the samples' shared scale may leave a small one at zero).
            const std::pair<const char*, const DataColumn*> rows[] = {{"Variance 1", &x}, {"Variance 2", &y}};
            // The details are matched by name, and just the two variances are replaced; the others
            // keep the value the test gave them.
            for (auto& d : test.details)
                for (const auto& [name, column] : rows) {
                    if (d.name != name) continue;
                    const auto& values = column == &x ? a : b;
                    // The variance is computed on the rescaled values and then brought back with
                    // the shift. Values spread around 1e200 have a variance near 1e400, which
                    // exceeds a double, though the variance of the scaled data is an ordinary
                    // number.
                    const Statistics::Scaling::NearOne near(values);
                    const double scaled = Statistics::Descriptive::variance(near.data, true);
                    d.value = Common::heldSquare(scaled, near.shift);
                    // A note is due when the variance exists on the scaled data but was lost on
                    // the way back. If the scaled variance is itself not finite, the size of the
                    // values is not the reason and no such note is given.
                    if (std::isfinite(scaled) && !std::isfinite(d.value))
                        blanks.push_back(
                            Common::blankNote(T("variance of %@", {column->name}), scaled, near.shift));
                }
            subtitle += " / " + y.name;
            samples = {{x.name, a}, {y.name, b}};
            note = Common::missingNote({&x, &y});
        } else {
            // Rows are dropped as a whole when either value is missing, so a[i] and b[i] come from
            // the same row and have equal lengths. Dropping gaps per column, as for independent
            // samples, would shift the pairs.
            const auto kept = AnalysisKit::DataFrame::listwise({x.numbers, y.numbers});
            const auto& a = kept.columns[0];
            const auto& b = kept.columns[1];
            test = Statistics::Inference::pairedTTest(a, b, difference, alternative, level);
            subtitle += " \xE2\x88\x92 " + y.name;
            // Subtracts in the direction of the subtitle, Sample 1 − Sample 2, so the mean shown
            // for the difference has the sign that the hypothesised difference refers to.
            std::vector<double> d;
            for (std::size_t i = 0; i < a.size(); ++i) d.push_back(a[i] - b[i]);
            // The difference must stay third: the samples table lists the three, while the box
            // plot takes entries 0 and 1.
            samples = {{x.name, a}, {y.name, b}, {T("Difference"), d}};
            note = Common::pairedNote(x, static_cast<std::int64_t>(a.size()));
        }
    } else {
        const double mu = v.number("mu");
        const auto a = x.present();
        test = Statistics::Inference::tTest(a, mu, alternative, level);
        null = T("the population mean equals %@", {Fmt::number(mu, input.locale)});
        samples = {{x.name, a}};
        note = Common::missingNote({&x});
    }
    auto blocks = Common::testBlocks(test, alpha, null, input.locale);
    // Placed right after the test blocks, next to the variances it explains.
    if (!blanks.empty()) blocks.push_back(ResultBlock::note(blanks));
    blocks.push_back({Common::samplesTable(samples)});
    // With one sample there is nothing to set side by side, so no box plot is made.
    if (samples.size() >= 2)
        blocks.push_back({Common::boxPlot({samples[0], samples[1]}, T("Distribution of the samples"), T("Value"), input.locale)});
    if (note) blocks.push_back(ResultBlock::note({*note}));
    return ToolResult(Common::testName(test.name), subtitle, std::move(blocks), {}, std::string("t-test"));
}

}  // namespace StatsBasic::TTestTool
