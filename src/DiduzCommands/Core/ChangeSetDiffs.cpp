// The structure, layout and object comparisons of the change set builder.

#include <algorithm>
#include <map>
#include <set>

#include "DiduzCommands/Core/ChangeSetBuilder.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzCommands {

using namespace DiduzCore;

namespace {

// Compares two snapshots of a workbook, before and after an edit, and appends what differs to a
// ChangeSet. Control starts in diffStructure, which pairs sheets by id, reports added and removed
// ones, then takes the surviving pairs through shape, diffObjects and diffMeta. Object differences
// go to the set's objects list; the rest goes through add into its structural list. The snapshots
// are only read, so the ChangeSet passed along as "into" is the one thing these functions modify.
constexpr std::size_t maxListedMerges = 50;

JSONValue rangeText(const std::optional<RangeRef>& r) { return r ? JSONValue(r->a1()) : JSONValue(); }

// The cap limits the report, not the comparison: diffMeta compares the full merge lists first.
// With 60 merges, the first 50 are written out.
JSONValue ranges(const std::vector<RangeRef>& list) {
    JSONValue::Array out;
    for (std::size_t i = 0; i < list.size() && i < maxListedMerges; ++i) out.emplace_back(list[i].a1());
    return JSONValue(std::move(out));
}

JSONValue strings(const std::vector<std::string>& list) { return JSONValue(JSONValue::Array(list.begin(), list.end())); }

// The sheet and id are optional because some entries, such as reordered sheets or changed names,
// belong to the whole workbook.
void add(ChangeSet& into, std::string kind, std::optional<std::string> sheet, std::optional<std::int64_t> id,
         std::string description, JSONValue detail) {
    into.structural.push_back({std::move(kind), std::move(sheet), id, std::move(description), std::move(detail)});
}

// Counts keys that were removed, changed or added. The first pass finds the removed and changed
// ones, the second only the added ones, so no key counts twice. From {1:10, 2:20} to {2:25, 3:30},
// keys 1 and 2 count in the first pass and 3 in the second, giving 3.
template <class Map>
std::int64_t entriesChanged(const Map& a, const Map& b) {
    std::int64_t n = 0;
    for (const auto& [k, v] : a) {
        auto it = b.find(k);
        if (it == b.end() || !(it->second == v)) ++n;
    }
    for (const auto& [k, v] : b) {
        if (!a.contains(k)) ++n;
    }
    return n;
}

std::string objectID(const SheetObject& o) { return o.id.string(); }

}  // namespace

// Reduces a sheet to a cell count and the bounding box of its content, which is cheap to compare.
// The box starts at the first content cell and widens with each later one: content at row 1,
// column 1 and at row 4, column 3 gives RangeRef(1, 1, 4, 3). Without content, the range is left
// unset.
ChangeSetBuilder::Shape ChangeSetBuilder::shape(const SheetData& data) {
    Shape s;
    std::int64_t r0 = 0, c0 = 0, r1 = -1, c1 = -1;
    data.cells.forEachAll([&](std::int64_t row, std::int64_t col, const CellView& cell) {
        // Spilled results are skipped, so a spill that grows or shrinks does not by itself look
        // like moved cells.
        if (cell.isSpill) return;
        ++s.count;
        // A stored cell with neither formula nor value is counted but does not stretch the used
        // range.
        if (!cell.formula && cell.value.isBlank()) return;
        // r1 stays at -1 until the first content cell is met, so it doubles as the "nothing found
        // yet" mark, tested again after the walk.
        if (r1 < 0) {
            r0 = r1 = row;
            c0 = c1 = col;
        } else {
            r0 = std::min(r0, row), r1 = std::max(r1, row);
            c0 = std::min(c0, col), c1 = std::max(c1, col);
        }
    });
    if (r1 >= 0) s.used = RangeRef(r0, c0, r1, c1);
    return s;
}

void ChangeSetBuilder::diffStructure(const EditJournal::Structure& before, const EditJournal::Structure& after,
                                     ChangeSet& into, const std::optional<GridShift>& shift) {
    // Sheets are looked up by id, so a renamed or moved sheet still finds its counterpart. The
    // maps point into the two snapshots, which must stay unmodified while they are in use.
    std::map<std::int64_t, const EditJournal::Structure::SheetState*> was, is;
    for (const auto& s : before.sheets) was.emplace(s.id, &s);
    for (const auto& s : after.sheets) is.emplace(s.id, &s);
    for (std::size_t i = 0; i < after.sheets.size(); ++i) {
        const auto& s = after.sheets[i];
        if (was.contains(s.id)) continue;
        // The description counts positions from one, the detail from zero: the first sheet reads
        // "position 1" with index 0.
        add(into, "diduzAdded", s.data.name, s.id,
            "Sheet " + s.data.name + " added at position " + std::to_string(i + 1) + ".",
            JSONValue::object({{"index", JSONValue(static_cast<std::int64_t>(i))},
                               {"cells", JSONValue(s.data.cells.count())}}));
        // Comparing against an empty list reports the new sheet's objects as added.
        diffObjects({}, s.data.meta.objects, s.data.name, s.id, into);
    }
    for (std::size_t i = 0; i < before.sheets.size(); ++i) {
        const auto& s = before.sheets[i];
        if (is.contains(s.id)) continue;
        add(into, "diduzRemoved", s.data.name, s.id,
            "Sheet " + s.data.name + " removed (" + std::to_string(s.data.cells.count()) + " cells).",
            JSONValue::object({{"index", JSONValue(static_cast<std::int64_t>(i))},
                               {"cells", JSONValue(s.data.cells.count())},
                               {"usedRange", rangeText(s.data.cells.usedRange(true))}}));
    }
    for (const auto& a : after.sheets) {
        auto it = was.find(a.id);
        if (it == was.end()) continue;
        const auto& b = *it->second;
        if (b.data.name != a.data.name) {
            // This entry and the later ones for the sheet carry the new name; the old one survives
            // only in the text and in "before".
            add(into, "diduzRenamed", a.data.name, a.id, "Sheet " + b.data.name + " renamed to " + a.data.name + ".",
                JSONValue::object({{"before", b.data.name}, {"after", a.data.name}}));
        }
        const Shape sb = shape(b.data), sa = shape(a.data);
        // The shift names its sheet by index into the after list, while sheets are matched here by
        // id. The bounds tests must come before the lookup, since a negative index would turn into
        // a huge unsigned one.
        const bool shifted = shift && shift->count > 0 && shift->sheet >= 0 &&
                             static_cast<std::size_t>(shift->sheet) < after.sheets.size() &&
                             after.sheets[static_cast<std::size_t>(shift->sheet)].id == a.id;
        // Rows or columns inserted or deleted where they move no cell (below or right of all data) leave
        // the sheet's shape as it was: nothing is reported for them.
        if (sb.count != sa.count || sb.used != sa.used) {
            JSONValue detail = JSONValue::object({{"cellsBefore", JSONValue(sb.count)},
                                                  {"cellsAfter", JSONValue(sa.count)},
                                                  {"usedRangeBefore", rangeText(sb.used)},
                                                  {"usedRangeAfter", rangeText(sa.used)}});
            // The count of rows or columns that moved the cells, for the summary a notice shows.
            if (shifted) {
                // The key is put together from the axis and the direction: three inserted rows
                // give "rowsInserted": 3.
                const std::string what = std::string(shift->rows ? "rows" : "columns") + (shift->insert ? "Inserted" : "Deleted");
                detail.mutableObject()->emplace(what, JSONValue(shift->count));
            }
            add(into, "diduzReshaped", a.data.name, a.id,
                "Cells of " + a.data.name + " moved, were inserted or deleted.", std::move(detail));
        }
        diffObjects(b.data.meta.objects, a.data.meta.objects, a.data.name, a.id, into);
        diffMeta(b.data.meta, a.data.meta, a.data.name, a.id, into);
    }
    // Only sheets present on both sides take part, so adding or removing one is not mistaken for a
    // reorder. Ids 1, 2, 3 becoming 1, 4, 3 leave 1, 3 on both sides; becoming 3, 1, 2 does count.
    std::vector<std::int64_t> keptBefore, keptAfter;
    for (const auto& s : before.sheets) {
        if (is.contains(s.id)) keptBefore.push_back(s.id);
    }
    for (const auto& s : after.sheets) {
        if (was.contains(s.id)) keptAfter.push_back(s.id);
    }
    if (keptBefore != keptAfter) {
        // The lists in the detail name the full set of sheets on either side, including added and
        // removed ones.
        std::vector<std::string> b, a;
        for (const auto& s : before.sheets) b.push_back(s.data.name);
        for (const auto& s : after.sheets) a.push_back(s.data.name);
        add(into, "sheetsReordered", std::nullopt, std::nullopt, "Sheets reordered.",
            JSONValue::object({{"before", strings(b)}, {"after", strings(a)}}));
    }
    if (before.names != after.names) {
        std::vector<std::string> added, removed, changed;
        for (const auto& [k, v] : after.names) {
            auto it = before.names.find(k);
            if (it == before.names.end()) {
                added.push_back(k);
            } else if (!(it->second == v)) {
                changed.push_back(k);
            }
        }
        for (const auto& [k, v] : before.names) {
            if (!after.names.contains(k)) removed.push_back(k);
        }
        add(into, "names", std::nullopt, std::nullopt, "Defined names changed.",
            JSONValue::object({{"added", strings(added)}, {"removed", strings(removed)}, {"changed", strings(changed)}}));
    }
}

// Settings are compared in groups, and a group adds at most one entry however many of its fields
// differ. Here b is the state before and a the state after.
void ChangeSetBuilder::diffMeta(const SheetMeta& b, const SheetMeta& a, const std::string& sheet, std::int64_t id,
                                ChangeSet& into) {
    if (b.merges != a.merges) {
        add(into, "merges", sheet, id, "Merged cells changed on " + sheet + ".",
            JSONValue::object({{"before", ranges(b.merges)}, {"after", ranges(a.merges)}}));
    }
    if (b.tables != a.tables) {
        // Tables are matched by name, so a renamed one appears as removed under the old name and
        // added under the new. The sets also supply the sorted input that set_difference requires.
        std::set<std::string> namesBefore, namesAfter;
        for (const auto& t : b.tables) namesBefore.insert(t.name);
        for (const auto& t : a.tables) namesAfter.insert(t.name);
        std::vector<std::string> added, removed, changed;
        std::set_difference(namesAfter.begin(), namesAfter.end(), namesBefore.begin(), namesBefore.end(),
                            std::back_inserter(added));
        std::set_difference(namesBefore.begin(), namesBefore.end(), namesAfter.begin(), namesAfter.end(),
                            std::back_inserter(removed));
        for (const auto& t : a.tables) {
            auto it = std::find_if(b.tables.begin(), b.tables.end(), [&](const TableDef& o) { return o.name == t.name; });
            if (it != b.tables.end() && !(*it == t)) changed.push_back(t.name);
        }
        add(into, "tables", sheet, id, "Tables changed on " + sheet + ".",
            JSONValue::object({{"added", strings(added)}, {"removed", strings(removed)}, {"changed", strings(changed)}}));
    }
    if (b.colWidths != a.colWidths || b.rowHeights != a.rowHeights || b.hiddenRows != a.hiddenRows ||
        b.hiddenCols != a.hiddenCols || b.filteredRows != a.filteredRows || b.defaultColWidth != a.defaultColWidth ||
        b.defaultRowHeight != a.defaultRowHeight) {
        // The first two figures count changed entries, whereas the hidden ones are totals after
        // the change, with filtered rows included among the hidden rows. A change of default size
        // alone gives zero for both changed counts.
        add(into, "dimensions", sheet, id, "Row heights, column widths or visibility changed on " + sheet + ".",
            JSONValue::object({{"columnWidthsChanged", JSONValue(entriesChanged(b.colWidths, a.colWidths))},
                               {"rowHeightsChanged", JSONValue(entriesChanged(b.rowHeights, a.rowHeights))},
                               {"hiddenRows", JSONValue(a.hiddenRows.count() + a.filteredRows.count())},
                               {"hiddenColumns", JSONValue(a.hiddenCols.count())}}));
    }
    if (b.validations != a.validations || b.conditionalFormats != a.conditionalFormats) {
        // The detail holds counts only: a rule edited in place is reported with equal numbers
        // before and after.
        add(into, "rules", sheet, id, "Validation or conditional-format rules changed on " + sheet + ".",
            JSONValue::object({{"validationsBefore", JSONValue(static_cast<std::int64_t>(b.validations.size()))},
                               {"validationsAfter", JSONValue(static_cast<std::int64_t>(a.validations.size()))},
                               {"conditionalFormatsBefore", JSONValue(static_cast<std::int64_t>(b.conditionalFormats.size()))},
                               {"conditionalFormatsAfter", JSONValue(static_cast<std::int64_t>(a.conditionalFormats.size()))}}));
    }
    if (b.colStyles != a.colStyles || b.rowStyles != a.rowStyles) {
        add(into, "defaultStyles", sheet, id, "Default row or column styles changed on " + sheet + ".",
            JSONValue::object({{"columns", JSONValue(entriesChanged(b.colStyles, a.colStyles))},
                               {"rows", JSONValue(entriesChanged(b.rowStyles, a.rowStyles))}}));
    }
    if (b.isProtected != a.isProtected || b.isHidden != a.isHidden || b.tabColor != a.tabColor ||
        b.frozenRows != a.frozenRows || b.frozenCols != a.frozenCols || b.autoFilter != a.autoFilter ||
        b.comments != a.comments || b.hyperlinks != a.hyperlinks || !(b.print == a.print) ||
        b.showGridlines != a.showGridlines || b.zoom != a.zoom) {
        // The values are those after the change. Some compared fields, such as the zoom or tab
        // colour, trigger the entry without having a key of their own.
        add(into, "diduzProperties", sheet, id, "Properties of " + sheet + " changed.",
            JSONValue::object({{"isProtected", a.isProtected},
                               {"isHidden", a.isHidden},
                               {"frozenRows", JSONValue(a.frozenRows)},
                               {"frozenColumns", JSONValue(a.frozenCols)},
                               {"comments", JSONValue(static_cast<std::int64_t>(a.comments.size()))},
                               {"hyperlinks", JSONValue(static_cast<std::int64_t>(a.hyperlinks.size()))}}));
    }
}

// Objects are matched by id, so one recreated under a new id is reported as removed and added
// rather than modified. Records come out in the order added, removed, modified.
void ChangeSetBuilder::diffObjects(const std::vector<SheetObject>& before, const std::vector<SheetObject>& after,
                                   const std::string& sheet, std::int64_t id, ChangeSet& into) {
    if (before == after) return;
    std::map<Platform::Uuid, const SheetObject*> was, is;
    for (const auto& o : before) was.emplace(o.id, &o);
    for (const auto& o : after) is.emplace(o.id, &o);
    // Callers pass the before copy for a removed object and the after copy otherwise, so the kind
    // and name are the latest ones held.
    const auto push = [&](const char* change, const SheetObject& o) {
        into.objects.push_back({change, sheet, id, objectID(o), o.kind, o.name});
    };
    for (const auto& o : after) {
        if (!was.contains(o.id)) push("added", o);
    }
    for (const auto& o : before) {
        if (!is.contains(o.id)) push("removed", o);
    }
    for (const auto& o : after) {
        auto it = was.find(o.id);
        if (it != was.end() && !(*it->second == o)) push("modified", o);
    }
}

}  // namespace DiduzCommands
