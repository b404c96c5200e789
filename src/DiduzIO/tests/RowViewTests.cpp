/*
 * Checks the helpers that turn stored cells, number formats, column widths and dates into what
 * files hold, and back. RowMajorCells orders a sparse cell store by row for writing, and the CSV
 * renderer gives a cell its text. The remaining tests classify format codes, convert widths
 * between characters and points, and convert ISO dates to serial numbers. The tests share no state
 * and touch no files. Where a value makes a round trip, the comparison is exact, since a small
 * drift would change a file on saving.
 */
#include <gtest/gtest.h>

#include "DiduzCore/Model/DateSerial.hpp"
#include "DiduzIO/CSV/CSVWriter.hpp"
#include "DiduzIO/CSV/RowMajorCells.hpp"
#include "DiduzIO/Support/SheetUnits.hpp"
#include "DiduzIO/Support/ISODate.hpp"
#include "DiduzIO/Support/NumberFormats.hpp"

using namespace DiduzIO;
using DiduzCore::Cell;
using DiduzCore::Value;
using NK = NumberFormats::Kind;

TEST(RowMajorCellsTest, SingleCellAndEmptyRows) {
    DiduzCore::CellStore store;
    store.set(2, 2, Cell(Value::num(1)));
    RowMajorCells view(store, true);
    // A key is the row times 65,536 plus the column, both from zero, so sorting the keys sorts by
    // row and then by column. Here it is 131,074.
    EXPECT_EQ(view.keys(), std::vector<std::int64_t>{2 * 65'536 + 2});
    EXPECT_EQ(view.lastRow(), 2);
    EXPECT_EQ(view.lastCol(), 2);
    std::vector<std::pair<std::int64_t, size_t>> rows;
    view.forEachRow([&](std::int64_t row, const RowMajorCells::RowCells& cells) {
        rows.emplace_back(row, cells.size());
    });
    // Rows 0 and 1 are visited with no cells, so a caller writing one line per row keeps row 2 in
    // its place.
    EXPECT_EQ(rows, (std::vector<std::pair<std::int64_t, size_t>>{{0, 0}, {1, 0}, {2, 1}}));
}

TEST(RowMajorCellsTest, OrderAndStyledBlanks) {
    DiduzCore::CellStore store;
    store.set(1, 3, Cell(Value::text("d")));
    store.set(0, 5, Cell(Value::num(2)));
    store.set(1, 0, Cell(Value::num(3)));
    store.set(4, 1, Cell(Value(), nullptr, 5));  // styled blank
    // With true, cells without content are left out: the styled blank in row 4 is neither in the
    // keys nor counted in the last row. With false, as below, it is kept.
    RowMajorCells content(store, true);
    // The cells were stored out of order and come back sorted: 5 is row 0, column 5, and 65,539 is
    // row 1, column 3.
    EXPECT_EQ(content.keys(), (std::vector<std::int64_t>{5, 65'536, 65'536 + 3}));
    EXPECT_EQ(content.lastRow(), 1);
    RowMajorCells all(store, false);
    EXPECT_EQ(all.lastRow(), 4);
    EXPECT_EQ(all.keys().back(), 4 * 65'536 + 1);
    std::vector<std::int64_t> cols;
    content.forEachRow([&](std::int64_t row, const RowMajorCells::RowCells& cells) {
        if (row == 1)
            for (const auto& c : cells) cols.push_back(c.first);
    });
    EXPECT_EQ(cols, (std::vector<std::int64_t>{0, 3}));
    DiduzCore::CellStore empty;
    RowMajorCells none(empty, false);
    // An empty store has -1 as its last row and column, because 0 would mean that one exists. The
    // row walk then makes no call.
    EXPECT_EQ(none.lastRow(), -1);
    EXPECT_EQ(none.lastCol(), -1);
    int calls = 0;
    none.forEachRow([&](std::int64_t, const RowMajorCells::RowCells&) { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST(RendererTest, DefaultAndCustom) {
    CSVWriteOptions o;
    auto render = CSVWriter::renderer(o, false);
    DiduzCore::CellStyle pct;
    pct.numberFormat = "0.00%";
    EXPECT_EQ(render(Cell(Value::num(0.125)), pct), "12.50%");
    EXPECT_EQ(render(Cell(Value::boolean(true)), DiduzCore::CellStyle()), "TRUE");
    // A formatter in the options replaces the cell's own number format, so 1 under a percent
    // format comes out as "custom".
    o.formatter = [](const Cell&, const DiduzCore::CellStyle&) { return std::string("custom"); };
    EXPECT_EQ(CSVWriter::renderer(o, false)(Cell(Value::num(1)), pct), "custom");
}

// Quoted text and bracketed colours or locales do not count: the letters in "days" make no date.
// An m is a minute beside hours or seconds and otherwise a month, so "mm:ss" is a time but "0 m" a
// date. A digit placeholder outweighs @, which makes "0@" a number.
TEST(NumberFormatsTest, Kinds) {
    const std::pair<const char*, NK> cases[] = {
        {"General", NK::general},
        {"GENERAL", NK::general},
        {"", NK::general},
        {"[Red]General", NK::general},
        {"@", NK::text},
        {"0.00%", NK::percent},
        {"0.00E+00", NK::scientific},
        {"# ?/?", NK::fraction},
        {"#,##0.00;[Red]-#,##0.00", NK::number},
        {"_(* #,##0_)", NK::number},
        {"yyyy-mm-dd", NK::date},
        {"mmm-yy", NK::date},
        {"hh:mm:ss", NK::time},
        {"h:mm AM/PM", NK::time},
        {"mm:ss", NK::time},
        {"[h]:mm:ss", NK::time},
        {"yyyy-mm-dd hh:mm:ss", NK::dateTime},
        {"m/d/yyyy h:mm", NK::dateTime},
        {"0 \"days\"", NK::number},
        {"0 m", NK::date},
        {"[$-409]0.00", NK::number},
        {"0@", NK::number},
        {"\"x\"@", NK::text},
    };
    for (const auto& [code, kind] : cases) EXPECT_EQ(NumberFormats::kind(code), kind) << code;
    EXPECT_TRUE(NumberFormats::isDateTime("[mm]:ss"));
    EXPECT_FALSE(NumberFormats::isDateTime("0.00"));
    // The file's own codes come before the built-in ones: 14 is "m/d/yyyy" until the map redefines
    // it. A number found in neither, such as 200, falls back to General.
    EXPECT_EQ(NumberFormats::code(14, {}), "m/d/yyyy");
    EXPECT_EQ(NumberFormats::code(200, {}), "General");
    EXPECT_EQ(NumberFormats::code(14, {{14, "dd.mm.yyyy"}}), "dd.mm.yyyy");
    EXPECT_EQ(NumberFormats::builtinID("0.00%"), 10);
    EXPECT_EQ(NumberFormats::builtin().size(), 36u);
}

TEST(SheetUnitsTest, Conversions) {
    // One character of width is 5.25 points: 8.43 times 5.25 is 44.2575, and 48 divided by 5.25 is
    // about 9.142857.
    EXPECT_DOUBLE_EQ(SheetUnits::points(8.43), 44.2575);
    EXPECT_NEAR(SheetUnits::columnWidth(48), 9.142857, 1e-6);
    EXPECT_EQ(SheetUnits::maximumDigitWidth("Calibri", 11), 7);
    // Sizes taken from a file may be absurd. A negative one gives the same width as size 11, a
    // huge one stays finite, and a tiny one still gives 1, so a division by the width cannot meet
    // zero.
    EXPECT_EQ(SheetUnits::maximumDigitWidth("Calibri", -1), 7);
    EXPECT_EQ(SheetUnits::maximumDigitWidth("Arial", 1e300), 303);
    EXPECT_EQ(SheetUnits::maximumDigitWidth("Arial", 0.1), 1);
    EXPECT_EQ(SheetUnits::papers().size(), 9u);
    EXPECT_EQ(SheetUnits::papers()[5].name, "A4");
}

// A column width read from a file and written back is the text it was, whatever the digits' width; one
// with more decimals than the points keep is written with fewer, and reads back as the same points.
TEST(SheetUnitsTest, ColumnWidthsWrittenBackAsRead) {
    for (const double mdw : {7.0, 8.0, 10.1796875, 6.5}) {
        for (const double width : {20.0, 25.0, 10.0, 8.43, 0.5, 1.0, 255.0, 13.5703}) {
            const double points = SheetUnits::columnPoints(width, mdw);
            EXPECT_EQ(SheetUnits::columnWidthForPoints(points, mdw), width) << width << " at " << mdw;
        }
        // This width has more decimals than survive, so the points are compared instead of the
        // text. The last check shows that a second round trip changes nothing more, so repeated
        // saving does not drift.
        const double points = SheetUnits::columnPoints(13.5703125, mdw);
        const double written = SheetUnits::columnWidthForPoints(points, mdw);
        EXPECT_EQ(SheetUnits::columnPoints(written, mdw), points) << mdw;
        EXPECT_EQ(SheetUnits::columnWidthForPoints(SheetUnits::columnPoints(written, mdw), mdw), written) << mdw;
    }
}

TEST(ISODateTest, SerialAndText) {
    const double d = DiduzCore::DateSerial::serial(2024, 3, 5, false);
    EXPECT_EQ(ISODate::serial("2024-03-05", false), d);
    EXPECT_EQ(ISODate::serial(" 2024-03-05T12:00:00Z ", false), d + 0.5);
    // The offset is accepted but not applied: noon stays half a day and is not moved to 10:00.
    EXPECT_EQ(ISODate::serial("2024-03-05T12:00+02:00", false), d + 0.5);
    // 36 hours are 1.5 days; combined with a date, even 24:00 is refused.
    EXPECT_EQ(ISODate::serial("36:00", false), 1.5);  // a time alone has no upper bound
    EXPECT_FALSE(ISODate::serial("2024-03-05T24:00", false));
    EXPECT_FALSE(ISODate::serial("2024-13-01", false));
    EXPECT_FALSE(ISODate::serial("24-03-05", false));
    EXPECT_EQ(ISODate::serial("1899-12-31", false), 0);
    EXPECT_FALSE(ISODate::serial("1899-12-30", false));  // negative serial
    EXPECT_EQ(ISODate::text(d, false, false), "2024-03-05");
    EXPECT_EQ(ISODate::text(d + 0.5, false, false), "2024-03-05T12:00:00");
    // 0.75 of a day is 18 hours, and a serial below 1 is written here with the date 1900-01-01.
    EXPECT_EQ(ISODate::text(0.75, false, true), "1900-01-01T18:00:00");
    EXPECT_EQ(ISODate::text(d + 1.5 / 86400, false, false), "2024-03-05T00:00:01.500");
    // This is about nine microseconds before midnight. Rounding to milliseconds would give
    // 24:00:00, so the text stops at the last millisecond of the day.
    EXPECT_EQ(ISODate::text(d + 0.9999999999, false, false), "2024-03-05T23:59:59.999");
}
