/*
 * Gives the module's tools their common parts: text lookup, form fields and the readers of their
 * values, range checks, and builders for tables, charts and notes. Fields and readers work in
 * pairs through shared ids, alternativeField with alternative and GroupFields::fields with read. A
 * finished test goes through testBlocks, which translates it by way of localized and testName
 * before laying it out. Figures that cannot be shown travel as NaN, and notes with nothing to say
 * come back as nullopt.
 */
#include "StatsBasic/Support.hpp"

#include <cmath>
#include <limits>
#include <set>

#include "AnalysisKit/Model/Caps.hpp"
#include "AnalysisKit/Model/ChartKit.hpp"
#include "AnalysisKit/Model/Interpretation.hpp"
#include "DiduzCore/Formula/Printer.hpp"
#include "Statistics/Descriptive/Basic.hpp"
#include "Statistics/Descriptive/Moments.hpp"

namespace StatsBasic {

using namespace AnalysisKit;

const Bundle& bundle() {
    // Created on first use, so T also works while static objects in other files are being
    // initialised.
    static const Bundle b("StatsBasic");
    return b;
}

std::string T(std::string_view key, std::vector<std::string> texts, std::vector<std::int64_t> numbers) {
    // Texts fill the %@ places and numbers the %d places, each in its own order, so the two lists
    // need not follow the order of the sentence.
    return AnalysisLocalization::format(key, bundle(), texts, numbers);
}

namespace Common {

FormField levelField(FormField::Visibility visible) {
    // The form's limits, 0.5 and 0.9999, are narrower than those of checkLevel, which takes
    // anything strictly between 0 and 1.
    return FormField::percent("level", T("Confidence level"), 0.95, 0.5, 0.9999, std::nullopt, std::move(visible));
}

FormField alternativeField(FormField::Visibility visible) {
    return FormField::choice("alternative", T("Alternative hypothesis"),
                             {{"twoSided", T("Two-sided (≠)")}, {"less", T("Less than (<)")}, {"greater", T("Greater than (>)")}},
                             std::nullopt, std::nullopt, std::move(visible));
}

// Reads the ids set in alternativeField. Any id other than "less" or "greater" means two-sided.
Statistics::Alternative alternative(const FormValues& values) {
    const std::string a = values.choice("alternative");
    if (a == "less") return Statistics::Alternative::less;
    if (a == "greater") return Statistics::Alternative::greater;
    return Statistics::Alternative::twoSided;
}

void checkAlpha(double alpha) {
    // Written as a negated range so that NaN is refused too: every comparison with NaN is false,
    // and a test for alpha <= 0 or alpha >= 1 would let it pass.
    if (!(alpha > 0 && alpha < 1)) throw ToolError(T("The significance level α must be between 0 and 1."));
}

void checkLevel(double level) {
    // The level is a fraction, though the message speaks of percent: 0.95 is 95 %. NaN is refused
    // as in checkAlpha.
    if (!(level > 0 && level < 1)) throw ToolError(T("The confidence level must be between 0 % and 100 %."));
}

// Only names in the set are looked up; any other is returned unchanged. The match is exact, down
// to the en dashes in "Mann–Whitney", so an entry must be spelled just as the test's name is.
std::string testName(const std::string& name) {
    static const std::set<std::string> known = {
        "One-sample t-test", "Two-sample t-test (pooled variance)", "Welch two-sample t-test", "Paired t-test",
        "One-sample z-test", "Two-sample z-test", "One-sample proportion z-test", "Two-sample proportion z-test",
        "Chi-square goodness-of-fit test", "Chi-square test of independence",
        "Chi-square test of independence (Yates correction)", "F-test for equality of variances",
        "Levene's test for equality of variances", "Brown–Forsythe test for equality of variances",
        "Bartlett's test for equality of variances", "Shapiro–Wilk normality test", "Jarque–Bera normality test",
        "Mann–Whitney U test", "Wilcoxon signed-rank test", "Kruskal–Wallis H test", "Pearson correlation test",
        "Spearman rank correlation test", "Kendall rank correlation test"};
    return known.count(name) ? T(name) : name;
}

// Works on its own copy, so the caller's test keeps its original name. The p-value description is
// replaced only if it is the standard label for the alternative; a more specific one stays.
Statistics::HypothesisTest localized(Statistics::HypothesisTest test) {
    test.name = testName(test.name);
    if (test.pValueDescription == Statistics::label(test.alternative))
        test.pValueDescription = Interpret::sidedness(test.alternative);
    return test;
}

// Gives whole numbers in the first table an integer format, so that 28 is not shown with decimals.
// Later tables are left as they came.
std::vector<ResultBlock> testBlocks(const Statistics::HypothesisTest& test, double alpha, const std::string& null,
                                    std::string_view locale) {
    auto blocks = TestBlocks::blocks(localized(test), alpha, null, locale);
    for (auto& b : blocks) {
        auto* t = std::get_if<ReportTable>(&b.v);
        if (!t) continue;
        // Starts one past the first row below the header, so that row keeps its format: with one
        // header row, r begins at 2.
        for (std::int64_t r = t->headerRows + 1; r < t->rowCount(); ++r) {
            const auto& row = t->rows[static_cast<std::size_t>(r)];
            if (row.size() < 2 || !row[1].isNumber()) continue;
            const double x = row[1].asNumber();
            // Also keeps out NaN, which never equals itself, and infinities, which pass the
            // rounding test but not the 1e12 limit.
            if (std::round(x) != x || std::fabs(x) >= 1e12) continue;
            auto it = t->rowFormats.find(r);
            // A format set on purpose wins; only a missing or automatic one is replaced.
            if (it == t->rowFormats.end() || it->second.isAuto()) t->rowFormats[r] = CellFormat::integerFormat();
        }
        break;
    }
    return blocks;
}

ReportTable samplesTable(const std::vector<Sample>& samples, std::optional<std::string> title) {
    std::vector<std::vector<Value>> rows;
    rows.push_back({Value::text(T("Sample")), Value::text(T("n")), Value::text(T("Mean")),
                    Value::text(T("Standard deviation")), Value::text(T("Minimum")), Value::text(T("Maximum"))});
    for (const auto& [label, values] : samples) {
        // For an empty sample min_element returns end(), which must not be dereferenced, so NaN
        // stands in and the cell is blank.
        const double lo = values.empty() ? NAN : *std::min_element(values.begin(), values.end());
        const double hi = values.empty() ? NAN : *std::max_element(values.begin(), values.end());
        rows.push_back({Value::text(label), Value::num(static_cast<double>(values.size())),
                        finiteValue(Statistics::Descriptive::mean(values)),
                        finiteValue(Statistics::Descriptive::standardDeviation(values, true)), finiteValue(lo),
                        finiteValue(hi)});
    }
    return ReportTable(title ? title : T("Sample statistics"), std::move(rows), 1, true, {{1, CellFormat::integerFormat()}});
}

// Counts values, not rows: a row with gaps in two of the columns adds 2.
std::optional<std::string> missingNote(const std::vector<const DataColumn*>& columns) {
    std::int64_t sum = 0;
    for (const auto* c : columns) sum += c->missingCount();
    if (sum <= 0) return std::nullopt;
    return T("%d missing values (blank cells, text or errors) were skipped.", {}, {sum});
}

double deviationOf(double variance, double deviation) {
    // The deviation is tried first, so (infinity, 1e200) gives 1e200, while (4, NaN) falls back to
    // the root, 2.
    if (std::isfinite(deviation) && deviation >= 0) return deviation;
    if (!std::isfinite(variance) || variance < 0) return std::numeric_limits<double>::quiet_NaN();
    return std::sqrt(variance);
}

double heldSquare(double scaled, int shift) {
    // A square carries the scale twice, hence 2 · shift: scaled 3 with shift 2 gives 3 · 2^4 = 48.
    // With shift 600 the result overflows to infinity, which is not normal, and becomes NaN. Zero
    // is exempt because it is not normal either, yet is a true figure.
    const double v = std::ldexp(scaled, 2 * shift);
    if (std::isfinite(scaled) && scaled != 0 && !std::isnormal(v))
        return std::numeric_limits<double>::quiet_NaN();
    return v;
}

std::string blankNote(const std::string& what, double scaled, int shift) {
    // Meant for a figure heldSquare has blanked, so scaled is finite and not zero. The exponent is
    // then far from 0 and its sign is enough: scaled 3 has exponent 1, and shift 600 gives 1201,
    // too large, while shift -600 gives -1199, too small.
    if (std::ilogb(scaled) + 2 * shift > 0)
        return T("The %@ is beyond the largest number a cell holds (about 1.8E+308) and is left blank.",
                 {what});
    return T(
        "The %@ is below the smallest number a cell holds to its digits (about 2.2E-308) and is left blank.",
        {what});
}

std::optional<std::string> pairedNote(const DataColumn& x, std::int64_t kept) {
    // No note when nothing was dropped; 28 kept of 30 reads "28 of 30 rows".
    if (kept >= x.count()) return std::nullopt;
    return T("%d of %d rows have both values and were used; incomplete pairs were dropped.", {}, {kept, x.count()});
}

ChartBlock boxPlot(const std::vector<Sample>& samples, const std::string& title, const std::string& yTitle,
                   std::string_view locale) {
    // Keeps the first samples up to the cap. The summary below counts and describes these alone,
    // so it agrees with the chart.
    std::vector<Sample> shown(samples.begin(), samples.begin() + std::min<std::ptrdiff_t>(
                                                                   static_cast<std::ptrdiff_t>(samples.size()), Caps::boxPlotSeries));
    auto spec = ChartKit::boxPlot(shown, yTitle);
    std::string summary = T("Box plots of %d samples.", {}, {static_cast<std::int64_t>(shown.size())}) + " ";
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (i) summary += "; ";
        summary += T("%@: median %@", {shown[i].first, Fmt::number(Statistics::Descriptive::median(shown[i].second), locale)});
    }
    return {title, std::move(spec), summary + ".", 230};
}

std::string source(const DataFrame& frame) { return frame.label(); }

}  // namespace Common

namespace GroupFields {

std::vector<FormField> fields(FormField::Visibility visible) {
    // Captures visible by value, since the returned conditions outlive this call. The caller's
    // condition, if there is one, must hold as well as the layout.
    auto when = [visible](bool wantLong) -> FormField::Visibility {
        return [visible, wantLong](const FormValues& v) {
            if (visible && !visible(v)) return false;
            // The same test as in read: any layout other than "long" means one column per group,
            // so the visible fields are the ones that get read.
            return (v.text("layout") == "long") == wantLong;
        };
    };
    return {FormField::choice("layout", T("Data layout"),
                              {{"columns", T("One column per group")}, {"long", T("Values and a group column")}},
                              std::nullopt, std::nullopt, visible),
            FormField::columns("groupCols", T("Group columns"), "data", true, true, std::nullopt, when(false)),
            FormField::column("value", T("Value column"), "data", true, false, std::nullopt, std::nullopt, when(true)),
            FormField::column("factor", T("Group column"), "data", false, false, std::nullopt, std::nullopt, when(true))};
}

// Returns the groups of either layout in one form, with a count of the values left out. On return
// there are at least minimum groups and none is empty; otherwise a ToolError has been thrown.
Read read(const ToolInput& input, std::int64_t minimum) {
    Read out;
    if (input.values.text("layout") == "long") {
        const auto& value = input.column("value", "data");
        const auto& factor = input.column("factor", "data");
        if (value.index == factor.index) throw ToolError(T("The value column and the group column must be different."));
        std::int64_t placed = 0;
        auto groups = DataFrame::groups(value, factor, Caps::groups);
        if (!groups) throw ToolError(T("At most %d groups can be compared.", {}, {Caps::groups}));
        for (auto& g : *groups) {
            // Must come before the move on the next line, which empties g.values.
            placed += static_cast<std::int64_t>(g.values.size());
            out.groups.emplace_back(std::move(g.label), std::move(g.values));
        }
        // Entries of the value column that landed in no group: 30 with 27 placed leaves 3.
        out.missing = value.count() - placed;
    } else {
        for (const auto* c : input.columns("groupCols", "data", minimum)) {
            out.groups.emplace_back(c->name, c->present());
            // Blank cells are not counted, since groups of unequal size leave them under the
            // shorter columns: 5 missing with 3 blank adds 2.
            out.missing += c->missingCount() - c->blankCount;
        }
    }
    if (static_cast<std::int64_t>(out.groups.size()) < minimum)
        throw ToolError(T("At least %d groups are required.", {}, {minimum}));
    for (const auto& g : out.groups)
        if (g.second.empty()) throw ToolError(T("Every group needs at least one numeric value."));
    return out;
}

}  // namespace GroupFields

}  // namespace StatsBasic
