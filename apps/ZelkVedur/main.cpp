// Zelk Vedur, the desktop application: one window per open workbook, with its menus, documents,
// settings, printing and launch options. Launch options that are malformed end the process with
// status 2 and the usage, before any window opens.

#include <cstdio>
#include <string>
#include <vector>

#include "App/Application.hpp"
#include "App/GuardedApplication.hpp"
#include "App/TemplateChooser.hpp"
#include "DiduzIO/FormatRegistration.hpp"
#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "Shell/WorkbookDocument.hpp"
#include "Shell/LaunchOptions.hpp"

int main(int argc, char** argv) {
    DiduzIO::registerFileFormats();
    const auto parsed = ZelkVedur::LaunchOptions::parse(std::vector<std::string>(argv + 1, argv + argc));
    if (const auto* problem = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "ZelkVedur: %s\n%s", problem->c_str(), ZelkVedur::LaunchOptions::usage().c_str());
        return 2;
    }
    // A template asked for is built while the toolkit starts.
    if (const auto& id = std::get<ZelkVedur::LaunchOptions>(parsed).templateID) ZelkVedur::prepareLaunchTemplate(*id);
    ZelkVedur::GuardedApplication qt(argc, argv);
    QApplication::setApplicationName("Zelk Vedur");
    QApplication::setDesktopFileName("zelk-vedur");
    try {
        ZelkVedur::Application app(std::get<ZelkVedur::LaunchOptions>(parsed));
        // A failed action is told in the status bar of the window in front, with the beep.
        qt.onFailure = [&app](const std::string& what) {
            if (const auto doc = app.currentDocument()) {
                const std::string text = DiduzUI::L("The action could not be completed: %@", {what});
                doc->session()->statusMessage.set(text);
                doc->session()->beep();
            }
        };
        app.start();
        // The last window closing ends the run, unless the welcome or a launch-option run keeps it.
        const int status = QApplication::exec();
        qt.onFailure = nullptr;
        return status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ZelkVedur: %s\n", e.what());
        return 2;
    }
}
