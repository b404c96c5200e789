/*
 * Runs CONVERT formulas through the shared fixture and checks the results for exact equality, then
 * checks which error each bad unit or value gives. The success table fixes prefix handling and the
 * last bit of each double. The error test fills a few cells first, because some formulas take
 * their unit from a cell.
 */
#include <vector>

#include "FunctionsNumeric/Convert.hpp"
#include "FunctionsNumeric/tests/NumericTestSupport.hpp"

namespace {

using namespace FunctionsNumeric::Testing;
using DiduzCore::CellError;

class ConvertTests : public NumericFixture {};

TEST_F(ConvertTests, Conversions) {
    struct Exact {
        const char* formula;
        double expected;
    };
    // Exact doubles: the steps run in the stated order.
    for (const Exact& c : std::vector<Exact>{{"CONVERT(1, \"in\", \"cm\")", 2.54},
                                             {"CONVERT(100, \"C\", \"F\")", 211.99999999999994},
                                             {"CONVERT(0, \"K\", \"C\")", -273.15},
                                             {"CONVERT(32, \"F\", \"K\")", 273.15},
                                             {"CONVERT(1, \"mK\", \"K\")", 0.001},
                                             {"CONVERT(1, \"kK\", \"C\")", 726.85},
                                             {"CONVERT(1, \"km2\", \"m2\")", 1000000},
                                             {"CONVERT(1, \"cm3\", \"l\")", 0.0010000000000000002},
                                             {"CONVERT(1, \"m3\", \"l\")", 1000},
                                             {"CONVERT(1, \"kibyte\", \"bit\")", 8192},
                                             {"CONVERT(1, \"kbyte\", \"bit\")", 8000},
                                             {"CONVERT(1, \"dam\", \"m\")", 10},
                                             {"CONVERT(1, \"em\", \"m\")", 10},
                                             {"CONVERT(1, \"ms\", \"s\")", 0.001},
                                             {"CONVERT(1, \"km/h\", \"m/s\")", 1000 * 0.0002777777777777778},
                                             {"CONVERT(1, \"hh\", \"J\")", 2684519.537696172},
                                             {"CONVERT(\"2\", \"pc\", \"pc\")", 2}}) {
        Value v = eval(c.formula);
        // Equality has no tolerance, so regrouping the arithmetic can fail a case: 1 cm3 must give
        // 0.0010000000000000002 litres, not 0.001.
        EXPECT_TRUE(v == Value::num(c.expected)) << c.formula << " gave " << show(v);
    }
    // Adding or removing a unit in the table means updating this count.
    EXPECT_EQ(FunctionsNumeric::UnitTable::unitCount(), 133u);
}

TEST_F(ConvertTests, Errors) {
    // A3 stays unset, so the cases below cover a number, a logical, a blank and an error as the
    // unit. The first three give #N/A, while A4 passes on its own #REF!.
    put("A1", Value::num(5));
    put("A2", Value::boolean(true));
    put("A4", Value::error(CellError::ref));
    // Unit names are case-sensitive: "in" converts above, but "IN" is unknown. The last case
    // overflows: a cubic light-year is about 8.5E77 cubic angstroms, and 1E300 times that is past
    // the largest double.
    const std::vector<ErrorCase> cases = {
        {"CONVERT(1, \"kC\", \"F\")", CellError::na},
        {"CONVERT(1, \"Kibyte\", \"bit\")", CellError::na},
        {"CONVERT(1, \"mmn\", \"s\")", CellError::na},
        {"CONVERT(1, \"IN\", \"cm\")", CellError::na},
        {"CONVERT(1, \"M\", \"m\")", CellError::na},
        {"CONVERT(1, \"m\", \"sec\")", CellError::na},
        {"CONVERT(1, \"Pica\", \"pt\")", CellError::na},
        {"CONVERT(\"x\", \"m\", \"m\")", CellError::value},
        {"CONVERT(1, A1, \"m\")", CellError::na},
        {"CONVERT(1, A2, \"m\")", CellError::na},
        {"CONVERT(1, A3, \"m\")", CellError::na},
        {"CONVERT(1, A4, \"m\")", CellError::ref},
        {"CONVERT(1E300, \"ly3\", \"ang3\")", CellError::num},
    };
    for (const auto& c : cases) expectError(c.formula, c.error);
}

}  // namespace
