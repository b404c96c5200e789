#pragma once

// The format pane of the inspector as plain values: the number-format presets of the workspace's
// catalogue grouped by category with the active cell's code marked, a custom code with a live preview
// of the active cell, horizontal and vertical alignment, wrapping and indent, the width and height of
// the primary range's first column and row, frozen panes, and the sheet's gridlines, formula display,
// protection and cell locking. The pane keeps no workbook data: everything is read from the session on
// every call, and every change is a session operation, one undoable step under a fixed label (showing
// formulas is a view setting and records none).
//
// Qt-free; main thread only. The preview value is read under the engine's value lock.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DiduzCore/Model/RGBA.hpp"
#include "DiduzCore/Model/Style.hpp"
#include "DiduzUI/Design/Property.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"

namespace DiduzUI {

// The display titles of horizontal alignments ("Automatic", "Left", "Centre", ...), localised.
namespace AlignmentTitles {
std::string title(DiduzCore::HAlign alignment);
}

class FormatInspectorModel {
  public:
    // `autofit` fits the columns of the primary range to their content (the grid's command); without
    // one the Autofit button does nothing. The size texts are filled at once and again after every
    // revision of the session.
    explicit FormatInspectorModel(WorkbookSession& session, std::function<void()> autofit = {});

    // The texts of the pane's three fields (they start empty; the size texts follow the selection).
    Property<std::string> customFormat;
    Property<std::string> widthText;
    Property<std::string> heightText;

    // ---- number format ----
    struct Preset {
        std::string name;  // localised
        std::string code;
        bool current = false;             // the code equals the active cell's, character for character
        std::string accessibilityLabel;   // "category, name", localised
    };
    struct PresetGroup {
        std::string category;  // localised
        std::vector<Preset> presets;
    };
    // The catalogue's categories in order of first appearance, each with its rows in catalogue order.
    std::vector<PresetGroup> presetGroups() const;
    void applyPreset(const std::string& code);
    // The custom code trimmed of spaces and tabs; an empty code is ignored. The field keeps its text.
    void applyCustom();
    struct Preview {
        std::string text;                      // as rendered
        std::optional<DiduzCore::RGBA> color;  // demanded by the format
        std::string shown() const;             // an em dash for an empty rendering
        std::string accessibilityValue() const;  // "empty" (localised) for an empty rendering
    };
    // The active cell's value under the custom code as typed (untrimmed), else its own code.
    Preview preview() const;

    // ---- alignment ----
    static constexpr std::array<DiduzCore::HAlign, 5> horizontalChoices{
        DiduzCore::HAlign::general, DiduzCore::HAlign::left, DiduzCore::HAlign::center, DiduzCore::HAlign::right,
        DiduzCore::HAlign::justify};
    static constexpr std::array<DiduzCore::VAlign, 3> verticalChoices{DiduzCore::VAlign::top, DiduzCore::VAlign::center,
                                                                      DiduzCore::VAlign::bottom};
    static std::string title(DiduzCore::VAlign alignment);  // "Top", "Middle", "Bottom", localised
    // None when the cell's alignment is not among the choices (repeat to fill, distributed, ...).
    std::optional<DiduzCore::HAlign> horizontal() const;
    std::optional<DiduzCore::VAlign> vertical() const;
    void setHorizontal(DiduzCore::HAlign alignment);
    void setVertical(DiduzCore::VAlign alignment);
    bool wrap() const { return style().wrap; }
    void setWrap(bool on);
    static constexpr std::int64_t maxIndent = 15;
    std::int64_t indent() const { return style().indent; }
    std::string indentLabel() const;  // "Indent: %d"
    // Kept between 0 and 15.
    void setIndent(std::int64_t indent);

    // ---- cell size ----
    // The width and height of the primary range's first column and row, as "%g".
    void refreshSizes();
    // A text is read with every comma as a decimal point and must be a finite number in full;
    // anything else changes nothing. The width reaches at most 2001 columns and the height at most
    // 20001 rows of the primary range, from its first.
    void commitWidth();
    void commitHeight();
    void autofit();

    // ---- frozen panes ----
    void freezeAtSelection();
    void unfreeze();
    bool canUnfreeze() const;
    void freezeTopRow();
    void freezeFirstColumn();

    // ---- sheet ----
    bool gridlines() const;
    void setGridlines(bool on);
    bool showFormulas() const { return session_.showFormulas.get(); }
    void setShowFormulas(bool on);
    bool isProtected() const;
    void setProtected(bool on);
    bool locked() const { return style().locked; }
    void setLocked(bool on);

    // "12,5" -> 12.5; nothing for a text that is not a finite number.
    static std::optional<double> parseSize(const std::string& text);

  private:
    DiduzCore::CellStyle style() const { return session_.activeStyle(); }
    void editActiveMeta(std::string_view label, const std::function<void(DiduzCore::SheetMeta&)>& change);

    WorkbookSession& session_;
    std::function<void()> autofit_;
    Subscription revisionWatch_;
};

}  // namespace DiduzUI
