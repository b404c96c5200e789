// Rewriting every formula of the workbook for a structural change, and the guarded structural bracket.

#include "DiduzCore/Engine/Edit/StructuralRewrite.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Edit/LayoutTransform.hpp"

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

void CalcEngine::transformMeta(DiduzMeta& meta, const RefTransform& t) {
    LayoutTransform::apply(meta, t);
}

void CalcEngine::rewriteFormulas(const RefTransform& t) {
    rewriteFormulas(
        [&](const Expr& e, std::string_view sheet) { return t.apply(e, sheet); },
        [&](std::string_view text, std::string_view sheet) { return t.applyToFormulaText(text, sheet); });
    // A copy, so that an observer that registers or removes observers does not disturb the walk.
    const auto observers = structuralObservers;
    for (const auto& [key, observer] : observers)
        if (observer) observer(t, *workbook_);
}

namespace {

// The formula texts of a sheet's conditional formats and validations.
void rewriteMetaTexts(DiduzMeta& meta, const std::string& name, const CalcEngine::TextRewrite& text) {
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
        if (defined.scopeDiduzID)
            if (const auto index = wb.diduzIndex(*defined.scopeDiduzID))
                sheetName = wb.sheets[static_cast<std::size_t>(*index)]->name();
        defined.formula = text(defined.formula, sheetName);
    }
}

// Whether an area of the shifted sheet spans the whole shifted axis.
bool spansShiftedAxis(const GridShift& shift, const std::vector<AreaRef>& areas) {
    for (const AreaRef& a : areas) {
        if (a.diduz != shift.diduz) continue;
        const std::int64_t lo = shift.rows ? a.range.r0 : a.range.c0;
        const std::int64_t hi = shift.rows ? a.range.r1 : a.range.c1;
        if (lo == 0 && hi == shift.limit() - 1) return true;
    }
    return false;
}

// The areas that survive the shift, moved, each once (first occurrences, in order): the precedents a
// plain tree has once its reference nodes are rewritten, given the precedents it had.
std::vector<AreaRef> movedPrecedents(const GridShift& shift, const std::vector<AreaRef>& areas) {
    std::vector<AreaRef> out;
    out.reserve(areas.size());
    std::unordered_set<AreaRef> seen;
    constexpr std::size_t linearLimit = 16;
    for (const AreaRef& a : areas) {
        const auto m = shift.mapArea(a);
        if (!m) continue;
        if (out.size() < linearLimit) {
            if (std::find(out.begin(), out.end(), *m) == out.end()) out.push_back(*m);
            continue;
        }
        if (seen.empty()) seen.insert(out.begin(), out.end());
        if (seen.insert(*m).second) out.push_back(*m);
    }
    return out;
}

}  // namespace

void CalcEngine::rewriteFormulas(const ExprRewrite& expr, const TextRewrite& text) {
    Workbook& wb = *workbook_;
    for (const VedurPtr& sheet : wb.sheets) {
        const std::string name = sheet->name();

        // A changed formula gets a fresh record in place of the old one; value, style and spill mark of
        // the cell stay. The old records stay as they are: snapshots still hold them.
        sheet->cells().replaceFormulas([&](std::int64_t, std::int64_t, const CellView& v) -> FormulaPtr {
            const Expr& old = v.formula->expr();
            Expr next = expr(old, name);
            if (next.sameNode(old) || next == old) return nullptr;
            FormulaPtr fresh = makeFormula(std::move(next));
            fresh->value = v.formula->value;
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
    // The old records are registered, so their precedents are current. An insertion before the first line
    // moves a reference written as cells that spans the whole axis (its first line stays out) but not the
    // same area written as whole columns or rows, so such areas are collected again.
    const bool wholeAxisMoves = shift.insert && shift.at == 0;
    for (const VedurPtr& sheet : wb.sheets) {
        const std::string name = sheet->name();
        sheet->cells().replaceFormulas([&](std::int64_t, std::int64_t, const CellView& v) -> FormulaPtr {
            const Formula& old = *v.formula;
            // Every cell and range node of a tree whose sheet exists is among its precedents, so a formula
            // none of whose precedents the shift moves has no reference to rewrite (bar the whole-axis
            // case above).
            const bool ambiguous = wholeAxisMoves && spansShiftedAxis(shift, old.precedents);
            if (!ambiguous && shift.keepsAll(old.precedents)) return nullptr;
            bool plain = false;
            Expr next = t.apply(old.expr(), name, plain);
            if (next.sameNode(old.expr()) || next == old.expr()) return nullptr;
            FormulaPtr fresh = makeFormula(std::move(next));
            fresh->value = old.value;
            if (plain && !ambiguous) {
                fresh->precedents = movedPrecedents(shift, old.precedents);
                fresh->isVolatile = old.isVolatile;
                fresh->usesVisibility = old.usesVisibility;
                movedRecords_.records.emplace_back(fresh, v.formula);
            }
            return fresh;
        });
        rewriteMetaTexts(sheet->meta(), name, [&](std::string_view text, std::string_view sheetName) {
            return t.applyToFormulaText(text, sheetName);
        });
    }
    rewriteNames(wb, [&](std::string_view text, std::string_view sheetName) {
        return t.applyToFormulaText(text, sheetName);
    });
    const auto observers = structuralObservers;
    for (const auto& [key, observer] : observers)
        if (observer) observer(t, *workbook_);
}

}  // namespace DiduzCore
