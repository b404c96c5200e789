/*
 * Measures how strongly one output reacts to each input by pushing the inputs down and up one at a
 * time. The base numbers are read and checked on the live workbook first, so bad input is refused
 * before the sandbox is made. Inside the sandbox each input is set low, set high and reset before
 * the next one, which keeps every bar relative to the same base output. Names are attached while
 * the bars are still in input order, and only then are the bars sorted by swing.
 */
#include "WhatIf/Sensitivity.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "DiduzCore/Engine/Concurrency.hpp"
#include "Statistics/Core/Report.hpp"
#include "WhatIf/ModelSandbox.hpp"

namespace WhatIf {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The inputs' base numbers, read from the live workbook under its writer lock.
std::vector<double> baseValues(DiduzCore::CalcEngine& engine, const std::vector<ModelCell>& inputs,
                               const ModelCell& output) {
    DiduzCore::PreemptingLockGuard guard(engine.exclusive());
    const DiduzCore::Workbook& wb = engine.workbook();
    if (!output.isValid(wb)) throw WhatIfError::invalidCell(output.label(wb));
    std::vector<double> bases;
    bases.reserve(inputs.size());
    for (const ModelCell& in : inputs) {
        if (!in.isValid(wb)) throw WhatIfError::invalidCell(in.label(wb));
        const auto cell = wb.sheets[static_cast<std::size_t>(in.sheet)]->cell(in.cell.row, in.cell.col);
        // A blank cell counts as 0, so its step comes from zeroBaseStep and not from the
        // percentage.
        if (!cell || (!cell->formula && cell->value.isBlank())) {
            bases.push_back(0);
        } else if (!cell->formula && cell->value.isNumber()) {
            bases.push_back(cell->value.asNumber());
        } else {
            // Formulas are refused even when they yield a number, since the run overwrites its
            // inputs with plain numbers.
            throw WhatIfError::invalidCell(in.label(wb) + " must contain a number, not a formula or text");
        }
    }
    return bases;
}

// Relative output change, taken against the midpoint of both outputs, over relative input change.
// For an output of u squared with u = 10 and step 1, the outputs are 81 and 121, so (40 / 101) /
// (2 / 10) is about 1.98.
double elasticity(double u, double step, double low, double high, double atLow, double atHigh) {
    const double m = (atLow + atHigh) / 2;
    // Each of these cases would divide by zero or leave no input change to measure; the negated
    // comparison also catches a NaN step.
    if (u == 0 || !(step > 0) || m == 0) return nan;
    return ((atHigh - atLow) / m) / ((high - low) / u);
}

}  // namespace

Statistics::Table TornadoResult::table() const {
    using namespace Statistics::Report;
    // The empty fourth row is filled with the column headers by the loop below, whose order must
    // match the numbers in each bar's row.
    Statistics::Table t{{text("Sensitivity of"), text(output)},
                        row("Base output", baseOutput),
                        row("Input change (\u00b1)", percent),
                        {}};
    for (const char* h : {"Input", "Base", "Low", "High", "Output at low", "Output at high", "\u0394 low",
                          "\u0394 high", "Swing", "Elasticity"})
        t.back().push_back(text(h));
    for (const auto& b : bars)
        t.push_back({text(b.input), num(b.baseInput), num(b.lowInput), num(b.highInput), num(b.outputAtLow),
                     num(b.outputAtHigh), num(b.deltaLow), num(b.deltaHigh), num(b.swing), num(b.elasticity)});
    return rectangular(std::move(t));
}

TornadoResult Sensitivity::tornado(DiduzCore::CalcEngine& engine, const std::vector<ModelCell>& inputs,
                                   const std::optional<std::vector<std::string>>& names, const ModelCell& output,
                                   double percent, std::optional<double> zeroBaseStep, WhatIfIsolation isolation,
                                   const Platform::TaskContext& context) {
    // The value is a fraction, 0.1 for ten percent. The negated test refuses NaN as well as
    // infinity, zero and negatives.
    if (!(std::isfinite(percent) && percent > 0)) throw WhatIfError::invalidOptions("percent must be positive");
    if (names && names->size() != inputs.size())
        throw WhatIfError::invalidOptions("one name per input is required");
    const std::vector<double> bases = baseValues(engine, inputs, output);

    TornadoResult result;
    result.percent = percent;
    result.bars = ModelSandbox::run(engine, isolation, [&](ModelSandbox& s) {
        s.watch(context);
        result.baseOutput = s.number(output);
        std::vector<TornadoBar> bars;
        bars.reserve(inputs.size());
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            context.throwIfCancelled();
            if (context.progress) context.report(static_cast<double>(i) / static_cast<double>(inputs.size()));
            const double u = bases[i];
            // The absolute value keeps low below high for negative bases: -20 at 0.1 gives a step
            // of 2 and the range -22 to -18. A zero base without zeroBaseStep gets step 0, so both
            // of its writes repeat the base value.
            const double step = u == 0 ? zeroBaseStep.value_or(0) : std::abs(u) * percent;
            TornadoBar bar;
            bar.baseInput = u;
            bar.lowInput = u - step;
            bar.highInput = u + step;
            s.setNumber(inputs[i], bar.lowInput);
            bar.outputAtLow = s.number(output);
            s.setNumber(inputs[i], bar.highInput);
            bar.outputAtHigh = s.number(output);
            // Puts the base back so that the next input is varied alone.
            s.reset(inputs[i]);
            bar.elasticity = elasticity(u, step, bar.lowInput, bar.highInput, bar.outputAtLow, bar.outputAtHigh);
            bar.deltaLow = bar.outputAtLow - result.baseOutput;
            bar.deltaHigh = bar.outputAtHigh - result.baseOutput;
            bar.swing = std::abs(bar.outputAtHigh - bar.outputAtLow);
            bars.push_back(std::move(bar));
        }
        return bars;
    });
    // The output goes last, so its label is labels.back() and the inputs keep their indices.
    std::vector<ModelCell> cells(inputs);
    cells.push_back(output);
    auto labels = liveLabels(engine, cells);
    for (std::size_t i = 0; i < inputs.size(); ++i) result.bars[i].input = names ? (*names)[i] : labels[i];
    result.output = labels.back();
    // Real swings are at least 0, so -1 sends bars with a non-finite swing to the end. Comparing
    // NaN directly would give the sort no valid order.
    const auto key = [](const TornadoBar& b) { return std::isfinite(b.swing) ? b.swing : -1.0; };
    // Stable, so bars with equal swing stay in input order.
    std::ranges::stable_sort(result.bars, [&](const TornadoBar& a, const TornadoBar& b) { return key(a) > key(b); });
    return result;
}

}  // namespace WhatIf
