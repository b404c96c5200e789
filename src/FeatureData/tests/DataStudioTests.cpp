#include <gtest/gtest.h>

#include <sys/stat.h>

#include "DataFixture.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureData/DataAutomation.hpp"
#include "FeatureData/Transform/TransformStudioModel.hpp"
#include "FeatureData/Studio/DataStudioModel.hpp"
#include "FeatureData/Studio/SQLTokens.hpp"
#include "FeatureData/Support/DatasetNaming.hpp"
#include "FeatureData/Support/ValueText.hpp"

using namespace FeatureData;
using FeatureDataTest::DataFixture;

namespace {

struct Studio : DataFixture {
    std::shared_ptr<DataStudioModel> studio = DataStudioModel::of(*session);
    bool settle() {
        return until([&] { return workspace()->activities.empty() && workspace()->pendingReads() == 0 && !studio->sqlRunning; });
    }
    // Prepares the file and waits for its card.
    ImportDraft& prepare(const std::filesystem::path& p) {
        studio->importDraft.reset();
        studio->prepareImport(p);
        until([&] { return studio->importDraft && !studio->importDraft->loadingTables; });
        return *studio->importDraft;
    }
    void importCSV(const std::string& name, const std::string& text) {
        prepare(file(name + ".csv", text));
        studio->confirmImport();
        until([&] { return !studio->importDraft; });
        settle();
    }
    void run(const std::string& sql) {
        studio->sqlText = sql;
        studio->runSQL();
        settle();
    }
};

}  // namespace

// Proposed names are plain identifiers, made free with a numbered suffix; typed names are checked as typed.
TEST(DatasetNaming, ProposesIdentifiersAndChecksTypedNames) {
    const std::pair<const char*, const char*> proposals[] = {
        {"Sales 2024 (Q1).csv", "sales_2024_q1_csv"}, {"2024 report", "t_2024_report"}, {"?!.", "dataset"},
        {"Café Crème", "cafe_creme"}, {"  Straße  ", "strasse"}, {"zelk_src_x", "data_zelk_src_x"},
        {"Order Items", "order_items"}};
    for (const auto& [proposal, expected] : proposals) EXPECT_EQ(DatasetNaming::sanitize(proposal), expected) << proposal;
    EXPECT_EQ(DatasetNaming::sanitize(std::string(90, 'a')).size(), 60u);
    const std::set<std::string> taken{"Sales", "sales_2"};
    EXPECT_EQ(DatasetNaming::unique("sales", taken), "sales_3");
    EXPECT_EQ(DatasetNaming::unique("orders", taken), "orders");
    const std::pair<std::string, std::optional<std::string>> typed[] = {
        {"  ", "Enter a name."},
        {std::string("a\0b", 3), "This name is not valid."},
        {std::string(121, 'x'), "This name is not valid."},
        {std::string(120, 'x'), std::nullopt},
        {"zelk_mine", std::nullopt},
        {"zelk_src_x", "Names starting with \u201Czelk_\u201D are reserved."},
        {" zelk_pivot_1 ", "Names starting with \u201Czelk_\u201D are reserved."},
        {"ZELK_SRC_x", std::nullopt},
        {" SALES ", "A dataset named \u201CSALES\u201D already exists."},
        {"My Data", std::nullopt}};
    for (const auto& [name, message] : typed) EXPECT_EQ(DatasetNaming::problem(name, taken), message) << name;
    // Whatever the title, the proposal is a name the user may keep: never empty, invalid or reserved.
    const std::string titles[] = {
        "zelk_src_x",           "ZELK_PIVOT_y", "Zelk Src Report",     "zelk report", "",          "\u00A0",
        std::string("a\0b", 3), "\n",           std::string(300, 'z'), "_zelk_src_",  "9zelk_src_"};
    for (const auto& title : titles) {
        const auto name = DatasetNaming::sanitize(title);
        EXPECT_EQ(DatasetNaming::problem(name, {}), std::nullopt) << title << " -> " << name;
    }
}

// The import card's proposal, Use Selection as Dataset and a rename judge a name alike: "zelk_" names the
// engine does not keep are the user's, its own prefixes are refused.
TEST(DataStudioModel, ImportSelectionAndRenameAgreeOnReservedNames) {
    Studio f;
    auto& d = f.prepare(f.file("zelk report.csv", "a\n1\n"));
    EXPECT_EQ(d.name, "zelk_report");
    f.studio->confirmImport();
    f.until([&] { return !f.studio->importDraft; });
    f.settle();
    EXPECT_TRUE(f.workspace()->catalog["zelk_report"]) << f.studio->error.value_or("");
    ASSERT_TRUE(f.session->renameSheet(0, "Zelk Data"));
    f.put("A1", "n");
    f.put("A2", "1");
    f.session->select(DiduzCore::RangeRef(0, 0, 1, 0));
    f.studio->useSelectionAsDataset();
    EXPECT_EQ(f.studio->selected(), "zelk_data") << f.studio->error.value_or("");
    f.settle();
    const std::pair<const char*, std::optional<std::string>> renames[] = {
        {"zelk_src_mine", "Names starting with \u201Czelk_\u201D are reserved."},
        {"ZELK_SRC_mine", std::nullopt},
    };
    for (const auto& [to, message] : renames) {
        f.studio->error.reset();
        f.studio->renaming = f.studio->selected();
        f.studio->renameText = to;
        f.studio->commitRename();
        f.settle();
        EXPECT_EQ(f.studio->error, message) << to;
    }
    EXPECT_EQ(f.studio->selected(), "ZELK_SRC_mine");
}

TEST(DataStudioImport, OptionsCardSettingsReachTheEngineOnlyForTheirFormat) {
    Studio f;
    const auto csv = f.file("Sales 2024 (final).csv", "a;b\n1;2\n");
    auto& d = f.prepare(csv);
    EXPECT_EQ(d.name, "sales_2024_final");
    struct Case {
        ImportDraft::Delimiter delimiter;
        std::string custom;
        ImportDraft::Header header;
        std::optional<std::string> engineDelimiter;
        std::optional<bool> engineHeader;
    };
    const Case cases[] = {
        {ImportDraft::Delimiter::automatic, "", ImportDraft::Header::automatic, std::nullopt, std::nullopt},
        {ImportDraft::Delimiter::semicolon, "", ImportDraft::Header::yes, ";", true},
        {ImportDraft::Delimiter::tab, "", ImportDraft::Header::no, "\t", false},
        {ImportDraft::Delimiter::custom, "||", ImportDraft::Header::automatic, "||", std::nullopt},
        {ImportDraft::Delimiter::custom, "", ImportDraft::Header::automatic, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        d.delimiter = c.delimiter;
        d.customDelimiter = c.custom;
        d.header = c.header;
        d.allText = true;
        const auto o = d.options();
        EXPECT_EQ(o.delimiter, c.engineDelimiter) << ImportDraft::rawValue(c.delimiter);
        EXPECT_EQ(o.hasHeader, c.engineHeader);
        EXPECT_TRUE(o.allText);
    }
    // A Parquet file takes nothing from the delimited settings.
    d.format = DiduzData::DataFileFormat::parquet;
    EXPECT_FALSE(d.options().allText);
    EXPECT_FALSE(d.options().delimiter);
    // Raw values round-trip, unknown ones give nothing.
    for (auto x : ImportDraft::delimiters) EXPECT_EQ(ImportDraft::delimiterFromRaw(ImportDraft::rawValue(x)), x);
    EXPECT_FALSE(ImportDraft::headerFromRaw("Yes"));
}

TEST(DataStudioImport, ImportsEachFormatAndRefusesWhatIsNotAFile) {
    Studio f;
    // CSV with a semicolon and every column as text; the dataset is selected and the notice counts it.
    auto& d = f.prepare(f.file("orders.csv", "id;amount\n1;10\n2;20\n3;30\n"));
    d.delimiter = ImportDraft::Delimiter::semicolon;
    d.allText = true;
    f.studio->confirmImport();
    f.until([&] { return !f.studio->importDraft; });
    f.settle();
    EXPECT_EQ(f.studio->selected(), "orders");
    EXPECT_EQ(f.studio->notice, "\u201Corders\u201D imported: 3 rows, 2 columns.");
    EXPECT_EQ(f.workspace()->info("orders")->columns[1].type, DiduzData::DataType::string);
    // A Parquet, a JSON and a SQLite file made by the engine itself.
    auto e = f.workspace()->engine();
    const auto parquet = f.files.path / "p.parquet", json = f.files.path / "j.json";
    e->exportQuery("SELECT * FROM range(5) r(n)", parquet, DiduzData::ExportFormat::parquet);
    DiduzData::ExportOptions arr;
    arr.jsonArray = true;
    e->exportQuery("SELECT 'x' AS s, 1 AS n", json, DiduzData::ExportFormat::json, arr);
    for (const auto& [path, rows] : {std::pair{parquet, 5}, std::pair{json, 1}}) {
        auto& p = f.prepare(path);
        const std::string name = p.name;
        f.studio->confirmImport();
        f.until([&] { return !f.studio->importDraft || f.studio->importDraft->error; });
        f.settle();
        ASSERT_FALSE(f.studio->importDraft) << path;
        EXPECT_EQ(f.workspace()->rowCount(name), rows) << path;
    }
    // A FIFO is no data file, whatever its name says, and nothing waits for a writer.
    const auto fifo = f.files.path / "pipe.csv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    f.studio->prepareImport(fifo);
    f.settle();
    EXPECT_FALSE(f.studio->importDraft);
    EXPECT_EQ(f.studio->error, DataStudioModel::notRecognised(fifo));
    // A name that is taken stays on the card.
    auto& again = f.prepare(f.file("more.csv", "a\n1\n"));
    again.name = " ORDERS ";
    f.studio->confirmImport();
    EXPECT_EQ(again.error, "A dataset named \u201CORDERS\u201D already exists.");
}

TEST(DataStudioImport, CancelEndsTheImportOfTheCardAndNothingElse) {
    Studio f;
    auto ws = f.workspace();
    std::string big = "n\n";
    for (int i = 0; i < 200000; ++i) big += std::to_string(i) + "\n";
    auto& d = f.prepare(f.file("big.csv", big));
    (void)d;
    // Other work of the window is queued before the import: cancelling the import leaves it alone.
    FeatureDataTest::Awaited<int> other;
    ws->run<int>("other", [](DiduzData::DataEngine& e, const Platform::CancellationToken&) {
        e.query("SELECT count(*) FROM range(20000000)");
        return 7;
    }, other.done());
    f.studio->confirmImport();
    ASSERT_TRUE(f.studio->importRunning());
    f.studio->cancelImport();
    f.until([&] { return other.result.has_value() && !f.studio->importRunning(); });
    ASSERT_TRUE(*other.result);
    EXPECT_EQ(**other.result, 7);
    ASSERT_TRUE(f.studio->importDraft);
    EXPECT_EQ(f.studio->importDraft->error, "The query was cancelled.");
    EXPECT_FALSE(ws->info("big"));
}

// A run that makes a table changes the list of datasets; the console stays on its own tab with its result.
TEST(DataStudioSQL, TheConsoleStaysOnItsResultWhenARunChangesTheDatasets) {
    Studio f;
    f.studio->setMode(DataStudioModel::Mode::sql);
    // The studio's view hands every change of the workspace on as datasetsChanged, as here.
    f.run("SELECT 7 AS seven");
    f.studio->datasetsChanged();
    EXPECT_EQ(f.studio->mode, DataStudioModel::Mode::sql) << "no dataset to select: the console stays";
    f.run("CREATE TABLE made AS SELECT * FROM range(3) r(n)");
    f.until([&] { return f.workspace()->info("made") != nullptr; });
    f.settle();
    f.studio->datasetsChanged();
    EXPECT_EQ(f.studio->mode, DataStudioModel::Mode::sql);
    f.run("SELECT 7 AS seven");
    f.studio->datasetsChanged();
    EXPECT_EQ(f.studio->mode, DataStudioModel::Mode::sql);
    EXPECT_TRUE(f.studio->hasResult);
    EXPECT_EQ(f.studio->currentTitle(), "Query Result");
}

TEST(DataStudioSQL, RunsKeepAHistoryAndCapDirectResults) {
    Studio f;
    f.run("   \n ");
    EXPECT_TRUE(f.studio->history.empty());
    f.run("SELECT 42 AS answer");
    EXPECT_EQ(f.studio->resultSQL, "SELECT 42 AS answer");
    ASSERT_TRUE(f.studio->sqlSummary);
    EXPECT_EQ(f.studio->sqlSummary->substr(0, 22), "1 rows \u00D7 1 columns in");
    f.studio->mode = DataStudioModel::Mode::sql;
    f.studio->results()->waitUntilSettled(std::chrono::seconds(5));
    EXPECT_NE(f.studio->currentSQL()->find("zelk_src_sql_result"), std::string::npos);
    EXPECT_EQ(f.studio->currentTitle(), "Query Result");
    // A statement that is not one SELECT runs directly: its table is listed, and nothing can be inserted.
    f.run("CREATE TABLE made AS SELECT * FROM range(3) r(n)");
    ASSERT_TRUE(f.studio->sqlSummary) << f.studio->sqlError.value_or("");
    EXPECT_FALSE(f.studio->resultSQL);
    EXPECT_FALSE(f.studio->currentSQL());
    f.until([&] { return f.workspace()->info("made") != nullptr; });
    // A statement that yields no data is reported done, with no table to show; the rows an INSERT counts show.
    for (const char* statement : {"CREATE TABLE other (a INTEGER)", "CREATE VIEW seen AS SELECT 1 AS a", "DROP TABLE made"}) {
        f.run(statement);
        ASSERT_TRUE(f.studio->sqlSummary) << f.studio->sqlError.value_or("");
        EXPECT_EQ(f.studio->sqlSummary->substr(0, 8), "Done in ") << statement << ": " << *f.studio->sqlSummary;
        EXPECT_TRUE(f.studio->results()->schema().empty()) << statement;
    }
    f.run("INSERT INTO other VALUES (1), (2)");
    ASSERT_TRUE(f.studio->sqlSummary) << f.studio->sqlError.value_or("");
    EXPECT_EQ(f.studio->sqlSummary->substr(0, 22), "1 rows \u00D7 1 columns in");
    // A direct statement stops at 100,000 rows and says so.
    f.run("CALL range(150000)");  // a table function call is not a SELECT: it runs directly
    ASSERT_TRUE(f.studio->sqlSummary) << f.studio->sqlError.value_or("");
    EXPECT_EQ(f.studio->sqlSummary->substr(0, 8), "100,000+");
    // Two statements where one is allowed, and a syntax error: the message, a failed entry, the result kept.
    f.run("SELECT 1; SELECT 2");
    ASSERT_TRUE(f.studio->sqlError);
    EXPECT_TRUE(f.studio->history.front().failed);
    f.run("SELEC 1");
    EXPECT_TRUE(f.studio->sqlError);
    EXPECT_FALSE(f.studio->sqlSummary);
    EXPECT_TRUE(f.studio->hasResult);
    // Running a text again moves it to the front; 51 texts keep 50.
    f.run("SELECT 42 AS answer");
    EXPECT_EQ(f.studio->history.front().sql, "SELECT 42 AS answer");
    EXPECT_EQ(std::count_if(f.studio->history.begin(), f.studio->history.end(),
                            [](const auto& h) { return h.sql == "SELECT 42 AS answer"; }), 1);
    for (int i = 0; i < 51; ++i) f.run("SELECT " + std::to_string(i));
    EXPECT_EQ(f.studio->history.size(), DataStudioModel::historyCap);
    EXPECT_EQ(f.studio->history.front().sql, "SELECT 50");
    // The label is one line of at most 80 characters with the duration.
    SQLHistoryItem item;
    item.sql = "SELECT\n" + std::string(200, 'x');
    item.failed = true;
    item.seconds = 0.25;
    EXPECT_EQ(item.label(), "\u2715 SELECT " + std::string(73, 'x') + "  \u00B7  250 ms");
}

// DuckDB's showing statements are queries that cannot become a table: they run directly, their rows in
// memory, after a SELECT whose result they replace; no message names the engine's own relations.
TEST(DataStudioSQL, ShowingStatementsRunDirectlyAndShowTheirRows) {
    Studio f;
    f.importCSV("linked", "id,name\n1,a\n2,b\n3,c\n");
    ASSERT_NE(f.workspace()->info("linked"), nullptr);
    const struct {
        const char* sql;
        std::int64_t leastRows;
        const char* firstColumn;
    } cases[] = {
        {"DESCRIBE linked", 2, "column_name"},
        {"SHOW TABLES", 1, "name"},
        {"  summarize linked;", 2, "column_name"},
        {"-- the columns\n(DESCRIBE linked)", 2, "column_name"},
    };
    for (const auto& c : cases) {
        f.run("SELECT * FROM linked");
        ASSERT_TRUE(f.studio->resultSQL) << f.studio->sqlError.value_or("");
        f.run(c.sql);
        EXPECT_FALSE(f.studio->sqlError) << c.sql << ": " << f.studio->sqlError.value_or("");
        EXPECT_FALSE(f.studio->resultSQL) << c.sql;
        EXPECT_FALSE(f.studio->history.front().failed) << c.sql;
        EXPECT_GE(f.studio->history.front().rows.value_or(0), c.leastRows) << c.sql;
        f.studio->results()->waitUntilSettled(std::chrono::seconds(5));
        ASSERT_FALSE(f.studio->results()->schema().empty()) << c.sql;
        EXPECT_EQ(f.studio->results()->schema().front().name, c.firstColumn) << c.sql;
    }
    // A listing of tables names the user's tables only, not the console's own result table beside them.
    for (const char* listing : {"SHOW TABLES", "show all tables;", "PRAGMA show_tables"}) {
        f.run("SELECT * FROM linked");
        ASSERT_TRUE(f.workspace()->engineIfOpen()->exists("zelk_src_sql_result"));
        f.run(listing);
        auto grid = f.studio->results();
        grid->waitUntilSettled(std::chrono::seconds(5));
        const auto& schema = grid->schema();
        const auto name = std::ranges::find_if(schema, [](const auto& c) { return c.name == "name"; });
        ASSERT_NE(name, schema.end()) << listing;
        const std::int64_t column = name - schema.begin();
        // The rows are read as a shown table asks for them.
        ASSERT_TRUE(f.until([&] { return grid->displayedRows() > 0 && grid->value(0, column); })) << listing;
        std::vector<std::string> names;
        for (std::int64_t r = 0; r < grid->displayedRows(); ++r)
            names.push_back(
                grid->value(r, column).value_or(DiduzData::DataValue()).stringValue().value_or("?"));
        EXPECT_EQ(names, std::vector<std::string>{"linked"}) << listing;
    }
    // A showing statement that fails says what the engine found wrong, never an internal name.
    f.run("DESCRIBE nowhere");
    ASSERT_TRUE(f.studio->sqlError);
    EXPECT_EQ(f.studio->sqlError->find("zelk_src_"), std::string::npos) << *f.studio->sqlError;
    EXPECT_NE(f.studio->sqlError->find("nowhere"), std::string::npos) << *f.studio->sqlError;
}

TEST(DataStudioSQL, CancelOfAQueuedQueryLeavesTheWorkAheadOfIt) {
    Studio f;
    auto ws = f.workspace();
    FeatureDataTest::Awaited<int> ahead;
    ws->run<int>("ahead", [](DiduzData::DataEngine& e, const Platform::CancellationToken&) {
        e.query("SELECT count(*) FROM range(30000000)");
        return 1;
    }, ahead.done());
    f.studio->sqlText = "SELECT 1";
    f.studio->runSQL();
    f.studio->cancelSQL();  // still queued behind the other item
    f.settle();
    ASSERT_TRUE(ahead.result && *ahead.result);
    EXPECT_EQ(f.studio->sqlError, "The query was cancelled.");
    EXPECT_FALSE(f.studio->hasResult);  // the cancelled query never ran
}

TEST(DataStudioInsert, PlansAgainstBoundsAndBudgetAndWritesWhereItWasAsked) {
    Studio f;
    f.session->select(DiduzCore::RangeRef(4, 2, 4, 2));  // C5
    f.studio->beginInsert("SELECT * FROM range(10) r(a), range(1) s(b), range(1) t(c)", "Result", InsertDraft::Target::selection);
    f.studio->confirmInsert();  // not measured yet: nothing happens
    EXPECT_FALSE(f.studio->insertDraft->working);
    f.settle();
    ASSERT_EQ(f.studio->insertDraft->rows, 10);
    const auto plan = f.studio->plan(*f.studio->insertDraft);
    EXPECT_EQ(plan->range().a1(), "C5:E15");
    // The user switches sheets while the rows are fetched: they still go to C5 of the first sheet.
    f.studio->confirmInsert();
    f.session->workbook();
    f.settle();
    EXPECT_FALSE(f.studio->insertDraft);
    EXPECT_EQ(f.session->statusMessage.get(), "11 rows inserted at C5:E15.");
    EXPECT_EQ(f.shown("C5"), "a");
    EXPECT_EQ(f.shown("C15"), "9");
    // Over the budget: refused, then limited to the rows that fit.
    f.studio->beginInsert("SELECT * FROM range(300000) r(a), range(7) s(b)", "Big", InsertDraft::Target::newSheet);
    f.settle();
    f.studio->insertDraft->rows = 300000;
    f.studio->insertDraft->columns = 7;
    EXPECT_TRUE(f.studio->plan(*f.studio->insertDraft)->refusal());
    f.studio->limitInsertToAffordableRows();
    EXPECT_EQ(f.studio->insertDraft->rowLimit, 285'713);
    EXPECT_FALSE(f.studio->plan(*f.studio->insertDraft)->refusal());
    // A second insert replaces the first; its measurement never reaches the new one.
    f.studio->beginInsert("SELECT 1 AS x", "One", InsertDraft::Target::selection);
    const auto id = f.studio->insertDraft->id;
    f.studio->beginInsert("SELECT 1 AS x, 2 AS y", "Two", InsertDraft::Target::selection);
    f.settle();
    EXPECT_NE(f.studio->insertDraft->id, id);
    EXPECT_EQ(f.studio->insertDraft->columns, 2);
    // Not one SELECT: the measurement says so on the card.
    f.studio->beginInsert("SELECT 1; SELECT 2", "Two statements", InsertDraft::Target::selection);
    f.settle();
    EXPECT_TRUE(f.studio->insertDraft->error);
}

TEST(DataStudioExport, WritesEachFormatAndSavesAFilteredResultWithItsQuery) {
    Studio f;
    f.studio->exportTo(f.files.path / "none.csv", DiduzData::ExportFormat::csv);
    EXPECT_EQ(f.studio->error, "There is nothing to export yet.");
    f.run("SELECT n, n * 2 AS twice FROM range(10) r(n)");
    f.studio->mode = DataStudioModel::Mode::sql;
    f.studio->results()->waitUntilSettled(std::chrono::seconds(5));
    f.studio->results()->setFilter(ColumnFilter("n", ColumnFilter::Kind::range, "5", "9"));
    f.studio->results()->waitUntilSettled(std::chrono::seconds(5));
    for (auto format : {DiduzData::ExportFormat::csv, DiduzData::ExportFormat::parquet, DiduzData::ExportFormat::json}) {
        const auto out = f.files.path / ("out." + std::to_string(static_cast<int>(format)));
        f.studio->notice.reset();
        f.studio->exportTo(out, format);
        f.settle();
        EXPECT_EQ(f.studio->notice, "5 rows exported to " + out.filename().string() + ".") << f.studio->error.value_or("");
        EXPECT_TRUE(std::filesystem::exists(out));
    }
    f.studio->beginSaveResult();
    EXPECT_EQ(f.studio->saveName, "query_result");
    f.studio->saveName = "  zelk_src_x ";
    f.studio->commitSaveResult();
    EXPECT_TRUE(f.studio->savingResult);
    EXPECT_EQ(f.studio->error, "Names starting with \u201Czelk_\u201D are reserved.");
    f.studio->saveName = "  doubled ";
    f.studio->commitSaveResult();
    f.settle();
    EXPECT_FALSE(f.studio->savingResult);
    EXPECT_EQ(f.studio->notice, "\u201Cdoubled\u201D saved: 5 rows.");
    const auto* d = f.workspace()->catalog["doubled"];
    ASSERT_TRUE(d);
    const auto& recipe = std::get<DatasetDescriptor::Query>(d->origin).sql;
    EXPECT_EQ(recipe.find("zelk_src_sql_result"), std::string::npos);
    EXPECT_NE(recipe.find("range(10)"), std::string::npos);
}

TEST(DataStudioModel, SelectionAsDatasetAndMaintenance) {
    Studio f;
    f.studio->useSelectionAsDataset();
    EXPECT_EQ(f.studio->error, "The selection is empty. Select the cells to use as a dataset first.");
    f.put("A1", "name");
    f.put("B1", "n");
    f.put("A2", "x");
    f.put("B2", "1");
    f.put("A3", "y");
    f.put("B3", "2");
    f.session->select(DiduzCore::RangeRef(1, 0, 1, 0));
    f.studio->error.reset();
    f.studio->useSelectionAsDataset();
    EXPECT_EQ(f.studio->notice, "\u201Csheet1\u201D created from A1:B3: 2 rows.");
    EXPECT_EQ(f.studio->selected(), "sheet1");
    f.studio->renameText = "  people ";
    f.studio->renaming = "sheet1";
    f.studio->commitRename();
    f.settle();
    EXPECT_EQ(f.studio->selected(), "people") << f.studio->error.value_or("");
    f.studio->refresh("people");
    f.settle();
    EXPECT_EQ(f.studio->notice, "\u201Cpeople\u201D was re-read from its source.");
    f.studio->reconnect("people", f.file("x.csv", "a\n1\n"));
    f.settle();
    EXPECT_EQ(f.studio->error, "\u201Cpeople\u201D is not linked to a file.");
    f.studio->remove("people");
    f.settle();
    EXPECT_FALSE(f.studio->selected());
}

// Whole columns stand for the cells in use: the dataset, its recorded origin and the notice name A1:C10.
TEST(DataStudioModel, SelectionOfWholeColumnsTakesTheUsedCells) {
    Studio f;
    for (const char* column : {"A", "B", "C", "D", "E", "F"}) {
        f.put(std::string(column) + "1", std::string("h") + column);
        for (int row = 2; row <= 10; ++row) f.put(column + std::to_string(row), std::to_string(row));
    }
    f.session->select(*DiduzCore::RangeRef::fromA1("A:C"));
    f.studio->useSelectionAsDataset();
    EXPECT_EQ(f.studio->notice, "\u201Csheet1\u201D created from A1:C10: 9 rows.") << f.studio->error.value_or("");
    const auto* d = f.workspace()->catalog["sheet1"];
    ASSERT_TRUE(d);
    EXPECT_EQ(std::get<DatasetDescriptor::Range>(d->origin).range.a1(), "A1:C10");
    // Whole rows are cut the same way; a selection beside the content stays as selected, and is empty.
    f.settle();
    f.session->select(*DiduzCore::RangeRef::fromA1("2:4"));
    f.studio->useSelectionAsDataset();
    EXPECT_EQ(f.studio->notice, "\u201Csheet1_2\u201D created from A2:F4: 3 rows.") << f.studio->error.value_or("");
    f.settle();
    f.session->select(*DiduzCore::RangeRef::fromA1("H:J"));
    f.studio->useSelectionAsDataset();
    EXPECT_EQ(f.studio->error, "The selection is empty. Select the cells to use as a dataset first.");
    EXPECT_FALSE(f.workspace()->catalog["sheet1_3"]);
}

TEST(DataStudioModel, ProfileFollowsTheSelectedDatasetAndCapsItsColumns) {
    Studio f;
    std::string header, row;
    for (int i = 0; i < 41; ++i) {
        header += (i ? "," : "") + std::string("c") + std::to_string(i);
        row += (i ? "," : "") + std::to_string(i);
    }
    f.importCSV("wide", header + "\n" + row + "\n");
    f.importCSV("small", "region,amount\nNorth,1\nSouth,2\nNorth,3\n");
    f.studio->select("wide");
    f.studio->select("small");  // the wide profile, still loading, is dropped
    f.settle();
    EXPECT_EQ(f.studio->profileOf, "small");
    ASSERT_EQ(f.studio->profiles.size(), 2u);
    EXPECT_EQ(f.studio->profiles[0].topValues.front().value, DiduzData::DataValue::string("North"));
    EXPECT_FALSE(f.studio->profileTruncated);
    f.studio->select("wide");
    f.settle();
    EXPECT_EQ(f.studio->profiles.size(), 40u);
    EXPECT_TRUE(f.studio->profileTruncated);
}

TEST(DataStudioModel, ConsentListsEveryRequest) {
    std::vector<LinkedDataRequest> requests;
    for (int i = 0; i < 13; ++i)
        requests.emplace_back(DatasetDescriptor::file("d" + std::to_string(i), "/tmp/f" + std::to_string(i) + ".csv",
                                                      DiduzData::DataFileFormat::csv, {}, false));
    DatasetDescriptor q;
    q.name = "rtl";
    q.origin = DatasetDescriptor::Query{"SELECT '\u202E'"};
    requests.emplace_back(q);
    const auto text = DataStudioModel::consentText(requests);
    EXPECT_NE(text.find("/tmp/f12.csv"), std::string::npos);  // the 13th file is shown, not summed up
    EXPECT_EQ(text.find("\u202E"), std::string::npos);         // a bidirectional control is escaped
}

TEST(SQLHighlighter, TokensFollowTheUnitsOfTheText) {
    using T = SQLToken;
    struct Case {
        std::u16string text;
        std::vector<SQLTokenRange> tokens;
    };
    const Case cases[] = {
        {u"select x", {{0, 6, T::keyword}}},
        {u"'it''s' \"a\"\"b\"", {{0, 7, T::string}, {8, 6, T::identifier}}},
        {u"'open", {{0, 5, T::string}}},
        {u"1e-5 12abc", {{0, 2, T::number}, {3, 1, T::number}, {5, 2, T::number}}},
        {u"caf\u00E9 FROM", {{5, 4, T::keyword}}},
        {u"-- c\r\nSELECT", {{0, 5, T::comment}, {6, 6, T::keyword}}},
        {u"/* a", {{0, 4, T::comment}}},
        {u"/**/ AND", {{0, 4, T::comment}, {5, 3, T::keyword}}},
        {u"'", {{0, 1, T::string}}},
    };
    for (const auto& c : cases) EXPECT_EQ(SQLHighlighter::tokens(c.text), c.tokens);
}

TEST(ValueText, FormSyntaxReadsAndWritesEveryValue) {
    using V = DiduzData::DataValue;
    struct Case {
        std::string text;
        V value;
        std::string encoded;
    };
    const Case cases[] = {
        {" null ", V::null(), "null"},     {"", V::null(), "null"},
        {"TRUE", V::boolean(true), "true"}, {"42", V::integer(42), "42"},
        {"-1.5", V::real(-1.5), "-1.5"},    {"2024-02-29", V::date(19782), "2024-02-29"},
        {"dec:1.50", V::decimal("1.50"), "dec:1.50"}, {"hex:0aff", V::blob("\x0a\xff"), "hex:0aff"},
        {"Paris", V::string("Paris"), "Paris"}, {"\"a, b\"", V::string("a, b"), "\"a, b\""},
        {"\"42\"", V::string("42"), "\"42\""}, {"\"\"\"q\"\"\"", V::string("\"q\""), "\"\"\"q\"\"\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ValueText::parse(c.text), c.value) << c.text;
        EXPECT_EQ(ValueText::encode(c.value), c.encoded) << c.text;
        EXPECT_EQ(ValueText::parse(ValueText::encode(c.value)), c.value) << c.text;
    }
    EXPECT_EQ(ValueText::parseList(" "), std::vector<V>{});
    EXPECT_EQ(ValueText::parseList("1, \"a,b\", x"), (std::vector<V>{V::integer(1), V::string("a,b"), V::string("x")}));
}

TEST(DataAutomation, DrivesTheStudiosAsTheirControlsDo) {
    Studio f;
    auto& session = *f.session;
    namespace A = DataAutomation;
    // Waits as a window would: the table shown asks for its first rows.
    const auto settled = [&] {
        return f.until([&] {
            const auto& grid = f.studio->mode == DataStudioModel::Mode::sql ? f.studio->results() : f.studio->grid();
            if (grid->totalRows().value_or(0) > 0) grid->value(0, 0);
            return A::isSettled(session);
        });
    };
    // Nothing shown yet: nothing to insert, and no card.
    A::beginInsert(session, true);
    EXPECT_EQ(f.studio->error, "There is nothing to insert yet.");
    EXPECT_FALSE(f.studio->insertDraft);
    // An import prepared from code opens the same card as the open panel does.
    A::prepareImport(f.file("orders.csv", "id,region\n1,East\n2,West\n3,East\n"), session);
    EXPECT_EQ(session.studioPane.get(), std::optional<std::string>("data"));
    ASSERT_TRUE(settled());
    ASSERT_TRUE(f.studio->importDraft);
    EXPECT_EQ(f.studio->importDraft->name, "orders");
    f.studio->confirmImport();
    ASSERT_TRUE(settled());
    ASSERT_NE(f.workspace()->info("orders"), nullptr);
    // The profile flag goes first, then the selection.
    A::showDataset("orders", session, {}, {}, true);
    EXPECT_TRUE(f.studio->showProfile);
    EXPECT_EQ(f.studio->selected(), "orders");
    ASSERT_TRUE(settled());
    // SQL left in the console, then run.
    A::openSQL("SELECT region, count(*) AS n FROM orders GROUP BY region ORDER BY region", session, false);
    EXPECT_EQ(f.studio->mode, DataStudioModel::Mode::sql);
    EXPECT_TRUE(f.studio->history.empty());
    A::openSQL(f.studio->sqlText, session, true);
    EXPECT_FALSE(A::isSettled(session));  // the query is queued
    ASSERT_TRUE(settled());
    ASSERT_EQ(f.studio->history.size(), 1u);
    EXPECT_EQ(f.studio->results()->totalRows(), 2);
    // An insert measures first: unsettled until its card knows the size.
    A::beginInsert(session, true);
    ASSERT_TRUE(f.studio->insertDraft);
    EXPECT_EQ(f.studio->insertDraft->target, InsertDraft::Target::newSheet);
    EXPECT_FALSE(A::isSettled(session));
    ASSERT_TRUE(settled());
    EXPECT_EQ(f.studio->insertDraft->rows, 2);
    f.studio->insertDraft.reset();
    // A failed statement hides that result: it is not the one inserted.
    A::openSQL("SELECT nope FROM orders", session, true);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(f.studio->sqlError);
    f.studio->error.reset();
    A::beginInsert(session, false);
    EXPECT_EQ(f.studio->error, "There is nothing to insert yet.");
    EXPECT_FALSE(f.studio->insertDraft);
    // A pipeline shown from code is stored, selected and shown with its SQL.
    DiduzData::Transform::TransformPipeline pipeline;
    pipeline.id = Platform::Uuid::random();
    pipeline.name = "First East";
    pipeline.source = DiduzData::Transform::DatasetSource{"orders"};
    pipeline.steps.push_back(DiduzData::Transform::Steps::Limit{1});
    A::showPipeline(pipeline, session, 0, true);
    auto transform = TransformStudioModel::of(session);
    EXPECT_EQ(session.studioPane.get(), std::optional<std::string>("transform"));
    EXPECT_EQ(transform->selectedID, pipeline.id);
    EXPECT_EQ(transform->selectedStep, 0);
    EXPECT_TRUE(transform->showSQL);
    ASSERT_TRUE(settled());
    EXPECT_TRUE(transform->isValid());
    // With the Transform Studio shown, the Data Studio's grid is not waited for.
    f.studio->grid()->setSort({{"id", false, std::nullopt}});
    f.until([&] { return f.workspace()->pendingReads() == 0 && f.workspace()->activities.empty(); });
    EXPECT_TRUE(A::isSettled(session));
}
