// The running window (offscreen) while a program changes its workbook as the user types in a cell: the keys
// go into the grid's in-cell editor, the program's command comes through the application's command centre
// from another thread, as the API's do, and what the user sees is checked in the window: the editor, the
// cell cursor, the cells and Edit ▸ Undo.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QTest>

#include "App/Application.hpp"
#include "App/DocumentWindow.hpp"
#include "DiduzCommands/Core/DiduzCommandError.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Edit/EditRules.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzHost/CommandCenter.hpp"
#include "DiduzIO/FormatRegistration.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Views/GridWidget.hpp"
#include "DiduzUI/Views/WorkbookWindowView.hpp"
#include "Shell/WorkbookDocument.hpp"
#include "TestSupport/TempDir.hpp"

#include "RunningAppFixture.hpp"

namespace {

namespace fs = std::filesystem;
using DiduzCommands::DiduzCommandError;
using DiduzCommands::JSONValue;
using DiduzCore::CellRef;
using DiduzCore::RangeRef;
using RunningApp::spinUntil;

class EditingWindow : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        scratch_ = std::make_unique<TestSupport::TempDir>("zelk-editing-window");
        RunningApp::useScratchHome(scratch_->path);
        DiduzIO::registerFileFormats();
        DiduzEngine::bootstrap();
        const fs::path file = scratch_->path / "prices.csv";
        std::ofstream(file) << "Item,Price\nA,10\nB,20\n";
        RunningApp::launchOn(app_, file, "1100x640");
    }

    ZelkVedur::DocumentWindow& window() { return *app_->currentWindow(); }
    DiduzUI::WorkbookSession& session() { return *window().document()->session(); }
    DiduzUI::GridWidget& grid() { return window().view()->grid(); }
    std::string input(const char* a1) {
        const CellRef at = CellRef::fromA1(a1).value();
        return session().engine().inputText(0, at.row, at.col);
    }
    // Types into the grid as the user does: the first key opens the in-cell editor, the rest go into it.
    void type(const char* a1, const QString& text) {
        session().select(RangeRef::fromA1(a1).value());
        grid().setFocus();
        QTest::keyClicks(&grid(), text.left(1));
        ASSERT_TRUE(spinUntil([&] { return session().isEditing.get(); }));
        QWidget* editor = QApplication::focusWidget();
        ASSERT_NE(editor, &grid());
        QTest::keyClicks(editor, text.mid(1));
        ASSERT_TRUE(spinUntil([&] { return session().editText.get() == text.toStdString(); }));
    }
    // A write of a program, run on a thread of its own while the window's event loop turns.
    std::optional<DiduzCommandError> clientWrites(const char* a1, double value) {
        const auto handle = window().document()->commandHandleIfRegistered();
        EXPECT_TRUE(handle);
        if (!handle) return std::nullopt;
        const JSONValue in = JSONValue::object({{"workbook", handle->id().rawValue},
                                                {"range", a1},
                                                {"values", JSONValue::array({JSONValue::array({value})})}});
        std::optional<DiduzCommandError> failure;
        std::atomic<bool> done = false;
        std::thread client([&] {
            const auto runner = DiduzHost::CommandCenter::shared()->runner(
                DiduzCommands::DiduzPermissionPolicy::allowAll(), DiduzCommands::FileAccessPolicy::denyAll());
            try {
                runner.run("range.write", in, DiduzCommands::CommandActor::api("rw"),
                           DiduzCommands::ExecutionMode::commit);
            } catch (const DiduzCommandError& e) {
                failure = e;
            }
            done = true;
        });
        EXPECT_TRUE(spinUntil([&] { return done.load(); }));
        client.join();
        return failure;
    }

    static std::unique_ptr<TestSupport::TempDir> scratch_;
    static std::unique_ptr<ZelkVedur::Application> app_;
};
std::unique_ptr<TestSupport::TempDir> EditingWindow::scratch_;
std::unique_ptr<ZelkVedur::Application> EditingWindow::app_;

TEST_F(EditingWindow, ANumberTypedIsStoredInItsCellBeforeAProgramsWriteAndEachIsAStep) {
    type("C4", "42");
    const auto failure = clientWrites("E1", 7);
    ASSERT_FALSE(failure) << failure->message();
    EXPECT_FALSE(session().isEditing.get());
    EXPECT_EQ(QApplication::focusWidget(), &grid());  // the editor is gone, the keyboard is on the grid
    EXPECT_EQ(input("C4"), "42");
    EXPECT_EQ(input("E1"), "7");
    EXPECT_EQ(session().selection().active, CellRef::fromA1("C4").value());  // not moved on by the commit

    QAction* undo = window().action("edit.undo");
    ASSERT_TRUE(undo);
    undo->trigger();
    ASSERT_TRUE(spinUntil([&] { return input("E1").empty(); }));
    EXPECT_EQ(input("C4"), "42");
    undo->trigger();
    ASSERT_TRUE(spinUntil([&] { return input("C4").empty(); }));
}

TEST_F(EditingWindow, AnUnfinishedFormulaRefusesTheProgramsWriteAndStaysInTheEditor) {
    type("C5", "=SUM(1,");
    const auto failure = clientWrites("E2", 9);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), DiduzCommandError::Code::conflict);
    EXPECT_EQ(
        failure->message(),
        "A cell is being edited in the window and its entry is not valid: finish or cancel the edit first.");
    EXPECT_TRUE(session().isEditing.get());
    EXPECT_EQ(session().editText.get(), "=SUM(1,");
    EXPECT_NE(QApplication::focusWidget(), &grid());  // still typing in the editor
    EXPECT_EQ(input("E2"), "");
    EXPECT_EQ(input("C5"), "");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(spinUntil([&] { return !session().isEditing.get(); }));
}

// The formula bar's chips as the user clicks them while typing in a cell: a sheet whose name needs quotes
// arrives quoted with its "!", so that the entry goes on to a reference and is stored.
TEST_F(EditingWindow, APickedSheetChipInsertsAReferenceThatTheCellTakes) {
    session().perform("Insert Sheet", DiduzUI::MutationOrigin::interface, [](DiduzCore::CalcEngine& e) {
        const auto at = e.addSheet("My Sheet");
        e.setInput(at, 0, 0, "5", DiduzCore::InputParser(DiduzCore::InputLocale::enUS(), false));
    });
    session().activateSheet(0);
    type("D2", "=my");
    QAbstractButton* chip = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        for (auto* b : window().findChildren<QAbstractButton*>("assist-chip"))
            if (b->isVisible() && b->accessibleName() == "'My Sheet'!") chip = b;
        return chip != nullptr;
    }));
    QTest::mouseClick(chip, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return session().editText.get() == "='My Sheet'!"; }));
    QTest::keyClicks(QApplication::focusWidget(), "A1");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !session().isEditing.get(); }))
        << session().editError.get().value_or("");
    EXPECT_EQ(input("D2"), "='My Sheet'!A1");
    EXPECT_EQ(session().engine().value(0, 1, 3).description(), "5");
}

// Ctrl+C and Ctrl+V in the grid of a protected sheet: copied cells go into unlocked cells, which stay
// unlocked; a locked cell refuses them and says so.
TEST_F(EditingWindow, CopiedCellsPasteWithTheKeysIntoUnlockedCellsOfAProtectedSheet) {
    session().select(RangeRef::fromA1("G1:G2").value());
    session().applyStyle("Unlock", [](DiduzCore::CellStyle& s) { s.locked = false; });
    session().sheet().meta().isProtected = true;
    grid().setFocus();
    session().select(RangeRef::fromA1("B2:B3").value());
    QTest::keyClick(&grid(), Qt::Key_C, Qt::ControlModifier);
    session().select(RangeRef::fromA1("G1").value());
    QTest::keyClick(&grid(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(spinUntil([&] { return input("G2") == "20"; })) << session().statusMessage.get().value_or("");
    EXPECT_EQ(input("G1"), "10");
    EXPECT_TRUE(DiduzCore::EditRules::canEditContent(session().workbook(), 0, CellRef::fromA1("G1").value()));

    session().statusMessage.set(std::nullopt);
    session().select(RangeRef::fromA1("H1").value());
    QTest::keyClick(&grid(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(spinUntil([&] { return session().statusMessage.get().has_value(); }));
    EXPECT_EQ(input("H1"), "");
    session().sheet().meta().isProtected = false;
}

// The last test here: its window stays open, and would be the current one for the tests above.
// Another program's workbook (written by openpyxl: widths, merges, a validation, a comment, a link, a
// filter, a defined name, a formula without its cached value) opens as an untitled copy to be saved in
// the native form, with nothing to undo: opening it is not an edit.
TEST_F(EditingWindow, AnotherProgramsWorkbookOpensWithNothingToUndo) {
    const auto document = app_->openFile(fs::path(ZELK_TEST_FIXTURES) / "written-by-openpyxl.xlsx");
    ASSERT_TRUE(document);
    ZelkVedur::DocumentWindow* opened = app_->windowOf(*document);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(spinUntil([&] { return !document->session()->isCalculating.get(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(document->session()->canUndo());
    ASSERT_TRUE(opened->action("edit.undo"));
    EXPECT_FALSE(opened->action("edit.undo")->isEnabled());
    EXPECT_FALSE(document->file()) << "an import is saved to a place of the user's choosing";
    EXPECT_EQ(document->session()->engine().value(1, 0, 0).description(), "3") << "Other!A1 = Data!B3*2";
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    const int status = RUN_ALL_TESTS();
    // The application and its windows end with the process.
    std::_Exit(status);
}
