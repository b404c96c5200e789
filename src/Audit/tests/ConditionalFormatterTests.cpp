/*
 * Checks which cells conditional formatting rules match and what style, colour, bar or icon they
 * give. Most tests fill the first sheet of a small workbook, add rules to it and ask the formatter
 * for the effects in a window of cells. Results come back as a map by cell, in which a cell
 * without any effect is absent. Matched rules are named by their position in the sheet's list, not
 * by priority. The last two tests cover time rather than matching: when statistics are computed
 * again, and what is served while another thread recalculates.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "Audit/Rules/ConditionalFormatter.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "TestSupport/A1.hpp"
#include "TestSupport/Book.hpp"

using namespace Audit;
using DiduzCore::ConditionalFormat;
using DiduzCore::DiffStyle;
using DiduzCore::RGBA;
using DiduzCore::ScalePoint;
using DiduzCore::Value;
using Kind = DiduzCore::ConditionalRuleKind;
using TestSupport::at;
using TestSupport::range;

namespace {

DiffStyle bold() {
    DiffStyle s;
    s.bold = true;
    return s;
}

struct Sheet {
    TestSupport::Book book;
    // Must stay below book: members are built in order, and the formatter is constructed from the
    // book's engine.
    ConditionalFormatter formatter{*book.engine};

    void rule(std::string_view a1, Kind kind, DiffStyle style = bold(), std::int64_t priority = 0,
              bool stop = false) {
        ConditionalFormat f({range(a1)}, std::move(kind), std::move(style), priority);
        f.stopIfTrue = stop;
        book.wb->sheets[0]->meta().conditionalFormats.push_back(std::move(f));
        // The rule goes straight into the sheet's metadata, so the formatter has to be told that
        // its rules have changed.
        formatter.invalidate();
    }
    void column(const std::vector<double>& xs, std::string_view col = "A") {
        // The first value goes to row 1, the second to row 2, and so on.
        for (std::size_t i = 0; i < xs.size(); ++i) book.number(std::string(col) + std::to_string(i + 1), xs[i]);
    }
    EffectMap effects(std::string_view window) { return formatter.effects(0, range(window)); }
    // The rows (1-based) of column A matched in the window.
    std::vector<int> matchedRows(std::string_view window) {
        std::vector<int> rows;
        auto m = effects(window);
        const auto w = range(window);
        // Cell references count rows from 0, so row 0 of the window A1:A5 is listed as 1. Just the
        // window's first column is looked at.
        for (std::int64_t r = w.r0; r <= w.r1; ++r)
            if (m.contains(DiduzCore::CellRef{r, w.c0})) rows.push_back(static_cast<int>(r + 1));
        return rows;
    }
};

}  // namespace

TEST(ConditionalFormatter, NoRulesOrBadSheetGiveNothing) {
    Sheet s;
    // Written but never calculated, so it stays pending; the count below would drop to 0 if asking
    // for effects had run the engine.
    s.book.formula("B1", "1+1");
    EXPECT_TRUE(s.effects("A1:C3").empty());
    EXPECT_GT(s.book.engine->pendingCount(), 0);  // nothing recalculated for a sheet without rules
    EXPECT_TRUE(s.formatter.effects(5, range("A1")).empty());
    EXPECT_TRUE(s.formatter.effects(-1, range("A1")).empty());
}

// The bounds of "between" may come in either order and are included: 10 and 1 match the values 1,
// 5 and 10, in rows 2 to 4. An operand may start with "=". A missing second bound, an operator in
// the wrong case or an operand that is an error makes the rule match nothing.
TEST(ConditionalFormatter, CellIsOperators) {
    const struct {
        const char* op;
        std::vector<std::string> formulas;
        std::vector<int> rows;  // of the values 0, 1, 5, 10, 11
    } cases[] = {
        {"between", {"10", "1"}, {2, 3, 4}},
        {"notBetween", {"10", "1"}, {1, 5}},
        {"between", {"10"}, {}},
        {"greaterThan", {"=5"}, {4, 5}},
        {"Equal", {"5"}, {}},
        {"equal", {""}, {}},
        {"equal", {"1/0"}, {}},
    };
    for (const auto& c : cases) {
        Sheet s;
        s.column({0, 1, 5, 10, 11});
        s.rule("A1:A5", Kind::cellIs(c.op, c.formulas));
        EXPECT_EQ(s.matchedRows("A1:A5"), c.rows) << c.op;
    }
}

TEST(ConditionalFormatter, CellIsTextAndBlankOperands) {
    Sheet s;
    s.book.put("A1", Value::text("ABC"));
    // Texts compare without regard to case, so "ABC" equals "abc", while the empty A2 does not
    // equal a text.
    s.rule("A1:A3", Kind::cellIs("equal", {"\"abc\""}));
    s.rule("B1:B2", Kind::cellIs("equal", {"0"}));
    auto m = s.effects("A1:B3");
    EXPECT_TRUE(m.contains(at("A1")));
    EXPECT_TRUE(m.contains(at("B1")));  // an empty cell compares equal to 0
    EXPECT_FALSE(m.contains(at("A2")));
}

TEST(ConditionalFormatter, RelativeOperandsMoveAbsoluteOnesEvaluateOnce) {
    Sheet s;
    s.column({5, 5, 5});
    s.column({5, 4, 6}, "B");
    // B1 is written for the first cell of the range and moves with it: the pairs are 5 and 5, 5
    // and 4, 5 and 6, so row 1 alone matches.
    s.rule("A1:A3", Kind::cellIs("equal", {"B1"}));
    EXPECT_EQ(s.matchedRows("A1:A3"), (std::vector<int>{1}));
    Sheet t;
    t.column({5, 5, 4});
    t.column({5, 9, 9}, "B");
    // The fixed operand stays at 5, so rows 1 and 2 match. If it moved, row 2 would compare 5 with
    // 9 and fail.
    t.rule("A1:A3", Kind::cellIs("equal", {"$B$1"}));
    EXPECT_EQ(t.matchedRows("A1:A3"), (std::vector<int>{1, 2}));
}

TEST(ConditionalFormatter, FormulaRules) {
    Sheet s;
    s.column({9, 1, 7});
    s.rule("A1:A3", Kind::formula("A1>5"));
    EXPECT_EQ(s.matchedRows("A1:A3"), (std::vector<int>{1, 3}));
    Sheet t;
    t.column({1, 2});
    // A formula that returns the text TRUE is not a true result, and the next one cannot be
    // parsed; neither matches a cell.
    t.rule("A1:A2", Kind::formula("\"TRUE\""));
    t.rule("A1:A2", Kind::formula("A1+"));
    EXPECT_TRUE(t.effects("A1:A2").empty());
}

TEST(ConditionalFormatter, OrderStopAndStyleMerging) {
    Sheet s;
    s.column({1});
    DiffStyle red = bold();
    red.fill = RGBA::hex(0xFF0000);
    DiffStyle italicNotBold;
    italicNotBold.bold = false;
    italicNotBold.italic = true;
    italicNotBold.fill = RGBA::hex(0x0000FF);
    // Added first but with priority 2, so the rule added after it is applied first. That is why
    // the matched positions read 1, then 0.
    s.rule("A1", Kind::formula("TRUE"), italicNotBold, 2);
    s.rule("A1", Kind::formula("TRUE"), red, 1);
    auto m = s.effects("A1");
    const ConditionalEffect& e = m.at(at("A1"));
    EXPECT_EQ(e.matchedRules, (std::vector<std::int64_t>{1, 0}));
    // The rule applied first wins each property it sets, here bold and the red fill. Italic is
    // unset there, so the later rule supplies it.
    EXPECT_EQ(e.style->bold, true);
    EXPECT_EQ(e.style->italic, true);
    EXPECT_EQ(e.style->fill, RGBA::hex(0xFF0000));

    Sheet t;
    t.column({1, 2});
    // stopIfTrue works for a colour scale as well: the scale applies to the cell and thereby keeps
    // the rule with priority 2 from being reached.
    t.rule("A1:A2", Kind::colorScale({ScalePoint("min", {}, RGBA::black), ScalePoint("max", {}, RGBA::white)}),
           {}, 1, true);
    t.rule("A1:A2", Kind::formula("TRUE"), bold(), 2);
    auto n = t.effects("A1:A2");
    EXPECT_EQ(n.at(at("A1")).matchedRules, (std::vector<std::int64_t>{0}));  // the scale stopped it
    EXPECT_FALSE(n.at(at("A1")).style);
}

// A style rule's fill shows over a colour scale's whatever the order of the two rules; the scale's fill is
// still kept, and a style without a fill lets the scale show.
TEST(ConditionalFormatter, AStyleFillWinsOverAScaleWhateverTheOrder) {
    const RGBA red(255, 0, 0, 255), green(0, 255, 0, 255), band = RGBA::hex(0xDDEEFF);
    DiffStyle banded = bold();
    banded.fill = band;
    const auto scale = Kind::colorScale({ScalePoint("min", {}, red), ScalePoint("max", {}, green)});
    const struct {
        bool scaleFirst;
        DiffStyle style;
        RGBA shown;
    } cases[] = {
        {true, banded, band},
        {false, banded, band},
        {true, bold(), green},
        {false, bold(), green},
    };
    for (const auto& c : cases) {
        Sheet s;
        s.column({0, 5, 10});
        // The smaller priority is applied first, so 1 and 2 are swapped between the two rules to
        // test both orders.
        s.rule("A1:A3", scale, {}, c.scaleFirst ? 1 : 2);
        s.rule("A1:A3", Kind::formula("TRUE"), c.style, c.scaleFirst ? 2 : 1);
        // Taken as a copy, because the map returned by effects() is gone after this statement. A3
        // holds the largest value, so the scale gives it pure green.
        const auto e = s.effects("A1:A3").at(at("A3"));
        EXPECT_EQ(e.effectiveFill(), c.shown) << "scale first: " << c.scaleFirst;
        EXPECT_EQ(e.scaleFill, green);
        ASSERT_TRUE(e.style);
        EXPECT_EQ(e.style->bold, true);
    }
}

TEST(ConditionalFormatter, OverlappingRangesMatchOnce) {
    Sheet s;
    s.column({1, 2});
    ConditionalFormat f({range("A1:A2"), range("A2:A3")}, Kind::formula("TRUE"), bold(), 0);
    // There is no invalidate() here, unlike in rule(), because the formatter has not been asked
    // for anything yet. A2 lies in both areas of the rule, which must still be listed once.
    s.book.wb->sheets[0]->meta().conditionalFormats.push_back(f);
    EXPECT_EQ(s.effects("A2").at(at("A2")).matchedRules, (std::vector<std::int64_t>{0}));
}

TEST(ConditionalFormatter, ColourScales) {
    Sheet s;
    s.column({0, 5, 10});
    const RGBA red(255, 0, 0, 255), green(0, 255, 0, 255);
    s.rule("A1:A3", Kind::colorScale({ScalePoint("min", {}, red), ScalePoint("max", {}, green)}));
    auto m = s.effects("A1:A3");
    EXPECT_EQ(m.at(at("A1")).scaleFill, red);
    // 5 lies halfway between 0 and 10, so red and green are both 127.5, rounded up to 128.
    EXPECT_EQ(m.at(at("A2")).scaleFill, RGBA(128, 128, 0, 255));
    EXPECT_EQ(m.at(at("A3")).scaleFill, green);
    EXPECT_EQ(m.at(at("A2")).effectiveFill(), RGBA(128, 128, 0, 255));

    Sheet p;  // a percentile point over 1..4 sits at 2.5
    p.column({1, 2, 2.5, 4});
    p.rule("A1:A4", Kind::colorScale({ScalePoint("min", {}, red), ScalePoint("percentile", "50", green)}));
    auto q = p.effects("A1:A4");
    // Values at or above the last point take its colour without going further: the 50th percentile
    // is no higher than 2.5, so A3 and A4 are both plain green.
    EXPECT_EQ(q.at(at("A3")).scaleFill, green);
    EXPECT_EQ(q.at(at("A4")).scaleFill, green);
}

// Common number parsers accept these words as values, and a threshold that is not finite would
// spoil the arithmetic on positions. The scale and the bar must both give nothing, although their
// other point is usable.
TEST(ConditionalFormatter, NonFiniteThresholdTextsAreNoThresholds) {
    for (const char* text : {"nan", "inf", "-inf", "NaN"}) {
        Sheet s;
        s.column({0, 5, 10});
        s.rule("A1:A3", Kind::colorScale({ScalePoint("num", text, RGBA::black), ScalePoint("max", {}, RGBA::white)}));
        s.rule("A1:A3", Kind::dataBar(ScalePoint("num", text), ScalePoint("max"), RGBA::black));
        EXPECT_TRUE(s.effects("A1:A3").empty()) << text;
    }
}

TEST(ConditionalFormatter, DataBars) {
    Sheet s;
    s.column({-10, -5, 10});
    s.rule("A1:A3", Kind::dataBar(ScalePoint("min"), ScalePoint("max"), RGBA::hex(0x638EC6)));
    auto m = s.effects("A1:A3");
    const DataBarEffect minus5 = *m.at(at("A2")).dataBar;
    // The bar spans -10 to 10, a width of 20. For -5 the position is 5 / 20 = 0.25 and zero lies
    // at 10 / 20 = 0.5, so a negative bar runs from its value up to the axis and a positive one
    // from the axis to its value.
    EXPECT_DOUBLE_EQ(minus5.start, 0.25);
    EXPECT_DOUBLE_EQ(minus5.end, 0.5);
    EXPECT_DOUBLE_EQ(minus5.axis, 0.5);
    EXPECT_TRUE(minus5.isNegative);
    EXPECT_DOUBLE_EQ(m.at(at("A3")).dataBar->start, 0.5);
    EXPECT_DOUBLE_EQ(m.at(at("A3")).dataBar->end, 1);

    Sheet e;
    e.column({3, 3});
    e.rule("A1:A2", Kind::dataBar(ScalePoint("min"), ScalePoint("max"), RGBA::black));
    // Equal smallest and largest values leave a width of 0 to divide by, so the bar is simply
    // full, from 0 to 1 with its axis at 0.
    EXPECT_EQ(*e.effects("A1").at(at("A1")).dataBar, (DataBarEffect{0, 1, 0, RGBA::black, false}));
}

TEST(ConditionalFormatter, IconSets) {
    const std::vector<ScalePoint> points{ScalePoint("percent", "0"), ScalePoint("percent", "33"),
                                         ScalePoint("percent", "67")};
    for (bool reversed : {false, true}) {
        Sheet s;
        // The values run from 0 to 100, so the percent points fall at 0, 33 and 67. 33 meets its
        // point exactly and already gets icon 1; reversing turns index i into 2 - i.
        s.column({0, 33, 100});
        s.rule("A1:A3", Kind::iconSet("3Arrows", points, reversed));
        auto m = s.effects("A1:A3");
        const std::int64_t want[] = {0, 1, 2};
        for (int r = 0; r < 3; ++r) {
            const IconEffect& icon = *m.at(DiduzCore::CellRef{r, 0}).icon;
            EXPECT_EQ(icon.index, reversed ? 2 - want[r] : want[r]);
            EXPECT_EQ(icon.count, 3);
        }
    }
    Sheet n;  // a name without a leading digit counts its thresholds
    n.column({0, 50, 100});
    n.rule("A1:A3", Kind::iconSet("Flags", points, false));
    EXPECT_EQ(n.effects("A3").at(at("A3")).icon->count, 3);
}

// The third largest of 9, 5, 5, 5, 2 is 5, and ties are included, so top 3 matches four cells. Ten
// percent of five cells is half a cell, which still gives one match. The mean is 26 / 5 = 5.2, so
// 9 is the one value above it.
TEST(ConditionalFormatter, TopBottomAndAverage) {
    const struct {
        Kind kind;
        std::vector<int> rows;  // of 2, 5, 5, 5, 9
    } cases[] = {
        {Kind::top(3, false, false), {2, 3, 4, 5}},
        {Kind::top(10, true, false), {5}},
        {Kind::top(0, false, false), {}},
        {Kind::top(1, false, true), {1}},
        {Kind::aboveAverage(true, false), {5}},     // mean 5.2
        {Kind::aboveAverage(false, true), {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        Sheet s;
        s.column({2, 5, 5, 5, 9});
        s.rule("A1:A5", c.kind);
        EXPECT_EQ(s.matchedRows("A1:A5"), c.rows) << c.kind.caseName();
    }
    Sheet e;
    e.column({5, 5});
    e.rule("A1:A2", Kind::aboveAverage(true, false));
    EXPECT_TRUE(e.effects("A1:A2").empty());  // equal to the mean, not counted
}

TEST(ConditionalFormatter, DuplicatesTextBlanksErrors) {
    Sheet s;
    s.book.number("A1", 1);
    s.book.number("A2", 1.0);
    s.book.put("A3", Value::text("Apple"));
    s.book.put("A4", Value::text("apple"));
    s.book.put("A5", Value::boolean(true));
    s.book.number("A6", 0);
    s.book.number("A7", -0.0);
    s.book.formula("A8", "1/0");
    // 1 and 1.0 match, as do texts differing in case and 0 with -0.0. TRUE is not a duplicate of
    // 1, and the error in A8 and the empty A9 stay unmatched.
    s.rule("A1:A9", Kind::duplicates(false));
    EXPECT_EQ(s.matchedRows("A1:A9"), (std::vector<int>{1, 2, 3, 4, 6, 7}));

    Sheet t;
    t.book.number("A1", 15);
    t.book.put("A2", Value::text("  "));
    t.book.formula("A3", "1/0");
    // A number is searched through its written form, so 15 contains "5".
    t.rule("A1:A4", Kind::containsText("5"));
    EXPECT_EQ(t.matchedRows("A1:A4"), (std::vector<int>{1}));
    Sheet b;
    b.book.number("A1", 15);
    b.book.put("A2", Value::text(" \t"));
    b.book.formula("A3", "1/0");
    // A text made of spaces and tabs counts as blank like the empty A4, but an error does not.
    b.rule("A1:A4", Kind::blanks(true));
    EXPECT_EQ(b.matchedRows("A1:A4"), (std::vector<int>{2, 4}));
    Sheet e;
    e.book.formula("A3", "1/0");
    // With false the rule matches cells that hold no error, and empty cells are among them.
    e.rule("A1:A4", Kind::errors(false));
    EXPECT_EQ(e.matchedRows("A1:A4"), (std::vector<int>{1, 2, 4}));
    Sheet z;
    z.book.number("A1", 1);
    z.rule("A1:A2", Kind::containsText(""));
    EXPECT_TRUE(z.effects("A1:A2").empty());
}

TEST(ConditionalFormatter, StatisticsCachedUntilTheEngineChanges) {
    Sheet s;
    s.column({1, 2, 3});
    s.rule("A1:A3", Kind::top(1, false, false));
    s.effects("A1:A3");
    const auto first = s.formatter.statisticsComputations();
    EXPECT_EQ(first, 1);
    // A smaller window needs the same statistics, since they belong to the rule's whole range and
    // not to the cells asked for.
    s.effects("A1");
    EXPECT_EQ(s.formatter.statisticsComputations(), first);
    // Changing a value is enough, with no call to invalidate(): 9 becomes the largest value, so
    // the match moves from row 3 to row 2 after one new computation.
    s.book.number("A2", 9);
    EXPECT_EQ(s.matchedRows("A1:A3"), (std::vector<int>{2}));
    EXPECT_EQ(s.formatter.statisticsComputations(), first + 1);
}

// The grid asks for effects inside the engine's read section. While a background pass waits for the value
// lock that section holds, the evaluator must serve the values as they stand rather than wait for the pass.
TEST(ConditionalFormatter, ServesAsTheyStandInsideTheReadSectionDuringABackgroundPass) {
    Sheet s;
    s.book.number("A1", 1);
    s.book.formula("B1", "A1*10");
    s.book.recalc();
    s.rule("B1", Kind::cellIs("equal", {"10"}));
    s.book.number("A1", 2);  // B1 pending: it still shows 10
    DiduzCore::CalcEngine& engine = *s.book.engine;

    // Declared outside the task, which starts it, so that it outlives the read section and can be
    // joined below.
    std::thread pass;
    auto served = std::async(std::launch::async, [&] {
        return engine.read([&] {
            pass = std::thread([&] { engine.recalculate(); });
            // A successful tryLock means the pass has not taken the writer lock yet, so it is
            // released at once to let the pass have it. The pass cannot finish meanwhile, because
            // it needs the value lock held by this read section.
            while (engine.exclusive().tryLock()) {  // wait until the pass holds the writer lock
                engine.exclusive().unlock();
                std::this_thread::yield();
            }
            return s.formatter.effectsAsTheyStand(0, range("B1"));
        });
    });
    if (served.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the evaluator waited for the background pass inside the read section";
        // Returning would not help: the future's destructor waits for its task, which is stuck.
        std::abort();  // the threads are stuck for good; end the test program instead of hanging
    }
    // Fetched before the join, because the task is what assigns pass.
    const auto result = served.get();
    pass.join();
    EXPECT_GT(result.pending, 0);
    EXPECT_TRUE(result.effects.contains(at("B1")));  // judged on the value as it stood
    // The pass has finished, so B1 is now 2 * 10 = 20 and no longer equals 10.
    const auto after = s.formatter.effectsAsTheyStand(0, range("B1"));
    EXPECT_EQ(after.pending, 0);
    EXPECT_FALSE(after.effects.contains(at("B1")));
}
