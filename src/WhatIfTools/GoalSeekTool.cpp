/*
 * Solves for the value of one input cell that brings a formula cell to a target, reports the
 * result, and can then write the value into the live workbook. The form built by make feeds run,
 * which searches on the run's private model and turns the solver's result into metrics, a table
 * and notes. Only a solved run gets an apply action; it carries its own copy of a Solved record,
 * because the live workbook may change before the user applies. Then apply checks that record
 * against the live workbook, using reads to follow formula dependencies, before it performs one
 * undoable write.
 */
#include <cmath>
#include <set>
#include <tuple>
#include <vector>

#include "AnalysisKit/Model/Formatting.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "WhatIf/GoalSeek.hpp"
#include "WhatIfTools/Support.hpp"
#include "WhatIfTools/WhatIfToolList.hpp"

namespace WhatIfTools::GoalSeekTool {

using namespace AnalysisKit;
namespace S = WhatIfSupport;

namespace {

// The field keys "set", "target" and "changing" are the link between the form, the demo values and
// run, which looks its inputs up by the same strings. Renaming one means changing it in all three
// places.
ToolDescriptor make() {
    ToolDescriptor d;
    d.id = "goalseek";
    d.title = T("Goal Seek");
    d.group = T("Solve");
    d.systemImage = "scope";
    d.summary = T("Finds the value of one input cell that makes a formula cell equal a target value.");
    d.fields = {FormField::cell("set", T("Set cell"), {}, T("The formula cell that should reach the target.")),
                FormField::number("target", T("To value"), 0),
                FormField::cell("changing", T("By changing cell"), {}, T("An input cell holding a number (not a formula)."))};
    d.info = {T("Method: automatic bracketing of a sign change around the current value, then Brent's method; a secant "
                "iteration is the fallback when no bracket is found."),
              T("Convergence: |achieved \xE2\x88\x92 target| \xE2\x89\xA4 1e-9 \xC3\x97 max(1, |target|)."),
              T("The search runs on a private copy of the workbook. The live workbook, its undo and redo stacks are "
                "untouched until you apply the solution."),
              T("Validated against analytic inversions (annuity principal and term, IRR of a three-flow model): "
                "solutions agree to 1e-9 or better.")};
    // Needed by run, whose first step is requireModel.
    d.needsModel = true;
    d.runTitle = T("Seek");
    d.run = run;
    d.demo = [](DiduzUI::WorkbookSession&, FormValues& v) {
        v.setText("set", "Model!B17");
        v.setNumber("target", 150000);
        v.setText("changing", "Model!B5");
    };
    return d;
}


// Whether the formula at `from` reads `target`, directly or through the formulas it reads; each formula and
// each area is visited once.
bool reads(DiduzCore::CalcEngine& engine, const CellAddress& from, const CellAddress& target) {
    // A depth-first walk over precedents, starting at `from`. It looks for `target` inside the
    // areas each formula reads, so the target need not hold a formula itself.
    const auto& wb = engine.workbook();
    using Key = std::tuple<std::int64_t, std::int64_t, std::int64_t>;
    // Seeded with `from`, so a circular chain that leads back to it does not queue it again;
    // without this set a cycle would keep the loop running.
    std::set<Key> formulas{{from.sheet, from.cell.row, from.cell.col}};
    // Keyed by sheet and the four corners. Only identical rectangles are skipped: A1:A10 and
    // A1:A11 are both scanned, and the formulas set then keeps their shared cells from being
    // queued twice.
    std::set<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t>> areas;
    std::vector<CellAddress> pending{from};
    while (!pending.empty()) {
        const CellAddress a = pending.back();
        pending.pop_back();
        for (const DiduzCore::AreaRef& area : engine.precedents(a.sheet, a.cell.row, a.cell.col)) {
            // Tested before the skip below and before any cells are scanned, so a direct hit ends
            // the walk at once.
            if (area.sheet == target.sheet && area.range.contains(target.cell)) return true;
            const auto& r = area.range;
            // The bounds test must come first: it guards the index into wb.sheets below, and
            // short-circuiting keeps an area on an unknown sheet out of the set.
            if (area.sheet < 0 || area.sheet >= static_cast<std::int64_t>(wb.sheets.size()) ||
                !areas.insert({area.sheet, r.r0, r.c0, r.r1, r.c1}).second)
                continue;
            wb.sheets[static_cast<std::size_t>(area.sheet)]->cells().forEach(
                r, [&](std::int64_t row, std::int64_t col, const DiduzCore::CellView& v) {
                    // Constants read nothing further, so only formula cells extend the walk.
                    if (v.formula && formulas.insert({area.sheet, row, col}).second)
                        pending.push_back(CellAddress{area.sheet, DiduzCore::CellRef(row, col)});
                });
        }
    }
    return false;
}

// What the run solved: the two cells by their sheets' stable ids, the set cell's formula and what the
// changing cell held, so that the apply step can tell whether the addresses still name those cells.
struct Solved {
    double solution = 0;
    // Ids rather than positions, since an index can point to a different sheet after a move; apply
    // turns them back into current indexes.
    std::int64_t setSheetID = 0, changingSheetID = 0;
    DiduzCore::CellRef setCell, changingCell;
    // The formula text is compared in apply; the two labels are kept as they read at the time of
    // the run, for the message that refuses the write.
    std::string formula, setLabel, changingLabel;
    Value start;
};

// Writes the solution into the live changing cell as the undo step "Goal Seek". The cells are found by
// their sheets' ids, so a sheet inserted or moved since the run does not send the value elsewhere. Rows or
// columns inserted, deleted or moved since the run shift cells away from the addresses the run saw: the
// write goes ahead only while the set cell still holds the solved formula, and the changing cell still
// holds what it held or is still read by that formula; otherwise another cell would be overwritten.
std::optional<std::string> apply(const Solved& s, DiduzUI::WorkbookSession& session) {
    // Filled inside the read block and used by the write after it. Every refusal throws from that
    // block, so a refused apply never reaches perform and leaves no undo step.
    std::optional<CellAddress> a;
    std::string where;
    session.read([&] {
        const auto& wb = session.workbook();
        const auto index = wb.sheetIndex(s.changingSheetID);
        if (!index) throw ToolError(T("The sheet of the changing cell no longer exists."));
        a = CellAddress{*index, s.changingCell};
        // Checked again although run did so, because the live cell may have changed since, for
        // example into a formula.
        S::requireInput(*a, wb);
        where = S::label(*a, wb);
        const auto setIndex = wb.sheetIndex(s.setSheetID);
        const auto now = S::cell(*a, wb);
        // The -1 for a missing sheet is never looked up: !setIndex is the first operand below and
        // ends the test.
        const CellAddress set{setIndex.value_or(-1), s.setCell};
        // The dependency walk runs last, and only if the value differs. If the changing cell went
        // from 100 to 120 while the set cell kept its formula, reads decides: still a precedent,
        // the write goes ahead; no longer one, it is refused.
        const bool moved = !setIndex || S::formulaText(set, wb) != s.formula ||
                           ((now ? now->value : Value()) != s.start && !reads(session.engine(), set, *a));
        if (moved)
            throw ToolError(T("The workbook changed since the run: %@ no longer reads %@. Run Goal Seek again.",
                              {s.setLabel, s.changingLabel}));
    });
    session.perform("Goal Seek", DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& e) {
        // Stores the solution at full precision; only the message below uses the formatted number.
        e.set(a->sheet, a->cell.row, a->cell.col, DiduzCore::CellInput::value(Value::num(s.solution)));
    });
    return T("%@ set to %@. Undo restores the previous value.", {where, Fmt::number(s.solution, session.locale())});
}

}  // namespace

// Built on the first call and kept for the life of the process, so callers may hold the reference.
const ToolDescriptor& descriptor() {
    static const ToolDescriptor d = make();
    return d;
}

// Maps the solver's method identifiers to display text. An identifier not listed here is shown
// unchanged, so a new solver method still appears in the report.
std::string methodName(std::string_view method) {
    if (method == "brent") return T("Brent's method");
    if (method == "secant") return T("Secant method");
    if (method == "initial value") return T("Initial value (already at the target)");
    return std::string(method);
}

ToolResult run(const ToolInput& input) {
    auto& model = input.requireModel();
    const auto& wb = model.workbook();
    const CellAddress set = input.cell("set");
    const CellAddress changing = input.cell("changing");
    const double target = input.values.number("target");
    // Rejects NaN and infinities before the search, as no residual against them could meet a
    // tolerance.
    if (!std::isfinite(target)) throw ToolError(T("The target value must be a finite number."));
    S::requireInput(changing, wb);
    S::requireFormula(set, wb);

    WhatIf::GoalSeekOptions options;
    // Stated to the user in the descriptor's info text as 1e-9 × max(1, |target|), which for the
    // demo target of 150000 is 0.00015. Change both together.
    options.tolerance = 1e-9;
    options.maxIterations = 200;
    // The run's model is private already: the engine moves the changing cell on it and puts it back.
    options.isolation = WhatIf::WhatIfIsolation::inPlace;
    // The start value recorded for the apply step is read from this same model after the search,
    // so it depends on the changing cell having been put back.
    options.commit = false;
    const auto r = WhatIf::GoalSeek::run(model, S::modelCell(set), target, S::modelCell(changing), options, input.context());

    const auto setFormat = S::format(set, wb), changeFormat = S::format(changing, wb);
    const auto setName = S::nameWithAddress(set, wb), changeName = S::nameWithAddress(changing, wb);
    // Both conditions are needed: the branches below dereference r.solution, and the apply action
    // must have a value to write.
    const bool solved = r.converged && r.solution.has_value();
    const auto& loc = input.locale;
    // Formats with the format of the cell the number belongs to, so the text matches what the
    // sheet shows.
    auto text = [&](double x, const CellFormat& f) { return Fmt::text(Value::num(x), f, loc); };

    std::vector<ResultBlock> blocks;
    if (solved) {
        blocks.push_back({ResultBlock::Metrics{Metric::number(T("Solution"), *r.solution, changeFormat),
                                               Metric::number(T("Achieved value"), r.achievedValue, setFormat),
                                               Metric::number(T("Residual"), r.residual, CellFormat::scientific())}});
        blocks.push_back(ResultBlock::interpretation(T("%@ reaches %@ when %@ is set to %@ (currently %@).",
                                                       {setName, text(target, setFormat), changeName,
                                                        text(*r.solution, changeFormat), text(r.startValue, changeFormat)})));
    } else {
        blocks.push_back(ResultBlock::warning(
            T("No solution was found: %@ does not reach %@ by changing %@.", {setName, text(target, setFormat), changeName})));
    }
    // The table is built for failed runs too. There the solution row is relabelled as the closest
    // value tried, and a missing solution passes through finiteValue as NAN.
    std::vector<ReportTable::Entry> rows = {
        {T("Status"), Value::text(r.converged ? T("Solution found") : T("No solution found")), CellFormat::autoFormat()},
        {T("Set cell"), Value::text(S::label(set, wb)), CellFormat::autoFormat()},
        {T("Target value"), Value::num(target), setFormat},
        {T("Changing cell"), Value::text(S::label(changing, wb)), CellFormat::autoFormat()},
        {T("Starting value"), finiteValue(r.startValue), changeFormat},
        {r.converged ? T("Solution") : T("Closest value tried"), finiteValue(r.solution.value_or(NAN)), changeFormat},
        {T("Achieved value"), finiteValue(r.achievedValue), setFormat},
        {T("Residual"), finiteValue(r.residual), CellFormat::scientific()},
        {T("Method"), Value::text(methodName(r.method)), CellFormat::autoFormat()},
        {T("Iterations"), Value::num(static_cast<double>(r.iterations)), CellFormat::integerFormat()},
        {T("Recalculations"), Value::num(static_cast<double>(r.evaluations)), CellFormat::integerFormat()}};
    // The rows appear only when the solver reports both ends of a bracket.
    if (r.bracketLower && r.bracketUpper) {
        rows.push_back({T("Bracket, lower"), finiteValue(*r.bracketLower), changeFormat});
        rows.push_back({T("Bracket, upper"), finiteValue(*r.bracketUpper), changeFormat});
    }
    blocks.push_back({ReportTable::keyValue(T("Convergence"), std::pair{T("Quantity"), T("Value")}, rows)});
    blocks.push_back(ResultBlock::note({T("Residual = achieved value \xE2\x88\x92 target value."),
                                        T("Solver message: %@", {r.message}),
                                        T("The workbook is unchanged until you apply the solution.")}));

    std::vector<ResultAction> actions;
    if (solved) {
        // A cell that is not stored is recorded as Value(), the same default apply uses, so blank
        // then and blank now compare equal.
        const auto start = S::cell(changing, wb);
        Solved solved{*r.solution,
                      wb.sheets[static_cast<std::size_t>(set.sheet)]->id(),
                      wb.sheets[static_cast<std::size_t>(changing.sheet)]->id(),
                      set.cell,
                      changing.cell,
                      S::formulaText(set, wb).value_or(""),
                      S::label(set, wb),
                      S::label(changing, wb),
                      start ? start->value : Value()};
        // The lambda captures the record by value, since it runs after this function's locals are
        // gone.
        actions.push_back({"apply", T("Apply Solution"), "checkmark.circle",
                           T("Writes the solution into the changing cell. One step to undo."), true,
                           [solved](DiduzUI::WorkbookSession& s) { return apply(solved, s); }});
    }
    return ToolResult(T("Goal Seek"), T("%@ \xE2\x86\x92 %@", {setName, text(target, setFormat)}), std::move(blocks),
                      std::move(actions), T("Goal Seek"), true);
}

}  // namespace WhatIfTools::GoalSeekTool
