// The DCF sheet layout: its shape, the worked formulas, names, refusals, and a written and recalculated
// layout reproducing the valuation for both rate sources, both terminal methods and both timings.

#include <gtest/gtest.h>

#include "FinanceModels/Valuation/DCFLayout.hpp"
#include "TestSupport/Book.hpp"

using namespace FinanceModels;
using DiduzCore::Value;

namespace {

// Builds the valuation as a block of labels, inputs and formulas, and checks it first as text and
// then by recalculating it in a real workbook. The layout depends on the assumptions and on an
// origin cell, and its name map tells where each input and result ended up. Formula texts pin down
// the references, and the final test proves that they compute the same values as the direct model.
// Each test starts from this set of assumptions, varying the number of years or single fields as
// needed.
DCFAssumptions worked(std::int64_t years = 2) {
    return DCFAssumptions::constant(100, years, 0.10, 0.20, 0.05, 0.06, 0.10, 0.25, FixedRate{0.10},
                                    GordonGrowth{0.02}, false, 20, 5, 10);
}

// Scans the cell list by zero-based position and returns null when nothing is placed there. The
// pointer refers into the layout, so the layout must outlive it. If two entries shared a position,
// the later one would be returned.
const ModelLayout::Content* at(const ModelLayout& m, std::int64_t row, std::int64_t col) {
    const ModelLayout::Content* found = nullptr;
    for (const auto& c : m.cells)
        if (c.row == row && c.col == col) found = &c.content;
    return found;
}

// Translates an A1 address and looks it up through at(). A missing cell and a cell holding
// something other than a formula both give an empty string, so neither can match an expected
// formula. The address must be valid, because the parsed reference is used without a check.
std::string formulaAt(const ModelLayout& m, std::string_view a1) {
    const auto ref = DiduzCore::A1::parseCell(a1);
    const auto* c = at(m, ref->row, ref->col);
    if (!c || !std::holds_alternative<ModelLayout::Formula>(*c)) return "";
    return std::get<ModelLayout::Formula>(*c).text;
}

}  // namespace

TEST(DCFLayout, TheWorkedFiveYearLayout) {
    const auto m = DCFModel::layout(worked(5), {0, 0});
    EXPECT_EQ(m.cells.size(), 144u);
    EXPECT_EQ(m.names.size(), 23u);
    // Column B holds the inputs, the base year and the results, and C to G the five projected
    // years. Absolute references point at inputs and relative ones at the same or the preceding
    // year, as in C13, which grows B13 by the rate in C12.
    const struct {
        const char* cell;
        const char* formula;
    } cases[] = {
        {"C13", "=B13*(1+C12)"}, {"C16", "=C15*$B$4"}, {"C22", "=$B$5*(C13-B13)"}, {"C23", "=C17+C19-C21-C22"},
        {"C25", "=C11-$B$7"}, {"C26", "=1/(1+$B$6)^C25"}, {"B30", "=SUM(C27:G27)"},
        {"B31", "=G23*(1+$B$8)/($B$6-$B$8)"}, {"B32", "=$B$31/(1+$B$6)^(G11-$B$7)"}, {"B33", "=$B$30+$B$32"},
        {"B39", "=$B$33-$B$34+$B$35-$B$36-$B$37+$B$38"}, {"B41", "=$B$39/$B$40"}, {"B42", "=$B$32/$B$33"},
    };
    for (const auto& c : cases) EXPECT_EQ(formulaAt(m, c.cell), c.formula) << c.cell;
    // References in the name map are zero-based, so row 40, column 1 is B41, the cell whose
    // formula divides by the share count.
    EXPECT_EQ(m.names.at("valuePerShare"), (DiduzCore::CellRef{40, 1}));

    auto exit = worked(5);
    exit.terminal = ExitMultiple{8};
    const auto e = DCFModel::layout(exit, {0, 0});
    EXPECT_EQ(formulaAt(e, "B31"), "=G24*$B$8");
    // The Gordon value is discounted over G11 − B7 periods, but an exit multiple prices the
    // business at the end of the last year, so the mid-year shift in B7 is left out.
    EXPECT_EQ(formulaAt(e, "B32"), "=$B$31/(1+$B$6)^G11");
}

// Nine extra rows hold the rate inputs and the calculation, each with two cells and one name: 144
// + 18 = 162 cells and 23 + 9 = 32 names. The rows below and the references to them must shift
// together.
TEST(DCFLayout, WACCLayoutsMoveDownNineRows) {
    auto a = worked(5);
    a.discountRate = WACCInputs{0.04, 1.2, 0.05, 0.01, 0.06, 0.25, 800, 200};
    // The origin moves everything two rows down and one column right, on top of the nine-row
    // shift, so the texts below fail if an address ignores either one.
    const auto m = DCFModel::layout(a, {2, 1});
    EXPECT_EQ(m.cells.size(), 162u);
    EXPECT_EQ(m.names.size(), 32u);
    EXPECT_EQ(formulaAt(m, "C12"), "=$C$8+$C$9*$C$10+$C$11");
    EXPECT_EQ(formulaAt(m, "C17"), "=$C$15/($C$15+$C$16)*$C$12+$C$16/($C$15+$C$16)*$C$13*(1-$C$14)");
    EXPECT_EQ(m.names.at("wacc"), (DiduzCore::CellRef{16, 2}));
    ASSERT_TRUE(at(m, 20, 1));
    EXPECT_EQ(std::get<ModelLayout::Label>(*at(m, 20, 1)).text, "Projections");
}

TEST(DCFLayout, ShortAndLongProjections) {
    const auto one = DCFModel::layout(worked(1), {0, 0});
    // A single year still gives a valid range, whose ends are the same cell. Thirty years starting
    // at C end at AF, which tests column names of two letters.
    EXPECT_EQ(formulaAt(one, "B30"), "=SUM(C27:C27)");
    const auto thirty = DCFModel::layout(worked(30), {0, 0});
    EXPECT_EQ(formulaAt(thirty, "B30"), "=SUM(C27:AF27)");
}

TEST(DCFLayout, RefusesInvalidAssumptionsAndBlocksOffTheSheet) {
    auto bad = worked();
    // Growth equal to the discount rate would make the terminal formula divide by zero, so the
    // layout must refuse it before producing cells.
    bad.terminal = GordonGrowth{0.10};
    EXPECT_THROW(DCFModel::layout(bad, {0, 0}), Statistics::StatError);
    // The block is 42 rows high, and two years need four columns: labels, the base column and one
    // per year. An origin 41 rows above the last row therefore just fits, and one row lower does
    // not; the column limits work the same way.
    const struct {
        DiduzCore::CellRef origin;
        bool fits;
    } cases[] = {
        {{1'048'575 - 41, 0}, true}, {{1'048'575 - 40, 0}, false}, {{0, 16'383 - 3}, true},
        {{0, 16'383 - 2}, false},    {{-1, 0}, false},
    };
    for (const auto& c : cases) {
        if (c.fits) {
            EXPECT_NO_THROW(DCFModel::layout(worked(2), c.origin)) << c.origin.row << "," << c.origin.col;
        } else {
            EXPECT_THROW(DCFModel::layout(worked(2), c.origin), Statistics::StatError) << c.origin.row << "," << c.origin.col;
        }
    }
    try {
        DCFModel::layout(worked(2), {0, 16'382});
        ADD_FAILURE();
    } catch (const Statistics::StatError& e) {
        // The message gives the origin in A1 form: zero-based column 16382 is XFC, one before the
        // last column.
        EXPECT_EQ(e.message(), "the DCF layout at XFC1 does not fit on the sheet");
    }
}

// Runs the eight combinations of rate source, terminal method and timing, since each switches a
// different part of the formulas.
TEST(DCFLayout, RecalculatedLayoutsReproduceTheValuation) {
    for (const bool wacc : {false, true}) {
        for (const bool exit : {false, true}) {
            for (const bool mid : {false, true}) {
                auto a = worked(4);
                if (wacc) a.discountRate = WACCInputs{0.04, 1.2, 0.05, 0.01, 0.06, 0.25, 800, 200};
                if (exit) a.terminal = ExitMultiple{8};
                a.midYearConvention = mid;
                // Non-zero values here make a dropped term or a wrong sign in the step from
                // enterprise to equity value visible.
                a.minorityInterest = 3;
                a.preferredEquity = 2;
                a.nonOperatingAssets = 7;
                const auto want = DCFModel::value(a);
                // An origin away from A1 exposes formulas that forget to add the offset.
                const auto m = DCFModel::layout(a, {1, 2});
                TestSupport::Book b;
                m.write(*b.engine, 0);
                b.recalc();
                // Results are found through the name map, so this test does not depend on where a
                // row lies. The recalculation must come first, because the values read are those
                // of the formulas.
                const auto read = [&](const char* name) {
                    const auto& ref = m.names.at(name);
                    return b.wb->sheets[0]->value(ref.row, ref.col).asNumber();
                };
                SCOPED_TRACE(testing::Message() << wacc << exit << mid);
                EXPECT_NEAR(read("enterpriseValue"), want.enterpriseValue, 1e-9);
                EXPECT_NEAR(read("equityValue"), want.equityValue, 1e-9);
                EXPECT_NEAR(read("valuePerShare"), want.valuePerShare, 1e-10);
                EXPECT_NEAR(read("terminalShare"), want.terminalShareOfValue, 1e-12);
                EXPECT_NEAR(read("wacc"), want.discountRate, 1e-15);
            }
        }
    }
}
