// The readers of CSV and JSON Lines take short cuts for the common shapes of fields and records and
// hand their cells to the store a chunk of rows at a time. These tests hold the short cuts to the
// general paths: every field reads as CSVReader::inferredKind says, and every JSON Lines record as
// the same record read through the general JSON parser.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DiduzIO/CSV/CSVReader.hpp"
#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/JSON/JSONIO.hpp"

using namespace DiduzIO;
using DiduzCore::Value;

namespace {

std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The cell the general inference gives a field, as (value, number format).
std::pair<Value, std::string> expectedCell(const std::string& field, bool decimalComma,
                                           bool keepLeadingZeros) {
    using K = CSVReader::Inferred::Kind;
    const auto kind = CSVReader::inferredKind(field, decimalComma, keepLeadingZeros);
    switch (kind.kind) {
        case K::number:
            return {Value::num(kind.number), "General"};
        case K::percent:
            return {Value::num(kind.number), CSVReader::percentCode};
        case K::date:
            return {Value::num(kind.number), CSVReader::dateCode};
        case K::dateTime:
            return {Value::num(kind.number), CSVReader::dateTimeCode};
        case K::time:
            return {Value::num(kind.number), CSVReader::timeCode};
        case K::boolean:
            return {Value::boolean(kind.boolean), "General"};
        case K::error:
            return {Value::error(kind.error), "General"};
        case K::text:
            break;
    }
    return {Value::text(field), "General"};
}

const std::vector<std::string> kFields = {
    "0",
    "7",
    "-7",
    "+7",
    "-0",
    "007",
    "-007",
    "0.5",
    "00.5",
    "-0.25",
    "12.",
    "-12.",
    ".5",
    "-.5",
    "1,5",
    "1.234,5",
    "1,234",
    "1,234.5",
    "123456789012345",
    "1234567890123456",
    "123456789012345.5",
    "0.1234567890123456789",
    "3%",
    "-3%",
    "3.5%",
    "3 %",
    "%",
    "-%",
    "3%%",
    "1e5",
    "1E-3",
    "-2e+10",
    "1.5e3",
    "1,5e3",
    "1e",
    "1e+",
    "e5",
    "1e5%",
    "00e5",
    "1e400",
    "-1e-400",
    "1.e5",
    "2024-01-15",
    "2024-1-5",
    "2024-02-30",
    "1900-02-29",
    "1900-01-01",
    "0000-01-01",
    "2024-13-01",
    "2024-01-00",
    "2024-001-01",
    "2024-01-15 10:20:30",
    "2024-01-15T10:20",
    "10:20",
    "10:20:30.5",
    "2024",
    "20240115",
    "--1",
    "- 5",
    "1 ",
    "TRUE",
    "false",
    "#N/A",
    "#n/a",
    "abc",
    "A-12",
    "12:30",
    "999999999999999",
    "-999999999999999.",
    "1234567.12345678",
    "12345678.12345678",
    "0.000000000000000000001",
    "0.0000000000000000000001",
    "1e22",
    "1e23",
    "1e-22",
    "1e-23",
    "1.5e-20",
    "12.5e21",
    "123456789012345e-7",
    "123456789012345e8",
    "-0.0",
    "-0e5",
    "1e0000000000000000000005",
    "1e99999999999999999999",
    "5e-99999999999999999999",
    "12.34%",
    "0.015%",
    "1999-12-31",
    "2000-02-29",
    "2100-02-29",
    "1900-02-28",
    "1900-03-01",
    "2000-01-01",
    "truE",
    "FALSE",
    "falsy",
    "TRUEX",
};

LoadResult loadCSV(const std::string& text, const CSVReadOptions& csv) {
    LoadOptions options;
    options.csv = csv;
    return CSVReader::load(bytes(text), false, "Data", options);
}

}  // namespace

// Each field once per row of column 1 (its row number in column 0), for both decimal conventions
// and with leading zeros kept or not: the cells equal what the general inference gives.
TEST(TextLoadPathsTest, CSVFieldsReadAsTheGeneralInferenceSays) {
    for (const bool decimalComma : {false, true}) {
        for (const bool keepLeadingZeros : {true, false}) {
            CSVReadOptions csv;
            csv.delimiter = ";";
            csv.decimalComma = decimalComma;
            csv.keepLeadingZeros = keepLeadingZeros;
            std::string text;
            for (size_t i = 0; i < kFields.size(); ++i) text += std::to_string(i) + ";" + kFields[i] + "\n";
            const LoadResult r = loadCSV(text, csv);
            const auto& cells = r.workbook->sheets[0]->cells();
            for (size_t i = 0; i < kFields.size(); ++i) {
                const auto cell = cells.find(static_cast<std::int64_t>(i), 1);
                ASSERT_TRUE(cell.has_value()) << kFields[i];
                const auto [value, format] = expectedCell(kFields[i], decimalComma, keepLeadingZeros);
                EXPECT_EQ(cell->value, value) << kFields[i] << " comma " << decimalComma;
                EXPECT_EQ(r.workbook->styles[cell->style].numberFormat, format) << kFields[i];
            }
        }
    }
}

// Cells around the 256-row chunks of the store: a styled cell opening a chunk's run, blanks at the
// edges, formula cells between plain ones of the same column, CRLF and quoted fields at the very
// end of the data (no final line end), and short last fields.
TEST(TextLoadPathsTest, CSVCellsAcrossChunkEdgesKeepTheirPlaces) {
    std::string text;
    const int rows = 1030;
    for (int i = 0; i < rows; ++i) {
        const bool edge = i % 256 == 0 || i % 256 == 255;
        text += edge ? "5%" : std::to_string(i);
        text += ",";
        if (i % 256 != 1) text += i % 3 ? "x" : "2024-03-05";
        text += ",";
        text += i % 5 == 0 ? "=1+" + std::to_string(i) : std::to_string(i);
        text += i + 1 < rows ? "\r\n" : ",\"q\r\n\"";
    }
    CSVReadOptions csv;
    csv.parseFormulas = true;
    const LoadResult r = loadCSV(text, csv);
    const auto& cells = r.workbook->sheets[0]->cells();
    const auto& styles = r.workbook->styles;
    for (int i = 0; i < rows; ++i) {
        const bool edge = i % 256 == 0 || i % 256 == 255;
        const auto a = cells.find(i, 0);
        ASSERT_TRUE(a.has_value()) << i;
        EXPECT_EQ(a->value, Value::num(edge ? 0.05 : i)) << i;
        EXPECT_EQ(styles[a->style].numberFormat, edge ? CSVReader::percentCode : "General") << i;
        const auto b = cells.find(i, 1);
        ASSERT_EQ(b.has_value(), i % 256 != 1) << i;
        if (b) {
            EXPECT_EQ(styles[b->style].numberFormat, i % 3 ? "General" : CSVReader::dateCode) << i;
        }
        const auto c = cells.find(i, 2);
        ASSERT_TRUE(c.has_value()) << i;
        EXPECT_EQ(c->formula != nullptr, i % 5 == 0) << i;
        if (!c->formula) {
            EXPECT_EQ(c->value, Value::num(i)) << i;
        }
    }
    EXPECT_EQ(cells.find(rows - 1, 3)->value, Value::text("q\r\n"));
    EXPECT_EQ(cells.count(), 3 * rows - 5 + 1);
    EXPECT_EQ(cells.maxRow(), rows - 1);
}

// JSON Lines records of every member shape, read line by line, give the same sheet as the same
// records read as one JSON array through the general parser, across several chunks of rows.
TEST(TextLoadPathsTest, JSONLinesRecordsReadAsTheGeneralParserReadsThem) {
    const std::vector<std::string> records = {
        R"({"a":1,"b":"x","c":true,"d":null})",
        R"({ "a" : -2.5e3 , "b" : "" , "c" : false })",
        R"({"b":"y","a":1e400,"c":-1e-400})",
        R"({"a":+1,"b":"\u00e9\n","new":.5})",
        R"({"a":"dup","a":"last","b":"-0"})",
        R"({"a":-0,"c":{"n":1},"b":[1,2]})",
        R"([1,"x",null])",
        R"({})",
        "{\"a\":\"tab\there\",\"b\":\"caf\xC3\xA9\"}\r",
        R"({"a":01,"b":1.})",
    };
    std::string lines, array = "[";
    for (int i = 0; i < 700; ++i) {
        const std::string& record = records[static_cast<size_t>(i) % records.size()];
        lines += record + "\n";
        std::string item = record;
        if (!item.empty() && item.back() == '\r') item.pop_back();
        array += (i ? "," : "") + item;
    }
    array += "]";
    LoadOptions options;
    const LoadResult a = JSONIO::load(bytes(lines), true, "Data", options);
    const LoadResult b = JSONIO::load(bytes(array), false, "Data", options);
    const auto& x = a.workbook->sheets[0]->cells();
    const auto& y = b.workbook->sheets[0]->cells();
    ASSERT_EQ(x.count(), y.count());
    EXPECT_EQ(x.maxRow(), y.maxRow());
    EXPECT_EQ(x.maxCol(), y.maxCol());
    y.forEachAll([&](std::int64_t row, std::int64_t col, const DiduzCore::CellView& cell) {
        const auto other = x.find(row, col);
        ASSERT_TRUE(other.has_value()) << row << "," << col;
        EXPECT_EQ(other->value, cell.value) << row << "," << col;
    });
    EXPECT_EQ(a.issues, b.issues);
}

// A bad line read by the short cut's rules still fails with the general parser's message.
TEST(TextLoadPathsTest, JSONLinesErrorsNameTheLineAndByte) {
    const std::string text = "{\"a\":1}\n{\"a\":1,\"b\":tru}\n";
    try {
        JSONIO::load(bytes(text), true, "Data", {});
        FAIL() << "no error";
    } catch (const DiduzIOError& e) {
        EXPECT_EQ(e.part(), "JSON Lines");
        EXPECT_EQ(e.text(), "line 2: invalid literal at byte 19");
    }
}
