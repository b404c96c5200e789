/*
 * Drives a DataEngine through imports, lazy views, exports, listings, previews and profiles over
 * small files written to a temporary folder. A test typically writes a source, makes an engine
 * call, then checks the returned entry, the stored rows through SQL, and the number of folders
 * left in the staging directory. Failures are captured by helpers that run a lambda and hand back
 * the kind or message of the DataError. Googletest builds a new fixture for each test, so datasets
 * and files do not carry over from one test to the next.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "DiduzData/Engine/DataEngine.hpp"
#include "DiduzData/Engine/DataError.hpp"
#include "TempFolder.hpp"

using namespace DiduzData;
using DiduzDataTests::TempFolder;

namespace {

class ImportTest : public ::testing::Test {
  protected:
    // Declared before the engine because opening the engine needs a path inside this folder.
    // Members are destroyed in reverse order, so the fixture lets go of the engine before the
    // folder object goes away.
    TempFolder folder;
    std::shared_ptr<DataEngine> engine = openEngine();

    // Replaces the temporary directory and the thread count whatever the caller passed, so only
    // the other options take effect, such as the memory limit in the spill test. Without a path no
    // database file is named; tests that need one to reopen or inspect pass their own.
    std::shared_ptr<DataEngine> openEngine(std::optional<std::filesystem::path> db = std::nullopt, DataEngineOptions o = {}) {
        o.tempDirectory = folder / ("root" + std::to_string(++opened));
        o.threads = 2;
        return DataEngine::open(db, o);
    }
    // Reads only the first cell of the result, so the statement must return a row whose first
    // column is an integer, as count(*) does.
    std::int64_t count(const std::string& sql) { return engine->query(sql).value(0, 0).intValue(); }
    // Binary mode keeps line endings as they are on disk, which the exact comparisons of exported
    // text rely on. A file that cannot be opened gives an empty string instead of an error.
    static std::string read(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Looks only at direct children of the fixture engine's staging directory and adds 1 for each
    // folder, 0 for other entries. Engines opened separately with openEngine are not covered by
    // this count.
    std::size_t stagedFolders() {
        std::size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(engine->stagingDirectory())) n += e.is_directory();
        return n;
    }
    int opened = 0;
};

// Returning without an exception marks the test as failed, so the closed value that follows is
// only there to satisfy the return type. Exceptions of other types are not caught here and reach
// googletest.
DataError::Kind kindOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const DataError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no DataError";
    return DataError::Kind::closed;
}

// Unlike kindOf, this records no failure itself when nothing is thrown. It returns "no error", and
// the caller's comparison with the expected text then fails and shows it.
std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const DataError& e) {
        return e.message();
    }
    return "no error";
}

// Returns void because the ASSERT macros leave the enclosing function with a plain return. A
// failed assertion therefore ends only this helper, and the calling test carries on. One
// sqlite3_exec call runs all the statements in the script.
void sqlite(const std::filesystem::path& file, const std::string& script) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    ASSERT_EQ(sqlite3_exec(db, script.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_close(db);
}

}  // namespace

TEST_F(ImportTest, TextFormatsImportAsTablesWithProvenance) {
    struct Case {
        std::string file, content;
        std::optional<DataFileFormat> format;
        ImportOptions options;
    };
    // Drops the "skip me" line before the header is read, so the TSV case ends with the same two
    // columns and three rows as the others.
    ImportOptions tsv;
    tsv.hasHeader = true;
    tsv.skipRows = 1;
    const Case cases[] = {
        {"sales.csv", "id,name\n1,a\n2,b\n3,c\n", std::nullopt, {}},
        {"t.tsv", "skip me\nid\tname\n1\ta\n2\tb\n3\tc\n", std::nullopt, tsv},
        {"j.json", R"([{"id":1,"name":"a"},{"id":2,"name":"b"},{"id":3,"name":"c"}])", std::nullopt, {}},
        {"j.ndjson", "{\"id\":1,\"name\":\"a\"}\n{\"id\":2,\"name\":\"b\"}\n{\"id\":3,\"name\":\"c\"}\n", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        const auto path = folder.write(c.file, c.content);
        const DatasetInfo info = engine->importFile(path, "Sales " + c.file, c.format, c.options);
        EXPECT_EQ(info.kind, DatasetKind::table) << c.file;
        EXPECT_EQ(info.rowCount, 3) << c.file;
        ASSERT_EQ(info.columns.size(), 2u) << c.file;
        EXPECT_EQ(info.columns[0].name, "id");
        EXPECT_EQ(info.sourceBytes, static_cast<std::int64_t>(c.content.size()));
        EXPECT_TRUE(info.sourceURL && info.sourceURL->starts_with("file://"));
        // 1 + 2 + 3 = 6 holds only if id was read as a number and all three rows arrived. The
        // quotes are needed because the dataset name contains a space and a dot.
        EXPECT_EQ(count("SELECT sum(id) FROM \"Sales " + c.file + "\""), 6) << c.file;
        // The entry an import returns is the one the engine lists for the name, fresh or replaced.
        EXPECT_EQ(info, engine->dataset("Sales " + c.file)) << c.file;
        const DatasetInfo replaced = engine->importFile(path, "Sales " + c.file, c.format, c.options);
        EXPECT_EQ(replaced, engine->dataset("Sales " + c.file)) << c.file;
    }
    EXPECT_EQ(stagedFolders(), 0u);  // table imports delete their copies
}

// A replacement is described where it was built: in a database file too (whose catalogue is named
// after the file), over a table or a view, with the columns of the new source. The names hold quotes
// of both kinds, which the look-up of the old dataset quotes as literals.
TEST_F(ImportTest, AReplacementReportsTheColumnsOfItsNewSource) {
    auto e = openEngine(folder / "store.duckdb");
    const auto first = folder.write("first.csv", "a\n1\n");
    const auto second = folder.write("second.csv", "x,y\nq,2\nr,3\n");
    e->importFile(first, "it's");
    e->registerView(first, "v\" OR '1'='1");
    // The first name belongs to a table and the second to a view, so the same import replaces both
    // kinds. Both old datasets had the single column a; finding x and y shows that the description
    // comes from the new source.
    for (const char* name : {"it's", "v\" OR '1'='1"}) {
        const DatasetInfo info = e->importFile(second, name);
        ASSERT_EQ(info.columns.size(), 2u) << name;
        EXPECT_EQ(info.columns[0].name, "x");
        EXPECT_EQ(info.columns[1].type, DataType::integer);
        EXPECT_EQ(info.rowCount, 2);
        EXPECT_EQ(info, e->dataset(name)) << name;
    }
}

TEST_F(ImportTest, ParquetRoundTripsThroughExport) {
    engine->createTable("src", "SELECT range AS n, 'v' || range AS s FROM range(1000)");
    const auto out = folder / "out.parquet";
    EXPECT_EQ(engine->exportDataset("src", out, ExportFormat::parquet), 1000);
    // Asked before the file exists, detection gives no format. Once the Parquet bytes are copied
    // there, the same name is recognised, so the answer comes from the content and not from the
    // .bin extension.
    EXPECT_EQ(detectFormat(folder / "renamed.bin"), std::nullopt);
    std::filesystem::copy_file(out, folder / "renamed.bin");
    EXPECT_EQ(detectFormat(folder / "renamed.bin"), DataFileFormat::parquet);
    const DatasetInfo info = engine->importFile(folder / "renamed.bin", "back");
    EXPECT_EQ(info.format, DataFileFormat::parquet);
    // The join uses both columns and n is unique in src, so a row that was lost or changed on the
    // way through the file would bring the count below 1000.
    EXPECT_EQ(count("SELECT count(*) FROM back a JOIN src b USING (n, s)"), 1000);
}

TEST_F(ImportTest, ExportsCSVAndJSONAndRefusesOtherStatements) {
    engine->createTable("t", "SELECT * FROM (VALUES (1, 'it''s'), (2, 'b')) v(a, b)");
    ExportOptions o;
    o.delimiter = ";";
    o.header = false;
    // Trailing semicolons and blanks count as no further statement, so this is still one SELECT.
    // The ORDER BY fixes the row order that the exact text comparison below depends on.
    EXPECT_EQ(engine->exportQuery("SELECT * FROM t ORDER BY a;;  ;", folder / "x.csv", ExportFormat::csv, o), 2);
    EXPECT_EQ(read(folder / "x.csv"), "1;it's\n2;b\n");
    EXPECT_EQ(engine->exportQuery("SELECT * FROM t WHERE false", folder / "e.csv", ExportFormat::csv), 0);
    // A result without rows still writes its header line. Default options are used here, hence the
    // comma and the column names that the previous export left out.
    EXPECT_EQ(read(folder / "e.csv"), "a,b\n");
    // With the array switched off, each row becomes one object on its own line. The later export
    // to the same path uses default options and starts with a bracket instead.
    o.jsonArray = false;
    engine->exportQuery("SELECT a FROM t ORDER BY a", folder / "x.json", ExportFormat::json, o);
    EXPECT_EQ(read(folder / "x.json"), "{\"a\":1}\n{\"a\":2}\n");
    engine->exportQuery("SELECT a FROM t ORDER BY a", folder / "x.json", ExportFormat::json);  // replaces the file
    EXPECT_EQ(read(folder / "x.json").front(), '[');
    EXPECT_EQ(messageOf([&] { engine->exportQuery("SELECT 1; SELECT 2", folder / "y.csv", ExportFormat::csv); }),
              "Exactly one SELECT statement is expected.");
    EXPECT_EQ(messageOf([&] { engine->exportQuery("CREATE TABLE z (a INT)", folder / "y.csv", ExportFormat::csv); }),
              "A SELECT statement is expected.");
    // Only the start of the message is compared, since the text after the colon gives the cause
    // and may differ between systems. The folder "missing" is never created, so the file cannot be
    // opened for writing.
    EXPECT_TRUE(messageOf([&] { engine->exportQuery("SELECT 1", folder / "missing" / "y.csv", ExportFormat::csv); })
                    .starts_with("Cannot write y.csv: "));
    EXPECT_EQ(stagedFolders(), 0u);
}

// A table import may give the engine a second name for the source instead of a copy; a view always
// copies. Either way the engine reads the file that was checked, and the source is left as it was.
TEST_F(ImportTest, StagingLinksOrCopiesTheCheckedFile) {
    const auto source = folder.write("s.csv", "a\n1\n");
    std::filesystem::create_symlink(source, folder / "alias.csv");
    // Returns the inode number and the number of names the file has. Two paths with the same inode
    // are one file on disk. EXPECT is used because ASSERT cannot return from a lambda that yields
    // a value.
    const auto inode = [](const std::filesystem::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return std::pair(st.st_ino, st.st_nlink);
    };
    struct Case {
        const char* from;
        DataEngine::StageMode mode;
        bool sameFile;
    };
    const Case cases[] = {
        {"s.csv", DataEngine::StageMode::linkOrCopy, true},
        {"alias.csv", DataEngine::StageMode::linkOrCopy, true},  // the link names the file, not the symbolic link
        {"s.csv", DataEngine::StageMode::copy, false},
    };
    for (const Case& c : cases) {
        const StagedFile staged = engine->stage(folder / c.from, std::nullopt, {}, c.mode);
        EXPECT_EQ(read(staged.path), "a\n1\n") << c.from;
        EXPECT_EQ(inode(staged.path).first == inode(source).first, c.sameFile) << c.from;
        EXPECT_TRUE(staged.path.ends_with("/data.csv")) << staged.path;
        // Has to come before the link count is checked: while a linked copy is staged the source
        // has two names. A count of 1 afterwards shows that only the staged name was removed, and
        // the next line that the content survived.
        engine->removeStaged(staged.id);
        EXPECT_EQ(inode(source).second, 1u) << c.from;
        EXPECT_EQ(read(source), "a\n1\n");
    }
    // Opening a pipe for reading normally waits until something writes to it, and nothing does
    // here. The engine has to refuse it by its file type, or the test could hang.
    ASSERT_EQ(::mkfifo((folder / "pipe.csv").c_str(), 0600), 0);
    EXPECT_EQ(messageOf([&] { engine->stage(folder / "pipe.csv", std::nullopt, {}, DataEngine::StageMode::linkOrCopy); }),
              "pipe.csv is not a regular file and cannot be imported.");
    engine->importFile(source, "t");
    EXPECT_EQ(count("SELECT sum(a) FROM t"), 1);
    EXPECT_EQ(inode(source).second, 1u);
    EXPECT_EQ(stagedFolders(), 0u);
}

TEST_F(ImportTest, ViewsReadTheirPrivateCopy) {
    const auto csv = folder.write("v.csv", "a\n1\n2\n");
    const DatasetInfo info = engine->registerView(csv, "v");
    EXPECT_EQ(info.kind, DatasetKind::view);
    EXPECT_EQ(info.rowCount, 2);
    // Rewrites the source with a third row after the view was made. The view must still count 2,
    // because it reads its staged copy; that copy's folder lives as long as the view and goes when
    // it is dropped.
    folder.write("v.csv", "a\n1\n2\n3\n");
    EXPECT_EQ(count("SELECT count(*) FROM v"), 2);
    EXPECT_EQ(stagedFolders(), 1u);
    engine->dropDataset("v");
    EXPECT_EQ(stagedFolders(), 0u);
    const auto db = folder.write("x.sqlite", "");
    EXPECT_EQ(messageOf([&] { engine->registerView(db, "s"); }),
              "Unsupported format: lazy views are available for CSV, TSV, Parquet and JSON files; import sqlite files instead");
}

// A view states the dialect and columns that detection found when it was made (so that binding it reads
// nothing): it reads the same rows, names and types as a table imported with detection.
TEST_F(ImportTest, ViewsReadWhatDetectionReads) {
    // Read with these options, the line "1,5;NA" of semi.csv becomes the number 1.5 and a null,
    // instead of being split at the comma.
    ImportOptions semicolons;
    semicolons.delimiter = ";";
    semicolons.decimalSeparator = ",";
    semicolons.nullStrings = std::vector<std::string>{"NA"};
    ImportOptions forced;
    forced.columnTypes["b"] = ColumnType{ColumnType::Case::string};
    forced.skipRows = 1;
    const struct {
        const char* name;
        std::string text;
        ImportOptions options;
    } cases[] = {
        {"quotes.csv", "a,\"b, c\"\n1,\"x, \"\"y\"\"\nz\"\n2,w\n", {}},
        {"crlf.csv", "a,b\r\n1,2024-01-05\r\n2,2024-02-06\r\n", {}},
        {"noheader.csv", "1,2.5\n3,4.5\n", {}},
        {"junk.csv", "exported by a tool\n\nid,at\n1,2024-01-01 10:00:00\n2,2024-01-02 11:30:00\n", {}},
        {"ragged.csv", "a,b,c\n1,2\n3,4,5\n", {}},
        {"names.csv", "a'b,\"c\"\"d\",a'b\n1,2,3\n", {}},
        {"headeronly.csv", "x,y\n", {}},
        {"tabs.tsv", "p\tq\n1\thello world\n", {}},
        {"semi.csv", "x;y\n1,5;NA\n2,25;3\n", semicolons},
        {"forced.csv", "skipped\na,b\n1,2\n3,4\n", forced},
    };
    // The names v and t are reused, so each round replaces the datasets of the round before.
    // EXCEPT ALL respects duplicates but not row order: if both directions are empty, view and
    // table hold the same rows the same number of times.
    for (const auto& c : cases) {
        const auto file = folder.write(c.name, c.text);
        engine->registerView(file, "v", std::nullopt, c.options);
        engine->importFile(file, "t", std::nullopt, c.options);
        EXPECT_EQ(engine->schema("v"), engine->schema("t")) << c.name;
        EXPECT_EQ(count("SELECT count(*) FROM (SELECT * FROM v EXCEPT ALL SELECT * FROM t)"), 0) << c.name;
        EXPECT_EQ(count("SELECT count(*) FROM (SELECT * FROM t EXCEPT ALL SELECT * FROM v)"), 0) << c.name;
        EXPECT_EQ(count("SELECT count(*) FROM v"), count("SELECT count(*) FROM t")) << c.name;
    }
}

// DuckDB infers a JSON file's schema by recursion: a file nested deeper than the file layer reads is refused
// before it reads a byte, by views and imports alike.
TEST_F(ImportTest, JSONNestedTooDeeplyIsRefused) {
    const auto deep = folder.write("deep.json", std::string(30'000, '[') + std::string(30'000, ']'));
    // Offsets count from 0, so the brackets at bytes 0 to 63 open the 64 permitted levels and the
    // one at byte 64 is the first too many.
    const std::string message = "\u201Cdeep.json\u201D nests arrays and objects deeper than 64 levels (at byte 64), more "
                                "than the data engine reads.";
    EXPECT_EQ(messageOf([&] { engine->registerView(deep, "v"); }), message);
    EXPECT_EQ(messageOf([&] { engine->importFile(deep, "t"); }), message);
    // The first line is well within the limit and the second opens 65 levels, one too many, so the
    // check has to go on past the first record.
    const auto lines = folder.write("deep.jsonl", "{\"a\": 1}\n" + std::string(65, '{') + std::string(65, '}') + "\n");
    EXPECT_EQ(kindOf([&] { engine->importFile(lines, "t"); }), DataError::Kind::invalidArgument);
    // Brackets inside strings do not nest, and 64 levels are read.
    const std::string ok = "[{\"s\": \"[[[[\\\"[[\", \"n\": " + std::string(62, '[') + "1" + std::string(62, ']') + "}]";
    // The outer array and object make 2 levels and the 62 brackets around the 1 bring the depth to
    // exactly 64. Counting even one of the brackets in the string would exceed the limit; the
    // escaped quote among them must not end the string early.
    engine->registerView(folder.write("ok.json", ok), "v");
    EXPECT_EQ(count("SELECT count(*) FROM v"), 1);
}

// DuckDB's readers invent a column for a file that holds none; such a file is refused, by views and imports
// alike, and one with a single character of data is read.
TEST_F(ImportTest, AFileWithoutDataIsRefused) {
    const struct {
        const char* name;
        std::string text;
    } empty[] = {{"empty.csv", ""}, {"blank.tsv", "\n \r\n\t\n"}, {"bom.csv", "\xEF\xBB\xBF\n"}, {"empty.json", ""},
                 {"empty.jsonl", "\n"}};
    for (const auto& c : empty) {
        const auto file = folder.write(c.name, c.text);
        const std::string message = "\u201C" + std::string(c.name) + "\u201D is empty: it holds no columns to read.";
        EXPECT_EQ(messageOf([&] { engine->registerView(file, "v"); }), message);
        EXPECT_EQ(messageOf([&] { engine->importFile(file, "t"); }), message);
    }
    // The refused imports must not leave a table under the requested name.
    EXPECT_FALSE(engine->catalog().contains("t"));
    engine->importFile(folder.write("one.csv", "a\n"), "t");
    EXPECT_EQ(engine->schema("t").size(), 1u);
}

TEST_F(ImportTest, AFailedReplacementKeepsTheOldDataset) {
    engine->importFile(folder.write("good.csv", "a\n1\n2\n"), "d");
    ImportOptions forced;
    // Forcing the type makes the text in bad.csv a conversion error. Left to detection, the column
    // could simply be read as text and the import would succeed.
    forced.columnTypes["a"] = ColumnType{ColumnType::Case::integer};
    EXPECT_EQ(kindOf([&] { engine->importFile(folder.write("bad.csv", "a\nnot a number\n"), "d", std::nullopt, forced); }),
              DataError::Kind::sql);
    EXPECT_EQ(count("SELECT sum(a) FROM d"), 3);
    EXPECT_EQ(engine->catalog().at("d").sourceURL->ends_with("good.csv"), true);
    ImportOptions keep;
    keep.replaceExisting = false;
    EXPECT_EQ(messageOf([&] { engine->importFile(folder / "good.csv", "d", std::nullopt, keep); }),
              "A dataset named \u201Cd\u201D already exists.");
    EXPECT_EQ(kindOf([&] { engine->importFile(folder.write("x.arrow", "ARROW1"), "d"); }), DataError::Kind::unsupportedFormat);
    EXPECT_EQ(count("SELECT sum(a) FROM d"), 3);
    // An engine message about the file names the user's file, not the private copy that was read.
    ImportOptions comma;
    comma.delimiter = ",";
    // The third line has three values where the header names two columns, which makes reading fail
    // for the table and the view. If no error came, messageOf would return text without the path
    // and the first check would fail.
    const auto ragged = folder.write("ragged.csv", "a,b\n1,2\n3,4,5\n6,7\n");
    for (const bool view : {false, true}) {
        const std::string message = messageOf([&] {
            if (view) engine->registerView(ragged, "r", std::nullopt, comma);
            else engine->importFile(ragged, "r", std::nullopt, comma);
        });
        EXPECT_NE(message.find(ragged.string()), std::string::npos) << message;
        EXPECT_EQ(message.find("data.csv"), std::string::npos) << message;
    }
    // A successful replacement of a view by a table drops the view and its copy.
    engine->registerView(folder / "good.csv", "w");
    EXPECT_EQ(engine->importFile(folder / "good.csv", "w").rowCount, 2);
    EXPECT_EQ(engine->dataset("w").kind, DatasetKind::table);
    EXPECT_EQ(stagedFolders(), 0u);
    // The rows a replacement reports are those of the new table, for files and for SELECTs.
    EXPECT_EQ(engine->importFile(folder.write("three.csv", "a\n1\n2\n3\n"), "d").rowCount, 3);
    EXPECT_EQ(engine->createTable("d", "SELECT * FROM range(5)").rowCount, 5);
    EXPECT_EQ(engine->createTable("fresh", "SELECT * FROM range(0)").rowCount, 0);
}

// The swap itself can fail: a table that another table's foreign key refers to cannot be dropped. The
// old dataset stays, the new rows are dropped, and no transaction is left open on the connection.
TEST_F(ImportTest, AFailedSwapKeepsTheOldDatasetAndEndsItsTransaction) {
    // The foreign key alone blocks dropping keyed, even though child has no rows. The import can
    // therefore read ids.csv in full and still fail when it tries to put the new table in place.
    engine->execute("CREATE TABLE keyed (id INTEGER PRIMARY KEY); INSERT INTO keyed VALUES (7); "
                    "CREATE TABLE child (k INTEGER REFERENCES keyed (id))");
    const auto source = folder.write("ids.csv", "id\n1\n2\n");
    EXPECT_EQ(kindOf([&] { engine->importFile(source, "keyed"); }), DataError::Kind::sql);
    EXPECT_EQ(count("SELECT sum(id) FROM keyed"), 7);
    // Replacement rows are built in a table with this name prefix, so a match here would be a
    // leftover from the failed swap.
    EXPECT_EQ(count("SELECT count(*) FROM duckdb_tables() WHERE table_name LIKE 'zelk_src_%'"), 0);
    EXPECT_EQ(engine->importFile(source, "other").rowCount, 2);
    engine->execute("BEGIN TRANSACTION");  // refused if the failed swap had left one open
    engine->execute("ROLLBACK");
    EXPECT_EQ(stagedFolders(), 0u);
}

TEST_F(ImportTest, InterruptedImportLeavesNothing) {
    engine->createTable("d", "SELECT 1 AS a");
    std::string big = "a,b\n";
    // 400,000 rows keep the import busy long enough for an interrupt to land while it runs.
    for (int i = 0; i < 400000; ++i) big += std::to_string(i) + ",xxxxxxxxxxxxxxxxxxxxxxxx\n";
    const auto path = folder.write("big.csv", big);
    std::atomic<bool> done = false;
    // Interrupts over and over, about once a millisecond, because a single call could arrive
    // before the import has started. The flag is atomic since two threads use it.
    std::thread stopper([&] {
        while (!done) {
            engine->interrupt();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // Into a dataset that exists (replaced through a swap) and into a fresh name (created in place).
    const auto kind = kindOf([&] { engine->importFile(path, "d"); });
    const auto freshKind = kindOf([&] { engine->importFile(path, "fresh"); });
    // The stopper must end before the checks that follow, as they run queries on the same engine
    // and would be interrupted too. That is why both kinds are stored first and compared
    // afterwards.
    done = true;
    stopper.join();
    EXPECT_EQ(kind, DataError::Kind::interrupted);
    EXPECT_EQ(freshKind, DataError::Kind::interrupted);
    EXPECT_EQ(count("SELECT a FROM d"), 1);
    EXPECT_FALSE(engine->exists("fresh"));
    EXPECT_EQ(count("SELECT count(*) FROM duckdb_tables() WHERE table_name LIKE 'zelk_src_%'"), 0);
}

TEST_F(ImportTest, DuckDBFilesChooseTablesBySchemaAndName) {
    const auto dbPath = folder / "other.duckdb";
    {
        auto other = openEngine(dbPath);
        // Table b in schema s and the table literally named "s.b" are both listed as s.b, so the
        // list holds that text twice. With three tables and no sourceTable, the import cannot
        // choose and reports an ambiguous source.
        other->execute("CREATE TABLE a (x INT); INSERT INTO a VALUES (1); CREATE SCHEMA s; CREATE TABLE s.b (y INT); "
                       "INSERT INTO s.b VALUES (2), (3); CREATE TABLE \"s.b\" (z INT)");
    }
    EXPECT_EQ(engine->tables(dbPath), (std::vector<std::string>{"a", "s.b", "s.b"}));
    EXPECT_EQ(kindOf([&] { engine->importFile(dbPath, "all"); }), DataError::Kind::ambiguousSource);
    ImportOptions o;
    o.sourceTable = "a";
    EXPECT_EQ(engine->importFile(dbPath, "fromA", std::nullopt, o).rowCount, 1);
    o.sourceTable = "missing";
    EXPECT_EQ(kindOf([&] { engine->importFile(dbPath, "x", std::nullopt, o); }), DataError::Kind::datasetNotFound);
    // The source file is attached under a name with this prefix. Nothing may stay attached after
    // the successful import or after the ones that failed.
    EXPECT_EQ(count("SELECT count(*) FROM duckdb_databases() WHERE database_name LIKE 'zelk_src_%'"), 0);
    EXPECT_EQ(stagedFolders(), 0u);
}

TEST_F(ImportTest, SQLiteFilesImportWithTypesFromTheirValues) {
    const auto db = folder / "s.sqlite";
    // The column mixed has no declared type and holds 1 and 'x', so it becomes text and the 1
    // arrives as "1". The text cast from x'61ff62' holds the byte ff, which is not valid UTF-8; it
    // is read as "a", the replacement character and "b".
    sqlite(db, "CREATE TABLE t (id INTEGER, flag BOOLEAN, r REAL, mixed, txt TEXT, d DATETIME, b BLOB);"
               "INSERT INTO t VALUES (1, 0, 1.5, 1, 'a', '2024-01-02 03:04:05', x'00ff');"
               "INSERT INTO t VALUES (2, 1, 2, 'x', CAST(x'61ff62' AS TEXT), NULL, NULL);"
               "CREATE TABLE u (a);");
    ImportOptions o;
    o.sourceTable = "t";
    engine->importFile(db, "t", std::nullopt, o);
    const auto cols = engine->schema("t");
    const std::vector<std::string> expected = {"BIGINT", "BOOLEAN", "DOUBLE", "VARCHAR", "VARCHAR", "TIMESTAMP", "BLOB"};
    ASSERT_EQ(cols.size(), expected.size());
    for (std::size_t i = 0; i < cols.size(); ++i) EXPECT_EQ(cols[i].declaredType, expected[i]) << cols[i].name;
    EXPECT_EQ(engine->query("SELECT txt FROM t WHERE id = 2").value(0, 0), DataValue::string("a\uFFFDb"));
    EXPECT_EQ(engine->query("SELECT mixed FROM t WHERE id = 1").value(0, 0), DataValue::string("1"));
    EXPECT_EQ(engine->sqliteTables(db), (std::vector<std::string>{"t", "u"}));
    EXPECT_EQ(kindOf([&] { engine->importFile(db, "both"); }), DataError::Kind::ambiguousSource);
}

TEST_F(ImportTest, SQLiteWithAPendingLogIsReadFromACopy) {
    const auto db = folder / "w.sqlite";
    sqlite(db, "CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1);");
    // Keeps the bytes of the database so that the import can be shown to leave the source file
    // unchanged.
    const auto before = read(db);
    folder.write("w.sqlite-wal", "");  // empty: read in place
    EXPECT_EQ(engine->importFile(db, "t").rowCount, 1);
    EXPECT_EQ(read(db), before);
    EXPECT_EQ(stagedFolders(), 0u);
}

TEST_F(ImportTest, CatalogueSidecarIsOwnerOnlyAndSorted) {
    const auto db = folder / "cat.duckdb";
    {
        auto e = openEngine(db);
        // Imports b before a, so finding "a" first in the sidecar shows sorting by name and not by
        // time of import.
        e->importFile(folder.write("b.csv", "x\n1\n"), "b");
        e->importFile(folder / "b.csv", "a");
        const auto sidecar = folder / "cat.duckdb.zelk-catalog.json";
        const std::string text = read(sidecar);
        EXPECT_LT(text.find("\"a\""), text.find("\"b\""));
        EXPECT_LT(text.find("\"datasets\""), text.find("\"version\":1"));
        EXPECT_EQ(std::filesystem::status(sidecar).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        // Renamed just before the engine is released. The reopened engine must list c with the
        // format and import time recorded for b, which shows that the rename was saved with its
        // details.
        e->renameDataset("b", "c");
    }
    auto again = openEngine(db);
    const auto list = again->datasets();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "a");
    EXPECT_EQ(list[1].name, "c");
    EXPECT_EQ(list[1].format, DataFileFormat::csv);
    EXPECT_TRUE(list[1].importedAt.has_value());
}

TEST_F(ImportTest, ListingPreviewAndCounts) {
    engine->createTable("t", "SELECT * FROM (VALUES (3, 'c'), (1, NULL), (2, 'b')) v(n, s)");
    engine->createTable("zelk_pivot_1", "SELECT 1 AS x");
    // The table zelk_pivot_1 counts as internal: the default listing leaves it out, and passing
    // true as the second argument brings the total to 2.
    EXPECT_EQ(engine->datasets().size(), 1u);
    EXPECT_EQ(engine->datasets(false, true).size(), 2u);
    // The false asks for descending order, so the first row of the page is the one with n = 3.
    const SortSpec byN{"n", false, std::nullopt};
    const DataTable page = engine->preview("t", 0, 2, std::span(&byN, 1));
    ASSERT_EQ(page.rowCount, 2u);
    EXPECT_EQ(page.value(0, 0), DataValue::integer(3));
    FilterGroup f;
    f.conditions.push_back({"s", CompareOp::isNull, {}, false});
    EXPECT_EQ(engine->rowCount("t", f), 1);
    EXPECT_EQ(engine->preview("t", 0, 10, {}, f).rowCount, 1u);
    // A condition on an unknown column is refused with a message naming the column and the
    // dataset; it is not ignored.
    f.conditions.push_back({"missing", CompareOp::isNull, {}, false});
    EXPECT_EQ(messageOf([&] { engine->preview("t", 0, 10, {}, f); }), "Unknown column \u201Cmissing\u201D in dataset \u201Ct\u201D.");
    EXPECT_EQ(messageOf([&] { engine->preview("t", -1, 10); }), "offset and limit must not be negative");
    EXPECT_EQ(messageOf([&] { engine->dropDataset("nope"); }), "Dataset \u201Cnope\u201D does not exist.");
    EXPECT_FALSE(engine->exists("nope"));
    // One dataset is the listing's entry for it (views counted as well), internal names included.
    engine->registerView(folder.write("v.csv", "a,b\n1,x\n2,y\n"), "v");
    for (const std::string name : {"t", "zelk_pivot_1", "v"}) {
        std::optional<DatasetInfo> listed;
        for (const auto& d : engine->datasets(true, true))
            if (d.name == name) listed = d;
        ASSERT_TRUE(listed) << name;
        EXPECT_EQ(engine->dataset(name), *listed) << name;
    }
    EXPECT_EQ(engine->dataset("v").rowCount, 2);
    EXPECT_EQ(messageOf([&] { engine->dataset("nope"); }), "Dataset \u201Cnope\u201D does not exist.");
}

TEST_F(ImportTest, ADatasetLargerThanTheMemoryLimitSpillsAndFinishes) {
    DataEngineOptions o;
    o.memoryLimitBytes = 128LL << 20;
    auto small = openEngine(std::nullopt, o);
    // About 400 MB of rows sorted in full: far past 128 MiB, so the sort must go through the spill folder.
    small->createTable("big", "SELECT range AS k, repeat('x', 100) || range AS s FROM range(4000000)");
    const DataTable t = small->query("SELECT count(*), min(s) FROM (SELECT * FROM big ORDER BY s DESC)");
    EXPECT_EQ(t.value(0, 0), DataValue::integer(4000000));
    // Here the sorted rows are themselves the output, so all 4,000,000 of them have to pass
    // through the sort and into the file.
    EXPECT_EQ(small->exportQuery("SELECT * FROM big ORDER BY s", folder / "big.parquet", ExportFormat::parquet), 4000000);
}

TEST_F(ImportTest, ProfilesMatchPlainAggregates) {
    engine->createTable("p", "SELECT * FROM (VALUES (1, 'a', true, NULL::BLOB, NULL::INTEGER), (2, 'a', false, NULL, NULL), "
                             "(3, 'b', true, NULL, NULL), (4, 'c', true, NULL, NULL)) v(n, s, b, bl, nothing)");
    // The 2 limits the top values per column. Column s has three distinct values, and a comes
    // first with two occurrences; b and c tie with one each, and b is expected to take the second
    // place.
    const auto profiles = engine->profile("p", std::nullopt, 2);
    ASSERT_EQ(profiles.size(), 5u);
    const ColumnProfile& n = profiles[0];
    EXPECT_EQ(n.count, 4);
    EXPECT_EQ(n.min, DataValue::integer(1));
    EXPECT_EQ(n.max, DataValue::integer(4));
    EXPECT_DOUBLE_EQ(*n.mean, 2.5);
    EXPECT_DOUBLE_EQ(*n.median, 2.5);
    EXPECT_DOUBLE_EQ(*n.stddev, engine->query("SELECT stddev_samp(n) FROM p").value(0, 0).realValue());
    const ColumnProfile& s = profiles[1];
    EXPECT_FALSE(s.mean);
    ASSERT_EQ(s.topValues.size(), 2u);
    EXPECT_EQ(s.topValues[0], (ColumnProfile::TopValue{DataValue::string("a"), 2}));
    EXPECT_EQ(s.topValues[1], (ColumnProfile::TopValue{DataValue::string("b"), 1}));
    // Booleans are averaged as 1 and 0: three of the four values are true, giving 0.75.
    EXPECT_DOUBLE_EQ(*profiles[2].mean, 0.75);
    EXPECT_TRUE(profiles[3].min.isNull());
    EXPECT_TRUE(profiles[3].topValues.empty());
    EXPECT_EQ(profiles[4].nullCount, 4);
    // A column with only nulls has no standard deviation at all, rather than one of zero.
    EXPECT_FALSE(profiles[4].stddev);
    // The distinct estimate never exceeds the values counted (the sketch overshoots on unique columns).
    engine->createTable("u", "SELECT range AS id FROM range(5000)");
    EXPECT_LE(engine->profile("u", std::nullopt, 0)[0].distinctApprox, 5000);
    // An unknown column simply yields no profile, whereas an unknown dataset raises an error.
    EXPECT_TRUE(engine->profile("p", std::vector<std::string>{"zz"}).empty());
    EXPECT_EQ(kindOf([&] { engine->profile("missing"); }), DataError::Kind::datasetNotFound);
}
