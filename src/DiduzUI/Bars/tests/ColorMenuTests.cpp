/*
 * Checks how the colour menu names a current colour, which capsule colour it shows, and what its
 * entries hand to the callback. Both tests use plain values and need no session.
 */
#include <gtest/gtest.h>

#include "DiduzUI/Bars/ColorMenu.hpp"
#include "DiduzUI/Design/Tokens.hpp"

using namespace DiduzUI;
using DiduzCore::RGBA;

namespace {

TEST(ColorMenu, NamesOfPaletteAndOtherColours) {
    struct Case {
        std::optional<RGBA> current;
        const char* value;
    } cases[] = {
        {RGBA(0xD4313FFFu), "Red"},
        {RGBA(0xD4313F80u), "Red"},  // alpha is ignored for the name
        {RGBA(0x123456FFu), "#123456"},
        {RGBA(0x0000ABFFu), "#0000AB"},
        {RGBA(0xF3DCF9FFu), "Light purple"},
        {std::nullopt, "None"},
    };
    for (const auto& c : cases) EXPECT_EQ(ColorMenu::accessibilityValue(c.current), c.value);
    // Unlike the name, the capsule keeps the alpha: 0x80 is 128 of 255.
    EXPECT_DOUBLE_EQ(ColorMenu::capsuleColor(RGBA(0xD4313F80u), Appearance::aqua).alpha, 128.0 / 255);
    EXPECT_EQ(ColorMenu::capsuleColor(std::nullopt, Appearance::aqua), ZELK::Palette::hairline().resolve(Appearance::aqua));
}

TEST(ColorMenu, EntriesInOrderAndWhatTheyPick) {
    std::vector<std::optional<RGBA>> picked;
    const auto entries = ColorMenu::items([&](std::optional<RGBA> c) { picked.push_back(c); });
    using K = ColorMenu::Entry::Kind;
    // One "none" entry, three dividers and 22 colours make 26. The dividers at 1, 8 and 17 split
    // the colours into groups of 6, 8 and 8.
    ASSERT_EQ(entries.size(), 1u + 3 + 22);
    EXPECT_EQ(entries[0].kind, K::none);
    EXPECT_EQ(entries[1].kind, K::divider);
    EXPECT_EQ(entries[8].kind, K::divider);
    EXPECT_EQ(entries[17].kind, K::divider);
    EXPECT_EQ(entries[2].title, "Black");
    EXPECT_EQ(entries[7].title, "White");
    EXPECT_EQ(entries[16].title, "Purple");
    EXPECT_EQ(entries[25].title, "Light purple");
    // White is chosen before the "none" entry, so the order in picked also shows that each choice
    // calls back once. "None" arrives as an empty optional, not as a colour.
    entries[7].choose();
    entries[0].choose();
    ASSERT_EQ(picked.size(), 2u);
    EXPECT_EQ(picked[0], RGBA(0xFFFFFFFFu));
    EXPECT_FALSE(picked[1]);
}

}  // namespace
