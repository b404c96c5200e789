#pragma once

// The tab strip with which a panel switches panes, and the panel's close button. The strip never
// changes its selection: it reports the user's choice through `select`, and shows what its owner
// passes back.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DiduzUI/Chrome/ChromeButtons.hpp"

namespace DiduzUI {

struct PaneTab {
    std::string id, title, systemImage;
    friend bool operator==(const PaneTab&, const PaneTab&) = default;
};

struct PaneTabStrip {
    enum class Style : std::uint8_t { iconsWithSelectedTitle, titles };

    std::vector<PaneTab> tabs;
    std::optional<std::string> selection;
    Style style = Style::iconsWithSelectedTitle;
    std::string identifierPrefix;
    std::function<void(const std::string&)> select;

    // What one tab shows and reports.
    struct TabLook {
        bool selected = false;
        ZELK::FontSpec iconFont;
        double iconFrameWidth = 0;
        std::optional<ZELK::FontSpec> titleFont;  // none: the title is not shown
        double titleMaxWidth = 0;
        ChromeButtonStyle button;
        std::string accessibilityValue;  // "On" / "Off", looked up
        std::string identifier;          // prefix-id
    };
    TabLook look(const PaneTab& tab, const ChromeEnvironment& env) const;

    // The index the strip scrolls into view for the current selection, if any tab has that id.
    std::optional<std::size_t> scrollTarget() const;
    // Activating a tab: reports its id, also when it is already selected.
    void activate(const PaneTab& tab) const {
        if (select) select(tab.id);
    }

    double height(double scale) const { return 34 * scale; }
    static constexpr double spacing = 2, endInset = 8, leadingFade = 8, trailingFade = 16;
};

struct PanelCloseButton {
    std::string label;  // localised
    std::function<void()> action;
    static constexpr const char* systemImage = "xmark";
    ZELK::FontSpec iconFont(double scale) const { return ZELK::FontSpec{10.5 * scale, ZELK::FontWeight::semibold}; }
    ChromeButtonStyle style() const { return ChromeButtonStyle{false, false, 24.0, 22, 0, ZELK::Tone::accent}; }
};

}  // namespace DiduzUI
