/*
 * Turns a script's list of block writes into a checked plan, runs that plan on the session as one
 * named step and reports where the blocks go. The preview and the real write share the same
 * planning helper, so both resolve sheets and refuse bad input alike. Refusals leave as
 * ApplyError, thrown before the session is asked to change anything. An undo token pairs the
 * engine's change count with its undo depth, so a caller can later check whether a recorded step
 * is still the newest.
 */
#include "FeaturePython/WriteApplier.hpp"

#include <algorithm>

#include "DiduzAutomation/Engine/PythonSnapshot.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeaturePython/Localization.hpp"

namespace FeaturePython::WriteApplier {

using DiduzAutomation::PythonWritePlan;

namespace {

std::vector<PythonWritePlan> plan(const std::vector<DiduzPython::PythonWrite>& writes, const DiduzCore::Workbook& workbook,
                                  const ActiveSheet& active) {
    std::int64_t activeIndex = 0;
    const bool unnamed = std::ranges::any_of(writes, [](const auto& w) { return !w.sheet.has_value(); });
    // The recorded sheet is looked up only if some write names no sheet, so a script that names
    // all its sheets still runs after that sheet is deleted.
    if (unnamed) {
        auto index = workbook.sheetIndex(static_cast<int64_t>(active.id));
        if (!index)
            throw ApplyError(PythonStrings::format(
                "The sheet \u201C%@\u201D, which was active when the script started, no longer exists. Nothing was written.",
                {active.name}));
        activeIndex = *index;
    }
    try {
        return PythonWritePlan::plan(writes, workbook, activeIndex);
    } catch (const PythonWritePlan::Problem& problem) {
        using Kind = PythonWritePlan::Problem::Kind;
        switch (problem.kind) {
            case Kind::missingSheet:
                throw ApplyError(PythonStrings::format("The script wrote to sheet \u201C%@\u201D, which no longer exists. Nothing was written.",
                                                       {problem.subject}));
            case Kind::invalidAnchor:
                throw ApplyError(PythonStrings::format("\u201C%@\u201D is not a valid cell to write to. Nothing was written.", {problem.subject}));
            case Kind::doesNotFit:
                throw ApplyError(PythonStrings::format("%d \u00D7 %d values at %@ do not fit in the sheet. Nothing was written.",
                                                       {problem.rows, problem.columns, problem.subject}));
            case Kind::invalidFormula:
                throw ApplyError(PythonStrings::format("The formula \u201C%@\u201D written to %@ is not valid. Nothing was written.",
                                                       {problem.subject, problem.cell}));
        }
        // Reached only by a kind without a case above; the planner's own text is passed on, so
        // callers still see just ApplyError.
        throw ApplyError(problem.what());
    }
}

std::vector<WriteTarget> targetsOf(const std::vector<PythonWritePlan>& plans) {
    std::vector<WriteTarget> out;
    out.reserve(plans.size());
    // The first field is the block's position in the plan, counted from 0.
    for (std::size_t i = 0; i < plans.size(); ++i)
        out.push_back({static_cast<std::int64_t>(i), plans[i].sheet, plans[i].sheetName, plans[i].range, plans[i].formulas});
    return out;
}

}  // namespace

ActiveSheet activeSheet(const DiduzUI::WorkbookSession& session) {
    const auto& sheet = session.sheet();
    return {sheet.id(), sheet.name()};
}

UndoToken currentUndo(const DiduzUI::WorkbookSession& session) {
    return {session.engine().changeCount(), session.engine().undoStack().size()};
}

bool isNextUndo(const DiduzUI::WorkbookSession& session, const UndoToken& token) {
    return session.canUndo() && currentUndo(session) == token;
}

std::vector<WriteTarget> targets(const std::vector<DiduzPython::PythonWrite>& writes, const DiduzCore::Workbook& workbook,
                                 const ActiveSheet& active) {
    return targetsOf(plan(writes, workbook, active));
}

Applied apply(const std::vector<DiduzPython::PythonWrite>& writes, DiduzUI::WorkbookSession& session,
              const std::optional<std::string>& label, bool select, const ActiveSheet& active) {
    // Leaving here avoids an empty step and keeps plans.back() below from running on an empty
    // list.
    if (writes.empty()) return {};
    auto plans = plan(writes, session.workbook(), active);
    const std::string step = label ? *label : PythonStrings::text("Run Python Script");
    const auto before = session.engine().changeCount();
    session.perform(step, DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& engine) {
        for (const auto& p : plans) p.apply(engine);
    });
    Applied applied{targetsOf(plans), std::nullopt};
    // An unchanged count means the step altered nothing, so no token is given that would point at
    // an earlier, unrelated step.
    if (session.engine().changeCount() != before) applied.undo = currentUndo(session);
    if (select) {
        const auto sheet = plans.back().sheet;
        DiduzCore::RangeRef box = plans.back().range;
        // Grows the last block's range over its sheet's other blocks. With rows 4-5, columns 1-2
        // last and rows 0-2, column 3 earlier, the box becomes rows 0-5, columns 1-3, whose corner
        // (0, 1) lies in neither block.
        for (const auto& p : plans)
            if (p.sheet == sheet)
                box = DiduzCore::RangeRef(std::min(box.r0, p.range.r0), std::min(box.c0, p.range.c0), std::max(box.r1, p.range.r1),
                                          std::max(box.c1, p.range.c1));
        session.select(box, DiduzCore::CellRef{box.r0, box.c0}, sheet);
        session.scrollTarget = DiduzCore::CellRef{box.r0, box.c0};
    }
    return applied;
}

}  // namespace FeaturePython::WriteApplier
