#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/CompensatedSum.hpp"
#include "FunctionsNumeric/Detail/OrderIndex.hpp"
#include "FunctionsNumeric/tests/NumericTestSupport.hpp"

namespace FunctionsNumeric::Testing {
namespace {

using E = CellError;
using Detail::OrderIndex;

constexpr int kRows = 300;

// The same value, numbers compared by their bits (so that -0 and 0 differ).
::testing::AssertionResult sameBits(const Value& got, const Value& want) {
    if (got.isNumber() && want.isNumber()
            ? std::bit_cast<std::uint64_t>(got.asNumber()) == std::bit_cast<std::uint64_t>(want.asNumber())
            : got == want)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << show(got) << ", want " << show(want);
}

class OrderIndexTest : public NumericFixture {
  protected:
    ~OrderIndexTest() override { OrderIndex::disable(false); }

    // Column `col` (a letter) at rows 1..kRows from value(r) for r = 0..kRows-1; a blank is left unstored.
    void fill(const std::string& col, const std::function<Value(int)>& value) {
        for (int r = 0; r < kRows; ++r) {
            const Value v = value(r);
            if (!v.isBlank()) put(col + std::to_string(r + 1), v);
        }
    }

    // The formula's value through the scan, then through the index (met twice, so that it is built).
    void expectIndexAsScan(const std::string& formula, bool mustAnswer) {
        OrderIndex::disable(true);
        const Value scanned = eval(formula);
        OrderIndex::disable(false);
        eval(formula);
        const std::uint64_t before = OrderIndex::answered();
        const Value indexed = eval(formula);
        EXPECT_TRUE(sameBits(indexed, scanned)) << formula;
        if (mustAnswer) {
            EXPECT_EQ(OrderIndex::answered(), before + 1) << formula << " was scanned";
        }
    }
};

// Hostile columns: criteria with duplicates, -0 next to 0, extreme magnitudes, texts that read as numbers,
// booleans, errors and empty cells; values in and out of the lattice where the order of additions cannot
// matter, with mixed types, an error, -0 and subnormal numbers. Every function and criterion answered by
// the index must give the scan's value bit for bit.
TEST_F(OrderIndexTest, AnswersAsTheScanOnHostileColumns) {
    const double tiny = std::numeric_limits<double>::denorm_min();
    fill("A", [&](int r) -> Value {
        switch (r % 23) {
            case 0: return txt("5");  // a text never passes an ordering criterion
            case 1: return boolean(true);
            case 2: return err(E::na);
            case 3: return Value();
            case 4: return num(r % 2 ? -0.0 : 0.0);
            case 5: return num(1e300);
            case 6: return num(-1e300);
            case 7: return num(tiny);
            default: return num(static_cast<double>(r % 11 - 5));
        }
    });
    fill("B", [](int r) { return num(static_cast<double>(r * 7 % 101 - 50)); });  // integers
    fill("C", [](int r) { return num(r % 5 == 0 ? (r % 10 ? -0.0 : 0.0) : (r % 3) * 1.0); });  // zeros, ties
    fill("D", [](int r) { return num(r * 0.1 - 3); });  // decimal fractions: sums left to the scan
    fill("E", [&](int r) { return num(static_cast<double>(r % 9) * tiny * (r % 2 ? -1 : 1)); });  // subnormal
    fill("F", [](int r) { return num(std::ldexp(static_cast<double>(r % 13 - 6), 700)); });       // huge
    fill("G", [](int r) { return num(r % 2 ? std::ldexp(1.0, 60) : 1.0); });  // beyond 2^53 units
    fill("H", [](int r) -> Value {
        if (r % 4 == 0) return txt("7");
        if (r % 4 == 1) return boolean(true);
        if (r % 7 == 0) return Value();
        return num(static_cast<double>(r));
    });
    fill("I", [](int r) { return r == 150 ? err(E::div0) : num(static_cast<double>(r)); });

    const std::vector<std::string> criteria = {"\">0\"",  "\">=0\"",    "\"<0\"",      "\"<=0\"", "\">-0\"",
                                               "\"<=-0\"", "\">3\"",     "\"<=-3\"",    "\">1e300\"", "\">=1e300\"",
                                               "\"<-1e299\"", "\">-1E+308\"", "\"<4.94e-324\"", "2",  "\">9\""};
    for (const std::string values : {"B", "C", "D", "E", "F", "G", "H", "I"}) {
        const std::string a = "A1:A" + std::to_string(kRows);
        const std::string v = values + "1:" + values + std::to_string(kRows);
        const bool summable = values != "D" && values != "G" && values != "I";
        for (const std::string& c : criteria) {
            if (c == "2") continue;  // equality: the exact-match path, not this index
            expectIndexAsScan("=COUNTIF(" + a + "," + c + ")", values == "B");
            expectIndexAsScan("=SUMIF(" + a + "," + c + "," + v + ")", summable);
            expectIndexAsScan("=AVERAGEIF(" + a + "," + c + "," + v + ")", summable);
            expectIndexAsScan("=SUMIFS(" + v + "," + a + "," + c + ")", summable);
            expectIndexAsScan("=MAXIFS(" + v + "," + a + "," + c + ")", values != "I");
            expectIndexAsScan("=MINIFS(" + v + "," + a + "," + c + ")", values != "I");
        }
        // Two criteria on the same range: an interval of the sorted order (MAXIFS inside it is scanned).
        expectIndexAsScan("=COUNTIFS(" + a + ",\">=-3\"," + a + ",\"<4\")", true);
        expectIndexAsScan("=SUMIFS(" + v + "," + a + ",\">-2\"," + a + ",\"<=2\")", summable);
        expectIndexAsScan("=AVERAGEIFS(" + v + "," + a + ",\">9\"," + a + ",\"<-9\")", summable);
        expectIndexAsScan("=MAXIFS(" + v + "," + a + ",\">-2\"," + a + ",\"<=2\")", false);
        expectIndexAsScan("=MINIFS(" + v + "," + a + ",\">-2\"," + a + ",\"<1e301\")", values != "I");
    }
    // The sum over the criteria range itself (SUMIF without a sum range).
    expectIndexAsScan("=SUMIF(B1:B300,\">-10\")", true);
    expectIndexAsScan("=SUMIF(A1:A300,\">-1e301\")", false);  // 1e300 and 4.9e-324: no common lattice
}

// A zero result takes the sign the scan gives it: the last of equal maxima and the first of equal minima.
TEST_F(OrderIndexTest, SignedZeroWinnersFollowTheRowOrder) {
    fill("A", [](int r) { return num(static_cast<double>(r % 3)); });
    fill("B", [](int r) { return num(r % 4 == 1 ? -0.0 : 0.0); });
    fill("C", [](int r) { return num(r % 4 == 0 ? -0.0 : 0.0); });
    for (const char* f : {"=MAXIFS(B1:B300,A1:A300,\">0\")", "=MINIFS(B1:B300,A1:A300,\">0\")",
                          "=MAXIFS(C1:C300,A1:A300,\"<2\")", "=MINIFS(C1:C300,A1:A300,\"<2\")",
                          "=SUMIF(A1:A300,\">=1\",B1:B300)"})
        expectIndexAsScan(f, true);
    EXPECT_TRUE(std::signbit(eval("=MINIFS(C1:C300,A1:A300,\">=0\")").asNumber()));  // row 1 holds -0
    EXPECT_FALSE(std::signbit(eval("=MAXIFS(C1:C300,A1:A300,\">=0\")").asNumber()));  // row 300 holds 0
}

// The index follows every change of either range, and leaves ranges holding formulas to the scan.
TEST_F(OrderIndexTest, FollowsChangesOfTheRanges) {
    fill("A", [](int r) { return num(static_cast<double>(r)); });
    fill("B", [](int) { return num(1); });
    const std::string f = "=SUMIF(A1:A300,\">=100\",B1:B300)";
    expectIndexAsScan(f, true);
    EXPECT_TRUE(eval(f) == num(200));
    put("A1", num(1000));
    expectIndexAsScan(f, true);
    EXPECT_TRUE(eval(f) == num(201));
    put("B300", num(5));
    EXPECT_TRUE(eval(f) == num(205));
    put("B299", err(E::ref));
    expectIndexAsScan(f, false);
    EXPECT_TRUE(eval(f) == err(E::ref));
    put("B299", num(1));
    putFormula("A2", "=1+1", num(500));
    expectIndexAsScan(f, false);
    EXPECT_TRUE(eval(f) == num(206));
}

// A build stopped by an interruption leaves nothing that keeps the ranges scanned: a later meeting builds
// the index and answers from it. (A range of more than 4,096 rows is indexed at its eighth meeting, and
// its build polls while it reads.)
TEST_F(OrderIndexTest, BuildsAgainAfterAnInterruptedBuild) {
    constexpr int rows = 5000;
    for (int r = 1; r <= rows; ++r) {
        put("A" + std::to_string(r), num(static_cast<double>(r)));
        put("B" + std::to_string(r), num(1));
    }
    const std::string f = "=SUMIF(A1:A5000,\">=100\",B1:B5000)";
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(eval(f) == num(rows - 99));
    bool armed = true;
    ctx->interruption() = [&armed] {
        if (armed) throw std::runtime_error("stopped");
    };
    const std::uint64_t before = OrderIndex::answered();
    EXPECT_ANY_THROW(eval(f));
    EXPECT_EQ(OrderIndex::answered(), before);
    // The interruption's failure stays with its context: the later meetings come from a fresh one.
    armed = false;
    ctx = std::make_unique<DiduzCore::EvalContext>(wb, numericRegistry(), 0, DiduzCore::CellRef(0, 0),
                                                   Platform::Instant(std::chrono::seconds(0)));
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(eval(f) == num(rows - 99));
    EXPECT_GT(OrderIndex::answered(), before);
}

// Sums outside the lattice (decimal fractions) are answered where the matching cells are the first ones of
// the range in row order: a criteria column that grows down (with ties, gaps, texts and blanks), read with
// "<" or "<="; the same sums over a column out of order, or with ">" (a suffix), are left to the scan.
TEST_F(OrderIndexTest, RowOrderPrefixSumsAsTheScan) {
    fill("A", [](int r) -> Value {
        if (r % 17 == 3) return Value();
        if (r % 19 == 4) return txt("x");
        return num(static_cast<double>(r / 3));  // ascending with ties
    });
    fill("B", [](int r) -> Value {
        if (r % 13 == 5) return txt("1");
        if (r % 29 == 6) return Value();
        if (r == 40) return num(-0.0);
        return num((r % 7) * 0.1 + 1e10 * (r % 11 == 0) - 1e-7 * r);
    });
    fill("C", [](int r) { return num(static_cast<double>((r * 37) % 101)); });  // out of row order
    for (const char* t : {"0", "1", "2", "50", "98.5", "99", "1e9", "-1"}) {
        for (const char* op : {"<", "<="}) {
            const std::string c = std::string("\"") + op + t + "\"";
            expectIndexAsScan("=SUMIF(A1:A300," + c + ",B1:B300)", true);
            expectIndexAsScan("=AVERAGEIFS(B1:B300,A1:A300," + c + ")", std::string(t) != "-1");
            expectIndexAsScan("=SUMIF(C1:C300," + c + ",B1:B300)", false);
        }
        expectIndexAsScan("=SUMIF(A1:A300,\">" + std::string(t) + "\",B1:B300)", false);
    }
}

}  // namespace

// The criteria caches over ranges of formulas within recalculation passes: the rows an equality criterion
// picks and the sorted index of a comparing one are kept while the ranges' formula results stay the same.
// An edit that changes those results without changing the formulas must reach every cached answer, also
// when the passes after the first evaluate the formulas on several threads.
TEST(CriteriaCachesOverFormulas, FollowTheFormulaResults) {
    for (const std::int64_t threads : {1, 8}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        constexpr int rows = 300;
        auto wb = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"S"});
        auto engine = std::make_unique<DiduzCore::CalcEngine>(wb, numericRegistry(), false);
        engine->recalcThreads = 1;  // the first pass serial: its caches stand at the stamps it ends with
        engine->parallelMinimum = 1;
        const auto setFormula = [&](int r, int c, const std::string& text) { ASSERT_TRUE(engine->setFormula(0, r, c, text)); };
        for (int r = 0; r < rows; ++r) {
            const std::string R = std::to_string(r + 1);
            engine->set(0, r, 0, DiduzCore::CellInput::value(num(r * 0.37)));  // A: inputs
            setFormula(r, 1, "A" + R + "*1.1-0.3");                             // B: values (decimals)
            setFormula(r, 2, "MOD(INT(A" + R + "),7)");                         // C: categories
            setFormula(r, 3, r == 0 ? "1" : "D" + std::to_string(r) + "+1");    // D: periods, growing down
            setFormula(r, 4, "SUMIFS($B$1:$B$300,$C$1:$C$300,C" + R + ")");
            setFormula(r, 5, "SUMIFS($B$1:$B$300,$D$1:$D$300,\"<=\"&D" + R + ")");
            setFormula(r, 6, "COUNTIFS($C$1:$C$300,\">\"&C" + R + ")");
            setFormula(r, 7, "MINIFS($B$1:$B$300,$C$1:$C$300,C" + R + ")");
            setFormula(r, 8, "AVERAGEIF($C$1:$C$300,C" + R + ",$B$1:$B$300)");
        }
        const auto valueAt = [&](int r, int c) {
            const DiduzCore::Formula* f = wb->sheets[0]->cells().formulaAt(r, c);
            return f ? f->value : Value();
        };
        // The scan's answers, worked out here: compensated sums in row order, counts.
        const auto expectScanAnswers = [&] {
            for (int r = 0; r < rows; ++r) {
                DiduzCore::CompensatedSum same, upTo;
                double greater = 0, least = std::numeric_limits<double>::infinity(), members = 0;
                for (int k = 0; k < rows; ++k) {
                    if (valueAt(k, 2).asNumber() == valueAt(r, 2).asNumber()) {
                        same.add(valueAt(k, 1).asNumber());
                        least = std::min(least, valueAt(k, 1).asNumber());
                        members += 1;
                    }
                    if (k <= r) upTo.add(valueAt(k, 1).asNumber());
                    if (valueAt(k, 2).asNumber() > valueAt(r, 2).asNumber()) greater += 1;
                }
                ASSERT_TRUE(sameBits(valueAt(r, 4), num(same.value()))) << "E" << r + 1;
                ASSERT_TRUE(sameBits(valueAt(r, 5), num(upTo.value()))) << "F" << r + 1;
                ASSERT_TRUE(sameBits(valueAt(r, 6), num(greater))) << "G" << r + 1;
                ASSERT_TRUE(sameBits(valueAt(r, 7), num(least))) << "H" << r + 1;
                ASSERT_TRUE(sameBits(valueAt(r, 8), num(same.value() / members))) << "I" << r + 1;
            }
        };
        const std::uint64_t before = OrderIndex::answered(), visits = Conditional::rememberedVisits();
        engine->recalculate();
        engine->recalcThreads = threads;
        EXPECT_GT(OrderIndex::answered(), before + 200);  // the index answered over the formula columns
        EXPECT_GT(Conditional::rememberedVisits(), visits + 600);  // equal criteria: each category visited once
        expectScanAnswers();
        for (int edit : {5, 150, 299}) {
            engine->set(0, edit, 0, DiduzCore::CellInput::value(num(edit * 1.91 + 0.5)));  // new B and C results
            engine->recalculate();
            expectScanAnswers();
        }
        engine->markAllDirty();
        engine->recalculate();
        expectScanAnswers();
    }
}

}  // namespace FunctionsNumeric::Testing
