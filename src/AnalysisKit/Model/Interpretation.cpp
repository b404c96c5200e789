/*
 * Turns the outcome of a hypothesis test into report blocks: headline metrics, a table of
 * quantities and a sentence weighing the p-value against α. TestBlocks::blocks drives the work,
 * calling table for the full listing and one of the two Interpret::decision overloads for the
 * wording. Labels are looked up through the localization layer. Numbers inside sentences become
 * locale text here, while the table's value column keeps them as values with a CellFormat, so
 * their display is settled later.
 */
#include "AnalysisKit/Model/Interpretation.hpp"

#include <cmath>

#include "AnalysisKit/Localization/AnalysisLocalization.hpp"

namespace AnalysisKit {

namespace {
std::string fill(std::string_view key, std::vector<std::string> texts) {
    return AnalysisLocalization::format(key, kitBundle(), texts);
}
}  // namespace

namespace Interpret {

std::string decision(double p, double alpha, std::string_view locale) {
    // A NaN p would compare false with any alpha and read as "fail to reject", so it has to leave
    // before the comparison.
    if (!std::isfinite(p)) return L("The p-value is not available, so no decision is made.");
    std::string a;
    // Alpha below 0.01 gets four decimals because two would hide it: 0.001 reads "0.0010" rather
    // than "0.00", while 0.05 stays "0.05". What is not finite gets a symbol instead of digits.
    if (std::isnan(alpha)) a = std::string(Fmt::dash);
    else if (std::isinf(alpha)) a = std::string(alpha > 0 ? Fmt::infinity : Fmt::minusInfinity);
    else a = Fmt::fixed(alpha, alpha < 0.01 ? 4 : 2, true, locale);
    // Below 0.0001 Fmt::p brings its own "<", so the equals sign is left out: "p < 0.0001", not "p
    // = < 0.0001".
    const std::string pText = (p < 0.0001 ? "p " : "p = ") + Fmt::p(p, locale);
    if (p < alpha) return fill("At α = %@, reject the null hypothesis (%@ < α).", {a, pText});
    return fill("At α = %@, fail to reject the null hypothesis (%@ ≥ α).", {a, pText});
}

// The null hypothesis is named even when p is not finite, after the sentence saying that no
// decision is made.
std::string decision(double p, double alpha, std::string_view null, std::string_view locale) {
    return decision(p, alpha, locale) + " " + fill("Null hypothesis: %@.", {std::string(null)});
}

std::string sidedness(Statistics::Alternative alternative) {
    switch (alternative) {
    case Statistics::Alternative::less: return L("one-sided, lower tail");
    case Statistics::Alternative::greater: return L("one-sided, upper tail");
    default: return L("two-sided");
    }
}

}  // namespace Interpret

namespace TestBlocks {

// Optional quantities that are absent get no row, while a present one that is not finite keeps its
// row with a blank value. Entries with an empty format are automatic, so their decimals depend on
// the other automatic numbers of the table.
ReportTable table(const Statistics::HypothesisTest& test, std::optional<std::string> title, std::string_view locale) {
    using Entry = ReportTable::Entry;
    std::vector<Entry> rows;
    auto num = [](double x) { return finiteValue(x); };
    rows.push_back({fill("Statistic (%@)", {test.statisticName}), num(test.statistic), {}});
    // A second df means a ratio of two variances or the like, so the first is then labelled as the
    // numerator.
    if (test.df) rows.push_back({L(test.df2 ? "Degrees of freedom (numerator)" : "Degrees of freedom"), num(*test.df), {}});
    if (test.df2) rows.push_back({L("Degrees of freedom (denominator)"), num(*test.df2), {}});
    rows.push_back({L("p-value"), num(test.pValue), CellFormat::pValue()});
    rows.push_back({L("p-value refers to"), Value::text(test.pValueDescription), {}});
    if (test.estimate) rows.push_back({test.estimate->name, num(test.estimate->value), {}});
    if (test.confidenceInterval) {
        const std::string level = Fmt::percent(test.confidenceInterval->level, 0, locale);
        rows.push_back({fill("%@ confidence interval, lower", {level}), num(test.confidenceInterval->lower), {}});
        rows.push_back({fill("%@ confidence interval, upper", {level}), num(test.confidenceInterval->upper), {}});
    }
    if (test.effectSize) rows.push_back({fill("Effect size (%@)", {test.effectSize->name}), num(test.effectSize->value), {}});
    for (const auto& d : test.details) rows.push_back({d.name, num(d.value), {}});
    // Without a title of its own the table takes the name of the test; blocks relies on this by
    // passing none.
    return ReportTable::keyValue(title ? title : std::optional<std::string>(test.name),
                                 std::pair{L("Quantity"), L("Value")}, rows);
}

// The order of the pushes is the order of the report. The first three blocks are present for every
// test; assumptions and notes are added only when there are some.
std::vector<ResultBlock> blocks(const Statistics::HypothesisTest& test, double alpha, std::optional<std::string> null,
                                std::string_view locale) {
    std::vector<Metric> metrics;
    metrics.push_back(Metric::number(fill("Statistic (%@)", {test.statisticName}), test.statistic));
    // Two degrees of freedom share one metric, "2, 81"; the table gives each its own row.
    if (test.df && test.df2)
        metrics.push_back(Metric::text(L("Degrees of freedom"),
                                       Fmt::df(*test.df, locale) + ", " + Fmt::df(*test.df2, locale)));
    else if (test.df)
        metrics.push_back(Metric::degreesOfFreedom(L("Degrees of freedom"), *test.df));
    metrics.push_back(Metric::number(L("p-value"), test.pValue, CellFormat::pValue(), "(" + test.pValueDescription + ")"));
    if (test.effectSize)
        metrics.push_back(Metric::number(fill("Effect size (%@)", {test.effectSize->name}), test.effectSize->value));
    std::vector<ResultBlock> out;
    out.push_back({metrics});
    out.push_back({table(test, std::nullopt, locale)});
    // The overload without a null hypothesis is chosen when none was given, so no empty "Null
    // hypothesis" sentence is appended.
    out.push_back(ResultBlock::interpretation(null ? Interpret::decision(test.pValue, alpha, *null, locale)
                                                   : Interpret::decision(test.pValue, alpha, locale)));
    if (!test.assumptions.empty()) out.push_back(ResultBlock::assumptions(test.assumptions, L("Assumptions")));
    if (!test.notes.empty()) out.push_back(ResultBlock::note(test.notes));
    return out;
}

}  // namespace TestBlocks

}  // namespace AnalysisKit
