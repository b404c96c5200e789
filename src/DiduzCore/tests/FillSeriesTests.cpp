// Fill series: progressions and trends, dates, built-in lists with letter case, numbered texts, the copy
// rule with formulas shifted, preconditions, fill down and right, and undo as one step.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"

using namespace DiduzCore;

namespace {

RangeRef R(std::string_view a1) {
    return *RangeRef::fromA1(a1);
}

struct Book {
    WorkbookPtr wb;
    std::unique_ptr<CalcEngine> engine;

    Book() {
        wb = std::make_shared<Workbook>(std::vector<std::string>{"Vedur1"});
        engine = std::make_unique<CalcEngine>(wb, FunctionRegistry::standard(), true);
    }
    void put(std::string_view a1, Value v) { engine->set(0, a1, CellInput::value(v)); }
    Value value(std::string_view a1) {
        const CellRef c = *CellRef::fromA1(a1);
        return engine->value(0, c.row, c.col);
    }
    std::string input(std::string_view a1) {
        const CellRef c = *CellRef::fromA1(a1);
        return engine->inputText(0, c.row, c.col);
    }
    bool stored(std::string_view a1) {
        const CellRef c = *CellRef::fromA1(a1);
        return engine->cell(0, c.row, c.col).has_value();
    }
    // Texts of a row from column A rightwards.
    std::vector<std::string> rowTexts(std::int64_t row, std::int64_t from, std::int64_t count) {
        std::vector<std::string> out;
        for (std::int64_t c = from; c < from + count; ++c)
            out.emplace_back(engine->value(0, row, c).textView());
        return out;
    }
};

Value N(double x) {
    return Value::num(x);
}
Value T(const char* s) {
    return Value::text(s);
}

}  // namespace

TEST(FillSeries, ProgressionsAndTrends) {
    Book b;
    b.put("A5", N(1));
    b.put("A6", N(2));
    b.engine->fill(0, R("A5:A6"), R("A5:A9"));
    EXPECT_EQ(b.value("A7"), N(3));
    EXPECT_EQ(b.value("A9"), N(5));
    EXPECT_EQ(b.engine->undoLabel(), "Fill");

    b.put("B5", N(1));
    b.put("B6", N(2));
    b.put("B7", N(4));
    b.engine->fill(0, R("B5:B7"), R("B4:B10"));
    EXPECT_NEAR(b.value("B8").asNumber(), 5.0 + 1.0 / 3, 1e-12);
    EXPECT_NEAR(b.value("B9").asNumber(), 6.0 + 5.0 / 6, 1e-12);
    EXPECT_NEAR(b.value("B10").asNumber(), 8.0 + 1.0 / 3, 1e-12);
    EXPECT_NEAR(b.value("B4").asNumber(), -2.0 / 3, 1e-12);
    EXPECT_EQ(b.value("B5"), N(1));  // the source stays

    // A single plain number repeats; a single date counts days, both ways.
    b.put("C2", N(7));
    b.engine->fill(0, R("C2"), R("C1:C4"));
    EXPECT_EQ(b.value("C1"), N(7));
    EXPECT_EQ(b.value("C4"), N(7));
    b.put("D2", N(45000));
    CellStyle date;
    date.numberFormat = "yyyy-mm-dd";
    b.engine->setStyle(0, 1, 3, date);
    b.engine->fill(0, R("D2"), R("D1:D4"));
    EXPECT_EQ(b.value("D1"), N(44999));
    EXPECT_EQ(b.value("D3"), N(45001));
    EXPECT_EQ(b.value("D4"), N(45002));
    EXPECT_EQ(b.engine->cell(0, 3, 3)->style, b.engine->cell(0, 1, 3)->style);
}

TEST(FillSeries, BuiltInListsKeepTheLetterCase) {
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
        for (std::int64_t i = 0; i < n; ++i) b.engine->set(0, 0, i, CellInput::value(T(c.source[i])));
        const auto m = static_cast<std::int64_t>(c.next.size());
        b.engine->fill(0, RangeRef(0, 0, 0, n - 1), RangeRef(0, 0, 0, n + m - 1));
        EXPECT_EQ(b.rowTexts(0, n, m), c.next) << c.source[0];
    }
}

TEST(FillSeries, NumberedTextsBackwardsStopAtZero) {
    Book b;
    b.put("A5", T("Step 2"));
    b.engine->fill(0, R("A5"), R("A2:A5"));
    EXPECT_EQ(b.value("A4"), T("Step 1"));
    EXPECT_EQ(b.value("A3"), T("Step 0"));
    EXPECT_EQ(b.value("A2"), T("Step 0"));
}

TEST(FillSeries, CopyRuleShiftsFormulasAndClearsForEmptySources) {
    Book b;
    ASSERT_TRUE(b.engine->setFormula(0, 0, 1, "A1"));
    b.engine->fill(0, R("B1"), R("B1:B3"));
    EXPECT_EQ(b.input("B2"), "=A2");
    EXPECT_EQ(b.input("B3"), "=A3");

    b.put("C1", N(5));
    b.put("C4", T("old"));
    b.engine->fill(0, R("C1:C2"), R("C1:C5"));
    EXPECT_EQ(b.value("C3"), N(5));
    EXPECT_FALSE(b.stored("C4"));
    EXPECT_EQ(b.value("C5"), N(5));

    b.put("D1", N(1));
    b.put("D2", T("x"));
    b.engine->fill(0, R("D1:D2"), R("D1:D5"));
    EXPECT_EQ(b.value("D3"), N(1));
    EXPECT_EQ(b.value("D4"), T("x"));
    EXPECT_EQ(b.value("D5"), N(1));

    // Right and upwards: formulas shift by columns, references leaving the sheet become #REF!.
    ASSERT_TRUE(b.engine->setFormula(0, 9, 1, "A10+1"));
    b.engine->fill(0, R("B10"), R("A10:C10"));
    EXPECT_EQ(b.input("A10"), "=#REF!+1");
    EXPECT_EQ(b.input("C10"), "=B10+1");
}

TEST(FillSeries, PreconditionsFailSilently) {
    Book b;
    b.put("A1", N(1));
    b.put("A2", N(2));
    const std::int64_t changes = b.engine->changeCount();
    b.engine->fill(0, R("A1:A2"), R("A1:B4"));  // both directions
    b.engine->fill(0, R("A1:A2"), R("A1:A2"));  // same range
    b.engine->fill(0, R("A1:A2"), R("A3:A6"));  // does not contain the source
    b.engine->fill(0, R("A1:A2"), R("B1:B6"));
    EXPECT_EQ(b.engine->changeCount(), changes);
    EXPECT_FALSE(b.stored("A3"));
}

TEST(FillSeries, OneUndoStepEachWay) {
    Book b;
    b.put("A1", N(1));
    b.put("A2", N(2));
    b.engine->fill(0, R("A1:A2"), R("A1:A10"));
    EXPECT_EQ(b.engine->lastUndoStep()->cellCount, 8);
    b.engine->undo();
    EXPECT_FALSE(b.stored("A3"));
    EXPECT_FALSE(b.stored("A10"));
    b.engine->redo();
    EXPECT_EQ(b.value("A10"), N(10));
}

TEST(FillSeries, FillDownAndRightCopyTheFirstLine) {
    Book b;
    b.put("A1", N(4));
    ASSERT_TRUE(b.engine->setFormula(0, 0, 1, "A1*2"));
    b.put("C1", T("t"));
    b.put("B3", N(99));
    b.engine->fillDown(0, R("A1:C4"));
    EXPECT_EQ(b.engine->undoLabel(), "Fill Down");
    EXPECT_EQ(b.engine->undoStack().size(), 5u);
    for (const char* a1 : {"A2", "A3", "A4"}) EXPECT_EQ(b.value(a1), N(4));
    EXPECT_EQ(b.input("B3"), "=A3*2");
    EXPECT_EQ(b.input("B4"), "=A4*2");
    EXPECT_EQ(b.value("C4"), T("t"));

    b.engine->fillRight(0, R("A1:C1"));
    EXPECT_EQ(b.engine->undoLabel(), "Fill Right");
    EXPECT_EQ(b.value("C1"), N(4));

    b.engine->undo();
    b.engine->undo();
    EXPECT_EQ(b.value("B3"), N(99));
    EXPECT_FALSE(b.stored("A4"));

    const std::size_t steps = b.engine->undoStack().size();
    b.engine->fillDown(0, R("A1:C1"));
    EXPECT_EQ(b.engine->undoStack().size(), steps);
}
