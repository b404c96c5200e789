/*
 * Tests the data transform from the bottom up: the CSV reader and writer, typed tables, the
 * comparison of values, the pipeline of operations, and last the tool with its JSON arguments.
 * Input is detected as JSON or CSV, lifted into a table if its shape allows, passed through the
 * operations in order and written out as text. The helpers csvError and pipe turn a thrown
 * ToolError into its message, so one table of strings can cover good and bad input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "HalyxAgents/Builtin/CSV.hpp"
#include "HalyxAgents/Builtin/DataTransform.hpp"
#include "HalyxAgents/tests/support/ToolCall.hpp"

using namespace HalyxAgents;
using namespace HalyxAgents::DataTransform;
using HalyxCore::JSONValue;

namespace {

// Returns the marker "(parsed)" when nothing is thrown, so a missing error shows up as a plain
// mismatch.
std::string csvError(std::string_view text, std::size_t maxRows = 10000) {
    try {
        CSV::parse(text, ",", maxRows);
        return "(parsed)";
    } catch (const ToolError& e) {
        return e.message();
    }
}

// The parse result is dereferenced without a check, so callers must pass valid JSON.
JSONValue j(std::string_view text) { return *JSONValue::parse(text); }

// The pipeline on input text, with operations as JSON text; errors come back as their message.
std::string pipe(std::string_view input, std::string_view ops, std::optional<Format> out = std::nullopt) {
    try {
        // No input format is given, so run has to detect it from the text. The operations must be
        // a JSON array, because arrayValue is dereferenced directly.
        return run(input, std::nullopt, *j(ops).arrayValue(), out, ",");
    } catch (const ToolError& e) {
        return "error: " + e.message();
    }
}

}  // namespace

TEST(CSV, ParsesTheDialect) {
    using R = std::vector<CSV::Record>;
    // Blank lines yield no record, yet a quoted empty field does. A quote in the middle of an
    // unquoted field is ordinary text, spaces around fields are kept, and a leading byte order
    // mark is dropped.
    const std::pair<std::string, R> cases[] = {
        {"a,b\n", {{"a", "b"}}},
        {",\n", {{"", ""}}},
        {"\"\"", {{""}}},
        {"a,b,", {{"a", "b", ""}}},
        {"\"x\"\"y\"", {{"x\"y"}}},
        {"ab\"c", {{"ab\"c"}}},
        {"\"1,2\n3\",x", {{"1,2\n3", "x"}}},
        {"a\r\nb\rc\n\n\nd", {{"a"}, {"b"}, {"c"}, {"d"}}},
        {"\xEF\xBB\xBFid,n", {{"id", "n"}}},
        {" a , b ", {{" a ", " b "}}},
        {"", {}},
        // A delimiter followed by a combining mark is a different character, so ordinary text.
        {"a,\u0301b,c", {{"a,\u0301b", "c"}}},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(CSV::parse(text, ",", 100), expected) << text;
        // Both readers must agree on every case, so a change to the dialect has to be made in
        // each.
        EXPECT_EQ(CSV::parseByCharacters(text, ",", 100), expected) << text;
    }
}

TEST(CSV, NamesTheLineOfEachError) {
    EXPECT_EQ(csvError("a\n\n\"x\"y"), "CSV error on line 3: unexpected \u201Cy\u201D after a closing quote. Quotes "
                                        "inside a quoted field must be doubled.");
    EXPECT_EQ(csvError("\"a\" ,b"), "CSV error on line 1: unexpected \u201C \u201D after a closing quote. Quotes "
                                    "inside a quoted field must be doubled.");
    EXPECT_EQ(csvError("\"abc"), "CSV error: a quoted field that starts on or before line 1 is never closed.");
    // The line named is the one where the input ran out, not where the quote opened, hence the
    // words "on or before".
    EXPECT_EQ(csvError("\"a\nb\nc"), "CSV error: a quoted field that starts on or before line 3 is never closed.");
    // The two quotes at the end read as one escaped quote, so the field is still open.
    EXPECT_EQ(csvError("x\n\"aQ\"\""), "CSV error: a quoted field that starts on or before line 2 is never closed.");
    std::string rows;
    // 10001 records pass with a limit of 10000, which leaves room for a header; the next one is
    // refused.
    for (int k = 0; k < 10001; ++k) rows += "1\n";
    EXPECT_EQ(csvError(rows), "(parsed)");
    EXPECT_EQ(csvError(rows + "1"), "The CSV has more than 10000 rows; reduce the input.");
}

TEST(CSV, QuotesOnlyWhatMustBe) {
    EXPECT_EQ(CSV::escape("a,b", ";"), "a,b");
    EXPECT_EQ(CSV::escape("a;b", ";"), "\"a;b\"");
    // Spaces at either end force quotes, but tabs there and spaces inside do not.
    EXPECT_EQ(CSV::escape(" a", ","), "\" a\"");
    EXPECT_EQ(CSV::escape("a ", ","), "\"a \"");
    EXPECT_EQ(CSV::escape("a b", ","), "a b");
    EXPECT_EQ(CSV::escape("\ta\t", ","), "\ta\t");
    EXPECT_EQ(CSV::escape("say \"hi\"", ","), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(CSV::write({{"a", "b"}, {"c", "d"}}, ","), "a,b\r\nc,d");
}

TEST(DataTables, TypeCellsAndNameColumns) {
    // Header names are trimmed, an empty one is named after its position, and a repeated one gets
    // a number: the second id becomes id_2.
    const Table t = tableFromCSV(" id ,name,, id\n007,+5, 42,-0\n1.5E+3,0.25,1e400,\n", ",");
    EXPECT_EQ(t.columns, (std::vector<std::string>{"id", "name", "column_3", "id_2"}));
    // A cell becomes a number only when written plainly. The leading zeros of 007, the plus of +5
    // and the space before 42 keep them as text, while -0 is read as negative zero. In the next
    // row 1e400 overflows a double and stays text, and the empty last cell becomes null.
    EXPECT_EQ(t.rows[0], (Row{JSONValue("007"), JSONValue("+5"), JSONValue(" 42"), JSONValue(-0.0)}));
    EXPECT_EQ(t.rows[1], (Row{JSONValue(1500.0), JSONValue(0.25), JSONValue("1e400"), JSONValue(nullptr)}));
    // The second a takes the name a_2 first, so the column really called a_2 has to become a_2_2.
    EXPECT_EQ(tableFromCSV("a,a,a_2", ",").columns, (std::vector<std::string>{"a", "a_2", "a_2_2"}));
    // A short record is filled up with null, but a longer one is an error, as the next check
    // shows.
    EXPECT_EQ(tableFromCSV("a,b\n1", ",").rows[0], (Row{JSONValue(1.0), JSONValue(nullptr)}));
    EXPECT_EQ(pipe("a,b\n1,2,3", "[]"), "error: CSV record 2 has 3 fields but the header has 2.");
    std::string wide;
    for (int k = 0; k < 501; ++k) wide += (k ? ",c" : "c") + std::to_string(k);
    EXPECT_EQ(pipe(wide, "[]"), "error: The CSV has 501 columns; the limit is 500.");
}

TEST(DataTables, LiftJSONAndDetectFormats) {
    EXPECT_EQ(detect("  [1,2]"), Format::json);
    // Broken JSON and a bare number count as CSV; only complete JSON with a container is tested as
    // JSON above.
    for (const char* text : {"[1,2", "{\"a\":", "42", ""}) EXPECT_EQ(detect(text), Format::csv) << text;
    // An empty array has no columns to show and stays plain JSON. An array of scalars becomes a
    // table with the single column "value", and an array of objects takes the union of their keys.
    // Mixed or nested arrays are not lifted.
    EXPECT_TRUE(std::holds_alternative<JSONValue>(lift(j("[]"))));
    EXPECT_EQ(std::get<Table>(lift(j(R"([1,"x",null])"))).columns, std::vector<std::string>{"value"});
    EXPECT_EQ(std::get<Table>(lift(j(R"([{"b":1,"a":2},{"c":3}])"))).columns, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(std::holds_alternative<JSONValue>(lift(j(R"([{"a":1},2])"))));
    EXPECT_TRUE(std::holds_alternative<JSONValue>(lift(j("[[1,2]]"))));
    // Nesting far beyond any table reads as "not JSON", without exhausting the stack.
    const std::string deep = std::string(500000, '[') + std::string(500000, ']');
    EXPECT_EQ(detect(deep), Format::csv);
}

TEST(DataValues, CompareIsATotalOrder) {
    const Cell none;
    // The third item is the expected sign. Text that reads as a number compares by value, so "10"
    // comes after 9 and " 7 " equals 7. Null equals a missing cell and sorts last. Other text is
    // case-sensitive, with "B" before "a", but the two ways of encoding an accented letter are
    // equal.
    const std::tuple<Cell, Cell, int> cases[] = {
        {JSONValue(nullptr), none, 0},     {JSONValue("10"), JSONValue(9.0), 1}, {JSONValue(" 7 "), JSONValue(7.0), 0},
        {JSONValue("abc"), JSONValue(5.0), 1}, {JSONValue(true), JSONValue("true"), 0},
        {JSONValue("B"), JSONValue("a"), -1}, {JSONValue(1.0), JSONValue(nullptr), -1},
        {JSONValue("\u00E9"), JSONValue("e\u0301"), 0},
    };
    for (const auto& [a, b, expected] : cases) {
        EXPECT_EQ(compare(a, b), expected) << textForm(a) << " / " << textForm(b);
        EXPECT_EQ(compare(b, a), -expected);
    }
    // 9 < 10 as numbers, 10 < "1a" as texts and "1a" < 9 would be a cycle: numbers all come first.
    std::vector<Cell> cells = {JSONValue("1a"), JSONValue(10.0), JSONValue(9.0), none, JSONValue("x"), JSONValue("10a")};
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        // Each round starts from another order and must end in the same one, which a comparison
        // with a cycle would not guarantee.
        std::shuffle(cells.begin(), cells.end(), random);
        std::stable_sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) { return compare(a, b) < 0; });
        std::vector<std::string> shown;
        for (const auto& c : cells) shown.push_back(textForm(c));
        EXPECT_EQ(shown, (std::vector<std::string>{"9", "10", "10a", "1a", "x", ""}));
    }
}

TEST(DataPipeline, RunsOperationsInOrder) {
    // The rows are uneven on purpose: bob has no email, cy's price has spaces around it, and dee
    // has no region and a price that is not a number.
    const std::string people = "name,region,price,email\nann,east,1,a@x\nbob,west,\"2\",\ncy,east, 3 ,c@x\ndee,,n/a,d@x";
    EXPECT_EQ(pipe(people, R"([{"op":"select","columns":["region","name"]},{"op":"head","n":2}])"),
              "region,name\r\neast,ann\r\nwest,bob");
    EXPECT_EQ(pipe("a\n3\n\n1\nx\n", R"([{"op":"sort","by":["a"]}])"), "a\r\n1\r\n3\r\nx");
    EXPECT_EQ(pipe("a\n3\n\n1\nx\n", R"([{"op":"sort","by":["a"],"descending":true}])"), "a\r\nx\r\n3\r\n1");
    // The row with an empty sort cell goes last, after the text x.
    EXPECT_EQ(pipe("a,b\n3,\n,1\n1,2\nx,3\n", R"([{"op":"sort","by":["a"]}])"), "a,b\r\n1,2\r\n3,\r\nx,3\r\n,1");
    // All three forms of 5 match. 5.0 was read as a number and is written as 5, while " 5 " stayed
    // text and needs quotes for its spaces.
    EXPECT_EQ(pipe("v\n5\n5.0\n\" 5 \"\n6\n", R"([{"op":"filter","column":"v","operator":"==","value":5}])"),
              "v\r\n5\r\n5\r\n\" 5 \"");
    EXPECT_EQ(pipe("v\n\u00E9t\u00E9\nSummer ete\nwinter\n", R"([{"op":"filter","column":"v","operator":"contains","value":"\u00C9T\u00C9"}])"),
              "v\r\n\u00E9t\u00E9\r\nSummer ete");
    EXPECT_EQ(pipe("v\n9\n9.5\n10a\n\n", R"([{"op":"filter","column":"v","operator":"<","value":10}])"), "v\r\n9\r\n9.5");
    // Count skips empty cells: east has two emails, west none. The sum for east is 1 + 3 = 4,
    // since cy's padded 3 still reads as a number, and dee's n/a adds nothing. Groups appear in
    // the order they are first met.
    EXPECT_EQ(pipe(people, R"([{"op":"group_by","by":["region"],"aggregates":[{"function":"count","column":"email"},{"function":"sum","column":"price"}]}])"),
              "region,count_email,sum_price\r\neast,2,4\r\nwest,0,2\r\n,1,0");
    // Sum and mean use the three numeric cells, 6 and 6 / 3 = 2. Min and max range over all values
    // in comparison order, where text follows numbers and "true" follows "n/a". Without "by" there
    // is a single group.
    EXPECT_EQ(pipe(R"([{"p":1},{"p":"2"},{"p":" 3 "},{"p":"n/a"},{"p":true}])",
                   R"([{"op":"group_by","aggregates":[{"function":"sum","column":"p"},{"function":"mean","column":"p"},{"function":"min","column":"p"},{"function":"max","column":"p"}]}])",
                   Format::csv),
              "sum_p,mean_p,min_p,max_p\r\n6,2,1,true");
    EXPECT_EQ(pipe("a,b\n1,x\n1,x\n1,\n", R"([{"op":"unique"}])"), "a,b\r\n1,x\r\n1,");
    // Keys compare numbers by value: -0 and 0 are one key, 1 and "1" are two.
    EXPECT_EQ(pipe("a\n0\n-0\n0.0\n", R"([{"op":"unique"}])"), "a\r\n0");
    // The two groups shown as 1 are the number and the text, which look alike in CSV. With no
    // aggregates given, a plain count is added.
    EXPECT_EQ(pipe(R"([{"a":1},{"a":"1"},{"a":-0.0},{"a":0}])", R"([{"op":"group_by","by":["a"]}])", Format::csv),
              "a,count\r\n1,1\r\n1,1\r\n0,2");
    // A single value cannot be written as CSV rows, so it comes out as JSON, quotes included.
    EXPECT_EQ(pipe(R"({"items":[{"name":"x"}]})", R"([{"op":"pointer","path":"/items/0/name"}])", Format::csv), "\"x\"");
    // The array reached by the pointer is lifted into a table again, so sort can use its "value"
    // column.
    EXPECT_EQ(pipe(R"({"items":[3,1,2]})", R"([{"op":"pointer","path":"/items"},{"op":"sort","by":["value"]}])", Format::csv),
              "value\r\n1\r\n2\r\n3");
    EXPECT_EQ(pipe(R"({"a/b":1,"m~n":2})", R"([{"op":"pointer","path":"/m~0n"}])"), "2");
    // Renames apply one after the other: a becomes x, then x becomes y.
    EXPECT_EQ(pipe("a,b\n1,2\n", R"([{"op":"rename","mapping":{"a":"x","x":"y"}}])"), "y,b\r\n1,2");
}

TEST(DataPipeline, ReportsTheFailingOperation) {
    // Operations are numbered from 1 and the message names the one that failed, so a good first
    // step leads to "Operation 2". An operation without a name is shown as "?".
    const std::pair<const char*, const char*> cases[] = {
        {R"([{"op":"head","n":1},{"op":"filter","column":"price","operator":">","value":10}])",
         "Operation 2 (filter): there is no column \u201Cprice\u201D. Columns: a, b."},
        {R"([{}])", "Operation 1 (?): unknown operation. Use select, rename, filter, sort, group_by, unique, head, tail or pointer."},
        {R"([{"op":"select","columns":["a","a"]}])", "Operation 1 (select): the column \u201Ca\u201D is listed twice in \u201Ccolumns\u201D."},
        {R"([{"op":"select","columns":[]}])", "Operation 1 (select): \u201Ccolumns\u201D must list at least one column."},
        {R"([{"op":"rename","mapping":{"a":"b"}}])", "Operation 1 (rename): a column named \u201Cb\u201D already exists."},
        {R"([{"op":"rename","mapping":{"a":""}}])", "Operation 1 (rename): the new name for \u201Ca\u201D must be a non-empty string."},
        {R"([{"op":"tail","n":2.5}])", "Operation 1 (tail): \u201Cn\u201D must be a whole number, zero or more."},
        {R"([{"op":"filter","column":"a","operator":"eq","value":1}])",
         "Operation 1 (filter): unknown operator \u201Ceq\u201D. Use ==, !=, <, <=, >, >= or contains."},
        {R"([{"op":"group_by","by":["a"],"aggregates":[{"function":"median","column":"b"}]}])",
         "Operation 1 (group_by): each aggregate needs \u201Cfunction\u201D: count, sum, mean, min or max."},
        {R"([{"op":"group_by","aggregates":[{"function":"mean"}]}])",
         "Operation 1 (group_by): the aggregate \u201Cmean\u201D needs a \u201Ccolumn\u201D."},
        {R"([{"op":"group_by","by":["a"],"aggregates":[{"function":"sum","column":"b"},{"function":"sum","column":"b"}]}])",
         "Operation 1 (group_by): two output columns would have the same name; set \u201Cas\u201D on the aggregates."},
        {R"([{"op":"pointer","path":"/3"}])", "Operation 1 (pointer): nothing at /3: the array has 1 item(s), indexed from 0."},
        {R"([{"op":"pointer","path":"0"}])", "Operation 1 (pointer): a JSON pointer starts with \u201C/\u201D, for example /items/0/name."},
        {R"([{"op":"pointer","path":"/0/a"},{"op":"sort","by":["a"]}])",
         "Operation 2 (sort): this operation needs rows (an array of objects or a CSV), but the current value is not a "
         "table. Use \u201Cpointer\u201D to reach the array first."},
    };
    for (const auto& [ops, expected] : cases) EXPECT_EQ(pipe("a,b\n1,2\n", ops), std::string("error: ") + expected) << ops;
    EXPECT_EQ(pipe(std::string(1000001, 'x'), "[]"),
              "error: The input is 1000001 bytes; the limit is 1000000. Reduce it or work on a part of it.");
    // The operations are empty objects, so getting this message rather than "unknown operation"
    // shows that the count is checked first.
    EXPECT_EQ(pipe("[", std::string("[") + std::string(16 * 13, ' ') + "{}" + std::string(16, ' ') +
                            ",{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{}]"),
              "error: At most 16 operations are allowed in one call.");
    // Each value fits a double but their sum, 2e308, does not; it must be reported, not written as
    // infinity.
    EXPECT_EQ(pipe("p\n1e308\n1e308", R"([{"op":"group_by","aggregates":[{"function":"sum","column":"p"}]}])"),
              "error: Operation 1 (group_by): the sum of \u201Cp\u201D is too large to represent.");
}

TEST(DataTransformTool, ReadsArgumentsLeniently) {
    const DataTransformTool tool;
    // A missing input is treated as empty text and fails in the CSV reader.
    EXPECT_EQ(HalyxTest::call(tool, "{}"), "error: The CSV is empty.");
    EXPECT_EQ(HalyxTest::call(tool, R"({"input_format":"json"})"), "error: The input is not valid JSON.");
    EXPECT_EQ(HalyxTest::call(tool, R"({"input":"a;b\n1;2","delimiter":";","output_format":"csv"})"), "a;b\r\n1;2");
    EXPECT_EQ(HalyxTest::call(tool, R"({"input":"a,b\n1,2","delimiter":7})"), "a,b\r\n1,2");
    // Only the first character of the delimiter is used. Splitting a;b at "a" gives an empty name,
    // which becomes column_1, and ";b"; the output joins them with "a" again.
    EXPECT_EQ(HalyxTest::call(tool, R"({"input":"a;b","delimiter":"ab"})"), "column_1a;b");
    // The format name is case-sensitive, so "CSV" is ignored and the text is detected as JSON.
    // Operations that are not an array are ignored as well.
    EXPECT_EQ(HalyxTest::call(tool, R"({"input":"[{\"a\":1}]","input_format":"CSV","operations":{"op":"head"}})"),
              "[\n  {\n    \"a\": 1\n  }\n]");
    EXPECT_EQ(HalyxTest::call(tool, R"({"input":"a,b\n1,x","output_format":"json"})"),
              "[\n  {\n    \"a\": 1,\n    \"b\": \"x\"\n  }\n]");
}
