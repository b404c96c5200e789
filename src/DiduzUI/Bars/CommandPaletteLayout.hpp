#pragma once

// What the command palette's view shows, apart from drawing it: the panel's geometry for the room the
// window leaves, the list height, the scroll that keeps the selected row in view, the emphasised runs of
// a title, the footer, empty-state and accessibility texts, and the closing and running rules. Qt-free,
// so the view only draws and forwards; main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DiduzUI/Bars/CommandPaletteModel.hpp"

namespace DiduzUI {

struct PaletteGeometry {
    double panelWidth = 0, topMargin = 0, maxListHeight = 0;
    double headerHeight = 0, footerHeight = 0, rowHeight = 0, rowPitch = 0;
    double listPadding = 6;
};

namespace CommandPaletteLayout {

// The panel over an area of width × height points at the chrome text scale (clamped as everywhere).
// Sizes that are not finite or negative count as 0.
PaletteGeometry geometry(double width, double height, double scale);
// The list's height for `rows` results: as tall as its rows, never above the panel's maximum.
double listHeight(const PaletteGeometry& g, std::size_t rows);
// The scroll offset that brings row `index` just into view of a list `viewport` points tall that is
// scrolled to `offset`; `offset` itself when the row is already visible or the index is out of range.
double reveal(const PaletteGeometry& g, std::int64_t index, std::size_t rows, double offset, double viewport);
// The row under a point `y` points from the top of the list's content; -1 between rows or past them.
std::int64_t rowAt(const PaletteGeometry& g, double y, std::size_t rows);

struct TitleRun {
    std::size_t begin = 0, end = 0;  // byte range of the title
    bool emphasised = false;
};
// The title cut into runs, the matched characters emphasised. The match's positions count the
// title's user-perceived characters, so they map onto the title itself; positions past its end are
// ignored. No positions: one plain run (empty title: no runs).
std::vector<TitleRun> titleRuns(std::string_view title, const FuzzyMatcher::Match& match);

std::string footerText(std::size_t results);       // "%d commands"
std::string emptyText(const std::string& query);   // the query exactly as typed, in typographic quotes
std::string accessibilityValue(const PaletteItem& item);  // category, then ", " and the shortcut

}  // namespace CommandPaletteLayout

// The palette's behaviour between the view and the model: running the selection (refused with the
// alert sound when there is nothing to run), every closing path, and the accessibility action that runs
// first and closes after. `close` clears the window's palette flag and gives the grid the focus.
class CommandPaletteController {
  public:
    CommandPaletteController(WorkbookSession& session, PaletteHost& host, std::function<void()> close);
    CommandPaletteModel& model() { return model_; }
    bool isOpen() const { return open_; }

    enum class Key { returnKey, down, up, escape };
    void key(Key k);
    void clickRow(std::int64_t index);
    void clickBackdrop() { close(); }
    void accessibilityPress(std::int64_t index);
    void close();

  private:
    void runSelection();
    WorkbookSession& session_;
    std::function<void()> close_;
    CommandPaletteModel model_;
    bool open_ = true;
};

}  // namespace DiduzUI
