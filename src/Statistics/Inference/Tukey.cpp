/*
 * Compares the means of all pairs of groups against one pooled within-group variance, and turns
 * the result into a table or JSON and back. tukeyHSD works on data scaled by a shared power of
 * two, takes q and p from the studentized range distribution, and scales differences, bounds and
 * mean square back before storing them. The result then stands alone: table and to_json read only
 * its fields, and from_json rebuilds it without computing any statistic again.
 */
#include "Statistics/Inference/Tukey.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"
#include "Statistics/Core/JsonNumber.hpp"
#include "Statistics/Core/Report.hpp"
#include "Statistics/Core/Scaling.hpp"
#include "Statistics/Descriptive/Basic.hpp"
#include "Statistics/Distributions/StudentizedRange.hpp"
#include "Statistics/Inference/Anova.hpp"
#include "Statistics/Inference/Detail/Checks.hpp"
#include "Statistics/Inference/HypothesisTest.hpp"

namespace Statistics {

Table TukeyHSDResult::table() const {
    using Report::num;
    using Report::text;
    // Rows are added with differing widths, one cell for the title and eight for a comparison, and
    // evened out only at the end.
    Table out;
    out.push_back({text("Tukey HSD (Tukey–Kramer)")});
    out.push_back({text("Group A"), text("Group B"), text("Mean difference"), text("q"), text("Adjusted p-value"),
                   text("Lower"), text("Upper"), text("Significant")});
    for (const auto& c : comparisons)
        out.push_back({text(c.groupA), text(c.groupB), num(c.difference), num(c.q), num(c.pValue), num(c.lower),
                       num(c.upper), DiduzCore::Value::boolean(c.significant)});
    out.push_back(Report::row("Family-wise confidence level", level));
    out.push_back(Report::row("Critical q", criticalQ));
    // The label stands only on the first assumption; the rows below it start with an empty text
    // cell.
    for (std::size_t i = 0; i < assumptions.size(); ++i)
        out.push_back({text(i == 0 ? "Assumptions" : ""), text(assumptions[i])});
    return Report::rectangular(std::move(out));
}

// The doubles go through encodeNumber because JSON has no literal for NaN, which criticalQ can be.
// The keys must stay the same as those from_json looks up.
void to_json(nlohmann::ordered_json& j, const TukeyHSDResult& r) {
    using JsonNumber::encodeNumber;
    j = nlohmann::ordered_json::object();
    nlohmann::ordered_json comparisons = nlohmann::ordered_json::array();
    for (const auto& c : r.comparisons)
        comparisons.push_back({{"groupA", c.groupA},
                               {"groupB", c.groupB},
                               {"difference", encodeNumber(c.difference)},
                               {"q", encodeNumber(c.q)},
                               {"pValue", encodeNumber(c.pValue)},
                               {"lower", encodeNumber(c.lower)},
                               {"upper", encodeNumber(c.upper)},
                               {"significant", c.significant}});
    j["comparisons"] = std::move(comparisons);
    j["groupCount"] = r.groupCount;
    j["dfError"] = encodeNumber(r.dfError);
    j["meanSquareError"] = encodeNumber(r.meanSquareError);
    j["level"] = encodeNumber(r.level);
    j["criticalQ"] = encodeNumber(r.criticalQ);
    j["assumptions"] = r.assumptions;
}

void from_json(const nlohmann::ordered_json& j, TukeyHSDResult& r) {
    namespace J = Platform::Json;
    using JsonNumber::decodeNumber;
    // Everything is read into a local value and moved into r at the end, so an exception on the
    // way leaves r as it was.
    TukeyHSDResult out;
    const auto& comparisons = J::member(j, "comparisons");
    if (!comparisons.is_array()) J::typeMismatch("Array", comparisons);
    // The values fill Comparison by position, so this list must follow the order of the struct's
    // fields. Swapping two of the doubles would still compile.
    for (const auto& c : comparisons)
        out.comparisons.push_back({J::getString(J::member(c, "groupA")), J::getString(J::member(c, "groupB")),
                                   decodeNumber(J::member(c, "difference")), decodeNumber(J::member(c, "q")),
                                   decodeNumber(J::member(c, "pValue")), decodeNumber(J::member(c, "lower")),
                                   decodeNumber(J::member(c, "upper")), J::getBool(J::member(c, "significant"))});
    out.groupCount = J::getInteger(J::member(j, "groupCount"), 0);
    out.dfError = decodeNumber(J::member(j, "dfError"));
    out.meanSquareError = decodeNumber(J::member(j, "meanSquareError"));
    out.level = decodeNumber(J::member(j, "level"));
    out.criticalQ = decodeNumber(J::member(j, "criticalQ"));
    const auto& assumptions = J::member(j, "assumptions");
    if (!assumptions.is_array()) J::typeMismatch("Array", assumptions);
    for (const auto& a : assumptions) out.assumptions.push_back(J::getString(a));
    r = std::move(out);
}

}  // namespace Statistics

namespace Statistics::Inference {

// Pairs come out in index order, (0,1), (0,2), (1,2) for three groups, k(k - 1)/2 in total. The
// sign of a difference follows that order, while q is taken from its absolute value.
TukeyHSDResult tukeyHSD(const std::vector<std::vector<double>>& groups,
                        const std::optional<std::vector<std::string>>& labels, double level) {
    const std::size_t k = groups.size();
    if (k < 2) throw StatError::insufficientData("need at least two groups");
    Detail::checkLevel(level);
    for (std::size_t i = 0; i < k; ++i) clean(groups[i], 1, "group " + std::to_string(i + 1));
    const std::vector<std::string> names = groupLabels(k, labels);
    // q and p do not depend on the scale: data far from 1 are compared scaled near it (one shift for all
    // groups), so that the squares of 1e-308 data do not vanish; differences and bounds are scaled back.
    const int shift = Scaling::shift(Scaling::exponent(groups));
    const std::vector<std::vector<double>> data = Scaling::scaled(groups, shift);
    double n = 0, ssw = 0;
    for (const auto& g : data) {
        // Each group adds its spread around its own mean, so differences between the groups do not
        // enter the pooled variance.
        n += static_cast<double>(g.size());
        ssw += Descriptive::sumSquaredDeviations(g);
    }
    const double kd = static_cast<double>(k);
    // A group may hold a single value, but if all do, no degrees of freedom are left for the error
    // and the division below would be by 0.
    if (n <= kd) throw StatError::insufficientData("need more observations than groups");
    const double dfe = n - kd, mse = ssw / dfe;
    // Written as a negation so that a NaN is rejected along with zero. Every standard error below
    // is built on this value.
    if (!(mse > 0)) throw StatError::invalidInput("no within-group variation");
    const StudentizedRangeDistribution dist{static_cast<std::int64_t>(k), dfe};
    TukeyHSDResult r;
    // One critical value serves all pairs, which is what makes the intervals hold jointly. If it
    // is NaN, the bounds become NaN too, but q and the p-values do not use it.
    r.criticalQ = dist.quantile(level);
    std::vector<double> means;
    for (const auto& g : data) means.push_back(Descriptive::mean(g));
    for (std::size_t i = 0; i + 1 < k; ++i)
        for (std::size_t j = i + 1; j < k; ++j) {
            TukeyHSDResult::Comparison c;
            c.groupA = names[i];
            c.groupB = names[j];
            c.difference = means[i] - means[j];
            // The Tukey–Kramer error averages the two groups' variances of the mean; with equal
            // sizes m it is sqrt(mse/m). For {1, 2, 3} and {4, 5, 6}, leaving the scale aside, mse
            // = 4/4 = 1, se = sqrt(1/3) = 0.577 and q = 3/0.577 = 5.196.
            const double se = std::sqrt((mse / 2) * (1 / static_cast<double>(groups[i].size()) +
                                                     1 / static_cast<double>(groups[j].size())));
            c.q = std::fabs(c.difference) / se;
            const double f = dist.cdf(c.q);
            const double p = 1 - f;
            c.pValue = (p < 0 || std::isnan(p)) ? 0 : p;
            // The bounds are formed while difference and se are both still on the scaled data. The
            // difference itself must be scaled back after them, or the two scales would mix.
            c.lower = Scaling::back(c.difference - r.criticalQ * se, shift);
            c.upper = Scaling::back(c.difference + r.criticalQ * se, shift);
            c.difference = Scaling::back(c.difference, shift);
            // The comparison is strict: at level 0.95 a cdf of 0.97 gives 0.05 > 0.03 and counts
            // as significant, while a p-value equal to 1 - level does not.
            c.significant = (1 - level) > (1 - f);
            r.comparisons.push_back(std::move(c));
        }
    r.groupCount = static_cast<std::int64_t>(k);
    r.dfError = dfe;
    // A mean square is in squared units, so the shift is taken back twice.
    r.meanSquareError = Scaling::back(mse, shift, 2);
    r.level = level;
    r.assumptions = {"Observations are independent", "Residuals are normal within each group",
                     "Groups have equal variances"};
    return r;
}

}  // namespace Statistics::Inference
