// The sheet tabs bar under Qt's offscreen platform.

#include <algorithm>

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include "DiduzUI/Views/tests/QtTestApp.hpp"

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Shell/WindowNotifications.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"
#include "DiduzUI/Views/SheetTabsBar.hpp"

using namespace DiduzUI;
using namespace DiduzCore;

namespace {

using DiduzUITest::app;

// Drives a real SheetTabsBar with mouse, keyboard, focus changes, menu actions and accessibility
// calls, and checks the session, the tab widgets and the accessible tree. Each test builds a
// TabsFixture, with three sheets unless it passes other names; numbered supplies the many names
// that the scrolling test needs. Changes made through the bar or the session show up in the tabs
// directly or after processEvents, while changes written straight into the workbook need
// bar->refresh() before the tabs are read. Tabs are addressed by the sheet's index in the
// workbook, so a hidden sheet leaves a gap.
std::vector<std::string> numbered(int n) {
    std::vector<std::string> out;
    for (int i = 1; i <= n; ++i) out.push_back("Quarter " + std::to_string(i));
    return out;
}

struct TabsFixture {
    // Has to come before the window: a QWidget cannot be constructed until the application object
    // exists.
    bool appReady = (app(), true);
    Platform::MainQueue main;
    Workspace workspace;
    int beeps = 0;
    std::shared_ptr<WorkbookSession> session;
    QWidget window;
    QLineEdit* elsewhere = nullptr;
    // Like `elsewhere`, owned by the window as its Qt child, so the fixture never deletes it. The
    // session is declared before the window and therefore is released only after the bar is gone.
    SheetTabsBar* bar = nullptr;

    explicit TabsFixture(std::vector<std::string> sheets = {"One", "Two", "Three"}, int width = 600) {
        SessionServices services;
        services.mainQueue = &main;
        services.workspace = &workspace;
        // The callback holds the fixture's address, so the fixture must stay where it was
        // constructed and not be copied or moved.
        services.beep = [this] { ++beeps; };
        session = WorkbookSession::create(std::make_shared<Workbook>(sheets), true, "en_US", services);
        window.resize(width, 80);
        // A place for the keyboard focus outside the bar, laid below it so that the two do not
        // overlap.
        elsewhere = new QLineEdit(&window);
        elsewhere->setGeometry(0, 40, 100, 30);
        bar = new SheetTabsBar(session, 1.0, &window);
        bar->setGeometry(0, 0, width, 28);
        window.show();
        QApplication::processEvents();
    }
    // For sheets known to have a tab. Where a tab may rightly be absent, as for a hidden sheet,
    // the tests ask bar->tabAt and compare with null.
    SheetTabButton& tab(std::int64_t index) {
        auto* t = bar->tabAt(index);
        EXPECT_NE(t, nullptr) << index;
        return *t;
    }
    // In the tab's own coordinates, which is what the QTest mouse functions expect with that tab
    // as their target.
    QPoint centre(std::int64_t index) { return tab(index).rect().center(); }
    // Waits past the double-click interval, 460 ms for an interval of 400, so that Qt does not
    // join the next press to the last one as a double click.
    void settleClicks() { QTest::qWait(QApplication::doubleClickInterval() + 60); }
    // Follows the workbook's order and includes hidden sheets, so it shows the model and not what
    // the bar displays.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& s : session->workbook().sheets) out.push_back(s->name());
        return out;
    }
};

// Matches the whole text among the menu's own entries, without looking into submenus. Null means
// the entry is absent, which one test relies on for "Unhide".
QAction* find(QMenu& menu, const QString& title) {
    for (QAction* a : menu.actions())
        if (a->text() == title) return a;
    return nullptr;
}

}  // namespace

TEST(SheetTabsBar, ShowsOneTabPerVisibleSheetAndAddsSheets) {
    TabsFixture f;
    f.session->workbook().sheets[1]->meta().isHidden = true;
    f.bar->refresh();
    std::vector<QString> ids;
    for (auto* t : f.bar->tabWidgets()) ids.push_back(t->objectName());
    // Object names keep the workbook's indices: with sheet 1 hidden, the second visible tab is
    // still number 2.
    EXPECT_EQ(ids, (std::vector<QString>{"diduz-tab-0", "diduz-tab-2"}));
    EXPECT_EQ(f.bar->height(), 28);
    EXPECT_EQ(f.tab(0).height(), 22);
    EXPECT_EQ(f.bar->addButton().accessibleName(), "Add sheet");
    EXPECT_EQ(f.bar->allSheetsButton().accessibleName(), "All sheets");
    QTest::mouseClick(&f.bar->addButton(), Qt::LeftButton);
    EXPECT_EQ(f.session->workbook().sheets.size(), 4u);
    EXPECT_EQ(f.session->sheetIndex(), 1);  // right after the active sheet
    // Index 1 was the hidden sheet, which had no tab. The new sheet takes that index and pushes
    // the hidden one to 2, so a tab found here can only be the new one.
    ASSERT_NE(f.bar->tabAt(1), nullptr);
    EXPECT_TRUE(f.tab(1).tab().active);
}

TEST(SheetTabsBar, ClickActivatesAndDoubleClickRenamesInPlace) {
    TabsFixture f;
    QTest::mouseClick(&f.tab(2), Qt::LeftButton, {}, f.centre(2));
    f.settleClicks();
    EXPECT_EQ(f.session->sheetIndex(), 2);
    // A double click on an inactive tab opens its field without activating it first.
    QTest::mouseDClick(&f.tab(1), Qt::LeftButton, {}, f.centre(1));
    f.settleClicks();
    EXPECT_EQ(f.session->sheetIndex(), 2);
    QLineEdit* field = f.tab(1).renameField();
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->accessibleName(), "Sheet name");
    // Typing then replaces the old name whatever the cursor's position or selection was.
    field->selectAll();
    QTest::keyClicks(field, "Budget");
    QTest::keyClick(field, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(f.names(), (std::vector<std::string>{"One", "Budget", "Three"}));
    EXPECT_EQ(f.tab(1).renameField(), nullptr);
    EXPECT_EQ(f.tab(1).accessibleName(), "Budget");
}

TEST(SheetTabsBar, EscapeCancelsAndFocusLossCommits) {
    TabsFixture f;
    // Renaming is started on the model here, and the field must be there at once, with no turn of
    // the event loop between.
    f.bar->model().beginRename(0);
    QLineEdit* field = f.tab(0).renameField();
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, "Dropped");
    QTest::keyClick(field, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(f.names()[0], "One");
    EXPECT_EQ(f.tab(0).renameField(), nullptr);
    f.bar->model().beginRename(0);
    field = f.tab(0).renameField();
    ASSERT_NE(field, nullptr);
    field->selectAll();
    QTest::keyClicks(field, "Kept");
    // Taking the focus away stands in for the Return key: the typed name is kept.
    f.elsewhere->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(f.names()[0], "Kept");
    // A refused name beeps and leaves the sheet as it was.
    f.bar->model().beginRename(0);
    field = f.tab(0).renameField();
    field->selectAll();
    QTest::keyClicks(field, "two");
    QTest::keyClick(field, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(f.names()[0], "Kept");
    // "two" differs only in case from the second sheet's name, "Two". The count covers the whole
    // test, so the cancelled and the accepted rename before it must have been silent.
    EXPECT_EQ(f.beeps, 1);
    EXPECT_EQ(f.session->statusMessage.get(), std::optional<std::string>(SheetTabsModel::refusedRename));
}

TEST(SheetTabsBar, ReturnActivatesThenRenamesAndTheTabKeepsTheKeyboard) {
    TabsFixture f;
    f.tab(2).setFocus();
    // Return has two meanings: on an inactive tab it activates the sheet, and on the tab that is
    // already active, as in the next press, it opens the name field.
    QTest::keyClick(&f.tab(2), Qt::Key_Return);
    EXPECT_EQ(f.session->sheetIndex(), 2);
    EXPECT_TRUE(f.tab(2).hasFocus());  // the same widget, not a new one
    QTest::keyClick(&f.tab(2), Qt::Key_Return);
    QLineEdit* field = f.tab(2).renameField();
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->text(), "Three");
    QTest::keyClick(field, Qt::Key_Return);  // no change: no step, no message
    QApplication::processEvents();
    EXPECT_FALSE(f.session->statusMessage.get());
    EXPECT_TRUE(f.tab(2).hasFocus()) << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
    // The key is sent straight to the first tab although the third has the focus. On an inactive
    // tab, Space activates as Return does.
    QTest::keyClick(&f.tab(0), Qt::Key_Space);
    EXPECT_EQ(f.session->sheetIndex(), 0);
}

TEST(SheetTabsBar, TheKeyboardsPlaceShowsAFocusRingAndAClickShowsNone) {
    TabsFixture f;
    f.window.activateWindow();
    // Qt gives a widget the keyboard focus only in an active window, so nothing below would hold
    // before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
    auto* ring = f.bar->findChild<FocusRingOverlay*>();
    ASSERT_NE(ring, nullptr);
    // The focus reason is the point: it marks the move as made with the keyboard, and the ring is
    // expected for that and not for a click.
    f.bar->addButton().setFocus(Qt::TabFocusReason);
    EXPECT_EQ(ring->ringed(), &f.bar->addButton());
    QTest::keyClick(&f.bar->addButton(), Qt::Key_Tab);
    EXPECT_EQ(ring->ringed(), &f.bar->allSheetsButton());
    QTest::keyClick(&f.bar->allSheetsButton(), Qt::Key_Tab);
    // Tab goes from the add button to the all-sheets button and then into the tabs, where it lands
    // on the first, the active one.
    EXPECT_EQ(ring->ringed(), &f.tab(0));
    // The ring is painted round the tab, one point outside it.
    const QImage image = f.bar->grab().toImage();
    // An x of -1 lies just left of the tab, so the point is mapped into the bar, whose picture is
    // the one examined.
    const QPoint left = f.tab(0).mapTo(f.bar, QPoint(-1, f.tab(0).height() / 2));
    EXPECT_EQ(image.pixelColor(left), chromeColor(ZELK::Palette::focusRing()));
    // A click focuses a tab but shows no ring.
    f.elsewhere->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(ring->ringed(), nullptr);
    // Press and release are sent apart so that focus and ring can be checked while the button is
    // still down.
    QTest::mousePress(&f.tab(1), Qt::LeftButton, {}, f.centre(1));
    EXPECT_EQ(QApplication::focusWidget(), &f.tab(1));
    EXPECT_EQ(ring->ringed(), nullptr);
    QTest::mouseRelease(&f.tab(1), Qt::LeftButton, {}, f.centre(1));
    f.settleClicks();
}

TEST(SheetTabsBar, RenameRequestOpensTheActiveTabsField) {
    TabsFixture f;
    f.session->activateSheet(1);
    // The session goes along with the request to say which workbook is meant. The request names no
    // sheet, so the bar has to take the active one, index 1.
    WindowNotifications::post(zelkRenameSheet, f.session.get());
    QApplication::processEvents();
    ASSERT_NE(f.tab(1).renameField(), nullptr);
    EXPECT_TRUE(f.tab(1).renameField()->hasFocus());
    EXPECT_EQ(f.tab(0).renameField(), nullptr);
}

TEST(SheetTabsBar, AccessibleTabs) {
    TabsFixture f;
    f.session->workbook().sheets[2]->meta().tabColor = RGBA(0x12925AFFu);
    f.bar->refresh();
    QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(&f.tab(2));
    ASSERT_NE(ax, nullptr);
    EXPECT_EQ(ax->role(), QAccessible::PageTab);
    EXPECT_EQ(ax->text(QAccessible::Name), "Three");
    // The place is counted from one: the tab at index 2 is read as the third of three.
    EXPECT_EQ(ax->text(QAccessible::Value), "Sheet 3 of 3, Tab colour: Green");
    // The bus carries no value text: the description says the place and colour before the hint.
    EXPECT_EQ(ax->text(QAccessible::Description).toStdString(),
              "Sheet 3 of 3, Tab colour: Green. " + std::string(SheetTabsModel::hint));
    EXPECT_FALSE(ax->state().selected);
    EXPECT_EQ(ax->childCount(), 0);
    auto* actions = ax->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_TRUE(actions->actionNames().contains("Rename"));
    // Pressing over the accessibility interface has to do what a click does. The same interface is
    // asked again afterwards, so the tab widget must survive the activation.
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(f.session->sheetIndex(), 2);
    EXPECT_TRUE(ax->state().selected);
    actions->doAction("Rename");
    QApplication::processEvents();
    // While renaming the tab is a container, so that its field can be reached.
    ASSERT_EQ(ax->childCount(), 1);
    EXPECT_EQ(ax->child(0)->text(QAccessible::Name), "Sheet name");
    QAccessibleInterface* strip = QAccessible::queryAccessibleInterface(&f.bar->strip());
    EXPECT_EQ(strip->text(QAccessible::Name), "Sheets");
}

// The context menu, opened by the right mouse button or the Menu key, is the tab's child while it shows,
// with its entries named; an entry taken there closes it and does its work, and once closed it is gone.
TEST(SheetTabsBar, TheContextMenuIsTheTabsChildWhileItShows) {
    TabsFixture f;
    const auto openMenu = [&](bool byKey) {
        QContextMenuEvent event(byKey ? QContextMenuEvent::Keyboard : QContextMenuEvent::Mouse, f.centre(1),
                                f.tab(1).mapToGlobal(f.centre(1)));
        // Sent, not posted: the call must return with the menu still open, so the menu cannot be
        // run in a blocking loop of its own. The wait below gives it time to appear.
        QApplication::sendEvent(&f.tab(1), &event);
        QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(&f.tab(1));
        EXPECT_TRUE(QTest::qWaitFor([&] { return ax->childCount() == 1; })) << (byKey ? "Menu key" : "right click");
        return ax;
    };
    for (const bool byKey : {false, true}) {
        QAccessibleInterface* ax = openMenu(byKey);
        // The wait in openMenu only records a failure and still returns, so the count is asserted
        // again before the child is used.
        ASSERT_EQ(ax->childCount(), 1);
        QAccessibleInterface* menu = ax->child(0);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->role(), QAccessible::PopupMenu);
        // Looking a child up by number and asking for its number have to agree, as a client of the
        // accessibility tree may use either.
        EXPECT_EQ(ax->indexOfChild(menu), 0);
        EXPECT_TRUE(ax->state().expanded);
        std::vector<std::string> entries;
        for (int i = 0; i < menu->childCount(); ++i) {
            QAccessibleInterface* entry = menu->child(i);
            // Separators are not commands and would only add entries without a useful name.
            if (entry->role() == QAccessible::Separator) continue;
            EXPECT_FALSE(entry->state().invisible) << entry->text(QAccessible::Name).toStdString();
            entries.push_back(entry->text(QAccessible::Name).toStdString());
        }
        // Only the presence of these entries is checked; their order and further entries are left
        // open.
        for (const char* wanted : {"Rename", "Duplicate", "Move Left", "Move Right", "Tab Colour", "Hide", "Delete"})
            EXPECT_NE(std::ranges::find(entries, wanted), entries.end()) << wanted;
        static_cast<QMenu*>(menu->object())->hide();
        // Closing must also detach the menu from the tab's accessible tree. That may take some
        // turns of the event loop, so it is waited for, and the next round starts from a tab
        // without children.
        EXPECT_TRUE(QTest::qWaitFor([&] { return ax->childCount() == 0; }));
    }
    // An entry taken on the bus closes the menu, as a click would, and moves the sheet.
    QAccessibleInterface* ax = openMenu(false);
    ASSERT_EQ(ax->childCount(), 1);
    QAccessibleInterface* menu = ax->child(0);
    // Stays null if no entry has that name, which the assertion after the loop turns into a clear
    // failure.
    QAccessibleInterface* moveRight = nullptr;
    for (int i = 0; i < menu->childCount(); ++i)
        if (menu->child(i)->text(QAccessible::Name) == "Move Right") moveRight = menu->child(i);
    ASSERT_NE(moveRight, nullptr);
    moveRight->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.names() == std::vector<std::string>{"One", "Three", "Two"}; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == nullptr; })) << "the menu stayed open";
}

// A screen reader walks the strip's children: they follow the tabs' order after a move and after an
// unhide, which keep or add tabs out of that order.
TEST(SheetTabsBar, AScreenReaderMeetsTheTabsInTheirOrder) {
    TabsFixture f;
    QAccessibleInterface* strip = QAccessible::queryAccessibleInterface(&f.bar->strip());
    // Reads the strip's children anew at each call, so one interface serves to compare the order
    // before and after a change.
    auto spoken = [&] {
        std::vector<std::string> out;
        for (int i = 0; i < strip->childCount(); ++i) out.push_back(strip->child(i)->text(QAccessible::Name).toStdString());
        return out;
    };
    // Moves the first sheet to the last place: One, Two, Three becomes Two, Three, One. Index 0 is
    // then Two, the sheet hidden and shown again below.
    f.session->moveSheet(0, 2);
    f.bar->refresh();
    EXPECT_EQ(spoken(), (std::vector<std::string>{"Two", "Three", "One"}));
    f.session->perform("Hide Sheet", MutationOrigin::interface,
                       [](CalcEngine& e) { e.editMeta(0, [](SheetMeta& m) { m.isHidden = true; }); });
    f.bar->refresh();
    // Deferred deletions are not carried out by a plain processEvents call here, so they are
    // forced. With the old tab gone, unhiding has to make a new one, and that must be read first
    // although it was made last.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the hidden sheet's tab goes
    f.session->perform("Unhide Sheet", MutationOrigin::interface,
                       [](CalcEngine& e) { e.editMeta(0, [](SheetMeta& m) { m.isHidden = false; }); });
    f.bar->refresh();
    EXPECT_EQ(spoken(), (std::vector<std::string>{"Two", "Three", "One"}));
}

TEST(SheetTabsBar, ManySheetsScrollToKeepTheActiveTabCentred) {
    // Thirty tabs cannot fit in 400 pixels, so the strip has something to scroll.
    TabsFixture f(numbered(30), 400);
    EXPECT_DOUBLE_EQ(f.bar->scrollOffset(), 0);
    f.session->activateSheet(29);
    QApplication::processEvents();
    const QRect strip = f.bar->strip().rect();
    const QRect last = f.tab(29).geometry();
    EXPECT_GT(f.bar->scrollOffset(), 0);
    // The last tab has nothing after it to scroll into view, so it cannot be centred; it is enough
    // that it lies wholly inside the strip.
    EXPECT_TRUE(strip.contains(last)) << last.left() << " " << last.right();
    EXPECT_LE(last.right(), strip.right());
    f.session->activateSheet(15);
    QApplication::processEvents();
    const QRect middle = f.tab(15).geometry();
    // Sheet 15 has plenty of tabs on both sides, so here true centring is expected, to within two
    // pixels of rounding.
    EXPECT_NEAR(middle.center().x(), strip.center().x(), 2);
    // Scrolling by hand stays inside the strip's range.
    QWheelEvent far(QPointF(50, 10), f.bar->mapToGlobal(QPointF(50, 10)), QPoint(), QPoint(0, -100000), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(f.bar, &far);
    // A wheel movement of 100000 pixels is far more than the strip holds, so the offset has to
    // stop at its end: the last tab finishes about two pixels short of the strip's right edge.
    EXPECT_NEAR(f.tab(29).geometry().right(), strip.width() - 2, 1.5);
}

TEST(SheetTabsBar, MenusRunTheirItems) {
    TabsFixture f;
    // Made without a parent, so the test owns the menu. Its actions are triggered directly and the
    // menu is never shown.
    std::unique_ptr<QMenu> context(f.bar->makeContextMenu(0, nullptr));
    ASSERT_NE(find(*context, "Move Left"), nullptr);
    // The first sheet has no place to its left, so the entry is there but disabled.
    EXPECT_FALSE(find(*context, "Move Left")->isEnabled());
    EXPECT_TRUE(find(*context, "Move Right")->isEnabled());
    EXPECT_EQ(find(*context, "Unhide"), nullptr);  // nothing is hidden
    find(*context, "Hide")->trigger();
    EXPECT_TRUE(f.session->workbook().sheets[0]->meta().isHidden);
    EXPECT_EQ(f.bar->tabAt(0), nullptr);
    std::unique_ptr<QMenu> all(f.bar->makeAllSheetsMenu(nullptr));
    ASSERT_EQ(all->actions().size(), 3);
    EXPECT_EQ(all->actions()[0]->text(), "One (hidden)");
    // Hiding the active sheet had to hand the activity to another one: the tick is now on the
    // second entry, Two.
    EXPECT_TRUE(all->actions()[1]->isChecked());
    all->actions()[0]->trigger();
    EXPECT_FALSE(f.session->workbook().sheets[0]->meta().isHidden);
    // Choosing a hidden sheet from this list both unhides it and makes it active.
    EXPECT_EQ(f.session->sheetIndex(), 0);
    // Deleting a tab from its own menu removes its widget safely.
    std::unique_ptr<QMenu> again(f.bar->makeContextMenu(2, nullptr));
    // With One visible again in its old place, index 2 is Three, so One and Two remain with a tab
    // each.
    find(*again, "Delete")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(f.names(), (std::vector<std::string>{"One", "Two"}));
    EXPECT_EQ(f.bar->tabWidgets().size(), 2u);
}
