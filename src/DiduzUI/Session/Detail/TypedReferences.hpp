#pragma once

// The references of a formula being typed while other callers reshape the workbook: rewritten one at a
// time, as the same references in stored formulas are, and the sheets that the edits of an undo step
// deleted or renamed, which no structural observer is told of. Used by the session's editing and change
// handling only.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DiduzCore/Engine/Edit/Undo.hpp"
#include "DiduzCore/Model/AST.hpp"
#include "DiduzCore/Model/Workbook.hpp"

namespace DiduzUI::Detail {

// Every reference of `text` rewritten by `rewrite`; the rest of the text stays as typed (spacing, letter
// case, a formula not finished yet that would not parse as a whole).
std::string movedReferences(const std::string& text, const std::function<DiduzCore::Expr(const DiduzCore::Expr&)>& rewrite,
                            const DiduzCore::FormulaSyntax& syntax);
// The text after the sheet of that name was deleted: its references there become #REF!.
std::string withoutSheet(const std::string& text, std::string_view sheet, const DiduzCore::FormulaSyntax& syntax);

// What one edit that reshaped the workbook did to its sheets, from one side to the other: the sheets it
// took away (by the names they had) and the sheets it renamed (old name, new name).
struct SheetChanges {
    std::vector<std::string> deleted;
    std::vector<std::pair<std::string, std::string>> renamed;
};
SheetChanges sheetChanges(const DiduzCore::WorkbookSnapshot& from, const DiduzCore::WorkbookSnapshot& to);

// The reshaping edits of a step, each with its two sides, in the order in which they were made.
std::vector<const DiduzCore::UndoOp::Snapshot*> reshapingEdits(const DiduzCore::UndoGroup& step);

// The sheets that the edits of `step` deleted, by the names they had, edit by edit; none unless the step
// left the workbook's sheets as they are now (it is the change just made).
std::vector<std::string> sheetsDeletedBy(const DiduzCore::UndoGroup& step, const DiduzCore::Workbook& workbook);

}  // namespace DiduzUI::Detail
