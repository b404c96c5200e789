// Sheets and sheet objects of the workbook session.

#include <algorithm>
#include <cmath>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"

namespace DiduzUI {

using namespace DiduzCore;

// Adds, copies, moves, renames and deletes sheets, and inserts, changes and removes the objects on
// the active one. Changes run inside perform, which hands the engine to a callback; those to
// objects first ask whether the structure may be edited and then alter the sheet's meta data
// through editMeta. The selected object is held by id alone and looked up again when needed.
void WorkbookSession::addSheet() {
    const std::string name = workbook_->uniqueSheetName(L("Sheet"));
    const std::int64_t at = sheetIndex() + 1;
    perform(EditLabel::addSheet, MutationOrigin::interface, [&](CalcEngine& e) { e.addSheet(name, at); });
}

void WorkbookSession::duplicateSheet(std::int64_t at) {
    if (at < 0 || at >= static_cast<std::int64_t>(workbook_->sheets.size())) return;  // the engine would throw
    perform(EditLabel::duplicateSheet, MutationOrigin::interface, [&](CalcEngine& e) { e.duplicateSheet(at); });
}

void WorkbookSession::moveSheet(std::int64_t from, std::int64_t to) {
    perform(EditLabel::moveSheet, MutationOrigin::interface, [&](CalcEngine& e) { e.moveSheet(from, to); });
}

void WorkbookSession::removeSheet(std::int64_t at) {
    perform(EditLabel::deleteSheet, MutationOrigin::interface, [&](CalcEngine& e) { e.removeSheet(at); });
    // The removal can leave the stored index past the last sheet.
    clampSelection();
}

bool WorkbookSession::renameSheet(std::int64_t at, const std::string& name) {
    return perform(EditLabel::renameSheet, MutationOrigin::interface, [&](CalcEngine& e) { return e.renameSheet(at, name); });
}

// Returns a copy, so changes to it reach the sheet only through updateObject. An id that is not on
// the active sheet gives nothing.
std::optional<SheetObject> WorkbookSession::selectedObject() const {
    const auto id = selectedObjectID.get();
    if (!id) return std::nullopt;
    for (const auto& o : sheet().meta().objects)
        if (o.id == *id) return o;
    return std::nullopt;
}

void WorkbookSession::addObject(const SheetObject& object) {
    if (!editable(EditKind::structure)) return;
    const std::int64_t sheet = sheetIndex();
    perform("Insert Object", MutationOrigin::interface,
            [&](CalcEngine& e) { e.editMeta(sheet, [&](SheetMeta& m) { m.objects.push_back(object); }); });
    // Selected only once it is in the meta data, where selectedObject() looks for it.
    selectedObjectID.set(object.id);
}

void WorkbookSession::updateObject(const SheetObject& object, std::string_view label) {
    if (!editable(EditKind::structure)) return;
    const std::int64_t sheet = sheetIndex();
    perform(label, MutationOrigin::interface, [&](CalcEngine& e) {
        e.editMeta(sheet, [&](SheetMeta& m) {
            for (auto& o : m.objects)
                if (o.id == object.id) {
                    // The whole object is replaced, so callers must pass it complete. An id that
                    // is not found leaves the objects as they are.
                    o = object;
                    break;
                }
        });
    });
}

void WorkbookSession::removeObject(const Platform::Uuid& id) {
    if (!editable(EditKind::structure)) return;
    const std::int64_t sheet = sheetIndex();
    perform("Delete Object", MutationOrigin::interface, [&](CalcEngine& e) {
        e.editMeta(sheet, [&](SheetMeta& m) { std::erase_if(m.objects, [&](const SheetObject& o) { return o.id == id; }); });
    });
    if (selectedObjectID.get() == std::optional<Platform::Uuid>(id)) selectedObjectID.set(std::nullopt);
}

// Puts the origin level with the selection's first row and one column clear of its right side. For
// B2:C5, x is the width of columns A to D and y the height of row 1.
std::pair<double, double> WorkbookSession::suggestedObjectOrigin() const {
    const RangeRef r = selection().primary();
    const Sheet& sheet = this->sheet();
    // The sheet's own sizes (a hidden index counts 0), as the grid's layouts measure them.
    double x = 0;
    const std::int64_t col = std::min<std::int64_t>(r.c1 + 2, lastCol);
    for (std::int64_t c = 0; c < col; ++c) x += sheet.colWidth(c);
    double y = 0;
    const auto& m = sheet.meta();
    const double def = std::isfinite(m.defaultRowHeight) && m.defaultRowHeight > 0 ? m.defaultRowHeight : 20;
    // Rows are many: count the default rows at once and correct by the exceptions.
    y = static_cast<double>(r.r0) * def;
    DiduzCore::IndexSet hidden = m.hiddenRows;
    // Joining both sets first makes a row that is hidden as well as filtered count once.
    for (const auto& run : m.filteredRows.runs()) hidden.insert(run.first, run.last);
    // In the first row there is nothing above, and the range would end at -1.
    y -= static_cast<double>(r.r0 > 0 ? hidden.countIn(0, r.r0 - 1) : 0) * def;
    // Hidden rows are skipped, as their height is already taken off. With default 20, first row
    // index 10, two hidden rows and one row of height 50 above, y is 200 - 40 + 30 = 190.
    for (const auto& [row, h] : m.rowHeights)
        if (row < r.r0 && !hidden.contains(row)) y += (std::isfinite(h) && h > 0 ? h : 0) - def;
    return {x, y};
}

}  // namespace DiduzUI
