// Files dragged from a file manager onto a workbook window, on a real display (run under Xvfb): each
// workbook file, and a package folder as earlier versions saved it, opens in a window of its own, in
// place; a drag that carries anything but local files is left to the view.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include "App/Application.hpp"
#include "App/DocumentWindow.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzIO/FormatRegistration.hpp"
#include "DiduzIO/Native/NativeFormat.hpp"
#include "DiduzIO/WorkbookWriter.hpp"
#include "Shell/DocumentController.hpp"
#include "Shell/LaunchOptions.hpp"
#include "Shell/WorkbookDocument.hpp"
#include "TestSupport/TempDir.hpp"

#include "RunningAppFixture.hpp"

namespace {

namespace fs = std::filesystem;
using RunningApp::spinUntil;

std::shared_ptr<DiduzCore::Workbook> book(const std::string& sheet) {
    return std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{sheet});
}

}  // namespace

TEST(FileDrop, DroppedWorkbooksOpenInWindowsOfTheirOwn) {
    TestSupport::TempDir scratch{"zelk-file-drop"};
    RunningApp::useScratchHome(scratch.path);
    static int argc = 1;
    static char name[] = "ZelkVedur_FileDropTests";
    static char* argv[] = {name, nullptr};
    QApplication qt(argc, argv);
    DiduzIO::registerFileFormats();
    DiduzEngine::bootstrap();

    const fs::path first = scratch.path / "First.zelksheet", dropped = scratch.path / "Dropped.zelksheet",
                   folder = scratch.path / "Folder.zelksheet";
    DiduzIO::WorkbookWriter::save(*book("A"), first, DiduzIO::FileFormat::zelksheet);
    DiduzIO::WorkbookWriter::save(*book("B"), dropped, DiduzIO::FileFormat::zelksheet);
    for (const auto& [path, bytes] : DiduzIO::NativeFormat::build(*book("C")).parts) {
        fs::create_directories((folder / path).parent_path());
        std::ofstream(folder / path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                             static_cast<std::streamsize>(bytes.size()));
    }

    auto parsed = ZelkVedur::LaunchOptions::parse({"-ZELKTesting", "YES", first.string()});
    ASSERT_TRUE(std::holds_alternative<ZelkVedur::LaunchOptions>(parsed)) << std::get<std::string>(parsed);
    ZelkVedur::Application app(std::get<ZelkVedur::LaunchOptions>(parsed));
    app.start();
    ASSERT_TRUE(spinUntil([&] { return app.currentWindow() != nullptr; }));
    ZelkVedur::DocumentWindow* window = app.currentWindow();
    const QPoint middle = window->rect().center();

    // Text dragged over the window is not taken as files.
    QMimeData text;
    text.setText("12");
    QDragEnterEvent textEnter(middle, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &textEnter);
    EXPECT_FALSE(textEnter.isAccepted());

    // The file and the folder, dragged together, are accepted and each opens in place.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(dropped.string())),
                   QUrl::fromLocalFile(QString::fromStdString(folder.string()))});
    QDragEnterEvent enter(middle, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(middle), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    ASSERT_TRUE(spinUntil([&] { return app.documents().documents().size() == 3; }));
    for (const fs::path& path : {dropped, folder}) {
        auto doc = app.documents().documentFor(path);
        ASSERT_TRUE(doc) << path;
        EXPECT_EQ(doc->file(), path) << "opened in place";
        EXPECT_FALSE(doc->isEdited());
    }
    EXPECT_EQ(app.documents().documentFor(folder)->session()->workbook().sheets[0]->name(), "C");

    // Dropping a file that is open already brings its window forward instead of opening it twice.
    QDropEvent again(QPointF(middle), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &again);
    QTest::qWait(200);
    EXPECT_EQ(app.documents().documents().size(), 3u);
}
