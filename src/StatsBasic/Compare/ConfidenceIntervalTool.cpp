/*
 * Computes one interval estimate, chosen by the kind of parameter, and reports it as metrics, a
 * table and a sentence. Each branch of run fills the same set of variables: the interval, the name
 * of the quantity, the subtitle and, where they apply, a number format, further blocks and a note.
 * The shared tail then assembles the report without asking again which inputs were read.
 * Proportions need only two integers, so that branch never touches the data range, whereas the
 * others take their columns from it. The variance branch is the special one, as it works on
 * rescaled data and may replace the closing sentence.
 */
#include <cmath>

#include "Statistics/Core/Scaling.hpp"
#include "Statistics/Inference/Intervals.hpp"
#include "StatsBasic/StatsBasicTools.hpp"
#include "StatsBasic/Support.hpp"

namespace StatsBasic::ConfidenceIntervalTool {

using namespace AnalysisKit;

namespace {

// Makes a visibility test for one kind of interval. The id is captured by value because the
// returned function outlives this call and its parameter.
FormField::Visibility kindIs(std::string id) {
    return [id](const FormValues& v) { return v.choice("kind") == id; };
}

ToolDescriptor make() {
    ToolDescriptor d;
    d.id = "compare.ci";
    d.title = T("Confidence Intervals");
    d.group = T("Compare");
    d.systemImage = "arrow.left.and.right";
    d.summary = T("Interval estimates for a mean, a variance, a proportion or a difference of two means.");
    // A proportion is computed from successes and trials alone, so the data fields are of use for
    // every other kind.
    const auto needsData = [](const FormValues& v) { return v.choice("kind") != "proportion"; };
    d.fields = {FormField::choice("kind", T("Interval for"),
                                  {{"mean", T("Mean (Student t)")}, {"meanZ", T("Mean with known σ (z)")}, {"variance", T("Variance (χ²)")},
                                   {"proportion", T("Proportion")}, {"difference", T("Difference of two means")}}),
                FormField("data", T("Data range"), {FieldKind::Range{true}}, std::nullopt, needsData),
                FormField::column("x", T("Variable"), "data", true, false, std::nullopt, std::nullopt, needsData),
                FormField::column("y", T("Second variable"), "data", true, false, std::nullopt, std::nullopt, kindIs("difference")),
                FormField::number("sigma", T("Known standard deviation σ"), 1.0, 0.0, std::nullopt, std::nullopt, std::nullopt, kindIs("meanZ")),
                FormField::toggle("pooled", T("Assume equal variances (pooled)"), false, std::nullopt, kindIs("difference")),
                FormField::integer("successes", T("Successes"), 40, 0, 1'000'000'000, std::nullopt, kindIs("proportion")),
                FormField::integer("trials", T("Trials"), 100, 1, 1'000'000'000, std::nullopt, kindIs("proportion")),
                FormField::choice("pmethod", T("Method"),
                                  {{"wilson", T("Wilson score")}, {"wald", T("Wald (normal approximation)")},
                                   {"clopperPearson", T("Clopper–Pearson (exact)")}},
                                  std::nullopt, std::nullopt, kindIs("proportion")),
                Common::levelField()};
    d.info = {T("Mean: x̄ ± t(1−α/2; n−1)·s/√n, or x̄ ± z·σ/√n when σ is known."),
              T("Variance: χ² interval ((n−1)s²/χ²(1−α/2), (n−1)s²/χ²(α/2)); it assumes a normal population."),
              T("Difference of means: pooled variance with n₁+n₂−2 degrees of freedom, or Welch's unequal-variance interval with Satterthwaite degrees of freedom."),
              T("Proportion intervals: Wilson score (default), Wald, or the exact Clopper–Pearson interval.")};
    d.run = run;
    d.demo = [](DiduzUI::WorkbookSession&, FormValues& v) {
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
    const double level = v.number("level");
    Common::checkLevel(level);
    const std::string kind = v.choice("kind");
    const std::string_view locale = input.locale;
    const double pct = level * 100;
    // Whole percentages are shown without decimals and others with one: 0.95 gives 95 and no
    // decimals, 0.975 gives 97.5 and one.
    const std::string levelText = Fmt::percent(level, std::round(pct) == pct ? 0 : 1, locale);
    Statistics::ConfidenceInterval ci;
    std::string quantity, subtitle;
    CellFormat format;
    // Blocks gathered here appear after the main table and sentence, in the order they are added.
    // A set sentence replaces the standard interpretation, and a set note closes the report.
    std::vector<ResultBlock> extra;
    std::optional<std::string> note, sentence;
    if (kind == "proportion") {
        const std::int64_t k = v.int64("successes"), n = v.int64("trials");
        // Equality passes, so all trials may be successes, and so does zero successes.
        if (n < k) throw ToolError(T("The number of successes cannot exceed the number of trials."));
        const std::string m = v.choice("pmethod");
        // Wilson is the fallback: a value other than the two named here selects it.
        const auto method = m == "wald"             ? Statistics::ProportionIntervalMethod::wald
                            : m == "clopperPearson" ? Statistics::ProportionIntervalMethod::clopperPearson
                                                    : Statistics::ProportionIntervalMethod::wilson;
        ci = Statistics::Inference::proportionInterval(k, n, level, method);
        quantity = T("Proportion");
        // Only proportions are shown as percentages; the other kinds keep the default format,
        // since their figures carry the unit of the data.
        format = CellFormat::percent(2);
        subtitle = T("%d successes in %d trials", {}, {k, n});
    } else if (kind == "difference") {
        const auto& x = input.column("x", "data");
        const auto& y = input.column("y", "data");
        if (x.index == y.index) throw ToolError(T("Choose two different columns."));
        // The samples are treated as independent: each column hands over its own present values,
        // so the two may differ in length. The order matters, because the labels below describe
        // the first mean minus the second.
        ci = Statistics::Inference::meanDifferenceInterval(x.present(), y.present(), v.boolean("pooled"), level);
        quantity = T("Difference of means (%@ − %@)", {x.name, y.name});
        subtitle = Common::source(input.frame("data")) + " — " + x.name + " \xE2\x88\x92 " + y.name;
        extra.push_back({Common::samplesTable({{x.name, x.present()}, {y.name, y.present()}})});
        note = Common::missingNote({&x, &y});
    } else {
        const auto& x = input.column("x", "data");
        const auto values = x.present();
        subtitle = Common::source(input.frame("data")) + " — " + x.name;
        extra.push_back({Common::samplesTable({{x.name, values}})});
        if (kind == "meanZ") {
            const double sigma = v.number("sigma");
            // Written as a negation so that a NaN is refused as well, which sigma <= 0 would let
            // through.
            if (!(sigma > 0)) throw ToolError(T("The known standard deviation σ must be positive."));
            ci = Statistics::Inference::meanInterval(values, sigma, level);
            quantity = T("Mean of %@", {x.name});
        } else if (kind == "variance") {
            // On the data brought near 1: the interval of the standard deviation is a figure of the data's
            // own unit wherever the data are, while the variance's is left blank where its squares leave the
            // doubles.
            const Statistics::Scaling::NearOne near(values);
            const auto scaled = Statistics::Inference::varianceInterval(near.data, level);
            // Copied whole to keep the level and the method, which do not depend on the unit. The
            // three figures that do are then replaced, while scaled stays untouched for the square
            // roots below.
            ci = scaled;
            ci.estimate = Common::heldSquare(scaled.estimate, near.shift);
            ci.lower = Common::heldSquare(scaled.lower, near.shift);
            ci.upper = Common::heldSquare(scaled.upper, near.shift);
            quantity = T("Variance of %@", {x.name});
            // The root is taken while the bounds are still near 1 and only then brought back to
            // the data's unit; scaled bounds of 4 and 9 become 2 and 3 first. For data near 1e200
            // the variance would be near 1e400, beyond a double, but the standard deviation still
            // fits.
            const double sdLower = near.back(std::sqrt(scaled.lower)),
                         sdUpper = near.back(std::sqrt(scaled.upper));
            // Both bounds must be finite, as half an interval would be of no use in the note.
            if (std::isfinite(sdLower) && std::isfinite(sdUpper))
                extra.push_back(
                    ResultBlock::note({T("Standard deviation interval: %@ to %@.",
                                         {Fmt::number(sdLower, locale), Fmt::number(sdUpper, locale)})}));
            if (!std::isfinite(ci.lower) || !std::isfinite(ci.upper)) {
                // Picks the scaled value of a bound that could not be held: the lower one when the
                // upper is finite, otherwise the upper, also when both are lost. It has to be the
                // scaled value, since the final one is no longer a finite number.
                const double blank = std::isfinite(ci.upper) ? scaled.lower : scaled.upper;
                extra.push_back(ResultBlock::note({Common::blankNote(
                    T("variance of %@ or a bound of its interval", {x.name}), blank, near.shift)}));
                // The sentence speaks of the interval it can give: the standard deviation's.
                if (std::isfinite(sdLower) && std::isfinite(sdUpper)) {
                    // Same wording as the standard sentence below, but with the standard
                    // deviation's bounds and name, so the reader still gets an interval in figures
                    // when the variance cells are blank.
                    sentence =
                        T("With %@ confidence, the interval from %@ to %@ covers the true value of the parameter (%@).",
                          {levelText, Fmt::number(sdLower, locale), Fmt::number(sdUpper, locale),
                           T("Standard deviation of %@", {x.name})});
                }
            }
        } else {
            ci = Statistics::Inference::meanInterval(values, level);
            quantity = T("Mean of %@", {x.name});
        }
        note = Common::missingNote({&x});
    }
    // These intervals are in general not centred on the estimate, so estimate ± margin would not
    // give back the bounds. A variance of 4 with bounds 2 and 10 has a margin of 4, yet 4 − 4 is
    // not the lower bound; the label therefore says half-width.
    const bool halfWidth = kind == "variance" || kind == "proportion";
    // Halved before the difference where the width of an interval of values near the largest double
    // overflows.
    const double margin =
        std::isfinite((ci.upper - ci.lower) / 2) ? (ci.upper - ci.lower) / 2 : ci.upper / 2 - ci.lower / 2;
    std::vector<Metric> metrics{
        Metric::number(T("Estimate"), ci.estimate, format),
        Metric::number(T("Lower bound"), ci.lower, format),
        Metric::number(T("Upper bound"), ci.upper, format),
        Metric::number(T("Margin of error"), margin, format,
                       halfWidth ? std::optional<std::string>(T("(half-width)")) : std::nullopt)};
    // The metrics and the table repeat the same figures in the same format, so a change to one
    // belongs in the other as well. The interpretation uses the standard wording unless the
    // variance branch has supplied its own.
    std::vector<ResultBlock> blocks{
        {std::move(metrics)},
        {ReportTable::keyValue(quantity, std::pair{L("Quantity"), L("Value")},
                               {{T("Estimate"), finiteValue(ci.estimate), format},
                                {T("Lower bound"), finiteValue(ci.lower), format},
                                {T("Upper bound"), finiteValue(ci.upper), format},
                                {T("Confidence level"), Value::num(ci.level), CellFormat::percent(1)},
                                {T("Method"), Value::text(ci.method), {}}})},
        ResultBlock::interpretation(sentence
                                        ? *sentence
                                        : T("With %@ confidence, the interval from %@ to %@ covers the true value of the parameter (%@).",
                                            {levelText, Fmt::text(finiteValue(ci.lower), format, locale),
                                             Fmt::text(finiteValue(ci.upper), format, locale), quantity}))};
    // Moves the blocks out, so extra must not be read after this loop.
    for (auto& b : extra) blocks.push_back(std::move(b));
    if (note) blocks.push_back(ResultBlock::note({*note}));
    return ToolResult(T("Confidence Interval"), subtitle, std::move(blocks), {}, std::string("Confidence interval"));
}

}  // namespace StatsBasic::ConfidenceIntervalTool
