#include <cmath>
#include <vector>

#include "FunctionsNumeric/Bessel.hpp"
#include "FunctionsNumeric/tests/NumericTestSupport.hpp"

namespace {

using namespace FunctionsNumeric::Testing;
using DiduzCore::CellError;

class BesselTests : public NumericFixture {};

// Large orders and arguments to nearly full precision (references from 40-digit evaluations): the leading
// series term and the exponentials of the integrand reach magnitudes whose rounding in double would cost
// the last digits.
TEST_F(BesselTests, LargeOrdersAndArgumentsToFullPrecision) {
    const std::vector<NumberCase> cases = {
        {"BESSELK(700, 0)", 4.6697764316853769e-306, 2e-15},
        {"BESSELI(700, 50)", 2.5634565477255455e+301, 2e-15},
        {"BESSELI(0.5, 50)", 2.596915260602652e-95, 2e-15},
        {"BESSELK(1, 50)", 3.406896854161702e+77, 2e-15},
    };
    for (const auto& c : cases) expectNumber(c.formula, c.expected, c.rel);
}

TEST_F(BesselTests, Values) {
    const std::vector<NumberCase> cases = {
        {"BESSELI(1, 0)", 1.2660658777520082, 1e-15},
        {"BESSELI(1, 1)", 0.5651591039924851, 1e-15},
        {"BESSELK(1, 0)", 0.42102443824070834, 1e-14},
        {"BESSELK(1, 1)", 0.6019072301972346, 1e-14},
        {"BESSELI(0, 0)", 1},
        {"BESSELI(0, 3)", 0},
        {"BESSELI(-2, 3)", -FunctionsNumeric::Bessel::i(2, 3)},
        {"BESSELI(-2, 2)", FunctionsNumeric::Bessel::i(2, 2)},
        {"BESSELK(1000, 0)", 0},
        // large arguments: the integrand's peak at 0 is narrower than the default step
        {"BESSELK(700, 0)", 4.669776431685377e-306, 1e-14},
        {"BESSELK(700, 20)", 6.212742145182641e-306, 1e-14},
        {"BESSELK(300, 1)", 3.729895858332373e-132, 1e-13},
        {"BESSELK(0.5, 20)", 6.67e28, 1e-2},
        {"BESSELJ(1.9, 2.9)", ::jn(2, 1.9)},
        {"BESSELJ(1, -0.5)", ::j0(1)},
        {"BESSELJ(-3, 1)", ::jn(1, -3)},
        {"BESSELJ(\"2\", 1)", ::jn(1, 2)},
        {"BESSELY(2.5, 3)", ::yn(3, 2.5)},
    };
    for (const auto& c : cases) expectNumber(c.formula, c.expected, c.rel);
    const std::vector<ErrorCase> errors = {
        {"BESSELJ(1, -1)", CellError::num},      {"BESSELJ(1, 1000000)", CellError::num},
        {"BESSELY(0, 1)", CellError::num},       {"BESSELY(-1, 1)", CellError::num},
        {"BESSELK(0, 1)", CellError::num},       {"BESSELI(1000, 0)", CellError::num},
        {"BESSELJ(\"a\", 1)", CellError::value}, {"BESSELK(1, \"a\")", CellError::value},
    };
    for (const auto& c : errors) expectError(c.formula, c.error);
}

}  // namespace
