// The workspace bar widget under Qt's offscreen platform.

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "DiduzUI/Views/tests/QtTestApp.hpp"

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"
#include "DiduzUI/Views/WorkspaceBar.hpp"

using namespace DiduzUI;
using namespace DiduzCore;
using Density = WorkspaceBarModel::Density;

namespace {

using DiduzUITest::app;

struct BarFixture {
    bool appReady = (app(), true);
    ChromeHooks saved = ChromeHooks::shared();
    Platform::MainQueue main;
    Workspace workspace;
    std::shared_ptr<WorkbookSession> session;
    std::vector<std::string> log;
    WorkbookDocumentStatus document{"Quarterly results of the northern region", WorkbookDocumentStatus::SaveState::edited,
                                    std::string("/home/u/q.zvd")};
    QWidget window;
    std::unique_ptr<WorkspaceBar> bar;

    BarFixture() {
        SessionServices services;
        services.mainQueue = &main;
        services.workspace = &workspace;
        session = WorkbookSession::create(std::make_shared<Workbook>(std::vector<std::string>{"S"}), true, "en_US", services);
        auto& h = ChromeHooks::shared();
        h.documentStatusProvider = [this](WorkbookSession&) { return std::optional(document); };
        h.activityStatusProvider = [](WorkbookSession&) {
            return std::optional(WorkspaceActivityStatus{ZELK::ActivityState::idle, "API", "Listening on 127.0.0.1:8765.", false});
        };
        h.activityStatusAction = [this](WorkbookSession&) { log.push_back("activity"); };
        h.shortcuts[ChromeCommand::commandPalette] = "⌘K";
        for (auto [id, group] : {std::pair{"chart", WorkspaceAction::Group::insert}, std::pair{"sql", WorkspaceAction::Group::data}}) {
            WorkspaceAction a;
            a.id = id;
            a.title = std::string("Run ") + id;
            a.group = group;
            a.perform = [this, id = std::string(id)](WorkbookSession&) { log.push_back(id); };
            workspace.registerAction(a);
        }
        workspace.registerPane(WorkspacePane::localized("ai", "Assistant", "sparkles", WorkspacePane::Placement::inspector, 0, nullptr));
        window.resize(1400, 60);
        bar = std::make_unique<WorkspaceBar>(session, 1.0, &window);
        bar->setGeometry(0, 0, 1400, 36);
        window.show();
        QApplication::processEvents();
    }
    ~BarFixture() {
        bar.reset();
        ChromeHooks::shared() = saved;
    }
    template <class W = QWidget>
    W* control(const char* id) {
        return bar->currentRow().findChild<W*>(QLatin1String(id));
    }
    void widen(int w) {
        bar->resize(w, 36);
        QApplication::processEvents();
    }
};

}  // namespace

TEST(WorkspaceBarView, PicksTheDensestRowThatFits) {
    BarFixture f;
    EXPECT_EQ(f.bar->density(), Density::regular);
    auto* palette = f.control<QToolButton>("command-palette-button");
    ASSERT_NE(palette, nullptr);
    EXPECT_TRUE(palette->text().contains("Search commands"));
    EXPECT_TRUE(palette->toolTip().contains("Ctrl+K"));
    EXPECT_NE(f.control("menu-insert"), nullptr);
    // Just too narrow for the regular row: the compact one.
    QWidget* regular = &f.bar->currentRow();
    f.widen(regular->sizeHint().width() - 1);
    EXPECT_EQ(f.bar->density(), Density::compact);
    palette = f.control<QToolButton>("command-palette-button");
    ASSERT_NE(palette, nullptr);
    EXPECT_FALSE(palette->text().contains("Search commands"));
    EXPECT_NE(f.control("menu-data"), nullptr);
    EXPECT_TRUE(f.control<QToolButton>("ai-button")->text().contains("Assistant"));
    // Narrower still: minimal, with one Commands menu in group order.
    f.widen(300);
    EXPECT_EQ(f.bar->density(), Density::minimal);
    EXPECT_EQ(f.control("menu-insert"), nullptr);
    auto* commands = f.control<QToolButton>("menu-commands");
    ASSERT_NE(commands, nullptr);
    const auto subs = commands->menu()->actions();
    ASSERT_EQ(subs.size(), 2);
    EXPECT_EQ(subs[0]->text(), "Insert");
    EXPECT_EQ(subs[1]->text(), "Data");
    subs[1]->menu()->actions()[0]->trigger();
    EXPECT_EQ(f.log, (std::vector<std::string>{"sql"}));
    EXPECT_GT(f.bar->currentRow().width(), f.bar->width());  // clipped, not squeezed
}

TEST(WorkspaceBarView, DocumentStatusIsOneStatement) {
    BarFixture f;
    QWidget* doc = f.control("document-status");
    ASSERT_NE(doc, nullptr);
    QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(doc);
    EXPECT_EQ(ax->role(), QAccessible::StaticText);
    EXPECT_EQ(ax->text(QAccessible::Name), "Document");
    EXPECT_EQ(ax->text(QAccessible::Value), "Quarterly results of the northern region, Edited, /home/u/q.zvd");
    // What a screen reader on Linux reads besides the name.
    EXPECT_EQ(ax->text(QAccessible::Description), ax->text(QAccessible::Value));
    EXPECT_EQ(ax->childCount(), 0);
    EXPECT_EQ(doc->toolTip(), "Quarterly results of the northern region — Edited — /home/u/q.zvd");
    // The title is cut in the middle to its width; the whole stays in the tooltip.
    f.widen(300);
    auto labels = f.control("document-status")->findChildren<QLabel*>();
    ASSERT_FALSE(labels.empty());
    EXPECT_TRUE(labels[0]->text().contains(QChar(0x2026)));
    EXPECT_LE(labels[0]->maximumWidth(), 110);
    // A new status shows after the chrome is told.
    f.document.state = WorkbookDocumentStatus::SaveState::saved;
    ChromeOperations::refreshChromeStatus(*f.session);
    EXPECT_TRUE(f.control("document-status")->toolTip().contains("Saved"));
}

// The separators between the bar's groups are drawing only: a screen reader walking the bar passes over
// them instead of meeting two nameless elements at each.
TEST(WorkspaceBarView, SeparatorsArePassedOverByScreenReaders) {
    BarFixture f;
    const auto dividers = f.bar->currentRow().findChildren<QWidget*>(QStringLiteral("tool-divider"));
    ASSERT_EQ(dividers.size(), 2);  // after the document status and before the action menus
    for (QWidget* divider : dividers) {
        QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(divider);
        ASSERT_NE(ax, nullptr);
        EXPECT_TRUE(ax->state().invisible);
        EXPECT_EQ(ax->childCount(), 0);
    }
}

TEST(WorkspaceBarView, ControlsCallTheSession) {
    BarFixture f;
    auto* nav = f.control<QToolButton>("toggle-sidebar");
    ASSERT_NE(nav, nullptr);
    QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(nav);
    EXPECT_EQ(ax->text(QAccessible::Value), "On");
    // The bus carries no value for a button: the state is spoken as the description.
    EXPECT_EQ(ax->text(QAccessible::Description), "On");
    EXPECT_TRUE(ax->state().selected);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(f.control("ai-button"))->text(QAccessible::Description), "Off");
    QTest::mouseClick(nav, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(f.session->showSidebar.get());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(f.control("toggle-sidebar"))->text(QAccessible::Value), "Off");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(f.control("toggle-sidebar"))->text(QAccessible::Description), "Off");
    QTest::mouseClick(f.control<QToolButton>("ai-button"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(f.session->inspectorPane.get(), std::optional<std::string>("ai"));
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(f.control("ai-button"))->state().selected);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(f.control("ai-button"))->text(QAccessible::Description), "On");
    // A plain button keeps its tooltip as its description.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(f.control("undo"))->text(QAccessible::Description),
              f.control("undo")->toolTip());
    QTest::mouseClick(f.control<QToolButton>("command-palette-button"), Qt::LeftButton);
    EXPECT_TRUE(WorkspaceChrome::of(*f.session).isCommandPaletteVisible.get());
    QWidget* activity = f.control("activity-status");
    ASSERT_NE(activity, nullptr);
    QAccessibleInterface* act = QAccessible::queryAccessibleInterface(activity);
    EXPECT_EQ(act->role(), QAccessible::Button);
    EXPECT_EQ(act->text(QAccessible::Name), "API");
    EXPECT_EQ(act->text(QAccessible::Value), "Ready, Listening on 127.0.0.1:8765.");
    QTest::mouseClick(activity, Qt::LeftButton);
    EXPECT_EQ(f.log, (std::vector<std::string>{"activity"}));
    EXPECT_EQ(f.control("toggle-bottom"), nullptr);  // no bottom pane registered
}

TEST(WorkspaceBarView, ButtonsAndMenusTakeTheChromeLook) {
    BarFixture f;
    const QColor surface = chromeColor(ZELK::Palette::surface());
    // A pixel inside a control's face, off its symbol.
    auto faceAt = [&f](const char* id) {
        QWidget* w = f.control(id);
        const QImage image = f.bar->grab().toImage();
        return image.pixelColor(w->mapTo(f.bar.get(), QPoint(3, w->height() / 2)));
    };
    // On: the selection fill, and the symbol in the accent's text colour; off: no fill.
    EXPECT_EQ(faceAt("toggle-sidebar"), chromeColor(ZELK::Palette::selection()));
    QImage on = f.control("toggle-sidebar")->grab().toImage();
    bool accentSymbol = false;
    for (int y = 0; y < on.height(); ++y)
        for (int x = 0; x < on.width(); ++x) accentSymbol |= on.pixelColor(x, y) == chromeColor(ZELK::text(ZELK::Tone::accent).color());
    EXPECT_TRUE(accentSymbol);
    f.session->inspectorPane.set(std::nullopt);
    QApplication::processEvents();
    ASSERT_FALSE(f.control("toggle-inspector")->underMouse());
    EXPECT_EQ(faceAt("toggle-inspector"), surface);  // off, and the pointer elsewhere
    // A group's menu is a chrome pull-down: title, spacing, chevron and insets, 26 points high.
    auto* insert = f.control<QToolButton>("menu-insert");
    ASSERT_NE(insert, nullptr);
    const double title = QFontMetricsF(chromeFont(ZELK::TextStyle::control, 1)).horizontalAdvance("Insert");
    EXPECT_GT(insert->width(), title + 2 * ChromeMenu::inset + 2 * ChromeMenu::spacing);
    EXPECT_LT(insert->width(), title + 2 * ChromeMenu::inset + 2 * ChromeMenu::spacing + 12);
    EXPECT_EQ(insert->height(), 26);
    // The palette's field draws its key as a key cap on the raised face.
    EXPECT_EQ(faceAt("command-palette-button"), chromeColor(ZELK::Palette::surfaceRaised()));
    // Every control the keyboard reaches asks for the focus ring.
    for (const char* id : {"toggle-sidebar", "menu-insert", "command-palette-button", "ai-button", "toggle-inspector"}) {
        f.control(id)->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(f.bar->findChild<FocusRingOverlay*>()->ringed(), f.control(id)) << id;
    }
    // The save state's symbol is drawn in its tone, not left to a dot.
    for (QLabel* label : f.control("document-status")->findChildren<QLabel*>()) EXPECT_NE(label->text(), "●");
}

TEST(WorkspaceBarView, UndoAndRedoFollowTheEditState) {
    BarFixture f;
    EXPECT_FALSE(f.control("undo")->isEnabled());
    QWidget* row = &f.bar->currentRow();
    f.session->beginEdit(std::string("draft"), true);
    QApplication::processEvents();
    EXPECT_EQ(&f.bar->currentRow(), row);  // switched in place: a key press builds no controls
    EXPECT_TRUE(f.control("undo")->isEnabled());
    EXPECT_FALSE(f.control("redo")->isEnabled());
    QTest::mouseClick(f.control<QToolButton>("undo"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(f.session->isEditing.get());
    EXPECT_FALSE(f.control("undo")->isEnabled());
}

TEST(WorkspaceBarView, ChangesOfCommandsShowOnceAFrameAndTheUsersAtOnce) {
    BarFixture f;
    int built = 0;
    auto count = f.session->revision.observe([&](const std::int64_t&) { ++built; });
    // A client writing many times within one frame: the bar is refreshed after the writes, not per write.
    for (int i = 0; i < 50; ++i)
        f.session->perform("Edit Cell", MutationOrigin::command,
                           [&](CalcEngine& e) { e.setInput(0, i, 0, std::to_string(i), f.session->parser()); });
    EXPECT_EQ(built, 50);
    EXPECT_FALSE(f.control("undo")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(f.control("undo")->isEnabled(), 1000);
    // The user's own undo shows before the event loop runs again.
    QWidget* row = &f.bar->currentRow();
    (void)f.session->undo(MutationOrigin::interface);
    while (f.session->canUndo()) (void)f.session->undo(MutationOrigin::interface);
    EXPECT_FALSE(f.control("undo")->isEnabled());
    EXPECT_TRUE(f.control("redo")->isEnabled());
    EXPECT_EQ(&f.bar->currentRow(), row);
}
