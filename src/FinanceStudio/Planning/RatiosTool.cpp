/*
 * Turns the lines of an income statement and a balance sheet into a report of financial ratios.
 * The descriptor declares the form; run takes its label, current and optional prior columns, maps
 * labels to statement items, builds one statement per period from that mapping and hands them to
 * the ratio calculation. The results become headline metrics, one table per ratio category, a
 * table of the lines used, and notes. Ratio names, categories and formulas stay in English while
 * the code compares them and are translated just before display, so the text comparisons here
 * depend on the English wording.
 */
#include <algorithm>
#include <cmath>

#include "FinanceStudio/FinanceTools.hpp"
#include "FinanceStudio/Planning/RatioMapping.hpp"
#include "FinanceStudio/Support/Support.hpp"

namespace FinanceStudio::RatiosTool {

using namespace AnalysisKit;

// A statement has tens of lines; matching compares every label with every keyword.
inline constexpr std::int64_t maxLines = 10'000;

namespace {

// The field ids set here are the keys run reads back, so a rename has to be made in both places.
// run also reads a "mapping" text that no field here declares.
ToolDescriptor make() {
    ToolDescriptor d;
    d.id = "finance.ratios";
    d.title = T("Financial Ratio Analysis");
    d.group = T("Statements & planning");
    d.systemImage = "percent";
    d.summary = T("Liquidity, leverage, profitability, efficiency and DuPont ratios from the lines of an income statement and a balance sheet.");
    d.fields = {FormField::range("data", T("Statements range")),
                FormField::column("labels", T("Line labels"), "data", false),
                FormField::column("current", T("Current period"), "data", true),
                FormField::column("prior", T("Prior period (optional)"), "data", true, true, std::nullopt, T("With a prior period, flow ratios use average balances.")),
                FormField::number("days", T("Days in the period"), 365, 1, 366)};
    d.conventions = {T("A ratio whose denominator is zero is left blank, never shown as infinity."),
                     T("With a prior period, turnover ratios, ROA, ROE and the DuPont terms use the average of opening and closing balances; otherwise period-end balances."),
                     T("Liquidity: current = current assets / current liabilities; quick = (cash + marketable securities + receivables) / current liabilities; cash ratio = (cash + marketable securities) / current liabilities."),
                     T("Leverage: debt/equity, debt/assets, liabilities/assets, equity multiplier = assets / equity, interest coverage = EBIT / interest, net debt / EBITDA with EBITDA = EBIT + D&A."),
                     T("Efficiency: turnovers = flow / balance; days outstanding = balance × days / flow; cash conversion cycle = DIO + DSO − DPO."),
                     T("DuPont: ROE = net margin × asset turnover × equity multiplier (3-step) = tax burden × interest burden × EBIT margin × asset turnover × equity multiplier (5-step).")};
    d.runTitle = T("Compute Ratios");
    d.run = run;
    // The hook is looked up each time the callback runs, not when the descriptor is built, so one
    // installed later still takes effect. Without a hook the callback returns null.
    d.extraForm = [](const ToolFormContext& context) -> std::unique_ptr<DiduzUI::PaneView> {
        const auto& hook = ViewHooks::shared().ratioMapping;
        return hook ? hook(context) : nullptr;
    };
    d.demo = [](DiduzUI::WorkbookSession&, FormValues& v) {
        v.setRange("data", "Statements!A1:C19", true);
        v.setColumn("labels", 0);
        v.setColumn("current", 1);
        v.setColumn("prior", 2);
    };
    return d;
}

// Expects the untranslated name, and the first matching test wins. "Net margin" contains "margin"
// and becomes a percentage with two decimals, while "Current ratio" passes every test and gets
// three decimals.
CellFormat formatOf(const std::string& name) {
    if (name.find("margin") != std::string::npos || name.starts_with("Return") || name.starts_with("DuPont ROE")) return CellFormat::percent(2);
    if (name.starts_with("Days") || name == "Cash conversion cycle") return CellFormat::fixed(1);
    if (name == "Working capital") return CellFormat::money();
    return CellFormat::fixed(3);
}

// Removing each "average " lets a formula share one translation key with its period-end form. For
// example, "revenue / average assets" is looked up as "revenue / assets" and then gets the
// "(average balances)" suffix. Each pass erases one occurrence, so the loop ends when none is
// left.
std::string formulaText(const std::string& formula) {
    std::string plain = formula;
    const std::string word = "average ";
    for (std::size_t at; (at = plain.find(word)) != std::string::npos;) plain.erase(at, word.size());
    std::string shown = T(plain);
    if (plain != formula) shown += " " + T("(average balances)");
    return shown;
}

}  // namespace

const ToolDescriptor& descriptor() {
    static const ToolDescriptor d = make();
    return d;
}

// Throws ToolError when the range is too long or nothing matches; a partial match still gives a
// report, with a warning at the end.
ToolResult run(const ToolInput& input) {
    const auto& frame = input.frame("data");
    const auto& labelColumn = input.column("labels", "data");
    const auto& current = input.column("current", "data");
    const auto* prior = input.optionalColumn("prior", "data");
    // Choosing the same column twice counts as having no prior period, since averaging a balance
    // with itself would add nothing but the claim that averages were used.
    if (prior && prior->index == current.index) prior = nullptr;
    if (frame.rowCount() > maxLines) throw ToolError(T("The statements range has more than %d lines; choose the statements themselves.", {}, {maxLines}));
    const auto labels = labelColumn.labels();
    // Overrides typed by the user are decoded first and passed with the labels, so resolve sees
    // both.
    const auto mapping = RatioMapping::resolve(labels, RatioMapping::decode(input.values.text("mapping")));
    const auto items = RatioMapping::items();
    std::vector<std::string> unmatched;
    for (const auto& item : items)
        if (!mapping.contains(item.id)) unmatched.push_back(item.label);
    if (unmatched.size() == items.size()) throw ToolError(T("No statement line could be matched. Check the label column or map the lines manually."));
    const auto statement = RatioMapping::statement(mapping, current.numbers);
    std::optional<FinanceModels::StatementItems> before;
    // Both periods use the same mapping, so an item is read from the same row in each column.
    if (prior) before = RatioMapping::statement(mapping, prior->numbers);
    const auto ratios = FinanceModels::FinancialRatios::compute(statement, before, input.values.number("days"));
    ResultBlock::Metrics metrics;
    for (const char* name : {"Current ratio", "Debt to equity", "Net margin", "Return on equity"}) {
        // A missing or non-finite ratio shows a dash. The lookup and the format take the English
        // name; only the caption is translated.
        const auto v = ratios[name];
        metrics.push_back(v && std::isfinite(*v) ? Metric::number(T(name), *v, formatOf(name)) : Metric::text(T(name), "\xE2\x80\x94"));
    }
    std::vector<ResultBlock> blocks{{std::move(metrics)}};
    for (const char* group : {"Liquidity", "Leverage", "Profitability", "Efficiency", "DuPont"}) {
        std::vector<std::vector<Value>> rows{{Value::text(T("Ratio")), Value::text(T("Value")), Value::text(T("Formula"))}};
        std::map<std::int64_t, CellFormat> formats;
        for (const auto& r : ratios.ratios) {
            if (r.category != group) continue;
            // The row count before the push is the index of the row about to be added. The header
            // is row 0, so the first ratio of a group gets key 1.
            formats[static_cast<std::int64_t>(rows.size())] = formatOf(r.name);
            rows.push_back({Value::text(T(r.name)), finiteValue(r.value), Value::text(formulaText(r.formula))});
        }
        blocks.push_back({ReportTable(T(group), std::move(rows), 1, true, {}, std::move(formats))});
    }
    std::vector<std::vector<Value>> used{{Value::text(T("Statement line")), Value::text(T("Matched label")), Value::text(current.name)}};
    if (prior) used[0].push_back(Value::text(prior->name));
    // A copy is sorted because items is const and in matching priority, whereas the table reads by
    // localized label.
    auto sorted = items;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.label < b.label; });
    for (const auto& item : sorted) {
        std::vector<Value> line{Value::text(item.label)};
        const auto it = mapping.find(item.id);
        if (it != mapping.end()) {
            const auto row = static_cast<std::size_t>(it->second);
            line.push_back(Value::text(labels[row]));
            // A number column can be shorter than the matched row; the cell is then left empty
            // instead of being read out of range.
            line.push_back(row < current.numbers.size() ? finiteValue(current.numbers[row]) : Value());
            if (prior) line.push_back(row < prior->numbers.size() ? finiteValue(prior->numbers[row]) : Value());
        } else {
            // Unmatched items fill the same number of cells as matched ones, keeping the rows as
            // wide as the header.
            line.push_back(Value::text(T("not matched (0)")));
            line.push_back(Value());
            if (prior) line.push_back(Value());
        }
        used.push_back(std::move(line));
    }
    // Formats here are keyed by column: 2 is the current period and 3 the prior one. The ratio
    // tables above pass theirs by row, in the following argument.
    blocks.push_back({ReportTable(T("Statement lines used"), std::move(used), 1, true, {{2, CellFormat::money()}, {3, CellFormat::money()}})});
    if (!unmatched.empty()) {
        blocks.push_back(ResultBlock::warning(T("Not matched and counted as 0: %@. Ratios that depend on them are not meaningful.", {join(unmatched, ", ")})));
    }
    // The wording follows what the calculation reports, not whether a prior column was chosen.
    blocks.push_back(ResultBlock::note({ratios.usesAverageBalances ? T("Flow ratios use the average of the prior and current balances.")
                                                                   : T("Period-end balances are used (no prior period)."),
                                        T("Ratios with a zero denominator are left blank.")}));
    return ToolResult(T("Financial Ratio Analysis"), T("%@ — period “%@”", {frame.label(), current.name}), std::move(blocks), {}, T("Ratios"));
}

}  // namespace FinanceStudio::RatiosTool
