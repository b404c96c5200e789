// Rewriting every formula of the workbook for a structural change, and the guarded structural bracket.

#include "DiduzCore/Engine/Edit/StructuralRewrite.hpp"

#include <map>
#include <string>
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

        DiduzMeta& meta = sheet->meta();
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

    const std::string firstSheet = wb.sheets.empty() ? std::string() : wb.sheets.front()->name();
    for (auto& [key, defined] : wb.names) {
        std::string sheetName = firstSheet;
        if (defined.scopeDiduzID)
            if (const auto index = wb.diduzIndex(*defined.scopeDiduzID))
                sheetName = wb.sheets[static_cast<std::size_t>(*index)]->name();
        defined.formula = text(defined.formula, sheetName);
    }
}

}  // namespace DiduzCore
