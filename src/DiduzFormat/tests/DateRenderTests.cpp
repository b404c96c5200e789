/*
 * Renders date serials through compiled date sections and compares the text. A helper compiles the
 * first section of a code and calls the renderer; the tables then cover calendar fields, clock and
 * elapsed time, rounding, the valid serial range, localized names and fills. A serial counts days,
 * with the time of day as its fraction, in either the 1900 or the 1904 system.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "DiduzFormat/DateRender.hpp"
#include "DiduzFormat/FormatParser.hpp"

using namespace DiduzFormat;

namespace {

// The rendering of a serial through the first section of a code, or "<fail>".
std::string show(const char* code, double serial, bool date1904 = false,
                 const FormatLocale& locale = FormatLocale::enUS()) {
    FormatSection s = FormatParser::parseSection(FormatParser::splitSections(code).front());
    RenderBuffer buffer;
    // The marker makes the buffer non-empty beforehand, so a failed rendering can be shown to have
    // neither added nor removed bytes. It is cut off again on success.
    buffer.append("|");
    if (!DateRenderer::render(s, serial, locale, date1904, buffer)) {
        EXPECT_EQ(buffer.bytes, "|") << "a failed rendering writes nothing";
        return "<fail>";
    }
    return buffer.bytes.substr(1);
}

constexpr double kMonday2024 = 45292;  // Monday 1 January 2024 in the 1900 system

}  // namespace

TEST(DateRenderer, DatesAndNames) {
    struct Case {
        const char* code;
        double serial;
        const char* text;
    };
    // The 1900 system counts a 29 February 1900 as serial 60, so 1 March is 61, and serial 0 shows
    // as day 0 of January. Monday 1 January 2024 plus 40 days is 10 February, and 40 = 5 * 7 + 5
    // makes it a Saturday.
    const Case cases[] = {
        {"yyyy-mm-dd", kMonday2024, "2024-01-01"},
        {"d/m/yy", kMonday2024, "1/1/24"},
        {"dddd, mmmm d", kMonday2024, "Monday, January 1"},
        {"ddd mmm", kMonday2024 + 40, "Sat Feb"},
        {"mmmmm", kMonday2024, "J"},
        {"mmmmm", kMonday2024 + 250, "S"},
        {"yy", 1, "00"},
        {"yyyy-mm-dd", 60, "1900-02-29"},
        {"yyyy-mm-dd", 61, "1900-03-01"},
        {"dddd", 1, "Sunday"},
        {"yyyy-mm-dd", 0, "1900-01-00"},
    };
    for (const auto& c : cases) EXPECT_EQ(show(c.code, c.serial), c.text) << c.code << " " << c.serial;
    EXPECT_EQ(show("yyyy-mm-dd dddd", 0, true), "1904-01-01 Friday");
    // The same day has a serial smaller by 1462 in the 1904 system, whose serial 0 is 1 January
    // 1904.
    EXPECT_EQ(show("yyyy-mm-dd", kMonday2024 - 1462, true), "2024-01-01");
    EXPECT_EQ(show("dddd d mmmm yyyy", kMonday2024 + 45, false, FormatLocale::frCA()),
              "jeudi 15 février 2024");
    EXPECT_EQ(show("mmmmm", kMonday2024 + 40, false, FormatLocale::frCA()), "f");
}

TEST(DateRenderer, TimesAndElapsed) {
    struct Case {
        const char* code;
        double serial;
        const char* text;
    };
    // Elapsed fields do not wrap: 1.5 days are 36 hours, and 1/24 of a day is 60 minutes. The time
    // is rounded before it is split into fields, so 0.99999999 of a day becomes midnight and moves
    // the date on to 2 January. On the last valid day, 2958465, the same rounding leaves the range
    // and the rendering fails.
    const Case cases[] = {
        {"h:mm:ss", kMonday2024 + 0.5, "12:00:00"},
        {"h:mm AM/PM", kMonday2024 + 0.75, "6:00 PM"},
        {"hh AM/PM", kMonday2024, "12 AM"},
        {"hh:mm am/pm", kMonday2024 + 0.5, "12:00 PM"},
        {"h A/P", kMonday2024 + 0.25, "6 A"},
        {"h a/p", kMonday2024 + 0.25, "6 a"},
        {"h a/p", kMonday2024 + 0.8, "7 p"},
        {"A/P", kMonday2024 + 0.25, "A"},
        {"a/p", kMonday2024 + 0.25, "a"},
        {"a/p", kMonday2024 + 0.8, "p"},
        {"[h]:mm", 1.5, "36:00"},
        {"[hh]:mm:ss", 0.125, "03:00:00"},
        {"[mm]:ss", 1.0 / 24, "60:00"},
        {"[ss]", 0.5, "43200"},
        {"[hhhh]", 0.5, "0012"},
        {"h:mm:ss", kMonday2024 + 0.99999999, "0:00:00"},
        {"yyyy-mm-dd h:mm:ss", kMonday2024 + 0.99999999, "2024-01-02 0:00:00"},
        {"yyyy-mm-dd h:mm", 2958465.5, "9999-12-31 12:00"},
        {"h:mm:ss", 2958466, "<fail>"},
        {"h:mm:ss", -0.5, "<fail>"},
        {"h:mm:ss", 2958465.99999999, "<fail>"},
        {"mm:ss.0", 0, "00:00.0"},
        {"h:mm:ss.000", 0.5 + 1.0 / 86400 / 1000 * 7, "12:00:00.007"},
        {"ss.0 ss.00", 56.789 / 86400, "56.7 56.79"},
    };
    for (const auto& c : cases) EXPECT_EQ(show(c.code, c.serial), c.text) << c.code << " " << c.serial;
    const double t = (56.789) / 86400;  // 56.789 seconds past midnight
    // The finest subsecond field sets the rounding for the whole section. Alone, ss.0 rounds
    // 56.789 to 56.8; next to ss.00, as in the table, the time is rounded to 56.79 and the shorter
    // field cuts it to 56.7.
    EXPECT_EQ(show("ss.00", t), "56.79");
    EXPECT_EQ(show("ss.0", t), "56.8");
    EXPECT_EQ(show("s.0", 59.96 / 86400), "0.0");  // rounds up into the next minute
    EXPECT_EQ(show("h:mm:ss", std::nan("")), "<fail>");
    EXPECT_EQ(show("h:mm:ss", 1e300), "<fail>");
}

TEST(DateRenderer, NameListsChangedAfterConstructionFallBackToEnglish) {
    FormatLocale broken = FormatLocale::enUS();
    // The constructor brings the lists to full length, but the fields can still be changed
    // afterwards, so the renderer has to cope with an empty month list and with no entry for PM.
    broken.monthNames.clear();
    broken.amPM = {"am"};
    EXPECT_EQ(show("mmmm h AM/PM", kMonday2024 + 0.75, false, broken), "January 6 PM");
}

TEST(DateRenderer, LiteralsAndFill) {
    FormatSection s = FormatParser::parseSection(FormatParser::splitSections("\"at\" *.h").front());
    RenderBuffer buffer;
    ASSERT_TRUE(DateRenderer::render(s, 0.5, FormatLocale::enUS(), false, buffer));
    EXPECT_EQ(buffer.bytes, "at 12");
    // The fill itself adds no bytes. Offset 3 is the length of "at ", the place where the dot
    // belongs.
    EXPECT_EQ(buffer.fillOffset, 3u);
    EXPECT_EQ(buffer.fillCharacter, ".");
    // A section of literals only renders them for any serial in range, and fails out of range.
    FormatSection literals;
    // Built by hand, because literals alone do not make the parser choose the date kind.
    literals.kind = SectionKind::date;
    literals.tokens = {Token::literal("x")};
    RenderBuffer out;
    EXPECT_TRUE(DateRenderer::render(literals, 123.25, FormatLocale::enUS(), false, out));
    EXPECT_EQ(out.bytes, "x");
    EXPECT_FALSE(DateRenderer::render(literals, -1, FormatLocale::enUS(), false, out));
}
