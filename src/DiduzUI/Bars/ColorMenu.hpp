#pragma once

// The compact colour picker of the format toolbar and the sheet tabs: "None" and a fixed palette of 22
// named colours in three rows (greys, saturated colours, light colours), the display name of any
// colour (its palette name, else "#RRGGBB"), and the button's capsule colour and spoken value. It
// changes nothing itself: choosing an entry calls the caller's pick function. Qt-free; main thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DiduzCore/Model/RGBA.hpp"
#include "DiduzUI/Design/Color.hpp"

namespace DiduzUI {

namespace ColorMenu {

inline constexpr std::array<std::array<std::uint32_t, 8>, 3> swatches{{
    {0x000000, 0x434A5E, 0x7A8098, 0xB4B9C8, 0xDDE0EA, 0xFFFFFF, 0, 0},
    {0xD4313F, 0xE8590C, 0xF2B807, 0x12925A, 0x0891B2, 0x2F6FED, 0x5B5BF0, 0x9C36B5},
    {0xFBE3E4, 0xFFE8D6, 0xFFF4C2, 0xD8F5E3, 0xD5F2F8, 0xDCE8FF, 0xE4E4FF, 0xF3DCF9},
}};
inline constexpr std::array<std::size_t, 3> rowLengths{6, 8, 8};
// The English names, row for row (the keys that are looked up for display).
extern const std::array<std::array<const char*, 8>, 3> swatchNames;

using Pick = std::function<void(std::optional<DiduzCore::RGBA>)>;

struct Entry {
    enum class Kind : std::uint8_t { none, divider, colour };
    Kind kind = Kind::colour;
    std::string title;          // localised; empty for a divider
    std::uint32_t colour = 0;   // 0xRRGGBB of a colour entry
    std::function<void()> choose;  // empty for a divider
};

// "None", then for each row a divider and its colours.
std::vector<Entry> items(const Pick& pick);
// The palette name of a 0xRRGGBB value, localised; "#" and six or more upper-case hex digits otherwise.
std::string name(std::uint32_t rrggbb);
// The button's spoken value: "None", or the name of the colour (its alpha ignored).
std::string accessibilityValue(std::optional<DiduzCore::RGBA> current);
// What fills the button's capsule: the colour itself, alpha included, or the hairline colour.
Color capsuleColor(std::optional<DiduzCore::RGBA> current, std::optional<Appearance> appearance);

}  // namespace ColorMenu

}  // namespace DiduzUI
