/*
 * Runs one of three rank-based tests and reports it with sample statistics and a box plot. The
 * branches of run differ mainly in how they treat missing values: by group, by pair or by single
 * column. Each leaves behind the test result, the labelled samples, the null hypothesis in words
 * and a subtitle, and the shared ending needs all four. The samples kept for the report are the
 * values the test received, so the statistics and the plot describe the same data as the p-value.
 * Cancellation is checked between the costly stages.
 */
#include "StatsBasic/StatsBasicTools.hpp"
#include "StatsBasic/Support.hpp"
#include "Statistics/Descriptive/Basic.hpp"
#include "Statistics/Descriptive/Moments.hpp"
#include "Statistics/Inference/RankTests.hpp"

namespace StatsBasic::NonparametricTool {

using namespace AnalysisKit;

namespace {

// Decides which half of the form applies. It is passed to the group fields as it is and negated
// for the two-sample fields, so the two sets follow the chosen test.
bool isKW(const FormValues& v) { return v.choice("test") == "kruskalWallis"; }

ToolDescriptor make() {
    ToolDescriptor d;
    d.id = "compare.nonparametric";
    d.title = T("Nonparametric Tests");
    d.group = T("Compare");
    d.systemImage = "list.number";
    d.summary = T("Rank-based tests: Mann–Whitney U (two independent samples), Wilcoxon signed-rank (paired) and Kruskal–Wallis (several groups).");
    const auto notKW = [](const FormValues& v) { return !isKW(v); };
    d.fields = {FormField::choice("test", T("Test"),
                                  {{"mannWhitney", T("Mann–Whitney U")}, {"wilcoxon", T("Wilcoxon signed-rank (paired)")},
                                   {"kruskalWallis", T("Kruskal–Wallis")}}),
                FormField::range("data", T("Data range"))};
    // Placed between the data range and the sample columns. The order in which fields are appended
    // here is their order in the descriptor.
    for (auto& f : GroupFields::fields(isKW)) d.fields.push_back(std::move(f));
    d.fields.push_back(FormField::column("x", T("Sample 1"), "data", true, false, std::nullopt, std::nullopt, notKW));
    d.fields.push_back(FormField::column("y", T("Sample 2"), "data", true, false, std::nullopt, std::nullopt, notKW));
    d.fields.push_back(Common::alternativeField(notKW));
    d.fields.push_back(FormField::toggle("continuity", T("Continuity correction"), true, std::nullopt, notKW));
    d.fields.push_back(FormField::alpha(T("Significance level α")));
    d.info = {T("Mann–Whitney U and Wilcoxon signed-rank use the normal approximation with tie correction; the exact small-sample "
                "distributions are not available, so very small samples should be interpreted with caution."),
              T("Wilcoxon: pairs with a zero difference are dropped before ranking."),
              T("Kruskal–Wallis: H with tie correction, compared with χ²(k − 1).")};
    d.run = run;
    d.demo = [](DiduzUI::WorkbookSession&, FormValues& v) {
        v.setRange("data", "Groups!A1:F31", true);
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
    const auto& frame = input.frame("data");
    const std::string source = Common::source(frame);
    const std::string test = v.choice("test");
    Statistics::HypothesisTest result;
    std::vector<Sample> samples;
    // The null text is a clause without capital or full stop, because it is handed to the shared
    // test blocks as a part of their wording. Every branch must set it.
    std::string null, subtitle;
    std::optional<std::string> note;
    if (test == "kruskalWallis") {
        const auto read = GroupFields::read(input, 2);
        input.checkCancelled();
        // The test takes bare values, so the labels are stripped here; read.groups keeps them for
        // the table and the plot. Both hold the groups in the same order.
        std::vector<std::vector<double>> values;
        for (const auto& g : read.groups) values.push_back(g.second);
        result = Statistics::Inference::kruskalWallis(values);
        samples = read.groups;
        null = T("all groups come from the same distribution");
        if (read.missing >= 1) note = T("%d rows without a usable value or group were skipped.", {}, {read.missing});
        subtitle = T("%@ — %d groups", {source}, {static_cast<std::int64_t>(read.groups.size())});
    } else {
        const auto& x = input.column("x", "data");
        const auto& y = input.column("y", "data");
        // The same column twice would compare a sample with itself. Positions are compared, so
        // columns with equal names are still allowed.
        if (x.index == y.index) throw ToolError(T("Choose two different columns."));
        const auto alternative = Common::alternative(v);
        const bool continuity = v.boolean("continuity");
        if (test == "wilcoxon") {
            // The test works on pairs, so a row missing either value loses both. With x = 5,
            // blank, 7 and y = 4, 6, 9 the pairs (5, 4) and (7, 9) remain; filtering each column
            // alone would set 7 against 6.
            const auto kept = DataFrame::listwise({x.numbers, y.numbers});
            result = Statistics::Inference::wilcoxonSignedRank(kept.columns[0], std::span<const double>(kept.columns[1]), alternative, continuity);
            // Taken from the kept pairs and not from the full columns, so that the medians below
            // belong to the values that were tested.
            samples = {{x.name, kept.columns[0]}, {y.name, kept.columns[1]}};
            null = T("the paired differences are symmetric about zero");
            note = Common::pairedNote(x, static_cast<std::int64_t>(kept.rows.size()));
            subtitle = source + " — " + x.name + " \xE2\x88\x92 " + y.name;
        } else {
            // The samples are independent here, so each column keeps all its present values and
            // the lengths may differ. The x and y of the example above would enter with 2 and 3
            // values.
            result = Statistics::Inference::mannWhitneyU(x.present(), y.present(), alternative, continuity);
            samples = {{x.name, x.present()}, {y.name, y.present()}};
            null = T("the two samples come from the same distribution");
            note = Common::missingNote({&x, &y});
            subtitle = source + " — " + x.name + " / " + y.name;
        }
    }
    input.checkCancelled();
    using Statistics::QuantileMethod;
    std::vector<std::vector<Value>> rows{{Value::text(T("Sample")), Value::text(T("n")), Value::text(T("Median")),
                                          Value::text(T("First quartile")), Value::text(T("Third quartile")), Value::text(T("Mean"))}};
    // One row for each sample, in the order the branch stored them, after the header row placed
    // above.
    for (const auto& [label, x] : samples) {
        input.checkCancelled();  // each sample's quantiles sort it
        rows.push_back({Value::text(label), Value::num(double(x.size())), finiteValue(Statistics::Descriptive::median(x)),
                        finiteValue(Statistics::Descriptive::quantile(x, 0.25, QuantileMethod::linear)),
                        finiteValue(Statistics::Descriptive::quantile(x, 0.75, QuantileMethod::linear)),
                        finiteValue(Statistics::Descriptive::mean(x))});
    }
    input.checkCancelled();
    auto blocks = Common::testBlocks(result, alpha, null, input.locale);
    // Column 0 is the sample's label and column 1 its size, the only figure shown as an integer;
    // the others keep the default format.
    blocks.push_back({ReportTable(T("Sample statistics"), std::move(rows), 1, true, {{1, CellFormat::integerFormat()}})});
    blocks.push_back({Common::boxPlot(samples, T("Distribution of the samples"), T("Value"), input.locale)});
    if (note) blocks.push_back(ResultBlock::note({*note}));
    // The title is derived from the name in the test's result, not from the form's choice, so it
    // follows the test that was actually run.
    return ToolResult(Common::testName(result.name), subtitle, std::move(blocks), {}, std::string("Nonparametric test"));
}

}  // namespace StatsBasic::NonparametricTool
