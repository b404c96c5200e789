// Money conversion and rounding (values as Python's decimal module gives them with ROUND_HALF_UP,
// ROUND_HALF_EVEN, ROUND_DOWN and ROUND_UP on the same texts), and civil-date arithmetic.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "FinanceModels/Money.hpp"
#include "Platform/Json.hpp"

using namespace FinanceModels;
using Mode = MoneyRounding::Mode;

namespace {
std::string rounded(const char* amount, Mode mode, std::int64_t scale) {
    // The amount is parsed from text, so ties such as 2.345 are exact. The result is dereferenced
    // unchecked, so each amount must be a valid decimal.
    return MoneyRounding{mode, scale}.round(*Platform::Decimal::fromString(amount)).string();
}
}  // namespace

TEST(Money, ConversionAndRounding) {
    // Conversion takes the shortest decimal text of the double, not its full binary expansion,
    // which would begin 0.1000000000000000055.
    EXPECT_EQ(Money::decimal(0.1).string(), "0.1");
    EXPECT_EQ(Money::decimal(1e-7).string(), "0.0000001");
    EXPECT_TRUE(Money::decimal(std::nan("")).isNaN());
    // Infinity has no decimal form here and becomes NaN, just as NaN does.
    EXPECT_TRUE(Money::decimal(INFINITY).isNaN());
    // The double nearest 1.005 lies slightly below it, so rounding the binary value would give
    // 1.00. Going through the decimal text makes it a true tie, which rounds up.
    EXPECT_EQ(MoneyRounding::cents().round(1.005).string(), "1.01");
    struct Case {
        const char* amount;
        Mode mode;
        std::int64_t scale;
        const char* want;
    };
    // Half-up moves ties away from zero, for negatives too; half-even goes to the even digit, so
    // 2.345 gives 2.34 but 2.355 gives 2.36. 2.3450001 is past the tie and rounds up. A scale of
    // −2 rounds to hundreds, and a huge scale must leave 7.1 unpadded.
    const Case cases[] = {
        {"2.345", Mode::halfUp, 2, "2.35"},   {"-2.345", Mode::halfUp, 2, "-2.35"},  {"2.345", Mode::halfEven, 2, "2.34"},
        {"2.355", Mode::halfEven, 2, "2.36"}, {"2.349", Mode::down, 2, "2.34"},      {"-2.349", Mode::down, 2, "-2.34"},
        {"2.341", Mode::up, 2, "2.35"},       {"-2.341", Mode::up, 2, "-2.35"},      {"2.5", Mode::halfUp, 0, "3"},
        {"2.5", Mode::halfEven, 0, "2"},      {"1250", Mode::halfUp, -2, "1300"},    {"2.3450001", Mode::halfEven, 2, "2.35"},
        {"7.1", Mode::halfUp, 1'000'000'000, "7.1"},
    };
    for (const Case& c : cases) EXPECT_EQ(rounded(c.amount, c.mode, c.scale), c.want) << c.amount;
    // NaN reaches a cell as the #N/A error, not as a number.
    EXPECT_EQ(Money::value(Platform::Decimal::nan()), DiduzCore::Value::error(DiduzCore::CellError::na));
    EXPECT_EQ(Money::value(*Platform::Decimal::fromString("12.5")), DiduzCore::Value::num(12.5));
    nlohmann::ordered_json j = MoneyRounding{Mode::halfEven, 3};
    EXPECT_EQ(j.dump(), R"({"mode":"halfEven","scale":3})");
    EXPECT_EQ(j.get<MoneyRounding>(), (MoneyRounding{Mode::halfEven, 3}));
    EXPECT_THROW(nlohmann::ordered_json::parse(R"({"mode":"ceiling","scale":2})").get<MoneyRounding>(),
                 Platform::JsonDecodeError);
}

TEST(CalendarDate, Arithmetic) {
    using D = CalendarDate;
    struct Case {
        D from;
        std::int64_t months;
        // When set, the result moves to the last day of the target month whatever the starting
        // day.
        bool end;
        D want;
    };
    // A day missing from the target month is clamped, as in 31 January to 29 February 2024. Shifts
    // of 13 months either way check that the year carries: January 2024 less 13 months is December
    // 2022.
    const Case cases[] = {
        {{2024, 1, 31}, 1, false, {2024, 2, 29}},  {{2023, 1, 31}, 1, false, {2023, 2, 28}},
        {{2024, 4, 15}, 1, true, {2024, 5, 31}},   {{2024, 3, 31}, -1, false, {2024, 2, 29}},
        {{2023, 12, 15}, 13, false, {2025, 1, 15}}, {{2024, 1, 15}, -13, false, {2022, 12, 15}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.from.addingMonths(c.months, c.end), c.want) << c.from.description();
    // The count runs from the object to the argument, 31 + 29 = 60 in a leap year, and is negative
    // when the argument is earlier.
    EXPECT_EQ((D{2024, 1, 1}.days(D{2024, 3, 1})), 60);
    EXPECT_EQ((D{2024, 3, 1}.days(D{2024, 1, 1})), -60);
    EXPECT_EQ((D{2024, 3, 1}.addingDays(-1)), (D{2024, 2, 29}));
    EXPECT_EQ((D{1970, 1, 1}.dayNumber()), 0);
    EXPECT_EQ(D::fromDayNumber(-1), (D{1969, 12, 31}));
    EXPECT_TRUE((D{2023, 2, 28}.isLastDayOfFebruary()));
    // 2100 is divisible by 100 but not by 400, so it is no leap year and February ends on the
    // 28th.
    EXPECT_TRUE((D{2100, 2, 28}.isLastDayOfFebruary()));
    EXPECT_FALSE((D{2024, 2, 28}.isLastDayOfFebruary()));
    // The 1900 date system counts a 29 February 1900 that never existed, and serial 60 must map to
    // it. Passing true selects the 1904 system, whose day 0 is 1 January 1904.
    EXPECT_EQ(D::fromSerial(60, false), (D{1900, 2, 29}));
    // The fraction is the time of day and is dropped.
    EXPECT_EQ(D::fromSerial(45292.75, false), (D{2024, 1, 1}));
    EXPECT_EQ(D::fromSerial(0, true), (D{1904, 1, 1}));
    EXPECT_EQ(D::fromSerial(NAN, false), (D{0, 1, 1}));
    // Dates compare by year, then month, then day, without normalising. Month 13 therefore sorts
    // after December and before the next January, where comparing day numbers would make it equal
    // to that January.
    EXPECT_LT((D{2024, 12, 31}), (D{2024, 13, 1}));
    EXPECT_LT((D{2024, 13, 1}), (D{2025, 1, 1}));
    EXPECT_EQ((D{5, 1, 1}.description()), "0005-01-01");
    // Decoding keeps the fields as given, even a day the month does not have.
    EXPECT_EQ(nlohmann::ordered_json::parse(R"({"year":2024,"month":2,"day":30})").get<D>(), (D{2024, 2, 30}));
}
