#pragma once

// Where a workbook window opens. The frame of the last workbook window the user moved or resized is kept
// in the user defaults under "ZELKDiduzDocumentWindow" and given to the next window; a kept frame
// narrower than 800 points is dropped for the standard 1320 × 840, centred on the screen. A window opened
// while another is shown opens 22 points down and right of the front one, so that windows cascade instead
// of covering each other exactly, starting again at the screen's top left once less than a 200-point
// corner would stay on it. A frame that no longer lies on the screen (a monitor unplugged) is
// centred there again.

#include <optional>

namespace Platform {
class UserDefaults;
}

namespace ZelkVedur::WindowFrame {

struct Frame {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Frame&, const Frame&) = default;
};

inline constexpr const char* defaultsKey = "ZELKDiduzDocumentWindow";
inline constexpr int standardWidth = 1320, standardHeight = 840, narrowest = 800, cascade = 22, visibleCorner = 200;

// The kept frame, when the defaults hold one of the right form (four whole numbers, positive sizes).
std::optional<Frame> stored(const Platform::UserDefaults& defaults);
void store(Platform::UserDefaults& defaults, const Frame& frame);

// The frame of a new window: from the kept frame (or none, when nothing is kept: the window system then
// places a window of the standard size), the front window's frame when one is shown, and the screen's
// available area.
std::optional<Frame> placement(std::optional<Frame> kept, std::optional<Frame> front, const Frame& screen);

}  // namespace ZelkVedur::WindowFrame
