/*
 * Checks the transform steps from the bottom up: the catalogue of step kinds, the drafts that a
 * form edits, the summaries and badges, and the studio model that validates, previews and outputs
 * a pipeline. Drafts are turned into steps, compiled to SQL and compared with the rows of a
 * handwritten DuckDB statement. Tests with a model share a fixture that creates the tables t, u
 * and w in the workspace's engine. Validation runs in the background, so a test changes the model,
 * waits for it to settle and then reads the badges, SQL and row counts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "DataFixture.hpp"
#include "DiduzData/Transform/TransformCompiler.hpp"
#include "DiduzData/Transform/TransformRunner.hpp"
#include "FeatureData/Studio/DataStudioModel.hpp"
#include "FeatureData/Transform/TransformStudioModel.hpp"

using namespace FeatureData;
using FeatureDataTest::DataFixture;
namespace T = DiduzData::Transform;
using V = FieldValue;

namespace {

// Rows as texts with their columns in name order, so that two results compare whatever the column order.
std::vector<std::string> rowsOf(const DiduzData::DataTable& t, bool ordered) {
    // Holds column indexes sorted by name, so the table itself is not touched. Columns city, id,
    // amount give {2, 0, 1} and the head "amount|city|id|".
    std::vector<std::size_t> byName(t.columns.size());
    for (std::size_t i = 0; i < byName.size(); ++i) byName[i] = i;
    std::sort(byName.begin(), byName.end(), [&](auto a, auto b) { return t.columns[a].name < t.columns[b].name; });
    std::vector<std::string> out;
    std::string head;
    for (auto c : byName) head += t.columns[c].name + "|";
    for (std::size_t r = 0; r < t.rowCount; ++r) {
        std::string line;
        for (auto c : byName) line += t.value(r, c).text() + "|";
        out.push_back(line);
    }
    // SQL without ORDER BY promises no row order, so both sides are sorted before they are
    // compared. Duplicate lines stay, so a lost or doubled row still shows.
    if (!ordered) std::sort(out.begin(), out.end());
    // The head goes in after the sort, which would otherwise move it among the rows. With it, two
    // results with equal values but different column names do not match.
    out.insert(out.begin(), head);
    return out;
}

// The members are initialised from workspace() and session, which works because the DataFixture
// base is constructed first.
struct Transforms : DataFixture {
    std::shared_ptr<DiduzData::DataEngine> engine = workspace()->engine();
    std::shared_ptr<TransformStudioModel> model = TransformStudioModel::of(*session);
    Transforms() {
        // The rows are picked for the steps under test: row 2 has no amount and a day that is not
        // a date, row 3 has no city, and the last two rows are identical. Dropping missing values
        // therefore leaves 3 of the 5 rows, and removing duplicates leaves 4.
        engine->execute("CREATE TABLE t AS SELECT * FROM (VALUES (1, 'a-1', 10.0, 'Paris', '01/02/2024'), (2, 'b-2', NULL, 'Rome', "
                        "'x'), (3, 'c-3', 30.0, NULL, '03/04/2024'), (4, 'a-1', 40.0, 'Paris', '05/06/2024'), (4, 'a-1', 40.0, "
                        "'Paris', '05/06/2024')) v(id, name, amount, city, day)");
        engine->execute("CREATE TABLE u AS SELECT * FROM (VALUES (1, 'one'), (2, 'two')) v(id, label)");
        engine->execute("CREATE TABLE w AS SELECT * FROM (VALUES (9, 'z-9', 1.0, 'Oslo', '07/08/2024')) v(id, name, amount, city, day)");
        // The tables were made directly in the engine, so the workspace has to look for them. The
        // constructor then waits for w, the last one made, before a test can use a dataset by
        // name.
        workspace()->refreshDatasets();
        until([&] { return workspace()->info("w") != nullptr; });
    }
    // Returns false if the model is still busy after 20 seconds. Tests that cannot go on without a
    // result assert on it.
    bool settle() { return model->waitUntilSettled(std::chrono::seconds(20)); }
};

}  // namespace

TEST(StepKinds, CatalogueIsCompleteAndMatchesStepsByName) {
    std::set<StepKind> seen;
    // insert reports false for a kind already seen, so a kind listed under two categories fails
    // here.
    for (auto c : StepKinds::categories())
        for (auto k : StepKinds::kinds(c)) EXPECT_TRUE(seen.insert(k).second);
    // A new kind has to raise this number, and also the one in the test that compiles each kind.
    EXPECT_EQ(seen.size(), 23u);
    EXPECT_EQ(StepKinds::kinds(StepCategory::combine), (std::vector<StepKind>{StepKind::join, StepKind::appendDataset}));
    for (auto k : StepKinds::all()) EXPECT_EQ(StepKinds::fromRaw(StepKinds::rawValue(k)), k);
    // Text that names no kind gives an empty result, not a fallback kind.
    for (const char* bad : {"Filter", "", "merge"}) EXPECT_FALSE(StepKinds::fromRaw(bad));
    EXPECT_EQ(StepKinds::of(T::Steps::Limit{5}), StepKind::limit);
    // Visibility follows the sibling choice; a missing choice hides the dependent fields.
    StepDraft sample(StepKind::sample, {{"seed", V::text("1")}});
    // The draft above is built directly with just a seed. StepDraft::make would fill in the
    // default choice, and the fields that depend on it would then show.
    std::vector<std::string> shown;
    for (const auto& f : StepKinds::fields(StepKind::sample))
        if (sample.isVisible(f)) shown.push_back(f.label);
    EXPECT_EQ(shown, (std::vector<std::string>{"Sample size", "Seed"}));
    // Values differ by type as well as by content: an empty text is neither an empty list nor a
    // false flag.
    EXPECT_NE(V::text(""), V::list({}));
    EXPECT_NE(V::text(""), V::flag(false));
}

// Every step kind, from a new draft edited as the form edits it, through SQL, against the same result
// computed by a plain DuckDB statement; the draft read back from the step makes the same step.
TEST(StepDraft, EachKindCompilesToTheResultOfAPlainStatement) {
    Transforms f;
    // StepDraft::make takes its defaults from these columns, which is why a case lists only the
    // fields it changes and removeDuplicates lists none.
    const auto schema = f.engine->schema("t");
    // One step kind with the field values to overwrite in its new draft, keyed by field name, and
    // the statement whose result it must match.
    struct Case {
        StepKind kind;
        std::map<std::string, V> edits;
        std::string expected;  // over t
        // Compares the rows in sequence instead of sorting them first. The sort case gives the
        // amounts 40, 40, 30, 10, NULL; the two tied rows are identical, so their order cannot
        // make the test fail.
        bool ordered = false;
        // For steps that may return any rows of t, such as limit and sample, only the number of
        // rows is fixed.
        bool countOnly = false;
    };
    const auto row = [](std::initializer_list<std::pair<const std::string, V>> items) { return FieldRow(items); };
    // Several cases rest on the gaps in t. The filter keeps 30, 40 and 40, as NULL > 15 is not
    // true. concat_ws skips a NULL, so row 3 merges to "c-3" with no trailing space. The day 'x'
    // parses to NULL instead of failing. The join matches ids 1 and 2 and adds just label, since
    // the right key would repeat the left one. The pivot sums the two rows with id 4 to 80 under
    // Paris. The limit " 2 " shows that spaces around a number are accepted.
    const std::vector<Case> cases = {
        {StepKind::filter,
         {{"conditions", V::rows({row({{"column", V::text("amount")}, {"op", V::text("greater")}, {"values", V::text("15")}, {"ci", V::flag(false)}})})}},
         "SELECT * FROM t WHERE amount > 15"},
        {StepKind::sort,
         {{"keys", V::rows({row({{"column", V::text("amount")}, {"direction", V::text("desc")}, {"nulls", V::text("default")}})})}},
         "SELECT * FROM t ORDER BY amount DESC NULLS LAST, id", true},
        {StepKind::removeDuplicates, {}, "SELECT DISTINCT * FROM t"},
        {StepKind::dropMissing, {}, "SELECT * FROM t WHERE amount IS NOT NULL AND city IS NOT NULL"},
        {StepKind::limit, {{"count", V::text(" 2 ")}}, "SELECT * FROM t LIMIT 2", false, true},
        {StepKind::sample, {{"rows", V::text("3")}}, "SELECT * FROM t LIMIT 3", false, true},
        {StepKind::selectColumns, {{"columns", V::list({"city", "id"})}}, "SELECT city, id FROM t"},
        {StepKind::removeColumns, {{"columns", V::list({"amount", "day"})}}, "SELECT id, name, city FROM t"},
        {StepKind::renameColumn, {{"from", V::text("name")}, {"to", V::text("code")}}, "SELECT id, name AS code, amount, city, day FROM t"},
        {StepKind::reorderColumns, {{"columns", V::list({"city"})}}, "SELECT city, id, name, amount, day FROM t"},
        {StepKind::changeType, {{"column", V::text("amount")}, {"type", V::text("integer")}},
         "SELECT id, name, TRY_CAST(amount AS INTEGER) AS amount, city, day FROM t"},
        {StepKind::calculatedColumn, {{"name", V::text("twice")}, {"expression", V::text("amount * 2")}}, "SELECT *, amount * 2 AS twice FROM t"},
        {StepKind::splitColumn, {{"column", V::text("name")}, {"delimiter", V::text("-")}, {"into", V::text("letter, digit")}, {"keep", V::flag(false)}},
         "SELECT id, split_part(name, '-', 1) AS letter, split_part(name, '-', 2) AS digit, amount, city, day FROM t"},
        {StepKind::mergeColumns, {{"columns", V::list({"name", "city"})}, {"separator", V::text(" ")}, {"into", V::text("both")}, {"keep", V::flag(false)}},
         "SELECT id, concat_ws(' ', name, city) AS both, amount, day FROM t"},
        {StepKind::extractText, {{"column", V::text("name")}, {"operation", V::text("uppercase")}, {"into", V::text("big")}},
         "SELECT *, upper(name) AS big FROM t"},
        {StepKind::replaceValues, {{"column", V::text("city")}, {"replacements", V::rows({row({{"from", V::text("Paris")}, {"to", V::text("PAR")}})})}},
         "SELECT id, name, amount, CASE WHEN city = 'Paris' THEN 'PAR' ELSE city END AS city, day FROM t"},
        {StepKind::fillMissing, {{"columns", V::list({"city"})}, {"strategy", V::text("constant")}, {"value", V::text("None")}},
         "SELECT id, name, amount, coalesce(city, 'None') AS city, day FROM t"},
        {StepKind::parseDate, {{"column", V::text("day")}, {"format", V::text("%d/%m/%Y")}},
         "SELECT id, name, amount, city, CAST(try_strptime(day, '%d/%m/%Y') AS DATE) AS day FROM t"},
        {StepKind::join, {{"dataset", V::text("u")}, {"kind", V::text("inner")}, {"keys", V::rows({row({{"left", V::text("id")}, {"right", V::text("id")}})})}},
         "SELECT t.*, u.label FROM t JOIN u ON t.id = u.id"},
        {StepKind::appendDataset, {{"dataset", V::text("w")}}, "SELECT * FROM t UNION ALL SELECT * FROM w"},
        {StepKind::groupBy,
         {{"keys", V::list({"city"})},
          {"aggregations", V::rows({row({{"function", V::text("sum")}, {"column", V::text("amount")}, {"name", V::text("total")}})})}},
         "SELECT city, sum(amount) AS total FROM t GROUP BY city"},
        {StepKind::pivot, {{"rowKeys", V::list({"id"})}, {"column", V::text("city")}, {"value", V::text("amount")}},
         "PIVOT (SELECT id, city, amount FROM t) ON city USING sum(amount) GROUP BY id"},
        {StepKind::unpivot, {{"columns", V::list({"amount"})}, {"nameColumn", V::text("field")}, {"valueColumn", V::text("value")}},
         "SELECT id, name, city, day, 'amount' AS field, amount AS value FROM t"},
    };
    // Ties the table to the size of the catalogue, so a kind added there without a case here stops
    // the test before the loop.
    ASSERT_EQ(cases.size(), 23u);
    for (const auto& c : cases) {
        // Adds the kind's name to each failure in this pass; the loop gives no other hint which
        // case failed.
        SCOPED_TRACE(std::string(StepKinds::rawValue(c.kind)));
        // u and w are the datasets offered to the steps that take a second one, join and
        // appendDataset.
        auto draft = StepDraft::make(c.kind, schema, {"u", "w"});
        // The edits go on top of the defaults, so a field that is not named keeps the value that
        // make gave it.
        for (const auto& [k, v] : c.edits) draft.values[k] = v;
        const auto step = draft.makeStep();
        // The steps are compared and not the drafts, because different texts can mean the same
        // step: " 2 " and "2" both give a limit of 2.
        EXPECT_EQ(StepDraft::from(step).makeStep(), step);
        T::TransformPipeline p;
        p.id = Platform::Uuid::random();
        p.name = "p";
        p.source = T::DatasetSource{"t"};
        p.steps = {step};
        std::string sql;
        // A kind that does not compile is recorded and skipped, so the remaining kinds are still
        // tested.
        try {
            sql = T::Compiler::sql(p, std::nullopt, *f.engine);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        const auto got = f.engine->query(sql);
        const auto want = f.engine->query(c.expected);
        if (c.countOnly) EXPECT_EQ(got.rowCount, want.rowCount);
        else EXPECT_EQ(rowsOf(got, c.ordered), rowsOf(want, c.ordered)) << sql;
    }
}

TEST(StepDraft, BadValuesGetTheirMessage) {
    // With no columns entering the step, the defaults have no column to pick. That is how
    // selectColumns fails without a single edit.
    const std::vector<DiduzData::ColumnInfo> none;
    struct Case {
        StepKind kind;
        std::map<std::string, V> edits;
        std::string message;
    };
    // Each message is compared in full, curly quotes included. "4.0" is refused although its value
    // is whole, and a name of three spaces counts as missing. With both the expression and the
    // name blank, the expression's message is expected, so that check has to come before the
    // name's.
    const std::vector<Case> cases = {
        {StepKind::limit, {{"count", V::text("-1")}}, "\u201CRows to keep\u201D must be a whole number of at least 0."},
        {StepKind::limit, {{"count", V::text("4.0")}}, "\u201CRows to keep\u201D must be a whole number of at least 0."},
        {StepKind::sample, {{"seed", V::text("x")}}, "\u201CSeed\u201D must be a whole number."},
        {StepKind::sample, {{"mode", V::text("percent")}, {"percent", V::text("100.5")}}, "\u201CPercent\u201D must be a number between 0 and 100."},
        {StepKind::selectColumns, {}, "Choose at least one column for \u201CColumns to keep, in order\u201D."},
        {StepKind::renameColumn, {{"to", V::text("   ")}}, "\u201CNew name\u201D is required."},
        {StepKind::splitColumn, {{"mode", V::text("positions")}, {"positions", V::text("3, x")}}, "\u201CCut positions\u201D must be whole numbers separated by commas."},
        {StepKind::calculatedColumn, {{"expression", V::text("")}, {"name", V::text("")}}, "The expression is empty."},
        {StepKind::join, {{"keys", V::rows({})}}, "Add at least one pair of matching columns."},
        {StepKind::groupBy, {{"keys", V::list({})}, {"aggregations", V::rows({})}}, "Choose a column to group by, or add an aggregation."},
        {StepKind::groupBy, {{"aggregations", V::rows({FieldRow{{"function", V::text("sum")}, {"column", V::text("")}}})}}, "Choose a column for \u201CSum\u201D."},
        {StepKind::changeType, {{"type", V::text("decimal")}, {"precision", V::text("0")}}, "\u201CDigits\u201D must be a whole number of at least 1."},
    };
    for (const auto& c : cases) {
        auto d = StepDraft::make(c.kind, none, {});
        for (const auto& [k, v] : c.edits) d.values[k] = v;
        // makeStep has to throw: a normal return is recorded as a failure under the expected
        // message. An exception of another type is not caught here and ends the test.
        try {
            d.makeStep();
            ADD_FAILURE() << c.message;
        } catch (const DraftError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
    // Accepted edge values.
    auto s = StepDraft::make(StepKind::sample, none, {});
    s.values["mode"] = V::text("percent");
    // A decimal comma is read like a point, giving 12.5, which a double holds exactly, so a plain
    // equality is enough.
    s.values["percent"] = V::text("12,5");
    // A seed may be negative, unlike the row counts above.
    s.values["seed"] = V::text("-7");
    // std::get throws if the variant holds another alternative, so this line also checks that the
    // mode selected a percentage and not a number of rows.
    EXPECT_EQ(std::get<T::SamplePercent>(std::get<T::Steps::Sample>(s.makeStep()).size).percent, 12.5);
    auto g = StepDraft::make(StepKind::groupBy, none, {});
    g.values["keys"] = V::list({});
    // Counting works without a column, and the blank text becomes an empty optional. The same
    // blank is refused for a sum in the table above.
    g.values["aggregations"] = V::rows({FieldRow{{"function", V::text("count")}, {"column", V::text("")}}});
    EXPECT_FALSE(std::get<T::Steps::GroupBy>(g.makeStep()).aggregations[0].column);
    // Defaults come from the columns entering the step.
    const std::vector<DiduzData::ColumnInfo> cols = {{"Price", DiduzData::DataType::double_, "DOUBLE", true}, {"price_renamed", DiduzData::DataType::string, "VARCHAR", true},
                                                     {"PRICE_RENAMED_2", DiduzData::DataType::string, "VARCHAR", true}};
    // The first column, Price, suggests Price_renamed. That name and Price_renamed_2 are both
    // taken when case is ignored, so the suffix goes up to 3.
    EXPECT_EQ(StepDraft::make(StepKind::renameColumn, cols, {}).text("to"), "Price_renamed_3");
}

TEST(StepSummary, BadgesAndSummariesReadAsTheyShould) {
    using DiduzData::FilterCondition;
    struct Case {
        T::TransformStep step;
        std::string text;
    };
    FilterCondition gt{"amount", DiduzData::CompareOp::greater, {DiduzData::DataValue::integer(100)}, false};
    FilterCondition empty{"region", DiduzData::CompareOp::isNull, {}, false};
    T::Steps::Join join;
    join.dataset = "customers";
    join.kind = T::JoinKind::left;
    // The first pair has different names and reads "id = customer_id"; the second has one name on
    // both sides and reads just "date".
    join.keys = {{"id", "customer_id"}, T::JoinKey::same("date")};
    // The cases sit on both sides of each switch from names to a count: three columns are listed
    // but four are counted, and one condition is spelled out but two are counted. An empty column
    // list for removing duplicates means all columns.
    const std::vector<Case> cases = {
        {T::Steps::Filter{{DiduzData::FilterGroup::Mode::all, {gt}}}, "amount is greater than 100"},
        {T::Steps::Filter{{DiduzData::FilterGroup::Mode::all, {empty}}}, "region is empty"},
        {T::Steps::Filter{{DiduzData::FilterGroup::Mode::any, {gt, empty}}}, "2 conditions"},
        {T::Steps::SelectColumns{{"a", "b", "c", "d"}}, "4 columns"},
        {T::Steps::SelectColumns{{"a", "b", "c"}}, "a, b, c"},
        {join, "left \u00B7 customers \u00B7 id = customer_id, date"},
        {T::Steps::Limit{1234}, "1,234 rows"},
        {T::Steps::RemoveDuplicates{{}}, "all columns"},
        {T::Steps::RenameColumn{"a", "b"}, "a \u2192 b"},
    };
    for (const auto& c : cases) EXPECT_EQ(StepSummary::detail(c.step), c.text);
    Transforms f;
    T::TransformPipeline p;
    p.id = Platform::Uuid::random();
    p.name = "p";
    p.source = T::DatasetSource{"t"};
    // The second step is broken on purpose, as it renames the column that the first one removes.
    // The limit after it is valid in itself and shows what happens behind a failing step.
    p.steps = {T::Steps::RemoveColumns{{"name"}}, T::Steps::RenameColumn{"name", "x"}, T::Steps::Limit{1}};
    f.model->adopt(p, std::nullopt);
    // Read before waiting: adopting a pipeline does not validate it on the spot, so no result is
    // known yet.
    EXPECT_EQ(f.model->badge(0), StepBadge::unchecked());
    f.settle();
    // The number in an ok badge counts columns, not rows. t has five of both, but the next line
    // tells them apart: removing name leaves four columns and still five rows.
    EXPECT_EQ(f.model->sourceBadge(), StepBadge::ok(5));
    EXPECT_EQ(f.model->badge(0), StepBadge::ok(4));
    EXPECT_EQ(f.model->badge(1).kind, StepBadge::Kind::error);  // its column was removed upstream
    EXPECT_EQ(f.model->badge(2), StepBadge::blocked());
    // An index past the last step gives the unchecked badge and does not fail.
    EXPECT_EQ(f.model->badge(7), StepBadge::unchecked());
    EXPECT_FALSE(f.model->isValid());
    // The message counts steps from 1, so index 1 reads as "Step 2". The 20 characters are the
    // fixed beginning; the reason that follows is not compared.
    EXPECT_EQ(f.model->previewProblem()->substr(0, 20), "Step 2 is not valid:");
    // No sheet has this id, so the title falls back to "deleted sheet". RangeRef counts from 0, so
    // rows 0 to 1 and columns 0 to 1 read as A1:B2.
    const auto d = f.model->sourceDescription(T::RangeSource{424242, DiduzCore::RangeRef(0, 0, 1, 1), true, {}});
    EXPECT_EQ(d.title, "deleted sheet!A1:B2");
    EXPECT_EQ(f.model->sourceDescription(T::FileSource{"file:///tmp/x.unknown", std::nullopt, {}}).detail, "File");
}

TEST(TransformStudioModel, StepsAreAddedMovedAndEditedWithLiveValidation) {
    Transforms f;
    f.model->newPipeline("t");
    EXPECT_EQ(f.model->current()->name, "t pipeline");
    f.settle();
    EXPECT_TRUE(f.model->stepSQL);  // the source alone
    // Settled means the preview shows rows, without a view asking for them.
    EXPECT_TRUE(f.model->preview()->isLoaded(0));
    // None of the four steps is edited, so they are valid together only if each one's defaults fit
    // the columns left by the step before it.
    f.model->addStep(StepKind::filter);
    f.model->addStep(StepKind::calculatedColumn);
    f.model->addStep(StepKind::groupBy);
    f.model->addStep(StepKind::sort);
    f.settle();
    ASSERT_EQ(f.model->current()->steps.size(), 4u);
    EXPECT_TRUE(f.model->isValid()) << f.model->previewProblem().value_or("");
    // Dragging step 0 below step 2 moves it to index 2; the selection follows its step.
    f.model->selectStep(1);
    const auto selected = f.model->current()->steps[1];
    // The target 3 is a position in the list before the move. Taking step 0 out shifts it to 2, so
    // filter, calculated, group, sort becomes calculated, group, filter, sort, and the selected
    // step goes from index 1 to 0.
    f.model->moveSteps(0, 3);
    EXPECT_EQ(f.model->current()->steps[0], selected);
    EXPECT_EQ(f.model->selectedStep, 0);
    // Form edits validate once, after the last of several quick changes.
    f.model->selectStep(3);
    // Settling first finishes the earlier work, so the generation read below grows only through
    // the edits that follow.
    f.settle();
    auto draft = *f.model->draft;
    const auto before = f.model->generation();
    for (const char* count : {"1", "12", "123"}) {
        draft.values["keys"] = V::rows({FieldRow{{"column", V::text("city")}, {"direction", V::text("desc")}, {"nulls", V::text("default")}}});
        (void)count;
        f.model->update(draft);
    }
    // Has to be read before the next wait: update returns while the validation is still to come.
    EXPECT_FALSE(f.model->isSettled());
    f.settle();
    EXPECT_EQ(f.model->generation(), before + 1);  // the unchanged repeats did not revalidate again
    // An invalid value only sets the draft's message.
    auto bad = *f.model->draft;
    // The message is expected straight after update, without waiting, since a draft that makes no
    // step leaves nothing to validate.
    bad.values["keys"] = V::rows({FieldRow{{"column", V::text("")}}});
    f.model->update(bad);
    EXPECT_EQ(f.model->draftError, "Choose a column for every sort key.");
    // Removing the selected last step selects the new last one.
    f.model->removeStep(3);
    EXPECT_EQ(f.model->selectedStep, 2);
    // The pipeline is in the workbook, and deleting it clears everything.
    EXPECT_EQ(T::TransformStore::all(f.session->workbook()).size(), 1u);
    f.model->deleteCurrent();
    EXPECT_TRUE(f.model->pipelines.empty());
    EXPECT_FALSE(f.model->fullSQL);
    EXPECT_TRUE(T::TransformStore::all(f.session->workbook()).empty());
}

TEST(TransformStudioModel, TheSourceAndThePreviewAreReusedUntilTheirSQLOrTheSourceChanges) {
    Transforms f;
    const auto csv = f.file("rows.csv", "n\n1\n2\n3\n");
    f.model->newPipelineFromFile(csv);
    // The file has no missing values, so neither step changes the rows. The second one still adds
    // to the whole pipeline's SQL, which is what its removal has to show.
    f.model->addStep(StepKind::dropMissing);
    f.model->addStep(StepKind::dropMissing);
    f.model->selectStep(0);
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.model->preview()->totalRows(), 3);
    const std::vector<DiduzData::SortSpec> byN{{"n", false, std::nullopt}};
    f.model->preview()->setSort(byN);  // the user's sort in the preview
    // Sorting loads the preview again. Waiting for it makes the generation below that of the
    // finished, sorted preview.
    f.until([&] { return !f.model->preview()->isLoading(); });
    const auto shown = f.model->preview()->generation();
    const auto stepSQL = f.model->stepSQL, fullSQL = f.model->fullSQL;

    // A step after the selected one goes: the whole pipeline's SQL changes, the selected step's does not,
    // so the preview keeps its rows and the user's sort.
    f.model->removeStep(1);
    f.model->selectStep(0);
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.model->stepSQL, stepSQL);
    EXPECT_NE(f.model->fullSQL, fullSQL);
    EXPECT_EQ(f.model->preview()->generation(), shown);
    EXPECT_EQ(f.model->preview()->query().sort, byN);

    // The file changes on disk: a revalidation reuses the copy the engine holds ...
    TestSupport::writeText(csv, "n\n1\n2\n3\n4\n5\n");
    // With no step selected the preview shows the source itself. The file now has five rows, so a
    // count of 3 proves that the held copy was used.
    f.model->selectStep(std::nullopt);
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.model->preview()->totalRows(), 3);
    // ... until Refresh from Source reads it again and reloads the preview, its SQL unchanged.
    const auto sourceSQL = f.model->stepSQL;
    const auto before = f.model->preview()->generation();
    // The first argument asks for the source to be read again, which selecting a step does not do.
    f.model->revalidate(true, {});
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.model->stepSQL, sourceSQL);
    // Compared with greater and not with plus one, as the number of reloads is not part of the
    // rule.
    EXPECT_GT(f.model->preview()->generation(), before);
    EXPECT_EQ(f.model->preview()->totalRows(), 5);
}

TEST(TransformStudioModel, APipelineLeftWhileItValidatesNeverShowsItsResult) {
    Transforms f;
    f.model->newPipeline("t");
    ASSERT_TRUE(f.settle());
    const auto first = f.model->current()->id;
    const auto firstSQL = f.model->stepSQL;
    f.model->newPipeline("w");
    ASSERT_TRUE(f.settle());
    const auto second = f.model->current()->id;
    const auto secondSQL = f.model->stepSQL;
    // If both pipelines had the same SQL, the count of zero further down would prove nothing.
    ASSERT_NE(firstSQL, secondSQL);
    // Every state the views could draw from the moment the first pipeline is chosen again.
    std::vector<std::optional<std::string>> shown;
    std::vector<std::optional<std::string>> problems;
    // Declared after the two vectors it writes to, so it is destroyed before them.
    auto watch = f.model->changed.subscribe([&] {
        shown.push_back(f.model->stepSQL);
        problems.push_back(f.model->previewProblem());
    });
    f.model->select(first);
    f.model->select(second);  // before the first one's validation has run
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.model->stepSQL, secondSQL);
    // w has one row and t has five, so the count also tells whose result is shown.
    EXPECT_EQ(f.model->preview()->totalRows(), 1);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), firstSQL), 0);
    // A message that appeared for a moment and went away again would count too, since each change
    // was recorded.
    EXPECT_EQ(std::count_if(problems.begin(), problems.end(), [](const auto& p) { return p.has_value(); }), 0);
}

TEST(TransformStudioModel, OutputsSaveInsertAndExportTheWholePipeline) {
    Transforms f;
    f.model->newPipeline("t");
    f.model->addStep(StepKind::dropMissing);
    f.model->selectStep(std::nullopt);  // the step SQL is the source's; the outputs use the whole pipeline
    f.settle();
    f.model->beginSaveDataset();
    EXPECT_TRUE(f.model->savingDataset);
    f.model->saveName = " clean ";
    f.model->commitSaveDataset();
    // Waiting for either outcome lets a failed save show at the next line at once, not after the
    // wait runs out.
    f.until([&] { return f.model->notice.has_value() || f.model->error.has_value(); });
    // The name is saved without its outer spaces. Of the five rows in t, the one without an amount
    // and the one without a city are dropped, which leaves 3.
    EXPECT_EQ(f.model->notice, "\u201Cclean\u201D saved: 3 rows.");
    // Nothing is written to a sheet at this point: the model leaves a draft with the session's
    // data studio, and true makes a new sheet its target.
    f.model->insertIntoSheet(true);
    auto studio = DataStudioModel::of(*f.session);
    ASSERT_TRUE(studio->insertDraft);
    EXPECT_EQ(studio->insertDraft->title, "t pipeline");
    EXPECT_EQ(studio->insertDraft->target, InsertDraft::Target::newSheet);
    const auto out = f.files.path / "out.parquet";
    // The notice of the save is still set. Without the reset, the wait below would end at once on
    // the old text.
    f.model->notice.reset();
    f.model->exportTo(out, DiduzData::ExportFormat::parquet);
    f.until([&] { return f.model->notice.has_value(); });
    EXPECT_EQ(f.model->notice, "3 rows exported to out.parquet.");
}

TEST(TransformStudioModel, RangeSourcesAreCopiedBeforeTheWorkIsQueued) {
    Transforms f;
    f.put("A1", "k");
    f.put("B1", "v");
    f.put("A2", "x");
    f.put("B2", "5");
    // Only A1 is selected; the source still has to grow to the filled block A1:B2, which gives two
    // columns, k and v, and one row of data.
    f.session->select(DiduzCore::RangeRef(0, 0, 0, 0));
    f.model->newPipelineFromSelection();
    ASSERT_TRUE(f.model->current());
    // The main thread waits on the queue here, as a closing window would: no job needs it meanwhile.
    f.workspace()->waitUntilIdle(std::chrono::seconds(10));
    f.settle();
    EXPECT_EQ(f.model->sourceBadge(), StepBadge::ok(2));
    EXPECT_EQ(f.model->preview()->totalRows(), 1);
}

TEST(TransformStudioModel, AReceivedWorkbooksFilePipelineReadsNothingBeforeApproval) {
    // Both are declared outside the block because they are needed after the first fixture is gone.
    std::shared_ptr<DiduzCore::Workbook> saved;
    std::filesystem::path csv;
    {
        Transforms f;
        csv = f.file("secret.csv", "a\n1\n2\n");
        f.model->newPipelineFromFile(csv);  // chosen in this session's panel: read at once
        f.settle();
        EXPECT_EQ(f.model->sourceBadge(), StepBadge::ok(1));
        // The clone plays the part of the received workbook and does not depend on the session it
        // came from.
        saved = f.session->workbook().clone();
    }
    // Removes the data kept by the first session, so the second cannot find the rows already
    // there. The variable must be set, as a path cannot be built from a null pointer.
    std::filesystem::remove_all(std::filesystem::path(::getenv("ZELK_DIDUZ_SUPPORT_DIR")) / "Data");
    DataFixture g(saved);
    std::filesystem::create_directories(csv.parent_path());  // the first window's folder is gone with it
    // The file is back in place before the checks, so an unread source is down to the missing
    // approval and not to a missing file.
    TestSupport::writeText(csv, "a\n1\n2\n");
    auto ws = g.workspace();
    EXPECT_FALSE(ws->linkedDataApproved);
    ASSERT_EQ(ws->pendingLinkedData().size(), 1u);
    auto model = TransformStudioModel::of(*g.session);
    model->loadIfNeeded();
    model->waitUntilSettled(std::chrono::seconds(10));
    EXPECT_EQ(model->sourceBadge(), StepBadge::needsApproval());
    // engineIfOpen looks without opening an engine. Having no engine passes too, since then
    // nothing can have been read.
    EXPECT_FALSE(ws->engineIfOpen() && ws->engineIfOpen()->exists(model->current()->sourceRelationName()));
    model->approveLinkedData();
    // Approval only starts the read, so the badge is polled until it turns ok; the text after it
    // shows the state reached if it does not.
    EXPECT_TRUE(g.until([&] { return model->sourceBadge().kind == StepBadge::Kind::ok; }))
        << static_cast<int>(model->sourceBadge().kind) << " " << model->sourceBadge().message << " approved " << ws->linkedDataApproved;
    EXPECT_TRUE(model->waitUntilSettled(std::chrono::seconds(10))) << model->validating << " " << model->preview()->isLoading() << " "
                                                                   << model->preview()->error().value_or("") << " gen " << model->generation();
    EXPECT_EQ(model->preview()->totalRows(), 2);
}
