// The workbook's commands as the window offers them, on a real display (run under Xvfb): keys typed into
// the grid, the menu bar's items, the inspector's buttons. What the user sees is checked where the user
// sees it: the Edit menu's Undo and Redo titles, the status bar's message, the cells.

#include <gtest/gtest.h>

#include <filesystem>

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "App/Application.hpp"
#include "App/DocumentWindow.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzIO/FormatRegistration.hpp"
#include "DiduzIO/WorkbookWriter.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Views/GridWidget.hpp"
#include "DiduzUI/Views/WorkbookWindowView.hpp"
#include "Shell/LaunchOptions.hpp"
#include "Shell/WorkbookDocument.hpp"
#include "TestSupport/TempDir.hpp"

#include "RunningAppFixture.hpp"

namespace {

namespace fs = std::filesystem;
using RunningApp::spinUntil;
using DiduzCore::RangeRef;

std::string text(QAction* a) { return a ? a->text().toStdString() : "(no action)"; }

}  // namespace

TEST(WindowCommands, UndoNamesTheStepAndOneActionIsOneStep) {
    TestSupport::TempDir scratch{"zelk-window-commands"};
    RunningApp::useScratchHome(scratch.path);
    static int argc = 1;
    static char name[] = "ZelkVedur_WindowCommandsTests";
    static char* argv[] = {name, nullptr};
    QApplication qt(argc, argv);
    DiduzIO::registerFileFormats();
    DiduzEngine::bootstrap();

    const fs::path file = scratch.path / "Commands.zelksheet";
    DiduzIO::WorkbookWriter::save(DiduzCore::Workbook(std::vector<std::string>{"Sheet1"}), file, DiduzIO::FileFormat::zelksheet);
    auto parsed = ZelkVedur::LaunchOptions::parse({"-ZELKTesting", "YES", file.string()});
    ASSERT_TRUE(std::holds_alternative<ZelkVedur::LaunchOptions>(parsed)) << std::get<std::string>(parsed);
    ZelkVedur::Application app(std::get<ZelkVedur::LaunchOptions>(parsed));
    app.start();
    ASSERT_TRUE(spinUntil([&] { return app.currentWindow() != nullptr; }));
    ZelkVedur::DocumentWindow* window = app.currentWindow();
    window->activateWindow();
    DiduzUI::WorkbookSession& s = *window->document()->session();
    DiduzUI::GridWidget& grid = window->view()->grid();
    QAction* undo = window->action("edit.undo");
    QAction* redo = window->action("edit.redo");
    ASSERT_TRUE(undo && redo);
    auto value = [&](const char* a1) {
        const auto c = DiduzCore::CellRef::fromA1(a1).value();
        return s.read([&] { return s.sheet().value(c.row, c.col).description(); });
    };
    auto statusMessage = [&] {
        auto* shown = window->findChild<QWidget*>("status-message");
        return shown ? shown->toolTip().toStdString() : std::string("(no status message)");
    };

    // A number typed into the grid: Edit ▸ Undo says what it takes back, and Redo what it does again.
    EXPECT_EQ(text(undo), "Undo");
    s.select(RangeRef::fromA1("C3").value());
    grid.setFocus();
    QTest::keyClick(&grid, Qt::Key_4);
    ASSERT_TRUE(spinUntil([&] { return s.isEditing.get(); }));
    QWidget* editor = QApplication::focusWidget();
    ASSERT_TRUE(editor);
    QTest::keyClicks(editor, "2");
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !s.isEditing.get(); }));
    EXPECT_EQ(value("C3"), "42");
    ASSERT_TRUE(spinUntil([&] { return text(undo) == "Undo Typing"; })) << text(undo);
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_EQ(text(redo), "Redo");
    EXPECT_FALSE(redo->isEnabled());
    undo->trigger();
    EXPECT_EQ(value("C3"), "");
    ASSERT_TRUE(spinUntil([&] { return text(redo) == "Redo Typing"; })) << text(redo);
    EXPECT_EQ(text(undo), "Undo");
    redo->trigger();
    EXPECT_EQ(value("C3"), "42");

    // Edit ▸ Cut and Edit ▸ Paste on the same sheet move the cell, and Undo says so.
    s.select(RangeRef::fromA1("C3").value());
    window->action("edit.cut")->trigger();
    s.select(RangeRef::fromA1("E5").value());
    window->action("edit.paste")->trigger();
    EXPECT_EQ(value("E5"), "42");
    EXPECT_EQ(value("C3"), "");
    ASSERT_TRUE(spinUntil([&] { return text(undo) == "Undo Move"; })) << text(undo);
    undo->trigger();
    EXPECT_EQ(value("C3"), "42");
    s.select(RangeRef::fromA1("C3").value());

    // A refused command says why in the status bar and leaves nothing to undo.
    QAction* merge = window->action("format.merge");
    ASSERT_TRUE(merge);
    merge->trigger();
    EXPECT_EQ(statusMessage(), "A merge needs at least two cells.");
    EXPECT_EQ(text(undo), "Undo Typing");

    // The inspector's Autofit over three selected columns is one step: one Undo gives all three back.
    s.perform("Typing", DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& e) {
        for (std::int64_t c = 0; c < 3; ++c)
            e.setInput(0, 0, c, std::string(static_cast<std::size_t>(20 + 10 * c), 'W'), s.parser());
    });
    s.selectCols(0, 2, false);
    QPushButton* autofit = nullptr;
    for (auto* b : window->findChildren<QPushButton*>())
        if (b->text() == "Autofit") autofit = b;
    ASSERT_TRUE(autofit);
    autofit->click();
    const auto& widths = s.sheet().meta().colWidths;
    ASSERT_EQ(widths.size(), 3u);
    EXPECT_LT(widths.at(0), widths.at(1));
    EXPECT_LT(widths.at(1), widths.at(2));
    ASSERT_TRUE(spinUntil([&] { return text(undo) == "Undo Column Width"; })) << text(undo);
    undo->trigger();
    EXPECT_TRUE(s.sheet().meta().colWidths.empty());
    ASSERT_TRUE(spinUntil([&] { return text(undo) == "Undo Typing"; })) << text(undo);

    // Ctrl+Return enters the typed text in every selected cell, formulas following each cell; on a
    // protected sheet whose selection holds a locked cell it closes the edit, writes nothing and says why.
    auto typeInto = [&](const char* selected, const char* typed, Qt::KeyboardModifiers modifiers) {
        s.select(RangeRef::fromA1(selected).value());
        grid.setFocus();
        QTest::keyClick(&grid, typed[0]);
        if (!spinUntil([&] { return s.isEditing.get(); })) return false;
        QWidget* field = QApplication::focusWidget();
        if (!field) return false;
        QTest::keyClicks(field, typed + 1);
        QTest::keyClick(field, Qt::Key_Return, modifiers);
        return spinUntil([&] { return !s.isEditing.get(); });
    };
    ASSERT_TRUE(typeInto("B7:C8", "=A1", Qt::ControlModifier));
    EXPECT_EQ(s.engine().inputText(0, 6, 1), "=A1");
    EXPECT_EQ(s.engine().inputText(0, 6, 2), "=B1");
    EXPECT_EQ(s.engine().inputText(0, 7, 2), "=B2");
    ASSERT_TRUE(spinUntil([&] { return text(undo) == "Undo Typing"; })) << text(undo);
    undo->trigger();
    EXPECT_EQ(s.engine().inputText(0, 7, 2), "");
    s.perform("Protect Sheet", DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& e) {
        e.setStyle(0, RangeRef::fromA1("B7").value(), [](DiduzCore::CellStyle& st) { st.locked = false; });
        e.editMeta(0, [](DiduzCore::SheetMeta& m) { m.isProtected = true; });
    });
    ASSERT_TRUE(typeInto("B7:C8", "9", Qt::ControlModifier));
    EXPECT_EQ(value("B7"), "");
    EXPECT_TRUE(spinUntil([&] { return statusMessage() == "The sheet is protected."; })) << statusMessage();
    ASSERT_TRUE(typeInto("B7", "9", Qt::ControlModifier));  // the one unlocked cell may be entered
    EXPECT_EQ(value("B7"), "9");
    undo->trigger();
    undo->trigger();
    EXPECT_FALSE(s.sheet().meta().isProtected);

    // Insert ▸ Sheet adds the sheet after the active one, and its undo is named for it.
    QAction* addSheet = window->action("insert.diduz");
    ASSERT_TRUE(addSheet);
    addSheet->trigger();
    ASSERT_EQ(s.workbook().sheets.size(), 2u);
    EXPECT_EQ(s.sheet().name(), "Sheet2");
    ASSERT_TRUE(spinUntil([&] { return text(undo) == "Undo Add Sheet"; })) << text(undo);
}
