// The actions on a finished answer: insert a suggested formula, copy a text, hand Python code to the
// Python Studio, and the plan as text.

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzIntelligence/FormulaValidator.hpp"
#include "FeatureIntelligence/AssistantModel.hpp"
#include "FeatureIntelligence/AssistantTexts.hpp"
#include "FeatureIntelligence/Localization.hpp"
#include "FeatureIntelligence/SnapshotContext.hpp"

namespace FeatureIntelligence {

using DiduzUI::WorkbookSession;
namespace DI = DiduzIntelligence;

namespace {

std::optional<std::int64_t> sheetIndex(const DiduzCore::Workbook& workbook, std::int64_t id) {
    for (std::size_t i = 0; i < workbook.sheets.size(); ++i)
        if (workbook.sheets[i]->id() == id) return static_cast<std::int64_t>(i);
    return std::nullopt;
}

}  // namespace

bool AssistantModel::insert(const DI::FormulaSuggestion& suggestion, WorkbookSession& session) {
    const auto formulaText = suggestion.usableFormula();
    const auto& to = target.get();
    if (!formulaText || !to) return false;
    // The sheet is found by its identity: sheets moved, added or deleted since the suggestion arrived
    // must not redirect the formula into whatever sheet now has the old position.
    const auto sheet = sheetIndex(session.workbook(), to->sheetID);
    if (!sheet) {
        session.statusMessage.set(T("The sheet this formula was suggested for no longer exists. Nothing was inserted."));
        return false;
    }
    const auto snapshot = SnapshotContext::take(session);
    const auto check = DI::FormulaValidator::validate(*formulaText, *snapshot, *sheet, to->cell, session.engine().registry());
    if (!check.isValid()) {
        session.statusMessage.set(T("The formula is no longer valid for this sheet. Nothing was inserted."));
        return false;
    }
    const DiduzCore::RangeRef cell{to->cell.row, to->cell.col, to->cell.row, to->cell.col};
    // A protected cell is refused with the session's own message.
    if (!session.editable({cell}, DiduzCore::EditKind::content, *sheet)) return false;
    if (session.isEditing.get()) session.cancelEdit();
    const bool written = session.perform("Insert Suggested Formula", DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& e) {
        return e.setFormula(*sheet, to->cell.row, to->cell.col, *formulaText, DiduzCore::FormulaSyntax::canonical);
    });
    if (!written) return false;
    session.select(cell, to->cell, *sheet);
    session.statusMessage.set(T("Formula inserted in %@. Undo with Ctrl+Z.", {to->cell.a1()}));
    return true;
}

void AssistantModel::copyText(const std::string& text, WorkbookSession& session) {
    if (copy) copy(text);
    else session.pasteboard().writeString(text);
    session.statusMessage.set(T("Copied."));
}

void AssistantModel::openInPythonStudio(const DI::PythonSuggestion& suggestion, WorkbookSession& session) {
    if (copy) copy(suggestion.code);
    else session.pasteboard().writeString(suggestion.code);
    session.studioPane.set(std::string("python"));
    session.statusMessage.set(T("Code copied. Paste it into the Python Studio editor (Ctrl+V). It has not been run."));
}

std::string AssistantModel::planText() const {
    std::string out;
    for (const auto& step : plan.get()) {
        if (!out.empty()) out += '\n';
        out += std::to_string(step.id) + ". " + std::string(DI::title(step.operation));
        if (!step.columns.empty()) out += " [" + AssistantTexts::joined(step.columns, ", ") + "]";
        if (!step.newColumns.empty()) out += " \u2192 [" + AssistantTexts::joined(step.newColumns, ", ") + "]";
        if (!step.detail.empty()) out += ": " + step.detail;
    }
    return out;
}

}  // namespace FeatureIntelligence
