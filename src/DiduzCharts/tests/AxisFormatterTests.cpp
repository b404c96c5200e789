/*
 * Compares the text of axis labels, for plain numbers, powers, number format codes and dates, with
 * exact expected strings. Most tests are a table of cases run through one loop, which streams the
 * value, code or case name so that a failing row can be found. Negative numbers are expected with
 * the true minus sign, U+2212, and powers with superscript digits, so an ASCII hyphen typed in a
 * new row for a negative number fails. Exponents made by a format code, such as 1.23E-04, do keep
 * the ASCII hyphen.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "DiduzCharts/Scales/AxisFormatter.hpp"
#include "DiduzCharts/Stats/TrendFit.hpp"
#include "DiduzCore/Model/DateSerial.hpp"

using namespace DiduzCharts;
namespace F = DiduzCharts::AxisFormatter;

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
}  // namespace

TEST(AxisFormatterTest, FixedAndSignificantDecimals) {
    struct Case {
        double value;
        int decimals;
        bool grouping;
        const char* text;
    };
    // A value that rounds to zero loses its sign: -0.004 at two decimals gives 0.00. Exact ties go
    // to the even digit, so 0.125 gives 0.12 and 2.5 gives 2, while 999.5 gives 1,000. A negative
    // count of decimals acts as zero, and 1e21 must be grouped although it does not fit a 64-bit
    // integer.
    const Case cases[] = {
        {-0.004, 2, false, "0.00"},         {-1234.5, 1, true, "−1,234.5"}, {999.5, 0, true, "1,000"},
        {1234567.5, 1, true, "1,234,567.5"}, {0.125, 2, false, "0.12"},     {2.5, -3, false, "2"},
        {-0.0, 1, false, "0.0"},            {123, 0, true, "123"},           {1e21, 0, true, "1,000,000,000,000,000,000,000"},
    };
    for (const Case& c : cases) EXPECT_EQ(F::fixed(c.value, c.decimals, c.grouping), c.text) << c.value;

    struct Sig {
        double value;
        int digits;
        int decimals;
    };
    // The result is the number of decimals left once the digits before the point are used up,
    // without trailing zeros: with four digits 12.5 needs one decimal, not two, and 1234.5 has
    // none left. Zero, NaN and infinity need none.
    const Sig sig[] = {{0.25, 4, 2}, {12.5, 4, 1}, {1234.5, 4, 0}, {0, 4, 0}, {kNaN, 4, 0}, {kInf, 4, 0},
                       {1e-300, 4, 0}};  // decimals stop at 100, which show only zeros here
    for (const Sig& s : sig) EXPECT_EQ(F::significantDecimals(s.value, s.digits), s.decimals) << s.value;
}

// Scientific text has four significant digits unless a step asks for more: 1234567 gives
// 1.235×10⁶, but 1.23456e10 with a step of 1e6 keeps its six digits. A mantissa of 1 is dropped,
// also when rounding makes it: 9.9996e5 becomes 10.00×10⁵, carries into the exponent and is
// written 10⁶.
TEST(AxisFormatterTest, ScientificAutomaticAndLog) {
    struct Case {
        const char* what;
        std::string got;
        const char* expected;
    };
    // The second argument of automatic is the tick step, which hides the noise of 0.1 + 0.2, and
    // the third the largest value on the axis, which can force powers on a small one: 5 beside 2e9
    // is 5×10⁰. NaN gives an empty text here but "0" from scientific. A log label is empty for -1
    // and infinity, which have no place on a log axis.
    const Case cases[] = {
        {"sci 1234567", F::scientific(1234567), "1.235×10⁶"},
        {"sci 1e9", F::scientific(1e9), "10⁹"},
        {"sci -0.00005", F::scientific(-0.00005), "−5×10⁻⁵"},
        {"sci rounds up", F::scientific(9.9996e5), "10⁶"},
        {"sci zero", F::scientific(0), "0"},
        {"sci nan", F::scientific(kNaN), "0"},
        {"sci subnormal", F::scientific(5e-324), "4.941×10⁻³²⁴"},
        {"sci step", F::scientific(1.5e10, 5e8), "1.5×10¹⁰"},
        {"sci fine step", F::scientific(1.23456e10, 1e6), "1.23456×10¹⁰"},
        {"auto 0.1+0.2", F::automatic(0.1 + 0.2, 0.1), "0.3"},
        {"auto maxAbs", F::automatic(2500, 500, 12000), "2,500"},
        {"auto small", F::automatic(5e-5), "5×10⁻⁵"},
        {"auto quarter", F::automatic(1.25, 0.25), "1.25"},
        {"auto step 20", F::automatic(40, 20), "40"},
        {"auto negative", F::automatic(-3.5, 0.5), "−3.5"},
        {"auto no step", F::automatic(3.14159), "3.142"},
        {"auto huge axis", F::automatic(5, 1, 2e9), "5×10⁰"},
        {"auto nan", F::automatic(kNaN), ""},
        {"auto zero", F::automatic(0, 0.1), "0"},
        {"log 0.001", F::logLabel(0.001, 10), "0.001"},
        {"log 1e5", F::logLabel(100000, 10), "10⁵"},
        {"log 16384", F::logLabel(16384, 10), "1.638×10⁴"},
        {"log2 16384", F::logLabel(16384, 2), "2¹⁴"},
        {"log2 1024", F::logLabel(1024, 2), "1024"},
        {"log2 small", F::logLabel(std::exp2(-15), 2), "2⁻¹⁵"},
        {"log negative", F::logLabel(-1, 10), ""},
        {"log2 inf", F::logLabel(kInf, 2), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
    // Zeros go only after a decimal point, and the point goes with them when nothing is left
    // behind it; the zeros of 300 are part of the number and have to stay.
    EXPECT_EQ(TrendFit::trimZeros("2.500"), "2.5");
    EXPECT_EQ(TrendFit::trimZeros("3.000"), "3");
    EXPECT_EQ(TrendFit::trimZeros("300"), "300");
    EXPECT_EQ(TrendFit::superscript(-12), "⁻¹²");
}

// Each tick of a log axis is written by its own value: 10000 stays plain beside 10⁵, and in base 2 the
// plain range reaches 2¹³.
TEST(AxisFormatterTest, LogAxisLabelsEachByItsOwnValue) {
    using L = std::vector<std::string>;
    struct Case {
        std::vector<double> values;
        double base;
        L labels;
    };
    // In base 10, 0.001 and 10000 are plain while 0.0001 and 5e4 take a power. In base 2 a value
    // that is not a power, such as 3000, is written as a number, and 1/8192 is still plain, cut to
    // four significant digits.
    const Case cases[] = {
        {{10, 100, 1000, 10000}, 10, {"10", "100", "1000", "10000"}},
        {{10, 100, 1000, 10000, 1e5, 1e6}, 10, {"10", "100", "1000", "10000", "10⁵", "10⁶"}},
        {{1, 100, 1e4, 1e6, 1e8}, 10, {"1", "100", "10000", "10⁶", "10⁸"}},
        {{0.0001, 0.001, 0.01, 1}, 10, {"10⁻⁴", "0.001", "0.01", "1"}},
        {{2, 5, 20, 5e4}, 10, {"2", "5", "20", "5×10⁴"}},
        {{1, 32, 1024, 32768, 1048576}, 2, {"1", "32", "1024", "2¹⁵", "2²⁰"}},
        {{1024, 8192, 16384}, 2, {"1024", "8192", "2¹⁴"}},
        {{1.0 / 8192, 1.0 / 16384}, 2, {"0.0001221", "2⁻¹⁴"}},
        {{1024, 3000, 16384}, 2, {"1024", "3000", "2¹⁴"}},
    };
    for (const Case& c : cases) {
        L labels;
        for (double v : c.values) labels.push_back(AxisFormatter::logLabel(v, c.base));
        EXPECT_EQ(labels, c.labels);
    }
}

TEST(AxisFormatterTest, NumberFormatCodes) {
    struct Case {
        const char* code;
        double value;
        const char* text;  // nullptr: no result
    };
    // A negative value is written by the first section with a minus in front, so the brackets of
    // the second one do not appear. An empty first section is passed over, as in ";0.0", and a
    // code with no usable section gives no result. After an underscore the next character is kept
    // as text: "0_)" gives "3)". Rounding carries into the exponent, 9.999e4 to 1.00E+05.
    const Case cases[] = {
        {"#,##0.00", 1234.5, "1,234.50"},
        {"0%", 0.256, "26%"},
        {"$#,##0;($#,##0)", -1234, "−$1,234"},
        {"0.00E+00", 12345, "1.23E+04"},
        {"0.0E+", 1234, "1.2E+03"},
        {"0.00E+00", 0.000123, "1.23E-04"},
        {"0.00E+00", 0, "0.00E+00"},
        {"0.00E+00", 9.999e4, "1.00E+05"},
        {"0.00;[Red]-0.00", -1.5, "−1.50"},
        {"0.0", -0.04, "0.0"},
        {"\"Total \"0", 7, "Total 7"},
        {"0_)", 3, "3)"},
        {";0.0", 2, "2.0"},
        {"General", 1, nullptr},
        {"GENERAL", 1, nullptr},
        {"@", 1, nullptr},
        {"", 1, nullptr},
        {";;", 1, nullptr},
        {"0.00", kNaN, nullptr},
        {"yyyy-mm-dd", 45292.5, "2024-01-01"},
        {"mmm d, yyyy", 45292.5, "Jan 1, 2024"},
        {"hh:mm", 45292.5, "12:00"},
        {"d mmmm yy", 45292.5, "1 January 24"},
    };
    for (const Case& c : cases) {
        auto got = F::apply(c.code, c.value, false);
        if (c.text) {
            // Stops the test before an empty optional is dereferenced on the next line.
            ASSERT_TRUE(got) << c.code;
            EXPECT_EQ(*got, c.text) << c.code;
        } else {
            EXPECT_FALSE(got) << c.code << " gave " << got.value_or("");
        }
    }
}

TEST(AxisFormatterTest, DateCodes) {
    for (const char* code : {"0.00", "#,##0", "General", "@"}) EXPECT_FALSE(F::isDateCode(code)) << code;
    EXPECT_TRUE(F::isDateCode("mmm yy"));
    struct Case {
        double serial;
        const char* code;
        const char* text;
    };
    // The whole part of a serial is the day, 45292 being 1 January 2024, and the fraction the
    // time: 0.75 × 24 is 18:00, and 5.0 / 1440 is five minutes. An m means minutes after an hour
    // or before seconds, otherwise months. Brackets stay in the text, and NaN gives an empty one.
    const Case cases[] = {
        {45292.75, "hh:mm:ss", "18:00:00"},
        {45292.9999999999, "d hh:mm", "2 00:00"},  // the millisecond rounding carries into the next day
        {45292.5 + 5.0 / 1440, "h:m", "12:5"},
        {45292.5 + 5.0 / 1440, "m:ss", "5:00"},     // minutes before seconds
        {45292.5, "mm/dd", "01/01"},                // months without an hour
        {45292.5, "[h]", "[12]"},
        {45292.5, "DD-MMM", "01-Jan"},
        {45292.5, "yyyy \"Q\"", "2024 Q"},
        {kNaN, "yyyy", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(F::date(c.serial, c.code, false), c.text) << c.code;
}

TEST(AxisFormatterTest, DateLabels) {
    using DiduzCore::DateSerial::serial;
    struct Case {
        DateTicks ticks;
        std::vector<std::string> labels;
    };
    const double d = serial(2023, 12, 30, false);
    const double jan1 = serial(2024, 1, 1, false);
    // A label carries the larger unit only on the first tick and where that unit changes: of four
    // days from 30 December, the second is just "31" and the third "1 Jan 2024", as both month and
    // year are new. Hour ticks do the same with the day, so midnight of 2 January is "2 Jan
    // 00:00".
    const Case cases[] = {
        {{{d, d + 1, d + 2, d + 3}, DateTickUnit::day, 1}, {"30 Dec 2023", "31", "1 Jan 2024", "2"}},
        {{{serial(2023, 11, 1, false), serial(2023, 12, 1, false), jan1, serial(2024, 2, 1, false)},
          DateTickUnit::month, 1},
         {"Nov 2023", "Dec", "Jan 2024", "Feb"}},
        {{{jan1, jan1 + 0.25, jan1 + 0.5, jan1 + 0.75, jan1 + 1}, DateTickUnit::hour, 6},
         {"1 Jan 00:00", "06:00", "12:00", "18:00", "2 Jan 00:00"}},
        {{{jan1 + 1.0 / 86400}, DateTickUnit::second, 1}, {"1 Jan 00:00:01"}},
        {{{jan1, serial(2025, 1, 1, false)}, DateTickUnit::year, 1}, {"2024", "2025"}},
        {{{d, d + 7, d + 14}, DateTickUnit::week, 1}, {"30 Dec 2023", "6 Jan 2024", "13"}},
        {{{}, DateTickUnit::day, 1}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(F::dateLabels(c.ticks, false), c.labels);
}
