/*
 * Places a computed pivot grid on a worksheet and records it in a sheet object. write() makes its
 * checks first and throws from them, then runs one session step that clears the old output, writes
 * and styles the cells, widens columns, positions the object's handle and stores the object. The
 * rectangle kept in the payload links one write to the next: it tells which cells may be the
 * pivot's own, which are cleared, and which pivot a cell belongs to. remove() takes the object
 * away in a step of its own, with its output on request.
 */
#include "FeatureData/Pivot/PivotWriter.hpp"

#include <algorithm>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzUI/Grid/AxisLayout.hpp"
#include "DiduzUI/Grid/Autofit.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "FeatureData/Core/SheetWriter.hpp"
#include "FeatureData/Support/Fmt.hpp"

namespace FeatureData {

using DiduzCore::CellRef;
using DiduzCore::RangeRef;
using DiduzData::Pivot::PivotCellRole;

PivotWriteError PivotWriteError::wouldOverwrite(CellRef first, std::int64_t count, RangeRef target) {
    return PivotWriteError(Kind::wouldOverwrite,
                           "The pivot table needs " + Fmt::cell(target.r0, target.c0) + ":" + Fmt::cell(target.r1, target.c1) +
                               ", but " + Fmt::count(count) + " non-empty cell(s) are in the way (first: " +
                               Fmt::cell(first.row, first.col) +
                               "). Nothing was changed. Move or clear those cells, or reduce the pivot.");
}
PivotWriteError PivotWriteError::exceedsSheet(std::int64_t rows, std::int64_t columns, CellRef anchor) {
    return PivotWriteError(Kind::exceedsSheet, "A pivot table of " + Fmt::count(rows) + " rows × " + Fmt::count(columns) +
                                                   " columns placed at " + Fmt::cell(anchor.row, anchor.col) +
                                                   " does not fit the worksheet (" + Fmt::count(worksheetRows) + " rows × " +
                                                   Fmt::count(worksheetColumns) + " columns). Group or filter the fields.");
}
PivotWriteError PivotWriteError::empty() { return PivotWriteError(Kind::empty, "The pivot table is empty."); }
PivotWriteError PivotWriteError::objectMissing() {
    return PivotWriteError(Kind::objectMissing, "This pivot table no longer exists.");
}

namespace PivotWriter {

namespace {

constexpr DiduzCore::RGBA ink = DiduzCore::RGBA::hex(0x0E1222), headerFill = DiduzCore::RGBA::hex(0xE3F2F6),
                          subtotalFill = DiduzCore::RGBA::hex(0xF1F3F8), rule = DiduzCore::RGBA::hex(0x0891B2);

bool contains(const RangeRef& r, std::int64_t row, std::int64_t col) {
    return row >= r.r0 && row <= r.r1 && col >= r.c0 && col <= r.c1;
}

// Formats the written rectangle from the roles the grid gives its cells; r.r0 and r.c0 correspond
// to grid row 0 and column 0. Header rows come first, then whole total rows by the role of their
// first cell, then bold for total columns.
void style(const DiduzData::Pivot::PivotGrid& grid, const RangeRef& r, DiduzCore::CalcEngine& calc, std::int64_t sheet) {
    const DiduzCore::BorderEdge edge{DiduzCore::BorderStyle::thin, rule};
    if (grid.headerRows > 0) {
        calc.setStyle(sheet, RangeRef(r.r0, r.c0, r.r0 + grid.headerRows - 1, r.c1), [](DiduzCore::CellStyle& s) {
            s.textColor = ink;
            s.fill = headerFill;
        });
        const std::int64_t last = r.r0 + grid.headerRows - 1;
        calc.setStyle(sheet, RangeRef(last, r.c0, last, r.c1), [&](DiduzCore::CellStyle& s) { s.borders.bottom = edge; });
        if (grid.headerColumns < grid.columnCount())
            calc.setStyle(sheet, RangeRef(r.r0, r.c0 + grid.headerColumns, last, r.c1),
                          [](DiduzCore::CellStyle& s) { s.hAlign = DiduzCore::HAlign::right; });
    }
    for (std::int64_t i = grid.headerRows; i < grid.rowCount(); ++i) {
        const auto& roles = grid.roles[static_cast<std::size_t>(i)];
        if (roles.empty()) continue;
        const RangeRef row(r.r0 + i, r.c0, r.r0 + i, r.c1);
        if (roles.front() == PivotCellRole::grandTotal)
            calc.setStyle(sheet, row, [&](DiduzCore::CellStyle& s) {
                s.borders.top = edge;
                s.textColor = ink;
                s.fill = headerFill;
            });
        else if (roles.front() == PivotCellRole::subtotal)
            calc.setStyle(sheet, row, [](DiduzCore::CellStyle& s) {
                s.fill = subtotalFill;
                s.textColor = ink;
            });
    }
    // The first ordinary body row serves as the sample from which total columns are read. Total
    // rows are passed over, and the loop ends at the sample row whatever it finds there.
    for (std::int64_t i = grid.headerRows; i < grid.rowCount(); ++i) {
        const auto& roles = grid.roles[static_cast<std::size_t>(i)];
        if (roles.empty() || (roles.front() != PivotCellRole::rowHeader && roles.front() != PivotCellRole::value)) continue;
        if (grid.rowCount() <= grid.headerRows) break;
        // Without column fields the one value column is the grand total by role, yet it holds every item's
        // figure: only a total beside item columns stands out.
        const bool itemColumns = std::any_of(roles.begin() + grid.headerColumns, roles.end(), [](PivotCellRole role) {
            return role == PivotCellRole::value || role == PivotCellRole::subtotal;
        });
        if (!itemColumns) break;
        // The bold range runs from the first body row to the last row, so it takes in total rows
        // as well. A total role at j = 5 makes sheet column r.c0 + 5 bold.
        for (std::int64_t j = grid.headerColumns; j < static_cast<std::int64_t>(roles.size()); ++j)
            if (roles[static_cast<std::size_t>(j)] == PivotCellRole::grandTotal)
                calc.setStyle(sheet, RangeRef(r.r0 + grid.headerRows, r.c0 + j, r.r1, r.c0 + j),
                              [](DiduzCore::CellStyle& s) { s.bold = true; });
        break;
    }
}

// Widens the written columns whose shown values do not fit (a number too wide for its column shows as
// "####"), as autofit would size them; a column is never narrowed and a hidden one stays hidden.
void widen(const RangeRef& r, DiduzCore::CalcEngine& calc, std::int64_t sheet, const DiduzUI::CellDisplayProvider& provider) {
    // Main thread only, as the writer; kept for the process, so that no Pango object is released at exit.
    static auto* cache = new DiduzUI::TextCache;
    const auto fitted = DiduzUI::fittedColumnWidths(calc.workbook(), sheet, r, provider, *cache);
    const auto& m = calc.workbook().sheets[static_cast<std::size_t>(sheet)]->meta();
    std::vector<std::pair<std::int64_t, double>> wider;
    for (std::size_t i = 0; i < fitted.size(); ++i) {
        const std::int64_t c = r.c0 + static_cast<std::int64_t>(i);
        if (!fitted[i] || m.hiddenCols.contains(c)) continue;
        const auto own = m.colWidths.find(c);
        // A column without a width of its own has the sheet default, so that is what the fitted
        // width must exceed. With a default of 64, a fit of 80 is recorded and a fit of 50 is not.
        if (*fitted[i] > (own != m.colWidths.end() ? own->second : m.defaultColWidth)) wider.emplace_back(c, *fitted[i]);
    }
    if (wider.empty()) return;
    calc.editMeta(sheet, [&](DiduzCore::SheetMeta& meta) {
        for (const auto& [c, w] : wider) meta.colWidths[c] = w;
    });
}

}  // namespace

// Visits the stored cells in the target and counts those that are not the pivot's own, keeping one
// position for the message. Cells outside the previous output count whenever they have content,
// which is how a growing pivot is stopped by its neighbours.
std::optional<std::pair<CellRef, std::int64_t>> conflicts(const DiduzCore::Sheet& sheet, const RangeRef& target,
                                                         const std::optional<RangeRef>& previous, const LastWrite* last) {
    std::int64_t count = 0;
    std::optional<CellRef> first;
    sheet.cells().forEach(target, [&](std::int64_t row, std::int64_t col, const auto& v) {
        if (!v.hasContent()) return;
        if (previous && contains(*previous, row, col)) {
            if (!last) return;
            // Ours only while it still holds exactly what the last write put there.
            const std::int64_t r = row - last->anchor.row, c = col - last->anchor.col;
            // The bounds tests keep the lookup inside the remembered grid, whose size may differ
            // from the rectangle. With a last anchor at row 4, column 1, sheet cell (6, 3) is
            // compared with cells[2][2]. A formula blocks the write even if its value is equal.
            if (!v.formula && r >= 0 && c >= 0 && r < static_cast<std::int64_t>(last->cells.size()) &&
                c < static_cast<std::int64_t>(last->cells[static_cast<std::size_t>(r)].size()) &&
                last->cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] == v.value)
                return;
        }
        ++count;
        // Compares positions, so the answer does not depend on the visiting order: (3, 9) wins
        // over (4, 0), and (3, 2) over (3, 9).
        if (!first || row < first->row || (row == first->row && col < first->col)) first = CellRef{row, col};
    });
    if (count == 0) return std::nullopt;
    return std::make_pair(*first, count);
}

// Answers the top left corner of the pivot's handle, slightly below the top of the anchor's row.
// It prefers the column to the left, where the handle covers no pivot cell, and otherwise uses the
// right end of the anchor's own column.
std::pair<double, double> handleFrame(CellRef anchor, const DiduzCore::Sheet& sheet) {
    const auto& m = sheet.meta();
    const DiduzUI::AxisLayout cols(DiduzUI::AxisLayout::colCount, m.defaultColWidth, m.colWidths, m.hiddenCols);
    const DiduzUI::AxisLayout rows(DiduzUI::AxisLayout::rowCount, m.defaultRowHeight, m.rowHeights, m.hiddenRows);
    const double y = rows.offset(anchor.row) + 2;
    // 20 leaves room for the 16 wide handle with 2 on each side. If the anchor column starts at
    // 100, the handle goes to 100 - 16 - 2 = 82.
    if (anchor.col > 0 && cols.size(anchor.col - 1) >= 20) {
        const auto left = sheet.cells().find(anchor.row, anchor.col - 1);
        if (!left || !left->hasContent()) return {cols.offset(anchor.col) - handleSize - 2, y};
    }
    // The index is capped because the last column has no right neighbour. For a column from 100 to
    // 164 the result is 164 - 16 - 2 = 146; in a column too narrow for that, max keeps the handle
    // from starting left of the anchor column.
    const double next = cols.offset(std::min<std::int64_t>(anchor.col + 1, DiduzUI::AxisLayout::colCount - 1));
    return {std::max(cols.offset(anchor.col), next - handleSize - 2), y};
}

std::vector<Found> pivots(const DiduzCore::Sheet& sheet) {
    std::vector<Found> out;
    for (const auto& o : sheet.meta().objects)
        if (auto p = PivotPayload::of(o)) out.push_back({o, std::move(*p)});
    return out;
}

// The first match in the order of the sheet's objects wins. A pivot that was never written has no
// extent, so no cell leads to it.
std::optional<Found> pivot(CellRef cell, const DiduzCore::Sheet& sheet) {
    for (auto& f : pivots(sheet))
        if (auto e = f.payload.extent(); e && contains(*e, cell.row, cell.col)) return f;
    return std::nullopt;
}

// The checks and everything that can be computed beforehand stay outside the step, and the step
// then makes the sheet changes together. The payload is taken by value because its size and
// refresh time are replaced by those of this write.
DiduzCore::SheetObject write(const DiduzData::Pivot::PivotGrid& grid, PivotPayload payload,
                             std::optional<Platform::Uuid> objectID, DiduzUI::WorkbookSession& session,
                             std::int64_t sheetIndex, std::optional<std::string> newSheetName, const std::string& label,
                             const LastWrite* last) {
    auto& wb = session.workbook();
    if (sheetIndex < 0 || sheetIndex >= static_cast<std::int64_t>(wb.sheets.size())) throw PivotWriteError::objectMissing();
    const auto& sheet = *wb.sheets[static_cast<std::size_t>(sheetIndex)];
    std::optional<DiduzCore::SheetObject> existing;
    if (objectID) {
        for (const auto& o : sheet.meta().objects)
            if (o.id == *objectID) {
                existing = o;
                break;
            }
        // An id that is given but not found is an error, not a request for a new object; a new one
        // is made only when no id is passed.
        if (!existing) throw PivotWriteError::objectMissing();
    }
    // Stays empty when the existing object's payload does not read or was never written; non-empty
    // cells in the target then block the write.
    std::optional<RangeRef> previous;
    if (existing)
        if (auto p = PivotPayload::of(*existing)) previous = p->extent();
    if (grid.rowCount() < 1 || grid.columnCount() < 1) throw PivotWriteError::empty();
    const CellRef a = payload.anchor;
    if (a.row < 0 || a.col < 0 || a.row + grid.rowCount() > worksheetRows || a.col + grid.columnCount() > worksheetColumns)
        throw PivotWriteError::exceedsSheet(grid.rowCount(), grid.columnCount(), a);
    const RangeRef target(a.row, a.col, a.row + grid.rowCount() - 1, a.col + grid.columnCount() - 1);
    if (!newSheetName)
        if (auto c = conflicts(sheet, target, previous, last)) throw PivotWriteError::wouldOverwrite(c->first, c->second, target);
    payload.rows = grid.rowCount();
    payload.columns = grid.columnCount();
    payload.refreshedAt = std::chrono::system_clock::now();
    DiduzCore::SheetObject object = existing ? *existing : DiduzCore::SheetObject();
    if (!existing) {
        object.id = Platform::Uuid::random();
        object.kind = std::string(DiduzData::Pivot::PivotSpec::objectKind);
    }
    object.name = payload.spec.name;
    object.payload = payload.encoded();
    object.width = handleSize;
    object.height = handleSize;
    const std::string newName = newSheetName ? SheetWriter::uniqueSheetName(*newSheetName, wb) : std::string();
    const auto provider = session.workspace().displayProvider;
    const std::int64_t written = session.perform(label, DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& calc) {
        std::int64_t target = sheetIndex;
        if (newSheetName) target = calc.addSheet(newName, sheetIndex + 1);
        // Must come before the write: a grid that shrinks from 15 to 10 rows would otherwise leave
        // its last 5 old rows behind, and clearing afterwards would take the new cells with it.
        if (previous) calc.clear(target, *previous, DiduzCore::ClearMode::all);
        const RangeRef range = DiduzData::Pivot::PivotEngine::write(grid, calc, target, a, worksheetRows * worksheetColumns);
        style(grid, range, calc, target);
        // Widening comes before handleFrame because the handle's position depends on the column
        // widths.
        if (provider) widen(range, calc, target, *provider);
        const auto [x, y] = handleFrame(a, *calc.workbook().sheets[static_cast<std::size_t>(target)]);
        object.x = x;
        object.y = y;
        calc.editMeta(target, [&](DiduzCore::SheetMeta& m) {
            // Replacing by id keeps the object's place in the list; an object that is not there
            // yet is appended.
            for (auto& o : m.objects)
                if (o.id == object.id) {
                    o = object;
                    return;
                }
            m.objects.push_back(object);
        });
        return target;
    });
    if (newSheetName) {
        session.select(RangeRef(a), std::nullopt, written);
        session.scrollTarget = a;
    }
    session.selectedObjectID.set(object.id);
    session.invalidate(false);
    return object;
}

void remove(const Platform::Uuid& objectID, DiduzUI::WorkbookSession& session, std::int64_t sheetIndex, bool clearOutput) {
    auto& wb = session.workbook();
    if (sheetIndex < 0 || sheetIndex >= static_cast<std::int64_t>(wb.sheets.size())) return;
    std::optional<RangeRef> extent;
    bool found = false;
    for (const auto& o : wb.sheets[static_cast<std::size_t>(sheetIndex)]->meta().objects)
        if (o.id == objectID) {
            found = true;
            // If the payload does not read, the extent stays empty: the object is still removed,
            // but no cells are cleared.
            if (auto p = PivotPayload::of(o)) extent = p->extent();
            break;
        }
    // Leaving here avoids recording an empty step for an id that is already gone.
    if (!found) return;
    try {
        session.perform("Delete Pivot Table", DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& calc) {
            if (clearOutput && extent) calc.clear(sheetIndex, *extent, DiduzCore::ClearMode::all);
            calc.editMeta(sheetIndex, [&](DiduzCore::SheetMeta& m) {
                std::erase_if(m.objects, [&](const DiduzCore::SheetObject& o) { return o.id == objectID; });
            });
        });
    } catch (const std::exception&) {  // deleting never fails for the caller; the sheet is as the step left it
    }
    if (session.selectedObjectID.get() == objectID) session.selectedObjectID.set(std::nullopt);
}

}  // namespace PivotWriter

}  // namespace FeatureData
