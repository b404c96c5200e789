#pragma once

// The look of the window chrome's buttons and menus as plain values: what a button shows in each
// state (fill, foreground, border, frame) and how a tool button, a pull-down menu, the toolbar divider
// and the hairline are sized. The Qt layer draws exactly these values; the models keep no state beyond
// what their owners pass in (hover and press come from the widget).

#include <functional>
#include <optional>
#include <string>

#include "DiduzUI/Design/Modifiers.hpp"

namespace DiduzUI {

struct ChromeButtonStyle {
    bool isOn = false;
    bool outlined = false;
    std::optional<double> width;  // before scaling; none follows the content
    double height = 26;           // before scaling
    double padding = 0;           // left and right inset, not scaled
    ZELK::Tone tone = ZELK::Tone::accent;
};

// What one button in ChromeButtonStyle draws for its state.
struct ChromeButtonLook {
    DynamicColor fill;        // clear when nothing is filled
    DynamicColor foreground;  // text and icon
    double borderWidth = 0;   // stroked inside the edge, in the tone's text colour
    DynamicColor borderColor;
    double cornerRadius = ZELK::Radius::chip;
    std::optional<double> frameWidth;  // scaled; none follows the content
    double frameHeight = 0;            // scaled
    double padding = 0;
};

struct ButtonState {
    bool enabled = true;
    bool pressed = false;
    bool hover = false;
};

ChromeButtonLook chromeButtonLook(const ChromeButtonStyle& style, ButtonState state, double scale);

// The square icon button of toolbars.
struct ToolButton {
    std::string systemImage;
    std::string label;  // localised: tooltip and accessibility label
    bool isOn = false;
    bool isToggle = false;
    std::function<void()> action;

    // `help` is an interface-string key; isOn present makes the button a toggle.
    static ToolButton make(std::string systemImage, std::string_view help, std::optional<bool> isOn,
                           std::function<void()> action);
    static ToolButton localized(std::string systemImage, std::string localizedHelp, std::optional<bool> isOn,
                                std::function<void()> action);

    ZELK::FontSpec iconFont(const ChromeEnvironment& env) const;
    ChromeButtonStyle style(const ChromeEnvironment& env) const;
    // "On"/"Off" (looked up) for a toggle, empty for a plain button.
    std::string accessibilityValue() const;
    bool accessibilitySelected() const { return isOn; }
};

// The closed face of a pull-down menu: label, flexible space, a 7.5-point bold "chevron.down".
struct ChromeMenu {
    std::string help;  // localised
    std::optional<double> width;

    static constexpr double spacing = 3, inset = 6;
    static constexpr const char* chevron = "chevron.down";
    ZELK::FontSpec chevronFont(const ChromeEnvironment& env) const;
    ChromeButtonStyle style() const { return ChromeButtonStyle{false, false, std::nullopt, 26, 0, ZELK::Tone::accent}; }
    // The face width: width × scale when set, else the content's own width plus insets.
    double faceWidth(double labelWidth, double chevronWidth, double scale) const;
};

struct ToolDivider {
    static constexpr double width = 1, height = 18, sideSpace = ZELK::Space::xxs;
};
enum class Axis : std::uint8_t { horizontal, vertical };
struct Hairline {
    Axis axis = Axis::horizontal;
    static constexpr double thickness = 1;
};

}  // namespace DiduzUI
