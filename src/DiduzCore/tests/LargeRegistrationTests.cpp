// A sheet large enough that registering its formulas and marking them all dirty run on several threads: the
// graph (each list in its order), the registration sets and the dirty set come out as registering and
// marking one formula after the other in the store's order leaves them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "TestSupport/Cells.hpp"

using namespace DiduzCore;

namespace {

// More rows than one batch of the build holds formulas, on a sheet that reads a small second sheet: one-cell
// references (one repeated), a chain down a column, ranges (one shared by every row), a defined name, a
// volatile call every few hundred rows.
constexpr std::int64_t kRows = 14'000;

WorkbookPtr largeWorkbook() {
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"Big", "Data"});
    wb->setDefinedName(DefinedName("Rate", "Data!B2"));
    CellStore& data = wb->sheets[1]->cells();
    TestSupport::putFormula(data, 0, 0, "Big!A1*2");
    data.set(1, 1, Cell(Value::num(3)));
    CellStore& cells = wb->sheets[0]->cells();
    for (std::int64_t r = 0; r < kRows; ++r) {
        const std::string row = std::to_string(r + 1);
        cells.set(r, 0, Cell(Value::num(static_cast<double>(r % 97))));
        TestSupport::putFormula(cells, r, 1, "A" + row + "*2+A" + row);
        TestSupport::putFormula(cells, r, 2, r == 0 ? "B1" : "C" + std::to_string(r) + "+B" + row);
        TestSupport::putFormula(cells, r, 3, "SUM($A$1:$A$50)+SUM(A" + row + ":B" + row + ")");
        TestSupport::putFormula(cells, r, 4,
                                r % 500 == 0 ? "IF(B" + row + ">100,B" + row + ",-B" + row + ")+NOW()*0"
                                             : "IF(B" + row + ">100,B" + row + ",-B" + row + ")");
        TestSupport::putFormula(cells, r, 5, "Rate*A" + row + "+Data!A1");
    }
    return wb;
}

// Two sheets that register in batches around a small one that registers one formula after the other, each
// reading ranges of its own sheet and of the others (one range read from all three), whole columns, a name
// for a range, a spill and a cycle on the small sheet; and single cells of the first sheet that all three
// read (the second large sheet reads no cell the first has not read already). With `smallLast`, the large
// sheets come first, side by side.
constexpr std::int64_t kBatchRows = 11'000;

WorkbookPtr sheetsOfRanges(bool smallLast = false) {
    auto wb = std::make_shared<Workbook>(smallLast ? std::vector<std::string>{"P", "Q", "Small"}
                                                   : std::vector<std::string>{"P", "Small", "Q"});
    wb->setDefinedName(DefinedName("Block", "Q!$A$1:$B$20"));
    CellStore& p = wb->sheets[0]->cells();
    CellStore& small = wb->sheets[smallLast ? 2 : 1]->cells();
    CellStore& q = wb->sheets[smallLast ? 1 : 2]->cells();
    for (std::int64_t r = 0; r < kBatchRows; ++r) {
        const std::string row = std::to_string(r + 1), next = std::to_string(r + 3);
        p.set(r, 0, Cell(Value::num(static_cast<double>(r % 31))));
        q.set(r, 0, Cell(Value::num(static_cast<double>(r % 17))));
        TestSupport::putFormula(p, r, 1, "SUM($A$1:$A$100)+SUM(A" + row + ":A" + next + ")");
        TestSupport::putFormula(p, r, 2, "SUM(Q!A" + row + ":A" + next + ")+B" + row);
        TestSupport::putFormula(p, r, 3,
                                (r % 1000 == 0 ? "SUM(Block)+RAND()*0" : "COUNTIF(A:A,\">3\")") + std::string("+C") + row);
        TestSupport::putFormula(q, r, 1, "SUM(P!$A$1:$A$100)+SUM(P!B" + row + ":C" + next + ")+P!B" + row + "*P!C" + row);
        TestSupport::putFormula(q, r, 2, "MAX(A" + row + ":B" + row + ")+SUM(Small!A1:A3)");
        TestSupport::putFormula(q, r, 3, "SUM(A:A)-A" + row);
    }
    TestSupport::putFormula(small, 0, 0, "SEQUENCE(3)");
    TestSupport::putFormula(small, 0, 1, "SUM(P!$A$1:$A$100)+SUM(Q!B1:B5)");
    TestSupport::putFormula(small, 0, 2, "SUM(Block)+SUM(C2:C3)");
    TestSupport::putFormula(small, 1, 2, "C1");
    TestSupport::putFormula(small, 1, 1, "P!B1+P!C2");
    return wb;
}

struct Registered {
    DepGraph graph;
    std::vector<std::uint64_t> dirty;
    std::vector<std::map<std::int64_t, std::int64_t>> columns;
};

// What one formula after the other gives: the records' precedents added to a graph in the store's order,
// and every key listed dirty in that order.
Registered oneAtATime(const Workbook& wb) {
    Registered out;
    for (std::size_t s = 0; s < wb.sheets.size(); ++s) {
        out.columns.emplace_back();
        wb.sheets[s]->cells().forEachFormula([&](std::int64_t row, std::int64_t col, const CellView& v) {
            const std::uint64_t key = CellKey::make(static_cast<std::int64_t>(s), row, col);
            for (const AreaRef& a : v.formula->precedents) out.graph.add(a, key);
            out.dirty.push_back(key);
            ++out.columns.back()[col];
        });
    }
    return out;
}

void expectSameLists(const DepGraph& built, const DepGraph& expected) {
    ASSERT_EQ(built.singles().size(), expected.singles().size());
    for (const auto& [key, list] : expected.singles()) {
        auto found = built.singles().find(key);
        ASSERT_NE(found, built.singles().end()) << key;
        ASSERT_EQ(std::vector<std::uint64_t>(found->second.begin(), found->second.end()),
                  std::vector<std::uint64_t>(list.begin(), list.end()))
            << key;
    }
    ASSERT_EQ(built.ranges().size(), expected.ranges().size());
    // The table of sheets made in the same order.
    std::vector<std::int64_t> builtSheets, expectedSheets;
    for (const auto& [sheet, ranges] : built.ranges()) builtSheets.push_back(sheet);
    for (const auto& [sheet, ranges] : expected.ranges()) expectedSheets.push_back(sheet);
    EXPECT_EQ(builtSheets, expectedSheets);
    for (const auto& [sheet, ranges] : expected.ranges()) {
        const auto& deps = built.ranges().at(sheet).deps;
        ASSERT_EQ(deps.size(), ranges.deps.size());
        for (const auto& [range, list] : ranges.deps) EXPECT_EQ(deps.at(range), list);
    }
    EXPECT_TRUE(built.checkIndex());
}

}  // namespace

TEST(LargeRegistration, BuildMatchesRegisteringOneFormulaAfterTheOther) {
    WorkbookPtr wb = largeWorkbook();
    CalcEngine engine(wb, FunctionRegistry::standard(), false);
    const Registered expected = oneAtATime(*wb);
    ASSERT_GE(expected.dirty.size(), 65'536u);
    expectSameLists(engine.graph(), expected.graph);
    EXPECT_TRUE(engine.graphMatchesRebuild());
    EXPECT_EQ(engine.formulaCount(), static_cast<std::int64_t>(expected.dirty.size()));
    EXPECT_EQ(engine.volatiles().size(), static_cast<std::size_t>(kRows / 500));
    EXPECT_EQ(engine.dirtyList(), expected.dirty);
    EXPECT_EQ(engine.dirtyCols(), expected.columns);
    EXPECT_EQ(engine.pendingDirty(), static_cast<std::int64_t>(expected.dirty.size()));

    // A rebuild over records that already hold precedents, after a pass left them clean.
    engine.recalculate();
    EXPECT_EQ(engine.pendingDirty(), 0);
    engine.rebuildGraph(false);
    expectSameLists(engine.graph(), expected.graph);
    EXPECT_EQ(engine.dirtyList(), expected.dirty);
    EXPECT_EQ(engine.dirtyCols(), expected.columns);
}

// Marking every formula at once lists what marking one after the other lists, for a large store beside
// a small one, large stores around a small one, and large stores side by side (marked together); formulas
// an edit already marked keep their place at the front and are not listed again.
TEST(LargeRegistration, MarkingEveryFormulaMatchesMarkingOneAfterTheOther) {
    for (WorkbookPtr wb : {largeWorkbook(), sheetsOfRanges(), sheetsOfRanges(true)}) {
        CalcEngine engine(wb, FunctionRegistry::standard(), true);
        const Registered expected = oneAtATime(*wb);
        expectSameLists(engine.graph(), expected.graph);
        for (const bool edited : {false, true}) {
            engine.rebuildGraph(true);
            ASSERT_EQ(engine.pendingDirty(), 0);
            std::vector<std::uint64_t> want = expected.dirty;
            if (edited) {
                engine.set(0, 0, 0, CellInput::value(Value::num(5)));
                const std::vector<std::uint64_t> first = engine.dirtyList();
                ASSERT_FALSE(first.empty());
                std::erase_if(want, [&](std::uint64_t k) { return std::ranges::find(first, k) != first.end(); });
                want.insert(want.begin(), first.begin(), first.end());
            }
            engine.markAllDirty();
            EXPECT_EQ(engine.dirtyList(), want) << wb->sheets.size() << " sheets, edited " << edited;
            EXPECT_EQ(engine.dirtyCols(), expected.columns);
            EXPECT_EQ(engine.pendingDirty(), static_cast<std::int64_t>(expected.dirty.size()));
            // Formulas already dirty are not listed again.
            engine.markAllDirty();
            EXPECT_EQ(engine.dirtyList(), want);
        }
    }

    // The pass evaluates each formula once, and an edit afterwards reaches the end of the chain.
    WorkbookPtr wb = largeWorkbook();
    CalcEngine engine(wb, FunctionRegistry::standard(), true);
    const Registered expected = oneAtATime(*wb);
    engine.markAllDirty();
    EXPECT_EQ(engine.recalculate().evaluated, static_cast<std::int64_t>(expected.dirty.size()));
    const double last = engine.value(0, kRows - 1, 2).asNumber();
    engine.set(0, 0, 0, CellInput::value(Value::num(1000)));
    engine.recalculate();
    EXPECT_EQ(engine.value(0, kRows - 1, 2).asNumber(), last + 3000);
    EXPECT_EQ(engine.value(1, 0, 0).asNumber(), 2000);
}

// With the large sheets apart and side by side (registered together, and on a rebuild in batches that
// run from one into the other).
TEST(LargeRegistration, RangesOfSeveralSheetsMatchRegisteringOneFormulaAfterTheOther) {
    for (const bool smallLast : {false, true}) {
        SCOPED_TRACE(smallLast);
        WorkbookPtr wb = sheetsOfRanges(smallLast);
        const std::int64_t smallSheet = smallLast ? 2 : 1;
        CalcEngine engine(wb, FunctionRegistry::standard(), false);
        const Registered expected = oneAtATime(*wb);
        ASSERT_GE(wb->sheets[0]->cells().formulaCount(), 32'768);
        ASSERT_GE(wb->sheets[smallLast ? 1 : 2]->cells().formulaCount(), 32'768);
        ASSERT_EQ(expected.graph.ranges().size(), 3u);
        expectSameLists(engine.graph(), expected.graph);
        // The table of single cells is as small as its cells allow.
        const std::size_t cells = engine.graph().singles().size(), slots = engine.graph().singles().capacity();
        EXPECT_GE(slots, 2 * cells);
        EXPECT_LT(slots, 4 * cells);
        EXPECT_TRUE(engine.graphMatchesRebuild());
        EXPECT_EQ(engine.dirtyList(), expected.dirty);
        EXPECT_EQ(engine.dirtyCols(), expected.columns);
        // The volatile calls are those of the first sheet, every thousandth row.
        EXPECT_EQ(engine.volatiles().size(), static_cast<std::size_t>((kBatchRows + 999) / 1000));
        for (const std::uint64_t key : engine.volatiles()) {
            EXPECT_EQ(CellKey::sheet(key), 0);
            EXPECT_EQ(CellKey::row(key) % 1000, 0);
        }

        // The pass meets the cycle; a rebuild over the evaluated records gives the same graph again.
        engine.recalculate();
        EXPECT_TRUE(engine.value(smallSheet, 0, 2).isError());
        engine.rebuildGraph(false);
        expectSameLists(engine.graph(), expected.graph);
        EXPECT_EQ(engine.dirtyList(), expected.dirty);
        EXPECT_EQ(engine.volatiles().size(), static_cast<std::size_t>((kBatchRows + 999) / 1000));
    }
}

// A sheet registered in batches whose formulas each read more ranges than a batch keeps room for (two a
// formula): the rest of each piece's ranges are listed apart and still reach their lists in order.
TEST(LargeRegistration, FormulasReadingManyRangesMatchRegisteringOneFormulaAfterTheOther) {
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"Many"});
    CellStore& cells = wb->sheets[0]->cells();
    constexpr std::int64_t rows = 34'000;
    for (std::int64_t r = 0; r < rows; ++r) {
        const std::string row = std::to_string(r + 1), next = std::to_string(r + 2),
                          after = std::to_string(r + 3);
        cells.set(r, 0, Cell(Value::num(static_cast<double>(r % 13))));
        TestSupport::putFormula(cells, r, 1,
                                "SUM(A" + row + ":A" + next + ")+SUM($A$1:$A$9)+COUNT(A" + row + ":A" +
                                    after + ")+MAX($A$2:$A$5)+A" + row);
    }
    CalcEngine engine(wb, FunctionRegistry::standard(), false);
    const Registered expected = oneAtATime(*wb);
    ASSERT_EQ(expected.dirty.size(), static_cast<std::size_t>(rows));
    expectSameLists(engine.graph(), expected.graph);
    EXPECT_TRUE(engine.graphMatchesRebuild());
    EXPECT_EQ(engine.dirtyList(), expected.dirty);
}
