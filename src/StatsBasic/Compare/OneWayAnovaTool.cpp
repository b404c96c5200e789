/*
 * Compares group means by one-way analysis of variance, and supplies the ANOVA and group tables
 * that the two-way tool uses as well. run() reads the groups, computes the analysis, and refuses
 * to go on without F and its p-value, because the metrics and the decision rest on them. Tukey
 * comparisons are a second, optional calculation on the same values and labels. Throughout, a
 * square that a double cannot hold becomes an empty cell with an explanatory note, while F, p and
 * the deviations stay visible.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "AnalysisKit/Model/Caps.hpp"
#include "AnalysisKit/Model/Interpretation.hpp"
#include "StatsBasic/Compare/AnovaSupport.hpp"
#include "StatsBasic/StatsBasicTools.hpp"
#include "StatsBasic/Support.hpp"
#include "Statistics/Inference/Anova.hpp"
#include "Statistics/Inference/Tukey.hpp"

namespace StatsBasic {

using namespace AnalysisKit;

namespace AnovaSupport {

// Maps the row names used by the analysis to the names shown. "Rows" and "Columns" give way to the
// caller's factor names when there are any, names in the map are passed through T at each call,
// and an unknown name is returned unchanged so that its row still has a label.
std::string source(const std::string& text, const std::optional<std::string>& rowName, const std::optional<std::string>& colName) {
    static const std::map<std::string, std::string> shown = {{"Between Groups", "Between groups"}, {"Within Groups", "Within groups"},
                                                             {"Interaction", "Interaction"},       {"Error", "Error"},
                                                             {"Within", "Within cells"},           {"Total", "Total"}};
    if (text == "Rows") return rowName ? *rowName : T("Rows");
    if (text == "Columns") return colName ? *colName : T("Columns");
    auto it = shown.find(text);
    return it == shown.end() ? text : T(it->second);
}

namespace {
// Smallest positive normal double, about 2.2E-308. Below it a value has lost precision or has
// become zero.
const double leastNormal = std::numeric_limits<double>::min();
// Whether a sum of squares or a mean square, scaled back from the data brought near 1, lies beyond what a
// double holds: it overflowed, or it fell below the normal doubles though the effect is not nil (F is not
// zero; the rows without F, the error and the total, are never zero here: the analysis refuses such data).
bool beyond(double square, const std::optional<double>& f) {
    // For data around 1e-170 a square of about 1e-340 is stored as 0. With F = 5 that zero is an
    // underflow and counts as beyond; with F = 0 it is a true zero and is kept. A NaN fails both
    // tests and is left to finiteValue.
    if (std::isinf(square)) return true;
    return std::fabs(square) < leastNormal && !(f && *f == 0);
}
}  // namespace

// Builds the table for either design. The one-way tool passes no names, having no "Rows" or
// "Columns" factor; the two-way tool passes its factor names for those two rows.
ReportTable table(const Statistics::AnovaResult& r, const std::optional<std::string>& rowName, const std::optional<std::string>& colName) {
    std::vector<std::vector<Value>> rows{{Value::text(T("Source of variation")), Value::text(T("Sum of squares")),
                                          Value::text(T("df")), Value::text(T("Mean square")), Value::text("F"),
                                          Value::text(T("p-value")), Value::text(T("η²")), Value::text(T("Partial η²"))}};
    // Sums of squares and mean squares go into one list, which is handed to the format of both
    // columns, so the two are judged by the same values. An absent mean square counts as 0 here,
    // though its cell is still filled from the optional itself.
    std::vector<double> squares;
    for (const auto& row : r.rows)
        squares.insert(squares.end(), {row.sumOfSquares, row.meanSquare.value_or(0)});
    bool blank = false;
    // Chooses the cell for a square and records in blank that one was withheld. An absent square
    // is not withheld and goes through finiteValue, so it does not call up the note. Because blank
    // changes as a side effect, it must be read after the rows are built.
    const auto held = [&](const std::optional<double>& square, const std::optional<double>& f) {
        if (!square || !beyond(*square, f)) return finiteValue(square);
        blank = true;
        return Value();
    };
    for (const auto& row : r.rows)
        rows.push_back({Value::text(source(row.source, rowName, colName)), held(row.sumOfSquares, row.f),
                        finiteValue(row.df), held(row.meanSquare, row.f), finiteValue(row.f),
                        finiteValue(row.pValue), finiteValue(row.etaSquared),
                        finiteValue(row.partialEtaSquared)});
    ReportTable t(T("Analysis of variance"), std::move(rows), 1, true,
                  {{1, CellFormat::fixedUnlessTiny(4, squares)},
                   {2, CellFormat::integerFormat()},
                   {3, CellFormat::fixedUnlessTiny(4, squares)},
                   {4, CellFormat::fixed(4)},
                   {5, CellFormat::pValue()},
                   {6, CellFormat::fixed(4)},
                   {7, CellFormat::fixed(4)}});
    t.note = T("p-values are upper-tail probabilities of the F distribution.");
    // The text is appended through the optional, which is why the first sentence has to be
    // assigned before this point.
    if (blank)
        *t.note +=
            " " + T("Sums of squares and mean squares beyond the numbers a cell holds (about 2.2E-308 to 1.8E+308) are left blank; F, p and η² are computed on the data brought near 1.");
    return t;
}

// One line per group with count, mean, variance and deviation. The two-way tool calls it twice,
// once for the levels of each factor.
ReportTable groupTable(const std::vector<Statistics::AnovaResult::GroupSummary>& groups, std::string title) {
    std::vector<std::vector<Value>> rows{{Value::text(T("Level")), Value::text(T("n")), Value::text(T("Mean")),
                                          Value::text(T("Variance")), Value::text(T("Standard deviation"))}};
    bool blank = false;
    for (const auto& g : groups) {
        // A variance that underflowed though the group varies (its deviation, computed near 1, is positive),
        // or that overflowed, is blank beside the deviation of the data.
        const bool beyond =
            std::isinf(g.variance) || (std::fabs(g.variance) < leastNormal && g.standardDeviation > 0);
        // A group with deviation 1e-170 has a variance near 1e-340, which no double holds, so its
        // variance is blank and the note is needed. A constant group has variance 0 and deviation
        // 0 and keeps its 0.
        blank = blank || beyond;
        // The deviation is taken from both figures of the group, since the variance alone would be
        // of no use in a row where it was lost.
        rows.push_back({Value::text(g.label), Value::num(double(g.count)), finiteValue(g.mean),
                        beyond ? Value() : finiteValue(g.variance),
                        finiteValue(Common::deviationOf(g.variance, g.standardDeviation))});
    }
    ReportTable t(std::move(title), std::move(rows), 1, true, {{1, CellFormat::integerFormat()}});
    if (blank)
        t.note =
            T("Variances beyond the numbers a cell holds (about 2.2E-308 to 1.8E+308) are left blank; the standard deviations are computed on the data brought near 1.");
    return t;
}

}  // namespace AnovaSupport

namespace OneWayAnovaTool {

namespace {
ToolDescriptor make() {
    ToolDescriptor d;
    d.id = "compare.anova-oneway";
    d.title = T("One-Way ANOVA");
    d.group = T("Compare");
    d.systemImage = "chart.bar.doc.horizontal";
    d.summary = T("Compares the means of several independent groups, with Tukey HSD pairwise comparisons.");
    d.fields = {FormField::range("data", T("Data range"))};
    // The group fields are inserted between the data range and the Tukey switch, and this order is
    // the order of the form. They are shared with GroupFields::read, which run() uses to get the
    // groups back.
    for (auto& f : GroupFields::fields()) d.fields.push_back(std::move(f));
    d.fields.push_back(FormField::toggle("tukey", T("Tukey HSD pairwise comparisons"), true));
    d.fields.push_back(FormField::alpha(T("Significance level α")));
    d.info = {T("F = mean square between groups / mean square within groups with (k − 1, N − k) degrees of freedom; η² = SS between / SS total."),
              T("Tukey HSD uses the Tukey–Kramer adjustment for unequal group sizes; adjusted p-values and simultaneous "
                "intervals come from the studentized range distribution with the family-wise level 1 − α."),
              T("Blank cells, text and error values are treated as missing.")};
    d.run = run;
    d.demo = [](DiduzUI::WorkbookSession&, FormValues& v) {
        v.setRange("data", "Groups!A1:C31", true);
        v.setColumns("groupCols", {0, 1, 2});
    };
    return d;
}
}  // namespace

// A function-local static: make() runs once, and later calls return the same object.
const ToolDescriptor& descriptor() {
    static const ToolDescriptor d = make();
    return d;
}

ToolResult run(const ToolInput& input) {
    const double alpha = input.values.number("alpha");
    Common::checkAlpha(alpha);
    const auto& frame = input.frame("data");
    const auto read = GroupFields::read(input, 2);
    // Parallel lists: labels[i] names the group whose observations are values[i]. Both the
    // analysis and the Tukey step take them as a pair, so they must be filled together and in the
    // same order. read.groups is left intact for the box plot.
    std::vector<std::vector<double>> values;
    std::vector<std::string> labels;
    for (const auto& [label, v] : read.groups) {
        labels.push_back(label);
        values.push_back(v);
    }
    const auto result = Statistics::Inference::oneWayANOVA(values, labels);
    const auto between = result.row("Between Groups"), within = result.row("Within Groups");
    // Both rows and both optionals are dereferenced below without another test, so this check has
    // to come first. The effect size is not required: when it is absent the metric receives NaN.
    if (!between || !within || !between->pValue || !between->f) throw ToolError(T("The analysis of variance could not be computed."));
    const std::string_view locale = input.locale;
    std::vector<Metric> metrics{Metric::number("F", *between->f, CellFormat::fixed(4)),
                                Metric::text(T("Degrees of freedom"), Fmt::df(between->df, locale) + ", " + Fmt::df(within->df, locale)),
                                Metric::number(T("p-value"), *between->pValue, CellFormat::pValue(), T("(upper tail)")),
                                Metric::number(T("Effect size (η²)"), between->etaSquared.value_or(NAN), CellFormat::fixed(4))};
    std::vector<ResultBlock> blocks{{std::move(metrics)},
                                    {AnovaSupport::table(result, std::nullopt, std::nullopt)},
                                    ResultBlock::interpretation(Interpret::decision(*between->pValue, alpha, T("all group means are equal"), locale)),
                                    {AnovaSupport::groupTable(result.groups, T("Groups"))},
                                    {Common::boxPlot(read.groups, T("Distribution by group"), T("Value"), locale)}};
    // k groups make k(k − 1)/2 pairs, so 10 groups give 45 comparisons and 20 give 190.
    if (input.values.boolean("tukey")) {
        // Pairwise comparisons grow with the square of the groups: refused past the cap, before any is made.
        if (static_cast<std::int64_t>(values.size()) > Caps::tukeyGroups)
            throw ToolError(T("Tukey comparisons are limited to %d groups; turn them off or combine groups.", {}, {Caps::tukeyGroups}));
        // The confidence level is tied to the tool's own alpha: 0.05 gives simultaneous 95%
        // intervals, so the intervals and the decisions use the same family-wise level.
        const auto tukey = Statistics::Inference::tukeyHSD(values, labels, 1 - alpha);
        // The decisions come from q and its p-value, computed on the data brought near 1: where either is not
        // a number the comparisons are left out with a word, never decided. Differences and bounds beyond the
        // doubles are blank.
        const bool computed =
            std::all_of(tukey.comparisons.begin(), tukey.comparisons.end(),
                        [](const auto& c) { return std::isfinite(c.q) && std::isfinite(c.pValue); });
        // One unusable comparison withdraws the whole table, because a NaN p-value would fail the
        // comparison with alpha below and read as "fail to reject equality". The rest of the
        // report is kept.
        if (!computed) {
            blocks.push_back(
                ResultBlock::warning(T("No Tukey HSD comparisons: the values are too large for the error "
                                       "variance to be computed; rescale them.")));
        } else {
            std::vector<std::vector<Value>> rows{
                {Value::text(T("Comparison")), Value::text(T("Mean difference")), Value::text("q"),
                 Value::text(T("Adjusted p-value")), Value::text(T("Lower bound")),
                 Value::text(T("Upper bound")), Value::text(T("Decision"))}};
            // Collected before the table because each format needs the full list of values in
            // advance. Lower and upper bounds share one list, so the two columns are formatted
            // alike, separately from the differences.
            std::vector<double> differences, bounds;
            for (const auto& c : tukey.comparisons) {
                differences.push_back(c.difference);
                bounds.insert(bounds.end(), {c.lower, c.upper});
            }
            // The p-values are already adjusted for the number of comparisons, so each is compared
            // with alpha as it stands. Dividing alpha by the number of pairs as well would correct
            // twice.
            for (const auto& c : tukey.comparisons)
                rows.push_back(
                    {Value::text(c.groupA + " \xE2\x88\x92 " + c.groupB), finiteValue(c.difference),
                     finiteValue(c.q), finiteValue(c.pValue), finiteValue(c.lower), finiteValue(c.upper),
                     Value::text(c.pValue < alpha ? T("reject equality") : T("fail to reject equality"))});
            ReportTable t(T("Tukey HSD pairwise comparisons"), std::move(rows), 1, true,
                          {{1, CellFormat::fixedUnlessTiny(4, differences)},
                           {2, CellFormat::fixed(4)},
                           {3, CellFormat::pValue()},
                           {4, CellFormat::fixedUnlessTiny(4, bounds)},
                           {5, CellFormat::fixedUnlessTiny(4, bounds)}});
            // Strings fill the %@ places in order and integers fill the %d places in order, each
            // from its own list. That is why the group count stands apart although it comes third
            // in the sentence.
            t.note =
                T("Simultaneous %@ confidence intervals; critical q = %@ with %d groups and %@ error degrees "
                  "of freedom.",
                  {Fmt::percent(tukey.level, 1, locale), Fmt::fixed(tukey.criticalQ, 4, true, locale),
                   Fmt::df(tukey.dfError, locale)},
                  {tukey.groupCount});
            blocks.push_back({std::move(t)});
        }
    }
    blocks.push_back(ResultBlock::assumptions(result.assumptions, T("Assumptions")));
    // The count comes from the reading step, so it covers rows dropped before the analysis; with
    // none dropped no note is added.
    if (read.missing >= 1)
        blocks.push_back(ResultBlock::note({T("%d rows without a usable value or group were skipped.", {}, {read.missing})}));
    return ToolResult(T("One-Way ANOVA"),
                      T("%@ — %d groups", {Common::source(frame)}, {static_cast<std::int64_t>(read.groups.size())}),
                      std::move(blocks), {}, std::string("ANOVA"));
}

}  // namespace OneWayAnovaTool

}  // namespace StatsBasic
