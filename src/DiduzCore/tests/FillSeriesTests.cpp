// Fill series: progressions and trends, dates, built-in lists with letter case, numbered texts, the copy
// rule with formulas shifted, preconditions, fill down and right, and undo as one step.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "TestSupport/A1.hpp"
#include "TestSupport/Book.hpp"
#include "TestSupport/Values.hpp"

using namespace DiduzCore;

namespace {

using TestSupport::num;
using TestSupport::range;
using TestSupport::txt;

// Adds to the shared book a reader for a run of cells, so that a filled row can be compared with a
// list of expected texts in one expectation.
struct Book : TestSupport::Book {
    // Texts of a row from column A rightwards.
    std::vector<std::string> rowTexts(std::int64_t row, std::int64_t from, std::int64_t count) {
        std::vector<std::string> out;
        for (std::int64_t c = from; c < from + count; ++c)
            out.emplace_back(engine->value(0, row, c).textView());
        return out;
    }
};

}  // namespace

TEST(FillSeries, ProgressionsAndTrends) {
    Book b;
    b.put("A5", num(1));
    b.put("A6", num(2));
    // The target includes the source. The step from 1 to 2 is carried on, so A7 gets 3 and A9 gets
    // 5.
    b.engine->fill(0, range("A5:A6"), range("A5:A9"));
    EXPECT_EQ(b.value("A7"), num(3));
    EXPECT_EQ(b.value("A9"), num(5));
    EXPECT_EQ(b.engine->undoLabel(), "Fill");

    b.put("B5", num(1));
    b.put("B6", num(2));
    b.put("B7", num(4));
    // Three unevenly spaced numbers are extended along their least-squares line. With B5 as
    // position 0 the slope is 3/2 and the value there 5/6, so B8 at position 3 gives 5/6 + 9/2 = 5
    // 1/3, and B4 at position -1 gives -2/3.
    b.engine->fill(0, range("B5:B7"), range("B4:B10"));
    EXPECT_NEAR(b.value("B8").asNumber(), 5.0 + 1.0 / 3, 1e-12);
    EXPECT_NEAR(b.value("B9").asNumber(), 6.0 + 5.0 / 6, 1e-12);
    EXPECT_NEAR(b.value("B10").asNumber(), 8.0 + 1.0 / 3, 1e-12);
    EXPECT_NEAR(b.value("B4").asNumber(), -2.0 / 3, 1e-12);
    EXPECT_EQ(b.value("B5"), num(1));  // the source stays

    // A single plain number repeats; a single date counts days, both ways.
    b.put("C2", num(7));
    b.engine->fill(0, range("C2"), range("C1:C4"));
    EXPECT_EQ(b.value("C1"), num(7));
    EXPECT_EQ(b.value("C4"), num(7));
    b.put("D2", num(45000));
    CellStyle date;
    date.numberFormat = "yyyy-mm-dd";
    // Row 1, column 3 is D2. Its date format is what makes 45000 count by days, where the plain 7
    // above repeats.
    b.engine->setStyle(0, 1, 3, date);
    b.engine->fill(0, range("D2"), range("D1:D4"));
    EXPECT_EQ(b.value("D1"), num(44999));
    EXPECT_EQ(b.value("D3"), num(45001));
    EXPECT_EQ(b.value("D4"), num(45002));
    // The filled D4 takes over the style of D2 along with the value.
    EXPECT_EQ(b.engine->cell(0, 3, 3)->style, b.engine->cell(0, 1, 3)->style);
    // A date in a column formatted as dates, without a style of its own, counts days as well.
    const std::int32_t dates = b.wb->styles.intern(date);
    b.engine->editMeta(0, [&](SheetMeta& m) { m.colStyles[4] = dates; });
    b.put("E2", num(45000));
    // Makes sure that E2 has no style of its own; otherwise the test would not show that the
    // column's format is enough.
    ASSERT_EQ(b.engine->cell(0, 1, 4)->style, 0);
    b.engine->fill(0, range("E2"), range("E2:E4"));
    EXPECT_EQ(b.value("E4"), num(45002));
}

TEST(FillSeries, BuiltInListsKeepTheLetterCase) {
    // The distance between the source items is the step: Jan and Apr give three months and wrap
    // past December to Jan. Equal items give step 0 and repeat. "May" is both a full and a short
    // name and continues with the full June. "Item 009" keeps its three digits.
    const struct {
        std::vector<const char*> source;
        std::vector<std::string> next;
    } cases[] = {
        {{"Mon"}, {"Tue", "Wed", "Thu", "Fri", "Sat", "Sun", "Mon"}},
        {{"MONDAY"}, {"TUESDAY", "WEDNESDAY"}},
        {{"Jan", "Apr"}, {"Jul", "Oct", "Jan"}},
        {{"janvier"}, {"f\u00E9vrier", "mars"}},
        {{"Q3"}, {"Q4", "Q1"}},
        {{"May"}, {"June", "July"}},
        {{"may"}, {"june"}},
        {{"Item 9"}, {"Item 10", "Item 11"}},
        {{"Item 009"}, {"Item 010"}},
        {{"x1", "x3"}, {"x5", "x7"}},
        {{"A1", "A1"}, {"A1", "A1"}},
        {{"Mon", "Mon"}, {"Mon", "Mon"}},
    };
    for (const auto& c : cases) {
        Book b;
        const auto n = static_cast<std::int64_t>(c.source.size());
        for (std::int64_t i = 0; i < n; ++i) b.engine->set(0, 0, i, CellInput::value(txt(c.source[i])));
        const auto m = static_cast<std::int64_t>(c.next.size());
        // Range ends are inclusive: Jan and Apr (n = 2) with three expected items (m = 3) fill
        // columns 0 to 4. The comparison then starts at column n, past the source.
        b.engine->fill(0, RangeRef(0, 0, 0, n - 1), RangeRef(0, 0, 0, n + m - 1));
        EXPECT_EQ(b.rowTexts(0, n, m), c.next) << c.source[0];
    }
}

TEST(FillSeries, NumberedTextsBackwardsStopAtZero) {
    Book b;
    b.put("A5", txt("Step 2"));
    // The source is the last cell of the target, so the fill runs upwards: 1, 0, and then 0 again
    // instead of -1.
    b.engine->fill(0, range("A5"), range("A2:A5"));
    EXPECT_EQ(b.value("A4"), txt("Step 1"));
    EXPECT_EQ(b.value("A3"), txt("Step 0"));
    EXPECT_EQ(b.value("A2"), txt("Step 0"));
}

TEST(FillSeries, CopyRuleShiftsFormulasAndClearsForEmptySources) {
    Book b;
    // The formula is given without its equals sign, while input() shows it with one.
    ASSERT_TRUE(b.engine->setFormula(0, 0, 1, "A1"));
    b.engine->fill(0, range("B1"), range("B1:B3"));
    EXPECT_EQ(b.input("B2"), "=A2");
    EXPECT_EQ(b.input("B3"), "=A3");

    b.put("C1", num(5));
    b.put("C4", txt("old"));
    // The empty C2 is part of the repeated pattern, so the cells below become 5, empty, 5, and the
    // old text in C4 is removed.
    b.engine->fill(0, range("C1:C2"), range("C1:C5"));
    EXPECT_EQ(b.value("C3"), num(5));
    EXPECT_FALSE(b.stored("C4"));
    EXPECT_EQ(b.value("C5"), num(5));

    b.put("D1", num(1));
    b.put("D2", txt("x"));
    // A number next to a text forms no series, so the pair is repeated in turn.
    b.engine->fill(0, range("D1:D2"), range("D1:D5"));
    EXPECT_EQ(b.value("D3"), num(1));
    EXPECT_EQ(b.value("D4"), txt("x"));
    EXPECT_EQ(b.value("D5"), num(1));

    // Right and upwards: formulas shift by columns, references leaving the sheet become #REF!.
    ASSERT_TRUE(b.engine->setFormula(0, 9, 1, "A10+1"));
    b.engine->fill(0, range("B10"), range("A10:C10"));
    EXPECT_EQ(b.input("A10"), "=#REF!+1");
    EXPECT_EQ(b.input("C10"), "=B10+1");
}

TEST(FillSeries, PreconditionsFailSilently) {
    Book b;
    b.put("A1", num(1));
    b.put("A2", num(2));
    // Taken after the setup edits, so a refused fill that still counted as a change would show up.
    const std::int64_t changes = b.engine->changeCount();
    b.engine->fill(0, range("A1:A2"), range("A1:B4"));  // both directions
    b.engine->fill(0, range("A1:A2"), range("A1:A2"));  // same range
    b.engine->fill(0, range("A1:A2"), range("A3:A6"));  // does not contain the source
    b.engine->fill(0, range("A1:A2"), range("B1:B6"));
    EXPECT_EQ(b.engine->changeCount(), changes);
    EXPECT_FALSE(b.stored("A3"));
}

TEST(FillSeries, OneUndoStepEachWay) {
    Book b;
    b.put("A1", num(1));
    b.put("A2", num(2));
    b.engine->fill(0, range("A1:A2"), range("A1:A10"));
    // Only the cells outside the source count: 10 in the target less 2 in the source.
    EXPECT_EQ(b.engine->lastUndoStep()->cellCount, 8);
    b.engine->undo();
    EXPECT_FALSE(b.stored("A3"));
    EXPECT_FALSE(b.stored("A10"));
    b.engine->redo();
    EXPECT_EQ(b.value("A10"), num(10));
}

TEST(FillSeries, FillDownAndRightCopyTheFirstLine) {
    Book b;
    b.put("A1", num(4));
    ASSERT_TRUE(b.engine->setFormula(0, 0, 1, "A1*2"));
    b.put("C1", txt("t"));
    // This value lies in the way of the fill; it is overwritten and must come back with the undo.
    b.put("B3", num(99));
    b.engine->fillDown(0, range("A1:C4"));
    EXPECT_EQ(b.engine->undoLabel(), "Fill Down");
    // Four single edits (A1, B1, C1 and B3) and one step for the whole fill.
    EXPECT_EQ(b.engine->undoStack().size(), 5u);
    for (const char* a1 : {"A2", "A3", "A4"}) EXPECT_EQ(b.value(a1), num(4));
    EXPECT_EQ(b.input("B3"), "=A3*2");
    EXPECT_EQ(b.input("B4"), "=A4*2");
    EXPECT_EQ(b.value("C4"), txt("t"));

    // The first column is the source here, so the text in C1 gives way to the 4 from A1.
    b.engine->fillRight(0, range("A1:C1"));
    EXPECT_EQ(b.engine->undoLabel(), "Fill Right");
    EXPECT_EQ(b.value("C1"), num(4));

    // Steps come off in reverse order: the first undo takes back the fill to the right, the second
    // the fill down.
    b.engine->undo();
    b.engine->undo();
    EXPECT_EQ(b.value("B3"), num(99));
    EXPECT_FALSE(b.stored("A4"));

    const std::size_t steps = b.engine->undoStack().size();
    // A single row has no cells below its first line, so nothing changes and no undo step is
    // added.
    b.engine->fillDown(0, range("A1:C1"));
    EXPECT_EQ(b.engine->undoStack().size(), steps);
}
