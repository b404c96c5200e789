#pragma once

// Pointer input on the grid canvas as session operations, free of any toolkit: what lies under a point
// (Hit), which cursor it shows, what a press starts, how a drag follows the pointer (DragState), what a
// release commits, and autoscroll while a selection drag is held near an edge. Column and row resizes
// preview live in the sheet's layout record and commit once, on release, as one undoable step.
//
// Main thread only. The widget forwards its mouse events and runs a 0.04 s timer while
// wantsAutoscroll() says so.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "DiduzCore/Model/Hyperlink.hpp"
#include "DiduzCore/Model/SheetObject.hpp"
#include "DiduzUI/Grid/GridModel.hpp"

namespace DiduzUI {

struct Hit {
    struct ColHeader {
        std::int64_t col;
        bool resize;
        friend bool operator==(const ColHeader&, const ColHeader&) = default;
    };
    struct RowHeader {
        std::int64_t row;
        bool resize;
        friend bool operator==(const RowHeader&, const RowHeader&) = default;
    };
    struct Object {
        std::size_t index;  // in the sheet's objects
        bool resize;
        friend bool operator==(const Object&, const Object&) = default;
    };
    struct Cell {
        DiduzCore::CellRef cell;
        friend bool operator==(const Cell&, const Cell&) = default;
    };
    struct Corner {
        friend bool operator==(const Corner&, const Corner&) = default;
    };
    struct FillHandle {
        friend bool operator==(const FillHandle&, const FillHandle&) = default;
    };
    std::variant<ColHeader, RowHeader, Object, Cell, Corner, FillHandle> what;
    friend bool operator==(const Hit&, const Hit&) = default;
};

struct DragState {
    struct None {};
    struct Select {};
    struct SelectRows {
        std::int64_t anchor;
    };
    struct SelectCols {
        std::int64_t anchor;
    };
    struct ResizeCol {
        std::int64_t col;
        double startX, startWidth;
    };
    struct ResizeRow {
        std::int64_t row;
        double startY, startHeight;
    };
    struct Fill {
        DiduzCore::RangeRef source, current;
    };
    struct Point {
        DiduzCore::CellRef anchor;
    };
    struct MoveObject {
        Platform::Uuid id;
        double startX, startY, originX, originY;
    };
    // The selected object's resize handle: the pointer at the press and the object's size then.
    struct ResizeObject {
        Platform::Uuid id;
        double startX, startY, width, height;
    };
    std::variant<None, Select, SelectRows, SelectCols, ResizeCol, ResizeRow, Fill, Point, MoveObject, ResizeObject> state;
};

enum class Cursor : std::uint8_t { arrow, resizeLeftRight, resizeUpDown, crosshair, openHand, pointingHand };

struct Modifiers {
    bool shift = false, command = false, option = false, control = false;
};

// What following a link needs of the desktop: opening an address with the system, and asking the
// user (message, details, and the answer: true for "Open Link").
struct LinkOpener {
    std::function<void(const std::string& url)> open;
    std::function<void(const std::string& message, const std::string& details, std::function<void(bool)> answer)> confirm;
};

class GridInteraction {
  public:
    explicit GridInteraction(GridModel& model) : model_(model) {}

    LinkOpener links;
    // Follows a cell's link through the hyperlink policy: jumps inside the workbook, opens it, asks
    // first, or refuses with a status message and a beep.
    void openHyperlink(const DiduzCore::Hyperlink& link, std::optional<DiduzCore::CellRef> cell);

    Hit hit(double x, double y) const;
    Cursor cursor(double x, double y, Modifiers modifiers) const;
    // The comment text shown as a tooltip over a cell ("author: text"), if any.
    std::optional<std::string> tooltip(double x, double y) const;

    void mouseDown(double x, double y, Modifiers modifiers, int clickCount);
    void mouseDragged(double x, double y);
    void mouseUp();
    // One autoscroll step (28 view points); true when the view scrolled.
    bool autoscrollTick();
    bool wantsAutoscroll() const;

    const DragState& drag() const { return drag_; }
    std::optional<DiduzCore::RangeRef> fillTarget() const;

    // The session's commands that the grid's drags and autofit end in (one undoable step each).
    bool setColumnWidth(const std::vector<std::int64_t>& cols, double width);
    bool setRowHeight(const std::vector<std::int64_t>& rows, double height);
    bool fill(const DiduzCore::RangeRef& source, const DiduzCore::RangeRef& into);

  private:
    void handleDrag(double x, double y);
    bool nearEdge(double x, double y) const;
    double scrollLeft() const;
    double scrollTop() const;

    GridModel& model_;
    DragState drag_;
    double lastX_ = 0, lastY_ = 0;
};

// The fill range a pointer cell gives from a source: along one axis, vertical on ties.
DiduzCore::RangeRef fillExtent(const DiduzCore::RangeRef& source, DiduzCore::CellRef pointer);

}  // namespace DiduzUI
