/*
 * Checks how typed cell text becomes a blank, a value or a formula, and which number format the
 * typing implies. Most tests run a table through one US English parser, calling number() for
 * amounts, dateTime() for dates and times, or parse() for the whole decision. Further parsers,
 * built from hand-made or platform locales, cover separators, currency, day order and the 1904
 * date system. Both number() and dateTime() answer with an optional pair of value and format, so
 * an empty answer means the text is not of that kind.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "DiduzCore/Engine/InputParser.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/DateSerial.hpp"
#include "Platform/Calendar.hpp"

using namespace DiduzCore;

namespace {

// Shared by the tests and built on first use. Being const, it carries nothing from one test to the
// next; false selects the 1900 date system.
const InputParser& us() {
    static const InputParser p(InputLocale::enUS(), false);
    return p;
}

// Set by hand so that the results do not hang on the platform's locale data. The decimal comma
// goes with semicolons in formulas, and "dd" ahead of "MM" makes dates day first.
InputLocale frenchLike() {
    InputLocale l;
    l.decimalSeparator = ",";
    l.groupingSeparator = "\u202F";  // narrow no-break space
    l.currencySymbol = "€";
    l.numericDatePattern = "dd/MM/y";
    return l;
}

// An input that holds no value gives nullopt, so a comparison with a plain number fails cleanly
// where a dereference would crash.
std::optional<double> numberOf(const InputParser::Result& r) {
    if (const Value* v = r.input.valueIf()) return v->numberValue();
    return std::nullopt;
}

// Expected serials count in the 1900 date system, the one us() parses with.
double serial(int y, int m, int d) {
    return DateSerial::serial(y, m, d, false);
}

}  // namespace

TEST(InputParserTests, Construction) {
    const InputParser& p = us();
    EXPECT_EQ(p.syntax(), FormulaSyntax::canonical);
    EXPECT_EQ(p.decimalSeparator(), U'.');
    EXPECT_EQ(p.groupingSeparator(), U',');
    EXPECT_FALSE(p.dayFirst());
    EXPECT_EQ(p.currencySymbol(), "$");

    // The second argument turns on the 1904 date system, which date1904() reports back.
    InputParser fr(frenchLike(), true);
    EXPECT_EQ(fr.syntax(), FormulaSyntax::semicolon);
    EXPECT_EQ(fr.groupingSeparator(), U' ');  // white space becomes a plain space
    EXPECT_TRUE(fr.dayFirst());
    EXPECT_TRUE(fr.date1904());

    // Missing and empty answers take the fallbacks.
    InputLocale empty;
    empty.groupingSeparator = "";
    empty.currencySymbol = "";
    InputParser e(empty, false);
    EXPECT_EQ(e.decimalSeparator(), U'.');
    EXPECT_EQ(e.groupingSeparator(), U',');
    EXPECT_EQ(e.currencySymbol(), "$");
    // Without a date pattern the month is read first, as in US English.
    EXPECT_FALSE(e.dayFirst());
    // A pattern without "M" puts the month at the end.
    InputLocale noMonth;
    noMonth.numericDatePattern = "d/y";
    // "d" stands at index 0 and the absent month counts as later, so the order comes out day
    // first.
    EXPECT_TRUE(InputParser(noMonth, false).dayFirst());
}

TEST(InputParserTests, PlatformLocales) {
    InputParser en(InputLocale::named("en_US"), false);
    EXPECT_EQ(en.decimalSeparator(), U'.');
    EXPECT_EQ(en.groupingSeparator(), U',');
    EXPECT_FALSE(en.dayFirst());
    EXPECT_EQ(en.currencySymbol(), "$");
    InputParser de(InputLocale::named("de_DE"), false);
    EXPECT_EQ(de.decimalSeparator(), U',');
    EXPECT_EQ(de.groupingSeparator(), U'.');
    EXPECT_TRUE(de.dayFirst());
    EXPECT_EQ(de.currencySymbol(), "€");
    EXPECT_EQ(de.syntax(), FormulaSyntax::semicolon);
    InputParser fr(InputLocale::named("fr_FR"), false);
    // Whichever kind of white space the platform reports for French grouping, the parser holds a
    // plain space, so this holds across versions of the locale data.
    EXPECT_EQ(fr.groupingSeparator(), U' ');
    EXPECT_TRUE(fr.dayFirst());
}

// Groups after the first need exactly three digits: "1234,567" passes with its long first group,
// while "1,23" and "1,2345" are refused. Grouping implies "#,##0" plus one 0 for each decimal
// typed, so "12,345,678.125" gets three. Parentheses negate, a percent sign divides by 100 and
// wins over a currency symbol ("$5%" is 0.05 shown as "0%"), and a value too large for a double,
// such as "1e999", is no number.
TEST(InputParserTests, NumbersAndImpliedFormats) {
    struct Case {
        const char* text;
        std::optional<double> value;  // absent: not a number
        // Absent for a number that implies no format, such as 42 or 1e3. It is not compared when
        // the value is absent.
        std::optional<std::string> format;
    };
    // Currency shows two decimals however many were typed, so "-$5" and "$1,234.5" share this
    // format.
    const std::string currency = "\"$\"#,##0.00";
    const Case cases[] = {
        {"42", 42, std::nullopt},
        {"-3.25", -3.25, std::nullopt},
        {"+7", 7, std::nullopt},
        {"1,234.5", 1234.5, "#,##0.0"},
        {"1,234", 1234, "#,##0"},
        {"1234,567", 1234567, "#,##0"},
        {"12,345,678.125", 12345678.125, "#,##0.000"},
        {"1,23", std::nullopt, std::nullopt},
        {"1,2345", std::nullopt, std::nullopt},
        {"1,,234", std::nullopt, std::nullopt},
        {",123", std::nullopt, std::nullopt},
        {"1,23.5", std::nullopt, std::nullopt},
        {"(1,000)", -1000, "#,##0"},
        {"(5)", -5, std::nullopt},
        {"-$5", -5, currency},
        {"$-5", -5, currency},
        {"$1,234.5", 1234.5, currency},
        // The symbol typed is the symbol shown, before or after the amount as it was typed.
        {"€4", 4, "\"€\"#,##0.00"},
        {"€1,234.50", 1234.5, "\"€\"#,##0.00"},
        {"-€5", -5, "\"€\"#,##0.00"},
        {"4 €", 4, "#,##0.00\" €\""},
        {"4€", 4, "#,##0.00\"€\""},
        {"£3", 3, "\"£\"#,##0.00"},
        {"¥100", 100, "\"¥\"#,##0.00"},
        {"10¥", 10, "#,##0.00\"¥\""},
        {"€", std::nullopt, std::nullopt},
        {"$", std::nullopt, std::nullopt},
        {"12.5%", 0.125, "0.0%"},
        {"50%", 0.5, "0%"},
        {"-1.25%", -0.0125, "0.00%"},
        {"$5%", 0.05, "0%"},
        {"1e3", 1000, std::nullopt},
        {"1.5E-2", 0.015, std::nullopt},
        {"2.e2", 200, std::nullopt},
        {"e3", std::nullopt, std::nullopt},
        {"1e", std::nullopt, std::nullopt},
        {"1e3e4", std::nullopt, std::nullopt},
        {"1e+", std::nullopt, std::nullopt},
        {"1,000e3", std::nullopt, std::nullopt},
        {"1,000.5e3", 1000500, "#,##0.0"},
        {"1e999", std::nullopt, std::nullopt},
        {".5", 0.5, std::nullopt},
        {".", std::nullopt, std::nullopt},
        {"1.2.3", std::nullopt, std::nullopt},
        {"12 34", std::nullopt, std::nullopt},
        {"0x1F", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto n = us().number(c.text);
        // A mismatch ends the test here, so c.value is dereferenced below only when both sides
        // hold a number.
        ASSERT_EQ(n.has_value(), c.value.has_value()) << c.text;
        if (!n) continue;
        EXPECT_DOUBLE_EQ(n->first, *c.value) << c.text;
        EXPECT_EQ(n->second, c.format) << c.text;
    }
}

TEST(InputParserTests, CommaDecimalLocale) {
    InputParser fr(frenchLike(), false);
    // A plain, a no-break and a narrow no-break space all group digits, though the parser holds
    // just the plain one as its separator.
    for (const char* text : {"1 234,5", "1\u00A0234,5", "1\u202F234,5"}) {
        auto n = fr.number(text);
        ASSERT_TRUE(n) << text;
        EXPECT_DOUBLE_EQ(n->first, 1234.5);
        EXPECT_EQ(n->second, "#,##0.0");
    }
    // The dot is neither the decimal nor the grouping separator here, so it is refused, not
    // guessed at.
    EXPECT_FALSE(fr.number("1.5"));
    auto euro = fr.number("3,50 €");
    ASSERT_TRUE(euro);
    EXPECT_DOUBLE_EQ(euro->first, 3.5);
    // The euro is the locale's own symbol; a dollar typed in a euro locale stays a dollar.
    EXPECT_EQ(fr.number("3,50 €")->second, "#,##0.00\" €\"");
    EXPECT_EQ(fr.number("€3,50")->second, "\"€\"#,##0.00");
    EXPECT_EQ(fr.number("$2")->second, "\"$\"#,##0.00");

    // The semicolon separates arguments and the comma marks decimals, yet the tree equals that of
    // the canonical "SUM(1,2.5)".
    auto f = fr.parse("=SUM(1;2,5)");
    ASSERT_TRUE(f.input.isFormula());
    EXPECT_EQ(*f.input.formulaIf(), FormulaParser::parse("SUM(1,2.5)"));
}

// A leading apostrophe forces text and is dropped. Text led by a sign is a number if it reads as
// one ("-5"), a formula if it parses as one ("-A1", "+2*3"), and otherwise text; a bare name after
// the sign ("-total") stays text too. Surrounding spaces are ignored when recognising numbers,
// booleans and formulas, but text keeps them. The French words for the booleans work in the US
// locale as well, in upper or lower case.
TEST(InputParserTests, Classification) {
    enum class K { blank, text, number, boolean, error, formula };
    struct Case {
        const char* input;
        K kind;
        // The text expected in the cell, after a leading apostrophe is dropped.
        std::string textValue = {};
        // Serves booleans too: nonzero stands for true.
        double num = 0;
    };
    const Case cases[] = {
        {"", K::blank},
        {"'=A1", K::text, "=A1"},
        {"'", K::text, ""},
        {"' 12", K::text, " 12"},
        {"=", K::text, "="},
        {"  =1+1  ", K::formula},
        {"-A1", K::formula},
        {"+2*3", K::formula},
        {"-abc", K::text, "-abc"},
        {"-total", K::text, "-total"},
        {"+\"x\"", K::text, "+\"x\""},
        {"--x", K::text, "--x"},
        {"-(", K::text, "-("},
        {"-5", K::number, {}, -5},
        {"TRUE", K::boolean, {}, 1},
        {"true ", K::boolean, {}, 1},
        {"Vrai", K::boolean, {}, 1},
        {"faux", K::boolean, {}, 0},
        {"False", K::boolean, {}, 0},
        {"#n/a", K::error},
        {"#DIV/0!", K::error},
        {" 12 ", K::number, {}, 12},
        {"\t7\t", K::number, {}, 7},
        {"   ", K::text, "   "},
        {" hello ", K::text, " hello "},
        {"12/25", K::text, "12/25"},
        // A whole number and a fraction is a quantity, never a date: it stays as typed.
        {"3 1/2", K::text, "3 1/2"},
        {"1 1/4", K::text, "1 1/4"},
        {"10  3/16", K::text, "10  3/16"},
        {"1.2.3", K::text, "1.2.3"},
    };
    for (const auto& c : cases) {
        InputParser::Result r = us().parse(c.input);
        switch (c.kind) {
            case K::blank:
                EXPECT_TRUE(r.input.isBlank()) << c.input;
                break;
            case K::formula:
                EXPECT_TRUE(r.input.isFormula()) << c.input;
                break;
            case K::text:
                // Must hold before valueIf() is dereferenced on the next line.
                ASSERT_TRUE(r.input.isValue()) << c.input;
                EXPECT_EQ(*r.input.valueIf(), Value::text(c.textValue)) << c.input;
                break;
            case K::number:
                // numberOf() copes with an input without a value, so no ASSERT is needed first.
                EXPECT_EQ(numberOf(r), c.num) << c.input;
                break;
            case K::boolean:
                ASSERT_TRUE(r.input.isValue()) << c.input;
                EXPECT_EQ(r.input.valueIf()->boolValue(), c.num != 0) << c.input;
                break;
            case K::error:
                ASSERT_TRUE(r.input.isValue()) << c.input;
                EXPECT_TRUE(r.input.valueIf()->isError()) << c.input;
                break;
        }
        if (c.kind != K::number) {
            // Only a number may bring a format along; any other kind must leave the cell's format
            // alone.
            EXPECT_EQ(r.numberFormat, std::nullopt) << c.input;
        }
    }
    // The table asks just for some error, so the exact code is pinned down here.
    EXPECT_EQ(us().parse("#N/A").input, CellInput::value(Value::error(CellError::na)));
    EXPECT_EQ(*us().parse("  =1+1  ").input.formulaIf(), FormulaParser::parse("1+1"));
    EXPECT_EQ(us().parse("12.5%").numberFormat, "0.0%");
    EXPECT_EQ(us().parse("12/25/2026").numberFormat, "m/d/yyyy");
}

// An explicit "=" commits the input to being a formula, so a failed parse throws ParseError and
// does not fall back to text. The error must equal the one FormulaParser raises for the same text,
// equals sign included.
TEST(InputParserTests, MalformedFormulaFails) {
    try {
        us().parse("=1+");
        FAIL() << "=1+ parsed";
    } catch (const ParseError& e) {
        try {
            FormulaParser::parse("=1+");
        } catch (const ParseError& direct) {
            EXPECT_EQ(e, direct);
        }
    }
    // A sign-led text that does not parse is only text.
    EXPECT_EQ(us().parse("-1+").input, CellInput::value(Value::text("-1+")));
}

// Numeric dates need a year and follow the locale's order unless the year leads; nothing is
// swapped to make a date fit, so "13/1/2026" is refused. Years of one or two digits up to 29 fall
// in the 2000s and 30 falls in 1930; three digits are refused. Month names are matched in English
// and French, with the accent composed or as a separate mark. Serials jump from 59 to 61 between
// 2/28/1900 and 3/1/1900, because the 1900 system counts a February 29 that never existed.
TEST(InputParserTests, Dates) {
    struct Case {
        const char* text;
        std::optional<double> serial;
        std::string format = {};
    };
    const double xmas = serial(2026, 12, 25);
    const Case cases[] = {
        {"12/25/2026", xmas, "m/d/yyyy"},
        {"12-25-2026", xmas, "m/d/yyyy"},
        {"25.12.2026", std::nullopt},
        {"2026-12-25", xmas, "yyyy-mm-dd"},
        {"2026/12/25", xmas, "yyyy-mm-dd"},
        {"25 Dec 2026", xmas, "d mmm yyyy"},
        {"Dec 25, 2026", xmas, "d mmm yyyy"},
        {"2026 Dec 25", xmas, "d mmm yyyy"},
        {"25 déc. 2026", xmas, "d mmm yyyy"},
        {"25 DÉCEMBRE 2026", xmas, "d mmm yyyy"},
        {"25 de\u0301c 2026", xmas, "d mmm yyyy"},
        {"3 août 26", serial(2026, 8, 3), "d mmm yyyy"},
        {"Dec 2026", serial(2026, 12, 1), "mmm yyyy"},
        {"Dec 1899", std::nullopt},
        {"12/25", std::nullopt},
        {"1 2 2026", std::nullopt},
        {"3 1/2", std::nullopt},
        {"1 1/4", std::nullopt},
        {"3 1/2 10:30", std::nullopt},
        {"3 1/2/2026", std::nullopt},
        {"2/30/2026", std::nullopt},
        {"1/1/1899", std::nullopt},
        {"1/2/202", std::nullopt},
        {"13/1/2026", std::nullopt},
        {"2/29/2024", serial(2024, 2, 29), "m/d/yyyy"},
        {"2/29/2025", std::nullopt},
        {"1/2/30", serial(1930, 1, 2), "m/d/yyyy"},
        {"1/2/29", serial(2029, 1, 2), "m/d/yyyy"},
        {"1/2/5", serial(2005, 1, 2), "m/d/yyyy"},
        {"2/28/1900", 59, "m/d/yyyy"},
        {"3/1/1900", 61, "m/d/yyyy"},
        {"Dec 25 2026 extra", std::nullopt},
        {"Smarch 5, 2026", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = us().dateTime(c.text);
        ASSERT_EQ(r.has_value(), c.serial.has_value()) << c.text;
        if (!r) continue;
        EXPECT_DOUBLE_EQ(r->first, *c.serial) << c.text;
        EXPECT_EQ(r->second, c.format) << c.text;
    }

    // A month name and a day without a year take the current year, so the expected serial comes
    // from the clock in the default time zone. The cast brings the clock's tick to the one
    // Platform::Instant uses.
    auto now = std::chrono::time_point_cast<Platform::Instant::duration>(std::chrono::system_clock::now());
    auto fields = Platform::civilFields(now, Platform::defaultTimeZoneID());
    ASSERT_TRUE(fields);
    auto dec25 = us().dateTime("Dec 25");
    ASSERT_TRUE(dec25);
    EXPECT_DOUBLE_EQ(dec25->first, DateSerial::serial(fields->year, 12, 25, false));
    EXPECT_EQ(dec25->second, "d mmm");
}

TEST(InputParserTests, DayFirstAnd1904) {
    InputLocale l = InputLocale::enUS();
    // Only the date order changes; separators and currency stay those of US English.
    l.numericDatePattern = "dd.MM.y";
    InputParser p(l, false);
    const double xmas = serial(2026, 12, 25);
    // The typed separator does not carry over: all three spellings are shown with slashes.
    for (const char* text : {"25/12/2026", "25-12-2026", "25.12.2026"}) {
        auto r = p.dateTime(text);
        ASSERT_TRUE(r) << text;
        EXPECT_DOUBLE_EQ(r->first, xmas);
        EXPECT_EQ(r->second, "dd/mm/yyyy");
    }
    // There is no month 25, and the parser does not retry the text month first.
    EXPECT_FALSE(p.dateTime("12/25/2026"));

    InputParser mac(InputLocale::enUS(), true);
    // The 1904 system counts January 1, 1904 as day 0, so the next day is 1.
    EXPECT_EQ(mac.dateTime("1/1/1904")->first, 0);
    EXPECT_EQ(mac.dateTime("1/2/1904")->first, 1);
}

// A time is a fraction of a day: 14:05 is 14/24 + 5/1440, about 0.587. Minutes and seconds need
// two digits below 60. Hours run from 0 to 23, or from 1 to 12 with AM or PM, where 12 am is 0 and
// 12 pm is noon. Fractions of a second stay in the value though the format does not show them.
TEST(InputParserTests, Times) {
    struct Case {
        const char* text;
        std::optional<double> value;
        std::string format = {};
    };
    const Case cases[] = {
        {"14:05", 14.0 / 24 + 5.0 / 1440, "hh:mm"},
        {"14:05:30.25", (14 * 3600 + 5 * 60 + 30.25) / 86400, "hh:mm:ss"},
        {"2:05 pm", 14.0 / 24 + 5.0 / 1440, "h:mm AM/PM"},
        {"2:05PM", 14.0 / 24 + 5.0 / 1440, "h:mm AM/PM"},
        {"9:30:15 AM", (9 * 3600 + 30 * 60 + 15) / 86400.0, "h:mm:ss AM/PM"},
        {"12:00 am", 0, "h:mm AM/PM"},
        {"12:30 pm", 0.5 + 30.0 / 1440, "h:mm AM/PM"},
        {"0:00", 0, "hh:mm"},
        {"24:00", std::nullopt},
        {"12:60", std::nullopt},
        {"9:5", std::nullopt},
        {"0:30 am", std::nullopt},
        {"13:00 pm", std::nullopt},
        {"10:30:60", std::nullopt},
        {"123:45", std::nullopt},
        {"10:30 xm", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = us().dateTime(c.text);
        ASSERT_EQ(r.has_value(), c.value.has_value()) << c.text;
        if (!r) continue;
        EXPECT_DOUBLE_EQ(r->first, *c.value) << c.text;
        EXPECT_EQ(r->second, c.format) << c.text;
    }
}

// The value is the date's serial plus the time's fraction, so 10:30 adds 10.5/24 = 0.4375, and the
// two formats are joined by a space.
TEST(InputParserTests, DateWithTime) {
    const double xmas = serial(2026, 12, 25);
    for (const char* text : {"2026-12-25T10:30", "2026-12-25 10:30"}) {
        auto r = us().dateTime(text);
        ASSERT_TRUE(r) << text;
        EXPECT_DOUBLE_EQ(r->first, xmas + 10.5 / 24);
        EXPECT_EQ(r->second, "yyyy-mm-dd hh:mm");
    }
    auto r = us().dateTime("12/25/2026 2:05 pm");
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(r->first, xmas + 14.0 / 24 + 5.0 / 1440);
    EXPECT_EQ(r->second, "m/d/yyyy h:mm AM/PM");
    // A good date does not rescue a bad time: the whole text is refused.
    EXPECT_FALSE(us().dateTime("2026-12-25 25:00"));
    EXPECT_FALSE(us().dateTime("12/25 10:30"));

    // parse() drops the surrounding spaces before it tries the text as a date.
    auto typed = us().parse(" 2026-12-25 10:30 ");
    ASSERT_TRUE(typed.input.isValue());
    EXPECT_DOUBLE_EQ(*typed.input.valueIf()->numberValue(), xmas + 10.5 / 24);
    EXPECT_EQ(typed.numberFormat, "yyyy-mm-dd hh:mm");
}
