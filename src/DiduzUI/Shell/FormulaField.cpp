/*
 * Turns session state into what the field shows and the field's events into session edits, keeping
 * no text of its own. Focus and typing both ask for an edit when none is open; once one is,
 * shownText follows the edit text instead of the cell.
 */
#include "DiduzUI/Shell/FormulaField.hpp"

#include <algorithm>
#include <cmath>

#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Session/ReferenceScanner.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzUI {

// The negated test makes a NaN size ask for a new font too. At scale 1 the target is 12.5, so
// 12.505 is kept and 12.52 is not.
bool FormulaFieldModel::needsNewFont(double currentSize, double scale) {
    return !(std::abs(currentSize - fontSize(scale)) <= 0.01);
}

std::string FormulaFieldModel::shownText() const {
    if (session_.isEditing.get()) return session_.editText.get();
    const auto sheets = static_cast<std::int64_t>(session_.workbook().sheets.size());
    // Without sheets the upper clamp bound would be -1, below the lower one, which std::clamp does
    // not allow.
    if (sheets == 0) return {};
    const std::int64_t sheet = std::clamp<std::int64_t>(session_.sheetIndex(), 0, sheets - 1);
    const auto cell = session_.selection().active;
    return session_.editableText(sheet, cell);
}

void FormulaFieldModel::focused() {
    if (session_.isEditing.get()) {
        session_.editInFormulaBar.set(true);
        return;
    }
    session_.beginEdit(std::nullopt, false, true);
}

bool FormulaFieldModel::textChanged(const std::string& text) {
    if (!session_.isEditing.get()) session_.beginEdit(std::nullopt, false, true);
    // A refused begin leaves the session idle: the next update shows the cell's own text again.
    if (!session_.isEditing.get() || text == session_.editText.get()) return false;
    // Reached only when the text differs, so a field that reports back the edit text it was just
    // given causes no edit.
    session_.userEdited(text);
    return true;
}

std::vector<FormulaFieldModel::ColorRun> FormulaFieldModel::colorRuns(const std::string& text) {
    std::vector<ColorRun> out;
    if (!text.starts_with("=")) return out;
    const auto length = static_cast<std::int64_t>(Platform::utf16Length(text));
    const std::size_t colours = ZELK::referenceColors().size();
    for (const auto& item : ReferenceScanner::scan(text)) {
        // In a text of 6 units, a run at 4 of length 2 ends exactly at the end and is kept; at 5
        // it is skipped.
        if (item.location < 0 || item.length < 0 || item.location + item.length > length) continue;
        out.push_back(ColorRun{item.location, item.length, static_cast<std::size_t>(item.colorIndex) % colours});
    }
    return out;
}

}  // namespace DiduzUI
