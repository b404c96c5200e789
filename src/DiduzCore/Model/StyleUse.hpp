#pragma once

// Which entries of a workbook's style table the workbook still uses. The table only grows while a
// workbook is edited: a replaced format, an undone one or a style left by a rolled-back edit stays in it,
// so that undo and redo find their ids again. A file written from the workbook needs only the styles
// that its cells, rows and columns use.

#include <memory>

namespace DiduzCore {

class Workbook;

// A view of the workbook for writing whose style table holds only the styles that some cell, row or
// column uses, in their table order, with every reference renumbered to match; null when every style
// is used, so the workbook itself can be written. The view shares the workbook's cell storage (copy on
// write) and formula records: it is read, never edited, and lives no longer than the write.
std::shared_ptr<const Workbook> withUsedStylesOnly(const Workbook& workbook);

}  // namespace DiduzCore
