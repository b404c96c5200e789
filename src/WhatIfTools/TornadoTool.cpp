/*
 * Offers the tornado analysis as a tool: a form descriptor and the run that answers it. The run
 * checks the chosen cells, lets the sensitivity engine vary each input on the model, and turns the
 * returned bars into metrics, a sentence, a chart, a table and notes. The bars are expected with
 * the largest swing first, since the sentence, the chart and its text summary take them from the
 * front. Inputs, names and model cells are kept in the same order, so one index serves all three.
 */
#include <algorithm>
#include <cmath>

#include "AnalysisKit/Model/ChartKit.hpp"
#include "AnalysisKit/Model/Formatting.hpp"
#include "DiduzCharts/Model/Annotation.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "WhatIf/Sensitivity.hpp"
#include "WhatIfTools/Support.hpp"
#include "WhatIfTools/WhatIfToolList.hpp"

namespace WhatIfTools::TornadoTool {

using namespace AnalysisKit;
namespace S = WhatIfSupport;
using DiduzCharts::Annotation;

namespace {

constexpr std::int64_t maxInputs = 200;
// Limits the chart only; the table lists every bar.
constexpr std::size_t maxBars = 15;

ToolDescriptor make() {
    ToolDescriptor d;
    d.id = "tornado";
    d.title = T("Sensitivity (Tornado)");
    d.group = T("Sensitivity");
    d.systemImage = "chart.bar.doc.horizontal";
    d.summary = T("Moves each input up and down by a percentage, one at a time, and ranks the inputs by their effect on an "
                  "output cell.");
    // The ids "inputs", "output" and "percent" are the keys that run reads and the demo fills, so
    // they must change together. The percentage is a fraction: 0.1 means 10%.
    d.fields = {FormField::cells("inputs", T("Input cells"), {}, T("Cells holding numbers (not formulas).")),
                FormField::cell("output", T("Output cell")),
                FormField::percent("percent", T("Change of each input (\xC2\xB1)"), 0.1, 0.0001, 10)};
    d.info = {T("Each input is set to base \xC3\x97 (1 \xE2\x88\x92 x) and base \xC3\x97 (1 + x) while the other inputs stay at "
                "their base values; interactions between inputs are not measured."),
              T("Swing = |output at high \xE2\x88\x92 output at low|. Elasticity is the arc elasticity between the low and high points."),
              T("Inputs whose base value is 0 are left unchanged (a percentage of 0 is 0)."),
              T("The model is evaluated on a private copy of the workbook; validated against analytic deltas of a linear "
                "model (1e-12 relative).")};
    d.needsModel = true;
    d.run = run;
    d.demo = [](DiduzUI::WorkbookSession&, FormValues& v) {
        v.setText("inputs", "Model!B4:B9");
        v.setText("output", "Model!B17");
        v.setNumber("percent", 0.1);
    };
    return d;
}


}  // namespace

// Built once on the first call, so the titles and help texts keep the wording looked up then.
const ToolDescriptor& descriptor() {
    static const ToolDescriptor d = make();
    return d;
}

// Names at most the first three bars, while the count in the sentence covers all of them. With 20
// bars it says 20 inputs and lists three swings.
std::string summary(const WhatIf::TornadoResult& r, const std::string& outName, std::string_view locale) {
    std::string list;
    for (std::size_t i = 0; i < r.bars.size() && i < 3; ++i)
        list += (i ? ", " : "") + T("%@ (swing %@)", {r.bars[i].input, Fmt::number(r.bars[i].swing, locale)});
    return T("Tornado chart of %d inputs for %@, largest effects first: %@.", {outName, list},
             {static_cast<std::int64_t>(r.bars.size())});
}

ToolResult run(const ToolInput& input) {
    auto& model = input.requireModel();
    const auto& wb = model.workbook();
    const auto& loc = input.locale;
    const auto& inputs = input.cells("inputs");
    const CellAddress output = input.cell("output");
    // Refused before any cell is checked or the model is evaluated, as the work grows with the
    // number of inputs.
    if (static_cast<std::int64_t>(inputs.size()) > maxInputs) throw ToolError(T("Choose at most %d input cells.", {}, {maxInputs}));
    // Formula cells are refused because the analysis puts its own numbers into the inputs. An
    // empty cell passes.
    for (const auto& a : inputs) S::requireInput(a, wb);
    const double percent = input.values.number("percent");
    std::vector<std::string> names;
    std::vector<WhatIf::ModelCell> cells;
    for (const auto& a : inputs) {
        names.push_back(S::name(a, wb));
        cells.push_back(S::modelCell(a));
    }
    // The inPlace mode works on the given model itself instead of isolating the changes, so this
    // must be the tool's private model and not the live workbook.
    const auto r = WhatIf::Sensitivity::tornado(model, cells, names, S::modelCell(output), percent, std::nullopt,
                                                WhatIf::WhatIfIsolation::inPlace, input.context());
    // A constant number as output passes this test; its swings are then 0, and the closing note
    // calls it a constant.
    if (!std::isfinite(r.baseOutput)) throw ToolError(T("The output cell %@ does not hold a number.", {S::label(output, wb)}));

    const auto outName = S::name(output, wb);
    const auto F = S::format(output, wb);
    const double hundred = percent * 100;
    // Whole percentages show no decimals, others two: 0.1 gives 10 and 0.125 gives 12.50. The
    // tolerance is needed because 0.07 * 100 is not exactly 7 in binary.
    const std::string P = Fmt::percent(percent, std::fabs(hundred - std::round(hundred)) < 1e-9 ? 0 : 2, loc);

    std::vector<ResultBlock> blocks{{ResultBlock::Metrics{Metric::number(T("Base output"), r.baseOutput, F),
                                                          Metric::number(T("Inputs"), static_cast<double>(r.bars.size()),
                                                                         CellFormat::integerFormat())}}};
    // Without a positive, finite swing no input stands out, so the sentence is left out. The
    // outputs are put in order below because the output may fall as the input rises: 120 at low
    // and 80 at high reads "between 80 and 120".
    if (!r.bars.empty() && std::isfinite(r.bars[0].swing) && r.bars[0].swing > 0) {
        const auto& b = r.bars[0];
        blocks.push_back(ResultBlock::interpretation(T(
            "%@ is most sensitive to %@: \xC2\xB1%@ on it moves the output between %@ and %@.",
            {outName, b.input, P, Fmt::text(Value::num(std::min(b.outputAtLow, b.outputAtHigh)), F, loc),
             Fmt::text(Value::num(std::max(b.outputAtLow, b.outputAtHigh)), F, loc)})));
    }
    const std::size_t shown = std::min(maxBars, r.bars.size());
    std::vector<std::string> categories;
    std::vector<double> lows, highs;
    for (std::size_t i = 0; i < shown; ++i) {
        categories.push_back(r.bars[i].input);
        // These are changes of the output from its base, not outputs, which is why the reference
        // line below sits at 0.
        lows.push_back(r.bars[i].deltaLow);
        highs.push_back(r.bars[i].deltaHigh);
    }
    auto spec = ChartKit::tornado(categories, lows, highs, T("Input \xE2\x88\x92%@", {P}), T("Input +%@", {P}),
                                  T("Change in %@", {outName}));
    spec.annotations = {Annotation::referenceLine(DiduzCharts::AnnotationOrientation::horizontal, 0, "", std::nullopt,
                                                  DiduzCharts::SeriesAxis::primary)};
    // The last figure grows with the bars but counts at least three: one bar gives 90 + 26 * 3 =
    // 168, and fifteen give 480.
    blocks.push_back({ChartBlock{T("Effect of \xC2\xB1%@ on %@", {P, outName}), std::move(spec), summary(r, outName, loc),
                                 90.0 + 26.0 * static_cast<double>(std::max<std::size_t>(3, shown))}});

    // Row 0 holds the headings, so bar i lands in row i + 1. The column formats below rely on this
    // column order.
    std::vector<std::vector<Value>> rows{{Value::text(T("Input")), Value::text(T("Base")), Value::text(T("Low")),
                                          Value::text(T("High")), Value::text(T("Output at low")), Value::text(T("Output at high")),
                                          Value::text(T("Swing")), Value::text(T("Elasticity"))}};
    for (const auto& b : r.bars)
        rows.push_back({Value::text(b.input), finiteValue(b.baseInput), finiteValue(b.lowInput), finiteValue(b.highInput), finiteValue(b.outputAtLow),
                        finiteValue(b.outputAtHigh), finiteValue(b.swing), finiteValue(b.elasticity)});
    // Columns 4 to 6, the two outputs and the swing, are in the output's unit and take its format.
    // Column 7, the elasticity, is a ratio and gets three decimals.
    ReportTable table(T("Inputs ranked by swing"), std::move(rows), 1, true,
                      {{4, F}, {5, F}, {6, F}, {7, CellFormat::fixed(3)}});
    // Each input's own format on its base, low and high; found by name, so a later input of the same name wins.
    std::map<std::string, CellFormat> byName;
    for (std::size_t i = 0; i < inputs.size(); ++i) byName[names[i]] = S::format(inputs[i], wb);
    // The bars are ranked by swing while the inputs keep the form's order, so index i of one does
    // not fit the other and the name links them.
    for (std::size_t i = 0; i < r.bars.size(); ++i) {
        const auto it = byName.find(r.bars[i].input);
        if (it == byName.end() || it->second.isAuto()) continue;
        // Columns 1 to 3 are base, low and high; the first bar's formats go to row 1, below the
        // headings.
        for (std::int64_t c = 1; c <= 3; ++c) table.cellFormats[{static_cast<std::int64_t>(i + 1), c}] = it->second;
    }
    blocks.push_back({std::move(table)});
    blocks.push_back(ResultBlock::note(
        {T("One input changes at a time; all others stay at their base values."),
         T("Output: %@ \xE2\x80\x94 %@", {S::label(output, wb), S::formulaText(output, wb).value_or(T("constant (no formula)"))})}));
    return ToolResult(T("Sensitivity (Tornado)"), T("%@, each input \xC2\xB1%@", {S::nameWithAddress(output, wb), P}),
                      std::move(blocks), {}, T("Sensitivity"), true);
}

}  // namespace WhatIfTools::TornadoTool
