// The what-if tools run through the studio's session model on a profit model with known answers: goal
// seek and its apply step, break-even scans, data tables at their caps, the tornado ranking, and the
// messages that refuse bad input before anything is computed.

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "DiduzCore/Model/Workbook.hpp"
#include "WhatIfTools/WhatIfToolList.hpp"
#include "WhatIfTools/tests/ModelFixture.hpp"

using namespace AnalysisKit;
using namespace WhatIfTest;
using Kind = RunState::Kind;
namespace W = WhatIfTools;

namespace {

// Gives null when the result has no table of that title, so callers assert the pointer before they
// index rows.
const ReportTable* table(const ToolResult& r, std::string_view title) { return r.table(title); }

// A cell that holds no number becomes NaN, which compares equal or near to nothing, so a text or
// error cell fails the expectation instead of passing as zero.
double num(const Value& v) { return v.isNumber() ? v.asNumber() : NAN; }

// The form starts from the tool's own field list, and the three fields that vary between the tests
// are then filled in. The cells are passed as typed text, so parsing the references is exercised
// too.
FormValues goalSeek(const char* set, double target, const char* changing) {
    FormValues v(W::GoalSeekTool::descriptor().fields);
    v.setText("set", set);
    v.setNumber("target", target);
    v.setText("changing", changing);
    return v;
}

}  // namespace

TEST(WhatIfToolList, ListsTheSevenToolsInOrder) {
    std::vector<std::string> ids;
    for (const auto& d : W::WhatIfToolList::all()) ids.push_back(d.id);
    // The vectors are compared element by element, so a new, missing or reordered tool fails here.
    EXPECT_EQ(ids, (std::vector<std::string>{"goalseek", "breakeven", "datatable1", "datatable2", "scenarios", "tornado", "montecarlo"}));
    const auto& s = W::WhatIfToolList::scenarios();
    EXPECT_TRUE(s.fields.empty());
    EXPECT_FALSE(s.needsModel);
    // Scenarios has no form and needs no model, so it must run on an empty input, and it yields
    // nothing that could be written as a report.
    EXPECT_FALSE(s.run(ToolInput{}).canWriteReport);
}

TEST(GoalSeekTool, FindsTheVolumeForATargetAndAppliesItAsOneUndoStep) {
    ModelBook b;
    const auto s = b.run(W::GoalSeekTool::descriptor(), goalSeek("Model!B17", 150000, "Model!B5"));
    ASSERT_TRUE(s.is(Kind::done)) << s.message;
    const auto& r = *s.result;
    const auto* conv = table(r, "Convergence");
    ASSERT_TRUE(conv);
    // Row 0 is the header. Row 1 holds the outcome and row 6 the value found.
    EXPECT_EQ(conv->rows[1][1].textView(), "Solution found");
    // B15 is 19 × volume − 150,000, as the data table test checks, so 350000 / 19 ≈ 18,421.05
    // units bring B15 to 200,000, where B17 reads 150,000.
    EXPECT_NEAR(num(conv->rows[6][1]), 350000.0 / 19, 1e-6);
    // The run left the live workbook alone.
    EXPECT_EQ(b.number(4, 1), 12000);
    // An assertion rather than an expectation, because the next lines index the first action.
    ASSERT_EQ(r.actions.size(), 1u);
    EXPECT_EQ(r.actions[0].title, "Apply Solution");

    // A sheet inserted before Model since the run must not receive the value.
    b.session->perform("Insert", DiduzUI::MutationOrigin::interface,
                       [](DiduzCore::CalcEngine& e) { e.addSheet("Front", 0); });
    const auto status = r.actions[0].perform(*b.session);
    ASSERT_TRUE(status);
    EXPECT_NE(status->find("Model!B5 set to"), std::string::npos) << *status;
    EXPECT_NEAR(b.number(4, 1, 1), 350000.0 / 19, 1e-6);
    EXPECT_NEAR(b.number(16, 1, 1), 150000, 1e-3);
    EXPECT_TRUE(b.at(4, 1, 0).isBlank());
    // Undo returns the names of what it reverted. One name means the whole apply was a single
    // step, and the sheet insertion before it stays, so Model is still at index 1 afterwards.
    EXPECT_EQ(b.session->undo(), (std::vector<std::string>{"Goal Seek"}));
    EXPECT_EQ(b.number(4, 1, 1), 12000);
}

// Rows or columns that move under the addresses between the run and Apply would send the solution into
// another cell (the price, the unit cost): Apply refuses then, and still writes when only the changing
// cell's value changed or the change was undone.
TEST(GoalSeekTool, ApplyRefusesWhenTheSolvedCellsMovedSinceTheRun) {
    using Change = std::function<void(DiduzUI::WorkbookSession&)>;
    // Wraps an engine change so that it goes through the session and can be undone. The function
    // is captured by value because the returned closure outlives this call's parameter.
    auto edit = [](std::function<void(DiduzCore::CalcEngine&)> f) {
        return [f](DiduzUI::WorkbookSession& s) { s.perform("Edit", DiduzUI::MutationOrigin::command, f); };
    };
    // Inserting or deleting row 1 shifts both the formula and its input, and the move takes B4:B6
    // to D4:D6, so in these cases the formula at the old address no longer depends on B5. Typing
    // 13,000 into B5 leaves the references as they were, and undoing an insertion restores them.
    const struct {
        const char* name;
        Change change;
        bool refused;
    } cases[] = {
        {"row inserted above", edit([](auto& e) { e.insertRows(0, 0, 1); }), true},
        {"row deleted above", edit([](auto& e) { e.deleteRows(0, 0, 1); }), true},
        {"inputs moved away", edit([](auto& e) { e.move(0, DiduzCore::RangeRef(3, 1, 5, 1), DiduzCore::CellRef(3, 3)); }),
         true},
        {"volume typed over", edit([](auto& e) { e.set(0, 4, 1, DiduzCore::CellInput::value(Value::num(13000))); }), false},
        {"row inserted and undone",
         [&](DiduzUI::WorkbookSession& s) {
             edit([](auto& e) { e.insertRows(0, 0, 1); })(s);
             s.undo();
         },
         false},
    };
    for (const auto& c : cases) {
        // A fresh workbook and a fresh run for each case, so that one case's edit cannot affect
        // the next.
        ModelBook b;
        const auto s = b.run(W::GoalSeekTool::descriptor(), goalSeek("Model!B17", 150000, "Model!B5"));
        ASSERT_TRUE(s.is(Kind::done)) << s.message;
        c.change(*b.session);
        // Counted after the case's own edit, so a difference later can only come from Apply.
        const auto before = b.engine().changeCount();
        const auto message = errorOf([&] { s.result->actions[0].perform(*b.session); });
        if (c.refused) {
            EXPECT_EQ(message, "The workbook changed since the run: Model!B17 no longer reads Model!B5. Run Goal Seek again.")
                << c.name;
            // The refusal has to come before the first write: an unchanged count shows that
            // nothing was half applied.
            EXPECT_EQ(b.engine().changeCount(), before) << c.name;
        } else {
            EXPECT_EQ(message, "") << c.name;
            // The typed 13,000 is overwritten too: Apply writes the solution whatever value the
            // changing cell holds by then.
            EXPECT_NEAR(b.number(4, 1), 350000.0 / 19, 1e-6) << c.name;
        }
    }
}

TEST(GoalSeekTool, ReportsNoSolutionWithoutAnAction) {
    ModelBook b;
    // B5² + 1 is never below 1, so the target of −5 used below cannot be reached.
    b.formula(19, 1, "B5*B5+1");
    const auto s = b.run(W::GoalSeekTool::descriptor(), goalSeek("Model!B20", -5, "Model!B5"));
    ASSERT_TRUE(s.is(Kind::done)) << s.message;
    EXPECT_TRUE(s.result->actions.empty());
    const auto* conv = table(*s.result, "Convergence");
    ASSERT_TRUE(conv);
    EXPECT_EQ(conv->rows[1][1].textView(), "No solution found");
    // The row that holds the solution after a success is relabelled here, so the closest value is
    // not taken for an answer.
    EXPECT_EQ(conv->rows[6][0].textView(), "Closest value tried");
}

TEST(WhatIfTools, RefuseBadInputWithTheFormsMessage) {
    ModelBook b;
    // Puts text into B31, the changing cell that is not a number in the cases below.
    b.fill({{t("text")}}, 30, 1);
    FormValues dt1(W::DataTableTools::oneVariable().fields);
    dt1.setText("input", "Model!B5");
    dt1.setText("outputs", "Model!B17");
    // Works on a copy of the base form, so each case differs from it only in the values field.
    auto dt1With = [&](const char* values) {
        auto v = dt1;
        v.setText("values", values);
        return v;
    };
    FormValues be(W::BreakEvenTool::descriptor().fields);
    be.setText("changing", "Model!B5");
    be.setText("output", "Model!B15");
    be.setBool("scan", true);
    // Equal bounds are refused as well: the minimum must be strictly below the maximum.
    be.setNumber("min", 10);
    be.setNumber("max", 10);
    FormValues tornado(W::TornadoTool::descriptor().fields);
    tornado.setText("inputs", "Model!B4:B6");
    // A4 holds the label "Price", so the output is text and there is nothing to measure a swing
    // on.
    tornado.setText("output", "Model!A4");
    const struct {
        const ToolDescriptor& tool;
        FormValues values;
        const char* message;
    } cases[] = {
        {W::GoalSeekTool::descriptor(), goalSeek("Model!B17", 1, "Model!B15"), "Model!B15 contains a formula. The changing cell must contain a value."},
        {W::GoalSeekTool::descriptor(), goalSeek("Model!B17", 1, "Model!B31"), "Model!B31 must contain a number."},
        {W::GoalSeekTool::descriptor(), goalSeek("Model!B4", 1, "Model!B5"), "Model!B4 does not contain a formula, so it cannot react to the changing cell."},
        {W::GoalSeekTool::descriptor(), goalSeek("Model!B17", INFINITY, "Model!B5"), "The target value must be a finite number."},
        {W::GoalSeekTool::descriptor(), goalSeek("", 1, "Model!B5"), "Enter a cell reference for every required field."},
        {W::BreakEvenTool::descriptor(), be, "The range minimum must be below the range maximum."},
        {W::DataTableTools::oneVariable(), dt1With(""), "Enter the values for \xE2\x80\x9CInput values\xE2\x80\x9D (a typed list or a range)."},
        {W::DataTableTools::oneVariable(), dt1With("Model!A4:A6"), "The range \xE2\x80\x9CModel!A4:A6\xE2\x80\x9D contains no numbers."},
        {W::DataTableTools::oneVariable(), dt1With("1; two"), "\xE2\x80\x9C" "1; two\xE2\x80\x9D is neither a list of numbers nor a range."},
        {W::TornadoTool::descriptor(), tornado, "The output cell Model!A4 does not hold a number."},
    };
    for (const auto& c : cases) {
        // The count is compared after the run to show that a refused form leaves the live workbook
        // unchanged.
        const auto revision = b.engine().changeCount();
        const auto s = b.run(c.tool, c.values);
        EXPECT_TRUE(s.is(Kind::failed)) << c.message;
        EXPECT_EQ(s.message, c.message);
        EXPECT_EQ(b.engine().changeCount(), revision) << c.message;
    }
}

TEST(BreakEvenTool, ScanFindsEveryCrossingAndSingleSearchFindsOne) {
    ModelBook b;
    // The roots are 2 and 3, and the output is negative only between them, so a scan sees a sign
    // change only if a sample falls in that gap.
    b.formula(19, 1, "(B5-2)*(B5-3)");
    FormValues v(W::BreakEvenTool::descriptor().fields);
    v.setText("changing", "Model!B5");
    v.setText("output", "Model!B20");
    v.setBool("scan", true);
    v.setNumber("min", 0);
    v.setNumber("max", 10);
    v.setInt("steps", 1);  // raised to 2 intervals: too coarse for two roots
    auto s = b.run(W::BreakEvenTool::descriptor(), v);
    ASSERT_TRUE(s.is(Kind::done)) << s.message;
    // Two intervals over 0 to 10 sample 0, 5 and 10, where the output is 6, 6 and 56. No sign
    // changes, so there is no table of points.
    EXPECT_EQ(s.result->table("Break-even points"), nullptr);
    EXPECT_EQ(s.result->charts().size(), 1u);  // the scan still draws its curve

    // Intervals are now 10 / 64 = 0.15625 wide. The sign changes between 1.875 and 2.03125 and
    // again between 2.96875 and 3.125, so both roots are bracketed.
    v.setInt("steps", 64);
    s = b.run(W::BreakEvenTool::descriptor(), v);
    ASSERT_TRUE(s.is(Kind::done)) << s.message;
    const auto* points = s.result->table("Break-even points");
    ASSERT_TRUE(points);
    // The header row and one row for each root.
    ASSERT_EQ(points->rowCount(), 3);
    EXPECT_NEAR(num(points->rows[1][1]), 2, 1e-9);
    EXPECT_NEAR(num(points->rows[2][1]), 3, 1e-9);
    ASSERT_EQ(s.result->charts().size(), 1u);
    EXPECT_EQ(s.result->charts()[0]->spec.annotations.size(), 3u);  // the zero line and one per point

    // Without the scan fields the tool searches for one point. B15 is 19 × volume − 150,000, which
    // is zero at about 7,894.74.
    FormValues single(W::BreakEvenTool::descriptor().fields);
    single.setText("changing", "Model!B5");
    single.setText("output", "Model!B15");
    s = b.run(W::BreakEvenTool::descriptor(), single);
    ASSERT_TRUE(s.is(Kind::done)) << s.message;
    points = s.result->table("Break-even points");
    ASSERT_TRUE(points);
    EXPECT_NEAR(num(points->rows[1][1]), 150000.0 / 19, 1e-6);
    // The volume still reads its starting value, so the searches did not write to the live
    // workbook.
    EXPECT_EQ(b.number(4, 1), 12000);
}

TEST(DataTableTools, OneVariableTableMatchesTheModelAndHonoursItsCaps) {
    ModelBook b;
    FormValues v(W::DataTableTools::oneVariable().fields);
    v.setText("input", "Model!B5");
    v.setText("values", "6000; 8000; 10000");
    v.setText("outputs", "Model!B12, Model!B15");
    auto s = b.run(W::DataTableTools::oneVariable(), v);
    ASSERT_TRUE(s.is(Kind::done)) << s.message;
    const auto* t = s.result->table("Data table");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->rows[0][0].textView(), "Volume");
    EXPECT_EQ(t->rows[0][2].textView(), "Profit");
    for (int i = 0; i < 3; ++i) {
        const double volume = 6000 + 2000 * i;
        // Whole numbers of this size are exact in a double, so equality is used: a volume of 6,000
        // gives 288,000 here and −36,000 in the next column.
        EXPECT_EQ(num(t->rows[i + 1][1]), 48 * volume);
        EXPECT_EQ(num(t->rows[i + 1][2]), 19 * volume - 150000);
    }
    EXPECT_EQ(s.result->charts().size(), 1u);
    EXPECT_EQ(s.result->subtitle.value_or(""), "3 values of Volume (Model!B5)");
    v.setText("values", "6000");
    s = b.run(W::DataTableTools::oneVariable(), v);
    ASSERT_TRUE(s.is(Kind::done)) << s.message;
    // A single value takes the singular in the subtitle.
    EXPECT_EQ(s.result->subtitle.value_or(""), "1 value of Volume (Model!B5)");
    v.setText("values", "6000; 8000; 10000");

    std::string many;
    // Gives "0;1;…;5000;", which is 5,001 values and one over the cap. The separator at the end
    // does not count as another value.
    for (int i = 0; i < 5001; ++i) many += std::to_string(i) + ";";
    v.setText("values", many);
    s = b.run(W::DataTableTools::oneVariable(), v);
    EXPECT_EQ(s.message, "At most 5000 input values are supported.");
    // The search starts just before the last separator, so it finds the one in front of "5000".
    // Cutting after it leaves "…4999;".
    many.resize(many.rfind(';', many.size() - 2) + 1);  // 5,000 values run
    v.setText("values", many);
    s = b.run(W::DataTableTools::oneVariable(), v);
    ASSERT_TRUE(s.is(Kind::done)) << s.message;
    // The 5,000 values and the header row.
    EXPECT_EQ(s.result->table("Data table")->rowCount(), 5001);

    // Fills C1:C51 with numbers, so the output range is refused for its 51 cells and not for their
    // content.
    for (int r = 0; r < 51; ++r) b.fill({{n(r)}}, r, 2);
    v.setText("values", "1; 2");
    v.setText("outputs", "Model!C1:C51");
    s = b.run(W::DataTableTools::oneVariable(), v);
    EXPECT_EQ(s.message, "Choose at most 50 output cells.");
}

TEST(DataTableTools, TwoVariableGridHasItsCornerAndRefusesOversizedTables) {
    ModelBook b;
    FormValues v(W::DataTableTools::twoVariable().fields);
    v.setText("rowInput", "Model!B4");
    v.setText("rowValues", "40; 50");
    v.setText("columnInput", "Model!B5");
    v.setText("columnValues", "1000; 2000; 3000");
    v.setText("output", "Model!B15");
    auto s = b.run(W::DataTableTools::twoVariable(), v);
    ASSERT_TRUE(s.is(Kind::done)) << s.message;
    const auto& t = *s.result->tables().front();
    // The corner names the input that runs down the side first, then the one that runs across the
    // top.
    EXPECT_EQ(t.rows[0][0].textView(), "Volume \\ Price");
    ASSERT_EQ(t.rowCount(), 4);
    // Row 2, column 2 is volume 2,000 at price 50: 21 × 2,000 − 150,000 = −108,000. Swapped axes
    // would put another pair of inputs here.
    EXPECT_EQ(num(t.rows[2][2]), (50 - 29) * 2000.0 - 150000);

    // Builds "1 2 3 …" separated by spaces, a form of list the tool accepts besides semicolons.
    auto sized = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += std::to_string(i + 1) + " ";
        return s;
    };
    // Each size breaks one limit only: 201 × 1 has too many columns but few cells, and 100 × 401
    // has 40,100 cells within the column limit.
    const struct {
        int rows, cols;
    } refused[] = {{201, 1}, {100, 401}};
    for (const auto& c : refused) {
        v.setText("rowValues", sized(c.rows));
        v.setText("columnValues", sized(c.cols));
        s = b.run(W::DataTableTools::twoVariable(), v);
        EXPECT_EQ(s.message, "The table is too large (at most 200 columns and 40,000 cells).") << c.rows << "x" << c.cols;
    }
    // Both inputs are now B4 while the values are still the oversized 100 × 401, so this also
    // fixes the order of the checks: the same-cell message comes before the size message.
    v.setText("columnInput", "Model!B4");
    s = b.run(W::DataTableTools::twoVariable(), v);
    EXPECT_EQ(s.message, "The row and column input cells must be different cells.");
}

TEST(TornadoTool, RanksInputsBySwingAndFormatsThePercentage) {
    ModelBook b;
    // Output = 5·A + 9·B + 9·C with every base 1: swings 1.0, 1.8, 1.8 at ±10 % → B, C, A.
    b.fill({{t("A"), n(1)}, {t("B"), n(1)}, {t("C"), n(1)}}, 20, 0);
    // An input of 1 runs from 0.9 to 1.1, so its swing is its factor × 0.2: 5 gives 1.0 and 9
    // gives 1.8.
    b.formula(24, 1, "5*B21+9*B22+9*B23");
    FormValues v(W::TornadoTool::descriptor().fields);
    v.setText("inputs", "Model!B21:B23");
    v.setText("output", "Model!B25");
    v.setNumber("percent", 0.1);
    auto s = b.run(W::TornadoTool::descriptor(), v);
    ASSERT_TRUE(s.is(Kind::done)) << s.message;
    const auto* t = s.result->table("Inputs ranked by swing");
    ASSERT_TRUE(t);
    // B and C tie at 1.8 and keep the order of the input range, while A, first in the range, drops
    // to last.
    EXPECT_EQ(t->rows[1][0].textView(), "B");
    EXPECT_EQ(t->rows[2][0].textView(), "C");
    EXPECT_EQ(t->rows[3][0].textView(), "A");
    // Column 6 holds the swing. The tolerance is needed because 0.1 has no exact binary form.
    EXPECT_NEAR(num(t->rows[1][6]), 1.8, 1e-12);
    // The literal is split after the sign because a hex escape takes every hex digit that follows,
    // so "\xB110" would be read as one escape.
    EXPECT_EQ(s.result->subtitle.value_or(""), "Model!B25, each input \xC2\xB1" "10%");
    EXPECT_EQ(s.result->charts()[0]->height, 168);

    v.setNumber("percent", 0.125);
    s = b.run(W::TornadoTool::descriptor(), v);
    ASSERT_TRUE(s.is(Kind::done)) << s.message;
    // A whole percentage is shown without decimals, as "10%" above, while a fractional one gets
    // two.
    EXPECT_NE(s.result->subtitle.value_or("").find("12.50%"), std::string::npos) << *s.result->subtitle;
}
