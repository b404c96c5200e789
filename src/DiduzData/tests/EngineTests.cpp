/*
 * Exercises the data engine against a real DuckDB: typed results, limits, parameters, streaming,
 * schemas, file databases, cancelling and progress. The fixture opens a fresh engine without a
 * database file for each test, with its working root in a temporary folder, so tables made in one
 * test are not seen by another. Refusals are checked through two helpers that turn a thrown
 * DataError into its kind or its message. Several tests follow a refusal with a query, to show
 * that nothing was changed or that the connection still works.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "DiduzData/Engine/DataEngine.hpp"
#include "DiduzData/Engine/DataError.hpp"
#include "TempFolder.hpp"

using namespace DiduzData;
using DiduzDataTests::TempFolder;

namespace {

class EngineTest : public ::testing::Test {
  protected:
    // Must stay declared before `engine`: members are built in this order and destroyed in
    // reverse, so the folder exists when open() uses it and outlives the engine.
    TempFolder folder;
    std::shared_ptr<DataEngine> engine = open();

    std::shared_ptr<DataEngine> open(DataEngineOptions o = {}) {
        // The root is always replaced by one in the test's folder, while a thread count given by
        // the caller is kept and only an absent one becomes 2.
        o.tempDirectory = folder / "root";
        o.threads = o.threads.value_or(2);
        return DataEngine::open(std::nullopt, o);
    }
};

// Fails the test when nothing is thrown; the kind returned after that only satisfies the return
// type. Exceptions of other types pass through to the test framework.
DataError::Kind kindOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const DataError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no DataError";
    return DataError::Kind::closed;
}

// Records no failure itself when nothing is thrown: callers compare the text, and "no error"
// matches none of the messages they expect.
std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const DataError& e) {
        return e.message();
    }
    return "no error";
}

}  // namespace

TEST(DataEngineOptionsTest, DefaultsFollowTheMachine) {
    // The memory figures fit a quarter of the machine's memory held between 1 and 8 GiB: 2 GiB
    // would give half a GiB and is raised to 1, 16 gives 4, and 64 would give 16 and is cut to 8.
    EXPECT_EQ(DataEngineOptions::defaultMemoryLimit(2LL << 30), 1LL << 30);
    EXPECT_EQ(DataEngineOptions::defaultMemoryLimit(16LL << 30), 4LL << 30);
    EXPECT_EQ(DataEngineOptions::defaultMemoryLimit(64LL << 30), 8LL << 30);
    // The spill figures fit a quarter of the free space between 256 MiB and 20 GiB: 100 MiB is
    // raised to the lower bound, 10 GiB gives 2560 MiB, and 1 TiB is cut to the upper bound. An
    // unknown amount takes the upper bound.
    EXPECT_EQ(DataEngineOptions::defaultSpillLimit(100LL << 20), 256LL << 20);
    EXPECT_EQ(DataEngineOptions::defaultSpillLimit(10LL << 30), 2560LL << 20);
    EXPECT_EQ(DataEngineOptions::defaultSpillLimit(1LL << 40), 20LL << 30);
    EXPECT_EQ(DataEngineOptions::defaultSpillLimit(std::nullopt), 20LL << 30);
    EXPECT_EQ(DataEngineOptions::defaultThreads(16), 8);
    // A reported count of zero threads must still give one to work with.
    EXPECT_EQ(DataEngineOptions::defaultThreads(0), 1);
}

TEST_F(EngineTest, QueryReturnsTypedColumnsOfTheLastStatement) {
    const DataTable t = engine->query(
        "SELECT 42::INTEGER AS i, 2.5::DOUBLE AS d, 'x' AS s, DATE '1970-01-02' AS dt, "
        "TIMESTAMP '1970-01-01 00:00:01' AS ts, 12.345::DECIMAL(18,3) AS dec, true AS b, NULL::INTEGER AS n, "
        "[1,2] AS l, 170141183460469231731687303715884105727::HUGEINT AS h");
    ASSERT_EQ(t.rowCount, 1u);
    ASSERT_EQ(t.columns.size(), 10u);
    EXPECT_EQ(t.value(0, 0), DataValue::integer(42));
    EXPECT_EQ(t.value(0, 1), DataValue::real(2.5));
    EXPECT_EQ(t.value(0, 2), DataValue::string("x"));
    // Dates are days since 1970-01-01, so the second of January is 1; timestamps are microseconds
    // from the same start, so one second is 1'000'000.
    EXPECT_EQ(t.value(0, 3), DataValue::date(1));
    EXPECT_EQ(t.value(0, 4), DataValue::timestamp(1'000'000));
    // Decimals are held as text, which keeps every digit and the declared scale.
    EXPECT_EQ(t.value(0, 5), DataValue::decimal("12.345"));
    EXPECT_EQ(t.columns[5].declaredType, "DECIMAL(18,3)");
    EXPECT_EQ(t.value(0, 6), DataValue::boolean(true));
    EXPECT_TRUE(t.value(0, 7).isNull());
    EXPECT_EQ(t.value(0, 8), DataValue::string("[1, 2]"));  // the cast wrapper makes a list text
    // The largest HUGEINT, 2^127 - 1, does not fit 64 bits and therefore arrives as a decimal.
    EXPECT_EQ(t.value(0, 9), DataValue::decimal("170141183460469231731687303715884105727"));
}

TEST_F(EngineTest, ScriptsOfSeveralStatementsAreNotWrapped) {
    const DataTable t = engine->query("SELECT 1; SELECT [1, 2] AS l");
    // The same list in a single SELECT would be cast to the text "[1, 2]". In a script it reaches
    // the converter uncast and gives a null with an unsupported type name.
    EXPECT_TRUE(t.value(0, 0).isNull());
    EXPECT_EQ(t.columns[0].declaredType, "UNSUPPORTED(24)");
}

TEST_F(EngineTest, CastWrapperKeepsRepeatedNamesAndTheirValues) {
    // Two columns share a name and both need the cast, so a wrapper that addressed columns by name
    // could not tell them apart. The integer column shows that others pass through beside them.
    const DataTable t = engine->query("SELECT [1] AS a, [2, 3] AS a, 7 AS n");
    ASSERT_EQ(t.columns.size(), 3u);
    EXPECT_EQ(t.columns[0].name, "a");
    EXPECT_EQ(t.columns[1].name, "a");
    EXPECT_EQ(t.value(0, 0), DataValue::string("[1]"));
    EXPECT_EQ(t.value(0, 1), DataValue::string("[2, 3]"));
    EXPECT_EQ(t.value(0, 2), DataValue::integer(7));
}

TEST_F(EngineTest, WrappedQueriesSurviveATrailingLineComment) {
    // Wrapper text added on the same line as the comment would become part of it and leave the
    // statement unfinished.
    EXPECT_EQ(engine->query("SELECT [1] AS l -- the list").value(0, 0), DataValue::string("[1]"));
    engine->requireSingleSelect("SELECT 1 -- note");
}

TEST_F(EngineTest, LimitsAndTruncation) {
    struct Case {
        std::size_t limit;
        std::size_t rows;
        bool truncated;
    };
    // Truncated means that rows were left out, not that the limit was reached: a limit of 5 on
    // five rows is complete, while a limit of 0 returns no rows and is still truncated.
    for (const Case c : {Case{2, 2, true}, Case{5, 5, false}, Case{0, 0, true}}) {
        const DataTable t = engine->query("SELECT * FROM range(5)", {}, c.limit);
        EXPECT_EQ(t.rowCount, c.rows) << c.limit;
        EXPECT_EQ(t.truncated, c.truncated) << c.limit;
        EXPECT_EQ(t.columns.size(), 1u);
    }
    // A result without rows must keep its columns, since callers read the names from it.
    const DataTable empty = engine->query("SELECT 1 AS x WHERE false");
    EXPECT_EQ(empty.rowCount, 0u);
    EXPECT_EQ(empty.columnNames(), std::vector<std::string>{"x"});
}

// Results of many chunks are converted a batch at a time, columns on several threads: every value must
// come out as a single pass over one chunk at a time would give it, at every chunk and batch boundary.
TEST_F(EngineTest, LargeResultsKeepEveryValueAndNull) {
    const std::size_t n = 300'000;
    const DataTable t = engine->query(
        "SELECT range AS i, CASE WHEN range IN (200000, 299999) THEN NULL ELSE range END AS late, "
        "CASE WHEN range % 3 = 0 THEN NULL ELSE 'v' || range END AS s, range % 2 = 0 AS b, "
        "(range * 0.01 - 1000)::DECIMAL(18,2) AS d, DATE '2000-01-01' + (range % 1000)::INTEGER AS day "
        "FROM range(" + std::to_string(n) + ") ORDER BY range");
    ASSERT_EQ(t.rowCount, n);
    const DataColumn& late = t.columns[1];
    EXPECT_EQ(late.nullCount(), 2u);  // the mask starts late and still covers the rows before
    // The rows sit on either side of the places where conversion can go wrong: 2048 is DuckDB's
    // usual chunk size, 131072 is 64 such chunks, 200000 is the first null of `late`, and 299999
    // is the last row.
    for (std::size_t r : {0uz, 2047uz, 2048uz, 131071uz, 131072uz, 199999uz, 200000uz, 200001uz, 299998uz, 299999uz}) {
        EXPECT_EQ(t.value(r, 0), DataValue::integer(static_cast<std::int64_t>(r))) << r;
        EXPECT_EQ(late.isNull(r), r == 200000 || r == 299999) << r;
        if (!late.isNull(r)) {
            EXPECT_EQ(t.value(r, 1), DataValue::integer(static_cast<std::int64_t>(r))) << r;
        }
        EXPECT_EQ(t.value(r, 2), r % 3 == 0 ? DataValue::null() : DataValue::string("v" + std::to_string(r))) << r;
        EXPECT_EQ(t.value(r, 3), DataValue::boolean(r % 2 == 0)) << r;
        // 2000-01-01 is day 10957 since 1970-01-01, and the day repeats every 1000 rows.
        EXPECT_EQ(t.value(r, 5), DataValue::date(static_cast<std::int32_t>(10957 + r % 1000))) << r;
    }
    // Multiples of 3 from 0 to 299997 make 100000 nulls, exactly a third.
    EXPECT_EQ(t.columns[2].nullCount(), n / 3);
    EXPECT_FALSE(t.columns[0].valid.has_value());  // no mask for a column without nulls
    // Row r holds r * 0.01 - 1000: row 0 gives -1000.00, row 100000 gives 0.00 and row 299999
    // gives 1999.99. Zero keeps its two decimals.
    EXPECT_EQ(t.value(0, 4), DataValue::decimal("-1000.00"));
    EXPECT_EQ(t.value(100000, 4), DataValue::decimal("0.00"));
    EXPECT_EQ(t.value(299999, 4), DataValue::decimal("1999.99"));
    // A limit that falls inside a later batch.
    const DataTable cut = engine->query("SELECT range FROM range(300000)", {}, 150'001);
    EXPECT_EQ(cut.rowCount, 150'001u);
    EXPECT_TRUE(cut.truncated);
    // The column itself must be cut as well, not just the table's row count.
    EXPECT_EQ(cut.columns[0].count(), 150'001u);
}

// Decimal texts and their doubles, for every storage width, against DuckDB's own text and the correctly
// rounded reading of that text.
TEST_F(EngineTest, DecimalsOfEveryWidthMatchDuckDBsText) {
    const char* types[] = {"DECIMAL(4,2)", "DECIMAL(4,0)", "DECIMAL(9,4)", "DECIMAL(18,6)", "DECIMAL(18,17)",
                           "DECIMAL(38,10)", "DECIMAL(38,0)", "DECIMAL(38,37)"};
    for (const char* type : types) {
        // Small and large magnitudes, both signs, zero, and values past 2^53 where the wide types allow.
        const std::string v = "(CASE WHEN range % 2 = 0 THEN 1 ELSE -1 END) * (range % 97) * power(10, (range % 40) - 38)";
        // TRY_CAST gives null where a value does not fit, and the filter drops it: row 3879 is
        // -960, too large for DECIMAL(4,2). The last two rows add 2^53 + 1, which no double holds
        // exactly, and a plain null.
        const std::string sql = "WITH s AS (SELECT TRY_CAST(" + v + " AS " + type + ") AS d FROM range(4000)) "
                                "SELECT d, CAST(d AS VARCHAR) AS t FROM s WHERE d IS NOT NULL "
                                "UNION ALL SELECT TRY_CAST(9007199254740993 AS " + type + "), CAST(TRY_CAST(9007199254740993 AS " + type +
                                ") AS VARCHAR) UNION ALL SELECT NULL, NULL";
        const DataTable t = engine->query(sql);
        // Guards the loop below: if nearly every cast gave null, the comparisons would pass
        // without checking much.
        ASSERT_GT(t.rowCount, 100u) << type;
        for (std::size_t r = 0; r < t.rowCount; ++r) {
            const DataValue d = t.value(r, 0), text = t.value(r, 1);
            // Covers the final null row and the types too narrow for 2^53 + 1, where both columns
            // are null.
            if (text.isNull()) {
                EXPECT_TRUE(d.isNull()) << type << " row " << r;
                continue;
            }
            ASSERT_EQ(d.kind(), DataValue::Kind::decimal) << type;
            ASSERT_EQ(d.textValue(), text.textValue()) << type << " row " << r;
            // Compared for exact equality, so a conversion that is off in the last bit fails.
            EXPECT_EQ(t.columns[0].number(r), std::stod(text.textValue())) << type << " " << text.textValue();
        }
    }
}

TEST_F(EngineTest, ParametersBindToTheLastStatementOnly) {
    const DataValue one[] = {DataValue::integer(5)};
    // The CREATE takes no parameter and the INSERT comes last, so the value binds there.
    engine->execute("CREATE TABLE p (v BIGINT); INSERT INTO p VALUES (?)", one);
    EXPECT_EQ(engine->query("SELECT v FROM p").value(0, 0), DataValue::integer(5));
    // Refused because the placeholder is in the first statement, although the number of values
    // would match.
    EXPECT_EQ(messageOf([&] { engine->query("SELECT ?; SELECT 1", one); }),
              "Parameters are only supported in the last statement of a script.");
    EXPECT_EQ(messageOf([&] { engine->query("SELECT ? + ?", one); }), "The statement expects 2 parameter(s), 1 given.");
    // A table made from a SELECT binds its parameters the same way.
    EXPECT_EQ(engine->createTable("fromParameter", "SELECT ?::BIGINT AS v", one).rowCount, 1);
    EXPECT_EQ(messageOf([&] { engine->createTable("noParameter", "SELECT ? AS v"); }),
              "The statement expects 1 parameter(s), 0 given.");
    // One value of each bindable kind. The string and the blob are built with explicit lengths, as
    // a zero byte in the literal would otherwise end them; the timestamp lies one microsecond
    // before 1970.
    const DataValue all[] = {DataValue::boolean(true), DataValue::real(1.5), DataValue::string(std::string("a\0b", 3)),
                             DataValue::date(3), DataValue::timestamp(-1), DataValue::blob(std::string("\x00\xff", 2)),
                             DataValue::null(), DataValue::decimal("1.25")};
    const DataTable t = engine->query("SELECT ?, ?, ?, ?, ?, ?, ?, ?::DECIMAL(5,2)", all);
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(t.value(0, i), all[i]) << i;
    // Checked apart from the loop because the SQL casts this one to a fixed decimal type.
    EXPECT_EQ(t.value(0, 7), DataValue::decimal("1.25"));
}

TEST_F(EngineTest, StreamingDeliversChunksAndStopsWhenAsked) {
    std::vector<std::size_t> sizes;
    engine->stream("SELECT * FROM range(5000)", {}, 1000, [&](DataTable&& t) {
        sizes.push_back(t.rowCount);
        return true;
    });
    std::size_t total = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        total += sizes[i];
        // The requested size is a minimum for every delivery but the last, which holds whatever
        // remains.
        if (i + 1 < sizes.size()) {
            EXPECT_GE(sizes[i], 1000u);
        }
    }
    EXPECT_EQ(total, 5000u);
    int calls = 0;
    // The first call compares 1 < 1 and returns false, so a second delivery would mean the stop
    // request was ignored.
    engine->stream("SELECT * FROM range(100000)", {}, 1000, [&](DataTable&&) { return ++calls < 1; });
    EXPECT_EQ(calls, 1);
}

TEST_F(EngineTest, DescribeExecutesNothing) {
    const auto cols = engine->describe("SELECT 1::DECIMAL(18,3) AS d, 'a' AS s");
    ASSERT_EQ(cols.size(), 2u);
    EXPECT_EQ(cols[0].name, "d");
    EXPECT_EQ(cols[0].type, DataType::decimal);
    EXPECT_EQ(cols[0].declaredType, "DECIMAL(18,3)");
    EXPECT_EQ(cols[1].type, DataType::string);
    EXPECT_EQ(kindOf([&] { engine->describe("SELECT 1; CREATE TABLE zz (a INT)"); }), DataError::Kind::invalidArgument);
    // The refused script must not have created its table, which shows that the refusal came before
    // anything ran.
    EXPECT_EQ(engine->query("SELECT count(*) FROM duckdb_tables() WHERE table_name = 'zz'").value(0, 0),
              DataValue::integer(0));
}

// A statement run without preparing (as imports run CREATE TABLE ... AS) is exactly one statement: a
// text of several runs none of them.
TEST_F(EngineTest, UnpreparedQueriesRunOneStatementOnly) {
    // The connection is used directly, so the main lock is held by hand. engine->query is called
    // further down on the same thread with the lock still held and must not deadlock.
    auto lock = engine->lockMain();
    DuckConnection& c = engine->mainConnection();
    // A CREATE TABLE ... AS reports the number of rows it wrote, here 3.
    EXPECT_EQ(c.queryUnprepared("CREATE TABLE u AS SELECT * FROM range(3)").value(0, 0), DataValue::integer(3));
    EXPECT_EQ(c.queryUnprepared("SELECT 'x' AS s, 2 AS n").value(0, 0), DataValue::string("x"));
    EXPECT_EQ(kindOf([&] { c.queryUnprepared("CREATE TABLE v AS SELECT 1; CREATE TABLE w AS SELECT 2"); }),
              DataError::Kind::invalidArgument);
    EXPECT_EQ(kindOf([&] { c.queryUnprepared("SELEC 1"); }), DataError::Kind::sql);
    // The name is already taken by the first statement; the row count at the end shows that the
    // existing table was not replaced.
    EXPECT_EQ(kindOf([&] { c.queryUnprepared("CREATE TABLE u AS SELECT 1"); }), DataError::Kind::sql);
    EXPECT_EQ(engine->query("SELECT count(*) FROM duckdb_tables() WHERE table_name IN ('v', 'w')").value(0, 0),
              DataValue::integer(0));
    // Still the three rows of the first statement.
    EXPECT_EQ(engine->query("SELECT count(*) FROM u").value(0, 0), DataValue::integer(3));
}

// A described statement is run from its prepared form only when exactly that text comes next; any other
// statement in between (here one that changes the table) makes the run prepare afresh.
TEST_F(EngineTest, ARunAfterDescribeSeesTheCatalogueAsItIsThen) {
    engine->execute("CREATE TABLE k AS SELECT 1 AS a");
    const std::string sql = "SELECT * FROM k";
    struct Case {
        const char* between;  // run on main after describe, before the query
        const char* column;
        DataValue value;
    } cases[] = {
        {nullptr, "a", DataValue::integer(1)},
        {"CREATE OR REPLACE TABLE k AS SELECT 'x' AS b", "b", DataValue::string("x")},
        {"INSERT INTO k VALUES ('y')", "b", DataValue::string("x")},
    };
    // The cases build on each other and must stay in this order: the INSERT of the third only fits
    // the table that the second put in place. Its first row is still 'x', and the count after the
    // loop finds both rows.
    for (const auto& c : cases) {
        ASSERT_EQ(engine->describe(sql).size(), 1u);
        if (c.between) engine->execute(c.between);
        const DataTable t = engine->query(sql);
        ASSERT_EQ(t.columns.size(), 1u) << (c.between ? c.between : "");
        EXPECT_EQ(t.columns[0].name, c.column);
        EXPECT_EQ(t.value(0, 0), c.value);
    }
    EXPECT_EQ(engine->query(sql).rowCount, 2u);
    // A different text after a describe runs itself, not the described statement.
    engine->describe("SELECT 1 AS one");
    EXPECT_EQ(engine->query("SELECT 2 AS two").columns[0].name, "two");
    // Parameters still bind to the described statement's placeholders.
    engine->describe("SELECT ?::INTEGER + 1 AS n");
    const DataValue p = DataValue::integer(41);
    EXPECT_EQ(engine->query("SELECT ?::INTEGER + 1 AS n", std::span(&p, 1)).value(0, 0), DataValue::integer(42));
}

// A dataset's columns read as the catalogue lists them (name, type text, nullability) for tables and
// views alike, and a temporary table of the same name never stands in for the dataset.
TEST_F(EngineTest, SchemasAreTheCatalogueListings) {
    engine->execute("CREATE TYPE mood AS ENUM ('a', 'b')");
    // A doubled quote inside a quoted identifier stands for one, so the table is named t"x. The
    // types cover nested, user-defined and parameterised ones, whose text is the easiest to get
    // wrong.
    engine->execute("CREATE TABLE \"t\"\"x\" (a DECIMAL(18,3) NOT NULL, b INTEGER[], c STRUCT(x INT, \"y z\" VARCHAR), d mood, "
                    "e TIMESTAMPTZ, f MAP(VARCHAR, INT), g INT[3], h TIMESTAMP_NS, i HUGEINT, \"j\"\"k\" VARCHAR)");
    engine->execute("CREATE VIEW v AS SELECT a, d FROM \"t\"\"x\"");
    // Hides the dataset from an unqualified lookup, since DuckDB finds temporary tables first.
    engine->execute("CREATE TEMP TABLE \"t\"\"x\" (other INT)");
    for (const std::string name : {"t\"x", "v"}) {
        const DataValue p = DataValue::string(name);
        // The expected listing comes from DuckDB itself and is limited to the main schema of the
        // current database, which leaves the temporary table out.
        const DataTable listed = engine->query(
            "SELECT column_name, data_type, is_nullable FROM duckdb_columns() WHERE schema_name = 'main' AND "
            "database_name = current_database() AND table_name = ? ORDER BY column_index",
            std::span(&p, 1));
        const auto columns = engine->schema(name);
        // The sizes must match before the loop, which reads both lists by the same index.
        ASSERT_EQ(columns.size(), listed.rowCount) << name;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            EXPECT_EQ(columns[i].name, listed.value(i, 0).stringValue()) << name;
            EXPECT_EQ(columns[i].declaredType, listed.value(i, 1).stringValue()) << name;
            EXPECT_EQ(columns[i].nullable, listed.value(i, 2).boolValue()) << name << " " << columns[i].name;
        }
    }
    EXPECT_FALSE(engine->exists("zz"));
    EXPECT_EQ(kindOf([&] { engine->schema("zz"); }), DataError::Kind::datasetNotFound);
}

TEST_F(EngineTest, RequireSingleSelect) {
    // A closing semicolon does not make a second statement.
    engine->requireSingleSelect("SELECT 1;");
    EXPECT_EQ(messageOf([&] { engine->requireSingleSelect("SELECT 1; SELECT 2"); }),
              "Exactly one SELECT statement is expected.");
    EXPECT_EQ(messageOf([&] { engine->requireSingleSelect("CREATE TABLE t (a INT)"); }), "A SELECT statement is expected.");
    // Text holding only a comment has no statement to run and is reported as an SQL error, not as
    // an empty result.
    EXPECT_EQ(kindOf([&] { engine->query("   -- nothing\n"); }), DataError::Kind::sql);
    // A PIVOT without its IN list expands into two statements inside DuckDB; the refusal names the IN list.
    engine->execute("CREATE TABLE pv AS SELECT * FROM (VALUES ('a', 'u', 1), ('b', 'v', 2)) t(k, p, x)");
    EXPECT_NE(messageOf([&] { engine->requireSingleSelect("PIVOT pv ON p USING sum(x)"); }).find("IN (value, \u2026)"), std::string::npos);
    // The keyword is recognised in lower case too, and with its IN list the PIVOT is accepted as
    // one SELECT.
    engine->requireSingleSelect("pivot pv ON p IN ('u', 'v') USING sum(x)");
    // Here "unpivot" is only part of a column name, so the message must be the general one and not
    // the hint about the IN list.
    EXPECT_EQ(messageOf([&] { engine->requireSingleSelect("SELECT 1 AS unpivot_x; SELECT 2"); }), "Exactly one SELECT statement is expected.");
}

TEST_F(EngineTest, TheSandboxHoldsAfterOpening) {
    // The file really exists, outside the engine's root, so the read below is not refused for want
    // of a file.
    const auto outside = folder.write("outside.csv", "a\n1\n");
    EXPECT_EQ(kindOf([&] { engine->query("SELECT * FROM read_csv('" + outside.string() + "')"); }), DataError::Kind::sql);
    // Settings are fixed once the engine is open: neither file access nor the memory limit can be
    // changed by a statement, and extensions cannot be installed.
    EXPECT_EQ(kindOf([&] { engine->execute("SET enable_external_access = true"); }), DataError::Kind::sql);
    EXPECT_EQ(kindOf([&] { engine->execute("SET memory_limit = '10GB'"); }), DataError::Kind::sql);
    EXPECT_EQ(kindOf([&] { engine->execute("INSTALL httpfs"); }), DataError::Kind::sql);
}

TEST_F(EngineTest, WorkingFoldersAndClosing) {
    EXPECT_EQ(engine->stagingDirectory().filename(), "files");
    EXPECT_FALSE(engine->catalogPath());
    engine.reset();
    EXPECT_TRUE(std::filesystem::exists(folder / "root"));  // a given root stays
    // Opened without a root, the engine makes its own, marks it with a lock file and removes it on
    // closing. The path is taken before the reset, as the engine is gone afterwards.
    auto owned = DataEngine::open();
    const auto root = owned->spillDirectory().parent_path();
    EXPECT_TRUE(root.filename().string().starts_with("zelk-data-"));
    EXPECT_TRUE(std::filesystem::exists(root / "owner.lock"));
    owned.reset();
    EXPECT_FALSE(std::filesystem::exists(root));
}

TEST_F(EngineTest, FileDatabaseKeepsItsCompanionsBesideIt) {
    const auto db = folder / "data.duckdb";
    DataEngineOptions o;
    o.tempDirectory = folder / "root2";
    {
        // The inner scope closes the first engine before the same file is opened again, so the
        // second one reads what was stored on disk.
        auto e = DataEngine::open(db, o);
        // The staging folder is compared with the resolved path and the catalogue file with the
        // path as given; the two differ when the temporary folder is reached through a symbolic
        // link.
        EXPECT_EQ(e->stagingDirectory(), std::filesystem::canonical(folder.path()) / "data.duckdb.zelk-files");
        EXPECT_EQ(*e->catalogPath(), folder / "data.duckdb.zelk-catalog.json");
        e->createTable("kept", "SELECT 1 AS a");
    }
    auto again = DataEngine::open(db, o);
    EXPECT_EQ(again->query("SELECT a FROM kept").value(0, 0), DataValue::integer(1));
    // The dataset's catalogue entry must survive the reopening along with its rows.
    EXPECT_EQ(again->catalog().count("kept"), 1u);
}

TEST_F(EngineTest, ReadsTimeOutAndTheReaderStaysUsable) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kindOf([&] {
                  // The time limit is 0.3 seconds for a count over 10^11 rows. The bound of 20
                  // seconds below leaves room for a slow machine and still shows that the read was
                  // cut short.
                  engine->reading(0.3, [](DuckConnection& c, const DataEngine::ReadCheck&) {
                      return c.queryTable("SELECT count(*) FROM range(100000000000) a");
                  });
              }),
              DataError::Kind::interrupted);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // The timeout must not cling to the reader: a later read without a limit has to finish
    // normally.
    const auto ok = engine->reading(std::nullopt, [](DuckConnection& c, const DataEngine::ReadCheck&) {
        return c.queryTable("SELECT 3").value(0, 0);
    });
    EXPECT_EQ(ok, DataValue::integer(3));
    // No query runs here, so DuckDB has nothing to interrupt. The body has to call the check
    // itself, and the sleep makes certain that the limit of zero has passed by then.
    EXPECT_EQ(kindOf([&] { engine->reading(0.0, [](DuckConnection&, const DataEngine::ReadCheck& check) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
                  check();
                  return 0;
              }); }),
              DataError::Kind::interrupted);
}

TEST_F(EngineTest, InterruptReadsCancelsRunningReads) {
    std::atomic<bool> started = false;
    std::thread reader([&] {
        EXPECT_EQ(kindOf([&] {
                      engine->reading(std::nullopt, [&](DuckConnection& c, const DataEngine::ReadCheck&) {
                          // Set inside the read but before its query starts, so the interrupt may
                          // arrive between the two and must still cancel the read.
                          started = true;
                          return c.queryTable("SELECT count(*) FROM range(100000000000) a");
                      });
                  }),
                  DataError::Kind::interrupted);
    });
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    engine->interruptReads();
    // Joined before the next read, so that the cancelled one is over and cannot blur the result.
    reader.join();
    // A read started after the call runs normally.
    EXPECT_EQ(engine->reading(std::nullopt, [](DuckConnection& c, const DataEngine::ReadCheck&) {
        return c.queryTable("SELECT 4").value(0, 0);
    }), DataValue::integer(4));
}

TEST_F(EngineTest, InterruptStopsMainAndProgressEndsWithOne) {
    std::thread stopper([&] {
        // The delay gives the long query time to start on the main connection before the other
        // thread interrupts it.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        engine->interrupt();
    });
    EXPECT_EQ(kindOf([&] { engine->query("SELECT count(*) FROM range(100000000000) a"); }), DataError::Kind::interrupted);
    stopper.join();
    std::vector<double> seen;
    std::mutex m;
    // A query read through a streaming result, and a statement that only writes (run as a plain
    // execution): both end with exactly one 1.0, after every tick.
    for (const char* sql : {"SELECT count(*) FROM range(300000000) a, range(2) b",
                            "CREATE TABLE progressed AS SELECT count(*) AS n FROM range(300000000) a, range(2) b"}) {
        seen.clear();
        engine->withProgress([&](double f) {
            // The lock allows for ticks that arrive on another thread than the one running the
            // query.
            std::lock_guard g(m);
            seen.push_back(f);
        }, [&] { engine->query(sql); });
        ASSERT_FALSE(seen.empty()) << sql;
        EXPECT_EQ(seen.back(), 1.0) << sql;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1.0), 1) << sql;
    }
    seen.clear();
    // A query that fails must not report completion, so no 1.0 may appear among the values.
    EXPECT_THROW(engine->withProgress([&](double f) { seen.push_back(f); }, [&] { engine->query("SELECT x"); }), DataError);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1.0), 0);
    EXPECT_FALSE(DataEngine::duckDBVersion().empty());
}

TEST_F(EngineTest, EnumsTimestampUnitsAndWideIntegers) {
    const DataTable t = engine->query(
        "SELECT 'b'::ENUM('a', 'b') AS e, TIMESTAMP_S '1970-01-01 00:00:01' AS s, "
        "'1969-12-31 23:59:59.999999999'::TIMESTAMP_NS AS ns, 18446744073709551615::UBIGINT AS u, "
        "'\\xff'::BLOB AS bl");
    EXPECT_EQ(t.value(0, 0), DataValue::string("b"));
    // The source counts whole seconds, and the result is scaled to microseconds.
    EXPECT_EQ(t.value(0, 1), DataValue::timestamp(1'000'000));
    // One nanosecond before 1970 rounds down to -1 microsecond; cutting towards zero would give 0
    // and move the time into 1970.
    EXPECT_EQ(t.value(0, 2), DataValue::timestamp(-1));
    // 2^64 - 1 exceeds a signed 64-bit integer and becomes a decimal.
    EXPECT_EQ(t.value(0, 3), DataValue::decimal("18446744073709551615"));
    EXPECT_EQ(t.value(0, 4), DataValue::blob("\xff"));
    // A wide column is judged batch by batch: int64 until a value does not fit.
    std::vector<DataType> types;
    // Rows below 3000 hold small values and the rest 2^70. The first delivery, if it ends before
    // row 3000, is therefore all integers, and the last one holds only values too wide for 64
    // bits.
    engine->stream("SELECT CASE WHEN range < 3000 THEN range::HUGEINT ELSE (2::HUGEINT ** 70)::HUGEINT END AS h "
                   "FROM range(6000)",
                   {}, 2048, [&](DataTable&& chunk) {
                       types.push_back(chunk.columns[0].type());
                       return true;
                   });
    // With a single delivery, front and back would be the same batch and the change of type could
    // not be seen.
    ASSERT_GE(types.size(), 2u);
    EXPECT_EQ(types.front(), DataType::integer);
    EXPECT_EQ(types.back(), DataType::decimal);
}
