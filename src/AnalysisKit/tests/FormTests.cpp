/*
 * Checks how form values are stored, read back and converted. Defaults come from a list of fields,
 * and a getter given a missing entry or one of another type returns a fallback instead of failing.
 * Integer reading and number lists are run through small tables of input and expected output.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "AnalysisKit/Model/Form.hpp"

using namespace AnalysisKit;

TEST(FormValues, DefaultsStoreOneEntryPerValueField) {
    const std::vector<FormField> fields = {FormField::section("s", "Inputs"), FormField::range("data", "Data"),
                                           FormField::integer("k", "K", 10, 1, 20),
                                           FormField::choice("c", "C", {{"a", "A"}, {"b", "B"}}),
                                           FormField::choice("none", "None", {}), FormField::alpha("α")};
    // Six fields give five entries because a section is a heading without a value. A choice starts
    // on its first option, or on empty text if it has none.
    FormValues v(fields);
    EXPECT_EQ(v.storage.size(), 5u);
    EXPECT_EQ(v.range("data"), (RangeValue{"", true}));
    EXPECT_EQ(v.int64("k"), 10);
    EXPECT_EQ(v.choice("c"), "a");
    EXPECT_EQ(v.choice("none"), "");
    EXPECT_DOUBLE_EQ(v.number("alpha"), 0.05);
}

TEST(FormValues, GettersFallBackOnAbsentOrOtherCases) {
    FormValues v;
    v.setText("t", "5");
    v.setNumber("one", 1);
    // An empty column choice is still an entry, whereas put with nullopt further down removes the
    // entry.
    v.setColumn("col", std::nullopt);
    EXPECT_TRUE(std::isnan(v.number("t")));
    EXPECT_FALSE(v.boolean("one"));
    EXPECT_EQ(v.int64("absent"), 0);
    EXPECT_EQ(v.range("absent"), (RangeValue{"", true}));
    EXPECT_TRUE(v.storage.contains("col"));
    EXPECT_EQ(v.columnIndex("col"), std::nullopt);
    v.put("col", std::nullopt);
    EXPECT_FALSE(v.storage.contains("col"));
}

TEST(FormValues, IntegerReadingRoundsHalfAwayAndNeverOverflows) {
    // Infinity reads as 0, but finite values out of range stop at the nearest limit: 9.3e18 lies
    // just above the int64 maximum of about 9.22e18.
    const struct {
        double stored;
        std::int64_t expected;
    } cases[] = {{2.5, 3},
                 {-2.5, -3},
                 {2.4999, 2},
                 {std::numeric_limits<double>::infinity(), 0},
                 {1e300, std::numeric_limits<std::int64_t>::max()},
                 {-1e300, std::numeric_limits<std::int64_t>::min()},
                 {9.3e18, std::numeric_limits<std::int64_t>::max()}};
    for (const auto& c : cases) {
        FormValues v;
        v.setNumber("x", c.stored);
        EXPECT_EQ(v.int64("x"), c.expected) << c.stored;
    }
}

// The locale decides what a comma means: "1,5" is two numbers in en_US and 1.5 in de_DE. One
// unreadable item voids the whole list.
TEST(FormValues, NumberLists) {
    const struct {
        const char* text;
        const char* locale;
        std::optional<std::vector<double>> expected;
    } cases[] = {
        {"1, 2;3", "en_US", std::vector<double>{1, 2, 3}},
        {"1,5", "en_US", std::vector<double>{1, 5}},
        {"1,5; 2", "de_DE", std::vector<double>{1.5, 2}},
        {"5%", "en_US", std::vector<double>{0.05}},
        {"-5%", "de_DE", std::vector<double>{-0.05}},
        {"1e3", "en_US", std::vector<double>{1000}},
        {"", "en_US", std::nullopt},
        {" ; ", "en_US", std::nullopt},
        {"10 %", "en_US", std::nullopt},
        {"1 x", "en_US", std::nullopt},
        {"inf", "en_US", std::nullopt},
        {"nan", "en_US", std::nullopt},
        {"1\r\n2", "en_US", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(FormValues::numberList(c.text, c.locale), c.expected) << c.text;
}
