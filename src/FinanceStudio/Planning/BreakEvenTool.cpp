/*
 * Computes the break-even point of one product from five form values and lays it out as headline
 * figures, a table, a chart and a sentence. The descriptor carries the form and a pointer to
 * run(), so input reaches run() as form values under the same keys that make() declares. run()
 * hands the arithmetic to BreakEven::analyze and then only formats the optional results. With no
 * break-even volume it returns early with a warning; otherwise it goes on to the chart.
 */
#include <cmath>

#include "AnalysisKit/Model/ChartKit.hpp"
#include "FinanceModels/BreakEven.hpp"
#include "FinanceStudio/FinanceTools.hpp"
#include "FinanceStudio/Support/Support.hpp"

namespace FinanceStudio::BreakEvenTool {

using namespace AnalysisKit;

namespace {

// The keys "fixed", "price", "variable", "target" and "actual" are read back by name in run(), so
// a key changed here must change there too. The first three values reach the analysis as entered,
// while 0 in the last two means that the figure is not wanted.
ToolDescriptor make() {
    ToolDescriptor d;
    d.id = "finance.breakeven";
    d.title = T("Break-Even Analysis");
    d.group = T("Statements & planning");
    d.systemImage = "plusminus.circle";
    d.summary = T("Break-even volume and revenue of a single product from fixed costs, price and variable cost, with target profit, margin of safety and operating leverage.");
    d.fields = {FormField::number("fixed", T("Fixed costs"), 150000, 0, std::nullopt, std::nullopt, T("For the period.")),
                FormField::number("price", T("Price per unit"), 48, 0),
                FormField::number("variable", T("Variable cost per unit"), 29, 0),
                FormField::number("target", T("Target profit"), 50000, 0, std::nullopt, std::nullopt, T("0 for none.")),
                FormField::number("actual", T("Actual or planned units"), 12000, 0, std::nullopt, std::nullopt,
                                  T("0 for none; used for the margin of safety and the operating leverage."))};
    // With the default inputs these formulas give a margin of 48 − 29 = 19, a break-even volume of
    // 150000 / 19 ≈ 7894.7 units and a target volume of 200000 / 19 ≈ 10526.3 units.
    d.conventions = {T("Contribution margin per unit = price − variable cost; contribution margin ratio = margin / price."),
                     T("Break-even units = fixed costs / contribution margin (not defined when the margin is zero or negative); break-even revenue = units × price."),
                     T("Units for a target profit = (fixed costs + target profit) / contribution margin."),
                     T("Margin of safety = (actual − break-even) / actual; degree of operating leverage = total contribution / operating profit."),
                     T("Costs are linear in volume: one product, constant price and unit cost, fixed costs unchanged over the range.")};
    d.runTitle = T("Compute");
    d.run = run;
    d.demo = [](DiduzUI::WorkbookSession&, FormValues&) {};
    return d;
}

}  // namespace

const ToolDescriptor& descriptor() {
    // Built on the first call and kept for the life of the program, so callers may hold the
    // reference.
    static const ToolDescriptor d = make();
    return d;
}

ToolResult run(const ToolInput& input) {
    const FormValues& v = input.values;
    const double target = v.number("target"), actual = v.number("actual");
    // A target or actual volume of zero, below zero or NaN fails the comparison and is passed as
    // absent, which keeps "none" distinct from a real quantity.
    const auto b = FinanceModels::BreakEven::analyze(v.number("fixed"), v.number("price"), v.number("variable"),
                                                     target > 0 ? std::optional<double>(target) : std::nullopt,
                                                     actual > 0 ? std::optional<double>(actual) : std::nullopt);
    const std::string& loc = input.locale;
    ResultBlock::Metrics metrics{Metric::number(T("Contribution margin per unit"), b.contributionMargin, CellFormat::money())};
    // A headline figure is added only when its optional holds a value, because the dereference
    // needs one. The table below keeps its break-even rows in either case and passes the optionals
    // on to finiteValue.
    if (b.breakEvenUnits) metrics.push_back(Metric::number(T("Break-even volume"), *b.breakEvenUnits, CellFormat::fixed(1), T("units")));
    if (b.breakEvenRevenue) metrics.push_back(Metric::number(T("Break-even revenue"), *b.breakEvenRevenue, CellFormat::money()));
    std::vector<ReportTable::Entry> rows{{T("Fixed costs"), Value::num(b.fixedCosts), CellFormat::money()},
                                        {T("Price per unit"), Value::num(b.pricePerUnit), CellFormat::money()},
                                        {T("Variable cost per unit"), Value::num(b.variableCostPerUnit), CellFormat::money()},
                                        {T("Contribution margin per unit"), Value::num(b.contributionMargin), CellFormat::money()},
                                        {T("Contribution margin ratio"), finiteValue(b.contributionMarginRatio), CellFormat::percent(2)},
                                        {T("Break-even volume (units)"), finiteValue(b.breakEvenUnits), CellFormat::fixed(2)},
                                        {T("Break-even revenue"), finiteValue(b.breakEvenRevenue), CellFormat::money()}};
    // These rows depend on the same tests that decided what analyze received, so a figure nobody
    // asked for leaves no row behind.
    if (target > 0) rows.push_back({T("Units for the target profit"), finiteValue(b.unitsForTargetProfit), CellFormat::fixed(2)});
    if (actual > 0) {
        rows.push_back({T("Margin of safety"), finiteValue(b.marginOfSafety), CellFormat::percent(2)});
        rows.push_back({T("Degree of operating leverage"), finiteValue(b.operatingLeverage), CellFormat::fixed(3)});
    }
    std::vector<ResultBlock> blocks{{std::move(metrics)}, {ReportTable::keyValue(T("Break-even analysis"), std::make_pair(T("Quantity"), T("Value")), rows)}};
    // Everything after this block dereferences or draws the break-even volume, so the return must
    // stay ahead of it. The figures and the table gathered so far are still shown, followed by the
    // warning.
    if (!b.breakEvenUnits) {
        blocks.push_back(ResultBlock::warning(T("The contribution margin is zero or negative: no volume covers the fixed costs.")));
        return ToolResult(T("Break-Even Analysis"), std::nullopt, std::move(blocks), {}, T("Break-even"));
    }
    const double units = *b.breakEvenUnits, revenue = b.breakEvenRevenue.value_or(0);
    // Twice the break-even volume puts the crossing in the middle of the axis, and the floor of 1
    // keeps the axis from collapsing when fixed costs are 0. The next two steps only widen it, to
    // take in the actual volume with a quarter to spare and the target volume. With the defaults
    // the candidates are 15789.5, 15000 and 10526.3, so the axis ends at 15789.5.
    double maxUnits = std::max(1.0, 2 * units);
    if (std::isfinite(actual)) maxUnits = std::max(maxUnits, 1.25 * actual);
    maxUnits = std::max(maxUnits, b.unitsForTargetProfit.value_or(0));
    // The four vectors grow together, one element per chart point, so that each series pairs with
    // the shared x values.
    std::vector<double> x, rev, cost, profit;
    for (const auto& p : b.chartData(maxUnits, 40)) {
        x.push_back(p.units);
        rev.push_back(p.revenue);
        cost.push_back(p.totalCost);
        profit.push_back(p.profit);
    }
    auto spec = ChartKit::lines({line(T("Revenue"), rev, x), line(T("Total cost"), cost, x),
                                 line(T("Profit"), profit, x, DiduzCharts::LineDash::dash)},
                                T("Units"), T("Amount"), "#,##0", false);
    using DiduzCharts::Annotation;
    using DiduzCharts::AnnotationOrientation;
    if (std::isfinite(units))
        spec.annotations.push_back(Annotation::referenceLine(AnnotationOrientation::vertical, units, "", std::nullopt, DiduzCharts::SeriesAxis::primary));
    // The zero line shows where the profit line changes sign, which is at the vertical break-even
    // line.
    spec.annotations.push_back(Annotation::referenceLine(AnnotationOrientation::horizontal, 0, "", std::nullopt, DiduzCharts::SeriesAxis::primary));
    // Formatted once so that the chart description, the interpretation and the result summary
    // quote the same volume.
    const std::string volume = Fmt::fixed(units, 1, true, loc);
    blocks.push_back({ChartBlock{T("Cost–volume–profit chart"), std::move(spec),
                                 T("Revenue and total cost lines crossing at %@ units, where revenue equals %@.", {volume, Fmt::money(revenue, loc)}), 250}});
    blocks.push_back(ResultBlock::interpretation(T("Profit is zero at %@ units (revenue of %@); each unit beyond that adds %@ of profit.",
                                                   {volume, Fmt::money(revenue, loc), Fmt::money(b.contributionMargin, loc)})));
    return ToolResult(T("Break-Even Analysis"), T("Break-even at %@ units", {volume}), std::move(blocks), {}, T("Break-even"));
}

}  // namespace FinanceStudio::BreakEvenTool
