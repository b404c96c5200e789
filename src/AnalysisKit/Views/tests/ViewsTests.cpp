// The studio's widgets on the offscreen platform: the form for every kind of field, the pickers filled
// from the selection, the result views, and the tool panel running and cancelling a tool.

#include <atomic>
#include <cmath>
#include <thread>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "AnalysisKit/Model/ChartKit.hpp"
#include "AnalysisKit/Views/ChartHostView.hpp"
#include "AnalysisKit/Views/FormView.hpp"
#include "AnalysisKit/Views/Pickers.hpp"
#include "AnalysisKit/Views/ResultViews.hpp"
#include "AnalysisKit/Views/ToolPanel.hpp"
#include "AnalysisKit/Views/ToolStudioView.hpp"
#include "AnalysisKit/tests/AnalysisFixture.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Views/PanelViews.hpp"
#include "DiduzUI/Views/tests/QtTestApp.hpp"
#include "StatsBasic/StatsBasicTools.hpp"
#include "StatsModels/StatsModelTools.hpp"

using namespace AnalysisKit;
using namespace AnalysisTest;

namespace {

// Finds a descendant of the given type by object name, searching the whole tree below root, and
// returns null when there is none. The form names its controls "<tool id>.<field id>", with
// endings such as "-text" or "-status" for parts of a control, so "all.data-status" is the status
// line of field "data" in tool "all". Asserting a found control before using it keeps a renamed
// one from crashing the run.
template <class W>
W* child(QWidget& root, const std::string& name) {
    return root.findChild<W*>(QString::fromStdString(name));
}

// Builds one descriptor with a field of each kind these form tests look at. Its id "all" is the
// prefix of the control names, and its run function returns an empty result because the form tests
// never start it.
ToolDescriptor everyKind() {
    ToolDescriptor d;
    d.id = "all";
    d.title = "All";
    // Two rules hang on the toggle "on": "hidden" shows only while it is true, and the toggle's
    // own help shows only while it is false. The fields "x" and "cols" name "data" as their
    // source, so their choices depend on what that range resolves to. The two choice fields differ
    // in the length of their option labels, which decides the control they get.
    d.fields = {FormField::section("s", "Inputs"),
                FormField::range("data", "Data"),
                FormField::column("x", "X", "data", true),
                FormField::columns("cols", "Columns", "data", false, true),
                FormField::choice("short", "Short", {{"a", "A"}, {"b", "B"}}),
                FormField::choice("long", "Long", {{"a", "A very long option label"}, {"b", "Another long option label here"}}),
                FormField::percent("level", "Level", 0.07, 0.5, 0.9999),
                FormField::integer("k", "K", 3, 1, 9),
                FormField::toggle("on", "On", true, "What happens while it is off.")
                    .showingHelpWhen([](const FormValues& v) { return !v.boolean("on"); }),
                FormField::text("name", "Name", "n", "placeholder"),
                FormField::cell("target", "Target"),
                FormField::cells("targets", "Targets"),
                FormField::date("when", "When", std::chrono::system_clock::now()),
                FormField::number("hidden", "Hidden", 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                  [](const FormValues& v) { return v.boolean("on"); })};
    d.run = [](const ToolInput&) { return ToolResult("r", std::nullopt, {}); };
    return d;
}

}  // namespace

// Builds the form once over a small sheet and walks it through its states: the defaults taken from
// the range, a clamped entry, the visibility rules in both directions and two unusable ranges. The
// steps build on each other, so a new one has to respect the values left by those before it.
TEST(FormView, OneControlPerFieldKindAndVisibilityRules) {
    DiduzUITest::app();
    Book b;
    b.columns({"a", "b"}, {{1, 2, 3}, {4, 5, 6}});
    // Puts a text cell beside the two number columns, in row 0 and column 2, which makes the data
    // A1:C4 and gives the range one column that a numeric picker must leave out.
    b.fill({{t("label")}}, 0, 2);
    const ToolDescriptor tool = everyKind();
    FormValues values(tool.fields);
    values.setRange("data", "A1:C4", true);
    // The form keeps no values of its own here: it reads through the first function and hands a
    // whole new set to the second. Both capture the local by reference, so the values must be
    // declared before the form in order to outlive it.
    FormView form(tool, [&] { return values; }, [&](FormValues v) { values = std::move(v); }, *b.session, false);
    ASSERT_TRUE(child<QLineEdit>(form, "all.data-text"));
    // The range has four rows, and the header row is not counted: 4 - 1 = 3.
    EXPECT_EQ(child<QLabel>(form, "all.data-status")->text(), "3 rows × 3 columns");
    EXPECT_EQ(values.columnIndex("x"), 0) << "the column defaults follow the frame";
    EXPECT_EQ(child<QComboBox>(form, "all.x")->count(), 2) << "the text column is not numeric";
    // Positions count from 0 at the left of the range. The single-column field took 0, so the
    // multiple one starts with what is left, 1 and 2. It also takes the text column, which the
    // numeric picker above does not offer.
    EXPECT_EQ(values.columnIndices("cols"), (std::vector<std::int64_t>{1, 2}));
    EXPECT_TRUE(child<QToolButton>(form, "all.short-a")) << "a short choice is segmented";
    EXPECT_TRUE(child<QComboBox>(form, "all.long")) << "a long one is a pop-up";
    // The stored fraction times 100 is 7.000000000000001 in double arithmetic, so the field has to
    // round before it shows the number.
    EXPECT_EQ(child<QLineEdit>(form, "all.level")->text(), "7") << "a percentage without floating-point noise";
    EXPECT_EQ(child<QSpinBox>(form, "all.k")->value(), 3);
    EXPECT_TRUE(child<QCheckBox>(form, "all.on")->isChecked());
    ASSERT_TRUE(child<QLineEdit>(form, "all.target-text"));

    auto* level = child<QLineEdit>(form, "all.level");
    level->setText("120");
    // Setting the text from code does not emit editingFinished, and it is on that signal that the
    // entry is committed. Here 120 percent is 1.2, above the field's upper bound of 0.9999, so the
    // bound is stored.
    QMetaObject::invokeMethod(level, "editingFinished");
    EXPECT_DOUBLE_EQ(values.number("level"), 0.9999) << "clamped to the bound";

    // A widget reports isVisible only while its window is shown, so the visibility checks below
    // would all read false without this call.
    form.show();
    EXPECT_TRUE(form.row("hidden")->isVisible());
    EXPECT_FALSE(child<QLabel>(form, "all.on-help")->isVisible()) << "the help speaks of the other state";
    // Unticking the box stores "on" as false and applies both rules at once: the dependent row
    // goes and the help text comes. Nothing calls sync in between, so the form must update itself
    // after its own edits.
    child<QCheckBox>(form, "all.on")->click();
    EXPECT_FALSE(values.boolean("on"));
    EXPECT_FALSE(form.row("hidden")->isVisible());
    EXPECT_TRUE(child<QLabel>(form, "all.on-help")->isVisible());
    EXPECT_DOUBLE_EQ(values.number("hidden"), 1) << "a hidden field keeps its value";
    // A screen reader turns the box with its toggle action, which is no click.
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(child<QCheckBox>(form, "all.on"));
    ASSERT_TRUE(box && box->actionInterface());
    // The action turns the box on again and must reach the stored values just as the click did.
    // The form therefore cannot rely on the clicked signal alone.
    box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(values.boolean("on"));
    EXPECT_TRUE(form.row("hidden")->isVisible());

    // The values are changed behind the form's back here, so the status line is only up to date
    // after sync. The text cannot be read as a range, while the next one is well formed but empty,
    // and the two get different messages.
    values.setRange("data", "nonsense(", true);
    form.sync();
    EXPECT_EQ(child<QLabel>(form, "all.data-status")->text().toStdString(), "\xE2\x9A\xA0 Not a valid range");
    values.setRange("data", "Z99", false);  // a valid range with nothing in it
    form.sync();
    EXPECT_EQ(child<QLabel>(form, "all.data-status")->text().toStdString(), "\xE2\x9A\xA0 No data in this range");
}

// A screen reader sets a field's text without typing in it and without leaving it: the form stores that
// text as it stores typed text once the typing ends.
TEST(FormView, TextSetByAnAssistiveTechnologyIsStored) {
    DiduzUITest::app();
    Book b;
    b.columns({"a", "b"}, {{1, 2, 3}, {4, 5, 6}});
    const ToolDescriptor tool = everyKind();
    FormValues values(tool.fields);
    FormView form(
        tool, [&] { return values; }, [&](FormValues v) { values = std::move(v); }, *b.session, false);
    // Each case pairs a control with a text and a check on what must be stored afterwards. The
    // percent entry is compared with a small tolerance because 70 / 100 may differ from 0.7 in the
    // last bit; the other texts must arrive unchanged.
    const struct {
        const char* field;
        const char* text;
        std::function<bool(const FormValues&)> stored;
    } cases[] = {
        {"all.data-text", "A1:B4", [](const FormValues& v) { return v.range("data").text == "A1:B4"; }},
        {"all.level", "70", [](const FormValues& v) { return std::fabs(v.number("level") - 0.7) < 1e-15; }},
        {"all.name", "Totals", [](const FormValues& v) { return v.text("name") == "Totals"; }},
        {"all.target-text", "B2", [](const FormValues& v) { return v.text("target") == "B2"; }},
        {"all.targets-text", "B2, B4", [](const FormValues& v) { return v.text("targets") == "B2, B4"; }},
        {"all.when", "15 Mar 2026",
         [](const FormValues& v) {
             // fromSecsSinceEpoch gives local time, so only the local calendar day is compared and
             // the time of day stored with the date does not matter.
             return QDateTime::fromSecsSinceEpoch(
                        std::chrono::duration_cast<std::chrono::seconds>(v.date("when").time_since_epoch())
                            .count())
                        .date() == QDate(2026, 3, 15);
         }},
    };
    // The cases run on one form in order, the range first, which is what lets the check after the
    // loop look at the columns resolved from it.
    for (const auto& c : cases) {
        auto* edit = child<QLineEdit>(form, c.field);
        ASSERT_TRUE(edit) << c.field;
        QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(edit);
        ASSERT_TRUE(ax && ax->editableTextInterface()) << c.field;
        // Replaces the whole text through the accessibility interface. No key is pressed, the
        // field gets no focus and editingFinished is not emitted by the test, so the form has to
        // notice the change in another way.
        ax->editableTextInterface()->replaceText(0, static_cast<int>(edit->text().size()),
                                                 QString::fromUtf8(c.text));
        // Lets queued work run before the stored value is read, so the form may store the text a
        // moment after the change rather than within it.
        QApplication::processEvents();
        EXPECT_EQ(edit->text().toStdString(), c.text) << c.field;
        EXPECT_TRUE(c.stored(values)) << c.field;
    }
    // No column was ever chosen here. Position 0 comes from the form resolving A1:B4 and giving
    // the field its first numeric column.
    EXPECT_EQ(values.columnIndex("x"), 0) << "the range set over the bus is read for its columns";
}

// A section's caption is a heading for a screen reader, named as written; it shows in capitals.
TEST(FormView, SectionCaptionsAreHeadings) {
    DiduzUITest::app();
    Book b;
    const ToolDescriptor tool = everyKind();
    FormValues values(tool.fields);
    FormView form(tool, [&] { return values; }, [&](FormValues v) { values = std::move(v); }, *b.session, false);
    form.show();
    QLabel* caption = nullptr;
    // The label is found by the text it draws, in capitals, while its accessible name is checked
    // separately below. If the capitals were lost, the pointer would stay null and the assertion
    // would stop the test before it is used.
    for (auto* l : form.row("s")->findChildren<QLabel*>())
        if (l->text() == "INPUTS") caption = l;
    ASSERT_TRUE(caption) << "the section shows its caption in capitals";
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(caption);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->role(), QAccessible::Heading);
    // The name keeps the spelling given in the descriptor. Speech software may spell out words
    // written in capitals, so the drawn text must not be what it reads.
    EXPECT_EQ(a->text(QAccessible::Name), "Inputs");
}

// A number keeps the text typed for it, through the redraws a run causes and a second commit of the same
// text; a value set from elsewhere is shown with 15 significant digits at most.
// In a wide form every label stands in one column at the left, whether or not its control grows.
TEST(FormView, LabelsLineUpWhateverTheirControl) {
    DiduzUITest::app();
    Book b;
    ToolDescriptor tool;
    tool.id = "w";
    // Two integer fields, which get spin boxes, stand beside a text field, which gets a line edit.
    // Two of the three also carry help text, so neither a different control nor a help line may
    // shift a label.
    tool.fields = {FormField::integer("trials", "Trials", 10'000, 100, 1'000'000),
                   FormField::integer("seed", "Seed", 1, 0, 1'000'000, "The same seed reproduces the same results exactly."),
                   FormField::text("note", "Threshold", "", "optional", "Reports the probability.")};
    FormValues values(tool.fields);
    FormView form(tool, [&] { return values; }, [&](FormValues v) { values = std::move(v); }, *b.session, false);
    form.resize(900, 400);
    form.show();
    QApplication::processEvents();
    std::vector<int> lefts;
    // Positions are mapped to the form itself, because each label may sit in a container of its
    // own and its own x would then say nothing about the column.
    for (const QString label : {"Trials", "Seed", "Threshold"})
        for (auto* l : form.findChildren<QLabel*>())
            if (l->text() == label) lefts.push_back(l->mapTo(&form, QPoint(0, 0)).x());
    // Comparing with three zeros checks the number of labels as well as their position: a label
    // that was not found, or was found twice, changes the length of the list and fails the test.
    EXPECT_EQ(lefts, std::vector<int>(3, 0)) << "a label stands away from the labels' column";
}

// Guards against a number drifting when it is shown and committed again. Each text goes through
// entry, redraw and a second commit, and both the text and the stored value must come out as they
// went in.
TEST(FormView, NumberFieldsKeepTheValueTyped) {
    DiduzUITest::app();
    Book b;
    ToolDescriptor tool;
    tool.id = "n";
    tool.fields = {FormField::number("target", "To value", 0)};
    FormValues values(tool.fields);
    FormView form(tool, [&] { return values; }, [&](FormValues v) { values = std::move(v); }, *b.session, false);
    auto* entry = child<QLineEdit>(form, "n.target");
    ASSERT_TRUE(entry);
    // The last text has 18 significant digits. Shown with 15 it would read 123456789.123457, and
    // committing that again would change the stored value. The first would be 16 digits long if it
    // were written out in full.
    for (const char* typed : {"1e15", "0.1", "123456789.123456789"}) {
        entry->setText(typed);
        QMetaObject::invokeMethod(entry, "editingFinished");
        const double stored = values.number("target");
        // Raising the revision tells the form's observers that the workbook changed, and the sync
        // that follows makes the form read its values again. An entry that reformatted itself at
        // this point would lose what was typed.
        b.session->contentRevision.set(b.session->contentRevision.get() + 1);
        form.sync();
        EXPECT_EQ(entry->text().toStdString(), typed);
        QMetaObject::invokeMethod(entry, "editingFinished");
        // The comparison is exact on purpose, since a tolerance would hide the loss of the last
        // digits that this test is about.
        EXPECT_EQ(values.number("target"), stored) << typed << ": the same text, the same value to the bit";
    }
    EXPECT_EQ(values.number("target"), 123456789.123456789);
    // The sum is 0.30000000000000004 in double arithmetic. It was not typed in the field, so there
    // is no text to keep, and 15 significant digits turn it into 0.3.
    values.setNumber("target", 0.1 + 0.2);
    form.sync();
    EXPECT_EQ(entry->text(), "0.3");
}

// Choosing another dependent variable in the picker takes it out of the regressors and gives them back
// the column it held.
TEST(FormView, ChangingTheDependentInThePickerSwapsTheRegressors) {
    DiduzUITest::app();
    Book b;
    // Four columns with a header and five values each, so the data is A1:D6 and the positions are
    // x1 = 0, x2 = 1, x3 = 2 and y = 3.
    b.columns({"x1", "x2", "x3", "y"}, {{1, 2, 3, 4, 5}, {2, 1, 4, 3, 6}, {5, 3, 1, 2, 2}, {3, 4, 8, 9, 13}});
    ToolDescriptor tool;
    tool.id = "m";
    tool.fields = {FormField::range("data", "Data"), FormField::column("y", "Dependent", "data", true),
                   FormField::columns("x", "Regressors", "data", true, true)};
    FormValues values(tool.fields);
    values.setRange("data", "A1:D6", true);
    FormView form(tool, [&] { return values; }, [&](FormValues v) { values = std::move(v); }, *b.session, false);
    // With nothing chosen yet, the dependent takes the first numeric column, 0, and the regressors
    // take the rest. This is the state that the swap below starts from.
    ASSERT_EQ(values.columnIndices("x"), (std::vector<std::int64_t>{1, 2, 3}));
    auto* popup = child<QComboBox>(form, "m.y");
    ASSERT_TRUE(popup);
    const int y = popup->findText("y");
    ASSERT_GE(y, 0);
    // setCurrentIndex does not emit activated, which Qt sends only for a choice made by the user.
    // The test therefore sends that signal itself; without it the form would not learn of the
    // choice.
    popup->setCurrentIndex(y);
    popup->activated(y);  // as a choice in the pop-up
    EXPECT_EQ(values.columnIndex("y"), 3);
    // The regressors held 1, 2 and 3. Column 3 is now the dependent and leaves them, and column 0,
    // which the dependent gave up, comes in, so the list is as long as before and holds no column
    // twice.
    EXPECT_EQ(values.columnIndices("x"), (std::vector<std::int64_t>{0, 1, 2}));
}

// A range typed anew re-resolves the columns: a kept choice is the same sheet column, and distinct fields
// take distinct columns; whether the first row holds headers is asked of the new range.
TEST(FormView, ARetypedRangeKeepsItsColumnsAndAsksForHeadersAgain) {
    DiduzUITest::app();
    Book b;
    b.columns({"a", "b"}, {{1, 2, 3, 4, 5, 6}, {2, 3, 5, 7, 11, 13}});
    const ToolDescriptor& tool = StatsBasic::TTestTool::descriptor();
    FormValues values(tool.fields);
    // Chosen before the form is built, so that the second sample field takes part when the columns
    // are resolved.
    values.setChoice("kind", "two");
    FormView form(tool, [&] { return values; }, [&](FormValues v) { values = std::move(v); }, *b.session, false);
    auto* range = child<QLineEdit>(form, "compare.ttest.data-text");
    auto* header = child<QCheckBox>(form, "compare.ttest.data-header");
    ASSERT_TRUE(range && header);
    // Enters a range as a user would and lets the form settle. The second sync follows the event
    // pass so that changes made by queued work are also in the form before the values are checked.
    const auto type = [&](const char* text) {
        range->setText(QString::fromUtf8(text));
        Q_EMIT range->editingFinished();
        form.sync();
        QApplication::processEvents();
        form.sync();
    };
    // Positions count from the left edge of the typed range, so the same sheet column has
    // different numbers. Column B is 0 in B1:B7 and 1 in A1:B7, which leaves 0, column A, for the
    // second sample. B2:B7 starts on a number, so the header box must turn off, and the last step
    // shows that it turns on again.
    const struct {
        const char* range;
        bool header;
        std::int64_t x, y;  // positions in the range; -1: none
    } steps[] = {
        {"B1:B7", true, 0, -1},   // one column: Sample 2 has none of its own
        {"A1:B7", true, 1, 0},    // widened to the left: Sample 1 is still column B
        {"B2:B7", false, 0, -1},  // narrowed, without the header row
        {"A1:B7", true, 1, 0},
    };
    for (const auto& step : steps) {
        type(step.range);
        // The stored flag and the check box are compared separately, since the form could decide
        // rightly and still show the old state, or the reverse.
        EXPECT_EQ(values.range("data").hasHeader, step.header) << step.range;
        EXPECT_EQ(header->isChecked(), step.header) << step.range;
        EXPECT_EQ(values.columnIndex("x").value_or(-1), step.x) << step.range;
        // A second position of -1 marks the steps whose range has a single column. What the second
        // sample holds is left open there.
        if (step.y >= 0) {
            EXPECT_EQ(values.columnIndex("y").value_or(-1), step.y) << step.range;
        }
        if (values.columnIndex("x") && values.columnIndex("y") && step.y >= 0) {
            EXPECT_NE(*values.columnIndex("x"), *values.columnIndex("y")) << step.range;
        }
    }
}

// A range typed on another sheet, narrower than the one before, gives two sample fields two different
// columns: the choices left on columns the new range does not hold are given again, and none of them takes
// the column another field keeps.
TEST(FormView, ARangeTypedOnAnotherSheetGivesTheSamplesDifferentColumns) {
    DiduzUITest::app();
    Book b({"data", "Other"});
    // The positions used below come from this row: Group is A, Score B, Hours C, Before D and
    // After E, with Group the only text column.
    b.fill({{t("Group"), t("Score"), t("Hours"), t("Before"), t("After")},
            {t("a"), n(60), n(3), n(61), n(64)},
            {t("b"), n(72), n(5), n(58), n(60)},
            {t("c"), n(65), n(4), n(70), n(69)}});
    // The last argument puts these rows on the second sheet. They have no header row, and their
    // first column is text, so the numeric columns are B to E.
    b.fill({{t("x"), n(1), n(2), n(3), n(4)}, {t("y"), n(5), n(6), n(7), n(8)}, {t("z"), n(2), n(4), n(6), n(9)}}, 0,
           0, 1);
    const ToolDescriptor& tool = StatsBasic::NonparametricTool::descriptor();
    FormValues values(tool.fields);
    FormView form(tool, [&] { return values; }, [&](FormValues v) { values = std::move(v); }, *b.session, false);
    auto* range = child<QLineEdit>(form, "compare.nonparametric.data-text");
    ASSERT_TRUE(range);
    const auto type = [&](const char* text) {
        range->setText(QString::fromUtf8(text));
        Q_EMIT range->editingFinished();
        form.sync();
        QApplication::processEvents();
        form.sync();
    };
    type("Other!A1:E3");
    // Writes the choices straight into the values and syncs, so that the form takes columns C and
    // D of the second sheet as the ones to carry over when the next range is typed.
    values.setColumn("x", 2);
    values.setColumn("y", 3);
    form.sync();
    // Moves between sheets and between widths, starting and ending on D1:E4. That range has just
    // two columns, so the two samples can only differ if each gets one of them.
    for (const char* text : {"data!D1:E4", "data!B1:E4", "Other!A1:E3", "data!D1:E4"}) {
        type(text);
        ASSERT_TRUE(values.columnIndex("x") && values.columnIndex("y")) << text;
        EXPECT_NE(*values.columnIndex("x"), *values.columnIndex("y")) << text;
    }
    // On one sheet: Sample 2 stays on Before, which the narrowed range still holds, and Sample 1 is given After.
    type("data!B1:E4");
    // In B1:E4 position 1 is Hours (C) and position 2 is Before (D). After narrowing to D1:E4,
    // Before is position 0 and After is position 1, while Hours lies outside. That gives the
    // expected 0 for the second sample and 1 for the first.
    values.setColumn("x", 1);
    values.setColumn("y", 2);
    form.sync();
    type("data!D1:E4");
    EXPECT_EQ(values.columnIndex("y"), 0);
    EXPECT_EQ(values.columnIndex("x"), 1);
}

// The group columns of a several-group test start with every numeric column, whatever the fields the form
// hides beside them hold: the samples of a two-sample test, the value and group columns of the long layout.
TEST(FormView, GroupColumnsStartWithEveryNumericColumnWhateverHiddenFieldsHold) {
    DiduzUITest::app();
    Book b;
    b.columns({"a", "b", "c"}, {{1, 2, 3, 4}, {2, 4, 6, 9}, {5, 3, 8, 1}});
    const struct {
        const ToolDescriptor& tool;
        const char* field;    // the choice that shows the group columns
        const char* hiding;   // its option that hides them, first
        const char* showing;  // its option that shows them
    } cases[] = {
        {StatsBasic::NonparametricTool::descriptor(), "test", "mannWhitney", "kruskalWallis"},
        {StatsBasic::OneWayAnovaTool::descriptor(), "layout", "long", "columns"},
    };
    // Each case starts in the layout that hides the group columns, resolves a range there, and
    // only then switches. The other fields have thus taken their columns before the group field is
    // shown.
    for (const auto& c : cases) {
        FormValues values(c.tool.fields);
        values.setChoice(c.field, c.hiding);
        FormView form(
            c.tool, [&] { return values; }, [&](FormValues v) { values = std::move(v); }, *b.session, false);
        auto* range = child<QLineEdit>(form, c.tool.id + ".data-text");
        auto* choice = child<QComboBox>(form, c.tool.id + "." + c.field);
        ASSERT_TRUE(range && choice) << c.tool.id;
        range->setText("A1:C5");
        Q_EMIT range->editingFinished();
        form.sync();
        QApplication::processEvents();
        form.sync();
        // Looks the option up by its id, which the entries carry as item data, so the test does
        // not depend on the wording of the labels.
        const int at = choice->findData(QString::fromUtf8(c.showing));
        choice->setCurrentIndex(at);
        Q_EMIT choice->activated(at);
        form.sync();
        QApplication::processEvents();
        // The form itself is never shown here, so isVisible would be false for every row.
        // isVisibleTo asks whether the row would show if the form did.
        EXPECT_TRUE(form.row("groupCols")->isVisibleTo(&form)) << c.tool.id;
        EXPECT_EQ(values.columnIndices("groupCols"), (std::vector<std::int64_t>{0, 1, 2})) << c.tool.id;
        // Running the tool with these values shows that the choices still held by the hidden
        // fields do not get in the way of the calculation.
        const auto s = b.run(c.tool, values);
        EXPECT_TRUE(s.is(RunState::Kind::done)) << c.tool.id << ": " << s.message;
    }
}

// An example sets a range and the columns meant for it at once: the form keeps those columns rather
// than carry over the ones it showed for the range before.
TEST(FormView, ARangeSetWithItsColumnsKeepsThem) {
    DiduzUITest::app();
    Book b({"Model", "CashFlows"});
    b.fill({{t("x"), t("y")}, {n(1), n(2)}, {n(3), n(4)}});
    b.fill({{t("Period"), t("A"), t("B"), t("C")}, {n(0), n(-10), n(-8), n(-12)}, {n(1), n(6), n(5), n(7)}}, 0, 0, 1);
    ToolDescriptor tool;
    tool.id = "cb";
    tool.fields = {FormField::range("data", "Data"), FormField::columns("projects", "Projects", "data", true, true)};
    FormValues values(tool.fields);
    // Only column 1 is set although the range has two numeric columns. A form that filled in its
    // own defaults would add column 0, so the first check proves that the given choice survives
    // the building of the form.
    values.setRange("data", "A1:B3", true);
    values.setColumns("projects", {1});
    FormView form(tool, [&] { return values; }, [&](FormValues v) { values = std::move(v); }, *b.session, false);
    form.sync();
    EXPECT_EQ(values.columnIndices("projects"), (std::vector<std::int64_t>{1}));
    // The range and its columns change together before a single sync. The new list leaves out 0,
    // the Period column. Carrying over the old choice would give just column 1, and the defaults
    // would bring Period in, so only the given list passes.
    values.setRange("data", "CashFlows!A1:D3", true);
    values.setColumns("projects", {1, 2, 3});
    form.sync();
    EXPECT_EQ(values.columnIndices("projects"), (std::vector<std::int64_t>{1, 2, 3}));
}

TEST(Pickers, TheRangeAndCellFieldsTakeTheSelection) {
    DiduzUITest::app();
    Book b;
    b.columns({"a", "b"}, {{1, 2}, {3, 4}});
    // The reference is top row, left column, bottom row, right column, counted from 0, so this is
    // the single cell A2.
    b.session->select(DiduzCore::RangeRef{1, 0, 1, 0});
    std::optional<RangeValue> range;
    RangePicker picker("Data", *b.session, "t.data", [&](RangeValue v) { range = v; });
    // The picker reports through its callback during this call. The single cell grows to the block
    // of filled cells around it, A1:B3, whose first row holds the names, so the header flag is
    // set.
    picker.useSelection();
    EXPECT_EQ(range, (RangeValue{"A1:B3", true})) << "one cell selected: its current region";
    b.session->select(DiduzCore::RangeRef{1, 0, 2, 1});
    picker.useSelection();
    // A selection of several cells is taken as it stands. It starts on the numbers in row 2, so
    // there is no header.
    EXPECT_EQ(range, (RangeValue{"A2:B3", false}));

    std::string text;
    CellField cell("Target", *b.session, false, "t.cell", [&](std::string s) { text = s; });
    // The selection is still A2:B3. A field for one cell takes only its top left corner, and the
    // field for several cells further down takes the whole block.
    cell.useSelection();
    EXPECT_EQ(text, "A2");
    // The preview shows the content of the cell the field now names: A2 holds the first value of
    // column "a".
    EXPECT_EQ(cell.preview(), std::optional<std::string>("= 1"));
    CellField many("Targets", *b.session, true, "t.cells", [&](std::string s) { text = s; });
    many.useSelection();
    EXPECT_EQ(text, "A2:B3");

    DataFrame frame;
    frame.columns = {DataColumn("a", 0, 0, {n(1)}), DataColumn("b", 1, 1, {n(2)}), DataColumn("c", 2, 2, {n(3)})};
    // As in a form, a choice shows at once: the chips are made again, the one pressed too.
    std::vector<std::int64_t> chosen;
    // The callback has to reach the picker that it is passed to, which does not exist yet at that
    // point. The pointer is filled in right after construction, before a chip is pressed, and must
    // not be used earlier.
    ColumnMultiPicker* shown = nullptr;
    ColumnMultiPicker chips("Cols", true, "t.cols", [&](std::vector<std::int64_t> v) {
        chosen = v;
        shown->display(v, &frame);
    });
    shown = &chips;
    // Position 7 lies outside the three columns of the frame, so it has no chip and is not
    // counted: the line reads 1 of 3.
    chips.display({2, 7}, &frame);
    EXPECT_EQ(chips.count()->text(), "1 of 3 selected");
    chips.chips()[0]->click();
    QApplication::processEvents();
    // The position without a chip stays in the list and the new one is put in order. Dropping it
    // here would lose a choice that the current frame merely cannot show.
    EXPECT_EQ(chosen, (std::vector<std::int64_t>{0, 2, 7}));
    EXPECT_EQ(chips.count()->text(), "2 of 3 selected");
    // A screen reader toggles a chip without a click: the choice follows all the same.
    chips.chips()[2]->toggle();
    QApplication::processEvents();
    EXPECT_EQ(chosen, (std::vector<std::int64_t>{0, 7}));
    EXPECT_EQ(chips.count()->text(), "1 of 3 selected");
}

// The studio's tool list: a toggle from assistive technologies chooses the tool as a click does, and the tool
// shown cannot be unticked.
TEST(ToolStudioView, AToolRowToggledWithoutAClickChoosesItsTool) {
    DiduzUITest::app();
    Book b;
    b.columns({"a", "b"}, {{1, 2, 3}, {4, 5, 7}});
    auto model = std::make_shared<ToolSessionModel>(
        "statistics", std::vector<ToolDescriptor>{StatsBasic::DescriptiveSummaryTool::descriptor(), StatsModels::PCATool::descriptor()});
    ToolStudioView studio(model, *b.session);
    studio.show();
    const std::string first = StatsBasic::DescriptiveSummaryTool::descriptor().id;
    const std::string second = StatsModels::PCATool::descriptor().id;
    ASSERT_EQ(model->selectedID(), first);
    ASSERT_TRUE(studio.row(second) && studio.row(first));
    // toggle changes the check state and emits toggled but not clicked, so a row that listened
    // only for clicks would look chosen while the model stayed on the first tool.
    studio.row(second)->toggle();
    QApplication::processEvents();
    EXPECT_EQ(model->selectedID(), second);
    EXPECT_TRUE(studio.row(second)->isChecked());
    EXPECT_FALSE(studio.row(first)->isChecked());
    // The same call on the chosen row would normally untick it. The row has to tick itself again
    // and the model must keep its selection, or the list would show no tool for the panel beside
    // it.
    studio.row(second)->toggle();
    QApplication::processEvents();
    EXPECT_EQ(model->selectedID(), second);
    EXPECT_TRUE(studio.row(second)->isChecked());
}

// The inspector's tool picker: one section per group in the model's order, each headed by the group's name
// as it is, the heading an entry no one can choose; the tools under it carry their symbols and ids.
TEST(ToolInspectorView, ThePickerListsTheToolsInSectionsHeadedByTheirGroups) {
    DiduzUITest::app();
    Book b;
    auto model = std::make_shared<ToolSessionModel>(
        "statistics", std::vector<ToolDescriptor>{StatsBasic::DescriptiveSummaryTool::descriptor(), StatsModels::PCATool::descriptor()});
    // Without a studio pane the inspector stands on its own. The name "statistics" given to the
    // model is the middle part of the picker's object name used below.
    ToolInspectorView inspector(model, *b.session, "Statistics", std::nullopt);
    inspector.show();
    QApplication::processEvents();
    auto* picker = child<QComboBox>(inspector, "inspector-statistics-tool");
    ASSERT_TRUE(picker);
    std::vector<std::string> entries;
    const auto groups = model->groups();
    for (int i = 0; i < picker->count(); ++i) {
        const QModelIndex index = picker->model()->index(i, 0);
        // A heading is recognised by its flags, neither enabled nor selectable, rather than by its
        // text. Marking it with "# " lets one comparison check the order, the names and which
        // entries can be chosen.
        const bool heading = !(index.flags() & Qt::ItemIsEnabled) && !(index.flags() & Qt::ItemIsSelectable);
        entries.push_back((heading ? "# " : "") + picker->itemText(i).toStdString());
        if (!heading) {
            EXPECT_FALSE(picker->itemIcon(i).isNull()) << picker->itemText(i).toStdString();
        }
    }
    // Built from the model's own groups, so the picker has to follow their order and the test need
    // not repeat the names.
    std::vector<std::string> expected;
    for (const auto& g : groups) {
        expected.push_back("# " + g.name);
        for (const auto* t : g.tools) expected.push_back(t->title);
    }
    EXPECT_EQ(entries, expected);
    ASSERT_GE(groups.size(), 2u) << "the two tools stand in two groups";
    // The first entry is a heading, and a combo box shows its first entry unless told otherwise,
    // so the inspector must set the current one from the model's selection.
    EXPECT_EQ(picker->currentText().toStdString(), groups[0].tools[0]->title) << "the selection, not a heading";
    // The change is made in the model, not in the picker, and the view has to follow it. The entry
    // is identified by its item data, the tool's id.
    model->select(StatsModels::PCATool::descriptor().id);
    QApplication::processEvents();
    EXPECT_EQ(picker->currentData().toString().toStdString(), StatsModels::PCATool::descriptor().id);
}

// A table too narrow for its columns shows its rows as records; whichever grid is on screen, a screen
// reader entering it hears the table's title.
TEST(ResultViews, ATableIsNamedByItsTitleSideBySideAndStacked) {
    DiduzUITest::app();
    const ReportTable table("Coefficients",
                            {{t("Term"), t("Estimate"), t("Std. error"), t("t"), t("p-value"),
                              t("95% CI lower"), t("95% CI upper")},
                             {t("Intercept"), n(1.2345), n(0.1234), n(10.004), n(1e-6), n(0.99), n(1.48)},
                             {t("Advertising spend"), n(-2.5), n(0.5), n(-5), n(0.0001), n(-3.5), n(-1.5)}},
                            1, true);
    ReportTableView view(table, "en_US");
    // One view is resized from wide to narrow, so the switch between the two forms is tested, not
    // only each form by itself.
    for (const int width : {900, 160}) {
        view.resize(width, 600);
        view.show();
        QApplication::processEvents();
        QTableWidget* shown = nullptr;
        // Both grids may exist at once with one of them hidden, so the visible one has to be
        // picked out before it is checked.
        for (auto* grid : view.findChildren<QTableWidget*>())
            if (grid->isVisible()) shown = grid;
        ASSERT_TRUE(shown) << width;
        // The seven columns do not fit in 160 pixels. Each record then becomes lines of a name and
        // a value, which makes two columns.
        EXPECT_EQ(shown->columnCount(), width == 160 ? 2 : 7)
            << "records when narrow, the table's columns when wide";
        auto* ax = QAccessible::queryAccessibleInterface(shown);
        ASSERT_TRUE(ax);
        EXPECT_EQ(ax->text(QAccessible::Name), "Coefficients") << width;
    }
}

TEST(ResultViews, BlocksTablesCappedAndChartsDrawn) {
    DiduzUITest::app();
    std::vector<std::vector<Value>> rows{{t("i"), t("x")}};
    // The first data row is 0 and 0.5, which the table shows as "0.5000". Together with the header
    // there are 100 rows, well above what the view displays.
    for (int i = 0; i < 99; ++i) rows.push_back({n(i), n(i + 0.5)});
    // Holds one block of each sort that the view draws differently. The metric is NaN, so the view
    // must also cope with a value that is not a number.
    auto result = std::make_shared<ToolResult>(
        "R", std::nullopt,
        std::vector<ResultBlock>{{std::vector<Metric>{Metric::number("m", NAN)}},
                                 {ReportTable("T", rows, 1, false)},
                                 ResultBlock::note({"one", "two"}),
                                 {ChartBlock{"C", ChartKit::histogram({1, 2, 2, 3}, "x", "n", DiduzCharts::BinRule::auto_, 3), "", 200}}});
    int inserted = 0;
    ResultBlocksView view(result, [&](const ChartBlock&) { ++inserted; }, false, "en_US");
    // Wide and tall enough to lay out the blocks below one another, so that the chart has an area
    // to be painted in.
    view.resize(700, 1600);
    view.show();
    auto* table = view.findChild<QTableWidget*>();
    ASSERT_TRUE(table);
    // The cap of 60 counts data rows, and the header comes on top of it.
    EXPECT_EQ(table->rowCount(), 61);
    EXPECT_EQ(table->accessibleName(), "T");  // the grid itself is named, as the group around it is
    EXPECT_EQ(table->item(1, 1)->text(), "0.5000");
    bool capNote = false;
    for (auto* l : view.findChildren<QLabel*>())
        capNote = capNote || l->text() == "Showing the first 60 of 99 rows; the report written to the sheet contains all of them.";
    EXPECT_TRUE(capNote);
    view.findChild<QToolButton*>("insert-chart")->click();
    EXPECT_EQ(inserted, 1);
    auto* host = view.findChild<ChartHostView*>();
    ASSERT_TRUE(host);
    QApplication::processEvents();
    // Paints at once instead of waiting for an update. The count is checked as at least one,
    // because showing the view may already have caused a paint of its own.
    host->repaint();
    EXPECT_GE(host->drawCount(), 1);

    // A screen reader meets the chart as one named image, and the note as one text without its symbol.
    auto* chart = QAccessible::queryAccessibleInterface(host);
    ASSERT_TRUE(chart);
    EXPECT_EQ(chart->role(), QAccessible::Graphic);
    EXPECT_EQ(chart->text(QAccessible::Name), "C");
    // No children are reported, so a screen reader does not step through the parts of the drawing
    // after hearing the chart's name.
    EXPECT_EQ(chart->childCount(), 0);
    auto* note = view.findChild<QWidget*>("textblock");
    ASSERT_TRUE(note);
    auto* block = QAccessible::queryAccessibleInterface(note);
    EXPECT_EQ(block->role(), QAccessible::StaticText);
    EXPECT_EQ(block->text(QAccessible::Name), "one. two.");
    EXPECT_EQ(block->childCount(), 0);
    for (auto* l : note->findChildren<QLabel*>())
        if (l->text() == "i") {
            EXPECT_TRUE(QAccessible::queryAccessibleInterface(l)->state().invisible);
        }
    // Checks the same rule on plain labels outside the result views: a picture without an
    // accessible name is skipped, and giving it a name turns it into a readable graphic.
    QWidget symbols;
    auto* picture = new QLabel(&symbols);
    picture->setPixmap(QPixmap(16, 16));
    auto* named = new QLabel(&symbols);
    named->setPixmap(QPixmap(16, 16));
    named->setAccessibleName("Column");
    symbols.show();
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(picture)->state().invisible) << "an unnamed symbol stays out of the way";
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(named)->state().invisible);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(named)->role(), QAccessible::Graphic);
}

// A text block is one element that reads each of its texts as a sentence of its own, its title first; a
// text that ends in a stop of its own keeps it.
TEST(ResultViews, ATextBlockReadsEachLineAsASentence) {
    DiduzUITest::app();
    // The expected texts show where a stop is added: "Welch" becomes "Welch." and the title
    // becomes "Reading.", while lines ending in a full stop, a question mark or an ellipsis get no
    // second one.
    const struct Case {
        ResultBlock block;
        QString heard;
    } cases[] = {
        {ResultBlock::assumptions({"Observations are independent", "The population is normal\u2026"}),
         "Observations are independent. The population is normal\u2026"},
        {ResultBlock::note({"Two groups.", "Is the gap real?", "Welch"}, "Reading"),
         "Reading. Two groups. Is the gap real? Welch."},
        {ResultBlock::interpretation("The mean differs from 0"), "The mean differs from 0."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heard.toStdString());
        auto result = std::make_shared<ToolResult>("R", std::nullopt, std::vector<ResultBlock>{c.block});
        // No chart is among the blocks, so there is no insert button to press and the callback can
        // be left empty.
        ResultBlocksView view(result, nullptr, false, "en_US");
        view.show();
        auto* box = view.findChild<QWidget*>("textblock");
        ASSERT_TRUE(box);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(box)->text(QAccessible::Name), c.heard);
    }
}

// A screen reader hears the Run button by its title, without the triangle drawn before it, and meets the
// results' caption and each table's and chart's title as headings.
TEST(ToolPanel, TheRunTitleAndTheResultsHeadingsAreReadAsSuch) {
    DiduzUITest::app();
    Book b;
    b.columns({"Score"}, {{1, 2, 2, 3}});
    // Covers a tool without a title for its button, which is heard as "Run", and one that brings
    // its own.
    const struct Case {
        std::optional<std::string> runTitle;
        QString heard;
    } cases[] = {{std::nullopt, "Run"}, {"Seek", "Seek"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heard.toStdString());
        ToolDescriptor tool;
        tool.id = "headed";
        tool.title = "Headed";
        tool.runTitle = c.runTitle;
        tool.fields = {FormField::range("data", "Data")};
        // Returns a fixed table, chart and assumptions block whatever the input is, so the
        // headings depend only on how the results are laid out.
        tool.run = [](const ToolInput&) {
            std::vector<std::vector<Value>> rows{{t("Statistic"), t("Value")}, {t("Mean"), n(2)}};
            return ToolResult(
                "R", std::nullopt,
                std::vector<ResultBlock>{{ReportTable("Summary statistics", rows, 1, false)},
                                         {ChartBlock{"Distribution of Score",
                                                     ChartKit::histogram({1, 2, 2, 3}, "Score", "n",
                                                                         DiduzCharts::BinRule::auto_, 3),
                                                     "", 200}},
                                         ResultBlock::assumptions({"Observations are independent"})});
        };
        auto model = std::make_shared<ToolSessionModel>("s", std::vector<ToolDescriptor>{tool});
        // The selection has to be made before the studio is built, because the form takes its
        // first range from it. A1:A5 is the header and four values.
        b.session->select(DiduzCore::RangeRef{0, 0, 4, 0});
        ToolStudioView studio(model, *b.session);
        studio.resize(1200, 900);
        studio.show();
        ASSERT_TRUE(studio.panel());
        QPushButton* run = studio.panel()->runButton();
        EXPECT_EQ(QAccessible::queryAccessibleInterface(run)->text(QAccessible::Name), c.heard);
        run->click();
        // The run does not finish inside click. This drives the main-thread work until the model
        // reports that it has stopped, for ten seconds at most, and the Qt events after it let the
        // panel show the outcome.
        b.main.runUntil([&] { return !model->isRunning(); }, std::chrono::seconds(10));
        QApplication::processEvents();
        ASSERT_TRUE(model->state("headed").is(RunState::Kind::done));
        QStringList headings;
        for (auto* l : child<QWidget>(studio, "headed.results")->findChildren<QLabel*>()) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(l);
            if (a && a->role() == QAccessible::Heading) headings << a->text(QAccessible::Name);
        }
        // Only the caption and the two titled blocks count as headings; the assumptions block adds
        // none. The order matters too, because a reader jumps from heading to heading in this
        // order.
        EXPECT_EQ(headings, (QStringList{"RESULTS", "Summary statistics", "Distribution of Score"}));
    }
}

TEST(ToolPanel, RunsAndCancels) {
    DiduzUITest::app();
    Book b;
    b.columns({"x"}, {{1, 2, 3, 4, 5}});
    ToolDescriptor slow;
    slow.id = "slow";
    slow.title = "Slow";
    slow.fields = {FormField::range("data", "Data")};
    // This tool ends in one way only: checkCancelled has to throw. Since it loops while the test
    // goes on to press a key, it must be running on another thread than the form.
    slow.run = [](const ToolInput& in) -> ToolResult {
        while (true) {
            in.checkCancelled();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    auto model = std::make_shared<ToolSessionModel>(
        "s", std::vector<ToolDescriptor>{StatsBasic::TTestTool::descriptor(), slow});
    b.session->select(DiduzCore::RangeRef{0, 0, 5, 0});
    ToolStudioView studio(model, *b.session);
    studio.resize(1200, 900);
    studio.show();
    ASSERT_TRUE(studio.panel());
    // A1:A6 is the header cell and the five values selected before the studio was made.
    EXPECT_EQ(model->formValues("compare.ttest").range("data").text, "A1:A6") << "preset from the selection";
    studio.panel()->runButton()->click();
    b.main.runUntil([&] { return !model->isRunning(); }, std::chrono::seconds(10));
    QApplication::processEvents();
    EXPECT_TRUE(model->state("compare.ttest").is(RunState::Kind::done));
    EXPECT_TRUE(child<QWidget>(studio, "compare.ttest.results"));
    EXPECT_TRUE(child<QPushButton>(studio, "compare.ttest.write-report"));

    // Choosing another tool changes the panel on the right, so the test asks the studio for its
    // panel again instead of keeping the earlier pointer.
    studio.row("slow")->click();
    QApplication::processEvents();
    model->setValues("slow", [] {
        FormValues v;
        v.setRange("data", "A1:A6", true);
        return v;
    }());
    studio.panel()->run();
    // Checked straight after run, before events are processed, so the button must appear together
    // with the start. isVisibleTo leaves out whether the window itself is on screen.
    EXPECT_TRUE(child<QPushButton>(studio, "slow.cancel")->isVisibleTo(&studio));
    // Ctrl and full stop is the keyboard way to cancel, sent to the panel and not to the button.
    QTest::keyClick(studio.panel(), Qt::Key_Period, Qt::ControlModifier);
    b.main.runUntil([&] { return !model->isRunning(); }, std::chrono::seconds(10));
    // Stopping on request has a state of its own. Were the exception from checkCancelled treated
    // like another error, the run would end as a failure with a message.
    EXPECT_TRUE(model->state("slow").is(RunState::Kind::cancelled));
}

// Writing the report makes its new sheet active; the form still reads the data it was given.
TEST(ToolPanel, AfterTheReportTheRangeStillNamesTheData) {
    DiduzUITest::app();
    Book b;
    b.columns({"x"}, {{1, 2, 3, 4, 5}});
    auto model = std::make_shared<ToolSessionModel>("s", std::vector<ToolDescriptor>{StatsBasic::TTestTool::descriptor()});
    b.session->select(DiduzCore::RangeRef{0, 0, 5, 0});
    ToolStudioView studio(model, *b.session);
    studio.resize(1200, 900);
    studio.show();
    ASSERT_TRUE(studio.panel());
    // Returns a copy of the state after the run, so the later checks can read it without asking
    // the model again.
    auto runOnce = [&] {
        studio.panel()->runButton()->click();
        b.main.runUntil([&] { return !model->isRunning(); }, std::chrono::seconds(10));
        QApplication::processEvents();
        return model->state("compare.ttest");
    };
    ASSERT_TRUE(runOnce().is(RunState::Kind::done));
    auto* write = child<QPushButton>(studio, "compare.ttest.write-report");
    ASSERT_TRUE(write);
    write->click();
    QApplication::processEvents();
    ASSERT_EQ(b.session->sheetIndex(), 1) << "the report's sheet is shown";
    auto* range = child<QLineEdit>(studio, "compare.ttest.data-text");
    auto* status = child<QLabel>(studio, "compare.ttest.data-status");
    ASSERT_TRUE(range && status);
    // The field read A1:A6 while the data's sheet was active. With the report's sheet in front,
    // the bare address would point at the report, so the sheet name has to be added.
    EXPECT_EQ(range->text().toStdString(), "Data!A1:A6");
    EXPECT_EQ(status->text().toStdString(), "5 rows × 1 columns");
    const RunState again = runOnce();
    ASSERT_TRUE(again.is(RunState::Kind::done)) << again.message;
    ASSERT_TRUE(again.result->subtitle);
    // The second run happens with the report in front. Its subtitle names both the range and the
    // column, which shows that it read the original sheet.
    EXPECT_NE(again.result->subtitle->find("Data!A1:A6 — x"), std::string::npos) << *again.result->subtitle;
}

// A run that fails for another reason than the one before shows its own message, not the earlier one.
TEST(ToolPanel, AnotherFailureShowsItsOwnMessage) {
    DiduzUITest::app();
    Book b;
    b.columns({"x"}, {{1, 2, 3}});
    ToolDescriptor tool;
    tool.id = "framed";
    tool.title = "Framed";
    tool.fields = {FormField::range("data", "Data")};
    // Fails with one fixed message when it is called. The range on a sheet that does not exist has
    // to fail with a message about the range instead, which gives the test two different failures.
    tool.run = [](const ToolInput&) -> ToolResult { throw ToolError("Choose at least one column."); };
    auto model = std::make_shared<ToolSessionModel>("s", std::vector<ToolDescriptor>{tool});
    ToolStudioView studio(model, *b.session);
    studio.resize(1200, 900);
    studio.show();
    ASSERT_TRUE(studio.panel());
    // Joins the label texts of the error boxes now showing, so a message that is still on screen
    // from an earlier run can be told from the current one.
    auto shown = [&] {
        QApplication::processEvents();
        QString all;
        for (auto* box : studio.findChildren<QWidget*>("framed.error"))
            if (box->isVisibleTo(&studio))  // an earlier message waits hidden for its deletion
                for (auto* l : box->findChildren<QLabel*>()) all += l->text();
        return all;
    };
    // The first message comes back after the second, so the change is checked in both directions,
    // and a box that is simply kept from the first failure does not pass.
    const std::vector<std::pair<std::string, QString>> runs{
        {"A1:A4", "Choose at least one column."},
        {"Nowhere!A1:B3", "\u201CNowhere!A1:B3\u201D is not a valid range."},
        {"A1:A4", "Choose at least one column."},
    };
    for (const auto& [range, message] : runs) {
        model->setValues("framed", [&] {
            FormValues v;
            v.setRange("data", range, true);
            return v;
        }());
        studio.panel()->run();
        b.main.runUntil([&] { return !model->isRunning(); }, std::chrono::seconds(10));
        EXPECT_TRUE(shown().contains(message)) << range << ": " << shown().toStdString();
    }
}

TEST(ToolPanel, ARunWaitsWhileADateFieldHoldsATextThatIsNotADate) {
    DiduzUITest::app();
    Book b;
    // Written by the tool on its own thread and read by the test, hence atomic.
    std::atomic<int> runs = 0;
    std::atomic<std::int64_t> seen = 0;
    ToolDescriptor tool;
    tool.id = "dated";
    tool.title = "Dated";
    tool.fields = {FormField::date("when", "Settlement date", std::chrono::system_clock::now())};
    tool.run = [&](const ToolInput& in) {
        ++runs;
        // Turns the date into whole days since the epoch, so two runs can be compared by
        // subtraction, without knowing which time of day the form stores.
        seen = std::chrono::duration_cast<std::chrono::hours>(in.values.date("when").time_since_epoch()).count() / 24;
        return ToolResult("r", std::nullopt, {ResultBlock::interpretation("ran")});
    };
    auto model = std::make_shared<ToolSessionModel>("s", std::vector<ToolDescriptor>{tool});
    ToolPanel panel(model->tools()[0], model, *b.session, false);
    panel.resize(700, 500);
    panel.show();
    auto* entry = child<QLineEdit>(panel, "dated.when");
    ASSERT_TRUE(entry);
    // Uses real key events, with the old text selected first so that it is replaced, and Return to
    // end the entry. The form then sees the same signals as from a user.
    auto type = [&](const char* text) {
        entry->setFocus();
        entry->selectAll();
        QTest::keyClicks(entry, text);
        QTest::keyClick(entry, Qt::Key_Return);
    };
    auto runAndWait = [&] {
        panel.run();
        b.main.runUntil([&] { return !model->isRunning(); }, std::chrono::seconds(10));
        QApplication::processEvents();
    };
    type("2026-04-10");
    runAndWait();
    ASSERT_EQ(runs, 1);
    const std::int64_t april10 = seen;

    // The entry shows a text that is no date: the run must not use the day stored before it.
    type("31 Feb 2026");
    // Nothing is started, so the model is idle and the wait returns at once. The run counter
    // staying at 1 is what shows that the tool was not called.
    runAndWait();
    EXPECT_EQ(runs, 1);
    // The rejected text stays in place with the focus on it and its error line showing, so the
    // user can correct it where it stands.
    EXPECT_TRUE(entry->hasFocus());
    EXPECT_EQ(entry->text(), "31 Feb 2026");
    EXPECT_FALSE(child<QLabel>(panel, "dated.when-error")->isHidden());

    type("11 Apr 2026");
    runAndWait();
    EXPECT_EQ(runs, 2);
    // The next day is one higher, which shows that the corrected text was used and not the day
    // kept from the first run.
    EXPECT_EQ(seen, april10 + 1);
}

TEST(ToolPanel, LoadExampleAddsTheSampleDataAndRuns) {
    DiduzUITest::app();
    Book b;
    // The workbook has no data at this point, so whatever the tool reads has to come from the
    // example.
    auto model = std::make_shared<ToolSessionModel>("s", std::vector<ToolDescriptor>{StatsBasic::TTestTool::descriptor()});
    ToolStudioView studio(model, *b.session);
    studio.resize(1200, 900);
    studio.show();
    ASSERT_TRUE(studio.panel());
    EXPECT_TRUE(studio.panel()->runButton()->toolTip().contains("Ctrl"));
    auto* example = child<QPushButton>(studio, "compare.ttest.example");
    ASSERT_TRUE(example);
    example->click();
    b.main.runUntil([&] { return !model->isRunning(); }, std::chrono::seconds(10));
    QApplication::processEvents();
    EXPECT_EQ(b.session->workbook().sheets.back()->name(), "Groups");
    // The example sets the range with the name of its new sheet: a header and 30 rows in three
    // columns.
    EXPECT_EQ(model->formValues("compare.ttest").range("data").text, "Groups!A1:C31");
    EXPECT_TRUE(model->state("compare.ttest").is(RunState::Kind::done)) << model->state("compare.ttest").message;
    // One undo has to take the whole example sheet away again, so adding it must count as a single
    // step, with the original sheet left as the only one.
    b.session->undo();
    EXPECT_EQ(b.session->workbook().sheets.size(), 1u);
}

TEST(ToolPanel, ShowsValuesSetFromElsewhere) {
    DiduzUITest::app();
    Book b;
    ToolDescriptor tool;
    tool.id = "plain";
    tool.title = "Plain";
    tool.fields = {FormField::text("note", "Note", "")};
    tool.run = [](const ToolInput&) { return ToolResult("r", std::nullopt, {}); };
    auto model = std::make_shared<ToolSessionModel>("s", std::vector<ToolDescriptor>{tool});
    // The panel is built before the values change, so its field starts empty and has to follow the
    // model.
    ToolPanel panel(model->tools()[0], model, *b.session, false);
    FormValues example = model->formValues("plain");
    example.setText("note", "an example");
    model->setValues("plain", example);  // as the palette's example values do
    // Runs the queued main-thread work first and the Qt events after it, since the panel may learn
    // of the new values through either.
    b.main.processPending();
    QApplication::processEvents();
    auto* note = child<QLineEdit>(panel, "plain.note");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text(), "an example") << "the field shows the new value, so it cannot write its old one back";
}

TEST(ToolPanel, ExtraFormUnderTheFormAndCustomPanelInPlaceOfIt) {
    DiduzUITest::app();
    Book b;
    ToolDescriptor extra;
    extra.id = "extra";
    extra.title = "Extra";
    extra.fields = {FormField::text("note", "Note", "")};
    extra.run = [](const ToolInput&) { return ToolResult("r", std::nullopt, {}); };
    extra.extraForm = [](const ToolFormContext& context) -> std::unique_ptr<DiduzUI::PaneView> {
        auto* button = new QPushButton("Fill");
        button->setObjectName("extra.fill");
        // The context is captured by value because the function that received it has returned long
        // before the button is pressed. The handler reads the current values, changes one field
        // and writes the whole set back, so the other fields are kept.
        QObject::connect(button, &QPushButton::clicked, [context] {
            FormValues v = context.get();
            v.setText("note", "from the extra form");
            context.set(v);
        });
        return std::make_unique<DiduzUI::WidgetPaneView>(button);
    };
    ToolDescriptor custom;
    custom.id = "custom";
    custom.title = "Custom";
    custom.fields = {FormField::text("note", "Note", "")};
    // Set so that the descriptor is complete, although a tool with its own panel is not run from
    // here, as the last checks show.
    custom.run = extra.run;
    DiduzUI::WorkbookSession* seen = nullptr;
    // Records which session it was given, so the test can confirm that the panel passes on its own
    // one.
    custom.customPanel = [&seen](DiduzUI::WorkbookSession& s) -> std::unique_ptr<DiduzUI::PaneView> {
        seen = &s;
        auto* label = new QLabel("own panel");
        label->setObjectName("custom.own");
        return std::make_unique<DiduzUI::WidgetPaneView>(label);
    };
    auto model = std::make_shared<ToolSessionModel>("s", std::vector<ToolDescriptor>{extra, custom});

    ToolPanel withExtra(model->tools()[0], model, *b.session, false);
    auto* fill = child<QPushButton>(withExtra, "extra.fill");
    ASSERT_TRUE(fill);
    EXPECT_TRUE(withExtra.form()->isAncestorOf(fill) == false && child<QWidget>(withExtra, "formcard")->isAncestorOf(fill))
        << "the extra view sits in the form card, beside the generated form";
    EXPECT_TRUE(child<QPushButton>(withExtra, "extra.run"));
    // No events are processed between the click and the checks, so both the model and the
    // generated field must be up to date as soon as the handler returns.
    fill->click();
    EXPECT_EQ(model->formValues("extra").text("note"), "from the extra form");
    EXPECT_EQ(child<QLineEdit>(withExtra, "extra.note")->text(), "from the extra form") << "the plain field follows";

    ToolPanel withCustom(model->tools()[1], model, *b.session, false);
    EXPECT_EQ(seen, b.session.get());
    EXPECT_TRUE(child<QLabel>(withCustom, "custom.own"));
    // A custom panel replaces the generated form altogether. Code that uses form() must therefore
    // be ready for null.
    EXPECT_FALSE(withCustom.form());
    EXPECT_FALSE(child<QPushButton>(withCustom, "custom.run")) << "no run bar";
    EXPECT_FALSE(child<QWidget>(withCustom, "formcard"));
    withCustom.run();  // nothing to run: no crash, no state
    EXPECT_TRUE(model->state("custom").is(RunState::Kind::idle));
}

// A wide window gives the results its width: a summary of seven variables shows every column without a
// scroll bar, while the form keeps its reading width; the tool list shows each title whole.
TEST(ToolStudioView, ResultTablesUseTheWidthTheyHave) {
    DiduzUITest::app();
    Book b;
    std::vector<std::string> names;
    std::vector<std::vector<double>> data;
    for (int v = 0; v < 7; ++v) {
        names.push_back("measurement_" + std::to_string(v + 1));
        std::vector<double> column;
        // Gives four-digit numbers with decimals, for example 7000 + 29 * 1.37 + 0.06 = 7039.79
        // for the last one, so the cells of the summary need real width.
        for (int i = 0; i < 30; ++i) column.push_back(1000.0 * (v + 1) + i * 1.37 + v * 0.01);
        data.push_back(column);
    }
    b.columns(names, data);
    auto model = std::make_shared<ToolSessionModel>(
        "statistics", std::vector<ToolDescriptor>{StatsBasic::DescriptiveSummaryTool::descriptor(), StatsModels::PCATool::descriptor()});
    b.session->select(DiduzCore::RangeRef{0, 0, 30, 6});
    ToolStudioView studio(model, *b.session);
    studio.resize(1800, 1000);  // the studio of a 1,920-pixel window
    studio.show();
    ASSERT_TRUE(studio.panel());
    studio.panel()->run();
    b.main.runUntil([&] { return !model->isRunning(); }, std::chrono::seconds(10));
    QApplication::processEvents();
    const RunState state = model->state(model->selectedID());
    ASSERT_TRUE(state.is(RunState::Kind::done)) << state.message;
    QApplication::processEvents();
    auto* results = child<QWidget>(studio, model->selectedID() + ".results");
    ASSERT_TRUE(results);
    // The results may hold several tables. The one with the most columns is the hardest to fit: a
    // column of names and one for each of the seven variables make eight.
    QTableWidget* widest = nullptr;
    for (auto* t : results->findChildren<QTableWidget*>())
        if (!widest || t->columnCount() > widest->columnCount()) widest = t;
    ASSERT_TRUE(widest);
    ASSERT_GE(widest->columnCount(), 8);
    // A scroll bar whose maximum is 0 has nothing to scroll, so the columns fit in the width the
    // table was given.
    EXPECT_EQ(widest->horizontalScrollBar()->maximum(), 0) << "every column shows: " << widest->width();
    EXPECT_GT(results->width(), 980) << "the results are not held to the form's width";
    // The two limits are checked together: the results must go beyond 980 pixels while the form
    // card stays within 932, so widening one must not widen the other.
    EXPECT_LE(child<QWidget>(studio, "formcard")->width(), 980 - 48);

    for (const auto& t : model->tools()) {
        QPushButton* row = studio.row(t.id);
        ASSERT_TRUE(row);
        auto* title = row->findChild<QLabel*>("tool-title");
        ASSERT_TRUE(title);
        EXPECT_EQ(title->text().toStdString(), t.title);
        EXPECT_LE(title->geometry().right(), row->width()) << t.title << " ends inside its row";
        // Compares the label's height with what its text needs when wrapped at its present width,
        // which catches a title whose second line is cut off.
        EXPECT_GE(title->height(), title->heightForWidth(title->width())) << t.title << " shows all its lines";
    }
}

// A studio squeezed between the sidebar and the inspector stacks each label above its control instead of
// scrolling sideways, and stands them side by side again when it is given room.
TEST(ToolStudioView, ANarrowStudioStacksTheFormInsteadOfScrollingSideways) {
    DiduzUITest::app();
    Book b;
    b.columns({"a", "b"}, {{1, 2, 3, 4}, {2, 3, 5, 8}});
    b.session->select(DiduzCore::RangeRef{0, 0, 4, 1});
    auto model = std::make_shared<ToolSessionModel>("s", std::vector<ToolDescriptor>{StatsBasic::TTestTool::descriptor()});
    ToolStudioView studio(model, *b.session);
    // Finds the scroll area around the panel, not one that might hold the tool list. It is asked
    // again at each width because the studio may have built another panel for the other layout.
    auto detail = [&] {
        QScrollArea* found = nullptr;
        for (auto* a : studio.findChildren<QScrollArea*>())
            if (a->isAncestorOf(studio.panel())) found = a;
        return found;
    };
    // At 480 pixels the list's 228 leave at most 252 for the detail, too little for labels beside
    // their fields. The third width repeats the first, to prove that the studio goes back to the
    // wide form.
    for (const int width : {1200, 480, 1200}) {
        studio.resize(width, 800);
        studio.show();
        QApplication::processEvents();
        ASSERT_TRUE(studio.panel());
        ASSERT_TRUE(detail());
        EXPECT_EQ(detail()->horizontalScrollBar()->maximum(), 0) << width;
        auto* card = child<QWidget>(studio, "formcard");
        ASSERT_TRUE(card);
        // Maps the card's right edge into the viewport, which also catches a card that is cut off
        // although the scroll bar reports nothing to scroll.
        EXPECT_LE(card->mapTo(detail()->viewport(), QPoint(card->width(), 0)).x(), detail()->viewport()->width()) << width;
        // Side by side, the data range's label stands left of its field; stacked, above it.
        auto* field = child<QWidget>(studio, model->selectedID() + ".data-text");
        ASSERT_TRUE(field);
        QLabel* rangeLabel = nullptr;
        for (auto* l : field->parentWidget()->parentWidget()->findChildren<QLabel*>())
            if (l->text() == "Data range") rangeLabel = l;
        ASSERT_TRUE(rangeLabel);
        const QPoint l = rangeLabel->mapTo(&studio, QPoint(0, 0)), f = field->mapTo(&studio, QPoint(0, 0));
        // Adding 1 to the right side lets the label touch the field without overlapping it: a
        // label ending at 150 and a field starting at 150 pass, since 150 < 151.
        if (width > 1000) EXPECT_LT(l.x() + rangeLabel->width(), f.x() + 1) << width;
        else EXPECT_LT(l.y() + rangeLabel->height(), f.y() + 1) << width;
    }
}

// In the inspector, at its narrowest and usual widths, the linear regression's example leaves nothing
// squeezed: every categorical chip shows whole inside its box and above the All and None buttons, and the
// header switch and range size, the chart titles and the action buttons stay within the column.
TEST(ToolInspectorView, RegressionFormAndResultsFitTheInspector) {
    DiduzUITest::app();
    for (int width : {240, 288}) {
        // A new workbook for each width, so the example always starts from the same state and the
        // second pass does not meet the sheet added by the first.
        Book b;
        auto model = std::make_shared<ToolSessionModel>("statistics", StatsModels::StatsModelTools::all());
        ToolInspectorView inspector(model, *b.session, "Statistics", std::string("statistics-studio"));
        inspector.resize(width, 900);
        inspector.show();
        model->select("regression.linear");
        QApplication::processEvents();
        auto* example = child<QPushButton>(inspector, "regression.linear.example");
        ASSERT_TRUE(example);
        example->click();
        b.main.runUntil([&] { return !model->isRunning(); }, std::chrono::seconds(30));
        // Resizing one part of the column can call for another layout pass in the parts around it,
        // so events are processed several times before anything is measured.
        for (int i = 0; i < 40; ++i) QApplication::processEvents();
        ASSERT_TRUE(model->state("regression.linear").is(RunState::Kind::done)) << model->state("regression.linear").message;
        auto* body = inspector.findChild<QScrollArea*>()->widget();
        // Both helpers return a text that is empty when nothing was found, so a failure prints
        // what does not fit.
        EXPECT_EQ(DiduzUITest::squeezed(*body), "") << width;
        EXPECT_EQ(DiduzUITest::overflowing(*body), "") << width;
        auto* all = child<QPushButton>(inspector, "regression.linear.cat-all");
        ASSERT_TRUE(all);
        int chips = 0;
        for (auto* chip : inspector.findChildren<QPushButton*>()) {
            const QString name = chip->objectName();
            // The All and None buttons share the name prefix of the chips, so they have to be left
            // out before the chips are counted and measured.
            if (!name.startsWith("regression.linear.cat-") || chip == all || name.endsWith("-none")) continue;
            ++chips;
            const QRect box = chip->parentWidget()->rect();
            EXPECT_TRUE(box.contains(chip->geometry())) << width << ": " << chip->text().toStdString() << " inside its box";
            // Both positions are mapped to the scrolled body, since the chips and the buttons may
            // have different parents. A chip may end exactly where the button begins.
            EXPECT_LT(chip->mapTo(body, QPoint(0, chip->height())).y(), all->mapTo(body, QPoint(0, 0)).y() + 1)
                << width << ": " << chip->text().toStdString() << " above the buttons";
        }
        // Also keeps the loop honest: if the names changed and no chip matched, the checks inside
        // would not run at all, and this count would fail.
        EXPECT_EQ(chips, 7) << "one chip per column of the range";
    }
}
