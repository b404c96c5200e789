/*
 * Values cash-flow streams and solves for the rates at which that value is zero. irr and xirr
 * check their input, express the value as a function of the discount factor v = 1 / (1 + rate),
 * and hand it to finishSearch. That runs roots over a grid, turns each root back into a rate and
 * fills an IRRResult with the one nearest the guess. Working in v makes the periodic case a plain
 * polynomial. npv, xnpv and mirr are direct sums with no search, and the closing functions turn a
 * result into a table or JSON.
 */
#include "FinanceModels/CashFlow.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numeric>

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"
#include "Statistics/Core/JsonNumber.hpp"
#include "Statistics/Core/Report.hpp"
#include "Statistics/Optimization/Minimizer.hpp"
#include "Statistics/Optimization/RootFinder.hpp"

namespace FinanceModels::CashFlowAnalysis {

using Statistics::StatError;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Returns discount factors in ascending order, which is why the rates are walked backwards. Rates
// up to the knee at 1 (100 %) are evenly spaced; above it 1 + rate grows by a constant ratio, so a
// large upper bound adds no points. With −0.99 and 10 that is 3,001 even points, 1,095 geometric
// ones and the upper bound itself. Needs lower > −1, or 1 / (1 + rate) is not finite and positive.
std::vector<double> grid(double lower, double upper) {
    const double knee = std::min(upper, std::max(lower, 1.0));
    std::vector<double> rates;
    if (lower < knee) {
        for (int j = 0; j <= 3000; ++j) rates.push_back(j * (knee - lower) / 3000 + lower);
    } else {
        rates.push_back(lower);
    }
    if (upper > knee) {
        const double g = std::log((upper + 1) / (knee + 1));
        for (int j = 1; j < 1096; ++j) rates.push_back((knee + 1) * std::exp(j * g / 1096) - 1);
        rates.push_back(upper);
    }
    std::vector<double> v;
    for (auto it = rates.rbegin(); it != rates.rend(); ++it) v.push_back(1 / (1 + *it));
    return v;
}

bool negative(double x) { return x < 0; }

// Finds the zeros of f over the grid in three ways: a grid point that is exactly zero, a sign
// change refined by Brent's method, and a dip towards zero without a sign change. The result is in
// discount factors, ascending and without near-duplicates. The caller's evaluation counter is
// added to, not reset.
std::vector<double> roots(const std::function<double(double)>& f, double lower, double upper, double scale,
                          std::int64_t& evaluations, const Platform::TaskContext& context) {
    std::vector<double> found;
    // With every flow zero f vanishes everywhere and each grid point would count as a root, so
    // nothing is reported.
    if (!(scale > 0)) return found;
    const std::vector<double> v = grid(lower, upper);
    std::vector<double> fv(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i % 64 == 0) context.throwIfCancelled();  // each evaluation is a pass over every flow
        fv[i] = f(v[i]);
    }
    evaluations += static_cast<std::int64_t>(v.size());
    for (std::size_t i = 0; i + 1 < v.size(); ++i) {
        const double a = fv[i], b = fv[i + 1];
        if (!std::isfinite(a) || !std::isfinite(b)) continue;
        if (a == 0) {
            // Only the left end of an interval is tested for an exact zero. A zero at the right
            // end is picked up as the next interval's left end, or after the loop for the last
            // point.
            found.push_back(v[i]);
        } else if (b != 0 && negative(a) != negative(b)) {
            try {
                const auto r = Statistics::RootFinder::brent(f, v[i], v[i + 1], 1e-16, 200);
                evaluations += r.functionEvaluations;
                found.push_back(r.root);
            } catch (const StatError&) {
                // A bracket the refinement refuses (a non-finite value inside) is skipped.
            }
        } else if (i > 0) {
            const double p = fv[i - 1];
            // The middle of three same-sign points is nearest to zero, so the curve may touch the
            // axis between its neighbours without crossing. Flows 1, −2, 1 give (1 − v)², which
            // touches at v = 1 and never changes sign.
            if (std::fabs(a) < std::fabs(p) && std::fabs(a) <= std::fabs(b) && negative(a) == negative(b) &&
                negative(a) == negative(p)) {
                const auto m = Statistics::Minimizer::brent([&](double x) { return std::fabs(f(x)); }, v[i - 1], v[i + 1],
                                                            1e-13, 500);
                evaluations += m.functionEvaluations;
                // The minimum counts as a root only if it is negligible beside the sum of absolute
                // flows; for 1, −2, 1 that sum is 4 and the limit 4e-10. A dip that stops short of
                // zero is dropped.
                if (m.value <= scale * 1e-10) found.push_back(m.x[0]);
            }
        }
    }
    if (!v.empty() && fv.back() == 0) found.push_back(v.back());
    std::sort(found.begin(), found.end());
    std::vector<double> kept;
    for (double x : found) {
        // The same root can be found from neighbouring intervals. The tolerance is relative from 1
        // upwards and absolute below; comparing with the last kept value alone suffices because
        // the list is sorted.
        const double tol = std::fabs(x) >= 1 ? 1e-9 * std::fabs(x) : 1e-9;
        if (kept.empty() || std::fabs(x - kept.back()) > tol) kept.push_back(x);
    }
    return kept;
}

std::string percent(double bound) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6g %%", 100 * bound);
    return buffer;
}

// Words the outcome from the number of roots r and sign changes s. No sign change is reported
// first, whatever r is, and the bounds are named only when the flows do change sign but no root
// was found.
std::string diagnosis(std::size_t r, std::int64_t s, double lower, double upper) {
    const std::string never =
        "No IRR: the cash flows never change sign (an investment needs at least one outflow and one inflow).";
    if (s == 0) return never;
    const std::string ss = std::to_string(s);
    if (r == 0)
        return "No IRR found between " + percent(lower) + " and " + percent(upper) + " although the cash flows change sign " +
               ss + " time(s).";
    if (r == 1)
        return s == 1 ? "Unique IRR: the cash flows change sign once."
                      : "One IRR in the search range; the cash flows change sign " + ss + " times, so up to " + ss +
                            " could exist.";
    return "Multiple IRRs (" + std::to_string(r) + "): the cash flows change sign " + ss +
           " times. IRR is ambiguous here — rely on NPV or MIRR.";
}

void checkRange(double lower, double upper) {
    // Written as a negation so that a NaN bound is refused too.
    if (!(lower > -1 && upper > lower)) throw StatError::invalidInput("search range must satisfy −1 < lower < upper");
}

void checkFinite(std::span<const double> flows) {
    for (double f : flows)
        if (!std::isfinite(f)) throw StatError::invalidInput("cash flows must be finite");
}

IRRResult finishSearch(const std::function<double(double)>& f, std::span<const double> flows, double guess, double lower,
                       double upper, const std::function<double(double)>& residualAt, const Platform::TaskContext& context) {
    IRRResult r;
    double scale = 0;
    for (double x : flows) scale += std::fabs(x);
    for (double v : roots(f, lower, upper, scale, r.functionEvaluations, context)) r.allRoots.push_back(1 / v - 1);
    // Roots ascending in v are descending as rates, so they are sorted again.
    std::sort(r.allRoots.begin(), r.allRoots.end());
    r.signChanges = signChanges(flows);
    if (!r.allRoots.empty()) {
        double best = r.allRoots.front();
        for (double x : r.allRoots)
            if (std::fabs(x - guess) < std::fabs(best - guess)) best = x;
        r.irr = best;
    }
    // Without a root the residual is NaN, and converged says no more than that a root exists.
    r.residual = r.irr ? residualAt(*r.irr) : nan;
    r.converged = r.irr.has_value();
    r.searchLower = lower;
    r.searchUpper = upper;
    r.message = diagnosis(r.allRoots.size(), r.signChanges, lower, upper);
    return r;
}

}  // namespace

// Evaluates by Horner's rule from the last flow back, so no powers are needed and flow 0 stays
// undiscounted. For −100, 110 at 0.1 the sum goes 110, then 110 / 1.1 − 100 = 0.
double npv(double rate, std::span<const double> flows) {
    if (!(rate > -1)) return nan;
    const double d = 1 / (1 + rate);
    double s = 0;
    for (auto it = flows.rbegin(); it != flows.rend(); ++it) s = s * d + *it;
    return s;
}

// The extra division discounts the first value by one whole period: a single 110 at 0.1 gives 100.
double excelNPV(double rate, std::span<const double> values) { return npv(rate, values) / (1 + rate); }

std::int64_t signChanges(std::span<const double> flows) {
    std::int64_t changes = 0;
    std::optional<bool> last;
    for (double f : flows) {
        // Zero flows have no sign and are passed over, so −100, 0, 50 counts as one change.
        if (f == 0) continue;
        const bool positive = f > 0;
        if (last && *last != positive) ++changes;
        last = positive;
    }
    return changes;
}

IRRResult irr(std::span<const double> flows, double guess, double lower, double upper, const Platform::TaskContext& context) {
    if (flows.size() < 2) throw StatError::insufficientData("IRR needs at least two cash flows");
    checkFinite(flows);
    checkRange(lower, upper);
    auto f = [&](double v) {
        double s = 0;
        for (auto it = flows.rbegin(); it != flows.rend(); ++it) s = s * v + *it;
        return s;
    };
    return finishSearch(f, flows, guess, lower, upper, [&](double rate) { return npv(rate, flows); }, context);
}

// Discounts outflows to time 0 at the finance rate, compounds inflows to the last period at the
// reinvestment rate, and takes the n-th root of their ratio. For −100, 60, 60 at 10 % for both,
// the inflows grow to 66 + 60 = 126 and the result is √1.26 − 1, about 12.25 %.
double mirr(std::span<const double> flows, double financeRate, double reinvestRate) {
    if (flows.size() < 2) throw StatError::insufficientData("MIRR needs at least two cash flows");
    const double n = static_cast<double>(flows.size() - 1);
    double pv = 0, fv = 0;
    for (std::size_t t = 0; t < flows.size(); ++t) {
        if (flows[t] < 0)
            pv += flows[t] / std::pow(1 + financeRate, static_cast<double>(t));
        else
            fv += flows[t] * std::pow(1 + reinvestRate, n - static_cast<double>(t));
    }
    if (!(pv < 0 && fv > 0)) throw StatError::invalidInput("MIRR needs at least one negative and one positive cash flow");
    return std::pow(fv / -pv, 1 / n) - 1;
}

// Time is counted in years of 365 days from the first listed date, not the earliest; a flow dated
// before it gets a negative time and is compounded up instead of discounted.
double xnpv(double rate, std::span<const double> flows, std::span<const CalendarDate> dates) {
    if (flows.empty() || dates.size() != flows.size()) throw StatError::invalidInput("one date per cash flow is required");
    if (!(rate > -1)) throw StatError::invalidInput("rate must be greater than −100 %");
    const std::int64_t d0 = dates[0].dayNumber();
    const double l = std::log1p(rate);
    double s = 0;
    for (std::size_t i = 0; i < flows.size(); ++i)
        s += flows[i] * std::exp(-static_cast<double>(dates[i].dayNumber() - d0) / 365 * l);
    return s;
}

IRRResult xirr(std::span<const double> flows, std::span<const CalendarDate> dates, double guess, double lower,
               double upper, const Platform::TaskContext& context) {
    if (flows.size() < 2 || dates.size() != flows.size())
        throw StatError::invalidInput("XIRR needs at least two dated cash flows");
    checkFinite(flows);
    checkRange(lower, upper);
    std::vector<std::size_t> order(flows.size());
    std::iota(order.begin(), order.end(), 0);
    // Date order makes every time non-negative and lets signChanges see the flows chronologically;
    // the stable sort leaves same-day flows in input order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return dates[a] < dates[b]; });
    std::vector<double> sorted, t;
    const std::int64_t first = dates[order[0]].dayNumber();
    for (std::size_t i : order) {
        sorted.push_back(flows[i]);
        t.push_back(static_cast<double>(dates[i].dayNumber() - first) / 365);
    }
    // v raised to a fractional time, computed through the logarithm. v is positive because
    // checkRange has required lower > −1.
    auto f = [&](double v) {
        const double l = std::log(v);
        double s = 0;
        for (std::size_t i = 0; i < sorted.size(); ++i) s += sorted[i] * std::exp(t[i] * l);
        return s;
    };
    auto residual = [&](double rate) {
        const double l = std::log1p(rate);
        double s = 0;
        for (std::size_t i = 0; i < sorted.size(); ++i) s += sorted[i] * std::exp(-t[i] * l);
        return s;
    };
    return finishSearch(f, sorted, guess, lower, upper, residual, context);
}

}  // namespace FinanceModels::CashFlowAnalysis

namespace FinanceModels {

// Roots are numbered from the lowest, so Root 1 need not be the IRR shown at the top, which
// depends on the guess.
Statistics::Table IRRResult::table() const {
    using namespace Statistics::Report;
    Statistics::Table t;
    t.push_back({text("IRR"), num(irr)});
    t.push_back(row("Converged", converged ? "yes" : "no"));
    t.push_back(row("Sign changes in cash flows", signChanges));
    t.push_back(row("Roots found", static_cast<std::int64_t>(allRoots.size())));
    t.push_back(row("NPV at IRR", residual));
    t.push_back(row("Diagnosis", message));
    for (std::size_t i = 0; i < allRoots.size(); ++i) t.push_back(row("Root " + std::to_string(i + 1), allRoots[i]));
    return rectangular(std::move(t));
}

void to_json(nlohmann::ordered_json& j, const IRRResult& r) {
    using Statistics::JsonNumber::encodeNumber;
    j = nlohmann::ordered_json::object();
    // An absent IRR leaves the key out, and from_json reads a missing key back as no value.
    if (r.irr) j["irr"] = encodeNumber(*r.irr);
    j["allRoots"] = Statistics::JsonNumber::encodeNumbers(r.allRoots);
    j["signChanges"] = r.signChanges;
    j["converged"] = r.converged;
    j["residual"] = encodeNumber(r.residual);
    j["functionEvaluations"] = r.functionEvaluations;
    j["searchLower"] = encodeNumber(r.searchLower);
    j["searchUpper"] = encodeNumber(r.searchUpper);
    j["message"] = r.message;
}

// Takes the stored values as they are: converged, residual and message are not recomputed from the
// roots.
void from_json(const nlohmann::ordered_json& j, IRRResult& r) {
    using namespace Platform::Json;
    using Statistics::JsonNumber::decodeNumber;
    const auto* i = optionalMember(j, "irr");
    r.irr = i ? std::optional(decodeNumber(*i)) : std::nullopt;
    r.allRoots = Statistics::JsonNumber::decodeNumbers(member(j, "allRoots"));
    r.signChanges = getInteger(member(j, "signChanges"), 0);
    r.converged = getBool(member(j, "converged"));
    r.residual = decodeNumber(member(j, "residual"));
    r.functionEvaluations = getInteger(member(j, "functionEvaluations"), 0);
    r.searchLower = decodeNumber(member(j, "searchLower"));
    r.searchUpper = decodeNumber(member(j, "searchUpper"));
    r.message = getString(member(j, "message"));
}

}  // namespace FinanceModels
