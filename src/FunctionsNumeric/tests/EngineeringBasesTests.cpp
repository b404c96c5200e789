/*
 * Checks conversions between number bases, the bit operations and the step functions through
 * formulas, then the radix codec directly. Negative numbers are written in two's complement over
 * ten digits, and most edge cases sit at the ends of that range. Tables pair a formula with a
 * number, a text or an error, and the last test formats and parses boundary values in each radix
 * to show that the two directions agree.
 */
#include <string>
#include <vector>

#include "FunctionsNumeric/EngineeringBases.hpp"
#include "FunctionsNumeric/tests/NumericTestSupport.hpp"

namespace {

using namespace FunctionsNumeric::Testing;
using DiduzCore::CellError;

class EngineeringBasesTests : public NumericFixture {
  protected:
    // Compares the whole result with a text value. A mismatch is recorded without stopping, so the
    // remaining rows of a table still run.
    void expectText(std::string_view formula, std::string_view want) {
        Value v = eval(formula);
        EXPECT_TRUE(v == Value::text(want)) << formula << " gave " << show(v) << ", want " << want;
    }
};

TEST_F(EngineeringBasesTests, Conversions) {
    // Ten full digits carry the sign: binary 1111111111 is 1023 - 1024 = -1, and 1000000000 is 512
    // - 1024 = -512. A numeric argument is read by its decimal digits, so 101 means binary 101,
    // which is 5. Empty text and an empty cell both give 0.
    const std::vector<NumberCase> numbers = {
        {"BIN2DEC(\"\")", 0},
        {"BIN2DEC(A1)", 0},
        {"BIN2DEC(\"1111111111\")", -1},
        {"BIN2DEC(\"1000000000\")", -512},
        {"BIN2DEC(\"0000000001\")", 1},
        {"OCT2DEC(\"7777777777\")", -1},
        {"HEX2DEC(\"FFFFFFFFFF\")", -1},
        {"BIN2DEC(101)", 5},
        {"HEX2DEC(\"ff\")", 255},
        {"HEX2DEC(\"FF\")", 255},
        {"OCT2DEC(\"17\")", 15},
        {"HEX2DEC(\"7FFFFFFFFF\")", 549755813887},
    };
    for (const auto& c : numbers) expectNumber(c.formula, c.expected, c.rel);
    // Fractions are cut toward zero, so -3.9 becomes -3 and prints as 1024 - 3 = 1021 in binary.
    // For a negative number the places argument has no effect, even at 0 or 11, which are refused
    // for positive numbers. An empty cell as places acts as if it were left out.
    const std::vector<std::pair<const char*, const char*>> texts = {
        {"DEC2HEX(255)", "FF"},
        {"DEC2BIN(511)", "111111111"},
        {"DEC2BIN(-512)", "1000000000"},
        {"DEC2BIN(-1)", "1111111111"},
        {"DEC2BIN(-1, 3)", "1111111111"},
        {"DEC2BIN(-1, 0)", "1111111111"},
        {"DEC2BIN(-1, 11)", "1111111111"},
        {"DEC2BIN(5, 8)", "00000101"},
        {"DEC2BIN(5, 3.9)", "101"},
        {"DEC2BIN(5, A1)", "101"},
        {"DEC2BIN(3.9)", "11"},
        {"DEC2BIN(-3.9)", "1111111101"},
        {"DEC2OCT(-1)", "7777777777"},
        {"DEC2HEX(-549755813888)", "8000000000"},
        {"BIN2HEX(\"1111111111\")", "FFFFFFFFFF"},
        {"HEX2BIN(\"FFFFFFFE00\")", "1000000000"},
        {"BIN2OCT(\"111\", 4)", "0007"},
        {"OCT2HEX(\"777\")", "1FF"},
        {"HEX2OCT(\"1f\")", "37"},
        {"OCT2BIN(\"7\")", "111"},
    };
    for (const auto& [f, want] : texts) expectText(f, want);
}

TEST_F(EngineeringBasesTests, ConversionErrors) {
    // Text is taken strictly: a space, a plus sign or a digit outside the radix is refused. Binary
    // output holds -512 to 511, so 512, -513 and hexadecimal 200, which is 512, fail. Too few
    // places is an error, not a cut result: 5 needs three digits.
    const std::vector<ErrorCase> cases = {
        {"BIN2DEC(\"11111111111\")", CellError::num},
        {"BIN2DEC(1.5)", CellError::num},
        {"BIN2DEC(-1)", CellError::num},
        {"BIN2DEC(TRUE)", CellError::value},
        {"BIN2DEC(\" 101\")", CellError::num},
        {"BIN2DEC(\"+101\")", CellError::num},
        {"BIN2DEC(\"102\")", CellError::num},
        {"BIN2DEC(1E15)", CellError::num},
        {"HEX2DEC(\"G\")", CellError::num},
        {"DEC2BIN(512)", CellError::num},
        {"DEC2BIN(-513)", CellError::num},
        {"DEC2BIN(5, 2)", CellError::num},
        {"DEC2BIN(5, 0)", CellError::num},
        {"DEC2BIN(5, 11)", CellError::num},
        {"DEC2BIN(5, \"x\")", CellError::value},
        {"DEC2OCT(1E15)", CellError::num},
        {"DEC2HEX(\"abc\")", CellError::value},
        {"HEX2BIN(\"200\")", CellError::num},
        {"HEX2BIN(#REF!)", CellError::ref},
    };
    for (const auto& c : cases) expectError(c.formula, c.error);
}

TEST_F(EngineeringBasesTests, BitsAndSteps) {
    // Operands go up to 2^48 - 1. A negative shift turns the direction round, so shifting 5 right
    // by -1 gives 10, and a fractional shift is cut.
    const std::vector<NumberCase> numbers = {
        {"BITXOR(5, 3)", 6},
        {"BITAND(12, 10)", 8},
        {"BITOR(12, 10)", 14},
        {"BITAND(281474976710655, 1)", 1},
        {"BITLSHIFT(1, 47)", 140737488355328},
        {"BITLSHIFT(0, 53)", 0},
        {"BITRSHIFT(5, -1)", 10},
        {"BITLSHIFT(8, -2)", 2},
        {"BITLSHIFT(1, 2.7)", 4},
        {"BITRSHIFT(5, 53)", 0},
        {"DELTA(2)", 0},
        {"DELTA(0)", 1},
        {"DELTA(\"3\", 3)", 1},
        {"GESTEP(-1)", 0},
        {"GESTEP(5, 5)", 1},
    };
    for (const auto& c : numbers) expectNumber(c.formula, c.expected, c.rel);
    // The shift limit of 53 holds even when the operand is 0 and the result would fit. Text in the
    // second argument outranks a negative first one, so both are converted before ranges are
    // checked.
    const std::vector<ErrorCase> errors = {
        {"BITAND(281474976710656, 1)", CellError::num},
        {"BITAND(1.5, 1)", CellError::num},
        {"BITAND(-1, 1)", CellError::num},
        {"BITAND(-1, \"x\")", CellError::value},
        {"BITLSHIFT(1, 48)", CellError::num},
        {"BITLSHIFT(0, 54)", CellError::num},
        {"BITRSHIFT(5, 54)", CellError::num},
        {"BITLSHIFT(1, 1E300)", CellError::num},
        {"DELTA(\"a\")", CellError::value},
    };
    for (const auto& c : errors) expectError(c.formula, c.error);
}

TEST(RadixCodecTests, RoundTripsAcrossTheWidth) {
    using namespace FunctionsNumeric;
    for (int radix : {2, 8, 16}) {
        const int w = RadixCodec::width(radix);
        // The values are both ends of the signed range and the numbers around zero; a width of 10
        // gives -512, -1, 0, 1 and 511. The shifts use a 64-bit one because the hexadecimal bound
        // 2^39 does not fit a 32-bit int.
        for (std::int64_t n : {-(std::int64_t{1} << (w - 1)), std::int64_t{-1}, std::int64_t{0},
                               std::int64_t{1}, (std::int64_t{1} << (w - 1)) - 1}) {
            auto text = RadixCodec::format(n, radix, std::nullopt);
            // Stops the test before an empty result is dereferenced.
            ASSERT_TRUE(text.has_value()) << n;
            auto back = RadixCodec::parse(*text, radix);
            ASSERT_TRUE(back.has_value()) << text->description();
            EXPECT_EQ(*back, n) << radix;
        }
    }
}

}  // namespace
