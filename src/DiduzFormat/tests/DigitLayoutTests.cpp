/*
 * Checks the path from a double to the text of a number, scientific or fraction section. Sig::of
 * takes fifteen significant digits and a power of ten, DecimalDigits scales and rounds them to a
 * digit string with a known count of integer digits, and the layout puts these into the section's
 * placeholders. The layout tests go through NumberFormat::render and so cover parsing and the sign
 * too, while the lower levels are called directly. Rounding works on the decimal text and not on
 * the binary value.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>

#include "DiduzCore/Model/Value.hpp"
#include "DiduzFormat/DecimalDigits.hpp"
#include "DiduzFormat/NumberFormat.hpp"
#include "DiduzFormat/NumberRender.hpp"

using namespace DiduzFormat;
using DiduzCore::Value;

namespace {

std::string show(const char* code, double x, const FormatLocale& locale = FormatLocale::enUS()) {
    return NumberFormat(code).render(Value::num(x), locale).text;
}

struct Case {
    const char* code;
    double x;
    std::string text;
};

void check(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(show(c.code, c.x), c.text) << c.code << " with " << c.x;
}

}  // namespace

TEST(Sig, FifteenDigitsAndRounding) {
    Sig s = Sig::of(1234.5);
    // The exponent is the power of ten of the first digit: 1234.5 is 1.2345 * 10^3. The count
    // stays 15 because the digits are filled up with zeros.
    EXPECT_EQ(s.count, 15);
    EXPECT_EQ(s.exponent, 3);
    EXPECT_EQ(s.withoutTrailingZeros().digitList(), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Sig::of(0.00012).withoutTrailingZeros(), Sig::fromDigits({1, 2}, -4));
    // Zero and negative numbers have no digits, so the sign has to be taken off before this call.
    EXPECT_EQ(Sig::of(0).count, 0);
    EXPECT_EQ(Sig::of(-1).count, 0);

    // The digits stand for 999.6. Rounding to three digits carries through the nines and raises
    // the exponent by one, giving 1000. Rounding to zero digits asks whether the number reaches
    // half of the next power of ten: 999.6 does and leaves a single 1, while 490 does not and
    // leaves nothing.
    Sig nines = Sig::fromDigits({9, 9, 9, 6}, 2);
    EXPECT_EQ(nines.rounded(3), Sig::fromDigits({1, 0, 0}, 3));
    EXPECT_EQ(nines.rounded(0), Sig::fromDigits({1}, 3));
    EXPECT_EQ(Sig::fromDigits({4, 9}, 2).rounded(0), Sig{});
    EXPECT_EQ(nines.rounded(-1), Sig{});
    EXPECT_EQ(nines.rounded(9), nines);
    EXPECT_EQ(Sig::fromDigits({1, 2, 5}, 0).rounded(2), Sig::fromDigits({1, 3}, 0));
    EXPECT_EQ(Sig::fromDigits({0, 0}, 4).withoutTrailingZeros(), Sig{});
}

TEST(Sig, MatchesTheFifteenDigitTextEverywhere) {
    // Sig::of takes a scaled shortcut for most numbers; it must agree with "%.14e" digit for digit.
    auto reference = [](double x) {
        char buf[40];
        // Fourteen decimals and the leading digit make the fifteen digits that Sig::of must
        // produce.
        auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14);
        std::vector<int> digits;
        const char* p = buf;
        for (; *p != 'e'; ++p) {
            if (*p != '.') digits.push_back(*p - '0');
        }
        int e = 0;
        // std::from_chars does not accept a plus sign, so it is stepped over; a minus sign is left
        // in place for it to read.
        std::from_chars(p + 1 + (p[1] == '+'), r.ptr, e);
        return Sig::fromDigits(digits, e);
    };
    // The fixed seed repeats the same numbers on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> mantissa(1, 10);
    std::uniform_int_distribution<int> exponent(-40, 40);
    for (int i = 0; i < 200000; ++i) {
        double x = mantissa(rng) * std::pow(10.0, exponent(rng));
        ASSERT_EQ(Sig::of(x), reference(x)) << x;
    }
    for (int i = 1; i < 200000; ++i) {
        double x = i / 1000.0;  // typed decimals, many near ties of the 15-digit text
        ASSERT_EQ(Sig::of(x), reference(x)) << x;
        // The next double towards zero lies just under the typed decimal, where a scaled
        // computation could most easily land on the wrong side.
        double y = std::nextafter(x, 0.0);
        ASSERT_EQ(Sig::of(y), reference(y)) << y;
    }
    // Covers numbers next to a power of ten, the smallest subnormal and the largest double. The
    // two sixteen-digit integers ending in 5 lie exactly halfway between two fifteen-digit values.
    for (double x : {1e14, 1e15 - 0.5, 999999999999999.4, 9.999999999999999e22, 1e-300, 5e-324,
                     1.7976931348623157e308, 0.1, 0.7, 1234567890123455.0, 1234567890123445.0}) {
        EXPECT_EQ(Sig::of(x), reference(x)) << x;
    }
}

TEST(DecimalDigits, FromIntegerAndSig) {
    // The second argument says how many trailing digits are decimals: 12345 with 2 means 123.45
    // and has three integer digits, while 5 is padded to .05. Zero without decimals gives no
    // digits at all, so a "0" in the output must come from a placeholder.
    EXPECT_EQ(DecimalDigits::fromInteger(0, 0), (DecimalDigits{"", 0}));
    EXPECT_EQ(DecimalDigits::fromInteger(0, 2), (DecimalDigits{"00", 0}));
    EXPECT_EQ(DecimalDigits::fromInteger(5, 2), (DecimalDigits{"05", 0}));
    EXPECT_EQ(DecimalDigits::fromInteger(12345, 2), (DecimalDigits{"12345", 3}));
    // 0.012 needs a zero put in front of its digits, and 1500 with one decimal needs three zeros
    // behind them, so the integer counts are 0 and 4.
    EXPECT_EQ(DecimalDigits::from(Sig::fromDigits({1, 2}, -2), 3), (DecimalDigits{"012", 0}));
    EXPECT_EQ(DecimalDigits::from(Sig::fromDigits({1, 5}, 3), 1), (DecimalDigits{"15000", 4}));
    EXPECT_EQ(DecimalDigits::from(Sig{}, 2), (DecimalDigits{"00", 0}));
    // Truncates.
    EXPECT_EQ(DecimalDigits::from(Sig::fromDigits({1, 9, 9}, 0), 1), (DecimalDigits{"19", 1}));
}

TEST(DecimalDigits, RoundsHalfAwayFromZeroOnTheDecimalText) {
    struct R {
        double x;
        int decimals;
        int shift;
        const char* digits;
        int integerCount;
    };
    // Each x is taken to fifteen digits, multiplied by 10^shift and then rounded at the given
    // decimals. So 1.005 gives 101 with one integer digit, although the double lies slightly below
    // 1.005, and 0.49999999999999994 reads as 0.5 and rounds up to 1. A shift of -3 turns 1234567
    // into 1234.567 and then 1235.
    const R cases[] = {
        {1.005, 2, 0, "101", 1},
        {2.675, 2, 0, "268", 1},
        {0.115, 2, 0, "12", 0},
        {0.125, 2, 0, "13", 0},
        {0.5, 0, 0, "1", 1},
        {1.5, 0, 0, "2", 1},
        {2.5, 0, 0, "3", 1},
        {0.49999999999999994, 0, 0, "1", 1},
        {0.4999, 0, 0, "", 0},
        {1e-7, 3, 0, "000", 0},
        {1234567, 0, -3, "1235", 4},
        {0.1234, 1, 2, "123", 2},
        {1e20, 0, 0, "100000000000000000000", 21},
        {1e15, 2, 0, "100000000000000000", 16},
        {123.456, 2, 30, "12345600000000000000000000000000000", 33},
        {5e-30, 0, 30, "5", 1},
        {1.25e-25, 2, 24, "13", 0},
    };
    for (const auto& c : cases) {
        DecimalDigits d = DecimalDigits::make(c.x, c.decimals, c.shift);
        EXPECT_EQ(d.digits, c.digits) << c.x << " " << c.decimals << " " << c.shift;
        EXPECT_EQ(d.integerCount, c.integerCount) << c.x << " " << c.decimals << " " << c.shift;
    }
}

TEST(NumberLayout, NumberSections) {
    // Digits that exceed the placeholders go in at the first one, so 12345 in 00-00 gives 123-45.
    // For a missing digit 0 writes a zero, ? a space and # nothing. Each comma after the last
    // digit divides by a thousand. The minus sign of -0.4 stays although the digits round to 0,
    // but -0.0 shows none.
    check({
        {"0.00", 1.005, "1.01"},
        {"0.00", 2.675, "2.68"},
        {"0.00", 0.115, "0.12"},
        {"0.00", 0.125, "0.13"},
        {"0", 0.5, "1"},
        {"0", 1.5, "2"},
        {"0", 2.5, "3"},
        {"0", 0.49999999999999994, "1"},
        {"#", 0, ""},
        {"0", 0, "0"},
        {"0.000", 1e-7, "0.000"},
        {"#,##0", 1234567, "1,234,567"},
        {"#,##0.00", 1e15, "1,000,000,000,000,000.00"},
        {"0", 1e20, "100000000000000000000"},
        {"00-00", 12345, "123-45"},
        {".00", 12.345, "12.35"},
        {"#.##", 0.5, ".5"},
        {"0.0#", 1.5, "1.5"},
        {"0.0#", 1.25, "1.25"},
        {"0.0?", 1.5, "1.5 "},
        {"#,##0,", 1234567, "1,235"},
        {"0.0%", 0.1234, "12.3%"},
        {"000", 5, "005"},
        {"??0", 5, "  5"},
        {"#,###", 999, "999"},
        {"#,#", 1234567, "1,234,567"},
        {"0,000", 5, "0,005"},
        {"0", -5, "-5"},
        {"0", -0.0, "0"},
        {"0", -0.4, "-0"},
        {"0.00", 1e300, "1" + std::string(300, '0') + ".00"},
        {"\"x\"0\"y\"", 7, "x7y"},
        {"0,,", 123456789, "123"},
        {"$#,##0.00", 1234.5, "$1,234.50"},
    });
    // The comma and the point in a code are fixed marks; the separators written come from the
    // locale.
    EXPECT_EQ(show("#,##0.00", 1234567.891, FormatLocale::frCA()), "1\u00A0234\u00A0567,89");
}

TEST(NumberLayout, ScientificSections) {
    // With ##0 the exponent moves in steps of three, so 12345 shows as 12.3E+3, whereas 00 keeps
    // one significant integer digit and pads it to 01. Rounding can push a number to the next
    // exponent: 999.96 would need 1000.0 and becomes 1.0E+3. E+ writes a plus sign for exponents
    // of zero and above, E- leaves it out.
    check({
        {"0.00E+00", 12345, "1.23E+04"},
        {"0.00E+00", 0.00012345, "1.23E-04"},
        {"0.00E+00", 0, "0.00E+00"},
        {"0.00E+00", 9.996, "1.00E+01"},
        {"0.00E+00", -12345, "-1.23E+04"},
        {"##0.0E+0", 12345, "12.3E+3"},
        {"##0.0E+0", 0.00012345, "123.5E-6"},
        {"##0.0E+0", 999.96, "1.0E+3"},
        {"##0.0E+0", 1, "1.0E+0"},
        {"0.0E-0", 12345, "1.2E4"},
        {"0.0E-0", 0.012, "1.2E-2"},
        {"0.00e+00", 1e100, "1.00e+100"},
        {"00.0E+0", 12345, "01.2E+4"},
        {"0E+0", 5e-324, "5E-324"},
        {"0.0E+00%", 0.5, "5.0E+01%"},
    });
}

TEST(NumberLayout, Fractions) {
    // With integer placeholders just the remainder becomes a fraction; without them the whole
    // number goes into the numerator, so 1.25 gives 5/4. The denominator's placeholders limit its
    // size: one digit allows up to 9, so 2.96 becomes 3, while two digits allow 2 24/25. A zero
    // fraction beside a whole number is blanked with spaces unless a 0 placeholder forces 0/1. A
    // fixed denominator is not reduced: 0.5 in quarters is 2/4.
    check({
        {"# ?/?", 0.5, " 1/2"},
        {"# ?/?", 1.25, "1 1/4"},
        {"# ?/?", 3.14159265, "3 1/7"},
        {"# ?/?", 5, "5    "},
        {"# ?/?", 0, "0    "},
        {"# ?/?", 0.1, "0    "},
        {"# ?/?", 2.96, "3    "},
        {"# ?/?", -1.25, "-1 1/4"},
        {"# ?\?/??", 2.96, "2 24/25"},
        {"# ?\?/??", 0.1, "  1/10"},
        {"# ?\?/??", 0.5, "  1/2 "},
        {"# ??\?/???", 3.14159265, "3  16/113"},
        {"?/?", 1.25, "5/4"},
        {"?/?", 0, "0/1"},
        {"?/?", 0.1, "0/1"},
        {"?/?", 2.96, "3/1"},
        {"# #/#", 5, "5 "},
        {"# ?/4", 0.5, " 2/4"},
        {"?\?/16", 10.0625, "161/16"},
        {"?\?/16", 0, " 0/16"},
        {"# ?/16", 3, "3     "},
        {"0 ?/?", 0.5, "0 1/2"},
        {"# 0/?", 5, "5 0/1"},
        {"# ?/4", 2.9, "3    "},
        {"#,### ?/?", 1234.5, "1,234 1/2"},
        {"0/0", 1e300, "9000000000000/1"},
        // The zero placeholders of a denominator lead its digits; past them it pads, never adds a digit.
        {"# ?\?0/?\?0", 0.5, "   1/2  "},
        {"# ?\?0/?\?0", 1.25, "1   1/4  "},
        {"# ?\?0/?\?0", 3.14159, "3  16/113"},
        {"# ?\?0/?\?0", -2.4, "-2   2/5  "},
        {"# ?\?0/?\?0", 0, "0   0/1  "},
        {"?\?0/?\?0", 3.14159, "355/113"},
        {"# ?0/?0", 0.5, "  1/2 "},
        {"0/?\?0", 0.5, "1/2  "},
        {"# ?/?\?0", 1.25, "1 1/4  "},
        {"# #0/#0", 1.25, "1 1/4"},
        {"?/00", 1.5, "3/02"},
        {"# 0/00", 2.25, "2 1/04"},
        {"?/8", -2.4, "-19/8"},
        {"0 ?/100", 3.14159, "3 14/100"},
    });
    using NumberRenderer::bestFraction;
    // The convergents of 0.96 are 0/1, 1/1 and 24/25, and a limit of 9 stops at 1/1. For 0.123
    // they run 0/1, 1/8, 7/57, 8/65, 23/187, so 99 stops at 8/65. A limit of 0 still gives the
    // valid fraction 0/1.
    EXPECT_EQ(bestFraction(0.96, 9), (NumberRenderer::Fraction{1, 1}));
    EXPECT_EQ(bestFraction(0.123, 99), (NumberRenderer::Fraction{8, 65}));
    EXPECT_EQ(bestFraction(0.14159265, 999), (NumberRenderer::Fraction{16, 113}));
    EXPECT_EQ(bestFraction(0.5, 0), (NumberRenderer::Fraction{0, 1}));
    EXPECT_EQ(NumberRenderer::asciiDigits(0), "");
    EXPECT_EQ(NumberRenderer::asciiDigits(-4), "");
    EXPECT_EQ(NumberRenderer::asciiDigits(907), "907");
}
