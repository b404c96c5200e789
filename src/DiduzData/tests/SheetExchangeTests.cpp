/*
 * Exercises both directions between worksheets and the data engine. importRange copies a cell
 * range into a typed table, which the tests read back with queries; write and materializeQuery put
 * a result into a sheet as one undoable step. The fixture shares one workbook, its calculation
 * engine and a data engine, and rows and columns count from 0. Refusals are checked by error kind
 * and often by what is left behind, since a failed transfer must not leave a table or change an
 * existing one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzData/Engine/DataError.hpp"
#include "DiduzData/Engine/SheetExchange.hpp"
#include "TempFolder.hpp"

using namespace DiduzData;
using DiduzCore::CellInput;
using DiduzCore::CellRef;
using DiduzCore::RangeRef;
using DiduzCore::Value;

namespace {

// A workbook with the single sheet "S", so sheet index 0 is the only valid one. The calculation
// engine is built on the same book, which lets tests change the book directly and see the effect
// through calc.
class SheetExchangeTest : public ::testing::Test {
  protected:
    DiduzDataTests::TempFolder folder;
    // This initializer calls open(), which uses folder, so folder must be declared first. Members
    // are destroyed in reverse order, which lets go of the engine before its directory is removed.
    std::shared_ptr<DataEngine> engine = open();
    DiduzCore::WorkbookPtr book = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"S"});
    DiduzCore::CalcEngine calc{book, DiduzCore::FunctionRegistry::standard(), false};

    std::shared_ptr<DataEngine> open(std::int64_t budget = 2'000'000) {
        DataEngineOptions o;
        // The budget is part of the directory name, so a test that opens a second engine with
        // another budget gets a separate root.
        o.tempDirectory = folder / ("root" + std::to_string(budget));
        o.threads = 2;
        o.maxMaterializedCells = budget;
        return DataEngine::open(std::nullopt, o);
    }
    // Writing through calc records an undo step, which matters where a test counts the steps on
    // the stack.
    void put(std::int64_t row, std::int64_t col, Value v) { calc.set(0, row, col, CellInput::value(std::move(v))); }
    Value at(std::int64_t row, std::int64_t col) { return calc.value(0, row, col); }
    std::string declared(const std::string& name, std::size_t col) { return engine->schema(name)[col].declaredType; }
};

// Returns the kind of the DataError that f throws. When nothing is thrown the test is marked as
// failed, and the returned kind is one that no caller here expects. Other exceptions pass through
// to GoogleTest.
DataError::Kind kindOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const DataError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no DataError";
    return DataError::Kind::closed;
}

}  // namespace

TEST_F(SheetExchangeTest, RangesBecomeTypedTables) {
    // Headers are made unique without regard to case, with the column's position as suffix: "name"
    // in column 2 becomes name_2. The blank header takes its name from the position as well,
    // Column4.
    const char* header[] = {"Name", "name", "NAME", "", "Mixed", "Flags", "Big"};
    for (int c = 0; c < 7; ++c)
        if (*header[c]) put(0, c, Value::text(header[c]));
    for (int r = 1; r <= 3; ++r) {
        put(r, 0, Value::num(r));
        put(r, 1, Value::num(r + 0.5));
        put(r, 2, Value::text("t" + std::to_string(r)));
        // Column 3 is passed as a date column below. The half day in the last row turns the whole
        // column from dates into timestamps.
        put(r, 3, Value::num(45000 + (r == 3 ? 0.5 : 0)));
        put(r, 4, r == 1 ? Value::boolean(true) : Value::num(r));
        put(r, 5, Value::boolean(r % 2 == 0));
        // 9.007e15 is a whole number, yet one value of this size makes the column DOUBLE, while
        // the small whole numbers of column 0 give BIGINT.
        put(r, 6, Value::num(r == 1 ? 9.007e15 : 1));
    }
    // The error replaces the number in sheet row 2, which is dataset row 1 below the header. It is
    // stored as NULL and leaves the column BIGINT.
    put(2, 0, Value::error(DiduzCore::CellError::na));
    // The range reaches far beyond the data and is cut back to it, giving three rows below the
    // header and seven columns.
    const DatasetInfo info = SheetExchange::importRange(*engine, calc, 0, RangeRef(0, 0, 1'000'000, 100), "r", true, {3});
    EXPECT_EQ(info.rowCount, 3);
    const std::vector<std::string> names = {"Name", "name_2", "NAME_3", "Column4", "Mixed", "Flags", "Big"};
    const std::vector<std::string> types = {"BIGINT", "DOUBLE", "VARCHAR", "TIMESTAMP", "VARCHAR", "BOOLEAN", "DOUBLE"};
    ASSERT_EQ(info.columns.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(info.columns[i].name, names[i]);
        EXPECT_EQ(info.columns[i].declaredType, types[i]) << names[i];
    }
    const DataTable t = engine->query("SELECT * FROM r ORDER BY rowid");
    EXPECT_TRUE(t.value(1, 0).isNull());  // the error cell
    // Serial 45000 is 2023-03-15, so 45000.5 is noon of that day. The engine computes the expected
    // microseconds itself.
    EXPECT_EQ(t.value(2, 3), DataValue::timestamp(engine->query("SELECT epoch_us(TIMESTAMP '2023-03-15 12:00:00')").value(0, 0).intValue()));
    EXPECT_EQ(t.value(0, 4), DataValue::string("TRUE"));
    EXPECT_EQ(t.value(1, 4), DataValue::string("2"));
}

TEST_F(SheetExchangeTest, ATextAnywhereMakesTheColumnTextAndKeepsEveryCell) {
    // Each column: its cells from row 0 down, and the texts the dataset must hold for them.
    struct Case {
        std::vector<Value> cells;
        std::vector<std::string> texts;
    };
    // In the second case the column looks numeric until its last cell, so the numbers already seen
    // must still come out as the texts 1 and 2. Booleans use the sheet's spelling, TRUE and FALSE.
    const std::vector<Case> cases = {
        {{Value::text("a"), Value::num(2.5), Value::boolean(false)}, {"a", "2.5", "FALSE"}},
        {{Value::num(1), Value::num(2), Value::text("z")}, {"1", "2", "z"}},
        {{Value::boolean(true), Value::num(7), Value::text("")}, {"TRUE", "7", ""}},
    };
    for (std::size_t c = 0; c < cases.size(); ++c)
        for (std::size_t r = 0; r < cases[c].cells.size(); ++r)
            put(static_cast<std::int64_t>(r), static_cast<std::int64_t>(c), cases[c].cells[r]);
    SheetExchange::importRange(*engine, calc, 0, RangeRef(0, 0, 2, 2), "m", false);
    const DataTable t = engine->query("SELECT * FROM m ORDER BY rowid");
    for (std::size_t c = 0; c < cases.size(); ++c) {
        EXPECT_EQ(declared("m", c), "VARCHAR") << c;
        for (std::size_t r = 0; r < cases[c].texts.size(); ++r)
            EXPECT_EQ(t.value(r, c), DataValue::string(cases[c].texts[r])) << c << "," << r;
    }
}

TEST_F(SheetExchangeTest, DatesFollowTheWorkbookDateSystem) {
    put(0, 0, Value::num(45000));
    // Serial 60 stands for 29 February 1900, a day that the 1900 date system counts but that never
    // existed. The import gives the next real day, 1 March.
    put(1, 0, Value::num(60));
    SheetExchange::importRange(*engine, calc, 0, RangeRef(0, 0, 1, 0), "d", false, {0});
    EXPECT_EQ(engine->query("SELECT A::VARCHAR FROM d ORDER BY rowid").value(0, 0), DataValue::string("2023-03-15"));
    EXPECT_EQ(engine->query("SELECT A::VARCHAR FROM d ORDER BY rowid").value(1, 0), DataValue::string("1900-03-01"));
    book->date1904 = true;
    SheetExchange::importRange(*engine, calc, 0, RangeRef(0, 0, 0, 0), "d4", false, {0});
    // Subtracting dates gives days. The serial 45000 lies 1462 days later in the 1904 system, and
    // max(A) picks the 2023 date rather than the one from 1900.
    EXPECT_EQ(engine->query("SELECT (SELECT A FROM d4) - (SELECT max(A) FROM d)").value(0, 0), DataValue::integer(1462));
}

TEST_F(SheetExchangeTest, FarApartCellsAreRefusedBeforeAnythingIsRead) {
    put(0, 0, Value::num(1));
    // The second cell sits in the last row and column of the sheet. Only two cells are filled, but
    // the table spanning them would have about 17 billion.
    put(1'048'575, 16'383, Value::num(2));
    EXPECT_EQ(kindOf([&] { SheetExchange::importRange(*engine, calc, 0, RangeRef(0, 0, 1'048'575, 16'383), "x", false); }),
              DataError::Kind::tooLarge);
    // The workbook has one sheet, so index 3 is an invalid argument, not a size problem.
    EXPECT_EQ(kindOf([&] { SheetExchange::importRange(*engine, calc, 3, RangeRef(0, 0, 1, 1), "x", false); }),
              DataError::Kind::invalidArgument);
    EXPECT_FALSE(engine->exists("x"));
    // Cells that only carry a style count neither for the budget nor for the table's extent.
    calc.clear(0, RangeRef(1'048'575, 16'383, 1'048'575, 16'383), DiduzCore::ClearMode::all);
    // The content now ends at row 2 and column 1, which is why both imports below must give 3 rows
    // and 2 columns.
    put(2, 1, Value::text("b"));
    DiduzCore::CellStyle bold;
    bold.bold = true;
    calc.setStyle(0, 5, 2, bold);  // inside the budget: read, then cut back to the content
    SheetExchange::importRange(*engine, calc, 0, RangeRef(0, 0, 1'048'575, 16'383), "x", false);
    EXPECT_EQ(engine->rowCount("x"), 3);
    EXPECT_EQ(engine->schema("x").size(), 2u);
    calc.setStyle(0, 900'000, 9'000, bold);  // past the budget: the content's extent is found first
    SheetExchange::importRange(*engine, calc, 0, RangeRef(0, 0, 1'048'575, 16'383), "y", false);
    EXPECT_EQ(engine->rowCount("y"), 3);
    EXPECT_EQ(engine->schema("y").size(), 2u);
}

// A copy into the engine is bounded by its own limit, not by the budget of writes into sheets: ten rows of
// three columns load into an engine that writes at most 10 cells at once, and a limit of 20 cells refuses
// them with a message that names that limit.
TEST_F(SheetExchangeTest, ImportsAreBoundByTheImportLimitNotTheWriteBudget) {
    // Ten rows of three columns make 30 cells, above the write budget of 10 and also above the
    // import limit of 20 set further down.
    for (std::int64_t r = 0; r < 10; ++r)
        for (std::int64_t c = 0; c < 3; ++c) put(r, c, Value::num(double(r * 3 + c)));
    DataEngineOptions o;
    o.tempDirectory = folder / "small";
    o.threads = 2;
    o.maxMaterializedCells = 10;
    auto small = DataEngine::open(std::nullopt, o);
    EXPECT_EQ(SheetExchange::importRange(*small, calc, 0, RangeRef(0, 0, 9, 2), "all", false).rowCount, 10);
    o.tempDirectory = folder / "tight";
    o.maxImportedCells = 20;
    auto tight = DataEngine::open(std::nullopt, o);
    try {
        // The first row is a header here, and the message still says 10 rows: the limit is checked
        // against the range, header included.
        SheetExchange::importRange(*tight, calc, 0, RangeRef(0, 0, 9, 2), "all", true);
        ADD_FAILURE();
    } catch (const DataError& e) {
        EXPECT_EQ(e.kind(), DataError::Kind::tooLarge);
        EXPECT_EQ(e.message(), "The range has 10 rows \u00D7 3 columns (30 cells); at most 20 cells of a worksheet are copied "
                               "into the data engine at once. Choose a smaller range.");
    }
    EXPECT_FALSE(tight->exists("all"));
}

TEST_F(SheetExchangeTest, ReplacingKeepsOrRefuses) {
    put(0, 0, Value::num(1));
    SheetExchange::importRange(*engine, calc, 0, RangeRef(0, 0, 0, 0), "x", false);
    put(0, 0, Value::num(2));
    // The last argument forbids replacing, so the call fails and the table keeps the old 1
    // although the cell already holds 2.
    EXPECT_EQ(kindOf([&] { SheetExchange::importRange(*engine, calc, 0, RangeRef(0, 0, 0, 0), "x", false, {}, false); }),
              DataError::Kind::invalidArgument);
    EXPECT_EQ(engine->query("SELECT A FROM x").value(0, 0), DataValue::integer(1));
    put(1, 0, Value::num(3));
    // Without that argument an existing dataset of the same name is replaced.
    EXPECT_EQ(SheetExchange::importRange(*engine, calc, 0, RangeRef(0, 0, 1, 0), "x", false).rowCount, 2);
    EXPECT_EQ(engine->query("SELECT A FROM x").value(0, 0), DataValue::integer(2));
}

TEST_F(SheetExchangeTest, CellValuesOfEngineValues) {
    // A cell cannot hold NaN as a number, so it becomes an error value.
    EXPECT_TRUE(SheetExchange::cellValue(DataValue::real(NAN), false).isError());
    EXPECT_EQ(SheetExchange::cellValue(DataValue::decimal("12.50"), false).asNumber(), 12.5);
    EXPECT_EQ(SheetExchange::cellValue(DataValue::blob("abc"), false).textView(), "[blob 3 bytes]");
    // One microsecond before 1970-01-01, which is serial 25569. The result must lie just below
    // that, at 25568 plus almost a full day, so a negative instant has to borrow from the day
    // before. A microsecond is about 1.2e-11 days, well inside the tolerance.
    const double before = SheetExchange::cellValue(DataValue::timestamp(-1), false).asNumber();
    EXPECT_NEAR(before, 25568 + 1.0 - 1e-11, 1e-9);
    EXPECT_EQ(SheetExchange::cellValue(*DataValue::date(2023, 3, 15), false).asNumber(), 45000);
    // With the 1904 flag the serial is 1462 smaller: 45000 - 1462 = 43538.
    EXPECT_EQ(SheetExchange::cellValue(*DataValue::date(2023, 3, 15), true).asNumber(), 43538);
    EXPECT_TRUE(SheetExchange::cellValue(DataValue::null(), false).isBlank());
}

TEST_F(SheetExchangeTest, WritesAreOneUndoStepWithinLimitsAndBudget) {
    put(5, 0, Value::text("old"));
    const DataTable t = engine->query("SELECT * FROM (VALUES (1, DATE '2023-03-15', 'a'), (NULL, NULL, 'b'), (3, NULL, 'c')) v(n, d, s)");
    // Three rows and a header of three columns need 12 cells: a budget of 10 refuses them, and 12
    // in the next call is just enough.
    EXPECT_EQ(kindOf([&] { SheetExchange::write(t, calc, 0, CellRef(2, 0), true, true, 10); }), DataError::Kind::exceedsCellBudget);
    const RangeRef written = SheetExchange::write(t, calc, 0, CellRef(2, 0), true, true, 12);
    // The header goes to row 2 and the data to rows 3 to 5, so the block covers the "old" cell at
    // row 5 that undo must bring back.
    EXPECT_EQ(written, RangeRef(2, 0, 5, 2));
    EXPECT_EQ(at(2, 0).textView(), "n");
    EXPECT_EQ(at(3, 1).asNumber(), 45000);
    EXPECT_TRUE(at(4, 0).isBlank());
    const auto styleOf = [&](std::int64_t r, std::int64_t c) {
        // A cell may be absent, in which case style 0 is looked up.
        const auto cell = calc.cell(0, r, c);
        return book->styles[cell ? cell->style : 0].numberFormat;
    };
    // The date format belongs to the date values, not to the header above them.
    EXPECT_EQ(styleOf(3, 1), "yyyy-mm-dd");
    EXPECT_NE(styleOf(2, 1), "yyyy-mm-dd");
    EXPECT_EQ(calc.undoLabel(), "Insert Data");
    calc.undo();
    EXPECT_EQ(at(5, 0).textView(), "old");
    // The header would fit in the last sheet row, but the rows after it would not.
    EXPECT_EQ(kindOf([&] { SheetExchange::write(t, calc, 0, CellRef(1'048'575, 0), true, false); }),
              DataError::Kind::exceedsSheetLimits);
    const DataTable empty = engine->query("SELECT 1 AS a WHERE false");
    // With a header an empty result still writes one cell. Without one there is nothing to write,
    // and the next call is refused.
    EXPECT_EQ(SheetExchange::write(empty, calc, 0, CellRef(0, 0), true, false), RangeRef(0, 0, 0, 0));
    EXPECT_EQ(kindOf([&] { SheetExchange::write(empty, calc, 0, CellRef(0, 0), false, false); }), DataError::Kind::invalidArgument);
}

// A large result is one undo step holding the cell the block covered and the written values once: undo
// and redo give back exactly the earlier and the written cells, formats and dependent results.
TEST_F(SheetExchangeTest, LargeResultsUndoAndRedoAsOneCompactStep) {
    calc.setStyle(0, RangeRef(50, 2, 50, 2), [](DiduzCore::CellStyle& s) { s.bold = true; });
    put(50, 2, Value::text("old"));
    // The formula depends on two of the written columns, so its result shows whether recalculation
    // sees the block after writing, undo and redo.
    ASSERT_TRUE(calc.setFormula(0, 0, 4, "SUM(A2:A100001)+COUNTA(C:C)"));
    calc.recalculate();
    // Records position, value, number format and boldness of the cells. Looking up the style's
    // contents instead of keeping its index makes the comparison independent of how styles are
    // numbered.
    const auto snapshot = [&] {
        std::vector<std::tuple<std::int64_t, std::int64_t, std::string, std::string, bool>> out;
        calc.read([&] {
            book->sheets[0]->cells().forEachAll([&](std::int64_t r, std::int64_t c, const DiduzCore::CellView& v) {
                const DiduzCore::CellStyle& style = book->styles[v.style];
                out.emplace_back(r, c, v.computed().description(), style.numberFormat, style.bold);
            });
        });
        return out;
    };
    const auto before = snapshot();
    const std::string q = "SELECT range AS n, DATE '2020-01-01' + CAST(range % 100 AS INTEGER) AS d, 't' || range AS s "
                          "FROM range(100000)";
    // The header and 100,000 rows of three columns make 300,003 cells, within the budget of
    // 400,000.
    EXPECT_EQ(SheetExchange::materializeQuery(*engine, q, {}, calc, 0, CellRef(0, 0), true, true, std::nullopt, 400'000),
              RangeRef(0, 0, 100000, 2));
    // The four steps are the style, the old text, the formula and this block.
    ASSERT_EQ(calc.undoStack().size(), 4u);
    const DiduzCore::UndoOp::Block* record = calc.undoStack().back().ops.back().block();
    ASSERT_NE(record, nullptr);
    // The range held just one cell beforehand, the bold "old" one, so only that is kept for undo.
    EXPECT_EQ(record->before.size(), 1u);
    // The record must take less memory than one Cell object for each cell it covers.
    EXPECT_LT(record->footprint(), static_cast<std::size_t>(record->cellCount()) * sizeof(DiduzCore::Cell));
    calc.recalculate();
    const double sum = 99999.0 * 100000.0 / 2;
    // Column A holds 0 to 99,999. COUNTA adds the 100,000 texts and the header, hence 100,001.
    EXPECT_EQ(at(0, 4).asNumber(), sum + 100001);
    EXPECT_EQ(at(50, 2).textView(), "t49");
    const auto cellAt = [&](std::int64_t r, std::int64_t c) { return calc.cell(0, r, c).value_or(DiduzCore::Cell()); };
    // Writing replaces the value at row 50 but keeps the bold style. The header shifts the data by
    // one row, so that row holds t49.
    EXPECT_TRUE(book->styles[cellAt(50, 2).style].bold);
    EXPECT_EQ(book->styles[cellAt(70000, 1).style].numberFormat, "yyyy-mm-dd");
    // 43831 is 2020-01-01, and row 70000 carries the value 69999, which adds 99 days.
    EXPECT_EQ(at(70000, 1).asNumber(), 43831 + 69999 % 100);
    const auto written = snapshot();

    EXPECT_EQ(calc.undo(), "Insert Data");
    // The snapshot includes the formula's result, so it must be recalculated before comparing.
    calc.recalculate();
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(calc.redo(), "Insert Data");
    calc.recalculate();
    EXPECT_EQ(snapshot(), written);
}

TEST_F(SheetExchangeTest, MaterializeQuerySizesTheFetchFirst) {
    const std::string q = "SELECT range AS a, range AS b, range AS c FROM range(50)";
    try {
        // Fifty rows and the header make 51 × 3 = 153 cells, above the budget of 100. The message
        // counts the header as a row.
        SheetExchange::materializeQuery(*engine, q, {}, calc, 0, CellRef(0, 0), true, false, std::nullopt, 100);
        ADD_FAILURE();
    } catch (const DataError& e) {
        EXPECT_EQ(e.kind(), DataError::Kind::exceedsCellBudget);
        EXPECT_NE(e.message().find("The result has 51 rows"), std::string::npos) << e.message();
    }
    // A row limit of 10 brings this down to 33 cells, while 40 in the next call still needs 41 × 3
    // = 123.
    EXPECT_EQ(SheetExchange::materializeQuery(*engine, q, {}, calc, 0, CellRef(0, 0), true, false, 10, 100), RangeRef(0, 0, 10, 2));
    EXPECT_EQ(kindOf([&] { SheetExchange::materializeQuery(*engine, q, {}, calc, 0, CellRef(0, 0), true, false, 40, 100); }),
              DataError::Kind::exceedsCellBudget);
    EXPECT_EQ(kindOf([&] { SheetExchange::materializeQuery(*engine, q, {}, calc, 0, CellRef(0, 0), true, false, -1, 100); }),
              DataError::Kind::invalidArgument);
    EXPECT_EQ(kindOf([&] { SheetExchange::materializeQuery(*engine, "SELECT 1; SELECT 2", {}, calc, 0, CellRef(0, 0), true, false); }),
              DataError::Kind::invalidArgument);
}

// A range of many chunks is read by several threads and appended sixteen chunks at a time: values,
// gaps and kinds must land on their own rows at every block and chunk boundary.
TEST_F(SheetExchangeTest, LargeSparseRangesKeepEveryCellOnItsRow) {
    auto roomy = open(10'000'000);
    auto& cells = book->sheets[0]->cells();
    const std::int64_t rows = 70'000;
    for (std::int64_t r = 0; r < rows; ++r) {
        // Column 0 holds the row number itself, the reference that the query later checks the
        // other columns against.
        cells.set(r, 0, DiduzCore::Cell(Value::num(static_cast<double>(r))));
        // Each row divisible by 7 stays empty here: 10,000 gaps in 70,000 rows, spread over all
        // chunks.
        if (r % 7 != 0) cells.set(r, 1, DiduzCore::Cell(Value::text("t" + std::to_string(r))));
        if (r % 1000 == 999) cells.set(r, 2, DiduzCore::Cell(Value::boolean(r % 2 == 1)));
    }
    cells.set(32'768, 3, DiduzCore::Cell(Value::num(0.25)));  // the first row of the seventeenth chunk
    SheetExchange::importRange(*roomy, calc, 0, RangeRef(0, 0, rows - 1, 3), "big", false);
    const DataTable t = roomy->query(
        "SELECT count(*), sum(A), count(B), sum(CAST(substr(B, 2) AS BIGINT) - A), count(C), sum(C::INTEGER), "
        "count(D), max(CASE WHEN D IS NOT NULL THEN A END) FROM big");
    // Reads a column of the single result row. NULL turns into -1, which none of the expected
    // values equals.
    const auto n = [&](std::size_t c) { return t.columns[c].number(0).value_or(-1); };
    EXPECT_EQ(n(0), rows);
    EXPECT_EQ(n(1), static_cast<double>(rows * (rows - 1) / 2));
    EXPECT_EQ(n(2), rows - rows / 7);
    EXPECT_EQ(n(3), 0);  // every text sits on the row of its number
    EXPECT_EQ(n(4), rows / 1000);
    EXPECT_EQ(n(5), rows / 1000);  // rows ending in 999 are odd: all true
    EXPECT_EQ(n(6), 1);
    // The one value in D must sit beside the row number 32,768 in A.
    EXPECT_EQ(n(7), 32'768);
    EXPECT_EQ(roomy->schema("big")[0].declaredType, "BIGINT");
    EXPECT_EQ(roomy->schema("big")[1].declaredType, "VARCHAR");
    EXPECT_EQ(roomy->schema("big")[2].declaredType, "BOOLEAN");
    EXPECT_EQ(roomy->schema("big")[3].declaredType, "DOUBLE");
}

TEST_F(SheetExchangeTest, InterruptedRangeImportLeavesNoTable) {
    auto roomy = open(10'000'000);
    auto& cells = book->sheets[0]->cells();
    for (std::int64_t r = 0; r < 100'000; ++r) cells.set(r, 0, DiduzCore::Cell(Value::num(static_cast<double>(r))));
    roomy->interrupt();  // before the import: its own ticket is taken later, so this one does not count
    SheetExchange::importRange(*roomy, calc, 0, RangeRef(0, 0, 99'999, 0), "ok", false);
    EXPECT_EQ(roomy->rowCount("ok"), 100'000);
    // Interrupts keep coming while the import runs. On a busy machine the interrupting thread may not get
    // to run before a short import is over: then the import is tried again.
    DataError::Kind kind{};
    for (int attempt = 0; attempt < 5; ++attempt) {
        // started shows that the interrupting thread really runs, and done ends its loop. Both are
        // atomic because two threads use them.
        std::atomic<bool> started = false, done = false;
        std::thread stopper([&] {
            while (!done) {
                roomy->interrupt();
                started = true;
            }
        });
        while (!started) std::this_thread::yield();
        bool interrupted = false;
        try {
            SheetExchange::importRange(*roomy, calc, 0, RangeRef(0, 0, 99'999, 0), "cut", false);
        } catch (const DataError& e) {
            kind = e.kind();
            interrupted = true;
        }
        // done must be set before join, or the loop in the other thread would never end and join
        // would wait forever.
        done = true;
        stopper.join();
        if (interrupted) break;
        // This import finished without being cut short, so its table is removed before the next
        // attempt and the final check still means something.
        roomy->dropDataset("cut");
    }
    EXPECT_EQ(kind, DataError::Kind::interrupted);
    EXPECT_FALSE(roomy->exists("cut"));
    // Neither the finished nor the interrupted import may leave a table with this name prefix in
    // the engine.
    EXPECT_EQ(roomy->query("SELECT count(*) FROM duckdb_tables() WHERE table_name LIKE 'zelk_src_%'").value(0, 0),
              DataValue::integer(0));
}
