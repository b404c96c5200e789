#pragma once

// The fixed colours with which the cell grid draws: unlike the dynamic tokens, the grid resolves one
// palette per draw and hands it to its cell painter. Printed pages use the light palette.

#include "DiduzUI/Design/Color.hpp"

namespace DiduzUI {

struct GridPalette {
    Color background;
    Color gridline;
    Color headerBackground;
    Color headerSelected;
    Color headerText;
    Color headerTextSelected;
    Color headerBorder;
    Color text;
    Color selectionFill;
    Color selectionBorder;
    Color frozenLine;
    Color error;
    bool isDark = false;
    bool increasedContrast = false;

    // A new palette each call; nothing is cached.
    static GridPalette resolve(bool dark, bool increaseContrast);

    friend bool operator==(const GridPalette&, const GridPalette&) = default;
};

}  // namespace DiduzUI
