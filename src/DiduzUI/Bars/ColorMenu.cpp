/*
 * Builds the entries of the colour picker and turns colours into names and a capsule fill. The
 * entries take their titles from name, which accessibilityValue also uses, so the menu and the
 * spoken value agree. Choosing an entry passes its colour to the caller's pick, or nullopt for
 * "None".
 */
#include "DiduzUI/Bars/ColorMenu.hpp"

#include <cstdio>

#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Design/Tokens.hpp"

namespace DiduzUI::ColorMenu {

// Must match swatches index for index. The null entries lie beyond rowLengths, which bounds the
// loops below so that they are not looked up.
const std::array<std::array<const char*, 8>, 3> swatchNames{{
    {"Black", "Dark grey", "Grey", "Light grey", "Pale grey", "White", nullptr, nullptr},
    {"Red", "Orange", "Yellow", "Green", "Cyan", "Blue", "Indigo", "Purple"},
    {"Light red", "Light orange", "Light yellow", "Light green", "Light cyan", "Light blue", "Light indigo",
     "Light purple"},
}};

std::vector<Entry> items(const Pick& pick) {
    std::vector<Entry> out;
    out.push_back(Entry{Entry::Kind::none, L("None"), 0, [pick] {
                            if (pick) pick(std::nullopt);
                        }});
    for (std::size_t r = 0; r < swatches.size(); ++r) {
        out.push_back(Entry{Entry::Kind::divider, {}, 0, {}});
        for (std::size_t i = 0; i < rowLengths[r]; ++i) {
            const std::uint32_t v = swatches[r][i];
            // The callback holds its own copy of pick, so an entry may outlive the argument.
            out.push_back(Entry{Entry::Kind::colour, name(v), v, [pick, v] {
                                    if (pick) pick(DiduzCore::RGBA::hex(v));
                                }});
        }
    }
    return out;
}

std::string name(std::uint32_t rrggbb) {
    for (std::size_t r = 0; r < swatches.size(); ++r)
        for (std::size_t i = 0; i < rowLengths[r]; ++i)
            if (swatches[r][i] == rrggbb) return L(swatchNames[r][i]);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "#%06X", static_cast<unsigned>(rrggbb));
    return buffer;
}

std::string accessibilityValue(std::optional<DiduzCore::RGBA> current) {
    // Alpha is the low byte and is shifted out: 0x2F6FEDFF becomes 0x2F6FED, "Blue".
    return current ? name(current->rgba >> 8) : L("None");
}

Color capsuleColor(std::optional<DiduzCore::RGBA> current, std::optional<Appearance> appearance) {
    return current ? Color::fromRGBA(*current) : ZELK::Palette::hairline().resolve(appearance);
}

}  // namespace DiduzUI::ColorMenu
