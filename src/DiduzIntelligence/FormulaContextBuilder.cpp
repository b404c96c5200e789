// The context of one formula: the explainer's evaluation steps, functions and labelled references, bounded.

#include <set>

#include "Audit/Formula/FormulaExplainer.hpp"
#include "DiduzCore/Engine/Concurrency.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzIntelligence/ContextBuilder.hpp"

namespace DiduzIntelligence::ContextBuilder {

namespace {

// Walks the steps twice: first all of them for references, then only as many as the limit allows
// for the step list. A reference can therefore appear although its step was cut.
FormulaContext convert(const Audit::FormulaExplanation& e, const DiduzCore::Workbook& wb, const ContextLimits& limits) {
    FormulaContext ctx;
    std::set<std::string> seen;
    for (const auto& step : e.steps) {
        for (const auto& ref : step.references) {
            // Duplicates are dropped before the limit is tested, so a repeated address neither
            // takes a slot nor marks the context as truncated.
            if (!seen.insert(ref.address).second) continue;
            if (static_cast<std::int64_t>(ctx.references.size()) >= limits.maxReferences) {
                ctx.isTruncated = true;
                continue;
            }
            std::optional<std::string> lbl;
            if (auto sheet = wb.sheet(ref.sheet)) {
                // A range is labelled from its top left cell. When the sheet is not found, the
                // reference is still listed, without a label.
                const bool range = ref.range.r0 != ref.range.r1 || ref.range.c0 != ref.range.c1;
                lbl = label(DiduzCore::CellRef(ref.range.r0, ref.range.c0), *sheet, limits.maxCellCharacters, range);
            }
            ctx.references.push_back({ref.address, clip(ref.value.display, limits.maxCellCharacters), lbl});
        }
    }
    ctx.sheet = e.sheet;
    ctx.cell = e.cell;
    ctx.formula = clip(e.formula, 1000);
    ctx.result = clip(e.result.display, 80);
    ctx.summary = clip(e.description, 600);
    // The limit is raised to at least zero before the cast, because a negative value would become
    // a huge unsigned one.
    const auto steps = std::min<std::size_t>(e.steps.size(), static_cast<std::size_t>(std::max<std::int64_t>(0, limits.maxSteps)));
    for (std::size_t i = 0; i < steps; ++i) {
        const auto& s = e.steps[i];
        ctx.steps.push_back({s.index, s.depth, clip(s.expression, 120), clip(s.value.display, 60),
                             s.note ? std::optional<std::string>(clip(*s.note, 160)) : std::nullopt});
    }
    for (std::size_t i = 0; i < std::min<std::size_t>(16, e.functions.size()); ++i) {
        const auto& f = e.functions[i];
        ctx.functions.push_back({f.name, f.signature, clip(f.summary, 200), f.isKnown});
    }
    // Joins three causes: references over the limit, steps over the limit and the explainer's own
    // cut. With 30 steps and a limit of 20, 20 are listed and the flag is set.
    ctx.isTruncated = ctx.isTruncated || static_cast<std::int64_t>(e.steps.size()) > limits.maxSteps || e.isTruncated;
    return ctx;
}

}  // namespace

std::optional<FormulaContext> formulaContext(DiduzCore::CalcEngine& engine, std::int64_t sheet, DiduzCore::CellRef cell,
                                             const ContextLimits& limits) {
    Audit::FormulaExplainer explainer(engine);
    const auto e = explainer.explain(sheet, cell);
    if (!e) return std::nullopt;
    return convert(*e, engine.workbook(), limits);
}

// Explains a formula given as text as though it stood in the given cell. Text that does not parse
// yields no context; other exceptions pass through to the caller.
std::optional<FormulaContext> formulaContext(DiduzCore::CalcEngine& engine, std::string_view formula, std::int64_t sheet,
                                             DiduzCore::CellRef at, const ContextLimits& limits) {
    DiduzCore::Expr expr;
    try {
        expr = DiduzCore::FormulaParser::parse(formula, DiduzCore::FormulaSyntax::canonical);
    } catch (const DiduzCore::ParseError&) {
        return std::nullopt;
    }
    Audit::FormulaExplainer explainer(engine);
    return convert(explainer.explain(expr, sheet, at), engine.workbook(), limits);
}

// Only the cloning happens under the live engine's lock. The explanation runs on the clone after
// the lock is released, so a slow formula does not hold up edits.
std::optional<FormulaContext> liveFormulaContext(DiduzCore::CalcEngine& live, std::int64_t sheet, DiduzCore::CellRef cell,
                                                 const ContextLimits& limits) {
    // Declared outside the inner block so that the clone outlives the guard, which must be
    // released before the explanation starts.
    std::shared_ptr<DiduzCore::Workbook> snapshot;
    {
        // The writer lock keeps every edit and recalculation pass out while the clone is taken.
        DiduzCore::PreemptingLockGuard guard(live.exclusive());
        snapshot = live.workbook().clone();
    }
    // The private engine works on the clone but uses the live engine's registry, so both resolve
    // functions alike.
    DiduzCore::CalcEngine engine(snapshot, live.registry(), true);
    return formulaContext(engine, sheet, cell, limits);
}

}  // namespace DiduzIntelligence::ContextBuilder
