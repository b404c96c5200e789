/*
 * Evaluates complex-number formulas through the numeric fixture and compares their text, number or
 * error results with tables, then tests the parser of complex texts directly. Formula tests put
 * their cells first, because some formulas read them; B cells stay empty to show how blanks count.
 * The suffix, i or j, is carried from the inputs to the result, and two different ones in a call
 * are an error.
 */
#include <vector>

#include "FunctionsNumeric/Complex.hpp"
#include "FunctionsNumeric/tests/NumericTestSupport.hpp"

namespace {

using namespace FunctionsNumeric::Testing;
using DiduzCore::CellError;
using FunctionsNumeric::ComplexNumber;

class ComplexTests : public NumericFixture {
  protected:
    // The text must match digit for digit, so rounding residue is part of the expected result.
    void expectText(std::string_view formula, std::string_view want) {
        Value v = eval(formula);
        EXPECT_TRUE(v == Value::text(want)) << formula << " gave " << show(v) << ", want " << want;
    }
};

TEST_F(ComplexTests, TextResults) {
    put("A1", Value::text("1+i"));
    put("A2", Value::num(2));
    put("A3", Value::text("3j"));
    // A zero imaginary part drops the suffix, and a coefficient of 1 or -1 is written as the bare
    // suffix or its negative. Blank cells are skipped, giving the sum 0 and the product 1, but an
    // empty argument is 0 and makes the product 0. The tiny parts come from polar form: "2i"
    // squared has size 4 and angle pi, and 4 times the floating-point sine of pi is about 4.9E-16.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"COMPLEX(3, 4)", "3+4i"},
        {"COMPLEX(3, 4, \"j\")", "3+4j"},
        {"COMPLEX(0, 1)", "i"},
        {"COMPLEX(0, -1)", "-i"},
        {"COMPLEX(1, -1)", "1-i"},
        {"COMPLEX(2, 0, \"j\")", "2"},
        {"COMPLEX(0, 0)", "0"},
        {"COMPLEX(1E20, -2.5)", "1E+20-2.5i"},
        {"COMPLEX(1, 2, B9)", "1+2i"},
        {"IMCONJUGATE(\"3+4j\")", "3-4j"},
        {"IMSUB(\"5j\", 3)", "-3+5j"},
        {"IMPOWER(0, 2)", "0"},
        {"IMPOWER(\"2i\", 2)", "-4+4.89858719658941E-16i"},
        {"IMSUM(\"1+2i\", \"3-i\")", "4+i"},
        {"IMSUM(B1:B5)", "0"},
        {"IMPRODUCT(B1:B5)", "1"},
        {"IMPRODUCT(\"2\", )", "0"},
        {"IMPRODUCT({2, \"3i\"})", "6i"},
        {"IMDIV(\"-238+240i\", \"10+24i\")", "5+12i"},
        {"IMEXP(0)", "1"},
        {"IMLN(1)", "0"},
        {"IMSQRT(\"-4\")", "1.22464679914735E-16+2i"},
        {"IMSIN(0)", "0"},
        {"IMCOS(0)", "1"},
        {"IMLOG2(8)", "3"},
        {"IMLOG10(\"100\")", "2"},
    };
    for (const auto& [f, want] : cases) expectText(f, want);
    // The number cell A2 and the array element multiply to 4, which comes back as text.
    Value withBlank = eval("IMPRODUCT(A2:A2, {2})");
    EXPECT_TRUE(withBlank == Value::text("4")) << show(withBlank);
}

TEST_F(ComplexTests, NumbersAndErrors) {
    put("A1", Value::text("1+i"));
    put("A2", Value::num(2));
    put("A3", Value::text("3j"));
    const std::vector<NumberCase> numbers = {
        {"IMREAL(\"3+4i\")", 3}, {"IMAGINARY(\"3+4i\")", 4}, {"IMABS(\"3+4i\")", 5},
        {"IMAGINARY(7)", 0},     {"IMREAL(B9)", 0},          {"IMARGUMENT(\"i\")", 1.5707963267948966},
    };
    for (const auto& c : numbers) expectNumber(c.formula, c.expected, c.rel);
    // Suffixes clash only when both numbers have an imaginary part: dividing by "0j" is reported
    // as a division by zero, #NUM!, while "1-j" gives #VALUE!. The range A1:A3 fails because it
    // mixes "1+i" with "3j". The exponential of 1000 exceeds the range of a double.
    const std::vector<ErrorCase> errors = {
        {"COMPLEX(1, 2, \"I\")", CellError::value},
        {"COMPLEX(1, 2, \"\")", CellError::value},
        {"IMREAL(TRUE)", CellError::value},
        {"IMARGUMENT(0)", CellError::div0},
        {"IMLN(0)", CellError::num},
        {"IMLOG10(0)", CellError::num},
        {"IMLOG2(0)", CellError::num},
        {"IMPOWER(0, 0)", CellError::num},
        {"IMPOWER(0, -1)", CellError::num},
        {"IMDIV(\"1+i\", \"0j\")", CellError::num},
        {"IMDIV(\"1+i\", \"1-j\")", CellError::value},
        {"IMSUM(A1:A3)", CellError::value},
        {"IMSUM(\"1+i\", TRUE)", CellError::value},
        {"IMEXP(\"1000\")", CellError::num},
    };
    for (const auto& c : errors) expectError(c.formula, c.error);
}

TEST(ComplexNumberTests, Reading) {
    struct Case {
        const char* text;
        double re, im;
        char suffix;  // 0: none
    };
    // A sign after an exponent's e does not start the imaginary part: "-2.5e3+1.5e-2j" splits at
    // the plus into -2500 and 0.015.
    for (const Case& c : std::vector<Case>{{"i", 0, 1, 'i'},
                                           {"-i", 0, -1, 'i'},
                                           {"+j", 0, 1, 'j'},
                                           {"3-i", 3, -1, 'i'},
                                           {"3+i", 3, 1, 'i'},
                                           {"4i", 0, 4, 'i'},
                                           {"-2.5e3+1.5e-2j", -2500, 0.015, 'j'},
                                           {"1e5i", 0, 100000, 'i'},
                                           {"2.5", 2.5, 0, 0}}) {
        auto z = ComplexNumber::fromText(c.text);
        // Stops the test before z is dereferenced when a text could not be read.
        ASSERT_TRUE(z.has_value()) << c.text;
        EXPECT_EQ(z->re, c.re) << c.text;
        EXPECT_EQ(z->im, c.im) << c.text;
        // An absent suffix becomes 0 here, the mark used in the table.
        EXPECT_EQ(z->suffix.value_or(0), c.suffix) << c.text;
    }
    // Spaces, a capital I, a second part with no suffix and a suffix that is not last are all
    // refused.
    for (const char* bad : {"", " 3+4i", "3 + 4i", "3+4I", "3+4", "i3", "3i4", "1.2.3", "3++4i"})
        EXPECT_EQ(ComplexNumber::fromText(bad).error(), CellError::num) << bad;
}

}  // namespace
