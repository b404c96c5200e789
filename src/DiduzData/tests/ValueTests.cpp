/*
 * Pins down the value layer that the engine and transforms build on: display text, ordering,
 * equality and hashing of values, error messages, type and file format detection, table access,
 * wide-number formatting and JSON encoding. Ordering and equality are separate relations here and
 * disagree on purpose for NaN and for integers against doubles, so changing one must not be
 * assumed to change the other. Most cases are small tables of input and exact expected output.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "DiduzData/Engine/DataError.hpp"
#include "DiduzData/Engine/DataFileFormat.hpp"
#include "DiduzData/Engine/DataTable.hpp"
#include "DiduzData/Engine/DataType.hpp"
#include "DiduzData/Engine/Detail/ColumnBuilder.hpp"
#include "TempFolder.hpp"

using namespace DiduzData;

TEST(DataValueTest, DisplayTexts) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Dates count days and timestamps count microseconds from 1970-01-01, so -1 falls on the last
    // day, or in the last microsecond, of 1969. A fraction is printed with six digits and dropped
    // when it is zero. A time of 86,400,000,000 microseconds shows as 24:00:00 and does not wrap
    // to midnight. Whole doubles lose their point, but 1e15 already uses an exponent.
    const std::pair<DataValue, std::string> cases[] = {
        {DataValue::real(3.0), "3"},
        {DataValue::real(2.5), "2.5"},
        {DataValue::real(-0.0), "-0"},
        {DataValue::real(1e15), "1e+15"},
        {DataValue::real(nan), "nan"},
        {DataValue::real(-INFINITY), "-inf"},
        {DataValue::null(), ""},
        {DataValue::blob("x"), "[blob 1 bytes]"},
        {DataValue::boolean(true), "true"},
        {DataValue::integer(-7), "-7"},
        {DataValue::date(-1), "1969-12-31"},
        {DataValue::timestamp(-1), "1969-12-31 23:59:59.999999"},
        {DataValue::timestamp(0), "1970-01-01 00:00:00"},
        {DataValue::time(1'500'000), "00:00:01.500000"},
        {DataValue::time(86'400'000'000), "24:00:00"},
    };
    for (const auto& [v, text] : cases) EXPECT_EQ(v.text(), text);
}

TEST(DataValueTest, CompareIsAStrictWeakOrderWithNaNAfterNumbers) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Null sorts after a number, and across types integers come before strings and strings before
    // booleans.
    EXPECT_EQ(DataValue::compare(DataValue::integer(1), DataValue::null()), -1);
    EXPECT_EQ(DataValue::compare(DataValue::integer(9), DataValue::string("a")), -1);
    EXPECT_EQ(DataValue::compare(DataValue::boolean(true), DataValue::string("a")), 1);
    EXPECT_EQ(DataValue::compare(DataValue::blob("ab"), DataValue::blob("cd")), 0);
    // A decimal whose text is not a number still has a place in the order: it ties with 0.
    EXPECT_EQ(DataValue::compare(DataValue::decimal("x"), DataValue::integer(0)), 0);
    EXPECT_EQ(DataValue::compare(DataValue::integer(5), DataValue::real(5.0)), 0);
    EXPECT_EQ(DataValue::compare(DataValue::real(nan), DataValue::real(1.0)), 1);
    EXPECT_EQ(DataValue::compare(DataValue::real(nan), DataValue::real(nan)), 0);
    // The two strings are the decomposed and the composed form of the same letter, and they must
    // tie even though their bytes differ.
    EXPECT_EQ(DataValue::compare(DataValue::string("e\u0301"), DataValue::string("\u00e9")), 0);
    std::vector<DataValue> v;
    // Every third value is NaN, mixed with numbers from 0 to 6. Under a plain less-than, NaN would
    // tie with every number while those numbers differ among themselves, which breaks the ordering
    // std::sort requires and makes its behaviour undefined.
    for (int i = 0; i < 200; ++i) v.push_back(i % 3 ? DataValue::real(i % 7) : DataValue::real(nan));
    std::sort(v.begin(), v.end(), [](const DataValue& a, const DataValue& b) { return DataValue::compare(a, b) < 0; });
    EXPECT_TRUE(std::isnan(v.back().realValue()));
    EXPECT_FALSE(std::isnan(v.front().realValue()));
}

TEST(DataValueTest, EqualityAndHash) {
    EXPECT_EQ(DataValue::string("e\u0301"), DataValue::string("\u00e9"));
    // Equal values must hash alike or hashed lookups would miss them; the same holds for 0.0 and
    // -0.0 below.
    EXPECT_EQ(DataValue::string("e\u0301").hash(), DataValue::string("\u00e9").hash());
    // Decimals are equal only when their scale matches too, so trailing zeros count.
    EXPECT_NE(DataValue::decimal("1.0"), DataValue::decimal("1.00"));
    EXPECT_NE(DataValue::real(NAN), DataValue::real(NAN));
    EXPECT_EQ(DataValue::real(0.0).hash(), DataValue::real(-0.0).hash());
    // Unlike compare, which ties 5 with 5.0, equality keeps integers and doubles apart.
    EXPECT_NE(DataValue::integer(1), DataValue::real(1));
}

TEST(DataErrorTest, Messages) {
    EXPECT_EQ(DataError::datasetNotFound("x").message(), "Dataset \u201Cx\u201D does not exist.");
    EXPECT_EQ(DataError::ambiguousSource({"a", "b"}).message(), "The file contains several tables (a, b); choose one.");
    // The placement arguments are a zero-based row 10 and column 2, which the message shows as
    // C11.
    EXPECT_EQ(DataError::exceedsSheetLimits(5, 2, 10, 2).message(),
              "A result of 5 rows \u00D7 2 columns placed at C11 exceeds the worksheet limits (1048576 rows \u00D7 16384 "
              "columns). Keep it in the data engine, or aggregate/filter it first.");
    // 1000 rows of 30 columns make 30000 cells against a budget of 20000. The suggested limit is
    // 20000 / 30 rounded down, 666.
    const DataError budget = DataError::exceedsCellBudget(1000, 30, 20000);
    EXPECT_NE(budget.message().find("(30000 cells)"), std::string::npos);
    EXPECT_NE(budget.message().find("Limit it to 666 rows"), std::string::npos);
    EXPECT_EQ(budget.suggestedRowLimit(), 666);
    // With a budget of 20 not even one 30-column row fits, so the suggestion is 0 and the advice
    // changes to fewer columns. Errors unrelated to size carry no suggestion at all.
    const DataError none = DataError::exceedsCellBudget(1000, 30, 20);
    EXPECT_NE(none.message().find("Select fewer columns, or filter"), std::string::npos);
    EXPECT_EQ(none.suggestedRowLimit(), 0);
    EXPECT_EQ(DataError::interrupted().suggestedRowLimit(), std::nullopt);
}

TEST(DataTypeTest, NamesAndDuckDBTypes) {
    // The model's own type names match by exact case, while DuckDB names below are accepted in
    // either case.
    EXPECT_EQ(dataTypeFromString("Integer"), std::nullopt);
    EXPECT_EQ(dataTypeFromString("double"), DataType::double_);
    // Parameters such as (10,2) are ignored, but the whole name counts: INTEGER[] is a list and
    // maps to string despite its prefix, and a time with zone becomes string while a timestamp
    // with zone stays a timestamp.
    const std::pair<const char*, DataType> cases[] = {
        {"decimal(10,2)", DataType::decimal}, {"TIMESTAMP WITH TIME ZONE", DataType::timestamp},
        {"TIME WITH TIME ZONE", DataType::string}, {"real", DataType::double_}, {"UHUGEINT", DataType::integer},
        {"BLOB", DataType::blob}, {"INTEGER[]", DataType::string}};
    for (const auto& [name, type] : cases) EXPECT_EQ(dataTypeFromDuckDBName(name), type) << name;
}

TEST(DataFileFormatTest, DetectionByNameThenContent) {
    DiduzDataTests::TempFolder folder;
    // A known extension decides without opening the file, which is why missing.csv still has a
    // format. An unknown extension needs content, so missing.bin has none.
    const std::pair<std::string, std::optional<DataFileFormat>> byName[] = {
        {"report.TSV", DataFileFormat::tsv}, {"data.tab", DataFileFormat::tsv}, {"dump.ndjson", DataFileFormat::jsonLines},
        {"old.sqlite3", DataFileFormat::sqlite}, {"x.feather", DataFileFormat::arrowIPC}, {"missing.csv", DataFileFormat::csv},
        {"missing.bin", std::nullopt}};
    for (const auto& [name, f] : byName) EXPECT_EQ(detectFormat(folder / name), f) << name;
    EXPECT_EQ(detectFormat(folder.write("a.bin", "PAR1xxxx")), DataFileFormat::parquet);
    // The DUCK marker sits after the first 8 bytes, so 12 bytes are needed to see it; the 11-byte
    // file below must be handled without reading past its end.
    EXPECT_EQ(detectFormat(folder.write("b.bin", std::string("12345678DUCKxxxx"))), DataFileFormat::duckdb);
    EXPECT_EQ(detectFormat(folder.write("c.bin", "SQLite format 3X")), DataFileFormat::sqlite);
    EXPECT_EQ(detectFormat(folder.write("d.bin", "12345678901")), std::nullopt);
    EXPECT_EQ(dataFileFormatFromString("CSV"), std::nullopt);
}

TEST(DataTableTest, AccessorsByNameAndMask) {
    // The mask holds 1 for a valid row and 0 for null, so the 0 stored in row 1 is a placeholder
    // and must not be read as a value.
    DataColumn a{"a", "BIGINT", {}, std::vector<std::uint8_t>{1, 0}};
    a.storage.type = DataType::integer;
    a.storage.ints = {4, 0};
    // The copy keeps the name "a", which makes the lookup below ambiguous: the first column wins
    // and gives 4, not 9.
    DataColumn b = a;
    b.storage.ints = {9, 9};
    b.valid.reset();
    const DataTable t({a, b}, std::nullopt);
    EXPECT_EQ(t.rowCount, 2u);
    EXPECT_EQ(t.value(0, "a"), DataValue::integer(4));
    EXPECT_EQ(t.value(1, "a"), DataValue::null());
    // An unknown column gives an empty optional, distinct from the null value returned for a
    // masked cell.
    EXPECT_EQ(t.value(0, "zz"), std::nullopt);
    EXPECT_EQ(t.columns[0].nullCount(), 1u);
    EXPECT_TRUE(t.columns[0].info().nullable);
    EXPECT_EQ(DataTable({}, std::nullopt).rowCount, 0u);
}

TEST(HugeTest, DigitsAndDecimalTexts) {
    using namespace DiduzData::Detail;
    // The arguments are the upper and lower 64-bit halves, so 64 in the upper half means 64 ×
    // 2^64.
    EXPECT_EQ(Huge::unsignedDigits(0, 18446744073709551615ULL), "18446744073709551615");
    EXPECT_EQ(Huge::unsignedDigits(64, 0), "1180591620717411303424");  // 2^70
    // Zero drops its minus sign but keeps its scale. Short digit strings are padded on the left,
    // so "5" at scale 3 becomes 0.005.
    EXPECT_EQ(Huge::decimalText(true, "0", 2), "0.00");
    EXPECT_EQ(Huge::decimalText(true, "7", 0), "-7");
    EXPECT_EQ(Huge::decimalText(true, "5", 3), "-0.005");
    EXPECT_EQ(Huge::decimalText(false, "12345", 3), "12.345");
}

#include "DiduzData/Engine/DataJSON.hpp"
#include "Platform/Json.hpp"

TEST(DataJSONTest, ValuesRoundTripIncludingNonFiniteDoubles) {
    const DataValue values[] = {DataValue::null(), DataValue::boolean(true), DataValue::integer(INT64_MIN),
                                DataValue::real(0.1), DataValue::decimal("1.50"), DataValue::string("x"),
                                DataValue::date(-5), DataValue::timestamp(7), DataValue::time(9),
                                DataValue::blob(std::string("\0\xff", 2)), DataValue::real(INFINITY)};
    for (const auto& v : values) EXPECT_EQ(JSON::decodeDataValue(JSON::encode(v)), v) << JSON::encode(v).dump();
    // NaN is unequal to itself, so it cannot join the loop above and is checked with isnan.
    EXPECT_TRUE(std::isnan(JSON::decodeDataValue(JSON::encode(DataValue::real(NAN))).realValue()));
    EXPECT_EQ(JSON::encode(DataValue::null()).dump(), R"({"null":{}})");
    // Decimals travel as strings, which keeps their digits and scale exact.
    EXPECT_EQ(JSON::encode(DataValue::decimal("2")).dump(), R"({"decimal":{"_0":"2"}})");
}

TEST(DataJSONTest, StrictReading) {
    // Refused here are two known keys, no known key, a fraction, values beyond the 64-bit integer
    // and the date range, a missing payload, and a number in place of a boolean.
    const char* bad[] = {R"({"int":{"_0":1},"string":{"_0":"a"}})", R"({"other":1})", R"({"int":{"_0":3.7}})",
                         R"({"int":{"_0":2.5e20}})", R"({"date":{"_0":3000000000}})", R"({"int":{}})",
                         R"({"bool":{"_0":1}})"};
    for (const char* text : bad)
        EXPECT_THROW(JSON::decodeDataValue(nlohmann::json::parse(text)), Platform::JsonDecodeError) << text;
    // A double with no fraction is accepted as an integer, and unknown extra keys are ignored.
    EXPECT_EQ(JSON::decodeDataValue(nlohmann::json::parse(R"({"int":{"_0":3.0},"extra":1})")), DataValue::integer(3));
}

TEST(DataJSONTest, RecordsRoundTrip) {
    FilterGroup g{FilterGroup::Mode::any, {{"a", CompareOp::between, {DataValue::integer(1), DataValue::integer(2)}, true}}};
    EXPECT_EQ(JSON::decodeFilterGroup(JSON::encode(g)), g);
    const SortSpec s{"a", false, std::nullopt};
    EXPECT_FALSE(JSON::encode(s).contains("nullsFirst"));
    EXPECT_EQ(JSON::decodeSortSpec(JSON::encode(s)), s);
    ImportOptions o;
    o.delimiter = ";";
    o.columnTypes["x"] = ColumnType{ColumnType::Case::decimal, 12, 2};
    EXPECT_EQ(JSON::decodeImportOptions(JSON::encode(o)), o);
    auto j = JSON::encode(o);
    // Import options are read strictly: a missing setting is an error and is not filled in with
    // its default.
    j.erase("replaceExisting");
    EXPECT_THROW(JSON::decodeImportOptions(j), Platform::JsonDecodeError);
    EXPECT_EQ(JSON::decodeColumnType(nlohmann::json::parse(R"({"date":{},"extra":5})")).type, ColumnType::Case::date);
    EXPECT_THROW(JSON::decodeColumnType(nlohmann::json::parse(R"({"date":{},"time":{}})")), Platform::JsonDecodeError);
    // A decimal type needs its scale as well as its precision.
    EXPECT_THROW(JSON::decodeColumnType(nlohmann::json::parse(R"({"decimal":{"precision":3}})")), Platform::JsonDecodeError);
    DatasetInfo d{"n", DatasetKind::view, std::nullopt, {{"c", DataType::decimal, "DECIMAL(18,3)", true}}, std::nullopt,
                  DataFileFormat::jsonLines, 5, std::nullopt};
    EXPECT_EQ(JSON::decodeDatasetInfo(JSON::encode(d)), d);
    ExportOptions e;
    EXPECT_EQ(JSON::decodeExportOptions(JSON::encode(e)), e);
}
