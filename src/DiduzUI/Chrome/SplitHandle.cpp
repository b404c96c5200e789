/*
 * Turns drags, double clicks, arrow keys and slider input into new panel sizes and hands them,
 * clamped, to the owner's callback. The stored size changes only when the owner calls update, so
 * an owner that ignores the callback leaves the handle where it was.
 */
#include "DiduzUI/Chrome/SplitHandle.hpp"

#include <cmath>
#include <limits>

#include "DiduzUI/Design/Localization.hpp"

namespace DiduzUI {

SplitHandle::SplitHandle(Edge panelEdge, std::string label, double value, ZELK::ClosedRange range, double ideal,
                         std::function<void(double)> set)
    : edge_(panelEdge), label_(std::move(label)), value_(value), range_(range), ideal_(ideal), set_(std::move(set)) {}

void SplitHandle::update(double value, ZELK::ClosedRange range, double ideal) {
    value_ = value;
    range_ = range;
    ideal_ = ideal;
}

// The start size is kept across update calls, and the translation is added to it. A trailing panel
// at 300 dragged 40 to the right reports 260 before clamping.
void SplitHandle::dragChanged(double translationX, double translationY) {
    if (!dragStart_) {
        if (std::hypot(translationX, translationY) < 1) return;  // not a drag yet
        dragStart_ = value_;
    }
    double d = edge_ == Edge::top ? translationY : translationX;
    if (edge_ != Edge::leading) d = -d;
    if (set_) set_(clamp(*dragStart_ + d));
}

void SplitHandle::dragEnded() { dragStart_.reset(); }

void SplitHandle::doubleClick() {
    if (set_) set_(clamp(ideal_));
}

bool SplitHandle::keyDown(Key key) {
    // Right and down mean plus, then the sign flips for trailing and top panels, so up enlarges a
    // top-edge panel.
    double direction = (key == Key::right || key == Key::down) ? 1 : -1;
    if (edge_ != Edge::leading) direction = -direction;
    if (set_) set_(clamp(value_ + keyStep * direction));
    return true;
}

SplitHandle::Frame SplitHandle::lineFrame(double width, double height, bool rightToLeft) const {
    const double t = lineThickness();
    if (edge_ == Edge::top) return Frame{0, 0, width, t};
    // The side away from the panel is the strip's trailing side for a leading panel.
    const bool onRight = (edge_ == Edge::leading) != rightToLeft;
    return Frame{onRight ? width - t : 0, 0, t, height};
}

ZELK::ClosedRange SplitHandle::accessibilityBounds() const {
    // A range of 200...200 gives 200...216, so the slider has at least one step; setting a value
    // still clamps to the real range.
    return ZELK::ClosedRange{range_.lower, std::max(range_.upper, range_.lower + keyStep)};
}

void SplitHandle::accessibilitySetValue(double value) {
    if (!std::isfinite(value)) return;  // a slider never reports one; ignore rather than set a bound
    if (set_) set_(clamp(value));
}

std::string SplitHandle::accessibilityValue() const {
    long long points = 0;
    if (std::isfinite(value_)) {
        const double r = std::round(value_);
        // Converting a double beyond the long long range is undefined, so huge sizes saturate
        // instead.
        points = std::abs(r) < 9e18 ? static_cast<long long>(r) : (r < 0 ? std::numeric_limits<long long>::min()
                                                                         : std::numeric_limits<long long>::max());
    }
    return L("%d points", {points});
}

MaterialBackground::Layers MaterialBackground::layers(const ChromeEnvironment& env) const {
    if (!env.accessibility.reduceTransparency && !env.increasedContrast())
        return Layers{true, tint.withOpacity(tintOpacity)};
    return Layers{false, tint};
}

}  // namespace DiduzUI
