// Row and column edits move the dependency graph along instead of rebuilding it; the graph must end up
// holding exactly what a rebuild over the edited workbook gives, after the edit, its undo and its redo.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/RefRewrite.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "EditTestSupport.hpp"
#include "TestSupport/Cells.hpp"

namespace DiduzCore {
namespace {

using TestSupport::at;

TEST(GridShiftTests, MapsIndexesKeysAndAreas) {
    const GridShift ins{0, true, true, 5, 2};
    EXPECT_EQ(ins.mapIndex(4), 4);
    EXPECT_EQ(ins.mapIndex(5), 7);
    EXPECT_EQ(ins.mapIndex(Limits::maxRows - 2), std::nullopt);
    EXPECT_EQ(ins.mapKey(CellKey::make(1, 9, 3)), CellKey::make(1, 9, 3));  // other sheet
    EXPECT_EQ(ins.mapKey(CellKey::make(0, 9, 3)), CellKey::make(0, 11, 3));

    struct Case {
        GridShift shift;
        RangeRef in;
        std::optional<RangeRef> out;
    };
    const GridShift del{0, true, false, 5, 2};  // rows 5 and 6
    const GridShift delCols{0, false, false, 2, 1};
    const std::vector<Case> cases = {
        {ins, RangeRef(0, 0, 4, 0), RangeRef(0, 0, 4, 0)},                                      // above
        {ins, RangeRef(0, 0, 5, 0), RangeRef(0, 0, 7, 0)},                                      // grows
        {ins, RangeRef(5, 0, 9, 1), RangeRef(7, 0, 11, 1)},                                     // moves
        {ins, RangeRef(0, 0, Limits::maxRows - 1, 0), RangeRef(0, 0, Limits::maxRows - 1, 0)},  // column
        {ins, RangeRef(3, 0, Limits::maxRows - 1, 0), RangeRef(3, 0, Limits::maxRows - 1, 0)},  // clipped
        {del, RangeRef(5, 0, 6, 0), std::nullopt},                                              // deleted
        {del, RangeRef(4, 0, 8, 0), RangeRef(4, 0, 6, 0)},                                      // shrinks
        {del, RangeRef(6, 0, 9, 0), RangeRef(5, 0, 7, 0)},  // loses its top
        {del, RangeRef(0, 0, Limits::maxRows - 1, 0), RangeRef(0, 0, Limits::maxRows - 1, 0)},
        {delCols, RangeRef(0, 1, 0, 3), RangeRef(0, 1, 0, 2)},
        {delCols, RangeRef(0, 2, 9, 2), std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.in.r0) + "," + std::to_string(c.in.c0) + ":" +
                                 std::to_string(c.in.r1) + "," + std::to_string(c.in.c1);
        const auto got = c.shift.mapArea(AreaRef(0, c.in));
        ASSERT_EQ(got.has_value(), c.out.has_value()) << name;
        if (!got) continue;
        EXPECT_EQ(got->range, *c.out) << name;
        // The inverse undoes whatever survives and is not clipped.
        if (c.shift.insert && c.in.r1 < Limits::maxRows - 1) {
            EXPECT_EQ(c.shift.inverse().mapArea(*got)->range, c.in) << name;
        }
    }
}

TEST(DepGraphShiftTests, MovesKeysAndDependentsAndMergesCoincidingRanges) {
    DepGraph g;
    g.add(AreaRef(0, RangeRef(5, 0, 5, 0)), CellKey::make(0, 8, 1));  // A6 read by B9
    g.add(AreaRef(0, RangeRef(4, 0, 6, 0)), CellKey::make(1, 0, 0));  // A5:A7 read from another sheet
    g.add(AreaRef(0, RangeRef(4, 0, 5, 0)), CellKey::make(0, 2, 2));  // A5:A6
    g.add(AreaRef(0, RangeRef(6, 0, 6, 0)), CellKey::make(0, 6, 3));  // A7, read by D7 (deleted)
    g.add(AreaRef(0, RangeRef(0, 0, 9, 40)), CellKey::make(0, 9, 50));
    g.shift(GridShift{0, true, false, 6, 1});  // delete row 7
    DepGraph expected;
    expected.add(AreaRef(0, RangeRef(5, 0, 5, 0)), CellKey::make(0, 7, 1));
    expected.add(AreaRef(0, RangeRef(4, 0, 5, 0)), CellKey::make(1, 0, 0));
    expected.add(AreaRef(0, RangeRef(4, 0, 5, 0)), CellKey::make(0, 2, 2));
    expected.add(AreaRef(0, RangeRef(0, 0, 8, 40)), CellKey::make(0, 8, 50));  // its dependent moved too
    EXPECT_EQ(g.edges(), expected.edges());
    EXPECT_TRUE(g.checkIndex());
    std::vector<std::uint64_t> deps;
    g.dependents(0, 4, 0, deps);
    EXPECT_EQ(deps.size(), 3u);  // A5:A6 twice (merged) and the wide range
}

// A workbook with every kind of reference the graph keeps: single cells, ranges that grow and shrink,
// whole columns and rows, references from another sheet, names, a conditional sum whose read range
// reaches past what it names, the range operator, and spills.
class GraphShiftTests : public EditTest::EngineFixture {
  protected:
    GraphShiftTests() : EditTest::EngineFixture({"Data", "Other", "Third"}) {}

    void SetUp() override {
        for (int r = 1; r <= 12; ++r)
            for (const char* col : {"A", "B", "C"})
                engine.set(0, std::string(col) + std::to_string(r), CellInput::value(Value::num(r)));
        engine.setDefinedName(DefinedName("Block", "Data!$A$2:$B$6"));
        engine.setDefinedName(DefinedName("Top", "Data!$C$1"));
        const std::vector<std::pair<const char*, const char*>> data = {
            {"E1", "A1+B2"},
            {"E2", "SUM(A1:A10)"},
            {"E3", "SUM(A:A)"},
            {"E4", "SUM(3:3)"},
            {"E5", "SUM(Block)*Top"},
            {"E6", "SUMIF(A1:A4,\">1\",B7)"},
            {"E7", "SUM(A2:B3:C5)"},
            {"E8", "A5:A7*2"},
            {"E12", "SUM(E8#)"},
            {"E13", "SUMIF(A1:A4,\">1\",B3)"},
            {"E14", "SUMIF(A1:D1,\">1\",A2)"},
            {"F1", "IF(A3>2,C9,C10)"},
            {"F2", "INDEX(A1:C12,2,2)"},
            {"F3", "SUM(B4:C4)+Other!A1"},
        };
        for (const auto& [at, text] : data) formula(0, at, text);
        formula(1, "A1", "Data!A3*2");
        formula(1, "A2", "SUM(Data!B2:B9)");
        formula(1, "A3", "SUM(Data!C:C)+Block");
        formula(1, "A4", "Data!A11");
        formula(2, "B2", "Other!A1+Data!F1");
        engine.recalculate();
        ASSERT_TRUE(engine.graphMatchesRebuild());
    }
};

TEST_F(GraphShiftTests, EachEditNextToTheReferencesAndItsUndoLeaveTheGraphARebuildWouldGive) {
    // Every kind of edit at every early position, each undone and redone on the intact fixture.
    for (int kind = 0; kind < 4; ++kind) {
        for (int at = 0; at < 8; ++at) {
            SCOPED_TRACE("kind " + std::to_string(kind) + " at " + std::to_string(at));
            if (kind == 0) engine.insertRows(0, at, 1);
            if (kind == 1) engine.deleteRows(0, at, 2);
            if (kind == 2) engine.insertCols(0, at, 2);
            if (kind == 3) engine.deleteCols(0, at, 1);
            ASSERT_TRUE(engine.graphMatchesRebuild());
            engine.undo();
            ASSERT_TRUE(engine.graphMatchesRebuild());
            engine.redo();
            ASSERT_TRUE(engine.graphMatchesRebuild());
            engine.undo();
        }
    }
}

TEST_F(GraphShiftTests, EditsUndoAndRedoLeaveTheGraphARebuildWouldGive) {
    std::mt19937 rng(20261219);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int step = 0; step < 60; ++step) {
        const int sheet = pick(0, 9) < 7 ? 0 : pick(1, 2);
        const int kind = pick(0, 5);
        const int at = pick(0, 12);
        const int count = pick(1, 3);
        SCOPED_TRACE("step " + std::to_string(step) + " kind " + std::to_string(kind) + " at " +
                     std::to_string(at) + " count " + std::to_string(count));
        switch (kind) {
            case 0:
                engine.insertRows(sheet, at, count);
                break;
            case 1:
                engine.deleteRows(sheet, at, count);
                break;
            case 2:
                engine.insertCols(sheet, at, count);
                break;
            case 3:
                engine.deleteCols(sheet, at, count);
                break;
            case 4:
                engine.undo();
                break;
            default:
                engine.redo();
                break;
        }
        ASSERT_TRUE(engine.graphMatchesRebuild());
        engine.recalculate();
        ASSERT_TRUE(engine.graphMatchesRebuild());
        if (step % 7 == 6) {
            // Undo several steps at once and come back part of the way.
            for (int i = 0; i < 3; ++i) engine.undo();
            ASSERT_TRUE(engine.graphMatchesRebuild());
            engine.redo();
            ASSERT_TRUE(engine.graphMatchesRebuild());
        }
    }
}

TEST_F(GraphShiftTests, StructuralStepsThatMoveNoCellsLeaveTheGraphARebuildWouldGive) {
    CellStore& data = wb->sheets[0]->cells();
    auto parsed = [](const char* text) { return makeFormula(FormulaParser::parse(text)); };
    // Nothing changes; formulas are replaced, removed and added; names change; a sheet is renamed.
    const std::vector<std::function<void()>> bodies = {
        [] {},
        [&] {
            data.set(0, 4, Cell(Value(), parsed("A2+B3")));        // E1 now reads other cells
            data.remove(1, 4);                                     // E2 gone
            data.set(20, 6, Cell(Value(), parsed("SUM(A1:C3)")));  // a new one
            wb->sheets[1]->cells().set(9, 0, Cell(Value(), parsed("Data!E1+Top")));
        },
        [&] { wb->names.clear(); },
        [&] { wb->sheets[2]->name() = "Renamed"; },
    };
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        SCOPED_TRACE("body " + std::to_string(i));
        engine.structural("Step", bodies[i]);
        ASSERT_TRUE(engine.graphMatchesRebuild());
        for (const SheetPtr& sheet : wb->sheets)  // a structural step leaves every formula dirty
            sheet->cells().forEachFormula([](std::int64_t row, std::int64_t col, const CellView& v) {
                EXPECT_EQ(v.formula->state, FormulaState::dirty) << row << "," << col;
            });
        engine.recalculate();
        engine.undo();
        ASSERT_TRUE(engine.graphMatchesRebuild());
        engine.redo();
        ASSERT_TRUE(engine.graphMatchesRebuild());
        engine.undo();
        ASSERT_TRUE(engine.graphMatchesRebuild());
    }
    // A name that comes into existence changes what a call of it reads.
    formula(0, "H1", "Twice(2)");
    ASSERT_TRUE(engine.graphMatchesRebuild());
    engine.setDefinedName(DefinedName("Twice", "LAMBDA(x,x*Data!$A$1)"));
    ASSERT_TRUE(engine.graphMatchesRebuild());
    engine.undo();
    ASSERT_TRUE(engine.graphMatchesRebuild());
    engine.redo();
    ASSERT_TRUE(engine.graphMatchesRebuild());

    // A body that fails half-way leaves a graph that matches what it left behind.
    EXPECT_THROW(engine.structural("Step",
                                   [&] {
                                       data.remove(0, 4);
                                       throw std::runtime_error("stop");
                                   }),
                 std::runtime_error);
    EXPECT_TRUE(engine.graphMatchesRebuild());
}

TEST_F(GraphShiftTests, ValuesAfterShiftedEditsMatchAFreshEngine) {
    engine.insertRows(0, 2, 2);
    engine.deleteCols(0, 1, 1);
    engine.undo();
    engine.insertCols(0, 0, 1);
    engine.deleteRows(0, 5, 3);
    engine.recalculate();
    // An edit after the shifts reaches the moved dependents.
    engine.set(0, "B2", CellInput::value(Value::num(100)));
    engine.recalculate();
    ASSERT_TRUE(engine.graphMatchesRebuild());

    // The same cells with fresh formula records, calculated by an engine of their own.
    auto copy = std::make_shared<Workbook>(std::vector<std::string>{"Data", "Other", "Third"});
    copy->names = wb->names;
    for (std::size_t s = 0; s < 3; ++s)
        wb->sheets[s]->cells().forEachAll([&](std::int64_t row, std::int64_t col, const CellView& v) {
            if (v.isSpill && !v.formula) return;
            copy->sheets[s]->cells().set(row, col,
                                         Cell(v.value, v.formula ? makeFormula(v.formula->expr()) : nullptr));
        });
    CalcEngine fresh(copy, FunctionRegistry::standard(), false);
    fresh.recalculate();
    std::int64_t compared = 0;
    for (std::int64_t s = 0; s < 3; ++s)
        wb->sheets[static_cast<std::size_t>(s)]->cells().forEachAll([&](std::int64_t row, std::int64_t col,
                                                                        const CellView&) {
            EXPECT_EQ(engine.value(s, row, col), fresh.value(s, row, col)) << s << " " << row << " " << col;
            ++compared;
        });
    EXPECT_GT(compared, 40);
}

// A sheet large enough that the rewrite, the relocation and the graph's move are split over several
// threads: every formula must come out as its own rewrite gives it, and the graph as a rebuild gives it,
// after each edit, its undo and its redo.
TEST_F(GraphShiftTests, LargeSheetEditsGiveEachFormulaItsOwnRewrite) {
    constexpr std::int64_t first = 20, rows = 6'000;
    engine.structural("Fill", [&] {
        CellStore& data = wb->sheets[0]->cells();
        for (std::int64_t r = first; r < first + rows; ++r) {
            const std::string n = std::to_string(r + 1), below = std::to_string(r + 2);
            const std::string texts[] = {
                "A" + n + "*2",                                    // one cell
                "SUM(A" + n + ":B" + std::to_string(r + 3) + ")",  // a range
                "A" + n + "+SUM(A" + n + ":A" + below + ")",       // areas that a deletion makes coincide
                "Top*B" + n,                                       // a name
                "SUM(C:C)-C" + n,                                  // a whole column
                "D" + n + "+E" + n + "+F" + n + "+G" + below + "+Other!A1",
            };
            for (std::int64_t c = 0; c < 6; ++c) TestSupport::putFormula(data, r, 7 + c, texts[c]);
            for (std::int64_t c = 13; c < 48; ++c)
                data.set(r, c, Cell(Value::num(static_cast<double>(r + c))));
        }
    });
    ASSERT_TRUE(engine.graphMatchesRebuild());

    // Every formula of the workbook by sheet and cell key.
    auto texts = [&] {
        std::map<std::uint64_t, std::string> out;
        for (std::size_t s = 0; s < wb->sheets.size(); ++s)
            wb->sheets[s]->cells().forEachFormula([&](std::int64_t row, std::int64_t col, const CellView& v) {
                out[CellKey::make(static_cast<std::int64_t>(s), row, col)] = v.formula->expr().formulaText();
            });
        return out;
    };
    struct Edit {
        bool rows;
        bool insert;
        std::int64_t at;
        std::int64_t count;
    };
    const std::vector<Edit> edits = {
        {true, true, 0, 1}, {true, false, 3021, 1}, {false, true, 1, 1}, {false, false, 0, 1}};
    for (const Edit& e : edits) {
        SCOPED_TRACE(std::string(e.rows ? "rows " : "columns ") + (e.insert ? "inserted" : "deleted") +
                     " at " + std::to_string(e.at));
        const auto before = texts();
        const GridShift shift{0, e.rows, e.insert, e.at, e.count};
        const RefTransform t = e.rows ? (e.insert ? RefTransform::insertRows("Data", e.at, e.count)
                                                  : RefTransform::deleteRows("Data", e.at, e.count))
                                      : (e.insert ? RefTransform::insertCols("Data", e.at, e.count)
                                                  : RefTransform::deleteCols("Data", e.at, e.count));
        std::map<std::uint64_t, std::string> expected;
        for (const auto& [key, text] : before) {
            const auto to = shift.mapKey(key);
            if (!to) continue;
            const std::int64_t sheet = CellKey::sheet(key);
            expected[*to] =
                t.apply(FormulaParser::parse(text), wb->sheets[static_cast<std::size_t>(sheet)]->name())
                    .formulaText();
        }
        if (e.rows && e.insert) engine.insertRows(0, e.at, e.count);
        if (e.rows && !e.insert) engine.deleteRows(0, e.at, e.count);
        if (!e.rows && e.insert) engine.insertCols(0, e.at, e.count);
        if (!e.rows && !e.insert) engine.deleteCols(0, e.at, e.count);
        ASSERT_EQ(texts(), expected);
        ASSERT_TRUE(engine.graphMatchesRebuild());
        engine.undo();
        ASSERT_EQ(texts(), before);
        ASSERT_TRUE(engine.graphMatchesRebuild());
        engine.redo();
        ASSERT_EQ(texts(), expected);
        ASSERT_TRUE(engine.graphMatchesRebuild());
    }
    engine.recalculate();
    EXPECT_TRUE(engine.graphMatchesRebuild());
}

}  // namespace
}  // namespace DiduzCore
