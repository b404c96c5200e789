#pragma once

// From the text of a range field to an area of the workbook and from an area to a DataFrame; cell lists;
// the header guess. Every read of cells happens under the engine's value lock, so a background
// recalculation that publishes values meanwhile is never raced. Nothing here throws or words a message:
// failures are none (the caller words them), except that `read` tells an oversized area apart.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AnalysisKit/Model/DataFrame.hpp"
#include "DiduzCore/Model/Address.hpp"

namespace DiduzCore {
class CalcEngine;
class Sheet;
class Workbook;
}  // namespace DiduzCore

namespace AnalysisKit::RangeReader {

// Resolves the (trimmed) text as a formula expression on sheet `sheet`: anything that evaluates to a
// reference on a sheet that exists. Takes the engine's value lock.
std::optional<DiduzCore::AreaRef> resolve(std::string_view text, DiduzCore::CalcEngine& engine, std::int64_t sheet);
// The A1 text, qualified with the quoted sheet name unless the area is on `currentSheet`.
std::string text(const DiduzCore::AreaRef& area, const DiduzCore::Workbook& workbook, std::int64_t currentSheet);
// `raw` as read on `sheet`, written so that it reads the same on `active`: the text (with `list`, each piece
// of a list separated by commas or semicolons) that would name other cells there gets its sheet's name,
// blanks around it kept. None when nothing changes. Takes the value lock.
std::optional<std::string> onSheet(std::string_view raw, DiduzCore::CalcEngine& engine, std::int64_t sheet,
                                   std::int64_t active, bool list);
// `raw` as chosen on `sheet`, each plain range or cell in it (with `list`, each piece of a list separated by
// commas or semicolons) that names no sheet given the name of `sheet`, blanks around it kept, so that the
// text reads the same whichever sheet is shown later. Names and formulas stay as written. None when nothing
// changes. Takes the value lock.
std::optional<std::string> qualified(std::string_view raw, DiduzCore::CalcEngine& engine, std::int64_t sheet,
                                     bool list);
// Whole rows or columns, and ranges past the stored cells, are cut to the cells holding content; none when
// nothing remains. The caller holds the value lock (or owns the sheet).
std::optional<DiduzCore::RangeRef> clip(const DiduzCore::RangeRef& range, const DiduzCore::Sheet& sheet);
// Whether the first row of the area holds names: every first-row cell (of at most 201 columns) is text
// and some second-row cell is neither text nor blank. Takes the value lock.
bool guessHeader(DiduzCore::CalcEngine& engine, const DiduzCore::AreaRef& area);

enum class ReadFailure { invalid, tooLarge };
// Reads the clipped area into columns, under the value lock: the header row (when `hasHeader`) and at
// most `maxRows` data rows after it (none: no limit); the frame's `cutRows` counts the data rows left out
// below them. Refuses an area of more than Caps::frameCells cells (rows × clipped columns, in 64 bits)
// before any list is allocated.
std::expected<DataFrame, ReadFailure> read(DiduzCore::CalcEngine& engine, const DiduzCore::AreaRef& area,
                                           bool hasHeader, std::int64_t maxRows);
// How a cell list treats the parts of its areas that hold nothing. `usedCells` (for lists that are read)
// clips as `clip` does, so a range past the data shrinks to it; `wholeLinesOnly` (for lists that are
// written, such as a scenario's changing cells) keeps every cell named and reduces only whole rows and
// columns to the used cells.
enum class CellListClip { usedCells, wholeLinesOnly };

// The cells named by a comma- or semicolon-separated list, row by row within each area; none when a
// piece does not resolve, the list is empty or it would exceed `limit`. Takes the value lock.
std::optional<std::vector<CellAddress>> cells(std::string_view text, DiduzCore::CalcEngine& engine,
                                              std::int64_t sheet, std::int64_t limit,
                                              CellListClip clipping = CellListClip::usedCells);

}  // namespace AnalysisKit::RangeReader
