/*
 * Checks the text that render makes of a double in General format. Without a width the tests look
 * at rounding to 15 significant digits and at the switch to scientific notation. With a width they
 * look at how digits are given up until the text fits. The last test swaps the decimal separator
 * and shows that the width is measured in characters, not bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "DiduzFormat/GeneralFormat.hpp"

using DiduzFormat::GeneralFormat::render;

TEST(GeneralFormat, FullText) {
    struct Case {
        double x;
        const char* text;
    };
    // Notation follows the rounded value: 999999999999999.9 rounds up to 1E+15, while the 15
    // digits of 123456789012345 stay plain. On the small side 1e-9 is still written out and 1e-10
    // turns scientific.
    const Case cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {1, "1"},
        {-42, "-42"},
        {123456789012345, "123456789012345"},
        {1e15, "1E+15"},
        {1.5e10, "15000000000"},
        {0.000000001, "0.000000001"},
        {1e-10, "1E-10"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.333333333333333"},
        {-2.0 / 3, "-0.666666666666667"},
        {0.00012, "0.00012"},
        {1234.5, "1234.5"},
        {2e-5, "0.00002"},
        {1e100, "1E+100"},
        {-1.5e-300, "-1.5E-300"},
        {1.7976931348623157e308, "1.79769313486232E+308"},
        {5e-324, "4.94065645841247E-324"},
        {999999999999999.9, "1E+15"},
    };
    for (const auto& c : cases) EXPECT_EQ(render(c.x), c.text) << c.x;
}

TEST(GeneralFormat, NonFinite) {
    EXPECT_EQ(render(std::numeric_limits<double>::infinity()), "#NUM!");
    EXPECT_EQ(render(-std::numeric_limits<double>::infinity()), "#NUM!");
    EXPECT_EQ(render(std::nan("")), "#NUM!");
}

TEST(GeneralFormat, ShortenedToWidth) {
    struct Case {
        double x;
        int width;
        const char* text;
    };
    // The width includes sign and point. 1234.5678 gives 1234.6 in 6 and 1235 in 4, but in 3 not
    // even the integer part fits, so the field fills with #. A carry can change the notation:
    // 99999.7 in 5 would round to six digits and becomes 1E+05. A negative that rounds to zero
    // loses its sign.
    const Case cases[] = {
        {1234.5678, 6, "1234.6"},
        {1234.5678, 4, "1235"},
        {1234.5678, 3, "###"},
        {-1234.5678, 6, "-1235"},
        {0.75, 1, "1"},
        {-0.75, 2, "-1"},
        {-0.25, 2, "0"},
        {0.04, 1, "0"},
        {0.0001234, 5, "1E-04"},
        {123456789, 8, "1.23E+08"},
        {123456789, 9, "123456789"},
        {1.0 / 3, 5, "0.333"},
        {2.0 / 3, 5, "0.667"},
        {99999.7, 5, "1E+05"},
        {9.96e10, 7, "1E+11"},
        {1e15, 4, "####"},
        {1e15, 5, "1E+15"},
        {1.5e-200, 6, "2E-200"},
        {1.5e-200, 5, "#####"},
        {1, 0, "#"},
        {1.0 / 3, 2, "0"},
        {0.5, 3, "0.5"},
        {0.96, 3, "1"},
    };
    for (const auto& c : cases) EXPECT_EQ(render(c.x, c.width), c.text) << c.x << " in " << c.width;
}

TEST(GeneralFormat, DecimalSeparatorCountsAsOneCharacter) {
    EXPECT_EQ(render(1234.5678, std::nullopt, ","), "1234,5678");
    // A two-character separator leaves one digit less than ".".
    EXPECT_EQ(render(1.0 / 3, 6, "."), "0.3333");
    EXPECT_EQ(render(1.0 / 3, 6, "::"), "0::333");
    // A multi-byte separator of one character counts as one.
    EXPECT_EQ(render(1.0 / 3, 6, "\xD9\xAB"),
              "0\xD9\xAB"
              "3333");
}
