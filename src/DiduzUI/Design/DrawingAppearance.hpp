#pragma once

// The appearance the application's windows draw in (aqua until the application sets one). Views that
// resolve a colour without being told an appearance take this one; the application sets it when the
// appearance setting, the desktop's scheme or its contrast setting changes, and then redraws its
// windows. May be read from any thread.

#include <cstdint>

#include "DiduzUI/Design/Color.hpp"
#include "DiduzUI/Design/Tokens.hpp"

namespace DiduzUI {

Appearance drawingAppearance();
void setDrawingAppearance(Appearance appearance);

// A token's 0xRRGGBB value in the drawing appearance.
inline std::uint32_t drawingHex(const ZELK::Token& token) {
    const Appearance a = drawingAppearance();
    return token.hex(isDarkAppearance(a), isHighContrastAppearance(a));
}

}  // namespace DiduzUI
