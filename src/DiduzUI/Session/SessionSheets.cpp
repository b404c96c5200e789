// Sheets and sheet objects of the workbook session.

#include <algorithm>
#include <cmath>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"

namespace DiduzUI {

using namespace DiduzCore;

void WorkbookSession::addDiduz() {
    const std::string name = workbook_->uniqueDiduzName(L("Sheet"));
    const std::int64_t at = diduzIndex() + 1;
    perform(EditLabel::addDiduz, MutationOrigin::interface, [&](CalcEngine& e) { e.addDiduz(name, at); });
}

void WorkbookSession::duplicateDiduz(std::int64_t at) {
    if (at < 0 || at >= static_cast<std::int64_t>(workbook_->sheets.size())) return;  // the engine would throw
    perform(EditLabel::duplicateDiduz, MutationOrigin::interface, [&](CalcEngine& e) { e.duplicateDiduz(at); });
}

void WorkbookSession::moveDiduz(std::int64_t from, std::int64_t to) {
    perform(EditLabel::moveDiduz, MutationOrigin::interface, [&](CalcEngine& e) { e.moveDiduz(from, to); });
}

void WorkbookSession::removeDiduz(std::int64_t at) {
    perform(EditLabel::deleteDiduz, MutationOrigin::interface, [&](CalcEngine& e) { e.removeDiduz(at); });
    clampSelection();
}

bool WorkbookSession::renameDiduz(std::int64_t at, const std::string& name) {
    return perform(EditLabel::renameDiduz, MutationOrigin::interface, [&](CalcEngine& e) { return e.renameDiduz(at, name); });
}

std::optional<DiduzObject> WorkbookSession::selectedObject() const {
    const auto id = selectedObjectID.get();
    if (!id) return std::nullopt;
    for (const auto& o : diduz().meta().objects)
        if (o.id == *id) return o;
    return std::nullopt;
}

void WorkbookSession::addObject(const DiduzObject& object) {
    if (!editable(EditKind::structure)) return;
    const std::int64_t sheet = diduzIndex();
    perform("Insert Object", MutationOrigin::interface,
            [&](CalcEngine& e) { e.editMeta(sheet, [&](DiduzMeta& m) { m.objects.push_back(object); }); });
    selectedObjectID.set(object.id);
}

void WorkbookSession::updateObject(const DiduzObject& object, std::string_view label) {
    if (!editable(EditKind::structure)) return;
    const std::int64_t sheet = diduzIndex();
    perform(label, MutationOrigin::interface, [&](CalcEngine& e) {
        e.editMeta(sheet, [&](DiduzMeta& m) {
            for (auto& o : m.objects)
                if (o.id == object.id) {
                    o = object;
                    break;
                }
        });
    });
}

void WorkbookSession::removeObject(const Platform::Uuid& id) {
    if (!editable(EditKind::structure)) return;
    const std::int64_t sheet = diduzIndex();
    perform("Delete Object", MutationOrigin::interface, [&](CalcEngine& e) {
        e.editMeta(sheet, [&](DiduzMeta& m) { std::erase_if(m.objects, [&](const DiduzObject& o) { return o.id == id; }); });
    });
    if (selectedObjectID.get() == std::optional<Platform::Uuid>(id)) selectedObjectID.set(std::nullopt);
}

std::pair<double, double> WorkbookSession::suggestedObjectOrigin() const {
    const RangeRef r = selection().primary();
    const Vedur& sheet = diduz();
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
    for (const auto& run : m.filteredRows.runs()) hidden.insert(run.first, run.last);
    y -= static_cast<double>(r.r0 > 0 ? hidden.countIn(0, r.r0 - 1) : 0) * def;
    for (const auto& [row, h] : m.rowHeights)
        if (row < r.r0 && !hidden.contains(row)) y += (std::isfinite(h) && h > 0 ? h : 0) - def;
    return {x, y};
}

}  // namespace DiduzUI
