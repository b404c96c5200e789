/*
 * Checks the workflow model from the bottom up: JSON values, step kinds, settings merged over
 * defaults, document decoding, built-in templates, variable substitution, summaries, and the
 * fields that edit a step. Most tests push a value through a constructor or decoder and compare
 * the compact JSON it writes back, so defaults, dropped keys and key order show up in one string.
 * Refusals are checked by exception type, or by message and path where a user would read them. One
 * test runs a template's query on a real data engine, after its variables have been substituted.
 * The tests share no state beyond the two small helpers at the top, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "DiduzAutomation/Model/StepFields.hpp"
#include "DiduzAutomation/Model/Workflow.hpp"
#include "DiduzAutomation/Model/WorkflowError.hpp"
#include "DiduzAutomation/Model/WorkflowVariables.hpp"
#include "DiduzAutomation/Store/WorkflowTemplates.hpp"
#include "DiduzData/Engine/DataEngine.hpp"

using namespace DiduzAutomation;
using O = JSONValue::Object;

namespace {

// Comparing text rather than values also pins key order and the spelling of numbers, which stored
// documents depend on to stay stable.
std::string written(const JSONValue& v) { return writeJSON(v.toJSON(), false); }

// Folds a decode failure into one comparable string, the description followed by the path to the
// offending key. The index of an array element is a path part of its own, so a missing kind in the
// first step ends in "@steps.[0].kind". An exception of another type is not caught here and fails
// the calling test.
std::string decodeFailure(std::string_view text) {
    try {
        (void)Workflow::decode(text);
    } catch (const WorkflowDecodeError& e) {
        std::string path;
        // The dot is added only once something is already in the path, so the result has no
        // leading dot.
        for (const auto& p : e.path()) path += (path.empty() ? "" : ".") + p;
        return e.description() + (path.empty() ? "" : " @" + path);
    }
    return "no error";
}

}  // namespace

TEST(JSONValueTest, NumbersPathsMergesAndStrings) {
    // Whole numbers are written without a fraction up to fifteen digits, and 1e15 is the first
    // shown here to take an exponent. Negative zero loses its sign, so two equal numbers do not
    // produce different text.
    const std::vector<std::pair<double, std::string>> numbers = {
        {3.0, "3"}, {-0.0, "0"}, {999999999999999.0, "999999999999999"}, {2.5, "2.5"}, {1e15, "1e+15"}};
    for (const auto& [x, text] : numbers) EXPECT_EQ(written(JSONValue(x)), text) << x;
    // JSON has no spelling for infinity, so writing has to throw even when the number sits inside
    // an array.
    EXPECT_THROW((void)JSONValue(JSONValue::Array{JSONValue(INFINITY)}).toJSON(), std::invalid_argument);
    // A parsed 1 stays a number and does not answer as a boolean, which the setting checks further
    // down rely on.
    EXPECT_TRUE(JSONValue::fromJSON(nlohmann::json::parse("1")).numberValue());
    EXPECT_FALSE(JSONValue::fromJSON(nlohmann::json::parse("1")).boolValue());

    JSONValue v = O{{"a", O{{"b", 1}}}};
    // Empty path parts are skipped, so "a..b." is read as a, then b. Paths walk through objects
    // only: the next check finds nothing because "a" holds an array there. An empty path means the
    // value itself.
    EXPECT_EQ(v.at("a..b."), JSONValue(1));
    EXPECT_EQ(JSONValue(O{{"a", JSONValue::Array{O{{"b", 1}}}}}).at("a.b"), std::nullopt);
    EXPECT_EQ(v.at(""), v);
    v.set("a.b.c", JSONValue("x"));  // the number is replaced by an object
    EXPECT_EQ(written(v), R"({"a":{"b":{"c":"x"}}})");
    // Setting a path on a value that is not yet an object creates the objects along the way.
    JSONValue n;
    n.set("a.b", JSONValue(2));
    EXPECT_EQ(written(n), R"({"a":{"b":2}})");
    // Setting nothing stores an explicit null in place of the old content; it does not remove the
    // key.
    n.set("a", std::nullopt);
    EXPECT_EQ(written(n), R"({"a":null})");

    const JSONValue base = O{{"x", 1}, {"y", O{{"p", 1}, {"q", 2}}}};
    const JSONValue over = O{{"y", O{{"q", 3}}}, {"z", JSONValue::Array{1}}};
    // Objects merge member by member at depth: y keeps p from the base and takes q = 3 from the
    // overlay, x survives and z is added. When the overlay is not an object, as in the next check,
    // it replaces the base whole.
    EXPECT_EQ(written(base.merging(over)), R"({"x":1,"y":{"p":1,"q":3},"z":[1]})");
    EXPECT_EQ(base.merging(JSONValue::Array{}), JSONValue(JSONValue::Array{}));
    const JSONValue strings = O{{"b", "2"}, {"a", JSONValue::Array{"1", 3, O{{"c", "x"}}}}};
    // Members are visited in key order, so the strings under "a" come before the one under "b"
    // although "b" was given first. The number 3 is passed over, and keys such as "c" are not
    // collected.
    EXPECT_EQ(strings.allStrings(), (std::vector<std::string>{"1", "x", "2"}));
    // Only string values are mapped. The key keeps its text even though it looks like a reference.
    EXPECT_EQ(written(JSONValue(O{{"{{k}}", "{{v}}"}}).mapStrings([](const std::string& s) { return s + "!"; })), R"({"{{k}}":"{{v}}!"})");
}

TEST(StepKindTest, KindsCategoriesAndFlags) {
    const auto kinds = allStepKinds();
    EXPECT_EQ(toString(kinds.front()), "openWorkbook");
    EXPECT_EQ(toString(kinds.back()), "forEachFile");
    // Kind names are matched with their exact case, since they are the identifiers stored in
    // documents.
    EXPECT_EQ(stepKindFromString("OpenWorkbook"), std::nullopt);
    // Categories are read from their display text, so the enumerator's own name is not accepted.
    EXPECT_EQ(stepCategoryFromString("Summarise & Visualise"), StepCategory::summarise);
    EXPECT_EQ(stepCategoryFromString("summarise"), std::nullopt);
    // These counts change when a kind is added with either flag set, which makes whoever adds it
    // confirm how it treats the current workbook.
    EXPECT_EQ(std::count_if(kinds.begin(), kinds.end(), providesWorkbook), 3);
    EXPECT_EQ(std::count_if(kinds.begin(), kinds.end(), [](StepKind k) { return !needsWorkbook(k); }), 7);
    EXPECT_EQ(category(StepKind::setFormulaRange), StepCategory::calculate);
}

TEST(WorkflowStepTest, SettingsMergeOverDefaultsAndAreChecked) {
    // The settings a default step reports must pass the same checks as settings from outside and
    // build an equal step. A default that breaks its own rules would fail here.
    for (const StepKind k : allStepKinds()) {
        const auto s = WorkflowStep::make(k);
        EXPECT_EQ(WorkflowStep(k, s.settings()), s) << toString(k);
    }
    // Only output.kind is given, so the other output members and the empty sql must come from the
    // defaults. This is the nested merge at work; a shallow one would lose cell, dataset and
    // diduz.
    const WorkflowStep sql(StepKind::runSQL, O{{"output", O{{"kind", "dataset"}}}});
    EXPECT_EQ(written(sql.settings()), R"({"output":{"cell":"A1","dataset":"result","diduz":"Result","kind":"dataset"},"sql":""})");
    // A member the kind does not know is dropped without an error, so "comment" is absent from the
    // written settings.
    const WorkflowStep sort(StepKind::sort, O{{"keys", JSONValue::strings({"amount desc"})}, {"comment", "dropped"}});
    EXPECT_EQ(written(sort.settings()), R"({"hasHeader":true,"keys":["amount desc"],"range":"*"})");
    EXPECT_EQ(*WorkflowStep(StepKind::formatRange, O{{"fontSize", 12}}).member("fontSize"), JSONValue(12.0));
    // An explicit null for this optional member reads as not set. The same null for sql is refused
    // below, because that member must hold text.
    EXPECT_EQ(WorkflowStep(StepKind::runTransform, O{{"pipeline", nullptr}}).member("pipeline"), nullptr);

    // Nothing is converted to fit: a lone string is not a list, neither "yes" nor 1 is a boolean,
    // and "Upper" does not match the option "upper". Settings that are not an object are refused
    // as a whole.
    const std::vector<std::pair<StepKind, JSONValue>> refused = {
        {StepKind::sort, O{{"keys", "amount"}}},          {StepKind::sort, O{{"hasHeader", "yes"}}},
        {StepKind::sort, JSONValue("not an object")},     {StepKind::cleanRange, O{{"changeCase", "Upper"}}},
        {StepKind::runSQL, O{{"sql", nullptr}}},          {StepKind::cleanRange, O{{"hasHeader", 1}}},
        {StepKind::runTransform, O{{"pipeline", O{}}}},   {StepKind::exportPDF, O{{"orientation", "sideways"}}},
    };
    for (const auto& [kind, given] : refused) EXPECT_THROW(WorkflowStep(kind, given), WorkflowDecodeError) << written(given);
    // Equal settings are not enough for equality; the kind counts too.
    EXPECT_NE(WorkflowStep(StepKind::addSheet, O{{"name", "A"}}), WorkflowStep(StepKind::deleteSheet, O{{"name", "A"}}));
}

TEST(WorkflowTest, DocumentsReadLenientlyAndWriteStably) {
    // An empty object is a complete document: missing members take defaults, and writing it still
    // gives the full set of seven keys.
    const Workflow empty = Workflow::decode("{}");
    EXPECT_EQ(empty.name, "Workflow");
    EXPECT_EQ(empty.steps.size(), 0u);
    const auto keys = empty.toJSON();
    EXPECT_EQ(keys.size(), 7u);
    // A higher schema number is refused, since its content might be misread. A lower one is
    // accepted and, as the next check shows, written back unchanged.
    EXPECT_EQ(decodeFailure(R"({"schemaVersion": 2})"), "This workflow was written by a newer version of Zelk Vedur (schema 2). @schemaVersion");
    EXPECT_EQ(Workflow::decode(R"({"schemaVersion": 0})").toJSON()["schemaVersion"], 0);
    EXPECT_EQ(Workflow::decode(R"({"name": null})").name, "Workflow");
    // A missing label falls back to the parameter's name, while an empty one that is given stays
    // empty. The two cases must not be merged when decoding.
    const auto p = Workflow::decode(R"({"parameters": [{"name": "region"}, {"name": "b", "label": ""}]})").parameters;
    EXPECT_EQ(p[0], WorkflowParameter::make("region", "region"));
    EXPECT_EQ(p[1].label, "");
    EXPECT_EQ(decodeFailure(R"({"steps": [{"id": "0A1B0000-0000-4000-8000-000000000001"}]})"), "No value associated with key \"kind\". @steps.[0].kind");
    // The error from a nested step carries the path from the document root, through the loop's
    // settings, down to the bad key.
    EXPECT_EQ(decodeFailure(R"({"steps": [{"kind": "forEachFile", "settings": {"steps": [{"kind": "nope"}]}}]})"),
              "Unknown step kind \u201Cnope\u201D. @steps.[0].settings.steps.[0].kind");
    EXPECT_EQ(decodeFailure(R"({"onError": "later"})"), "Cannot initialize ErrorPolicy from invalid String value later @onError");
    EXPECT_NE(decodeFailure("[]").find("Expected to decode Dictionary"), std::string::npos);

    const auto loop = Workflow::decode(R"({"steps": [{"kind": "forEachFile", "settings": {"folder": "~/in"}}]})");
    EXPECT_EQ(written(loop.steps[0].step.settings()), R"({"folder":"~/in","isolated":true,"pattern":"*.csv","steps":[]})");
    EXPECT_NE(loop.jsonData(false).find("\"~/in\""), std::string::npos);  // slashes left unescaped
    // A step without an id gets a new one on each decode, so decoding the same text twice gives
    // different ids.
    EXPECT_NE(Workflow::decode(R"({"steps": [{"kind": "sort"}]})").steps[0].id, Workflow::decode(R"({"steps": [{"kind": "sort"}]})").steps[0].id);

    // A dot is refused because references use it to attach modifiers, and "date" and "last"
    // because built-in variables use those words. Letters outside ASCII are allowed, and a digit
    // may not come first.
    for (const auto& [name, valid] : std::vector<std::pair<std::string, bool>>{
             {"_tmp", true}, {"R\u00E9gion2", true}, {"", false}, {"2x", false}, {"a b", false}, {"a.b", false}, {"a-b", false},
             {"date", false}, {"last", false}})
        EXPECT_EQ(WorkflowParameter::isValidName(name), valid) << name;
}

TEST(WorkflowTemplatesTest, TemplatesAreFixedValidAndDuplicateWithFreshIDs) {
    const auto all = WorkflowTemplates::all();
    ASSERT_EQ(all.size(), 4u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Template ids are constants that end in the position counted from 1, so reordering the
        // templates fails here.
        EXPECT_EQ(all[i].id.string(), "0A1B0000-0000-4000-8000-00000000000" + std::to_string(i + 1));
        EXPECT_EQ(Workflow::decode(all[i].jsonData(true)), all[i]);  // every step reads back through its checks
    }
    // A second call must give equal templates, which rules out ids drawn at random for the steps
    // inside them.
    EXPECT_EQ(WorkflowTemplates::all(), all);
    const auto& batch = WorkflowTemplates::batchConvert();
    ASSERT_EQ(batch.steps.size(), 1u);
    EXPECT_EQ(batch.steps[0].onError, ErrorPolicy::continue_);
    const auto flat = batch.flattened();
    ASSERT_EQ(flat.size(), 3u);
    // A path holds one index per level, so {0, 1} is the second nested item of the first top-level
    // step. The three entries are that step and its two nested ones.
    EXPECT_EQ(flat[2].path, (std::vector<std::size_t>{0, 1}));
    // The nested step's JSON has no onError key at all, so readers must accept its absence.
    EXPECT_FALSE(batch.toJSON()["steps"][0]["settings"]["steps"][0].contains("onError"));

    // A duplicate needs new ids at every level, including the items nested in the loop; otherwise
    // a step in the copy could be mistaken for its original. Name, summary and settings carry over
    // unless a new name is passed.
    const Workflow copy = batch.duplicated();
    EXPECT_EQ(copy.name, batch.name);
    EXPECT_NE(copy.id, batch.id);
    EXPECT_NE(copy.steps[0].id, batch.steps[0].id);
    EXPECT_NE(copy.steps[0].step.items()[0].id, batch.steps[0].step.items()[0].id);
    EXPECT_EQ(copy.steps[0].step.settings().at("folder"), batch.steps[0].step.settings().at("folder"));
    EXPECT_EQ(copy.summary, batch.summary);
    EXPECT_EQ(WorkflowTemplates::csvReport().duplicated("Mine").name, "Mine");
}

TEST(WorkflowTemplatesTest, MonthlyQueryQuotesWhatParametersHold) {
    auto engine = DiduzData::DataEngine::open();
    // One column name contains a space and another a double quote, so the query works only if
    // substituted names are quoted as identifiers and inner quotes doubled.
    engine->execute("CREATE TABLE data AS SELECT * FROM (VALUES (DATE '2025-03-02', 'a', 2.0), (DATE '2025-03-09', 'a', 3.0), "
                    "(DATE '2025-04-01', 'b', 7.0)) v(\"my date\", \"cat\"\"egory\", amount)");
    // The index ties this test to the template's step order. The kind is asserted first because
    // the next lines dereference the sql member.
    const auto& step = WorkflowTemplates::monthlyReport().steps[3].step;
    ASSERT_EQ(step.kind(), StepKind::runSQL);
    const std::string sql = *step.member("sql")->stringValue();
    WorkflowVariables::Values values = {{"categoryColumn", "cat\"egory"}, {"amountColumn", "amount"}, {"dateColumn", "my date"}, {"period", "2025-03"}};
    // The period 2025-03 keeps the two March rows, both in group "a", and leaves out the April
    // row. That gives one row with the sum 2.0 + 3.0 = 5.0.
    auto table = engine->query(WorkflowVariables::substitute(sql, values));
    ASSERT_EQ(table.rowCount, 1u);
    EXPECT_EQ(table.columns[1].number(0), 5.0);
    // A period that tries to widen the condition is one text compared as a whole.
    values["period"] = "x' OR TRUE OR '";
    EXPECT_EQ(engine->query(WorkflowVariables::substitute(sql, values)).rowCount, 0u);
    // Quoted as a single identifier, this text names a column the table does not have, so the
    // query throws. The last check confirms that the DROP inside it never ran.
    values["amountColumn"] = "amount) FROM data; DROP TABLE data; --";
    EXPECT_THROW((void)engine->query(WorkflowVariables::substitute(sql, values)), std::exception);
    EXPECT_TRUE(engine->exists("data"));
}

TEST(WorkflowVariablesTest, ReferencesResolveWithModifiers) {
    // The key "last.path" itself contains a dot, so "{{last.path.name}}" must find that key first
    // and treat only "name" as a modifier. Modifiers also chain: the folder of the input is
    // /data/in, and the name of that is "in".
    const WorkflowVariables::Values v = {{"region", "North"}, {"input", "/data/in/sales_2024.csv"}, {"last.path", "/o/r.xlsx"}, {"a", "{{b}}"}, {"b", "B"}};
    const std::vector<std::pair<std::string, std::string>> ok = {
        {"Report {{ region }}.xlsx", "Report North.xlsx"}, {"{{region}}-{{region}}", "North-North"}, {"{{input.basename}}", "sales_2024"},
        {"{{input.folder.name}}", "in"}, {"{{last.path.name}}", "r.xlsx"},
        // One pass over the text: a value that holds a reference is not expanded again.
        {"{{a}} {{b}}", "{{b}} B"}, {"{{region", "{{region"},
        {"plain }} {", "plain }} {"}, {"{{region.sqlString}}", "'North'"}};
    for (const auto& [text, result] : ok) EXPECT_EQ(WorkflowVariables::substitute(text, v), result) << text;
    // Each case fails for a different reason: bad syntax, an unknown name, a result not yet
    // produced, a loop variable outside a loop, and an unknown modifier. The message quotes the
    // reference as typed, inner spaces included.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"{{a..b}}", "\u201C{{a..b}}\u201D is not a valid parameter reference."},
        {"{{ nope }}", "Unknown parameter \u201C{{ nope }}\u201D."},
        {"{{last.name}}", "\u201C{{last.name}}\u201D is not available: no earlier step produced it."},
        {"{{index}}", "\u201C{{index}}\u201D is only available inside a \u201CFor each file\u201D step."},
        {"{{input.size}}", "\u201C{{input.size}}\u201D: unknown modifier \u201C.size\u201D (use .basename, .name, .folder, .ext, .sqlIdentifier or .sqlString)."}};
    for (const auto& [text, message] : bad) {
        try {
            (void)WorkflowVariables::substitute(text, v);
            // Without this line, a substitution that wrongly succeeds would leave the case
            // unchecked and the test would pass.
            ADD_FAILURE() << text;
        } catch (const WorkflowError& e) {
            EXPECT_EQ(e.errorDescription(), message);
        }
    }
}

TEST(WorkflowVariablesTest, ClockEntriesFollowTheZoneOfTheMoment) {
    using Platform::Instant;
    const auto at = [](double unixSeconds) { return Instant(std::chrono::duration<double>(unixSeconds)); };
    struct Case {
        double moment;
        const char* zone;
        const char *date, *time, *month, *year;
    };
    // The same second, 1735689599, is 23:59:59 on 31 December in UTC but 00:59:59 on 1 January in
    // Berlin, one hour ahead, so date, time, month and year must all come from the local time.
    const Case cases[] = {
        {1741167015.0, "UTC", "2025-03-05", "093015", "2025-03", "2025"},          // 2025-03-05 09:30:15Z
        {1741167015.75, "UTC", "2025-03-05", "093015", "2025-03", "2025"},         // fractions are dropped
        {1735689599.0, "UTC", "2024-12-31", "235959", "2024-12", "2024"},          // the last second of a year
        {1735689599.0, "Europe/Berlin", "2025-01-01", "005959", "2025-01", "2025"},  // already the next year there
        {1735693200.0, "America/New_York", "2024-12-31", "200000", "2024-12", "2024"},
        {1711846800.0, "Europe/Berlin", "2024-03-31", "030000", "2024-03", "2024"},  // 02:00 is skipped there
    };
    for (const Case& c : cases) {
        const WorkflowVariables::Values v = WorkflowVariables::clock(at(c.moment), c.zone);
        const WorkflowVariables::Values expected = {{"date", c.date}, {"time", c.time}, {"month", c.month}, {"year", c.year}};
        EXPECT_EQ(v, expected) << c.moment << " " << c.zone;
    }
    // The entries fill references like any other value, and nothing else is in the table.
    const auto values = WorkflowVariables::clock(at(1741167015.0), "UTC");
    EXPECT_EQ(WorkflowVariables::substitute("out/{{year}}/{{month}}/r-{{date}}-{{time}}.csv", values),
              "out/2025/2025-03/r-2025-03-05-093015.csv");
    EXPECT_EQ(values.size(), 4u);
    // Without a zone, the process's own zone is used.
    EXPECT_EQ(WorkflowVariables::clock(at(1741167015.0)), WorkflowVariables::clock(at(1741167015.0), Platform::defaultTimeZoneID()));
}

TEST(StepSummaryTest, SummariesDescribeSettingsAndHintAtEmptyOnes) {
    using K = StepKind;
    // Sixty characters is the longest query text shown whole. With one more, the summary keeps the
    // first sixty and adds an ellipsis.
    const std::string sixty(60, 'x');
    WorkflowStep loop(K::forEachFile, O{{"folder", "/in"}});
    loop.items() = Workflow::itemsOf({WorkflowStep::make(K::sort)});
    // The copy is taken before the second item is added, so loop still has one step and the
    // singular and plural wordings are both covered.
    WorkflowStep twoSteps = loop;
    twoSteps.items().push_back(twoSteps.items().front());
    // Untouched steps show a hint or their defaults, and references appear unexpanded because a
    // summary has no values to fill in. Line breaks in a query collapse to single spaces. Cleaning
    // options are listed in a fixed order, so upper case lands between trim and empty rows.
    const std::vector<std::pair<WorkflowStep, std::string>> cases = {
        {WorkflowStep::make(K::openWorkbook), "choose a workbook"},
        {WorkflowStep::make(K::saveWorkbook), "the opened document"},
        {WorkflowStep::make(K::addSheet), "name the sheet"},
        {WorkflowStep::make(K::cleanRange), "*: trim, empty rows"},
        {WorkflowStep(K::cleanRange, O{{"trim", false}, {"removeEmptyRows", false}}), "*: nothing selected"},
        {WorkflowStep(K::cleanRange, O{{"changeCase", "upper"}}), "*: trim, upper case, empty rows"},
        {WorkflowStep(K::formatRange, O{{"bold", "off"}}), "A1: no change"},
        {WorkflowStep(K::formatRange, O{{"numberFormat", "0.0"}, {"bold", "on"}, {"fill", "FF0000"}, {"alignment", "center"}}),
         "A1: 0.0, bold, fill FF0000, center"},
        {WorkflowStep(K::runSQL, O{{"sql", "SELECT 1\n\nFROM t"}}), "SELECT 1 FROM t \u2192 Result!A1"},
        {WorkflowStep(K::runSQL, O{{"sql", sixty}}), sixty + " \u2192 Result!A1"},
        {WorkflowStep(K::runSQL, O{{"sql", sixty + "y"}, {"output", O{{"kind", "dataset"}}}}), sixty + "\u2026 \u2192 dataset result"},
        {WorkflowStep::make(K::runTransform), "choose a transform \u2192 Result!A1"},
        {loop, "*.csv in /in \u00B7 1 step"},
        {twoSteps, "*.csv in /in \u00B7 2 steps"},
        {WorkflowStep::make(K::validate), "no error values"},
        {WorkflowStep(K::validate, O{{"noErrorValues", false}}), "no rule selected"},
        {WorkflowStep(K::validate, O{{"requiredCells", JSONValue::strings({"A1", "B1"})}, {"mustBeTrue", JSONValue::strings({"=A1>0"})}}),
         "no error values, 2 required, 1 condition"},
        {WorkflowStep::make(K::renameSheet), "? \u2192 ?"},
        {WorkflowStep(K::setCell, O{{"diduz", "S"}, {"input", "{{x}}"}}), "S!A1 = {{x}}"},
        {WorkflowStep::make(K::createPivot), "*: choose values by \u2014 \u2192 Summary!A1"},
        {WorkflowStep(K::createChart, O{{"title", "T"}}), "auto chart of * \u201CT\u201D"},
        {WorkflowStep::make(K::exportPDF), "choose a destination \u00B7 every sheet"},
    };
    for (const auto& [step, summary] : cases) EXPECT_EQ(step.summary(), summary) << toString(step.kind());
}

// A member replaced where it is gives the step its settings with that member set would build (the same
// members, references and texts), or fails as that build fails; members that are not plain values of
// their own (nested objects, dotted paths, nested items) are left to the whole build.
TEST(StepFieldsTest, AMemberReplacedInPlaceIsTheStepItsSettingsBuild) {
    // The mix of types gives fields both values they accept and values they must refuse, so
    // success and failure are compared alike.
    const std::vector<JSONValue> values = {"{{name}}.csv", "B7", "", "landscape", "none", 12.5, JSONValue(INFINITY), true,
                                           JSONValue::strings({"a", "{{b}}"}), JSONValue(JSONValue::Array{1}), O{{"kind", "dataset"}}};
    std::size_t replaced = 0, refused = 0;
    for (const auto kind : allStepKinds()) {
        // Kinds without these members drop them. Where one exists, replacing it with plain text
        // such as "B7" takes a reference away, which the in-place route must notice when it
        // reports whether references remain.
        WorkflowStep step(kind, O{{"folder", "{{root}}"}, {"path", "/tmp/{{x}}.csv"}});
        if (kind == StepKind::forEachFile)
            step.items().push_back(WorkflowItem{Platform::Uuid::random(), WorkflowStep::make(StepKind::sort), {}});
        for (const auto& field : fields(kind)) {
            for (const auto& value : values) {
                // Infinity cannot be written as JSON, so the label spells it out; otherwise
                // building the failure message would itself throw.
                const auto* number = value.numberValue() ? &value : nullptr;
                const std::string where = std::string(toString(kind)) + "." + field.key + " = " +
                                          (number && !std::isfinite(*number->numberValue()) ? "inf" : written(value));
                std::optional<WorkflowStep> whole;
                std::string wholeError = "none";
                try {
                    // This is the yardstick: read the settings out, set one member, and run the
                    // full constructor with its checks.
                    JSONValue settings = step.settings();
                    settings.set(field.key, value);
                    whole = WorkflowStep(kind, settings);
                } catch (const std::exception& e) {
                    wholeError = typeid(e).name();
                }
                std::optional<WorkflowStep> inPlace;
                std::string inPlaceError = "none";
                try {
                    inPlace = step.replacing(field.key, value);
                } catch (const std::exception& e) {
                    // Only the type of the exception is compared, so the two routes may word their
                    // messages differently.
                    inPlaceError = typeid(e).name();
                }
                const bool plain = field.key.find('.') == std::string::npos;
                // For a dotted key, replacing returns nothing and does not throw, even when the
                // value is bad. An empty result tells the caller to use the whole build instead.
                if (!plain) {
                    EXPECT_FALSE(inPlace) << where;
                    EXPECT_EQ(inPlaceError, "none") << where;
                    continue;
                }
                EXPECT_EQ(inPlaceError, wholeError) << where;
                // Both routes failed with the same type if the check above held, so there is no
                // step to compare.
                if (!whole) {
                    ++refused;
                    continue;
                }
                ASSERT_TRUE(inPlace) << where;
                EXPECT_EQ(*inPlace, *whole) << where;
                EXPECT_EQ(written(inPlace->settings()), written(whole->settings())) << where;
                EXPECT_EQ(inPlace->mentionsReferences(), whole->mentionsReferences()) << where;
                ++replaced;
            }
        }
    }
    // These floors keep the test from passing with hardly any comparisons, for instance if the
    // field lists came back empty.
    EXPECT_GT(replaced, 100u);
    EXPECT_GT(refused, 10u);
    // The nested items are not a member to replace.
    EXPECT_FALSE(WorkflowStep::make(StepKind::forEachFile).replacing("steps", JSONValue::Array{}));
}

TEST(StepFieldsTest, FieldsReadLenientlyAndWriteThroughTheStepsChecks) {
    // Returns a copy of the field and throws on an unknown key, so a renamed field fails the test
    // with a clear message.
    const auto find = [](StepKind k, const std::string& key) {
        for (const auto& f : fields(k))
            if (f.key == key) return f;
        throw std::runtime_error("no field " + key);
    };
    EXPECT_EQ(fields(StepKind::addSheet), fields(StepKind::deleteSheet));
    // The lists are kept in variables because iterators taken from two separate calls could belong
    // to different containers. The last four fields are the output settings, which both kinds must
    // offer alike.
    const auto sqlFields = fields(StepKind::runSQL), transformFields = fields(StepKind::runTransform);
    EXPECT_TRUE(std::equal(sqlFields.end() - 4, sqlFields.end(), transformFields.end() - 4));
    EXPECT_EQ(valueOf(WorkflowStep::make(StepKind::createChart), find(StepKind::createChart, "width")), FieldValue(480.0));
    EXPECT_EQ(valueOf(WorkflowStep::make(StepKind::createChart), find(StepKind::createChart, "title")), FieldValue(std::string()));
    EXPECT_EQ(valueOf(WorkflowStep::make(StepKind::sort), find(StepKind::sort, "keys")), FieldValue(std::vector<std::string>{}));

    // Text for a list field is split at line breaks, trimmed and stripped of blank lines, so "
    // region \r\n" becomes "region".
    const auto sort = setting(WorkflowStep::make(StepKind::sort), find(StepKind::sort, "keys"), std::string("amount desc\n\n  region \r\n"));
    EXPECT_EQ(valueOf(sort, find(StepKind::sort, "keys")), FieldValue(std::vector<std::string>{"amount desc", "region"}));
    // This variable holds the font size field, whatever its name suggests.
    const auto width = find(StepKind::formatRange, "fontSize");
    // A single comma is taken as a decimal point, so "12,5" gives 12.5. Text that does not parse,
    // such as a number with both separators or a leading space, gives 0 and no error.
    const std::vector<std::pair<std::string, double>> numbers = {{"12,5", 12.5}, {"1,234.5", 0}, {" 7", 0}, {"7", 7}};
    for (const auto& [text, n] : numbers)
        EXPECT_EQ(valueOf(setting(WorkflowStep::make(StepKind::formatRange), width, text), width), FieldValue(n)) << text;
    // Infinity does parse as a number, so it does not fall back to 0; it is refused because a step
    // cannot store it.
    EXPECT_THROW((void)setting(WorkflowStep::make(StepKind::formatRange), width, std::string("inf")), std::invalid_argument);
    const auto flag = find(StepKind::recalculate, "failOnErrors");
    // Case does not matter for a flag, but spaces are not trimmed, so " yes" counts as false.
    EXPECT_EQ(valueOf(setting(WorkflowStep::make(StepKind::recalculate), flag, std::string("YES")), flag), FieldValue(true));
    EXPECT_EQ(valueOf(setting(WorkflowStep::make(StepKind::recalculate), flag, std::string(" yes")), flag), FieldValue(false));

    const WorkflowStep sql(StepKind::runSQL, O{{"sql", "SELECT 1"}});
    // A dotted key works here although replacing declines it. Only output.kind changes; its
    // siblings and the query text stay as they were.
    const auto changed = setting(sql, find(StepKind::runSQL, "output.kind"), std::string("dataset"));
    EXPECT_EQ(written(changed.settings()), R"({"output":{"cell":"A1","dataset":"result","diduz":"Result","kind":"dataset"},"sql":"SELECT 1"})");
    // The case option is limited to a fixed set, while a chart's kind is accepted as free text, so
    // the same word fails here and passes in the next check.
    EXPECT_THROW((void)setting(WorkflowStep::make(StepKind::cleanRange), find(StepKind::cleanRange, "changeCase"), std::string("shout")),
                 WorkflowDecodeError);
    EXPECT_NO_THROW((void)setting(WorkflowStep::make(StepKind::createChart), find(StepKind::createChart, "kind"), std::string("shout")));
    // Numbers are spelled as in the JSON output, and a list becomes one entry per line, the form
    // in which setting reads it back.
    EXPECT_EQ(fieldText(3.0), "3");
    EXPECT_EQ(fieldText(2.5), "2.5");
    EXPECT_EQ(fieldText(-0.0), "0");
    EXPECT_EQ(fieldText(std::vector<std::string>{"a", "b"}), "a\nb");
}
