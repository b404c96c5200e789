/*
 * Pins down the design tokens and what is derived from them: colours for each appearance, fonts,
 * text scale, shadows, focus ring, motion and the grid palette. Most tests resolve a token for an
 * appearance and compare the result with a literal, so a deliberate change of a colour or size has
 * to be made here too. Nearly everything is computed from arguments alone; the motion test is the
 * exception, as it replaces the shared source of accessibility settings and must restore it.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "DiduzUI/Design/GridPalette.hpp"
#include "DiduzUI/Design/Modifiers.hpp"
#include "DiduzUI/Design/Tokens.hpp"

using namespace DiduzUI;
using namespace DiduzUI::ZELK;

namespace {
// The packed value holds alpha in its lowest byte, so the shift leaves 0xRRGGBB. Comparisons
// through this helper therefore say nothing about alpha.
std::uint32_t hexOf(const Color& c) { return c.rgba().rgba >> 8; }
}  // namespace

TEST(Tokens, ResolveByAppearance) {
    struct Case {
        Token token;
        std::optional<Appearance> appearance;
        std::uint32_t expected;
    };
    // The vibrant appearances give the same colours as their plain counterparts, and no appearance
    // at all means light. Canvas has no contrast variant, so high contrast falls back to its
    // ordinary dark value.
    const Case cases[] = {
        {Tokens::canvas, Appearance::highContrastDarkAqua, 0x0A0D18},
        {Tokens::hairline, Appearance::highContrastDarkAqua, 0x6C7493},
        {Tokens::textPrimary, Appearance::aqua, 0x0E1222},
        {Tokens::textPrimary, Appearance::darkAqua, 0xF2F4FB},
        {Tokens::textPrimary, Appearance::highContrastAqua, 0x000000},
        {Tokens::textPrimary, Appearance::highContrastDarkAqua, 0xFFFFFF},
        {Tokens::textPrimary, Appearance::vibrantDark, 0xF2F4FB},
        {Tokens::textPrimary, Appearance::highContrastVibrantLight, 0x000000},
        {Tokens::textPrimary, std::nullopt, 0x0E1222},
        {Tokens::navy, Appearance::highContrastVibrantDark, 0x04060C},
    };
    for (const auto& c : cases) EXPECT_EQ(hexOf(c.token.color().resolve(c.appearance)), c.expected);
}

TEST(Tokens, HexAndContrastVariants) {
    // The arguments are dark, then contrast, and contrast may be left out. Canvas is asked for a
    // light contrast value it does not have and returns its ordinary light one.
    EXPECT_EQ(Tokens::textPrimary.hex(true, true), 0xFFFFFFu);
    EXPECT_EQ(Tokens::canvas.hex(false, true), 0xF4F5FAu);
    EXPECT_EQ(Tokens::accent.hex(true), 0x22D3EEu);
    std::vector<std::string_view> without;
    for (const auto& n : Tokens::all())
        if (!n.token.hasContrastVariant()) without.push_back(n.name);
    // The comparison is ordered, so the names must follow the order of Tokens::all(). A new token
    // changes the count below, and this list too if it has no contrast variant.
    EXPECT_EQ(without, (std::vector<std::string_view>{"canvas", "surface", "surfaceRaised", "surfaceOverlay", "navy",
                                                      "hover", "pressed", "selection"}));
    EXPECT_EQ(Tokens::all().size(), 27u);
    // Leaving out the contrast values repeats the normal ones, so the two spellings are equal. The
    // hash has to depend on position, or swapping light and dark would collide.
    EXPECT_EQ(Token(1, 2), Token(1, 2, 1, 2));
    EXPECT_NE(Token(1, 2).hash(), Token(2, 1).hash());
}

TEST(Tokens, TonesAndStates) {
    // The local variable hides the function of the same name, hence the qualified call. The tint
    // is the tone's colour at 14% opacity, so colour and alpha are checked separately.
    const Color tint = ZELK::tint(Tone::neutral).resolve(Appearance::aqua);
    EXPECT_EQ(hexOf(Color{tint.red, tint.green, tint.blue, 1}), Tokens::textTertiary.light);
    EXPECT_DOUBLE_EQ(tint.alpha, 0.14);
    EXPECT_EQ(ZELK::tone(AgentState::running), Tone::indigo);
    EXPECT_EQ(ZELK::label(ActivityState::idle), "Ready");
    EXPECT_EQ(ZELK::systemImage(AgentState::waiting), "hand.raised");
    EXPECT_EQ(ZELK::onTint(Tone::danger), Tokens::dangerOnTint);
    EXPECT_EQ(toneFromString("indigo"), Tone::indigo);
    EXPECT_EQ(textStyleFromString("body"), TextStyle::body);
    // Names are matched with their case: "Body" and "Idle" are rejected and not corrected.
    EXPECT_EQ(textStyleFromString("Body"), std::nullopt);
    EXPECT_EQ(agentStateFromString("Idle"), std::nullopt);
    EXPECT_EQ(activityStateFromString("error"), ActivityState::error);
}

TEST(Tokens, FontsFallOnHalfPoints) {
    struct Case {
        TextStyle style;
        double scale, size;
    };
    // The scaled size is rounded to the nearest half point: 13 * 1.1 = 14.3 becomes 14.5, and 13 *
    // 1.4 = 18.2 becomes 18.
    const Case cases[] = {{TextStyle::body, 1.1, 14.5}, {TextStyle::overline, 0.9, 9.5}, {TextStyle::body, 1.4, 18},
                          {TextStyle::display, 1.0, 30}, {TextStyle::body, 1.0, 13}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(font(c.style, c.scale).size, c.size) << toString(c.style);
    EXPECT_EQ(font(TextStyle::display, 1).weight, FontWeight::bold);
    EXPECT_TRUE(font(TextStyle::caption, 1).monospacedDigits);
    EXPECT_TRUE(font(TextStyle::monoSmall, 1).monospaced);
    EXPECT_FALSE(font(TextStyle::body, 1).monospaced);
}

TEST(Tokens, TextScaleClamps) {
    // Zero, negative numbers and NaN are not usable scales and give 1.0, not the lower bound.
    // Positive values are held between 0.9 and 1.4, infinity included.
    const std::pair<double, double> cases[] = {{0, 1.0}, {-2, 1.0}, {std::nan(""), 1.0}, {0.5, 0.9}, {2.0, 1.4},
                                               {1.2, 1.2}, {std::numeric_limits<double>::infinity(), 1.4}};
    for (auto [in, out] : cases) EXPECT_DOUBLE_EQ(TextScale::clamped(in), out) << in;
}

// A byte n becomes n / 255, so an alpha of 128 is slightly more than half. In the last case red
// 1.7 becomes 255, green -0.3 becomes 0, blue NaN becomes 0 and alpha 2 becomes 255.
TEST(Tokens, RGBARoundTrip) {
    const Color red = Color::fromRGBA(DiduzCore::RGBA(255, 0, 0, 128));
    EXPECT_DOUBLE_EQ(red.red, 1.0);
    EXPECT_DOUBLE_EQ(red.alpha, 128 / 255.0);
    EXPECT_EQ(Color::hex(0xFF0000).rgba(), DiduzCore::RGBA(255, 0, 0, 255));
    // Out-of-range components (an extended-range colour) are clamped, never undefined.
    EXPECT_EQ((Color{1.7, -0.3, std::nan(""), 2}.rgba()), DiduzCore::RGBA(255, 0, 0, 255));
}

TEST(Tokens, ElevationShadowAndFocusRing) {
    const Shadow dark = zelkElevation(Elevation::overlay, Appearance::darkAqua);
    EXPECT_EQ(dark.radius, 32);
    EXPECT_EQ(dark.offsetY, 14);
    EXPECT_EQ(hexOf(Color{dark.color.red, dark.color.green, dark.color.blue, 1}), 0x04060Cu);
    EXPECT_DOUBLE_EQ(dark.color.alpha, 0.6);
    // The contrast variant of light gives a shadow weaker than the dark one, 0.24 against 0.6. A
    // flat elevation still returns a shadow, but with alpha 0.
    const Shadow light = zelkElevation(Elevation::overlay, Appearance::highContrastAqua);
    EXPECT_EQ(hexOf(Color{light.color.red, light.color.green, light.color.blue, 1}), 0x16233Fu);
    EXPECT_DOUBLE_EQ(light.color.alpha, 0.24);
    EXPECT_DOUBLE_EQ(zelkElevation(Elevation::flat, Appearance::aqua).color.alpha, 0);

    EXPECT_EQ(zelkFocusRing(false, 8, Appearance::aqua).lineWidth, 0);
    // The ring lies 1 outside the control, so its corner radius is 8 + 1 = 9, which keeps both
    // curves concentric. Without focus the width is 0 and nothing is drawn.
    const FocusRing ring = zelkFocusRing(true, 8, Appearance::aqua);
    EXPECT_EQ(ring.lineWidth, 2);
    EXPECT_EQ(ring.cornerRadius, 9);
    EXPECT_EQ(ring.outset, 1);
}

TEST(Tokens, MotionRespectsReducedMotion) {
    EXPECT_EQ(Motion::respecting(Motion::quick), Motion::quick);
    // This source is shared by the whole process and must be reset below, or later tests would run
    // with reduced motion. The checks in between use EXPECT because a failing ASSERT would return
    // before the reset. An empty result from respecting means no animation.
    Accessibility::setSource([] {
        AccessibilitySettings s;
        s.reduceMotion = true;
        return s;
    });
    EXPECT_EQ(Motion::respecting(Motion::quick), std::nullopt);
    EXPECT_TRUE(Motion::isReduced());
    Accessibility::setSource(nullptr);
    EXPECT_FALSE(Motion::isReduced());
}

TEST(Tokens, ReferenceColoursCycle) {
    EXPECT_EQ(referenceColors().size(), 7u);
    // The index wraps around after seven colours, so 7 gives the first one again.
    EXPECT_EQ(referenceColor(7), referenceColor(0));
    EXPECT_EQ(hexOf(referenceColor(1)), 0xD9480Fu);
}

TEST(GridPaletteTest, FourVariants) {
    const GridPalette lightHC = GridPalette::resolve(false, true);
    EXPECT_EQ(lightHC.background, (Color{1, 1, 1, 1}));
    // Higher contrast does not change every colour: the light header background stays as it was.
    EXPECT_EQ(lightHC.headerBackground, GridPalette::resolve(false, false).headerBackground);
    EXPECT_EQ(hexOf(lightHC.text), 0x000000u);
    // The order is light, light with contrast, dark, dark with contrast. Contrast strengthens the
    // fill in both modes, while the selection border stays opaque in all four variants.
    const double fills[] = {GridPalette::resolve(false, false).selectionFill.alpha, lightHC.selectionFill.alpha,
                            GridPalette::resolve(true, false).selectionFill.alpha,
                            GridPalette::resolve(true, true).selectionFill.alpha};
    EXPECT_DOUBLE_EQ(fills[0], 0.10);
    EXPECT_DOUBLE_EQ(fills[1], 0.20);
    EXPECT_DOUBLE_EQ(fills[2], 0.14);
    EXPECT_DOUBLE_EQ(fills[3], 0.26);
    for (bool d : {false, true})
        for (bool c : {false, true}) EXPECT_DOUBLE_EQ(GridPalette::resolve(d, c).selectionBorder.alpha, 1);
    const GridPalette dark = GridPalette::resolve(true, false);
    EXPECT_TRUE(dark.isDark);
    EXPECT_FALSE(dark.increasedContrast);
    EXPECT_EQ(hexOf(dark.background), 0x10131Fu);
}
