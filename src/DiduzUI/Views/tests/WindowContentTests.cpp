// The workbook window's content under Qt's offscreen platform: the panel layout as placed widgets,
// the studio pane in the grid's place, the find bar, the panels' tabs and the formula field's editing
// road from keystroke to commit.

#include <filesystem>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QWheelEvent>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QScrollArea>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTimer>
#include <gtest/gtest.h>

#include "DiduzUI/Views/tests/WindowFixture.hpp"

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Session/Providers.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Shell/SelectionSummaryModel.hpp"
#include "DiduzUI/Shell/WindowNotifications.hpp"
#include "DiduzUI/Shell/WorkspaceChrome.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"
#include "DiduzUI/Views/CommandPaletteView.hpp"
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

// Lets the events of a change run, and the panels slide into their places.
void slid() {
    QApplication::processEvents();
    QTest::qWait(350);
}

TEST(WindowContent, PanelsTakeTheirLaidOutPlacesAroundTheGrid) {
    // As with a screen reader on from the start: the handles are asked for their elements as they are made.
    QAccessible::setActive(true);
    WindowFixture f;
    for (const char* name : {"resize-navigator", "resize-inspector", "resize-bottom"}) {
        auto* h = f.window->findChild<SplitHandleView*>(QString::fromLatin1(name));
        ASSERT_NE(h, nullptr) << name;
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(h);
        ASSERT_NE(element, nullptr) << name;
        EXPECT_EQ(element->role(), QAccessible::Slider) << name << " is a slider to a screen reader, the first one made too";
        EXPECT_NE(element->valueInterface(), nullptr) << name;
    }
    const QRect area = f.window->panelAreaRect();
    EXPECT_EQ(area.width(), 1000);
    // A fresh session: the format inspector at its ideal width, no navigator view, no bottom pane.
    ASSERT_TRUE(f.window->inspector()->isVisible());
    EXPECT_EQ(f.window->inspector()->width(), 288);
    EXPECT_EQ(f.window->grid().geometry(), QRect(0, area.top(), 1000 - 288 - 5, area.height()));

    f.session->bottomPane.set("log");
    slid();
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
    slid();
    EXPECT_FALSE(f.window->inspector()->isVisible());
    EXPECT_EQ(f.window->grid().width(), 1000);
}

TEST(WindowContent, PanelsSlideInFromTheirEdgesAndOutUnlessTheDesktopAsksForLessMotion) {
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "motion");
        ZELK::Accessibility::setSource([reduced] { return ZELK::AccessibilitySettings{false, false, reduced, false}; });
        WindowFixture f;
        const QRect area = f.window->panelAreaRect();
        QWidget& inspector = *f.window->inspector();
        const QRect inPlace = inspector.geometry();
        ASSERT_EQ(inPlace.right(), area.right());  // a window opens with its panels in place

        // Hidden, the inspector slides out past the trailing edge at its own width; the grid widens
        // as it goes.
        ChromeOperations::toggleInspector(*f.session);
        QApplication::processEvents();
        QTest::qWait(60);
        if (!reduced) {
            EXPECT_TRUE(inspector.isVisible());
            EXPECT_EQ(inspector.width(), inPlace.width());
            EXPECT_GT(inspector.x(), inPlace.x());
            EXPECT_GT(f.window->grid().width(), 1000 - 288 - 5);
            EXPECT_LT(f.window->grid().width(), 1000);
        } else {
            EXPECT_FALSE(inspector.isVisible());
        }
        slid();
        EXPECT_FALSE(inspector.isVisible());
        EXPECT_EQ(f.window->grid().width(), 1000);

        // Shown again, it slides back in; the bottom pane rises from the bottom edge.
        ChromeOperations::toggleInspector(*f.session);
        f.session->bottomPane.set("log");
        QApplication::processEvents();
        QTest::qWait(60);
        EXPECT_TRUE(inspector.isVisible());
        EXPECT_TRUE(f.window->bottomPanel()->isVisible());
        if (!reduced) {
            EXPECT_GT(inspector.x(), inPlace.x());
            EXPECT_GT(f.window->bottomPanel()->y() + 220, area.bottom() + 1);
        }
        slid();
        EXPECT_EQ(inspector.geometry(), inPlace);
        EXPECT_EQ(f.window->bottomPanel()->geometry().bottom(), area.bottom());
        EXPECT_EQ(f.window->bottomPanel()->height(), 220);
    }
    ZELK::Accessibility::setSource(nullptr);
}

TEST(WindowContent, PaletteItemsActOnTheWindowsChromeAsItsOwnControlsDo) {
    WindowFixture f;
    f.workspace.registerPane(DiduzUITest::labelPane("datasets", Placement::sidebar, 1, "Datasets"));
    f.workspace.registerPane(DiduzUITest::labelPane("activity", Placement::bottom, 2, "Activity"));
    auto& chrome = WorkspaceChrome::of(*f.session);
    auto run = [&f](const char* title) {
        ChromeOperations::showCommandPalette(*f.session);
        QApplication::processEvents();
        ASSERT_NE(f.window->palette(), nullptr);
        QTest::keyClicks(&f.window->palette()->field(), QString::fromUtf8(title));
        ASSERT_FALSE(f.window->palette()->controller().model().results().empty());
        ASSERT_EQ(f.window->palette()->controller().model().results()[0].item.title, title);
        QTest::keyClick(&f.window->palette()->field(), Qt::Key_Return);
        slid();
    };
    // A navigator pane: the navigator shows that section.
    run("Datasets");
    EXPECT_EQ(chrome.sidebarSection.get(), "datasets");
    EXPECT_TRUE(f.session->showSidebar.get());

    // "Show Inspector" reopens the pane last shown, whichever control showed it.
    f.session->inspectorPane.set("functions");
    QApplication::processEvents();
    f.window->findChild<QAbstractButton*>(QStringLiteral("inspector-close"))->click();
    slid();
    run("Show Inspector");
    EXPECT_EQ(f.session->inspectorPane.get(), std::optional<std::string>("functions"));

    // "Show Bottom Pane" reopens the bottom pane last shown, not the first one.
    f.session->bottomPane.set("activity");
    slid();
    run("Hide Bottom Pane");
    EXPECT_FALSE(f.session->bottomPane.get());
    EXPECT_EQ(chrome.lastBottomPane.get(), std::optional<std::string>("activity"));
    run("Show Bottom Pane");
    EXPECT_EQ(f.session->bottomPane.get(), std::optional<std::string>("activity"));
}

TEST(WindowContent, AStudioPaneTakesTheGridsPlaceUntilBackToSheet) {
    WindowFixture f;
    f.session->bottomPane.set("log");
    FindRequests::post(f.session.get());
    f.window->grid().setFocus();
    f.session->studioPane.set("studio");
    slid();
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
    slid();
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
    // A studio closing puts the keyboard on the grid wherever Qt had moved it on the way (a studio's
    // control disabled while it works hands it to the Name box, first in the window), but leaves it in
    // a pane beside the sheet that the user works in.
    for (const auto& [where, stays] : {std::pair<QWidget*, bool>{&f.window->formulaBar().nameBox(), false},
                                       std::pair<QWidget*, bool>{f.window->inspector(), true}}) {
        f.session->studioPane.set("studio");
        slid();
        where->setFocusPolicy(Qt::StrongFocus);
        where->setFocus();
        ASSERT_TRUE(where->hasFocus());
        f.session->studioPane.set(std::nullopt);
        slid();
        EXPECT_EQ(f.window->grid().hasFocus(), !stays) << where->metaObject()->className();
        EXPECT_EQ(where->hasFocus(), stays) << where->metaObject()->className();
    }
    // An id no studio pane has leaves the grid in place.
    f.session->studioPane.set("unknown");
    slid();
    EXPECT_TRUE(f.window->grid().isVisible());
    EXPECT_FALSE(f.window->bottomPanel()->isVisible());
}

// The studio header's title is a heading named by the whole title; where the pane is too narrow for it,
// it is shortened with an ellipsis and keeps 8 points from "Back to Sheet".
TEST(WindowContent, AStudioHeadersTitleIsAHeadingShortenedBeforeBackToSheet) {
    WindowFixture f;
    const std::string title = "A studio with a title long enough to be shortened";
    f.workspace.registerPane(DiduzUITest::labelPane("long", Placement::studio, 2, title));
    f.session->studioPane.set("long");
    QApplication::processEvents();
    auto* back = f.window->findChild<QAbstractButton*>(QStringLiteral("studio-close"));
    auto* heading = f.window->findChild<QLabel*>(QStringLiteral("studio-title"));
    ASSERT_TRUE(back && heading);
    for (const int width : {1400, 760, 600}) {
        SCOPED_TRACE(width);
        f.window->resize(width, 640);
        QApplication::processEvents();
        ASSERT_TRUE(heading->isVisible());
        QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(heading);
        ASSERT_NE(ax, nullptr);
        EXPECT_EQ(ax->role(), QAccessible::Heading);
        EXPECT_EQ(ax->text(QAccessible::Name).toStdString(), title);
        EXPECT_EQ(heading->parentWidget(), back->parentWidget());
        EXPECT_LE(heading->geometry().right() + 1 + 8, back->geometry().left());
        const QString shown = heading->text();
        EXPECT_LE(heading->fontMetrics().horizontalAdvance(shown), heading->width());
        const bool whole =
            heading->fontMetrics().horizontalAdvance(QString::fromStdString(title)) <= heading->width();
        EXPECT_EQ(shown.toStdString() == title, whole);
        if (!whole) {
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        }
    }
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
    QTest::qWait(300);  // the bar has faded in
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
    EXPECT_TRUE(f.window->grid().hasFocus());
    QTest::qWait(300);  // and out again
    EXPECT_FALSE(bar.isVisible());
    FindRequests::post(f.session.get());
    QApplication::processEvents();
    EXPECT_EQ(bar.findField().text(), "PEAR");  // the same search, reopened
}

// The window notification that launch options and the application's Find command post opens this window's
// find bar, and only for this window's session.
TEST(WindowContent, TheShowFindNotificationOpensTheFindBar) {
    WindowFixture f;
    auto other = WorkbookSession::create(std::make_shared<Workbook>(std::vector<std::string>{"X"}), true, "en_US",
                                         SessionServices{nullptr, {}, &f.main, &f.workspace});
    for (WorkbookSession* s : {other.get(), static_cast<WorkbookSession*>(nullptr)}) {
        WindowNotifications::post(WindowNotifications::showFind, s);
        QApplication::processEvents();
        EXPECT_FALSE(f.window->findBarView().isVisible()) << (s ? "another window's session" : "no session");
    }
    WindowNotifications::post(WindowNotifications::showFind, f.session.get());
    QApplication::processEvents();
    EXPECT_TRUE(f.window->findBarView().isVisible());
}

// The status beside the find field follows what is typed there, searched or not.
TEST(WindowContent, TheFindStatusFollowsTheTypedText) {
    WindowFixture f;
    f.put("B3", "pear");
    FindRequests::post(f.session.get());
    QApplication::processEvents();
    FindBarView& bar = f.window->findBarView();
    ASSERT_TRUE(bar.isVisible());
    bar.findField().setFocus();
    const struct {
        const char* typed;  // typed into the emptied field; nullptr: press Return
        const char* shown;
        const char* read;
    } steps[] = {
        {"zz", "No results", "No results"}, {nullptr, "No results", "No results"}, {"", "", ""},
        {"hello", "No results", "No results"}, {"pear", "No results", "No results"}, {nullptr, "1 of 1", "Result 1 of 1"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.typed ? step.typed : "Return");
        if (step.typed) {
            QTest::keyClick(&bar.findField(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(&bar.findField(), Qt::Key_Backspace);
            QTest::keyClicks(&bar.findField(), step.typed);
        } else {
            QTest::keyClick(&bar.findField(), Qt::Key_Return);
        }
        EXPECT_EQ(bar.statusLabel().text(), step.shown);
        EXPECT_EQ(bar.statusLabel().accessibleName(), step.read);
    }
}

TEST(WindowContent, TheFindBarFadesAndSlidesInAndOutUnlessTheDesktopAsksForLessMotion) {
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "motion");
        ZELK::Accessibility::setSource([reduced] { return ZELK::AccessibilitySettings{false, false, reduced, false}; });
        WindowFixture f;
        FindBarView& bar = f.window->findBarView();
        const int place = f.window->grid().geometry().top() + 12;
        FindRequests::post(f.session.get());
        QApplication::processEvents();
        ASSERT_TRUE(bar.isVisible());
        auto* fading = qobject_cast<QGraphicsOpacityEffect*>(bar.graphicsEffect());
        EXPECT_EQ(fading != nullptr, !reduced);
        if (fading) {
            EXPECT_LT(fading->opacity(), 1.0);
            EXPECT_LT(bar.geometry().top(), place);  // still coming down from above
        }
        QTest::qWait(300);
        EXPECT_EQ(bar.geometry().top(), place);
        EXPECT_NE(qobject_cast<QGraphicsDropShadowEffect*>(bar.graphicsEffect()), nullptr);  // the card's shadow again

        QTest::keyClick(&bar.findField(), Qt::Key_Escape);
        QApplication::processEvents();
        EXPECT_TRUE(f.window->grid().hasFocus());
        // Fading out, the bar stays on screen without taking clicks; with less motion it is gone at once.
        EXPECT_EQ(bar.isVisible(), !reduced);
        if (!reduced) {
            EXPECT_TRUE(bar.testAttribute(Qt::WA_TransparentForMouseEvents));
        }
        QTest::qWait(300);
        EXPECT_FALSE(bar.isVisible());
        EXPECT_FALSE(bar.testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_NE(qobject_cast<QGraphicsDropShadowEffect*>(bar.graphicsEffect()), nullptr);
    }
    ZELK::Accessibility::setSource(nullptr);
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
    slid();
    EXPECT_FALSE(f.session->inspectorPane.get());
    EXPECT_FALSE(f.window->inspector()->isVisible());

    // Shown again, a pane starts afresh: the function browser is built anew (its search empty), and
    // so is it after the hidden inspector comes back on it.
    f.session->inspectorPane.set("functions");
    slid();
    EXPECT_EQ(built, 2);
    ChromeOperations::toggleInspector(*f.session);
    slid();
    ChromeOperations::toggleInspector(*f.session);
    slid();
    EXPECT_EQ(f.session->inspectorPane.get(), std::optional<std::string>("functions"));
    EXPECT_EQ(built, 3);
    ASSERT_NE(f.window->inspector()->content(), nullptr);
    EXPECT_EQ(f.window->inspector()->content()->objectName(), "function-browser");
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

// Eight tabs at the largest chrome scale in a strip 220 points wide, more than it holds.
struct CrowdedStrip {
    CrowdedStrip() {
        panel.resize(220, 60);
        strip.setGeometry(0, 0, 220, 48);
        panel.show();
        for (const char* id : {"format", "functions", "charts", "rules", "validation", "audit", "notes", "history"})
            tabs.push_back({id, std::string("Tab ") + id, "square"});
    }
    bool started = (app(), true);  // the application exists before the widgets
    QWidget panel;
    PaneTabStripView strip{1.4, &panel};
    std::vector<PaneTab> tabs;
    std::vector<std::string> chosen;
};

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
    CrowdedStrip crowded;
    PaneTabStripView& strip = crowded.strip;
    const std::vector<PaneTab>& tabs = crowded.tabs;
    std::vector<std::string>& chosen = crowded.chosen;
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

TEST(WindowContent, AStripsEndThatHidesTabsShowsAChevronThatScrollsOneTabThatWay) {
    CrowdedStrip crowded;
    PaneTabStripView& strip = crowded.strip;
    const std::vector<PaneTab>& tabs = crowded.tabs;
    std::vector<std::string>& chosen = crowded.chosen;
    auto select = [&chosen](const std::string& id) { chosen.push_back(id); };
    strip.setStrip({tabs, std::string("history"), PaneTabStrip::Style::iconsWithSelectedTitle, "inspector", select});
    QApplication::processEvents();
    auto* earlier = strip.findChild<QAbstractButton*>("tab-strip-earlier");
    auto* later = strip.findChild<QAbstractButton*>("tab-strip-later");
    ASSERT_NE(earlier, nullptr);
    ASSERT_NE(later, nullptr);
    QScrollBar* bar = strip.scrollArea().horizontalScrollBar();
    // Whether a tab lies wholly within the strip.
    const int cover = earlier->width();
    auto inView = [&strip, bar](const char* id) {
        for (auto* b : strip.findChildren<QAbstractButton*>(QString("inspector-") + id)) {
            if (!b->isVisible()) continue;
            const int left = b->geometry().left() - bar->value(), right = b->geometry().right() + 1 - bar->value();
            return left >= 0 && right <= strip.width();
        }
        return false;
    };
    // Whether a shown tab starts (leading) or ends (trailing) right beside that end's chevron.
    auto besideChevron = [&strip, bar, cover](bool leading) {
        for (auto* b : strip.findChildren<QAbstractButton*>(QRegularExpression("^inspector-"))) {
            if (!b->isVisible()) continue;
            if (leading ? b->geometry().left() - bar->value() == cover
                        : b->geometry().right() + 1 - bar->value() == strip.width() - cover)
                return true;
        }
        return false;
    };

    // Scrolled to the last tab: only the leading end hides tabs, and only it shows a chevron, drawn on the
    // strip over the faded end, named for screen readers, out of the keyboard's way.
    EXPECT_TRUE(inView("history"));
    EXPECT_TRUE(earlier->isVisible());
    EXPECT_FALSE(later->isVisible());
    EXPECT_EQ(earlier->geometry(), QRect(0, 0, cover, strip.height()));
    EXPECT_EQ(earlier->accessibleName(), QString("Show Earlier Tabs"));
    EXPECT_EQ(earlier->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(inView("format"));

    // Each click brings the next hidden tab wholly into view beside the chevron; the first tab comes back
    // within as many clicks as there are tabs, and the chevron goes once nothing lies beyond that end.
    std::vector<int> positions{bar->value()};
    while (earlier->isVisible() && positions.size() <= tabs.size()) {
        QTest::mouseClick(earlier, Qt::LeftButton);
        QApplication::processEvents();
        if (bar->value() >= positions.back()) break;  // a click that does not scroll
        positions.push_back(bar->value());
        if (bar->value() > 0) {
            EXPECT_TRUE(besideChevron(true));
        }
    }
    EXPECT_EQ(bar->value(), 0);
    EXPECT_FALSE(earlier->isVisible());
    EXPECT_TRUE(later->isVisible());
    EXPECT_GE(positions.size(), 3u);  // one tab at a time, not the whole way at once
    EXPECT_EQ(later->geometry(), QRect(strip.width() - cover, 0, cover, strip.height()));
    EXPECT_EQ(later->accessibleName(), QString("Show Later Tabs"));

    // The trailing chevron steps back the same way, each step showing the tab it uncovered whole.
    std::size_t steps = 0;
    while (later->isVisible() && steps++ <= tabs.size()) {
        const int before = bar->value();
        QTest::mouseClick(later, Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_GT(bar->value(), before);
        if (bar->value() < bar->maximum()) {
            EXPECT_TRUE(besideChevron(false));
        }
    }
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(inView("history"));
    EXPECT_FALSE(later->isVisible());
    // The chevrons scroll; they never choose a tab.
    EXPECT_TRUE(chosen.empty());

    // A strip whose tabs all fit shows neither.
    strip.setStrip({{tabs[0], tabs[1]}, std::string("format"), PaneTabStrip::Style::iconsWithSelectedTitle, "inspector", select});
    QApplication::processEvents();
    EXPECT_FALSE(earlier->isVisible());
    EXPECT_FALSE(later->isVisible());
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

// The function hint tells a screen reader the signature, the summary shown after it and the argument the
// caret is in.
TEST(FormulaBarView, TheFunctionHintIsSpokenWithItsSummaryAndCurrentArgument) {
    const struct {
        const char* typed;
        std::optional<std::string> summary;
        std::optional<int> argument;
        const char* heard;
    } cases[] = {
        {"=SUM(C1, ", "Adds its arguments.", 1,
         "SUM(number1, [number2], \u2026) \u2014 Adds its arguments. Current argument: [number2]"},
        {"=SUM(", "Adds its arguments", 0,
         "SUM(number1, [number2], \u2026) \u2014 Adds its arguments. Current argument: number1"},
        {"=SUM(C1", std::nullopt, 0, "SUM(number1, [number2], \u2026). Current argument: number1"},
        {"=SUM", "Adds its arguments.", std::nullopt,
         "SUM(number1, [number2], \u2026) \u2014 Adds its arguments."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        WindowFixture f;
        f.workspace.formulaAssist = [&c](const std::string& text, int,
                                         WorkbookSession&) -> std::optional<FormulaAssist> {
            if (text != c.typed) return std::nullopt;
            FormulaAssist hint;
            hint.signature = "SUM(number1, [number2], \u2026)";
            hint.summary = c.summary;
            hint.argumentIndex = c.argument;
            return hint;
        };
        FormulaBarView& bar = f.window->formulaBar();
        bar.field().setFocus();
        QApplication::processEvents();
        QTest::keyClicks(&bar.field(), c.typed);
        QApplication::processEvents();
        ASSERT_TRUE(bar.showsAssist());
        QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(&bar.lowerRow());
        ASSERT_NE(ax, nullptr);
        EXPECT_EQ(ax->text(QAccessible::Name), "Function hint");
        EXPECT_EQ(ax->text(QAccessible::Description).toStdString(), c.heard);
    }
}

TEST(FormulaBarView, ARefusedEntryShowsTheErrorLineAndTheAssistPicksIntoTheEdit) {
    WindowFixture f;
    f.workspace.formulaAssist = [](const std::string& text, int, WorkbookSession&) -> std::optional<FormulaAssist> {
        if (text.ends_with("SUM(")) {
            FormulaAssist hint;
            hint.signature = "SUM(number1, [number2], \u2026)";
            return hint;
        }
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
    EXPECT_EQ(bar.lowerRow().accessibleName(), "Function hint");
    QTest::keyClick(&bar.field(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(f.session->isEditing.get());  // "=SUM(" does not parse
    EXPECT_TRUE(bar.showsEditError());
    EXPECT_EQ(bar.lowerRow().objectName(), "edit-error");
    EXPECT_TRUE(bar.lowerRow().accessibleName().startsWith("Entry error: "));
    // The hint that stood there before is not read out with the error.
    EXPECT_EQ(bar.lowerRow().accessibleDescription(), "Esc cancels the entry");
    EXPECT_TRUE(bar.field().hasFocus());
    QTest::keyClicks(&bar.field(), "1)");
    QApplication::processEvents();
    EXPECT_FALSE(bar.showsEditError());
}

TEST(FormulaBarView, TheNameBoxShowsADragsSizeUntilTheMouseIsReleased) {
    WindowFixture f;
    GridWidget& grid = f.window->grid();
    auto centre = [&grid](const char* a1) {
        const Rect r = grid.model().rectFor(RangeRef(CellRef::fromA1(a1).value()));
        return QPoint(static_cast<int>(r.x + r.width / 2), static_cast<int>(r.y + r.height / 2));
    };
    QTest::mousePress(&grid, Qt::LeftButton, {}, centre("B2"));
    QMouseEvent move(QEvent::MouseMove, QPointF(centre("D5")), grid.mapToGlobal(QPointF(centre("D5"))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&grid, &move);
    QApplication::processEvents();
    EXPECT_EQ(f.window->formulaBar().nameBox().text(), QString::fromUtf8("4R \xC3\x97 3C"));
    QTest::mouseRelease(&grid, Qt::LeftButton, {}, centre("D5"));
    QApplication::processEvents();
    EXPECT_EQ(f.window->formulaBar().nameBox().text(), "B2");  // the active cell once the drag is over
}

// A window opened on a workbook that already has names (as a second window is) places the names menu's
// button just after the name field; a screen reader's press opens the menu, which is then the button's
// child with the names, and taking a name goes to it and closes the menu.
TEST(FormulaBarView, TheNamesMenuButtonFollowsTheFieldAndItsMenuIsOnTheBus) {
    WindowFixture f;
    f.window.reset();
    f.session->workbook().setDefinedName(DefinedName("Alpha", "One!$E$2"));
    f.session->workbook().setDefinedName(DefinedName("Beta", "One!$B$3:$C$4"));
    f.window = std::make_unique<WorkbookWindowView>(f.session, nullptr, 1.0);
    f.window->resize(1000, 640);
    f.window->show();
    QApplication::processEvents();
    QLineEdit& box = f.window->formulaBar().nameBox();
    auto* button = qobject_cast<QAbstractButton*>(f.child("name-box-menu"));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible());
    EXPECT_EQ(button->geometry().left(), box.geometry().right() + 1);
    EXPECT_EQ(button->geometry().width(), 18);

    QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(button);
    ASSERT_TRUE(ax && ax->actionInterface());
    EXPECT_EQ(ax->role(), QAccessible::ButtonMenu);
    EXPECT_EQ(ax->text(QAccessible::Name), "Go to a name or a table");
    EXPECT_EQ(ax->childCount(), 0);
    ax->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(ax->childCount(), 1);
    QAccessibleInterface* menu = ax->child(0);
    EXPECT_EQ(menu->role(), QAccessible::PopupMenu);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->object() && static_cast<QWidget*>(menu->object())->isVisible(); }));
    QAccessibleInterface* beta = nullptr;
    QStringList names;
    for (int i = 0; i < menu->childCount(); ++i) {
        names << menu->child(i)->text(QAccessible::Name);
        if (menu->child(i)->text(QAccessible::Name) == "Beta") beta = menu->child(i);
    }
    EXPECT_TRUE(names.contains("Alpha")) << names.join(", ").toStdString();
    ASSERT_NE(beta, nullptr) << names.join(", ").toStdString();
    beta->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(QTest::qWaitFor([&] { return ax->childCount() == 0; }));
    EXPECT_EQ(f.session->selection().primary(), RangeRef(2, 1, 3, 2));
    EXPECT_EQ(box.text(), "Beta");
}

// While the name box has the keyboard, its focus ring lies over the whole box (the field and the names
// menu's button): 2 points in the focus-ring colour from 1 point outside the box to 1 point inside, drawn
// over what the field and the button draw; without the focus there is none.
TEST(FormulaBarView, TheNameBoxFocusRingLiesOverTheBox) {
    WindowFixture f;
    f.session->workbook().setDefinedName(DefinedName("Alpha", "One!$E$2"));
    f.session->select(RangeRef(0, 0, 0, 0));  // a revision: the bar shows the names menu's button
    QApplication::processEvents();
    ASSERT_TRUE(f.activate());
    QLineEdit& box = f.window->formulaBar().nameBox();
    QWidget* button = f.child("name-box-menu");
    ASSERT_TRUE(button && button->isVisible());
    const QColor ring = chromeColor(ZELK::Palette::focusRing());
    auto at = [&](QPoint p) {
        const QImage shot = f.window->formulaBar().grab().toImage();
        return shot.pixelColor(p * shot.devicePixelRatio());
    };
    const QRect field = box.geometry(), menu = button->geometry();
    const int mid = field.center().y();
    struct Probe {
        const char* where;
        QPoint point;
        bool onRing;  // while focused
    };
    const Probe probes[] = {
        {"inside the field's left edge", QPoint(field.left(), mid), true},
        {"outside the field's left edge", QPoint(field.left() - 1, mid), true},
        {"two points out", QPoint(field.left() - 2, mid), false},
        {"inside the button's right edge", QPoint(menu.right(), mid), true},
        {"over the field's top", QPoint(field.center().x(), field.top() - 1), true},
        {"in the field", QPoint(field.center().x(), mid + 3), false},
    };
    for (const Probe& p : probes) EXPECT_NE(at(p.point), ring) << p.where << " without the focus";
    box.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.hasFocus(); }));
    QApplication::processEvents();
    for (const Probe& p : probes) EXPECT_EQ(at(p.point) == ring, p.onRing) << p.where;
    f.window->grid().setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !box.hasFocus(); }));
    QApplication::processEvents();
    for (const Probe& p : probes) EXPECT_NE(at(p.point), ring) << p.where << " after the focus left";
}

TEST(FormulaBarView, AssistChipsWiderThanTheBarScrollSidewaysToTheWheelAndToTheChosenOne) {
    WindowFixture f;
    f.workspace.formulaAssist = [](const std::string& text, int, WorkbookSession&) -> std::optional<FormulaAssist> {
        FormulaAssist a;
        for (int i = 0; i < 14; ++i)
            a.candidates.push_back({"SUMMARY.FUNCTION." + std::to_string(i), "A function", "function"});
        a.replaceStart = 1;
        a.replaceLength = static_cast<int>(text.size()) - 1;
        return a;
    };
    FormulaBarView& bar = f.window->formulaBar();
    bar.field().setFocus();
    QApplication::processEvents();
    QTest::keyClicks(&bar.field(), "=SU");
    QApplication::processEvents();
    auto* strip = bar.findChild<QWidget*>(QStringLiteral("assist-chips"));
    ASSERT_NE(strip, nullptr);
    // The strip's chips of the current list (those of earlier keystrokes wait hidden for deletion).
    auto current = [strip] {
        QList<QAbstractButton*> shown;
        for (auto* chip : strip->findChildren<QAbstractButton*>(QStringLiteral("assist-chip")))
            if (!chip->isHidden()) shown.push_back(chip);
        return shown;
    };
    const auto chips = current();
    ASSERT_EQ(chips.size(), 12);  // the first twelve candidates
    auto inView = [strip](QWidget* chip) { return strip->rect().contains(chip->geometry()); };
    EXPECT_TRUE(inView(chips.front()));
    EXPECT_FALSE(inView(chips.back()));

    // The wheel scrolls the strip as far as its last chip, no further.
    for (int i = 0; i < 200; ++i) {
        QWheelEvent wheel(QPointF(10, 10), strip->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(strip, &wheel);
    }
    EXPECT_TRUE(inView(chips.back()));
    EXPECT_FALSE(inView(chips.front()));
    EXPECT_LE(chips.back()->geometry().right(), strip->width());
    EXPECT_GE(chips.back()->geometry().right(), strip->width() - 2);

    // Choosing by key brings the chosen chip into view.
    QTest::keyClicks(&bar.field(), "M");  // a new list, scrolled to its start
    QApplication::processEvents();
    const auto fresh = current();
    ASSERT_EQ(fresh.size(), 12);
    EXPECT_TRUE(inView(fresh.front()));
    for (int i = 0; i < 11; ++i) QTest::keyClick(&bar.field(), Qt::Key_Down);
    EXPECT_EQ(bar.chosenSuggestion(), std::optional<std::size_t>(11));
    EXPECT_TRUE(inView(fresh.back()));
}

TEST(FormulaBarView, ALongEntryErrorTakesASecondLineWhereTheBarIsTooNarrowForIt) {
    WindowFixture f;
    FormulaBarView& bar = f.window->formulaBar();
    const int idle = bar.preferredHeight();
    f.session->editError.set("The formula could not be read: a closing parenthesis is missing after the "
                             "third argument of the function, and the text after it was not understood");
    QApplication::processEvents();
    ASSERT_TRUE(bar.showsEditError());
    const int twoLines = bar.preferredHeight();
    EXPECT_GT(twoLines - idle, 34);  // more than the one-line strip of 26
    EXPECT_EQ(bar.height(), twoLines);
    EXPECT_EQ(bar.lowerRow().height(), twoLines - idle);

    // A short message stays on one line, as does the long one in a window wide enough for it.
    f.session->editError.set("Not a number");
    QApplication::processEvents();
    EXPECT_EQ(bar.preferredHeight() - idle, 26);
    f.session->editError.set("A closing parenthesis is missing after the third argument");
    QApplication::processEvents();
    const int narrow = bar.preferredHeight();
    f.window->resize(1600, 640);
    QApplication::processEvents();
    EXPECT_LE(bar.preferredHeight(), narrow);
    EXPECT_EQ(bar.preferredHeight() - idle, 26);
    EXPECT_EQ(bar.height(), bar.preferredHeight());
    f.session->editError.set(std::nullopt);
    QApplication::processEvents();
    EXPECT_EQ(bar.preferredHeight(), idle);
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
