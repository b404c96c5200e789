// A row or column edit skips formulas whose precedents it does not move and moves the precedents of plain
// rewritten formulas instead of collecting them again. Both shortcuts must give exactly the trees the
// reference rewrite gives and the graph a rebuild gives, above all where the areas alone are ambiguous:
// whole columns written as cells against whole columns, references that come to coincide, references that
// are destroyed, and everything that is not plain.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "EditTestSupport.hpp"

namespace DiduzCore {
namespace {

class ShiftRewriteTests : public EditTest::EngineFixture {
  protected:
    ShiftRewriteTests() : EditTest::EngineFixture({"Data", "Other"}) {}

    void SetUp() override {
        for (int r = 1; r <= 8; ++r)
            for (const char* col : {"A", "B", "C"})
                engine.set(0, std::string(col) + std::to_string(r), CellInput::value(Value::num(r)));
        engine.setDefinedName(DefinedName("Pair", "Data!$A$2:$A$3"));
        const std::vector<std::pair<const char*, const char*>> data = {
            {"E1", "SUM(A1:A1048576)"},  // the whole column, written as cells
            {"E2", "SUM(A:A)+SUM(1:1)"},
            {"E3", "SUM(A1:A5)+SUM(A1:A6)+A6"},  // coincide when row 6 goes
            {"E4", "A3+A3*B3"},                  // the same cell twice
            {"E5", "SUM(A2:A4)*C1"},
            {"E6", "SUMIF(A1:A3,\">1\",B2)"},  // reads more than it names
            {"E7", "SUM(A2:B3:C4)"},
            {"E8", "SUM(Pair)+B1"},
            {"E9", "Other!A1+XFD1"},
            {"E10", "NOW()*0+SUBTOTAL(9,B1:B4)"},
            {"E11", "IF(A1>0,B2,C3)&\"x\""},
        };
        for (const auto& [at, text] : data) formula(0, at, text);
        formula(1, "A1", "SUM(Data!A1:A1048576)+Data!B2");
        formula(1, "A2", "Data!A6+Data!A7");
        engine.recalculate();
        ASSERT_TRUE(engine.graphMatchesRebuild());
    }

    struct Stored {
        std::int64_t sheet;
        std::uint64_t key;
        Expr expr;
    };
    std::vector<Stored> formulas() const {
        std::vector<Stored> out;
        for (std::size_t s = 0; s < wb->sheets.size(); ++s)
            wb->sheets[s]->cells().forEachFormula([&](std::int64_t row, std::int64_t col, const CellView& v) {
                const auto sheet = static_cast<std::int64_t>(s);
                out.push_back({sheet, CellKey::make(sheet, row, col), v.formula->expr()});
            });
        return out;
    }
};

TEST_F(ShiftRewriteTests, EveryEditGivesTheRewrittenTreesAndTheRebuiltGraph) {
    for (int kind = 0; kind < 4; ++kind) {
        for (const std::int64_t at : {0, 1, 2, 5, 6, 30}) {
            SCOPED_TRACE("kind " + std::to_string(kind) + " at " + std::to_string(at));
            const bool rows = kind < 2, insert = kind % 2 == 0;
            const std::int64_t count = insert ? 2 : 1;
            const GridShift shift{0, rows, insert, at, count};
            const RefTransform t = rows ? (insert ? RefTransform::insertRows("Data", at, count)
                                                  : RefTransform::deleteRows("Data", at, count))
                                        : (insert ? RefTransform::insertCols("Data", at, count)
                                                  : RefTransform::deleteCols("Data", at, count));
            if (!insert && !rows && at == 0) continue;  // would delete the numbers the fixture reads
            const std::vector<Stored> before = formulas();
            if (rows) {
                insert ? engine.insertRows(0, at, count) : engine.deleteRows(0, at, count);
            } else {
                insert ? engine.insertCols(0, at, count) : engine.deleteCols(0, at, count);
            }
            ASSERT_TRUE(engine.graphMatchesRebuild());
            // Each surviving formula holds its tree as the rewrite gives it.
            for (const Stored& f : before) {
                const auto key = shift.mapKey(f.key);
                if (!key) continue;
                const auto view = wb->sheets[static_cast<std::size_t>(f.sheet)]->cells().find(
                    CellKey::row(*key), CellKey::col(*key));
                ASSERT_TRUE(view && view->formula);
                const Expr expected = t.apply(f.expr, wb->sheets[static_cast<std::size_t>(f.sheet)]->name());
                EXPECT_EQ(view->formula->expr().formulaText(), expected.formulaText())
                    << f.expr.formulaText();
            }
            engine.recalculate();
            ASSERT_TRUE(engine.graphMatchesRebuild());
            engine.undo();
            ASSERT_TRUE(engine.graphMatchesRebuild());
            engine.redo();
            ASSERT_TRUE(engine.graphMatchesRebuild());
            engine.undo();
            ASSERT_TRUE(engine.graphMatchesRebuild());
        }
    }
}

TEST_F(ShiftRewriteTests, RepeatedEditsKeepTheGraphARebuildWouldGive) {
    // Each step starts from the last one's moved precedents.
    for (int i = 0; i < 4; ++i) {
        engine.insertRows(0, 0, 1);
        ASSERT_TRUE(engine.graphMatchesRebuild());
        engine.deleteRows(0, 3, 2);
        ASSERT_TRUE(engine.graphMatchesRebuild());
        engine.insertCols(0, 1, 1);
        ASSERT_TRUE(engine.graphMatchesRebuild());
    }
    for (int i = 0; i < 12; ++i) engine.undo();
    ASSERT_TRUE(engine.graphMatchesRebuild());
    engine.recalculate();
    EXPECT_EQ(engine.value(0, 2, 4), Value::num(1 + 2 + 3 + 4 + 5 + 1 + 2 + 3 + 4 + 5 + 6 + 6));  // E3
}

}  // namespace
}  // namespace DiduzCore
