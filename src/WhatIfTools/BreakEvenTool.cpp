/*
 * Finds the values of an input cell at which an output cell meets a number or another cell, and
 * reports them as metrics, a sentence, a table and a chart. make() describes the form and run()
 * reads it back through the same string keys, so a key must change in both places. run() first
 * checks the input, then lets BreakEven::find do the search, and afterwards samples the model
 * again through DataTable for the chart. Both engine calls change the cell in place on the run's
 * own model, and the result blocks appear in the order they are pushed.
 */
#include <algorithm>
#include <cmath>

#include "AnalysisKit/Model/ChartKit.hpp"
#include "AnalysisKit/Model/Formatting.hpp"
#include "DiduzCharts/Model/Annotation.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "WhatIf/BreakEven.hpp"
#include "WhatIf/DataTable.hpp"
#include "WhatIfTools/Support.hpp"
#include "WhatIfTools/WhatIfToolList.hpp"

namespace WhatIfTools::BreakEvenTool {

using namespace AnalysisKit;
namespace S = WhatIfSupport;
using DiduzCharts::Annotation;
using DiduzCharts::AnnotationOrientation;

namespace {


ToolDescriptor make() {
    ToolDescriptor d;
    d.id = "breakeven";
    d.title = T("Break-Even Finder");
    d.group = T("Solve");
    d.systemImage = "equal.circle";
    d.summary = T("Finds the value(s) of an input cell at which an output cell equals a target value or another cell.");
    // These predicates tie a field to the choice that gives it meaning: the number or the cell for
    // the target, and the three range fields for a scan. run() tests the same form values itself,
    // so the two must agree.
    auto isValue = [](const FormValues& v) { return v.choice("targetKind") == "value"; };
    auto isCell = [](const FormValues& v) { return v.choice("targetKind") == "cell"; };
    auto scanning = [](const FormValues& v) { return v.boolean("scan"); };
    d.fields = {
        FormField::cell("changing", T("Changing cell"), {}, T("An input cell holding a number (not a formula).")),
        FormField::cell("output", T("Output cell")),
        FormField::choice("targetKind", T("Break-even when the output equals"),
                          {{"value", T("A value")}, {"cell", T("Another cell")}}, "value"),
        FormField::number("target", T("Target value"), 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, isValue),
        FormField::cell("targetCell", T("Target cell"), {}, std::nullopt, isCell),
        FormField::toggle("scan", T("Scan a range for all break-even points"), false,
                          T("Without a range, one break-even is searched from the current value of the changing cell."))
            .showingHelpWhen([](const FormValues& v) { return !v.boolean("scan"); }),
        FormField::number("min", T("Range minimum"), 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, scanning),
        FormField::number("max", T("Range maximum"), 100, std::nullopt, std::nullopt, std::nullopt, std::nullopt, scanning),
        FormField::integer("steps", T("Scan intervals"), 64, 2, 5000, std::nullopt, scanning)};
    // The width of an interval decides what a scan can tell apart. With the defaults, 0 to 100 in
    // 64 intervals, each is 1.5625 wide, so two crossings closer than that may share an interval
    // and leave no sign change.
    d.info = {T("Single search: automatic bracketing from the current value, Brent's method, secant fallback (as Goal Seek)."),
              T("Range scan: the range is cut into equal intervals and every sign change of (output \xE2\x88\x92 target) is "
                "refined with Brent's method, so several break-even points can be found."),
              T("Limitation: in range-scan mode a tangency (the curve touches the target without crossing it) is not "
                "detected; the single search can still find it."),
              T("Two crossings inside the same scan interval are seen as none: increase the number of intervals when in doubt."),
              T("The model is evaluated on a private copy of the workbook; validated against F/(p \xE2\x88\x92 c) and the two "
                "roots of a quadratic profit curve (1e-10 relative).")};
    d.needsModel = true;
    d.runTitle = T("Find");
    d.run = run;
    // The target kind is not set and keeps its default "value", so the target of 0 applies. The
    // scan covers 0 to 20,000 in intervals of 312.5.
    d.demo = [](DiduzUI::WorkbookSession&, FormValues& v) {
        v.setText("changing", "Model!B5");
        v.setText("output", "Model!B15");
        v.setNumber("target", 0);
        v.setBool("scan", true);
        v.setNumber("min", 0);
        v.setNumber("max", 20000);
        v.setInt("steps", 64);
    };
    return d;
}

// Blanks, text and errors become NaN, which passes through the later subtraction and is caught by
// the isfinite tests. No separate branch for non-numeric cells is needed.
double numberOf(const Value& v) { return v.isNumber() ? v.asNumber() : NAN; }

}  // namespace

// Built on the first call and kept for the life of the program, so callers may hold the reference.
const ToolDescriptor& descriptor() {
    static const ToolDescriptor d = make();
    return d;
}

// Reads and checks the form, runs the search, then builds the blocks. An unusable setting raises a
// ToolError, while a search without a result still returns a report with a warning in it.
ToolResult run(const ToolInput& input) {
    auto& model = input.requireModel();
    const auto& wb = model.workbook();
    const auto& v = input.values;
    const auto& loc = input.locale;
    const CellAddress changing = input.cell("changing");
    const CellAddress output = input.cell("output");
    // Has to come before the search, which writes trial values into this cell.
    S::requireInput(changing, wb);
    std::optional<CellAddress> targetCell;
    if (v.choice("targetKind") == "cell") targetCell = input.cell("targetCell");
    const double target = v.number("target");
    // The number is read even when a cell is the target, but its value matters only without one,
    // so a bad number left in the form does not stop a cell target.
    if (!targetCell && !std::isfinite(target)) throw ToolError(T("The target value must be a finite number."));
    const bool scan = v.boolean("scan");
    const double lo = v.number("min"), hi = v.number("max");
    // Written as a negated "all good" test so that NaN fails too. Equal ends are refused as well:
    // 5 to 5 has no width to divide.
    if (scan && !(std::isfinite(lo) && std::isfinite(hi) && lo < hi))
        throw ToolError(T("The range minimum must be below the range maximum."));
    // Repeats the form's lower limit of 2 for values that did not pass through the form; the upper
    // limit of 5000 is not repeated here.
    const std::int64_t steps = std::max<std::int64_t>(2, v.int64("steps"));

    // A target cell is passed as a cell and not as its present value, because it may itself depend
    // on the changing cell and move during the search.
    const WhatIf::BreakEvenTarget equals = targetCell ? WhatIf::BreakEvenTarget(S::modelCell(*targetCell))
                                                      : WhatIf::BreakEvenTarget(target);
    std::optional<std::pair<double, double>> range;
    // An empty range is what selects the single search from the current value.
    if (scan) range = std::pair{lo, hi};
    // The run's model is private: the engine changes the cell in place and restores it.
    const auto isolation = WhatIf::WhatIfIsolation::inPlace;
    const auto startCell = S::cell(changing, wb);
    // A cell that is not stored counts as 0, and one holding something other than a number gives
    // NaN. The value only helps to place the chart window.
    const double startValue = startCell ? numberOf(startCell->value) : 0;
    const auto found = WhatIf::BreakEven::find(model, S::modelCell(changing), S::modelCell(output), equals, range, steps,
                                               1e-9, isolation, input.context());

    const auto changeName = S::name(changing, wb), outName = S::name(output, wb);
    const auto changeFormat = S::format(changing, wb), outFormat = S::format(output, wb);
    // A typed target is shown in the output cell's format, so both sides of "output equals target"
    // read alike.
    const std::string targetText = targetCell ? S::nameWithAddress(*targetCell, wb) : Fmt::text(Value::num(target), outFormat, loc);
    auto inputText = [&](double x) { return Fmt::text(Value::num(x), changeFormat, loc); };

    std::vector<ResultBlock> blocks;
    const auto& points = found.points;
    if (!points.empty()) {
        ResultBlock::Metrics metrics{Metric::number(T("Break-even points"), static_cast<double>(points.size()), CellFormat::integerFormat())};
        // At most three points become metrics beside the count: five points give four metrics, and
        // the table below still lists all five.
        for (std::size_t i = 0; i < points.size() && i < 3; ++i)
            metrics.push_back(Metric::number(T("%@ at point %d", {changeName}, {static_cast<std::int64_t>(i + 1)}), points[i].input, changeFormat));
        blocks.push_back({metrics});
        if (points.size() == 1) {
            blocks.push_back(ResultBlock::interpretation(
                T("%@ equals %@ when %@ is %@.", {outName, targetText, changeName, inputText(points[0].input)})));
        } else {
            // The separator goes in front of each entry but the first, so the list has no trailing
            // semicolon.
            std::string list;
            for (const auto& p : points) list += (list.empty() ? "" : "; ") + inputText(p.input);
            blocks.push_back(ResultBlock::interpretation(T("%@ equals %@ at %d values of %@: %@.", {outName, targetText, changeName, list},
                                                           {static_cast<std::int64_t>(points.size())})));
        }
        // The first row is the heading. The format map at the end is keyed by column position, so
        // adding or moving a column means renumbering it.
        std::vector<std::vector<Value>> rows{{Value::text("#"), Value::text(changeName), Value::text(outName), Value::text(T("Residual"))}};
        for (std::size_t i = 0; i < points.size(); ++i)
            rows.push_back({Value::num(static_cast<double>(i + 1)), Value::num(points[i].input), finiteValue(points[i].output),
                            finiteValue(points[i].residual)});
        blocks.push_back({ReportTable(T("Break-even points"), std::move(rows), 1, false,
                                      {{0, CellFormat::integerFormat()}, {1, changeFormat}, {2, outFormat}, {3, CellFormat::scientific()}})});
    } else if (scan) {
        // The chart is still drawn after this warning, because a scan has a range to plot. The
        // single search below has neither a point nor a range, so its report ends without a chart.
        blocks.push_back(ResultBlock::warning(T("No break-even point was found for %@ between %@ and %@.",
                                                {changeName, Fmt::number(lo, loc), Fmt::number(hi, loc)})));
    } else {
        blocks.push_back(ResultBlock::warning(
            T("No break-even point was found from the current value of %@. Try scanning a range.", {changeName})));
    }

    // The distance to the target over 61 values of the changing cell.
    std::optional<std::pair<double, double>> chartRange;
    if (scan) {
        chartRange = std::pair{lo, hi};
    } else if (!points.empty()) {
        // The window spans the break-even and the starting value, with 0 standing in for a start
        // that is not a finite number.
        const double x0 = points[0].input, c = std::isfinite(startValue) ? startValue : 0;
        const double lower = std::min(x0, c), upper = std::max(x0, c);
        // The margin is the largest of three. With a start of 80 and a break-even at 100 they are
        // 0.000001, 5 and 10, so the chart runs from 70 to 110. The smallest one keeps the window
        // from having no width when both values are 0.
        const double w = std::max({1e-6, 0.25 * (upper - lower), 0.1 * std::fabs(x0)});
        chartRange = std::pair{lower - w, upper + w};
    }
    if (chartRange) {
        std::vector<double> samples(61);
        // 61 points make 60 equal steps with both ends included. Each is computed from k instead
        // of adding a step repeatedly, so rounding does not build up.
        for (int k = 0; k <= 60; ++k) samples[k] = chartRange->first + k * (chartRange->second - chartRange->first) / 60;
        // The order matters: the loop below reads the output from column 0 and the target cell, if
        // there is one, from column 1.
        std::vector<WhatIf::ModelCell> outputs{S::modelCell(output)};
        if (targetCell) outputs.push_back(S::modelCell(*targetCell));
        const auto table = WhatIf::DataTable::oneVariable(model, S::modelCell(changing), samples, outputs, isolation, input.context());
        // Starts as NaN, so a sample without a table row stays a gap instead of showing as a
        // distance of zero.
        std::vector<double> distance(samples.size(), NAN);
        bool any = false;
        for (std::size_t i = 0; i < samples.size() && i < table.values.size(); ++i) {
            const double out = numberOf(table.values[i][0]);
            // The target cell is read at the same sample as the output, so a moving target is
            // subtracted at its value for that x.
            const double t = targetCell ? numberOf(table.values[i][1]) : target;
            distance[i] = out - t;
            any = any || std::isfinite(distance[i]);
        }
        // If no sample gives a finite distance the chart is left out; the blocks built so far
        // stay.
        if (any) {
            const std::string series = T("%@ \xE2\x88\x92 target", {outName});
            ChartKit::Line line{series, distance, samples, std::nullopt, std::nullopt, DiduzCharts::LineDash::solid,
                                DiduzCharts::MarkerShape::none};
            auto spec = ChartKit::lines({line}, changeName, series, "", false);
            // The curve shows output minus target, so the target is the horizontal line at 0, and
            // each vertical line marks a point found by the search.
            spec.annotations = {Annotation::referenceLine(AnnotationOrientation::horizontal, 0, "", std::nullopt, DiduzCharts::SeriesAxis::primary)};
            for (const auto& p : points)
                spec.annotations.push_back(
                    Annotation::referenceLine(AnnotationOrientation::vertical, p.input, "", std::nullopt, DiduzCharts::SeriesAxis::primary));
            // The number of crossings in the description is the search's count and is not derived
            // from the 61 samples, which may be too coarse to show close pairs.
            blocks.push_back({ChartBlock{T("Distance to the target over %@", {changeName}), std::move(spec),
                                         T("Line chart of %@ minus the target for %@ from %@ to %@; it crosses zero at %d point(s).",
                                           {outName, changeName, Fmt::number(chartRange->first, loc), Fmt::number(chartRange->second, loc)},
                                           {static_cast<std::int64_t>(points.size())}),
                                         220}});
        }
    }
    // The recalculation count comes from the search alone; the chart's samples are not added.
    std::vector<std::string> note{T("Target: %@ = %@.", {S::nameWithAddress(output, wb), targetText}),
                                  T("Model recalculations: %d.", {}, {found.evaluations})};
    if (scan) note.push_back(T("Range scan with %d intervals: a tangency without a sign change is not detected.", {}, {steps}));
    blocks.push_back(ResultBlock::note(std::move(note)));
    return ToolResult(T("Break-Even Finder"), T("%@ = %@ by changing %@", {outName, targetText, S::nameWithAddress(changing, wb)}),
                      std::move(blocks), {}, T("Break-Even"), true);
}

}  // namespace WhatIfTools::BreakEvenTool
