/*
 * Applies the input and output cell styles and finds input cells again by their colours alone. No
 * separate mark is stored, so a cell coloured by hand in the same two colours counts as an input
 * too. markSelection() wraps mark() in a session edit, while assumptionCells() only reads the
 * workbook and collects matches, then sorts, cuts and labels them.
 */
#include "FinanceStudio/Support/ModelStyle.hpp"

#include <algorithm>
#include <unordered_map>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FinanceStudio/Support/Support.hpp"

namespace FinanceStudio::ModelStyle {

void applyInput(DiduzCore::CellStyle& s) {
    s.textColor = inputText;
    s.fill = inputFill;
}

void applyOutput(DiduzCore::CellStyle& s) { s.bold = true; }

bool isInput(const DiduzCore::CellStyle& s) {
    return s.textColor && s.fill && s.textColor->rgba == inputText.rgba && s.fill->rgba == inputFill.rgba;
}

void mark(DiduzCore::CalcEngine& engine, std::int64_t sheet, const std::vector<DiduzCore::RangeRef>& ranges, bool asInput) {
    // Each range gets its own style call, and the chosen function changes only its own attributes,
    // leaving the rest of the cell's style as it was.
    for (const auto& r : ranges) engine.setStyle(sheet, r, asInput ? applyInput : applyOutput);
}

void markSelection(DiduzUI::WorkbookSession& session, bool asInput) {
    const auto selection = session.selection();
    const std::int64_t sheet = session.sheetIndex();
    session.perform(asInput ? T("Mark as Input") : T("Mark as Output"), DiduzUI::MutationOrigin::interface,
                    [&](DiduzCore::CalcEngine& engine) { mark(engine, sheet, selection.ranges, asInput); });
    session.statusMessage.set(asInput ? T("Selection marked as input (blue text, light fill)") : T("Selection marked as output (bold)"));
}

namespace {

bool blankText(const std::string& s) {
    return s.find_first_not_of(" \t") == std::string::npos;
}

std::string labelOf(const DiduzCore::Sheet& sheet, std::int64_t row, std::int64_t col) {
    // The scan runs from the nearest column outwards and stops at column 0: for column 3 it tries
    // 2, 1, 0, and for column 20 it tries 19 down to 8. Numbers and blank text are passed over.
    for (std::int64_t c = col - 1; c >= std::max<std::int64_t>(0, col - 12); --c) {
        const DiduzCore::Value v = sheet.value(row, c);
        if (v.isText() && !blankText(std::string(v.textView()))) return std::string(v.textView());
    }
    return {};
}

}  // namespace

std::vector<AssumptionCell> assumptionCells(const DiduzCore::Workbook& workbook, std::int64_t sheetIndex, std::int64_t limit) {
    if (sheetIndex < 0 || sheetIndex >= static_cast<std::int64_t>(workbook.sheets.size()) || limit <= 0) return {};
    const auto& sheet = *workbook.sheets[static_cast<std::size_t>(sheetIndex)];
    std::unordered_map<std::int32_t, bool> inputStyle;
    std::vector<DiduzCore::CellRef> found;
    sheet.data.cells.forEachAll([&](std::int64_t r, std::int64_t c, const DiduzCore::CellView& v) {
        // Cells that carry only a style are skipped, but a formula is kept even while its value is
        // blank.
        if (!v.formula && v.value.isBlank()) return;
        // A cell view with style 0 gets its id from the sheet's own lookup instead.
        const std::int32_t id = v.style != 0 ? v.style : sheet.styleID(r, c);
        auto it = inputStyle.find(id);
        // The verdict is cached by style id, so a sheet with many cells and few styles compares
        // colours once per style.
        if (it == inputStyle.end()) it = inputStyle.emplace(id, isInput(workbook.styles[id])).first;
        if (it->second) found.push_back({r, c});
    });
    // Sorting comes before the cut, so the limit keeps the topmost cells, left to right within a
    // row, and labels are searched only for those kept.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
    if (static_cast<std::int64_t>(found.size()) > limit) found.resize(static_cast<std::size_t>(limit));
    std::vector<AssumptionCell> out;
    out.reserve(found.size());
    for (const auto& ref : found) {
        AssumptionCell a;
        a.cell = ref;
        a.label = labelOf(sheet, ref.row, ref.col);
        a.value = sheet.value(ref.row, ref.col);
        a.numberFormat = workbook.styles[sheet.styleID(ref.row, ref.col)].numberFormat;
        const auto cell = sheet.cell(ref.row, ref.col);
        a.isFormula = cell && cell->formula;
        out.push_back(std::move(a));
    }
    return out;
}

}  // namespace FinanceStudio::ModelStyle
