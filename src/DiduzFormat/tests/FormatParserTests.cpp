/*
 * Checks how a format code is compiled. splitSections cuts it at unprotected semicolons into lists
 * of user-perceived characters, and parseSection turns one such list into tokens, counts, flags
 * and a kind. Unprotected date letters make a date section, in which digits are mostly plain text;
 * otherwise the kind is number, scientific, fraction, text or general. Many tests compare whole
 * token lists, so a change in how literals merge or which role a digit gets shows up at once.
 */
#include <gtest/gtest.h>

#include "DiduzFormat/FormatParser.hpp"

using namespace DiduzFormat;

namespace DiduzFormat {
// Readable failure messages.
void PrintTo(const Token& t, std::ostream* os) {
    *os << "Token(" << static_cast<int>(t.kind) << ", digit " << static_cast<int>(t.digit) << ", \""
        << t.bytes << "\", " << t.value << ", date " << static_cast<int>(t.date.kind) << "/" << t.date.width
        << ")";
}
}  // namespace DiduzFormat
using K = Token::Kind;
using DK = DateToken::Kind;

namespace {

// Compiles just the first section; tests of later sections split and parse by hand.
FormatSection compile(std::string_view code) {
    auto parts = FormatParser::splitSections(code);
    return FormatParser::parseSection(parts.front());
}

std::string joined(const FormatParser::Characters& chars) {
    std::string s;
    for (const auto& c : chars) s += c;
    return s;
}

Token lit(const char* s) {
    return Token::literal(s);
}
Token date(DK k) {
    return Token::dateOf(DateToken::of(k));
}
std::uint32_t rgba(const FormatSection& s) {
    // Even black carries FF in its low byte, so 0 is free to mean no colour.
    return s.color ? s.color->rgba : 0;
}

}  // namespace

TEST(FormatParser, SplitsAtUnprotectedSemicolons) {
    struct Case {
        const char* code;
        std::vector<std::string> parts;
    };
    // A semicolon does not split within quotes or brackets, nor right after a backslash, an
    // underscore or a star, since these three claim the next character. An empty code still gives
    // one empty section, a trailing semicolon adds an empty one, and a fifth section is kept, so
    // callers can rely on front() but not on an upper limit.
    const Case cases[] = {
        {"", {""}},
        {"0;", {"0", ""}},
        {"0;;@", {"0", "", "@"}},
        {"\"a;b\"", {"\"a;b\""}},
        {"0\\;0", {"0\\;0"}},
        {"[<;0]0;1", {"[<;0]0", "1"}},
        {"_;0;*;", {"_;0", "*;"}},
        {"a;b;c;d;e", {"a", "b", "c", "d", "e"}},
    };
    for (const auto& c : cases) {
        auto parts = FormatParser::splitSections(c.code);
        std::vector<std::string> texts;
        for (const auto& p : parts) texts.push_back(joined(p));
        EXPECT_EQ(texts, c.parts) << c.code;
    }
}

TEST(FormatParser, SplitsIntoUserPerceivedCharacters) {
    // "0" followed by a combining acute accent is one character and not a digit placeholder.
    auto parts = FormatParser::splitSections(
        "0\xCC\x81"
        "0");
    ASSERT_EQ(parts.front().size(), 2u);
    FormatSection s = FormatParser::parseSection(parts.front());
    EXPECT_EQ(s.intCount, 1);
    // The literal must keep all three bytes: the digit and the two bytes of the accent.
    EXPECT_EQ(s.tokens.front(), lit("0\xCC\x81"));
}

TEST(FormatParser, NumberSectionWithGrouping) {
    FormatSection s = compile("#,##0.00");
    // The comma between digits sets the grouping flag and leaves no token, so just the digits and
    // the point remain. Each digit token records the side of the point it is on.
    std::vector<Token> expected{Token::intDigit(DigitKind::hash),
                                Token::intDigit(DigitKind::hash),
                                Token::intDigit(DigitKind::hash),
                                Token::intDigit(DigitKind::zero),
                                Token::of(K::point),
                                Token::fracDigit(DigitKind::zero),
                                Token::fracDigit(DigitKind::zero)};
    EXPECT_EQ(s.tokens, expected);
    EXPECT_TRUE(s.grouping);
    EXPECT_EQ(s.intCount, 4);
    EXPECT_EQ(s.fracCount, 2);
    EXPECT_EQ(s.kind, SectionKind::number);
    EXPECT_TRUE(s.isPlain);
}

TEST(FormatParser, CommasScalePercentsShift) {
    struct Case {
        const char* code;
        bool grouping;
        int shift10;
        int percentCount;
    };
    // Each comma after the last digit takes 3 from the shift and each percent sign adds 2, so 0,,%
    // gives -6 + 2 = -4. A comma ahead of the digits is plain text, and an escaped or quoted
    // percent sign does not scale the value.
    const Case cases[] = {
        {"#,##0,", true, -3, 0}, {"0,,", false, -6, 0},  {",0", false, 0, 0},   {"0.0%", false, 2, 1},
        {"0%%", false, 4, 2},    {"0,,%", false, -4, 1}, {"0\\%", false, 0, 0}, {"0\"%\"", false, 0, 0},
    };
    for (const auto& c : cases) {
        FormatSection s = compile(c.code);
        EXPECT_EQ(s.grouping, c.grouping) << c.code;
        EXPECT_EQ(s.shift10, c.shift10) << c.code;
        EXPECT_EQ(s.percentCount, c.percentCount) << c.code;
    }
    EXPECT_EQ(compile(",0").tokens.front(), lit(","));
    // A percent sign scales the number and is also written, so it leaves a literal token as well.
    EXPECT_EQ(compile("0.0%").tokens.back(), lit("%"));
}

TEST(FormatParser, ExponentMarks) {
    FormatSection s = compile("0.00E+00");
    EXPECT_EQ(s.kind, SectionKind::scientific);
    EXPECT_EQ(s.expCount, 2);
    // Index 4 follows the tokens 0, point, 0, 0. The first argument tells E+ from E-, the second a
    // small e from a capital one.
    EXPECT_EQ(s.tokens[4], Token::expMark(true, false));

    FormatSection lower = compile("0e-0");
    EXPECT_EQ(lower.tokens[1], Token::expMark(false, true));

    // An exponent needs a digit before it; without one the mark is text and the zeros count as
    // integer digits.
    FormatSection noDigitsBefore = compile("E+00");
    EXPECT_EQ(noDigitsBefore.kind, SectionKind::number);
    EXPECT_EQ(noDigitsBefore.tokens.front(), lit("E+"));
    EXPECT_EQ(noDigitsBefore.intCount, 2);

    // The mark becomes a token although no digit follows, but with an expCount of 0 the section
    // stays a number.
    FormatSection noExpDigits = compile("0E+");
    EXPECT_EQ(noExpDigits.tokens[1], Token::expMark(true, false));
    EXPECT_EQ(noExpDigits.expCount, 0);
    EXPECT_EQ(noExpDigits.kind, SectionKind::number);

    // Without a sign the letter is text, and the 0 after it counts as a second integer digit.
    FormatSection noSign = compile("0E0");
    EXPECT_EQ(noSign.tokens[1], lit("E"));
    EXPECT_EQ(noSign.intCount, 2);
}

TEST(FormatParser, Fractions) {
    FormatSection s = compile("# ?/?");
    // The digits that touch the slash are the numerator; the # ahead of the space remains the
    // integer part.
    std::vector<Token> expected{Token::intDigit(DigitKind::hash), lit(" "),
                                Token::numDigit(DigitKind::question), Token::of(K::slash),
                                Token::denDigit(DigitKind::question)};
    EXPECT_EQ(s.tokens, expected);
    EXPECT_EQ(s.intCount, 1);
    EXPECT_EQ(s.numCount, 1);
    EXPECT_EQ(s.denCount, 1);
    EXPECT_EQ(s.kind, SectionKind::fraction);

    FormatSection fixed = compile("# ?/16");
    EXPECT_EQ(fixed.tokens.back(), Token::denFixed(16));
    EXPECT_EQ(fixed.fixedDenominator, 16);

    // A fixed denominator takes at most six digits, and the seventh is left over as text. The
    // single 0 before the slash is the numerator, so no integer digit remains.
    FormatSection longFixed = compile("0/1234567");
    EXPECT_EQ(longFixed.fixedDenominator, 123456);
    EXPECT_EQ(longFixed.tokens.back(), lit("7"));
    EXPECT_EQ(longFixed.numCount, 1);
    EXPECT_EQ(longFixed.intCount, 0);

    // A slash makes no fraction after decimals, after a space or at the start, nor when something
    // other than a digit follows it.
    for (const char* code : {"0.0/4", "0/x", "0 /4", "/4"}) {
        FormatSection t = compile(code);
        EXPECT_NE(t.kind, SectionKind::fraction) << code;
        EXPECT_FALSE(t.fixedDenominator) << code;
    }
}

TEST(FormatParser, ColoursAndConditions) {
    auto parts = FormatParser::splitSections("[Red][<=100]0;[Blue]0");
    FormatSection first = FormatParser::parseSection(parts[0]);
    FormatSection second = FormatParser::parseSection(parts[1]);
    EXPECT_EQ(rgba(first), 0xFF0000FFu);
    ASSERT_TRUE(first.condition);
    EXPECT_EQ(first.condition->op, FormatCondition::Op::le);
    EXPECT_EQ(first.condition->value, 100);
    EXPECT_EQ(rgba(second), 0x0000FFFFu);
    // Brackets set fields of the section and leave no tokens, so the digit is all that remains.
    EXPECT_EQ(first.tokens.size(), 1u);

    struct Colour {
        const char* code;
        std::uint32_t rgba;  // 0: none
    };
    // Colour names and the word Color match in any case, with or without a space before the
    // number. Numbers run from 1 to 56; anything else gives no colour. A later colour replaces an
    // earlier one.
    const Colour colours[] = {
        {"[red]0", 0xFF0000FF},
        {"[RED]0", 0xFF0000FF},
        {"[Color 10]0", 0x008000FF},
        {"[Color1]0", 0x000000FF},
        {"[COLOR2]0", 0xFFFFFFFF},
        {"[color3]0", 0xFF0000FF},
        {"[Color9]0", 0x800000FF},
        {"[Color17]0", 0x9999FFFF},
        {"[Color56]0", 0x333333FF},
        {"[Color57]0", 0},
        {"[Color0]0", 0},
        {"[Color-3]0", 0},
        {"[Colorx]0", 0},
        {"[Red][Green]0", 0x00FF00FF},
        {"[Purple]0", 0},
    };
    for (const auto& c : colours) EXPECT_EQ(rgba(compile(c.code)), c.rgba) << c.code;

    struct Cond {
        const char* code;
        std::optional<FormatCondition> condition;
    };
    using Op = FormatCondition::Op;
    // The signs ==, => and >> are read as equality. The rest of the bracket must be one finite
    // number, so "1 2", inf and the overflowing 1e999 give no condition. Spaces, tabs and no-break
    // spaces around it are skipped, and a leading plus is allowed. Of two conditions the last one
    // holds.
    const Cond conds[] = {
        {"[<5]0", FormatCondition{Op::lt, 5}},
        {"[>=-2.5]0", FormatCondition{Op::ge, -2.5}},
        {"[>1e3]0", FormatCondition{Op::gt, 1000}},
        {"[<> 0 ]0", FormatCondition{Op::ne, 0}},
        {"[=1]0", FormatCondition{Op::eq, 1}},
        {"[==1]0", FormatCondition{Op::eq, 1}},
        {"[=>1]0", FormatCondition{Op::eq, 1}},
        {"[>>1]0", FormatCondition{Op::eq, 1}},
        {"[>+7]0", FormatCondition{Op::gt, 7}},
        {"[<x]0", std::nullopt},
        {"[<1 2]0", std::nullopt},
        {"[<]0", std::nullopt},
        {"[<inf]0", std::nullopt},
        {"[<1e999]0", std::nullopt},
        {"[<1][>2]0", FormatCondition{Op::gt, 2}},
        {"[<\t3\xC2\xA0]0", FormatCondition{Op::lt, 3}},
    };
    for (const auto& c : conds) EXPECT_EQ(compile(c.code).condition, c.condition) << c.code;
}

TEST(FormatParser, CurrencyBracketsAndEscapes) {
    FormatSection euro = compile("[$€-407] #,##0.00");
    // The currency text is what stands between the $ and the hyphen; the part from the hyphen on
    // is not shown. It merges with the following space into one literal, and when it is empty no
    // token is made.
    EXPECT_EQ(euro.tokens.front(), lit("€ "));
    EXPECT_TRUE(compile("[$-409]0").tokens.front() == Token::intDigit(DigitKind::zero));
    EXPECT_EQ(compile("[$USD]0").tokens.front(), lit("USD"));

    struct Case {
        const char* code;
        std::vector<Token> tokens;
    };
    // An underscore writes one space in place of the character after it. A backslash, underscore
    // or star at the very end has nothing to act on and is dropped. An unclosed quote runs to the
    // end as text, but an unclosed bracket vanishes with its contents. Just the first point is the
    // decimal point; a later one is text, and the digits after it still count as decimals.
    const Case cases[] = {
        {"\"abc\"0", {lit("abc"), Token::intDigit(DigitKind::zero)}},
        {"\\a0", {lit("a"), Token::intDigit(DigitKind::zero)}},
        {"_)0", {lit(" "), Token::intDigit(DigitKind::zero)}},
        {"0_", {Token::intDigit(DigitKind::zero)}},
        {"0\\", {Token::intDigit(DigitKind::zero)}},
        {"0*", {Token::intDigit(DigitKind::zero)}},
        {"\"ab", {lit("ab")}},
        {"[Red", {}},
        {"[DBNum1]0", {Token::intDigit(DigitKind::zero)}},
        {"0 (x)", {Token::intDigit(DigitKind::zero), lit(" (x)")}},
        {"0.0.0",
         {Token::intDigit(DigitKind::zero), Token::of(K::point), Token::fracDigit(DigitKind::zero), lit("."),
          Token::fracDigit(DigitKind::zero)}},
    };
    for (const auto& c : cases) EXPECT_EQ(compile(c.code).tokens, c.tokens) << c.code;

    FormatSection fill = compile("*-0");
    EXPECT_EQ(fill.tokens.front(), Token::fill("-"));
    EXPECT_TRUE(fill.hasFill);
    // A fill is enough to stop a section of bare digits from being plain.
    EXPECT_FALSE(fill.isPlain);
}

TEST(FormatParser, TextAndGeneralSections) {
    EXPECT_EQ(compile("@").kind, SectionKind::text);
    // Digits win over @ in choosing the kind; the placeholder is recorded in a flag and keeps the
    // section from being plain.
    FormatSection mixed = compile("0 @");
    EXPECT_EQ(mixed.kind, SectionKind::number);
    EXPECT_TRUE(mixed.hasTextPlaceholder);
    EXPECT_FALSE(mixed.isPlain);

    EXPECT_EQ(compile("General").kind, SectionKind::general);
    EXPECT_EQ(compile("general").tokens, std::vector<Token>{Token::of(K::general)});
    auto parts = FormatParser::splitSections("general;-General");
    EXPECT_EQ(FormatParser::parseSection(parts[1]).kind, SectionKind::general);
    EXPECT_FALSE(FormatParser::isDateSection(parts[1]));
    // Whichever comes first decides, General or a date letter: here the d is text, while "d
    // General" counts as a date section.
    FormatSection gd = compile("General d");
    EXPECT_EQ(gd.kind, SectionKind::general);
    EXPECT_EQ(gd.tokens.back(), lit(" d"));
    EXPECT_EQ(compile("Genera").kind, SectionKind::number);

    // Empty sections are ordinary input, since a code such as "0;" splits into one, so they must
    // compile to a number section without tokens.
    FormatSection empty = compile("");
    EXPECT_TRUE(empty.tokens.empty());
    EXPECT_EQ(empty.kind, SectionKind::number);
    EXPECT_TRUE(empty.isPlain);
}

TEST(FormatParser, DateSections) {
    struct Case {
        const char* code;
        std::vector<Token> tokens;
    };
    // An m means minutes after an hour or before seconds, even with AM/PM in between, and
    // otherwise months. Runs longer than a known field take the long form: yYyYy is the four-digit
    // year and mmmmmm the full month name. Digits, percent signs and E+ turn into text as soon as
    // one date letter is present, which is why "0 units" becomes text and a seconds field. Zeros
    // after a point are the exception and give fractions of a second. A bracket of mixed letters
    // such as [hm] is dropped.
    const Case cases[] = {
        {"mm:ss.000",
         {date(DK::minute2), lit(":"), date(DK::second2), Token::dateOf(DateToken::subsecond(3))}},
        {"h:mm AM/PM", {date(DK::hour1), lit(":"), date(DK::minute2), lit(" "), date(DK::amPM)}},
        {"h:mm a/p",
         {date(DK::hour1), lit(":"), date(DK::minute2), lit(" "), Token::dateOf(DateToken::aP(false))}},
        {"[h]:mm:ss",
         {Token::dateOf(DateToken::elapsedHours(1)), lit(":"), date(DK::minute2), lit(":"),
          date(DK::second2)}},
        {"[hh]", {Token::dateOf(DateToken::elapsedHours(2))}},
        {"[Ss]", {Token::dateOf(DateToken::elapsedSeconds(2))}},
        {"yyyy-mm-dd", {date(DK::year4), lit("-"), date(DK::month2), lit("-"), date(DK::day2)}},
        {"m/d/yy", {date(DK::month1), lit("/"), date(DK::day1), lit("/"), date(DK::year2)}},
        {"mm", {date(DK::month2)}},
        {"h AM/PM mm", {date(DK::hour1), lit(" "), date(DK::amPM), lit(" "), date(DK::minute2)}},
        {"yYyYy mmmmmm ddddd",
         {date(DK::year4), lit(" "), date(DK::monthLong), lit(" "), date(DK::weekdayLong)}},
        {"mmm mmmmm ddd",
         {date(DK::monthShort), lit(" "), date(DK::monthLetter), lit(" "), date(DK::weekdayShort)}},
        {"dd\\m", {date(DK::day2), lit("m")}},
        {"0 units", {lit("0 unit"), date(DK::second1)}},
        {"d 0% E+ G/", {date(DK::day1), lit(" 0% E+ G/")}},
        {"d 0.0", {date(DK::day1), lit(" 0"), Token::dateOf(DateToken::subsecond(1))}},
        {"d *x", {date(DK::day1), lit(" "), Token::fill("x")}},
        {"s.", {date(DK::second1), lit(".")}},
        {"[m]:ss", {Token::dateOf(DateToken::elapsedMinutes(1)), lit(":"), date(DK::second2)}},
        {"[hm]d", {date(DK::day1)}},
    };
    for (const auto& c : cases) {
        FormatSection s = compile(c.code);
        EXPECT_EQ(s.kind, SectionKind::date) << c.code;
        EXPECT_EQ(s.tokens, c.tokens) << c.code;
        // The percent sign is plain text in a date section and must not scale the serial.
        EXPECT_EQ(s.percentCount, 0) << c.code;
    }
    EXPECT_EQ(compile("mm:ss.000").subsecondDigits, 3);
    // Fractions of a second stop at three digits. The fourth zero is dropped and not kept as text,
    // so there are two tokens.
    FormatSection four = compile("ss.0000");
    EXPECT_EQ(four.tokens.back(), Token::dateOf(DateToken::subsecond(3)));
    EXPECT_EQ(four.tokens.size(), 2u);
    EXPECT_TRUE(compile("h:mm AM/PM").twelveHour);
    EXPECT_TRUE(compile("h:mm A/P").twelveHour);
    EXPECT_FALSE(compile("h:mm").twelveHour);
    // The argument keeps the case used in the code, because A/P is written in capitals and a/p in
    // small letters.
    EXPECT_EQ(compile("h A/P").tokens.back(), Token::dateOf(DateToken::aP(true)));
    // The A/P mark makes a date section without an hour beside it; in quotes it is text.
    EXPECT_EQ(compile("A/P").kind, SectionKind::date);
    EXPECT_EQ(compile("a/p").tokens, std::vector<Token>{Token::dateOf(DateToken::aP(false))});
    EXPECT_EQ(compile("\"A/P\"").kind, SectionKind::number);
    EXPECT_EQ(compile("[h]").tokens.front(), Token::dateOf(DateToken::elapsedHours(1)));
}

TEST(FormatParser, DateSectionTest) {
    struct Case {
        const char* code;
        bool isDate;
    };
    // One unprotected date letter is enough, as the s of "0 units" shows. Letters that are quoted,
    // escaped or follow an underscore or a star do not count, nor do those in colour or currency
    // brackets, so the d of [Red] is harmless. An elapsed field such as [h] does count, but the
    // mixed [hm] does not.
    const Case cases[] = {
        {"0", false},    {"yyyy", true},    {"\\d0", false},      {"\"day\"0", false}, {"[h]", true},
        {"[hm]", false}, {"[Red]0", false}, {"General d", false}, {"d General", true}, {"0 units", true},
        {"_d0", false},  {"*s0", false},    {"Gen d", true},      {"[$-409]d", true},
    };
    for (const auto& c : cases) {
        auto parts = FormatParser::splitSections(c.code);
        EXPECT_EQ(FormatParser::isDateSection(parts.front()), c.isDate) << c.code;
    }
}

TEST(FormatParser, NamedColourTable) {
    const auto& t = FormatParser::namedColors();
    EXPECT_EQ(t.size(), 8u);
    // The keys are in capitals, so a name from a code has to be put in capitals before it is
    // looked up.
    EXPECT_EQ(t.at("CYAN").rgba, 0x00FFFFFFu);
    EXPECT_EQ(t.at("MAGENTA").rgba, 0xFF00FFFFu);
    EXPECT_EQ(FormatParser::indexedColors().size(), 56u);
}

TEST(FormatParser, ValuesCompareAndHashMemberwise) {
    using Op = FormatCondition::Op;
    // The two zeros compare equal although their bits differ, so a hash taken from the raw bits
    // would break the rule that equal values hash alike.
    FormatCondition zero{Op::eq, 0.0}, negativeZero{Op::eq, -0.0};
    EXPECT_EQ(zero, negativeZero);
    EXPECT_EQ(zero.hash(), negativeZero.hash());
    EXPECT_NE(zero, (FormatCondition{Op::ne, 0.0}));
    EXPECT_NE(Token::intDigit(DigitKind::zero), Token::fracDigit(DigitKind::zero));
    EXPECT_NE(Token::intDigit(DigitKind::zero).hash(), Token::intDigit(DigitKind::hash).hash());
    EXPECT_EQ(Token::literal("ab").hash(), Token::literal("ab").hash());
    // The compiled form holds the colour value and not its spelling, so codes that differ just in
    // the case of the name are equal.
    EXPECT_EQ(compile("[Red]#,##0.00"), compile("[RED]#,##0.00"));
    EXPECT_NE(compile("0.0"), compile("0.00"));
}
