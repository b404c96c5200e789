// Row, column, fill, sort, clear and style commands of the workbook session.

#include <algorithm>
#include <cmath>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"

namespace DiduzUI {

using namespace DiduzCore;

namespace {
// Keeps a width or height within 0 to 2000: 5000 becomes 2000 and -3 becomes 0. NaN and both
// infinities become 0, so that no such value reaches the sheet's stored sizes.
double limitedSize(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 2000.0) : 0.0; }
}  // namespace

// Both ends are inclusive and are cut to the sheet before the loop, which writes one entry per
// column: first -2, last 3 and width 5000 give columns 0 to 3 the width 2000. A range that lies
// wholly outside the sheet ends up with first above last and writes no entry.
void WorkbookSession::setColumnWidth(std::int64_t first, std::int64_t last, double width) {
    if (!editable(EditKind::format)) return;
    const double w = limitedSize(width);
    const std::int64_t sheet = sheetIndex();
    first = std::max<std::int64_t>(first, 0);
    last = std::min(last, lastCol);
    perform("Column Width", MutationOrigin::interface, [&](CalcEngine& e) {
        e.editMeta(sheet, [&](SheetMeta& m) {
            for (std::int64_t c = first; c <= last; ++c) m.colWidths[c] = w;
        });
    });
}

// Works as setColumnWidth does, with lastRow as the upper bound. Each row of the range gets its
// own entry in rowHeights, so the cost grows with the number of rows.
void WorkbookSession::setRowHeight(std::int64_t first, std::int64_t last, double height) {
    if (!editable(EditKind::format)) return;
    const double h = limitedSize(height);
    const std::int64_t sheet = sheetIndex();
    first = std::max<std::int64_t>(first, 0);
    last = std::min(last, lastRow);
    perform("Row Height", MutationOrigin::interface, [&](CalcEngine& e) {
        e.editMeta(sheet, [&](SheetMeta& m) {
            for (std::int64_t r = first; r <= last; ++r) m.rowHeights[r] = h;
        });
    });
}

// The arguments are counts from the top left, not indices. Clamping them to lastRow and lastCol
// leaves at least one row and one column outside the frozen part: at most 1,048,575 of the
// 1,048,576 rows can be frozen.
void WorkbookSession::setFrozen(std::int64_t rows, std::int64_t cols) {
    if (!editable(EditKind::format)) return;
    const std::int64_t sheet = sheetIndex();
    perform("Freeze Panes", MutationOrigin::interface, [&](CalcEngine& e) {
        e.editMeta(sheet, [&](SheetMeta& m) {
            m.frozenRows = std::clamp<std::int64_t>(rows, 0, lastRow);
            m.frozenCols = std::clamp<std::int64_t>(cols, 0, lastCol);
        });
    });
}

// Acts on the primary range only, the last one added, and uses just its row span or just its
// column span. Unhiding removes the whole span from the set, so hidden rows in the middle of a
// selection come back along with its ends.
void WorkbookSession::setHidden(bool rows, bool hidden) {
    const RangeRef r = selection().primary();
    if (!editable(EditKind::format)) return;
    const std::int64_t sheet = sheetIndex();
    perform(hidden ? "Hide" : "Unhide", MutationOrigin::interface, [&](CalcEngine& e) {
        e.editMeta(sheet, [&](SheetMeta& m) {
            IndexSet& set = rows ? m.hiddenRows : m.hiddenCols;
            const std::int64_t a = rows ? r.r0 : r.c0, b = rows ? std::min(r.r1, lastRow) : std::min(r.c1, lastCol);
            if (hidden) set.insert(a, b);
            else set.remove(a, b);
        });
    });
}

// Inserts or deletes as many rows or columns as the primary range spans, starting at its first
// one: rows 4 to 6 give at = 4 and count = 3.
void WorkbookSession::structural(bool rows, bool insert) {
    const RangeRef r = selection().primary();
    const std::int64_t at = rows ? r.r0 : r.c0;
    std::int64_t count = rows ? r.r1 - r.r0 + 1 : r.c1 - r.c0 + 1;
    // Deleting every row, or every column in the next line, would leave no sheet to show, so the
    // command ends here without a message.
    if (!insert && rows && r.r0 == 0 && r.r1 == lastRow) return;
    if (!insert && !rows && r.c0 == 0 && r.c1 == lastCol) return;
    // The cap comes before the rule check, so that the check judges the count that is really
    // inserted. With a whole column selected, inserting rows would otherwise ask for 1,048,576 of
    // them.
    if (insert) count = std::min(count, rows ? EditRules::interactiveInsertRowCap : EditRules::interactiveInsertColumnCap);
    const std::int64_t sheet = sheetIndex();
    if (!allowed([&] { EditRules::checkStructural(*workbook_, sheet, rows, insert, at, count); })) return;
    const std::string_view label = rows ? (insert ? EditLabel::insertRows : EditLabel::deleteRows)
                                        : (insert ? EditLabel::insertColumns : EditLabel::deleteColumns);
    perform(label, MutationOrigin::interface, [&](CalcEngine& e) {
        if (rows) insert ? e.insertRows(sheet, at, count) : e.deleteRows(sheet, at, count);
        else insert ? e.insertCols(sheet, at, count) : e.deleteCols(sheet, at, count);
    });
}

// Takes the first row for a header when each of its cells is text and at least one cell right
// below holds something other than text. "Name", "Age" over "Ann", 30 is a header; "Name", "City"
// over "Ann", "Rome" is not. Computed values count, so a formula that gives text passes as text.
bool WorkbookSession::guessHeader(const RangeRef& range) {
    // A single row has nothing below it to compare with.
    if (range.r1 - range.r0 < 1) return false;
    // Looks at no more than 201 columns, c0 to c0 + 200, to bound the work on very wide ranges.
    const std::int64_t last = std::min(range.c1, range.c0 + 200);
    return read([&] {
        const Sheet& sheet = this->sheet();
        bool numberBelow = false;
        for (std::int64_t c = range.c0; c <= last; ++c) {
            auto top = sheet.cell(range.r0, c);
            // One empty or non-text cell in the top row settles the matter: the row is treated as
            // data and will be sorted with the rest.
            if (!top || !top->computed().isText()) return false;
            auto below = sheet.cell(range.r0 + 1, c);
            if (below && !below->computed().isText() && !below->computed().isBlank()) numberBelow = true;
        }
        return numberBelow;
    });
}

// Sorts by the column of the active cell, given as a sheet column and not as an offset into the
// range.
void WorkbookSession::sortSelection(bool ascending) {
    const SheetSelection s = selection();
    RangeRef r = s.primary();
    // A single selected cell stands for the block of data around it. This has to happen before
    // guessHeader and checkSort, which must both see the range that is really sorted.
    if (r.r0 == r.r1 && r.c0 == r.c1) r = currentRegion(s.active);
    const bool header = guessHeader(r);
    const std::int64_t sheet = sheetIndex();
    if (!allowed([&] { EditRules::checkSort(*workbook_, sheet, r); })) return;
    perform(EditLabel::sort, MutationOrigin::interface, [&](CalcEngine& e) {
        e.sort(sheet, r, {CalcEngine::SortKey{s.active.col, ascending}}, header);
    });
}

// Only the destination is checked for protection, as the source is merely read. Afterwards the
// selection becomes the destination alone, while the active cell stays where it was before the
// fill.
void WorkbookSession::fill(const RangeRef& from, const RangeRef& into) {
    if (!editable({into}, EditKind::content)) return;
    const CellRef active = selection().active;
    const std::int64_t sheet = sheetIndex();
    perform(EditLabel::fill, MutationOrigin::interface, [&](CalcEngine& e) { e.fill(sheet, from, into); });
    SheetSelection next;
    next.active = next.anchor = active;
    next.ranges = {into};
    setSelection(next);
}

void WorkbookSession::fillDown() {
    const RangeRef r = selection().primary();
    // The permission covers the whole range, its first row included, so one locked cell anywhere
    // in it refuses the fill.
    if (!editable({r}, EditKind::content)) return;
    const std::int64_t sheet = sheetIndex();
    perform("Fill Down", MutationOrigin::interface, [&](CalcEngine& e) { e.fillDown(sheet, r); });
}

void WorkbookSession::fillRight() {
    const RangeRef r = selection().primary();
    if (!editable({r}, EditKind::content)) return;
    const std::int64_t sheet = sheetIndex();
    perform("Fill Right", MutationOrigin::interface, [&](CalcEngine& e) { e.fillRight(sheet, r); });
}

// Clears every selected range, not just the primary one. Both permission checks come before the
// first change, so a refusal leaves all ranges as they were.
void WorkbookSession::clearSelection(ClearMode mode) {
    const auto ranges = selection().ranges;
    // Clearing contents needs no format permission and clearing formats needs no content
    // permission; a mode that is neither of the two needs both.
    if (mode != ClearMode::contents && !editable(ranges, EditKind::format)) return;
    if (mode != ClearMode::formats && !editable(ranges, EditKind::content)) return;
    const std::int64_t sheet = sheetIndex();
    perform(EditLabel::clear, MutationOrigin::interface, [&](CalcEngine& e) {
        for (const auto& r : ranges) e.clear(sheet, r, mode);
    });
}

// Gives a reference into the workbook's style table, not a copy. The toggles below take a flag
// from it before they start an edit and do not hold on to it.
const CellStyle& WorkbookSession::activeStyle() const {
    const CellRef a = selection().active;
    return workbook_->styles[sheet().styleID(a.row, a.col)];
}

// The change runs on the styles of each selected range in turn. As ranges may overlap, it should
// set fixed values, as the toggles do, and not flip what it finds: a flip applied twice would undo
// itself.
void WorkbookSession::applyStyle(std::string_view label, const std::function<void(CellStyle&)>& change) {
    const auto ranges = selection().ranges;
    if (!editable(ranges, EditKind::format)) return;
    const std::int64_t sheet = sheetIndex();
    perform(label, MutationOrigin::interface, [&](CalcEngine& e) {
        for (const auto& r : ranges) e.setStyle(sheet, r, change);
    });
}

// The active cell decides for the whole selection: if it is bold, all selected cells lose bold,
// else all gain it. A mixed selection therefore becomes uniform with one call.
void WorkbookSession::toggleBold() {
    const bool on = !activeStyle().bold;
    applyStyle("Bold", [on](CellStyle& s) { s.bold = on; });
}
void WorkbookSession::toggleItalic() {
    const bool on = !activeStyle().italic;
    applyStyle("Italic", [on](CellStyle& s) { s.italic = on; });
}
void WorkbookSession::toggleUnderline() {
    // Any underline style counts as on, so a cell with a style other than single is switched to
    // none first and gets the single line at the next toggle.
    const bool on = activeStyle().underline == UnderlineStyle::none;
    applyStyle("Underline", [on](CellStyle& s) { s.underline = on ? UnderlineStyle::single : UnderlineStyle::none; });
}
void WorkbookSession::toggleStrikethrough() {
    const bool on = !activeStyle().strikethrough;
    applyStyle("Strikethrough", [on](CellStyle& s) { s.strikethrough = on; });
}

void WorkbookSession::toggleMerge() {
    const RangeRef r = selection().primary();
    const std::int64_t sheet = sheetIndex();
    const auto& merges = this->sheet().meta().merges;
    // One merge that touches the range is enough to make this an unmerge, even if the range also
    // holds unmerged cells. Merging is tried only where no merge is in the way.
    if (std::any_of(merges.begin(), merges.end(), [&](const RangeRef& m) { return m.intersects(r); })) {
        if (!editable({r}, EditKind::structure)) return;
        perform(EditLabel::unmergeCells, MutationOrigin::interface, [&](CalcEngine& e) { e.unmerge(sheet, r); });
        return;
    }
    if (!allowed([&] { EditRules::checkMerge(*workbook_, sheet, r); })) return;
    perform(EditLabel::mergeCells, MutationOrigin::interface, [&](CalcEngine& e) { e.merge(sheet, r); });
}

}  // namespace DiduzUI

namespace DiduzUI {

namespace {
// Indexed by the numeric value of BorderPreset, so the order must match the enumerators. A new
// preset needs its name at the same position here and a higher bound in borderPresetFromString.
constexpr std::string_view presetNames[] = {"none", "all", "outline", "top", "bottom", "left", "right", "inside",
                                            "thickOutline", "topAndBottom"};
}  // namespace

std::string_view WorkbookSession::toString(BorderPreset p) { return presetNames[static_cast<int>(p)]; }

// The reverse of toString: "outline" is found at index 2 and gives the preset with value 2. The
// comparison is exact, so "Outline" gives nullopt.
std::optional<WorkbookSession::BorderPreset> WorkbookSession::borderPresetFromString(std::string_view raw) {
    for (int i = 0; i < 10; ++i)
        if (presetNames[i] == raw) return static_cast<BorderPreset>(i);
    return std::nullopt;
}

// Works range by range, so each selected range gets its own outline and its own inside lines.
void WorkbookSession::applyBorders(BorderPreset preset, const BorderEdge& edge) {
    const auto ranges = selection().ranges;
    if (!editable(ranges, EditKind::format)) return;
    const std::int64_t sheet = sheetIndex();
    perform("Borders", MutationOrigin::interface, [&](CalcEngine& e) {
        for (const auto& r : ranges) {
            // Whole columns or whole rows are styled with one call over the range. Going cell by
            // cell would take 1,048,576 calls for a single column.
            if ((r.r0 == 0 && r.r1 == lastRow) || (r.c0 == 0 && r.c1 == lastCol)) {
                e.setStyle(sheet, r, [&](CellStyle& st) {
                    if (preset == BorderPreset::none) st.borders = Borders{};
                    else st.borders.left = st.borders.right = st.borders.top = st.borders.bottom = edge;
                });
                continue;
            }
            // Takes only the colour from the given edge; the line style is fixed at medium,
            // whatever style the caller chose.
            const BorderEdge thick{BorderStyle::medium, edge.color};
            for (std::int64_t row = r.r0; row <= r.r1; ++row)
                for (std::int64_t col = r.c0; col <= r.c1; ++col) {
                    const bool top = row == r.r0, bottom = row == r.r1, left = col == r.c0, right = col == r.c1;
                    // Each cell is styled on its own, because the change sees only a style and the
                    // edges depend on the cell's place in the range.
                    e.setStyle(sheet, RangeRef(row, col, row, col), [&](CellStyle& st) {
                        Borders& b = st.borders;
                        switch (preset) {
                        case BorderPreset::none: b = Borders{}; break;
                        case BorderPreset::all: b.left = b.right = b.top = b.bottom = edge; break;
                        case BorderPreset::outline:
                        case BorderPreset::thickOutline: {
                            const BorderEdge& use = preset == BorderPreset::outline ? edge : thick;
                            // The tests are independent, so a corner cell gets two edges and a
                            // range of one cell gets all four. Edges facing inwards keep what they
                            // had.
                            if (top) b.top = use;
                            if (bottom) b.bottom = use;
                            if (left) b.left = use;
                            if (right) b.right = use;
                            break;
                        }
                        case BorderPreset::top: if (top) b.top = edge; break;
                        case BorderPreset::bottom: if (bottom) b.bottom = edge; break;
                        case BorderPreset::left: if (left) b.left = edge; break;
                        case BorderPreset::right: if (right) b.right = edge; break;
                        // Each inner line is drawn once, by the cell below it or to its right. In
                        // a range of two by two, the top left cell gets nothing, the top right a
                        // left edge, the bottom left a top edge and the bottom right both.
                        case BorderPreset::inside:
                            if (!top) b.top = edge;
                            if (!left) b.left = edge;
                            break;
                        case BorderPreset::topAndBottom:
                            if (top) b.top = edge;
                            if (bottom) b.bottom = edge;
                            break;
                        }
                    });
                }
        }
    });
}

}  // namespace DiduzUI
