// Tables, filters and sorting in the window: the stored filter form and what a crafted one cannot do,
// the filter popover's model, and the data actions (create with totals, filter, sort, remove duplicates)
// each as one undo step with its message.

#include <gtest/gtest.h>

#include <limits>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzUI/Session/tests/SessionTestSupport.hpp"
#include "FeatureAudit/Tables/DataActions.hpp"
#include "FeatureAudit/Tables/FilterModel.hpp"

using namespace FeatureAudit;
using Audit::FilterCriterion;
using DiduzCore::RangeRef;

namespace {

std::string attachment(const DiduzCore::Workbook& wb) {
    const auto it = wb.attachments.find(FilterStore::attachmentKey);
    return it == wb.attachments.end() ? std::string() : std::string(it->second.begin(), it->second.end());
}

FilterCriterion values(std::set<std::string> texts, bool blanks = false) { return FilterCriterion{FilterCriterion::Values{std::move(texts), blanks}}; }

TEST(FilterStore, CraftedRangesAreUnusedButKeptAndBadTextDoesNotLoseTheStore) {
    DiduzCore::Workbook wb(std::vector<std::string>{"S"});
    const std::string crafted =
        R"({"byDiduz":{"7":{"filters":[],"hasHeader":true,"range":{"c0":0,"c1":2,"r0":0,"r1":4611686018427387904}},)"
        R"("8":{"filters":[],"hasHeader":false,"range":{"c0":0,"c1":0,"r0":9223372036854775807,"r1":9223372036854775807}},)"
        R"("9":{"filters":[],"hasHeader":true,"range":{"c0":0,"c1":1,"r0":0,"r1":5}}}})";
    wb.attachments[FilterStore::attachmentKey] = std::vector<std::uint8_t>(crafted.begin(), crafted.end());
    FilterStore store = FilterStore::load(wb);
    ASSERT_EQ(store.bySheet.size(), 1u);  // only sheet 9's range lies on the grid
    EXPECT_TRUE(store.bySheet.contains("9"));
    // A criterion holding a byte that is not UTF-8 is stored with it replaced; the crafted entries stay.
    store.bySheet["9"].filters.emplace_back(0, values({"caf\xE9"}));
    store.save(wb);
    const std::string saved = attachment(wb);
    EXPECT_NE(saved.find("4611686018427387904"), std::string::npos);
    EXPECT_NE(saved.find("9223372036854775807"), std::string::npos);
    EXPECT_NE(saved.find("caf\xEF\xBF\xBD"), std::string::npos);
    EXPECT_LT(saved.find("\"filters\""), saved.find("\"hasHeader\""));  // keys sorted
    EXPECT_EQ(FilterStore::load(wb).bySheet.at("9").filters.size(), 1u);
    FilterStore{}.save(wb);  // nothing left: no attachment rather than an empty one
    EXPECT_EQ(attachment(wb), "");
    wb.attachments[FilterStore::attachmentKey] = {'{', 'x'};
    EXPECT_TRUE(FilterStore::load(wb).bySheet.empty());  // unreadable reads as empty
}

TEST(ColumnFilterModel, ReopensAndBuildsCriteria) {
    const std::vector<std::string> all = {"Zürich", "Bern", "basel"};
    ColumnFilterModel m(values({"zürich", "Gone"}), all);
    EXPECT_EQ(m.checked, (std::set<std::string>{"Zürich"}));  // case ignored, stale values dropped
    m.search = "zur";
    EXPECT_EQ(m.visibleValues(all), std::vector<std::string>{"Zürich"});  // accents ignored in the search
    m.search = "   ";
    EXPECT_EQ(m.visibleValues(all).size(), 3u);
    EXPECT_EQ(m.criterion(all, false, false, false), values({"Zürich"}));
    ColumnFilterModel everything(std::nullopt, all);
    EXPECT_FALSE(everything.criterion(all, true, false, false));
    everything.includeBlanks = false;
    EXPECT_EQ(everything.criterion(all, true, false, false), values({"Zürich", "Bern", "basel"}));
    EXPECT_FALSE(everything.criterion(all, false, false, false));
    ColumnFilterModel c(FilterCriterion{FilterCriterion::Condition{{Audit::FilterOperator::greaterThan, 2.5}}}, all);
    EXPECT_EQ(c.mode, ColumnFilterModel::Mode::condition);
    EXPECT_EQ(c.text1, "2.5");
    c.text1 = " ";
    c.useSecond = true;
    c.text2 = "4";
    EXPECT_FALSE(c.criterion(all, false, false, false));  // the first operand decides
    EXPECT_EQ(ColumnFilterModel::operand("2024-02-30", true, false), Audit::FilterOperand(std::string("2024-02-30")));
    EXPECT_EQ(ColumnFilterModel::operand("2024-03-01", true, false), Audit::FilterOperand(45352.0));
    ColumnFilterModel top;
    top.mode = ColumnFilterModel::Mode::top;
    top.topCount = 0;
    EXPECT_FALSE(top.criterion(all, false, false, false));
}

// A date column lists its dates as dates, one entry for a day however its cells show it; the criterion
// still holds the values, and a search finds a date by what the list shows.
TEST(ColumnFilterModel, DatesAreListedAsDates) {
    EXPECT_EQ(ColumnFilterModel::label("46387", true, false), "2026-12-31");
    EXPECT_EQ(ColumnFilterModel::label("44927", true, true), "2027-01-02");
    EXPECT_EQ(ColumnFilterModel::label("46387.75", true, false), "2026-12-31 18:00");
    EXPECT_EQ(ColumnFilterModel::label("46387", false, false), "46387");
    EXPECT_EQ(ColumnFilterModel::label("n/a", true, false), "n/a");
    const std::vector<std::string> all = {"46022", "46387"};
    ColumnFilterModel m(std::nullopt, all);
    for (const auto& v : all) m.labels.emplace(v, ColumnFilterModel::label(v, true, false));
    EXPECT_EQ(m.shown("46387"), "2026-12-31");
    m.search = "2026-12";
    EXPECT_EQ(m.visibleValues(all), std::vector<std::string>{"46387"});
    m.checked.erase("46022");
    EXPECT_EQ(m.criterion(all, false, true, false), values({"46387"}));
}

struct Block : DiduzUITest::SessionFixture {
    Block() {
        DiduzEngine::bootstrap();
        const char* rows[][3] = {{"Item", "Qty", "Price"}, {"pear", "3", "1.5"}, {"apple", "2", "0.5"}, {"pear", "4", "1.5"},
                                 {"fig", "5", "2"},     {"fig", "5", "2"}};
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 3; ++c) put(std::string(1, static_cast<char>('A' + c)) + std::to_string(r + 1), rows[r][c]);
        session->select(range("A1:C6"));
    }
    std::vector<std::string> column(const char* col, int from, int to) {
        std::vector<std::string> out;
        for (int r = from; r <= to; ++r) out.push_back(shown(std::string(col) + std::to_string(r)));
        return out;
    }
    // Entries typed under a table grow it, as the desktop wires it.
    void growTablesOnEntry() {
        workspace.entryGrowth = [](DiduzCore::CalcEngine& e, std::int64_t sheet, DiduzCore::CellRef cell, const std::string& text) {
            (void)TableActions::growForEntry(e, sheet, cell, text);
        };
    }
    // Types `text` into the cell as the user does, and commits it.
    void type(const char* a1, const char* text) {
        session->select(range(a1));
        session->beginEdit(std::string(text), true);
        ASSERT_TRUE(session->commitEdit());
    }
};

TEST(DataActions, ConvertToTableWithTotalsAndRefusals) {
    Block f;
    auto& s = *f.session;
    f.put("E1", "a"), f.put("E2", "1");
    const auto made = DataActions::createTable(f.range("A1:C6"), TableActions::Options{std::nullopt, std::nullopt, true, true}, s);
    ASSERT_TRUE(std::holds_alternative<DiduzCore::TableDef>(made));
    const auto& table = std::get<DiduzCore::TableDef>(made);
    EXPECT_EQ(table.name, "Table1");
    EXPECT_TRUE(table.hasTotals);
    EXPECT_EQ(table.range, f.range("A1:C7"));
    EXPECT_EQ(f.shown("A7"), "Total");
    EXPECT_EQ(f.input("B7"), "=SUBTOTAL(109,Table1[Qty])");
    EXPECT_EQ(f.shown("B7"), "19");
    // A name in use, or an overlap, is refused with its message and changes nothing.
    const auto revision = s.modelRevision();
    const auto taken = DataActions::createTable(f.range("E1:E2"), TableActions::Options{"table1", std::nullopt, false, true}, s);
    ASSERT_TRUE(std::holds_alternative<std::string>(taken));
    EXPECT_NE(std::get<std::string>(taken).find("table1"), std::string::npos);
    EXPECT_EQ(s.modelRevision(), revision);
    EXPECT_TRUE(std::holds_alternative<std::string>(DataActions::createTable(f.range("B2:E3"), {}, s)));
    EXPECT_EQ(s.undo(), std::vector<std::string>{"Convert to Table"});
    EXPECT_TRUE(s.read([&] { return s.sheet().meta().tables.empty(); }));
    EXPECT_EQ(f.shown("A7"), "");
    // A totals row that has no room takes the whole step back.
    f.put("A7", "below");
    const auto blocked = DataActions::createTable(f.range("A1:C6"), {std::nullopt, true, true, true}, s);
    ASSERT_TRUE(std::holds_alternative<std::string>(blocked));
    EXPECT_EQ(std::get<std::string>(blocked), "The row below the table is not empty; clear it before adding a totals row.");
    EXPECT_TRUE(s.read([&] { return s.sheet().meta().tables.empty(); }));
    // A header with no data row under it is refused before any edit; a single row without a header is data.
    const auto before = s.modelRevision();
    const auto empty = DataActions::createTable(f.range("G10:H10"), {std::nullopt, true, false, true}, s);
    ASSERT_TRUE(std::holds_alternative<std::string>(empty));
    EXPECT_EQ(std::get<std::string>(empty), "A table needs a header row and at least one data row; select two or more rows.");
    EXPECT_EQ(s.modelRevision(), before);
    EXPECT_TRUE(std::holds_alternative<DiduzCore::TableDef>(DataActions::createTable(f.range("G10:H10"), {std::nullopt, false, false, true}, s)));
}

TEST(DataActions, FilterSortAndRemoveDuplicatesAreEachOneStep) {
    Block f;
    auto& s = *f.session;
    const auto target = DataActions::target(s);
    ASSERT_TRUE(target);
    EXPECT_TRUE(target->hasHeader);
    EXPECT_EQ(target->columnNames, (std::vector<std::string>{"Item", "Qty", "Price"}));

    DataActions::setFilter(values({"PEAR", "fig"}), 0, *target, s);  // criteria ignore case
    EXPECT_EQ(s.statusMessage.get(), std::optional<std::string>("4 of 5 rows shown"));
    EXPECT_EQ(s.sheet().meta().filteredRows, (DiduzCore::IndexSet{2}));
    ASSERT_TRUE(DataActions::activeFilter(s));
    DataActions::sort(*target, {{0, true, false}, {1, false, false}}, s);  // Item up, then Qty down
    EXPECT_EQ(f.column("A", 2, 6), (std::vector<std::string>{"apple", "fig", "fig", "pear", "pear"}));
    EXPECT_EQ(f.column("B", 5, 6), (std::vector<std::string>{"4", "3"}));
    EXPECT_EQ(s.sheet().meta().filteredRows, (DiduzCore::IndexSet{1}));  // the filter follows the rows
    EXPECT_EQ(DataActions::removeDuplicates(*target, std::nullopt, s), 1);
    EXPECT_EQ(s.statusMessage.get(), std::optional<std::string>("1 duplicate rows removed, 4 rows remain"));
    EXPECT_EQ(f.column("A", 2, 6), (std::vector<std::string>{"apple", "fig", "pear", "pear", ""}));
    EXPECT_EQ(f.column("B", 2, 5), (std::vector<std::string>{"2", "5", "4", "3"}));
    EXPECT_EQ(DataActions::removeDuplicates(*target, std::vector<std::int64_t>{0}, s), 1);  // on Item alone
    EXPECT_EQ(DataActions::removeDuplicates(*target, std::vector<std::int64_t>{0}, s), 0);
    EXPECT_EQ(s.statusMessage.get(), std::optional<std::string>("No duplicate rows found"));
    for (const char* step : {"Remove Duplicates", "Remove Duplicates", "Filter", "Sort"})
        EXPECT_EQ(s.undo(), std::vector<std::string>{step});
    EXPECT_EQ(f.column("A", 2, 6), (std::vector<std::string>{"pear", "apple", "pear", "fig", "fig"}));
    DataActions::clearFilters(s);
    EXPECT_TRUE(s.sheet().meta().filteredRows.empty());
    const auto steps = s.canUndo();
    DataActions::clearFilters(s);  // nothing filtered: no step at all
    EXPECT_EQ(s.canUndo(), steps);
}

}  // namespace

namespace {

// Renaming rewrites structured references everywhere, and a bare name of the old spelling only on sheets
// where no defined name of that spelling is what the formulas see.
TEST(TableActions, RenameLeavesNamesASheetDefinesAlone) {
    DiduzEngine::bootstrap();
    DiduzUITest::SessionFixture f({"Data", "Other"});
    auto& s = *f.session;
    f.put("A1", "Qty"), f.put("A2", "4"), f.put("A3", "6");
    ASSERT_TRUE(std::holds_alternative<DiduzCore::TableDef>(DataActions::createTable(f.range("A1:A3"), {"Sales", true, false, true}, s)));
    const std::int64_t other = s.workbook().sheets[1]->id();
    s.perform("Name", DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine&) {
        s.workbook().setDefinedName(DiduzCore::DefinedName("Sales", "=100", other));
    });
    f.put("C1", "=SUM(Sales[Qty])");
    f.put("C2", "=Sales");
    f.put("C1", "=SUM(Sales[Qty])+Sales", 1);
    const auto id = s.workbook().sheets[0]->meta().tables.front().id;
    s.perform("Rename Table", DiduzUI::MutationOrigin::interface,
              [&](DiduzCore::CalcEngine& e) { TableActions::rename(e, 0, id, "Orders"); });
    EXPECT_EQ(f.input("C1"), "=SUM(Orders[Qty])");
    EXPECT_EQ(f.input("C2"), "=Orders");
    EXPECT_EQ(f.input("C1", 1), "=SUM(Orders[Qty])+Sales");  // the sheet's own name keeps its meaning
    struct Case {
        const char* name;
        TableActions::Error::Kind kind;
    };
    for (const Case c : {Case{"1x", TableActions::Error::Kind::invalidName}, Case{"A1", TableActions::Error::Kind::invalidName}}) {
        try {
            TableActions::rename(s.engine(), 0, id, c.name);
            ADD_FAILURE() << c.name;
        } catch (const TableActions::Error& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.name;
        }
    }
}

}  // namespace

namespace {

std::vector<const DiduzCore::ConditionalFormat*> bandRules(DiduzUI::WorkbookSession& s) {
    std::vector<const DiduzCore::ConditionalFormat*> out;
    for (const auto& rule : s.sheet().meta().conditionalFormats)
        if (const auto* f = std::get_if<DiduzCore::ConditionalRuleKind::Formula>(&rule.kind.payload);
            f && f->formula.starts_with("MOD(ROW(),2)="))
            out.push_back(&rule);
    return out;
}

// Banding is one rule over the data rows that follows every change of the table's rows and goes with the
// table; other rules, even one of the same formula on another range, are left alone.
TEST(TableActions, BandRuleFollowsTheDataRows) {
    Block f;
    auto& s = *f.session;
    s.perform("Rules", DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& e) {
        e.editMeta(0, [&](DiduzCore::SheetMeta& meta) {
            DiduzCore::DiffStyle bold;
            bold.bold = true;
            meta.conditionalFormats.emplace_back(std::vector<RangeRef>{f.range("A1:C20")},
                                                 DiduzCore::ConditionalRuleKind::formula("MOD(ROW(),2)=0"), bold, 4);
        });
    });
    const auto made = DataActions::createTable(f.range("A1:C6"), {}, s);
    ASSERT_TRUE(std::holds_alternative<DiduzCore::TableDef>(made));
    const auto id = std::get<DiduzCore::TableDef>(made).id;
    auto bands = bandRules(s);
    ASSERT_EQ(bands.size(), 2u);
    const auto* band = bands[1];
    EXPECT_EQ(band->ranges, std::vector<RangeRef>{f.range("A2:C6")});
    EXPECT_EQ(std::get<DiduzCore::ConditionalRuleKind::Formula>(band->kind.payload).formula, "MOD(ROW(),2)=1");
    EXPECT_EQ(band->priority, 5) << "after the sheet's other rules";
    EXPECT_EQ(band->style.fill, DiduzCore::RGBA(TableStyling::bandFill));
    EXPECT_FALSE(band->stopIfTrue);

    auto step = [&](const char* label, auto body) {
        s.perform(label, DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& e) { body(e); });
    };
    step("Totals Row", [&](auto& e) { TableActions::setTotals(e, 0, id, true); });
    bands = bandRules(s);
    ASSERT_EQ(bands.size(), 2u);
    EXPECT_EQ(bands[1]->ranges, std::vector<RangeRef>{f.range("A2:C6")}) << "the totals row is not banded";
    f.put("D1", "Cost");
    step("Resize Table", [&](auto& e) { TableActions::resize(e, 0, id, f.range("A1:D8")); });
    const auto table = s.sheet().meta().tables.front();
    EXPECT_EQ(table.range, f.range("A1:D9")) << "the totals row moves below the new last row";
    EXPECT_EQ(table.columns.size(), 4u);
    EXPECT_EQ(table.columns[1].totalsFunction, std::optional<std::string>("sum")) << "an unchanged header keeps its function";
    EXPECT_FALSE(table.columns[3].totalsFunction);
    bands = bandRules(s);
    ASSERT_EQ(bands.size(), 2u);
    EXPECT_EQ(bands[1]->ranges, std::vector<RangeRef>{f.range("A2:D8")});
    EXPECT_EQ(f.input("B9"), "=SUBTOTAL(109,Table1[Qty])");
    EXPECT_TRUE(s.workbook().styles[s.sheet().styleID(0, 3)].bold) << "the new header cell gets the header style";

    step("Banded Rows", [&](auto& e) { TableActions::setBanding(e, 0, id, false); });
    EXPECT_EQ(bandRules(s).size(), 1u);
    step("Banded Rows", [&](auto& e) { TableActions::setBanding(e, 0, id, true); });
    step("Convert to Range", [&](auto& e) { TableActions::remove(e, 0, id); });
    bands = bandRules(s);
    ASSERT_EQ(bands.size(), 1u) << "the table's band rule goes with it, the user's rule stays";
    EXPECT_EQ(bands[0]->ranges, std::vector<RangeRef>{f.range("A1:C20")});
    for (int i = 0; i < 6; ++i) s.undo();
    EXPECT_EQ(s.sheet().meta().tables.front().range, f.range("A1:C6"));
    EXPECT_EQ(bandRules(s).size(), 2u);
}

// Typing in the row under a table or the column right of it grows the table in the entry's own undo step,
// and the formulas over its columns follow; a row under a totals row, or a cell out of line, grows nothing.
TEST(TableActions, AnEntryBesideATableGrowsIt) {
    Block f;
    auto& s = *f.session;
    f.growTablesOnEntry();
    ASSERT_TRUE(std::holds_alternative<DiduzCore::TableDef>(DataActions::createTable(f.range("A1:C6"), {}, s)));
    f.put("F1", "=SUM(Table1[Qty])");
    f.put("F2", "=ROWS(Table1[Item])");
    const auto range = [&] { return s.sheet().meta().tables.front().range; };
    f.type("B7", "6");
    EXPECT_EQ(range(), f.range("A1:C7"));
    EXPECT_EQ(f.shown("F1"), "25");
    EXPECT_EQ(f.shown("F2"), "6");
    f.type("D1", " Cost ");
    EXPECT_EQ(range(), f.range("A1:D7"));
    EXPECT_EQ(s.sheet().meta().tables.front().columns.back().name, "Cost");
    EXPECT_TRUE(s.workbook().styles[s.sheet().styleID(0, 3)].bold) << "the new header takes the header style";
    f.type("E3", "x");  // not in the header row: the column is named for its place, in its header cell
    EXPECT_EQ(range(), f.range("A1:E7"));
    EXPECT_EQ(f.shown("E1"), "Column5");
    f.type("A9", "gap");  // not right under the table
    f.type("G1", "   ");  // nothing typed
    EXPECT_EQ(range(), f.range("A1:E7"));
    // Each growth undoes with its entry.
    s.undo();  // the spaces
    s.undo();  // "gap"
    EXPECT_EQ(s.undo(), std::vector<std::string>{"Typing"});
    EXPECT_EQ(range(), f.range("A1:D7"));
    EXPECT_EQ(f.shown("E1"), "");
    s.undo();
    s.undo();
    EXPECT_EQ(range(), f.range("A1:C6"));
    EXPECT_EQ(f.shown("B7"), "");
    EXPECT_EQ(f.shown("F1"), "19");
    // A table with a totals row does not take the row under it.
    const auto id = s.sheet().meta().tables.front().id;
    s.perform("Totals Row", DiduzUI::MutationOrigin::interface, [&](auto& e) { TableActions::setTotals(e, 0, id, true); });
    f.type("B8", "1");
    EXPECT_EQ(range(), f.range("A1:C7"));
}

// A row typed under a table takes the formulas of its calculated columns (the same formula row after row), in
// the entry's own undo step; a column whose last formulas differ, or whose last row holds a value, stays empty.
TEST(TableActions, ARowTypedUnderATableTakesItsCalculatedColumns) {
    Block f;
    auto& s = *f.session;
    f.growTablesOnEntry();
    f.put("D1", "Amount"), f.put("E1", "Flag"), f.put("F1", "Kept");
    for (int r = 2; r <= 6; ++r) {
        const std::string n = std::to_string(r);
        f.put("D" + n, "=B" + n + "*C" + n);
        f.put("F" + n, r == 6 ? "7" : "=A" + n);
    }
    f.put("E5", "=1"), f.put("E6", "=2");
    ASSERT_TRUE(std::holds_alternative<DiduzCore::TableDef>(DataActions::createTable(f.range("A1:F6"), {}, s)));
    f.put("H1", "=SUM(Table1[Amount])");
    f.type("A7", "kiwi");
    EXPECT_EQ(s.sheet().meta().tables.front().range, f.range("A1:F7"));
    EXPECT_EQ(f.input("D7"), "=B7*C7");
    EXPECT_EQ(f.input("E7"), "") << "=1 then =2 is no calculated column";
    EXPECT_EQ(f.input("F7"), "") << "the last row holds a value";
    f.type("B7", "4");
    f.type("C7", "2.5");
    EXPECT_EQ(f.shown("D7"), "10");
    EXPECT_EQ(f.shown("H1"), "41.5");
    s.undo();
    s.undo();
    EXPECT_EQ(s.undo(), std::vector<std::string>{"Typing"});
    EXPECT_EQ(f.input("D7"), "") << "the formula goes with the entry that brought it";
    EXPECT_EQ(s.sheet().meta().tables.front().range, f.range("A1:F6"));
}

// A row typed under a table takes the styles of the row above, column by column and in the entry's undo step:
// the typed number its column's format, the cells left empty theirs; an implied format is kept only over
// "General", and a cell styled before the row joined keeps its own style.
TEST(TableActions, ARowTypedUnderATableTakesTheStylesOfTheRowAbove) {
    Block f;
    auto& s = *f.session;
    auto& e = s.engine();
    f.growTablesOnEntry();
    f.put("D1", "Note");
    e.setStyle(0, f.range("C2:C6"), [](DiduzCore::CellStyle& st) { st.numberFormat = "#,##0.00"; });
    e.setStyle(0, f.range("B2:B6"), [](DiduzCore::CellStyle& st) { st.bold = true; });
    e.setStyle(0, f.range("D2:D6"), [](DiduzCore::CellStyle& st) { st.numberFormat = "0.0"; st.italic = true; });
    e.setStyle(0, f.range("A7"), [](DiduzCore::CellStyle& st) { st.hAlign = DiduzCore::HAlign::right; });
    ASSERT_TRUE(std::holds_alternative<DiduzCore::TableDef>(DataActions::createTable(f.range("A1:D6"), {}, s)));
    const auto style = [&](const char* a1) {
        const auto c = f.cell(a1);
        return e.workbook().styles[s.sheet().styleID(c.row, c.col)];
    };
    f.type("C7", "$950");
    ASSERT_EQ(s.sheet().meta().tables.front().range, f.range("A1:D7"));
    EXPECT_EQ(style("C7").numberFormat, "#,##0.00") << "the column's format, over the one \"$950\" implies";
    EXPECT_TRUE(style("B7").bold);
    EXPECT_EQ(style("D7").numberFormat, "0.0");
    EXPECT_TRUE(style("D7").italic);
    EXPECT_EQ(style("A7").hAlign, DiduzCore::HAlign::right) << "styled before the row joined";
    s.undo();
    EXPECT_EQ(s.sheet().styleID(6, 1), 0) << "the styles go with the entry that brought them";
    EXPECT_EQ(s.sheet().styleID(6, 2), 0);
    f.type("B7", "50%");
    EXPECT_TRUE(style("B7").bold);
    EXPECT_EQ(style("B7").numberFormat, "0%") << "the implied format over the column's General";
    EXPECT_EQ(style("C7").numberFormat, "#,##0.00");
}

TEST(TableActions, ResizeRefusalsAndTotalsFunctions) {
    Block f;
    auto& s = *f.session;
    f.put("F1", "Other"), f.put("F2", "1");
    ASSERT_TRUE(std::holds_alternative<DiduzCore::TableDef>(DataActions::createTable(f.range("F1:F2"), {"Side", std::nullopt, false, true, true}, s)));
    const auto made = DataActions::createTable(f.range("A1:C6"), {}, s);
    const auto id = std::get<DiduzCore::TableDef>(made).id;
    const auto before = s.modelRevision();
    for (const char* bad : {"A2:C6", "A1:C1", "A1:F6", "A1:C1048577"}) {
        const auto range = RangeRef::fromA1(bad);
        if (!range) continue;  // past the sheet: not even a range
        try {
            TableActions::resize(s.engine(), 0, id, *range);
            ADD_FAILURE() << bad;
        } catch (const TableActions::Error& e) {
            EXPECT_EQ(e.kind(), TableActions::Error::Kind::invalidResize) << bad;
        }
    }
    EXPECT_EQ(s.modelRevision(), before);
    TableActions::resize(s.engine(), 0, id, f.range("A1:C6"));  // its own extent: nothing to do
    EXPECT_EQ(s.modelRevision(), before);

    auto step = [&](auto body) {
        s.perform("Totals Row", DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& e) { body(e); });
    };
    step([&](auto& e) { TableActions::setTotalsFunction(e, 0, id, 1, Audit::TotalsFunction::max); });
    EXPECT_EQ(f.input("B7"), "") << "no totals row yet: only stored";
    step([&](auto& e) { TableActions::setTotals(e, 0, id, true); });
    EXPECT_EQ(f.input("B7"), "=SUBTOTAL(104,Table1[Qty])") << "a stored function is no default to replace";
    EXPECT_EQ(f.input("C7"), "") << "no defaults once a column has a function";
    step([&](auto& e) { TableActions::setTotalsFunction(e, 0, id, 2, Audit::TotalsFunction::stdDev); });
    EXPECT_EQ(f.input("C7"), "=SUBTOTAL(107,Table1[Price])");
    step([&](auto& e) { TableActions::setTotalsFunction(e, 0, id, 0, Audit::TotalsFunction::count); });
    EXPECT_EQ(f.input("A7"), "=SUBTOTAL(103,Table1[Item])");
    step([&](auto& e) { TableActions::setTotalsFunction(e, 0, id, 0, Audit::TotalsFunction::none); });
    EXPECT_EQ(f.shown("A7"), "Total");
    step([&](auto& e) { TableActions::setTotalsFunction(e, 0, id, 9, Audit::TotalsFunction::sum); });
    EXPECT_EQ(f.shown("A7"), "Total") << "a column outside the table changes nothing";
}

}  // namespace
