// The command palette's rows as accessible elements, under Qt's offscreen platform.

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "DiduzUI/Views/tests/QtTestApp.hpp"

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Views/CommandPaletteView.hpp"

using namespace DiduzUI;
using namespace DiduzCore;

namespace {

using DiduzUITest::app;

// Member order matters: construction runs top to bottom and destruction in reverse. The queue and
// workspace, whose addresses go into the session's services, outlive the session, and the view
// goes before the window, host and log.
struct PaletteFixture {
    // The comma expression runs app() for its side effect and stores true. It comes first because
    // the QWidget member below can't be constructed before a QApplication exists.
    bool appReady = (app(), true);
    Platform::MainQueue main;
    Workspace workspace;
    std::shared_ptr<WorkbookSession> session;
    PaletteHost host;
    // Both callbacks append here, so a test can check their order as well as whether they ran.
    std::vector<std::string> log;
    QWidget window;
    // Also a child of `window`. Declared after it, the view is destroyed first and leaves its
    // parent's child list, so the window doesn't delete it a second time.
    std::unique_ptr<CommandPaletteView> view;
    // Borrowed: Qt's accessibility layer owns the interface, so nothing here deletes it.
    QAccessibleInterface* ax = nullptr;

    explicit PaletteFixture(int height = 700) {
        SessionServices services;
        services.mainQueue = &main;
        services.workspace = &workspace;
        session = WorkbookSession::create(std::make_shared<Workbook>(std::vector<std::string>{"One", "Two"}), true,
                                          "en_US", services);
        WorkspaceAction a;
        a.id = "probe";
        a.title = "Probe Everything";
        a.group = WorkspaceAction::Group::tools;
        a.shortcut = WorkspaceAction::Shortcut{"P", KeyModifier::command | KeyModifier::shift};
        // Captures the fixture's address, so a fixture has to stay where it was constructed.
        a.perform = [this](WorkbookSession&) { log.push_back("run"); };
        workspace.registerAction(a);
        host.shortcuts["toggleSidebar"] = "⌃⌘S";
        window.resize(900, height);
        // The close callback only logs. The view stays alive after a press, and the elements can
        // still be queried.
        view = std::make_unique<CommandPaletteView>(*session, host, [this] { log.push_back("close"); }, 1.0, &window);
        view->resize(900, height);
        window.show();
        // Handles the events queued by showing the window before any geometry or accessible
        // element is read.
        QApplication::processEvents();
        ax = QAccessible::queryAccessibleInterface(view.get());
    }
    // Counted from the model, so comparing it with the accessible child count checks one against
    // the other.
    std::int64_t rows() const { return static_cast<std::int64_t>(view->controller().model().results().size()); }
    // The list of results, the panel's third child, and its row `i`.
    QAccessibleInterface* list() const { return ax->child(2); }
    // For queries with at least one result: with none, child 2 is the sentence saying so, not a
    // list.
    QAccessibleInterface* row(int i) const { return list() ? list()->child(i) : nullptr; }
};

}  // namespace

TEST(CommandPaletteAccessible, PanelIsAModalDialogOfFieldAndRows) {
    PaletteFixture f;
    ASSERT_NE(f.ax, nullptr);
    EXPECT_EQ(f.ax->role(), QAccessible::Dialog);
    EXPECT_EQ(f.ax->text(QAccessible::Name), "Command Palette");
    EXPECT_TRUE(f.ax->state().modal);
    ASSERT_EQ(f.ax->childCount(), 4);  // the field, the "esc" key cap, the list of results, the footer
    EXPECT_EQ(f.ax->child(0)->object(), &f.view->field());
    // The key cap is read by its text, where it is drawn.
    QAccessibleInterface* esc = f.ax->child(1);
    EXPECT_EQ(esc->role(), QAccessible::StaticText);
    EXPECT_EQ(esc->text(QAccessible::Name), "esc");
    // Accessible rectangles are whole pixels in screen coordinates, while the cap's is fractional
    // and relative to the view. Corner and size are rounded separately, so a corner at 10.6
    // becomes 11 whatever the width.
    const QRect escAt(f.view->mapToGlobal(f.view->escapeCapRect().topLeft().toPoint()),
                      f.view->escapeCapRect().size().toSize());
    EXPECT_EQ(esc->rect(), escAt);
    EXPECT_TRUE(QRectF(f.view->panelRect()).contains(f.view->escapeCapRect()));
    EXPECT_EQ(f.ax->childAt(escAt.center().x(), escAt.center().y()), esc);
    EXPECT_EQ(f.ax->focusChild()->object(), &f.view->field());
    // child() and indexOfChild() must be inverses: the list, fetched as child 2, has to report
    // index 2.
    for (int i = 0; i < f.ax->childCount(); ++i) EXPECT_EQ(f.ax->indexOfChild(f.ax->child(i)), i);
    // The rows are a list, each row one of its items, the list their parent.
    QAccessibleInterface* list = f.list();
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), "Results");
    EXPECT_EQ(list->parent(), f.ax);
    ASSERT_EQ(list->childCount(), f.rows());
    for (int i = 0; i < list->childCount(); ++i) {
        EXPECT_EQ(list->child(i)->role(), QAccessible::ListItem);
        EXPECT_EQ(list->child(i)->parent(), list);
        EXPECT_EQ(list->indexOfChild(list->child(i)), i);
    }
    // The same element is handed out again for the same row.
    EXPECT_EQ(f.row(0), f.row(0));
}

TEST(CommandPaletteAccessible, RowsSayTitleCategoryAndShortcut) {
    PaletteFixture f;
    QTest::keyClicks(&f.view->field(), "probe every");
    ASSERT_EQ(f.rows(), 1);
    QAccessibleInterface* row = f.row(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->role(), QAccessible::ListItem);
    EXPECT_EQ(row->text(QAccessible::Name), "Probe Everything");
    // Built from the registered action: group tools gives "Tools", command and shift with "P" give
    // "Ctrl+Shift+P", and a comma joins them.
    EXPECT_EQ(row->text(QAccessible::Value), "Tools, Ctrl+Shift+P");
    // The desktop's bus carries a text's value as the description.
    EXPECT_EQ(row->text(QAccessible::Description), "Tools, Ctrl+Shift+P");
    // The first match is selected by typing alone, with no arrow key pressed.
    EXPECT_TRUE(row->state().selected);
    EXPECT_FALSE(row->state().invisible);
    EXPECT_TRUE(row->rect().contains(f.view->mapToGlobal(f.view->rowRect(0).center().toPoint())));
    // Hit testing descends one level per call: at the same point the panel answers with the list,
    // and the list with the row.
    EXPECT_EQ(f.ax->childAt(row->rect().center().x(), row->rect().center().y()), f.list());
    EXPECT_EQ(f.list()->childAt(row->rect().center().x(), row->rect().center().y()), row);
    // A row without a shortcut says its category alone.
    f.view->field().clear();
    // keyClicks types into what the field already holds, so without the clear above the query
    // would be "probe everyTwo".
    QTest::keyClicks(&f.view->field(), "Two");
    // The query may match other rows too, so the row is looked up by name. The flag fails the test
    // if the loop never meets it.
    bool found = false;
    for (int i = 0; i < f.list()->childCount(); ++i)
        if (f.row(i)->text(QAccessible::Name) == "Go to sheet Two") {
            EXPECT_EQ(f.row(i)->text(QAccessible::Value), "Sheets");
            EXPECT_EQ(f.row(i)->text(QAccessible::Description), "Sheets");
            found = true;
        }
    EXPECT_TRUE(found);
}

TEST(CommandPaletteAccessible, TheFooterAndTheEmptyStateAreStatements) {
    PaletteFixture f;
    QAccessibleInterface* footer = f.ax->child(f.ax->childCount() - 1);
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->role(), QAccessible::StaticText);
    EXPECT_EQ(footer->text(QAccessible::Name),
              QString::fromUtf8("\u2191\u2193 to move, \u21A9 to run, %1 commands").arg(f.rows()));
    QAccessibleInterface* list = f.list();
    QTest::keyClicks(&f.view->field(), "qqqq");
    ASSERT_EQ(f.rows(), 0);
    // Still four: the sentence takes the list's place at index 2, so the footer keeps index 3.
    ASSERT_EQ(f.ax->childCount(), 4);
    EXPECT_FALSE(list->isValid()) << "no list without results";
    QAccessibleInterface* empty = f.ax->child(2);
    EXPECT_EQ(empty->role(), QAccessible::StaticText);
    EXPECT_EQ(empty->text(QAccessible::Name), QString::fromUtf8("No command matches \u201Cqqqq\u201D."));
    EXPECT_EQ(f.ax->child(3), footer);
    EXPECT_EQ(footer->text(QAccessible::Name), QString::fromUtf8("\u2191\u2193 to move, \u21A9 to run, 0 commands"));
    for (int i = 0; i < f.ax->childCount(); ++i) EXPECT_EQ(f.ax->indexOfChild(f.ax->child(i)), i);
    // Once something matches again, the sentence is gone.
    f.view->field().clear();
    QTest::keyClicks(&f.view->field(), "probe every");
    EXPECT_FALSE(empty->isValid());
    EXPECT_TRUE(footer->isValid());
    // The pointer taken before the empty state is current again: the list element was invalid
    // meanwhile, not replaced.
    EXPECT_EQ(f.ax->child(2), list);
    EXPECT_TRUE(list->isValid());
    ASSERT_EQ(f.rows(), 1);
    EXPECT_EQ(footer->text(QAccessible::Name), QString::fromUtf8("\u2191\u2193 to move, \u21A9 to run, 1 commands"));
}

TEST(CommandPaletteAccessible, PressRunsFirstThenCloses) {
    PaletteFixture f;
    QTest::keyClicks(&f.view->field(), "probe every");
    QAccessibleInterface* row = f.row(0);
    ASSERT_NE(row->actionInterface(), nullptr);
    row->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Comparing the whole log checks the order and that each callback ran exactly once.
    EXPECT_EQ(f.log, (std::vector<std::string>{"run", "close"}));
}

TEST(CommandPaletteAccessible, RowsFollowTheResultsAndTheScroll) {
    PaletteFixture f(400);  // a short window: rows scroll out of the list
    // The last row starts out of sight only if the results overflow the short panel, hence the
    // minimum.
    ASSERT_GT(f.rows(), 10);
    QAccessibleInterface* last = f.row(static_cast<int>(f.rows()) - 1);
    EXPECT_TRUE(last->state().invisible);
    EXPECT_FALSE(last->state().selected);
    // Row 0 is selected at the start, so one step up goes to index rows() - 1.
    QTest::keyClick(&f.view->field(), Qt::Key_Up);  // wraps to the last row and scrolls to it
    EXPECT_FALSE(last->state().invisible);
    EXPECT_TRUE(last->state().selected);
    EXPECT_TRUE(f.row(0)->state().invisible);
    // Filtered away: the element of a row that is gone says nothing and presses nothing.
    ASSERT_NE(last->text(QAccessible::Name), "Probe Everything");
    QTest::keyClicks(&f.view->field(), "probe every");
    EXPECT_FALSE(last->isValid());
    EXPECT_TRUE(last->text(QAccessible::Name).isEmpty());
    last->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // An empty log shows that pressing the stale element neither ran an action nor closed the
    // palette.
    EXPECT_TRUE(f.log.empty());
}
