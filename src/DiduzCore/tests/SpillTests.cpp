// Storing results and dynamic-array spills: spilling, blocking, retrying, shrinking and clearing.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Edit/CellBlock.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "TestSupport/A1.hpp"
#include "TestSupport/Book.hpp"

using namespace DiduzCore;

namespace {

using TestSupport::at;
using TestSupport::Book;

const Value spillError = Value::error(CellError::spill);

}  // namespace

TEST(Spill, ArraySpillsAndReportsItsArea) {
    Book b;
    b.formula("A1", "{1;2;3}");
    b.formula("C1", "A3*10");
    b.recalc();
    EXPECT_EQ(b.value("A1"), Value::num(1));
    EXPECT_EQ(b.value("A2"), Value::num(2));
    EXPECT_EQ(b.value("A3"), Value::num(3));
    EXPECT_TRUE(b.cell("A3")->isSpill);
    EXPECT_EQ(b.value("C1"), Value::num(30));
    EXPECT_EQ(b.engine->spillArea(0, at("A3")), RangeRef::fromA1("A1:A3"));
    EXPECT_EQ(b.engine->spillArea(0, at("B3")), std::nullopt);
}

TEST(Spill, BlockedSpillAndRetry) {
    Book b;
    b.formula("A1", "{1;2;3}");
    b.recalc();
    b.number("A2", 7);
    b.recalc();
    EXPECT_EQ(b.value("A1"), spillError);
    EXPECT_EQ(b.value("A2"), Value::num(7));
    EXPECT_FALSE(b.cell("A3").has_value());
    EXPECT_EQ(b.engine->blocked().at(b.key("A1")), *RangeRef::fromA1("A1:A3"));
    b.engine->set(0, "A2", CellInput::blank());
    EXPECT_EQ(b.engine->pendingCount(), 1);  // the anchor was queued again
    b.recalc();
    EXPECT_EQ(b.value("A1"), Value::num(1));
    EXPECT_EQ(b.value("A2"), Value::num(2));
    EXPECT_TRUE(b.engine->blocked().empty());
}

TEST(Spill, StyledCellsDoNotBlockAndKeepTheirStyle) {
    Book b;
    b.engine->setStyle(0, at("A2").row, at("A2").col, [] {
        CellStyle s;
        s.numberFormat = "0.00";
        return s;
    }());
    const std::int32_t style = b.cell("A2")->style;
    ASSERT_NE(style, 0);
    b.formula("A1", "{1;2}");
    b.recalc();
    EXPECT_EQ(b.value("A2"), Value::num(2));
    EXPECT_EQ(b.cell("A2")->style, style);
    // Shrinking to one element removes the spill and keeps a blank styled cell.
    b.formula("A1", "{5}");
    b.recalc();
    EXPECT_EQ(b.value("A1"), Value::num(5));
    ASSERT_TRUE(b.cell("A2").has_value());
    EXPECT_TRUE(b.cell("A2")->value.isBlank());
    EXPECT_FALSE(b.cell("A2")->isSpill);
    EXPECT_EQ(b.cell("A2")->style, style);
}

TEST(Spill, MergesTablesAndGridEdgeBlock) {
    Book b;
    b.engine->merge(0, *RangeRef::fromA1("B2:C2"));
    b.formula("B1", "{1;2}");
    b.recalc();
    EXPECT_EQ(b.value("B1"), spillError);

    TableDef t(1, "T", *RangeRef::fromA1("E2:E4"), {TableColumn("X")});
    b.engine->editMeta(0, [&](SheetMeta& m) { m.tables.push_back(t); });
    b.formula("E1", "{1;2}");
    b.recalc();
    EXPECT_EQ(b.value("E1"), spillError);

    const std::int64_t last = Limits::maxRows - 1;
    ASSERT_TRUE(b.engine->setFormula(0, last, 0, "{1;2}"));
    b.recalc();
    EXPECT_EQ(b.engine->value(0, last, 0), spillError);
    EXPECT_FALSE(b.engine->blocked().count(CellKey::make(0, last, 0)));
}

TEST(Spill, ShrinkingMarksReadersOfRemovedCells) {
    Book b;
    b.number("Z1", 3);
    b.formula("A1", "IF(Z1=3,{1;2;3},{1;2})");
    b.formula("B1", "A3+100");
    b.recalc();
    EXPECT_EQ(b.value("B1"), Value::num(103));
    b.number("Z1", 2);
    b.recalc();
    EXPECT_FALSE(b.cell("A3").has_value());
    EXPECT_EQ(b.value("B1"), Value::num(100));
}

TEST(Spill, UnchangedArrayRewritesNothing) {
    Book b;
    b.number("Z1", 1);
    b.formula("A1", "{1;2;3}+Z1*0");
    b.formula("B1", "A3");
    b.recalc();
    b.number("Z1", 2);
    RecalcStats s = b.engine->recalculate();
    EXPECT_EQ(s.evaluated, 1);  // B1 was not marked by the spill cells
}

TEST(Spill, NormalisedScalarResults) {
    Book b;
    b.number("Z5", 0);
    b.formula("A1", "{7}");
    b.formula("B1", "Z9");  // blank
    b.recalc();
    EXPECT_EQ(b.value("A1"), Value::num(7));
    EXPECT_EQ(b.value("B1"), Value::num(0));
    EXPECT_TRUE(b.engine->spills().empty());
}

TEST(Spill, UnregisteringClearsSpillAndRetriesBlockedAnchors) {
    Book b;
    b.formula("B2", "{1;2;3}");  // B2:B4
    b.formula("A3", "{7,8}");    // A3:B3 runs into B2's spill cell B3
    b.formula("D1", "B4*2");
    b.recalc();
    EXPECT_EQ(b.value("B3"), Value::num(2));
    EXPECT_EQ(b.value("A3"), spillError);
    EXPECT_EQ(b.value("D1"), Value::num(6));
    b.engine->set(0, "B2", CellInput::blank());
    EXPECT_FALSE(b.cell("B4").has_value());
    EXPECT_TRUE(b.engine->spills().empty());
    EXPECT_EQ(b.engine->pendingCount(), 2);  // A3 retried, D1 read a cleared cell
    b.recalc();
    EXPECT_EQ(b.value("A3"), Value::num(7));
    EXPECT_EQ(b.value("B3"), Value::num(8));
    EXPECT_EQ(b.value("D1"), Value::num(0));
}

// Records as the file readers make them: a legacy array formula fills the area it was entered into, and a
// formula of a function this program lacks keeps the value stored with it, for its readers too.
TEST(Spill, LegacyArrayFormulasFillTheirAreaAndStoredValuesStay) {
    struct Case {
        const char* formula;
        const char* area;
        std::vector<Value> values;  // row by row
    };
    const Value n1 = Value::num(1), n2 = Value::num(2), n3 = Value::num(3), n4 = Value::num(4), na = Value::error(CellError::na);
    const Case cases[] = {
        {"7", "A1:A3", {Value::num(7), Value::num(7), Value::num(7)}},
        {"{1,2}", "A1:B3", {n1, n2, n1, n2, n1, n2}},
        {"{1;2}", "A1:B3", {n1, n1, n2, n2, na, na}},
        {"{1,2;3,4}", "A1:C2", {n1, n2, na, n3, n4, na}},
        {"{1,2;3,4}", "A1:A2", {n1, n3}},
        {"{1;2;3}", "A1:A1", {n1}},  // one cell shows the first item and spills nothing
    };
    for (const Case& c : cases) {
        auto wb = std::make_shared<Workbook>(std::vector<std::string>{"S"});
        const RangeRef area = RangeRef::fromA1(c.area).value();
        auto f = makeFormula(FormulaParser::parse(c.formula));
        f->spill = area;
        f->fillsArea = true;
        wb->sheets[0]->cells().set(0, 0, Cell(Value(), f, 0, false));
        auto kept = makeFormula(FormulaParser::parse("FOOBAR(1)"));
        kept->value = Value::num(5);
        kept->keepsStoredValue = true;
        wb->sheets[0]->cells().set(9, 0, Cell(Value(), kept, 0, false));
        wb->sheets[0]->cells().set(9, 1, Cell(Value(), makeFormula(FormulaParser::parse("A10*2+ROWS(A1#)")), 0, false));
        CalcEngine engine(wb, FunctionRegistry::standard(), false);
        engine.recalculate();
        std::vector<Value> got;
        for (std::int64_t r = area.r0; r <= area.r1; ++r)
            for (std::int64_t col = area.c0; col <= area.c1; ++col) got.push_back(wb->sheets[0]->value(r, col));
        EXPECT_EQ(got, c.values) << c.formula << " over " << c.area;
        EXPECT_TRUE(wb->sheets[0]->value(area.r1 + 1, 0).isBlank()) << c.formula << " over " << c.area;
        // Computed again, the formula still fills the same area.
        engine.markAllDirty();
        engine.recalculate();
        EXPECT_EQ(wb->sheets[0]->value(0, 0), c.values.front()) << c.formula << " over " << c.area;
        EXPECT_TRUE(wb->sheets[0]->value(area.r1 + 1, 0).isBlank()) << c.formula << " over " << c.area;
        EXPECT_EQ(wb->sheets[0]->value(9, 0), Value::num(5)) << c.formula;
        EXPECT_EQ(wb->sheets[0]->value(9, 1), Value::num(10 + area.rows())) << c.formula;
        // A row inserted above moves the area, which the formula goes on filling.
        engine.insertRows(0, 0, 1);
        engine.recalculate();
        EXPECT_EQ(wb->sheets[0]->value(area.r1 + 1, area.c1), c.values.back()) << c.formula << " over " << c.area;
        EXPECT_EQ(wb->sheets[0]->value(10, 0), Value::num(5)) << c.formula;
    }
}

// An array formula of a function this program lacks, as the file readers make it (the anchor's record keeps
// the value stored with it, the other cells of its area are stored spill cells), gives back the array the
// file stored: a dynamic array keeps spilling it and a legacy one keeps filling its area with it, through
// every recalculation, and the formulas reading its cells or its spill see every value.
TEST(Spill, ArraysOfUnknownFunctionsKeepEveryStoredCell) {
    for (const bool legacy : {false, true}) {
        auto wb = std::make_shared<Workbook>(std::vector<std::string>{"S"});
        CellStore& cells = wb->sheets[0]->cells();
        auto kept = makeFormula(FormulaParser::parse("FUTUREFN(A1:A3)"));
        kept->value = Value::num(1);
        kept->spill = RangeRef::fromA1("B1:C2").value();
        kept->fillsArea = legacy;
        kept->keepsStoredValue = true;
        cells.set(0, 1, Cell(Value(), kept, 0, false));
        cells.set(0, 2, Cell(Value::text("two"), nullptr, 0, true));
        cells.set(1, 1, Cell(Value::num(3), nullptr, 0, true));
        cells.set(1, 2, Cell(Value::boolean(true), nullptr, 0, true));
        cells.set(0, 3, Cell(Value(), makeFormula(FormulaParser::parse("COUNTA(B1#)")), 0, false));
        cells.set(1, 3, Cell(Value(), makeFormula(FormulaParser::parse("B2*10")), 0, false));
        CalcEngine engine(wb, FunctionRegistry::standard(), false);
        const std::vector<Value> stored = {Value::num(1), Value::text("two"), Value::num(3), Value::boolean(true)};
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1) engine.markAllDirty();
            engine.recalculate();
            const Sheet& s = *wb->sheets[0];
            EXPECT_EQ((std::vector<Value>{s.value(0, 1), s.value(0, 2), s.value(1, 1), s.value(1, 2)}), stored)
                << "legacy " << legacy << ", pass " << pass;
            EXPECT_EQ(s.value(0, 3), Value::num(4)) << "legacy " << legacy << ", pass " << pass;
            EXPECT_EQ(s.value(1, 3), Value::num(30)) << "legacy " << legacy << ", pass " << pass;
            EXPECT_EQ(engine.spillArea(0, CellRef(0, 1)), RangeRef::fromA1("B1:C2")) << "legacy " << legacy;
        }
        // A value typed over one of its cells shows there and blocks nothing: the array cannot be computed
        // again, so the other cells keep what the file stored; cleared, the cell is the array's again.
        engine.set(0, "C2", CellInput::value(Value::num(99)));
        engine.recalculate();
        const Sheet& s = *wb->sheets[0];
        EXPECT_EQ((std::vector<Value>{s.value(0, 1), s.value(0, 2), s.value(1, 1), s.value(1, 2)}),
                  (std::vector<Value>{Value::num(1), Value::text("two"), Value::num(3), Value::num(99)}))
            << "legacy " << legacy;
        EXPECT_EQ(s.value(0, 3), Value::num(4)) << "legacy " << legacy;
        engine.set(0, "C2", CellInput::blank());
        engine.recalculate();
        EXPECT_EQ(s.value(0, 1), Value::num(1)) << "legacy " << legacy;
        EXPECT_EQ(s.value(1, 1), Value::num(3)) << "legacy " << legacy;
        EXPECT_TRUE(s.cell(1, 2) && s.cell(1, 2)->isSpill) << "legacy " << legacy;
        EXPECT_EQ(s.value(1, 3), Value::num(30)) << "legacy " << legacy;

        // A row inserted into its area moves the cells below with the rest of the sheet, and the array covers
        // the new row too (as an empty item); deleting the row again, and undoing that, keep every value.
        const auto column = [&] {
            return std::vector<Value>{s.value(0, 1), s.value(1, 1), s.value(2, 1), s.value(0, 3)};
        };
        engine.insertRows(0, 1, 1);
        engine.recalculate();
        EXPECT_EQ(column(), (std::vector<Value>{Value::num(1), Value::num(0), Value::num(3), Value::num(6)}))
            << "legacy " << legacy;
        EXPECT_EQ(engine.spillArea(0, CellRef(0, 1)), RangeRef::fromA1("B1:C3")) << "legacy " << legacy;
        engine.deleteRows(0, 1, 1);
        engine.recalculate();
        EXPECT_EQ(column(), (std::vector<Value>{Value::num(1), Value::num(3), Value(), Value::num(4)}))
            << "legacy " << legacy;
        engine.undo();
        engine.recalculate();
        EXPECT_EQ(s.value(2, 1), Value::num(3)) << "legacy " << legacy;
    }
}

// Undoing an edit over a stored array of a function this program lacks gives back the array exactly (its
// anchor's area, every stored cell, the formulas reading it), whichever of its cells the edit touched and
// however it wrote them; a legacy array formula gets back the area it fills. Redo gives the edit back.
TEST(Spill, UndoGivesBackStoredArraysExactly) {
    struct Case {
        const char* name;
        std::function<void(CalcEngine&)> edit;
    };
    const auto block = [](const char* area) {
        return [area](CalcEngine& e) {
            CellBlock b;
            b.area = RangeRef::fromA1(area).value();
            b.fill = [](std::int64_t, std::int64_t, std::span<Value> values) {
                for (Value& v : values) v = Value::num(9);
            };
            e.writeBlock("Paste", 0, b);
        };
    };
    const Case cases[] = {
        {"typed over the anchor", [](CalcEngine& e) { e.set(0, "B1", CellInput::value(Value::num(5))); }},
        {"typed over a stored cell", [](CalcEngine& e) { e.set(0, "B2", CellInput::value(Value::num(5))); }},
        {"anchor cleared", [](CalcEngine& e) { e.clear(0, RangeRef::fromA1("B1").value(), ClearMode::all); }},
        {"array cleared",
         [](CalcEngine& e) { e.clear(0, RangeRef::fromA1("A1:E3").value(), ClearMode::contents); }},
        {"block over the anchor", block("A1:B1")},
        {"block over stored cells", block("B2:B3")},
        {"legacy anchor typed over", [](CalcEngine& e) { e.set(0, "E1", CellInput::value(Value::num(5))); }},
        {"two edits in one step",
         [](CalcEngine& e) {
             e.transaction("Two", [&] {
                 e.set(0, "B3", CellInput::value(Value::text("x")));
                 e.set(0, "B1", CellInput::blank());
             });
         }},
    };
    for (const Case& c : cases) {
        auto wb = std::make_shared<Workbook>(std::vector<std::string>{"S"});
        CellStore& cells = wb->sheets[0]->cells();
        auto kept = makeFormula(FormulaParser::parse("FUTUREFN(A1:A3)"));
        kept->value = Value::num(1);
        kept->spill = RangeRef::fromA1("B1:B3").value();
        kept->keepsStoredValue = true;
        cells.set(0, 1, Cell(Value(), kept, 0, false));
        CellStyle italic;
        italic.italic = true;
        cells.set(1, 1, Cell(Value::num(2), nullptr, wb->styles.intern(italic), true));
        cells.set(2, 1, Cell(Value::num(3), nullptr, 0, true));
        cells.set(0, 2, Cell(Value(), makeFormula(FormulaParser::parse("SUM(B1#)")), 0, false));
        auto legacy = makeFormula(FormulaParser::parse("A1:A2*2"));
        legacy->spill = RangeRef::fromA1("E1:E3").value();
        legacy->fillsArea = true;
        cells.set(0, 4, Cell(Value(), legacy, 0, false));
        for (std::int64_t r = 0; r < 3; ++r) cells.set(r, 0, Cell(Value::num(static_cast<double>(r + 1))));
        CalcEngine engine(wb, FunctionRegistry::standard(), false);
        engine.recalculate();
        const Sheet& s = *wb->sheets[0];
        const auto shown = [&] {
            engine.recalculate();
            std::vector<std::string> out;
            for (const char* a1 : {"B1", "B2", "B3", "B4", "C1", "E1", "E2", "E3"}) {
                const CellRef p = CellRef::fromA1(a1).value();
                const auto cell = s.cell(p.row, p.col);
                out.push_back(std::string(a1) + "=" + s.value(p.row, p.col).description() +
                              (cell && cell->isSpill ? " spill" : "") +
                              (cell ? " style " + std::to_string(cell->style) : ""));
            }
            for (const auto& [key, area] : engine.spills()) out.push_back("spills " + area.a1());
            return out;
        };
        const std::vector<std::string> before = shown();
        ASSERT_EQ(before[5], "E1=2 style 0") << c.name;
        c.edit(engine);
        const std::vector<std::string> edited = shown();
        ASSERT_NE(edited, before) << c.name;
        EXPECT_TRUE(engine.graphMatchesRebuild()) << c.name << " edited";
        while (engine.canUndo()) engine.undo();
        EXPECT_TRUE(engine.graphMatchesRebuild()) << c.name << " undone";
        EXPECT_EQ(shown(), before) << c.name;
        EXPECT_EQ(s.cell(0, 1)->formula->keepsStoredValue, true) << c.name;
        while (engine.canRedo()) engine.redo();
        EXPECT_EQ(shown(), edited) << c.name;
        EXPECT_TRUE(engine.graphMatchesRebuild()) << c.name;
    }
}

// The edits that rewrite a formula's references (a sheet it reads renamed, its cells moved) give it a fresh
// record that still keeps the value, and the array, its file stored; deleting the formula deletes the array.
TEST(Spill, RewrittenFormulasOfUnknownFunctionsKeepTheirStoredArrays) {
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"S", "T"});
    CellStore& cells = wb->sheets[0]->cells();
    auto kept = makeFormula(FormulaParser::parse("FUTUREFN(T!A1:A3)"));
    kept->value = Value::num(1);
    kept->spill = RangeRef::fromA1("B1:B3").value();
    kept->keepsStoredValue = true;
    cells.set(0, 1, Cell(Value(), kept, 0, false));
    cells.set(1, 1, Cell(Value::num(2), nullptr, 0, true));
    cells.set(2, 1, Cell(Value::num(3), nullptr, 0, true));
    auto plain = makeFormula(FormulaParser::parse("FOOBAR(T!A1)"));
    plain->value = Value::text("kept");
    plain->keepsStoredValue = true;
    cells.set(0, 4, Cell(Value(), plain, 0, false));
    CalcEngine engine(wb, FunctionRegistry::standard(), false);
    engine.recalculate();
    const Sheet& s = *wb->sheets[0];
    const auto shown = [&](const char* b1, const char* e1) {
        const CellRef array = CellRef::fromA1(b1).value(), one = CellRef::fromA1(e1).value();
        return std::vector<Value>{s.value(array.row, array.col), s.value(array.row + 1, array.col),
                                  s.value(array.row + 2, array.col), s.value(one.row, one.col)};
    };
    const std::vector<Value> stored = {Value::num(1), Value::num(2), Value::num(3), Value::text("kept")};
    engine.renameSheet(1, "Other");
    engine.recalculate();
    EXPECT_EQ(shown("B1", "E1"), stored);
    EXPECT_EQ(s.cell(0, 1)->formula->expr().formulaText(), "FUTUREFN(Other!A1:A3)");
    engine.move(0, RangeRef::fromA1("B1:B3").value(), CellRef::fromA1("C2").value());
    engine.recalculate();
    EXPECT_EQ(shown("C2", "E1"), stored);
    EXPECT_EQ(engine.spillArea(0, CellRef::fromA1("C4").value()), RangeRef::fromA1("C2:C4"));
    // Deleting the anchor's row deletes the array with it.
    engine.deleteRows(0, 1, 1);
    engine.recalculate();
    EXPECT_FALSE(s.cell(1, 2).has_value());
    EXPECT_FALSE(s.cell(2, 2).has_value());
}
