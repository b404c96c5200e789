#include "DiduzUI/Grid/GridModel.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "DiduzCore/Model/Sheet.hpp"

namespace DiduzUI {

using namespace DiduzCore;

Rect Rect::intersection(const Rect& o) const {
    const double x0 = std::max(x, o.x), y0 = std::max(y, o.y);
    const double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
    if (x1 <= x0 || y1 <= y0) return Rect{};
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

Rect Rect::unite(const Rect& o) const {
    if (isEmpty()) return o;
    if (o.isEmpty()) return *this;
    const double x0 = std::min(x, o.x), y0 = std::min(y, o.y);
    return Rect{x0, y0, std::max(maxX(), o.maxX()) - x0, std::max(maxY(), o.maxY()) - y0};
}

GridModel::GridModel(std::shared_ptr<WorkbookSession> session) : session_(std::move(session)) {
    rowL_ = rowLayout(session_->sheet());
    colL_ = colLayout(session_->sheet());
    listener_ = session_->addListener([this] { onSessionChange(); });
    mutations_ = session_->addMutationObserver([this](const SessionMutation& m) { onMutation(m); });
    calcs_ = session_->observeLastCalc([this](const RecalcStats& stats) {
        if (stats.evaluated > 0) calculated_ = true;
    });
    drawnPasses_ = session_->engine().generation();
}

GridModel::~GridModel() = default;

std::int64_t GridModel::frozenRows() const {
    return std::clamp<std::int64_t>(session_->sheet().meta().frozenRows, 0, AxisLayout::rowCount);
}
std::int64_t GridModel::frozenCols() const {
    return std::clamp<std::int64_t>(session_->sheet().meta().frozenCols, 0, AxisLayout::colCount);
}

void GridModel::rebuildLayouts() {
    rowL_ = rowLayout(session_->sheet());
    colL_ = colLayout(session_->sheet());
}

void GridModel::refreshLayout() {
    const std::pair<std::int64_t, std::int64_t> key{session_->sheet().id(), session_->contentRevision.get()};
    if (key.first != layoutKey_.first) {
        if (layoutKey_.first >= 0) sheetScrolls_[layoutKey_.first] = {scrollX_, scrollY_};
        const auto kept = sheetScrolls_.find(key.first);
        std::tie(scrollX_, scrollY_) = kept == sheetScrolls_.end() ? std::pair(0.0, 0.0) : kept->second;
        pendingScroll_.reset();
        revealed_.reset();
    }
    if (key != layoutKey_) {
        layoutKey_ = key;
        rebuildLayouts();
    }
    const std::int64_t n = rowAt(height_) + 1;
    int digits = 1;
    for (std::int64_t v = n; v >= 10; v /= 10) ++digits;
    headerW_ = (std::max(digits, 3) * 7.5 + 16) * std::max(userZoom() * 0.9, 1.0) * displayScale_;
}

void GridModel::setSize(double width, double height) {
    width_ = std::isfinite(width) ? std::max(width, 0.0) : 0;
    height_ = std::isfinite(height) ? std::max(height, 0.0) : 0;
    refreshLayout();
    clampScroll();
    revealAgain();
    invalidateAll();
}

void GridModel::revealAgain() {
    if (!revealed_) return;
    for (const auto& o : session_->sheet().meta().objects)
        if (o.id == *revealed_) {
            scrollToVisible(o);
            return;
        }
    revealed_.reset();  // gone, or another sheet shown
}

std::int64_t GridModel::rowAt(double y) const {
    const double yy = (y - headerH()) / zoom();
    if (frozenH() > yy) return rowL_.index(std::max(yy, 0.0));
    return rowL_.index((y - headerH() + scrollPixelsY()) / zoom());
}

std::int64_t GridModel::colAt(double x) const {
    const double xx = (x - headerW_) / zoom();
    if (frozenW() > xx) return colL_.index(std::max(xx, 0.0));
    return colL_.index((x - headerW_ + scrollPixelsX()) / zoom());
}

// Scrolled positions subtract the whole-pixel offset after scaling, so that a scroll moves every
// position by exactly that many pixels.
double GridModel::xFor(std::int64_t col) const {
    const double x = headerW_ + colL_.offset(col) * zoom();
    return col >= frozenCols() ? x - scrollPixelsX() : x;
}

double GridModel::yFor(std::int64_t row) const {
    const double y = headerH() + rowL_.offset(row) * zoom();
    return row >= frozenRows() ? y - scrollPixelsY() : y;
}

Rect GridModel::rectFor(const RangeRef& r) const {
    const double z = zoom();
    return Rect{xFor(r.c0), yFor(r.r0),
                (colL_.offset(std::min(r.c1 + 1, AxisLayout::colCount)) - colL_.offset(r.c0)) * z,
                (rowL_.offset(std::min(r.r1 + 1, AxisLayout::rowCount)) - rowL_.offset(r.r0)) * z};
}

Rect GridModel::visibleRectFor(const RangeRef& r) const {
    // A pane's scrolled cells pass under the frozen rows and columns, which are drawn over them.
    const double z = zoom();
    const double top = r.r0 < frozenRows() ? headerH() : headerH() + frozenH() * z;
    const double left = r.c0 < frozenCols() ? headerW_ : headerW_ + frozenW() * z;
    const double bottom = r.r1 < frozenRows() ? headerH() + frozenH() * z : height_;
    const double right = r.c1 < frozenCols() ? headerW_ + frozenW() * z : width_;
    const Rect shown = rectFor(r).intersection(Rect{left, top, right - left, bottom - top});
    return shown.isEmpty() ? Rect{} : shown;
}

double GridModel::viewportW() const { return std::max(0.0, (width_ - headerW_) / zoom() - frozenW()); }
double GridModel::viewportH() const { return std::max(0.0, (height_ - headerH()) / zoom() - frozenH()); }

std::pair<double, double> GridModel::extent() const {
    auto [maxRow, maxCol] = session_->read([&] {
        const auto& cells = session_->sheet().cells();
        return std::pair<std::int64_t, std::int64_t>{cells.maxRow(), cells.maxCol()};
    });
    const std::int64_t rows = std::max(maxRow + 200, rowAt(height_) + 60);
    const std::int64_t cols = std::max(maxCol + 30, colAt(width_) + 12);
    return {colL_.offset(std::min(cols, AxisLayout::colCount)) - frozenW(),
            rowL_.offset(std::min(rows, AxisLayout::rowCount)) - frozenH()};
}

std::int64_t GridModel::pageRows() const {
    return std::max<std::int64_t>(1, rowAt(height_ - 16) - rowAt(frozenH() * zoom() + headerH() + 1));
}

namespace {
// The whole columns (or rows) of an axis around a scroll offset `at` of the pane past `frozen`: the
// offsets of the one the pane would start in and of the next, equal when `at` is on a boundary (less than
// half a pixel past one is that boundary).
std::pair<double, double> boundariesAround(const AxisLayout& axis, double frozen, double at, double z) {
    const std::int64_t first = axis.index(at + frozen);
    const double lead = axis.offset(first) - frozen;
    if (at - lead < 0.5 / z) return {lead, lead};
    return {lead, axis.offset(first + 1) - frozen};
}

// A scroll offset on whole pixels, rounded up so that what is left of the column (row) before the
// boundary is hidden rather than a line of it kept.
double onWholePixels(double at, double z) { return std::ceil(at * z - 1e-6) / z; }
}  // namespace

void GridModel::clampScroll() {
    // At the far end of the sheet the view still starts on a whole column (row): the last one then ends
    // a little short of the view's edge.
    const double z = zoom();
    const auto farEnd = [z](const AxisLayout& axis, double frozen, double viewport) {
        const double end = axis.total() - frozen - viewport;
        if (end <= 0) return end;
        const double after = boundariesAround(axis, frozen, end, z).second;
        return after >= axis.offset(axis.count() - 1) - frozen ? end : onWholePixels(after, z);
    };
    const double maxX = farEnd(colL_, frozenW(), viewportW());
    const double maxY = farEnd(rowL_, frozenH(), viewportH());
    scrollX_ = std::min(std::max(0.0, maxX), std::max(0.0, std::isfinite(scrollX_) ? scrollX_ : 0.0));
    scrollY_ = std::min(std::max(0.0, maxY), std::max(0.0, std::isfinite(scrollY_) ? scrollY_ : 0.0));
    // On whole pixels, so that any scroll moves the picture by whole pixels (a row of 20 points is 26⅔
    // pixels on a 96 dpi screen): the moved pixels then match a full repaint.
    scrollX_ = std::floor(scrollX_ * z + 1e-6) / z;
    scrollY_ = std::floor(scrollY_ * z + 1e-6) / z;
}

void GridModel::invalidateAll() {
    pendingScroll_.reset();
    if (needsDisplay) needsDisplay(Rect{0, 0, width_, height_});
}

void GridModel::scrolledBy(double oldX, double oldY) {
    const double oldHeader = headerW_;
    refreshLayout();
    const double dx = std::round((oldX - scrollX_) * zoom()), dy = std::round((oldY - scrollY_) * zoom());
    if (dx == 0 && dy == 0) return;
    // Only a scroll along one axis that keeps most of the pane on screen moves pixels;
    // anything else repaints everything.
    const double x0 = headerW_ + frozenW() * zoom(), y0 = headerH() + frozenH() * zoom();
    const bool whole = std::floor(dx) == dx && std::floor(dy) == dy;
    if (headerW_ != oldHeader || !whole || (dx != 0 && dy != 0) || std::abs(dx) >= (width_ - x0) / 2 ||
        std::abs(dy) >= (height_ - y0) / 2) {
        invalidateAll();
        return;
    }
    pendingScroll_ = ScrollDelta{dx, dy};
    if (!needsDisplay) return;
    if (dy < 0) needsDisplay(Rect{0, height_ + dy, width_, -dy});
    else if (dy > 0) needsDisplay(Rect{0, y0, width_, dy});
    else if (dx < 0) needsDisplay(Rect{width_ + dx, 0, -dx, height_});
    else needsDisplay(Rect{x0, 0, dx, height_});
}

void GridModel::setScroll(double x, double y) {
    const double oldX = scrollX_, oldY = scrollY_;
    scrollX_ = x;
    scrollY_ = y;
    clampScroll();
    scrolledBy(oldX, oldY);
}

void GridModel::scrollWheel(double dx, double dy, bool precise, bool shift, bool command) {
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    if (command) {
        // A mouse's notch is one Zoom In or Zoom Out step of the menu, so that a notch back undoes a notch;
        // a touchpad's many small pixel units zoom 1 % each.
        if (precise) setZoom((dy * 0.01 + 1) * userZoom());
        else if (dy != 0) setZoom(std::pow(1.1, dy) * userZoom());
        return;
    }
    if (!precise) {
        dx *= 24;
        dy *= std::max(1, wheelLines) * rowL_.defaultSize();
    }
    if (shift && dx == 0) {
        dx = dy;
        dy = 0;
    }
    // Notches are counted in sheet points (so a notch is the same rows at any zoom), precise deltas in
    // pixels.
    const double pixelsPerUnit = precise ? zoom() : 1;
    revealed_.reset();
    setScroll(scrollX_ - dx / pixelsPerUnit, scrollY_ - dy / pixelsPerUnit);
}

void GridModel::setDisplayScale(double scale) {
    if (!std::isfinite(scale) || scale < 0.5 || scale > 8 || scale == displayScale_) return;
    displayScale_ = scale;
    refreshLayout();
    clampScroll();
    invalidateAll();
}

void GridModel::setZoom(double z) {
    if (!std::isfinite(z)) return;
    session_->zoom.set(std::clamp(z, 0.25, 4.0));
    refreshLayout();
    clampScroll();
    invalidateAll();
    session_->invalidate(false);
}

void GridModel::scrollToVisible(CellRef cell) {
    refreshLayout();
    double x = scrollX_, y = scrollY_;
    const double z = zoom(), margin = 14 / z;
    // A scroll that brings a cell into view starts the view on a whole row (or column): the one before it
    // would otherwise show cut at the edge, or as a sliver along a frozen line. It goes on to the next
    // boundary, so that the cell stays whole, unless that would pass the cell's own leading edge.
    const auto fit = [&](const AxisLayout& axis, double frozen, double at, double viewport, std::int64_t i) {
        const double lead = axis.offset(i) - frozen, trail = axis.offset(i + 1) - frozen;
        if (at > lead) at = lead;
        else if (trail > at + viewport - margin) at = trail - viewport + margin;
        else return at;
        return onWholePixels(std::min(lead, boundariesAround(axis, frozen, at, z).second), z);
    };
    if (cell.col >= frozenCols()) x = fit(colL_, frozenW(), x, viewportW(), cell.col);
    if (cell.row >= frozenRows()) y = fit(rowL_, frozenH(), y, viewportH(), cell.row);
    const double header = headerW_;
    setScroll(x, y);
    // Rows with longer numbers brought into view widen the row header and narrow the view: the cell is
    // fitted again across it.
    if (headerW_ > header && cell.col >= frozenCols()) setScroll(fit(colL_, frozenW(), scrollX_, viewportW(), cell.col), scrollY_);
}

void GridModel::scrollToVisible(const DiduzCore::SheetObject& o) {
    refreshLayout();
    const double z = zoom(), margin = 14 / z;
    // The smallest scroll that shows the object with a margin, moved to the whole column (row) before or
    // after it that keeps the object whole, the nearer one first; an object larger than the view shows
    // its top-left corner, after a whole column and row.
    const auto along = [&](const AxisLayout& axis, double frozen, double at, double left, double size, double viewport) {
        if (left + size > at + viewport - margin) at = left + size - viewport + margin;
        at = std::max(0.0, std::min(at, left - margin));
        const auto [before, after] = boundariesAround(axis, frozen, at, z);
        const auto whole = [&](double start) { return start <= left + 1e-9 && left + size <= start + viewport + 1e-9; };
        const bool afterNearer = after - at < at - before;
        if (afterNearer && whole(after)) return onWholePixels(after, z);
        if (whole(before) || !whole(after)) return onWholePixels(before, z);
        return onWholePixels(after, z);
    };
    setScroll(along(colL_, frozenW(), scrollX_, o.x - frozenW(), o.width, viewportW()),
              along(rowL_, frozenH(), scrollY_, o.y - frozenH(), o.height, viewportH()));
}

GridModel::ScrollerState GridModel::horizontalScroller() const {
    const double w = extent().first, v = viewportW();
    return ScrollerState{w > 0 ? std::min(1.0, v / w) : 1.0, v < w ? scrollX_ / (w - v) : 0.0};
}

GridModel::ScrollerState GridModel::verticalScroller() const {
    const double h = extent().second, v = viewportH();
    return ScrollerState{h > 0 ? std::min(1.0, v / h) : 1.0, v < h ? scrollY_ / (h - v) : 0.0};
}

void GridModel::scrollerMoved(bool horizontal, double value) {
    if (!std::isfinite(value)) return;
    value = std::clamp(value, 0.0, 1.0);
    revealed_.reset();
    const auto [w, h] = extent();
    if (horizontal) setScroll(std::max(0.0, w - viewportW()) * value, scrollY_);
    else setScroll(scrollX_, std::max(0.0, h - viewportH()) * value);
}

void GridModel::onSessionChange() {
    // A command's change (a busy API client writes hundreds of times a second) is drawn once a frame, from
    // what its step changed (onMutation follows this notice).
    if (session_->notifyingCommandChange() && !session_->scrollTarget && !session_->revealObject) {
        ++commands_.notices;
        return;
    }
    if (commands_.notices > 0) commands_ = {};  // all of it is drawn now
    calculated_ = false;
    drawnPasses_ = session_->engine().generation();
    refreshLayout();
    if (auto target = std::exchange(session_->scrollTarget, std::nullopt)) {
        revealed_.reset();
        scrollToVisible(*target);
    }
    if (auto id = std::exchange(session_->revealObject, std::nullopt)) {
        revealed_ = id;
        revealAgain();
    }
    clampScroll();
    // Selection, edits and recalculation change what is drawn anywhere in the view.
    invalidateAll();
}

void GridModel::onMutation(const SessionMutation& m) {
    if (commands_.notices == 0 || commands_.anywhere || m.origin != MutationOrigin::command) return;
    const auto& engine = session_->engine();
    const auto& stack = m.kind == SessionMutation::Kind::undo ? engine.redoStack() : engine.undoStack();
    std::optional<std::vector<EditStepArea>> areas;
    if (m.kind != SessionMutation::Kind::untracked && !stack.empty()) areas = changedAreas(stack.back());
    if (!areas) {
        // It may have changed sizes: the layout follows at once, the drawing at the frame.
        commands_.anywhere = true;
        refreshLayout();
        clampScroll();
        return;
    }
    ++commands_.described;
    commands_.areas.insert(commands_.areas.end(), areas->begin(), areas->end());
}

void GridModel::showCommandChanges() {
    if (commands_.notices == 0) return;
    const CommandChanges changes = std::exchange(commands_, {});
    const Sheet& sheet = session_->sheet();
    const SheetMeta& meta = sheet.meta();
    // Cells drawn from others, or over others: a change of one may show anywhere on the sheet.
    const bool plain = meta.conditionalFormats.empty() && meta.objects.empty() && meta.tables.empty() &&
                       meta.merges.empty() && meta.frozenRows == 0 && meta.frozenCols == 0;
    const bool sameSheet = sheet.id() == layoutKey_.first;
    const std::uint64_t passes = session_->engine().generation();
    const bool recalculated = std::exchange(calculated_, false) || std::exchange(drawnPasses_, passes) != passes;
    if (changes.anywhere || changes.described < changes.notices || recalculated || !plain || !sameSheet) {
        refreshLayout();
        clampScroll();
        invalidateAll();
        return;
    }
    // Only cells changed: the sizes of rows and columns are those of the layout drawn.
    layoutKey_.second = session_->contentRevision.get();
    const double z = zoom();
    const Rect view{0, headerH(), width_, std::max(0.0, height_ - headerH())};
    for (const auto& a : changes.areas) {
        if (a.sheetID != sheet.id()) continue;
        // The whole width of the rows: a text may run on over its neighbours.
        const double top = yFor(a.area.r0);
        const double h = (rowL_.offset(std::min(a.area.r1 + 1, AxisLayout::rowCount)) - rowL_.offset(a.area.r0)) * z;
        const Rect band = Rect{0, top, width_, h}.intersection(view);
        if (!band.isEmpty() && needsDisplay) needsDisplay(band);
    }
}

}  // namespace DiduzUI
