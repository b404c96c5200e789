#pragma once

// The sheet tabs of a workbook window, without a toolkit: one tab per sheet that is not hidden (in
// workbook order, addressed by the sheet's index in the full list, hidden sheets counted), the
// all-sheets menu, each tab's context menu with the items that make no sense disabled, the in-place
// rename (its text, focus and the rules of its commit), hide, unhide and tab colour as undoable session
// edits, the tabs' spoken values, the keys of a focused tab, and the strip's geometry: where each tab
// lies, how far the strip scrolls so that the active tab is centred, and what lies under a point.
//
// The model keeps only view state (the rename and the hovered tab); it reads the workbook through the
// session on every call and changes it only through session operations. A rename started on one sheet
// only ever renames that sheet: the commit finds it again by its stable id, wherever undo or automation
// has moved it, and is dropped when the sheet is gone. Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DiduzCore/Model/RGBA.hpp"
#include "DiduzUI/Design/Property.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"

namespace DiduzUI {

struct SheetTab {
    std::int64_t index = 0;  // in the full sheet list
    std::int64_t id = 0;     // the sheet's stable id: the tab's identity and the scroll target
    std::string name;
    std::optional<DiduzCore::RGBA> color;
    bool active = false;
    std::string identifier;          // "diduz-tab-" and the index
    std::string accessibilityValue;  // "Sheet 2 of 3, Tab colour: Red"
    friend bool operator==(const SheetTab&, const SheetTab&) = default;
};

// One entry of the all-sheets menu or a tab's context menu.
struct TabMenuItem {
    enum class Kind : std::uint8_t { action, submenu, separator };
    Kind kind = Kind::action;
    std::string title;  // localised (sheet names as they are)
    bool enabled = true;
    bool checkable = false, checked = false;
    bool destructive = false;
    std::optional<std::uint32_t> swatch;  // 0xRRGGBB of a colour item's icon
    std::function<void()> choose;          // empty for submenus and separators
    std::vector<TabMenuItem> items;        // a submenu's entries
};

// Sizes of the bar at a chrome text scale (points).
struct SheetTabsMetrics {
    double barHeight = 28, tabHeight = 22, listIconSize = 12;
    static SheetTabsMetrics at(double scale);
    static constexpr double barPadding = 4, itemSpacing = 2, tabSpacing = 2, stripInset = 2, tabPadding = 10,
                            dotSize = 7, dotSpacing = 5, cornerRadius = 6, renameMinWidth = 60,
                            renameMaxWidth = 160, listButtonWidth = 28, listButtonHeight = 26,
                            separatorHeight = 14, separatorPadding = 3;
    // A tab's width for the width of its name (or of its rename field, kept within 60 ... 160).
    static double tabWidth(double textWidth, bool hasColor, bool renaming);
};

// Where the tabs lie in the strip's content, and how the strip scrolls. Widths that are not finite or
// negative count as 0.
namespace TabStrip {
std::vector<double> positions(const std::vector<double>& widths);
double contentWidth(const std::vector<double>& widths);
// The offset within 0 ... content - viewport (0 when everything fits).
double clampOffset(double offset, const std::vector<double>& widths, double viewport);
// The offset that centres tab `i`, as far as the scroll range allows; the offset unchanged for an
// index outside the tabs.
double centring(const std::vector<double>& widths, std::size_t i, double viewport, double offset = 0);
// The tab under `x` (viewport coordinates), or none between or past the tabs.
std::optional<std::size_t> tabAt(const std::vector<double>& widths, double offset, double x);
}  // namespace TabStrip

class SheetTabsModel {
  public:
    // Listens for rename requests posted for this session.
    explicit SheetTabsModel(WorkbookSession& session);

    WorkbookSession& session() const { return session_; }

    // ---- what the bar shows (read again on every call) ----
    std::vector<SheetTab> tabs() const;
    std::vector<std::int64_t> visibleIndices() const;
    // The active index clamped into the sheets; -1 without sheets.
    std::int64_t activeIndex() const;
    // The id of the active sheet, which the strip keeps centred; none without sheets.
    std::optional<std::int64_t> activeID() const;
    std::string tabValue(std::int64_t index) const;
    std::vector<TabMenuItem> allSheetsMenu();
    std::vector<TabMenuItem> contextMenu(std::int64_t index);

    // ---- view state ----
    Property<std::optional<std::int64_t>> renaming;
    Property<std::string> renameText;
    Property<bool> renameFocused{false};
    Property<std::optional<std::int64_t>> hovered;

    // ---- input on a tab ----
    void click(std::int64_t index) { session_.activateSheet(index); }
    void doubleClick(std::int64_t index) { beginRename(index); }
    void pointerEntered(std::int64_t index) { hovered.set(index); }
    void pointerLeft(std::int64_t index);
    enum class Key : std::uint8_t { space, returnKey };
    // Space activates; Return renames the active tab and activates any other. Always consumed.
    void key(std::int64_t index, Key k);

    // ---- rename ----
    void beginRename(std::int64_t index);
    void commitRename(std::int64_t index);
    void cancelRename();
    // The field lost the keyboard: commits when that tab's rename is still the open one.
    void renameFocusLost(std::int64_t index);

    // ---- sheet edits (each one undoable step; an index outside the sheets does nothing) ----
    // Hides the sheet (refused while it is the only visible one) and then activates the leftmost
    // visible sheet.
    void hide(std::int64_t index);
    void unhide(std::int64_t index);
    void setColor(std::int64_t index, std::optional<DiduzCore::RGBA> color);

    static constexpr const char* hint =
        "Shows this sheet. The context menu renames, duplicates, moves, colours, hides or deletes it.";
    static constexpr const char* refusedRename = "That sheet name is not valid or already exists.";

  private:
    bool validIndex(std::int64_t index) const;
    void editMeta(std::int64_t index, std::string_view label, const std::function<void(DiduzCore::SheetMeta&)>& change);

    WorkbookSession& session_;
    std::optional<std::int64_t> renamingID_;  // the sheet the open rename belongs to
    Subscription renameRequests_;
};

// Unicode space separators and tabs cut from both ends; line breaks are kept.
std::string trimSpaces(std::string_view text);

}  // namespace DiduzUI
