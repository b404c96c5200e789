/*
 * Checks edits made directly on format codes: adding or removing one decimal in the sections that
 * show a number, and building currency, percent and thousands codes from a count of decimals.
 * Date, fraction and text codes must come back unchanged.
 */
#include <gtest/gtest.h>

#include "DiduzFormat/FormatEditing.hpp"

using namespace DiduzFormat;

TEST(FormatEditing, IncreaseDecimals) {
    struct Case {
        std::string code;
        std::string result;
    };
    const std::string thirty = "0." + std::string(30, '0');
    // General and an empty code are treated as a plain number. A new point goes right after the
    // digits and ahead of scaling commas, so #,##0, becomes #,##0.0, and thirty decimals are the
    // limit.
    const Case cases[] = {
        {"General", "0.0"},
        {"GENERAL", "0.0"},
        {"", "0.0"},
        {"0", "0.0"},
        {"0.0", "0.00"},
        {"0%", "0.0%"},
        {"0.", "0.0"},
        {"0.00E+00", "0.000E+00"},
        {"#,##0.00_);($#,##0.00)", "#,##0.000_);($#,##0.000)"},
        {"???", "????"},
        {"# ?/?", "# ?/?"},
        {"@", "@"},
        {"yyyy-mm-dd", "yyyy-mm-dd"},
        {"\"text\"", "\"text\""},
        {"0;", "0.0;"},
        {"0;;@", "0.0;;@"},
        {thirty, thirty},
        {"[Red]0\"m\"", "[Red]0.0\"m\""},
        {"#,##0,", "#,##0.0,"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatEditing::increaseDecimals(c.code), c.result) << c.code;
}

TEST(FormatEditing, DecreaseDecimals) {
    struct Case {
        const char* code;
        const char* result;
    };
    // Removing the last decimal removes the point with it, but a point that has no decimals stays.
    // A point within quotes is not touched.
    const Case cases[] = {
        {"General", "0"},
        {"", "0"},
        {"0.00", "0.0"},
        {"0.0", "0"},
        {"0.0%", "0%"},
        {"0", "0"},
        {"0.", "0."},
        {"???", "??"},
        {"0.00E+00", "0.0E+00"},
        {"0.0;(0.0)", "0;(0)"},
        {"# ?/?", "# ?/?"},
        {"h:mm:ss.0", "h:mm:ss.0"},
        {"0.0 \"a.b\"", "0 \"a.b\""},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatEditing::decreaseDecimals(c.code), c.result) << c.code;
}

TEST(FormatEditing, BuiltCodes) {
    EXPECT_EQ(FormatEditing::currency("$", 2), "$#,##0.00_);($#,##0.00)");
    // The euro sign is wrapped in a [$...] bracket, the dollar sign is not. Counts of decimals are
    // held between 0 and 30: 45 gives 30, and -3 gives 0.
    EXPECT_EQ(FormatEditing::currency("€", 0), "[$€]#,##0_);([$€]#,##0)");
    EXPECT_EQ(FormatEditing::currency("", 2), "#,##0.00_);(#,##0.00)");
    EXPECT_EQ(FormatEditing::currency("$", 45),
              "$#,##0." + std::string(30, '0') + "_);($#,##0." + std::string(30, '0') + ")");
    EXPECT_EQ(FormatEditing::percent(0), "0%");
    EXPECT_EQ(FormatEditing::percent(2), "0.00%");
    EXPECT_EQ(FormatEditing::percent(-3), "0%");
    EXPECT_EQ(FormatEditing::thousands(0), "#,##0");
    EXPECT_EQ(FormatEditing::thousands(3), "#,##0.000");
}
