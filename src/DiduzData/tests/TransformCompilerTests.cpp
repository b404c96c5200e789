/*
 * Checks how pipelines of transform steps are compiled into SQL and diagnosed. A test builds a
 * pipeline over a dataset, Compiler::sql turns it into a chain of WITH parts, and the engine runs
 * the result, usually beside handwritten SQL that must give the same rows. The compiler is handed
 * the engine as well, because column checks and pivots depend on the datasets' real columns and
 * values. Other tests read the messages of invalid steps, either from validate, which reports them
 * per step, or from the DataError that sql throws.
 */
#include <gtest/gtest.h>

#include "DiduzData/Engine/DataError.hpp"
#include "DiduzData/Engine/SQL.hpp"
#include "DiduzData/Transform/TransformCompiler.hpp"
#include "TempFolder.hpp"

using namespace DiduzData;
using namespace DiduzData::Transform;
using namespace DiduzData::Transform::Steps;

namespace {

// Each test gets a fresh engine with the table sales and adds further tables where needed. folder
// must stay declared before engine, whose initializer opens it inside that directory.
class TransformCompilerTest : public ::testing::Test {
  protected:
    DiduzDataTests::TempFolder folder;
    std::shared_ptr<DataEngine> engine = open();

    static std::shared_ptr<DataEngine> open(const DiduzDataTests::TempFolder& f) {
        DataEngineOptions o;
        o.tempDirectory = f / "root";
        o.threads = 2;
        return DataEngine::open(std::nullopt, o);
    }
    std::shared_ptr<DataEngine> open() {
        auto e = open(folder);
        // The data has a repeated region, a missing code and two missing numbers in n, so
        // grouping, splitting and filling all have something to work on.
        e->createTable("sales", "SELECT * FROM (VALUES ('north', 10, 'a-1', NULL), ('south', 5, 'b-2', 1), "
                                "('north', 7, NULL, NULL), ('east', 3, 'c-3', 3)) v(region, amount, code, n)");
        return e;
    }
    // Wraps the steps in a pipeline with a random id that reads the named dataset. The dataset
    // need not exist, which the tests for missing sources use.
    TransformPipeline over(std::string dataset, std::vector<TransformStep> steps) {
        return {Platform::Uuid::random(), "p", DatasetSource{std::move(dataset)}, std::move(steps)};
    }
    // The pipeline's rows as values, in the final query's order.
    std::vector<std::vector<DataValue>> rows(const TransformPipeline& p) { return engine->query(Compiler::sql(p, std::nullopt, *engine)).rows(); }
    // Runs the handwritten SQL whose rows serve as the expected result.
    std::vector<std::vector<DataValue>> plain(const std::string& sql) { return engine->query(sql).rows(); }
};

// Returns the message of the DataError that f throws. If f succeeds, the text "no error" makes the
// comparison fail with a clear output.
std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const DataError& e) {
        return e.message();
    }
    return "no error";
}

}  // namespace

TEST_F(TransformCompilerTest, APipelineWithoutStepsReadsItsSource) {
    const auto p = over("sales", {});
    EXPECT_EQ(Compiler::sql(p, std::nullopt, *engine), "WITH s0 AS (SELECT * FROM \"main\".\"sales\")\nSELECT * FROM s0");
    const auto d = Compiler::validate(p, *engine);
    // The source has a diagnostic of its own, numbered -1. The list is therefore one longer than
    // the steps, and the entry for step k is d[k + 1].
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].step, -1);
    EXPECT_EQ(d[0].schema->size(), 4u);
}

TEST_F(TransformCompilerTest, ResultsMatchPlainSQL) {
    // Amounts above 4 leave out east, so the groups are north with 10 + 7 = 17 over two rows and
    // south with 5 over one.
    FilterGroup bigger{FilterGroup::Mode::all, {{"amount", CompareOp::greater, {DataValue::integer(4)}, false}}};
    const auto grouped = over("sales", {Filter{bigger},
                                        GroupBy{{"region"}, {{AggregateFunction::sum, "amount", std::nullopt},
                                                             {AggregateFunction::count, std::nullopt, std::nullopt}}},
                                        Sort{{{"region", true, std::nullopt}}}});
    EXPECT_EQ(rows(grouped), plain("SELECT region, sum(amount), count(*) FROM sales WHERE amount > 4 GROUP BY region ORDER BY region"));
    // Filling follows the order set by the sort before it. By amount, n reads 3, 1, NULL, NULL and
    // becomes 3, 1, 1, 1.
    const auto filled = over("sales", {Sort{{{"amount", true, std::nullopt}}}, FillMissing{{"n"}, FillFrom::previous},
                                       SelectColumns{{"amount", "n"}}});
    EXPECT_EQ(rows(filled), plain("SELECT amount, last_value(n IGNORE NULLS) OVER (ORDER BY amount ROWS BETWEEN UNBOUNDED "
                                  "PRECEDING AND CURRENT ROW) FROM sales ORDER BY amount"));
    const auto split = over("sales", {SplitColumn{"code", SplitByDelimiter{"-"}, {"letter", "digit"}, false},
                                      SelectColumns{{"letter", "digit"}}, Limit{2}});
    // Only the count is compared, since without a sort it is not fixed which two rows the limit
    // keeps.
    EXPECT_EQ(rows(split).size(), 2u);
    // The sort comes before the rename, yet the final ORDER BY has to use the new name, as region
    // no longer exists in the last part of the chain.
    const auto renamed = over("sales", {Sort{{{"region", false, std::nullopt}}}, RenameColumn{"region", "area"}});
    const std::string text = Compiler::sql(renamed, std::nullopt, *engine);
    EXPECT_NE(text.find("ORDER BY \"area\" DESC NULLS LAST"), std::string::npos) << text;
}

TEST_F(TransformCompilerTest, AFailingStepBlocksTheRest) {
    const auto p = over("sales", {Limit{3}, Sort{{{"amount", true, std::nullopt}}}, RemoveColumns{{"nope"}},
                                  Limit{1}, Limit{1}});
    const auto d = Compiler::validate(p, *engine);
    // Five steps and the source give six entries. The failing step has index 2 and so appears as
    // d[3]; the steps after it are blocked rather than checked.
    ASSERT_EQ(d.size(), 6u);
    EXPECT_EQ(d[1].status, StepDiagnostic::Status::ok);
    EXPECT_EQ(d[3].status, StepDiagnostic::Status::error);
    EXPECT_EQ(*d[3].message, "Unknown column \u201Cnope\u201D. Available: region, amount, code, n.");
    EXPECT_EQ(d[4].status, StepDiagnostic::Status::blocked);
    EXPECT_EQ(*d[5].message, "An earlier step is invalid.");
    EXPECT_THROW(Compiler::sql(p, std::nullopt, *engine), DataError);
    // With 2 as the bound only the first two steps are compiled, so the invalid third one does no
    // harm.
    EXPECT_NO_THROW(Compiler::sql(p, 2, *engine));
    // Index -1 asks for the schema of the source, which does not depend on the broken step.
    EXPECT_EQ(Compiler::schema(-1, p, *engine).size(), 4u);
}

TEST_F(TransformCompilerTest, MissingSources) {
    const auto gone = over("gone", {Limit{1}});
    // A source that cannot be read is reported in the source's own entry, and the steps that
    // depend on it are blocked.
    const auto d = Compiler::validate(gone, *engine);
    EXPECT_EQ(*d[0].message, "Dataset \u201Cgone\u201D does not exist.");
    EXPECT_EQ(d[1].status, StepDiagnostic::Status::blocked);
    TransformPipeline file{Platform::Uuid::random(), "Imports", FileSource{"file:///x.csv", std::nullopt, {}}, {}};
    EXPECT_EQ(*Compiler::validate(file, *engine)[0].message,
              "The source of \u201CImports\u201D is not loaded; refresh the pipeline first.");
}

TEST_F(TransformCompilerTest, StepChecksGiveTheirMessages) {
    // Each step is compiled alone over sales. Names are compared without regard to case, so amount
    // and AMOUNT, a and A, region and Region, or Key and key count as duplicates. The cut
    // positions 7 and 3 have the right number but the wrong order, and the seed 3,000,000,000 is
    // above the largest 32-bit signed integer.
    const std::pair<TransformStep, std::string> cases[] = {
        {Sort{{}}, "Choose at least one sort column."},
        {RemoveColumns{{"region", "amount", "code", "n"}}, "At least one column must remain."},
        {ReorderColumns{{"amount", "AMOUNT"}}, "A column is listed twice."},
        {RenameColumn{"amount", "code"}, "A column named \u201Ccode\u201D already exists."},
        {SplitColumn{"code", SplitAtPositions{{7, 3}}, {"a", "b", "c"}, false}, "3 parts need 2 increasing cut positions."},
        {SplitColumn{"code", SplitByDelimiter{","}, {"a", "A"}, false}, "Give a distinct name to each part."},
        {GroupBy{{"region"}, {{AggregateFunction::sum, "amount", "Region"}}}, "Duplicate output column \u201CRegion\u201D."},
        {GroupBy{{}, {{AggregateFunction::average, std::nullopt, std::nullopt}}}, "The average aggregation needs a column."},
        {Unpivot{{"amount", "n"}, "Key", "key"}, "The name and value columns must differ."},
        {FillMissing{{"region"}, FillFrom::mean}, "\u201Cregion\u201D is not numeric: it cannot be filled with a mean."},
        {Limit{-1}, "The row limit must not be negative."},
        {Sample{SamplePercent{101}, 1}, "The sample percentage must be between 0 and 100."},
        {Sample{SampleRows{5}, 3'000'000'000}, "The sample seed must be between 0 and 2147483647."},
        {CalculatedColumn{"x", "a, b"}, "A top-level comma is not allowed in an expression."},
        {ExtractText{"code", TextSubstring{-1, std::nullopt}, std::nullopt}, "Invalid substring bounds."},
        {AppendDataset{"missing"}, "Dataset \u201Cmissing\u201D does not exist."},
    };
    for (const auto& [step, message] : cases)
        EXPECT_EQ(messageOf([&] { Compiler::sql(over("sales", {step}), std::nullopt, *engine); }), message) << title(step);
}

TEST_F(TransformCompilerTest, UserNamesNeverBindToTheChainsOwnNames) {
    // The dataset has the same name as the first part of the compiled chain. If the appended table
    // were read as a bare s0, it would bind to that part, sales would be appended to itself and
    // the filter would find no row.
    engine->createTable("s0", "SELECT 'appended' AS region");
    const auto appended = over("sales", {AppendDataset{"s0"}, Filter{{FilterGroup::Mode::all,
                                                                      {{"region", CompareOp::equal, {DataValue::string("appended")}, false}}}}});
    EXPECT_EQ(rows(appended).size(), 1u);
    engine->createTable("numbered", "SELECT * FROM (VALUES (1, 'x'), (1, 'y'), (2, 'z')) v(zelk_rn, k)");
    // Duplicates are judged by zelk_rn alone, so the values 1, 1, 2 leave two rows. The user's
    // column of that name must survive, and no helper column may appear in the output.
    const auto dedup = over("numbered", {RemoveDuplicates{{"zelk_rn"}}});
    const auto out = engine->query(Compiler::sql(dedup, std::nullopt, *engine));
    EXPECT_EQ(out.columnNames(), (std::vector<std::string>{"zelk_rn", "k"}));
    EXPECT_EQ(out.rowCount, 2u);
}

TEST_F(TransformCompilerTest, TextAndTypeSteps) {
    // The text after the dash, such as "1" from a-1, becomes a BIGINT, with NULL where the
    // conversion fails; TRY_CAST does the same in the expected SQL. Calculating Amount replaces
    // the existing amount despite the different case, so the sort and the selection after it work
    // on the doubled values.
    const auto p = over("sales", {ExtractText{"code", TextAfter{"-"}, "digit"}, ChangeType{"digit", ColumnType{ColumnType::Case::integer},
                                                                                           ConversionErrorPolicy::null, std::nullopt},
                                  ReplaceValues{"region", {{DataValue::string("north"), DataValue::string("N")}}, false},
                                  CalculatedColumn{"Amount", "amount * 2"}, Sort{{{"amount", true, std::nullopt}}},
                                  SelectColumns{{"region", "digit", "amount"}}});
    EXPECT_EQ(rows(p), plain("SELECT CASE WHEN region = 'north' THEN 'N' ELSE region END, TRY_CAST(split_part(code, '-', 2) AS "
                             "BIGINT), amount * 2 FROM sales ORDER BY amount * 2"));
    const auto unpivoted = over("sales", {Unpivot{{"amount", "n"}, "field", "value"}});
    // Four rows times two columns give eight. The two NULLs in n must be kept, otherwise there
    // would be six.
    EXPECT_EQ(engine->query(Compiler::sql(unpivoted, std::nullopt, *engine)).rowCount, 8u);
}

TEST_F(TransformCompilerTest, JoinsNameClashesAndKeepKeysOnce) {
    engine->createTable("orders", "SELECT * FROM (VALUES (1, 10, 5), (2, 20, 6), (3, 99, 7)) v(id, customer, amount)");
    engine->createTable("customers", "SELECT * FROM (VALUES (10, 'Ann', 1), (20, 'Bob', 2), (30, 'Cy', 3)) v(id, name, amount)");
    // The key ID finds id without regard to case. The right side's key is left out of the result
    // because customer already holds it, and its amount clashes with the left one and takes the
    // suffix. Order 3 has no customer 99 and keeps NULLs on the right.
    const auto left = over("orders", {Join{"customers", JoinKind::left, {{"customer", "ID"}}, "_x"}, Sort{{{"id", true, std::nullopt}}}});
    const auto out = engine->query(Compiler::sql(left, std::nullopt, *engine));
    EXPECT_EQ(out.columnNames(), (std::vector<std::string>{"id", "customer", "amount", "name", "amount_x"}));
    EXPECT_EQ(out.rows(), plain("SELECT l.*, r.name, r.amount FROM orders l LEFT JOIN customers r ON l.customer = r.id ORDER BY l.id"));
    // With no suffix the second amount cannot get a name of its own, so the step is refused.
    EXPECT_EQ(messageOf([&] { Compiler::sql(over("orders", {Join{"customers", JoinKind::inner, {{"customer", "id"}}, ""}}), std::nullopt, *engine); }),
              "Column \u201Camount\u201D exists on both sides: set a suffix.");
    EXPECT_EQ(messageOf([&] { Compiler::sql(over("orders", {Join{"customers", JoinKind::inner, {{"customer", "zz"}}, "_x"}}), std::nullopt, *engine); }),
              "Unknown column \u201Czz\u201D in \u201Ccustomers\u201D.");
    const auto full = over("orders", {Join{"customers", JoinKind::full, {{"customer", "id"}}, "_c"}});
    const auto f = engine->query(Compiler::sql(full, std::nullopt, *engine) + "");
    // The three orders are joined by Cy, who has no order, which makes four rows.
    EXPECT_EQ(f.rowCount, 4u);
    // For Cy's row the customer column must take 30 from the right side, as the left side has no
    // value there.
    EXPECT_EQ(engine->query("SELECT count(*) FROM (" + Compiler::sql(full, std::nullopt, *engine) + ") WHERE customer IS NULL").value(0, 0),
              DataValue::integer(0));
    // A semi join only filters the orders and adds no columns, so the amount on both sides needs
    // no suffix.
    const auto semi = over("orders", {Join{"customers", JoinKind::semi, {{"customer", "id"}}, ""}});
    EXPECT_EQ(engine->query(Compiler::sql(semi, std::nullopt, *engine)).columnNames(), (std::vector<std::string>{"id", "customer", "amount"}));
}

TEST_F(TransformCompilerTest, PivotsMatchPlainFilteredAggregates) {
    engine->createTable("p", "SELECT * FROM (VALUES ('a', 'North', 1), ('a', 'South', 2), ('b', 'North', 3), ('b', NULL, 4), "
                             "('a', '', 5), ('b', 'Region', 6)) v(region, place, amount)");
    const auto pivot = over("p", {Pivot{{"region"}, "place", "amount", AggregateFunction::sum}, Sort{{{"region", true, std::nullopt}}}});
    const auto out = engine->query(Compiler::sql(pivot, std::nullopt, *engine));
    // Value columns come in the order of their texts. Region would clash with the row key region,
    // as names ignore case, and becomes Region_2; the row with a NULL place gets no column.
    EXPECT_EQ(out.columnNames(), (std::vector<std::string>{"region", "(empty)", "North", "Region_2", "South"}));
    EXPECT_EQ(out.rows(), plain("SELECT region, sum(amount) FILTER (WHERE place = ''), sum(amount) FILTER (WHERE place = 'North'), "
                                "sum(amount) FILTER (WHERE place = 'Region'), sum(amount) FILTER (WHERE place = 'South') FROM p "
                                "GROUP BY region ORDER BY region"));
    // Without row keys all rows fall into a single group.
    const auto single = over("p", {Pivot{{}, "place", "amount", AggregateFunction::count}});
    EXPECT_EQ(engine->query(Compiler::sql(single, std::nullopt, *engine)).rowCount, 1u);
    // The only place is NULL, so no column could be made from it.
    engine->createTable("empty", "SELECT NULL::VARCHAR AS place, 1 AS amount");
    EXPECT_EQ(messageOf([&] { Compiler::sql(over("empty", {Pivot{{}, "place", "amount", AggregateFunction::sum}}), std::nullopt, *engine); }),
              "\u201Cplace\u201D has no value to pivot on.");
    // 2001 distinct texts are one more than the pivot accepts.
    engine->createTable("wide", "SELECT range::VARCHAR AS place, 1 AS amount FROM range(2001)");
    EXPECT_EQ(messageOf([&] { Compiler::sql(over("wide", {Pivot{{}, "place", "amount", AggregateFunction::sum}}), std::nullopt, *engine); }),
              "\u201Cplace\u201D has more than 2000 distinct values: it cannot be pivoted into columns.");
    // Grouping would lose the order of the earlier sort, so it is carried into the aggregate
    // itself: first must see the largest amount first.
    const auto firsts = over("p", {Sort{{{"amount", false, std::nullopt}}}, Pivot{{"region"}, "place", "amount", AggregateFunction::first}});
    EXPECT_NE(Compiler::sql(firsts, std::nullopt, *engine).find("first(\"amount\" ORDER BY \"amount\" DESC NULLS LAST) FILTER"),
              std::string::npos);
}

// The pivot step names its value columns through aliases in the IN list. For every aggregate it runs
// through PIVOT, its columns (names, order, types) and rows (NULL or 0 where a combination is missing,
// as each aggregate gives for no rows) equal those of a PIVOT renamed by a derived table's column list.
TEST_F(TransformCompilerTest, PivotColumnsMatchAPivotRenamedByPosition) {
    // The rows cover the awkward combinations: a repeated K value that separates count from
    // distinctCount, a NULL amount, a NULL row key, and key c, whose only place is NULL, so each
    // of its cells is missing.
    engine->createTable("pp", "SELECT * FROM (VALUES ('a', 'X', 1.5), ('a', 'X', 2.5), ('a', 'y', NULL), ('b', 'X', -4.0), "
                              "('b', '', 7.0), ('c', NULL, 8.0), ('d', 'K', 1.0), ('d', 'K', 1.0), (NULL, 'y', 3.0)) "
                              "v(k, place, amount)");
    // K collides with the row key k when case is ignored, hence the label K_2. Both lists must
    // stay in the same order, since labels are matched to texts by position.
    const std::vector<std::string> texts{"", "K", "X", "y"}, labels{"(empty)", "K_2", "X", "y"};
    std::string in, names = SQL::ident("k");
    // Builds the IN list and the column names in step, because a derived table's column list
    // renames purely by position.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        in += (i ? ", " : "") + SQL::string(texts[i]);
        names += ", " + SQL::ident(labels[i]);
    }
    using F = AggregateFunction;
    for (const F f : {F::sum, F::count, F::average, F::min, F::max, F::stddev, F::variance, F::median, F::distinctCount, F::first,
                      F::last, F::countRows}) {
        const std::string compiled = Compiler::sql(over("pp", {Pivot{{"k"}, "place", "amount", f}}), std::nullopt, *engine);
        const std::string byPosition =
            "SELECT * FROM (PIVOT (SELECT k, CAST(place AS VARCHAR) AS zelk_pv, amount AS zelk_val FROM pp) ON zelk_pv IN (" + in +
            ") USING " + aggregateSQL(f, "zelk_val") + " GROUP BY k) AS zelk_pivot(" + names + ")";
        // Comparing the descriptions first catches a wrong name or type even where the values
        // would compare as equal.
        const auto got = engine->describe(compiled), want = engine->describe(byPosition);
        ASSERT_EQ(got.size(), want.size()) << toString(f);
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].name, want[i].name) << toString(f);
            EXPECT_EQ(got[i].declaredType, want[i].declaredType) << toString(f) << " " << got[i].name;
        }
        // A pivot gives no row order by itself, so both sides are sorted by k, with the NULL key
        // last.
        EXPECT_EQ(rows(over("pp", {Pivot{{"k"}, "place", "amount", f}, Sort{{{"k", true, std::nullopt}}}})),
                  plain("SELECT * FROM (" + byPosition + ") ORDER BY k NULLS LAST"))
            << toString(f);
    }
    // Without row keys the pivot is one row.
    EXPECT_EQ(rows(over("pp", {Pivot{{}, "place", "amount", F::sum}})),
              plain("SELECT * FROM (PIVOT (SELECT CAST(place AS VARCHAR) AS zelk_pv, amount AS zelk_val FROM pp) ON zelk_pv IN (" + in +
                    ") USING sum(zelk_val)) AS zelk_pivot(" + names.substr(names.find(", ") + 2) + ")"));
}
