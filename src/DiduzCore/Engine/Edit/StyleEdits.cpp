// Style edits, clearing, layout edits and merges.

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Edit/EditRules.hpp"

namespace DiduzCore {

namespace {

// Callers check positions first; a bad one is refused before anything changes.
void checkTarget(const Workbook& wb, std::int64_t sheet, const RangeRef* range) {
    // The sheet count is cast to signed, so a negative index is compared as a negative number and
    // not as a huge unsigned one.
    if (sheet < 0 || sheet >= static_cast<std::int64_t>(wb.sheets.size()))
        throw std::out_of_range("No sheet at index " + std::to_string(sheet));
    // A null range skips the grid test, for callers that name only a sheet. The ends are
    // inclusive, so r1 equal to Limits::maxRows is already outside. The order of the corners is
    // not tested.
    if (range &&
        (range->r0 < 0 || range->c0 < 0 || range->r1 >= Limits::maxRows || range->c1 >= Limits::maxCols))
        throw std::out_of_range("The range lies outside the grid");
}

}  // namespace

// Maps an old style id to the id of its mutated style, running the mutation once per distinct id
// however many cells share it. The cache is valid for one mutation only, so each edit needs a
// fresh one.
std::int32_t CalcEngine::mapStyle(std::unordered_map<std::int32_t, std::int32_t>& cache, std::int32_t id,
                                  const std::function<void(CellStyle&)>& mutation) {
    if (auto it = cache.find(id); it != cache.end()) return it->second;
    // The mutation gets a copy, because other cells may still refer to the style stored under this
    // id.
    CellStyle style = workbook_->styles[id];
    mutation(style);
    std::int32_t mapped;
    {
        // Readers on other threads look styles up under the value lock.
        std::lock_guard guard(lock_);
        mapped = workbook_->styles.intern(style);
    }
    cache.emplace(id, mapped);
    return mapped;
}

// Expects a checked sheet and range and an open transaction, as setStyle provides. A bounded range
// is walked position by position, empty ones included; whole rows or columns touch the stored
// cells and leave the rest to the layout's row and column styles.
void CalcEngine::styleRange(std::int64_t sheet, const RangeRef& range,
                            const std::function<void(CellStyle&)>& mutation) {
    Sheet& sh = *workbook_->sheets[static_cast<std::size_t>(sheet)];
    std::unordered_map<std::int32_t, std::int32_t> cache;

    // Records and stores one position with its new style id.
    auto restyle = [&](std::int64_t r, std::int64_t c, const std::optional<Cell>& stored,
                       std::int32_t newID) {
        // A spill cell of a computed array stands as its style alone; a cell of a stored array and a kept
        // area's anchor as they are (undo and redo give them back whole, CalcEngine::undoState).
        if (history_.recordingGroup()) {
            const std::optional<Cell> before = stored ? undoState(sheet, r, c, *stored) : std::nullopt;
            std::optional<Cell> after;
            // Here the live cell is spilled but its recorded state is not, so the after state is a
            // blank cell with the new style, or no cell when that style is 0.
            if (stored && stored->isSpill && !(before && before->isSpill)) {
                if (newID != 0) after = Cell(Value(), nullptr, newID);
            } else {
                // Starting from the recorded before state makes the two sides of the record differ
                // in style and not in value.
                Cell a = before ? *before : Cell();
                if (a.formula && anchorsKeptArea(*a.formula, r, c))
                    a.formula = undoState(sheet, r, c, a)->formula;
                a.style = newID;
                if (!a.isEmpty()) after = std::move(a);
            }
            record(sh.id(), r, c, before, after);
        }
        std::lock_guard guard(lock_);
        // Unlike the record, the live cell keeps its value, formula and spill mark. It goes
        // straight into the store, not through writeCell, since only the style id changes.
        Cell updated = stored ? *stored : Cell();
        updated.style = newID;
        // A cell without content in style 0 says nothing more than an absent one, so it is not
        // kept.
        if (!updated.hasContent() && newID == 0) {
            sh.cells().remove(r, c);
        } else {
            sh.cells().set(r, c, std::move(updated));
        }
    };

    const bool wholeCols = range.isWholeColumns();
    const bool wholeRows = range.isWholeRows();
    if (!wholeCols && !wholeRows) {
        for (std::int64_t r = range.r0; r <= range.r1; ++r) {
            for (std::int64_t c = range.c0; c <= range.c1; ++c) {
                const std::optional<Cell> stored = sh.cells().cell(r, c);
                const std::int32_t own = stored ? stored->style : 0;
                const std::int32_t newID = mapStyle(cache, sh.styleID(r, c), mutation);
                // The new id comes from sh.styleID but is compared with the cell's own id, 0 when
                // none is stored. If styleID gives 5, nothing is stored and the mutation changes
                // nothing, 5 differs from 0 and the position gets a cell of its own.
                if (newID == own) continue;
                restyle(r, c, stored, newID);
            }
        }
        return;
    }

    // Collected before any write, because restyle changes the store that forEach walks.
    std::vector<std::pair<CellRef, Cell>> stored;
    sh.cells().forEach(range, [&](std::int64_t r, std::int64_t c, const CellView& v) {
        stored.emplace_back(CellRef(r, c), Cell(v));
    });
    for (const auto& [pos, c] : stored) {
        const std::int32_t newID = mapStyle(cache, sh.styleID(pos.row, pos.col), mutation);
        restyle(pos.row, pos.col, c, newID);
    }

    // The layout follows the cells, so the styleID calls above still see the old row and column
    // styles. mapStyle may take lock_ while editMeta holds it, so the lock must let its holder
    // lock it again.
    editMeta(sheet, [&](SheetMeta& meta) {
        auto mappedEntry = [&](const std::map<std::int64_t, std::int32_t>& m, std::int64_t index) {
            auto it = m.find(index);
            return mapStyle(cache, it == m.end() ? 0 : it->second, mutation);
        };
        // A range of both whole rows and whole columns takes the other branch, which needs one
        // entry per column instead of one per row.
        if (wholeRows && !wholeCols) {
            for (std::int64_t r = range.r0; r <= range.r1; ++r)
                meta.rowStyles[r] = mappedEntry(meta.rowStyles, r);
        } else {
            for (std::int64_t c = range.c0; c <= range.c1; ++c)
                meta.colStyles[c] = mappedEntry(meta.colStyles, c);
            for (auto& [row, id] : meta.rowStyles) id = mapStyle(cache, id, mutation);
        }
    });
}

void CalcEngine::setStyle(std::int64_t sheet, const RangeRef& range,
                          const std::function<void(CellStyle&)>& mutation) {
    // Both checks come before the transaction, so a refused position opens no step.
    checkTarget(*workbook_, sheet, &range);
    EditRules::checkStyleEdit(*workbook_, sheet, range);
    transaction("Format Cells", [&] { styleRange(sheet, range, mutation); });
}

void CalcEngine::setStyle(std::int64_t sheet, std::int64_t row, std::int64_t col, const CellStyle& style) {
    setStyle(sheet, RangeRef(row, col, row, col), [&](CellStyle& s) { s = style; });
}

// Changes the layout under the value lock, then compares it with a copy taken before to decide
// which dependents to refresh. applyGroup makes the same comparisons for undo and redo, so a new
// field that affects cells must be handled in both places.
void CalcEngine::editMeta(std::int64_t sheet, const std::function<void(SheetMeta&)>& mutation) {
    checkTarget(*workbook_, sheet, nullptr);
    transaction("Change Sheet", [&] {
        Sheet& sh = *workbook_->sheets[static_cast<std::size_t>(sheet)];
        SheetMeta before = sh.meta();
        {
            std::lock_guard guard(lock_);
            mutation(sh.meta());
        }
        const SheetMeta& after = sh.meta();
        if (before.hiddenRows != after.hiddenRows || before.filteredRows != after.filteredRows)
            markVisibilityDependents();
        if (before.tables != after.tables) refreshTableDependents();
        if (before.merges != after.merges || before.tables != after.tables) retrySpills(sheet);
        // There is no group while applyGroup has recording suspended. The old layout is moved into
        // the record, so this must stay after the comparisons.
        if (UndoGroup* group = history_.recordingGroup())
            group->ops.emplace_back(UndoOp::Meta{sh.id(), std::move(before), after});
    });
}

void CalcEngine::clear(std::int64_t sheet, const RangeRef& range, ClearMode mode) {
    checkTarget(*workbook_, sheet, &range);
    EditRules::checkClear(*workbook_, sheet, range, mode);
    transaction("Clear", [&] {
        Sheet& sh = *workbook_->sheets[static_cast<std::size_t>(sheet)];
        std::vector<std::pair<CellRef, Cell>> stored;
        sh.cells().forEach(range, [&](std::int64_t r, std::int64_t c, const CellView& v) {
            stored.emplace_back(CellRef(r, c), Cell(v));
        });
        for (auto& [pos, c] : stored) {
            switch (mode) {
                case ClearMode::contents:
                    // Spilled cells are passed over, as are cells that hold only a style.
                    if (c.isSpill || !c.hasContent()) break;
                    // A value in style 3 leaves a blank cell in style 3; in style 0 it leaves no
                    // cell.
                    if (c.style != 0) {
                        writeCell(sheet, pos.row, pos.col, Cell(Value(), nullptr, c.style, false));
                    } else {
                        writeCell(sheet, pos.row, pos.col, std::nullopt);
                    }
                    break;
                case ClearMode::formats:
                    if (c.style == 0) break;
                    c.style = 0;
                    writeCell(sheet, pos.row, pos.col, std::move(c));
                    break;
                case ClearMode::all:
                    writeCell(sheet, pos.row, pos.col, std::nullopt);
                    break;
            }
        }
        if (mode == ClearMode::contents) return;
        // The sheet's own settings change (and are recorded) only when the range holds some of them, so
        // clearing a range that has nothing to clear records no step.
        const std::int64_t lastCol = std::min(range.c1, range.c0 + Limits::maxCols - 1);
        const SheetMeta& now = sh.meta();
        // The bounds differ exactly when a key lies in the range. With keys 2 and 7, columns 3 to
        // 5 give 7 for both, so nothing is there; columns 3 to 7 give 7 and the end. A column
        // style covers its whole column, so it is cleared only with whole columns.
        const bool colStyles = range.isWholeColumns() &&
                               now.colStyles.lower_bound(range.c0) != now.colStyles.upper_bound(lastCol);
        const bool rowStyles =
            range.isWholeRows() && now.rowStyles.lower_bound(range.r0) != now.rowStyles.upper_bound(range.r1);
        const auto inRange = [&](const auto& e) { return range.contains(e.first); };
        const bool notes = mode == ClearMode::all && (std::ranges::any_of(now.comments, inRange) ||
                                                      std::ranges::any_of(now.hyperlinks, inRange));
        if (!colStyles && !rowStyles && !notes) return;
        editMeta(sheet, [&](SheetMeta& meta) {
            if (colStyles)
                meta.colStyles.erase(meta.colStyles.lower_bound(range.c0),
                                     meta.colStyles.upper_bound(lastCol));
            if (rowStyles)
                meta.rowStyles.erase(meta.rowStyles.lower_bound(range.r0),
                                     meta.rowStyles.upper_bound(range.r1));
            if (notes) {
                std::erase_if(meta.comments, inRange);
                std::erase_if(meta.hyperlinks, inRange);
            }
        });
    });
}

void CalcEngine::merge(std::int64_t sheet, const RangeRef& range) {
    checkTarget(*workbook_, sheet, &range);
    if (range.isSingleCell()) return;
    transaction("Merge Cells", [&] {
        Sheet& sh = *workbook_->sheets[static_cast<std::size_t>(sheet)];
        std::vector<std::pair<CellRef, std::int32_t>> withContent;
        sh.cells().forEach(range, [&](std::int64_t r, std::int64_t c, const CellView& v) {
            // The top left cell keeps its content; the others lose theirs but keep their style.
            if (r == range.r0 && c == range.c0) return;
            if (v.hasContent()) withContent.emplace_back(CellRef(r, c), v.style);
        });
        for (const auto& [pos, style] : withContent) {
            if (style != 0) {
                writeCell(sheet, pos.row, pos.col, Cell(Value(), nullptr, style, false));
            } else {
                writeCell(sheet, pos.row, pos.col, std::nullopt);
            }
        }
        editMeta(sheet, [&](SheetMeta& meta) {
            // Overlapping merges go entirely, even when they share one cell with the range. This
            // must precede the push, or the new merge would match and be erased too.
            std::erase_if(meta.merges, [&](const RangeRef& m) { return m.intersects(range); });
            meta.merges.push_back(range);
        });
    });
}

void CalcEngine::unmerge(std::int64_t sheet, const RangeRef& range) {
    checkTarget(*workbook_, sheet, nullptr);
    editMeta(sheet, [&](SheetMeta& meta) {
        // A merge that the range merely touches is removed whole. The range is only compared, so
        // its bounds are not checked.
        std::erase_if(meta.merges, [&](const RangeRef& m) { return m.intersects(range); });
    });
}

}  // namespace DiduzCore
