#pragma once

// The desktop's generic font families (Platform/DesktopFonts), under the names the grid uses.

#include "Platform/DesktopFonts.hpp"

namespace DiduzUI {

using Platform::desktopMonospaceFamily;
using Platform::desktopSansFamily;
using Platform::matchedFamily;

}  // namespace DiduzUI
