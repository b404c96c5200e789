/*
 * Turns button settings, widget state and the chrome environment into plain values for drawing. A
 * tool button first derives its style from its on state and the accessibility settings, and
 * chromeButtonLook then combines that style with the enabled, pressed and hover flags. Fonts and
 * frames are multiplied by the chrome scale, while padding and border widths are not.
 */
#include "DiduzUI/Chrome/ChromeButtons.hpp"

#include "DiduzUI/Design/Localization.hpp"

namespace DiduzUI {

ChromeButtonLook chromeButtonLook(const ChromeButtonStyle& style, ButtonState state, double scale) {
    ChromeButtonLook look;
    const DynamicColor clear = DynamicColor::fixed(Color::clear());
    if (!state.enabled) look.foreground = ZELK::Palette::textDisabled();
    else if (style.isOn) look.foreground = ZELK::text(style.tone).color();
    else look.foreground = ZELK::Palette::textPrimary();

    // The order decides which state wins: disabled clears the fill even of an on button, and an on
    // button keeps its fill under press and hover. Its outline, if it has one, stays when it is
    // disabled.
    if (!state.enabled) look.fill = clear;
    else if (style.isOn)
        look.fill = style.tone == ZELK::Tone::accent ? ZELK::Palette::selection() : ZELK::tint(style.tone);
    else if (state.pressed) look.fill = ZELK::Palette::pressed();
    else if (state.hover) look.fill = ZELK::Palette::hover();
    else look.fill = clear;

    // The border tells an on state apart without colour; it never depends on enabled, press or hover.
    look.borderWidth = style.outlined ? 1.5 : 0;
    look.borderColor = ZELK::text(style.tone).color();
    if (style.width) look.frameWidth = *style.width * scale;
    look.frameHeight = style.height * scale;
    look.padding = style.padding;
    return look;
}

ToolButton ToolButton::make(std::string systemImage, std::string_view help, std::optional<bool> isOn,
                            std::function<void()> action) {
    // The key is looked up here, once; localized() takes text that is already translated and
    // stores it unchanged.
    return localized(std::move(systemImage), L(help), isOn, std::move(action));
}

ToolButton ToolButton::localized(std::string systemImage, std::string localizedHelp, std::optional<bool> isOn,
                                 std::function<void()> action) {
    ToolButton b;
    b.systemImage = std::move(systemImage);
    b.label = std::move(localizedHelp);
    // An absent value means a plain button and false means a toggle that is off. Both leave isOn
    // false, so this flag keeps them apart.
    b.isToggle = isOn.has_value();
    b.isOn = isOn.value_or(false);
    b.action = std::move(action);
    return b;
}

ZELK::FontSpec ToolButton::iconFont(const ChromeEnvironment& env) const {
    // The heavier icon marks the on state by shape, and only when the user asks not to rely on
    // colour. Increased contrast alone brings the outline but not the weight.
    const bool heavy = isOn && env.accessibility.differentiateWithoutColor;
    return ZELK::FontSpec{13 * env.zelkChromeScale, heavy ? ZELK::FontWeight::heavy : ZELK::FontWeight::medium};
}

ChromeButtonStyle ToolButton::style(const ChromeEnvironment& env) const {
    const bool outlined = isOn && (env.accessibility.differentiateWithoutColor || env.increasedContrast());
    return ChromeButtonStyle{isOn, outlined, ZELK::Layout::iconButton.width, ZELK::Layout::iconButton.height, 0,
                             ZELK::Tone::accent};
}

std::string ToolButton::accessibilityValue() const {
    if (!isToggle) return {};
    return L(isOn ? "On" : "Off");
}

ZELK::FontSpec ChromeMenu::chevronFont(const ChromeEnvironment& env) const {
    return ZELK::FontSpec{7.5 * env.zelkChromeScale, ZELK::FontWeight::bold};
}

double ChromeMenu::faceWidth(double labelWidth, double chevronWidth, double scale) const {
    // A fixed width is scaled, so 50 at 1.25 gives 62.5. Otherwise the measured widths are used
    // without scaling: a 40-point label and an 8-point chevron give 6 + 40 + 6 + 8 + 6 = 66.
    if (width) return *width * scale;
    // The flexible space between label and chevron is an element too, so the spacing counts twice.
    return inset + labelWidth + 2 * spacing + chevronWidth + inset;
}

}  // namespace DiduzUI
