// Sheets, selection and navigation of the workbook session.

#include <algorithm>
#include <chrono>
#include <utility>

#include "DiduzCore/Engine/Evaluator.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "Platform/Text/Unicode.hpp"

#include <unicode/uchar.h>

namespace DiduzUI {

using namespace DiduzCore;

// Tracks the active sheet and one selection per sheet, and moves the cursor by steps, jumps, walks
// inside a range and typed references. Moves take a copy of the selection, change it and store it
// again: setSelection fits it to merged cells, storeSelection keeps it exactly as given. Leaving a
// sheet or going to a reference first tries to finish an open entry that is no formula, and a
// refusal can stop the move. The stored sheet index is clamped at each reading, so one out of
// range still leads to an existing sheet.
std::int64_t WorkbookSession::sheetIndex() const {
    const auto count = static_cast<std::int64_t>(workbook_->sheets.size());
    return std::clamp<std::int64_t>(workbook_->activeSheet, 0, std::max<std::int64_t>(count - 1, 0));
}

// Needs at least one sheet in the workbook: with none the index is 0 and there is nothing to refer
// to.
Sheet& WorkbookSession::sheet() const { return *workbook_->sheets[static_cast<std::size_t>(sheetIndex())]; }

// An index that is out of range or already active returns at once, before pending edits are
// flushed or an entry is finished.
void WorkbookSession::activateSheet(std::int64_t index) {
    const auto count = static_cast<std::int64_t>(workbook_->sheets.size());
    if (index < 0 || index >= count || index == sheetIndex()) return;
    flushPendingEdits();
    // A refused entry keeps its sheet in view: elsewhere its editor would be hidden and the keys typed
    // would reach no cell. A sheet that was just hidden is left all the same.
    if (isEditing.get() && !editText.get().starts_with("=") && (!commitEdit() || isEditing.get()) &&
        !sheet().meta().isHidden)
        return;
    workbook_->activeSheet = index;
    // selectedObject() looks only on the active sheet, so the id of an object on the sheet just
    // left must not linger.
    selectedObjectID.set(std::nullopt);
    invalidate(false);
}

// Corrects only an index past the end: with two sheets left, an active index of 2 becomes 1.
void WorkbookSession::clampSelection() {
    const auto count = static_cast<std::int64_t>(workbook_->sheets.size());
    if (workbook_->activeSheet >= count) workbook_->activeSheet = std::max<std::int64_t>(count - 1, 0);
}

// Returns a copy, so a change takes effect only once it is stored. A sheet without a stored
// selection gets a default one, widened when its first cell is merged; the default is not stored
// here.
SheetSelection WorkbookSession::selection() const {
    const Sheet& sheet = this->sheet();
    if (auto it = viewStates_.find(sheet.id()); it != viewStates_.end()) return it->second;
    SheetSelection s;
    if (auto m = sheet.merge(0, 0)) s.ranges = {*m};
    return s;
}

// The key is the sheet's id, not its index, so a selection stays with its sheet when the order of
// sheets changes.
void WorkbookSession::storeSelection(SheetSelection s) {
    viewStates_[sheet().id()] = std::move(s);
    invalidate(false);
}

// Only the last range is widened over merges; the ranges before it stay as they were given.
void WorkbookSession::setSelection(SheetSelection s) {
    const Sheet& sheet = this->sheet();
    const auto& merges = sheet.meta().merges;
    if (!merges.empty() && !s.ranges.empty()) {
        RangeRef r = s.ranges.back();
        // Taking in one merge can make the range touch another, so passes repeat until one changes
        // nothing. With merges B1:C1 and A2:B2 in that order, A1:A2 first grows to A1:B2 and in
        // the second pass to A1:C2.
        for (bool grew = true; grew;) {
            grew = false;
            for (const auto& m : merges) {
                const bool touches = m.r0 <= r.r1 && m.r1 >= r.r0 && m.c0 <= r.c1 && m.c1 >= r.c0;
                const bool inside = m.r0 >= r.r0 && m.r1 <= r.r1 && m.c0 >= r.c0 && m.c1 <= r.c1;
                if (touches && !inside) {
                    r = RangeRef(std::min(r.r0, m.r0), std::min(r.c0, m.c0), std::max(r.r1, m.r1), std::max(r.c1, m.c1));
                    grew = true;
                }
            }
        }
        s.ranges.back() = r;
    }
    // Callers write to ranges.back(), which needs at least one range.
    if (s.ranges.empty()) s.ranges.push_back(RangeRef(s.active));
    // The active cell snaps to the top-left of its merge. The anchor is left alone, so a later
    // extension still spans from where it began.
    if (auto m = sheet.merge(s.active.row, s.active.col)) s.active = CellRef{m->r0, m->c0};
    storeSelection(std::move(s));
}

// Replaces the whole selection with one range. Without a given active cell, the range's top-left
// cell becomes both active cell and anchor.
void WorkbookSession::select(const RangeRef& range, std::optional<CellRef> active, std::optional<std::int64_t> sheet) {
    if (sheet && *sheet != sheetIndex()) {
        activateSheet(*sheet);
        // A refused entry kept its sheet: the range belongs to the other one.
        if (*sheet != sheetIndex() && isEditing.get()) return;
    }
    SheetSelection s;
    s.active = s.anchor = active.value_or(CellRef{range.r0, range.c0});
    s.ranges = {range};
    setSelection(std::move(s));
}

// Extending redraws the last range between the anchor and the cell and leaves the active cell in
// place. Adding starts a further range, which later extensions then work on; otherwise the cell
// replaces the selection.
void WorkbookSession::selectCell(CellRef cell, bool extend, bool add) {
    SheetSelection s = selection();
    if (extend) {
        s.ranges.back() = RangeRef(s.anchor, cell);
    } else if (add) {
        s.ranges.push_back(RangeRef(cell));
        s.active = s.anchor = cell;
    } else {
        s.ranges = {RangeRef(cell)};
        s.active = s.anchor = cell;
    }
    setSelection(std::move(s));
}

// Rows may come in either order: for 7 and 3 the range runs from row 3 to 7, the active cell is in
// row 3 and the anchor stays in row 7. The range is stored without widening over merges, which
// could otherwise pull in further rows.
void WorkbookSession::selectRows(std::int64_t a, std::int64_t b, bool add) {
    SheetSelection s = selection();
    const RangeRef r(std::min(a, b), 0, std::max(a, b), lastCol);
    if (add) s.ranges.push_back(r);
    else s.ranges = {r};
    s.active = CellRef{r.r0, 0};
    s.anchor = CellRef{a, 0};
    storeSelection(std::move(s));
}

// Works as selectRows does, along the other axis: for 5 and 2 the active cell is in column 2 and
// the anchor in column 5.
void WorkbookSession::selectCols(std::int64_t a, std::int64_t b, bool add) {
    SheetSelection s = selection();
    const RangeRef r(0, std::min(a, b), lastRow, std::max(a, b));
    if (add) s.ranges.push_back(r);
    else s.ranges = {r};
    s.active = CellRef{0, r.c0};
    s.anchor = CellRef{0, a};
    storeSelection(std::move(s));
}

// A first call takes the filled block round the active cell; a repeated call finds that block
// already selected and takes the whole sheet. A block of one cell, or a selection of several
// ranges, leads to the whole sheet at once. The active cell and anchor do not move.
void WorkbookSession::selectAll() {
    SheetSelection s = selection();
    const RangeRef region = currentRegion(s.active);
    const bool bigger = region.r1 > region.r0 || region.c1 > region.c0;
    if (s.ranges.size() == 1 && !(region == s.ranges.front()) && bigger) s.ranges = {region};
    else s.ranges = {wholeSheet};
    storeSelection(std::move(s));
}

bool WorkbookSession::hasContent(const Sheet& sheet, std::int64_t row, std::int64_t col) const {
    auto c = sheet.cell(row, col);
    return c && c->hasContent();
}

RangeRef WorkbookSession::currentRegion(CellRef c) {
    std::lock_guard guard(engine_->lock());
    const CellStore& cells = sheet().cells();
    auto anyContent = [&](const RangeRef& strip) {
        bool found = false;
        cells.forEach(strip, [&](std::int64_t, std::int64_t, const CellView& v) {
            if (v.hasContent()) found = true;
            return !found;  // stop at the first
        });
        return found;
    };
    // The region grows while a row or column beside it holds content (diagonal neighbours included); the
    // result is the same in whatever order it grows. Each pass runs every side out as far as it goes, so
    // a block of a million rows takes a few passes, not one pass a row.
    std::int64_t r0 = c.row, r1 = c.row, c0 = c.col, c1 = c.col;
    for (;;) {
        bool changed = false;
        // The strips above and below reach one column past each side, which is how diagonal
        // neighbours count. From B2 with content only there and in C3, the strip A3:C3 adds row 3,
        // then column C follows, giving B2:C3.
        const std::int64_t wc0 = std::max<std::int64_t>(c0 - 1, 0), wc1 = std::min(c1 + 1, lastCol);
        while (r0 > 0 && anyContent(RangeRef(r0 - 1, wc0, r0 - 1, wc1))) --r0, changed = true;
        while (r1 < lastRow && anyContent(RangeRef(r1 + 1, wc0, r1 + 1, wc1))) ++r1, changed = true;
        // Taken after the rows have grown, so the columns are tested over the new height.
        const std::int64_t wr0 = std::max<std::int64_t>(r0 - 1, 0), wr1 = std::min(r1 + 1, lastRow);
        while (c0 > 0 && anyContent(RangeRef(wr0, c0 - 1, wr1, c0 - 1))) --c0, changed = true;
        while (c1 < lastCol && anyContent(RangeRef(wr0, c1 + 1, wr1, c1 + 1))) ++c1, changed = true;
        if (!changed) break;  // each pass that goes on grows the region, which the sheet bounds
    }
    return RangeRef(r0, c0, r1, c1);
}

// Starts from the edge of a merge that faces the direction of travel, so one step leaves it: down
// from a merged B2:B4 gives B5. The result is empty when the sheet ends before a visible row or
// column is found.
std::optional<CellRef> WorkbookSession::visibleStep(CellRef c, MoveDirection d) const {
    const Sheet& sheet = this->sheet();
    std::int64_t row = c.row, col = c.col;
    if (auto m = sheet.merge(c.row, c.col)) {
        if (d == MoveDirection::up) row = m->r0;
        if (d == MoveDirection::down) row = m->r1;
        if (d == MoveDirection::left) col = m->c0;
        if (d == MoveDirection::right) col = m->c1;
    }
    for (;;) {
        row += rowStep(d);
        col += colStep(d);
        if (row < 0 || row > lastRow || col < 0 || col > lastCol) return std::nullopt;
        const bool vertical = d == MoveDirection::up || d == MoveDirection::down;
        // A size of 0 marks a row or column to pass over. Only the axis of travel is tested, so
        // moving down works even within a hidden column.
        if (vertical ? sheet.rowHeight(row) <= 0 : sheet.colWidth(col) <= 0) continue;
        return CellRef{row, col};
    }
}

namespace {
// Trims tabs and Unicode space separators (not line breaks) from both ends.
std::string trimSpaces(std::string_view text) {
    // The Unicode category takes in no-break and ideographic spaces besides the plain one.
    auto isSpace = [](char32_t cp) { return cp == U'\t' || u_charType(static_cast<UChar32>(cp)) == U_SPACE_SEPARATOR; };
    std::size_t begin = 0, end = text.size();
    while (begin < end) {
        std::size_t i = begin;
        if (!isSpace(Platform::decodeUTF8(text, i))) break;
        begin = i;
    }
    std::string_view rest = text.substr(begin, end - begin);
    std::size_t keep = 0;  // the end of the last non-space character
    // UTF-8 is decoded from the front, so the end is found by walking forward and noting the
    // position behind each non-space. Inner spaces survive, and a text of spaces alone leaves
    // `keep` at 0.
    for (std::size_t i = 0; i < rest.size();) {
        const char32_t cp = Platform::decodeUTF8(rest, i);
        if (!isSpace(cp)) keep = i;
    }
    return std::string(rest.substr(0, keep));
}

// Gives the corner opposite the anchor, which is the one that moves when a selection is extended.
// For B2:D5 with the anchor at B2 it is D5; with the anchor at D5 it is B2.
CellRef movingCorner(const SheetSelection& s) {
    const RangeRef l = s.primary();
    return CellRef{s.anchor.row == l.r0 ? l.r1 : l.r0, s.anchor.col == l.c0 ? l.c1 : l.c0};
}
}  // namespace

// A plain move steps from the active cell and selects the target; an extending one steps the
// corner opposite the anchor and keeps the active cell. Without a visible target nothing changes,
// the scroll target included.
void WorkbookSession::move(MoveDirection d, bool extend) {
    SheetSelection s = selection();
    if (!extend) {
        auto next = visibleStep(s.active, d);
        if (!next) return;
        // The target is set before the selection is stored: storing invalidates, and the grid's listener
        // consumes the target there.
        const auto merge = sheet().merge(next->row, next->col);
        scrollTarget = merge ? CellRef{merge->r0, merge->c0} : *next;
        select(RangeRef(*next));
        return;
    }
    auto next = visibleStep(movingCorner(s), d);
    if (!next) return;
    s.ranges.back() = RangeRef(s.anchor, *next);
    scrollTarget = *next;
    setSelection(std::move(s));
}

// Inside a run of filled cells the jump goes to the run's last cell, otherwise to the next filled
// cell, or to the sheet's edge when there is none. With A1:A3 and A7 filled, going down from A1
// stops at A3, then A7, then the last row.
void WorkbookSession::moveToEdge(MoveDirection d, bool extend) {
    SheetSelection s = selection();
    const CellRef start = extend ? movingCorner(s) : s.active;
    const CellRef target = engine_->read([&] {
        const Sheet& sheet = this->sheet();
        const std::int64_t dr = rowStep(d), dc = colStep(d);
        const CellRef n{start.row + dr, start.col + dc};
        // At the sheet's edge there is no neighbour to test, so the start itself is the target.
        if (n.row < 0 || n.row > lastRow || n.col < 0 || n.col > lastCol) return start;
        if (hasContent(sheet, start.row, start.col) && hasContent(sheet, n.row, n.col)) {
            CellRef t = n;
            for (;;) {
                const CellRef next{t.row + dr, t.col + dc};
                if (next.row < 0 || next.row > lastRow || next.col < 0 || next.col > lastCol) break;
                if (!hasContent(sheet, next.row, next.col)) break;
                t = next;
            }
            return t;
        }
        // Search the rest of the strip beyond the start for the nearest cell with content.
        RangeRef strip;
        switch (d) {
        case MoveDirection::up: strip = RangeRef(0, start.col, std::max<std::int64_t>(start.row - 1, 0), start.col); break;
        case MoveDirection::down: strip = RangeRef(start.row + 1, start.col, lastRow, start.col); break;
        case MoveDirection::left: strip = RangeRef(start.row, 0, start.row, std::max<std::int64_t>(start.col - 1, 0)); break;
        case MoveDirection::right: strip = RangeRef(start.row, start.col + 1, start.row, lastCol); break;
        }
        std::optional<CellRef> best;
        // Each filled cell of the strip is compared with the best so far, so the nearest wins
        // whatever order the store visits them in.
        sheet.cells().forEach(strip, [&](std::int64_t row, std::int64_t col, const CellView& v) {
            if (!v.hasContent() || (row == start.row && col == start.col)) return;
            const CellRef c{row, col};
            if (!best) best = c;
            else if (d == MoveDirection::up && row > best->row) best = c;
            else if (d == MoveDirection::down && row < best->row) best = c;
            else if (d == MoveDirection::left && col > best->col) best = c;
            else if (d == MoveDirection::right && col < best->col) best = c;
        });
        if (best) return *best;
        switch (d) {
        case MoveDirection::up: return CellRef{0, start.col};
        case MoveDirection::down: return CellRef{lastRow, start.col};
        case MoveDirection::left: return CellRef{start.row, 0};
        case MoveDirection::right: return CellRef{start.row, lastCol};
        }
        return start;
    });
    scrollTarget = target;
    if (!extend) {
        select(RangeRef(target));
    } else {
        s.ranges.back() = RangeRef(s.anchor, target);
        setSelection(std::move(s));
    }
}

// With one range of several cells the cursor walks inside it and the range stays. Otherwise it
// moves through the sheet, and tabRun_ remembers the column where a series of sideways steps
// began.
void WorkbookSession::advance(MoveDirection d) {
    SheetSelection s = selection();
    const RangeRef r = s.primary();
    const bool multi = r.r1 > r.r0 || r.c1 > r.c0;
    const auto merge = sheet().merge(r.r0, r.c0);
    // A range that is exactly one merge counts as a single cell, since there is nothing to walk
    // through.
    if (s.ranges.size() != 1 || !multi || (merge && *merge == r)) {
        const std::int64_t sheetID = sheet().id();
        // The series goes on only while the cursor is still where the last sideways step left it;
        // a click or jump elsewhere ends it.
        const bool inRun = tabRun_ && tabRun_->sheetID == sheetID && tabRun_->landed == s.active;
        if (d == MoveDirection::left || d == MoveDirection::right) {
            const std::int64_t start = inRun ? tabRun_->startCol : s.active.col;
            move(d, false);
            // The landing cell is read back after the move, because a merge may have shifted it
            // from the cell stepped to.
            tabRun_ = TabRun{sheetID, start, selection().active};
            return;
        }
        const std::optional<TabRun> run = std::exchange(tabRun_, std::nullopt);
        // A step down returns to the starting column: right twice from B2 lands on D2, and down
        // then goes to B3.
        if (inRun && d == MoveDirection::down && run->startCol != s.active.col)
            if (const auto below = visibleStep(CellRef{s.active.row, run->startCol}, d)) {
                scrollTarget = *below;
                select(RangeRef(*below));
                return;
            }
        move(d, false);
        return;
    }
    tabRun_.reset();
    CellRef a = s.active;
    switch (d) {
    case MoveDirection::down:
        // Past the bottom the walk goes on at the top of the next column, and after the last
        // column at the first. In B2:C3 the order is B2, B3, C2, C3, B2.
        if (++a.row > r.r1) a.row = r.r0, a.col = a.col + 1 > r.c1 ? r.c0 : a.col + 1;
        break;
    case MoveDirection::up:
        if (--a.row < r.r0) a.row = r.r1, a.col = a.col - 1 < r.c0 ? r.c1 : a.col - 1;
        break;
    case MoveDirection::right:
        if (++a.col > r.c1) a.col = r.c0, a.row = a.row + 1 > r.r1 ? r.r0 : a.row + 1;
        break;
    case MoveDirection::left:
        if (--a.col < r.c0) a.col = r.c1, a.row = a.row - 1 < r.r0 ? r.r1 : a.row - 1;
        break;
    }
    s.active = a;
    scrollTarget = a;
    // setSelection would snap the active cell back to the corner of a merge, and a walk down could
    // then never get past one.
    storeSelection(std::move(s));
}

// The text is parsed and evaluated as an expression, so whatever yields a reference will do, not
// just an address. False means no target was found; an entry finished on the way stays finished
// even then.
bool WorkbookSession::goTo(std::string_view raw) {
    const std::string text = trimSpaces(raw);
    if (text.empty()) return false;
    // An entry is finished before the cursor leaves its cell, as a click on another cell finishes it; a
    // refused entry keeps the cursor and the editor where they are. A formula stays open, for pointing.
    if (isEditing.get() && !editText.get().starts_with("=") && (!commitEdit() || isEditing.get())) return false;
    try {
        const Expr expr = FormulaParser::parse(text, FormulaSyntax::canonical);
        EvalContext context(workbook_, FunctionRegistry::standard(), sheetIndex(), selection().active,
                            std::chrono::time_point_cast<Platform::Instant::duration>(std::chrono::system_clock::now()));
        auto result = context.evaluate(expr);
        // A text can parse and still name no place: "1+1" yields a number.
        if (!result || !result->isRef()) return false;
        auto area = result->area();
        if (!area || area->sheet < 0 || area->sheet >= static_cast<std::int64_t>(workbook_->sheets.size())) return false;
        scrollTarget = CellRef{area->range.r0, area->range.c0};
        select(area->range, std::nullopt, area->sheet);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Works on computed values, so a formula counts by its result. Blanks are left out, and text
// raises only the general count, not the numeric one.
SelectionSummary WorkbookSession::selectionSummary() {
    SelectionSummary sum;
    const SheetSelection s = selection();
    std::lock_guard guard(engine_->lock());
    const CellStore& cells = sheet().cells();
    for (const auto& r : s.ranges)
        cells.forEach(r, [&](std::int64_t, std::int64_t, const CellView& v) {
            const Value& value = v.computed();
            if (value.isBlank()) return;
            ++sum.count;
            if (!value.isNumber()) return;
            const double x = value.asNumber();
            // The first number sets both bounds, so their initial values never take part;
            // numericCount must therefore be raised after these two lines.
            sum.min = sum.numericCount == 0 ? x : std::min(sum.min, x);
            sum.max = sum.numericCount == 0 ? x : std::max(sum.max, x);
            ++sum.numericCount;
            sum.sum += x;
        });
    return sum;
}

}  // namespace DiduzUI
