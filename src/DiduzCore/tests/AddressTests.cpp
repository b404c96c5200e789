/*
 * Checks cell and range addresses in their three forms: A1 text, zero-based row and column
 * numbers, and JSON. Text is tested in both directions, with the edges of the grid (row 1048576,
 * column XFD) as the main limits. Ranges are tested for sorted corners, inclusive sizes and set
 * operations, and the last tests cover strict JSON reading and use as hash keys.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "DiduzCore/Model/Address.hpp"
#include "Platform/Json.hpp"

using namespace DiduzCore;

TEST(A1, ColumnNames) {
    // Letters count without a zero digit: Z is 25, AA follows at 26, and the two-letter names end
    // with ZZ at 701. A negative column gives empty text, but 16384 still prints as XFE although
    // it lies beyond the grid.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "A"},    {25, "Z"},    {26, "AA"},     {51, "AZ"}, {52, "BA"},
        {701, "ZZ"}, {702, "AAA"}, {16383, "XFD"}, {-1, ""},   {16384, "XFE"}};
    for (const auto& [col, name] : cases) EXPECT_EQ(A1::columnName(col), name) << col;
    // Both directions must agree for the whole grid; ASSERT stops at the first column that
    // differs.
    for (std::int64_t c = 0; c < Limits::maxCols; ++c) ASSERT_EQ(A1::columnIndex(A1::columnName(c)), c);
}

TEST(A1, ColumnIndex) {
    EXPECT_EQ(A1::columnIndex("xfd"), 16383);
    EXPECT_EQ(A1::columnIndex("a"), 0);
    // Unlike columnName, this direction enforces the grid limit, so XFE is refused. The text must
    // also consist of letters alone.
    for (auto bad : {"XFE", "AAAA", "", "A1", "A-", " A"})
        EXPECT_EQ(A1::columnIndex(bad), std::nullopt) << bad;
}

// parseCell reads a cell from the start of the text and hands back what follows in rest, so
// "B3:C4" gives row 2, column 1 and ":C4". A $ before the letters sets absCol, one before the
// digits absRow.
TEST(A1, ParseCell) {
    struct Case {
        const char* text;
        bool ok;
        std::int64_t row, col;
        bool absRow, absCol;
        const char* rest;
    };
    const Case cases[] = {
        {"A1", true, 0, 0, false, false, ""},
        {"a1", true, 0, 0, false, false, ""},
        {"$A1", true, 0, 0, false, true, ""},
        {"A$1", true, 0, 0, true, false, ""},
        {"$A$1", true, 0, 0, true, true, ""},
        {"xfd1048576", true, 1048575, 16383, false, false, ""},
        {"A1B", true, 0, 0, false, false, "B"},
        {"B3:C4", true, 2, 1, false, false, ":C4"},
        {"A123456", true, 123455, 0, false, false, ""},
    };
    for (const auto& c : cases) {
        auto p = A1::parseCell(c.text);
        ASSERT_TRUE(p.has_value()) << c.text;
        EXPECT_EQ(p->row, c.row) << c.text;
        EXPECT_EQ(p->col, c.col) << c.text;
        EXPECT_EQ(p->absRow, c.absRow) << c.text;
        EXPECT_EQ(p->absCol, c.absCol) << c.text;
        EXPECT_EQ(p->rest, c.rest) << c.text;
    }
    // Text that does not start with a whole, valid cell is refused: row 0, a leading zero, a
    // missing part, a doubled $, or a position outside the grid such as row 1048577.
    for (auto bad : {"A0", "A01", "A", "1", "AAAA1", "XFE1", "A1048577", "A12345678", "A1234567", " A1", "",
                     "$", "$1", "A$", "A$$1"})
        EXPECT_FALSE(A1::parseCell(bad).has_value()) << bad;
}

TEST(CellRef, A1AndValidity) {
    EXPECT_EQ(CellRef(2, 1).a1(), "B3");
    EXPECT_EQ(CellRef::fromA1("$C$10"), CellRef(9, 2));
    EXPECT_EQ(CellRef::fromA1("b3"), CellRef(2, 1));
    // fromA1 needs the whole text to be one cell, so a trailing space or a second corner fails
    // where parseCell would return a rest. The $ signs are accepted and dropped.
    EXPECT_EQ(CellRef::fromA1("C10 "), std::nullopt);
    EXPECT_EQ(CellRef::fromA1("A1:B2"), std::nullopt);
    EXPECT_TRUE(CellRef(1048575, 16383).isValid());
    // Cells outside the grid can be constructed; isValid is what tells them apart.
    EXPECT_FALSE(CellRef(1048576, 0).isValid());
    EXPECT_FALSE(CellRef(0, -1).isValid());
}

// Rows are compared first and columns only within a row, so B1 sorts before A2.
TEST(CellRef, RowMajorOrder) {
    std::vector<CellRef> cells = {*CellRef::fromA1("B1"), *CellRef::fromA1("A2"), *CellRef::fromA1("A1")};
    std::sort(cells.begin(), cells.end());
    EXPECT_EQ(cells, (std::vector<CellRef>{{0, 0}, {0, 1}, {1, 0}}));
    EXPECT_TRUE(CellRef(0, 5) < CellRef(1, 0));
    EXPECT_TRUE(CellRef(1, 0) >= CellRef(0, 5));
}

TEST(RangeRef, NormalisesAndMeasures) {
    // The corners may come in either order; the smaller row and column end up first, here 1,2 to
    // 3,4.
    RangeRef r(3, 4, 1, 2);
    EXPECT_EQ(r, RangeRef::raw(1, 2, 3, 4));
    EXPECT_EQ(RangeRef(CellRef(5, 1), CellRef(2, 3)), RangeRef::raw(2, 1, 5, 3));
    // Both ends are included: rows 1 to 3 make 3 rows, and with 3 columns the count is 9.
    EXPECT_EQ(r.rows(), 3);
    EXPECT_EQ(r.cols(), 3);
    EXPECT_EQ(r.count(), 9);
    EXPECT_EQ(r.topLeft(), CellRef(1, 2));
    EXPECT_EQ(r.bottomRight(), CellRef(3, 4));
    EXPECT_TRUE(RangeRef(CellRef(2, 2)).isSingleCell());
    EXPECT_TRUE(r.contains(2, 3));
    EXPECT_FALSE(r.contains(CellRef(0, 3)));
    EXPECT_TRUE(r.contains(RangeRef(2, 2, 3, 4)));
    EXPECT_FALSE(r.contains(RangeRef(2, 2, 4, 4)));
    // Offsets are not clamped to the grid: rows 1 to 3 moved by -5 become -4 to -2.
    EXPECT_EQ(r.offset(-5, 1), RangeRef(-4, 3, -2, 5));
}

TEST(RangeRef, IntersectionAndUnion) {
    auto R = [](const char* t) { return *RangeRef::fromA1(t); };
    EXPECT_EQ(R("A1:B2").intersection(R("C3:D4")), std::nullopt);
    EXPECT_EQ(R("A1:C3").intersection(R("B2:D4")), R("B2:C3"));
    EXPECT_TRUE(R("A1:B2").intersects(R("B2:C3")));
    // Columns B and C are neighbours, but ranges intersect only when they share a cell, as the
    // pair above shares B2.
    EXPECT_FALSE(R("A1:B2").intersects(R("C1:C2")));
    // The union is the smallest rectangle around both ranges, so it also takes in cells such as B2
    // that were in neither.
    EXPECT_EQ(R("A1").unionWith(R("C3")), R("A1:C3"));
}

TEST(RangeRef, A1TextBothWays) {
    struct Case {
        const char* text;
        RangeRef range;
        const char* printed;
    };
    const std::int64_t lastRow = Limits::maxRows - 1, lastCol = Limits::maxCols - 1;
    // Printing picks the form from the extent, not from the text read: C1:D1048576 spans the full
    // height and prints as C:D, and A3:XFD3 prints as 3:3. The whole sheet fits both short forms
    // and still prints with its corner cells.
    const Case cases[] = {
        {"$B$2:$A$1", RangeRef(0, 0, 1, 1), "A1:B2"},
        {"B:B", RangeRef(0, 1, lastRow, 1), "B:B"},
        {"C:a", RangeRef(0, 0, lastRow, 2), "A:C"},
        {"2:2", RangeRef(1, 0, 1, lastCol), "2:2"},
        {"3:1", RangeRef(0, 0, 2, lastCol), "1:3"},
        {"+3:1", RangeRef(0, 0, 2, lastCol), "1:3"},
        {"C7", RangeRef(6, 2, 6, 2), "C7"},
        {"A1:XFD1048576", RangeRef(0, 0, lastRow, lastCol), "A1:XFD1048576"},
        {"C1:D1048576", RangeRef(0, 2, lastRow, 3), "C:D"},
        {"A3:XFD3", RangeRef(2, 0, 2, lastCol), "3:3"},
    };
    for (const auto& c : cases) {
        auto parsed = RangeRef::fromA1(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(*parsed, c.range) << c.text;
        EXPECT_EQ(parsed->a1(), c.printed) << c.text;
        // The printed form must read back as the same range, even where it differs from the input.
        EXPECT_EQ(RangeRef::fromA1(c.printed), c.range) << c.printed;
    }
    // Both ends must be of one kind, so a cell with a column, a column with a row, and a cell with
    // a row are refused, as are sheet prefixes and open ends.
    for (auto bad : {"0:5", "1:1048577", "A1:B2:C3", "A1:", ":", "", "A1:B", "A:1", "A1:3", "Sheet1!A1",
                     " A1", "-1:2", "1:", "A:"})
        EXPECT_EQ(RangeRef::fromA1(bad), std::nullopt) << bad;
}

TEST(References, Json) {
    // ordered_json keeps members in the order they were added, which lets the dump be compared as
    // exact text.
    nlohmann::ordered_json j = CellRef(2, 5);
    EXPECT_EQ(j.dump(), R"({"row":2,"col":5})");
    // Reading goes by member name: order does not matter and the unknown "x" is ignored.
    EXPECT_EQ(nlohmann::json::parse(R"({"col":1,"row":4,"x":0})").get<CellRef>(), CellRef(4, 1));
    EXPECT_THROW(nlohmann::json::parse(R"({"row":4})").get<CellRef>(), Platform::JsonDecodeError);
    nlohmann::ordered_json r = RangeRef(1, 2, 3, 4);
    EXPECT_EQ(r.dump(), R"({"r0":1,"c0":2,"r1":3,"c1":4})");
    // Reading keeps the numbers as stored.
    auto stored = nlohmann::json::parse(R"({"r0":5,"c0":0,"r1":1,"c1":0})").get<RangeRef>();
    EXPECT_EQ(stored.r0, 5);
    EXPECT_EQ(stored.r1, 1);
    EXPECT_THROW(nlohmann::json::parse(R"({"r0":5,"c0":0,"r1":1})").get<RangeRef>(),
                 Platform::JsonDecodeError);
    // Numbers are not converted from other types: a string, a fraction or a boolean throws just as
    // a missing member does.
    EXPECT_THROW(nlohmann::json::parse(R"({"r0":"5","c0":0,"r1":1,"c1":0})").get<RangeRef>(),
                 Platform::JsonDecodeError);
    EXPECT_THROW(nlohmann::json::parse(R"({"row":1.5,"col":0})").get<CellRef>(), Platform::JsonDecodeError);
    EXPECT_THROW(nlohmann::json::parse(R"({"row":true,"col":0})").get<CellRef>(), Platform::JsonDecodeError);
}

TEST(References, HashingAndEquality) {
    // The third area has its corners swapped and equals the first once sorted, while the second
    // differs by sheet index, which leaves two.
    std::unordered_set<AreaRef> areas = {AreaRef(0, RangeRef(0, 0, 1, 1)), AreaRef(1, RangeRef(0, 0, 1, 1)),
                                         AreaRef(0, RangeRef(1, 1, 0, 0))};
    EXPECT_EQ(areas.size(), 2u);
    std::unordered_set<CellRef> cells = {CellRef(1, 2), CellRef(2, 1), CellRef(1, 2)};
    EXPECT_EQ(cells.size(), 2u);
}
