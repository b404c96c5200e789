/*
 * Follows a table through its life: finding the block of cells around a selection, deciding
 * whether its top row is a header, naming columns and the table, adding it, growing it as the user
 * types and building its totals formulas. A small fixture feeds text through the input parser into
 * a fresh workbook for each scenario. Some operations just compute a proposal from the sheet,
 * while adding goes through the calculation engine so that it can be undone.
 */
#include <gtest/gtest.h>

#include "Audit/Tables/TableOps.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/InputParser.hpp"
#include "DiduzCore/Model/Style.hpp"
#include "TestSupport/A1.hpp"
#include "TestSupport/Book.hpp"

using namespace Audit;
using DiduzCore::RangeRef;
using DiduzCore::TableDef;
using DiduzCore::Value;
using TestSupport::at;
using TestSupport::range;

namespace {

// Owns a whole workbook, so separate instances within one test share no cells or tables.
struct Sheet {
    TestSupport::Book book;
    DiduzCore::InputParser parser{DiduzCore::InputLocale::enUS(), false};
    const DiduzCore::Sheet& sheet() const { return *book.wb->sheets[0]; }
    // Writes one row rightwards from the first cell. Text is parsed as if typed, so 5 becomes a
    // number, which the header tests depend on. An empty string skips its cell and leaves it
    // unset.
    void texts(std::string_view firstCell, std::vector<std::string> row) {
        const auto start = at(firstCell);
        for (std::size_t i = 0; i < row.size(); ++i) {
            const auto c = start.col + static_cast<std::int64_t>(i);
            if (!row[i].empty()) book.engine->setInput(0, start.row, c, row[i], parser);
        }
    }
    void bold(std::string_view a1) {
        book.engine->setStyle(0, range(a1), [](DiduzCore::CellStyle& s) { s.bold = true; });
    }
    // The header defaults to present, so detection is bypassed unless a caller passes an empty
    // optional.
    TableDef add(std::string_view a1, std::optional<std::string> name = {}, std::optional<bool> header = true) {
        return TableOps::addTable(*book.engine, 0, range(a1), name, header);
    }
};

std::optional<std::string> region(const Sheet& s, std::string_view cell) {
    auto r = TableOps::currentRegion(s.sheet(), at(cell));
    if (!r) return std::nullopt;
    return r->a1();
}

// Returns a copy of the error so a test can inspect its kind or text. When nothing is thrown the
// failure is already recorded, and the returned value just lets the test go on.
TableError thrown(const std::function<void()>& f) {
    try {
        f();
    } catch (const TableError& e) {
        return e;
    }
    ADD_FAILURE() << "no TableError";
    return TableError::invalidRange();
}

}  // namespace

// The region is the bounding box of cells connected through sides or corners. D4 touches C3
// diagonally, so the box stretches to B2:D4 although several cells in it are empty.
TEST(TableOps, CurrentRegion) {
    Sheet s;
    s.texts("B2", {"a", "b"});
    s.texts("B3", {"1", "2"});
    s.texts("D4", {"x"});  // diagonal to C3: joins the block
    EXPECT_EQ(region(s, "B2"), "B2:D4");
    EXPECT_EQ(region(s, "A1"), "B2:D4");  // diagonal neighbour of B2, itself excluded
    EXPECT_EQ(region(s, "F9"), std::nullopt);
    Sheet corner;
    corner.texts("A1", {"a"});
    // These zero-based indices are the last row and column, XFD1048576, where a search for
    // neighbours must stop at the sheet's edge.
    corner.book.engine->setInput(0, 1'048'575, 16'383, "z", corner.parser);
    EXPECT_EQ(region(corner, "B2"), "A1");
    EXPECT_EQ(region(corner, "XFD1048576"), "XFD1048576");
}

// Two things rule a header out at once: names repeated regardless of case, and a number in the top
// row. Otherwise evidence from the body decides, and with none against it the top row is taken as
// a header, even when it is the sole row.
TEST(TableOps, HeaderDetection) {
    auto detect = [](Sheet& s, std::string_view a1) { return TableOps::detectHeader(*s.book.wb, 0, range(a1)); };
    Sheet dup;
    dup.texts("A1", {"Name", "name"});
    dup.texts("A2", {"1", "2"});
    EXPECT_FALSE(detect(dup, "A1:B2"));
    Sheet number;
    number.texts("A1", {"Name", "5"});
    EXPECT_FALSE(detect(number, "A1:B2"));
    Sheet single;
    single.texts("A1", {"a", "b"});
    EXPECT_TRUE(detect(single, "A1:B1"));
    Sheet body;
    body.texts("A1", {"Name"});
    body.texts("A2", {"Name"});
    body.texts("A3", {"7"});
    EXPECT_TRUE(detect(body, "A1:A3"));  // a number wins over a repeated header
    // The repeated name in A2 speaks against a header, and the number that would outweigh it lies
    // too deep to be seen.
    Sheet late;
    late.texts("A1", {"Name"});
    late.texts("A2", {"name"});
    late.texts("A53", {"7"});  // body row 52: not sampled
    EXPECT_FALSE(detect(late, "A1:A53"));
    late.bold("A1");
    EXPECT_TRUE(detect(late, "A1:A53"));  // a bold header over a plain body
    Sheet plain;
    plain.texts("A1", {"Name"});
    plain.texts("A2", {"Bob"});
    EXPECT_TRUE(detect(plain, "A1:A2"));
}

TEST(TableOps, ColumnNames) {
    Sheet s;
    s.texts("A1", {"Amount", "amount", ""});
    // Names are unique without regard to case, so the second becomes amount2. The empty cell is
    // named by position, Column3.
    EXPECT_EQ(TableOps::columnNames(s.sheet(), range("A1:C1"), true),
              (std::vector<std::string>{"Amount", "amount2", "Column3"}));
    Sheet t;
    t.texts("A1", {"Column2", ""});
    // The empty second cell would be Column2, which the first already uses, so a 2 is appended.
    // Without a header the cell texts are ignored.
    EXPECT_EQ(TableOps::columnNames(t.sheet(), range("A1:B1"), true), (std::vector<std::string>{"Column2", "Column22"}));
    EXPECT_EQ(TableOps::columnNames(t.sheet(), range("A1:B1"), false), (std::vector<std::string>{"Column1", "Column2"}));
}

// A name that reads as a cell address is refused in either case, so Q1 and xfd1048576 fail. XFE1
// passes because XFD is the last column. Length is limited to 255 characters.
TEST(TableOps, TableNames) {
    const struct {
        std::string name;
        bool valid;
    } cases[] = {
        {"Sales", true},     {"_t.1", true},        {"1Sales", false},     {"Q1", false},
        {"xfd1048576", false}, {"XFE1", true},      {"Q1_Sales", true},    {"Sales Data", false},
        {std::string(256, 'a'), false}, {std::string(255, 'a'), true}, {"", false}, {"Überblick", true},
    };
    for (const auto& c : cases) EXPECT_EQ(TableOps::isValidTableName(c.name), c.valid) << c.name;
}

TEST(TableOps, MakingTablesChecksInOrder) {
    Sheet s;
    s.texts("A1", {"Qty", "Price"});
    const TableDef first = s.add("A1:B3", "Table1");
    EXPECT_EQ(first.id, 1);
    EXPECT_EQ(first.columns.size(), 2u);
    EXPECT_EQ(first.columns[1].name, "Price");
    s.add("D1:D3", "Table3");
    // The lowest free number is taken, so the gap at 2 is filled. Once a defined name claims
    // Table2, the next free one is Table4. These calls build a definition without adding it, so
    // the id stays 3 after the two tables added above.
    EXPECT_EQ(TableOps::makeTable(*s.book.wb, 0, range("F1:F3"), {}, true).name, "Table2");
    s.book.wb->setDefinedName(DiduzCore::DefinedName("Table2", "1"));
    EXPECT_EQ(TableOps::makeTable(*s.book.wb, 0, range("F1:F3"), {}, true).name, "Table4");
    EXPECT_EQ(TableOps::makeTable(*s.book.wb, 0, range("F1:F3"), {}, true).id, 3);

    s.book.wb->sheets[0]->meta().merges.push_back(range("H1:I1"));
    EXPECT_EQ(thrown([&] { s.add("B3:C4"); }).description(), "The range overlaps the table Table1.");
    // I1:I2 covers just half of the merge H1:I1, and a partial overlap is enough to refuse it.
    EXPECT_EQ(thrown([&] { s.add("I1:I2"); }).description(), "A table cannot contain merged cells.");
    EXPECT_EQ(thrown([&] { s.add("B3:I4"); }).kind(), TableError::Kind::overlapsTable);
    EXPECT_EQ(thrown([&] { s.add("K1:K2", "Q1"); }).description(), "\"Q1\" is not a valid table name.");
    EXPECT_EQ(thrown([&] { s.add("K1:K2", "table1"); }).description(), "The name \"table1\" is already in use.");
    // Sheet index 3 does not exist and is reported like a bad range.
    EXPECT_EQ(thrown([&] { TableOps::addTable(*s.book.engine, 3, range("K1"), {}, {}); }).description(),
              "The range is empty or outside the sheet.");
    EXPECT_EQ(s.sheet().meta().tables.size(), 2u);  // nothing added by the failures
}

TEST(TableOps, AddingIsOneUndoableStep) {
    Sheet s;
    s.texts("A1", {"Qty"});
    s.texts("A2", {"4"});
    const TableDef t = TableOps::addTable(*s.book.engine, 0, range("A1:A2"), {}, {});
    EXPECT_TRUE(t.hasHeader);  // detected
    EXPECT_EQ(t.styleName, "TableStyleMedium2");
    EXPECT_TRUE(t.autoFilter);
    ASSERT_EQ(s.sheet().meta().tables.size(), 1u);
    // One undo must remove the table completely, and redo must restore an equal definition.
    s.book.engine->undo();
    EXPECT_TRUE(s.sheet().meta().tables.empty());
    s.book.engine->redo();
    EXPECT_EQ(s.sheet().meta().tables.front(), t);
}

// Expansion proposes a larger range when text lands directly below or to the right. In the header
// row the text becomes the column name, made unique against A as a2. In a body row the new column
// gets the positional name Column3. Blank text or a gap, as at D1, proposes nothing.
TEST(TableOps, GrowingWhileTyping) {
    Sheet s;
    s.texts("A1", {"A", "B"});
    TableDef t = s.add("A1:B2", "T");
    EXPECT_EQ(TableOps::expansion(t, at("A3"), "x", s.sheet()),
              (TableExpansion{TableExpansion::Row{range("A1:B3")}}));
    EXPECT_EQ(TableOps::expansion(t, at("A3"), " \t", s.sheet()), std::nullopt);
    EXPECT_EQ(TableOps::expansion(t, at("C1"), "a", s.sheet()),
              (TableExpansion{TableExpansion::Column{range("A1:C2"), "a2"}}));
    EXPECT_EQ(TableOps::expansion(t, at("C2"), "5", s.sheet()),
              (TableExpansion{TableExpansion::Column{range("A1:C2"), "Column3"}}));
    EXPECT_EQ(TableOps::expansion(t, at("D1"), "a", s.sheet()), std::nullopt);
    const TableDef grown = TableOps::applying(*TableOps::expansion(t, at("C1"), "a", s.sheet()), t);
    EXPECT_EQ(grown.range, range("A1:C2"));
    EXPECT_EQ(grown.columns.back().name, "a2");

    s.add("B3:B4", "Other");  // another table starts in the row below
    // A3 itself is free, but growing to A1:B3 would run into the other table at B3.
    EXPECT_EQ(TableOps::expansion(t, at("A3"), "x", s.sheet()), std::nullopt);
    t.hasTotals = true;
    EXPECT_EQ(TableOps::expansion(t, at("A5"), "x", s.sheet()), std::nullopt);
}

TEST(TableOps, TotalsFormulas) {
    TableDef t(1, "Sales", range("A1:C5"), {DiduzCore::TableColumn("Q1 [est]", "sum"), DiduzCore::TableColumn("N", "countNums"),
                                            DiduzCore::TableColumn("X", "median")});
    // Square brackets in a column name are special in table references, so each is escaped with an
    // apostrophe.
    EXPECT_EQ(TableOps::totalsFormula(t, 0, TotalsFunction::sum), "=SUBTOTAL(109,Sales[Q1 '[est']])");
    EXPECT_EQ(TableOps::totalsFormula(t, 0, TotalsFunction::none), std::nullopt);
    EXPECT_EQ(TableOps::totalsFormula(t, 3, TotalsFunction::sum), std::nullopt);
    // The unknown function median yields no formula, so column 2 is absent from the map. The
    // formulas are produced even before the table has a totals row.
    EXPECT_EQ(TableOps::totalsRowFormulas(t),
              (std::map<std::int64_t, std::string>{{0, "=SUBTOTAL(109,Sales[Q1 '[est']])"}, {1, "=SUBTOTAL(102,Sales[N])"}}));
    EXPECT_EQ(TableOps::totalsRow(t), std::nullopt);
    t.hasTotals = true;
    // The totals row is the last of A1:C5, index 4 counting from zero.
    EXPECT_EQ(TableOps::totalsRow(t), 4);
    EXPECT_EQ(totalsFunctionNamed("VAR"), TotalsFunction::variance);
    EXPECT_EQ(totalsFunctionNamed(""), TotalsFunction::none);
    // Raw values are matched by exact case: countNums is accepted above, countnums is not.
    EXPECT_EQ(totalsFunctionFromRawValue("countnums"), std::nullopt);
    EXPECT_EQ(subtotalCode(TotalsFunction::stdDev), 107);
    EXPECT_EQ(allTotalsFunctions().size(), 9u);
}
