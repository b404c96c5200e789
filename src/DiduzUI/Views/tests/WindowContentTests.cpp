// The workbook window's content under Qt's offscreen platform: the panel layout as placed widgets,
// the studio pane in the grid's place, the find bar, the panels' tabs and the formula field's editing
// road from keystroke to commit.

#include <filesystem>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QWheelEvent>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <gtest/gtest.h>

#include "DiduzUI/Views/tests/WindowFixture.hpp"

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Session/Providers.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Shell/SelectionSummaryModel.hpp"
#include "DiduzUI/Shell/WorkspaceChrome.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"
#include "DiduzUI/Views/FindBarView.hpp"
#include "DiduzUI/Views/FormulaBarView.hpp"
#include "DiduzUI/Views/GridWidget.hpp"
#include "DiduzUI/Views/PanelViews.hpp"
#include "DiduzUI/Views/WorkbookWindowView.hpp"
#include "Platform/UserDefaults.hpp"

using namespace DiduzUI;
using namespace DiduzCore;
using Placement = WorkspacePane::Placement;

namespace {

using DiduzUITest::app;
using DiduzUITest::WindowFixture;

TEST(WindowContent, PanelsTakeTheirLaidOutPlacesAroundTheGrid) {
    WindowFixture f;
    const QRect area = f.window->panelAreaRect();
    EXPECT_EQ(area.width(), 1000);
    // A fresh session: the format inspector at its ideal width, no navigator view, no bottom pane.
    ASSERT_TRUE(f.window->inspector()->isVisible());
    EXPECT_EQ(f.window->inspector()->width(), 288);
    EXPECT_EQ(f.window->grid().geometry(), QRect(0, area.top(), 1000 - 288 - 5, area.height()));

    f.session->bottomPane.set("log");
    QApplication::processEvents();
    ASSERT_TRUE(f.window->bottomPanel()->isVisible());
    EXPECT_EQ(f.window->bottomPanel()->height(), 220);
    EXPECT_EQ(f.window->grid().height(), area.height() - 220 - 5);
    EXPECT_TRUE(f.child("content-Log") && f.child("content-Log")->isVisible());
    EXPECT_EQ(WorkspaceChrome::of(*f.session).lastBottomPane.get(), std::optional<std::string>("log"));

    // The handle stores what the user drags; the layout shows it clamped.
    auto* handle = f.window->findChild<SplitHandleView*>(QStringLiteral("resize-inspector"));
    ASSERT_NE(handle, nullptr);
    // To a screen reader it is a slider of the inspector's width, set to 2000 and held at the largest.
    QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(handle);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->role(), QAccessible::Slider);
    ASSERT_NE(slider->valueInterface(), nullptr);
    EXPECT_EQ(slider->valueInterface()->currentValue().toDouble(), 288);
    EXPECT_EQ(slider->text(QAccessible::Value), "288 points");
    EXPECT_EQ(slider->valueInterface()->minimumStepSize().toDouble(), 16);
    slider->valueInterface()->setCurrentValue(2000);
    QApplication::processEvents();
    EXPECT_EQ(WorkspaceChrome::of(*f.session).inspectorWidth(), f.window->panelLayout().inspectorRange.upper);
    EXPECT_EQ(f.window->inspector()->width(), 480);

    ChromeOperations::toggleInspector(*f.session);
    QApplication::processEvents();
    EXPECT_FALSE(f.window->inspector()->isVisible());
    EXPECT_EQ(f.window->grid().width(), 1000);
}

TEST(WindowContent, AStudioPaneTakesTheGridsPlaceUntilBackToSheet) {
    WindowFixture f;
    f.session->bottomPane.set("log");
    FindRequests::post(f.session.get());
    f.window->grid().setFocus();
    f.session->studioPane.set("studio");
    QApplication::processEvents();
    EXPECT_FALSE(f.window->grid().isVisible());
    EXPECT_TRUE(f.window->studio() && f.window->studio()->hasFocus());  // not the name box
    EXPECT_FALSE(f.window->bottomPanel()->isVisible());
    EXPECT_FALSE(f.window->findBarView().isVisible());  // still open, behind the studio
    EXPECT_TRUE(f.window->inspector()->isVisible());
    ASSERT_NE(f.window->studio(), nullptr);
    EXPECT_TRUE(f.window->studio()->isVisible());
    auto* back = f.window->findChild<QAbstractButton*>(QStringLiteral("studio-close"));
    ASSERT_NE(back, nullptr);
    back->click();
    QApplication::processEvents();
    EXPECT_FALSE(f.session->studioPane.get());
    EXPECT_TRUE(f.window->grid().isVisible());
    EXPECT_TRUE(f.window->grid().hasFocus());
    EXPECT_TRUE(f.window->bottomPanel()->isVisible());
    EXPECT_EQ(f.window->bottomPanel()->height(), 220);
    EXPECT_TRUE(f.window->findBarView().isVisible());
    f.session->studioPane.set("studio");
    QApplication::processEvents();
    QTest::keyClick(f.window->studio(), Qt::Key_Escape);  // unhandled inside the pane: back to the grid
    EXPECT_FALSE(f.session->studioPane.get());
    // An id no studio pane has leaves the grid in place.
    f.session->studioPane.set("unknown");
    QApplication::processEvents();
    EXPECT_TRUE(f.window->grid().isVisible());
    EXPECT_FALSE(f.window->bottomPanel()->isVisible());
}

TEST(WindowContent, TheFindBarFloatsTopTrailingAndEscapeGivesTheGridTheKeyboard) {
    WindowFixture f;
    f.put("B3", "pear");
    auto other = WorkbookSession::create(std::make_shared<Workbook>(std::vector<std::string>{"X"}), true, "en_US",
                                         SessionServices{nullptr, {}, &f.main, &f.workspace});
    FindRequests::post(other.get());
    QApplication::processEvents();
    EXPECT_FALSE(f.window->findBarView().isVisible());
    FindRequests::post(f.session.get());
    QApplication::processEvents();
    FindBarView& bar = f.window->findBarView();
    ASSERT_TRUE(bar.isVisible());
    const QRect grid = f.window->grid().geometry();
    EXPECT_EQ(bar.geometry().right(), grid.right() - 12);
    EXPECT_EQ(bar.geometry().top(), grid.top() + 12);
    EXPECT_FALSE(bar.replaceAllButton().isEnabled());
    bar.findField().setFocus();
    QTest::keyClicks(&bar.findField(), "PEAR");
    EXPECT_TRUE(bar.replaceAllButton().isEnabled());
    QTest::keyClick(&bar.findField(), Qt::Key_Return);
    EXPECT_EQ(bar.statusLabel().text(), "1 of 1");
    EXPECT_EQ(bar.statusLabel().accessibleName(), "Result 1 of 1");
    EXPECT_EQ(f.session->selection().active, CellRef::fromA1("B3").value());
    QTest::keyClick(&bar.findField(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(bar.isVisible());
    EXPECT_TRUE(f.window->grid().hasFocus());
    FindRequests::post(f.session.get());
    QApplication::processEvents();
    EXPECT_EQ(bar.findField().text(), "PEAR");  // the same search, reopened
}

TEST(WindowContent, InspectorTabsOpenTheirViewsAndTheCloseButtonHides) {
    int built = 0;
    InspectorContent::shared().functions = [&built](WorkbookSession&, QWidget* parent) {
        ++built;
        auto* w = new QLabel(QStringLiteral("browser"), parent);
        w->setObjectName(QStringLiteral("function-browser"));
        return w;
    };
    WindowFixture f;
    auto* tab = f.window->findChild<QAbstractButton*>(QStringLiteral("inspector-functions"));
    ASSERT_NE(tab, nullptr);
    tab->click();
    QApplication::processEvents();
    EXPECT_EQ(f.session->inspectorPane.get(), std::optional<std::string>("functions"));
    EXPECT_EQ(WorkspaceChrome::of(*f.session).lastInspectorPane.get(), "functions");
    EXPECT_EQ(built, 1);
    ASSERT_NE(f.window->inspector()->content(), nullptr);
    EXPECT_EQ(f.window->inspector()->content()->objectName(), "function-browser");
    auto* notes = f.window->findChild<QAbstractButton*>(QStringLiteral("inspector-notes"));
    ASSERT_NE(notes, nullptr);
    notes->click();
    QApplication::processEvents();
    ASSERT_NE(f.window->inspector()->content(), nullptr);
    EXPECT_EQ(f.window->inspector()->content()->objectName(), "content-Notes");
    f.window->findChild<QAbstractButton*>(QStringLiteral("inspector-close"))->click();
    QApplication::processEvents();
    EXPECT_FALSE(f.session->inspectorPane.get());
    EXPECT_FALSE(f.window->inspector()->isVisible());
    InspectorContent::shared().functions = nullptr;
}

// The announcements posted, with their priorities.
class RecordingAnnouncer : public AnnouncementHost {
  public:
    std::vector<std::pair<std::string, int>> posted;
    std::optional<int> mainWindow() const override { return 1; }
    std::optional<int> keyWindow() const override { return 1; }
    std::vector<Window> windows() const override { return {Window{1, true}}; }
    void postAnnouncement(int, const std::string& text, int priority) override { posted.emplace_back(text, priority); }
};

TEST(WindowContent, AStatusMessageIsAnnouncedAndGoesFiveSecondsLaterUnlessReplaced) {
    auto announcer = std::make_shared<RecordingAnnouncer>();
    ZELKAccessibility::setHost(announcer);
    WindowFixture f;
    auto* expiry = f.window->findChild<QTimer*>(QStringLiteral("status-message-expiry"));
    ASSERT_NE(expiry, nullptr);
    EXPECT_EQ(expiry->interval(), 5000);
    EXPECT_FALSE(expiry->isActive());
    using Posted = std::vector<std::pair<std::string, int>>;

    f.session->statusMessage.set(std::string("Copied 42"));
    EXPECT_EQ(announcer->posted, (Posted{{"Copied 42", 50}}));
    EXPECT_TRUE(expiry->isActive());

    // A new message before the time is up starts its own five seconds; the first one's end leaves it.
    f.session->statusMessage.set(std::string("Exported q.csv"));
    EXPECT_EQ(announcer->posted, (Posted{{"Copied 42", 50}, {"Exported q.csv", 50}}));
    EXPECT_TRUE(expiry->isActive());
    expiry->start(0);  // the five seconds are up
    for (int i = 0; i < 100 && expiry->isActive(); ++i) QTest::qWait(5);
    EXPECT_FALSE(f.session->statusMessage.get());

    // A message cleared by its owner stops the wait; a later one is announced again, even with the same text.
    f.session->statusMessage.set(std::string("Copied 42"));
    f.session->statusMessage.set(std::nullopt);
    EXPECT_FALSE(expiry->isActive());
    f.session->statusMessage.set(std::string("Copied 42"));
    EXPECT_EQ(announcer->posted.size(), 4u);
    EXPECT_TRUE(expiry->isActive());
    ZELKAccessibility::setHost(nullptr);
}

TEST(WindowContent, ALongStatusMessageStopsShortOfTheSelectionFiguresInANarrowWindow) {
    WindowFixture f;
    f.workspace.displayProvider = std::make_shared<FormatDisplayProvider>(DiduzFormat::FormatLocale::enUS());
    f.window->resize(800, 640);
    f.put("A1", "1250.5");
    f.put("A2", "3400.25");
    f.put("A3", "987.75");
    f.session->select(RangeRef(0, 0, 2, 0));
    auto& summary = *WorkspaceChrome::of(*f.session).summary;
    for (int i = 0; i < 200 && (summary.isPending.get() || summary.summary.get().count < 3); ++i) QTest::qWait(5);
    ASSERT_EQ(summary.summary.get().count, 3);
    auto strip = [&f] {
        f.window->repaint();
        const int h = static_cast<int>(ZELK::Layout::statusBarHeight);
        return f.window->grab(QRect(0, f.window->height() - h, f.window->width(), h)).toImage();
    };
    const QImage figures = strip();
    // Where the figures start: the first column from the middle on with ink between the bar's edges.
    const QRgb background = figures.pixel(figures.width() / 2, figures.height() / 2);
    int left = figures.width();
    for (int x = figures.width() / 2; x < figures.width() && left == figures.width(); ++x)
        for (int y = 3; y < figures.height() - 3; ++y)
            if (figures.pixel(x, y) != background) {
                left = x;
                break;
            }
    ASSERT_LT(left, figures.width() - 80);  // the figures are drawn

    f.session->statusMessage.set(std::string(
        "Validation applied to A1:A600 with the rule that every value is a whole number between one and ten thousand"));
    const QImage both = strip();
    EXPECT_EQ(both.copy(left - 4, 0, both.width() - left + 4, both.height()),
              figures.copy(left - 4, 0, figures.width() - left + 4, figures.height()));
    EXPECT_NE(both.copy(90, 0, 200, both.height()), figures.copy(90, 0, 200, figures.height()));  // the message shows
}

TEST(WindowContent, InspectorTabsKeepTheirIconsWholeAtTheLargestChromeScale) {
    // The window's inspector: every tab at its own size, inside the strip.
    for (const double scale : {1.0, 1.4}) {
        SCOPED_TRACE(scale);
        WindowFixture f(scale);
        auto& strip = f.window->inspector()->tabs();
        int shown = 0;
        for (QAbstractButton* tab : strip.findChildren<QAbstractButton*>()) {
            if (!tab->isVisible()) continue;
            ++shown;
            SCOPED_TRACE(tab->objectName().toStdString());
            EXPECT_EQ(tab->size(), tab->sizeHint());
            const QRect inStrip(tab->mapTo(&strip, QPoint(0, 0)), tab->size());
            EXPECT_TRUE(strip.rect().contains(inStrip));
        }
        EXPECT_GE(shown, 3);
    }

    // More tabs than the width holds: they keep their sizes and scroll, the selected one into view.
    app();
    QWidget panel;
    panel.resize(220, 60);
    PaneTabStripView strip(1.4, &panel);
    strip.setGeometry(0, 0, 220, 48);
    panel.show();
    std::vector<PaneTab> tabs;
    for (const char* id : {"format", "functions", "charts", "rules", "validation", "audit", "notes", "history"})
        tabs.push_back({id, std::string("Tab ") + id, "square"});
    std::vector<std::string> chosen;
    auto select = [&chosen](const std::string& id) { chosen.push_back(id); };
    strip.setStrip({tabs, std::string("format"), PaneTabStrip::Style::iconsWithSelectedTitle, "inspector", select});
    QApplication::processEvents();
    // The strip's current button of a tab (the buttons it replaced are hidden until deleted).
    auto button = [&strip](const char* id) -> QAbstractButton* {
        for (auto* b : strip.findChildren<QAbstractButton*>(QString("inspector-") + id))
            if (b->isVisible()) return b;
        return nullptr;
    };
    auto visible = [&strip, &button](const char* id) {
        QAbstractButton* tab = button(id);
        if (!tab) return false;
        const QRect inStrip(tab->mapTo(&strip, QPoint(0, 0)), tab->size());
        return strip.rect().contains(inStrip);
    };
    for (QAbstractButton* tab : strip.findChildren<QAbstractButton*>()) EXPECT_EQ(tab->size(), tab->sizeHint());
    EXPECT_TRUE(visible("format"));
    EXPECT_TRUE(button("history") != nullptr);  // shown, beyond the strip's end
    EXPECT_FALSE(visible("history"));
    EXPECT_EQ(strip.scrollArea().horizontalScrollBar()->value(), 0);
    // A mouse's wheel turned over the strip brings the tabs beyond its end into reach, and back.
    auto turn = [&strip](int notches) {
        QWidget* viewport = strip.scrollArea().viewport();
        const QPointF at(20, 10);
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120 * notches), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
    };
    turn(20);
    EXPECT_TRUE(visible("history"));
    turn(-20);
    EXPECT_EQ(strip.scrollArea().horizontalScrollBar()->value(), 0);

    strip.setStrip({tabs, std::string("history"), PaneTabStrip::Style::iconsWithSelectedTitle, "inspector", select});
    QApplication::processEvents();
    EXPECT_TRUE(visible("history"));
    EXPECT_FALSE(visible("format"));
    EXPECT_GT(strip.scrollArea().horizontalScrollBar()->value(), 0);
    ASSERT_NE(button("history"), nullptr);
    button("history")->click();
    EXPECT_EQ(chosen, std::vector<std::string>{"history"});
}

TEST(FormulaFieldView, TypingEditsInTheFormulaBarAndReturnCommitsThroughTheGrid) {
    WindowFixture f;
    FormulaFieldView& field = f.window->formulaBar().field();
    f.put("B1", "4");
    field.setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(f.session->isEditing.get());
    EXPECT_TRUE(f.session->editInFormulaBar.get());
    QTest::keyClicks(&field, "=B1+C2+B1");
    EXPECT_EQ(f.session->editText.get(), "=B1+C2+B1");
    EXPECT_EQ(field.colorRuns(), (std::vector<FormulaFieldModel::ColorRun>{{1, 2, 0}, {4, 2, 1}, {7, 2, 0}}));
    QTest::keyClick(&field, Qt::Key_Left);  // formula-bar mode: the caret moves, the edit stays
    EXPECT_TRUE(f.session->isEditing.get());
    QTest::keyClick(&field, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_FALSE(f.session->isEditing.get());
    EXPECT_EQ(f.session->engine().inputText(0, 0, 0), "=B1+C2+B1");
    EXPECT_EQ(f.session->selection().active, CellRef::fromA1("A2").value());
    EXPECT_TRUE(f.window->grid().hasFocus());
    EXPECT_TRUE(field.colorRuns().empty());
    EXPECT_EQ(field.text(), "");  // A2's own input
}

TEST(FormulaFieldView, EscapeCancelsAndTabMovesRight) {
    WindowFixture f;
    f.put("A1", "kept");
    FormulaFieldView& field = f.window->formulaBar().field();
    field.setFocus();
    QApplication::processEvents();
    field.selectAll();
    QTest::keyClicks(&field, "typed");
    QTest::keyClick(&field, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(f.session->isEditing.get());
    EXPECT_EQ(field.text(), "kept");
    EXPECT_TRUE(f.window->grid().hasFocus());
    field.setFocus();
    QApplication::processEvents();
    field.selectAll();
    QTest::keyClicks(&field, "next");
    QTest::keyClick(&field, Qt::Key_Tab);
    QApplication::processEvents();
    EXPECT_EQ(f.session->engine().inputText(0, 0, 0), "next");
    EXPECT_EQ(f.session->selection().active, CellRef::fromA1("B1").value());
}

TEST(FormulaBarView, TheFunctionBrowserToggleReadsOnOrOffAndIsSelectedWhileOn) {
    WindowFixture f;
    QWidget* fx = f.child("function-browser-button");
    ASSERT_NE(fx, nullptr);
    QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(fx);
    EXPECT_EQ(ax->text(QAccessible::Name), "Function browser");
    EXPECT_EQ(ax->text(QAccessible::Value), "Off");
    EXPECT_FALSE(ax->state().selected);
    ax->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QApplication::processEvents();
    EXPECT_EQ(f.session->inspectorPane.get(), std::optional<std::string>("functions"));
    ax = QAccessible::queryAccessibleInterface(fx);
    EXPECT_EQ(ax->text(QAccessible::Value), "On");
    EXPECT_TRUE(ax->state().selected);
}

TEST(FormulaBarView, ARefusedEntryShowsTheErrorLineAndTheAssistPicksIntoTheEdit) {
    WindowFixture f;
    f.workspace.formulaAssist = [](const std::string& text, int, WorkbookSession&) -> std::optional<FormulaAssist> {
        if (!text.ends_with("SU")) return std::nullopt;
        FormulaAssist a;
        a.candidates = {{"SUM", "Adds numbers", "function"}, {"Sales", "A name", "name"}};
        a.replaceStart = static_cast<int>(text.size()) - 2;
        a.replaceLength = 2;
        return a;
    };
    FormulaBarView& bar = f.window->formulaBar();
    const int idleHeight = bar.preferredHeight();
    bar.field().setFocus();
    QApplication::processEvents();
    QTest::keyClicks(&bar.field(), "=SU");
    QApplication::processEvents();
    ASSERT_TRUE(bar.showsAssist());
    EXPECT_GT(bar.preferredHeight(), idleHeight);
    EXPECT_EQ(bar.height(), bar.preferredHeight());  // the window made room for the strip
    const auto chips = bar.findChildren<QAbstractButton*>(QStringLiteral("assist-chip"));
    ASSERT_EQ(chips.size(), 2);
    chips[0]->click();
    QApplication::processEvents();
    EXPECT_EQ(f.session->editText.get(), "=SUM(");
    EXPECT_EQ(bar.field().text(), "=SUM(");
    EXPECT_FALSE(bar.showsAssist());
    QTest::keyClick(&bar.field(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(f.session->isEditing.get());  // "=SUM(" does not parse
    EXPECT_TRUE(bar.showsEditError());
    EXPECT_EQ(bar.lowerRow().objectName(), "edit-error");
    EXPECT_TRUE(bar.lowerRow().accessibleName().startsWith("Entry error: "));
    EXPECT_TRUE(bar.field().hasFocus());
    QTest::keyClicks(&bar.field(), "1)");
    QApplication::processEvents();
    EXPECT_FALSE(bar.showsEditError());
}

TEST(FormulaFieldView, OptionReturnBreaksTheLineAndWindowActivationStartsNoEdit) {
    WindowFixture f;
    FormulaFieldView& field = f.window->formulaBar().field();
    field.setFocus();
    QApplication::processEvents();
    QTest::keyClicks(&field, "a");
    QTest::keyClick(&field, Qt::Key_Return, Qt::AltModifier);
    QTest::keyClicks(&field, "b");
    EXPECT_EQ(f.session->editText.get(), "a\nb");
    EXPECT_TRUE(f.session->isEditing.get());
    f.session->cancelEdit();
    QApplication::processEvents();
    QFocusEvent activation(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(&field, &activation);
    EXPECT_FALSE(f.session->isEditing.get());
}

TEST(FormulaFieldView, TheChromeScaleSizesTheFieldFont) {
    WindowFixture f(1.25);
    EXPECT_DOUBLE_EQ(f.window->formulaBar().field().font().pointSizeF(), 15.625);
    EXPECT_DOUBLE_EQ(f.window->chromeScale(), 1.25);
}

}  // namespace
