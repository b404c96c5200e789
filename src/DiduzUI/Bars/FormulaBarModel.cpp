/*
 * Turns the session's selection into the name box's label, and the box's input and menu picks back
 * into selections. Every call reads the session and its workbook afresh and nothing is kept here,
 * so results are as current as the call. The entries tables() returns are what goToTable() takes
 * back.
 */
#include "DiduzUI/Bars/FormulaBarModel.hpp"

#include "DiduzUI/Session/UserNames.hpp"

#include <algorithm>

#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Design/Localization.hpp"

namespace DiduzUI {

using namespace DiduzCore;

std::string FormulaBarModel::selectionLabel(bool dragSelecting) const {
    const SheetSelection s = session_.selection();
    const RangeRef r = s.primary();
    const bool single = r.r0 == r.r1 && r.c0 == r.c1;
    const bool wholeCols = r.r0 == 0 && r.r1 == lastRow, wholeRows = r.c0 == 0 && r.c1 == lastCol;
    // Rows and columns are counted inclusively: dragging over B2:D5 gives 4R × 3C. A single cell
    // and whole columns or rows skip the size and go on to the lookups below.
    if (dragSelecting && !single && !wholeCols && !wholeRows)
        return L("%dR \xC3\x97 %dC", {static_cast<long long>(r.r1 - r.r0 + 1), static_cast<long long>(r.c1 - r.c0 + 1)});
    const Sheet& sheet = session_.sheet();
    // Only the shown sheet's tables are compared, and only an exact range counts; a table wins
    // over a defined name for the same cells.
    for (const auto& t : sheet.meta().tables)
        if (t.range == r) return t.name;
    const std::string target = FormulaPrinter::quoteSheet(sheet.name()) + "!" + r.a1();
    // Hidden names too: the box names what is selected, though the menu does not offer them.
    for (const auto& [key, name] : session_.workbook().names) {
        if (isBuiltInName(name.name)) continue;
        // Works on a copy, so the workbook's name keeps its text. "=Data!$A$1:$B$2" becomes
        // "Data!A1:B2" and can equal the target; a formula that is more than this one reference
        // never does.
        std::string formula = name.formula;
        std::erase(formula, '$');
        if (formula.starts_with("=")) formula.erase(0, 1);
        if (formula == target) return name.name;
    }
    return s.active.a1();
}

std::vector<std::string> FormulaBarModel::names() const {
    std::vector<std::string> out;
    for (const auto& [key, name] : session_.workbook().names)
        if (isListedName(name)) out.push_back(name.name);
    std::stable_sort(out.begin(), out.end());
    return out;
}

std::vector<FormulaBarModel::TableEntry> FormulaBarModel::tables() const {
    std::vector<TableEntry> out;
    const auto& sheets = session_.workbook().sheets;
    for (std::size_t i = 0; i < sheets.size(); ++i)
        for (const auto& t : sheets[i]->meta().tables) out.push_back(TableEntry{static_cast<std::int64_t>(i), t});
    return out;
}

bool FormulaBarModel::goTo(const std::string& text) {
    if (session_.goTo(text)) return true;
    if (session_.isEditing.get() && session_.editError.get()) return false;  // the entry was refused, and says why
    session_.beep();
    session_.statusMessage.set(L("\xE2\x80\x9C%@\xE2\x80\x9D is not a cell, a range or a name.", {text}));
    return false;
}

void FormulaBarModel::goToTable(const TableEntry& entry) {
    session_.scrollTarget = CellRef{entry.table.range.r0, entry.table.range.c0};
    session_.select(entry.table.range, std::nullopt, entry.sheet);
    session_.invalidate(false);
}

void FormulaBarModel::toggleFunctionBrowser() {
    // With no pane set the browser counts as off, so the first press opens "functions".
    session_.inspectorPane.set(std::string(functionBrowserOn() ? "format" : "functions"));
}

}  // namespace DiduzUI
