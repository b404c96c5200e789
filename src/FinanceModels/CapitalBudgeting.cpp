/*
 * Measures investment projects from their cash flows and ranks them by net present value. metrics
 * works out one project, combining the NPV and rate solvers of CashFlowAnalysis with the payback,
 * index and annuity functions here. compare runs it for each project, assigns ranks and, for a
 * pair, adds the rates at which their values cross. Flow 0 is the present and later flows lie one
 * period apart. A measure that cannot be determined is left empty, so one awkward project does not
 * stop the comparison.
 */
#include "FinanceModels/CapitalBudgeting.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <nlohmann/json.hpp>

#include "FinanceModels/CashFlow.hpp"
#include "Platform/Json.hpp"
#include "Statistics/Core/JsonNumber.hpp"
#include "Statistics/Core/Order.hpp"
#include "Statistics/Core/Report.hpp"
#include "Statistics/Core/Scaling.hpp"

namespace FinanceModels::CapitalBudgeting {

// Finds the first period in which the running total reaches zero and interpolates inside it, as if
// that flow arrived evenly. For -100, 40, 40, 40 the total before period 3 is -20, so the result
// is 2 + 20 / 40 = 2.5. Later negative flows are not considered, and a total that stays below zero
// gives nullopt.
std::optional<double> payback(std::span<const double> flows) {
    double c = 0;
    for (std::size_t i = 0; i < flows.size(); ++i) {
        if (c + flows[i] >= 0) {
            // A first flow that is not negative pays back at once, and i - 1 would wrap around for
            // i = 0.
            if (i == 0 || !(flows[i] > 0)) return static_cast<double>(i);
            return static_cast<double>(i - 1) - c / flows[i];
        }
        c += flows[i];
    }
    return std::nullopt;
}

// Discounts each flow to the present and reuses payback, so the interpolation also runs on
// discounted amounts. At 10 % the flows -100, 60, 60 become -100, 54.55, 49.59, giving 1 + 45.45 /
// 49.59 = 1.92 periods.
std::optional<double> discountedPayback(std::span<const double> flows, double rate) {
    std::vector<double> d;
    for (std::size_t t = 0; t < flows.size(); ++t) d.push_back(flows[t] / std::pow(1 + rate, static_cast<double>(t)));
    return payback(d);
}

// Present value of the later flows per unit of initial outlay; the first flow must therefore be
// negative. An outlay of 100 with an NPV of 20 gives (20 + 100) / 100 = 1.2.
std::optional<double> profitabilityIndex(std::span<const double> flows, double rate) {
    if (flows.empty() || !(flows[0] < 0)) return std::nullopt;
    return (CashFlowAnalysis::npv(rate, flows) - flows[0]) / -flows[0];
}

// Spreads the NPV into equal amounts over the periods after the first flow. An NPV of 100 over 2
// periods at 10 % gives 10 / (1 - 1 / 1.21) = 57.62.
std::optional<double> equivalentAnnualAnnuity(std::span<const double> flows, double rate) {
    if (flows.size() < 2) return std::nullopt;
    const double npv = CashFlowAnalysis::npv(rate, flows), n = static_cast<double>(flows.size() - 1);
    // The formula below would be 0 / 0 at a zero rate; its limit is the plain average.
    if (rate == 0) return npv / n;
    return rate * npv / (1 - std::pow(1 + rate, -n));
}

ProjectMetrics metrics(const Project& p, double rate, std::optional<double> financeRate, std::optional<double> reinvestRate,
                       const Platform::TaskContext& context) {
    ProjectMetrics m;
    m.name = p.name;
    // Every measure is linear in the flows (NPV, the annuity) or does not depend on their scale (the rates,
    // paybacks and the index): flows far from 1 are measured scaled near it by a power of two, where sums of
    // flows near 1e308 do not overflow, and the linear measures scaled back.
    const int shift = Statistics::Scaling::shift(Statistics::Scaling::exponent(p.cashFlows));
    const std::vector<double> flows = Statistics::Scaling::scaled(p.cashFlows, shift);
    // Flows without a usable rate of return are an ordinary case, so a StatError just leaves irr
    // empty and the remaining measures still run. Other exceptions pass through to the caller.
    try {
        const IRRResult r = CashFlowAnalysis::irr(flows, rate, -0.99, 10, context);
        m.irr = r.irr;
        // Flows that change sign more than once can have several rates of return; the count warns
        // readers that irr is one of them.
        m.irrCount = static_cast<std::int64_t>(r.allRoots.size());
    } catch (const Statistics::StatError&) {
    }
    m.npv = Statistics::Scaling::back(CashFlowAnalysis::npv(rate, flows), shift);
    try {
        // A finance or reinvestment rate that was not given falls back to the discount rate.
        m.mirr = CashFlowAnalysis::mirr(flows, financeRate.value_or(rate), reinvestRate.value_or(rate));
    } catch (const Statistics::StatError&) {
    }
    m.payback = payback(flows);
    m.discountedPayback = discountedPayback(flows, rate);
    m.profitabilityIndex = profitabilityIndex(flows, rate);
    if (const auto annuity = equivalentAnnualAnnuity(flows, rate))
        m.equivalentAnnualAnnuity = Statistics::Scaling::back(*annuity, shift);
    return m;
}

CapitalBudgetComparison compare(const std::vector<Project>& projects, double rate, std::optional<double> financeRate,
                                std::optional<double> reinvestRate, const Platform::TaskContext& context) {
    CapitalBudgetComparison c;
    c.discountRate = rate;
    for (const auto& p : projects) c.projects.push_back(metrics(p, rate, financeRate, reinvestRate, context));
    // Sorts indices, not the projects, so the results keep the caller's order and only npvRank
    // carries the ranking.
    std::vector<std::size_t> order(projects.size());
    std::iota(order.begin(), order.end(), 0);
    // The NPV is linear in the flows: the ranking is that of the NPVs of all flows scaled by one power of two
    // when they lie far from 1, where NPVs of flows near 1e308 overflow and are no basis for an order.
    std::vector<std::vector<double>> flows;
    for (const auto& p : projects) flows.push_back(p.cashFlows);
    // One shift for the whole set: the shifts inside metrics are chosen per project, and NPVs
    // scaled by different powers could not be compared.
    const int shift = Statistics::Scaling::shift(Statistics::Scaling::exponent(flows));
    std::vector<double> key;
    for (std::size_t i = 0; i < projects.size(); ++i)
        key.push_back(shift == 0 ? c.projects[i].npv
                                 : CashFlowAnalysis::npv(rate, Statistics::Scaling::scaled(flows[i], shift)));
    // Highest NPV first through the one NaN-last ordering (on the negated values), so that a NaN NPV can
    // never break the sort.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return Statistics::nanLast(-key[a], -key[b]); });
    // Ranks start at 1. The stable sort gives equal NPVs consecutive ranks in input order, and the
    // earlier one is named best.
    for (std::size_t k = 0; k < order.size(); ++k) c.projects[order[k]].npvRank = static_cast<std::int64_t>(k + 1);
    if (!order.empty()) c.bestByNPV = c.projects[order[0]].name;
    if (projects.size() == 2) c.crossoverRates = crossoverRates(projects[0].cashFlows, projects[1].cashFlows, context);
    return c;
}

// The rates at which two projects have the same NPV are the rates of return of their difference.
// For -100, 120 against -50, 65 the difference is -50, 55, which crosses at 10 %, where both are
// worth 9.09.
std::vector<double> crossoverRates(std::span<const double> a, std::span<const double> b, const Platform::TaskContext& context) {
    std::vector<double> d(std::max(a.size(), b.size()), 0.0);
    // The shorter project counts as paying zero after its end, so projects of unequal length can
    // be compared.
    for (std::size_t t = 0; t < d.size(); ++t) d[t] = (t < a.size() ? a[t] : 0.0) - (t < b.size() ? b[t] : 0.0);
    try {
        return CashFlowAnalysis::irr(d, 0.1, -0.99, 10, context).allRoots;
    } catch (const Statistics::StatError&) {
        // No rate found means no crossover, which callers see as an empty list, not an error.
        return {};
    }
}

}  // namespace FinanceModels::CapitalBudgeting

namespace FinanceModels {

Statistics::Table CapitalBudgetComparison::table() const {
    using namespace Statistics::Report;
    Statistics::Table t;
    Statistics::Row header;
    // The order of these ten headings must match the cells pushed for each project below.
    for (const char* h : {"Project", "NPV", "IRR", "IRRs found", "MIRR", "Payback", "Discounted payback",
                          "Profitability index", "Equivalent annual annuity", "NPV rank"})
        header.push_back(text(h));
    t.push_back(std::move(header));
    for (const auto& m : projects)
        t.push_back({text(m.name), num(m.npv), num(m.irr), integer(m.irrCount), num(m.mirr), num(m.payback),
                     num(m.discountedPayback), num(m.profitabilityIndex), num(m.equivalentAnnualAnnuity), integer(m.npvRank)});
    t.push_back(row("Discount rate", discountRate));
    if (!crossoverRates.empty()) {
        Statistics::Row r{text("Crossover rate(s)")};
        for (double x : crossoverRates) r.push_back(num(x));
        t.push_back(std::move(r));
    }
    // The project rows have ten cells but the discount rate row is shorter, hence the final pass
    // through rectangular.
    return rectangular(std::move(t));
}

void to_json(nlohmann::ordered_json& j, const Project& p) {
    j = nlohmann::ordered_json{{"name", p.name},
                               {"cashFlows", Statistics::JsonNumber::encodeNumbers(p.cashFlows)}};
}

void from_json(const nlohmann::ordered_json& j, Project& p) {
    p.name = Platform::Json::getString(Platform::Json::member(j, "name"));
    p.cashFlows = Statistics::JsonNumber::decodeNumbers(Platform::Json::member(j, "cashFlows"));
}

void to_json(nlohmann::ordered_json& j, const ProjectMetrics& m) {
    using Statistics::JsonNumber::encodeNumber;
    j = nlohmann::ordered_json::object();
    j["name"] = m.name;
    j["npv"] = encodeNumber(m.npv);
    if (m.irr) j["irr"] = encodeNumber(*m.irr);
    j["irrCount"] = m.irrCount;
    // Absent measures lose their key, as irr does above, so a reader can tell them from a computed
    // value.
    for (auto [key, v] : {std::pair{"mirr", m.mirr}, {"payback", m.payback}, {"discountedPayback", m.discountedPayback},
                          {"profitabilityIndex", m.profitabilityIndex}, {"equivalentAnnualAnnuity", m.equivalentAnnualAnnuity}})
        if (v) j[key] = encodeNumber(*v);
    j["npvRank"] = m.npvRank;
}

void to_json(nlohmann::ordered_json& j, const CapitalBudgetComparison& c) {
    j = nlohmann::ordered_json::object();
    j["discountRate"] = Statistics::JsonNumber::encodeNumber(c.discountRate);
    j["projects"] = c.projects;
    // Without projects there is no best one and the key is omitted, while crossoverRates is
    // written even when empty.
    if (c.bestByNPV) j["bestByNPV"] = *c.bestByNPV;
    j["crossoverRates"] = Statistics::JsonNumber::encodeNumbers(c.crossoverRates);
}

}  // namespace FinanceModels
