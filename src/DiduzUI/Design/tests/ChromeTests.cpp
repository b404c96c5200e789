/*
 * Checks the values from which the interface chrome is drawn, without opening a window: a test
 * builds a style, strip, table or handle and compares the look computed from it. A
 * ChromeEnvironment passed as an argument carries the scale and the accessibility settings, so
 * switching to high contrast touches no shared state. The split handle works through a callback
 * instead: it reports each wanted size, HandleFixture records it, and update hands the handle a
 * new current value. The last test reads the chrome scale from a defaults file in a temporary
 * folder.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "DiduzUI/Chrome/ChromeButtons.hpp"
#include "DiduzUI/Chrome/PaneTabs.hpp"
#include "DiduzUI/Chrome/PanelBlocks.hpp"
#include "DiduzUI/Chrome/SplitHandle.hpp"
#include "Platform/UserDefaults.hpp"
#include "TestSupport/TempDir.hpp"

using namespace DiduzUI;
using namespace DiduzUI::ZELK;

namespace {

// The flags are positional: env(true) differentiates without colour, env(false, true) raises the
// contrast, and env(false, false, 1.25) changes the scale alone.
ChromeEnvironment env(bool dwc = false, bool contrast = false, double scale = 1) {
    ChromeEnvironment e;
    e.zelkChromeScale = scale;
    e.accessibility.differentiateWithoutColor = dwc;
    e.accessibility.increaseContrast = contrast;
    return e;
}

const DynamicColor clear = DynamicColor::fixed(Color::clear());

TEST(ChromeButtons, FillTable) {
    struct Case {
        bool enabled, on, pressed, hover;
        Tone tone;
        DynamicColor fill;
    };
    // The first row sets every flag to show that disabled clears the fill whatever else holds.
    // Among enabled buttons, on beats both pressed and hover, and its fill depends on the tone:
    // accent takes the selection colour, danger its own tint.
    const Case cases[] = {
        {false, true, true, true, Tone::accent, clear},
        {true, false, true, true, Tone::accent, Palette::pressed()},  // pressed wins over hover
        {true, false, false, true, Tone::accent, Palette::hover()},
        {true, false, false, false, Tone::accent, clear},
        {true, true, true, true, Tone::accent, Palette::selection()},
        {true, true, false, false, Tone::danger, tint(Tone::danger)},
    };
    for (const auto& c : cases) {
        ChromeButtonStyle style{c.on, false, std::nullopt, 26, 0, c.tone};
        // The state is {enabled, pressed, hover}. On belongs to the style, so the order differs
        // from that of Case.
        EXPECT_EQ(chromeButtonLook(style, {c.enabled, c.pressed, c.hover}, 1).fill, c.fill)
            << c.enabled << c.on << c.pressed << c.hover;
    }
    // An empty state has to count as enabled, or the foreground would be the disabled text colour
    // that the next test expects.
    ChromeButtonStyle danger{true, false, std::nullopt, 26, 0, Tone::danger};
    EXPECT_EQ(chromeButtonLook(danger, {}, 1).foreground, Tokens::danger.color());
}

// Disabling clears the fill and mutes the text, so the border is what still shows that the button
// is on. It keeps its own colour and does not follow the disabled foreground.
TEST(ChromeButtons, DisabledOnKeepsItsBorder) {
    ChromeButtonStyle style{true, true, 28.0, 26, 0, Tone::accent};
    const auto look = chromeButtonLook(style, {false, false, false}, 1);
    EXPECT_EQ(look.fill, clear);
    EXPECT_EQ(look.foreground, Palette::textDisabled());
    EXPECT_EQ(look.borderWidth, 1.5);
    EXPECT_EQ(look.borderColor, Tokens::accentText.color());
}

TEST(ChromeButtons, ToolButtonStatesAndScale) {
    // std::nullopt makes a plain action and not a toggle: it has no accessibility value and gets
    // no outline even with both settings on. Passing false makes a toggle that is off, which does
    // report a value.
    const ToolButton plain = ToolButton::make("scissors", "Cut", std::nullopt, {});
    EXPECT_EQ(plain.accessibilityValue(), "");
    EXPECT_FALSE(plain.accessibilitySelected());
    EXPECT_FALSE(plain.style(env(true, true)).outlined);

    const ToolButton off = ToolButton::make("bold", "Bold", false, {});
    EXPECT_EQ(off.accessibilityValue(), "Off");
    EXPECT_FALSE(off.style(env(true, true)).outlined);

    // An on toggle gains an outline under either setting, so its state does not rest on the fill
    // colour. The icon weight tells the settings apart: medium for contrast, heavy for
    // differentiating without colour.
    const ToolButton on = ToolButton::make("bold", "Bold", true, {});
    EXPECT_TRUE(on.style(env(false, true)).outlined);
    EXPECT_EQ(on.iconFont(env(false, true)).weight, FontWeight::medium);
    EXPECT_TRUE(on.style(env(true, false)).outlined);
    EXPECT_EQ(on.iconFont(env(true, false)).weight, FontWeight::heavy);
    EXPECT_FALSE(on.style(env()).outlined);

    // The style holds unscaled sizes and chromeButtonLook multiplies them: 26 becomes 26 * 1.25 =
    // 32.5, and a width of 28 becomes 35. The icon font takes the scale from the environment
    // instead, 13 * 1.25 = 16.25.
    const auto look = chromeButtonLook(plain.style(env()), {}, 1.25);
    EXPECT_DOUBLE_EQ(*look.frameWidth, 35);
    EXPECT_DOUBLE_EQ(look.frameHeight, 32.5);
    EXPECT_DOUBLE_EQ(plain.iconFont(env(false, false, 1.25)).size, 16.25);
}

TEST(ChromeButtons, MenuFace) {
    ChromeMenu menu{"Format", 120.0};
    // A fixed width wins over the measured content, so 50 and 8 have no effect here.
    EXPECT_DOUBLE_EQ(menu.faceWidth(50, 8, 1), 120);
    ChromeMenu free{"Format", std::nullopt};
    // Without a fixed width, the two measured widths get a gap of 6 before, between and after
    // them, 76 in total.
    EXPECT_DOUBLE_EQ(free.faceWidth(50, 8, 1), 6 + 50 + 6 + 8 + 6);
    EXPECT_EQ(chromeButtonLook(free.style(), {}, 1).frameHeight, 26);
}

TEST(PanelBlocks, SectionHeaderUppercasesByLocale) {
    EXPECT_EQ(SectionHeader::localized("Number format").shownText("en"), "NUMBER FORMAT");
    // In Turkish, i becomes U+0130, which takes two bytes in UTF-8, so uppercasing byte by byte or
    // without the locale would fail here.
    EXPECT_EQ(SectionHeader::localized("istanbul").shownText("tr"), "\xC4\xB0STANBUL");  // dotted capital I
}

TEST(PanelBlocks, EmptyStateButtonNeedsBoth) {
    // A title without an action, or an action without a title, gives no button: the one would do
    // nothing, the other would have no label.
    EXPECT_FALSE(EmptyStateView::make("tray", "Nothing", "Empty", "Add").showsButton());
    EXPECT_FALSE(EmptyStateView::make("tray", "Nothing", "Empty", std::nullopt, [] {}).showsButton());
    const auto v = EmptyStateView::make("tray", "No key here", "Empty", "Add", [] {});
    EXPECT_TRUE(v.showsButton());
    EXPECT_EQ(v.title, "No key here");
}

TEST(PanelBlocks, ValueTableAlignmentAndStripes) {
    ValueTable t{{{"a", "1,234.5", "x"}, {"b", "-3", "12%"}, {"c", " 12", ""}}, 1};
    struct Case {
        std::size_t col;
        const char* text;
        HorizontalAlignment expected;
    };
    // Column 0 stays leading even for a number. In the other columns the whole text must be
    // numeric: grouping commas, hex and inf pass, while a percent sign or a space at either end
    // does not. 1e999 overflows a double and 1e-999 underflows it, and both are treated as text.
    const Case cases[] = {
        {1, "1,234.5", HorizontalAlignment::trailing}, {1, "-3", HorizontalAlignment::trailing},
        {1, "12%", HorizontalAlignment::leading},      {1, " 12", HorizontalAlignment::leading},
        {1, "", HorizontalAlignment::leading},         {0, "42", HorizontalAlignment::leading},
        {2, "2024", HorizontalAlignment::trailing},    {1, "0x1F", HorizontalAlignment::trailing},
        {1, "inf", HorizontalAlignment::trailing},     {1, "1e999", HorizontalAlignment::leading},
        {1, "1e-999", HorizontalAlignment::leading},   {1, "12 ", HorizontalAlignment::leading},
    };
    for (const auto& c : cases) EXPECT_EQ(t.alignment(c.col, c.text), c.expected) << c.text;
    // The header row has its own colour, then row 1 is striped and row 2 is plain. Row 0 of the
    // table without a header is plain too, which fits stripes counted from the top of the table
    // and not from the first body row.
    EXPECT_EQ(t.background(0), Palette::surfaceRaised());
    EXPECT_EQ(t.background(1), Palette::canvas().withOpacity(0.5));
    EXPECT_EQ(t.background(2), Palette::surface());
    ValueTable none{{{"a"}, {"b"}, {"c"}}, 0};
    EXPECT_EQ(none.background(0), Palette::surface());
    // A header count beyond the last row is accepted and makes both rows headers; a negative count
    // acts like zero.
    ValueTable all{{{"a"}, {"b"}}, 5};
    EXPECT_TRUE(all.isHeader(1));
    ValueTable negative{{{"a"}}, -1};
    EXPECT_FALSE(negative.isHeader(0));
}

TEST(PanelBlocks, Badges) {
    // These two states share a tone, so the symbol has to tell them apart.
    EXPECT_EQ(badge(AgentState::cancelled).tone, badge(AgentState::idle).tone);
    EXPECT_NE(badge(AgentState::cancelled).systemImage, badge(AgentState::idle).systemImage);
    EXPECT_EQ(badge(ActivityState::warning).text, "Needs attention");
    StatusBadge b{"x", std::nullopt, Tone::success};
    EXPECT_EQ(b.outlineWidth(env()), 0);
    EXPECT_EQ(b.outlineWidth(env(false, true)), 1);
    EXPECT_EQ(b.foreground(), Tokens::successOnTint.color());
    EXPECT_EQ(help(AIOrigin::cloud), "Computed by a model reached over the network.");
}

TEST(PaneTabs, Looks) {
    // The callback captures this vector by reference, so it must be declared before the strip and
    // outlive it.
    std::vector<std::string> picked;
    PaneTabStrip strip{{{"a", "Alpha", "circle"}, {"b", "Beta", "square"}},
                       std::nullopt,
                       PaneTabStrip::Style::iconsWithSelectedTitle,
                       "inspector",
                       [&](const std::string& id) { picked.push_back(id); }};
    // In this style a tab has a title font only while it is selected; an empty one means that the
    // icon stands alone.
    EXPECT_FALSE(strip.look(strip.tabs[0], env()).titleFont);
    EXPECT_EQ(strip.scrollTarget(), std::nullopt);
    strip.selection = "b";
    const auto sel = strip.look(strip.tabs[1], env());
    ASSERT_TRUE(sel.titleFont);
    EXPECT_EQ(sel.titleFont->weight, FontWeight::semibold);
    EXPECT_EQ(sel.accessibilityValue, "On");
    EXPECT_EQ(sel.identifier, "inspector-b");
    EXPECT_FALSE(strip.look(strip.tabs[0], env()).titleFont);
    // The scroll target is the index of the selected tab. It is empty without a selection and
    // also, as with "zz" below, when the selection matches no tab.
    EXPECT_EQ(strip.scrollTarget(), 1u);

    strip.style = PaneTabStrip::Style::titles;
    EXPECT_EQ(strip.look(strip.tabs[0], env()).titleFont->weight, FontWeight::regular);
    const auto dwc = strip.look(strip.tabs[1], env(true));
    EXPECT_EQ(dwc.iconFont.weight, FontWeight::heavy);
    EXPECT_TRUE(dwc.button.outlined);
    const auto hc = strip.look(strip.tabs[1], env(false, true));
    EXPECT_EQ(hc.iconFont.weight, FontWeight::medium);
    EXPECT_TRUE(hc.button.outlined);

    // Fonts and widths arrive already multiplied, for example 12.5 * 1.25 = 15.625 and 170 * 1.25
    // = 212.5. The nested button style keeps its height of 26, because chromeButtonLook applies
    // the scale to it later; scaling it here would count it twice.
    const auto scaled = strip.look(strip.tabs[1], env(false, false, 1.25));
    EXPECT_DOUBLE_EQ(scaled.iconFont.size, 15.625);
    EXPECT_DOUBLE_EQ(scaled.iconFrameWidth, 20);
    EXPECT_DOUBLE_EQ(scaled.titleMaxWidth, 212.5);
    EXPECT_DOUBLE_EQ(strip.height(1.25), 42.5);
    EXPECT_EQ(scaled.button.height, 26);

    strip.selection = "zz";
    EXPECT_EQ(strip.scrollTarget(), std::nullopt);
    // Activation calls the callback each time, so a repeated choice of the same tab is reported
    // twice and not merged.
    strip.activate(strip.tabs[1]);
    strip.activate(strip.tabs[1]);
    EXPECT_EQ(picked, (std::vector<std::string>{"b", "b"}));
}

// Records the sizes a handle asks for. The callback holds this fixture's address, so the fixture
// must stay in place and outlive the handles it makes.
struct HandleFixture {
    std::vector<double> sets;
    SplitHandle make(SplitHandle::Edge edge, double value, ClosedRange range, double ideal = 224) {
        return SplitHandle(edge, "Width", value, range, ideal, [this](double v) { sets.push_back(v); });
    }
};

TEST(SplitHandleTest, Drags) {
    struct Case {
        SplitHandle::Edge edge;
        double dx, dy, expected;
    };
    // A leading handle adds dx and a trailing one subtracts it: 240 + 30 = 270 against 240 - 30 =
    // 210. A top handle grows as it moves up, so dy = -30 gives 270. Results are clamped to the
    // range: 240 + 300 stops at 420, and 240 - 100 at 180.
    const Case cases[] = {
        {SplitHandle::Edge::leading, 30, 0, 270}, {SplitHandle::Edge::leading, 300, 0, 420},
        {SplitHandle::Edge::leading, -100, 0, 180}, {SplitHandle::Edge::trailing, 30, 0, 210},
        {SplitHandle::Edge::top, 0, -30, 270},
    };
    for (const auto& c : cases) {
        HandleFixture f;
        auto h = f.make(c.edge, 240, {180, 420});
        // Both calls pass the total distance since the drag began. Were they added up, the first
        // row would end at 240 + 15 + 30 = 285 and not at 270.
        h.dragChanged(c.dx / 2, c.dy / 2);
        h.dragChanged(c.dx, c.dy);
        EXPECT_TRUE(h.isActive());
        h.dragEnded();
        ASSERT_EQ(f.sets.size(), 2u);
        EXPECT_DOUBLE_EQ(f.sets.back(), c.expected);
    }
    HandleFixture f;
    auto h = f.make(SplitHandle::Edge::leading, 240, {180, 420});
    // A movement this small is ignored, so a click that trembles does not resize the panel.
    h.dragChanged(0.5, 0.3);
    EXPECT_TRUE(f.sets.empty());
    // Past the bound and back: each step from the drag's start.
    h.dragChanged(300, 0);
    // The new value comes back in the middle of the drag, as from an owner that has applied it.
    // The drag still counts from 240, so the next call gives 250; counting from 420 would leave it
    // stuck at the upper bound.
    h.update(420, {180, 420}, 224);
    h.dragChanged(10, 0);
    EXPECT_EQ(f.sets, (std::vector<double>{420, 250}));
}

TEST(SplitHandleTest, KeysDoubleClickAndAccessibility) {
    HandleFixture f;
    // No update follows the key presses, so each one starts again from 410 in steps of 16: right
    // gives 426, clamped to 420, and up gives 394. The double click asks for the ideal 999, which
    // is clamped to 420 as well.
    auto h = f.make(SplitHandle::Edge::leading, 410, {180, 420}, 999);
    EXPECT_TRUE(h.keyDown(SplitHandle::Key::right));
    EXPECT_TRUE(h.keyDown(SplitHandle::Key::right));
    EXPECT_TRUE(h.keyDown(SplitHandle::Key::up));
    h.doubleClick();
    EXPECT_EQ(f.sets, (std::vector<double>{420, 420, 394, 420}));
    auto top = f.make(SplitHandle::Edge::top, 240, {112, 640});
    top.keyDown(SplitHandle::Key::up);
    EXPECT_EQ(f.sets.back(), 256);

    // A range with no room still reports bounds one step of 16 wide, so that they are never empty.
    // Setting a value inside the widened part is clamped to the real range and gives 200.
    auto narrow = f.make(SplitHandle::Edge::leading, 200, {200, 200});
    EXPECT_EQ(narrow.accessibilityBounds(), (ClosedRange{200, 216}));
    narrow.accessibilitySetValue(216);
    EXPECT_EQ(f.sets.back(), 200);
    EXPECT_EQ(f.make(SplitHandle::Edge::leading, 240.5, {0, 999}).accessibilityValue(), "241 points");
    EXPECT_EQ(f.make(SplitHandle::Edge::leading, 240.4, {0, 999}).accessibilityValue(), "240 points");
    EXPECT_EQ(h.lineThickness(), 1);
    h.setFocused(true);
    EXPECT_EQ(h.lineThickness(), 2);
    EXPECT_EQ(h.lineColor(), Palette::accent());
}

TEST(SplitHandleTest, TheLineLiesAlongTheSideAwayFromThePanel) {
    using F = SplitHandle::Frame;
    struct Case {
        SplitHandle::Edge edge;
        bool rightToLeft, active;
        F expected;
    };
    // Frames are {x, y, width, height} within a handle 5 wide and 300 high. A line on the far side
    // starts at 5 minus its thickness, so x is 4 when idle and 3 when active, and the active line
    // grows inwards without leaving the handle.
    const Case cases[] = {
        {SplitHandle::Edge::leading, false, false, F{4, 0, 1, 300}},  // navigator on the left: the grid's side
        {SplitHandle::Edge::trailing, false, false, F{0, 0, 1, 300}},
        {SplitHandle::Edge::leading, false, true, F{3, 0, 2, 300}},
        {SplitHandle::Edge::trailing, false, true, F{0, 0, 2, 300}},
        {SplitHandle::Edge::leading, true, false, F{0, 0, 1, 300}},   // mirrored
        {SplitHandle::Edge::trailing, true, true, F{3, 0, 2, 300}},
    };
    for (const auto& c : cases) {
        HandleFixture f;
        auto h = f.make(c.edge, 240, {180, 420});
        h.setHovered(c.active);
        EXPECT_EQ(h.lineFrame(5, 300, c.rightToLeft), c.expected) << static_cast<int>(c.edge) << c.rightToLeft;
    }
    HandleFixture f;
    auto top = f.make(SplitHandle::Edge::top, 220, {112, 640});
    // A horizontal handle keeps its line at y = 0, and the right-to-left flag does not move it.
    EXPECT_EQ(top.lineFrame(700, 5), (F{0, 0, 700, 1}));
    top.setFocused(true);
    EXPECT_EQ(top.lineFrame(700, 5, true), (F{0, 0, 700, 2}));
}

TEST(MaterialBackgroundTest, Layers) {
    MaterialBackground m{Palette::canvas(), 0.5};
    EXPECT_TRUE(m.layers(env()).material);
    EXPECT_EQ(m.layers(env()).tint, Palette::canvas().withOpacity(0.5));
    EXPECT_FALSE(m.layers(env(false, true)).material);
    // env has no parameter for reduced transparency, so it is set by hand. Without the material
    // the tint turns opaque, since nothing is left behind it to show through.
    ChromeEnvironment reduced = env();
    reduced.accessibility.reduceTransparency = true;
    EXPECT_FALSE(m.layers(reduced).material);
    EXPECT_EQ(m.layers(reduced).tint, Palette::canvas());
}

TEST(ChromeScale, FromUserDefaults) {
    // Declared before the defaults object, so the folder is destroyed after it.
    const TestSupport::TempDir folder("zelk-chrome-scale");
    const auto file = folder / "defaults.json";
    Platform::UserDefaults d(file, Platform::UserDefaults::WriteMode::onFlush);
    EXPECT_EQ(storedChromeScale(d), 1.0);
    // The stored 3.0 is kept as written but read back clamped to the largest scale, 1.4. With
    // nothing stored, the scale is 1.0.
    d.setDouble(TextScale::defaultsKey, 3.0);
    EXPECT_EQ(storedChromeScale(d), 1.4);
}

}  // namespace
