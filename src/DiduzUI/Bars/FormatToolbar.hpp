#pragma once

// The formatting bar of a workbook window as plain values: five tool groups (font, text style,
// alignment, number format, data), how many of them fit inline in a given width, the controls of each
// group with their on states read from the active cell's style, the menus (fonts, sizes, vertical
// alignment, borders, the number-format catalogue) and the overflow menu that holds the groups that do
// not fit. The bar keeps no formatting state: every control acts through an operation of the workbook
// session, one undoable step each, and the owner asks for the controls again after every revision.
//
// Qt-free; main thread only. Texts are localised when the controls are built, except font family
// names, font sizes, undo labels and formula texts.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCore/Model/RGBA.hpp"
#include "DiduzCore/Model/Style.hpp"
#include "DiduzUI/Design/Property.hpp"
#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"

namespace DiduzUI {

// One entry of a pull-down or overflow menu.
struct ToolbarMenuEntry {
    enum class Kind : std::uint8_t { action, divider, submenu, section };
    Kind kind = Kind::action;
    std::string title;                       // shown as it stands; empty for a divider
    std::optional<bool> checked;             // present: a checkable entry
    std::optional<std::uint32_t> swatch;     // 0xRRGGBB of a colour entry
    std::vector<ToolbarMenuEntry> children;  // of a submenu or a section
    std::function<void()> choose;            // of an action

    static ToolbarMenuEntry action(std::string title, std::function<void()> choose,
                                   std::optional<bool> checked = std::nullopt);
    static ToolbarMenuEntry divider() { return ToolbarMenuEntry{Kind::divider, {}, {}, {}, {}, {}}; }
    static ToolbarMenuEntry submenu(std::string title, std::vector<ToolbarMenuEntry> children);
    static ToolbarMenuEntry section(std::string title, std::vector<ToolbarMenuEntry> children);
};

// One inline control of a tool group.
struct ToolbarControl {
    enum class Kind : std::uint8_t { button, menu, colorMenu };
    Kind kind = Kind::button;
    std::string systemImage;  // buttons, colour menus and symbol-faced menus
    std::string label;        // the face text of a text menu; empty for a symbol face
    ZELK::TextStyle labelStyle = ZELK::TextStyle::control;
    std::string help;         // localised: tooltip and accessibility label
    bool isToggle = false, isOn = false;
    double width = 0;         // menus: the face width before scaling
    std::optional<DiduzCore::RGBA> colour;  // colour menus: the current colour, none for no colour
    std::function<void()> action;           // buttons
    std::vector<ToolbarMenuEntry> items;    // menus and colour menus
};

class FormatToolbar {
  public:
    enum class ToolGroup : std::uint8_t { font, style, alignment, number, data };
    static constexpr std::array<ToolGroup, 5> groups{ToolGroup::font, ToolGroup::style, ToolGroup::alignment,
                                                    ToolGroup::number, ToolGroup::data};
    // The English key of the group's title.
    static std::string_view title(ToolGroup group);
    // Points before scaling.
    static double width(ToolGroup group);

    static constexpr std::array<std::string_view, 10> fontFamilies{
        "Helvetica Neue", "SF Pro Text", "Avenir Next", "Arial",   "Times New Roman",
        "Georgia",        "Menlo",       "Courier New", "Palatino", "Verdana"};
    static constexpr std::array<double, 17> fontSizes{8, 9, 10, 11, 12, 13, 14, 16, 18, 20, 24, 28, 32, 36, 48, 64, 72};
    static constexpr double height = 36, horizontalInset = 12, overflowWidth = 30;

    explicit FormatToolbar(WorkbookSession& session) : session_(session) {}

    // The family the grid draws for a style's font name, or for a style without one (the font box
    // shows that, not a name the desktop lacks); set by the view layer, which asks the desktop's font
    // configuration. Unset: the name, else the workbook's default name.
    static inline std::function<std::string(const std::optional<std::string>& fontName)> drawnFamily;

    // The bar's measured width in points (1280 until the first measurement) and the chrome scale.
    Property<double> barWidth{1280};
    double scale = 1.0;

    // How many leading groups are shown inline (0 to 5) in a bar `width` points wide.
    static int inlineGroupCount(double width, double scale);
    int inlineGroupCount() const { return inlineGroupCount(barWidth.get(), scale); }

    // The style the controls show: the active cell's, with the workbook's font defaults for display.
    DiduzCore::CellStyle activeStyle() const { return session_.activeStyle(); }
    // The number-format menu's face: "General", the category of the first catalogue row with exactly
    // this code, or "Custom" (localised).
    std::string formatLabel(std::string_view code) const;

    std::vector<ToolbarControl> controls(ToolGroup group, const DiduzCore::CellStyle& style) const;
    // The entries of one group's section in the overflow menu.
    std::vector<ToolbarMenuEntry> menuItems(ToolGroup group, const DiduzCore::CellStyle& style) const;
    // One section per group that does not fit inline; empty when all five fit.
    std::vector<ToolbarMenuEntry> overflowItems(const DiduzCore::CellStyle& style) const;

    std::vector<ToolbarMenuEntry> fontItems() const;
    std::vector<ToolbarMenuEntry> sizeItems() const;
    std::vector<ToolbarMenuEntry> verticalItems() const;
    std::vector<ToolbarMenuEntry> borderItems() const;
    std::vector<ToolbarMenuEntry> numberFormatItems() const;

    // Each selected cell takes the alignment, or returns to general when it already has it.
    void align(DiduzCore::HAlign alignment);
    // Totals: below a selected block, one SUM per column written as one step; for a single cell (or
    // whole columns or rows) an edit of the active cell opens with a proposed SUM over the numbers
    // above it, else to its left.
    void autoSum();

  private:
    static void alignIn(WorkbookSession& session, DiduzCore::HAlign alignment);
    static void autoSumIn(WorkbookSession& session);
    WorkbookSession& session_;
};

}  // namespace DiduzUI
