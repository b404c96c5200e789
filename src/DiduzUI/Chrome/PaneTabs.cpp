/*
 * Works out how each tab in a strip is drawn and which tab to scroll to, both from the strip's
 * optional selected id.
 */
#include "DiduzUI/Chrome/PaneTabs.hpp"

#include "DiduzUI/Design/Localization.hpp"

namespace DiduzUI {

PaneTabStrip::TabLook PaneTabStrip::look(const PaneTab& tab, const ChromeEnvironment& env) const {
    const double s = env.zelkChromeScale;
    TabLook t;
    t.selected = selection && *selection == tab.id;
    const bool dwc = env.accessibility.differentiateWithoutColor;
    t.iconFont = ZELK::FontSpec{12.5 * s, t.selected && dwc ? ZELK::FontWeight::heavy : ZELK::FontWeight::medium};
    t.iconFrameWidth = 16 * s;
    // In other styles an unselected tab gets no title font, so only the selected one has a font
    // for its title.
    if (style == Style::titles || t.selected)
        t.titleFont = zelkFont(t.selected ? ZELK::TextStyle::controlStrong : ZELK::TextStyle::control, env);
    t.titleMaxWidth = 170 * s;
    // Selection alone does not outline a tab; one of the two accessibility settings must be on as
    // well.
    t.button = ChromeButtonStyle{t.selected, t.selected && (dwc || env.increasedContrast()), std::nullopt, 26, 6,
                                 ZELK::Tone::accent};
    t.accessibilityValue = L(t.selected ? "On" : "Off");
    t.identifier = identifierPrefix + "-" + tab.id;
    return t;
}

std::optional<std::size_t> PaneTabStrip::scrollTarget() const {
    if (!selection) return std::nullopt;
    for (std::size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i].id == *selection) return i;
    // A selected id that matches no tab gives no target, just as no selection does.
    return std::nullopt;
}

}  // namespace DiduzUI
