// Moving a block of cells to another place on the same sheet, as a cut and paste does.

#include <stdexcept>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Edit/EditRules.hpp"
#include "DiduzCore/Engine/Edit/StructuralRewrite.hpp"

namespace DiduzCore {

void CalcEngine::move(std::int64_t sheet, const RangeRef& from, const CellRef& to) {
    Workbook& wb = *workbook_;
    if (sheet < 0 || sheet >= static_cast<std::int64_t>(wb.sheets.size()))
        throw std::out_of_range(fmt::format("There is no sheet at index {}.", sheet));
    const RangeRef source(from.r0, from.c0, from.r1, from.c1);
    if (!source.topLeft().isValid() || !source.bottomRight().isValid()) return;
    if (to.row < 0 || to.col < 0) return;
    const std::int64_t dRow = to.row - source.r0;
    const std::int64_t dCol = to.col - source.c0;
    if (dRow == 0 && dCol == 0) return;
    // Both coordinates lie on the grid, so these sums cannot overflow.
    if (source.r1 + dRow > Limits::maxRows - 1 || source.c1 + dCol > Limits::maxCols - 1) return;
    const RangeRef dest = source.offset(dRow, dCol);
    // A protected sheet refuses the move before anything changes.
    EditRules::checkMove(wb, sheet, source, to);

    StructuralRewrite::runGuarded(*this, "Move Cells", [&] {
        Sheet& target = *wb.sheets[static_cast<std::size_t>(sheet)];
        CellStore store = target.cells();

        std::vector<std::pair<CellRef, Cell>> moving;
        store.forEach(source, [&](std::int64_t r, std::int64_t c, const CellView& v) {
            moving.emplace_back(CellRef(r, c), Cell(v));
        });
        std::vector<CellRef> overwritten;
        store.forEach(dest, [&](std::int64_t r, std::int64_t c, const CellView&) {
            if (!source.contains(r, c)) overwritten.emplace_back(r, c);
        });
        // Both regions are emptied before anything is put back, so overlapping blocks move correctly in
        // every direction.
        for (const auto& [pos, cell] : moving) store.remove(pos.row, pos.col);
        for (const CellRef& pos : overwritten) store.remove(pos.row, pos.col);
        for (auto& [pos, cell] : moving) store.set(pos.row + dRow, pos.col + dCol, std::move(cell));

        std::vector<RangeRef> merges;
        merges.reserve(target.meta().merges.size());
        for (const RangeRef& m : target.meta().merges) {
            if (source.contains(m)) {
                merges.push_back(m.offset(dRow, dCol));
            } else if (!m.intersects(dest)) {
                merges.push_back(m);
            }
        }

        target.cells() = std::move(store);
        target.meta().merges = std::move(merges);
        rewriteFormulas(RefTransform::move(target.name(), source, dRow, dCol));
    });
}

}  // namespace DiduzCore
