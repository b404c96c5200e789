#pragma once

// The state and geometry of the grid canvas of one window, free of any toolkit: the layouts of the
// active sheet, the scroll offsets, zoom, the header bands, and the mapping between view points and
// cells with frozen panes (up to four panes: corner, frozen rows, frozen columns, body). The Qt widget
// owns one, forwards its size, wheel and scroller events, and repaints what the model says changed.
//
// Coordinates: view pixels, origin top left, y down; the column header band is the top headerH pixels
// (24 points), the row header band the left headerW pixels. Layouts and scroll offsets are in sheet
// points, and the scroll offsets count from the first unfrozen row and column. A sheet point is
// zoom() pixels: the user's zoom times the display scale, the screen's pixels per point (its logical
// dots per inch over 72; 1 for images, whose resolution the caller chooses).
//
// Main thread only.

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "DiduzUI/Design/Property.hpp"
#include "DiduzUI/Grid/AxisLayout.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"

namespace DiduzUI {

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    bool isEmpty() const { return !(width > 0) || !(height > 0); }
    Rect intersection(const Rect& o) const;
    Rect unite(const Rect& o) const;
    bool contains(double px, double py) const { return px >= x && px < maxX() && py >= y && py < maxY(); }
    friend bool operator==(const Rect&, const Rect&) = default;
};

class GridModel {
  public:
    // The column header band's height in points.
    static constexpr double headerBand = 24;

    explicit GridModel(std::shared_ptr<WorkbookSession> session);
    ~GridModel();
    GridModel(const GridModel&) = delete;
    GridModel& operator=(const GridModel&) = delete;

    WorkbookSession& session() const { return *session_; }
    const std::shared_ptr<WorkbookSession>& sessionPtr() const { return session_; }

    // ---- state ----
    double scrollX() const { return scrollX_; }
    double scrollY() const { return scrollY_; }
    // The scroll offsets in pixels (whole numbers: the offsets are kept on whole pixels).
    double scrollPixelsX() const { return std::round(scrollX_ * zoom()); }
    double scrollPixelsY() const { return std::round(scrollY_ * zoom()); }
    double headerW() const { return headerW_; }
    double headerH() const { return headerBand * displayScale_; }
    // Pixels per sheet point: the session's zoom times the display scale.
    double zoom() const { return session_->zoom.get() * displayScale_; }
    double userZoom() const { return session_->zoom.get(); }
    double displayScale() const { return displayScale_; }
    // Pixels per point of the screen the grid is on (0.5 to 8; anything else leaves it); relayouts and
    // repaints everything when it changes.
    void setDisplayScale(double scale);
    const AxisLayout& rows() const { return rowL_; }
    const AxisLayout& cols() const { return colL_; }
    double width() const { return width_; }
    double height() const { return height_; }
    std::int64_t frozenRows() const;
    std::int64_t frozenCols() const;
    // Frozen extents in sheet points.
    double frozenH() const { return rowL_.offset(frozenRows()); }
    double frozenW() const { return colL_.offset(frozenCols()); }

    // Rebuilds the layouts when the sheet or the content revision changed; recomputes headerW always.
    // A change of sheet keeps the scroll offsets of the sheet left and brings back those of the sheet
    // shown (none yet: the top-left corner), as the session keeps each sheet's selection.
    void refreshLayout();
    // Forces the layouts to be rebuilt (a live resize drag changed the sheet's sizes).
    void rebuildLayouts();
    void setSize(double width, double height);

    // ---- geometry ----
    std::int64_t rowAt(double y) const;
    std::int64_t colAt(double x) const;
    double xFor(std::int64_t col) const;
    double yFor(std::int64_t row) const;
    // The view rectangle of a range, measured in the pane of its first row and column.
    Rect rectFor(const DiduzCore::RangeRef& range) const;
    // The part of that rectangle the user sees: inside the view, below the column header and right of the
    // row header, and a range of scrolled rows or columns only where it is not under the frozen ones.
    // Empty when the range is off screen or wholly covered.
    Rect visibleRectFor(const DiduzCore::RangeRef& range) const;
    double viewportW() const;
    double viewportH() const;
    // The scrollable size for the scrollers: 200 rows and 30 columns past the used range, 60 rows and 12
    // columns past what is on screen.
    std::pair<double, double> extent() const;
    std::int64_t pageRows() const;

    // ---- scrolling and zoom (each runs clampScroll and reports the view changed) ----
    void setScroll(double x, double y);
    void clampScroll();
    // Wheel deltas; `precise` for trackpads (pixels). A notch of a wheel scrolls `wheelLines` rows of
    // the default height down at any zoom, or 24 points sideways per notch. Shift scrolls sideways,
    // command (Ctrl) zooms by 1 % per unit.
    void scrollWheel(double dx, double dy, bool precise, bool shift, bool command);
    // Rows per wheel notch: the desktop's setting where the toolkit gives it.
    int wheelLines = 3;
    // Sets the user's zoom (0.25 to 4).
    void setZoom(double zoom);
    void scrollToVisible(DiduzCore::CellRef cell);
    // Scrolls the fewest points that show the object's frame (its top-left corner first when it is larger
    // than the view).
    void scrollToVisible(const DiduzCore::SheetObject& object);

    // Scroller positions: knob proportion and value for each axis, from extent and scroll offsets.
    struct ScrollerState {
        double proportion = 1, value = 0;
    };
    ScrollerState horizontalScroller() const;
    ScrollerState verticalScroller() const;
    // A scroller's knob moved to `value` (0...1).
    void scrollerMoved(bool horizontal, double value);

    // Called after every change of what the view shows: a region that needs painting (the whole view
    // unless only a part changed). The widget repaints that region.
    std::function<void(const Rect&)> needsDisplay;
    // Set by a scroll, with the distance moved in view points, so the widget can move the pixels and
    // repaint only the strip that came into view (the region passed to needsDisplay).
    struct ScrollDelta {
        double dx = 0, dy = 0;
    };
    std::optional<ScrollDelta> takeScrollDelta() { return std::exchange(pendingScroll_, std::nullopt); }

    // Draws what the changes of commands (an API client's writes) since the last call changed: nothing
    // for cells of another sheet, the rows of the written cells of this one, or the whole view when a
    // change may have reached further (a formula was evaluated, a layout changed, the sheet has
    // conditional formats, objects, tables, merged cells or frozen panes). The widget calls it once a
    // frame; until then such changes draw nothing.
    void showCommandChanges();
    bool hasCommandChanges() const { return commands_.notices > 0; }

  private:
    void onSessionChange();
    void onMutation(const SessionMutation& m);
    void scrolledBy(double oldX, double oldY);
    void invalidateAll();

    std::shared_ptr<WorkbookSession> session_;
    Subscription listener_;
    Subscription mutations_;
    Subscription calcs_;
    // The changes of commands not drawn yet: the notices heard, the steps whose cells are known and where.
    struct CommandChanges {
        int notices = 0;
        int described = 0;
        bool anywhere = false;
        std::vector<DiduzCore::EditStepArea> areas;
    } commands_;
    bool calculated_ = false;  // formulas were evaluated since the last drawing of the whole view
    // The engine's count of passes when the view was last drawn from what changed: a command may
    // recalculate within its own step (an API client's write does, to tell of the dependents), and what
    // that pass changed is not among the step's cells.
    std::uint64_t drawnPasses_ = 0;
    AxisLayout rowL_, colL_;
    std::pair<std::int64_t, std::int64_t> layoutKey_{-1, -1};
    double scrollX_ = 0, scrollY_ = 0;
    double headerW_ = 44;
    double displayScale_ = 1;
    double width_ = 0, height_ = 0;
    std::optional<ScrollDelta> pendingScroll_;
    std::map<std::int64_t, std::pair<double, double>> sheetScrolls_;  // by sheet id, for sheets not shown
    // The object last brought into view, until the view is scrolled by hand or to a cell: while the
    // view changes size under it (a panel sliding in beside the grid), it is brought into view again.
    std::optional<Platform::Uuid> revealed_;
    void revealAgain();
};

}  // namespace DiduzUI
