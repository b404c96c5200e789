/*
 * Pins down decimal arithmetic mostly through text: operands are read with dec(), one operation is
 * applied, and the string() form is compared. That form is canonical, so equal text means equal
 * value, and the later tables lean on the reading and writing checked first. The cases fix the
 * limits of the type: 38 significant digits, a smallest unit of 10^-400 and a largest value of 38
 * nines times 10^400. Results beyond the top become NaN, and those too small become zero.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <unordered_set>

#include "Platform/Decimal.hpp"

using Platform::Decimal;
using Platform::DecimalRounding;

namespace {

// The largest run of digits a value can hold; adding 1 carries into a 39th digit and gives 10^38.
const std::string k38Nines(38, '9');

Decimal dec(const std::string& text) {
    auto d = Decimal::fromString(text);
    // EXPECT and not ASSERT, because ASSERT returns without a value and works only in void
    // functions. The NaN returned below lets the test go on without reading an empty optional.
    EXPECT_TRUE(d) << "does not read: " << text;
    return d.value_or(Decimal::nan());
}

// "1" followed by n zeros, or "0.", n - 1 zeros and "1" for negative n.
std::string powerOfTen(int n) {
    if (n >= 0) return "1" + std::string(std::size_t(n), '0');
    // For n = -3 this is "0." + "00" + "1", which is 0.001.
    return "0." + std::string(std::size_t(-n - 1), '0') + "1";
}

}  // namespace

static_assert(!std::is_convertible_v<double, Decimal>, "doubles convert only through fromDouble");
// Later tests rely on this implicit conversion when they start a total from a plain 0 or compare a
// result with 1.
static_assert(std::is_convertible_v<int, Decimal>);

TEST(Decimal, ReadsAndWritesText) {
    // Digits past the 38th are judged together, in one step. The case ending in 78499999 drops
    // 499999, which is below half, so 78 stays; rounding digit by digit from the right would turn
    // the tail into 5 and wrongly give 79. The same holds at the smallest unit: 5e-401 is exactly
    // half of it and rounds up to it, 4e-401 goes to zero.
    const struct {
        std::string text, shown;
    } cases[] = {
        {"123.45", "123.45"},
        {"-0.001", "-0.001"},
        {"1e-5", "0.00001"},
        {"1E+10", "10000000000"},
        {"+2.50", "2.5"},  // canonical: trailing zeros go
        {"0001200", "1200"},
        {"-0", "0"},  // no negative zero
        {"0.000e99", "0"},
        {".5", "0.5"},
        {"5.", "5"},
        {"12.5e-3", "0.0125"},
        {k38Nines, k38Nines},
        {"0." + k38Nines, "0." + k38Nines},
        {"1234567890123456789.0123456789012345678", "1234567890123456789.0123456789012345678"},
        // More than 38 significant digits round (plain), judged by every digit that is dropped.
        {"123456789012345678901234567890123456785", "123456789012345678901234567890123456790"},
        {"12345678901234567890123456789012345678499999", "12345678901234567890123456789012345678000000"},
        {"1.23456789012345678901234567890123456785", "1.2345678901234567890123456789012345679"},
        {"0.000" + k38Nines + "5", "0.001"},
        // The ends of the range: the smallest unit, and the largest exponent.
        {"1e-400", powerOfTen(-400)},
        {"4e-401", "0"},
        {"5e-401", powerOfTen(-400)},
        {"1e437", powerOfTen(437)},
        {"NaN", "NaN"},
    };
    for (const auto& c : cases) EXPECT_EQ(dec(c.text).string(), c.shown) << c.text;

    // Too large a number is refused here, while arithmetic that overflows gives NaN. NaN itself is
    // read only in its exact spelling. The exponent of twelve nines does not fit 32 bits, so it
    // must not wrap into a small one.
    for (const char* bad :
         {"",    " 1",  "1 ",    "abc", "1.2.3", "1e",   "1e+",   "e5",   ".",    "+",     "-",
          "--1", "1,5", "1_000", "nan", "inf",   "0x10", "1e5.5", "NaN ", "-NaN", "1e438", "-1e999999999999"})
        EXPECT_EQ(Decimal::fromString(bad), std::nullopt) << bad;
    EXPECT_EQ(dec("1e-999999999999"), Decimal());  // far below the smallest unit: zero
}

TEST(Decimal, RoundsToScaleInFourDirections) {
    using enum DecimalRounding;
    const struct {
        std::string value;
        // Digits kept after the point; a negative scale rounds left of it. 1250 at scale -2 is
        // 12.5 hundreds, a tie: plain gives 1300, bankers the even 1200.
        int scale;
        // plain sends ties away from zero and bankers sends them to the even neighbour. down and
        // up are floor and ceiling, not towards and away from zero: -2.5 becomes -3 going down and
        // -2 going up.
        DecimalRounding mode;
        std::string expected;
    } cases[] = {
        // Halves at scale 0, both signs.
        {"2.5", 0, plain, "3"},
        {"2.5", 0, bankers, "2"},
        {"2.5", 0, down, "2"},
        {"2.5", 0, up, "3"},
        {"3.5", 0, plain, "4"},
        {"3.5", 0, bankers, "4"},
        {"3.5", 0, down, "3"},
        {"3.5", 0, up, "4"},
        {"-2.5", 0, plain, "-3"},
        {"-2.5", 0, bankers, "-2"},
        {"-2.5", 0, down, "-3"},
        {"-2.5", 0, up, "-2"},
        {"-3.5", 0, bankers, "-4"},
        // Not halves.
        {"2.4", 0, plain, "2"},
        {"2.6", 0, bankers, "3"},
        {"-2.4", 0, plain, "-2"},
        {"-2.6", 0, bankers, "-3"},
        {"2.1", 0, up, "3"},
        {"2.7", 0, down, "2"},
        {"-2.1", 0, down, "-3"},
        {"-2.7", 0, up, "-2"},
        // Two places: exact decimal halves are halves here, unlike in binary floating point.
        {"1.005", 2, plain, "1.01"},
        {"1.005", 2, bankers, "1"},
        {"1.015", 2, bankers, "1.02"},
        {"0.125", 2, plain, "0.13"},
        {"0.125", 2, bankers, "0.12"},
        {"-0.125", 2, plain, "-0.13"},
        {"0.125", 2, down, "0.12"},
        {"0.125", 2, up, "0.13"},
        {"-0.125", 2, down, "-0.13"},
        {"-0.125", 2, up, "-0.12"},
        {"2.345", 2, plain, "2.35"},
        {"-2.345", 2, plain, "-2.35"},
        {"2.345", 2, bankers, "2.34"},
        {"2.355", 2, bankers, "2.36"},
        {"2.349", 2, down, "2.34"},
        {"-2.349", 2, up, "-2.34"},
        {"2.341", 2, up, "2.35"},
        {"-2.341", 2, down, "-2.35"},
        // Every dropped digit counts for a tie.
        {"2.3450001", 2, plain, "2.35"},
        {"2.3450001", 2, bankers, "2.35"},
        {"2.3449999", 2, plain, "2.34"},
        // Small values: a direction moves them off zero, nearest rounding does not.
        {"-0.001", 2, down, "-0.01"},
        {"-0.001", 2, up, "0"},
        {"0.001", 2, up, "0.01"},
        {"0.001", 2, plain, "0"},
        {"0.005", 2, plain, "0.01"},
        {"0.005", 2, bankers, "0"},
        // Carries through nines, up to a new digit.
        {"99.995", 2, plain, "100"},
        {std::string(37, '9') + ".5", 0, plain, powerOfTen(37)},
        {"-" + std::string(37, '9') + ".5", 0, bankers, "-" + powerOfTen(37)},
        // Negative scales round to tens, hundreds, ...
        {"1250", -2, plain, "1300"},
        {"1250", -2, bankers, "1200"},
        {"1350", -2, bankers, "1400"},
        {"-1250", -2, plain, "-1300"},
        {"123", -5, plain, "0"},
        {"123", -5, up, "100000"},
        {"-123", -5, down, "-100000"},
        {"49999", -5, plain, "0"},
        {"50000", -5, plain, "100000"},
        // Already within the scale: unchanged.
        {"2.5", 3, plain, "2.5"},
        {"1e-400", 1000, down, powerOfTen(-400)},
        {"123", 0, up, "123"},
        {"0", 2, up, "0"},
        {"NaN", 2, plain, "NaN"},
        // A unit beyond the largest exponent cannot be held: such roundings give zero, or NaN when they round
        // up.
        {"1", -500, up, "NaN"},
        {"1", -500, plain, "0"},
        {"1", std::numeric_limits<int>::min(), down, "0"},
    };
    // The smallest int as a scale is a case of its own, since its negation does not fit an int.
    // The value 1 lies above zero, so rounding down there gives 0, whereas up would need a unit
    // that cannot be held.
    for (const auto& c : cases)
        EXPECT_EQ(dec(c.value).rounded(c.scale, c.mode).string(), c.expected)
            << c.value << " at scale " << c.scale << " mode " << int(c.mode);
}

TEST(Decimal, ArithmeticRoundsTo38Digits) {
    // Just below 10^100 the values lie 10^62 apart, so the midpoint is 10^100 - 5 x 10^61.
    // Subtracting slightly more than 5 x 10^61 must give this number, and slightly less must give
    // 10^100 back.
    const std::string nines62 = k38Nines + std::string(62, '0');  // 38 nines x 10^62, just below 10^100
    // Near the smallest unit results still round to nearest: 2e-400 / 3 is 0.67 units and becomes
    // one unit, 1e-400 / 3 is 0.33 units and becomes zero. In the square of 38 nines, 10^76 - 2 x
    // 10^38 + 1, the final 1 lies below the 38 kept digits and drops out.
    const struct {
        std::string a;
        char op;
        std::string b, expected;
    } cases[] = {
        {"0.1", '+', "0.2", "0.3"},
        {"921.15", '*', "0.01", "9.2115"},
        {"1000", '-', "0.01", "999.99"},
        {"-5", '+', "5", "0"},
        // At 38 digits: exact while the result fits, rounded (ties away from zero) once it does not.
        {k38Nines, '+', "1", powerOfTen(38)},
        {k38Nines, '+', "0.5", powerOfTen(38)},
        {k38Nines, '+', "0.4", k38Nines},
        {std::string(37, '9') + "8", '+', "0.5", k38Nines},
        {"-" + k38Nines, '-', "0.5", "-" + powerOfTen(38)},
        {"1", '-', "1e-38", "0." + k38Nines},
        {"1", '-', "1e-39", "1"},
        {"1e20", '+', "1e-20", powerOfTen(20)},
        // Operands too far apart to line up digit for digit: what is cut off still decides the rounding.
        {"1e100", '-', "1e-100", powerOfTen(100)},
        {"1e100", '-', "50000000000000000000000000000000000001e24", nines62},
        {"1e100", '-', "49999999999999999999999999999999999999e24", powerOfTen(100)},
        {"-1e-100", '+', "1e100", powerOfTen(100)},
        // Products of long coefficients.
        {"12345678901234567890", '*', "98765432109876543210", "1219326311370217952237463801111263526900"},
        {k38Nines, '*', k38Nines, std::string(37, '9') + "8" + std::string(38, '0')},
        {"-1.5", '*', "2", "-3"},
        // Quotients to 38 digits.
        {"1", '/', "3", "0." + std::string(38, '3')},
        {"2", '/', "3", "0." + std::string(37, '6') + "7"},
        {"-2", '/', "3", "-0." + std::string(37, '6') + "7"},
        {"1", '/', "7", "0.14285714285714285714285714285714285714"},
        {"1", '/', k38Nines, powerOfTen(-38)},
        {"1", '/', "8", "0.125"},
        {"1010.00", '/', "4", "252.5"},
        {"0", '/', "-5", "0"},
        // Overflow gives NaN; underflow fades to zero through the smallest unit.
        {k38Nines + "e400", '*', "10", "NaN"},
        {"1e400", '*', "10", powerOfTen(401)},
        {"1e300", '*', "1e300", "NaN"},
        {k38Nines + "e400", '+', k38Nines + "e400", "NaN"},
        {"1e300", '/', "1e-300", "NaN"},
        {"1e-300", '*', "1e-300", "0"},
        {"2e-400", '/', "3", powerOfTen(-400)},
        {"1e-400", '/', "3", "0"},
        // Division by zero and NaN operands.
        {"1", '/', "0", "NaN"},
        {"0", '/', "0", "NaN"},
        {"NaN", '+', "1", "NaN"},
        {"2", '*', "NaN", "NaN"},
    };
    for (const auto& c : cases) {
        const Decimal a = dec(c.a), b = dec(c.b);
        Decimal r;
        switch (c.op) {
            case '+':
                r = a + b;
                break;
            case '-':
                r = a - b;
                break;
            case '*':
                r = a * b;
                break;
            default:
                r = a / b;
                break;
        }
        EXPECT_EQ(r.string(), c.expected) << c.a << " " << c.op << " " << c.b;
    }
    // Tenths are exact here, so ten of them make 1; the same sum in doubles ends at
    // 0.9999999999999999.
    Decimal total = 0;
    for (int i = 0; i < 10; ++i) total += dec("0.1");
    EXPECT_EQ(total, 1);
    EXPECT_EQ((-dec("2.5")).string(), "-2.5");
    EXPECT_EQ(-Decimal(), Decimal());
}

TEST(Decimal, ComparesAndHashesByValue) {
    // Strictly increasing; NaN first.
    const std::string ordered[] = {"NaN",   "-" + k38Nines + "e400",
                                   "-1e20", "-10",
                                   "-9.99", "-1",
                                   "-0.5",  "-1e-400",
                                   "0",     "1e-400",
                                   "0.1",   "0.99",
                                   "1",     "1.0000000001",
                                   "9.99",  "10",
                                   "100",   k38Nines,
                                   "1e38",  k38Nines + "e400"};
    const std::size_t n = std::size(ordered);
    // Compares the pairs in both directions and with themselves, using the index order as the
    // expected answer. The pair (0, 0) requires NaN to equal NaN, unlike in floating point.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            const auto order = dec(ordered[i]) <=> dec(ordered[j]);
            EXPECT_EQ(order, i <=> j) << ordered[i] << " vs " << ordered[j];
            // Equality is checked apart from the ordering, because == may be a separate function
            // from <=> and the two must agree.
            EXPECT_EQ(dec(ordered[i]) == dec(ordered[j]), i == j);
        }
    // Different spellings of one value are one Decimal, with one hash.
    const std::pair<std::string, std::string> same[] = {
        {"1.50", "1.5"},     {"100", "1e2"}, {"-0", "0"},       {"0.00", "0e-7"},
        {"10e400", "1e401"}, {"NaN", "NaN"}, {"12.5", "125e-1"}};
    // One value can be split between digits and exponent in several ways, as in 10e400 and 1e401.
    // Hash containers need equal values to have equal hashes, so the spelling must leave no trace.
    for (const auto& [x, y] : same) {
        EXPECT_EQ(dec(x), dec(y)) << x << " " << y;
        EXPECT_EQ(dec(x).hash(), dec(y).hash()) << x << " " << y;
    }
    // Three distinct values remain: 1.5, 2 and NaN.
    std::unordered_set<Decimal> set{dec("1.5"), dec("1.50"), dec("2"), Decimal(2), Decimal::nan()};
    EXPECT_EQ(set.size(), 3u);
    EXPECT_TRUE(dec("-0.01").isNegative());
    EXPECT_FALSE(dec("0").isNegative());
    // NaN sorts below the negative numbers but does not count as negative, so a sign test is not
    // the same as comparing with zero.
    EXPECT_FALSE(Decimal::nan().isNegative());
    EXPECT_TRUE(dec("0.000").isZero());
    EXPECT_FALSE(Decimal::nan().isZero());
    EXPECT_TRUE(Decimal::nan() < 0);  // NaN sorts first
}

TEST(Decimal, ConvertsDoublesThroughTheirShortestText) {
    // The double nearest to 0.1 is really 0.1000000000000000055..., but the shortest text that
    // reads back to it is 0.1, and that is the value taken. Finite doubles fit the range, from
    // 5e-324 to about 1.8e308; infinities have no decimal value and become NaN.
    const struct {
        double value;
        std::string text;
    } cases[] = {
        {0.1, "0.1"},
        {1.005, "1.005"},
        {-2.5, "-2.5"},
        {1e-7, "0.0000001"},
        {1e16, "10000000000000000"},
        {1234.5, "1234.5"},
        {0.0, "0"},
        {-0.0, "0"},
        {1.0 / 3.0, "0.3333333333333333"},
        {5e-324, "0." + std::string(323, '0') + "5"},
        {std::numeric_limits<double>::max(), "17976931348623157" + std::string(292, '0')},
        {std::nan(""), "NaN"},
        {HUGE_VAL, "NaN"},
        {-HUGE_VAL, "NaN"},
    };
    for (const auto& c : cases) EXPECT_EQ(Decimal::fromDouble(c.value).string(), c.text) << c.value;

    EXPECT_EQ(dec("0.1").toDouble(), 0.1);
    // The quotient holds 38 threes, far more than the 17 digits that identify a double, so it
    // reads back as the nearest double to one third.
    EXPECT_EQ((Decimal(1) / Decimal(3)).toDouble(), 1.0 / 3.0);
    EXPECT_EQ(dec("-123.456").toDouble(), -123.456);
    EXPECT_EQ(dec("1e437").toDouble(), HUGE_VAL);
    EXPECT_EQ(dec("-1e437").toDouble(), -HUGE_VAL);
    EXPECT_EQ(dec("1e-400").toDouble(), 0.0);
    // 0.0 == -0.0 holds, so the sign of a negative value that fades to zero has to be checked
    // through its sign bit.
    EXPECT_TRUE(std::signbit(dec("-1e-400").toDouble()));
    EXPECT_TRUE(std::isnan(Decimal::nan().toDouble()));

    // Every finite double comes back bit for bit.
    std::mt19937_64 random(20240517);
    for (int i = 0; i < 20000; ++i) {
        // Raw bits reach the whole range of exponents and the subnormals, which a uniform draw
        // between two bounds would hardly touch.
        const double x = std::bit_cast<double>(random());
        // Infinities and NaNs take 1 in 2048 bit patterns, so about ten of the draws are skipped.
        if (!std::isfinite(x)) continue;
        // Compares bits because == cannot tell the two zeros apart. Negative zero is expected back
        // as plain zero, since Decimal has only one.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(Decimal::fromDouble(x).toDouble()),
                  std::bit_cast<std::uint64_t>(x == 0 ? 0.0 : x))
            << Decimal::fromDouble(x).string();
    }
}

TEST(Decimal, ConvertsIntegersWithRangeChecks) {
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    // The smallest int64 has no positive counterpart in its type, so its magnitude cannot be had
    // by plain negation.
    EXPECT_EQ(Decimal(kMin).string(), "-9223372036854775808");
    EXPECT_EQ(Decimal(kMax).string(), "9223372036854775807");
    // Above the int64 range: passing through a signed 64-bit integer would turn it into -1.
    EXPECT_EQ(Decimal(std::numeric_limits<std::uint64_t>::max()).string(), "18446744073709551615");
    EXPECT_EQ(Decimal(-1200).string(), "-1200");
    const struct {
        std::string text;
        // Empty when the value is no whole number in range: one past either end, a fraction or
        // NaN. What counts is the value and not the spelling, so 12.50e1 gives 125.
        std::optional<std::int64_t> value;
    } cases[] = {
        {"0", 0},
        {"-9223372036854775808", kMin},
        {"9223372036854775807", kMax},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"1e18", 1'000'000'000'000'000'000},
        {"1e19", std::nullopt},
        {"12.50e1", 125},
        {"2.5", std::nullopt},
        {"-0.001", std::nullopt},
        {"NaN", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(dec(c.text).toInt64(), c.value) << c.text;
}
