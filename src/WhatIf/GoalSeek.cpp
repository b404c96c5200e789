/*
 * Searches for the input that brings one cell to a target value. The start value is read from the
 * live workbook under its lock, then the solver tries candidates in the model sandbox through a
 * function returning output minus target. A requested commit happens after the sandbox run has
 * ended, as a separate write and recalculation of the live engine. The outcome is copied into the
 * result whether or not the search converged.
 */
#include "WhatIf/GoalSeek.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <variant>

#include "DiduzCore/Engine/Concurrency.hpp"
#include "Statistics/Core/Report.hpp"
#include "WhatIf/ModelSandbox.hpp"
#include "WhatIf/WhatIfSolver.hpp"

namespace WhatIf {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The solution stays empty, converged stays false and both counters stay 0, as the defaults set
// them; NaN marks the numbers that were never computed.
GoalSeekResult refusal(double target, std::string message) {
    GoalSeekResult r;
    r.achievedValue = nan;
    r.targetValue = target;
    r.residual = nan;
    r.startValue = nan;
    r.method = "none";
    r.message = std::move(message);
    return r;
}

// Checks both cells (the set cell first), then gives the changing cell's starting number or the refusal's
// message. Read under the live engine's writer lock
// so that an edit on another thread cannot change the cell while it is read.
std::variant<double, std::string> startValue(DiduzCore::CalcEngine& engine, const ModelCell& setCell,
                                             const ModelCell& changing) {
    DiduzCore::PreemptingLockGuard guard(engine.exclusive());
    for (const ModelCell* c : {&setCell, &changing})
        if (!c->isValid(engine.workbook())) throw WhatIfError::invalidCell(c->label(engine.workbook()));
    const auto cell =
        engine.workbook().sheets[static_cast<std::size_t>(changing.sheet)]->cell(changing.cell.row, changing.cell.col);
    // An absent or empty cell starts the search at 0. A formula whose result is blank must not
    // pass here, hence the formula test inside; the next line refuses it.
    if (!cell || (!cell->formula && cell->value.isBlank())) return 0.0;
    if (cell->formula) return std::string("The changing cell contains a formula; it must contain a value.");
    if (cell->value.isNumber()) return cell->value.asNumber();
    return std::string("The changing cell must contain a number.");
}

}  // namespace

Statistics::Table GoalSeekResult::table() const {
    using namespace Statistics::Report;
    return {
        {text("Goal Seek"), DiduzCore::Value::blank()},
        row("Status", converged ? "solution found" : "no solution found"),
        {text("Solution"), num(solution)},
        row("Target value", targetValue),
        row("Achieved value", achievedValue),
        row("Residual", residual),
        row("Starting value", startValue),
        row("Method", method),
        row("Iterations", iterations),
        row("Recalculations", evaluations),
        row("Message", message),
    };
}

GoalSeekResult GoalSeek::run(DiduzCore::CalcEngine& engine, const ModelCell& setCell, double target,
                             const ModelCell& changing, const GoalSeekOptions& options,
                             const Platform::TaskContext& context) {
    // Runs before the target test so that an invalid cell throws even when the target is NaN.
    const auto start = startValue(engine, setCell, changing);
    // A target that is not finite is refused before anything the changing cell holds.
    if (!std::isfinite(target)) return refusal(target, "The target value must be a finite number.");
    if (const auto* why = std::get_if<std::string>(&start)) return refusal(target, *why);
    const double x0 = std::get<double>(start);

    // The floor of 1 keeps the accepted distance from shrinking to nothing near a zero target:
    // with the default 1e-9, a target of 5000 allows 5e-6, and targets of 0.2 or 0 allow 1e-9.
    const double tolerance = std::max(std::abs(target), 1.0) * options.tolerance;
    const WhatIfSolver::Outcome outcome = ModelSandbox::run(engine, options.isolation, [&](ModelSandbox& s) {
        s.watch(context);
        return WhatIfSolver::solve(
            x0, tolerance, options.maxIterations, options.lowerBound, options.upperBound, options.initialStep,
            [&](double x) {
                s.setNumber(changing, x);
                // A set cell holding text or an error reads as NaN, so the solver receives NaN for
                // that candidate.
                return s.number(setCell) - target;
            },
            context);
    });

    GoalSeekResult r;
    if (outcome.converged && outcome.root && options.commit) {
        engine.transaction("Goal Seek", [&] {
            engine.set(changing.sheet, changing.cell.row, changing.cell.col,
                       DiduzCore::CellInput::value(DiduzCore::Value::num(*outcome.root)));
        });
        engine.recalculate();
        r.committed = true;
    }
    r.converged = outcome.converged;
    r.solution = outcome.root;
    r.residual = outcome.root ? outcome.residual : nan;
    // The residual is output minus target, so adding the target back gives the output: 100 and
    // -0.5 give 99.5. Without a root the NaN residual makes this NaN too.
    r.achievedValue = target + r.residual;
    r.targetValue = target;
    r.startValue = x0;
    r.iterations = outcome.iterations;
    r.evaluations = outcome.evaluations;
    r.method = outcome.method;
    if (outcome.bracket) {
        r.bracketLower = outcome.bracket->first;
        r.bracketUpper = outcome.bracket->second;
    }
    r.message = outcome.message;
    return r;
}

}  // namespace WhatIf
