/*
 * Recalculates a model for lists of input values and lays the results out as a table, either
 * several outputs against one input or one output over a grid of two inputs. The descriptors
 * define the form keys that runOne() and runTwo() read back. Both check cells and sizes before
 * handing the work to DataTable, since each value or pair costs a recalculation. The engine writes
 * the inputs in place and restores them, so names, formats and current values can be read from the
 * same workbook afterwards. Only the one-variable table also gets a chart.
 */
#include <algorithm>
#include <cmath>

#include "AnalysisKit/Model/ChartKit.hpp"
#include "AnalysisKit/Model/Formatting.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "WhatIf/DataTable.hpp"
#include "WhatIfTools/Support.hpp"
#include "WhatIfTools/WhatIfToolList.hpp"

namespace WhatIfTools::DataTableTools {

using namespace AnalysisKit;
namespace S = WhatIfSupport;

namespace {

// The first two limits belong to the one-variable table, the last two to the grid. A grid of 200
// by 200 is exactly 40,000 cells and just fits, while 201 values across are refused even with a
// single line.
constexpr std::int64_t maxOutputs = 50, maxValues = 5000, maxColumns = 200, maxCells = 40'000;

std::vector<std::string> info() {
    return {T("The model is recalculated once per input value (or pair of values) on a private copy of the workbook; the "
              "input cells of the live workbook keep their values."),
            T("Results are written as values, not as live TABLE() formulas: rerun the tool after changing the model."),
            T("Validated against the model algebra (exact for linear models, 1e-12 relative for an annuity grid).")};
}

ToolDescriptor makeOne() {
    ToolDescriptor d;
    d.id = "datatable1";
    d.title = T("Data Table (One Variable)");
    d.group = T("Tables");
    d.systemImage = "tablecells";
    d.summary = T("Recalculates one or more formula cells for a list of values of one input cell.");
    d.fields = {FormField::cell("input", T("Input cell"), {}, T("The cell whose value is replaced by each value of the list.")),
                FormField::text("values", T("Input values"), {}, T("e.g. 8000; 10000; 12000 or D2:D9"),
                                T("A typed list, or a range holding the values.")),
                FormField::cells("outputs", T("Output formula cells"))};
    d.info = info();
    d.needsModel = true;
    d.run = runOne;
    // Seven values and three outputs: seven recalculations give 21 results, because all outputs
    // are read from the same recalculation.
    d.demo = [](DiduzUI::WorkbookSession&, FormValues& v) {
        v.setText("input", "Model!B5");
        v.setText("values", "6000; 8000; 10000; 12000; 14000; 16000; 18000");
        v.setText("outputs", "Model!B12, Model!B15, Model!B17");
    };
    return d;
}

// "Row input" means the cell whose values form the top row, and "column input" the one whose
// values form the first column. The keys follow this, and runTwo() depends on them not being
// swapped.
ToolDescriptor makeTwo() {
    ToolDescriptor d;
    d.id = "datatable2";
    d.title = T("Data Table (Two Variables)");
    d.group = T("Tables");
    d.systemImage = "tablecells.badge.ellipsis";
    d.summary = T("Recalculates one formula cell for every combination of the values of two input cells.");
    const auto help = T("A typed list, or a range holding the values.");
    d.fields = {FormField::cell("rowInput", T("Row input cell"), {}, T("Its values run across the top of the table.")),
                FormField::text("rowValues", T("Row input values"), {}, T("e.g. 44; 48; 52 or D2:D9"), help),
                FormField::cell("columnInput", T("Column input cell"), {}, T("Its values run down the first column.")),
                FormField::text("columnValues", T("Column input values"), {}, T("e.g. 8000; 10000; 12000 or D2:D9"), help),
                FormField::cell("output", T("Output formula cell"))};
    d.info = info();
    d.needsModel = true;
    d.run = runTwo;
    // Five values for each input give 25 combinations, so 25 recalculations.
    d.demo = [](DiduzUI::WorkbookSession&, FormValues& v) {
        v.setText("rowInput", "Model!B4");
        v.setText("rowValues", "40; 44; 48; 52; 56");
        v.setText("columnInput", "Model!B5");
        v.setText("columnValues", "8000; 10000; 12000; 14000; 16000");
        v.setText("output", "Model!B17");
    };
    return d;
}

// An output without a formula is not refused; the note names it as a constant, which explains a
// column that does not change.
std::string formulaLine(const CellAddress& a, const DiduzCore::Workbook& wb) {
    return T("Output %@: %@", {S::label(a, wb), S::formulaText(a, wb).value_or(T("constant (no formula)"))});
}

std::string lastLine() { return T("The table holds values computed when the tool ran; it does not update when the model changes."); }

}  // namespace

// Both descriptors are built on first use and live until the program ends, so the references stay
// valid.
const ToolDescriptor& oneVariable() {
    static const ToolDescriptor d = makeOne();
    return d;
}

const ToolDescriptor& twoVariable() {
    static const ToolDescriptor d = makeTwo();
    return d;
}

// Builds one table row per input value and one column per output, then a chart when there is
// something to draw. The order of the outputs in the form is kept in the table, the formats and
// the note.
ToolResult runOne(const ToolInput& input) {
    auto& model = input.requireModel();
    const auto& wb = model.workbook();
    const auto& loc = input.locale;
    const CellAddress in = input.cell("input");
    const auto& outs = input.cells("outputs");
    if (static_cast<std::int64_t>(outs.size()) > maxOutputs) throw ToolError(T("Choose at most %d output cells.", {}, {maxOutputs}));
    S::requireInput(in, wb);
    // The text may be a list or a range such as D2:D9, which is why the model is passed along. It
    // is read before the engine starts writing to the input cell.
    const auto values = S::values(input.values.text("values"), input, model, T("Input values"));
    if (static_cast<std::int64_t>(values.size()) > maxValues)
        throw ToolError(T("At most %d input values are supported.", {}, {maxValues}));
    // Same order as outs, so column i of the results belongs to outs[i]; the headings, formats and
    // chart lines below rely on it.
    std::vector<WhatIf::ModelCell> outCells;
    for (const auto& o : outs) outCells.push_back(S::modelCell(o));
    // The run's model is private: the engine writes the input in place and restores it.
    const auto table = WhatIf::DataTable::oneVariable(model, S::modelCell(in), values, outCells,
                                                      WhatIf::WhatIfIsolation::inPlace, input.context());

    const auto inName = S::name(in, wb);
    std::vector<std::vector<Value>> rows(1);
    rows[0].push_back(Value::text(inName));
    // Keyed by table column: 0 is the input, and output i sits at i + 1.
    std::map<std::int64_t, CellFormat> columnFormats{{0, S::format(in, wb)}};
    for (std::size_t i = 0; i < outs.size(); ++i) {
        rows[0].push_back(Value::text(S::name(outs[i], wb)));
        columnFormats[static_cast<std::int64_t>(i + 1)] = S::format(outs[i], wb);
    }
    for (std::size_t r = 0; r < table.inputs.size(); ++r) {
        std::vector<Value> row{table.inputs[r]};
        row.insert(row.end(), table.values[r].begin(), table.values[r].end());
        rows.push_back(std::move(row));
    }
    std::vector<ResultBlock> blocks{{ReportTable(T("Data table"), std::move(rows), 1, false, columnFormats)}};

    // A single value would give one point per output and no line, so the report then has just the
    // table.
    if (values.size() >= 2) {
        std::vector<ChartKit::Line> lines;
        for (std::size_t o = 0; o < outs.size(); ++o) {
            std::vector<double> ys;
            bool any = false;
            for (const auto& row : table.values) {
                // A result that is not a number becomes NaN instead of being skipped, so the y
                // values stay aligned with the input values.
                ys.push_back(row[o].isNumber() ? row[o].asNumber() : NAN);
                any = any || std::isfinite(ys.back());
            }
            // An output without one finite result gets no line. The chart may therefore show fewer
            // lines than the table has output columns, and its description counts the lines.
            if (any)
                lines.push_back({S::name(outs[o], wb), std::move(ys), values, std::nullopt, std::nullopt,
                                 DiduzCharts::LineDash::solid, DiduzCharts::MarkerShape::circle});
        }
        if (!lines.empty()) {
            // The values keep the order they were given in and need not be sorted, so the ends for
            // the description are searched for. The list is not empty here, as at least two values
            // were required above.
            const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
            // One line can lend its name to the axis; several share the neutral title.
            const std::string yTitle = lines.size() == 1 ? lines[0].name : T("Output");
            const auto summary = T("Line chart of %d output(s) for %d values of %@ from %@ to %@.",
                                   {inName, Fmt::number(*lo, loc), Fmt::number(*hi, loc)},
                                   {static_cast<std::int64_t>(lines.size()), static_cast<std::int64_t>(values.size())});
            blocks.push_back({ChartBlock{T("Outputs against %@", {inName}), ChartKit::lines(lines, inName, yTitle, "", false), summary, 230}});
        }
    }
    // Read after the run, so it shows the original value only because the engine restores the cell
    // it wrote to. A cell that is not stored is shown as a blank value.
    std::vector<std::string> note{T("Input cell: %@ (current value %@, left unchanged).",
                                    {S::label(in, wb), Fmt::text(S::cell(in, wb) ? S::cell(in, wb)->value : Value(), S::format(in, wb), loc)})};
    // Each chosen output is listed, including those that got no chart line.
    for (const auto& o : outs) note.push_back(formulaLine(o, wb));
    note.push_back(lastLine());
    blocks.push_back(ResultBlock::note(std::move(note), T("Inputs of this table")));
    return ToolResult(T("Data Table (One Variable)"),
                      values.size() == 1 ? T("1 value of %@", {S::nameWithAddress(in, wb)})
                                         : T("%d values of %@", {S::nameWithAddress(in, wb)},
                                             {static_cast<std::int64_t>(values.size())}),
                      std::move(blocks), {}, T("Data Table"), true);
}

// Builds a grid with the column input's values down the side, the row input's across the top and
// one output in the body.
ToolResult runTwo(const ToolInput& input) {
    auto& model = input.requireModel();
    const auto& wb = model.workbook();
    const CellAddress rowIn = input.cell("rowInput"), colIn = input.cell("columnInput"), out = input.cell("output");
    // One cell cannot hold two values at once: the second write would replace the first, and the
    // grid would no longer show combinations.
    if (rowIn == colIn) throw ToolError(T("The row and column input cells must be different cells."));
    S::requireInput(rowIn, wb);
    S::requireInput(colIn, wb);
    const auto rowValues = S::values(input.values.text("rowValues"), input, model, T("Row input values"));
    const auto colValues = S::values(input.values.text("columnValues"), input, model, T("Column input values"));
    // These names count values per input, not the shape of the table: rows is the number of
    // columns across and cols the number of lines down. Three row values and four column values
    // give rows = 3 and cols = 4, a body of four lines by three columns.
    const auto rows = static_cast<std::int64_t>(rowValues.size()), cols = static_cast<std::int64_t>(colValues.size());
    // The width is tested first and separately, so a long, narrow table is allowed: one value
    // across may have up to 40,000 down.
    if (rows > maxColumns || rows * cols > maxCells)
        throw ToolError(T("The table is too large (at most 200 columns and 40,000 cells)."));
    const auto table = WhatIf::DataTable::twoVariable(model, S::modelCell(rowIn), rowValues, S::modelCell(colIn), colValues,
                                                      S::modelCell(out), WhatIf::WhatIfIsolation::inPlace, input.context());

    const auto rowName = S::name(rowIn, wb), colName = S::name(colIn, wb), outName = S::name(out, wb);
    const auto rowFormat = S::format(rowIn, wb), colFormat = S::format(colIn, wb), outFormat = S::format(out, wb);
    std::vector<std::vector<Value>> grid(1);
    // The corner names both inputs, with the one running down before the backslash and the one
    // running across after it.
    grid[0].push_back(Value::text(colName + " \\ " + rowName));
    grid[0].insert(grid[0].end(), table.rowInputs.begin(), table.rowInputs.end());
    // Result line i belongs to column value i and holds one output per row value, so every line is
    // as long as the heading.
    for (std::size_t i = 0; i < table.columnInputs.size(); ++i) {
        std::vector<Value> line{table.columnInputs[i]};
        line.insert(line.end(), table.values[i].begin(), table.values[i].end());
        grid.push_back(std::move(line));
    }
    std::map<std::int64_t, CellFormat> columnFormats{{0, colFormat}};
    // Starts at 1 because column 0 holds the column input's values, and runs to rows because that
    // is the number of values across.
    for (std::int64_t c = 1; c <= rows; ++c) columnFormats[c] = outFormat;
    ReportTable t(T("%@ by %@ (down) and %@ (across)", {outName, colName, rowName}), std::move(grid), 1, true, columnFormats,
                  {{0, rowFormat}});
    // The heading row crosses the output columns and would otherwise be open to their format, so
    // the edge cells get theirs one by one. This loop includes the corner at row 0; the next one
    // starts at column 1 and leaves it alone.
    for (std::int64_t r = 0; r <= cols; ++r) t.cellFormats[{r, 0}] = colFormat;
    for (std::int64_t c = 1; c <= rows; ++c) t.cellFormats[{0, c}] = rowFormat;

    std::vector<ResultBlock> blocks{{std::move(t)}};
    blocks.push_back(ResultBlock::note({T("Row input cell: %@ (values across the top).", {S::nameWithAddress(rowIn, wb)}),
                                        T("Column input cell: %@ (values down the first column).", {S::nameWithAddress(colIn, wb)}),
                                        formulaLine(out, wb), lastLine()},
                                       T("Inputs of this table")));
    // Lines down come first, then values across, so the example of three row values and four
    // column values reads as 4 × 3.
    return ToolResult(T("Data Table (Two Variables)"), T("%d \xC3\x97 %d values of %@", {outName}, {cols, rows}), std::move(blocks),
                      {}, T("Data Table"), true);
}

}  // namespace WhatIfTools::DataTableTools
