/*
 * Fills a complete grid palette from two flags, dark and increased contrast, with one block of
 * constants for each of the four combinations. The background and the two header fills depend on
 * dark alone and are set before the contrast choice. A new colour field must be set in all the
 * blocks, or it stays at the default opaque black.
 */
#include "DiduzUI/Design/GridPalette.hpp"

namespace DiduzUI {

GridPalette GridPalette::resolve(bool dark, bool increaseContrast) {
    GridPalette p;
    p.isDark = dark;
    p.increasedContrast = increaseContrast;
    if (!dark) {
        p.background = Color{1, 1, 1, 1};  // the standard white
        p.headerBackground = Color::hex(0xF6F7FA);
        p.headerSelected = Color::hex(0xD9F1F7);
        if (!increaseContrast) {
            p.gridline = Color::hex(0xE4E7EE);
            p.headerText = Color::hex(0x596078);
            p.headerTextSelected = Color::hex(0x066F89);
            p.headerBorder = Color::hex(0xD8DCE6);
            p.text = Color::hex(0x0E1222);
            // The fill is translucent, so cell content drawn beneath it would show through. With
            // ordinary blending over white, this one comes to about 230, 244, 247.
            p.selectionFill = Color::hex(0x0891B2, 0.10);
            p.selectionBorder = Color::hex(0x0891B2);
            p.frozenLine = Color::hex(0x858CA3);
            p.error = Color::hex(0xD4313F);
        } else {
            // In light mode, more contrast means darker lines and text; the selection fill keeps
            // its hue and doubles its opacity.
            p.gridline = Color::hex(0x8A91A8);
            p.headerText = Color::hex(0x23283A);
            p.headerTextSelected = Color::hex(0x04495B);
            p.headerBorder = Color::hex(0x6B7289);
            p.text = Color::hex(0x000000);
            p.selectionFill = Color::hex(0x0891B2, 0.20);
            p.selectionBorder = Color::hex(0x05596E);
            p.frozenLine = Color::hex(0x2B3147);
            p.error = Color::hex(0xA61B28);
        }
        return p;
    }
    // Reached only for dark, because the light branch has returned.
    p.background = Color::hex(0x10131F);
    p.headerBackground = Color::hex(0x171B2B);
    p.headerSelected = Color::hex(0x1F3B4A);
    if (!increaseContrast) {
        p.gridline = Color::hex(0x242A3D);
        p.headerText = Color::hex(0x9AA2BC);
        p.headerTextSelected = Color::hex(0x67E3F9);
        p.headerBorder = Color::hex(0x2A3047);
        p.text = Color::hex(0xECEFF8);
        p.selectionFill = Color::hex(0x22D3EE, 0.14);
        p.selectionBorder = Color::hex(0x22D3EE);
        p.frozenLine = Color::hex(0x626B8F);
        p.error = Color::hex(0xFF6B76);
    } else {
        // In dark mode the direction reverses: lines, text and borders become lighter than in the
        // plain set.
        p.gridline = Color::hex(0x6C7493);
        p.headerText = Color::hex(0xE3E7F5);
        p.headerTextSelected = Color::hex(0xB5F3FF);
        p.headerBorder = Color::hex(0x8C94B2);
        p.text = Color::hex(0xFFFFFF);
        p.selectionFill = Color::hex(0x22D3EE, 0.26);
        p.selectionBorder = Color::hex(0x7BE9FB);
        p.frozenLine = Color::hex(0xC5CBE0);
        p.error = Color::hex(0xFF9AA2);
    }
    return p;
}

}  // namespace DiduzUI
