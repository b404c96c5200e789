/*
 * Compares investment projects side by side, one column of cash flows each, and reports which has
 * the highest net present value. The descriptor declares the form and points to run, which reads
 * the same field ids, turns the columns into projects and hands them to the finance model. The
 * results become a table with one row per measure and one column per project, followed by
 * crossover rates, warnings, a profile chart and a closing sentence. Projects and computed metrics
 * are matched by position, so their order must stay the same throughout.
 */
#include <cmath>

#include "FinanceModels/CapitalBudgeting.hpp"
#include "FinanceStudio/CashFlows/CashFlowSupport.hpp"
#include "FinanceStudio/FinanceTools.hpp"
#include "FinanceStudio/Support/Support.hpp"
#include "Statistics/Core/Scaling.hpp"

namespace FinanceStudio::CapitalBudgetingTool {

using namespace AnalysisKit;

// Every project costs an IRR root search and a profile line; more than this is not a comparison.
inline constexpr std::int64_t maxProjects = 100;

namespace {

// Field ids such as "data" and "sameRate" are the contract with run, which looks values up by the
// same strings; renaming one here without the other breaks the lookup.
ToolDescriptor make() {
    ToolDescriptor d;
    d.id = "finance.capital-budgeting";
    d.title = T("Capital Budgeting Comparison");
    d.group = T("Cash flows");
    d.systemImage = "square.stack.3d.up";
    d.summary = T("Compares projects (one column of cash flows each) by NPV, IRR, MIRR, payback, profitability index and equivalent annual annuity.");
    // True when the user wants separate MIRR rates. It is attached to the finance and reinvestment
    // fields and mirrors the condition under which run reads them.
    auto own = [](const FormValues& v) { return !v.boolean("sameRate"); };
    d.fields = {FormField::range("data", T("Cash-flow range")),
                FormField::columns("projects", T("Projects"), "data", true, true, T("One column per project; rows are periods starting at t = 0.")),
                FormField::percent("rate", T("Discount rate"), 0.1, -0.99, std::nullopt, T("Per period.")),
                FormField::toggle("sameRate", T("MIRR finances and reinvests at the discount rate"), true),
                FormField::percent("finance", T("Finance rate (MIRR)"), 0.1, -0.99, std::nullopt, std::nullopt, own),
                FormField::percent("reinvest", T("Reinvestment rate (MIRR)"), 0.1, -0.99, std::nullopt, std::nullopt, own)};
    d.conventions = CashFlowTool::conventions();
    // Example: an NPV of 100 at 10 % over 2 periods gives 10 / (1 − 1/1.21), about 57.62 a period.
    d.conventions.push_back(T("Projects are ranked by NPV (rank 1 = highest). Equivalent annual annuity = NPV·r / (1 − (1+r)^−n), n = periods after t = 0."));
    d.conventions.push_back(T("For two projects the crossover (Fisher) rates are the IRRs of the difference of their cash flows."));
    d.runTitle = T("Compare");
    d.run = run;
    // Sets the range and the project columns only, so the rates and the toggle are left as they
    // were. The sheet named here must exist in the workbook.
    d.demo = [](DiduzUI::WorkbookSession&, FormValues& v) {
        v.setRange("data", "CashFlows!A1:D8", true);
        v.setColumns("projects", {1, 2, 3});
    };
    return d;
}

// Gives a word or sign where a figure does not exist, such as a payback that is never reached. A
// non-finite number is treated like a missing one.
Value orText(std::optional<double> x, const std::string& none) { return x && std::isfinite(*x) ? Value::num(*x) : Value::text(none); }

}  // namespace

const ToolDescriptor& descriptor() {
    // Built on the first call and kept for the life of the program, so callers may hold on to the
    // reference.
    static const ToolDescriptor d = make();
    return d;
}

ToolResult run(const ToolInput& input) {
    const auto& frame = input.frame("data");
    // The selection is counted before any column is read, so an oversized request fails before the
    // costly root searches start.
    if (static_cast<std::int64_t>(input.values.columnIndices("projects").size()) > maxProjects)
        throw ToolError(T("At most %d projects can be compared at once.", {}, {maxProjects}));
    const auto columns = input.columns("projects", "data", 1);
    const double rate = input.values.number("rate");
    // Keeps the order of the selected columns. The loop over the results below uses the same index
    // to find each project's original flows.
    std::vector<FinanceModels::Project> projects;
    for (const auto* c : columns) {
        projects.push_back({c->name, c->present()});
        // One flow alone has nothing to discount against: a return needs an outlay and at least
        // one later flow.
        if (projects.back().cashFlows.size() < 2) throw ToolError(T("Every project needs at least two cash flows."));
    }
    // Both stay empty while the toggle is on, which tells the model that no separate MIRR rates
    // were given.
    std::optional<double> finance, reinvest;
    if (!input.values.boolean("sameRate")) {
        finance = input.values.number("finance");
        reinvest = input.values.number("reinvest");
    }
    const auto cmp = FinanceModels::CapitalBudgeting::compare(projects, rate, finance, reinvest, input.context());
    // Row 0 is the header and rows 1 to 9 hold the measures. The row count, the labels, the pushes
    // in the project loop and the keys of rowFormats all rely on this numbering, so a new measure
    // must change them together.
    std::vector<std::vector<Value>> rows(10);
    rows[0].push_back(Value::text(T("Measure")));
    const char* labels[] = {"NPV rank", "Net present value (NPV)", "Internal rate of return (IRR)", "Number of IRRs", "Modified IRR (MIRR)",
                            "Payback (periods)", "Discounted payback (periods)", "Profitability index", "Equivalent annual annuity"};
    for (int i = 0; i < 9; ++i) rows[static_cast<std::size_t>(i + 1)].push_back(Value::text(T(labels[i])));
    // Collected over all projects to decide which messages follow the table. When an NPV or
    // annuity is not finite, the exponent of that project's flows tells whether it was too large
    // (above) or too small (below).
    bool several = false, above = false, below = false;
    for (std::size_t i = 0; i < cmp.projects.size(); ++i) {
        const auto& p = cmp.projects[i];
        // A figure the flows have, measured near 1, that no double holds in their unit is left blank.
        if (!std::isfinite(p.npv) || (p.equivalentAnnualAnnuity && !std::isfinite(*p.equivalentAnnualAnnuity)))
            (Statistics::Scaling::exponent(projects[i].cashFlows) > 0 ? above : below) = true;
        rows[0].push_back(Value::text(p.name));
        rows[1].push_back(Value::num(double(p.npvRank)));
        rows[2].push_back(finiteValue(p.npv));
        // A project may have no IRR, for example when its flows never change sign, so the cell
        // then holds text instead of a number.
        rows[3].push_back(orText(p.irr, "\xE2\x80\x94"));
        rows[4].push_back(Value::num(double(p.irrCount)));
        rows[5].push_back(finiteValue(p.mirr));
        rows[6].push_back(orText(p.payback, T("never")));
        rows[7].push_back(orText(p.discountedPayback, T("never")));
        rows[8].push_back(finiteValue(p.profitabilityIndex));
        rows[9].push_back(finiteValue(p.equivalentAnnualAnnuity));
        // Once one project has set the flag it stays set, since a single ambiguous IRR is enough
        // for the warning.
        several = several || p.irrCount > 1;
    }
    // Keys are the row numbers of the table; the header row needs no format.
    std::map<std::int64_t, CellFormat> rowFormats{{1, CellFormat::integerFormat()}, {2, CellFormat::money()},   {3, CellFormat::percent(3)},
                                                  {4, CellFormat::integerFormat()}, {5, CellFormat::percent(3)}, {6, CellFormat::fixed(2)},
                                                  {7, CellFormat::fixed(2)},        {8, CellFormat::fixed(4)},   {9, CellFormat::money()}};
    std::vector<ResultBlock> blocks;
    // Points into cmp.projects, which must stay unchanged until the closing sentence has used it.
    // It remains null if no project has rank 1, and if several did, the last would be taken.
    const FinanceModels::ProjectMetrics* best = nullptr;
    for (const auto& p : cmp.projects)
        if (p.npvRank == 1) best = &p;
    if (cmp.bestByNPV && best)
        blocks.push_back({ResultBlock::Metrics{Metric::text(T("Highest NPV"), best->name), Metric::number(T("NPV"), best->npv, CellFormat::money())}});
    // The rows and formats are moved into the table and must not be read after this.
    blocks.push_back({ReportTable(T("Project comparison at %@", {Fmt::percent(rate, 2, input.locale)}), std::move(rows), 1, true, {},
                                  std::move(rowFormats))});
    // The section is left out when no crossover was found, so the report shows no empty table.
    if (!cmp.crossoverRates.empty()) {
        std::vector<ReportTable::Entry> crossings;
        for (std::size_t k = 0; k < cmp.crossoverRates.size(); ++k)
            crossings.push_back({T("Crossover rate %d", {}, {static_cast<std::int64_t>(k + 1)}), Value::num(cmp.crossoverRates[k]), CellFormat::percent(4)});
        blocks.push_back({ReportTable::keyValue(T("Crossover (Fisher) rates"), std::nullopt, crossings,
                                                T("Below and above a crossover rate the NPV ranking of the two projects is reversed."))});
    }
    // Flows that change sign more than once can have several roots: −100, 230, −132 has a zero NPV
    // at both 10 % and 20 %.
    if (several)
        blocks.push_back(ResultBlock::warning(
            T("At least one project has several internal rates of return; its IRR is not a reliable ranking criterion. Use NPV or MIRR.")));
    // Independent of the next check, since one project may be too large and another too small in
    // the same comparison.
    if (above)
        blocks.push_back(ResultBlock::note({T("Net present values and annuities beyond the largest number a cell holds (about 1.8E+308) are left blank; the ranking and the rates are computed on the flows brought near 1.")}));
    if (below)
        blocks.push_back(ResultBlock::note({T("Net present values and annuities below the smallest number a cell holds (about 4.9E-324) are left blank; the ranking and the rates are computed on the flows brought near 1.")}));
    // The chart receives the flows in their original units, copied so that projects stays intact
    // for the count in the subtitle.
    std::vector<std::pair<std::string, std::vector<double>>> series;
    for (const auto& p : projects) series.emplace_back(p.name, p.cashFlows);
    blocks.push_back({CashFlowTool::profileChart(series, cmp.crossoverRates, rate, input.locale)});
    // Uses the same condition as the headline figures at the top, so the sentence and the figures
    // appear together or the fallback is shown.
    blocks.push_back(ResultBlock::interpretation(best && cmp.bestByNPV ? T("At a discount rate of %@, %@ has the highest net present value.",
                                                                           {Fmt::percent(rate, 2, input.locale), best->name})
                                                                       : T("No project could be ranked.")));
    return ToolResult(T("Capital Budgeting Comparison"), T("%@ — %d projects", {frame.label()}, {static_cast<std::int64_t>(projects.size())}),
                      std::move(blocks), {}, T("Projects"));
}

}  // namespace FinanceStudio::CapitalBudgetingTool
