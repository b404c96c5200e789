// The navigator sidebar widget under Qt's offscreen platform.

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "DiduzUI/Views/tests/QtTestApp.hpp"

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Shell/WorkspaceChrome.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"
#include "DiduzUI/Views/NavigatorSidebar.hpp"
#include "DiduzUI/Views/PanelViews.hpp"

using namespace DiduzUI;
using namespace DiduzCore;

namespace {

using DiduzUITest::app;

// Drives a real NavigatorSidebar with mouse clicks and session changes, and reads the outcome back
// from the session, the widgets and Qt's accessibility interfaces. Each test builds its own
// SidebarFixture: a workbook of two sheets with one table, a session on it, and a shown window
// holding the sidebar, with a sidebar pane registered in the workspace if the test asks for one.
// After a change the test turns the event loop with processEvents before it looks again. Rows and
// section tabs are looked up anew after such a turn, since the sidebar may have rebuilt them.
struct SidebarFixture {
    // Members are initialised in the order declared, so this one must stay first: it makes the
    // QApplication that has to exist before the QWidget member below is constructed.
    bool appReady = (app(), true);
    Platform::MainQueue main;
    Workspace workspace;
    std::shared_ptr<WorkbookSession> session;
    QWidget window;
    // Declared after the window so that it is destroyed first. The window is also its Qt parent
    // and would otherwise delete it, leaving this pointer to delete it a second time.
    std::unique_ptr<NavigatorSidebar> sidebar;

    explicit SidebarFixture(bool withPane = false) {
        SessionServices services;
        services.mainQueue = &main;
        services.workspace = &workspace;
        auto wb = std::make_shared<Workbook>(std::vector<std::string>{"Data", "Summary"});
        TableDef t;
        t.id = 4;
        t.name = "Orders";
        t.range = RangeRef::fromA1("B3:E40").value();
        // The table goes on the second sheet, so choosing it in the outline has to switch sheets
        // as well as select its range.
        wb->sheets[1]->meta().tables.push_back(t);
        session = WorkbookSession::create(wb, true, "en_US", services);
        // The pane is registered before the sidebar is made, so the sidebar's constructor can
        // already find it in the workspace.
        if (withPane)
            workspace.registerPane(WorkspacePane::localized("files", "Files", "folder", WorkspacePane::Placement::sidebar, 0,
                                                            [](WorkbookSession&) -> std::unique_ptr<PaneView> {
                                                                auto* label = new QLabel("Recent files");
                                                                label->setObjectName("files-pane");
                                                                return std::make_unique<WidgetPaneView>(label);
                                                            }));
        window.resize(240, 500);
        sidebar = std::make_unique<NavigatorSidebar>(session, 1.0, &window);
        sidebar->setGeometry(window.rect());
        window.show();
        QApplication::processEvents();
    }
    // Finds a row by its object name, "sheet-" or "table-" followed by the id, and gives null when
    // there is none. Ask again after each rebuild instead of keeping the pointer.
    OutlineRowWidget* row(const QString& key) {
        for (auto* r : sidebar->rows())
            if (r->objectName() == key) return r;
        return nullptr;
    }
};

}  // namespace

TEST(NavigatorSidebarView, OutlineRowsAreAccessibleButtons) {
    SidebarFixture f;
    EXPECT_EQ(f.sidebar->strip(), nullptr);  // no sidebar pane: no strip
    EXPECT_EQ(f.sidebar->accessibleName(), "Navigator");
    ASSERT_EQ(f.sidebar->rows().size(), 3u);  // two sheets and one table
    const QString first = QString("sheet-%1").arg(f.session->workbook().sheets[0]->id());
    // A missing row is caught here too: Qt answers a null object with a null interface, which the
    // next assertion reports.
    QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(f.row(first));
    ASSERT_NE(ax, nullptr);
    EXPECT_EQ(ax->role(), QAccessible::Button);
    EXPECT_EQ(ax->text(QAccessible::Name), "Data");
    EXPECT_EQ(ax->text(QAccessible::Value), "0 cells");
    EXPECT_TRUE(ax->state().selected);
    EXPECT_EQ(f.row(first)->toolTip(), "Data");
    OutlineRowWidget* table = f.row("table-4");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->toolTip(), "Orders — B3:E40");
    QTest::mouseClick(table, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(f.session->sheetIndex(), 1);
    EXPECT_EQ(f.session->selection().primary(), RangeRef::fromA1("B3:E40").value());
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(f.row(first))->state().selected);
    // Headers read their title alone.
    auto headers = f.sidebar->findChildren<QWidget*>("navigator-header");
    ASSERT_EQ(headers.size(), 2);
    QAccessibleInterface* header = QAccessible::queryAccessibleInterface(headers[0]);
    EXPECT_EQ(header->role(), QAccessible::Heading);
    EXPECT_EQ(header->text(QAccessible::Name), "Sheets");
    // The header holds two labels, yet offers no accessible children, so a screen reader does not
    // read the title and the count again as separate items.
    EXPECT_EQ(header->childCount(), 0);
    // It shows the title in upper case, the count beside it.
    const auto texts = headers[0]->findChildren<QLabel*>();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[0]->text(), "SHEETS");
}

TEST(NavigatorSidebarView, OutlineIsRebuiltOnlyWhenItChanges) {
    SidebarFixture f;
    OutlineRowWidget* before = f.sidebar->rows().front();
    f.session->select(RangeRef::fromA1("C7").value());  // a new revision, the same outline
    QApplication::processEvents();
    // The same address means the row widget was kept. Comparing the texts could not tell a kept
    // row from a rebuilt one.
    EXPECT_EQ(f.sidebar->rows().front(), before);
    f.session->perform("Typing", MutationOrigin::interface,
                       [&](CalcEngine& e) { e.setInput(0, 0, 0, "7", f.session->parser()); });
    QApplication::processEvents();
    // Typing 7 in A1 takes the first sheet from no filled cells to one. The row is fetched afresh
    // because the rebuild may have deleted the one held in `before`.
    EXPECT_EQ(f.sidebar->rows().front()->row().detail, "1");
}

TEST(NavigatorSidebarView, SectionsSwitchBetweenOutlineAndPanes) {
    SidebarFixture f(true);
    ASSERT_NE(f.sidebar->strip(), nullptr);
    EXPECT_EQ(f.sidebar->strip()->accessibleName(), "Navigator section");
    auto* outlineTab = f.sidebar->strip()->findChild<QAbstractButton*>("navigator-workbook");
    auto* filesTab = f.sidebar->strip()->findChild<QAbstractButton*>("navigator-files");
    ASSERT_NE(outlineTab, nullptr);
    ASSERT_NE(filesTab, nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(outlineTab)->text(QAccessible::Value), "On");
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(outlineTab)->state().selected);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(filesTab)->text(QAccessible::Value), "Off");
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(filesTab)->state().selected);
    // The selected tab is drawn in the chrome's on look: the selection colour behind its title.
    const QImage strip = f.sidebar->strip()->grab().toImage();
    // Three pixels in from the tab's left edge at half its height, to hit the background and not
    // the title's letters.
    const QPoint inTab = outlineTab->mapTo(f.sidebar->strip(), QPoint(3, outlineTab->height() / 2));
    EXPECT_EQ(strip.pixelColor(inTab), chromeColor(ZELK::Palette::selection()));
    QTest::mouseClick(filesTab, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(WorkspaceChrome::of(*f.session).sidebarSection.get(), "files");
    ASSERT_NE(f.sidebar->paneWidget(), nullptr);
    EXPECT_EQ(f.sidebar->paneWidget()->objectName(), "files-pane");
    // The pane takes the outline's place: while it shows, no outline rows exist.
    EXPECT_TRUE(f.sidebar->rows().empty());
    filesTab = f.sidebar->strip()->findChild<QAbstractButton*>("navigator-files");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(filesTab)->text(QAccessible::Value), "On");
    QTest::mouseClick(f.sidebar->strip()->findChild<QAbstractButton*>("navigator-workbook"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(f.sidebar->paneWidget(), nullptr);
    // Back on the outline, the two sheets and the table have their rows again.
    EXPECT_EQ(f.sidebar->rows().size(), 3u);
}
