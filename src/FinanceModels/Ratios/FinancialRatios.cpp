/*
 * Computes a fixed list of ratios from one period's statement figures, optionally averaging
 * balances with the prior period, and reads and writes the result as JSON. The calculation appends
 * entries in a set order and keeps some of their values at hand, because the cash cycle and the
 * DuPont products are built from ratios computed before them. Lookup by name, the table and the
 * JSON output all read that same list. Reading JSON restores the stored values and recomputes
 * nothing.
 */
#include "FinanceModels/Ratios/FinancialRatios.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"
#include "Statistics/Core/JsonNumber.hpp"
#include "Statistics/Core/Report.hpp"

namespace FinanceModels {

namespace {

using Opt = std::optional<double>;

// Negative denominators pass, so negative equity gives a ratio with its sign turned. Only a zero
// or non-finite operand leaves the result empty.
Opt q(double x, double y) {
    if (y == 0 || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    return x / y;
}

}  // namespace

FinancialRatios FinancialRatios::compute(const StatementItems& c, const std::optional<StatementItems>& prior, double days) {
    // Prefixes the balance names in the formula texts, so that the text shown matches the way the
    // value was computed.
    const std::string a = prior ? "average " : "";
    // Takes a pointer to a member so that one helper can average whichever balance is asked for:
    // 80 before and 120 now give 100. Without a prior period it returns the closing balance.
    auto avg = [&](double StatementItems::*field) { return prior ? ((*prior).*field + c.*field) * 0.5 : c.*field; };
    const double ebit = c.operatingIncome, da = c.depreciationAmortization, cogs = c.costOfGoodsSold;
    FinancialRatios r;
    r.usesAverageBalances = prior.has_value();
    r.daysInPeriod = days;
    // Appends the entry and hands its value back, so that composite ratios can reuse it without a
    // lookup. Call order is the order of the table and the JSON.
    auto add = [&](const char* name, const char* category, Opt value, std::string formula) {
        r.ratios.push_back({name, category, value, std::move(formula)});
        return value;
    };
    add("Current ratio", "Liquidity", q(c.currentAssets, c.currentLiabilities), "current assets / current liabilities");
    add("Quick ratio", "Liquidity", q((c.cash + c.marketableSecurities) + c.receivables, c.currentLiabilities),
        "(cash + marketable securities + receivables) / current liabilities");
    add("Cash ratio", "Liquidity", q(c.cash + c.marketableSecurities, c.currentLiabilities),
        "(cash + marketable securities) / current liabilities");
    // A difference, not a quotient, so it bypasses q and has a value whatever the liabilities are.
    add("Working capital", "Liquidity", c.currentAssets - c.currentLiabilities, "current assets − current liabilities");
    // The debt ratios compare closing balances even when a prior period is given; averaging starts
    // with the equity multiplier.
    add("Debt to equity", "Leverage", q(c.totalDebt, c.equity), "total debt / equity");
    add("Debt to assets", "Leverage", q(c.totalDebt, c.totalAssets), "total debt / total assets");
    add("Liabilities to assets", "Leverage", q(c.totalLiabilities, c.totalAssets), "total liabilities / total assets");
    // Uses average balances, as return on equity and asset turnover do, so that the DuPont
    // products below reduce to the same return on equity.
    const Opt multiplier = add("Equity multiplier", "Leverage", q(avg(&StatementItems::totalAssets), avg(&StatementItems::equity)),
                               a + "total assets / " + a + "equity");
    add("Interest coverage", "Leverage", q(ebit, c.interestExpense), "EBIT / interest expense");
    // The result is negative when cash and securities exceed the debt.
    add("Net debt to EBITDA", "Leverage", q((c.totalDebt - c.cash) - c.marketableSecurities, ebit + da),
        "(total debt − cash − marketable securities) / (EBIT + D&A)");
    add("Gross margin", "Profitability", q(c.revenue - cogs, c.revenue), "(revenue − COGS) / revenue");
    const Opt operating = add("Operating margin", "Profitability", q(ebit, c.revenue), "EBIT / revenue");
    add("EBITDA margin", "Profitability", q(ebit + da, c.revenue), "(EBIT + D&A) / revenue");
    const Opt net = add("Net margin", "Profitability", q(c.netIncome, c.revenue), "net income / revenue");
    add("Return on assets", "Profitability", q(c.netIncome, avg(&StatementItems::totalAssets)), "net income / " + a + "total assets");
    add("Return on equity", "Profitability", q(c.netIncome, avg(&StatementItems::equity)), "net income / " + a + "equity");
    const Opt turnover = add("Asset turnover", "Efficiency", q(c.revenue, avg(&StatementItems::totalAssets)), "revenue / " + a + "total assets");
    add("Inventory turnover", "Efficiency", q(cogs, avg(&StatementItems::inventory)), "COGS / " + a + "inventory");
    add("Receivables turnover", "Efficiency", q(c.revenue, avg(&StatementItems::receivables)), "revenue / " + a + "receivables");
    add("Payables turnover", "Efficiency", q(cogs, avg(&StatementItems::payables)), "COGS / " + a + "payables");
    // Computed from the balance itself rather than as days over turnover. With no inventory the
    // turnover has no value, but this is still 0 days and the cash cycle can be formed.
    const Opt dio = add("Days inventory outstanding", "Efficiency", q(avg(&StatementItems::inventory) * days, cogs),
                        a + "inventory × days / COGS");
    const Opt dso = add("Days sales outstanding", "Efficiency", q(avg(&StatementItems::receivables) * days, c.revenue),
                        a + "receivables × days / revenue");
    const Opt dpo = add("Days payables outstanding", "Efficiency", q(avg(&StatementItems::payables) * days, cogs),
                        a + "payables × days / COGS");
    // The tests ask whether each part has a value, not whether it is non-zero. Inventory of 60
    // days, receivables of 45 and payables of 30 give 75 days.
    add("Cash conversion cycle", "Efficiency", dio && dso && dpo ? Opt((*dio + *dso) - *dpo) : std::nullopt, "DIO + DSO − DPO");
    // Revenue and assets cancel out, leaving net income over equity: a margin of 0.10, turnover of
    // 1.5 and multiplier of 2 give 0.30.
    add("DuPont ROE (3-step)", "DuPont", net && turnover && multiplier ? Opt((*net * *turnover) * *multiplier) : std::nullopt,
        "net margin × asset turnover × equity multiplier");
    const Opt tax = add("Tax burden", "DuPont", q(c.netIncome, c.pretaxIncome), "net income / pretax income");
    const Opt interest = add("Interest burden", "DuPont", q(c.pretaxIncome, ebit), "pretax income / EBIT");
    // Tax burden, interest burden and operating margin multiply to the net margin, so this agrees
    // with the 3-step figure up to rounding. It also needs non-zero pretax income and EBIT, and so
    // can be empty where the 3-step one is not.
    add("DuPont ROE (5-step)", "DuPont",
        multiplier && turnover && operating && tax && interest ? Opt(*multiplier * (*turnover * (*operating * (*tax * *interest))))
                                                               : std::nullopt,
        "tax burden × interest burden × EBIT margin × asset turnover × equity multiplier");
    return r;
}

std::optional<double> FinancialRatios::operator[](std::string_view name) const {
    for (const auto& r : ratios)
        if (r.name == name) return r.value;
    return std::nullopt;
}

Statistics::Table FinancialRatios::table() const {
    using namespace Statistics::Report;
    // The first row holds the headings; the ratios follow in list order.
    Statistics::Table t{{text("Category"), text("Ratio"), text("Value"), text("Formula")}};
    for (const auto& r : ratios) t.push_back({text(r.category), text(r.name), num(r.value), text(r.formula)});
    return t;
}

void to_json(nlohmann::ordered_json& j, const RatioValue& r) {
    j = nlohmann::ordered_json{{"name", r.name}, {"category", r.category}};
    // A missing value leaves the key out instead of writing a null. ordered_json keeps insertion
    // order, so the value, when present, stands between category and formula.
    if (r.value) j["value"] = Statistics::JsonNumber::encodeNumber(*r.value);
    j["formula"] = r.formula;
}

void from_json(const nlohmann::ordered_json& j, RatioValue& r) {
    using namespace Platform::Json;
    r.name = getString(member(j, "name"));
    r.category = getString(member(j, "category"));
    // Mirrors the writer: an absent key becomes an empty value, while the other three keys are
    // fetched as plain members.
    const auto* v = optionalMember(j, "value");
    r.value = v ? std::optional(Statistics::JsonNumber::decodeNumber(*v)) : std::nullopt;
    r.formula = getString(member(j, "formula"));
}

void to_json(nlohmann::ordered_json& j, const FinancialRatios& r) {
    // The list is converted entry by entry through the RatioValue overload above.
    j = nlohmann::ordered_json{{"ratios", r.ratios},
                               {"usesAverageBalances", r.usesAverageBalances},
                               {"daysInPeriod", Statistics::JsonNumber::encodeNumber(r.daysInPeriod)}};
}

void from_json(const nlohmann::ordered_json& j, FinancialRatios& r) {
    using namespace Platform::Json;
    const auto& list = member(j, "ratios");
    if (!list.is_array()) typeMismatch("Array", list);
    // Drops old entries first, so that reading into a used object replaces its list instead of
    // extending it.
    r.ratios.clear();
    for (const auto& e : list) r.ratios.push_back(e.get<RatioValue>());
    // The flag and the day count are taken as stored and not checked against the ratios or their
    // formula texts.
    r.usesAverageBalances = getBool(member(j, "usesAverageBalances"));
    r.daysInPeriod = Statistics::JsonNumber::decodeNumber(member(j, "daysInPeriod"));
}

}  // namespace FinanceModels
