// Zelk Vedur, the desktop application: one window per open workbook, with its menus, documents,
// settings, printing and launch options. Launch options that are malformed end the process with
// status 2 and a pointer to --help, before any window opens; --help and --version print and end. A
// launch while the user's application runs hands its files to it and ends (InstanceBus).

#include <cstdio>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>

#include "App/AccessibilityBusGuard.hpp"
#include "App/Application.hpp"
#include "App/GuardedApplication.hpp"
#include "App/TemplateChooser.hpp"
#include "DiduzIO/FormatRegistration.hpp"
#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "Platform/UserLocale.hpp"
#include "Scripting/InstanceBus.hpp"
#include "Shell/LaunchOptions.hpp"
#include "Shell/WorkbookDocument.hpp"

namespace {

// The installed icon of the application, from the prefix the program runs in (so the window shows it as
// _NET_WM_ICON whatever the icon theme); the theme's icon of the same name where the prefix has none.
QIcon applicationIcon() {
    QIcon icon;
    const QString hicolor = QCoreApplication::applicationDirPath() + "/../share/icons/hicolor/";
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        const QString file = hicolor + QString("%1x%1/apps/zelk-vedur.png").arg(size);
        if (QFileInfo::exists(file)) icon.addFile(QDir::cleanPath(file), QSize(size, size));
    }
    return icon.isNull() ? QIcon::fromTheme("zelk-vedur") : icon;
}

}  // namespace

int main(int argc, char** argv) {
    // Templates, formats and texts read the locale one way, whatever ICU would make of the environment.
    Platform::adoptUserLocale();
    DiduzIO::registerFileFormats();
    const auto parsed = ZelkVedur::LaunchOptions::parse(std::vector<std::string>(argv + 1, argv + argc));
    if (const auto* problem = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "ZelkVedur: %s\nRun \u201cZelkVedur --help\u201d for the options.\n", problem->c_str());
        return 2;
    }
    if (std::get<ZelkVedur::LaunchOptions>(parsed).help) {
        std::fputs(ZelkVedur::LaunchOptions::usage().c_str(), stdout);
        return 0;
    }
    if (std::get<ZelkVedur::LaunchOptions>(parsed).version) {
        std::printf("ZelkVedur %s\n", ZELK_APPLICATION_VERSION);
        return 0;
    }
    // A template asked for is built while the toolkit starts.
    if (const auto& id = std::get<ZelkVedur::LaunchOptions>(parsed).templateID) ZelkVedur::prepareLaunchTemplate(*id);
    ZelkVedur::GuardedApplication qt(argc, argv);
    QApplication::setApplicationName("Zelk Vedur");
    QApplication::setDesktopFileName("zelk-vedur");
    QApplication::setApplicationVersion(ZELK_APPLICATION_VERSION);
    QApplication::setWindowIcon(applicationIcon());
    // No request of an assistive tool may end the application: the guard checks each before the
    // toolkit's bridge answers it.
    ZelkVedur::AccessibilityBusGuard::install();
    // A launch that opens files hands them to this user's running application, as the desktop runs one
    // per user, whatever settings either was started with; runs for pictures, menu inventories and tests
    // end by themselves and stay on their own.
    const auto& options = std::get<ZelkVedur::LaunchOptions>(parsed);
    const bool ownRun = options.shot || options.dumpMenus || options.testing || options.shotWindow || options.shotMenu ||
                        options.settingsTab;
    if (!ownRun && ZelkVedur::Scripting::InstanceBus::claim(std::vector<std::string>(argv + 1, argv + argc)) ==
                       ZelkVedur::Scripting::InstanceBus::Claim::handedOver)
        return 0;
    try {
        ZelkVedur::Application app(options);
        // A failed action is told in the status bar of the window in front, with the beep.
        qt.onFailure = [&app](const std::string& what) {
            if (const auto doc = app.currentDocument()) {
                const std::string text = DiduzUI::L("The action could not be completed: %@", {what});
                doc->session()->statusMessage.set(text);
                doc->session()->beep();
            }
        };
        app.start();
        ZelkVedur::Scripting::InstanceBus::setOpenHandler([&app](const std::vector<std::string>& arguments) {
            auto later = ZelkVedur::LaunchOptions::parse(arguments);
            if (auto* launch = std::get_if<ZelkVedur::LaunchOptions>(&later)) app.openLaunch(std::move(*launch));
            else std::fprintf(stderr, "ZelkVedur: a later launch was not understood: %s\n", std::get<std::string>(later).c_str());
        });
        // The last window closing ends the run, unless the welcome or a launch-option run keeps it.
        const int status = QApplication::exec();
        qt.onFailure = nullptr;
        return status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ZelkVedur: %s\n", e.what());
        return 2;
    }
}
