/*
 * Checks how a print settings record is written to JSON, read back, and turned into a scale and
 * header text. The JSON tests cover optionals left out while unset, a full round trip through
 * text, and a strict reader that rejects missing members and sorts bad values into error kinds.
 * The scale test combines percent, fit limits and bounds. The last two tests expand strings of
 * ampersand codes into left, centre and right sections, first comparing joined text, then the
 * styled runs behind it.
 */
#include <gtest/gtest.h>

#include <array>

#include <nlohmann/json.hpp>

#include "DiduzCore/Model/PrintSettings.hpp"
#include "DiduzCore/Model/RecordJSON.hpp"

using namespace DiduzCore;
using Json = nlohmann::ordered_json;

TEST(PrintSettingsTests, NewRecordWritesNineteenMembers) {
    PrintSettings s;
    Json j = s.toJSON();
    EXPECT_EQ(j.size(), 19u);
    // Unset optionals leave their keys out instead of writing null. The full record below sets
    // these five, giving 19 + 5 = 24 members.
    for (const char* k : {"fitToWidth", "fitToHeight", "printArea", "repeatRows", "repeatCols"})
        EXPECT_FALSE(j.contains(k)) << k;
    EXPECT_EQ(j["paperName"], "Letter");
    EXPECT_EQ(j["paperWidthPt"], 612.0);
    EXPECT_EQ(j["paperHeightPt"], 792.0);
    EXPECT_EQ(j["marginLeft"], 50.4);
    EXPECT_EQ(j["marginTop"], 54.0);
    EXPECT_EQ(j["headerMargin"], 21.6);
    EXPECT_EQ(j["header"], "");
    EXPECT_EQ(j["scalePercent"], 100);
    EXPECT_EQ(j["rowBreaks"], Json::array());
    EXPECT_EQ(j.begin().key(), "landscape");
    EXPECT_EQ(PrintSettings::fromJSON(Json::parse(j.dump())), s);
}

TEST(PrintSettingsTests, FullRecordRoundTrips) {
    PrintSettings s;
    s.landscape = true;
    s.paperName = "A4";
    s.paperWidthPt = 595.28;
    s.paperHeightPt = 841.89;
    s.header = "&LQ1&C&A&RPage &P of &N";
    // Kept as 5 in the record, although effectiveScale raises it to a tenth: the bound belongs to
    // the calculation, not to storage.
    s.scalePercent = 5;
    s.fitToWidth = 1;
    // Zero is a set value, not an absent one, so its key is written and counted.
    s.fitToHeight = 0;
    s.printArea = RangeRef(0, 0, 99, 7);
    s.repeatRows = IndexRange(0, 1);
    s.repeatCols = IndexRange(2, 2);
    // The repeated 40 must survive the round trip; duplicate breaks are not merged.
    s.rowBreaks = {20, 40, 40};
    s.colBreaks = {5};
    s.showGridlines = s.showHeadings = s.centerHorizontally = s.centerVertically = true;
    Json j = s.toJSON();
    EXPECT_EQ(j["repeatRows"].dump(), "[0,1]");
    EXPECT_EQ(j.size(), 24u);
    PrintSettings back = PrintSettings::fromJSON(Json::parse(j.dump()));
    EXPECT_EQ(back, s);
    EXPECT_EQ(back.scalePercent, 5);
    EXPECT_EQ(std::hash<PrintSettings>{}(back), std::hash<PrintSettings>{}(s));
}

TEST(PrintSettingsTests, StrictReading) {
    Json base = PrintSettings().toJSON();
    // Every required member is required.
    for (auto it = base.begin(); it != base.end(); ++it) {
        // A fresh copy for each key, so exactly one member is missing and the iterated object
        // stays unchanged.
        Json j = base;
        j.erase(it.key());
        EXPECT_THROW(PrintSettings::fromJSON(j), DecodingError) << it.key();
    }
    struct Case {
        const char* what;
        const char* key;
        Json value;
        DecodingError::Kind kind;
    };
    // The kind depends on what is wrong: another JSON type is a typeMismatch, a pair that ends
    // early is a valueNotFound, and a value of the right type that cannot be used, such as 3 to 2
    // or the break 2.5, is dataCorrupted.
    const Case cases[] = {
        {"reversed repeatRows", "repeatRows", Json::array({3, 2}), DecodingError::Kind::dataCorrupted},
        {"short repeatCols", "repeatCols", Json::array({3}), DecodingError::Kind::valueNotFound},
        {"repeatRows object", "repeatRows", Json::object({{"lower", 1}}), DecodingError::Kind::typeMismatch},
        {"repeatRows of texts", "repeatRows", Json::array({"1", "2"}), DecodingError::Kind::typeMismatch},
        {"scale as text", "scalePercent", "100", DecodingError::Kind::typeMismatch},
        {"break as float", "rowBreaks", Json::array({2.5}), DecodingError::Kind::dataCorrupted},
        {"landscape as 0", "landscape", 0, DecodingError::Kind::typeMismatch},
    };
    for (const auto& c : cases) {
        Json j = base;
        // Adds the key for optionals, which the default record lacks, and overwrites it for
        // required members.
        j[c.key] = c.value;
        try {
            PrintSettings::fromJSON(j);
            ADD_FAILURE() << c.what << " was read";
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.what << ": " << e.what();
        }
    }
    // Null optionals and longer arrays that begin with two integers are accepted.
    Json j = base;
    j["fitToWidth"] = nullptr;
    j["repeatCols"] = Json::array({1, 4, 9});
    PrintSettings s = PrintSettings::fromJSON(j);
    EXPECT_EQ(s.fitToWidth, std::nullopt);
    EXPECT_EQ(s.repeatCols, IndexRange(1, 4));
}

TEST(PrintSettingsTests, EffectiveScale) {
    PrintSettings s;
    EXPECT_DOUBLE_EQ(s.effectiveScale(100, 100, 500, 700), 1.0);
    s.scalePercent = 5;
    // 5 percent is raised to the lower bound 0.1; 1000 percent below is cut to 4.0.
    EXPECT_DOUBLE_EQ(s.effectiveScale(100, 100, 500, 700), 0.1);
    s.scalePercent = 1000;
    EXPECT_DOUBLE_EQ(s.effectiveScale(100, 100, 500, 700), 4.0);
    s.fitToWidth = 1;
    // A fit limit replaces scalePercent, still 1000 here: one page of 500 across 1500 gives 1/3.
    // Fitting does not enlarge, so 500/400 becomes 1.0, and 500/50000 = 0.01 is raised to 0.1.
    EXPECT_DOUBLE_EQ(s.effectiveScale(1500, 100, 500, 700), 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(s.effectiveScale(400, 100, 500, 700), 1.0);
    EXPECT_DOUBLE_EQ(s.effectiveScale(50000, 100, 500, 700), 0.1);
    s.fitToHeight = 2;
    // Both limits ask for the same scale: 500/1000 across and 2 * 700/2800 down.
    EXPECT_DOUBLE_EQ(s.effectiveScale(1000, 2800, 500, 700), 0.5);
    s.fitToWidth = 0;  // no limit across
    EXPECT_DOUBLE_EQ(s.effectiveScale(100000, 2100, 500, 700), 1400.0 / 2100.0);
}

TEST(PrintSettingsTests, HeaderFooterCodes) {
    // In order, the values for &P, &N, &D, &T, &F and &A.
    HeaderFooterFields f{"3", "12", "2026-12-25", "10:30", "Budget.zelk", "Q1"};
    struct Case {
        const char* code;
        std::array<std::string, 3> expected;  // left, centre, right
    };
    // Text before a section code goes to the centre. Codes are case-sensitive, and unknown ones
    // vanish with their letter. &P takes an offset, so with page 3 &P+2 gives 5 and &P-1 gives 2.
    // An unclosed font name swallows the rest.
    const Case cases[] = {
        {"", {"", "", ""}},
        {"Page &P of &N", {"", "Page 3 of 12", ""}},
        {"&L&F&C&A&R&D &T", {"Budget.zelk", "Q1", "2026-12-25 10:30"}},
        {"Top &RRight&LLeft", {"Left", "Top ", "Right"}},
        {"R&&D", {"", "R&D", ""}},
        {"a&Xb&\u00E9c&", {"", "abc", ""}},
        {"&p&n", {"", "", ""}},
        {"&L&\"Helvetica Neue,Bold\"&A&RGrades", {"Q1", "", "Grades"}},
        {"&\"Arial\"&14Big &8&Bsmall &\"-,Italic\"x", {"", "Big small x", ""}},
        {"&P+2/&P-1 &12&P", {"", "5/2 3", ""}},
        {"&KFF0000Red&K01+000&X&Y&O&H&G&Z!", {"", "Red!", ""}},
        {"&\"Unclosed,Bold", {"", "", ""}},
        {"&B&I&U&S&E&&", {"", "&", ""}},
    };
    for (const auto& c : cases) {
        const auto s = PrintSettings::expandHeaderFooter(c.code, f);
        EXPECT_EQ((std::array{s.left.text(), s.center.text(), s.right.text()}), c.expected) << c.code;
    }
}

TEST(PrintSettingsTests, HeaderFooterStyles) {
    const HeaderFooterFields f{"3", "12", "", "", "", "Q1"};
    using R = HeaderFooterRun;
    // A style from its family, size and flags ("b" bold, "i" italic, "u" underline, "s" strikethrough).
    auto S = [](std::string family = {}, double size = 0, std::string_view flags = {}) {
        HeaderFooterStyle s;
        s.family = std::move(family);
        s.size = size;
        s.bold = flags.contains('b');
        s.italic = flags.contains('i');
        s.underline = flags.contains('u');
        s.strikethrough = flags.contains('s');
        return s;
    };
    struct Case {
        const char* code;
        std::vector<HeaderFooterRun> center;
    };
    // Style flags toggle, and a run ends only where the style really changes, so "3 of 12" stays
    // whole. A size takes at most three digits: &1234 is size 123 and the text 4, while 999 is cut
    // to 409. The family "-" keeps the current one.
    const Case cases[] = {
        {"Plain", {R{"Plain", S()}}},
        {"&\"Helvetica Neue,Bold\"Grades", {R{"Grades", S("Helvetica Neue", 0, "b")}}},
        {"&\"Serif,Bold Italic\"a&\"-,Regular\"b", {R{"a", S("Serif", 0, "bi")}, R{"b", S("Serif", 0)}}},
        {"&14Big&8 small", {R{"Big", S({}, 14)}, R{" small", S({}, 8)}}},
        {"&Bb&Ii&B&Ux&U&Ss",
         {R{"b", S({}, 0, "b")}, R{"i", S({}, 0, "bi")}, R{"x", S({}, 0, "iu")}, R{"s", S({}, 0, "is")}}},
        {"&B&Bplain", {R{"plain", S()}}},
        {"&B&P of &N", {R{"3 of 12", S({}, 0, "b")}}},
        {"&1234", {R{"4", S({}, 123)}}},
        {"&999x", {R{"x", S({}, 409)}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrintSettings::expandHeaderFooter(c.code, f).center.runs, c.center) << c.code;

    // Each section starts with the default style.
    const auto s = PrintSettings::expandHeaderFooter("&L&B&12left&Rright&Lmore", f);
    EXPECT_EQ(s.left.runs, (std::vector{R{"left", S({}, 12, "b")}, R{"more", S()}}));
    EXPECT_EQ(s.right.runs, (std::vector{R{"right", S()}}));
}
