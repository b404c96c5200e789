/*
 * Keeps one window frame in the user defaults as JSON and works out where the next window opens.
 * Reading gives a frame only when the whole entry is usable, so a caller never gets a half-filled
 * one. placement() is arithmetic on its arguments alone: the caller passes in the kept frame, the
 * front window's frame and the screen.
 */
#include "Shell/WindowFrame.hpp"

#include <algorithm>

#include "Platform/UserDefaults.hpp"

namespace ZelkVedur::WindowFrame {

namespace {

// Strict comparisons: frames that only touch along an edge do not overlap.
bool overlaps(const Frame& a, const Frame& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

Frame centred(int width, int height, const Frame& screen) {
    // max(0, ...) keeps the top left on the screen when the window is larger than the screen.
    return {screen.x + std::max(0, (screen.width - width) / 2), screen.y + std::max(0, (screen.height - height) / 2), width, height};
}

}  // namespace

std::optional<Frame> stored(const Platform::UserDefaults& defaults) {
    const auto json = defaults.getJSON(defaultsKey);
    if (!json || !json->is_object()) return std::nullopt;
    Frame f;
    for (const auto& [name, field] : {std::pair{"x", &f.x}, {"y", &f.y}, {"width", &f.width}, {"height", &f.height}}) {
        const auto it = json->find(name);
        if (it == json->end() || !it->is_number_integer()) return std::nullopt;
        const auto v = it->get<std::int64_t>();
        // Bounds each number so that the sums in placement() stay far within int.
        if (v < -100000 || v > 100000) return std::nullopt;
        *field = static_cast<int>(v);
    }
    if (f.width <= 0 || f.height <= 0) return std::nullopt;
    return f;
}

void store(Platform::UserDefaults& defaults, const Frame& frame) {
    defaults.setJSON(defaultsKey, {{"x", frame.x}, {"y", frame.y}, {"width", frame.width}, {"height", frame.height}});
}

std::optional<Frame> placement(std::optional<Frame> kept, std::optional<Frame> front, const Frame& screen) {
    std::optional<Frame> f = kept;
    // Runs before the cascade, which takes its size from f.
    if (f && f->width < narrowest) f = centred(standardWidth, standardHeight, screen);
    if (front) {
        const Frame size = f.value_or(Frame{0, 0, standardWidth, standardHeight});
        f = Frame{front->x + cascade, front->y + cascade, size.width, size.height};
        // A cascade that would leave less than a corner of the window on the screen starts again at its top left.
        if (screen.width > 0 && screen.height > 0 &&
            (f->x > screen.x + screen.width - visibleCorner || f->y > screen.y + screen.height - visibleCorner))
            f = Frame{screen.x, screen.y, f->width, f->height};
    }
    if (f && screen.width > 0 && screen.height > 0 && !overlaps(*f, screen)) f = centred(f->width, f->height, screen);
    return f;
}

}  // namespace ZelkVedur::WindowFrame
