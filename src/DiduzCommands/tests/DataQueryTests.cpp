/*
 * Exercises the data commands from the JSON request down to the sheet: sources are checked and
 * named, loaded as engine tables, queried with SQL, and the rows come back as bounded JSON and,
 * when an output is given, as a block of cells. The earlier tests mostly call the helpers directly
 * with a hand-made context, while the later ones go through the executor, so schema, scopes,
 * limits and undo take part too. Tests that need a workbook build their own, so no state passes
 * between them. To show that a refused, previewed or cancelled run left nothing behind, a trace of
 * the workbook is taken before the run and compared afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "DataFixture.hpp"
#include "DiduzCommands/Data/DataCommands.hpp"
#include "DiduzData/Engine/DataError.hpp"

using namespace DataFixture;
namespace DC = DiduzCommands::DataCommands;
using ::DiduzData::DataValue;
using Code = DiduzCommandError::Code;

namespace {

// Gives an empty string when the error has no details or its path is not a string, so a missing
// path shows up as a failed comparison instead of a null dereference.
std::string pathOf(const DiduzCommandError& e) {
    return e.details() && (*e.details())["path"].stringValue() ? *(*e.details())["path"].stringValue() : std::string();
}

// Returns the caught error by value so that a test can check its code, message and path
// separately. Exceptions of other types are not caught here and reach the test framework.
DiduzCommandError thrown(const std::function<void()>& f) {
    try {
        f();
    } catch (const DiduzCommandError& e) {
        return e;
    }
    ADD_FAILURE() << "nothing was thrown";
    return DiduzCommandError(Code::internal, "none");
}

// A table of one integer column holding 1 ... n.
::DiduzData::DataTable numbers(std::size_t n) {
    ::DiduzData::DataColumn c;
    c.name = "n";
    c.storage.type = ::DiduzData::DataType::integer;
    for (std::size_t i = 1; i <= n; ++i) c.storage.ints.push_back(static_cast<std::int64_t>(i));
    // The row count is passed apart from the column, so it has to match the number of integers
    // pushed above.
    return ::DiduzData::DataTable({c}, n);
}

}  // namespace

// A key set to null counts as absent: a range beside a null path is valid, while two nulls are as
// wrong as an empty object. A bare string such as "A1" is refused with the same message, and
// hasHeader alone does not make a source.
TEST(DataSources, ExactlyOneOfRangeAndPath) {
    struct Case {
        const char* source;
        bool valid;
    } cases[] = {
        {R"j({"range": "A1:C10", "path": null})j", true}, {R"j({"path": "/tmp/a.csv"})j", true},
        {R"j({"range": null, "path": null})j", false},    {R"j({"range": "A1", "path": "/tmp/a.csv"})j", false},
        {R"j({})j", false},                               {R"j("A1")j", false},
        {R"j({"hasHeader": true})j", false},
    };
    for (const auto& c : cases) {
        if (c.valid) {
            EXPECT_NO_THROW(DC::checkSource(JSONValue::parse(c.source), "$")) << c.source;
            continue;
        }
        // The second argument is the place of the source within the request. It must come back
        // both as the prefix of the message and as the path in the details, so a caller can point
        // at the faulty member.
        const auto e = thrown([&] { DC::checkSource(JSONValue::parse(c.source), "$.source"); });
        EXPECT_EQ(e.code(), Code::invalidInput) << c.source;
        EXPECT_EQ(e.message(), "$.source: give exactly one of \u201Crange\u201D and \u201Cpath\u201D") << c.source;
        EXPECT_EQ(pathOf(e), "$.source") << c.source;
    }
}

// The later entry is the one blamed: "Sales" at index 0 is accepted and "sales" at index 1 is
// reported, in the spelling the caller used.
TEST(DataSources, NamesAreUniqueIgnoringCaseAndCheckedBeforeTheBody) {
    const auto input = JSONValue::parse(
        R"j({"sources": [{"name": "Sales", "range": "A1:B2"}, {"name": "sales", "path": "/tmp/x.csv"}]})j");
    const auto e = thrown([&] { DC::checkNamedSources(input); });
    EXPECT_EQ(e.message(), "$.sources[1].name: \u201Csales\u201D is used twice");
    EXPECT_EQ(pathOf(e), "$.sources[1].name");
    const auto second = thrown([] {
        DC::checkNamedSources(JSONValue::parse(R"j({"sources": [{"name": "a", "range": "A1"}, {"name": "b"}]})j"));
    });
    // Here the names differ, but entry "b" has neither a range nor a path. The fault belongs to
    // the whole entry, so the path stops at the entry and does not go on to its name.
    EXPECT_EQ(pathOf(second), "$.sources[1]");

    DataBook b;
    const Trace before = b.s.trace();
    // The same duplicate sent through the executor, with an output that would write at D1. The
    // unchanged trace shows that the refusal came before any cell was touched.
    const auto refused = b.s.error("data.query", JSONValue::parse(R"j({"sql": "SELECT 1", "sources":
        [{"name": "Sales", "range": "A1:B2"}, {"name": "sales", "range": "A1:B2"}], "output": {"cell": "D1"}})j"));
    EXPECT_EQ(refused.code(), Code::invalidInput);
    EXPECT_EQ(b.s.trace(), before);
    // Listing the entries does not check them: the input refused above still gives both, each with
    // its own path for later error messages.
    const auto entries = DC::namedSources(input);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].name, "sales");
    EXPECT_EQ(entries[1].path, "$.sources[1]");
}

TEST(DataSources, ParametersBecomeEngineValues) {
    // Whole numbers become integers only while they are exact. 9007199254740993 is 2^53 + 1, which
    // a double cannot hold, so it arrives as the real 9007199254740992. Arrays and objects are
    // passed as their compact JSON text.
    const auto values = DC::parameters(JSONValue::parse(R"j([1, 1.5, 9007199254740993, "x", null, [1], {"a": 2}, true, -2.5])j"));
    const std::vector<DataValue> expected = {
        DataValue::integer(1),        DataValue::real(1.5),         DataValue::real(9007199254740992.0),
        DataValue::string("x"),       DataValue::null(),            DataValue::string("[1]"),
        DataValue::string("{\"a\":2}"), DataValue::boolean(true),   DataValue::real(-2.5),
    };
    EXPECT_EQ(values, expected);
    // Parameters are positional, so an object in place of the array yields no values and raises no
    // error at this level.
    EXPECT_TRUE(DC::parameters(JSONValue::parse(R"j({"a": 1})j")).empty());
}

TEST(DataResults, EngineValuesAsJSON) {
    struct Case {
        DataValue value;
        JSONValue json;
    } cases[] = {
        {DataValue::decimal("12.50"), JSONValue(12.5)},
        {DataValue::decimal(" 7 "), JSONValue(7)},
        {DataValue::decimal("12,5"), JSONValue("12,5")},
        {DataValue::real(std::nan("")), JSONValue()},
        {DataValue::real(INFINITY), JSONValue()},
        {DataValue::integer(-3), JSONValue(-3)},
        {DataValue::blob("abc"), JSONValue("[blob 3 bytes]")},
        {DataValue::date(0), JSONValue("1970-01-01")},
        {DataValue::time(3'600'000'000 + 5), JSONValue("01:00:00.000005")},
        {DataValue::timestamp(86'400'000'000), JSONValue("1970-01-02 00:00:00")},
        {DataValue::boolean(false), JSONValue(false)},
        {DataValue::null(), JSONValue()},
    };
    // Decimals become numbers when their text is one, spaces around it allowed, and otherwise stay
    // text, as "12,5" does. NaN and infinity have no JSON form and turn into null. Times count
    // microseconds: 3,600,000,000 + 5 is one hour and five microseconds, and the fraction is left
    // out when it is zero, as in the timestamp one day after the epoch.
    for (const auto& c : cases) EXPECT_EQ(DC::json(c.value), c.json) << c.json.text();
}

// Truncation has two causes here: maxRows cuts the ten rows, or the caller says that more rows
// exist beyond the table. With maxRows 10 and more set, all ten rows are returned and the result
// is still marked truncated. A maxRows of 0 gives no rows, not an unlimited result.
TEST(DataResults, TableJSONIsBoundedAndSaysWhenRowsAreLeftOut) {
    const auto table = numbers(10);
    struct Case {
        std::int64_t maxRows;
        bool more;
        std::int64_t rows;
        bool truncated;
    } cases[] = {{10, false, 10, false}, {5, false, 5, true}, {10, true, 10, true}, {20, false, 10, false}, {0, false, 0, true}};
    for (const auto& c : cases) {
        const JSONValue out(DC::tableJSON(table, c.maxRows, c.more));
        EXPECT_EQ(out["rowCount"], JSONValue(c.rows)) << c.maxRows;
        EXPECT_EQ(out["rows"].arrayValue()->size(), static_cast<std::size_t>(c.rows));
        EXPECT_EQ(out["truncated"], JSONValue(c.truncated)) << c.maxRows << c.more;
        EXPECT_EQ(out["columns"], JSONValue::parse(R"j([{"name": "n", "type": "integer"}])j"));
    }
    // A third cause is the table's own flag. Three rows fit easily under the limit of 5, yet the
    // mark set on the table must survive into the JSON.
    auto cut = numbers(3);
    cut.truncated = true;
    EXPECT_EQ(JSONValue(DC::tableJSON(cut, 5, false))["truncated"], JSONValue(true));
}

TEST(DataSources, EngineErrorsBecomeCommandErrors) {
    using ::DiduzData::DataError;
    struct Case {
        DataError error;
        Code code;
    } cases[] = {
        {DataError::unsupportedFormat("x"), Code::unsupported},
        {DataError::fileNotFound("/a"), Code::fileNotFound},
        {DataError::invalidArgument("bad"), Code::invalidInput},
        {DataError::datasetNotFound("t"), Code::notFound},
        {DataError::exceedsCellBudget(10, 10, 5), Code::limitExceeded},
        {DataError::interrupted(), Code::cancelled},
        {DataError::sql("Parser Error", "SELEC"), Code::dataError},
    };
    (void)DC::query();  // building a data command registers the conversion for every boundary
    // Wrapping depends on the conversion registered just before this loop, so the command has to
    // be built first.
    for (const auto& c : cases) {
        const auto e = DiduzCommandError::wrap(c.error);
        EXPECT_EQ(e.code(), c.code) << c.error.message();
    }
    // The path has to stay in the text for a missing file, and an interrupted engine must read the
    // same as a cancelled command, whichever of the two noticed the cancellation first.
    EXPECT_EQ(DiduzCommandError::wrap(DataError::fileNotFound("/a")).message(), "File not found: /a");
    EXPECT_EQ(DiduzCommandError::wrap(DataError::interrupted()).message(), "The command was cancelled.");
}

TEST(DataSources, AlreadyCancelledRequestGetsAnInterruptedEngineAndLoadsNothing) {
    DataBook b;
    DiduzCommandContext context;
    context.directory = b.s.directory;
    // Cancelled before the engine exists, so there is no running statement to interrupt. Making
    // the engine must still succeed, and it is the load that reports the cancellation.
    context.cancellation->cancel();
    const auto engine = DC::makeEngine(context);
    ASSERT_TRUE(engine);
    const auto e = thrown([&] { DC::load({{"t", JSONValue::parse(R"j({"range": "Data!A1:B5"})j"), "$"}}, *engine, context); });
    EXPECT_EQ(e.code(), Code::cancelled);
    EXPECT_EQ(e.message(), "The command was cancelled.");
    // The range itself is valid and would load, so the absence of the table shows that the load
    // stopped early.
    EXPECT_FALSE(engine->exists("t"));
}

TEST(DataSources, RangesTablesAndFiles) {
    DataBook b;
    // A whole-column range over empty columns holds no data; an explicit empty range is copied as it is.
    const auto empty = b.error("data.query", R"j({"sql": "SELECT 1", "sources": [{"name": "t", "range": "Sheet1!A:C"}]})j");
    EXPECT_EQ(empty.code(), Code::invalidRange);
    EXPECT_NE(empty.message().find("the range holds no data"), std::string::npos);
    // The whole columns are cut down to the five used rows, and the first of them is taken as the
    // header, which leaves 4.
    EXPECT_EQ(b.run("data.query", R"j({"sql": "SELECT count(*) AS n FROM t", "sources": [{"name": "t", "range": "Data!A:B"}]})j")
                  ["rows"],
              JSONValue::parse("[[4]]"));
    // A range that is exactly a table without a header row is read without one, whatever hasHeader says.
    b.s.run("table.create", JSONValue::parse(R"j({"range": "Data!A2:B5", "name": "Plain", "hasHeader": false})j"));
    // The table covers A2:B5, four rows of data. Taking its first row as a header would give 3.
    const auto plain = b.run("data.query", R"j({"sql": "SELECT count(*) AS n FROM t", "sources": [{"name": "t", "range": "Plain"}]})j");
    EXPECT_EQ(plain["rows"], JSONValue::parse("[[4]]"));
    // Files go through the caller's file policy.
    const std::string csv = b.file("a.csv", "x,y\n1,2\n3,4\n");
    // The sum of y over the two data rows is 2 + 4 = 6, which also shows that the column was read
    // as numbers.
    EXPECT_EQ(b.run("data.query", R"j({"sql": "SELECT sum(y) AS s FROM f", "sources": [{"name": "f", "path": ")j" + csv + R"j("}]})j")
                  ["rows"],
              JSONValue::parse("[[6]]"));
    // A workbook with the default file policy refuses the very file that was just read, so access
    // depends on the policy and not on whether the file exists.
    Standard denied;
    const auto refused = denied.error(
        "data.query", JSONValue::parse(R"j({"sql": "SELECT 1", "sources": [{"name": "f", "path": ")j" + csv + R"j("}]})j"));
    EXPECT_EQ(refused.code(), Code::fileAccessDenied);
    // A relative path is refused as bad input at its own member; it is not resolved against the
    // working directory.
    const auto relative = b.error("data.query", R"j({"sql": "SELECT 1", "sources": [{"name": "f", "path": "a.csv"}]})j");
    EXPECT_EQ(relative.code(), Code::invalidInput);
    EXPECT_EQ(pathOf(relative), "$.sources[0].path");
    // This path lies inside the permitted folder, so the policy lets it through and the missing
    // file itself is reported.
    const std::string missing = (b.folder / "missing.csv").string();
    EXPECT_EQ(b.error("data.query", R"j({"sql": "SELECT 1", "sources": [{"name": "f", "path": ")j" + missing + R"j("}]})j").code(),
              Code::fileNotFound);
}

TEST(DataSources, RangesLoadBeforeFilesWhateverTheirOrder) {
    DataBook b;
    const std::string csv = b.file("t.csv", "x\n1\n2\n3\n4\n5\n6\n7\n");
    DiduzCommandContext context;
    context.directory = b.s.directory;
    context.files = FileAccessPolicy::unrestricted();
    // The load is called directly because the check on named sources would refuse two entries with
    // the same name.
    const auto engine = DC::makeEngine(context);
    // Both entries make the table t: the file, listed first, is loaded last and so is what t holds.
    DC::load({{"t", JSONValue::object({{"path", csv}}), "$.sources[0]"},
              {"t", JSONValue::parse(R"j({"range": "Data!A1:B5", "hasHeader": true})j"), "$.sources[1]"},
              {"skipped", JSONValue::parse(R"j({"hasHeader": true})j"), "$.sources[2]"}},
             *engine, context);
    // The file has 7 rows and the range 4, so the count tells which was loaded last; following the
    // listed order would give 4. An entry with neither a range nor a path is passed over without
    // an error.
    EXPECT_EQ(engine->rowCount("t"), 7);
    EXPECT_FALSE(engine->exists("skipped"));
}

TEST(DataQuery, EndToEnd) {
    DataBook b;
    const std::string targets = b.file("targets.csv", "region,target\nnorth,35\nsouth,15\neast,50\n");
    // The filter with 15 bound to the placeholder drops the north row of 10, leaving south 20,
    // north 30 and east 40. Joined to their targets and sorted by total, that gives east, north,
    // south. The first source has no sheet in its range, so its "diduz" member supplies it.
    const std::string input = R"j({"sql": "SELECT s.region, sum(s.amount) AS total, min(t.target) AS target FROM sales s JOIN targets t USING (region) WHERE s.amount > ? GROUP BY s.region ORDER BY total DESC",
        "sources": [{"name": "sales", "range": "A1:B5", "diduz": "Data"}, {"name": "targets", "path": ")j" +
                              targets + R"j("}],
        "parameters": [15], "output": {"diduz": "Sheet1", "cell": "C3"}})j";
    const Trace before = b.s.trace();
    const auto result = b.s.result("data.query", JSONValue::parse(input));
    const JSONValue& out = result.output;
    EXPECT_EQ(out["columns"], JSONValue::parse(R"j([{"name": "region", "type": "string"},
        {"name": "total", "type": "integer"}, {"name": "target", "type": "integer"}])j"));
    EXPECT_EQ(out["rows"], JSONValue::parse(R"j([["east", 40, 50], ["north", 30, 35], ["south", 20, 15]])j"));
    EXPECT_EQ(out["rowCount"], JSONValue(3));
    EXPECT_EQ(out["truncated"], JSONValue(false));
    // A header and three rows of three columns starting at C3 end at E6, which makes D6 the total
    // for south and E6 its target.
    EXPECT_EQ(out["written"], JSONValue("Sheet1!C3:E6"));
    EXPECT_EQ(b.text("C3"), "region");
    EXPECT_EQ(b.text("C4"), "east");
    EXPECT_EQ(b.number("D6"), 20);
    ASSERT_TRUE(result.changes.has_value());
    const Trace after = b.s.trace();
    // The whole block has to be a single undo step; one step per cell or row would leave part of
    // it behind after one undo.
    EXPECT_EQ(after.undoDepth, before.undoDepth + 1);
    EXPECT_EQ(b.s.book->info().undoLabel, std::optional<std::string>("Insert Query Result"));
    // Undo takes the whole block away, redo brings it back.
    b.s.run("edit.undo", JSONValue::object());
    EXPECT_TRUE(b.s.value("C3").isBlank());
    EXPECT_TRUE(b.s.value("E6").isBlank());
    b.s.run("edit.redo", JSONValue::object());
    EXPECT_EQ(b.text("C3"), "region");
    EXPECT_EQ(b.number("E6"), 15);
}

// A client that sends both keys, one of them null, is understood: the null one counts as not given.
TEST(DataQuery, ASourceMemberSetToNullCountsAsNotGiven) {
    DataBook b;
    const auto out = b.run("data.query", R"j({"sql": "SELECT count(*) AS n FROM t",
        "sources": [{"name": "t", "range": "A1:B5", "diduz": "Data", "path": null}]})j");
    EXPECT_EQ(out["rows"], JSONValue::parse("[[4]]"));
    const auto both = b.error("data.query", R"j({"sql": "SELECT 1", "sources": [{"name": "t", "range": null, "path": null}]})j");
    EXPECT_EQ(both.message(), "$.sources[0]: give exactly one of \u201Crange\u201D and \u201Cpath\u201D");
    // The profile command takes its source straight from the top level of its input and treats a
    // null key in the same way. The header is not counted among the 4 rows.
    EXPECT_EQ(b.run("data.profile", R"j({"range": "Data!A1:B5", "path": null})j")["rowCount"], JSONValue(4));
}

// What a run needs is decided from its input: a null output counts as none and stays read-only,
// while an empty object asks for a write at the default place and so also needs the workbook write
// scope.
TEST(DataQuery, ScopesAndSideEffectFollowTheOutput) {
    const auto& q = *DC::query();
    struct Case {
        const char* input;
        bool writes;
    } cases[] = {{R"j({"sql": "SELECT 1"})j", false}, {R"j({"sql": "SELECT 1", "output": null})j", false},
                 {R"j({"sql": "SELECT 1", "output": {}})j", true}};
    for (const auto& c : cases) {
        const auto input = JSONValue::parse(c.input);
        const ScopeSet expected = c.writes ? ScopeSet{CommandScope::dataQuery, CommandScope::workbookWrite}
                                           : ScopeSet{CommandScope::dataQuery};
        EXPECT_EQ(q.requiredScopes(input), expected) << c.input;
        EXPECT_EQ(q.sideEffect(input), c.writes ? CommandSideEffect::mutatesWorkbook : CommandSideEffect::readOnly) << c.input;
    }
    DataBook b;
    const Trace before = b.s.trace();
    const auto out = b.run("data.query", R"j({"sql": "SELECT 42 AS answer", "output": null})j");
    EXPECT_EQ(out["rows"], JSONValue::parse("[[42]]"));
    // The key is left out entirely when nothing is written, so a client can test for its presence.
    EXPECT_FALSE(out.contains("written"));
    EXPECT_EQ(b.s.trace(), before);
}

TEST(DataQuery, SchemaErrorsNameTheirPaths) {
    DataBook b;
    struct Case {
        const char* input;
        const char* path;
    } cases[] = {
        {R"j({})j", "$.sql"},
        {R"j({"sql": ""})j", "$.sql"},
        {R"j({"sql": "SELECT 1", "maxRows": 0})j", "$.maxRows"},
        {R"j({"sql": "SELECT 1", "sources": [{"range": "A1"}]})j", "$.sources[0].name"},
        {R"j({"sql": "SELECT 1", "sources": [{"name": "t", "path": "/a.csv", "format": "xlsx"}]})j", "$.sources[0].format"},
        {R"j({"sql": "SELECT 1", "parameters": [[1]]})j", "$.parameters[0]"},
        {R"j({"sql": "SELECT 1", "output": {"cel": "A1"}})j", "$.output.cel"},
        {R"j({"sql": "SELECT 1", "limit": 3})j", "$.limit"},
    };
    // Unknown members are refused by name, so a typing slip such as "cel" cannot quietly send the
    // output to the default cell. A nested array is refused as a parameter here, although the
    // conversion helper on its own would turn it into text.
    for (const auto& c : cases) {
        const auto e = b.error("data.query", c.input);
        EXPECT_EQ(e.code(), Code::invalidInput) << c.input;
        EXPECT_EQ(pathOf(e), c.path) << c.input << " -> " << e.message();
    }
}

TEST(DataQuery, PreviewLeavesNoTrace) {
    DataBook b;
    const Trace before = b.s.trace();
    const auto out = b.run("data.query", R"j({"sql": "SELECT * FROM range(3) t(n)", "output": {"diduz": "New", "createDiduz": true}})j",
                           ExecutionMode::preview);
    // The preview reports where the block would go: a header and three rows from A1 of a sheet
    // that does not exist yet.
    EXPECT_EQ(out["written"], JSONValue("New!A1:A4"));
    EXPECT_EQ(b.s.trace(), before);
    // Checked besides the trace: the new sheet must not stay, leaving Sheet1 and Data.
    EXPECT_EQ(b.s.book->read([](const WorkbookAccess& a) { return a.workbook.sheets.size(); }), 2u);
}

TEST(DataQuery, StaleRevisionWritesNothing) {
    DataBook b;
    const Trace before = b.s.trace();
    try {
        // The expected revision is ahead of the workbook's, so a mismatch in this direction counts
        // as a conflict too.
        b.s.result("data.query", JSONValue::parse(R"j({"sql": "SELECT 1 AS a", "output": {}})j"), ExecutionMode::commit,
                   before.revision + 5);
        ADD_FAILURE() << "a stale revision was accepted";
    } catch (const DiduzCommandError& e) {
        EXPECT_EQ(e.code(), Code::revisionConflict);
    }
    EXPECT_EQ(b.s.trace(), before);
    // The same request with the right revision goes through, which shows that the revision alone
    // caused the refusal. It is still current because the refused run changed nothing.
    EXPECT_EQ(b.s.result("data.query", JSONValue::parse(R"j({"sql": "SELECT 1 AS a", "output": {}})j"), ExecutionMode::commit,
                         before.revision)
                  .output["written"],
              JSONValue("Sheet1!A1:A2"));
}

TEST(DataQuery, RowLimits) {
    DataBook b;
    const auto rows = [&](const std::string& input) { return b.run("data.query", input); };
    const auto plain = rows(R"j({"sql": "SELECT * FROM range(6000)"})j");
    // Without maxRows the response stops at 1000 rows. A larger request is not refused but lowered
    // to the ceiling, so asking for 10000 of 6000 rows gives 5000.
    EXPECT_EQ(plain["rowCount"], JSONValue(1000));
    EXPECT_EQ(plain["truncated"], JSONValue(true));
    EXPECT_EQ(rows(R"j({"sql": "SELECT * FROM range(6000)", "maxRows": 10000})j")["rowCount"], JSONValue(5000));
    // The boundary pair: ten rows under a limit of 10 are complete, and the eleventh makes the
    // result truncated.
    EXPECT_EQ(rows(R"j({"sql": "SELECT * FROM range(10)", "maxRows": 10})j")["truncated"], JSONValue(false));
    EXPECT_EQ(rows(R"j({"sql": "SELECT * FROM range(11)", "maxRows": 10})j")["truncated"], JSONValue(true));
    // The sheet gets every row while the response carries maxRows of them.
    const auto written = rows(R"j({"sql": "SELECT * FROM range(3) t(n)", "maxRows": 1, "output": {"cell": "H1"}})j");
    EXPECT_EQ(written["rowCount"], JSONValue(1));
    EXPECT_EQ(written["truncated"], JSONValue(true));
    EXPECT_EQ(written["written"], JSONValue("Sheet1!H1:H4"));
    // The three values are 0, 1 and 2 below the header in H1, so H4 holds 2 even though the
    // response carried one row.
    EXPECT_EQ(b.number("H4"), 2);

    // Two separate limits: one bounds the rows in the response, the other the rows that may be
    // written to a sheet. Five rows still fit under the second and fill A1:A6, so the header is
    // not counted.
    CommandLimits small;
    small.maxResultRows = 2;
    small.maxMaterializedRows = 5;
    DataBook tight(small);
    EXPECT_EQ(tight.run("data.query", R"j({"sql": "SELECT * FROM range(9)"})j")["rowCount"], JSONValue(2));
    EXPECT_EQ(tight.run("data.query", R"j({"sql": "SELECT * FROM range(5)", "output": {}})j")["written"],
              JSONValue("Sheet1!A1:A6"));
    const Trace before = tight.s.trace();
    const auto e = tight.error("data.query", R"j({"sql": "SELECT * FROM range(100)", "output": {"cell": "K1"}})j");
    EXPECT_EQ(e.code(), Code::limitExceeded);
    EXPECT_EQ(e.message(), "The result has more than 5 rows and cannot be written into a sheet. Add a LIMIT, aggregate, or lower maxRows.");
    // The actual count is the limit plus one and not 100: it tells that the limit was passed, not
    // how long the full result is. A write that is too long is refused whole instead of being cut
    // like a response.
    EXPECT_EQ(e.details(), JSONValue::parse(R"j({"limit": 5, "actual": 6})j"));
    EXPECT_EQ(tight.s.trace(), before);
}

TEST(DataQuery, WritesThatDoNotFitOrAreProtectedChangeNothing) {
    DataBook b;
    const Trace before = b.s.trace();
    // XFD is the last column, so three columns starting at XFB just fit, and starting at XFC they
    // would need one more. In the same way A1048576 is in the last row, and the header already
    // takes it.
    EXPECT_EQ(b.run("data.query", R"j({"sql": "SELECT 1 a, 2 b, 3 c", "output": {"cell": "XFB1"}})j")["written"],
              JSONValue("Sheet1!XFB1:XFD2"));
    const auto wide = b.error("data.query", R"j({"sql": "SELECT 1 a, 2 b, 3 c", "output": {"cell": "XFC1"}})j");
    EXPECT_EQ(wide.code(), Code::limitExceeded);
    EXPECT_EQ(wide.message(), "2 rows \u00D7 3 columns do not fit in the sheet at XFC1.");
    const auto deep = b.error("data.query", R"j({"sql": "SELECT 1 a", "output": {"cell": "A1048576"}})j");
    EXPECT_EQ(deep.message(), "2 rows \u00D7 1 columns do not fit in the sheet at A1048576.");
    EXPECT_EQ(b.error("data.query", R"j({"sql": "SELECT 1 a", "output": {"diduz": "Nope"}})j").code(), Code::sheetNotFound);
    // No rows and no header leave nothing to write, which is refused as bad input.
    EXPECT_EQ(b.error("data.query", R"j({"sql": "SELECT 1 a WHERE false", "output": {"includeHeader": false}})j").code(),
              Code::invalidInput);
    // Many cells at once are refused by the materialisation budget before a cell is made.
    const auto budget = b.error("data.query",
        R"j({"sql": "SELECT range a, range b, range c, range d, range e, range f, range g, range h, range i, range j, range k FROM range(190000)", "output": {}})j");
    // Eleven columns of 190,000 rows come to more than two million cells, so the width of a result
    // counts as well as its length.
    EXPECT_EQ(budget.code(), Code::limitExceeded);
    // Only the first query, which fitted, added an undo step; none of the refused ones did.
    EXPECT_EQ(b.s.trace().undoDepth, before.undoDepth + 1);
    b.s.edit([](DiduzCore::Workbook& wb, DiduzCore::CalcEngine&) { wb.sheets[0]->meta().isProtected = true; });
    // The trace is taken again after protecting the sheet, so that the comparison covers the
    // refused query alone.
    const Trace locked = b.s.trace();
    EXPECT_EQ(b.error("data.query", R"j({"sql": "SELECT 1 a", "output": {"cell": "M1"}})j").code(), Code::protectedSheet);
    EXPECT_EQ(b.s.trace(), locked);
}

TEST(DataQuery, EngineRefusalsAndCancellation) {
    DataBook b;
    const auto bad = b.error("data.query", R"j({"sql": "SELEC 1"})j");
    EXPECT_EQ(bad.code(), Code::dataError);
    const std::string csv = b.file("secret.csv", "a\n1\n");
    // The file is in a folder the policy permits, yet the SQL text may not open it by itself:
    // files reach a query through its sources. The next statement shows that SQL cannot switch
    // this access back on.
    EXPECT_EQ(b.error("data.query", "{\"sql\": \"SELECT * FROM read_csv('" + csv + "')\"}").code(), Code::dataError);
    EXPECT_EQ(b.error("data.query", R"j({"sql": "SET enable_external_access = true"})j").code(), Code::dataError);
    EXPECT_EQ(b.run("data.query", R"j({"sql": "SELECT ? AS a, ? AS b", "parameters": ["x", null]})j")["rows"],
              JSONValue::parse(R"j([["x", null]])j"));

    // Cancelled once the query is under way: the run ends cancelled and writes nothing.
    const Trace before = b.s.trace();
    auto request = CommandRequest::of("data.query",
                                      JSONValue::parse(R"j({"sql": "SELECT sum(range) AS s FROM range(50000000)", "output": {}})j"),
                                      CommandActor::cli(), ExecutionMode::commit, std::nullopt);
    request.cancellation = std::make_shared<CancellationToken>();
    // The callback keeps its own shared pointer to the request's token, so cancelling through it
    // reaches the run in progress.
    const auto token = request.cancellation;
    // The progress text is the hook that times the cancellation. If the command reported this step
    // in other words, the token would not be cancelled and the query would run to its end.
    request.progress = [token](const CommandProgress& p) {
        if (p.message == "Running the query") token->cancel();
    };
    const auto e = thrown([&] { b.s.executor->run(request); });
    EXPECT_EQ(e.code(), Code::cancelled);
    EXPECT_EQ(b.s.trace(), before);
}

TEST(DataQuery, CancelledBeforeTheStatementStartsStopsIt) {
    // The cancellation lands after the engine is made but before its statement runs (a client's cancel,
    // a job's time limit or the kill switch right after the request): the statement must not then run
    // to its end. This one would take hours.
    DataBook b;
    const Trace before = b.s.trace();
    // Both forms are tried, since a query with an output also has a write ahead of it. The
    // statement pairs a million rows with a million, 10^12 products, so a cancellation that got
    // lost would show as a hanging test.
    for (const char* body : {R"j({"sql": "SELECT sum(a.range * b.range) AS s FROM range(1000000) a, range(1000000) b"})j",
                             R"j({"sql": "SELECT sum(a.range * b.range) AS s FROM range(1000000) a, range(1000000) b", "output": {}})j"}) {
        auto request = CommandRequest::of("data.query", JSONValue::parse(body), CommandActor::cli(), ExecutionMode::commit,
                                          std::nullopt);
        request.cancellation = std::make_shared<CancellationToken>();
        const auto token = request.cancellation;
        request.progress = [token](const CommandProgress& p) {
            if (p.message == "Running the query") token->cancel();
        };
        const auto e = thrown([&] { b.s.executor->run(request); });
        EXPECT_EQ(e.code(), Code::cancelled) << body;
    }
    EXPECT_EQ(b.s.trace(), before);
}
