// The compatibility report and the page setup sheet, driven as a user does (keys and clicks) under the
// offscreen platform: what the report answers and when it may close, the order and counts it shows, and
// what the page setup shows, counts and stores.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "App/Dialogs.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzIO/FormatRegistration.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "Shell/KeyShortcuts.hpp"
#include "Shell/MainMenu.hpp"
#include "Shell/WorkbookDocument.hpp"

// Drives the compatibility report, the page setup sheet and the help window through their widgets:
// it finds them by object name or button text, sends clicks and keys, and compares what they show
// with expected texts. The report tests need no workbook and collect answers through a callback,
// while the page setup tests share a fixture that builds an untitled document and read back the
// print settings that Apply stored in it. Widgets and workbooks need what main sets up first: the
// QApplication, the file formats and the engine. PrintTo stays at global scope, where QString
// lives, because GoogleTest finds it by argument-dependent lookup.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

using namespace ZelkVedur;
using Severity = DiduzIO::CompatibilityIssue::Severity;

// Matches the button's whole text exactly and returns the first hit. Null is a useful result: the
// report tests use it to prove that a form has no Cancel or no OK.
QPushButton* button(QWidget* dialog, const QString& text) {
    for (auto* b : dialog->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

// Builds four issues in mixed order (info, loss, warning, loss), so a list sorted by severity
// differs from the list given. The two losses also show whether equal severities keep their given
// order, and two of the four issues have a location while two have none.
CompatibilityReport report(bool asks) {
    CompatibilityReport r{"Exporting to CSV", "This format cannot hold everything in the workbook.",
                          {{Severity::info, "Rich text", "Plain text only", std::nullopt},
                           {Severity::loss, "Charts", "Dropped", std::string("Sales")},
                           {Severity::warning, "Merged cells", "Stored as one cell", std::string("Sales!A1:B2")},
                           {Severity::loss, "Formulas", "Values only", std::nullopt}},
                          std::nullopt};
    // A confirm title is what turns the report into a question with Cancel and this button;
    // without one it has a plain OK.
    if (asks) r.confirmTitle = "Export Anyway";
    return r;
}

// Every way of answering a report, in both of its forms: the answers it gives and whether it stays open.
TEST(CompatibilityReportSheet, AnswersOnceAndOnlyThroughItsButtons) {
    enum class Act { confirm, cancel, ok, returnKey, escapeKey, closeWindow };
    struct Case {
        bool asks;
        Act act;
        // A list rather than one flag, so that no answer ({}) and an answer given twice both
        // differ from the single one expected.
        std::vector<bool> answers;
        bool staysOpen;
    };
    // The forms differ on Escape: a report that asks takes it as Cancel and answers false, while
    // one with just OK ignores it and stays open. Closing the window gives no answer in either
    // form and leaves the report up.
    const Case cases[] = {
        {true, Act::confirm, {true}, false},     {true, Act::cancel, {false}, false},
        {true, Act::returnKey, {true}, false},   {true, Act::escapeKey, {false}, false},
        {true, Act::closeWindow, {}, true},      {false, Act::ok, {true}, false},
        {false, Act::returnKey, {true}, false},  {false, Act::escapeKey, {}, true},
        {false, Act::closeWindow, {}, true},
    };
    for (const Case& c : cases) {
        // The callback holds a reference to this vector, so the dialog must be finished with
        // before the loop body ends and the vector goes.
        std::vector<bool> answers;
        // QPointer turns null if the dialog deletes itself once answered, which lets the later
        // checks look at it without touching a dead object.
        QPointer<QDialog> dialog = presentCompatibilityReport(nullptr, report(c.asks), [&](bool a) { answers.push_back(a); });
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        EXPECT_EQ(button(dialog, "Cancel") != nullptr, c.asks);
        EXPECT_EQ(button(dialog, "OK") != nullptr, !c.asks);
        switch (c.act) {
        case Act::confirm: QTest::mouseClick(button(dialog, "Export Anyway"), Qt::LeftButton); break;
        case Act::cancel: QTest::mouseClick(button(dialog, "Cancel"), Qt::LeftButton); break;
        case Act::ok: QTest::mouseClick(button(dialog, "OK"), Qt::LeftButton); break;
        case Act::returnKey: QTest::keyClick(dialog, Qt::Key_Return); break;
        case Act::escapeKey: QTest::keyClick(dialog, Qt::Key_Escape); break;
        // close() sends a close event, as the window's own close button does, and the dialog can
        // refuse it.
        case Act::closeWindow: dialog->close(); break;
        }
        // Lets work the dialog has posted to the event queue run before its answers and visibility
        // are read.
        QApplication::processEvents();
        EXPECT_EQ(answers, c.answers) << "asks " << c.asks << ", act " << static_cast<int>(c.act);
        // A dialog that was deleted and one that was merely hidden both count as closed.
        EXPECT_EQ(dialog && dialog->isVisible(), c.staysOpen) << "asks " << c.asks << ", act " << static_cast<int>(c.act);
        // Answers a report that is still up, so it does not stay open into the next case. This
        // click adds an answer of its own, so it must come after the answers were compared.
        if (dialog && dialog->isVisible()) QTest::mouseClick(button(dialog, c.asks ? "Cancel" : "OK"), Qt::LeftButton);
        QApplication::processEvents();
    }
}

TEST(CompatibilityReportSheet, ShowsTheMostSeriousFirstWithACountPerSeverity) {
    // No callback is given here, so the OK click at the end answers a report that has nobody to
    // tell.
    QPointer<QDialog> dialog = presentCompatibilityReport(nullptr, report(false), {});
    auto* list = dialog->findChild<QListWidget*>("compatibility-issues");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->accessibleName(), "Compatibility issues");
    // The title is a heading to a screen reader, so its heading navigation finds the report.
    bool heading = false;
    for (auto* label : dialog->findChildren<QLabel*>())
        if (auto* ax = QAccessible::queryAccessibleInterface(label); ax && ax->role() == QAccessible::Heading)
            heading = heading || ax->text(QAccessible::Name) == dialog->windowTitle();
    EXPECT_TRUE(heading);
    std::vector<QString> rows;
    // Reads the text offered to a screen reader, which holds the severity, feature, detail and
    // location in one string.
    for (int i = 0; i < list->count(); ++i) rows.push_back(list->item(i)->data(Qt::AccessibleTextRole).toString());
    // Rich text was given first but comes last, being a note. Charts stays ahead of Formulas, as
    // both are losses and were given in that order. A location, where there is one, follows the
    // detail: "Dropped" and "Sales" give "Dropped Sales".
    EXPECT_EQ(rows, (std::vector<QString>{"Lost: Charts. Dropped Sales", "Lost: Formulas. Values only",
                                          "Changed: Merged cells. Stored as one cell Sales!A1:B2", "Note: Rich text. Plain text only"}));
    // Every row is as tall as its wrapped detail needs: none is cut to one line of the feature.
    for (int i = 0; i < list->count(); ++i) EXPECT_GE(list->visualItemRect(list->item(i)).height(), 30) << i;
    // The counts add up to the four rows: two losses, one warning and one note.
    const std::pair<const char*, const char*> counts[] = {{"count-loss", "2 Lost"}, {"count-warning", "1 Changed"}, {"count-info", "1 Note"}};
    for (const auto& [name, text] : counts) {
        auto* label = dialog->findChild<QLabel*>(name);
        ASSERT_TRUE(label) << name;
        EXPECT_EQ(label->text(), text);
    }
    // Only the severities present are counted.
    QPointer<QDialog> warnings =
        presentCompatibilityReport(nullptr, {"Title", "Message", {{Severity::warning, "A", "B", std::nullopt}}, std::nullopt}, {});
    // A severity with no issues has no label at all, rather than one that reads zero.
    EXPECT_TRUE(warnings->findChild<QLabel*>("count-warning"));
    EXPECT_FALSE(warnings->findChild<QLabel*>("count-loss"));
    EXPECT_FALSE(warnings->findChild<QLabel*>("count-info"));
    // Both reports have no parent and close through their button, so they are answered here to
    // keep them out of later tests.
    for (QDialog* d : {dialog.data(), warnings.data()}) QTest::mouseClick(button(d, "OK"), Qt::LeftButton);
    QApplication::processEvents();
}

// GoogleTest makes a new fixture object for each test, so each starts from a new document with
// default print settings and an empty undo history.
class PageSetupSheet : public ::testing::Test {
  protected:
    void SetUp() override {
        // The environment keeps a pointer to the queue, and it must be set before the document is
        // made from that environment.
        env.services.mainQueue = &main;
        doc = WorkbookDocument::untitled(env, "Untitled");
    }
    DiduzUI::WorkbookSession& session() { return *doc->session(); }
    // Looks the settings up in the workbook again at each call, so a check after Apply or undo
    // sees the current values, not the sheet's unsaved edits.
    const DiduzCore::PrintSettings& stored() { return session().workbook().sheets[0]->meta().print; }
    // Records a widget that is not found as a failure under its name and returns null. It uses
    // EXPECT because GoogleTest's ASSERT macros return without a value and so do not compile in a
    // function that returns one.
    template <class T>
    T* find(QDialog* d, const char* name) {
        auto* w = d->findChild<T*>(name);
        EXPECT_TRUE(w) << name;
        return w;
    }
    // Check boxes are looked up by their visible text, so rewording one in the dialog means
    // changing the tests that name it.
    QCheckBox* box(QDialog* d, const QString& text) {
        for (auto* b : d->findChildren<QCheckBox*>())
            if (b->text() == text) return b;
        ADD_FAILURE() << text.toStdString();
        return nullptr;
    }

    // Declared before the environment and the document because members are destroyed in reverse
    // order: the queue must outlast what points to it.
    Platform::MainQueue main;
    WorkbookDocument::Environment env;
    std::shared_ptr<WorkbookDocument> doc;
};

TEST_F(PageSetupSheet, ShowsTheStoredSettingsAndStoresWhatIsEditedAsOneUndoableStep) {
    QPointer<QDialog> d = presentPageSetup(nullptr, session());
    EXPECT_EQ(find<QLabel>(d, "page-setup-title")->text(), "Page Setup — Sheet1");
    EXPECT_EQ(find<QComboBox>(d, "page-setup-paper")->currentText(), "Letter");
    EXPECT_TRUE(find<QPushButton>(d, "page-setup-portrait")->isChecked());
    EXPECT_EQ(find<QSpinBox>(d, "page-setup-scale")->text(), "Scale: 100%");
    for (const auto& [side, text] : {std::pair{"top", "54"}, {"bottom", "54"}, {"left", "50.4"}, {"right", "50.4"}})
        EXPECT_EQ(find<QLineEdit>(d, (std::string("page-setup-margin-") + side).c_str())->text(), text) << side;
    // An unset print area is shown as an empty field, not as the range of used cells.
    EXPECT_EQ(find<QLineEdit>(d, "page-setup-print-area")->text(), "");
    EXPECT_FALSE(box(d, "Print gridlines")->isChecked());

    find<QComboBox>(d, "page-setup-paper")->setCurrentText("A4");
    QTest::mouseClick(find<QPushButton>(d, "page-setup-landscape"), Qt::LeftButton);
    // The two orientation buttons exclude each other, so pressing one releases the other.
    EXPECT_FALSE(find<QPushButton>(d, "page-setup-portrait")->isChecked());
    box(d, "Fit all columns on one page wide")->click();
    EXPECT_FALSE(find<QSpinBox>(d, "page-setup-scale")->isEnabled()) << "a fit switch takes over from the scale";
    auto* area = find<QLineEdit>(d, "page-setup-print-area");
    // The spaces around the range and its dollar signs are accepted and dropped: what gets stored
    // reads A1:H40.
    area->setText(" $A$1:$H$40 ");
    // Rows typed backwards are put in order: "3:1" is stored as the zero-based rows 0 to 2 and
    // shown later as "1:3".
    find<QLineEdit>(d, "page-setup-repeat-rows")->setText("3:1");
    auto* top = find<QLineEdit>(d, "page-setup-margin-top");
    // Selecting first makes the typed digits replace the 54 in the field; without it they would be
    // added to that text.
    top->selectAll();
    QTest::keyClicks(top, "36");
    EXPECT_EQ(stored().paperName, "Letter") << "nothing is stored before Apply";
    QTest::mouseClick(button(d, "Apply"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(d && d->isVisible());
    EXPECT_EQ(stored().paperName, "A4");
    // Picking a paper by name also stores its size in points, here the upright A4 size even though
    // landscape was chosen.
    EXPECT_EQ(stored().paperWidthPt, 595.28);
    EXPECT_EQ(stored().paperHeightPt, 841.89) << "the orientation does not swap the stored paper";
    EXPECT_TRUE(stored().landscape);
    EXPECT_EQ(stored().fitToWidth, std::optional<std::int64_t>(1));
    // The fit switch disabled the scale box but left its value, so 100 is still stored beside the
    // fit.
    EXPECT_EQ(stored().scalePercent, 100);
    EXPECT_EQ(stored().marginTop, 36);
    ASSERT_TRUE(stored().printArea);
    EXPECT_EQ(stored().printArea->a1(), "A1:H40");
    ASSERT_TRUE(stored().repeatRows);
    EXPECT_EQ(stored().repeatRows->lowerBound, 0);
    EXPECT_EQ(stored().repeatRows->upperBound, 2);

    // Shown again, the sheet loads what was stored; Cancel stores nothing.
    QPointer<QDialog> again = presentPageSetup(nullptr, session());
    EXPECT_EQ(find<QLineEdit>(again, "page-setup-repeat-rows")->text(), "1:3");
    EXPECT_EQ(find<QLineEdit>(again, "page-setup-margin-top")->text(), "36");
    EXPECT_TRUE(find<QPushButton>(again, "page-setup-landscape")->isChecked());
    find<QComboBox>(again, "page-setup-paper")->setCurrentText("Legal");
    QTest::keyClick(again, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(stored().paperName, "A4");

    // One undo has to bring back both the paper and the print area, which shows that Apply made a
    // single step. It also shows that the cancelled sheet made none, or this undo would have been
    // spent on that and the paper would still be A4.
    session().undo();
    EXPECT_EQ(stored().paperName, "Letter");
    EXPECT_FALSE(stored().printArea);
}

TEST_F(PageSetupSheet, CountsPagesForWhatIsShownAndTakesTheSelectionAsPrintArea) {
    // Fills A1 to A200 with the numbers 0 to 199, enough rows to run over one page at the default
    // settings.
    for (std::int64_t r = 0; r < 200; ++r)
        ASSERT_TRUE(session().enterValue(0, DiduzCore::CellRef{r, 0}, DiduzCore::Value::num(static_cast<double>(r))));
    // The arguments are zero-based first row, first column, last row and last column, so 1, 0, 9,
    // 2 is A2:C10.
    session().select(DiduzCore::RangeRef(1, 0, 9, 2));
    QPointer<QDialog> d = presentPageSetup(nullptr, session());
    auto* pages = find<QLabel>(d, "page-setup-pages");
    const QString before = pages->text();
    EXPECT_NE(before, "1 page(s) with these settings") << "200 rows take more than one page";
    box(d, "Fit all rows on one page tall")->click();
    EXPECT_EQ(pages->text(), "1 page(s) with these settings");
    // The page count comes from the sheet's unsaved edits, so the stored settings still have no
    // fit to height.
    EXPECT_FALSE(stored().fitToHeight) << "the count is worked out without storing";
    QTest::mouseClick(button(d, "Use Selection"), Qt::LeftButton);
    EXPECT_EQ(find<QLineEdit>(d, "page-setup-print-area")->text(), "A2:C10");
    EXPECT_EQ(pages->text(), "1 page(s) with these settings");
    // Whole rows selected give a whole-row print area.
    session().selectRows(0, 4, false);
    // The selection was changed while the sheet was open, so the button must read it at the click
    // and not when the sheet was shown. Zero-based rows 0 to 4 become "1:5".
    QTest::mouseClick(button(d, "Use Selection"), Qt::LeftButton);
    EXPECT_EQ(find<QLineEdit>(d, "page-setup-print-area")->text(), "1:5");
    QTest::mouseClick(button(d, "Cancel"), Qt::LeftButton);
}

// A slip in the print area or the rows to repeat is refused with its reason, and what the sheet stores
// stays; mending the text lets Apply store it.
TEST_F(PageSetupSheet, AMistypedRangeIsRefusedAndTheStoredAreaStays) {
    QPointer<QDialog> d = presentPageSetup(nullptr, session());
    // Stores a valid area first, so there is something for the refused text to leave untouched.
    find<QLineEdit>(d, "page-setup-print-area")->setText("A1:H40");
    QTest::mouseClick(button(d, "Apply"), Qt::LeftButton);
    // A1:H40 in zero-based terms: row 40 is 39 and column H is 7.
    ASSERT_EQ(stored().printArea, DiduzCore::RangeRef(0, 0, 39, 7));

    d = presentPageSetup(nullptr, session());
    // A widget gets the keyboard focus only in an active window, so the test waits for that before
    // setting it.
    d->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(d));
    auto* area = find<QLineEdit>(d, "page-setup-print-area");
    area->setFocus();
    area->selectAll();
    QTest::keyClicks(area, "A1:H40x");
    EXPECT_FALSE(button(d, "Apply")->isEnabled());
    bool told = false;
    for (auto* label : d->findChildren<QLabel*>())
        told = told || label->text() == QString::fromUtf8("\u201CA1:H40x\u201D is not a print area: type a range such as "
                                                          "A1:H40, or leave it empty to print the used cells.");
    EXPECT_TRUE(told);
    // The field typed in carries the reason for a screen reader.
    EXPECT_EQ(area->accessibleDescription(),
              QString::fromUtf8("\u201CA1:H40x\u201D is not a print area: type a range such as A1:H40, or leave it "
                                "empty to print the used cells."));
    // A Return that the line edit leaves unhandled goes on to the dialog, where it would press an
    // enabled default button.
    QTest::keyClick(area, Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_TRUE(d && d->isVisible()) << "Return does not apply a refused text";
    EXPECT_EQ(stored().printArea, DiduzCore::RangeRef(0, 0, 39, 7));
    // Deletes the trailing x, leaving "A1:H40". Apply and the field's description must recover on
    // that keystroke, without the field being left.
    QTest::keyClick(area, Qt::Key_Backspace);
    EXPECT_TRUE(button(d, "Apply")->isEnabled());
    EXPECT_EQ(area->accessibleDescription(), "");
    QTest::mouseClick(button(d, "Cancel"), Qt::LeftButton);
}

// Each refused text is told under its own field and by that field on the bus, also when two are refused at
// once; the other fields say nothing.
TEST_F(PageSetupSheet, EachRefusalIsToldByItsOwnField) {
    QPointer<QDialog> d = presentPageSetup(nullptr, session());
    const QString badArea = QString::fromUtf8("\u201CA1:H40x\u201D is not a print area: type a range such as A1:H40, or "
                                              "leave it empty to print the used cells.");
    const QString badRows = QString::fromUtf8("\u201C2\u201D is not a range of rows: type rows such as 1:2, or leave it empty.");
    const QString badMargin = "A margin is a number of points from 0 to 2000.";
    const struct {
        const char* area;
        const char* rows;
        const char* top;
        // The message expected for each of the three texts; an empty one means that the text is
        // accepted.
        QString areaSays, rowsSays, marginSays;
    } cases[] = {
        {"A1:H40x", "", "36", badArea, {}, {}},
        {"", "2", "36", {}, badRows, {}},
        {"A1:H40x", "2", "36", badArea, badRows, {}},
        {"A1:H40", "1:2", "-5", {}, {}, badMargin},
        {"A1:H40", "1:2", "36", {}, {}, {}},
    };
    // The cases share one open sheet, and each sets all three fields so nothing carries over. The
    // last case has valid texts only, which shows that earlier messages are cleared.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.area) + " | " + c.rows + " | " + c.top);
        find<QLineEdit>(d, "page-setup-print-area")->setText(c.area);
        find<QLineEdit>(d, "page-setup-repeat-rows")->setText(c.rows);
        find<QLineEdit>(d, "page-setup-margin-top")->setText(c.top);
        // Pairs a field with the label under it, in the same order as the expected messages below.
        // The four margins share one label, which is why its text names the side.
        const std::pair<const char*, const char*> fields[] = {{"page-setup-print-area", "page-setup-print-area-problem"},
                                                              {"page-setup-repeat-rows", "page-setup-repeat-rows-problem"},
                                                              {"page-setup-margin-top", "page-setup-margins-problem"}};
        const QString says[] = {c.areaSays, c.rowsSays, c.marginSays};
        for (std::size_t i = 0; i < std::size(fields); ++i) {
            EXPECT_EQ(find<QLineEdit>(d, fields[i].first)->accessibleDescription(), says[i]) << fields[i].first;
            auto* label = find<QLabel>(d, fields[i].second);
            ASSERT_NE(label, nullptr) << fields[i].second;
            // The line under the margins names the side it is about.
            const QString shown = i == 2 && !says[i].isEmpty() ? "Top: " + says[i] : says[i];
            EXPECT_EQ(label->text(), shown) << fields[i].second;
            // A label with nothing to say must be hidden, not just empty, so that it takes no room
            // in the layout.
            EXPECT_EQ(label->isVisible(), !says[i].isEmpty()) << fields[i].second;
        }
        // One refused text is enough to disable Apply, whichever field it is in.
        EXPECT_EQ(button(d, "Apply")->isEnabled(), c.areaSays.isEmpty() && c.rowsSays.isEmpty() && c.marginSays.isEmpty());
    }
    QTest::mouseClick(button(d, "Cancel"), Qt::LeftButton);
}

// A refused margin is told by that margin's field alone, and the line under the margins names it, whichever
// side it is; sides left too close together on the page are told by the sides that did it.
TEST_F(PageSetupSheet, ARefusedMarginIsToldByItsOwnFieldAndNamedUnderTheMargins) {
    QPointer<QDialog> d = presentPageSetup(nullptr, session());
    const QString badMargin = "A margin is a number of points from 0 to 2000.";
    const QString cramped = "The margins must leave at least 72 points (one inch) of the page to print on.";
    const char* sides[] = {"top", "bottom", "left", "right"};
    // Letter portrait is 612 by 792; the margins shown are 54, 54, 50.4 and 50.4.
    const struct {
        // In the order of the side names above, as are the messages that follow; the checks pair
        // them by index.
        const char* texts[4];
        // Left 500 with right 50.4 leaves 612 - 500 - 50.4 = 61.6 points, under the 72 required.
        // Left, which was changed, gets the message, and right, still at its first value, stays
        // silent. Likewise bottom 700 with top 54 leaves 792 - 54 - 700 = 38.
        QString says[4];
        // Sides with the same message share one line, as in "Top, Right: ", while different
        // messages go on lines of their own.
        QString line;
    } cases[] = {
        {{"54", "2500", "50.4", "50.4"}, {{}, badMargin, {}, {}}, "Bottom: " + badMargin},
        {{"-1", "54", "50.4", "x"}, {badMargin, {}, {}, badMargin}, "Top, Right: " + badMargin},
        {{"54", "54", "500", "50.4"}, {{}, {}, cramped, {}}, "Left: " + cramped},
        {{"54", "700", "2001", "50.4"},
         {{}, cramped, badMargin, {}},
         "Bottom: " + cramped + "\nLeft: " + badMargin},
        {{"54", "54", "50.4", "50.4"}, {{}, {}, {}, {}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.texts[0]) + " " + c.texts[1] + " " + c.texts[2] + " " + c.texts[3]);
        // Fills in the four margins before checking one, because opposite sides are judged
        // together and a half-filled set could give a different message.
        for (std::size_t i = 0; i < 4; ++i)
            find<QLineEdit>(d, (std::string("page-setup-margin-") + sides[i]).c_str())->setText(c.texts[i]);
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(find<QLineEdit>(d, (std::string("page-setup-margin-") + sides[i]).c_str())
                          ->accessibleDescription(),
                      c.says[i])
                << sides[i];
        auto* line = find<QLabel>(d, "page-setup-margins-problem");
        EXPECT_EQ(line->text(), c.line);
        EXPECT_EQ(line->isVisible(), !c.line.isEmpty());
        EXPECT_EQ(button(d, "Apply")->isEnabled(), c.line.isEmpty());
    }
    QTest::mouseClick(button(d, "Cancel"), Qt::LeftButton);
}

// With every refusal showing at once, each message shows whole and no row of the dialog is squeezed: the
// dialog grows as tall as they need, and shrinks back once they are mended.
TEST_F(PageSetupSheet, EveryRefusalShowsWholeAndTheDialogGrowsToHoldThem) {
    QPointer<QDialog> d = presentPageSetup(nullptr, session());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    // Showing or hiding a label only posts a layout request. The first round delivers what is
    // waiting, activate() carries out a layout still due, and the second round handles the
    // resizing that follows.
    const auto layOut = [&] {
        QApplication::processEvents();
        d->layout()->activate();
        QApplication::processEvents();
    };
    // Each shown text as tall as its lines at its width, and each control inside the part that holds it.
    const auto squeezed = [&] {
        // Collects the names of the widgets that fail, so an empty list means that the layout
        // holds and a failure message says which parts do not.
        QStringList out;
        for (QWidget* w : d->findChildren<QWidget*>()) {
            // The spin box's own editor is the spin box's business.
            if (!w->isVisible() || w->objectName().startsWith("qt_") ||
                !(qobject_cast<QLabel*>(w) || qobject_cast<QCheckBox*>(w) || qobject_cast<QLineEdit*>(w)))
                continue;
            // A wrapped label needs more height the narrower it is, so it is asked for the height
            // at its present width. Other widgets are held to their minimum size hint.
            const int needs =
                w->hasHeightForWidth() ? w->heightForWidth(w->width()) : w->minimumSizeHint().height();
            // Both rectangles are in the parent's coordinates: a widget's geometry is relative to
            // its parent, so they can be compared directly.
            const QRect within = w->parentWidget()->contentsRect();
            if (w->height() < needs || !within.contains(w->geometry()))
                out << (w->objectName().isEmpty() ? w->property("text").toString() : w->objectName());
        }
        return out;
    };
    layOut();
    EXPECT_TRUE(squeezed().isEmpty()) << squeezed().join(", ").toStdString();
    // Kept to compare with the size after the messages come and go.
    const QSize first = d->size();
    EXPECT_EQ(first.width(), 560);
    EXPECT_GE(first.height(), 640);
    // One refusal for each of the three labels: a margin above 2000, a range with a stray letter,
    // and cells where rows are expected.
    find<QLineEdit>(d, "page-setup-margin-bottom")->setText("2500");
    find<QLineEdit>(d, "page-setup-print-area")->setText("A1:H40x");
    find<QLineEdit>(d, "page-setup-repeat-rows")->setText("A1:B2");
    layOut();
    EXPECT_TRUE(squeezed().isEmpty()) << squeezed().join(", ").toStdString();
    // The width must stay put, so the messages wrap and the extra room comes from height alone.
    EXPECT_EQ(d->width(), 560);
    EXPECT_GT(d->height(), first.height());
    for (const char* name :
         {"page-setup-margins-problem", "page-setup-print-area-problem", "page-setup-repeat-rows-problem"})
        EXPECT_TRUE(find<QLabel>(d, name)->isVisible()) << name;
    // Puts back the texts that were there at first, so the three labels hide again and the dialog
    // must return to exactly its first size.
    find<QLineEdit>(d, "page-setup-margin-bottom")->setText("54");
    find<QLineEdit>(d, "page-setup-print-area")->setText("");
    find<QLineEdit>(d, "page-setup-repeat-rows")->setText("");
    layOut();
    EXPECT_EQ(d->size(), first);
    EXPECT_TRUE(squeezed().isEmpty()) << squeezed().join(", ").toStdString();
    QTest::mouseClick(button(d, "Cancel"), Qt::LeftButton);
}

// The help window lists the main keys in five sections, each command with the keys it is bound to here; each
// row reads as one item, its keys then what they do, and each section opens with a heading.
TEST(HelpWindow, ListsTheMainKeysInFiveSections) {
    // The window is made without a parent, so the test owns it and deletes it at the end. It is
    // not shown: names and roles can be read without that.
    std::unique_ptr<QWidget> help(makeHelpWindow());
    std::vector<QString> rows;
    // The rows come in the order they were added to the window, which the checks on the first and
    // last row depend on.
    for (auto* row : help->findChildren<QWidget*>("help-row")) rows.push_back(row->accessibleName());
    // The list below covers eleven of the rows, so this count is what notices one added or dropped
    // among the others; it changes whenever the help does.
    EXPECT_EQ(rows.size(), 28u);
    for (const char* row : {"Arrow keys: Move", "Ctrl+G: Go to a cell, range or name", "Shift+Space / Ctrl+Space: Select row / column",
                            "Ctrl+PgUp / Ctrl+PgDown: Previous / next sheet", "F2 or double-click: Edit in the cell",
                            "Return / Tab: Commit and move down / right", "Ctrl+C Ctrl+X Ctrl+V: Copy, cut, paste",
                            "Ctrl+B Ctrl+I Ctrl+U: Bold, italic, underline", "Ctrl+Shift+X: Strikethrough",
                            "Ctrl+Alt+M: Merge or unmerge", "F9: Recalculate everything"})
        EXPECT_NE(std::find(rows.begin(), rows.end(), QString(row)), rows.end()) << row;
    EXPECT_EQ(rows.front(), "Arrow keys: Move");
    EXPECT_EQ(rows.back(), "F9: Recalculate everything");
    std::vector<QString> headings;
    for (auto* header : help->findChildren<QLabel*>("help-section")) {
        QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(header);
        EXPECT_EQ(ax->role(), QAccessible::Heading) << header->text().toStdString();
        // The heading is painted in capitals while its accessible name keeps normal case:
        // "NAVIGATION" on screen is read as "Navigation".
        EXPECT_EQ(header->text(), ax->text(QAccessible::Name).toUpper());
        headings.push_back(ax->text(QAccessible::Name));
    }
    EXPECT_EQ(headings, (std::vector<QString>{"Navigation", "Editing", "Clipboard", "Format", "View"}));
}

}  // namespace

// GoogleTest takes its own flags out of the arguments before Qt sees them. The application object
// lives until main returns, so it outlasts the widgets the tests make.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Must come before the QApplication, which picks its platform plugin as it is constructed. A
    // value already set in the environment wins, so the tests can also be run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Formats and engine are registered once here, before the first fixture creates a document.
    DiduzIO::registerFileFormats();
    DiduzEngine::bootstrap();
    return RUN_ALL_TESTS();
}
