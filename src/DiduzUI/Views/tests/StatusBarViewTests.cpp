// The window's status bar under Qt's offscreen platform: what assistive technologies read of each part,
// the zoom buttons and preset menu acting on the grid's zoom, and the selection figures' copy menu.

#include <algorithm>
#include <functional>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include "DiduzUI/Views/tests/WindowFixture.hpp"

#include "DiduzUI/Session/Providers.hpp"
#include "DiduzUI/Shell/SelectionSummaryModel.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"
#include "DiduzUI/Views/GridWidget.hpp"
#include "DiduzUI/Views/SheetTabsBar.hpp"
#include "DiduzUI/Views/StatusBarView.hpp"
#include "DiduzUI/Views/WindowActions.hpp"

using namespace DiduzUI;
using namespace DiduzCore;

namespace {

using DiduzUITest::WindowFixture;

struct BarFixture : WindowFixture {
    BarFixture() { workspace.displayProvider = std::make_shared<FormatDisplayProvider>(DiduzFormat::FormatLocale::enUS()); }
    QWidget* part(const char* name) { return window->statusBar().findChild<QWidget*>(QString::fromLatin1(name)); }
    QAccessibleInterface* element(const char* name) {
        QWidget* w = part(name);
        return w ? QAccessible::queryAccessibleInterface(w) : nullptr;
    }
    // Selects `range` and waits until the summary model has worked out its figures.
    void selectAndSummarize(const RangeRef& range, std::int64_t count) {
        session->select(range);
        auto& summary = *WorkspaceChrome::of(*session).summary;
        for (int i = 0; i < 400 && (summary.isPending.get() || summary.summary.get().count != count); ++i) QTest::qWait(5);
        ASSERT_EQ(summary.summary.get().count, count);
        QApplication::processEvents();
    }
    QMenu* openMenu(const char* part, const char* menu) {
        QWidget* w = this->part(part);
        if (!w || !w->isVisible()) return nullptr;
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
        auto* m = window->statusBar().findChild<QMenu*>(QString::fromLatin1(menu));
        return m && m->isVisible() ? m : nullptr;
    }
    static QStringList titles(const QMenu& menu) {
        QStringList out;
        for (QAction* a : menu.actions()) out << a->text();
        return out;
    }
};

TEST(StatusBarView, AScreenReaderReadsTheModeTheMessageTheFiguresAndTheZoomEachOnItsOwn) {
    BarFixture f;
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(&f.window->statusBar());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(QAccessible::Name), "Status bar");
    EXPECT_EQ(f.window->statusBar().objectName(), "status-bar");
    EXPECT_EQ(f.window->statusBar().geometry(), QRect(0, 640 - 24, 1000, 24));
    QStringList names;
    for (int i = 0; i < bar->childCount(); ++i)
        if (!bar->child(i)->state().invisible) names << bar->child(i)->text(QAccessible::Name);
    EXPECT_EQ(names, (QStringList{"Mode: ready", "Zoom Out", "Zoom", "Zoom In"}))  // one cell: no figures
        << names.join(" | ").toStdString();

    // The mode follows editing and calculating; the progress is a progress bar with its percentage.
    f.session->isEditing.set(true);
    EXPECT_EQ(f.element("status-mode")->text(QAccessible::Name), "Mode: editing");
    f.session->isEditing.set(false);
    f.session->calcProgress.set(0.125);
    f.session->isCalculating.set(true);
    QAccessibleInterface* mode = f.element("status-mode");
    EXPECT_EQ(mode->role(), QAccessible::ProgressBar);
    EXPECT_EQ(mode->text(QAccessible::Name), "Calculation progress");
    EXPECT_EQ(mode->text(QAccessible::Value), "13%");
    f.session->calcProgress.set(0.374);
    EXPECT_EQ(f.element("status-mode")->text(QAccessible::Value), "37%");
    f.session->isCalculating.set(false);
    EXPECT_EQ(f.element("status-mode")->text(QAccessible::Name), "Mode: ready");
    EXPECT_TRUE(f.element("status-mode")->text(QAccessible::Value).isEmpty());

    // The message is read under its own label, only while there is one.
    EXPECT_FALSE(f.part("status-message")->isVisible());
    f.session->statusMessage.set(std::string("Exported q.csv"));
    QAccessibleInterface* message = f.element("status-message");
    EXPECT_TRUE(f.part("status-message")->isVisible());
    EXPECT_EQ(message->role(), QAccessible::StaticText);
    EXPECT_EQ(message->text(QAccessible::Name), "Status message");
    EXPECT_EQ(message->text(QAccessible::Value), "Exported q.csv");
    EXPECT_EQ(f.part("status-message")->toolTip(), "Exported q.csv");
    EXPECT_GT(f.part("status-message")->x(), f.part("status-mode")->geometry().right());

    // The figures are one button that reads every figure, even when the bar shows fewer.
    f.put("A1", "1");
    f.put("A2", "2");
    f.selectAndSummarize(RangeRef(0, 0, 1, 0), 2);
    QAccessibleInterface* figures = f.element("selection-summary");
    ASSERT_TRUE(f.part("selection-summary")->isVisible());
    EXPECT_EQ(figures->role(), QAccessible::Button);
    EXPECT_EQ(figures->text(QAccessible::Name), "Selection summary");
    EXPECT_EQ(figures->text(QAccessible::Value), "Sum 3, Average 1.5, Count 2, Min 1, Max 2");
    EXPECT_EQ(figures->childCount(), 0);
    EXPECT_EQ(f.part("selection-summary")->toolTip(),
              "Selection summary — click to copy a figure\nSum: 3\nAverage: 1.5\nCount: 2\nMin: 1\nMax: 2");
    // One cell shows no figures at all; while the model works, "Summarizing selection…" stands in.
    f.selectAndSummarize(RangeRef(0, 0, 0, 0), 1);
    EXPECT_FALSE(f.part("selection-summary")->isVisible());
    auto& summary = *WorkspaceChrome::of(*f.session).summary;
    summary.isPending.set(true);
    ASSERT_TRUE(f.part("summary-pending")->isVisible());
    EXPECT_EQ(f.element("summary-pending")->text(QAccessible::Name), "Summarizing selection…");
    summary.isPending.set(false);
    EXPECT_FALSE(f.part("summary-pending")->isVisible());

    // The zoom reads its percentage; its buttons their names, the key in the tooltip.
    QAccessibleInterface* zoom = f.element("zoom");
    EXPECT_EQ(zoom->text(QAccessible::Name), "Zoom");
    EXPECT_EQ(zoom->text(QAccessible::Value), "100%");
    EXPECT_EQ(zoom->text(QAccessible::Description), "100%") << "where the desktop's bus carries it";
    EXPECT_EQ(f.element("zoom-out")->text(QAccessible::Name), "Zoom Out");
    EXPECT_EQ(f.element("zoom-in")->text(QAccessible::Name), "Zoom In");
    EXPECT_TRUE(f.part("zoom-in")->toolTip().startsWith("Zoom In"));
}

TEST(StatusBarView, TheZoomButtonsStepThroughThePresetsAndTheMenuPicksOne) {
    BarFixture f;
    GridModel& grid = f.window->grid().model();
    auto* in = static_cast<QAbstractButton*>(f.part("zoom-in"));
    auto* out = static_cast<QAbstractButton*>(f.part("zoom-out"));
    auto zoomValue = [&f] { return f.element("zoom")->text(QAccessible::Value); };

    in->click();
    EXPECT_DOUBLE_EQ(f.session->zoom.get(), 1.1);
    EXPECT_EQ(zoomValue(), "110%");
    EXPECT_EQ(f.element("zoom")->text(QAccessible::Description), "110%");
    out->click();
    out->click();
    EXPECT_DOUBLE_EQ(f.session->zoom.get(), 0.9);
    // 99.7 % shows as 100 % and steps as from 100 %.
    grid.setZoom(0.997);
    EXPECT_EQ(zoomValue(), "100%");
    in->click();
    EXPECT_DOUBLE_EQ(f.session->zoom.get(), 1.1);
    grid.setZoom(0.997);
    out->click();
    EXPECT_DOUBLE_EQ(f.session->zoom.get(), 0.9);
    // Beyond the last preset the buttons stay enabled but do nothing; at the limits they are disabled.
    grid.setZoom(3);
    EXPECT_TRUE(in->isEnabled());
    in->click();
    EXPECT_DOUBLE_EQ(f.session->zoom.get(), 3);
    grid.setZoom(0.5);
    out->click();
    EXPECT_DOUBLE_EQ(f.session->zoom.get(), 0.5);
    grid.setZoom(4);
    EXPECT_FALSE(in->isEnabled());
    EXPECT_TRUE(out->isEnabled());
    grid.setZoom(0.25);
    EXPECT_FALSE(out->isEnabled());

    // The window's own zoom command and the menu show the same zoom; a preset from the menu sets it.
    ASSERT_NE(f.window->action("view.zoomActual"), nullptr);
    f.window->action("view.zoomActual")->trigger();
    EXPECT_EQ(zoomValue(), "100%");
    QMenu* menu = f.openMenu("zoom", "zoom-menu");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(BarFixture::titles(*menu), (QStringList{"50%", "75%", "90%", "100%", "110%", "125%", "150%", "200%", "300%"}));
    QStringList on;
    for (QAction* a : menu->actions())
        if (a->isChecked()) on << a->text();
    EXPECT_EQ(on, QStringList{"100%"});
    menu->actions().at(6)->trigger();
    menu->hide();
    EXPECT_DOUBLE_EQ(f.session->zoom.get(), 1.5);
    EXPECT_DOUBLE_EQ(grid.userZoom(), 1.5);
    EXPECT_EQ(zoomValue(), "150%");
    grid.setZoom(1.05);
    menu = f.openMenu("zoom", "zoom-menu");
    ASSERT_NE(menu, nullptr);
    for (QAction* a : menu->actions()) EXPECT_FALSE(a->isChecked()) << a->text().toStdString();
    menu->hide();
    // The press action of assistive technologies and Space from the keyboard open the same menu.
    f.element("zoom")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(menu->isVisible());
    menu->hide();
    EXPECT_EQ(f.part("zoom")->focusPolicy(), Qt::TabFocus);
    QTest::keyClick(f.part("zoom"), Qt::Key_Space);
    EXPECT_TRUE(menu->isVisible());
    menu->hide();
}

TEST(StatusBarView, ChoosingAFigureFromItsMenuCopiesTheValueAndSaysSo) {
    BarFixture f;
    f.put("A1", "1");
    f.put("A2", "2");
    f.put("A3", "1234567.5");
    f.selectAndSummarize(RangeRef(0, 0, 2, 0), 3);
    QMenu* menu = f.openMenu("selection-summary", "selection-summary-menu");
    ASSERT_NE(menu, nullptr);
    const QStringList all{"Sum: 1,234,570.5", "Average: 411,523.5", "Count: 3", "Min: 1", "Max: 1,234,567.5"};
    EXPECT_EQ(BarFixture::titles(*menu), all);
    menu->actions().at(1)->trigger();
    menu->hide();
    EXPECT_EQ(f.session->pasteboard().readString(), std::optional<std::string>("411,523.5"));
    EXPECT_EQ(f.session->statusMessage.get(), std::optional<std::string>("Copied 411,523.5"));
    EXPECT_EQ(f.element("status-message")->text(QAccessible::Value), "Copied 411,523.5");

    // A narrower window shows fewer figures (the bar keeps them whole), and the menu still offers all five.
    QWidget* figures = f.part("selection-summary");
    f.session->statusMessage.set(std::nullopt);
    std::vector<int> widths;
    for (int width : {1000, 600, 450}) {  // all five, Sum to Count, Sum alone
        f.window->resize(width, 640);
        QApplication::processEvents();
        widths.push_back(figures->width());
        EXPECT_GT(figures->x(), f.part("status-mode")->geometry().right()) << width;
        EXPECT_LE(figures->geometry().right(), f.part("zoom-out")->x()) << width;
        menu = f.openMenu("selection-summary", "selection-summary-menu");
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(BarFixture::titles(*menu), all) << width;
        menu->hide();
    }
    EXPECT_GT(widths[0], widths[1]);
    EXPECT_GT(widths[1], widths[2]);
}

TEST(StatusBarView, TabReachesTheFiguresAndTheZoomControlsInTurnEachWithItsFocusRing) {
    BarFixture f;
    f.put("A1", "1");
    f.put("A2", "2");
    f.selectAndSummarize(RangeRef(0, 0, 1, 0), 2);
    ASSERT_TRUE(f.activate());
    QWidget& bar = f.window->statusBar();
    auto* ring = bar.findChild<FocusRingOverlay*>();
    ASSERT_NE(ring, nullptr);
    const QColor focus = chromeColor(ZELK::Palette::focusRing());
    // The ring's colour just outside the control's left edge and just inside it, halfway down.
    auto ringAt = [&](QWidget* control) {
        const QImage image = bar.grab().toImage();
        const QPoint at = control->mapTo(&bar, QPoint(0, control->height() / 2));
        return std::pair{image.pixelColor(at.x() - 1, at.y()) == focus, image.pixelColor(at.x(), at.y()) == focus};
    };
    EXPECT_EQ(ring->ringed(), nullptr);
    EXPECT_EQ(ringAt(f.part("selection-summary")), std::pair(false, false));

    f.part("selection-summary")->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    std::vector<std::string> order;
    for (int i = 0; i < 4; ++i) {
        QWidget* now = QApplication::focusWidget();
        ASSERT_NE(now, nullptr);
        order.push_back(now->objectName().toStdString());
        EXPECT_EQ(ring->ringed(), now) << order.back();
        EXPECT_EQ(ringAt(now), std::pair(true, true)) << order.back();
        QTest::keyClick(now, Qt::Key_Tab);
        QApplication::processEvents();
    }
    EXPECT_EQ(order, (std::vector<std::string>{"selection-summary", "zoom-out", "zoom", "zoom-in"}));
    // Leaving the bar takes the ring away; Shift+Tab goes back along the row.
    EXPECT_EQ(ring->ringed(), nullptr);
    EXPECT_EQ(ringAt(f.part("zoom-in")), std::pair(false, false));
    f.part("zoom-in")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(f.part("zoom-in"), Qt::Key_Backtab);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), f.part("zoom"));
    EXPECT_EQ(ringAt(f.part("zoom")), std::pair(true, true));
    // A click on a zoom button leaves the keyboard where it was.
    f.window->grid().setFocus(Qt::OtherFocusReason);
    QTest::mouseClick(f.part("zoom-out"), Qt::LeftButton);
    EXPECT_NE(QApplication::focusWidget(), f.part("zoom-out"));
    EXPECT_EQ(ring->ringed(), nullptr);
}

}  // namespace

// The menus the status bar and the tabs bar open themselves are on the bus while they show: a screen
// reader walking the application's elements meets their entries, and none once they close.
TEST(StatusBarView, TheBarsMenusAreOnTheBusWhileTheyShow) {
    BarFixture f;
    f.window->setTabsBar(new SheetTabsBar(f.session, 1.0));  // as the application gives every window
    QApplication::processEvents();
    f.put("A1", "1");
    f.put("A2", "2");
    f.put("A3", "3");
    f.selectAndSummarize(RangeRef(0, 0, 2, 0), 3);
    const auto shownEntries = [] {
        QStringList out;
        const std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* ax, int depth) {
            if (!ax || depth > 40) return;
            if (ax->role() == QAccessible::MenuItem && !ax->state().invisible) out << ax->text(QAccessible::Name);
            for (int i = 0; i < ax->childCount(); ++i) walk(ax->child(i), depth + 1);
        };
        walk(QAccessible::queryAccessibleInterface(qApp), 0);
        return out;
    };
    struct Case {
        const char* button;
        QStringList entries;
    };
    const Case cases[] = {
        {"zoom", {"50%", "75%", "90%", "100%", "110%", "125%", "150%", "200%", "300%"}},
        {"selection-summary", {"Sum: 6", "Average: 2", "Count: 3", "Min: 1", "Max: 3"}},
        {"all-sheets", {"One", "Two"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        ASSERT_TRUE(shownEntries().isEmpty()) << shownEntries().join(", ").toStdString();
        QWidget* button = f.child(c.button);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }));
        for (const QString& entry : c.entries) EXPECT_TRUE(shownEntries().contains(entry)) << entry.toStdString();
        QApplication::activePopupWidget()->hide();
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownEntries().isEmpty(); }));
    }
}

// Each menu the bars open from a button is that button's child while it shows, where a screen reader looks
// for it after pressing the button, and not one of the application's own windows.
TEST(StatusBarView, EachMenuABarButtonOpensIsThatButtonsChildWhileItShows) {
    BarFixture f;
    f.window->setTabsBar(new SheetTabsBar(f.session, 1.0));
    QApplication::processEvents();
    f.put("A1", "1");
    f.put("A2", "2");
    f.selectAndSummarize(RangeRef(0, 0, 1, 0), 2);
    const auto childObjects = [](QAccessibleInterface* ax) {
        std::vector<QObject*> out;
        for (int i = 0; ax && i < ax->childCount(); ++i)
            if (QAccessibleInterface* c = ax->child(i)) out.push_back(c->object());
        return out;
    };
    const auto has = [](const std::vector<QObject*>& all, QObject* o) {
        return std::ranges::find(all, o) != all.end();
    };
    for (const char* name : {"zoom", "selection-summary", "all-sheets"}) {
        SCOPED_TRACE(name);
        QWidget* button = f.child(name);
        ASSERT_NE(button, nullptr);
        QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(ax, nullptr);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }));
        QWidget* popup = QApplication::activePopupWidget();
        const std::vector<QObject*> children = childObjects(ax);
        EXPECT_TRUE(has(children, popup));
        EXPECT_EQ(ax->indexOfChild(QAccessible::queryAccessibleInterface(popup)),
                  static_cast<int>(std::ranges::find(children, popup) - children.begin()));
        EXPECT_TRUE(ax->state().expanded);
        EXPECT_FALSE(has(childObjects(QAccessible::queryAccessibleInterface(qApp)), popup));
        popup->hide();
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
        EXPECT_FALSE(has(childObjects(ax), popup));
        EXPECT_FALSE(ax->state().expanded);
    }
}
