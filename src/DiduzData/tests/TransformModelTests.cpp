/*
 * Checks the transform model without opening an engine: pipelines, sources and steps go to JSON
 * and back, malformed JSON is refused, and titles, relation names, step moves and aggregate SQL
 * are compared with exact expected text. The step list from everyKind feeds the round trip, which
 * relies on the model's own equality operators to notice a lost or altered field. The tests share
 * no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "DiduzData/Engine/SQL.hpp"
#include "DiduzData/Transform/TransformJSON.hpp"
#include "Platform/Json.hpp"
#include "TempFolder.hpp"

using namespace DiduzData;
using namespace DiduzData::Transform;
using nlohmann::json;

namespace {

// One step of every kind, with and without the optional settings.
std::vector<TransformStep> everyKind() {
    using namespace Steps;
    FilterGroup g{FilterGroup::Mode::all, {{"a", CompareOp::greater, {DataValue::integer(1)}, false}}};
    // Neighbouring entries differ in details that a careless encoder would merge: a substring with
    // no length and one of length 0, a fill by constant and a fill by strategy, empty column
    // lists, and a negative limit that must come back as -5. A new step kind needs an entry here,
    // or the round trip below will not cover it.
    return {Filter{g},
            Sort{{{"a", false, true}, {"b", true, std::nullopt}}},
            RenameColumn{"a", "b"},
            RemoveColumns{{"x", "y", "z"}},
            SelectColumns{{}},
            ReorderColumns{{"b"}},
            ChangeType{"a", ColumnType{ColumnType::Case::decimal, 10, 2}, ConversionErrorPolicy::fail, std::nullopt},
            ChangeType{"d", ColumnType{ColumnType::Case::date}, ConversionErrorPolicy::null, "%d.%m.%Y"},
            SplitColumn{"s", SplitByDelimiter{","}, {"p1", "p2"}, true},
            SplitColumn{"s", SplitAtPositions{{2, 4}}, {"a", "b", "c"}, false},
            SplitColumn{"s", SplitByRegex{"(\\d+)"}, {"n"}, false},
            MergeColumns{{"a", "b"}, "-", "ab", false},
            Join{"orders", JoinKind::left, {JoinKey::same("id"), {"k", "key"}}, "_r"},
            GroupBy{{"k"}, {{AggregateFunction::sum, "amount", std::nullopt}, {AggregateFunction::count, std::nullopt, "n"}}},
            Pivot{{"r"}, "c", "v", AggregateFunction::average},
            Unpivot{{"q1", "q2"}, "quarter", "value"},
            RemoveDuplicates{{}},
            FillMissing{{"a"}, FillConstant{DataValue::string("x")}},
            FillMissing{{}, FillFrom::previous},
            DropMissing{{"a"}, MissingMode::all},
            ReplaceValues{"a", {{DataValue::null(), DataValue::integer(0)}}, false},
            ParseDate{"d", "%Y", true, ConversionErrorPolicy::fail},
            ExtractText{"s", TextRegex{"a(b)", 1}, "t"},
            ExtractText{"s", TextSubstring{2, std::nullopt}, std::nullopt},
            ExtractText{"s", TextSubstring{2, 0}, std::nullopt},
            ExtractText{"s", TextSimple::uppercase, std::nullopt},
            ExtractText{"s", TextBefore{"@"}, std::nullopt},
            CalculatedColumn{"c", "a * 2"},
            Limit{-5},
            Sample{SamplePercent{12.5}, 42},
            Sample{SampleRows{10}, 0},
            AppendDataset{"more"}};
}

}  // namespace

TEST(TransformModelTest, PipelinesRoundTripThroughJSON) {
    TransformPipeline p{*Platform::Uuid::fromString("0a1b2c3d-4e5f-6789-abcd-ef0123456789"), "clean",
                        FileSource{"file:///tmp/a.csv", std::nullopt, {}}, everyKind()};
    const json written = JSON::encode(p);
    // The id is parsed from lower case but written in upper case, so the stored text has one
    // spelling whatever the input used.
    EXPECT_EQ(written["id"], "0A1B2C3D-4E5F-6789-ABCD-EF0123456789");
    // An unset optional is left out of the object instead of being written as null.
    EXPECT_FALSE(written["source"]["file"].contains("format"));
    // Going through dump and parse compares what survives as text, not just the in-memory JSON
    // tree.
    EXPECT_EQ(JSON::decodePipeline(json::parse(written.dump())), p);
    for (const TransformSource& s : {TransformSource{DatasetSource{"sales"}},
                                     TransformSource{RangeSource{7, DiduzCore::RangeRef(0, 0, 9, 3), true, {1}}},
                                     TransformSource{FileSource{"file:///x.parquet", DataFileFormat::parquet, {}}}})
        EXPECT_EQ(JSON::decodeSource(JSON::encode(s)), s);
}

TEST(TransformModelTest, StrictStepReading) {
    // A step is an object with exactly one recognised key. Unknown keys such as "note" are
    // ignored, while two known ones are refused. Optional fields may be null or absent, but
    // required ones may not: changeType passes with onError and fails without it. Enum names are
    // case-sensitive, so "Left" fails, and a case without payload still needs an object, so
    // "previous":true fails.
    const std::pair<const char*, bool> cases[] = {
        {R"({})", false},
        {R"({"limit":{"_0":1},"sort":{"_0":[]}})", false},
        {R"({"limit":{"_0":1},"note":"x"})", true},
        {R"({"changeType":{"column":"a","to":{"integer":{}},"onError":"null","format":null}})", true},
        {R"({"changeType":{"column":"a","to":{"integer":{}}}})", false},
        {R"({"splitColumn":{"column":"a","by":{"delimiter":{"_0":","}},"into":[]}})", false},
        {R"({"fillMissing":{"columns":[],"strategy":{"previous":{}}}})", true},
        {R"({"fillMissing":{"columns":[],"strategy":{"previous":true}}})", false},
        {R"({"limit":{"_0":2.5}})", false},
        {R"({"groupBy":{"keys":[],"aggregations":[{"function":"sum","column":null}]}})", true},
        {R"({"join":{"dataset":"d","kind":"Left","keys":[],"suffix":""}})", false},
    };
    for (const auto& [text, ok] : cases) {
        if (ok) {
            EXPECT_NO_THROW(JSON::decodeStep(json::parse(text))) << text;
        } else {
            EXPECT_THROW(JSON::decodeStep(json::parse(text)), Platform::JsonDecodeError) << text;
        }
    }
    // The first table row already proves that an empty object throws, so this block has only the
    // wording left to check.
    try {
        JSON::decodeStep(json::parse("{}"));
    } catch (const Platform::JsonDecodeError& e) {
        EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.");
    }
    // Two known source keys clash even though the second has an empty body; an unknown second key
    // is skipped.
    EXPECT_THROW(JSON::decodeSource(json::parse(R"({"dataset":{"_0":"a"},"file":{}})")), Platform::JsonDecodeError);
    EXPECT_EQ(JSON::decodeSource(json::parse(R"({"dataset":{"_0":"a"},"other":1})")), TransformSource(DatasetSource{"a"}));
}

TEST(TransformModelTest, TitlesRelationNamesAndMoves) {
    using namespace Steps;
    EXPECT_EQ(title(RemoveColumns{{"a", "b", "c"}}), "Remove 3 column(s)");
    EXPECT_EQ(title(RemoveColumns{{}}), "Remove 0 column(s)");
    EXPECT_EQ(title(Limit{-5}), "Keep first -5 rows");
    // The title names the type alone, without the precision 10 and scale 2.
    EXPECT_EQ(title(ChangeType{"a", ColumnType{ColumnType::Case::decimal, 10, 2}, ConversionErrorPolicy::null, std::nullopt}),
              "Change type of a to decimal");
    EXPECT_EQ(title(Join{"orders", JoinKind::left, {}, ""}), "Left join with orders");
    EXPECT_EQ(title(RenameColumn{"a", "b"}), "Rename a \u2192 b");
    TransformPipeline p{*Platform::Uuid::fromString("0a1b2c3d-4e5f-6789-abcd-ef0123456789"), "p", RangeSource{}, {}};
    // A range source gets a generated name: a fixed prefix and the id in lower case without
    // dashes, unlike the upper-case dashed form in JSON. A dataset source is read under its own
    // name, with its case kept.
    EXPECT_EQ(p.sourceRelationName(), "zelk_src_0a1b2c3d4e5f6789abcdef0123456789");
    p.source = DatasetSource{"Sales"};
    EXPECT_EQ(p.sourceRelationName(), "Sales");
    p.steps = {AppendDataset{"a"}, AppendDataset{"b"}, AppendDataset{"c"}};
    // The target is the index the step has after the move: taking a from 0 to 2 turns a, b, c into
    // b, c, a, and moving 2 to 0 undoes it.
    p.moveStep(0, 2);
    EXPECT_EQ(p.steps, (std::vector<TransformStep>{AppendDataset{"b"}, AppendDataset{"c"}, AppendDataset{"a"}}));
    p.moveStep(2, 0);
    EXPECT_EQ(p.steps, (std::vector<TransformStep>{AppendDataset{"a"}, AppendDataset{"b"}, AppendDataset{"c"}}));
    // Equal indexes, a negative start and a target equal to the step count (3) leave the list
    // untouched instead of throwing.
    for (auto [f, t] : {std::pair{1, 1}, std::pair{-1, 0}, std::pair{0, 3}}) {
        p.moveStep(f, t);
        EXPECT_EQ(p.steps, (std::vector<TransformStep>{AppendDataset{"a"}, AppendDataset{"b"}, AppendDataset{"c"}}));
    }
}

TEST(TransformModelTest, AggregatesAndOutputNames) {
    EXPECT_EQ(aggregateSQL(AggregateFunction::count, std::nullopt), "count(*)");
    // A quote inside a column name is doubled, so it stays part of the identifier.
    EXPECT_EQ(aggregateSQL(AggregateFunction::count, "a\"b"), "count(\"a\"\"b\")");
    // countRows ignores the column it is given, whereas count uses it when present.
    EXPECT_EQ(aggregateSQL(AggregateFunction::countRows, "a"), "count(*)");
    EXPECT_EQ(aggregateSQL(AggregateFunction::distinctCount, "id"), "count(DISTINCT \"id\")");
    EXPECT_EQ(aggregateSQL(AggregateFunction::first, "a"), "first(\"a\")");
    EXPECT_EQ(aggregateSQL(AggregateFunction::last, "a", "\"t\" ASC"), "last(\"a\" ORDER BY \"t\" ASC)");
    // The explicit length 2 keeps the NUL byte in the string; a name holding one is replaced by
    // the shared unusable identifier.
    EXPECT_EQ(aggregateSQL(AggregateFunction::sum, std::string("a\0", 2)), "sum(" + SQL::unusableIdentifier() + ")");
    EXPECT_EQ((Aggregation{AggregateFunction::average, "Price", std::nullopt}.outputName()), "average_Price");
    EXPECT_EQ((Aggregation{AggregateFunction::count, std::nullopt, std::nullopt}.outputName()), "count");
    // An empty alias counts as set and is returned as it is; only a missing alias falls back to
    // the function and column names.
    EXPECT_EQ((Aggregation{AggregateFunction::sum, "a", ""}.outputName()), "");
    EXPECT_EQ(SamplePercent{0.0}, SamplePercent{-0.0});
    EXPECT_NE(SamplePercent{NAN}, SamplePercent{NAN});
    EXPECT_NE(TextSubstring(2, std::nullopt), TextSubstring(2, 0));
}
