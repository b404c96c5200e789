// Block writes: the cells, undo, redo, journal and recalculation of a block written at once, compared with
// the same values written cell by cell, and the size of the block's undo record.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Edit/CellBlock.hpp"
#include "DiduzCore/Engine/Edit/EditJournal.hpp"
#include "DiduzCore/Engine/Edit/EditRules.hpp"
#include "TestSupport/A1.hpp"
#include "TestSupport/Book.hpp"

using namespace DiduzCore;

namespace {

using TestSupport::at;

// The value written at a position: numbers, texts and blanks in a pattern that leaves gaps in every block
// of rows.
Value valueAt(std::int64_t row, std::int64_t col) {
    switch ((row * 7 + col * 3) % 5) {
        case 0: return Value();
        case 1: return Value::text("t" + std::to_string(row));
        default: return Value::num(static_cast<double>(row * 100 + col));
    }
}

const auto dateFormat = [](CellStyle& s) { s.numberFormat = "yyyy-mm-dd"; };
const auto bold = [](CellStyle& s) { s.bold = true; };

struct Case {
    std::string name;
    std::function<void(TestSupport::Book&)> setup;  // what the sheet holds first (recalculated before the write)
    RangeRef area;
    std::vector<CellBlock::Format> formats;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

CellBlock blockOf(const Case& c) {
    CellBlock block;
    block.area = c.area;
    block.formats = c.formats;
    block.fill = [area = c.area](std::int64_t j, std::int64_t first, std::span<Value> out) {
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = valueAt(area.r0 + first + static_cast<std::int64_t>(i), area.c0 + j);
    };
    return block;
}

// The same write as set() of every value, column by column, then setStyle() of each format.
void writeCellByCell(CalcEngine& engine, const Case& c) {
    engine.transaction("Insert", [&] {
        for (std::int64_t col = c.area.c0; col <= c.area.c1; ++col)
            for (std::int64_t row = c.area.r0; row <= c.area.r1; ++row) {
                const Value v = valueAt(row, col);
                engine.set(0, row, col, v.isBlank() ? CellInput::blank() : CellInput::value(v));
            }
        for (const CellBlock::Format& f : c.formats) engine.setStyle(0, f.range, f.mutation);
    });
}

// A cell as a user sees it: what it shows, what it holds, its style's looks and whether a spill wrote it.
std::string describe(TestSupport::Book& b, const std::optional<Cell>& cell, std::int64_t row, std::int64_t col) {
    if (!cell) return "none";
    const CellStyle& style = b.wb->styles[cell->style];
    std::string out = cell->computed().description() + " | " + style.numberFormat + (style.bold ? " bold" : "") +
                      (style.italic ? " italic" : "");
    if (cell->formula) out += " =" + b.engine->inputText(0, row, col);
    if (cell->isSpill) out += " spill";
    return out;
}

using Dump = std::map<std::pair<std::int64_t, std::int64_t>, std::string>;

Dump dump(TestSupport::Book& b) {
    Dump out;
    b.wb->sheets[0]->cells().forEachAll([&](std::int64_t r, std::int64_t c, const CellView& v) {
        out[{r, c}] = describe(b, Cell(v), r, c);
    });
    return out;
}

// The journal of a run as (row, col) -> first earlier and last later state of each position written.
using Changes = std::map<std::pair<std::int64_t, std::int64_t>, std::pair<std::string, std::string>>;

Changes changesOf(TestSupport::Book& b, const EditJournal& journal) {
    Changes out;
    for (const auto& entry : journal.entries)
        if (const auto* cells = entry.cells())
            for (const auto& e : cells->edits) {
                auto [it, fresh] = out.try_emplace({e.row, e.col});
                if (fresh) it->second.first = e.before ? describe(b, e.before, e.row, e.col) : "none";
                it->second.second = e.after ? describe(b, e.after, e.row, e.col) : "none";
            }
    return out;
}

// Contents around and inside the blocks of the cases.
void neighbours(TestSupport::Book& b) {
    b.number("B2", 1);                            // above the block, in one of its columns
    b.put("C700", Value::text("below"));          // below it
    b.wb->sheets[0]->cells().set(at("D300").row, at("D300").col, Cell(Value(), nullptr, b.wb->styles.intern([] {
                                                                         CellStyle s;
                                                                         s.italic = true;
                                                                         return s;
                                                                     }())));
    b.put("E310", Value::text("old"));            // a value the block replaces
    b.formula("B305", "E310&\"!\"");              // a formula the block replaces
}

std::vector<Case> cases() {
    return {
        {"EmptySheet", [](TestSupport::Book&) {}, *RangeRef::fromA1("B250:F600"), {}},
        {"StoredCellsInsideAroundAndBelow", neighbours, *RangeRef::fromA1("B250:F600"), {}},
        {"DependantsInsideAndOutside",
         [](TestSupport::Book& b) {
             b.formula("H1", "SUM(C250:C600)");
             b.formula("H2", "C260*2");
             b.formula("H3", "COUNTA(B:F)");
             b.formula("H4", "H2+1");
             b.formula("C262", "H1");  // inside the block: its dependants follow it
             b.formula("H5", "C262");
         },
         *RangeRef::fromA1("B250:F600"),
         {}},
        {"SpillsIntoAndFromTheBlock",
         [](TestSupport::Book& b) {
             b.formula("C248", "{1;2;3;4;5;6}");  // spills into the block's first rows
             b.formula("E400", "{1,2,3,4}");      // an anchor inside the block spilling past its edge
             b.formula("H1", "D401");
         },
         *RangeRef::fromA1("B250:F600"),
         {}},
        {"LargeBlockBuiltOnSeveralThreads",
         [](TestSupport::Book& b) {
             neighbours(b);
             b.formula("H1", "SUM(B1:F13200)");
         },
         *RangeRef::fromA1("B1:F13200"),
         {}},
        {"FormatsOverStylesOfRowsColumnsAndCells",
         [](TestSupport::Book& b) {
             neighbours(b);
             b.engine->editMeta(0, [&](SheetMeta& m) {
                 m.colStyles[3] = b.wb->styles.intern([] {
                     CellStyle s;
                     s.numberFormat = "0.00";
                     return s;
                 }());
             });
         },
         *RangeRef::fromA1("B250:F600"),
         {{*RangeRef::fromA1("B250:F250"), bold},
          {*RangeRef::fromA1("D251:D600"), dateFormat},
          {*RangeRef::fromA1("B300:F300"), bold}}},
    };
}

class BlockWriteCase : public ::testing::TestWithParam<Case> {};

}  // namespace

// Every phase of a block write (the write, its undo, its redo and their recalculation) leaves exactly the
// cells, values and journal that writing the same values cell by cell leaves.
TEST_P(BlockWriteCase, MatchesTheSameWriteCellByCell) {
    const Case& c = GetParam();
    TestSupport::Book block, cells;
    for (TestSupport::Book* b : {&block, &cells}) {
        c.setup(*b);
        b->recalc();
    }
    const Dump prior = dump(block);
    ASSERT_EQ(prior, dump(cells));

    Changes byBlock, byCells;
    block.engine->journaled("Insert", true, [&](const EditJournalScope& scope) {
        block.engine->writeBlock("Insert", 0, blockOf(c));
        byBlock = changesOf(block, scope.journal());
    });
    cells.engine->journaled("Insert", true, [&](const EditJournalScope& scope) {
        writeCellByCell(*cells.engine, c);
        byCells = changesOf(cells, scope.journal());
    });
    EXPECT_EQ(byBlock, byCells);
    EXPECT_EQ(block.engine->lastUndoStep(), cells.engine->lastUndoStep());
    EXPECT_EQ(block.engine->pendingCount(), cells.engine->pendingCount());
    const Dump written = dump(block);
    EXPECT_EQ(written, dump(cells));
    block.recalc();
    cells.recalc();
    EXPECT_EQ(dump(block), dump(cells));

    for (TestSupport::Book* b : {&block, &cells}) EXPECT_EQ(b->engine->undo(), "Insert");
    EXPECT_EQ(block.engine->pendingCount(), cells.engine->pendingCount());
    block.recalc();
    cells.recalc();
    EXPECT_EQ(dump(block), prior);
    EXPECT_EQ(dump(cells), prior);
    EXPECT_TRUE(block.engine->graphMatchesRebuild());

    for (TestSupport::Book* b : {&block, &cells}) EXPECT_EQ(b->engine->redo(), "Insert");
    block.recalc();
    cells.recalc();
    EXPECT_EQ(dump(block), dump(cells));
    EXPECT_TRUE(block.engine->graphMatchesRebuild());
}

INSTANTIATE_TEST_SUITE_P(BlockWrites, BlockWriteCase, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

TEST(BlockWrites, JoinsAnOpenTransactionAsOneStep) {
    TestSupport::Book b;
    b.number("A1", 1);
    const Case c{"", [](TestSupport::Book&) {}, *RangeRef::fromA1("B1:C3"), {}};
    b.engine->transaction("Outer", [&] {
        b.number("A1", 2);
        b.engine->writeBlock("Insert", 0, blockOf(c));
        b.number("C2", 9);  // inside the block, after it
        b.number("A1", 3);
    });
    ASSERT_EQ(b.engine->undoStack().size(), 2u);
    EXPECT_EQ(b.engine->undoLabel(), "Outer");
    EXPECT_EQ(b.value("B2"), valueAt(1, 1));
    EXPECT_EQ(b.value("C2"), Value::num(9));
    EXPECT_EQ(b.engine->undo(), "Outer");
    EXPECT_EQ(b.value("A1"), Value::num(1));
    EXPECT_EQ(b.wb->sheets[0]->cells().count(), 1);
    EXPECT_EQ(b.engine->redo(), "Outer");
    EXPECT_EQ(b.value("A1"), Value::num(3));
    EXPECT_EQ(b.value("B2"), valueAt(1, 1));
    EXPECT_EQ(b.value("C2"), Value::num(9));
}

// The undo record of a large write keeps the cells that were there and the written values once, in
// storage the sheet shares, not two full cell copies per position.
TEST(BlockWrites, TheUndoRecordHoldsTheValuesOnceAndSharesThem) {
    TestSupport::Book b;
    b.number("C5000", 1);  // one earlier cell inside the block
    const Case c{"", [](TestSupport::Book&) {}, *RangeRef::fromA1("B1:F20000"), {}};
    b.engine->writeBlock("Insert", 0, blockOf(c));
    const UndoOp::Block* record = b.engine->undoStack().back().ops.back().block();
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->before.size(), 1u);
    EXPECT_EQ(record->before[0].cell.value, Value::num(1));

    const std::int64_t positions = record->cellCount();
    EXPECT_EQ(positions, 100'000);
    const auto written = static_cast<std::size_t>(record->after.count());
    EXPECT_LE(record->footprint(), written * (sizeof(Value) + 2) + 4096);
    EXPECT_LT(record->footprint() * 4, static_cast<std::size_t>(positions) * 2 * sizeof(Cell));
    const CellStore& live = b.wb->sheets[0]->cells();
    for (std::int64_t col = 1; col <= 5; ++col) EXPECT_TRUE(live.sharesColumnWith(record->after, col)) << col;
}

TEST(BlockWrites, BadBlocksAreRefusedBeforeAnything) {
    TestSupport::Book b;
    b.number("A1", 1);
    Case c{"", [](TestSupport::Book&) {}, *RangeRef::fromA1("B1:C3"), {}};
    EXPECT_THROW(b.engine->writeBlock("Insert", 1, blockOf(c)), std::out_of_range);
    c.area = RangeRef(0, 0, Limits::maxRows, 1);
    EXPECT_THROW(b.engine->writeBlock("Insert", 0, blockOf(c)), std::out_of_range);
    c.area = *RangeRef::fromA1("B1:C3");
    c.formats = {{*RangeRef::fromA1("B1:D1"), bold}};
    EXPECT_THROW(b.engine->writeBlock("Insert", 0, blockOf(c)), std::invalid_argument);
    b.engine->editMeta(0, [](SheetMeta& m) { m.isProtected = true; });
    c.formats = {{*RangeRef::fromA1("B1:C1"), bold}};
    EXPECT_THROW(b.engine->writeBlock("Insert", 0, blockOf(c)), EditRuleViolation);
    EXPECT_EQ(b.wb->sheets[0]->cells().count(), 1);
    EXPECT_EQ(b.engine->undoStack().size(), 2u);
}
