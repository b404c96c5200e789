/*
 * Checks how cells are read in pages: which cells a page covers, the cursor that leads to the next
 * one, and what is returned for empty areas, formulas, display text and styles. Tests put data
 * into the first sheet through the engine, then run the read command and compare its JSON. A
 * reader pages on by passing back the cursor from the previous answer with otherwise unchanged
 * input, until the cursor is null. Requested page sizes are also held to the limit given to the
 * fixture.
 */
#include <gtest/gtest.h>

#include "StandardFixture.hpp"

using namespace StandardFixture;
using DiduzCore::Value;
using Code = DiduzCommandError::Code;

namespace {

// Fills a bounded range on the first sheet within one edit. Rows and columns are zero-based, so B3
// gets 2 * 100 + 1 = 201 and cells in ranges less than 100 columns wide have distinct values.
void fill(Standard& s, std::string_view range) {
    const auto r = *DiduzCore::RangeRef::fromA1(range);
    s.edit([&](DiduzCore::Workbook&, DiduzCore::CalcEngine& e) {
        for (auto row = r.r0; row <= r.r1; ++row)
            for (auto col = r.c0; col <= r.c1; ++col)
                e.set(0, row, col, DiduzCore::CellInput::value(Value::num(static_cast<double>(row * 100 + col))));
    });
}

}  // namespace

TEST(RangeRead, PagesRunBandByBand) {
    // Pages take whole rows when at least one fits: 8 cells over 3 columns give 2 rows, so 6 cells
    // a page. A row of 26 columns does not fit into 10 cells and is split into 10, 10 and 6, and
    // the next row starts a new page. Cursors hold the zero-based row and column where the next
    // page begins.
    const struct {
        const char* full;
        JSONValue extra;
        std::vector<std::string> pages;
        std::vector<JSONValue> cursors;
    } cases[] = {
        {"A1:C10", JSONValue::object({{"maxCells", 8}}), {"A1:C2", "A3:C4", "A5:C6", "A7:C8", "A9:C10"},
         {"2:0", "4:0", "6:0", "8:0", JSONValue()}},
        {"A1:Z2", JSONValue::object({{"maxCells", 10}}), {"A1:J1", "K1:T1", "U1:Z1", "A2:J2", "K2:T2", "U2:Z2"},
         {"0:10", "0:20", "1:0", "1:10", "1:20", JSONValue()}},
        {"A1:B3", JSONValue::object(), {"A1:B3"}, {JSONValue()}},
    };
    for (const auto& c : cases) {
        Standard s;
        fill(s, c.full);
        JSONValue cursor;
        for (std::size_t i = 0; i < c.pages.size(); ++i) {
            JSONValue input = c.extra;
            // The cursor is null in the first round and is left out then; later rounds send the
            // one from the page before.
            if (cursor.isString()) input.mutableObject()->emplace("cursor", cursor);
            const JSONValue out = s.run("range.read", input);
            EXPECT_EQ(out["range"], JSONValue(c.pages[i])) << c.full << " page " << i;
            EXPECT_EQ(out["nextCursor"], c.cursors[i]);
            EXPECT_EQ(out["hasMore"], JSONValue(i + 1 < c.pages.size()));
            // After the last page there is no next range to compare with.
            if (i + 1 < c.pages.size()) {
                EXPECT_EQ(out["nextRange"], JSONValue(c.pages[i + 1]));
            }
            cursor = out["nextCursor"];
        }
    }
}

TEST(RangeRead, CursorsOffBoundariesAndBadCursors) {
    Standard s;
    fill(s, "A1:C10");
    // The cursor 1:1 points at B2, in the middle of a row. The page keeps the height of a
    // full-width page, 8 / 3 = 2 rows, and runs to the right edge; the next one starts at column A
    // again.
    const JSONValue out = s.run("range.read", json(R"({"maxCells": 8, "cursor": "1:1"})"));
    EXPECT_EQ(out["range"], JSONValue("B2:C3"));
    EXPECT_EQ(out["nextCursor"], JSONValue("3:0"));
    EXPECT_EQ(out["nextRange"], JSONValue("A4:C5"));
    // The extra leading part does not matter here: row 1 and column 2 give C2 as the start.
    EXPECT_EQ(s.run("range.read", json(R"({"maxCells": 8, "cursor": "x:1:2"})"))["range"], JSONValue("C2:C3"));
    // With ten rows and three columns counted from zero, 10:0 and 0:3 are the first positions past
    // the end. The others are negative, malformed or outside the range.
    for (const char* bad : {"10:0", "0:3", "-1:0", "1", "1:2:3", "::", "a:b"}) {
        const auto e = s.error("range.read", JSONValue::object({{"cursor", bad}}));
        EXPECT_EQ(e.code(), Code::invalidInput) << bad;
        EXPECT_EQ(e.message(), std::string("The cursor \u201C") + bad + "\u201D does not belong to this range.");
        EXPECT_EQ(e.details()->operator[]("path"), JSONValue("$.cursor"));
    }
}

TEST(RangeRead, EmptySheetsAndClipping) {
    Standard s;
    // Without a range the used area is read. An empty sheet has none, which gives a null range and
    // no cells instead of an error.
    JSONValue empty = s.run("range.read", JSONValue::object());
    EXPECT_TRUE(empty["range"].isNull());
    EXPECT_EQ(empty["totalCells"], JSONValue(0));
    EXPECT_EQ(empty["values"], JSONValue::array());
    EXPECT_EQ(empty["diduz"], JSONValue("Sheet1"));
    s.edit([](DiduzCore::Workbook&, DiduzCore::CalcEngine& e) {
        e.setStyle(0, *DiduzCore::RangeRef::fromA1("E5"), [](DiduzCore::CellStyle& st) { st.bold = true; });
    });
    EXPECT_TRUE(s.run("range.read", JSONValue::object())["range"].isNull());  // formatting alone is no content
    fill(s, "C1:D5");
    // Whole columns and rows are clipped to the used area C1:D5: A:B shares nothing with it, while
    // rows 2:3 shrink to C2:D3.
    EXPECT_TRUE(s.run("range.read", json(R"({"range": "A:B"})"))["range"].isNull());
    EXPECT_EQ(s.run("range.read", json(R"({"range": "2:3"})"))["range"], JSONValue("C2:D3"));
    // A bounded range is not clipped, so four blank cells are returned. A blank is null among the
    // values and an empty string in the display text.
    const JSONValue beyond = s.run("range.read", json(R"({"range": "H1:I2", "display": true, "styles": true})"));
    EXPECT_EQ(beyond["totalCells"], JSONValue(4));
    EXPECT_EQ(beyond["values"], json("[[null,null],[null,null]]"));
    EXPECT_EQ(beyond["display"], json(R"([["",""],["",""]])"));
    EXPECT_EQ(beyond["styles"], json("[[null,null],[null,null]]"));
    // Turning values off leaves the member out altogether instead of returning it empty.
    EXPECT_FALSE(s.run("range.read", json(R"({"values": false})")).contains("values"));
}

TEST(RangeRead, FormulasDisplayAndStyles) {
    Standard s;
    s.edit([](DiduzCore::Workbook&, DiduzCore::CalcEngine& e) {
        e.set(0, 0, 0, DiduzCore::CellInput::value(Value::num(0.25)));
        // The engine takes the formula without an equals sign, and reading adds it. The result is
        // 0.25 + 1 = 1.25.
        e.setFormula(0, 0, 1, "SUM(A1,1)");
        e.setStyle(0, *DiduzCore::RangeRef::fromA1("A1"), [](DiduzCore::CellStyle& st) {
            st.numberFormat = "0%";
            st.bold = true;
        });
    });
    const JSONValue out = s.run("range.read", json(R"({"range": "A1:B1", "formulas": true, "display": true, "styles": true})"));
    EXPECT_EQ(out["values"], json("[[0.25, 1.25]]"));
    EXPECT_EQ(out["formulas"], json(R"j([[null, "=SUM(A1,1)"]])j"));
    EXPECT_EQ(out["display"], json(R"([["25%", "1.25"]])"));
    // Just the members that differ from the default are listed, and a cell without formatting
    // gives null.
    EXPECT_EQ(out["styles"], json(R"([[{"bold": true, "numberFormat": "0%"}, null]])"));
}

TEST(RangeRead, PageSizeFollowsTheReadLimit) {
    CommandLimits limits;
    limits.maxReadCells = 6;
    Standard s(limits);
    fill(s, "A1:C10");
    // A request above the limit is cut down, not refused: 6 cells over 3 columns give 2 rows. A
    // size of 0 is an error.
    EXPECT_EQ(s.run("range.read", json(R"({"maxCells": 50000})"))["range"], JSONValue("A1:C2"));
    // One cell is less than a row, so the next page starts in the same row at column 1.
    EXPECT_EQ(s.run("range.read", json(R"({"maxCells": 1})"))["nextCursor"], JSONValue("0:1"));
    EXPECT_EQ(s.error("range.read", json(R"({"maxCells": 0})")).code(), Code::invalidInput);
}
