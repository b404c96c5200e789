/*
 * Compares the spread of two or more groups with one of four variance tests and reports the result
 * beside a table of group statistics and a box plot. descriptor() hands out the form, whose
 * lambdas decide which fields are visible, and run() turns the filled form into result blocks. In
 * run() the groups are read once and then serve twice: stripped of their labels for the chosen
 * test, and with labels for the table and plot. Variances are worked out on rescaled data, so a
 * group whose variance no double can hold still gets its standard deviation.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "Statistics/Core/Scaling.hpp"
#include "Statistics/Descriptive/Basic.hpp"
#include "Statistics/Inference/VarianceTests.hpp"
#include "StatsBasic/StatsBasicTools.hpp"
#include "StatsBasic/Support.hpp"

namespace StatsBasic::VarianceTestTool {

using namespace AnalysisKit;

namespace {

ToolDescriptor make() {
    ToolDescriptor d;
    d.id = "compare.variance";
    d.title = T("Variance Tests");
    d.group = T("Compare");
    d.systemImage = "arrow.up.and.down";
    d.summary = T("Tests whether two or more groups have equal variances.");
    // Shared by the alternative and level fields, which appear for the F-test alone; run() reads
    // the two values in that same branch, so visibility and use must change together.
    const auto isF = [](const FormValues& v) { return v.choice("test") == "f"; };
    d.fields = {FormField::choice("test", T("Test"),
                                  {{"brownForsythe", T("Brown–Forsythe (median)")}, {"levene", T("Levene (mean)")},
                                   {"bartlett", T("Bartlett")}, {"f", T("F-test (two samples)")}}),
                FormField::range("data", T("Data range"))};
    for (auto& f : GroupFields::fields()) d.fields.push_back(std::move(f));
    d.fields.push_back(Common::alternativeField(isF));
    d.fields.push_back(Common::levelField(isF));
    d.fields.push_back(FormField::alpha(T("Significance level α")));
    d.info = {T("F-test: ratio of the two sample variances with (n₁ − 1, n₂ − 1) degrees of freedom; it is sensitive to departures from normality."),
              T("Levene's test is a one-way ANOVA on absolute deviations from the group means; Brown–Forsythe uses the group medians and is more robust."),
              T("Bartlett's test assumes normal populations.")};
    d.run = run;
    d.demo = [](DiduzUI::WorkbookSession&, FormValues& v) {
        v.setRange("data", "Groups!A1:C31", true);
        v.setColumns("groupCols", {0, 1, 2});
    };
    return d;
}

}  // namespace

const ToolDescriptor& descriptor() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid for callers that hold it.
    static const ToolDescriptor d = make();
    return d;
}

ToolResult run(const ToolInput& input) {
    const auto& v = input.values;
    const double alpha = v.number("alpha");
    Common::checkAlpha(alpha);
    const auto& frame = input.frame("data");
    const auto read = GroupFields::read(input, 2);
    input.checkCancelled();
    const auto k = static_cast<std::int64_t>(read.groups.size());
    std::vector<std::vector<double>> values;
    for (const auto& g : read.groups) values.push_back(g.second);
    const std::string choice = v.choice("test");
    Statistics::HypothesisTest test;
    std::string null = T("all groups have the same variance");
    if (choice == "f") {
        // Must come before values[0] and values[1] are indexed below; three groups with this test
        // end in an error, not in a comparison of the first two.
        if (k != 2) throw ToolError(T("The F-test compares exactly two groups; %d were given.", {}, {k}));
        const double level = v.number("level");
        Common::checkLevel(level);
        test = Statistics::Inference::varianceFTest(values[0], values[1], Common::alternative(v), level);
        null = T("the two population variances are equal (ratio = 1)");
    } else if (choice == "levene") {
        test = Statistics::Inference::leveneTest(values, Statistics::LeveneCenter::mean);
    } else if (choice == "bartlett") {
        test = Statistics::Inference::bartlettTest(values);
    } else {
        // Brown–Forsythe is the fallback: besides its own key, a choice that matches none of the
        // branches above lands here.
        test = Statistics::Inference::leveneTest(values, Statistics::LeveneCenter::median);
    }
    input.checkCancelled();
    std::vector<std::vector<Value>> rows{{Value::text(T("Group")), Value::text(T("n")), Value::text(T("Mean")),
                                          Value::text(T("Variance")), Value::text(T("Standard deviation"))}};
    // Each group's variance from its values brought near 1: blank where no double holds it as a figure,
    // beside the standard deviation of the data.
    bool blank = false;
    for (const auto& [label, x] : read.groups) {
        const Statistics::Scaling::NearOne near(x);
        // The n − 1 variance would divide by zero for a single value, so NaN stands for an
        // undefined variance there and variance() isn't called.
        const double scaled = x.size() > 1 ? Statistics::Descriptive::variance(near.data, true)
                                           : std::numeric_limits<double>::quiet_NaN();
        const double variance = Common::heldSquare(scaled, near.shift);
        // The note is for variances that exist but don't fit a double. A one-value group has a NaN
        // scaled variance and so doesn't raise the flag.
        blank = blank || (std::isfinite(scaled) && !std::isfinite(variance));
        rows.push_back({Value::text(label), Value::num(double(x.size())),
                        finiteValue(Statistics::Descriptive::mean(x)), finiteValue(variance),
                        finiteValue(near.back(std::sqrt(scaled)))});
    }
    input.checkCancelled();
    auto blocks = Common::testBlocks(test, alpha, null, input.locale);
    ReportTable groups(T("Groups"), std::move(rows), 1, true, {{1, CellFormat::integerFormat()}});
    if (blank)
        groups.note =
            T("Variances beyond the numbers a cell holds (about 2.2E-308 to 1.8E+308) are left blank; the standard deviations are computed on the data brought near 1.");
    // Found by its literal name in the details, so a renamed detail would silently lose this note;
    // a test without that detail gives false.
    const bool pooledBlank = std::any_of(test.details.begin(), test.details.end(), [](const auto& d) {
        return d.name == "Pooled variance" && !std::isfinite(d.value);
    });
    if (pooledBlank)
        blocks.push_back(ResultBlock::note(
            {T("The pooled variance is beyond the numbers a cell holds (about 2.2E-308 to 1.8E+308) and is left blank; T is computed from each group brought near 1.")}));
    blocks.push_back({std::move(groups)});
    blocks.push_back({Common::boxPlot(read.groups, T("Distribution by group"), T("Value"), input.locale)});
    if (read.missing >= 1)
        blocks.push_back(ResultBlock::note({T("%d rows without a usable value or group were skipped.", {}, {read.missing})}));
    return ToolResult(Common::testName(test.name), T("%@ — %d groups", {Common::source(frame)}, {k}), std::move(blocks), {},
                      std::string("Variance test"));
}

}  // namespace StatsBasic::VarianceTestTool
