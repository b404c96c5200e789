/*
 * Turns pointer input on the grid into selections, size changes, fills, object moves and opened
 * links. A press is classified by hit(), and mouseDown either acts at once or stores a DragState
 * that records where the drag began. mouseDragged and autoscrollTick both feed handleDrag, which
 * updates the selection or writes a preview straight into the sheet's layout record. mouseUp takes
 * the state away, puts the previewed layout back and hands the final value to the session, so the
 * undo step starts from the value before the drag. Pointer positions are in screen pixels, while
 * sizes and object positions are stored unzoomed, hence the divisions by the zoom.
 */
#include "DiduzUI/Grid/GridInteraction.hpp"

#include <algorithm>
#include <cmath>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Grid/HyperlinkPolicy.hpp"
#include "DiduzUI/Session/Workspace.hpp"

namespace DiduzUI {

using namespace DiduzCore;

namespace {
// Upper bound for a width or height set by dragging, in unzoomed units; finiteSize applies it.
constexpr double maxSize = 2000;
constexpr double minObjectWidth = 120, minObjectHeight = 80;  // the largest column width or row height a drag previews
// Whole columns are a range whose rows run from the first to the last of the sheet; its columns
// may be any block.
bool wholeCols(const RangeRef& r) { return r.r0 == 0 && r.r1 == AxisLayout::rowCount - 1; }
bool wholeRows(const RangeRef& r) { return r.c0 == 0 && r.c1 == AxisLayout::colCount - 1; }
// Keeps a dragged size within 0 to maxSize. Infinity and not-a-number become 0, because std::clamp
// would let not-a-number through into the layout.
double finiteSize(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, maxSize) : 0.0; }
}  // namespace

// The range a fill drag covers when the pointer is over cell p: the source extended along one axis
// only, never diagonally. dr and dc count how many cells p lies outside the source, and are 0
// within its rows or columns. A pointer inside the source returns the source itself, so a drag
// cannot shrink it.
RangeRef fillExtent(const RangeRef& s, CellRef p) {
    const std::int64_t dr = p.row > s.r1 ? p.row - s.r1 : (p.row < s.r0 ? s.r0 - p.row : 0);
    const std::int64_t dc = p.col > s.c1 ? p.col - s.c1 : (p.col < s.c0 ? s.c0 - p.col : 0);
    if (dr == 0 && dc == 0) return s;
    // The larger distance picks the axis and a tie goes to rows. With a source of rows 2 to 4 and
    // columns 1 to 2, p at row 7, column 3 gives dr 3 and dc 1, hence rows 2 to 7 with the columns
    // unchanged; p at row 6, column 5 gives 2 and 3, hence columns 1 to 5.
    if (dr >= 1 && dr >= dc) return RangeRef(std::min(s.r0, p.row), s.c0, std::max(s.r1, p.row), s.c1);
    return RangeRef(s.r0, std::min(s.c0, p.col), s.r1, std::max(s.c1, p.col));
}

// The x where the frozen columns end and the scrolling pane begins. Frozen columns 200 wide at
// zoom 1.5 beside a header of 50 pixels give 350.
double GridInteraction::scrollLeft() const { return model_.cols().offset(model_.frozenCols()) * model_.zoom() + model_.headerW(); }
double GridInteraction::scrollTop() const { return model_.rows().offset(model_.frozenRows()) * model_.zoom() + model_.headerH(); }

// Finds what lies under a point. The zones overlap, so the order of the tests decides: the corner,
// the column header, the row header, objects, the fill handle, and last the cell, which takes
// whatever is left.
Hit GridInteraction::hit(double x, double y) const {
    const double hw = model_.headerW();
    if (x < hw && y < model_.headerH()) return Hit{Hit::Corner{}};
    // A border is grabbed within 4 points of a column's edge and 3 points of a row's, whatever the
    // screen's pixels per point (a hair more, so that exactly 4 points still counts after rounding).
    const double points = model_.displayScale();
    const double colGrab = 4 * points + 1e-6, rowGrab = 3 * points + 1e-6;
    if (y < model_.headerH()) {
        const std::int64_t c = model_.colAt(x);
        const double right = model_.xFor(c + 1), left = model_.xFor(c);
        // The column's own right border is tested before its left one, so in a column narrower
        // than the two grab zones together the pointer resizes that column and not its neighbour.
        if (right - x <= colGrab) return Hit{Hit::ColHeader{c, true}};
        // The left edge of a column is the border of the one before it, so grabbing it resizes the
        // column that nextVisible finds in that direction, or c - 1 if it finds none. Column 0 has
        // nothing before it and falls through to a plain header hit.
        if (x - left <= colGrab && c > 0)
            return Hit{Hit::ColHeader{model_.cols().nextVisible(c, -1).value_or(c - 1), true}};
        return Hit{Hit::ColHeader{c, false}};
    }
    if (x < hw) {
        const std::int64_t r = model_.rowAt(y);
        const double bottom = model_.yFor(r + 1), top = model_.yFor(r);
        if (bottom - y <= rowGrab) return Hit{Hit::RowHeader{r, true}};
        if (y - top <= rowGrab && r > 0) return Hit{Hit::RowHeader{r - 1, true}};
        return Hit{Hit::RowHeader{r, false}};
    }
    const auto& objects = model_.session().sheet().meta().objects;
    const double z = model_.zoom();
    // An object is where the pane under the point draws it: frozen rows and columns do not scroll.
    const double sx = x > scrollLeft() ? model_.scrollPixelsX() : 0, sy = y > scrollTop() ? model_.scrollPixelsY() : 0;
    // Runs from the last object to the first, so where objects overlap the later one in the list
    // takes the press. The decrement inside the condition keeps the unsigned index from wrapping
    // below zero.
    for (std::size_t i = objects.size(); i-- > 0;) {
        const auto& o = objects[i];
        // Object positions are unzoomed and count from the corner of the cell area. An x of 100 at
        // zoom 1.5, with a header of 50 pixels and 30 pixels scrolled, lands at 50 + 150 - 30 =
        // 170.
        const Rect r{hw + o.x * z - sx, model_.headerH() + o.y * z - sy, o.width * z, o.height * z};
        if (!Rect{r.x - 4, r.y - 4, r.width + 8, r.height + 8}.contains(x, y)) continue;
        // The selected object's resize handle: a 16-point square over its bottom-right corner.
        const double d = model_.displayScale();
        // The handle exists only on the object already selected; on another object a press at the
        // same place starts a move.
        const bool handle = model_.session().selectedObjectID.get() == std::optional<Platform::Uuid>(o.id) &&
                            Rect{r.maxX() - 10 * d, r.maxY() - 10 * d, 16 * d, 16 * d}.contains(x, y);
        return Hit{Hit::Object{i, handle}};
    }
    const SheetSelection sel = model_.session().selection();
    // The fill handle needs a single range, no edit in progress, and a range that is neither whole
    // columns nor whole rows.
    if (sel.ranges.size() == 1 && !model_.session().isEditing.get() && !wholeCols(sel.ranges[0]) && !wholeRows(sel.ranges[0])) {
        const RangeRef r = sel.ranges[0];
        const double maxX = model_.xFor(std::min(r.c1 + 1, AxisLayout::colCount));
        const double maxY = model_.yFor(std::min(r.r1 + 1, AxisLayout::rowCount));
        // The square reaches 6 pixels inside the corner and 5 beyond it: for a corner at 300, 200
        // it spans 294 to 305 across and 194 to 205 down. It is tested before the cell, so it also
        // takes presses that fall on the neighbouring cells.
        if (Rect{maxX - 6, maxY - 6, 11, 11}.contains(x, y)) return Hit{Hit::FillHandle{}};
    }
    return Hit{Hit::Cell{CellRef{model_.rowAt(y), model_.colAt(x)}}};
}

Cursor GridInteraction::cursor(double x, double y, Modifiers m) const {
    const Hit h = hit(x, y);
    if (auto* c = std::get_if<Hit::ColHeader>(&h.what)) return c->resize ? Cursor::resizeLeftRight : Cursor::arrow;
    if (auto* r = std::get_if<Hit::RowHeader>(&h.what)) return r->resize ? Cursor::resizeUpDown : Cursor::arrow;
    if (auto* o = std::get_if<Hit::Object>(&h.what)) return o->resize ? Cursor::crosshair : Cursor::openHand;
    if (std::holds_alternative<Hit::FillHandle>(h.what)) return Cursor::crosshair;
    // The hand appears over a linked cell while the command modifier is held, the modifier with
    // which mouseDown follows a link.
    if (auto* c = std::get_if<Hit::Cell>(&h.what))
        if (m.command && model_.session().sheet().meta().hyperlinks.count(c->cell)) return Cursor::pointingHand;
    return Cursor::arrow;
}

std::optional<std::string> GridInteraction::tooltip(double x, double y) const {
    const Hit h = hit(x, y);
    auto* c = std::get_if<Hit::Cell>(&h.what);
    if (!c) return std::nullopt;
    const auto& comments = model_.session().sheet().meta().comments;
    auto it = comments.find(c->cell);
    if (it == comments.end()) return std::nullopt;
    // A note without an author shows its text alone, without a leading colon.
    if (it->second.author.empty()) return it->second.text;
    return L("%@: %@", {it->second.author, it->second.text});
}

// Starts whatever the press means. Branches that begin a drag fill in drag_ and leave the rest to
// handleDrag and mouseUp; the others finish here and leave drag_ alone.
void GridInteraction::mouseDown(double x, double y, Modifiers m, int clickCount) {
    lastX_ = x;
    lastY_ = y;
    WorkbookSession& s = model_.session();
    const Hit h = hit(x, y);
    if (s.isEditing.get()) {
        // A formula being edited turns the grid into a pointing device.
        if (auto* c = std::get_if<Hit::Cell>(&h.what); c && s.canPointReference()) {
            // Pressing a cell inside a merge refers to the whole merged range; an unmerged cell
            // refers to itself.
            s.pointReference(s.sheet().merge(c->cell.row, c->cell.col).value_or(RangeRef(c->cell)));
            drag_.state = DragState::Point{c->cell};
            return;
        }
        // The edit must be committed before the press does anything else. If the session does not
        // accept it, the press is dropped and the selection stays where it was.
        if (!s.commitEdit()) return;
    }
    if (auto* c = std::get_if<Hit::ColHeader>(&h.what)) {
        if (c->resize) {
            if (clickCount == 2) return;  // the widget runs autofit on a double click
            // Keeps the press position and the starting width. The drag computes each preview from
            // these two, so rounding does not add up, and mouseUp needs the width to undo the
            // preview.
            drag_.state = DragState::ResizeCol{c->col, x, model_.cols().size(c->col)};
            return;
        }
        s.selectedObjectID.set(std::nullopt);
        // With shift the selection runs from the existing anchor: anchor column 1 and a press on
        // column 4 select 1 to 4. The same anchor goes into the drag state, so dragging on keeps
        // that end fixed.
        const std::int64_t a = m.shift ? s.selection().anchor.col : c->col;
        s.selectCols(a, c->col, m.command);
        drag_.state = DragState::SelectCols{a};
        return;
    }
    if (auto* r = std::get_if<Hit::RowHeader>(&h.what)) {
        if (r->resize) {
            if (clickCount == 2) return;
            drag_.state = DragState::ResizeRow{r->row, y, model_.rows().size(r->row)};
            return;
        }
        s.selectedObjectID.set(std::nullopt);
        const std::int64_t a = m.shift ? s.selection().anchor.row : r->row;
        s.selectRows(a, r->row, m.command);
        drag_.state = DragState::SelectRows{a};
        return;
    }
    if (auto* o = std::get_if<Hit::Object>(&h.what)) {
        const auto& object = s.sheet().meta().objects[o->index];
        s.selectedObjectID.set(object.id);
        s.invalidate(false);
        // A double click opens the object through the renderer for its kind and starts no drag. A
        // kind without a renderer, or a renderer without an open function, is only selected.
        if (clickCount == 2) {
            if (const ObjectRenderer* renderer = s.workspace().renderer(object.kind); renderer && renderer->open)
                renderer->open(object, s);
            return;
        }
        // The state holds the object's id rather than its index, so a change in the list during
        // the drag cannot redirect it to another object.
        if (o->resize) drag_.state = DragState::ResizeObject{object.id, x, y, object.width, object.height};
        else drag_.state = DragState::MoveObject{object.id, x, y, object.x, object.y};
        return;
    }
    if (std::holds_alternative<Hit::Corner>(h.what)) {
        SheetSelection sel = s.selection();
        // Selects the whole sheet but keeps the active cell, which also becomes the anchor for
        // later extension.
        sel.anchor = sel.active;
        sel.ranges = {wholeSheet};
        s.setSelection(sel);
        return;
    }
    if (std::holds_alternative<Hit::FillHandle>(h.what)) {
        const RangeRef src = s.selection().primary();
        // Source and current range start out equal, which mouseUp reads as nothing to fill if the
        // pointer never leaves the source.
        drag_.state = DragState::Fill{src, src};
        return;
    }
    const CellRef cell = std::get<Hit::Cell>(h.what).cell;
    s.selectedObjectID.set(std::nullopt);
    // A command press on a linked cell follows the link and leaves the cell selection as it was.
    // With shift held as well, or on a cell without a link, it goes on to select.
    if (m.command && !m.shift) {
        const auto& links = s.sheet().meta().hyperlinks;
        if (auto it = links.find(cell); it != links.end()) {
            openHyperlink(it->second, cell);
            return;
        }
    }
    s.selectCell(cell, m.shift, m.command && !m.shift);
    if (clickCount == 2) {
        s.beginEdit(std::nullopt, false, false);
        return;
    }
    drag_.state = DragState::Select{};
}

// Applies the pointer position to the drag in progress. It is called for pointer moves and again
// by each autoscroll tick, so it must give the same result when repeated at one position.
void GridInteraction::handleDrag(double x, double y) {
    // Clamps the position into the cell area, so a pointer over the headers or outside the window
    // still yields a row and a column. Resizing and moving use the raw x and y instead. Taking min
    // last keeps this defined even when the window is narrower than the header, where std::clamp
    // would not be.
    const double cx = std::min(std::max(x, model_.headerW() + 1), model_.width() - 2);
    const double cy = std::min(std::max(y, model_.headerH() + 1), model_.height() - 2);
    const std::int64_t row = model_.rowAt(cy), col = model_.colAt(cx);
    WorkbookSession& s = model_.session();
    const double z = model_.zoom();
    // A state without a branch below, such as no drag at all, does nothing.
    std::visit(
        [&](auto& st) {
            using T = std::decay_t<decltype(st)>;
            if constexpr (std::is_same_v<T, DragState::Select>) s.selectCell(CellRef{row, col}, true, false);
            else if constexpr (std::is_same_v<T, DragState::SelectRows>) s.selectRows(st.anchor, row, false);
            else if constexpr (std::is_same_v<T, DragState::SelectCols>) s.selectCols(st.anchor, col, false);
            else if constexpr (std::is_same_v<T, DragState::Point>) s.pointReference(RangeRef(st.anchor, CellRef{row, col}));
            else if constexpr (std::is_same_v<T, DragState::ResizeCol>) {
                // A live preview in the layout record: no undo step until the release.
                s.sheet().meta().colWidths[st.col] = finiteSize(st.startWidth + (x - st.startX) / z);
                // The column positions come from the layouts, so they must be rebuilt before the
                // repaint can show the new width.
                model_.rebuildLayouts();
                if (model_.needsDisplay) model_.needsDisplay(Rect{0, 0, model_.width(), model_.height()});
            } else if constexpr (std::is_same_v<T, DragState::ResizeRow>) {
                // Pointer travel is divided by the zoom: a row of height 20 dragged down 30 pixels
                // at zoom 1.5 becomes 20 + 30 / 1.5 = 40.
                s.sheet().meta().rowHeights[st.row] = finiteSize(st.startHeight + (y - st.startY) / z);
                model_.rebuildLayouts();
                if (model_.needsDisplay) model_.needsDisplay(Rect{0, 0, model_.width(), model_.height()});
            } else if constexpr (std::is_same_v<T, DragState::Fill>) {
                // Only the preview range changes here; the cells are filled on release.
                st.current = fillExtent(st.source, CellRef{row, col});
                if (model_.needsDisplay) model_.needsDisplay(Rect{0, 0, model_.width(), model_.height()});
            } else if constexpr (std::is_same_v<T, DragState::MoveObject>) {
                for (auto& o : s.sheet().meta().objects)
                    if (o.id == st.id) {
                        // Objects cannot be dragged past the top or left of the sheet; a negative
                        // position becomes 0.
                        o.x = std::max(0.0, st.originX + (x - st.startX) / z);
                        o.y = std::max(0.0, st.originY + (y - st.startY) / z);
                    }
                if (model_.needsDisplay) model_.needsDisplay(Rect{0, 0, model_.width(), model_.height()});
            } else if constexpr (std::is_same_v<T, DragState::ResizeObject>) {
                // An object is at least 120 by 80 points.
                for (auto& o : s.sheet().meta().objects)
                    if (o.id == st.id) {
                        o.width = std::max(minObjectWidth, st.width + (x - st.startX) / z);
                        o.height = std::max(minObjectHeight, st.height + (y - st.startY) / z);
                    }
                if (model_.needsDisplay) model_.needsDisplay(Rect{0, 0, model_.width(), model_.height()});
            }
        },
        drag_.state);
}

void GridInteraction::mouseDragged(double x, double y) {
    lastX_ = x;
    lastY_ = y;
    if (std::isfinite(x) && std::isfinite(y)) handleDrag(x, y);
}

// True within 12 pixels of the right or bottom edge, and anywhere left of or above the scrolling
// pane, which includes the headers and the frozen cells.
bool GridInteraction::nearEdge(double x, double y) const {
    return x > model_.width() - 12 || y > model_.height() - 12 || x < scrollLeft() || y < scrollTop();
}

bool GridInteraction::wantsAutoscroll() const {
    const auto& st = drag_.state;
    // Resizing and moving objects do not autoscroll: they measure from the press position on
    // screen, which does not follow a scroll.
    const bool scrolls = std::holds_alternative<DragState::Select>(st) || std::holds_alternative<DragState::SelectRows>(st) ||
                         std::holds_alternative<DragState::SelectCols>(st) || std::holds_alternative<DragState::Fill>(st) ||
                         std::holds_alternative<DragState::Point>(st);
    return scrolls && nearEdge(lastX_, lastY_);
}

// One step of autoscrolling while the pointer rests near an edge. Returns false when neither axis
// has to move, for instance at the left edge with the scroll already at 0.
bool GridInteraction::autoscrollTick() {
    // The scroll position is unzoomed, so the division keeps the step at 28 screen pixels: at zoom
    // 2 it is 14.
    const double step = 28 / model_.zoom();
    double sx = model_.scrollX(), sy = model_.scrollY();
    bool moved = false;
    // Row selection scrolls only vertically and column selection only horizontally. Its pointer
    // sits over the header, which would otherwise count as the edge of the other axis.
    if (!std::holds_alternative<DragState::SelectRows>(drag_.state)) {
        if (lastX_ > model_.width() - 12) sx += step, moved = true;
        else if (lastX_ < scrollLeft() && sx > 0) sx -= step, moved = true;
    }
    if (!std::holds_alternative<DragState::SelectCols>(drag_.state)) {
        if (lastY_ > model_.height() - 12) sy += step, moved = true;
        else if (lastY_ < scrollTop() && sy > 0) sy -= step, moved = true;
    }
    if (!moved) return false;
    model_.setScroll(sx, sy);
    // The pointer has not moved but the cells beneath it have, so the drag is applied again to
    // reach them.
    handleDrag(lastX_, lastY_);
    return true;
}

// The range a fill would cover if the button were released now; none when no fill is in progress.
std::optional<RangeRef> GridInteraction::fillTarget() const {
    if (auto* f = std::get_if<DragState::Fill>(&drag_.state)) return f->current;
    return std::nullopt;
}

// Ends the drag. The state is taken out and reset first, so none of the early returns below can
// leave a drag active.
void GridInteraction::mouseUp() {
    DragState old = std::exchange(drag_, DragState{});
    WorkbookSession& s = model_.session();
    const RangeRef last = s.selection().primary();
    if (auto* st = std::get_if<DragState::ResizeCol>(&old.state)) {
        auto& widths = s.sheet().meta().colWidths;
        // Reads the previewed width before it is put back. Without a preview and without an entry
        // of its own, the column still has its starting width.
        const double w = widths.count(st->col) ? widths[st->col] : st->startWidth;
        // Puts the old width back ahead of the recorded change. A column that had the default
        // width goes back to having no entry, so it is not left with a width of its own.
        if (st->startWidth == s.sheet().meta().defaultColWidth) widths.erase(st->col);
        else widths[st->col] = st->startWidth;
        std::vector<std::int64_t> cols{st->col};
        // When the dragged column lies within selected whole columns, they all take the new width:
        // with columns 2 to 4 selected, dragging the border of 3 to 120 sets all three to 120.
        // Otherwise only the dragged column changes.
        if (wholeCols(last) && last.c0 <= st->col && st->col <= last.c1) {
            cols.clear();
            for (std::int64_t c = last.c0; c <= last.c1; ++c) cols.push_back(c);
        }
        model_.rebuildLayouts();
        // A release that leaves every column as it was (a click on the border, the first click of the
        // double-click that autofits) is no change and no step to undo.
        const auto& meta = s.sheet().meta();
        const bool unchanged = std::ranges::all_of(cols, [&](std::int64_t c) {
            const auto at = meta.colWidths.find(c);
            return (at != meta.colWidths.end() ? at->second : meta.defaultColWidth) == w;
        });
        if (!unchanged) setColumnWidth(cols, w);
    } else if (auto* st = std::get_if<DragState::ResizeRow>(&old.state)) {
        auto& heights = s.sheet().meta().rowHeights;
        // Rows follow the same sequence as columns: read the preview, restore the start, rebuild,
        // then record the change if there is one.
        const double h = heights.count(st->row) ? heights[st->row] : st->startHeight;
        if (st->startHeight == s.sheet().meta().defaultRowHeight) heights.erase(st->row);
        else heights[st->row] = st->startHeight;
        std::vector<std::int64_t> rows{st->row};
        if (wholeRows(last) && last.r0 <= st->row && st->row <= last.r1) {
            rows.clear();
            for (std::int64_t r = last.r0; r <= last.r1; ++r) rows.push_back(r);
        }
        model_.rebuildLayouts();
        const auto& meta = s.sheet().meta();
        const bool unchanged = std::ranges::all_of(rows, [&](std::int64_t r) {
            const auto at = meta.rowHeights.find(r);
            return (at != meta.rowHeights.end() ? at->second : meta.defaultRowHeight) == h;
        });
        if (!unchanged) setRowHeight(rows, h);
    } else if (auto* st = std::get_if<DragState::Fill>(&old.state)) {
        // If the range never grew, nothing is filled and only a repaint is needed to remove the
        // preview.
        if (!(st->current == st->source)) fill(st->source, st->current);
        else if (model_.needsDisplay) model_.needsDisplay(Rect{0, 0, model_.width(), model_.height()});
    } else if (auto* st = std::get_if<DragState::MoveObject>(&old.state)) {
        auto& objects = s.sheet().meta().objects;
        auto it = std::find_if(objects.begin(), objects.end(), [&](const SheetObject& o) { return o.id == st->id; });
        // The object may have gone from the sheet during the drag; then there is nothing to
        // restore or record.
        if (it == objects.end()) return;
        const double nx = it->x, ny = it->y;
        // The old position goes back before the change is performed, so that undoing returns to it
        // and not to the previewed one.
        it->x = st->originX;
        it->y = st->originY;
        // A press that did not move the object, such as one that merely selects it, leaves no undo
        // step.
        if (nx == st->originX && ny == st->originY) return;
        const std::int64_t sheet = s.sheetIndex();
        const Platform::Uuid id = st->id;
        s.perform("Move Object", MutationOrigin::interface, [&](CalcEngine& e) {
            e.editMeta(sheet, [&](SheetMeta& m) {
                for (auto& o : m.objects)
                    if (o.id == id) o.x = nx, o.y = ny;
            });
        });
    } else if (auto* st = std::get_if<DragState::ResizeObject>(&old.state)) {
        auto& objects = s.sheet().meta().objects;
        auto it = std::find_if(objects.begin(), objects.end(), [&](const SheetObject& o) { return o.id == st->id; });
        if (it == objects.end()) return;
        const double nw = it->width, nh = it->height;
        // The starting size is restored first, for the same reason as in a move.
        it->width = st->width;
        it->height = st->height;
        // A press on the handle is a step of its own, moved or not.
        const std::int64_t sheet = s.sheetIndex();
        const Platform::Uuid id = st->id;
        s.perform("Resize Object", MutationOrigin::interface, [&](CalcEngine& e) {
            e.editMeta(sheet, [&](SheetMeta& m) {
                for (auto& o : m.objects)
                    if (o.id == id) o.width = nw, o.height = nh;
            });
        });
    }
}

// Follows a link as HyperlinkPolicy decides from its target and the text the user sees: jump
// within the workbook, open, ask first, or refuse.
void GridInteraction::openHyperlink(const Hyperlink& link, std::optional<CellRef> cell) {
    WorkbookSession& s = model_.session();
    std::optional<std::string> text = link.display;
    // A link without a display text of its own is judged by the text of the cell's value, if a
    // cell is known.
    if (!text && cell) text = s.read([&] { return s.sheet().value(cell->row, cell->col).description(); });
    const auto decision = HyperlinkPolicy::decide(link.target, text ? std::optional<std::string_view>(*text) : std::nullopt);
    if (auto* go = std::get_if<HyperlinkPolicy::GoTo>(&decision)) {
        s.goTo(go->reference);
    } else if (auto* open = std::get_if<HyperlinkPolicy::Open>(&decision)) {
        if (links.open) links.open(open->url);
    } else if (auto* confirm = std::get_if<HyperlinkPolicy::Confirm>(&decision)) {
        if (!links.confirm) return;  // no window to ask in: nothing is opened
        std::string details = confirm->shown + "\n\n";
        for (std::size_t i = 0; i < confirm->reasons.size(); ++i)
            details += (i ? "\n" : "") + HyperlinkPolicy::describe(confirm->reasons[i]);
        // The callback holds its own copies of the open function and the URL, so it stays valid if
        // the answer comes after this function has returned. Answering no opens nothing.
        links.confirm(L("Open this link?"), details, [open = links.open, url = confirm->url](bool yes) {
            if (yes && open) open(url);
        });
    } else {
        // Refusal is the one remaining outcome; std::get would throw on any other, so a new kind
        // of decision needs its own branch above.
        const auto reason = std::get<HyperlinkPolicy::Refuse>(decision).reason;
        s.statusMessage.set(L("Link not opened: %@", {HyperlinkPolicy::describe(reason)}));
        s.beep();
    }
}

bool GridInteraction::setColumnWidth(const std::vector<std::int64_t>& cols, double width) {
    // An empty list must stop here, since the lowest and highest element are dereferenced below.
    if (cols.empty()) return false;
    // The columns of one drag are one contiguous block (the column, or the selected whole columns).
    const auto [lo, hi] = std::minmax_element(cols.begin(), cols.end());
    model_.session().setColumnWidth(*lo, *hi, width);
    return true;
}

bool GridInteraction::setRowHeight(const std::vector<std::int64_t>& rows, double height) {
    if (rows.empty()) return false;
    // The session takes a first and a last row, so everything between the two is set: rows 3 and 7
    // alone would set 3 to 7. Callers must pass a contiguous block.
    const auto [lo, hi] = std::minmax_element(rows.begin(), rows.end());
    model_.session().setRowHeight(*lo, *hi, height);
    return true;
}

// The target range includes the source, as fillExtent builds it.
bool GridInteraction::fill(const RangeRef& source, const RangeRef& into) {
    model_.session().fill(source, into);
    return true;
}

}  // namespace DiduzUI
