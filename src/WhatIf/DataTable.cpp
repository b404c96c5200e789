/*
 * Evaluates a model once per input value or input pair and collects the outputs into rows. Each
 * builder checks its cells against the live workbook, then loops inside the model sandbox, where a
 * write marks the model stale and the next read recalculates it. Labels are read from the live
 * workbook once the sandbox run has returned, and the result is filled last, so an exception
 * leaves no partial table. The overloads taking doubles convert their lists and forward to the
 * ones taking values.
 */
#include "WhatIf/DataTable.hpp"

#include <iterator>
#include <utility>

#include "DiduzCore/Engine/Concurrency.hpp"
#include "Statistics/Core/Report.hpp"
#include "WhatIf/ModelSandbox.hpp"

namespace WhatIf {

using DiduzCore::Value;

namespace {

// The cells in order against the live workbook, under its writer lock so that no sheet comes or goes on
// another thread while they are checked.
void check(DiduzCore::CalcEngine& engine, std::initializer_list<const ModelCell*> first,
           const std::vector<ModelCell>& rest = {}) {
    DiduzCore::PreemptingLockGuard guard(engine.exclusive());
    const DiduzCore::Workbook& wb = engine.workbook();
    // The order of the two loops decides which cell an error names: with a bad input and a bad
    // output, the input is reported.
    for (const ModelCell* c : first)
        if (!c->isValid(wb)) throw WhatIfError::invalidCell(c->label(wb));
    for (const ModelCell& c : rest)
        if (!c.isValid(wb)) throw WhatIfError::invalidCell(c.label(wb));
}

std::vector<Value> numbers(const std::vector<double>& xs) {
    std::vector<Value> out;
    out.reserve(xs.size());
    for (const double x : xs) out.push_back(Value::num(x));
    return out;
}

// Cancellation is tested before progress, so a cancelled run reports nothing more. The fraction
// counts finished evaluations: the third of four values reports 2/4 = 0.5. The test on total
// guards the division.
void step(const Platform::TaskContext& context, std::size_t done, std::size_t total) {
    context.throwIfCancelled();
    if (context.progress && total > 0) context.report(static_cast<double>(done) / static_cast<double>(total));
}

}  // namespace

Statistics::Table OneVariableDataTable::table() const {
    Statistics::Table t;
    t.reserve(inputs.size() + 1);
    Statistics::Row header{Value::text(inputLabel)};
    for (const auto& l : outputLabels) header.push_back(Value::text(l));
    t.push_back(std::move(header));
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        Statistics::Row row{inputs[i]};
        // An input without a matching entry in values still gets a row holding just the input, so
        // a partly filled result is not indexed past its end.
        if (i < values.size()) row.insert(row.end(), values[i].begin(), values[i].end());
        t.push_back(std::move(row));
    }
    return Statistics::Report::rectangular(std::move(t));
}

Statistics::Table TwoVariableDataTable::table() const {
    Statistics::Table t;
    t.reserve(columnInputs.size() + 1);
    Statistics::Row header{Value::text(outputLabel)};
    // The corner label takes column 0, so rowInputs[j] heads column j + 1, where values[i][j]
    // lands below.
    header.insert(header.end(), rowInputs.begin(), rowInputs.end());
    t.push_back(std::move(header));
    for (std::size_t i = 0; i < columnInputs.size(); ++i) {
        Statistics::Row row{columnInputs[i]};
        if (i < values.size()) row.insert(row.end(), values[i].begin(), values[i].end());
        t.push_back(std::move(row));
    }
    return Statistics::Report::rectangular(std::move(t));
}

OneVariableDataTable DataTable::oneVariable(DiduzCore::CalcEngine& engine, const ModelCell& input,
                                            const std::vector<Value>& values, const std::vector<ModelCell>& outputs,
                                            WhatIfIsolation isolation, const Platform::TaskContext& context) {
    check(engine, {&input}, outputs);
    auto rows = ModelSandbox::run(engine, isolation, [&](ModelSandbox& s) {
        s.watch(context);
        std::vector<std::vector<Value>> out;
        out.reserve(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            step(context, i, values.size());
            s.set(input, values[i]);
            std::vector<Value> row;
            row.reserve(outputs.size());
            // The first read after the write recalculates and the others reuse that pass. The
            // outputs must be read in this iteration, because the next write replaces the input.
            for (const ModelCell& o : outputs) row.push_back(s.value(o));
            out.push_back(std::move(row));
        }
        return out;
    });
    OneVariableDataTable t;
    // The input goes first and the outputs follow in order, so the labels line up with the value
    // columns. The list is never empty, which front() below relies on.
    std::vector<ModelCell> cells{input};
    cells.insert(cells.end(), outputs.begin(), outputs.end());
    auto labels = liveLabels(engine, cells);
    t.inputLabel = std::move(labels.front());
    t.outputLabels.assign(std::make_move_iterator(labels.begin() + 1), std::make_move_iterator(labels.end()));
    t.inputs = values;
    t.values = std::move(rows);
    return t;
}

OneVariableDataTable DataTable::oneVariable(DiduzCore::CalcEngine& engine, const ModelCell& input,
                                            const std::vector<double>& values, const std::vector<ModelCell>& outputs,
                                            WhatIfIsolation isolation, const Platform::TaskContext& context) {
    return oneVariable(engine, input, numbers(values), outputs, isolation, context);
}

TwoVariableDataTable DataTable::twoVariable(DiduzCore::CalcEngine& engine, const ModelCell& rowInput,
                                            const std::vector<Value>& rowValues, const ModelCell& columnInput,
                                            const std::vector<Value>& columnValues, const ModelCell& output,
                                            WhatIfIsolation isolation, const Platform::TaskContext& context) {
    check(engine, {&rowInput, &columnInput, &output});
    // With one cell in both roles the row value would overwrite the column value before the output
    // is read.
    if (rowInput == columnInput) throw WhatIfError::invalidOptions("the row and column input cells must differ");
    const std::size_t total = rowValues.size() * columnValues.size();
    auto rows = ModelSandbox::run(engine, isolation, [&](ModelSandbox& s) {
        s.watch(context);
        std::vector<std::vector<Value>> out;
        out.reserve(columnValues.size());
        for (std::size_t i = 0; i < columnValues.size(); ++i) {
            // The column input holds for a whole row of the table, so one write per outer pass is
            // enough. The write alone triggers no recalculation; that waits for the first read of
            // the output.
            s.set(columnInput, columnValues[i]);
            std::vector<Value> row;
            row.reserve(rowValues.size());
            for (std::size_t j = 0; j < rowValues.size(); ++j) {
                // Evaluations are numbered row by row: with 3 row values and 2 column values, i =
                // 1 and j = 2 give 1 * 3 + 2 = 5 done out of 6.
                step(context, i * rowValues.size() + j, total);
                s.set(rowInput, rowValues[j]);
                row.push_back(s.value(output));
            }
            out.push_back(std::move(row));
        }
        return out;
    });
    TwoVariableDataTable t;
    auto labels = liveLabels(engine, {rowInput, columnInput, output});
    t.rowInputLabel = std::move(labels[0]);
    t.columnInputLabel = std::move(labels[1]);
    t.outputLabel = std::move(labels[2]);
    t.rowInputs = rowValues;
    t.columnInputs = columnValues;
    t.values = std::move(rows);
    return t;
}

TwoVariableDataTable DataTable::twoVariable(DiduzCore::CalcEngine& engine, const ModelCell& rowInput,
                                            const std::vector<double>& rowValues, const ModelCell& columnInput,
                                            const std::vector<double>& columnValues, const ModelCell& output,
                                            WhatIfIsolation isolation, const Platform::TaskContext& context) {
    return twoVariable(engine, rowInput, numbers(rowValues), columnInput, numbers(columnValues), output, isolation,
                       context);
}

}  // namespace WhatIf
