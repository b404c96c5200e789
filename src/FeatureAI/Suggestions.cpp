/*
 * Turns what the user has in view into a short list of ready-made prompts. The work is split in
 * two: one step reads the window and its cells into plain facts, and the other builds the
 * suggestions from those facts and the audit counts alone, without touching the session. The order
 * in which suggestions are added is also their priority, because the list is cut from its end.
 */
#include "FeatureAI/Suggestions.hpp"

#include <algorithm>

#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureAI/Localization.hpp"

namespace FeatureAI::Suggestions {

Facts gather(const DiduzAIHost::AppWorkspaceSnapshot& snapshot, DiduzUI::WorkbookSession& session) {
    Facts f;
    f.sheet = snapshot.activeSheet;
    f.activeCell = snapshot.activeCell;
    f.selection = snapshot.selection;
    // A snapshot that counts no selected cells is taken as one cell, which keeps the selection
    // suggestions (two cells or more) away.
    f.selectionCells = std::max<std::int64_t>(1, snapshot.selectionCellCount);
    f.activeIsFormula = snapshot.activeCellIsFormula;
    const auto selection = session.selection();
    const auto range = selection.primary();
    // Inside the engine's read section: a background pass publishing values waits for the scan.
    session.read([&] {
        const auto& sheet = session.sheet();
        std::int64_t examined = 0;
        const std::int64_t lastRow = std::min(range.r1, range.r0 + scanRows - 1);
        const std::int64_t lastCol = std::min(range.c1, range.c0 + scanColumns - 1);
        // The budget is tested before each cell, so a selection 50 columns wide stops after 80
        // full rows and one cell of the next. The row limit is what ends the scan of a narrow
        // selection.
        for (std::int64_t r = range.r0; r <= lastRow && examined <= scanCells; ++r)
            for (std::int64_t c = range.c0; c <= lastCol && examined <= scanCells; ++c) {
                ++examined;
                if (sheet.value(r, c).isNumber()) ++f.numericCellsInSelection;
            }
        // Read on its own, since the active cell may lie beyond the part of the selection that was
        // scanned.
        f.activeIsError = sheet.value(selection.active.row, selection.active.col).isError();
        f.sheetIsEmpty = !sheet.cells().usedRange(true).has_value();
    });
    return f;
}

std::vector<Suggestion> make(const Facts& f, const std::optional<AuditSummary>& audit) {
    const std::string cell = f.sheet + "!" + f.activeCell;
    const std::string range = f.sheet + "!" + f.selection;
    std::vector<Suggestion> out;
    const auto add = [&](const char* id, std::string title, const char* symbol, std::string prompt, bool immediately = true) {
        out.push_back(Suggestion{id, std::move(title), symbol, std::move(prompt), immediately});
    };
    if (f.activeIsError)
        add("fix-error", T("Fix this error"), "exclamationmark.triangle",
            T("The cell %@ shows an error. Find the cause and propose a fix.", {cell}));
    if (f.activeIsFormula)
        add("explain-formula", T("Explain this formula"), "text.magnifyingglass",
            T("Explain what the formula in %@ does, step by step. Do not change the workbook.", {cell}));
    if (f.selectionCells >= 2)
        add("describe-selection", T("Describe the selection"), "tablecells",
            T("Describe the data in %@: what it contains, its types and anything unusual. Do not change the workbook.", {range}));
    if (f.selectionCells >= 2 && f.numericCellsInSelection >= 2)
        add("add-totals", T("Add totals"), "sum",
            T("Add totals for the numeric columns of %@, using formulas, in the first empty row below.", {range}));
    if (audit && audit->errors + audit->warnings > 0)
        add("review-audit", T("Review %d audit findings", {static_cast<long long>(audit->errors + audit->warnings)}), "checklist",
            T("Run the workbook audit and explain the most important findings and how to fix them. Do not change the workbook."));
    // The prompt ends open, after "with the columns", so it is not sent at once: the user
    // completes it.
    if (f.sheetIsEmpty)
        add("build-table", T("Build a table…"), "plus.rectangle.on.rectangle", T("Create a table on %@ with the columns ", {f.sheet}), false);
    if (!f.sheetIsEmpty && out.size() <= 3)
        add("summarize-sheet", T("Summarize this sheet"), "doc.text",
            T("Summarize what the sheet %@ contains and how it is organised. Do not change the workbook.", {f.sheet}));
    // On a formula cell with an error, inside a numeric selection, the first four are all taken
    // and the audit suggestion, being fifth, drops out.
    if (out.size() > 4) out.resize(4);
    return out;
}

}  // namespace FeatureAI::Suggestions
