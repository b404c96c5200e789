/*
 * Pins down the exact SQL text that the quoting helpers, query guards, filters, sorts and reader
 * or export options produce. The checks mostly compare whole strings, so a change of spacing, cast
 * or parenthesis in the generators shows up here even when the SQL would still mean the same. The
 * decimal test alone opens an engine, because there the value the literal evaluates to matters
 * rather than its spelling. The guards return a message or nullopt, while the checks of names and
 * filter arguments throw DataError.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "DiduzData/Engine/DataEngine.hpp"
#include "DiduzData/Engine/DataError.hpp"
#include "DiduzData/Engine/Filters.hpp"
#include "DiduzData/Engine/SQL.hpp"
#include "DiduzData/Import/ImportOptions.hpp"
#include "TempFolder.hpp"

using namespace DiduzData;

TEST(SQLTest, QuotingAndLiterals) {
    EXPECT_EQ(SQL::ident("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(SQL::ident(std::string("a\0b", 3)), SQL::unusableIdentifier());
    EXPECT_THROW(SQL::checkedIdent(std::string("a\0b", 3)), DataError);
    EXPECT_EQ(SQL::string("O'Brien"), "'O''Brien'");
    EXPECT_EQ(SQL::string(std::string("a\0b", 3)), "('a' || chr(0) || 'b')");
    // The decimal text 1,5 does not parse as a number and becomes NULL. A date counts days and a
    // timestamp counts microseconds from 1970-01-01, so timestamp(1) ends in .000001.
    const std::pair<DataValue, std::string> literals[] = {
        {DataValue::real(1e20), "CAST(1e+20 AS DOUBLE)"},
        {DataValue::real(NAN), "CAST('NaN' AS DOUBLE)"},
        {DataValue::decimal("1,5"), "NULL"},
        {DataValue::blob(std::string("\x00\xff", 2)), "from_hex('00ff')"},
        {DataValue::date(0), "DATE '1970-01-01'"},
        {DataValue::integer(-3), "CAST(-3 AS BIGINT)"},
        {DataValue::timestamp(1), "TIMESTAMP '1970-01-01 00:00:00.000001'"},
    };
    for (const auto& [v, text] : literals) EXPECT_EQ(SQL::literal(v), text);
}

// The long case has 29 digits before the point, one more than the 28 that DECIMAL(38,10) leaves,
// and 1e-20 needs 20 digits after it. The literal's precision and scale therefore have to follow
// each text.
TEST(SQLTest, DecimalLiteralsKeepEveryDigit) {
    DiduzDataTests::TempFolder folder;
    DataEngineOptions o;
    o.tempDirectory = folder / "root";
    o.threads = 1;
    auto engine = DataEngine::open(std::nullopt, o);
    // A fixed DECIMAL(38,10) would round the small ones to 0 and overflow on the long one.
    const std::pair<std::string, std::string> cases[] = {
        {"1.5e3", "1500"}, {"0.000000000001234", "0.000000000001234"},
        {"12345678901234567890123456789.5", "12345678901234567890123456789.5"}, {"-7", "-7"},
        {"1e-20", "0.00000000000000000001"}, {"0", "0"}, {"+000.50", "0.5"}};
    for (const auto& [text, shown] : cases) {
        // Casting to VARCHAR makes the engine print its own digits, so no conversion to double can
        // hide a lost one.
        const DataTable t = engine->query("SELECT CAST(" + SQL::literal(DataValue::decimal(text)) + " AS VARCHAR)");
        EXPECT_EQ(t.value(0, 0), DataValue::string(shown)) << text;
    }
}

TEST(SQLTest, SingleQueryGuard) {
    // In plain quotes a backslash is an ordinary character: 'it\' is a complete string and the
    // last quote opens a new one, while the E prefix makes the same text valid. Block comments
    // nest, so one closing mark leaves the outer comment open, and dollar tags are case-sensitive.
    // The keyword must be a whole word, which rules out selected.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"-- c\n(SELECT 1);; /* x */", std::nullopt},
        {"WITH t AS (SELECT 1) SELECT * FROM t", std::nullopt},
        {"select $$x$$", std::nullopt},
        {"SUMMARIZE t", std::nullopt},
        {"select E'it\\'s'", std::nullopt},
        {";  -- c", "The query is empty."},
        {"selected", "The query must be a single SELECT statement."},
        {"INSERT INTO t VALUES (1)", "The query must be a single SELECT statement."},
        {"'select'", "The query must be a single SELECT statement."},
        {"select 1; drop table t", "The query must be a single SELECT statement: remove what follows the \u201C;\u201D."},
        {"select /* /* */", "The query has an unterminated comment."},
        {"select 'it''s", "The query has an unterminated quote."},
        {"select 'it\\'s'", "The query has an unterminated quote."},
        {"select $tag$ x $TAG$", "The query has an unterminated dollar-quoted string."},
    };
    for (const auto& [q, problem] : cases) EXPECT_EQ(SQL::singleQueryProblem(q), problem) << q;
}

TEST(SQLTest, ExpressionGuard) {
    // Commas count only at the top level, so the one inside coalesce passes. A single dollar sign
    // with a number is a parameter, unlike a dollar-quoted string.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"price * (1 + tax)", std::nullopt},
        {"coalesce(a, b)", std::nullopt},
        {"x = $1", std::nullopt},
        {"a, b", "A top-level comma is not allowed in an expression."},
        {"E'x'", "Escape-string literals (E'\u2026') are not allowed in expressions."},
        {"$$x$$", "Dollar-quoted strings are not allowed in expressions."},
        {"a -- b", "Comments are not allowed in an expression."},
        {"(a]", "Unbalanced parentheses in expression."},
        {"(a", "Unbalanced parentheses in expression."},
        {"a; b", "\u201C;\u201D is not allowed in an expression."},
        {"   ", "The expression is empty."},
    };
    for (const auto& [e, problem] : cases) EXPECT_EQ(SQL::expressionProblem(e), problem) << e;
}

TEST(SQLTest, TerminatorsAndNames) {
    EXPECT_EQ(SQL::stripTerminator("  select 1 ;  ; "), "select 1");
    // The result ends in a newline because SQL appended after it, such as a closing parenthesis,
    // would otherwise fall into the line comment.
    EXPECT_EQ(SQL::stripTerminator("select 1 -- c;"), "select 1 -- c\n");
    EXPECT_THROW(SQL::validateDatasetName(""), DataError);
    EXPECT_THROW(SQL::validateDatasetName(std::string(256, 'a')), DataError);
    EXPECT_THROW(SQL::validateDatasetName(std::string("a\0", 2)), DataError);
    SQL::validateDatasetName(std::string(255, 'a'));
    std::string wide;
    // The euro sign takes 3 bytes in UTF-8, so 85 of them make 255 bytes, the longest length
    // accepted above. Passing means not throwing.
    for (int i = 0; i < 85; ++i) wide += "\u20AC";
    SQL::validateDatasetName(wide);
}

TEST(FilterTest, ConditionsBecomeSQL) {
    // "c" is the column name used in error messages, "E" the SQL expression the condition is
    // applied to.
    const auto one = [](CompareOp op, std::vector<DataValue> v, bool ci = false) {
        return FilterCondition{"c", op, std::move(v), ci}.sql("E");
    };
    // The case-insensitive flag has no effect on a number; the next check shows lower() on both
    // sides for a text.
    EXPECT_EQ(one(CompareOp::equal, {DataValue::integer(1)}, true), "(E IS NOT DISTINCT FROM CAST(1 AS BIGINT))");
    EXPECT_EQ(one(CompareOp::equal, {DataValue::string("A")}, true),
              "(lower(CAST(E AS VARCHAR)) IS NOT DISTINCT FROM lower('A'))");
    EXPECT_EQ(one(CompareOp::contains, {DataValue::real(2.0)}), "contains(CAST(E AS VARCHAR), '2')");
    EXPECT_EQ(one(CompareOp::matchesRegex, {DataValue::string("a.")}, true), "regexp_matches(CAST(E AS VARCHAR), 'a.', 'i')");
    EXPECT_EQ(one(CompareOp::isIn, {}), "FALSE");
    // An empty list excludes nothing, so the condition must also hold for NULL rows.
    EXPECT_EQ(one(CompareOp::notIn, {}), "(E IS NULL OR NOT FALSE)");
    EXPECT_EQ(one(CompareOp::isIn, {DataValue::null()}), "(E IS NULL)");
    // A NULL in the list turns into a separate IS NULL test, since IN never matches NULL. For a
    // NULL row the inner part is TRUE and NOT drops it; for 2 it is FALSE and the row stays.
    EXPECT_EQ(one(CompareOp::notIn, {DataValue::integer(1), DataValue::null()}),
              "(NOT coalesce((E IN (CAST(1 AS BIGINT)) OR E IS NULL), FALSE))");
    EXPECT_EQ(one(CompareOp::isIn, {DataValue::string("A"), DataValue::integer(1)}, true), "(E IN (lower('A'), CAST(1 AS BIGINT)))");
    EXPECT_EQ(one(CompareOp::isNull, {}), "(E IS NULL)");
    try {
        one(CompareOp::between, {DataValue::integer(1)});
        ADD_FAILURE();
    } catch (const DataError& e) {
        EXPECT_EQ(e.message(), "The \u201Cbetween\u201D filter on \u201Cc\u201D needs 2 value(s).");
    }
}

TEST(FilterTest, GroupsAndSorts) {
    FilterGroup g;
    EXPECT_EQ(g.sql(std::string("bad\0q", 5)), "TRUE");
    g.conditions.push_back({"a", CompareOp::equal, {DataValue::integer(1)}, false});
    EXPECT_EQ(g.sql(), "((\"a\" IS NOT DISTINCT FROM CAST(1 AS BIGINT)))");
    g.conditions.push_back({"b", CompareOp::isNull, {}, false});
    g.conditions.push_back({"a", CompareOp::isNull, {}, false});
    g.mode = FilterGroup::Mode::any;
    // The alias qualifies the column, and the leading OR shows that the mode joins the conditions.
    EXPECT_NE(g.sql("t").find(" OR (\"t\".\"b\" IS NULL)"), std::string::npos);
    // Columns come in condition order with repeats kept.
    EXPECT_EQ(g.columns(), (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_EQ((SortSpec{"a", false, std::nullopt}.sql()), "\"a\" DESC NULLS LAST");
    EXPECT_EQ((SortSpec{"a", true, true}.sql()), "\"a\" ASC NULLS FIRST");
}

TEST(ImportOptionsTest, ReaderAndCopyOptions) {
    // Precision is clamped to 1 to 38 first, then scale to 0 up to that precision: (0, 5) gives
    // (1,1) and (10, 20) gives (10,10).
    EXPECT_EQ((ColumnType{ColumnType::Case::decimal, 0, 5}.sqlName()), "DECIMAL(1,1)");
    EXPECT_EQ((ColumnType{ColumnType::Case::decimal, 50, -2}.sqlName()), "DECIMAL(38,0)");
    EXPECT_EQ((ColumnType{ColumnType::Case::decimal, 10, 20}.sqlName()), "DECIMAL(10,10)");
    ImportOptions o;
    EXPECT_EQ(scanSQL("/p", DataFileFormat::csv, o), "read_csv('/p')");
    EXPECT_EQ(scanSQL("/p", DataFileFormat::tsv, o), "read_csv('/p', delim = '\t')");
    o.hasHeader = true;
    o.skipRows = 2;
    // A negative sample size comes out as -1.
    o.sampleSize = -5;
    o.allText = true;
    // While allText is set, the column types are left out of the call; they appear once it is
    // cleared below.
    o.columnTypes["b"] = ColumnType{ColumnType::Case::integer};
    EXPECT_EQ(scanSQL("/p", DataFileFormat::tsv, o),
              "read_csv('/p', delim = '\t', header = true, all_varchar = true, skip = 2, sample_size = -1)");
    o.allText = false;
    o.columnTypes["a"] = ColumnType{ColumnType::Case::decimal, 12, 2};
    // Types are listed by column name, although b was set before a.
    EXPECT_NE(scanSQL("/p", DataFileFormat::csv, o).find("types = {'a': 'DECIMAL(12,2)', 'b': 'BIGINT'}"), std::string::npos);
    EXPECT_EQ(scanSQL("/p", DataFileFormat::parquet, o), "read_parquet('/p')");
    EXPECT_EQ(scanSQL("/p", DataFileFormat::jsonLines, {}), "read_json('/p', format = 'newline_delimited')");
    EXPECT_THROW(scanSQL("/p", DataFileFormat::sqlite, o), DataError);
    ExportOptions e;
    e.delimiter = "'";
    e.header = false;
    EXPECT_EQ(copyOptions(ExportFormat::csv, e), "FORMAT csv, HEADER false, DELIMITER ''''");
    e.parquetCompression = "GZIP";
    EXPECT_EQ(copyOptions(ExportFormat::parquet, e), "FORMAT parquet, COMPRESSION gzip");
    // A compression name that is not accepted falls back to zstd, whereas GZIP above is only
    // lowercased.
    e.parquetCompression = "brotli";
    EXPECT_EQ(copyOptions(ExportFormat::parquet, e), "FORMAT parquet, COMPRESSION zstd");
}
