#include <cmath>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FinanceStudio/FinanceTools.hpp"
#include "FinanceStudio/Support/Fin.hpp"
#include "FinanceStudio/Support/Support.hpp"
#include "FinanceStudio/Valuation/DCFSheet.hpp"

namespace FinanceStudio::DCFTool {

using namespace AnalysisKit;
namespace FM = FinanceModels;

namespace {

ToolDescriptor make() {
    ToolDescriptor d;
    d.id = "finance.dcf";
    d.title = T("DCF Valuation Builder");
    d.group = T("Valuation");
    d.systemImage = "chart.line.uptrend.xyaxis";
    d.summary = T("Values a company from revenue drivers by discounting unlevered free cash flows, with a WACC × terminal-value sensitivity table, and inserts the model as live formulas.");
    const auto capm = [](const FormValues& v) { return v.choice("rateMode") == "capm"; };
    const auto notCapm = [](const FormValues& v) { return v.choice("rateMode") != "capm"; };
    const auto exit = [](const FormValues& v) { return v.choice("terminal") == "exit"; };
    const auto notExit = [](const FormValues& v) { return v.choice("terminal") != "exit"; };
    const std::string perYear = T("Percent per year: one value for every year, or one value per year separated by commas.");
    d.fields = {FormField::section("s1", T("Operating drivers")),
                FormField::number("baseRevenue", T("Base-year revenue"), 1250, 0.0001, std::nullopt, std::nullopt,
                                  T("In the currency unit of your model (for example millions).")),
                FormField::integer("years", T("Projection years"), 5, 1, 30),
                FormField::text("growth", T("Revenue growth (%)"), "9, 8, 7, 6, 5", "", perYear),
                FormField::text("margin", T("EBIT margin (%)"), "17", "", perYear),
                FormField::text("da", T("D&A (% of revenue)"), "4"),
                FormField::text("capex", T("Capex (% of revenue)"), "5"),
                FormField::percent("nwc", T("Net working capital (% of revenue)"), 0.10),
                FormField::percent("tax", T("Tax rate on EBIT"), 0.265, 0, 1),
                FormField::section("s2", T("Discount rate")),
                FormField::choice("rateMode", T("Discount rate"), {{"fixed", T("Fixed WACC")}, {"capm", T("WACC from CAPM")}}),
                FormField::percent("wacc", T("WACC"), 0.085, 0.0001, std::nullopt, std::nullopt, notCapm),
                FormField::percent("rf", T("Risk-free rate"), 0.0325, std::nullopt, std::nullopt, std::nullopt, capm),
                FormField::number("beta", T("Beta"), 1.1, std::nullopt, std::nullopt, std::nullopt, std::nullopt, capm),
                FormField::percent("erp", T("Equity risk premium"), 0.055, std::nullopt, std::nullopt, std::nullopt, capm),
                FormField::percent("premium", T("Additional premium"), 0, std::nullopt, std::nullopt, std::nullopt, capm),
                FormField::percent("kd", T("Pre-tax cost of debt"), 0.055, std::nullopt, std::nullopt, std::nullopt, capm),
                FormField::number("equityWeight", T("Market value of equity"), 4000, 0, std::nullopt, std::nullopt, std::nullopt, capm),
                FormField::number("debtWeight", T("Market value of debt"), 1000, 0, std::nullopt, std::nullopt, std::nullopt, capm),
                FormField::section("s3", T("Terminal value")),
                FormField::choice("terminal", T("Method"), {{"gordon", T("Gordon growth")}, {"exit", T("Exit multiple (EV/EBITDA)")}}),
                FormField::percent("g", T("Terminal growth rate"), 0.025, std::nullopt, std::nullopt, std::nullopt, notExit),
                FormField::number("multiple", T("Exit multiple (EV/EBITDA)"), 9, 0.01, std::nullopt, "x", std::nullopt, exit),
                FormField::toggle("midYear", T("Mid-year convention"), false),
                FormField::section("s4", T("Enterprise value to equity")),
                FormField::number("debt", T("Debt"), 600, 0),
                FormField::number("cash", T("Cash"), 150, 0),
                FormField::number("minority", T("Minority interest"), 0, 0),
                FormField::number("preferred", T("Preferred equity"), 0, 0),
                FormField::number("nonop", T("Non-operating assets"), 0, 0),
                FormField::number("shares", T("Diluted shares"), 100, 0.0001)};
    d.conventions = {
        T("Drivers per projection year: Revenue_t = Revenue_(t−1)·(1+g_t); EBIT = revenue × margin; NOPAT = EBIT·(1 − tax); ΔNWC = NWC % × change in revenue."),
        T("Unlevered free cash flow: FCF = NOPAT + D&A − Capex − ΔNWC. EBITDA = EBIT + D&A."),
        T("Discount rate: fixed, or WACC = E/(D+E)·k_e + D/(D+E)·k_d·(1 − t) with k_e = r_f + β·ERP + additional premium (CAPM), market-value weights."),
        T("Timing: year-end flows are discounted over t years; with the mid-year convention over t − 0.5. Discount factor = 1/(1+WACC)^period."),
        T("Terminal value: Gordon growth TV = FCF_N·(1+g)/(WACC − g) (requires g < WACC), discounted like the last flow; exit multiple TV = EBITDA_N × multiple, always discounted at year N."),
        T("Bridge: enterprise value = Σ PV(FCF) + PV(TV); equity = EV − debt + cash − minority interest − preferred equity + non-operating assets; value per share = equity / diluted shares."),
        T("The inserted sheet uses only operators and SUM, so it needs no financial worksheet functions; the mid-year choice is an input cell (0 or 0.5).")};
    d.runTitle = T("Value");
    d.run = run;
    d.demo = [](DiduzUI::WorkbookSession&, FormValues&) {};
    return d;
}

std::vector<Value> values(const std::vector<double>& xs, std::size_t n) {
    std::vector<Value> out;
    const std::size_t from = xs.size() > n ? xs.size() - n : 0;
    for (std::size_t i = from; i < xs.size(); ++i) out.push_back(finiteValue(xs[i]));
    return out;
}

}  // namespace

const ToolDescriptor& descriptor() {
    static const ToolDescriptor d = make();
    return d;
}

FM::DCFAssumptions assumptions(const ToolInput& input) {
    const FormValues& v = input.values;
    const std::int64_t n = boundedInt(v.number("years"), 1, FM::DCFModel::maxYears);
    FM::DCFAssumptions a;
    if (v.choice("rateMode") == "capm") {
        if (!(v.number("equityWeight") + v.number("debtWeight") > 0))
            throw ToolError(T("The market values of equity and debt cannot both be zero."));
        a.discountRate = FM::WACCInputs{v.number("rf"), v.number("beta"), v.number("erp"), v.number("premium"),
                                        v.number("kd"), v.number("tax"), v.number("equityWeight"), v.number("debtWeight")};
    } else {
        a.discountRate = FM::FixedRate{v.number("wacc")};
    }
    if (v.choice("terminal") == "exit") a.terminal = FM::ExitMultiple{v.number("multiple")};
    else a.terminal = FM::GordonGrowth{v.number("g")};
    const std::pair<const char*, const char*> lists[] = {
        {"growth", "Revenue growth (%)"}, {"margin", "EBIT margin (%)"}, {"da", "D&A (% of revenue)"}, {"capex", "Capex (% of revenue)"}};
    std::vector<double>* targets[] = {&a.revenueGrowth, &a.ebitMargin, &a.depreciationPercentOfRevenue, &a.capexPercentOfRevenue};
    for (std::size_t i = 0; i < 4; ++i) {
        auto list = Fin::percentList(v.text(lists[i].first), n, input.locale);
        if (!list) throw ToolError(T("“%@” needs one percentage, or exactly %d percentages (one per projection year).", {T(lists[i].second)}, {n}));
        *targets[i] = std::move(*list);
    }
    a.baseRevenue = v.number("baseRevenue");
    a.nwcPercentOfRevenue = v.number("nwc");
    a.taxRate = v.number("tax");
    a.midYearConvention = v.boolean("midYear");
    a.debt = v.number("debt");
    a.cash = v.number("cash");
    a.minorityInterest = v.number("minority");
    a.preferredEquity = v.number("preferred");
    a.nonOperatingAssets = v.number("nonop");
    a.dilutedShares = v.number("shares");
    return a;
}

ToolResult run(const ToolInput& input) {
    const auto a = assumptions(input);
    const auto r = FM::DCFModel::value(a);
    const std::size_t n = static_cast<std::size_t>(a.years());
    const std::string& loc = input.locale;
    ResultBlock::Metrics metrics{Metric::number(T("Enterprise value"), r.enterpriseValue, CellFormat::money()),
                                 Metric::number(T("Equity value"), r.equityValue, CellFormat::money()),
                                 Metric::number(T("Value per share"), r.valuePerShare, CellFormat::money()),
                                 Metric::number(T("Discount rate (WACC)"), r.discountRate, CellFormat::percent(2)),
                                 Metric::number(T("Terminal value share of EV"), r.terminalShareOfValue, CellFormat::percent(1))};
    std::vector<std::vector<Value>> rows{{Value::text(T("Year"))}};
    for (std::size_t t = 1; t <= n; ++t) rows[0].push_back(Value::text(T("Year %d", {}, {static_cast<std::int64_t>(t)})));
    const std::pair<const char*, const std::vector<double>*> series[] = {
        {"Revenue growth", &a.revenueGrowth}, {"Revenue", &r.revenue}, {"EBIT", &r.ebit}, {"Taxes on EBIT", &r.taxes},
        {"NOPAT", &r.nopat}, {"Depreciation & amortization", &r.depreciation}, {"Capital expenditure", &r.capex},
        {"Change in net working capital", &r.changeInNWC}, {"Free cash flow", &r.freeCashFlow}, {"EBITDA", &r.ebitda},
        {"Discount period", &r.discountPeriods}, {"Discount factor", &r.discountFactors}, {"Present value of FCF", &r.presentValues}};
    for (const auto& [label, xs] : series) {
        std::vector<Value> line{Value::text(T(label))};
        for (auto& x : values(*xs, n)) line.push_back(std::move(x));
        rows.push_back(std::move(line));
    }
    std::map<std::int64_t, CellFormat> rowFormats;
    for (std::int64_t i = 1; i <= 13; ++i) rowFormats[i] = CellFormat::money();
    rowFormats[1] = CellFormat::percent(2);
    rowFormats[11] = CellFormat::fixed(1);
    rowFormats[12] = CellFormat::fixed(4);
    std::vector<ReportTable::Entry> bridge{{T("Sum of PV of FCF"), finiteValue(r.sumOfPresentValues), CellFormat::money()},
                                          {T("Terminal value"), finiteValue(r.terminalValue), CellFormat::money()},
                                          {T("PV of terminal value"), finiteValue(r.presentValueOfTerminal), CellFormat::money()},
                                          {T("Enterprise value"), finiteValue(r.enterpriseValue), CellFormat::money()},
                                          {T("Less: debt"), finiteValue(-a.debt), CellFormat::money()},
                                          {T("Plus: cash"), finiteValue(a.cash), CellFormat::money()}};
    if (a.minorityInterest != 0) bridge.push_back({T("Less: minority interest"), finiteValue(-a.minorityInterest), CellFormat::money()});
    if (a.preferredEquity != 0) bridge.push_back({T("Less: preferred equity"), finiteValue(-a.preferredEquity), CellFormat::money()});
    if (a.nonOperatingAssets != 0) bridge.push_back({T("Plus: non-operating assets"), finiteValue(a.nonOperatingAssets), CellFormat::money()});
    bridge.push_back({T("Equity value"), finiteValue(r.equityValue), CellFormat::money()});
    bridge.push_back({T("Diluted shares"), finiteValue(a.dilutedShares), CellFormat::fixed(2)});
    bridge.push_back({T("Value per share"), finiteValue(r.valuePerShare), CellFormat::money()});
    std::vector<ReportTable::Entry> checks;
    if (r.costOfEquity) checks.push_back({T("Cost of equity (CAPM)"), finiteValue(*r.costOfEquity), CellFormat::percent(3)});
    checks.push_back({T("Discount rate (WACC)"), finiteValue(r.discountRate), CellFormat::percent(3)});
    checks.push_back({T("Implied exit multiple (TV / EBITDA)"), finiteValue(r.impliedExitMultiple), CellFormat::fixed(2)});
    checks.push_back({T("Implied perpetual growth"), finiteValue(r.impliedPerpetualGrowth), CellFormat::percent(2)});
    checks.push_back({T("Terminal value share of EV"), finiteValue(r.terminalShareOfValue), CellFormat::percent(1)});
    std::vector<ResultBlock> blocks{{std::move(metrics)},
                                    {ReportTable(T("Projections"), std::move(rows), 1, true, {}, std::move(rowFormats))},
                                    {ReportTable::keyValue(T("Valuation bridge"), std::nullopt, bridge)},
                                    {ReportTable::keyValue(T("Cross-checks"), std::nullopt, checks)}};
    std::optional<DCFSensitivity> sensitivity;
    try {
        sensitivity = DCFSensitivity::compute(a, input.context());
        blocks.push_back({sensitivity->table(loc)});
    } catch (const Platform::Cancelled&) {
        throw;
    } catch (const std::exception& e) {
        input.checkCancelled();
        blocks.push_back(ResultBlock::warning(T("The sensitivity table could not be computed: %@", {ToolError::describe(e)})));
    }
    blocks.push_back(ResultBlock::note({T("The terminal value represents %@ of the enterprise value.", {Fmt::percent(r.terminalShareOfValue, 1, loc)}),
                                        a.midYearConvention ? T("Mid-year convention: flows are discounted over t − 0.5 years.")
                                                            : T("Year-end convention: flows are discounted over t years."),
                                        T("Amounts are in the currency unit of the base-year revenue.")}));
    ResultAction insert;
    insert.id = "insert-model";
    insert.title = T("Insert DCF Model (Live Formulas)");
    insert.systemImage = "function";
    insert.help = T("New sheet with the complete model as live formulas, blue input cells, defined names and the sensitivity table. One step to undo.");
    insert.isPrimary = true;
    insert.perform = [a, sensitivity](DiduzUI::WorkbookSession& s) -> std::optional<std::string> {
        const std::int64_t at = s.sheetIndex() + 1;
        const std::string locale = s.locale();
        const auto done = s.perform(T("Insert DCF Model"), DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& e) {
            return DCFInsertion::insert(e, at, a, sensitivity, T("DCF"), locale);
        });
        s.select(DiduzCore::RangeRef(0, 0, 0, 0), std::nullopt, done.sheet);
        return T("Live DCF model inserted on sheet “%@” (%d defined names)", {s.workbook().sheets[static_cast<std::size_t>(done.sheet)]->name()},
                 {static_cast<std::int64_t>(done.definedNames.size())});
    };
    return ToolResult(T("DCF Valuation"), T("%d projection years, WACC %@", {Fmt::percent(r.discountRate, 2, loc)}, {a.years()}), std::move(blocks),
                      {std::move(insert)}, T("DCF valuation"));
}

}  // namespace FinanceStudio::DCFTool
