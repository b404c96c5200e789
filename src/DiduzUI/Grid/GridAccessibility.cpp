/*
 * Puts the grid into words and cell lists for a screen reader, reading the sheet through the
 * model's session. The grid's value joins the active cell's label, which looks for a column
 * header, with its displayed text, formula, note and link, then describes the selection.
 * visibleRange gives the area on screen, and children picks from it the cells worth listing.
 * select and press go the other way and change the session, closing an open edit first. The
 * guessed header row is kept between calls, tied to a sheet and a content revision.
 */
#include "DiduzUI/Grid/GridAccessibility.hpp"

#include <algorithm>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/ImpliedMark.hpp"
#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Session/Workspace.hpp"

namespace DiduzUI {

using namespace DiduzCore;

std::string GridAccessibility::label() const { return L("%@, spreadsheet grid", {model_.session().sheet().name()}); }

std::string GridAccessibility::help() const {
    return L("Arrow keys move between cells. Type to replace the cell, press F2 to edit it, Return to confirm and Escape to cancel.");
}

namespace {
// The table spans every cell a reader can land on: stored cells (a value, a formula or only a format)
// and the cells that hold a note or a link and nothing else; A1 alone on an empty sheet.
RangeRef reachableExtent(WorkbookSession& s) {
    return s.read([&] {
        const Sheet& sheet = s.sheet();
        std::optional<RangeRef> used = sheet.cells().usedRange(false);
        // Grows the range just enough to take in one more cell: with A1:C5 used, a note on E2
        // makes it A1:E5.
        const auto take = [&](const CellRef& c) {
            if (!used) used = RangeRef(c.row, c.col, c.row, c.col);
            else used = RangeRef(std::min(used->r0, c.row), std::min(used->c0, c.col), std::max(used->r1, c.row),
                                 std::max(used->c1, c.col));
        };
        for (const auto& [c, note] : sheet.meta().comments) take(c);
        for (const auto& [c, link] : sheet.meta().hyperlinks) take(c);
        return used.value_or(RangeRef(0, 0, 0, 0));
    });
}
}  // namespace

// Rows are numbered from 0, so the last one plus 1 is the count. It runs from the top of the sheet
// and not from the first used row: cells in rows 4 to 9 alone give 10, and an empty sheet gives 1.
std::int64_t GridAccessibility::rowCount() const { return reachableExtent(model_.session()).r1 + 1; }
std::int64_t GridAccessibility::columnCount() const { return reachableExtent(model_.session()).c1 + 1; }

std::string GridAccessibility::displayText(std::int64_t row, std::int64_t col) const {
    WorkbookSession& s = model_.session();
    return s.read([&]() -> std::string {
        auto cell = s.sheet().cell(row, col);
        if (!cell) return {};
        // The number format comes from the style of the position, so the text follows the cell's
        // formatting and not its raw value. A position without a stored cell has already returned
        // an empty text.
        const std::string& format = s.workbook().styles[s.sheet().styleID(row, col)].numberFormat;
        return s.workspace().displayProvider->display(cell->computed(), format, std::nullopt, s.workbook().date1904).text;
    });
}

// Looks for a row of titles at the top of the used cells: text in every column, with something
// other than text or a blank right below in at least one of them. Pure text tables therefore have
// no guessed header.
std::optional<std::int64_t> GridAccessibility::guessHeaderRow() const {
    WorkbookSession& s = model_.session();
    return s.read([&]() -> std::optional<std::int64_t> {
        const Sheet& sheet = s.sheet();
        auto used = sheet.cells().usedRange(true);
        if (!used) return std::nullopt;
        // At most 201 columns are examined, which bounds the cost on very wide sheets.
        const std::int64_t c0 = used->c0, c1 = std::min(used->c1, used->c0 + 200);
        // The second row gets its chance because a lone caption may sit above the titles: with a
        // caption in A1 only and titles in A2:C2, row 0 fails for its missing cells and row 1 is
        // returned if row 2 holds a number.
        for (std::int64_t j : {used->r0, used->r0 + 1}) {
            // A candidate needs a used row beneath it; without one there is no data to head.
            if (j >= used->r1) return std::nullopt;
            bool allText = true, dataBelow = false;
            for (std::int64_t k = c0; k <= c1; ++k) {
                auto top = sheet.cell(j, k);
                if (!top || !top->computed().isText()) allText = false;
                auto below = sheet.cell(j + 1, k);
                if (below && !below->computed().isText() && !below->computed().isBlank()) dataBelow = true;
            }
            if (allText && dataBelow) return j;
        }
        return std::nullopt;
    });
}

// Tries three sources in order: the table around the cell, the frozen rows, then the guess. The
// result always lies above the cell, so a header cell is never given itself as its header.
std::optional<std::int64_t> GridAccessibility::headerRow(CellRef c) {
    WorkbookSession& s = model_.session();
    const auto& meta = s.sheet().meta();
    for (const auto& t : meta.tables) {
        // A table that holds the cell settles the question. Its header row, and every cell of a
        // table without one, get no header instead of falling through to the frozen rows.
        if (t.range.r0 <= c.row && c.row <= t.range.r1 && t.range.c0 <= c.col && c.col <= t.range.c1) {
            if (t.hasHeader && t.range.r0 < c.row) return t.range.r0;
            return std::nullopt;
        }
    }
    // The lowest frozen row is taken as the header: with 2 frozen rows, cells from row 2 down get
    // row 1, and cells in rows 0 and 1 get none.
    if (meta.frozenRows > 0) return c.row < meta.frozenRows ? std::nullopt : std::optional<std::int64_t>(meta.frozenRows - 1);
    // The guess reads several hundred cells at worst and would otherwise run for each label. It
    // does not depend on the cell asked about, so sheet and content revision suffice as key; the
    // comparison with the cell's row stays outside the cache.
    const std::string key = std::to_string(s.sheet().id()) + "|" + std::to_string(s.contentRevision.get());
    if (key != headerKey_) {
        headerKey_ = key;
        headerRow_ = guessHeaderRow();
    }
    if (headerRow_ && *headerRow_ < c.row) return headerRow_;
    return std::nullopt;
}

std::string GridAccessibility::cellLabel(CellRef c) {
    if (auto h = headerRow(c)) {
        const std::string header = displayText(*h, c.col);
        if (!header.empty()) return L("%@, %@ column", {c.a1(), header});
    }
    return c.a1();
}

std::string GridAccessibility::cellValue(CellRef c) const {
    WorkbookSession& s = model_.session();
    std::vector<std::string> parts;
    const std::string shown = displayText(c.row, c.col);
    // An empty cell is spoken as such, so that the value never starts with a gap before the note
    // or link.
    parts.push_back(shown.empty() ? L("empty") : shown);
    const auto formula = s.read([&]() -> std::optional<std::string> {
        auto cell = s.sheet().cell(c.row, c.col);
        if (!cell || !cell->formula) return std::nullopt;
        // The qualified name reaches the core function that prints an expression; unqualified, the
        // member of the same name would be found.
        return "=" + DiduzCore::displayText(cell->formula->expr(), s.syntax());
    });
    if (formula) parts.push_back(L("formula %@", {*formula}));
    const auto& meta = s.sheet().meta();
    if (auto it = meta.comments.find(c); it != meta.comments.end()) parts.push_back(L("note: %@", {it->second.text}));
    if (auto it = meta.hyperlinks.find(c); it != meta.hyperlinks.end()) parts.push_back(L("link: %@", {it->second.target}));
    if (s.sheet().merge(c.row, c.col)) parts.push_back(L("merged"));
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + parts[i];
    return out;
}

std::string GridAccessibility::value() {
    WorkbookSession& s = model_.session();
    const SheetSelection sel = s.selection();
    const CellRef a = sel.active;
    const std::string base = L("%@: %@", {cellLabel(a), cellValue(a)});
    const auto& r = sel.ranges;
    // A single selected cell is the active cell already described, so nothing is added.
    if (r.empty() || (r.size() == 1 && r[0].r0 == r[0].r1 && r[0].c0 == r[0].c1)) return base;
    if (r.size() == 1) {
        // Selecting a merged cell yields a range of several cells that the user sees as one; it is
        // read as one cell too.
        if (auto m = s.sheet().merge(a.row, a.col); m && *m == r[0]) return base;
        const RangeRef g = r[0];
        // Whole columns or rows are named by their range alone, since a count spanning the full
        // sheet would tell the listener nothing.
        if ((g.c0 == 0 && g.c1 == lastCol) || (g.r0 == 0 && g.r1 == lastRow)) return base + ", " + L("selection %@", {g.a1()});
        // Both ends belong to the range, hence the plus 1: B2:D5 gives 5 - 2 + 1 = 4 rows and 3
        // columns.
        const long long rows = g.r1 - g.r0 + 1, cols = g.c1 - g.c0 + 1;
        const std::string height = rows == 1 ? L("1 row") : L("%d rows", {rows});
        const std::string width = cols == 1 ? L("1 column") : L("%d columns", {cols});
        return base + ", " + L("selection %@, %@ by %@", {g.a1(), height, width});
    }
    std::string list;
    for (std::size_t i = 0; i < r.size(); ++i) list += (i ? ", " : "") + r[i].a1();
    return base + ", " + L("%d ranges selected: %@", {static_cast<long long>(r.size()), list});
}

RangeRef GridAccessibility::visibleRange() {
    model_.refreshLayout();
    // The first row below the column header band (24 points high, in pixels of the screen).
    const std::int64_t r0 = model_.frozenRows() > 0 ? 0 : model_.rowAt(model_.headerH() + 1);
    // With frozen columns the range starts at column 0 and so also spans columns scrolled out of
    // sight behind them; children filters those out.
    const std::int64_t c0 = model_.frozenCols() > 0 ? 0 : model_.colAt(model_.headerW() + 1);
    // The lower bound r0 keeps the range from turning inside out when the view is too small to
    // show a row below the headers.
    const std::int64_t r1 = std::max(std::min(model_.rowAt(model_.height()), lastRow), r0);
    const std::int64_t c1 = std::max(std::min(model_.colAt(model_.width()), lastCol), c0);
    return RangeRef(r0, c0, r1, c1);
}

std::vector<CellRef> GridAccessibility::children() {
    const RangeRef v = visibleRange();
    WorkbookSession& s = model_.session();
    std::vector<CellRef> out;
    // Only a cell the user sees, a pixel of it at least: the visible range also spans the scrolled rows
    // and columns that pass under the frozen ones (or show less than a pixel beside them, the scroll
    // offset being rounded to whole pixels), and a hidden row or column has no height or width.
    const auto seen = [&](const CellRef& c) {
        if (model_.rows().size(c.row) <= 0 || model_.cols().size(c.col) <= 0) return false;
        // A merged cell is judged by its whole area, so it still counts as seen when only a part
        // away from its first cell is on screen.
        const Rect r = model_.visibleRectFor(s.sheet().merge(c.row, c.col).value_or(RangeRef(c)));
        return r.width >= 1 && r.height >= 1;
    };
    s.read([&] {
        s.sheet().cells().forEach(v, [&](std::int64_t r, std::int64_t c, const CellView& cell) {
            // Returning false ends the walk, so a dense view does not produce an endless list.
            if (out.size() >= 600) return false;
            if ((cell.formula || !cell.value.isBlank() || cell.isSpill) && seen(CellRef{r, c}))
                out.push_back(CellRef{r, c});
            return true;
        });
        // A cell that holds a note or a link and nothing to show is listed like a cell with a value.
        const auto takeMarked = [&](const CellRef& c) {
            if (out.size() >= 600 || !v.contains(c) || !seen(c)) return;
            const auto stored = s.sheet().cell(c.row, c.col);
            // Cells with content were handled by the walk above; only the ones it passed over are
            // added here.
            if (!stored || !(stored->formula || !stored->value.isBlank() || stored->isSpill))
                out.push_back(c);
        };
        for (const auto& [c, note] : s.sheet().meta().comments) takeMarked(c);
        for (const auto& [c, link] : s.sheet().meta().hyperlinks) takeMarked(c);
    });
    // The active cell is added even when it is blank or the limit of 600 was reached, so the cell
    // with the cursor is in the list whenever it is seen.
    const CellRef a = s.selection().active;
    if (v.contains(a) && seen(a) && std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
    std::sort(out.begin(), out.end());
    // A cell with both a note and a link but no content was added twice. unique only removes
    // neighbours, so the sort has to come first.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

void GridAccessibility::select(CellRef c) {
    WorkbookSession& s = model_.session();
    // A refused commit leaves the edit open and the selection where it was, so the typed text is
    // not lost.
    if (s.isEditing.get() && !s.commitEdit()) return;
    const SheetSelection sel = s.selection();
    const RangeRef p = sel.primary();
    // Selecting the cell that is already selected alone changes nothing, and so causes no
    // scrolling or repaint.
    if (sel.active == c && p.r0 == p.r1 && p.c0 == p.c1) return;
    SheetSelection next;
    next.active = next.anchor = c;
    next.ranges = {RangeRef(c)};
    s.scrollTarget = c;
    s.setSelection(next);
    s.invalidate(false);
}

bool GridAccessibility::press(CellRef c) {
    select(c);
    WorkbookSession& s = model_.session();
    // Still editing means that select could not commit the earlier edit; starting another would
    // replace it.
    if (s.isEditing.get()) return false;
    s.beginEdit(std::nullopt, false, false);
    // The answer is read back from the session, so an edit that did not start is reported as
    // false.
    return s.isEditing.get();
}

}  // namespace DiduzUI
