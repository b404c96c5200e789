// Rewriting every formula of the workbook for a structural change, and the guarded structural bracket.

#include "DiduzCore/Engine/Edit/StructuralRewrite.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Edit/LayoutTransform.hpp"
#include "DiduzCore/Model/NodeBlocks.hpp"
#include "DiduzCore/Model/SplitWork.hpp"

namespace DiduzCore {

void StructuralRewrite::runGuarded(CalcEngine& engine, std::string_view label,
                                   const std::function<void()>& body, const std::optional<GridShift>& shift) {
    engine.transaction(label, [&] {
        // Cheap: the cell stores share their storage with the live sheets.
        WorkbookSnapshot entry = engine.captureSnapshot();
        try {
            engine.structural(label, body, shift);
        } catch (...) {
            engine.restore(entry);
            throw;
        }
    });
}

void CalcEngine::transformMeta(SheetMeta& meta, const RefTransform& t) {
    LayoutTransform::apply(meta, t);
}

namespace {
void moveNameBases(Workbook& wb, const RefTransform& t);

// The areas of the arrays kept through a structural edit (stripSpills), moved as their cells were by the
// edit. The records that hold one are the live sheets' own (stripSpills or the rewrite made them, and no
// snapshot shares them), and the edit's body runs under the value lock.
void moveKeptAreas(Workbook& wb, const RefTransform& t) {
    const std::optional<std::string> target = t.targetSheet();
    if (!target) return;
    for (const SheetPtr& sheet : wb.sheets) {
        if (sheet->name() != *target) continue;
        sheet->cells().forEachFormula([&](std::int64_t, std::int64_t, const CellView& v) {
            if (v.formula->spill) v.formula->spill = t.apply(*v.formula->spill);
        });
    }
}

}  // namespace

void CalcEngine::rewriteFormulas(const RefTransform& t) {
    rewriteFormulas(
        [&](const Expr& e, std::string_view sheet) { return t.apply(e, sheet); },
        [&](std::string_view text, std::string_view sheet) { return t.applyToFormulaText(text, sheet); });
    moveNameBases(*workbook_, t);
    moveKeptAreas(*workbook_, t);
    // A copy, so that an observer that registers or removes observers does not disturb the walk.
    const auto observers = structuralObservers;
    for (const auto& [key, observer] : observers)
        if (observer) observer(t, *workbook_);
}

namespace {

// The formula texts of a sheet's conditional formats and validations.
void rewriteMetaTexts(SheetMeta& meta, const std::string& name, const CalcEngine::TextRewrite& text) {
    for (ConditionalFormat& cf : meta.conditionalFormats) {
        if (auto* cellIs = std::get_if<ConditionalRuleKind::CellIs>(&cf.kind.payload)) {
            for (std::string& f : cellIs->formulas) f = text(f, name);
        } else if (auto* formula = std::get_if<ConditionalRuleKind::Formula>(&cf.kind.payload)) {
            formula->formula = text(formula->formula, name);
        }
    }
    for (DataValidation& dv : meta.validations) {
        if (dv.formula1) dv.formula1 = text(*dv.formula1, name);
        if (dv.formula2) dv.formula2 = text(*dv.formula2, name);
    }
}

void rewriteNames(Workbook& wb, const CalcEngine::TextRewrite& text) {
    const std::string firstSheet = wb.sheets.empty() ? std::string() : wb.sheets.front()->name();
    for (auto& [key, defined] : wb.names) {
        std::string sheetName = firstSheet;
        if (defined.scopeSheetID)
            if (const auto index = wb.sheetIndex(*defined.scopeSheetID))
                sheetName = wb.sheets[static_cast<std::size_t>(*index)]->name();
        defined.formula = text(defined.formula, sheetName);
    }
}

// The base cells of names relative to the cell that uses them lie on the sheet their references are read
// on (their own sheet, else the first, as above): they move with an insert, delete or move there, as the
// references do, so that each name keeps pointing where it pointed from its users.
void moveNameBases(Workbook& wb, const RefTransform& t) {
    const auto target = t.targetSheet();
    if (!target || wb.sheets.empty()) return;
    for (auto& [key, defined] : wb.names) {
        if (!defined.base) continue;
        std::string sheetName = wb.sheets.front()->name();
        if (defined.scopeSheetID)
            if (const auto index = wb.sheetIndex(*defined.scopeSheetID))
                sheetName = wb.sheets[static_cast<std::size_t>(*index)]->name();
        if (sheetName != *target) continue;
        if (const auto moved = t.apply(*defined.base)) defined.base = *moved;
    }
}

// Whether an area of the shifted sheet spans the whole shifted axis.
bool spansShiftedAxis(const GridShift& shift, const std::vector<AreaRef>& areas) {
    for (const AreaRef& a : areas) {
        if (a.sheet != shift.sheet) continue;
        const std::int64_t lo = shift.rows ? a.range.r0 : a.range.c0;
        const std::int64_t hi = shift.rows ? a.range.r1 : a.range.c1;
        if (lo == 0 && hi == shift.limit() - 1) return true;
    }
    return false;
}

// The areas that survive the shift, moved, each once (first occurrences, in order): the precedents a
// plain tree has once its reference nodes are rewritten, given the precedents it had.
// `exact` tells whether they are as many as the areas that survive (the move made no duplicates).
std::vector<AreaRef> movedPrecedents(const GridShift& shift, const std::vector<AreaRef>& areas, bool& exact) {
    std::vector<AreaRef> out;
    out.reserve(areas.size());
    std::unordered_set<AreaRef> seen;
    constexpr std::size_t linearLimit = 16;
    std::size_t surviving = 0;
    for (const AreaRef& a : areas) {
        const auto m = shift.mapArea(a);
        if (!m) continue;
        ++surviving;
        if (out.size() < linearLimit) {
            if (std::find(out.begin(), out.end(), *m) == out.end()) out.push_back(*m);
            continue;
        }
        if (seen.empty()) seen.insert(out.begin(), out.end());
        if (seen.insert(*m).second) out.push_back(*m);
    }
    exact = surviving == out.size();
    return out;
}

// Formulas per thread for the rewrite of a sheet's records, and the count of fresh records of one piece
// of the work from which they are carved from blocks.
constexpr std::size_t kRewritePerThread = 8192;
constexpr std::size_t kBlockRecords = 1024;

// A fresh record, from the blocks of the thread's NodeBlocks scope when there is one.
FormulaPtr newFormulaRecord(Expr expr) {
    if (NodeBlocks::current())
        return std::allocate_shared<Formula>(NodeBlocks::Allocator<Formula>(), std::move(expr));
    return makeFormula(std::move(expr));
}

}  // namespace

void CalcEngine::rewriteFormulas(const ExprRewrite& expr, const TextRewrite& text) {
    Workbook& wb = *workbook_;
    for (const SheetPtr& sheet : wb.sheets) {
        const std::string name = sheet->name();

        // A changed formula gets a fresh record in place of the old one; value, style and spill mark of
        // the cell stay. The old records stay as they are: snapshots still hold them.
        sheet->cells().replaceFormulas([&](std::int64_t, std::int64_t, const CellView& v) -> FormulaPtr {
            const Expr& old = v.formula->expr();
            Expr next = expr(old, name);
            if (next.sameNode(old) || next == old) return nullptr;
            FormulaPtr fresh = makeFormula(std::move(next));
            fresh->value = v.formula->value;
            fresh->keepsStoredValue = v.formula->keepsStoredValue;
            fresh->fillsArea = v.formula->fillsArea;
            fresh->spill = v.formula->spill;  // only a kept array's survives stripSpills
            return fresh;
        });
        rewriteMetaTexts(sheet->meta(), name, text);
    }
    rewriteNames(wb, text);
}

void CalcEngine::rewriteFormulas(const RefTransform& t, const GridShift& shift) {
    Workbook& wb = *workbook_;
    movedRecords_.shift = shift;
    movedRecords_.records.clear();
    movedRecords_.exact.clear();
    // The old records are registered, so their precedents are current. An insertion before the first line
    // moves a reference written as cells that spans the whole axis (its first line stays out) but not the
    // same area written as whole columns or rows, so such areas are collected again.
    const bool wholeAxisMoves = shift.insert && shift.at == 0;

    struct Rewritten {
        FormulaPtr fresh;    // null: the cell keeps its record
        bool moved = false;  // the fresh record carries its predecessor's precedents, moved
        bool exact = false;  // ... and they are as many as the predecessor's that survive
    };
    // Every cell and range node of a tree whose sheet exists is among its precedents, so a formula none
    // of whose precedents the shift moves has no reference to rewrite (bar the whole-axis case above).
    auto needsRewrite = [&](const Formula& old) {
        const bool ambiguous = wholeAxisMoves && spansShiftedAxis(shift, old.precedents);
        return ambiguous || !shift.keepsAll(old.precedents);
    };
    auto rewriteOne = [&](const Formula& old, std::string_view name, Rewritten& out) {
        const bool ambiguous = wholeAxisMoves && spansShiftedAxis(shift, old.precedents);
        bool plain = false;
        Expr next = t.apply(old.expr(), name, plain);
        if (next.sameNode(old.expr()) || next == old.expr()) return;
        FormulaPtr fresh = newFormulaRecord(std::move(next));
        fresh->value = old.value;
        fresh->keepsStoredValue = old.keepsStoredValue;
        fresh->fillsArea = old.fillsArea;
        fresh->spill = old.spill;  // only a kept array's survives stripSpills; moved below
        if (plain && !ambiguous) {
            fresh->precedents = movedPrecedents(shift, old.precedents, out.exact);
            fresh->isVolatile = old.isVolatile;
            fresh->usesVisibility = old.usesVisibility;
            out.moved = true;
        }
        out.fresh = std::move(fresh);
    };

    for (const SheetPtr& sheet : wb.sheets) {
        const std::string name = sheet->name();
        CellStore& cells = sheet->cells();

        // The records in walk order; the fresh ones are made apart from the store (on several threads for
        // a large sheet) and then put in place in one more walk. A changed formula gets a fresh record in
        // place of the old one; value, style and spill mark of the cell stay. The old records stay as they
        // are: snapshots still hold them.
        std::vector<const Formula*> records;
        cells.forEachFormula(
            [&](std::int64_t, std::int64_t, const CellView& v) { records.push_back(v.formula.get()); });
        std::vector<Rewritten> rewritten(records.size());
        const WorkPlan plan = WorkPlan::of(records.size(), kRewritePerThread);
        // Many fresh trees and records at once are carved from large blocks, one set per thread: they are
        // made and, with the history step that holds them, freed together.
        std::vector<std::unique_ptr<NodeBlocks>> blocks(plan.threads);
        splitWork(plan, [&](std::size_t thread, std::size_t, std::size_t begin, std::size_t end) {
            std::vector<std::size_t> due;
            for (std::size_t i = begin; i < end; ++i) {
                if (i + 8 < end) __builtin_prefetch(records[i + 8]);
                if (i + 4 < end) __builtin_prefetch(records[i + 4]->precedents.data());
                if (needsRewrite(*records[i])) due.push_back(i);
            }
            std::optional<NodeBlocks::Scope> scope;
            if (due.size() >= kBlockRecords) {
                if (!blocks[thread]) blocks[thread] = std::make_unique<NodeBlocks>();
                scope.emplace(*blocks[thread]);
            }
            for (std::size_t k = 0; k < due.size(); ++k) {
                if (k + 4 < due.size()) records[due[k + 4]]->prefetchExpr();
                rewriteOne(*records[due[k]], name, rewritten[due[k]]);
            }
        });
        blocks.clear();

        const auto fresh = static_cast<std::size_t>(
            std::count_if(rewritten.begin(), rewritten.end(), [](const Rewritten& r) { return r.moved; }));
        movedRecords_.records.reserve(movedRecords_.records.size() + fresh);
        movedRecords_.exact.reserve(movedRecords_.exact.size() + fresh);
        std::size_t next = 0;
        cells.replaceFormulas([&](std::int64_t, std::int64_t, const CellView& v) -> FormulaPtr {
            // Replacing a record releases the cell's hold on the old one: its counts are fetched ahead.
            if (next + 8 < records.size()) __builtin_prefetch(records[next + 8], 1);
            Rewritten r;
            if (next < records.size() && records[next] == v.formula.get()) {
                r = std::move(rewritten[next++]);
            } else if (needsRewrite(*v.formula)) {
                rewriteOne(*v.formula, name, r);  // not met by the first walk (never expected)
            }
            if (r.fresh && r.moved) {
                movedRecords_.records.emplace_back(r.fresh.get(), v.formula.get());
                movedRecords_.exact.push_back(r.exact ? 1 : 0);
            }
            return std::move(r.fresh);
        });
        rewriteMetaTexts(sheet->meta(), name, [&](std::string_view text, std::string_view sheetName) {
            return t.applyToFormulaText(text, sheetName);
        });
    }
    moveKeptAreas(wb, t);
    rewriteNames(wb, [&](std::string_view text, std::string_view sheetName) {
        return t.applyToFormulaText(text, sheetName);
    });
    moveNameBases(wb, t);
    const auto observers = structuralObservers;
    for (const auto& [key, observer] : observers)
        if (observer) observer(t, *workbook_);
}

}  // namespace DiduzCore
