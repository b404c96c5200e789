/*
 * Covers the small text tools and the unit converter, both through their helper classes and
 * through the tool interface, where arguments arrive as JSON text and failures come back as a
 * string starting with "error: ". Regular expressions get several guards, tested one by one: size
 * limits, a check of the pattern's shape before it runs, a cap on matches and a time limit. The
 * converter resolves unit names first, then requires one shared category, and rounds the printed
 * number.
 */
#include <gtest/gtest.h>

#include <string>

#include "HalyxAgents/Builtin/TextTools.hpp"
#include "HalyxAgents/Builtin/UnitConverter.hpp"
#include "HalyxAgents/tests/support/ToolCall.hpp"

using namespace HalyxAgents;

namespace {

std::string args(std::initializer_list<std::pair<std::string, HalyxCore::JSONValue>> pairs) {
    return HalyxCore::JSONValue::object(pairs).serialized();
}

}  // namespace

TEST(TextStatistics, CountsWhatAReaderSees) {
    struct Case {
        const char* text;
        TextStatistics expected;
    };
    // The parameters stand for characters, characters without spaces, words, lines, sentences,
    // paragraphs and bytes, in that order.
    const auto stats = [](std::int64_t c, std::int64_t cw, std::int64_t w, std::int64_t l, std::int64_t s,
                          std::int64_t p, std::int64_t b) {
        // The type is built from a text, so an empty one is counted first and its results are then
        // overwritten.
        TextStatistics t("");
        t.characters = c, t.charactersWithoutSpaces = cw, t.words = w, t.lines = l, t.sentences = s, t.paragraphs = p,
        t.bytes = b;
        return t;
    };
    // Characters are what a reader perceives: CR LF is one character of two bytes, and e with a
    // combining accent is one character of three. A final newline opens no further line. A line of
    // spaces still separates paragraphs. Dashes and "&" form a paragraph but no word or sentence.
    // Sentences are a rough count: "Dr." and the point in 3.14 end one, while a run such as "?!"
    // ends just one.
    const Case cases[] = {
        {"", stats(0, 0, 0, 0, 0, 0, 0)},
        {"Hello world", stats(11, 10, 2, 1, 1, 1, 11)},
        {"a\nb\n", stats(4, 2, 2, 2, 1, 1, 4)},
        {"a\n\n\nb", stats(5, 2, 2, 4, 1, 2, 5)},
        {"\n\n\n", stats(3, 0, 0, 3, 0, 0, 3)},
        {"a\r\nb", stats(3, 2, 2, 2, 1, 1, 4)},
        {"a\rb\u2028c\u0085d", stats(7, 4, 4, 4, 1, 1, 10)},
        {"\u2014 & \u2014", stats(5, 3, 0, 1, 0, 1, 9)},
        {"e-mail don't 3.14", stats(17, 15, 3, 1, 2, 1, 17)},
        {"Wait... what?!", stats(14, 13, 2, 1, 2, 1, 14)},
        {"Dr. Smith arrived.", stats(18, 16, 3, 1, 2, 1, 18)},
        {"e\u0301", stats(1, 1, 1, 1, 1, 1, 3)},
        {"one\n   \ntwo", stats(11, 6, 2, 3, 1, 2, 11)},
    };
    for (const auto& c : cases) EXPECT_EQ(TextStatistics(c.text), c.expected) << c.text;
}

TEST(TextStatsTool, AnswersSevenLinesAndRefusesLargeTexts) {
    const TextStatsTool tool;
    EXPECT_EQ(HalyxTest::call(tool, R"({"text":"Hello world"})"),
              "characters: 11\ncharacters_without_spaces: 10\nwords: 2\nlines: 1\nsentences: 1 (approximate)\n"
              "paragraphs: 1\nutf8_bytes: 11");
    // The limit is inclusive: 2000000 bytes are still counted and one more is refused.
    EXPECT_EQ(HalyxTest::call(tool, args({{"text", std::string(2000000, 'a')}})).substr(0, 19), "characters: 2000000");
    EXPECT_EQ(HalyxTest::call(tool, args({{"text", std::string(2000001, 'a')}})), "error: The text is larger than 2 MB.");
}

TEST(BoundedRegex, RefusesNestedRepeats) {
    // A repeated group with a repeat inside is refused, also through {2,} or a non-capturing
    // group. A counted repeat is tolerated up to 16, so (a{17})+ fails while (a{1,16})+ below
    // passes.
    for (const char* p : {"(a+)+", "((ab)+)+", "([0-9]+,){2,}", "(?:x+){2,}", "a{2,}(b{1,20})+", "(a{17})+"})
        EXPECT_TRUE(BoundedRegex::looksCatastrophic(p)) << p;
    // Parentheses and plus signs inside brackets or after a backslash are literal text and must
    // not be taken for groups or repeats.
    for (const char* p : {"(ab)+", "a+b+", "[(]a+)+", "(a|b)+", "(a{1,16})+", "[(a+)+]", "\\(a+\\)+", "(a{,5})+"})
        EXPECT_FALSE(BoundedRegex::looksCatastrophic(p)) << p;
}

TEST(RegexExtractTool, ExtractsWithinItsBounds) {
    const RegexExtractTool tool;
    std::string sixty;
    for (int k = 0; k < 60; ++k) sixty += "x ";
    // The optional x matches emptily before a, before b and at the end, hence three blank results.
    // A group that took no part is reported as such instead of as empty text. The missing group 5
    // is not complained about when nothing matches, whereas group 2 of (a) is, because there a
    // match exists.
    const std::pair<std::string, std::string> cases[] = {
        {args({{"text", "a1 b22 c333"}, {"pattern", "[0-9]+"}}), "matches: 3\n1. 1\n2. 22\n3. 333"},
        {args({{"text", "k=v, x=y"}, {"pattern", "(\\w)=(\\w)"}, {"group", 2}}), "matches: 2\n1. v\n2. y"},
        {args({{"text", "b"}, {"pattern", "(a)|(b)"}, {"group", 1}}), "matches: 1\n1. (group did not participate)"},
        {args({{"text", "abc"}, {"pattern", "ABC"}, {"case_insensitive", true}}), "matches: 1\n1. abc"},
        {args({{"text", "ab"}, {"pattern", "x?"}}), "matches: 3\n1. \n2. \n3. "},
        {args({{"text", "abc"}, {"pattern", "z"}, {"group", 5}}), "No match."},
        {args({{"text", sixty}, {"pattern", "x"}}), "matches: 50 (stopped at the limit)"},
        {args({{"text", "a"}, {"pattern", "(a)"}, {"group", 2}}),
         "error: The pattern has 1 capture group(s); group 2 does not exist."},
        {args({{"text", "a"}, {"pattern", std::string(501, 'a')}}),
         "error: The pattern must have between 1 and 500 characters."},
        {args({{"text", std::string(200001, 'a')}, {"pattern", "a"}}),
         "error: The text has 200001 characters; regular expressions are limited to 200000. Work on a part of it."},
        {args({{"text", "a"}, {"pattern", "(a+)+"}}),
         "error: This pattern nests a repeat inside a repeated group (like (a+)+), which can take exponential time. "
         "Rewrite it without the nested repeat."},
        {args({{"text", "a"}, {"pattern", "(ab"}}),
         "error: The pattern is not a valid regular expression (ICU syntax): (ab"},
    };
    for (const auto& [a, expected] : cases) {
        const std::string got = HalyxTest::call(tool, a);
        // Just the beginning is compared, which spares the table the 50 listed matches.
        EXPECT_EQ(got.substr(0, expected.size()), expected) << a;
    }
    EXPECT_EQ(HalyxTest::call(tool, args({{"text", "a"}, {"pattern", std::string(500, 'a')}})), "No match.");
}

TEST(RegexExtractTool, StopsALongSingleAttemptAtItsTimeLimit) {
    // (a|aa)*c passes the nested-repeat heuristic yet backtracks exponentially in one match attempt.
    const RegexExtractTool tool(0.2);
    // A steady clock is used because changes to the system time cannot distort the measured span.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(HalyxTest::call(tool, args({{"text", std::string(40, 'a')}, {"pattern", "(a|aa)*c"}})),
              "error: The pattern took longer than 200 ms and was stopped. Simplify it or shorten the text.");
    // Three seconds leave room for a slow machine, yet an attempt that is not interrupted would
    // exceed them.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}

TEST(UnitConverter, ConvertsWithinACategory) {
    const UnitConvertTool tool;
    const auto convert = [&](double v, const char* from, const char* to) {
        return HalyxTest::call(tool, args({{"value", v}, {"from", from}, {"to", to}}));
    };
    EXPECT_EQ(convert(1, "in", "cm"), "1 in = 2.54 cm");
    EXPECT_EQ(convert(3, "ft", "in"), "3 ft = 36 in");
    EXPECT_EQ(convert(5, "lb", "kg"), "5 lb = 2.26796185 kg");
    EXPECT_EQ(convert(100, "C", "F"), "100 C = 212 F");
    // The exact result 40 * 5 / 9 has no end; 12 significant digits are printed, which also hides
    // rounding noise in results such as 37.
    EXPECT_EQ(convert(72, "F", "C"), "72 F = 22.2222222222 C");
    EXPECT_EQ(convert(98.6, "F", "C"), "98.6 F = 37 C");
    EXPECT_EQ(convert(-273.15, "C", "K"), "-273.15 C = 0 K");
    EXPECT_EQ(convert(0, "K", "C"), "0 K = -273.15 C");
    // 2^30 bytes divided by 10^6 gives 1073.741824, so binary and decimal prefixes stay distinct.
    EXPECT_EQ(convert(1, "GiB", "MB"), "1 GiB = 1073.741824 MB");
    EXPECT_EQ(convert(1, "yr", "d"), "1 yr = 365.25 d");
    EXPECT_EQ(convert(1e20, "m", "km"), "1e+20 m = 1e+17 km");
    // The sign of a negative zero is dropped on both sides of the answer.
    EXPECT_EQ(convert(-0.0, "m", "km"), "0 m = 0 km");
    // Plural names, other letter case, symbols and surrounding spaces lead to the same unit.
    for (const char* name : {"inches", "INCH", "\"", " in "}) EXPECT_EQ(UnitConverter::unit(name).symbol, "in") << name;
    EXPECT_EQ(UnitConverter::unit("metric tons").symbol, "t");
    EXPECT_EQ(UnitConverter::unit("fl oz").symbol, "floz");
    EXPECT_EQ(UnitConverter::unit("m\u00B3").symbol, "m3");
    EXPECT_EQ(UnitConverter::unit("mb").symbol, "MB");
    EXPECT_EQ(UnitConverter::unit("B").symbol, "B");
    EXPECT_EQ(UnitConverter::unit("\u00B0C").symbol, "C");
    // -300 C would be -26.85 K, so the input is refused before a result is printed.
    EXPECT_EQ(convert(-300, "C", "K"), "error: That temperature is below absolute zero.");
    EXPECT_EQ(convert(1, "km", "kg"), "error: km is a unit of length and kg is a unit of mass; they cannot be converted.");
    EXPECT_EQ(convert(1, "furlong", "m"), "error: Unknown unit \u201Cfurlong\u201D. Supported units: " +
                                              UnitConverter::supportedUnits() + ".");
    // A number written as a string is not converted.
    EXPECT_EQ(HalyxTest::call(tool, R"({"value":"3","from":"m","to":"km"})"), "error: The value is not a finite number.");
    EXPECT_EQ(UnitConverter::supportedUnits(),
              "length: mm cm m km in ft yd mi nmi; mass: mg g kg t oz lb st; temperature: C F K; volume: ml l m3 tsp "
              "tbsp floz cup pt qt gal; data: bit B kB MB GB TB KiB MiB GiB TiB; time: ms s min h d wk yr");
}
