#pragma once

// The divider between a resizable panel and the content beside it. The handle does not keep the size:
// its owner passes the size, the range and the ideal size in, and receives every new size, already
// clamped, through `set`. Every step of a drag is computed from the size at the drag's start, so a
// drag that runs past a bound and back returns through the sizes it passed.

#include <functional>
#include <optional>
#include <string>

#include "DiduzUI/Design/Modifiers.hpp"

namespace DiduzUI {

class SplitHandle {
  public:
    enum class Edge : std::uint8_t { leading, trailing, top };
    enum class Key : std::uint8_t { left, right, up, down };

    SplitHandle(Edge panelEdge, std::string label, double value, ZELK::ClosedRange range, double ideal,
                std::function<void(double)> set);

    // The owner passes the stored size back after each `set`.
    void update(double value, ZELK::ClosedRange range, double ideal);

    // A drag, with its translation from its start in window coordinates. Movements shorter than one
    // point before the drag has started report nothing.
    void dragChanged(double translationX, double translationY);
    void dragEnded();
    void doubleClick();
    // Arrow keys while focused; returns true (handled) for the four arrows.
    bool keyDown(Key key);
    void setHovered(bool hovered) { hovered_ = hovered; }
    void setFocused(bool focused) { focused_ = focused; }

    bool isActive() const { return hovered_ || focused_ || dragStart_.has_value(); }
    double lineThickness() const { return isActive() ? 2 : 1; }
    DynamicColor lineColor() const { return isActive() ? ZELK::Palette::accent() : ZELK::Palette::hairline(); }
    // Where the line lies in a strip `width` × `height`: across its full length, along the side that
    // faces away from the panel (the trailing side for a leading panel, the leading side for a trailing
    // one, the top for a panel below). `rightToLeft` puts the leading side on the right.
    struct Frame {
        double x = 0, y = 0, width = 0, height = 0;
        friend constexpr bool operator==(const Frame&, const Frame&) = default;
    };
    Frame lineFrame(double width, double height, bool rightToLeft = false) const;
    static constexpr double thickness = 5, keyStep = 16;

    // As a slider: bounds lower ... max(upper, lower + 16), step 16.
    ZELK::ClosedRange accessibilityBounds() const;
    void accessibilitySetValue(double value);
    // "%d points", looked up, with the size rounded half away from zero.
    std::string accessibilityValue() const;
    const std::string& label() const { return label_; }
    Edge edge() const { return edge_; }
    double value() const { return value_; }

  private:
    double clamp(double x) const { return range_.clamp(x); }
    Edge edge_;
    std::string label_;
    double value_;
    ZELK::ClosedRange range_;
    double ideal_;
    std::function<void(double)> set_;
    std::optional<double> dragStart_;
    bool hovered_ = false, focused_ = false;
};

// Translucent chrome: the system material under a tint, or the tint alone when the user asks for
// reduced transparency or increased contrast.
struct MaterialBackground {
    DynamicColor tint;
    double tintOpacity = 1;

    struct Layers {
        bool material = false;
        DynamicColor tint;
    };
    Layers layers(const ChromeEnvironment& env) const;
};

}  // namespace DiduzUI
