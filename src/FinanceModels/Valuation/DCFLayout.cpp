/*
 * Turns a set of DCF assumptions into a list of cells whose formulas refer to one another, so
 * changing an input cell changes the result on recalculation. `layout` checks the input and the
 * space, then fills one `Builder` from top to bottom: assumptions, discount rate, yearly
 * projections, valuation. The blocks communicate through the builder's name table and through
 * fixed row offsets. A cell must therefore be named before a later formula asks for its address,
 * and rows that move in one block must move in the others too.
 */
#include "FinanceModels/Valuation/DCFLayout.hpp"

#include <string>
#include <utility>

namespace FinanceModels::DCFModel {

namespace {

using Role = ModelLayout::Role;
using Format = std::optional<std::string>;

// Zero-based indices of the last row and column, while the A1 text shows row + 1, so index
// 1,048,575 is written as row 1048576.
constexpr std::int64_t lastRow = 1'048'575;
constexpr std::int64_t lastCol = 16'383;
const Format percent = "0.00%";
const Format money = "#,##0.00";

// Collects cells and names for one layout. R and C are the zero-based origin and n is the number
// of projected years; they are const, so every block computes positions from the same values.
class Builder {
  public:
    Builder(DiduzCore::CellRef origin, std::int64_t years) : R(origin.row), C(origin.col), n(years) {}

    ModelLayout out;
    const std::int64_t R, C, n;

    void label(std::int64_t row, std::string text, Role role = Role::label) {
        out.cells.push_back({row, C, ModelLayout::Label{std::move(text)}, role, std::nullopt});
    }
    // A name is optional and points at this cell. Registering a name twice would silently redirect
    // it to the later cell, so names must stay unique within a layout.
    void number(std::int64_t row, std::int64_t col, double x, Role role, Format f, const char* name = nullptr) {
        out.cells.push_back({row, col, ModelLayout::Number{x}, role, std::move(f)});
        if (name) out.names[name] = {row, col};
    }
    // The text comes without its leading "=", which is added here. Callers can thus join fragments
    // from `abs` and `rel` without stripping anything.
    void formula(std::int64_t row, std::int64_t col, std::string text, Role role, Format f, const char* name = nullptr) {
        out.cells.push_back({row, col, ModelLayout::Formula{"=" + std::move(text)}, role, std::move(f)});
        if (name) out.names[name] = {row, col};
    }
    // A labelled single value in column C+1.
    void input(std::int64_t row, std::string text, double x, Format f, const char* name) {
        label(row, std::move(text));
        number(row, C + 1, x, Role::input, std::move(f), name);
    }
    // The formula text is an argument and is complete before this runs, so it can use names
    // registered earlier but not the name this call is about to register.
    void single(std::int64_t row, std::string text, std::string f, Role role, Format fmt, const char* name) {
        label(row, std::move(text));
        formula(row, C + 1, std::move(f), role, std::move(fmt), name);
    }

    // "$B$4" for a named cell.
    std::string abs(const char* name) const {
        // `at` throws std::out_of_range for a name that is not registered yet, so a wrong build
        // order fails here instead of producing a formula with a bad address.
        const auto& at = out.names.at(name);
        return "$" + DiduzCore::A1::columnName(at.col) + "$" + std::to_string(at.row + 1);
    }
    // The relative reference to a row in year column c.
    static std::string rel(std::int64_t row, std::int64_t c) {
        return DiduzCore::A1::columnName(c) + std::to_string(row + 1);
    }
    // Column C+1 holds single values and the year 0 base, so year 1 is in C+2 and year n in C+1+n.
    // With C = 0 and n = 5 the years fill columns C to G.
    std::int64_t year(std::int64_t k) const { return C + 1 + k; }

    // A per-year row: the label, then one cell per year from `cell(k, column)`.
    template <class F>
    void yearly(std::int64_t row, std::string text, F cell) {
        label(row, std::move(text));
        for (std::int64_t k = 1; k <= n; ++k) cell(k, year(k));
    }
};

// Either branch ends by naming one cell "wacc", which is all the later blocks use. A fixed rate
// takes the single row R+5; the built-up rate takes R+5 to R+14, nine rows more, which is the `w`
// that `layout` adds to everything below.
void discountRate(Builder& b, const DiscountRateSource& source) {
    const std::int64_t R = b.R;
    if (const auto* f = std::get_if<FixedRate>(&source)) {
        b.input(R + 5, "Discount rate (WACC)", f->rate, percent, "wacc");
        return;
    }
    const WACCInputs& w = std::get<WACCInputs>(source);
    b.input(R + 5, "Risk-free rate", w.riskFreeRate, percent, "riskFreeRate");
    b.input(R + 6, "Beta", w.beta, "0.00", "beta");
    b.input(R + 7, "Equity risk premium", w.equityRiskPremium, percent, "equityRiskPremium");
    b.input(R + 8, "Additional premium", w.additionalPremium, percent, "additionalPremium");
    // Risk-free rate plus beta times the equity premium plus the additional premium: 4% + 1.2 × 5%
    // + 0% gives 10%.
    b.single(R + 9, "Cost of equity (CAPM)",
             b.abs("riskFreeRate") + "+" + b.abs("beta") + "*" + b.abs("equityRiskPremium") + "+" +
                 b.abs("additionalPremium"),
             Role::calculation, percent, "costOfEquity");
    b.input(R + 10, "Pre-tax cost of debt", w.preTaxCostOfDebt, percent, "preTaxCostOfDebt");
    b.input(R + 11, "Tax rate for the debt shield", w.taxRate, percent, "waccTaxRate");
    b.input(R + 12, "Market value of equity", w.equityValue, "#,##0", "equityWeightBasis");
    b.input(R + 13, "Market value of debt", w.debtValue, "#,##0", "debtWeightBasis");
    const std::string e = b.abs("equityWeightBasis"), d = b.abs("debtWeightBasis");
    // Weights each cost by its share of equity plus debt and reduces the debt cost by the tax
    // rate. With equity 600, debt 400, cost of equity 10%, cost of debt 5% and tax 25%, this is
    // 0.6 × 10% + 0.4 × 5% × 0.75 = 7.5%.
    b.single(R + 14, "WACC",
             e + "/(" + e + "+" + d + ")*" + b.abs("costOfEquity") + "+" + d + "/(" + e + "+" + d + ")*" +
                 b.abs("preTaxCostOfDebt") + "*(1-" + b.abs("waccTaxRate") + ")",
             Role::calculation, percent, "wacc");
}

// Writes 18 rows from `top`, one column per year. Formulas refer to cells of their own column,
// except that revenue and working capital also look one column left and the single assumptions are
// reached by absolute address. The names "taxRate", "nwcPercent", "midYearOffset" and "wacc" must
// exist before the call.
void projections(Builder& b, const DCFAssumptions& a, std::int64_t top) {
    // Writes a row of formulas, calling `f` with each column to get its text. Only the year 1 cell
    // receives the name, so a row's name marks where the row starts, not the whole row.
    const auto calc = [&](std::int64_t row, std::string text, auto f, Format fmt, const char* name = nullptr) {
        b.yearly(row, std::move(text), [&](std::int64_t k, std::int64_t c) {
            b.formula(row, c, f(c), Role::calculation, fmt, k == 1 ? name : nullptr);
        });
    };
    const auto drivers = [&](std::int64_t row, std::string text, const std::vector<double>& xs) {
        b.yearly(row, std::move(text), [&](std::int64_t k, std::int64_t c) {
            // Years count from 1 and the vector from 0, so year 1 reads xs[0]. The index is not
            // bounds-checked, so each driver vector needs at least n entries.
            b.number(row, c, xs[static_cast<std::size_t>(k - 1)], Role::input, percent);
        });
    };
    // Fixes a row and returns a function from column to relative reference, so `at(revenue)(c)`
    // reads as "revenue in this year".
    const auto at = [](std::int64_t row) { return [row](std::int64_t c) { return Builder::rel(row, c); }; };
    // `valuation` repeats the offsets 1, 13, 14 and 17 for the year, cash flow, EBITDA and present
    // value rows. Inserting or reordering rows here means changing them there, and the block start
    // in `layout` as well.
    const std::int64_t yearRow = top + 1, growth = top + 2, revenue = top + 3, margin = top + 4, ebit = top + 5,
                       taxes = top + 6, nopat = top + 7, daPct = top + 8, da = top + 9, capexPct = top + 10,
                       capex = top + 11, nwc = top + 12, fcf = top + 13, ebitda = top + 14, period = top + 15,
                       factor = top + 16, pv = top + 17;
    b.label(top, "Projections", Role::header);
    b.label(yearRow, "Year");
    // Year 0 sits above the base revenue. The year numbers are real numbers, not text, because the
    // discount period and the terminal value's exponent calculate with them.
    b.number(yearRow, b.C + 1, 0, Role::header, "0");
    for (std::int64_t k = 1; k <= b.n; ++k) b.number(yearRow, b.year(k), static_cast<double>(k), Role::header, "0");
    drivers(growth, "Revenue growth", a.revenueGrowth);
    b.label(revenue, "Revenue");
    b.number(revenue, b.C + 1, a.baseRevenue, Role::input, money, "baseRevenue");
    // Each year grows the cell to its left, and for year 1 that cell is the base revenue in C+1. A
    // base of 1000 with 10% growth gives 1100, then 1210 if year 2 grows at 10% as well.
    for (std::int64_t k = 1; k <= b.n; ++k) {
        const std::int64_t c = b.year(k);
        b.formula(revenue, c, Builder::rel(revenue, c - 1) + "*(1+" + at(growth)(c) + ")", Role::calculation, money,
                  k == 1 ? "revenue" : nullptr);
    }
    drivers(margin, "EBIT margin", a.ebitMargin);
    calc(ebit, "EBIT", [&](std::int64_t c) { return at(revenue)(c) + "*" + at(margin)(c); }, money);
    // The rate applies to EBIT of either sign: an EBIT of -100 at 25% gives taxes of -25 and a
    // NOPAT of -75.
    calc(taxes, "Taxes on EBIT", [&](std::int64_t c) { return at(ebit)(c) + "*" + b.abs("taxRate"); }, money);
    calc(nopat, "NOPAT", [&](std::int64_t c) { return at(ebit)(c) + "-" + at(taxes)(c); }, money);
    drivers(daPct, "D&A % of revenue", a.depreciationPercentOfRevenue);
    calc(da, "Depreciation & amortisation", [&](std::int64_t c) { return at(revenue)(c) + "*" + at(daPct)(c); }, money);
    drivers(capexPct, "Capex % of revenue", a.capexPercentOfRevenue);
    calc(capex, "Capital expenditure", [&](std::int64_t c) { return at(revenue)(c) + "*" + at(capexPct)(c); }, money);
    // Charges the percentage on the change in revenue, not on its level: 5% on a rise from 1000 to
    // 1100 is 5. Falling revenue makes the figure negative, which then adds to free cash flow.
    calc(nwc, "Change in net working capital", [&](std::int64_t c) {
        return b.abs("nwcPercent") + "*(" + at(revenue)(c) + "-" + Builder::rel(revenue, c - 1) + ")";
    }, money);
    calc(fcf, "Free cash flow", [&](std::int64_t c) {
        return at(nopat)(c) + "+" + at(da)(c) + "-" + at(capex)(c) + "-" + at(nwc)(c);
    }, money, "freeCashFlow");
    calc(ebitda, "EBITDA", [&](std::int64_t c) { return at(ebit)(c) + "+" + at(da)(c); }, money);
    // With an offset of 0.5 the first year's flow is discounted over 0.5 years and the second over
    // 1.5; with 0 the periods are whole years.
    calc(period, "Discount period", [&](std::int64_t c) { return at(yearRow)(c) + "-" + b.abs("midYearOffset"); }, "0.0");
    // The power binds before the division, so at 10% and a period of 0.5 the factor is 1/1.1^0.5,
    // about 0.9535.
    calc(factor, "Discount factor", [&](std::int64_t c) { return "1/(1+" + b.abs("wacc") + ")^" + at(period)(c); },
         "0.0000", "discountFactor");
    calc(pv, "Present value of FCF", [&](std::int64_t c) { return at(fcf)(c) + "*" + at(factor)(c); }, money,
         "presentValue");
}

// Needs the projection block already built at `projectionTop`. It refers to that block by row
// offset because names mark only year 1, while the terminal value needs the last year's column.
void valuation(Builder& b, const DCFAssumptions& a, std::int64_t top, std::int64_t projectionTop) {
    const std::int64_t first = b.year(1), last = b.year(b.n);
    const std::int64_t yearRow = projectionTop + 1, fcf = projectionTop + 13, ebitda = projectionTop + 14,
                       pv = projectionTop + 17;
    const bool gordon = std::holds_alternative<GordonGrowth>(a.terminal);
    b.label(top, "Valuation", Role::header);
    // With the origin at A1, a fixed rate and five years this is SUM(C27:G27). A single year gives
    // a range of one cell, which still sums correctly.
    b.single(top + 1, "Sum of PV of FCF", "SUM(" + Builder::rel(pv, first) + ":" + Builder::rel(pv, last) + ")",
             Role::calculation, money, "sumOfPresentValues");
    if (gordon) {
        // Values all flows after the last year as a growing perpetuity. A last cash flow of 100,
        // growth of 2% and a rate of 10% give 100 × 1.02 / 0.08 = 1275.
        b.single(top + 2, "Terminal value (Gordon growth)",
                 Builder::rel(fcf, last) + "*(1+" + b.abs("terminalParameter") + ")/(" + b.abs("wacc") + "-" +
                     b.abs("terminalParameter") + ")",
                 Role::calculation, money, "terminalValue");
        // The perpetuity value follows the timing of the flows, so the mid-year offset shortens
        // its discounting too: five years with 0.5 use the exponent 4.5. The parentheses keep the
        // subtraction inside the exponent.
        b.single(top + 3, "PV of terminal value",
                 b.abs("terminalValue") + "/(1+" + b.abs("wacc") + ")^(" + Builder::rel(yearRow, last) + "-" +
                     b.abs("midYearOffset") + ")",
                 Role::calculation, money, "presentValueOfTerminal");
    } else {
        // Here "terminalParameter" is a multiple, not a growth rate: EBITDA of 200 at 8 gives
        // 1600. The value is discounted over the full number of years, without the mid-year
        // offset.
        b.single(top + 2, "Terminal value (exit multiple)", Builder::rel(ebitda, last) + "*" + b.abs("terminalParameter"),
                 Role::calculation, money, "terminalValue");
        b.single(top + 3, "PV of terminal value",
                 b.abs("terminalValue") + "/(1+" + b.abs("wacc") + ")^" + Builder::rel(yearRow, last),
                 Role::calculation, money, "presentValueOfTerminal");
    }
    b.single(top + 4, "Enterprise value", b.abs("sumOfPresentValues") + "+" + b.abs("presentValueOfTerminal"),
             Role::output, money, "enterpriseValue");
    b.input(top + 5, "Less: debt", a.debt, money, "debt");
    b.input(top + 6, "Plus: cash", a.cash, money, "cash");
    b.input(top + 7, "Less: minority interest", a.minorityInterest, money, "minorityInterest");
    b.input(top + 8, "Less: preferred equity", a.preferredEquity, money, "preferredEquity");
    b.input(top + 9, "Plus: non-operating assets", a.nonOperatingAssets, money, "nonOperatingAssets");
    // Walks from enterprise to equity value using the signs in the row labels, so the inputs are
    // entered as positive amounts: 1000 - 300 + 50 - 20 - 30 + 10 = 710, and 100 shares then give
    // 7.10 each.
    b.single(top + 10, "Equity value",
             b.abs("enterpriseValue") + "-" + b.abs("debt") + "+" + b.abs("cash") + "-" + b.abs("minorityInterest") +
                 "-" + b.abs("preferredEquity") + "+" + b.abs("nonOperatingAssets"),
             Role::output, money, "equityValue");
    b.input(top + 11, "Diluted shares", a.dilutedShares, money, "dilutedShares");
    b.single(top + 12, "Value per share", b.abs("equityValue") + "/" + b.abs("dilutedShares"), Role::output, money,
             "valuePerShare");
    b.single(top + 13, "Terminal value share of EV", b.abs("presentValueOfTerminal") + "/" + b.abs("enterpriseValue"),
             Role::calculation, "0.0%", "terminalShare");
}

}  // namespace

ModelLayout layout(const DCFAssumptions& a, DiduzCore::CellRef origin) {
    // Runs before anything is read from the assumptions, so refused input yields no cells at all.
    validate(a);
    const std::int64_t n = a.years();
    const std::int64_t w = std::holds_alternative<WACCInputs>(a.discountRate) ? 9 : 0;
    // The last row used is R+w+41 and the last column C+1+n. Subtracting from the limit instead of
    // adding to the origin keeps a huge origin from overflowing. With a fixed rate and five years
    // the largest origin accepted is row index 1,048,534 and column index 16,377.
    if (origin.row < 0 || origin.col < 0 || origin.row > lastRow - (w + 41) || origin.col > lastCol - (1 + n))
        throw Statistics::StatError::invalidInput("the DCF layout at " + DiduzCore::A1::columnName(origin.col) +
                                                  std::to_string(origin.row + 1) + " does not fit on the sheet");
    Builder b(origin, n);
    const std::int64_t R = b.R;
    b.label(R, "Discounted cash flow valuation", Role::title);
    b.label(R + 2, "Assumptions", Role::header);
    b.input(R + 3, "Tax rate on EBIT", a.taxRate, percent, "taxRate");
    b.input(R + 4, "Net working capital % of revenue", a.nwcPercentOfRevenue, percent, "nwcPercent");
    discountRate(b, a.discountRate);
    b.input(R + w + 6, "Mid-year offset (0.5 = mid-year, 0 = year-end)", a.midYearConvention ? 0.5 : 0.0, "0.0",
            "midYearOffset");
    // Both kinds of terminal value share one row and one name, and only label, number and format
    // differ. The row count below therefore does not depend on the choice.
    if (const auto* g = std::get_if<GordonGrowth>(&a.terminal)) {
        b.input(R + w + 7, "Terminal growth rate", g->growth, percent, "terminalParameter");
    } else {
        b.input(R + w + 7, "Exit multiple (EV/EBITDA)", std::get<ExitMultiple>(a.terminal).multiple, "0.0\"x\"",
                "terminalParameter");
    }
    // Projections take rows R+w+9 to R+w+26, one row stays empty, and the valuation runs from
    // R+w+28 to R+w+41. The projections must come first because they register "baseRevenue" and
    // the other row names.
    projections(b, a, R + w + 9);
    valuation(b, a, R + w + 28, R + w + 9);
    // `out` is a member of a local object, so it would be copied without the explicit move.
    return std::move(b.out);
}

}  // namespace FinanceModels::DCFModel
