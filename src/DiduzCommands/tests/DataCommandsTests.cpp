/*
 * Runs the data commands, which query, profile, import, transform and pivot, through the command
 * executor against a small workbook. The fixture's book starts with two sheets, Sheet1 and Data,
 * where Data!A1:B5 holds a region and amount table of four rows; a sheet made by a command
 * therefore appears at index 2. Tests take a trace of the book before a run and compare it
 * afterwards to show that previews, refusals and cancelled runs leave it alone. Input is written
 * as JSON text, and results, error codes, messages and details are compared with exact values. The
 * last tests open or close further workbooks to check how the target is chosen.
 */
#include <gtest/gtest.h>

#include "DataFixture.hpp"
#include "DiduzCommands/Data/DataCommands.hpp"
#include "DiduzCommands/Data/Detail/DataSupport.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzData/Transform/TransformRunner.hpp"

using namespace DataFixture;
namespace DC = DiduzCommands::DataCommands;
namespace T = ::DiduzData::Transform;
using Code = DiduzCommandError::Code;

namespace {

// Gives an empty string when the error has no details or its "path" is not a string, so a wrong
// error fails the comparison instead of dereferencing nothing.
std::string pathOf(const DiduzCommandError& e) {
    return e.details() && (*e.details())["path"].stringValue() ? *(*e.details())["path"].stringValue() : std::string();
}

// Builds a header and n rows, so the text has n + 1 lines. Row 3 reads "3,1.500000", because
// std::to_string writes a double with six decimals.
std::string rowsCSV(int n) {
    std::string text = "n,half\n";
    for (int i = 1; i <= n; ++i) text += std::to_string(i) + "," + std::to_string(i / 2.0) + "\n";
    return text;
}

// Looks at the workbook inside the book's read callback and hands out only a count, so no
// reference to the workbook leaves the callback.
std::size_t sheetCount(const Standard& s) {
    return s.book->read([](const WorkbookAccess& a) { return a.workbook.sheets.size(); });
}

// The index counts from 0 and is not checked, so the sheet must exist. The name is returned as a
// copy.
std::string sheetName(const Standard& s, std::size_t i) {
    return s.book->read([&](const WorkbookAccess& a) { return a.workbook.sheets[i]->data.name; });
}

// The progress messages of a run, which cancels its request when it sees `cancelAt`.
DiduzCommandError cancelledAt(const DataBook& b, const std::string& command, const std::string& input,
                              const std::string& cancelAt) {
    auto request = CommandRequest::of(command, JSONValue::parse(input), CommandActor::cli(), ExecutionMode::commit, std::nullopt);
    // The token must be in the request before it runs. The callback holds its own shared pointer
    // and a copy of the prefix, so it does not refer back to the request that owns it.
    request.cancellation = std::make_shared<CancellationToken>();
    const auto token = request.cancellation;
    request.progress = [token, cancelAt](const CommandProgress& p) {
        // A prefix is enough: "Running" matches "Running 0 steps". Cancelling from a progress
        // message makes the moment repeatable, without threads or timing.
        if (p.message.starts_with(cancelAt)) token->cancel();
    };
    try {
        b.s.executor->run(request);
    } catch (const DiduzCommandError& e) {
        // The error is returned whatever its code, so the caller has to check that it is the
        // cancellation.
        return e;
    }
    // A run that ends normally is recorded as a failure without stopping the test. The error
    // returned after it has another code than cancelled, so the caller's check fails as well.
    ADD_FAILURE() << command << " was not cancelled";
    return DiduzCommandError(Code::internal, "none");
}

std::vector<std::string> progressOf(const DataBook& b, const std::string& command, const std::string& input) {
    std::vector<std::string> messages;
    auto request = CommandRequest::of(command, JSONValue::parse(input), CommandActor::cli(), ExecutionMode::commit, std::nullopt);
    // The callback writes to the local list by reference; the list is returned once the run has
    // ended.
    request.progress = [&](const CommandProgress& p) { messages.push_back(p.message); };
    b.s.executor->run(request);
    return messages;
}

}  // namespace

TEST(DataCommandList, OrderAndPlaceInTheStandardList) {
    std::vector<std::string> ids;
    for (const auto& c : DC::all()) ids.push_back(c->descriptor().id);
    // The order is part of what is tested, not just the membership.
    EXPECT_EQ(ids, (std::vector<std::string>{"data.query", "data.profile", "data.import", "data.transform", "pivot.create"}));
    std::vector<std::string> standard;
    for (const auto& c : StandardCommands::all()) standard.push_back(c->descriptor().id);
    // An id that is not in the list gives the list's size, one past the last index.
    const auto at = [&](const std::string& id) { return std::find(standard.begin(), standard.end(), id) - standard.begin(); };
    EXPECT_LT(at("formula.evaluate"), at("data.query"));
    // A distance of 4 leaves room for three commands between the first and the last, so the five
    // data commands sit together in the standard list.
    EXPECT_EQ(at("pivot.create") - at("data.query"), 4);
    EXPECT_LT(at("pivot.create"), at("history.list"));
    // None of the data commands may take part in a transaction.
    for (const auto& c : DC::all()) EXPECT_FALSE(c->descriptor().supportsTransaction) << c->descriptor().id;
}

TEST(DataCommandList, ScopesBySideEffect) {
    // Scopes are asked for with a particular input, because the same command can need different
    // ones.
    const auto scopes = [](const DiduzCommandPtr& c, const char* input) { return c->requiredScopes(JSONValue::parse(input)); };
    const ScopeSet reading{CommandScope::dataQuery};
    const ScopeSet writing{CommandScope::dataQuery, CommandScope::workbookWrite};
    EXPECT_EQ(scopes(DC::profile(), R"({"range": "A1"})"), reading);
    EXPECT_EQ(DC::profile()->sideEffect(JSONValue::parse(R"({"range": "A1"})")), CommandSideEffect::readOnly);
    EXPECT_EQ(scopes(DC::importFile(), R"({"path": "/a.csv"})"), writing);
    EXPECT_EQ(scopes(DC::transform(), R"({"pipeline": "p"})"), reading);
    // An output member is enough to require the write scope, even an empty object; without it a
    // transform only reads.
    EXPECT_EQ(scopes(DC::transform(), R"({"pipeline": "p", "output": {}})"), writing);
    // A pivot needs the write scope even for an input without an output, since it has no form that
    // only reads.
    EXPECT_EQ(scopes(DC::pivot(), R"({})"), writing);
    EXPECT_EQ(DC::pivot()->sideEffect(JSONValue::object()), CommandSideEffect::mutatesWorkbook);
}

// ---- data.profile ----

TEST(DataProfile, EveryColumnInSourceOrder) {
    DataBook b;
    // Adds a fifth data row whose amount is empty, to tell rows, values and nulls apart.
    b.s.run("range.write", JSONValue::parse(R"j({"range": "Data!A6:B6", "values": [["west", null]]})j"));
    // Taken after the write above, so the comparison covers the profile run alone.
    const Trace before = b.s.trace();
    const auto out = b.run("data.profile", R"j({"range": "Data!A1:B6"})j");
    EXPECT_EQ(b.s.trace(), before);
    // The range has six rows; the first is the header and is not counted.
    EXPECT_EQ(out["rowCount"], JSONValue(5));
    ASSERT_EQ(out["columns"].arrayValue()->size(), 2u);
    const JSONValue& region = out["columns"][0];
    const JSONValue& amount = out["columns"][1];
    EXPECT_EQ(region["name"], JSONValue("region"));
    EXPECT_EQ(region["type"], JSONValue("string"));
    EXPECT_EQ(region["topValues"][0], JSONValue::parse(R"({"value": "north", "count": 2})"));
    // Numeric statistics of a text column are null.
    EXPECT_TRUE(region["mean"].isNull());
    EXPECT_TRUE(region["q75"].isNull());
    // count leaves out the empty cell, so 4 values and 1 null make up the 5 rows.
    EXPECT_EQ(amount["count"], JSONValue(4));
    EXPECT_EQ(amount["nullCount"], JSONValue(1));
    EXPECT_EQ(amount["min"], JSONValue(10));
    EXPECT_EQ(amount["max"], JSONValue(40));
    // (10 + 20 + 30 + 40) / 4 = 25, and the median of the four is (20 + 30) / 2 = 25. Counting the
    // empty cell as 0 would give a mean of 20.
    EXPECT_EQ(amount["mean"], JSONValue(25));
    EXPECT_EQ(amount["median"], JSONValue(25));
    EXPECT_EQ(amount["topValues"].arrayValue()->size(), 4u);
    // A missing member also reads as null, so the checks above cannot tell one from the other. The
    // member count shows that a text column still carries all 14.
    EXPECT_EQ(region.objectValue()->size(), 14u);
}

TEST(DataProfile, RequestedColumnsAndTopValues) {
    DataBook b;
    // A column asked for twice is profiled once, and topValues 0 gives an empty list, not a
    // missing member.
    const auto one = b.run("data.profile", R"j({"range": "Data!A1:B5", "columns": ["amount", "amount"], "topValues": 0})j");
    ASSERT_EQ(one["columns"].arrayValue()->size(), 1u);
    EXPECT_EQ(one["columns"][0]["topValues"], JSONValue::array());
    // Column names are matched with their case here, so "Amount" is as unknown as "Nope";
    // pivot.create is more lenient. One unknown name fails the whole request, and the details list
    // the names that exist.
    for (const char* columns : {R"(["amount", "Nope"])", R"(["Amount"])"}) {
        const auto e = b.error("data.profile", std::string(R"j({"range": "Data!A1:B5", "columns": )j") + columns + "}");
        EXPECT_EQ(e.code(), Code::notFound) << columns;
        EXPECT_EQ(e.details(), JSONValue::parse(R"({"columns": ["region", "amount"]})")) << columns;
    }
    EXPECT_EQ(b.error("data.profile", R"j({"range": "Data!A1:B5", "columns": ["Amount"]})j").message(),
              "There is no column named \u201CAmount\u201D.");
    EXPECT_EQ(pathOf(b.error("data.profile", R"j({"range": "A1", "topValues": 51})j")), "$.topValues");
    // Giving both sources is refused, and so is giving neither, as the next request does.
    const auto both = b.error("data.profile", R"j({"range": "A1", "path": "/tmp/a.csv"})j");
    EXPECT_EQ(both.message(), "$: give exactly one of \u201Crange\u201D and \u201Cpath\u201D");
    EXPECT_EQ(b.error("data.profile", R"j({"hasHeader": true})j").code(), Code::invalidInput);
    const std::string csv = b.file("p.csv", rowsCSV(3));
    EXPECT_EQ(b.run("data.profile", R"j({"path": ")j" + csv + R"j("})j")["rowCount"], JSONValue(3));
}

// ---- data.import ----

TEST(DataImport, SheetNamesFromFiles) {
    struct Case {
        const char* stem;
        std::vector<std::string> taken;
        const char* name;
    } cases[] = {
        {"sales", {}, "sales"},
        {"sales", {"Sales"}, "sales 2"},
        {"sales", {"sales", "SALES 2"}, "sales 3"},
        {"a[b]:c?*/\\'", {}, "abc"},
        {"::**", {}, "Data"},
        {"  \t ", {"data"}, "Data 2"},
        {"  x  ", {}, "x"},
        {"abcdefghijklmnopqrstuvwxyz0123", {"abcdefghijklmnopqrstuvwxyz01"}, "abcdefghijklmnopqrstuvwxyz01 2"},
    };
    for (const auto& c : cases) EXPECT_EQ(DC::Detail::importSheetName(c.stem, c.taken), c.name) << c.stem;
    // The hundredth import of a long name still fits the 31 characters of a sheet name.
    std::vector<std::string> taken{"abcdefghijklmnopqrstuvwxyz01"};
    // Takes the numbers 2 to 99. With 28 characters of stem, " 99" just reaches 31; " 100" needs
    // four characters, so the stem gives up one more and becomes 27.
    for (int n = 2; n < 100; ++n) taken.push_back("abcdefghijklmnopqrstuvwxyz01 " + std::to_string(n));
    EXPECT_EQ(DC::Detail::importSheetName("abcdefghijklmnopqrstuvwxyz0123", taken), "abcdefghijklmnopqrstuvwxyz0 100");
    taken.push_back("abcdefghijklmnopqrstuvwxyz0 100");
    // The shortened stem is also checked against the names in use, so the search goes on to 101,
    // again 27 + 4 = 31 characters.
    EXPECT_EQ(DC::Detail::importSheetName("abcdefghijklmnopqrstuvwxyz0123", taken), "abcdefghijklmnopqrstuvwxyz0 101");
}

TEST(DataImport, NewSheetsNamedAfterTheFileAndUndo) {
    DataBook b;
    const std::string csv = b.file("sales.csv", "region,amount\nwest,5\neast,7\n");
    const std::string input = R"j({"path": ")j" + csv + R"j("})j";
    const Trace before = b.s.trace();
    // The preview names the sheet and range that the commit will use, yet the book's trace and its
    // two sheets stay as they were.
    const auto preview = b.run("data.import", input, ExecutionMode::preview);
    EXPECT_EQ(preview["written"], JSONValue("sales!A1:B3"));
    EXPECT_EQ(b.s.trace(), before);
    EXPECT_EQ(sheetCount(b.s), 2u);

    const auto out = b.run("data.import", input);
    EXPECT_EQ(out["written"], JSONValue("sales!A1:B3"));
    EXPECT_EQ(out["diduz"], JSONValue("sales"));
    EXPECT_TRUE(out["diduzId"].isNumber());
    // Rows are counted without the header, while the written range includes it: 2 rows fill A1:B3.
    EXPECT_EQ(out["rows"], JSONValue(2));
    EXPECT_EQ(out["truncated"], JSONValue(false));
    EXPECT_EQ(out["includeHeader"], JSONValue(true));
    EXPECT_EQ(out["columns"], JSONValue::parse(R"([{"name": "region", "type": "string"}, {"name": "amount", "type": "integer"}])"));
    EXPECT_EQ(b.text("A1", 2), "region");
    EXPECT_EQ(b.number("B3", 2), 7);
    EXPECT_EQ(b.s.book->info().undoLabel, std::optional<std::string>("Import Data"));
    // The first import holds the name "sales", so the same file gets a numbered sheet instead of
    // overwriting it.
    EXPECT_EQ(b.run("data.import", input)["diduz"], JSONValue("sales 2"));
    // Each import is one undo step, so two undos remove both sheets.
    b.s.run("edit.undo", JSONValue::object());
    b.s.run("edit.undo", JSONValue::object());
    EXPECT_EQ(sheetCount(b.s), 2u);
    // A single redo brings back the first import, name and cells together.
    b.s.run("edit.redo", JSONValue::object());
    EXPECT_EQ(sheetName(b.s, 2), "sales");
    EXPECT_EQ(b.number("B2", 2), 5);
}

TEST(DataImport, RowLimitsAndDestinations) {
    CommandLimits limits;
    // A limit of 20 lies between the two files below: one has 25 rows, the other exactly 20.
    limits.maxMaterializedRows = 20;
    DataBook b(limits);
    const std::string many = b.file("many.csv", rowsCSV(25));
    const std::string exact = b.file("exact.csv", rowsCSV(20));
    const Trace before = b.s.trace();
    // Without maxRows an oversized file is refused, not cut, and nothing is written. The details
    // give the limit and the real row count.
    const auto e = b.error("data.import", R"j({"path": ")j" + many + R"j("})j");
    EXPECT_EQ(e.code(), Code::limitExceeded);
    EXPECT_EQ(e.message(), "many.csv has 25 rows; at most 20 are imported into a sheet. Pass maxRows to import the first "
                           "rows, or use data.query to aggregate.");
    EXPECT_EQ(e.details(), JSONValue::parse(R"({"limit": 20, "actual": 25})"));
    EXPECT_EQ(b.s.trace(), before);
    // An explicit maxRows accepts a partial import and reports it as truncated. Without a header
    // the ten rows fill D1:E10 exactly, and D1 holds the first data value, 1.
    const auto first = b.run("data.import", R"j({"path": ")j" + many + R"j(", "maxRows": 10, "output": {"diduz": "Data", "cell": "D1", "includeHeader": false}})j");
    EXPECT_EQ(first["rows"], JSONValue(10));
    EXPECT_EQ(first["truncated"], JSONValue(true));
    EXPECT_EQ(first["includeHeader"], JSONValue(false));
    EXPECT_EQ(first["written"], JSONValue("Data!D1:E10"));
    EXPECT_EQ(first["diduz"], JSONValue("Data"));
    EXPECT_EQ(b.number("D1", 1), 1);
    // Exactly 20 rows are still allowed. Null for output and maxRows means the same as leaving
    // them out, so the data goes to a new sheet named after the file.
    const auto whole = b.run("data.import", R"j({"path": ")j" + exact + R"j(", "output": null, "maxRows": null})j");
    EXPECT_EQ(whole["rows"], JSONValue(20));
    EXPECT_EQ(whole["truncated"], JSONValue(false));
    EXPECT_EQ(whole["diduz"], JSONValue("exact"));
    // The path must be absolute; a bare file name is an input error at $.path.
    const auto relative = b.error("data.import", R"j({"path": "exact.csv"})j");
    EXPECT_EQ(relative.code(), Code::invalidInput);
    EXPECT_EQ(pathOf(relative), "$.path");
    EXPECT_EQ(pathOf(b.error("data.import", R"j({"path": "/a.csv", "format": "xlsx"})j")), "$.format");
    EXPECT_EQ(pathOf(b.error("data.import", R"j({})j")), "$.path");
    // With no format given, an extension that is not recognised is reported as unsupported, not as
    // invalid input.
    EXPECT_EQ(b.error("data.import", R"j({"path": ")j" + b.file("x.unknown", "a\n1\n") + R"j("})j").code(),
              Code::unsupported);
}

// ---- data.transform ----

TEST(DataTransform, InputChecks) {
    DataBook b;
    // A transform takes either a stored pipeline or an inline source with steps. The rows cover
    // both at once, each half missing, a source that names neither range nor path, and an extra
    // source that takes the pipeline's own name.
    struct Case {
        const char* input;
        const char* message;
        const char* path;
    } cases[] = {
        {R"j({"pipeline": "p", "steps": []})j", "$: give either \u201Cpipeline\u201D or \u201Csource\u201D with \u201Csteps\u201D", "$"},
        {R"j({"steps": []})j", "$.source: is required unless \u201Cpipeline\u201D is given", "$.source"},
        {R"j({"source": {"range": "A1"}})j", "$.steps: is required unless \u201Cpipeline\u201D is given", "$.steps"},
        {R"j({"source": {}, "steps": []})j", "$.source: give exactly one of \u201Crange\u201D and \u201Cpath\u201D", "$.source"},
        {R"j({"source": {"range": "A1"}, "steps": [], "sources": [{"name": "Transform_Source", "range": "A1"}]})j",
         "$.sources[0].name: \u201CTransform_Source\u201D is the name of the pipeline's own source", "$.sources[0].name"},
    };
    for (const auto& c : cases) {
        const auto e = b.error("data.transform", c.input);
        EXPECT_EQ(e.code(), Code::invalidInput) << c.input;
        EXPECT_EQ(e.message(), c.message);
        EXPECT_EQ(pathOf(e), c.path) << c.input;
    }
}

// A step that does not decode is named by its index, its kind and the member at fault, in the message
// and in the error's path.
TEST(DataTransform, UndecodableStepsNameTheirPath) {
    DataBook b;
    // The steps are decoded one by one, so a fault in a later step must carry its own index: in
    // the second row step 0 is valid and the path starts at $.steps[1]. Inside a sort the path
    // also counts the keys, giving _0[1] for the second.
    struct Case {
        const char* steps;
        const char* path;
        // Null where only the path is checked and the wording of the reason is left open.
        const char* reason;
    } cases[] = {
        {R"j([{"nope": {}}])j", "$.steps[0]", "Invalid number of keys found, expected one."},
        {R"j([{"limit": {"_0": 1}}, {"splitColumn": {"column": "region", "by": {"delimiter": {"_0": "o"}}, "into": ["a", "b"]}}])j",
         "$.steps[1].splitColumn.keepOriginal", "No value associated with key \"keepOriginal\"."},
        {R"j([{"limit": {"_0": 1}}, {"limit": {"_0": 2}}, {"changeType": {"column": "region", "to": {"integer": {}}, "onError": "nope"}}])j",
         "$.steps[2].changeType.onError", nullptr},
        {R"j([{"sort": {"_0": [{"column": "amount", "ascending": true}, {"column": 3, "ascending": true}]}}])j",
         "$.steps[0].sort._0[1].column", "Expected to decode String but found a number instead."},
    };
    for (const auto& c : cases) {
        // The raw text leaves the object open; the brace added at the end closes it after the
        // steps.
        const auto e = b.error("data.transform", R"j({"source": {"range": "Data!A1:B5"}, "steps": )j" +
                                                     std::string(c.steps) + "}");
        EXPECT_EQ(e.code(), Code::invalidInput) << c.steps;
        EXPECT_EQ(pathOf(e), c.path) << c.steps;
        // The path leads the message too, so a caller who sees only the text can find the step.
        EXPECT_TRUE(e.message().starts_with(std::string(c.path) + ": ")) << e.message();
        if (c.reason) {
            EXPECT_EQ(e.message(), std::string(c.path) + ": " + c.reason);
        }
    }
}

TEST(DataTransform, InlineStepsReturnAndWriteTheirRows) {
    DataBook b;
    // A null pipeline counts as not given, so the inline source and steps are used.
    const auto out = b.run("data.transform", R"j({"pipeline": null, "source": {"range": "Data!A1:B5"}, "steps": [
        {"filter": {"_0": {"mode": "all", "conditions": [{"column": "amount", "op": "greater", "values": [{"double": {"_0": 15}}], "caseInsensitive": false}]}}},
        {"sort": {"_0": [{"column": "amount", "ascending": false, "nullsFirst": false}]}}]})j");
    // Keeping amounts above 15 drops the row with 10; the rest come in descending order, 40, 30,
    // 20.
    EXPECT_EQ(out["rows"], JSONValue::parse(R"([["east", 40], ["north", 30], ["south", 20]])"));
    EXPECT_EQ(out["steps"], JSONValue(2));
    EXPECT_TRUE(out["sql"].stringValue() && !out["sql"].stringValue()->empty());
    // Without an output the rows are only returned, and the answer has no "written" member.
    EXPECT_FALSE(out.contains("written"));

    EXPECT_EQ(progressOf(b, "data.transform", R"j({"source": {"range": "Data!A1:B5"}, "steps": []})j"),
              std::vector<std::string>{"Running 0 steps"});
    EXPECT_EQ(progressOf(b, "data.transform", R"j({"source": {"range": "Data!A1:B5"}, "steps": [{"limit": {"_0": 1}}]})j"),
              std::vector<std::string>{"Running 1 step"});

    const std::string csv = b.file("t.csv", rowsCSV(25));
    const auto capped = b.run("data.transform", R"j({"source": {"path": ")j" + csv + R"j("}, "steps": [], "maxRows": 10})j");
    // maxRows limits the rows in the answer: 10 of 25, marked as truncated.
    EXPECT_EQ(capped["rowCount"], JSONValue(10));
    EXPECT_EQ(capped["truncated"], JSONValue(true));
    const Trace before = b.s.trace();
    const auto written = b.run("data.transform", R"j({"source": {"path": ")j" + csv + R"j("}, "steps": [], "maxRows": 2, "output": {"cell": "A1"}})j");
    // When writing, maxRows does not limit the sheet. All 25 rows and the header land in A1:B26
    // although maxRows is 2, and A26 holds the last value, 25.
    EXPECT_EQ(written["written"], JSONValue("Sheet1!A1:B26"));
    EXPECT_EQ(b.number("A26"), 25);
    // The whole write is a single undo step, however many cells it fills.
    EXPECT_EQ(b.s.trace().undoDepth, before.undoDepth + 1);
    EXPECT_EQ(b.s.book->info().undoLabel, std::optional<std::string>("Insert Transform Result"));

    const auto bad = b.error("data.transform", R"j({"source": {"range": "Data!A1:B5"}, "steps": [
        {"limit": {"_0": 3}}, {"selectColumns": {"_0": ["nope"]}}]})j");
    EXPECT_EQ(bad.code(), Code::invalidInput);
    // The message counts steps from 1 for people, while the path and the "step" detail count from
    // 0, so the same step is 2 in one and 1 in the other.
    EXPECT_TRUE(bad.message().starts_with("Step 2 (Keep 1 column(s)) is invalid: ")) << bad.message();
    EXPECT_EQ(bad.details(), JSONValue::parse(R"({"path": "$.steps[1]", "step": 1})"));
}

// A sheet range whose number cells carry a date format arrives as a date column, as the window loads it;
// a number column beside it stays numbers.
TEST(DataTransform, DateFormattedCellsOfARangeArriveAsDates) {
    DataBook b;
    // Both columns are written as plain numbers. Only D2:D3 gets a date format next, so the format
    // alone makes the difference: serial 45306 reads as 2024-01-15, while E stays 1 and 2.
    b.run("range.write", R"j({"range": "Data!D1:E3", "values": [["day", "n"], [45306, 1], [45307, 2]]})j");
    b.run("range.format", R"j({"range": "Data!D2:D3", "style": {"numberFormat": "yyyy-mm-dd"}})j");
    const auto out = b.run("data.transform", R"j({"source": {"range": "Data!D1:E3"}, "steps": []})j");
    EXPECT_EQ(out["rows"], JSONValue::parse(R"([["2024-01-15", 1], ["2024-01-16", 2]])"));
    EXPECT_EQ(out["columns"][0]["type"], JSONValue("date"));
}

TEST(DataTransform, StoredPipelines) {
    DataBook b;
    // With nothing stored yet, the list of available pipelines is empty but present.
    EXPECT_EQ(b.error("data.transform", R"j({"pipeline": "nothing"})j").details(), JSONValue::parse(R"({"available": []})"));
    T::TransformPipeline byRange{Platform::Uuid::random(), "Ranged", T::RangeSource{}, {T::Steps::Limit{2}}};
    T::TransformPipeline byDataset{Platform::Uuid::random(), "", T::DatasetSource{"extra"}, {}};
    // The two pipelines can be told apart by their step counts: byRange has one step and byDataset
    // none.
    byDataset.name = byRange.id.string();  // a name that is another pipeline's identifier
    T::TransformPipeline byFile{Platform::Uuid::random(), "Filed", T::FileSource{"file:///etc/hostname", std::nullopt, {}}, {}};
    // The range source needs the sheet's id, which is known only inside the workbook, so it is
    // completed here before the pipelines are saved. Rows 0 to 4 and columns 0 to 1 are A1:B5 of
    // the second sheet.
    b.s.edit([&](DiduzCore::Workbook& wb, DiduzCore::CalcEngine&) {
        auto& r = std::get<T::RangeSource>(byRange.source);
        r.sheetID = wb.sheets[1]->id();
        r.range = DiduzCore::RangeRef(0, 0, 4, 1);
        for (const auto* p : {&byRange, &byDataset, &byFile}) T::TransformStore::save(*p, wb);
    });
    // Stored names are matched without case: "ranged" finds "Ranged". Its limit step leaves the
    // first two of the four rows.
    const auto ranged = b.run("data.transform", R"j({"pipeline": "ranged"})j");
    EXPECT_EQ(ranged["rows"], JSONValue::parse(R"([["north", 10], ["south", 20]])"));
    // The identifier wins over a name that spells it.
    EXPECT_EQ(b.run("data.transform", R"j({"pipeline": ")j" + byRange.id.string() + R"j("})j")["steps"], JSONValue(1));
    const auto missing = b.error("data.transform", R"j({"pipeline": "nothing"})j");
    EXPECT_EQ(missing.code(), Code::notFound);
    EXPECT_EQ(missing.message(), "The workbook has no transform named \u201Cnothing\u201D.");
    EXPECT_EQ((*missing.details())["available"].arrayValue()->size(), 3u);
    // A dataset source exists only when the caller supplies it.
    T::TransformPipeline only{Platform::Uuid::random(), "OnlyDataset", T::DatasetSource{"extra"}, {}};
    // Uses a name of its own, because byDataset carries another pipeline's identifier as its name
    // and cannot be reached by it.
    b.s.edit([&](DiduzCore::Workbook& wb, DiduzCore::CalcEngine&) { T::TransformStore::save(only, wb); });
    EXPECT_EQ(b.error("data.transform", R"j({"pipeline": "OnlyDataset"})j").code(), Code::invalidInput);
    // The supplied source is bound to the stored one by its name, "extra".
    EXPECT_EQ(b.run("data.transform", R"j({"pipeline": "OnlyDataset", "sources": [{"name": "extra", "range": "Data!A1:B5"}]})j")
                  ["rowCount"],
              JSONValue(4));
    // A stored file is read only when the caller may read it.
    EXPECT_EQ(b.error("data.transform", R"j({"pipeline": "Filed"})j").code(), Code::fileAccessDenied);
}

TEST(DataTransform, WriteLimit) {
    CommandLimits limits;
    // One below the four data rows of the range, so writing them must be refused. The header is
    // not counted in "actual".
    limits.maxMaterializedRows = 3;
    DataBook b(limits);
    const Trace before = b.s.trace();
    const auto e = b.error("data.transform", R"j({"source": {"range": "Data!A1:B5"}, "steps": [], "output": {}})j");
    EXPECT_EQ(e.code(), Code::limitExceeded);
    EXPECT_EQ(e.details(), JSONValue::parse(R"({"limit": 3, "actual": 4})"));
    EXPECT_EQ(b.s.trace(), before);
}

// ---- pivot.create ----

TEST(DataPivot, WritesTheTableAsOneStep) {
    DataBook b;
    const Trace before = b.s.trace();
    // Column names are given in another case than the source spells them, and the target sheet
    // does not exist, so it has to be created along with the table.
    const std::string input = R"j({"source": {"range": "Data!A1:B5"}, "rows": ["Region"],
        "values": [{"field": "AMOUNT", "numberFormat": "0.00"}], "output": {"diduz": "Pivot", "createDiduz": true, "cell": "B2"}})j";
    const auto preview = b.run("pivot.create", input, ExecutionMode::preview);
    EXPECT_EQ(b.s.trace(), before);
    EXPECT_EQ(sheetCount(b.s), 2u);
    const auto out = b.run("pivot.create", input);
    // The preview must be computed in full: its answer equals that of the commit, cells included,
    // though it left no sheet behind.
    EXPECT_EQ(out, preview);
    // A header, the three regions and a grand total make 5 rows, placed from B2 down to C6.
    EXPECT_EQ(out["written"], JSONValue("Pivot!B2:C6"));
    EXPECT_EQ(out["rows"], JSONValue(5));
    EXPECT_EQ(out["columns"], JSONValue(2));
    EXPECT_EQ(out["truncated"], JSONValue(false));
    // The caller's "Region" and "AMOUNT" name the columns; the headers are spelled as the source's are.
    EXPECT_EQ(out["cells"][0][0], JSONValue("region"));
    EXPECT_EQ(out["cells"][1], JSONValue::parse(R"(["east", 40])"));
    // The last row is the grand total, 10 + 20 + 30 + 40 = 100. The sheet holds the same value in
    // C6.
    EXPECT_EQ(out["cells"][4][1], JSONValue(100));
    EXPECT_EQ(b.number("C6", 2), 100);
    // Style positions count from 0, so (2, 2) is C3, the amount of the first region.
    const auto format = b.s.book->read([](const WorkbookAccess& a) {
        const auto& sheet = *a.workbook.sheets[2];
        return a.workbook.styles[sheet.styleID(2, 2)].numberFormat;
    });
    EXPECT_EQ(format, "0.00");
    EXPECT_EQ(b.s.book->info().undoLabel, std::optional<std::string>("Insert Pivot Table"));
    // The new sheet and the table in it go away with one undo.
    b.s.run("edit.undo", JSONValue::object());
    EXPECT_EQ(sheetCount(b.s), 2u);
    // Without grand totals the header and three regions are left, 4 rows.
    const auto noTotals = b.run("pivot.create", R"j({"source": {"range": "Data!A1:B5"}, "rows": ["region"],
        "values": [{"field": "amount", "aggregation": "count"}], "grandTotals": false, "output": {"cell": "D1"}})j");
    EXPECT_EQ(noTotals["rows"], JSONValue(4));
    EXPECT_TRUE(out["skipped"].isNull());  // clean numbers: the answer has no such member

    // Summing a column of text adds nothing and says which cells were left out, never the engine's error.
    const auto texts = b.run("pivot.create", R"j({"source": {"range": "Data!A1:B5"}, "rows": ["region"],
        "values": [{"field": "region"}], "output": {"cell": "G1"}})j");
    // No aggregation is given, so the text column is summed. All four data cells are skipped and
    // reported in one entry for the field.
    ASSERT_EQ(texts["skipped"].arrayValue()->size(), 1u);
    const auto& skipped = texts["skipped"][0];
    EXPECT_EQ(skipped["field"], JSONValue("region"));
    EXPECT_EQ(skipped["cells"], JSONValue(4));
    // Row numbers count the data rows from 1; the header is not among them.
    EXPECT_EQ(skipped["firstRow"], JSONValue(1));
    EXPECT_EQ(skipped["message"], JSONValue("4 cells of \u201Cregion\u201D are not numbers and were left out; the first is in row 1 (\u201C" +
                                            *skipped["firstValue"].stringValue() + "\u201D)."));
    EXPECT_TRUE(texts["cells"][1][1].isNull());  // nothing to add up: an empty cell, not 0
}

TEST(DataPivot, FieldsLimitsAndProtection) {
    DataBook b;
    const Trace before = b.s.trace();
    // Two names are wrong here, "regio" and "x". The error names the one under "rows" and lists
    // the real columns.
    const auto missing = b.error("pivot.create", R"j({"source": {"range": "Data!A1:B5"}, "rows": ["regio"],
        "columns": ["x"], "values": [{"field": "amount"}], "output": {}})j");
    EXPECT_EQ(missing.code(), Code::notFound);
    EXPECT_EQ(missing.message(), "The source has no column named \u201Cregio\u201D.");
    EXPECT_EQ(missing.details(), JSONValue::parse(R"({"columns": ["region", "amount"]})"));
    // Five rows from A1048574 would need rows up to 1048578, past the end of the sheet. The size
    // is checked against the starting cell and nothing is cut to fit.
    const auto low = b.error("pivot.create", R"j({"source": {"range": "Data!A1:B5"}, "rows": ["region"],
        "values": [{"field": "amount"}], "output": {"cell": "A1048574"}})j");
    EXPECT_EQ(low.code(), Code::limitExceeded);
    EXPECT_EQ(low.message(), "5 rows \u00D7 2 columns do not fit in the sheet at A1048574.");
    EXPECT_EQ(pathOf(b.error("pivot.create", R"j({"source": {"range": "A1"}, "values": [], "output": {}})j")), "$.values");
    EXPECT_EQ(pathOf(b.error("pivot.create", R"j({"source": {"range": "A1"}, "values": [{"field": "a", "aggregation": "mode"}], "output": {}})j")),
              "$.values[0].aggregation");
    EXPECT_EQ(pathOf(b.error("pivot.create", R"j({"source": {"range": "A1"}, "values": [{"field": "a"}]})j")), "$.output");
    // A sheet that does not exist is an error unless the output asks for it to be created.
    EXPECT_EQ(b.error("pivot.create", R"j({"source": {"range": "Data!A1:B5"}, "rows": ["region"], "values": [{"field": "amount"}],
        "output": {"diduz": "Nope"}})j").code(), Code::sheetNotFound);
    // An output that names no sheet goes to the first one, so that is the one to protect.
    b.s.edit([](DiduzCore::Workbook& wb, DiduzCore::CalcEngine&) { wb.sheets[0]->meta().isProtected = true; });
    // Taken after the edit, so that the comparison covers only the refused pivot. The check of
    // undoDepth against the first trace shows that neither the errors nor the edit added an undo
    // step.
    const Trace locked = b.s.trace();
    EXPECT_EQ(b.error("pivot.create", R"j({"source": {"range": "Data!A1:B5"}, "rows": ["region"], "values": [{"field": "amount"}],
        "output": {"cell": "D1"}})j").code(), Code::protectedSheet);
    EXPECT_EQ(b.s.trace(), locked);
    EXPECT_EQ(before.undoDepth, locked.undoDepth);

    CommandLimits limits;
    // The pivot limit applies to the finished table, with its header and grand total: 5 rows
    // against 4, though the table has only three regions.
    limits.maxMaterializedRows = 4;
    DataBook tight(limits);
    const auto tall = tight.error("pivot.create", R"j({"source": {"range": "Data!A1:B5"}, "rows": ["region"],
        "values": [{"field": "amount"}], "output": {"cell": "D1"}})j");
    EXPECT_EQ(tall.message(), "The pivot table has 5 rows; at most 4 are written into a sheet.");
    EXPECT_EQ(tall.details(), JSONValue::parse(R"({"limit": 4, "actual": 5})"));
}

TEST(DataPivot, ResponseIsBounded) {
    DataBook b;
    // Fills the first sheet through the engine with a header and 260 distinct keys, each with the
    // value 1, so every key becomes a row of the pivot.
    b.s.edit([](DiduzCore::Workbook&, DiduzCore::CalcEngine& e) {
        e.set(0, 0, 0, DiduzCore::CellInput::value(DiduzCore::Value::text("key")));
        e.set(0, 0, 1, DiduzCore::CellInput::value(DiduzCore::Value::text("v")));
        for (int r = 1; r <= 260; ++r) {
            e.set(0, r, 0, DiduzCore::CellInput::value(DiduzCore::Value::num(r)));
            e.set(0, r, 1, DiduzCore::CellInput::value(DiduzCore::Value::num(1)));
        }
    });
    const auto out = b.run("pivot.create", R"j({"source": {"range": "A1:B261"}, "rows": ["key"], "values": [{"field": "v"}],
        "output": {"cell": "E1"}})j");
    // The three numbers count different things: 262 rows with the header, 261 row items from the
    // 260 keys and the grand total, and 200 rows of cells in the answer. Here "truncated" refers
    // to the answer, whose cells stop at 200.
    EXPECT_EQ(out["rows"], JSONValue(262));
    EXPECT_EQ(out["rowItems"], JSONValue(261));
    EXPECT_EQ(out["cells"].arrayValue()->size(), 200u);
    EXPECT_EQ(out["truncated"], JSONValue(true));
}

// ---- cancellation ----

TEST(DataCommands, CancellationEndsTheRunAndWritesNothing) {
    DataBook b;
    const std::string csv = b.file("c.csv", rowsCSV(50));
    struct Case {
        const char* command;
        std::string input;
        // Each command is stopped at the start of a different message, so the value must match one
        // that the command really reports; otherwise the run completes and the test fails.
        const char* cancelAt;
    } cases[] = {
        {"data.profile", R"j({"path": ")j" + csv + R"j("})j", "Importing"},
        {"data.import", R"j({"path": ")j" + csv + R"j("})j", "Reading"},
        {"data.transform", R"j({"source": {"path": ")j" + csv + R"j("}, "steps": [], "output": {}})j", "Running"},
        {"pivot.create", R"j({"source": {"range": "Data!A1:B5"}, "rows": ["region"], "values": [{"field": "amount"}], "output": {}})j",
         "Computing"},
    };
    // One trace serves all four rows, since each cancelled run must leave the book as it found it.
    // Three of the commands would have written something had they gone on.
    const Trace before = b.s.trace();
    for (const auto& c : cases) {
        const auto e = cancelledAt(b, c.command, c.input, c.cancelAt);
        EXPECT_EQ(e.code(), Code::cancelled) << c.command << ": " << e.message();
        EXPECT_EQ(b.s.trace(), before) << c.command;
        EXPECT_EQ(sheetCount(b.s), 2u) << c.command;
    }
}

// ---- the target workbook ----

// Files alone never read the workbook, yet a run that names none while two are open is refused as every
// workbook command is (a pivot, which reads a range, always was), and runs once the caller names one.
TEST(DataCommands, SeveralOpenWorkbooksAndNoneNamedIsRefused) {
    DataBook b;
    const std::string csv = b.file("sales.csv", "region,amount\nnorth,10\nsouth,20\n");
    const std::string path = R"j("path": ")j" + csv + R"j(")j";
    // Each input lacks its last closing brace, so the loops below can end it as it is or add a
    // "workbook" member first.
    struct Case {
        const char* command;
        std::string input;
    } cases[] = {
        {"data.query", R"j({"sql": "SELECT 1 AS a")j"},
        {"data.query", R"j({"sql": "SELECT * FROM s", "sources": [{"name": "s", )j" + path + "}]"},
        {"data.profile", "{" + path + R"j(, "columns": ["amount"])j"},
        {"data.import", "{" + path},
        {"data.transform", R"j({"source": {)j" + path + R"j(}, "steps": [])j"},
        {"pivot.create",
         R"j({"source": {"range": "Data!A1:B5"}, "rows": ["region"], "values": [{"field": "amount"}], "output": {})j"},
    };
    // The second workbook makes the choice ambiguous. It is opened before the trace, so opening it
    // does not count as a change.
    const auto other = b.s.directory->create({});
    const Trace before = b.s.trace();
    // The details list the open workbooks in the order they were opened, the fixture's own first,
    // so a caller can pick an id from the error.
    const std::string open = "[\"" + b.s.book->id().rawValue + "\", \"" + other->id().rawValue + "\"]";
    for (const auto& c : cases) {
        const auto e = b.error(c.command, c.input + "}");
        EXPECT_EQ(e.code(), Code::invalidInput) << c.command;
        EXPECT_EQ(e.message(), "2 workbooks are open: say which one with \u201Cworkbook\u201D.") << c.command;
        EXPECT_EQ(e.details(), JSONValue::parse(R"j({"path": "$.workbook", "open": )j" + open + "}"))
            << c.command;
        EXPECT_EQ(b.s.trace(), before) << c.command;
        EXPECT_EQ(sheetCount(b.s), 2u) << c.command;
    }
    for (const auto& c : cases) {
        const auto named = c.input + R"j(, "workbook": ")j" + b.s.book->id().rawValue + "\"}";
        // Previews write nothing, so the import and the pivot do not change the book for the rows
        // after them. The inputs are the same as those refused above, which shows that only the
        // missing name was at fault.
        EXPECT_NO_THROW(b.run(c.command, named, ExecutionMode::preview)) << c.command;
    }
    // With one workbook left there is nothing to choose, and the same inputs run without naming
    // it.
    b.s.directory->close(other->id(), true);
    for (const auto& c : cases)
        EXPECT_NO_THROW(b.run(c.command, c.input + "}", ExecutionMode::preview)) << c.command;
}

// The choice of the workbook comes before everything the body checks: with two open and none named, a path
// that is not absolute, not allowed or missing still gets the workbook refusal; with none open, a run over
// files alone is refused with "No workbook is open." and nothing runs.
TEST(DataCommands, TheWorkbookIsChosenBeforeAnyPathIsChecked) {
    DataBook b;
    const std::string csv = b.file("sales.csv", "region,amount\nnorth,10\nsouth,20\n");
    // Lies beside the real file but is never created, so nothing except its absence sets it apart
    // from that one.
    const std::string missing = (std::filesystem::path(csv).parent_path() / "nosuch.csv").string();
    // Builds complete inputs for the four commands that can work on files alone. The pivot is left
    // out because its source here is a range.
    const auto inputs = [](const std::string& path) {
        const std::string member = R"j("path": ")j" + path + R"j(")j";
        return std::vector<std::pair<const char*, std::string>>{
            {"data.query", R"j({"sql": "SELECT * FROM s", "sources": [{"name": "s", )j" + member + "}]}"},
            {"data.profile", "{" + member + "}"},
            {"data.import", "{" + member + "}"},
            {"data.transform", R"j({"source": {)j" + member + R"j(}, "steps": []})j"},
        };
    };
    const auto other = b.s.directory->create({});
    // The relative, disallowed, missing and readable paths must all get the same answer. A path
    // error for one of them would mean that the path was looked at before the workbook was chosen.
    for (const std::string& path : {std::string("rel.csv"), std::string("/etc/hostname"), missing, csv})
        for (const auto& [command, input] : inputs(path)) {
            const auto e = b.error(command, input);
            EXPECT_EQ(e.code(), Code::invalidInput) << command << " " << path << ": " << e.message();
            EXPECT_EQ(e.message(), "2 workbooks are open: say which one with \u201Cworkbook\u201D.") << command << " " << path;
        }

    b.s.directory->close(other->id(), true);
    b.s.directory->close(b.s.book->id(), true);
    // The checks below mean nothing while a workbook is open, so the test stops here if one is.
    ASSERT_TRUE(b.s.directory->openWorkbooks().empty());
    // Only the readable file is used now, so the path cannot be the cause of the refusal. The
    // query added next has no source at all and is still refused.
    auto cases = inputs(csv);
    cases.emplace_back("data.query", R"j({"sql": "SELECT 1 AS a"})j");
    for (const auto& [command, input] : cases) {
        const auto e = b.error(command, input);
        EXPECT_EQ(e.code(), Code::invalidInput) << command << ": " << e.message();
        EXPECT_EQ(e.message(), "No workbook is open.") << command;
        // The details have the same shape as with two workbooks open, with an empty list.
        EXPECT_EQ(e.details(), JSONValue::parse(R"j({"path": "$.workbook", "open": []})j")) << command;
    }
    EXPECT_TRUE(b.s.directory->openWorkbooks().empty()) << "a run made a workbook";
}
