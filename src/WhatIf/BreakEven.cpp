/*
 * Finds inputs at which a model's output equals a number or another cell. find checks the request
 * and reads the starting value from the live workbook, then does the trials in a sandbox. Without
 * a range one solver run starts from the cell's present number; with a range scan walks an even
 * grid and refines sign changes. Both work through Search, which writes the input, reads the
 * output and counts evaluations, so the count covers refinement and confirmation too.
 */
#include "WhatIf/BreakEven.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "DiduzCore/Engine/Concurrency.hpp"
#include "Statistics/Core/Report.hpp"
#include "Statistics/Optimization/RootFinder.hpp"
#include "WhatIf/ModelSandbox.hpp"
#include "WhatIf/WhatIfSolver.hpp"

namespace WhatIf {

namespace {

// One search: the sandbox, the cells, the effective tolerance and the evaluation count.
struct Search {
    ModelSandbox& sandbox;
    const ModelCell& changing;
    const ModelCell& output;
    const BreakEvenTarget& target;
    // Already scaled by find, so it is compared with the gap as it stands.
    double tolerance;
    const Platform::TaskContext& context;
    std::int64_t evaluations = 0;

    BreakEvenPoint evaluate(double x) {
        // Each trial passes here, so a cancelled search ends before its next evaluation.
        context.throwIfCancelled();
        ++evaluations;
        sandbox.setNumber(changing, x);
        const double out = sandbox.number(output);
        // A target cell is read after the input is written, because it may itself depend on the
        // changing cell.
        const double t = std::holds_alternative<double>(target) ? std::get<double>(target)
                                                                : sandbox.number(std::get<ModelCell>(target));
        return {x, out, out - t};
    }
    double gap(double x) { return evaluate(x).residual; }
    // An infinite or NaN gap, as from a cell without a usable number, is never a hit.
    bool within(double g) const { return std::isfinite(g) && std::abs(g) <= tolerance; }
};

std::string foundMessage(std::size_t n) {
    return std::to_string(n) + " break-even point" + (n == 1 ? "" : "s") + " found.";
}

BreakEvenResult solveFrom(Search& s, double start) {
    const auto outcome = WhatIfSolver::solve(start, s.tolerance, 200, std::nullopt, std::nullopt, std::nullopt,
                                             [&](double x) { return s.gap(x); }, s.context);
    BreakEvenResult r;
    if (outcome.converged && outcome.root) {
        // The root is evaluated once more to get its output and residual, which adds one to the
        // count.
        r.points.push_back(s.evaluate(*outcome.root));
        r.message = foundMessage(1);
    } else {
        r.message = outcome.message;
    }
    r.evaluations = s.evaluations;
    return r;
}

// Appends the point at x unless the last point found is already there.
void confirm(Search& s, std::vector<BreakEvenPoint>& points, double x) {
    // The comparison is exact, so two neighbouring grid inputs that both lie within the tolerance
    // become two points.
    if (points.empty() || points.back().input != x) points.push_back(s.evaluate(x));
}

// Each step judges its left end and the open interval after it; the right end is left to the next
// step. Over 0 to 10 in 5 steps with gap x - 4, the step from 2 to 4 adds nothing and the step
// from 4 to 6 reports 4 once. With gap x - 5, the step from 4 to 6 sees -1 and 1 and calls Brent's
// method. Two roots inside one interval leave the sign unchanged and go unseen, so steps sets the
// resolution.
BreakEvenResult scan(Search& s, double lower, double upper, std::int64_t steps) {
    std::vector<BreakEvenPoint> points;
    double previousGap = s.gap(lower);
    double previousX = lower;
    const double d = (upper - lower) / static_cast<double>(steps);
    double gap = previousGap;
    for (std::int64_t i = 1; i <= steps; ++i) {
        if (s.context.progress) s.context.report(static_cast<double>(i - 1) / static_cast<double>(steps));
        const double grid = static_cast<double>(i) * d + lower;
        // The last step uses upper itself, since the computed grid value may miss it by rounding.
        const double x = i == steps ? upper : grid;
        gap = s.gap(x);
        if (std::isfinite(previousGap)) {
            if (s.within(previousGap)) {
                confirm(s, points, previousX);
            } else if (std::isfinite(gap) && (previousGap < 0) != (gap < 0) && !s.within(gap)) {
                try {
                    const auto root = Statistics::RootFinder::brent([&](double v) { return s.gap(v); }, previousX, x,
                                                                    1e-14, 200);
                    // A sign change can also come from a jump, as 1/(x - 3) has at 3, so the root
                    // counts only if its residual is within tolerance.
                    if (s.within(root.residual)) points.push_back(s.evaluate(root.root));
                } catch (const Statistics::StatError&) {
                    // An interval Brent's method cannot work on yields no point.
                }
            }
        }
        previousGap = gap;
        previousX = grid;
    }
    BreakEvenResult r;
    // No interval follows upper, so its gap, left over from the last step, is judged here. When
    // lower equals upper, confirm keeps this from repeating the point.
    if (s.within(gap)) {
        confirm(s, points, upper);
    } else if (points.empty()) {
        r.evaluations = s.evaluations;
        r.message = "No break-even point in the search range.";
        return r;
    }
    // The size must be read before the vector is moved away.
    r.message = foundMessage(points.size());
    r.points = std::move(points);
    r.evaluations = s.evaluations;
    return r;
}

}  // namespace

Statistics::Table BreakEvenResult::table() const {
    using namespace Statistics::Report;
    const DiduzCore::Value blank;
    // Title and message rows are padded with blanks to the three columns of the point rows.
    Statistics::Table t{{text("Break-even analysis"), blank, blank}, {text("Input"), text("Output"), text("Residual")}};
    for (const auto& p : points) t.push_back({num(p.input), num(p.output), num(p.residual)});
    t.push_back({text(message), blank, blank});
    return t;
}

BreakEvenResult BreakEven::find(DiduzCore::CalcEngine& engine, const ModelCell& changing, const ModelCell& output,
                                const BreakEvenTarget& equals, std::optional<std::pair<double, double>> searchRange,
                                std::int64_t steps, double tolerance, WhatIfIsolation isolation,
                                const Platform::TaskContext& context) {
    double start = 0;
    {
        // The checks and the starting value read the live workbook under its writer lock.
        DiduzCore::PreemptingLockGuard guard(engine.exclusive());
        const DiduzCore::Workbook& wb = engine.workbook();
        std::vector<const ModelCell*> cells{&changing, &output};
        if (const auto* c = std::get_if<ModelCell>(&equals)) cells.push_back(c);
        // Validity comes first because the changing cell's sheet number is used below as an index.
        for (const ModelCell* c : cells)
            if (!c->isValid(wb)) throw WhatIfError::invalidCell(c->label(wb));
        if (steps < 1) throw WhatIfError::invalidOptions("steps must be \u2265 1");
        if (steps > maxSteps) throw WhatIfError::invalidOptions("steps must be \u2264 " + std::to_string(maxSteps));
        // Equal bounds are accepted; a NaN bound fails the finite test.
        if (searchRange && !(std::isfinite(searchRange->first) && std::isfinite(searchRange->second) &&
                             searchRange->first <= searchRange->second))
            throw WhatIfError::invalidOptions("the search range must be finite with its lower bound first");
        const auto cell = wb.sheets[static_cast<std::size_t>(changing.sheet)]->cell(changing.cell.row,
                                                                                     changing.cell.col);
        if (cell && cell->formula)
            throw WhatIfError::invalidCell(changing.label(wb) +
                                           " contains a formula; the changing cell must hold a value");
        // A blank or non-numeric changing cell leaves the start at 0.
        if (cell && cell->value.isNumber()) start = cell->value.asNumber();
    }
    double effective = tolerance;
    // For a fixed target of 5000 a tolerance of 1e-6 becomes 0.005, and for 0.2 it stays 1e-6. A
    // target cell can change from trial to trial, so there the tolerance is used unscaled.
    if (const auto* t = std::get_if<double>(&equals)) effective *= std::isnan(*t) ? 1.0 : std::max(1.0, std::abs(*t));
    // The guard's block has ended, so the lock taken for the checks is released before the search
    // starts.
    return ModelSandbox::run(engine, isolation, [&](ModelSandbox& sandbox) {
        sandbox.watch(context);
        Search s{sandbox, changing, output, equals, effective, context};
        return searchRange ? scan(s, searchRange->first, searchRange->second, steps) : solveFrom(s, start);
    });
}

}  // namespace WhatIf
