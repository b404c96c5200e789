/*
 * Pins the built-in palettes and themes to exact values and checks the operations on them: light
 * and dark variants, colour lookup by index, lookup by name, font scaling and JSON coding. Many
 * checks compare whole themes, so a preset that changes in an unexpected member fails too. The
 * JSON tests write a theme, alter its form where a failure is wanted, and read it back, expecting
 * either an equal theme or a particular kind of decoding error.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "DiduzCharts/Model/ChartPalette.hpp"
#include "DiduzCharts/Model/ChartTheme.hpp"
#include "DiduzCharts/Model/SpecCoding.hpp"

using namespace DiduzCharts;

namespace {

// Sorted, because the JSON type keeps insertion order and the test is about which keys exist, not
// the order they are written in.
std::vector<std::string> keys(const nlohmann::ordered_json& j) {
    std::vector<std::string> out;
    for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(ChartPaletteTest, NamedPalettesInOrderWithTheirSizes) {
    const auto& all = ChartPalette::all();
    const std::vector<std::pair<std::string, std::size_t>> expected{
        {"zelk", 9},       {"zelkDark", 9},  {"okabeIto", 8},   {"okabeItoDark", 8},
        {"tolBright", 7},  {"tableau10", 10}, {"monochrome", 6}, {"financial", 8}};
    // Stops the test here on a size mismatch, since the loop below indexes `expected` by positions
    // of `all`.
    ASSERT_EQ(all.size(), expected.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].first, expected[i].first);
        EXPECT_EQ(all[i].second.size(), expected[i].second) << expected[i].first;
    }
    // The packed number has alpha in the lowest byte: 0x2E6FDB is 3043291, times 256 plus 255
    // gives 779082751.
    EXPECT_EQ(ChartPalette::zelk()[0].rgba, 779082751u);  // #2E6FDB, opaque
    // The dark Okabe–Ito palette swaps the first and sixth colours and lightens the black.
    const auto& o = ChartPalette::okabeIto();
    const auto& d = ChartPalette::okabeItoDark();
    EXPECT_EQ(d[0], o[5]);
    EXPECT_EQ(d[5], o[0]);
    EXPECT_EQ(o[7], RGBA::hex(0x000000));
    EXPECT_EQ(d[7], RGBA::hex(0xBBBBBB));
}

TEST(ChartThemeTest, PresetsAreNamedInOrder) {
    std::vector<std::string> names;
    for (const auto& t : ChartTheme::presets()) names.push_back(t.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Light", "Dark", "Okabe\u2013Ito", "Okabe\u2013Ito Dark",
                                               "Publication", "Minimal", "Financial", "Presentation",
                                               "Presentation Dark", "Monochrome"}));
}

TEST(ChartThemeTest, DerivedPresetsChangeOnlyTheirMembers) {
    // Builds the expected preset by hand from Light and compares everything, so any further
    // difference between Minimal and Light breaks the test.
    ChartTheme minimal = ChartTheme::light();
    minimal.name = "Minimal";
    minimal.palette = ChartPalette::tableau10();
    minimal.gridStyle = GridStyle::none;
    EXPECT_EQ(ChartTheme::minimal(), minimal);

    const ChartTheme& p = ChartTheme::presentation();
    EXPECT_EQ(p.fonts.tickLabel, 13);
    // Sizes scale by the ratio of tick labels, here 13 to 9.5, so a title of 15 becomes about
    // 20.53 and a panel label of 12 about 16.42. The tolerant comparison allows for a different
    // order of multiplication and division.
    EXPECT_DOUBLE_EQ(p.fonts.title, 15 * 13 / 9.5);
    EXPECT_DOUBLE_EQ(p.fonts.panelLabel, 12 * 13 / 9.5);
    EXPECT_EQ(p.lineWidth, 2.6);
    EXPECT_EQ(p.markerSize, 8);

    const ChartTheme& m = ChartTheme::monochrome();
    EXPECT_EQ(m.fonts, ChartTypography());
    EXPECT_EQ(m.gridStyle, GridStyle::none);  // from Publication
    EXPECT_TRUE(m.plotFrame);
    EXPECT_EQ(m.neutralColor, RGBA::hex(0xA8A8A8));

    EXPECT_EQ(ChartTheme::financial().fonts.family, "Avenir Next");
    EXPECT_EQ(ChartTheme::financial().fonts.title, 15);
    EXPECT_EQ(ChartTheme::publication().fonts.titleWeight, FontWeight::bold);
}

TEST(ChartThemeTest, VariantsOfPresets) {
    // Where a preset has a counterpart, the variant equals that preset in full, its name included.
    EXPECT_EQ(ChartTheme::light().variant(true), ChartTheme::dark());
    EXPECT_EQ(ChartTheme::dark().variant(false), ChartTheme::light());
    EXPECT_EQ(ChartTheme::presentation().variant(true), ChartTheme::presentationDark());

    // Okabe–Ito has a dark preset too, but the variant is derived: it takes that preset's name and
    // palette and keeps its own neutral colour. Equal names therefore do not mean equal themes,
    // which the last check of this group states.
    ChartTheme okabe = ChartTheme::okabeIto().variant(true);
    EXPECT_EQ(okabe.name, "Okabe\u2013Ito Dark");
    EXPECT_EQ(okabe.palette, ChartPalette::okabeItoDark());
    EXPECT_EQ(okabe.neutralColor, RGBA::hex(0x0072B2));  // kept: only the zelk swap takes signed colours
    EXPECT_NE(okabe, ChartTheme::okabeItoDark());

    // Publication has no dark preset. Its variant takes background and text colours from Dark,
    // while fonts, grid, frame and tick length stay as they were.
    ChartTheme pub = ChartTheme::publication().variant(true);
    EXPECT_EQ(pub.name, "Publication Dark");
    EXPECT_EQ(pub.fonts, ChartTheme::publication().fonts);
    EXPECT_EQ(pub.gridStyle, GridStyle::none);
    EXPECT_TRUE(pub.plotFrame);
    EXPECT_EQ(pub.tickLength, 3.5);
    EXPECT_EQ(pub.palette, ChartPalette::okabeItoDark());
    EXPECT_EQ(pub.background, ChartTheme::dark().background);
    EXPECT_EQ(pub.textColor, ChartTheme::dark().textColor);
}

TEST(ChartThemeTest, VariantNames) {
    struct Case {
        const char* name;
        bool isDark;
        bool toDark;
        const char* expected;
    };
    // Only " Dark" at the end of the name counts, in that exact case, and repeated endings all go:
    // "Sales Dark Dark" becomes "Sales". Going dark does not add a second ending to "Sales Dark".
    // A bare "Dark" turns into "Light", as removing the word would leave no name.
    const Case cases[] = {
        {"Dark Mode", true, false, "Dark Mode"},     {"Dark Mode", false, true, "Dark Mode Dark"},
        {"Sales Dark Dark", true, false, "Sales"},   {"light", false, true, "light Dark"},
        {"Sales Dark", false, true, "Sales Dark"},   {"Dark", true, false, "Light"},
        {"Night DARK", true, false, "Night DARK"},
    };
    for (const Case& c : cases) {
        ChartTheme t = ChartTheme::light();
        t.name = c.name;
        // Set apart from the name, because `variant` must go by this flag: a theme called "Dark
        // Mode" may well be a light one.
        t.isDark = c.isDark;
        EXPECT_EQ(t.variant(c.toDark).name, c.expected) << c.name;
    }
}

TEST(ChartThemeTest, VariantDropsPlotBackgroundOnlyWhenItChanges) {
    ChartTheme t = ChartTheme::light();
    t.plotBackground = RGBA::hex(0xF0F0F0);
    // Asking for the mode a theme already has returns it unchanged, plot background included. A
    // real change drops that colour, which was chosen to suit the other background.
    EXPECT_EQ(t.variant(false), t);
    EXPECT_FALSE(t.variant(true).plotBackground.has_value());
    // A palette with no dark partner is carried over as it is, and the signed colours stay with
    // it.
    t.palette = ChartPalette::tolBright();
    EXPECT_EQ(t.variant(true).palette, ChartPalette::tolBright());
    EXPECT_EQ(t.variant(true).positiveColor, t.positiveColor);
}

TEST(ChartThemeTest, SeriesColourCycles) {
    struct Case {
        std::int64_t index;
        std::uint32_t rgb;
    };
    // 2^63 = 9 × 1024819115206086200 + 8, so the most negative index lands on position 1.
    const Case cases[] = {{0, 0x2E6FDB}, {9, 0x2E6FDB},  {-1, 0x6B7A8F},
                          {-9, 0x2E6FDB}, {10, 0xF08C2E}, {INT64_MIN, 0xF08C2E}};
    const ChartTheme& t = ChartTheme::light();
    for (const Case& c : cases) EXPECT_EQ(t.color(c.index), RGBA::hex(c.rgb)) << c.index;
    ChartTheme empty = t;
    // With no colours there is nothing to take a remainder by, so a fixed blue is returned for
    // whatever index is asked.
    empty.palette.clear();
    EXPECT_EQ(empty.color(5), RGBA::hex(0x2E6FDB));
}

TEST(ChartThemeTest, NamedIgnoresAsciiCaseOnly) {
    struct Case {
        const char* text;
        const char* found;  // nullptr: none
    };
    // The match covers the whole name: a trailing space or a hyphen in place of the en dash finds
    // nothing. Only the letters A to Z are folded.
    const Case cases[] = {{"LIGHT", "Light"},
                          {"okabe\u2013ito dark", "Okabe\u2013Ito Dark"},
                          {"Okabe-Ito", nullptr},
                          {"", nullptr},
                          {"Light ", nullptr}};
    for (const Case& c : cases) {
        auto t = ChartTheme::named(c.text);
        if (c.found) {
            ASSERT_TRUE(t) << c.text;
            EXPECT_EQ(t->name, c.found);
        } else {
            EXPECT_FALSE(t) << c.text;
        }
    }
}

TEST(ChartTypographyTest, Scaling) {
    EXPECT_EQ(ChartTypography().scaled(9.5), ChartTypography());
    // Giving a size to the constructor scales the whole set to that tick label, so it must equal
    // the Presentation fonts once the family is the same.
    ChartTypography avenir("Avenir Next", 13);
    EXPECT_EQ(avenir.family, "Avenir Next");
    ChartTypography presentation = ChartTheme::presentation().fonts;
    presentation.family = "Avenir Next";
    EXPECT_EQ(avenir, presentation);
    // A zero tick-label size gives non-finite sizes rather than a failure.
    ChartTypography zero;
    zero.tickLabel = 0;
    ChartTypography s = zero.scaled(10);
    EXPECT_TRUE(std::isinf(s.title));
    // The tick label is the requested size itself. Computed as zero times an infinite factor it
    // would be NaN.
    EXPECT_EQ(s.tickLabel, 10);
}

TEST(ChartThemeJSONTest, WrittenKeysAndRoundTrip) {
    auto j = ChartTheme::light().toJSON();
    // Unset optional members are left out, not written as null, so the count covers the required
    // keys alone.
    EXPECT_EQ(j.size(), 20u);
    EXPECT_FALSE(j.contains("plotBackground"));
    EXPECT_FALSE(j.contains("padding"));
    EXPECT_EQ(j["background"]["rgba"], 4294967295u);

    ChartTheme padded = ChartTheme::light();
    padded.padding = 12;
    padded.plotBackground = RGBA::hex(0x336699);
    auto pj = padded.toJSON();
    EXPECT_EQ(pj["padding"], 12);
    EXPECT_EQ(pj["plotBackground"]["rgba"], 862362111u);
    for (const ChartTheme& t : ChartTheme::presets()) EXPECT_EQ(ChartTheme::fromJSON(t.toJSON()), t) << t.name;
    EXPECT_EQ(ChartTheme::fromJSON(pj), padded);
    EXPECT_EQ(keys(ChartTypography().toJSON()),
              (std::vector<std::string>{"annotation", "axisTitle", "dataLabel", "family", "legend", "panelLabel",
                                        "subtitle", "tickLabel", "title", "titleWeight"}));
}

TEST(ChartThemeJSONTest, StrictReaderFailures) {
    using K = DiduzCore::DecodingError::Kind;
    struct Case {
        const char* change;  // JSON merged over Light's form
        K kind;
    };
    // The kinds separate three mistakes: a value of the right JSON type that cannot be accepted
    // (an unknown word, a negative colour number), a value of the wrong type, and null where a
    // value is required. The null has to survive the merge, or the reader would see an absent key
    // instead.
    const Case cases[] = {
        {R"({"gridStyle": "Dotted"})", K::dataCorrupted},
        {R"({"fonts": {"titleWeight": "heavy"}})", K::dataCorrupted},
        {R"({"gridWidth": "wide"})", K::typeMismatch},
        {R"({"palette": {"rgba": 1}})", K::typeMismatch},
        {R"({"textColor": {"rgba": -1}})", K::dataCorrupted},
        {R"({"isDark": null})", K::valueNotFound},
    };
    for (const Case& c : cases) {
        auto j = SpecCoding::merge(ChartTheme::light().toJSON(), nlohmann::ordered_json::parse(c.change));
        try {
            ChartTheme::fromJSON(j);
            // Reached only when the altered JSON was read without an exception, which would
            // otherwise pass unnoticed.
            ADD_FAILURE() << c.change << " read";
        } catch (const DiduzCore::DecodingError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.change << ": " << e.what();
        }
    }
    auto missing = ChartTheme::light().toJSON();
    // An absent key is its own kind of error, distinct from the null case above; the reader does
    // not fill in a default.
    missing.erase("markerSize");
    try {
        ChartTheme::fromJSON(missing);
        ADD_FAILURE();
    } catch (const DiduzCore::DecodingError& e) {
        EXPECT_EQ(e.kind(), K::keyNotFound);
    }
}
