/*
 * Checks the way between JSON and a workbook in both directions. Loading turns each record into a
 * row and object keys into columns, with the keys as headers where there is room, and reports what
 * was changed or lost as issues. Writing takes the first row as keys, or writes plain arrays. The
 * helpers reduce a sheet to one line of text and an error to its sentence, so that whole results
 * can be compared at once.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/JSON/JSONIO.hpp"

using namespace DiduzIO;
using DiduzCore::Cell;
using DiduzCore::Value;

namespace {

// The defaults are a whole JSON document, a header row and a limit of 1,048,576 rows.
LoadResult load(std::string_view text, bool lines = false, bool header = true, int64_t maxRows = 1'048'576) {
    LoadOptions options;
    options.json.headerRow = header;
    options.json.maxRows = maxRows;
    return JSONIO::load(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), lines, "Data",
                        options);
}

// The sheet as "A1=value" lines in row-major order (texts quoted).
std::string dump(const LoadResult& r) {
    // The map sorts by row and then column, so the text does not depend on the order in which the
    // cells are visited.
    std::map<std::pair<int64_t, int64_t>, std::string> cells;
    r.workbook->sheets.at(0)->cells().forEachAll([&](int64_t row, int64_t col, const DiduzCore::CellView& c) {
        const Value& v = c.value;
        std::string text = v.isText() ? "'" + std::string(v.textView()) + "'" : v.description();
        cells[{row, col}] = text;
    });
    std::string out;
    for (const auto& [rc, text] : cells) {
        if (!out.empty()) out += " ";
        // One letter per column, so this holds for columns A to Z only. Row 1, column 2 gives
        // "C2".
        out += std::string(1, static_cast<char>('A' + rc.second)) + std::to_string(rc.first + 1) + "=" + text;
    }
    return out;
}

// Gives the full sentence shown to the user, or "no error" when the load succeeds.
std::string loadError(std::string_view text, bool lines = false, bool header = true,
                      int64_t maxRows = 1'048'576) {
    try {
        load(text, lines, header, maxRows);
    } catch (const DiduzIOError& e) {
        return e.errorDescription();
    }
    return "no error";
}

std::string write(const DiduzCore::Workbook& wb, bool lines, JSONWriteOptions o = {}) {
    const auto out = JSONIO::data(wb, lines, o);
    return std::string(out.data.begin(), out.data.end());
}

}  // namespace

// Keys get columns in the order they first appear, and a later record may add more. When the first
// record is an array it takes row 1 itself, so a key gets a header only where that row is free: of
// x, y, z and w only w does, in D1. Null leaves the cell empty, the last of two equal keys wins,
// and a number too large becomes #NUM!.
TEST(JSONIO, LoadsRecordsIntoRows) {
    const std::pair<std::string, std::string> cases[] = {
        {"[{\"a\":1,\"b\":2},{\"b\":3,\"c\":4}]", "A1='a' B1='b' C1='c' A2=1 B2=2 B3=3 C3=4"},
        {"[[1,2],[3]]", "A1=1 B1=2 A2=3"},
        {"{\"a\":1}", "A1='a' A2=1"},
        {"42", "A1=42"},
        {"[]", ""},
        {"[{\"a\":1},[2,3]]", "A1='a' A2=1 A3=2 B3=3"},
        {"[[1,2,3],{\"x\":9,\"y\":8,\"z\":7,\"w\":6}]", "A1=1 B1=2 C1=3 D1='w' A2=9 B2=8 C2=7 D2=6"},
        {"{\"a\":1,\"a\":2}", "A1='a' A2=2"},
        {"[{\"a\":null},{\"a\":1}]", "A1='a' A3=1"},
        {"[\"007\",true,\"2024-01-01\",1e999]", "A1='007' A2=TRUE A3='2024-01-01' A4=#NUM!"},
        {"{\"a\":{\"x\":1}}", "A1='a' A2='{\"x\":1}'"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(dump(load(text)), expected) << text;
    // Without a header the values start in row 1, but the keys still choose the columns: "b" of
    // the second record goes to column B.
    EXPECT_EQ(dump(load("[{\"a\":1,\"b\":2},{\"b\":3,\"c\":4}]", false, false)), "A1=1 B1=2 B2=3 C2=4");

    const auto nested = load("{\"a\":{\"x\":1}}");
    ASSERT_EQ(nested.issues.size(), 1u);
    EXPECT_EQ(nested.issues[0].feature, "Nested values");
    EXPECT_EQ(nested.issues[0].detail,
              "1 nested object(s) or array(s) were flattened to JSON text in their cell.");
    const auto mixed = load("[{\"a\":1},[2,3]]");
    ASSERT_EQ(mixed.issues.size(), 1u);
    EXPECT_EQ(mixed.issues[0].severity, CompatibilityIssue::Severity::info);
    EXPECT_EQ(mixed.issues[0].feature, "Mixed records");
    EXPECT_TRUE(load("[]").issues.empty());
    // An empty array still yields a sheet, under the name given.
    EXPECT_EQ(load("[]").workbook->sheets[0]->name(), "Data");
}

// A key that finds its header cell taken by the first record's value is said to be dropped.
TEST(JSONIO, DroppedKeysAreReported) {
    // In the first case the number 1 takes A1, the cell where "x" would have its header. An empty
    // text means that no such issue is expected.
    const std::pair<std::string, std::string> cases[] = {
        {"[1,2,[3,4],{\"x\":1}]",
         "1 object key(s) have no header cell, because the first record is not an "
         "object and its row holds values there; their values are kept without the "
         "key: \u201Cx\u201D."},
        {"[[1,2,3],{\"x\":9,\"y\":8,\"z\":7,\"w\":6}]",
         "3 object key(s) have no header cell, because the first record is not an object and its row holds "
         "values there; their values are kept without the key: \u201Cx\u201D, \u201Cy\u201D, \u201Cz\u201D."},
        {"[{\"x\":1},[2,3]]", ""},
        {"[[1],{\"a\":1}]",
         "1 object key(s) have no header cell, because the first record is not an object "
         "and its row holds values there; their values are kept without the key: "
         "\u201Ca\u201D."},
    };
    for (const auto& [text, detail] : cases) {
        const auto r = load(text);
        // Points into the issues of r, which lives until the end of this pass of the loop.
        const CompatibilityIssue* dropped = nullptr;
        for (const auto& issue : r.issues)
            if (issue.feature == "Object keys") dropped = &issue;
        if (detail.empty()) {
            EXPECT_FALSE(dropped) << text;
            continue;
        }
        ASSERT_TRUE(dropped) << text;
        EXPECT_EQ(dropped->severity, CompatibilityIssue::Severity::loss);
        EXPECT_EQ(dropped->detail, detail) << text;
        EXPECT_EQ(dropped->location, "Data");
    }
    // Without a header row there is no key to keep.
    for (const auto& issue : load("[1,{\"x\":1}]", false, false).issues)
        EXPECT_NE(issue.feature, "Object keys");
}

// Blank lines and lines of spaces make no row, and a carriage return before the newline is
// ignored.
TEST(JSONIO, LoadsJsonLines) {
    EXPECT_EQ(dump(load("{\"a\":1}\r\n\n  \n{\"b\":2}", true)), "A1='a' B1='b' A2=1 B3=2");
    EXPECT_EQ(dump(load("[1,2]\n[3]\n", true)), "A1=1 B1=2 A2=3");
    EXPECT_EQ(dump(load("", true)), "");
    EXPECT_EQ(loadError("{\"a\":1}\n\n{\"a\":}\n", true),
              "The file is damaged (JSON Lines): line 3: invalid value at byte 14");
}

TEST(JSONIO, Refusals) {
    EXPECT_EQ(loadError("[1,]"), "The file is damaged (JSON): invalid value at byte 3");
    // The header takes a row too, so one object needs two rows and exceeds a limit of one. The
    // lone array value below needs no header and fits.
    EXPECT_EQ(loadError("{\"a\":1}", false, true, 1),
              "The file has more than 1 records, which does not fit in a sheet. Import it with the data "
              "engine (as a "
              "data table) instead.");
    EXPECT_EQ(dump(load("[1]", false, true, 1)), "A1=1");
    EXPECT_NE(loadError("[1,2]", false, true, 1), "no error");
    // Builds 16,385 keys, one more than a sheet has columns. The last value is null, which shows
    // that a key takes up a column even when it fills no cell.
    std::string wide = "{";
    for (int i = 0; i <= 16384; ++i)
        wide += (i ? ",\"k" : "\"k") + std::to_string(i) + (i == 16384 ? "\":null" : "\":1");
    wide += "}";
    EXPECT_EQ(
        loadError(wide),
        "The data has more than 16384 columns, which does not fit in a sheet. Use the data engine instead.");

    LoadOptions options;
    // Three values against a budget of two cells must throw.
    options.budget.maxCells = 2;
    const std::string three = "[1,2,3]";
    EXPECT_THROW(JSONIO::load(std::span(reinterpret_cast<const uint8_t*>(three.data()), three.size()), false,
                              "S", options),
                 DiduzIOError);
    options.cancellation = std::make_shared<LoadCancellation>();
    options.cancellation->cancel();
    try {
        // Only the opening bracket is passed, which is damaged JSON. The error must still be the
        // cancellation, so that has to be noticed before the parser complains.
        JSONIO::load(std::span(reinterpret_cast<const uint8_t*>(three.data()), 1), false, "S", options);
        ADD_FAILURE();
    } catch (const DiduzIOError& e) {
        EXPECT_EQ(e.kind(), DiduzIOError::Kind::cancelled);
    }
}

// The first row supplies the keys. The blank header in the second column becomes "column2", and
// the repeated "Name" becomes "Name_2", so no two keys clash. Empty cells are written as null, so
// each record has all keys.
TEST(JSONIO, WritesObjectsArraysAndLines) {
    DiduzCore::Workbook wb(std::vector<std::string>{"S"});
    auto& cells = wb.sheets[0]->cells();
    cells.set(0, 0, Cell(Value::text("Name")));
    cells.set(0, 2, Cell(Value::text("Name")));
    cells.set(1, 0, Cell(Value::text("a\"b")));
    cells.set(1, 1, Cell(Value::num(-0.0)));
    cells.set(1, 2, Cell(Value::error(DiduzCore::CellError::na)));
    cells.set(2, 1, Cell(Value::boolean(true)));
    EXPECT_EQ(write(wb, false),
              "[{\"Name\":\"a\\\"b\",\"column2\":-0,\"Name_2\":\"#N/"
              "A\"},{\"Name\":null,\"column2\":true,\"Name_2\":null}]");
    JSONWriteOptions pretty;
    pretty.prettyPrinted = true;
    EXPECT_EQ(write(wb, false, pretty),
              "[\n  {\"Name\":\"a\\\"b\",\"column2\":-0,\"Name_2\":\"#N/A\"},\n  "
              "{\"Name\":null,\"column2\":true,\"Name_2\":null}\n]\n");
    // In this shape the first row is written like the others, with its blank cell as null.
    JSONWriteOptions arrays;
    arrays.shape = JSONWriteOptions::Shape::arrays;
    EXPECT_EQ(write(wb, true, arrays),
              "[\"Name\",null,\"Name\"]\n[\"a\\\"b\",-0,\"#N/A\"]\n[null,true,null]\n");

    // An empty sheet is valid and gives an empty array, or no text at all as lines. A workbook
    // without sheets throws.
    DiduzCore::Workbook empty(std::vector<std::string>{"E"});
    EXPECT_EQ(write(empty, false), "[]");
    EXPECT_EQ(write(empty, false, pretty), "[]\n");
    EXPECT_EQ(write(empty, true), "");
    DiduzCore::Workbook none;
    EXPECT_THROW(JSONIO::data(none, false, {}), DiduzIOError);
}

TEST(JSONIO, WritesDatesAsIsoTextAndRoundTrips) {
    DiduzCore::Workbook wb(std::vector<std::string>{"S"});
    DiduzCore::CellStyle dateStyle;
    dateStyle.numberFormat = "yyyy-mm-dd";
    // The workbook keeps the style and returns its id, which the cells then carry.
    const int32_t id = wb.styles.intern(dateStyle);
    auto& cells = wb.sheets[0]->cells();
    cells.set(0, 0, Cell(Value::num(45292), nullptr, id));
    cells.set(0, 1, Cell(Value::num(45292.5), nullptr, id));
    // The same number as in the first cell but without the date style, so it is written as a
    // number: the format makes a date, not the value.
    cells.set(0, 2, Cell(Value::num(45292)));
    JSONWriteOptions arrays;
    arrays.shape = JSONWriteOptions::Shape::arrays;
    // Day 45292 is 2024-01-01 and the half day is noon. A time is added only when there is a
    // fraction.
    EXPECT_EQ(write(wb, false, arrays), "[[\"2024-01-01\",\"2024-01-01T12:00:00\",45292]]");
    arrays.datesAsISO8601 = false;
    EXPECT_EQ(write(wb, false, arrays), "[[45292,45292.5,45292]]");

    // JSON Lines round trip of objects.
    const std::string text =
        "{\"id\":1,\"name\":\"x\",\"ok\":true}\n{\"id\":2.5,\"name\":\"\xC3\xA9\",\"ok\":false}\n";
    // The keys become the header row on loading and turn back into keys on writing, so the text
    // returns byte for byte.
    const auto loaded = load(text, true);
    EXPECT_EQ(write(*loaded.workbook, true), text);
}
