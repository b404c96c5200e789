#include "DiduzUI/Grid/InCellEditor.hpp"

#include <algorithm>
#include <cmath>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Session/Workspace.hpp"

namespace DiduzUI {

std::int64_t InCellEditor::keptCaret(std::u16string_view before, std::int64_t caret, std::u16string_view after) {
    const auto oldLength = static_cast<std::int64_t>(before.size()), newLength = static_cast<std::int64_t>(after.size());
    caret = std::clamp<std::int64_t>(caret, 0, oldLength);
    std::int64_t head = 0;
    while (head < oldLength && head < newLength && before[static_cast<std::size_t>(head)] == after[static_cast<std::size_t>(head)]) ++head;
    std::int64_t tail = 0;
    while (tail < oldLength - head && tail < newLength - head &&
           before[static_cast<std::size_t>(oldLength - 1 - tail)] == after[static_cast<std::size_t>(newLength - 1 - tail)])
        ++tail;
    // Text put in where the caret stands (a completion accepted): after it, as typing it would leave it.
    if (head > 0 && caret == head && head + tail == oldLength) return newLength - tail;
    if (caret <= head) return caret;
    if (caret >= oldLength - tail) return caret + newLength - oldLength;
    return newLength - tail;
}

using namespace DiduzCore;

bool InCellEditor::showsEdit() const {
    const WorkbookSession& s = model_.session();
    return s.isEditing.get() && (s.editSheet.get() == s.sheetIndex() || s.editText.get().starts_with("="));
}

double InCellEditor::fontSize() const {
    const WorkbookSession& s = model_.session();
    const auto& sheets = s.workbook().sheets;
    const std::int64_t index = s.editSheet.get();
    double size = s.workbook().defaultFontSize;
    if (index >= 0 && index < static_cast<std::int64_t>(sheets.size())) {
        const CellRef c = s.editCell.get();
        size = s.workbook().styles[sheets[static_cast<std::size_t>(index)]->styleID(c.row, c.col)].fontSize.value_or(size);
    }
    if (!std::isfinite(size) || size <= 0) size = 12;
    return std::min(size, 409.0) * model_.zoom();
}

std::optional<std::string> InCellEditor::fontName() const {
    const WorkbookSession& s = model_.session();
    const auto& sheets = s.workbook().sheets;
    const std::int64_t index = s.editSheet.get();
    if (index < 0 || index >= static_cast<std::int64_t>(sheets.size())) return std::nullopt;
    const CellRef c = s.editCell.get();
    auto name = s.workbook().styles[sheets[static_cast<std::size_t>(index)]->styleID(c.row, c.col)].fontName;
    if (name && name->empty()) return std::nullopt;
    return name;
}

std::optional<Rect> InCellEditor::frame(double textWidth, double size) const {
    const WorkbookSession& s = model_.session();
    if (!s.isEditing.get()) return std::nullopt;
    if (s.editSheet.get() != s.sheetIndex()) return Rect{-2000, -2000, 10, 10};
    const CellRef c = s.editCell.get();
    const RangeRef r = s.sheet().merge(c.row, c.col).value_or(RangeRef(c));
    const double x0 = model_.xFor(r.c0), x1 = model_.xFor(std::min(r.c1 + 1, AxisLayout::colCount));
    const double y0 = model_.yFor(r.r0), y1 = model_.yFor(std::min(r.r1 + 1, AxisLayout::rowCount));
    const double cw = x1 - x0, ch = y1 - y0;
    const double tw = std::isfinite(textWidth) ? std::max(textWidth, 0.0) : 0.0;
    const double width = std::min(std::max(cw, tw + 18), std::max(cw, model_.width() - x0 - 4));
    const double height = std::max(ch, (std::isfinite(size) && size > 0 ? size : 12) + 8);
    return Rect{x0 - 1, y0 - 1, width + 2, height + 2};
}

InCellEditor::Outcome InCellEditor::command(EditorCommand command, Modifiers m) {
    WorkbookSession& s = model_.session();
    switch (command) {
    case EditorCommand::insertNewline:
        if (m.option) return Outcome{true, true, false};
        // Ctrl+Return enters the text in every selected cell (the window's key table offers it so); the
        // original platform's Control key, Meta here, does the same.
        return Outcome{true, false,
                       s.commitEdit(m.shift ? MoveDirection::up : MoveDirection::down, m.command || m.control)};
    case EditorCommand::insertTab: return Outcome{true, false, s.commitEdit(MoveDirection::right, false)};
    case EditorCommand::insertBacktab: return Outcome{true, false, s.commitEdit(MoveDirection::left, false)};
    case EditorCommand::cancel: s.cancelEdit(); return Outcome{true, false, true};
    case EditorCommand::moveUp:
    case EditorCommand::moveDown:
    case EditorCommand::moveLeft:
    case EditorCommand::moveRight: {
        if (!s.editIsQuick.get() || s.editInFormulaBar.get()) return Outcome{};
        const MoveDirection d = command == EditorCommand::moveUp     ? MoveDirection::up
                                : command == EditorCommand::moveDown ? MoveDirection::down
                                : command == EditorCommand::moveLeft ? MoveDirection::left
                                                                     : MoveDirection::right;
        if (!s.commitEdit(std::nullopt, false)) return Outcome{true, false, false};
        s.move(d, false);
        return Outcome{true, false, true};
    }
    case EditorCommand::other: break;
    }
    return Outcome{};
}

std::optional<std::vector<DropdownItem>> InCellEditor::dropdownItems() const {
    WorkbookSession& s = model_.session();
    auto& validator = s.workspace().validator;
    if (!validator) return std::nullopt;
    const CellRef active = s.selection().active;
    // Only the first rule that covers the cell applies to it; a later list rule over the same cell offers nothing.
    const DataValidation* rule = DataValidation::applying(s.sheet().meta().validations, active.row, active.col);
    if (!rule || rule->kind != DataValidation::Kind::list || !rule->showDropdown) return std::nullopt;
    return validator->dropdownItems(s.workbook(), s.engine(), s.sheetIndex(), active);
}

Rect InCellEditor::dropdownRect() const {
    const WorkbookSession& s = model_.session();
    const CellRef a = s.selection().active;
    const RangeRef r = s.sheet().merge(a.row, a.col).value_or(RangeRef(a));
    const double x1 = model_.xFor(std::min(r.c1 + 1, AxisLayout::colCount));
    const double y0 = model_.yFor(r.r0), y1 = model_.yFor(std::min(r.r1 + 1, AxisLayout::rowCount));
    return Rect{x1 + 2, (y0 + y1) / 2 - 9, 18, 18};
}

}  // namespace DiduzUI
