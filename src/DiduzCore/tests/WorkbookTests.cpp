/*
 * Pins down the observable behaviour of the workbook model: sheet ids and naming, lookups,
 * cloning, and the JSON form of the document properties. The tests build small workbooks in memory
 * and share no state, so they can run in any order. Rules with many inputs are written as tables
 * of cases checked in one loop. The clone test is the densest, as it checks both what a copy
 * carries over and what it must reset or separate.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "DiduzCore/Model/RecordJSON.hpp"
#include "DiduzCore/Model/Workbook.hpp"

using namespace DiduzCore;

TEST(WorkbookTest, Defaults) {
    Workbook wb;
    EXPECT_TRUE(wb.sheets.empty());
    EXPECT_EQ(wb.activeSheet, 0);
    EXPECT_EQ(wb.defaultFontName, "Helvetica Neue");
    EXPECT_EQ(wb.defaultFontSize, 12);
    EXPECT_EQ(wb.styles.count(), 1);
    EXPECT_FALSE(wb.date1904);
    EXPECT_EQ(wb.properties, WorkbookProperties{});
    EXPECT_EQ(wb.nextSheetID(), 1);
}

TEST(WorkbookTest, SheetIdsAndDefaultNames) {
    Workbook wb({"A", "B"});
    ASSERT_EQ(wb.sheets.size(), 2u);
    EXPECT_EQ(wb.sheets[0]->id(), 1);
    EXPECT_EQ(wb.sheets[1]->id(), 2);
    // The default name starts from the sheet count plus one, so two sheets named A and B give
    // Sheet3 although no Sheet1 exists.
    auto s = wb.addSheet();
    EXPECT_EQ(s->id(), 3);
    EXPECT_EQ(s->name(), "Sheet3");
    EXPECT_EQ(wb.sheets.back().get(), s.get());

    // Removing a sheet never frees its id.
    wb.sheets.erase(wb.sheets.begin());
    EXPECT_EQ(wb.addSheet("X")->id(), 4);

    // Two sheets make Sheet3 the first candidate; the lower-case sheet3 blocks it, so the search
    // moves on to Sheet4.
    Workbook taken({"Sheet1", "sheet3"});
    EXPECT_EQ(taken.addSheet()->name(), "Sheet4");  // 3 is taken ignoring case
}

TEST(WorkbookTest, AddSheetPositions) {
    struct Case {
        std::optional<int64_t> at;
        size_t expected;
    };
    // With two sheets, positions 0 to 2 are insertion points. Both 3 and -1 are out of range and
    // append, just as an absent position does.
    for (Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 2}, Case{-1, 2}, Case{std::nullopt, 2}}) {
        Workbook wb({"A", "B"});
        auto s = wb.addSheet("N", c.at);
        EXPECT_EQ(wb.sheets[c.expected].get(), s.get()) << (c.at ? *c.at : -99);
        // The active index stays 0 even when the new sheet is inserted at 0, so it then refers to
        // the new sheet rather than to A.
        EXPECT_EQ(wb.activeSheet, 0);
    }
}

TEST(WorkbookTest, SheetNameRule) {
    struct Case {
        std::string name;
        bool valid;
    };
    const Case cases[] = {
        {"", false},
        {std::string(32, 'a'), false},
        {std::string(31, 'a'), true},
        {"Q1 2024 data", true},
        {"a/b", false},
        {"a:b", false},
        {"a\\b", false},
        {"a?b", false},
        {"a*b", false},
        {"a[b", false},
        {"a]b", false},
        {"'quoted", false},
        {"quoted'", false},
        {"it's", true},
        // 31 letters each with a combining accent: 31 user-perceived characters.
        {[] {
             // Each round adds three bytes, an e and a two-byte combining accent, giving 93 bytes
             // and 62 code points. A limit counted in either of those units would reject this
             // name.
             std::string s;
             for (int i = 0; i < 31; ++i) s += "e\xCC\x81";
             return s;
         }(),
         true},
    };
    for (const Case& c : cases) EXPECT_EQ(Workbook::isValidSheetName(c.name), c.valid) << c.name;
}

TEST(WorkbookTest, UniqueNamesAndLookups) {
    Workbook wb({"Sheet2"});
    // One sheet makes the first candidate Sheet2, which is taken, hence Sheet3.
    EXPECT_EQ(wb.uniqueSheetName("Sheet"), "Sheet3");
    Workbook three({"A", "B", "C"});
    EXPECT_EQ(three.uniqueSheetName("Data"), "Data4");  // never the base alone

    Workbook sales({"Summary", "Sales", "sales"});
    // The explicit argument types select the overload: a string view looks up by name, an int64_t
    // by sheet id. Both return a zero-based index, so id 3 is found at index 2.
    EXPECT_EQ(sales.sheetIndex(std::string_view("SALES")), 1);  // first match wins
    EXPECT_EQ(sales.sheet("summary").get(), sales.sheets[0].get());
    EXPECT_FALSE(sales.sheetIndex(std::string_view("Other")).has_value());
    EXPECT_EQ(sales.sheetIndex(int64_t{3}), 2);
    EXPECT_FALSE(sales.sheetIndex(int64_t{9}).has_value());
    EXPECT_EQ(sales.sheet("missing"), nullptr);
}

TEST(WorkbookTest, CloneIsIndependent) {
    Workbook wb({"A", "B"});
    wb.date1904 = true;
    wb.activeSheet = 1;
    wb.attachments["x/y"] = {1, 2, 3};
    wb.setDefinedName(DefinedName("Rate", "0.5"));
    auto f = makeFormula(Expr::number(42));
    // These fields imitate an evaluated formula, so that the checks below can tell which results a
    // clone keeps (value and spill range) and which it resets (state and volatility).
    f->value = Value::num(42);
    f->state = FormulaState::clean;
    f->isVolatile = true;
    f->spill = RangeRef(0, 0, 1, 0);
    auto& cells = wb.sheets[0]->cells();
    cells.set(0, 0, Cell(Value(), f, 3));
    cells.set(1, 0, Cell(Value::num(7), nullptr, 0, true));
    cells.set(900, 5, Cell(Value::text("far")));
    cells.remove(900, 5);  // leaves the source's bounds above the true extent
    wb.sheets[0]->meta().hiddenRows.insert(4);

    auto copy = wb.clone();
    ASSERT_EQ(copy->sheets.size(), 2u);
    EXPECT_NE(copy->sheets[0].get(), wb.sheets[0].get());
    EXPECT_EQ(copy->sheets[1]->id(), 2);
    EXPECT_EQ(copy->sheets[0]->name(), "A");
    EXPECT_TRUE(copy->date1904);
    EXPECT_EQ(copy->activeSheet, 1);
    EXPECT_EQ(copy->attachments.at("x/y"), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(copy->definedName("RATE").has_value());
    EXPECT_TRUE(copy->sheets[0]->meta().hiddenRows.contains(4));

    const CellStore& cc = copy->sheets[0]->cells();
    EXPECT_EQ(cc.count(), 2);
    EXPECT_EQ(cc.maxRow(), 1);  // exact bounds
    EXPECT_EQ(cc.maxCol(), 0);
    // Column 0 holds a formula, and formula records are mutable, so the clone needs its own column
    // instead of a shared one.
    EXPECT_FALSE(cc.sharesColumnWith(cells, 0));
    auto c = cc.cell(0, 0);
    ASSERT_TRUE(c && c->formula);
    EXPECT_NE(c->formula.get(), f.get());  // a fresh record
    EXPECT_EQ(c->formula->value, Value::num(42));
    EXPECT_EQ(c->formula->spill, f->spill);
    EXPECT_EQ(c->formula->state, FormulaState::dirty);
    EXPECT_FALSE(c->formula->isVolatile);
    EXPECT_TRUE(c->formula->expr() == f->expr());
    EXPECT_EQ(c->style, 3);
    EXPECT_TRUE(cc.cell(1, 0)->isSpill);

    copy->sheets[0]->cells().set(1, 0, Cell(Value::num(-1)));
    EXPECT_EQ(wb.sheets[0]->value(1, 0), Value::num(7));

    // Columns without formulas are shared until either side writes them.
    auto& bCells = wb.sheets[1]->cells();
    for (int64_t r = 0; r < 1000; ++r) bCells.set(r, 2, Cell(Value::num(static_cast<double>(r))));
    auto copy2 = wb.clone();
    CellStore& b2 = copy2->sheets[1]->cells();
    EXPECT_TRUE(b2.sharesColumnWith(bCells, 2));
    // Both sides now write to the shared column. Row 10 is replaced in the copy, which keeps its
    // count at 1000, while removing row 20 leaves the source with 999; neither change may show on
    // the other side.
    b2.set(10, 2, Cell(Value::text("changed")));
    bCells.remove(20, 2);
    EXPECT_EQ(bCells.cell(10, 2)->value, Value::num(10));
    EXPECT_EQ(b2.cell(20, 2)->value, Value::num(20));
    EXPECT_EQ(b2.count(), 1000);
    EXPECT_EQ(bCells.count(), 999);
    // The id counter is copied too, and then advances separately: each workbook had used ids 1 and
    // 2, so both hand out 3.
    EXPECT_EQ(copy->addSheet()->id(), 3);
    EXPECT_EQ(wb.addSheet()->id(), 3);
}

TEST(WorkbookPropertiesTest, JSONForm) {
    WorkbookProperties p;
    p.title = "Budget";
    auto j = p.toJSON();
    // Empty strings are written out, whereas unset dates are left out of the object altogether.
    EXPECT_EQ(j.dump(), R"({"title":"Budget","author":"","subject":"","keywords":"","comments":""})");
    EXPECT_EQ(WorkbookProperties::fromJSON(j), p);

    using namespace std::chrono;
    p.created = sys_days{2024y / 5 / 1} + hours{9} + minutes{30};
    p.modified = sys_days{2024y / 5 / 2} + milliseconds{250};
    j = p.toJSON();
    EXPECT_EQ(j["created"], "2024-05-01T09:30:00Z");
    // Fractions of a second are trimmed of trailing zeros, so 250 ms becomes .25, and whole
    // seconds carry no fraction at all.
    EXPECT_EQ(j["modified"], "2024-05-02T00:00:00.25Z");
    EXPECT_EQ(WorkbookProperties::fromJSON(j), p);

    // 11:30 at +02:00 is 09:30 UTC, the same moment as p.created. An explicit null reads like an
    // absent date.
    auto offset = nlohmann::ordered_json::parse(
        R"({"title":"","author":"","subject":"","keywords":"","comments":"","created":"2024-05-01T11:30:00+02:00","modified":null})");
    auto read = WorkbookProperties::fromJSON(offset);
    EXPECT_EQ(read.created, p.created);
    EXPECT_FALSE(read.modified.has_value());

    // The keywords field is absent here; unlike the dates, the text fields are required.
    auto missing = nlohmann::ordered_json::parse(R"({"title":"","author":"","subject":"","comments":""})");
    EXPECT_THROW(WorkbookProperties::fromJSON(missing), DecodingError);
    auto badDate = nlohmann::ordered_json::parse(
        R"({"title":"","author":"","subject":"","keywords":"","comments":"","created":"yesterday"})");
    EXPECT_THROW(WorkbookProperties::fromJSON(badDate), DecodingError);
    auto badType =
        nlohmann::ordered_json::parse(R"({"title":1,"author":"","subject":"","keywords":"","comments":""})");
    EXPECT_THROW(WorkbookProperties::fromJSON(badType), DecodingError);
}
