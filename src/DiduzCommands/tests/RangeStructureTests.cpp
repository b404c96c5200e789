/*
 * Checks the commands that rearrange a sheet: sorting, filling, inserting and deleting rows and
 * columns, and merging. Tests write small blocks of data, run a command and then compare its JSON
 * answer and the cells it should have moved or changed. Steps within a test build on each other,
 * so the expected positions follow from the earlier inserts, deletes and sorts. Refused inputs are
 * compared by error code, by message or by both, and some limits are set through the fixture.
 */
#include <gtest/gtest.h>

#include "StandardFixture.hpp"

using namespace StandardFixture;
using DiduzCore::Value;
using Code = DiduzCommandError::Code;

namespace {

// Reads rows 1 to the given count on the fixture's default sheet. The result is zero-based, so
// index 1 holds row 2.
std::vector<Value> column(const Standard& s, const std::string& col, int rows) {
    std::vector<Value> out;
    for (int r = 1; r <= rows; ++r) out.push_back(s.value(col + std::to_string(r)));
    return out;
}

}  // namespace

TEST(RangeSort, KeysByHeaderPositionAndLetter) {
    Standard s;
    // The third header is "B" on purpose, so that it competes with the letter of the second
    // column.
    s.run("range.write", json(R"j({"range": "A1", "values": [["Name", "Amount", "B"], ["x", 3, 1], ["y", 1, 2], ["z", 2, 3]]})j"));
    // The key is trimmed and matched without regard to case. The header row stays in place and is
    // not counted, hence 3 rows.
    const JSONValue out = s.run("range.sort", json(R"j({"range": "A1:C4", "hasHeader": true, "keys": [{"column": " amount "}]})j"));
    EXPECT_EQ(out["rows"], JSONValue(3));
    EXPECT_EQ(out["range"], JSONValue("Sheet1!A1:C4"));
    EXPECT_EQ(column(s, "A", 4), (std::vector<Value>{Value::text("Name"), Value::text("y"), Value::text("z"), Value::text("x")}));
    s.run("range.sort", json(R"j({"range": "A1:C4", "hasHeader": true, "keys": [{"column": "B", "ascending": false}]})j"));
    // Read as a column letter, "B" would sort by the amounts 3, 2, 1 and put x first; z first
    // proves that the header wins.
    EXPECT_EQ(s.value("A2"), Value::text("z"));  // "B" names the header of column C, sorted descending
    // A numeric key counts from 1 within the range, so this sorts by the names in column A. The
    // range leaves out the header row, as "hasHeader" is not given.
    s.run("range.sort", json(R"j({"range": "A2:C4", "keys": [{"column": 1}]})j"));
    EXPECT_EQ(column(s, "A", 4)[1], Value::text("x"));
    // Without "hasHeader" the text of row 1 is not searched for names. D is a real column letter
    // but lies outside A:C, and E:F has no data to sort.
    const struct {
        const char* input;
        const char* message;
    } bad[] = {
        {R"j({"range": "A1:C4", "keys": [{"column": " amount "}]})j", "$.keys[0].column: column \u201Camount\u201D was not found in A1:C4"},
        {R"j({"range": "A1:C4", "keys": [{"column": "D"}]})j", "$.keys[0].column: column \u201CD\u201D was not found in A1:C4"},
        {R"j({"range": "A1:C4", "keys": [{"column": 4}]})j", "$.keys[0].column: position 4 is outside the 3 columns of A1:C4"},
        {R"j({"range": "E:F", "keys": [{"column": 1}]})j", "\u201CE:F\u201D is not a valid range: the range holds no data"},
    };
    for (const auto& c : bad) EXPECT_EQ(s.error("range.sort", json(c.input)).message(), c.message) << c.input;
    // The merge lies in row 6, outside the range of the earlier sorts but inside A1:C9, where
    // sorting would have to take it apart.
    s.run("range.merge", json(R"j({"range": "B6:C6"})j"));
    EXPECT_EQ(s.error("range.sort", json(R"j({"range": "A1:C9", "keys": [{"column": 1}]})j")).code(), Code::conflict);
}

TEST(RangeFill, SeriesAndRefusals) {
    Standard s;
    s.run("range.write", json(R"j({"range": "A1", "values": [[1], [2]]})j"));
    // The destination includes the source, and just the added cells are counted: 5 - 2 = 3. The
    // step from 1 to 2 carries on, so A5 becomes 5.
    const JSONValue out = s.run("range.fill", json(R"j({"source": "A1:A2", "destination": "A1:A5"})j"));
    EXPECT_EQ(out["cells"], JSONValue(3));
    EXPECT_EQ(out["range"], JSONValue("Sheet1!A1:A5"));
    EXPECT_EQ(s.value("A5"), Value::num(5));
    // Covers a destination no larger than its source, growth in two directions at once, a
    // different sheet, and whole columns or rows on either side.
    const struct {
        const char* input;
        Code code;
        const char* message;
    } bad[] = {
        {R"j({"source": "A1:A3", "destination": "A1:A3"})j", Code::invalidInput,
         "$.destination: A1:A3 must contain the source A1:A3 and be larger"},
        {R"j({"source": "A1:B2", "destination": "A1:C3"})j", Code::invalidInput,
         "$.destination: must extend the source in one direction only (same columns to fill down or up, same rows to fill right or left)"},
        {R"j({"source": "Sheet1!A1:A3", "destination": "Data!A1:A10"})j", Code::invalidInput,
         "$.destination: must be on the same sheet as the source"},
        {R"j({"source": "A1", "destination": "A:A"})j", Code::invalidRange,
         "\u201CA:A\u201D is not a valid range: autofill needs bounded ranges"},
        // The text as written, not its normal form, and the member that is unbounded.
        {R"j({"source": "A1", "destination": "Sheet1!a1:a1048576"})j", Code::invalidRange,
         "\u201Ca1:a1048576\u201D is not a valid range: autofill needs bounded ranges"},
        {R"j({"source": "$1:$1", "destination": "A1:C3"})j", Code::invalidRange,
         "\u201C$1:$1\u201D is not a valid range: autofill needs bounded ranges"},
    };
    for (const auto& c : bad) {
        const auto e = s.error("range.fill", json(c.input));
        EXPECT_EQ(e.code(), c.code) << c.input;
        EXPECT_EQ(e.message(), c.message) << c.input;
    }
}

TEST(RangeFill, WriteLimit) {
    CommandLimits limits;
    limits.maxWriteCells = 4;
    Standard s(limits);
    s.run("range.write", json(R"j({"range": "A1", "values": [[1]]})j"));
    // The limit applies to the cells written, not to the size of the destination: A1:A5 adds 4
    // cells to the source and just fits, while A1:A6 adds 5.
    s.run("range.fill", json(R"j({"source": "A1", "destination": "A1:A5"})j"));
    const auto e = s.error("range.fill", json(R"j({"source": "A1", "destination": "A1:A6"})j"));
    EXPECT_EQ(e.code(), Code::limitExceeded);
    EXPECT_EQ(e.message(), "A fill writes at most 4 cells (5 requested).");
}

TEST(RangeStructure, RowsAndColumns) {
    Standard s;
    s.run("range.write", json(R"j({"changes": [{"cell": "A5", "value": 1}, {"cell": "D1", "formula": "=A5*2"}]})j"));
    // The value moves from A5 to A8 and the formula in D1 follows it, so D1 still shows 1 * 2 = 2.
    const JSONValue rows = s.run("range.insertRows", json(R"j({"row": 5, "count": 3})j"));
    EXPECT_EQ(rows["range"], JSONValue("Sheet1!5:7"));
    EXPECT_EQ(s.value("A8"), Value::num(1));
    EXPECT_EQ(s.value("D1"), Value::num(2));
    // The count defaults to 1, which moves the value on to A9.
    EXPECT_EQ(s.run("range.insertRows", json(R"j({"row": 5})j"))["range"], JSONValue("Sheet1!5:5"));
    // A column can be given as a letter in either case or as a number from 1. Both deletions take
    // out column B, and the formula moves from D1 through C1 to B1.
    EXPECT_EQ(s.run("range.deleteColumns", json(R"j({"column": "b"})j"))["range"], JSONValue("Sheet1!B:B"));
    EXPECT_EQ(s.run("range.deleteColumns", json(R"j({"column": 2})j"))["range"], JSONValue("Sheet1!B:B"));
    // Row 9 holds the value that the formula refers to, so deleting it must leave a reference
    // error.
    s.run("range.deleteRows", json(R"j({"row": 9})j"));
    EXPECT_EQ(s.value("B1"), Value::error(DiduzCore::CellError::ref));  // D1 moved to B1 and lost A9
    // Column text has to be bare letters, without a dollar sign or a space. XFE is the first
    // column past XFD, the last one.
    for (const char* text : {"$C", " C", "XFE"}) {
        const auto e = s.error("range.insertColumns", JSONValue::object({{"column", text}}));
        EXPECT_EQ(e.message(), std::string("$.column: \u201C") + text + "\u201D is not a column");
    }
    // Column 16384 is the last one, so one column fits there and two would run over the edge. The
    // same holds for row 1048576.
    EXPECT_EQ(s.run("range.insertColumns", json(R"j({"column": 16384})j"))["count"], JSONValue(1));
    EXPECT_EQ(s.error("range.insertColumns", json(R"j({"column": 16384, "count": 2})j")).code(), Code::invalidRange);
    EXPECT_EQ(s.error("range.deleteRows", json(R"j({"row": 1048576, "count": 2})j")).code(), Code::invalidRange);
    // A value in the last row has nowhere to go, so an insert above it is refused rather than
    // losing the value.
    s.run("range.write", json(R"j({"changes": [{"cell": "A1048576", "value": 1}]})j"));
    const auto off = s.error("range.insertRows", json(R"j({"row": 3})j"));
    EXPECT_EQ(off.code(), Code::conflict);
    EXPECT_EQ(off.message(), "Inserting would push data off the sheet.");
}

TEST(RangeStructure, MergeAndUnmerge) {
    Standard s;
    s.run("range.write", json(R"j({"range": "B2", "values": [[1, 2], [3, 4]]})j"));
    s.run("range.merge", json(R"j({"range": "B2:B5"})j"));
    // The new merge overlaps the first, which is dropped as the list below shows. Of the four
    // values the top-left one stays, and C3 loses its 4.
    s.run("range.merge", json(R"j({"range": "B2:C3"})j"));
    EXPECT_EQ(s.value("B2"), Value::num(1));
    EXPECT_EQ(s.value("C3"), Value::blank());
    const auto merges = [&] { return s.book->read([](const WorkbookAccess& a) { return a.workbook.sheets[0]->meta().merges; }); };
    EXPECT_EQ(merges(), (std::vector{*DiduzCore::RangeRef::fromA1("B2:C3")}));
    EXPECT_EQ(s.error("range.merge", json(R"j({"range": "A1"})j")).message(), "A merge needs at least two cells.");
    EXPECT_EQ(s.error("range.merge", json(R"j({"range": "A:A"})j")).message(), "Whole rows or columns cannot be merged.");
    s.run("range.merge", json(R"j({"range": "E1:F1"})j"));
    // Whole columns are accepted for unmerging, unlike for merging. The two removed are B2:C3 and
    // E1:F1.
    EXPECT_EQ(s.run("range.unmerge", json(R"j({"range": "A:F"})j"))["removed"], JSONValue(2));
    const Trace before = s.trace();
    // Finding nothing to unmerge is a success that changes nothing, so it must not add to the
    // trace.
    EXPECT_EQ(s.run("range.unmerge", json(R"j({"range": "A1:F9"})j"))["removed"], JSONValue(0));
    EXPECT_EQ(s.trace(), before);
    // Protection is set directly on the sheet and comes last, because the merge steps above would
    // be refused under it.
    s.edit([](DiduzCore::Workbook& wb, DiduzCore::CalcEngine&) { wb.sheets[0]->meta().isProtected = true; });
    for (const char* command : {"range.merge", "range.unmerge"})
        EXPECT_EQ(s.error(command, json(R"j({"range": "A1:B2"})j")).code(), Code::protectedSheet) << command;
    EXPECT_EQ(s.error("range.insertRows", json(R"j({"row": 1})j")).code(), Code::protectedSheet);
}
