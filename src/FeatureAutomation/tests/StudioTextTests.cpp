// How the studio shows API traffic: JSON coloured by one forward scan (tokens and the plain stretches
// between them as runs, the 120,000-character cap and its marker), durations and how-long-ago texts.

#include <regex>
#include <gtest/gtest.h>

#include <unicode/locid.h>

#include "FeatureAutomation/Studio/JSONHighlighter.hpp"
#include "FeatureAutomation/Studio/StudioFormat.hpp"

namespace {

using namespace FeatureAutomation;
using Tone = JSONRun::Tone;

// The runs as (text, tone) pairs, which read better in a failure than offsets.
std::vector<std::pair<std::string, Tone>> runs(std::string_view text) {
    const auto h = highlightJSON(text);
    std::vector<std::pair<std::string, Tone>> out;
    std::size_t at = 0;
    for (const auto& r : h.runs) {
        EXPECT_EQ(r.begin, at) << "runs leave a gap or overlap";
        out.emplace_back(h.text.substr(r.begin, r.end - r.begin), r.tone);
        at = r.end;
    }
    EXPECT_EQ(at, h.text.size());
    return out;
}

TEST(JSONHighlighter, ColoursTokensByCharacterClassWithoutParsing) {
    using R = std::vector<std::pair<std::string, Tone>>;
    const std::vector<std::pair<std::string, R>> cases = {
        {R"({"a": 1, "b": [true, null]})",
         {{"{", Tone::plain}, {"\"a\"", Tone::key}, {": ", Tone::plain}, {"1", Tone::number}, {", ", Tone::plain},
          {"\"b\"", Tone::key}, {": [", Tone::plain}, {"true", Tone::literal}, {", ", Tone::plain}, {"null", Tone::literal},
          {"]}", Tone::plain}}},
        {"\"k\"  :\"v\"", {{"\"k\"", Tone::key}, {"  :", Tone::plain}, {"\"v\"", Tone::value}}},
        {"\"k\"\n:", {{"\"k\"", Tone::value}, {"\n:", Tone::plain}}},  // a line break is not looked past
        {R"("x\"y")", {{R"("x\"y")", Tone::value}}},
        {R"("a\\" 2)", {{R"("a\\")", Tone::value}, {" ", Tone::plain}, {"2", Tone::number}}},
        {"[\"open", {{"[", Tone::plain}, {"\"open", Tone::value}}},
        {"-5 - 6", {{"-5", Tone::number}, {" - ", Tone::plain}, {"6", Tone::number}}},
        {"1e-7,1.2.3", {{"1e-7", Tone::number}, {",", Tone::plain}, {"1.2.3", Tone::number}}},
        {"nullable tru", {{"null", Tone::literal}, {"able tru", Tone::plain}}},
        {"\u0663\u0664 x", {{"\u0663\u0664", Tone::number}, {" x", Tone::plain}}},  // Arabic-Indic digits
        {"", {}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(runs(text), expected) << text;
}

TEST(JSONHighlighter, CutsALongTextAtTheCapAndMarksTheCut) {
    const std::string exact(maxHighlightedCharacters, 'x');
    const auto whole = highlightJSON(exact);
    EXPECT_FALSE(whole.truncated);
    EXPECT_EQ(whole.text, exact);

    // One more character, and a combining accent on the last kept letter stays with it.
    const std::string longer = std::string(maxHighlightedCharacters - 1, 'x') + "e\u0301" + "y";
    const auto cut = highlightJSON(longer);
    EXPECT_TRUE(cut.truncated);
    EXPECT_EQ(cut.text, std::string(maxHighlightedCharacters - 1, 'x') + "e\u0301" + "\n\u2026");
    EXPECT_EQ(cut.runs.back(), (JSONRun{cut.text.size() - 4, cut.text.size(), Tone::marker}));
}

// A moment's date is the locale's medium date with a 24-hour time of day, never AM or PM.
TEST(StudioFormat, AMomentsTimeOfDayIsOnThe24HourClock) {
    icu::Locale before = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    const auto evening = std::chrono::system_clock::from_time_t(1798837680);  // 2027-01-01 21:08 UTC
    const std::string text = StudioFormat::date(evening);
    icu::Locale::setDefault(before, status);
    EXPECT_EQ(text.find("AM"), std::string::npos) << text;
    EXPECT_EQ(text.find("PM"), std::string::npos) << text;
    EXPECT_NE(text.find("2027"), std::string::npos) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(\b\d\d:\d\d\b)"))) << text;  // two-digit hours, whatever the zone
}

TEST(StudioFormat, DurationsAndHowLongAgo) {
    const std::vector<std::pair<double, std::string>> durations = {
        {0.4, "< 1 ms"}, {-3, "< 1 ms"}, {1, "1 ms"}, {999.4, "999 ms"}, {999.5, "1000 ms"}, {1000, "1.00 s"}, {1234, "1.23 s"}};
    for (const auto& [ms, text] : durations) EXPECT_EQ(StudioFormat::milliseconds(ms), text) << ms;

    using namespace std::chrono;
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    const auto now = system_clock::now();
    EXPECT_EQ(StudioFormat::relative(std::nullopt, now), "Never");
    EXPECT_EQ(StudioFormat::relative(now - milliseconds(4900), now), "Just now");
    EXPECT_EQ(StudioFormat::relative(now + milliseconds(4900), now), "Just now");
    EXPECT_EQ(StudioFormat::relative(now - minutes(3) - seconds(30), now), "3 min. ago");
    EXPECT_EQ(StudioFormat::relative(now + hours(2), now), "in 2 hr.");
}

}  // namespace
