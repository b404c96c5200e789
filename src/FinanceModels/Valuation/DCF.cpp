/*
 * Projects free cash flow year by year from the drivers, discounts it, adds a discounted terminal
 * value and walks from enterprise value to value per share. value runs validate first, and its
 * loop and divisions rely on those checks. sensitivity repeats the whole valuation for each pair
 * of rate and terminal parameter, while the result's table only lays out figures already computed.
 * Nothing is kept between calls.
 */
#include "FinanceModels/Valuation/DCF.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "Statistics/Core/Report.hpp"

namespace FinanceModels {

// A WACC whose equity and debt are both 0 yields NaN from 0/0, which validate then rejects.
double rateOf(const DiscountRateSource& source) {
    if (const auto* f = std::get_if<FixedRate>(&source)) return f->rate;
    return std::get<WACCInputs>(source).wacc();
}

DCFAssumptions DCFAssumptions::constant(double baseRevenue, std::int64_t years, double growth, double ebitMargin,
                                        double depreciation, double capex, double nwc, double taxRate,
                                        DiscountRateSource rate, TerminalValueMethod terminal, bool midYear,
                                        double debt, double cash, double dilutedShares) {
    // Clamped before the cast, since a negative count would become a huge unsigned size. The empty
    // lists that result for zero or fewer years are refused by validate.
    const auto n = static_cast<std::size_t>(std::max<std::int64_t>(years, 0));
    DCFAssumptions a;
    a.baseRevenue = baseRevenue;
    a.revenueGrowth.assign(n, growth);
    a.ebitMargin.assign(n, ebitMargin);
    a.depreciationPercentOfRevenue.assign(n, depreciation);
    a.capexPercentOfRevenue.assign(n, capex);
    a.nwcPercentOfRevenue = nwc;
    a.taxRate = taxRate;
    a.discountRate = std::move(rate);
    a.terminal = terminal;
    a.midYearConvention = midYear;
    a.debt = debt;
    a.cash = cash;
    a.dilutedShares = dilutedShares;
    return a;
}

void DCFModel::validate(const DCFAssumptions& a) {
    using Statistics::StatError;
    const std::size_t n = a.revenueGrowth.size();
    if (n == 0) throw StatError::invalidInput("the DCF needs at least one projection year");
    if (n > static_cast<std::size_t>(maxYears))
        throw StatError::invalidInput("the DCF takes at most " + std::to_string(maxYears) + " projection years");
    // value indexes all four lists with one counter, so a shorter list would be read past its end.
    if (a.ebitMargin.size() != n || a.depreciationPercentOfRevenue.size() != n || a.capexPercentOfRevenue.size() != n)
        throw StatError::invalidInput("every per-year driver needs one value per projection year (" +
                                      std::to_string(n) + ")");
    const double r = rateOf(a.discountRate);
    if (!std::isfinite(r) || r <= -1) throw StatError::invalidInput("the discount rate must be greater than \u2212100 %");
    // The Gordon formula divides by rate minus growth, which must stay above 0. The negated
    // comparison rejects a NaN growth too.
    if (const auto* g = std::get_if<GordonGrowth>(&a.terminal); g && !(r > g->growth))
        throw StatError::invalidInput("terminal growth must be below the discount rate");
    if (!(a.dilutedShares > 0)) throw StatError::invalidInput("diluted shares must be positive");
}

// Example for one year: revenue 100 growing 10 %, margin 20 %, tax 25 %, depreciation 5 %, capex 6
// %, working capital 10 % of added revenue. Revenue is 110, EBIT 22, NOPAT 16.5 and free cash flow
// 16.5 + 5.5 − 6.6 − 1 = 14.4. At a 10 % rate without the mid-year shift its present value is
// about 13.09.
DCFResult DCFModel::value(const DCFAssumptions& a) {
    validate(a);
    DCFResult res;
    const double r = rateOf(a.discountRate);
    if (const auto* w = std::get_if<WACCInputs>(&a.discountRate)) res.costOfEquity = w->costOfEquity();
    // Under the mid-year convention cash arrives on average halfway through a year, so year 1 is
    // discounted over 0.5 periods.
    const double h = a.midYearConvention ? 0.5 : 0.0;
    const std::size_t n = a.revenueGrowth.size();
    double previous = a.baseRevenue;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i + 1);
        const double revenue = previous * (1 + a.revenueGrowth[i]);
        const double ebit = a.ebitMargin[i] * revenue;
        // A year with negative EBIT gets negative taxes at a positive rate, which softens the loss
        // in NOPAT.
        const double taxes = a.taxRate * ebit;
        const double nopat = ebit - taxes;
        const double dep = a.depreciationPercentOfRevenue[i] * revenue;
        const double capex = a.capexPercentOfRevenue[i] * revenue;
        // Only the change in revenue ties up working capital; falling revenue makes this negative
        // and adds to cash flow.
        const double nwc = a.nwcPercentOfRevenue * (revenue - previous);
        const double fcf = nopat + dep - capex - nwc;
        const double period = t - h;
        const double factor = 1 / std::pow(1 + r, period);
        res.revenue.push_back(revenue);
        res.ebit.push_back(ebit);
        res.taxes.push_back(taxes);
        res.nopat.push_back(nopat);
        res.depreciation.push_back(dep);
        res.capex.push_back(capex);
        res.changeInNWC.push_back(nwc);
        res.ebitda.push_back(ebit + dep);
        res.freeCashFlow.push_back(fcf);
        res.discountPeriods.push_back(period);
        res.discountFactors.push_back(factor);
        res.presentValues.push_back(factor * fcf);
        // Must come after the working capital step, which still needs last year's revenue.
        previous = revenue;
    }
    const double lastFCF = res.freeCashFlow.back();
    const double lastEBITDA = res.ebitda.back();
    const double nYears = static_cast<double>(n);
    // A multiple prices a sale at the end of the last year, so it is discounted over all n years.
    // The Gordon value grows out of the yearly flows and shares their shift: with 3 years and
    // mid-year timing the exponents are 3 and 2.5.
    double exponent = nYears;
    if (const auto* g = std::get_if<GordonGrowth>(&a.terminal)) {
        // Continuing the example with 2 % growth: 14.4 · 1.02 / 0.08 = 183.6, worth about 166.91
        // today, for an enterprise value of 180.
        res.terminalValue = lastFCF * (1 + g->growth) / (r - g->growth);
        exponent = nYears - h;
    } else {
        res.terminalValue = std::get<ExitMultiple>(a.terminal).multiple * lastEBITDA;
    }
    res.presentValueOfTerminal = res.terminalValue / std::pow(1 + r, exponent);
    double sum = 0;
    for (const double pv : res.presentValues) sum += pv;
    res.sumOfPresentValues = sum;
    res.enterpriseValue = res.presentValueOfTerminal + sum;
    res.equityValue = res.enterpriseValue - a.debt + a.cash - a.minorityInterest - a.preferredEquity + a.nonOperatingAssets;
    res.valuePerShare = res.equityValue / a.dilutedShares;
    res.terminalShareOfValue = res.presentValueOfTerminal / res.enterpriseValue;
    res.impliedExitMultiple = res.terminalValue / lastEBITDA;
    // The Gordon formula solved for growth, so that an exit multiple can be judged by the growth
    // it implies. In the example (18.36 − 14.4) / 198 returns the 0.02 put in.
    res.impliedPerpetualGrowth = (r * res.terminalValue - lastFCF) / (lastFCF + res.terminalValue);
    res.discountRate = r;
    return res;
}

// Rows follow the discount rates and columns the terminal parameters. The terminal method of the
// assumptions is kept, so the parameters are read as growth rates or as multiples accordingly.
std::vector<std::vector<double>> DCFModel::sensitivity(const DCFAssumptions& a, const std::vector<double>& discountRates,
                                                       const std::vector<double>& terminalParameters) {
    std::vector<std::vector<double>> grid;
    grid.reserve(discountRates.size());
    for (const double rate : discountRates) {
        std::vector<double> row;
        row.reserve(terminalParameters.size());
        for (const double p : terminalParameters) {
            DCFAssumptions copy = a;
            // Replaces a WACC source as well, so its components have no effect on the grid.
            copy.discountRate = FixedRate{rate};
            if (std::holds_alternative<GordonGrowth>(copy.terminal)) {
                copy.terminal = GordonGrowth{p};
            } else {
                copy.terminal = ExitMultiple{p};
            }
            try {
                row.push_back(value(copy).valuePerShare);
            } catch (const Statistics::StatError&) {
                row.push_back(std::numeric_limits<double>::quiet_NaN());
            }
        }
        grid.push_back(std::move(row));
    }
    return grid;
}

// EBITDA, discount periods and cost of equity are held in the result but not shown here.
Statistics::Table DCFResult::table() const {
    using namespace Statistics::Report;
    Statistics::Table t;
    Statistics::Row years{text("Year")};
    for (std::size_t i = 0; i < revenue.size(); ++i) years.push_back(num(static_cast<double>(i + 1)));
    t.push_back(std::move(years));
    const auto line = [&](const char* label, const std::vector<double>& xs) {
        Statistics::Row r{text(label)};
        for (const double x : xs) r.push_back(num(x));
        t.push_back(std::move(r));
    };
    line("Revenue", revenue);
    line("EBIT", ebit);
    line("Taxes on EBIT", taxes);
    line("NOPAT", nopat);
    line("Depreciation & amortisation", depreciation);
    line("Capital expenditure", capex);
    line("Change in net working capital", changeInNWC);
    line("Free cash flow", freeCashFlow);
    line("Discount factor", discountFactors);
    line("Present value of FCF", presentValues);
    t.emplace_back();
    t.push_back(row("Discount rate (WACC)", discountRate));
    t.push_back(row("Sum of PV of FCF", sumOfPresentValues));
    t.push_back(row("Terminal value", terminalValue));
    t.push_back(row("PV of terminal value", presentValueOfTerminal));
    t.push_back(row("Enterprise value", enterpriseValue));
    t.push_back(row("Equity value", equityValue));
    t.push_back(row("Value per share", valuePerShare));
    t.push_back(row("Terminal value share of EV", terminalShareOfValue));
    t.push_back(row("Implied exit multiple (EV/EBITDA)", impliedExitMultiple));
    t.push_back(row("Implied perpetual growth", impliedPerpetualGrowth));
    // The valuation rows are shorter than the yearly ones, and the separator row is empty, so the
    // rows are brought to one width last.
    return rectangular(std::move(t));
}

}  // namespace FinanceModels
