/*
 * Turns a range of the live workbook into a standalone one-sheet workbook and later feeds that to
 * the data engine. `take` checks the request, clips it to the used cells, applies the limit and
 * only then copies, so a refused request costs no copying. `load` reads nothing but the copy, so
 * later edits to the source sheet do not reach it.
 */
#include "FeatureData/Pivot/RangeSnapshot.hpp"

#include <algorithm>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzData/Engine/DataError.hpp"
#include "DiduzData/Engine/SheetExchange.hpp"
#include "FeatureData/Core/SheetWriter.hpp"

namespace FeatureData {

using DiduzData::DataError;

RangeSnapshot RangeSnapshot::take(const DiduzCore::Workbook& workbook, std::int64_t sheetID, const DiduzCore::RangeRef& range,
                                  bool hasHeader, const std::vector<std::int64_t>& dateColumns, std::int64_t limit,
                                  const std::string& owner) {
    const std::string named = "\u201C" + owner + "\u201D";
    const auto index = workbook.sheetIndex(sheetID);
    if (!index) throw DataError::invalidArgument("The source worksheet of " + named + " no longer exists.");
    DiduzCore::RangeRef r = range;
    if (r.r0 < 0 || r.c0 < 0 || r.r1 < r.r0 || r.c1 < r.c0 || r.r1 >= worksheetRows || r.c1 >= worksheetColumns)
        throw DataError::invalidArgument("The source range of " + named + " is not a range of the worksheet.");
    // Measured before clipping, so a date column in the empty right part of the range is accepted
    // here: for A:Z, 25 passes and 26 throws.
    const std::int64_t width = r.c1 - r.c0 + 1;
    for (auto c : dateColumns)
        if (c < 0 || c >= width) throw DataError::invalidArgument("The date columns of " + named + " lie outside its range.");
    const auto& sheet = *workbook.sheets[static_cast<std::size_t>(*index)];
    if (const auto used = sheet.cells().usedRange(true)) {
        // The inner max keeps at least one row: with r0 = 20 and used cells ending at row 5, r1
        // becomes 20 rather than falling below r0.
        r.r1 = std::min(r.r1, std::max(used->r1, r.r0));
        r.c1 = std::min(r.c1, std::max(used->c1, r.c0));
    } else {
        r.r1 = r.r0;
        r.c1 = r.c0;
    }
    const std::int64_t rows = r.r1 - r.r0 + 1, cols = r.c1 - r.c0 + 1;
    if (rows * cols > limit) throw DataError::exceedsImportLimit(rows, cols, limit);
    auto copy = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Source"});
    copy->date1904 = workbook.date1904;
    auto& cells = copy->sheets.front()->cells();
    // Cells are shifted so that the range's top left corner lands on (0, 0): from C5, the cell D7
    // goes to row 2, column 1.
    sheet.cells().forEach(r, [&](std::int64_t row, std::int64_t col, const auto& v) {
        if (v.hasContent()) cells.set(row - r.r0, col - r.c0, DiduzCore::Cell(v.computed()));
    });
    RangeSnapshot s;
    s.calc = std::make_shared<DiduzCore::CalcEngine>(copy, DiduzCore::FunctionRegistry::standard(), true);
    s.range = DiduzCore::RangeRef(0, 0, rows - 1, cols - 1);
    s.hasHeader = hasHeader;
    // Date columns that clipping cut off are dropped, as the copied range no longer has them.
    for (auto c : dateColumns)
        if (c < cols) s.dateColumns.insert(c);
    return s;
}

void RangeSnapshot::load(DiduzData::DataEngine& engine, const std::string& name) const {
    DiduzData::SheetExchange::importRange(engine, *calc, 0, range, name, hasHeader, dateColumns, true);
}

}  // namespace FeatureData
