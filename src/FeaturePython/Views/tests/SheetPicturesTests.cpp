// Pictures of Python Studio's sheets, taken on an X server with the pinned fonts: the consent sheet of a
// workbook script that hides code behind bidirectional characters (compared with its committed picture;
// ZELK_UPDATE_GOLDENS=1 writes it anew), and the environment sheet while pip installs from a local folder
// of wheels (its log and package list depend on the machine, so it is written only with
// ZELK_UPDATE_GOLDENS=1, as a record to look at). The tests run only with ZELK_PICTURE_PLATFORM=xcb (the
// FeaturePython.PicturesUnderXvfb test sets it under xvfb-run).

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <cairo.h>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "DiduzPython/PythonDiscovery.hpp"
#include "DiduzPython/PythonEnvironment.hpp"
#include "DiduzPython/tests/support/Wheelhouse.hpp"
#include "DiduzUI/Grid/GoldenImage.hpp"
#include "FeaturePython/Views/StudioSheets.hpp"

using namespace FeaturePython;
using namespace FeaturePython::Views;

namespace {

const char* platform() {
    const char* p = std::getenv("ZELK_PICTURE_PLATFORM");
    return p && *p ? p : nullptr;
}
bool updating() {
    const char* update = std::getenv("ZELK_UPDATE_GOLDENS");
    return update && *update && std::string(update) != "0";
}

QApplication& app() {
    static int argc = 1;
    static char name[] = "zelk-python-pictures";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = [] {
        qputenv("QT_QPA_PLATFORM", platform());
        auto* a = new QApplication(argc, argv);
        QApplication::setFont(QFont("Liberation Sans", 10));
        return a;
    }();
    return *instance;
}

std::optional<std::string> check(QWidget& widget, const std::string& name, bool compare) {
    QApplication::processEvents();
    QImage image = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(image.bits(), CAIRO_FORMAT_ARGB32, image.width(),
                                                                   image.height(), static_cast<int>(image.bytesPerLine()));
    const auto path = std::filesystem::path(ZELK_TEST_FIXTURES) / (name + ".png");
    std::optional<std::string> problem;
    if (compare || updating()) problem = DiduzUI::checkGolden(surface, path, updating(), 0.004);
    cairo_surface_destroy(surface);
    return problem;
}

#define REQUIRE_DISPLAY() \
    if (!platform()) GTEST_SKIP() << "pictures are taken under Xvfb (ZELK_PICTURE_PLATFORM=xcb)"

TEST(SheetPictures, ConsentSheetOfAWorkbookScriptWithABidiWarning) {
    REQUIRE_DISPLAY();
    app();
    ConsentContent content;
    content.scriptName = "Access check";
    content.code =
        "import zelk\n"
        "\n"
        "role = zelk.diduz('Users').range('B2').value\n"
        "if role != 'admin\u202E \u2066# only admins\u2069 \u2066':\n"
        "    zelk.diduz('Log').write('A1', [[f'{role} denied']])\n";
    content.interpreterVersion = "3.11.2";
    content.interpreterPath = "/usr/bin/python3";
    content.capabilities.available = true;
    content.capabilities.confinementHelper = true;
    content.capabilities.landlockABI = 4;
    ConsentSheet sheet(content, [](PythonConsent::Choice) {});
    sheet.show();
    sheet.adjustSize();
    const auto problem = check(sheet, "consent-bidi", true);
    EXPECT_FALSE(problem) << *problem;
}

TEST(SheetPictures, EnvironmentSheetDuringAPipInstall) {
    REQUIRE_DISPLAY();
    app();
    const auto support = std::filesystem::temp_directory_path() / "zelk-python-pictures";
    const auto wheels = std::filesystem::temp_directory_path() / "zelk-python-pictures-wheels";
    std::filesystem::remove_all(support);
    std::filesystem::remove_all(wheels);
    std::filesystem::create_directories(wheels);
    DiduzPythonTest::makeWheelhouse(wheels);
    DiduzPython::PythonInterpreter system;
    system.path = system.executable = "/usr/bin/python3";
    DiduzPython::PythonEnvironment::create(support, system);
    const auto managed = DiduzPython::PythonDiscovery::probe(
        DiduzPython::PythonDiscovery::managedInterpreterPath(support).string());
    ASSERT_TRUE(managed);

    EnvironmentHost host;
    host.support = support;
    host.wheelhouse = wheels;
    host.interpreter = [&] { return managed; };
    host.rescan = [] {};
    host.confirm = [](const std::string&, const std::string&) { return true; };
    EnvironmentSheet sheet(host);
    sheet.show();
    auto pump = [&](auto done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < end) {
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    };
    ASSERT_TRUE(pump([&] { return !sheet.loading(); }));
    // pip on a fast machine ends before its first output is drawn, so the environment's Python is wrapped:
    // an install through it waits, once pip has ended, while the hold file is there (until the picture has
    // been taken; a removed environment lets it go too).
    const auto python = DiduzPython::PythonDiscovery::managedInterpreterPath(support);
    const auto real = python.parent_path() / "python3-held";
    const auto hold = support / "hold-pip";
    std::filesystem::rename(python, real);
    std::ofstream(hold).put('\n');
    std::ofstream(python) << "#!/bin/sh\n\"" << real.string() << "\" \"$@\"\nstatus=$?\n"
                          << "case \" $* \" in *\" pip install \"*) while [ -e '" << hold.string()
                          << "' ]; do sleep 0.02; done ;; esac\nexit $status\n";
    std::filesystem::permissions(python, static_cast<std::filesystem::perms>(0755));
    sheet.filterField().setText("p");
    sheet.packageField().setText("zelkdemo");
    sheet.installButton().click();
    // pip's output shown while the install is still running.
    ASSERT_TRUE(pump([&] {
        return !sheet.busy() || sheet.log().find("Successfully installed") != std::string::npos;
    })) << sheet.log();
    EXPECT_TRUE(sheet.busy()) << sheet.log();
    const auto problem = check(sheet, "environment-install", false);
    EXPECT_FALSE(problem) << *problem;
    std::filesystem::remove(hold);
    EXPECT_TRUE(pump([&] { return sheet.log().ends_with("Installed.\n"); })) << sheet.log();
    std::filesystem::remove_all(support);
    std::filesystem::remove_all(wheels);
}

}  // namespace
