/*
 * Marks the style ids that cells, columns and rows refer to, then builds a second workbook whose
 * style table holds just those. The marks yield a map from old id to new id, which is applied to
 * the cells and to the column and row styles of each new sheet. Id 0 stays 0 throughout, and an id
 * outside the table turns into 0.
 */
#include "DiduzCore/Model/StyleUse.hpp"

#include <algorithm>
#include <vector>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Workbook.hpp"

namespace DiduzCore {

namespace {

std::vector<bool> usedStyles(const Workbook& workbook) {
    std::vector<bool> used(static_cast<std::size_t>(workbook.styles.count()), false);
    // Id 0 counts as used even when nothing refers to it, so it can't force a copy. The write
    // needs a table with at least one entry.
    used[0] = true;
    const auto mark = [&](std::int32_t id) {
        if (id > 0 && id < workbook.styles.count()) used[static_cast<std::size_t>(id)] = true;
    };
    for (const SheetPtr& sheet : workbook.sheets) {
        sheet->cells().forEachAll([&](std::int64_t, std::int64_t, const CellView& cell) { mark(cell.style); });
        for (const auto& [index, id] : sheet->meta().colStyles) mark(id);
        for (const auto& [index, id] : sheet->meta().rowStyles) mark(id);
    }
    return used;
}

}  // namespace

std::shared_ptr<const Workbook> withUsedStylesOnly(const Workbook& workbook) {
    const std::vector<bool> used = usedStyles(workbook);
    if (std::find(used.begin(), used.end(), false) == used.end()) return nullptr;

    auto view = std::make_shared<Workbook>();
    // Unused ids keep 0 here. Interning in ascending order keeps the table order: with 2 and 5
    // used out of 0 to 5, they become 1 and 2.
    std::vector<std::int32_t> renumbered(used.size(), 0);
    for (std::size_t id = 1; id < used.size(); ++id) {
        if (used[id]) renumbered[id] = view->styles.intern(workbook.styles[static_cast<std::int32_t>(id)]);
    }
    const auto remap = [&](std::int32_t id) {
        return id > 0 && id < static_cast<std::int32_t>(renumbered.size()) ? renumbered[static_cast<std::size_t>(id)] : 0;
    };
    view->names = workbook.names;
    view->date1904 = workbook.date1904;
    view->properties = workbook.properties;
    view->activeSheet = workbook.activeSheet;
    view->defaultFontName = workbook.defaultFontName;
    view->defaultFontSize = workbook.defaultFontSize;
    view->attachments = workbook.attachments;
    view->restoreNextSheetID(workbook.nextSheetID());
    for (const SheetPtr& source : workbook.sheets) {
        auto sheet = std::make_shared<Sheet>(source->id(), source->name());
        sheet->data = source->data;
        // Changed cells are collected first and set after the walk, because the new sheet starts
        // out on the same data that forEachAll is reading.
        std::vector<std::pair<CellRef, Cell>> moved;
        source->cells().forEachAll([&](std::int64_t r, std::int64_t c, const CellView& cell) {
            if (remap(cell.style) == cell.style) return;
            Cell copy(cell);
            copy.style = remap(cell.style);
            moved.emplace_back(CellRef{r, c}, std::move(copy));
        });
        for (auto& [at, cell] : moved) sheet->cells().set(at.row, at.col, std::move(cell));
        for (auto& [index, id] : sheet->meta().colStyles) id = remap(id);
        for (auto& [index, id] : sheet->meta().rowStyles) id = remap(id);
        view->sheets.push_back(std::move(sheet));
    }
    return view;
}

}  // namespace DiduzCore
