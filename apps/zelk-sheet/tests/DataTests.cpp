// Runs the built zelk-sheet as a user would: sql and templates.
#include "CliHarness.hpp"

#include <chrono>

using namespace zelk_cli;

namespace {

// ---- sql ----

TEST_F(ZelkSheetFiles, SqlPrintsTablesAndJSONRows) {
    // The second row leaves s empty, which the reader takes as NULL. That one row serves both
    // forms: the table must show the word NULL, and the JSON rows must hold a real null, not an
    // empty string.
    const std::string csv = writeFile(path("d.csv"), "n,s\n1,a\n2,\n3,c\n");
    Outcome table = run({"sql", csv, "SELECT n, s FROM data ORDER BY n"});
    EXPECT_EQ(table.status, 0) << table.err;
    // Cuts out the first line and wants n at its very start, so the header comes first with
    // nothing printed before it.
    EXPECT_EQ(table.out.substr(0, table.out.find('\n')).find("n"), 0u);
    EXPECT_NE(table.out.find("NULL"), std::string::npos);
    EXPECT_TRUE(table.err.empty());

    // JSON has no spelling for NaN, so the z column must come out as null; a bare nan would make
    // the output unparsable.
    Outcome json = run({"sql", csv, "SELECT n, s, 'nan'::DOUBLE AS z FROM data ORDER BY n", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json rows = parsed(json);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["n"], 1);
    EXPECT_TRUE(rows[1]["s"].is_null());
    EXPECT_TRUE(rows[0]["z"].is_null());
    // A result without rows is still an array, so a script can parse the output without a special
    // case.
    EXPECT_EQ(run({"sql", csv, "SELECT * FROM data WHERE false", "--json"}).out, "[]\n");
}

TEST_F(ZelkSheetFiles, SqlLimitsAndTheirNotice) {
    const std::string csv = writeFile(path("d.csv"), "n\n1\n2\n3\n");
    // Exactly as many rows as the limit: nothing was held back, so there must be no notice.
    EXPECT_TRUE(run({"sql", csv, "SELECT * FROM data", "--limit", "3"}).err.empty());
    // The largest limit there is shows every row: the row read past it to tell whether more exist does
    // not overflow.
    for (const char* all : {"3", "4", "9223372036854775806", "9223372036854775807"}) {
        // 9223372036854775807 is the largest signed 64-bit number, so one more for the extra row
        // would wrap to a negative limit. For the number before it the sum still just fits.
        Outcome r = run({"sql", csv, "SELECT n FROM data ORDER BY n", "--limit", all, "--json"});
        EXPECT_EQ(r.status, 0) << all << ": " << r.err;
        EXPECT_EQ(parsed(r), nlohmann::json::parse(R"([{"n": 1}, {"n": 2}, {"n": 3}])")) << all;
        EXPECT_TRUE(r.err.empty()) << all << ": " << r.err;
    }
    // One of three rows is shown. The notice goes to standard error and the status stays 0: a
    // shortened result is not a failure.
    Outcome one = run({"sql", csv, "SELECT * FROM data", "--limit", "1"});
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.err, "(first 1 rows; use --limit or --out for more)\n");
    // Zero, a negative number and a word get the same message. “-5” is taken as the value of
    // --limit here, not as an option of its own.
    for (const char* bad : {"0", "-5", "ten"}) {
        Outcome r = run({"sql", csv, "SELECT 1", "--limit", bad});
        EXPECT_EQ(r.status, 64) << bad;
        EXPECT_NE(r.err.find("--limit must be a positive number."), std::string::npos);
    }
}

TEST_F(ZelkSheetFiles, SqlExportsAndRefusesASecondStatement) {
    const std::string csv = writeFile(path("d.csv"), "n\n1\n2\n");
    // The capitals in r.CSV still choose the CSV format, and --json does not change the report
    // line: with --out the answer stays plain text.
    Outcome wrote = run({"sql", csv, "SELECT * FROM data", "--out", path("r.CSV"), "--json"});
    EXPECT_EQ(wrote.status, 0) << wrote.err;
    EXPECT_EQ(wrote.out, "Wrote 2 rows to " + path("r.CSV") + "\n");
    std::ifstream in(path("r.CSV"));
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), "n\n1\n2\n");
    // An extension that names no export format is a usage error (64), while a query that is
    // refused, as below, ends with 1.
    EXPECT_EQ(run({"sql", csv, "SELECT 1", "--out", path("r.txt")}).status, 64);
    Outcome two = run({"sql", csv, "SELECT 1; SELECT 2", "--out", path("r.csv")});
    EXPECT_EQ(two.status, 1);
    EXPECT_NE(two.err.find("Exactly one SELECT statement is expected."), std::string::npos);
    Outcome missing = run({"sql", path("none.csv"), "SELECT 1"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("File not found: " + path("none.csv")), std::string::npos);
    EXPECT_EQ(run({"sql", csv}).status, 64);
    // The engine reads the given file only.
    const std::string other = writeFile(path("other.csv"), "x\n1\n");
    // The other file exists and is valid CSV, so a missing or broken file cannot be what makes
    // this query fail.
    Outcome escape = run({"sql", csv, "SELECT * FROM read_csv('" + other + "')"});
    EXPECT_EQ(escape.status, 1);
}

// The query runs as it is given (a script shows the result of its last statement); only an export takes
// nothing but one SELECT.
TEST_F(ZelkSheetFiles, SqlRunsTheQueryAsGivenAndExportsOneSelectOnly) {
    const std::string csv = writeFile(path("x.csv"), "n\n1\n2\n");
    // The whole output is compared, so the result of an earlier statement would show up as extra
    // text. In the second script n is 1 and 2, m becomes 10 and 20, and only their sum, 30, is
    // printed.
    const struct {
        std::string query, out;
    } shown[] = {
        {"SELECT 1 AS a; SELECT 2 AS b", "b\n2\n"},
        {"CREATE TABLE x AS SELECT n * 10 AS m FROM data; SELECT sum(m) AS s FROM x", "s\n30\n"},
        {"PRAGMA table_info('data')",
         "cid  name  type    notnull  dflt_value  pk\n0    n     BIGINT  false    NULL        false\n"},
    };
    for (const auto& c : shown) {
        Outcome r = run({"sql", csv, c.query});
        EXPECT_EQ(r.status, 0) << c.query << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.query;
    }
    const struct {
        std::string query, message;
    } refused[] = {
        {"CREATE TABLE x AS SELECT 1", "A SELECT statement is expected."},
        {"SELECT 1; SELECT 2", "Exactly one SELECT statement is expected."},
        // Prepared by the engine as the queries it stands for, but statements of another kind.
        {"PRAGMA table_info('data')", "A SELECT statement is expected."},
        {"pragma database_list", "A SELECT statement is expected."},
    };
    for (const auto& c : refused) {
        Outcome r = run({"sql", csv, c.query, "--out", path("r.csv")});
        EXPECT_EQ(r.status, 1) << c.query;
        EXPECT_EQ(r.err, "zelk-sheet sql: " + c.message + "\n") << c.query;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    // Every refusal in the loop was given the same output path, so one look after the loop covers
    // them all.
    EXPECT_FALSE(std::filesystem::exists(path("r.csv")));
    // A query that starts with its common table expressions is one SELECT.
    Outcome with = run({"sql", csv, "WITH t AS (SELECT n * 2 AS m FROM data) SELECT sum(m) AS s FROM t", "--json"});
    EXPECT_EQ(with.status, 0) << with.err;
    EXPECT_EQ(parsed(with)[0]["s"], 6);
}

// Whatever a query writes stays in the engine's own folder: a script that writes over the file its view
// reads changes that folder's copy, never the file given.
TEST_F(ZelkSheetFiles, SqlNeverWritesOverItsInput) {
    const std::string csv = writeFile(path("x.csv"), "n\n1\n2\n");
    // The script digs the path of the engine's copy out of the SQL of the view data, keeps it in
    // p, writes one row over that path and reads it back. USE_TMP_FILE false makes COPY write
    // straight into the target rather than into a temporary file that is then moved there.
    Outcome r =
        run({"sql", csv,
             "SET VARIABLE p = (SELECT regexp_extract(sql, 'read_csv\\(''([^'']+)''', 1) FROM duckdb_views() "
             "WHERE view_name = 'data'); "
             "PREPARE w AS COPY (SELECT 'gone' AS n) TO $1 (FORMAT csv, USE_TMP_FILE false); "
             "EXECUTE w(getvariable('p')); SELECT * FROM read_csv(getvariable('p'))"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "n\ngone\n");  // the statement did write, to the copy
    EXPECT_EQ(slurp(csv), "n\n1\n2\n");
    // The link has another name but leads to the input, so comparing the two paths as text would
    // not be enough to refuse it.
    std::filesystem::create_symlink(csv, dir / "link.csv");
    for (const std::string& out : {csv, path("link.csv")}) {
        Outcome refused = run({"sql", csv, "SELECT 1 AS n", "--out", out});
        EXPECT_EQ(refused.status, 64) << out;
        EXPECT_NE(refused.err.find("is the input file itself"), std::string::npos) << refused.err;
    }
    EXPECT_EQ(slurp(csv), "n\n1\n2\n");
}

// A working folder that a killed run left behind (with the copy of its input) is removed by the next run.
TEST_F(ZelkSheetFiles, SqlRemovesTheWorkingFolderOfAKilledRun) {
    // With a temporary folder of the test's own, a working folder found in it comes from the run
    // below and not from another zelk-sheet on the same machine. The child process inherits TMPDIR
    // from this one.
    const std::filesystem::path tmp = dir / "tmp";
    std::filesystem::create_directory(tmp);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    const std::string csv = writeFile(path("d.csv"), "n\n1\n");
    std::filesystem::path left;
    // Counting a hundred billion rows keeps the run busy until the callback, which gets its
    // process id, has found the folder. SIGKILL cannot be caught, so the run has no chance to
    // clean up after itself.
    Outcome killed = run({"sql", csv, "SELECT count(*) FROM data, range(100000000000)"}, [&](pid_t pid) {
        // Looks every 10 ms, at most 1000 times, which is about ten seconds, and stops at the
        // first match. The further 200 ms let the run go on a little before it is killed.
        for (int i = 0; i < 1000 && left.empty(); ++i) {
            for (const auto& e : std::filesystem::directory_iterator(tmp))
                if (e.path().filename().string().starts_with("zelk-data-")) left = e.path();
            ::usleep(10'000);
        }
        ::usleep(200'000);
        ::kill(pid, SIGKILL);
    });
    // These two must stop the test: without a folder, reading its time below would throw instead
    // of failing with a clear message.
    ASSERT_FALSE(left.empty());
    ASSERT_TRUE(std::filesystem::exists(left));
    // Only folders unused for a while are taken for stale.
    const auto before = std::filesystem::last_write_time(left) - std::chrono::minutes(1);
    // Setting the folder's time back by a minute takes the place of waiting. The next run must
    // count that as unused for long enough.
    std::filesystem::last_write_time(left, before);
    // TMPDIR has to be still set for this run, or it would look for stale folders somewhere else;
    // it is unset only afterwards.
    Outcome next = run({"sql", csv, "SELECT count(*) AS n FROM data"});
    ::unsetenv("TMPDIR");
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_FALSE(std::filesystem::exists(left));
}

// DuckDB's schema inference recurses once per level: a file nested this deep is refused before it reads it,
// as the file layer refuses it.
TEST_F(ZelkSheetFiles, SqlRefusesJSONNestedPastTheLimit) {
    // As many closing as opening brackets make this valid JSON, so its depth is the only ground
    // for refusing it.
    const std::string deep = writeFile(path("deep.json"), std::string(30'000, '[') + std::string(30'000, ']'));
    Outcome r = run({"sql", deep, "SELECT * FROM data"});
    EXPECT_EQ(r.status, 1);
    // Offsets count from 0 and the file starts with nothing but brackets: bytes 0 to 63 open the
    // 64 levels allowed, and byte 64 opens the first one too many.
    EXPECT_EQ(r.err, "zelk-sheet sql: “deep.json” nests arrays and objects deeper than 64 levels (at byte 64), more "
                     "than the data engine reads.\n");
    EXPECT_EQ(run({"eval", deep, "A1"}).status, 1);
    // Real nesting here is four levels (array, object, array, array). The brackets inside the
    // string b are text and must not be counted.
    const std::string fine = writeFile(path("fine.json"), R"([{"a": [[1, 2]], "b": "[[[["}])");
    Outcome ok = run({"sql", fine, "SELECT b FROM data", "--json"});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(parsed(ok)[0]["b"], "[[[[");
}

TEST_F(ZelkSheetFiles, SqlImportsDatabaseFilesAndRefusesUnknownOnes) {
    const std::string unknown = writeFile(path("blob.bin"), "nothing known");
    EXPECT_EQ(run({"sql", unknown, "SELECT 1"}).status, 1);
    const std::string arrow = writeFile(path("x.arrow"), "ARROW1");
    EXPECT_EQ(run({"sql", arrow, "SELECT 1"}).status, 1);
    const std::string csv = writeFile(path("d.csv"), "n\n5\n");
    // The Parquet file for the next step is made by the tool itself, hence the ASSERT. n * 2
    // giving 10 shows that the column came back as a number.
    ASSERT_EQ(run({"sql", csv, "SELECT * FROM data", "--out", path("d.parquet")}).status, 0);
    Outcome parquet = run({"sql", path("d.parquet"), "SELECT n * 2 AS m FROM data", "--json"});
    EXPECT_EQ(parsed(parquet)[0]["m"], 10);
}

// ---- templates ----

TEST(ZelkSheetTemplates, ListsEveryTemplateAsTextAndJSON) {
    Outcome text = run({"templates"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out.rfind("CSV report\n  Import a CSV file, clean it,", 0), 0u) << text.out;
    // Brackets mark the parameters that may be left out. source has none, in line with its
    // required: true in the JSON below.
    EXPECT_NE(text.out.find("  parameters: source [category] [value] [output]\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Convert CSV folder to Excel\n"), std::string::npos);

    Outcome json = run({"templates", "--json"});
    ASSERT_EQ(json.status, 0);
    const nlohmann::json j = parsed(json);
    ASSERT_EQ(j.size(), 4u);
    EXPECT_EQ(j[0]["name"], "CSV report");
    EXPECT_EQ(j[0]["steps"], 9);
    EXPECT_EQ(j[2]["steps"], 3);  // the loop and its two nested steps
    // The whole object is compared, so a member added or dropped fails here. A parameter without a
    // default still carries the member, as null.
    EXPECT_EQ(j[0]["parameters"][0], nlohmann::json({{"name", "source"}, {"label", "CSV file"}, {"kind", "file"}, {"required", true}, {"default", nullptr}}));
    EXPECT_EQ(j[0]["parameters"][1]["default"], "category");
}

TEST_F(ZelkSheetFiles, TemplatesExportFreshCopiesAndRefuseBadRequests) {
    const std::string out = path("report.json");
    // The name is matched without regard to case, and the answer gives the template's own
    // spelling.
    Outcome json = run({"templates", "--export", "monthly REPORT", "--out", out, "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(parsed(json), nlohmann::json({{"template", "Monthly report"}, {"written", out}}));
    const nlohmann::json first = nlohmann::json::parse(slurp(out));
    EXPECT_EQ(first["name"], "Monthly report");
    EXPECT_EQ(first["steps"].size(), 14u);
    EXPECT_NE(first["id"], "0A1B0000-0000-4000-8000-000000000004");  // a copy with identifiers of its own
    // Exporting to the same path again replaces the file without asking. The first copy is already
    // parsed into first, so the two can still be compared.
    Outcome again = run({"templates", "--export", "Monthly report", "--out", out});
    ASSERT_EQ(again.status, 0);
    EXPECT_EQ(again.out, "Wrote " + out + "\n");
    // Steps get new identifiers too, not just the workflow around them.
    EXPECT_NE(nlohmann::json::parse(slurp(out))["steps"][0]["id"], first["steps"][0]["id"]);

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // Status 64 is for a request that is put wrongly, 1 for a proper one that cannot be met. The
    // third case names a real template, so that only --out is lacking; the last shows that a
    // missing folder is not created.
    const std::vector<Case> cases = {
        {{"templates", "extra"}, 64, "Usage: zelk-sheet templates [--export NAME --out file.zelkflow]"},
        {{"templates", "--export", "nope"}, 1,
         "There is no template named \u201Cnope\u201D. Templates: CSV report, Refresh Excel workbook, Convert CSV folder to Excel, Monthly report."},
        {{"templates", "--export", "csv report"}, 64, "--export needs --out FILE."},
        {{"templates", "--export", "CSV report", "--out", path("missing/x.zelkflow")}, 1, "Cannot write " + path("missing/x.zelkflow") + ": "},
    };
    for (const auto& c : cases) {
        Outcome r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.message;
        // Searched for rather than compared whole, since more text may follow, such as the reason
        // after “Cannot write …: ”.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

}  // namespace
