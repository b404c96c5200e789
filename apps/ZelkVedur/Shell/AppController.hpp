#pragma once

// The start-up of the application, free of the toolkit: the steps run in a fixed order (features
// register before the menu bar is read from the registry; the command centre's document hooks before
// automation is installed), then the launch options decide what opens. The toolkit layer supplies each
// step; the controller only orders them and makes the decisions, so both can be tested without a
// display.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "Shell/LaunchOptions.hpp"

namespace ZelkVedur {

class AppSettings;

// A template's workbook made for a document, with the engine that recalculated it, and its title.
struct MadeTemplate {
    std::unique_ptr<DiduzCore::CalcEngine> engine;
    std::string title;
};

// How the welcome window gets its content: installed by the templates feature; absent until then.
struct WelcomeProvider {
    // The recalculated workbook (in its engine) and title of a template by id; nothing for an id the
    // library lacks.
    std::function<std::optional<MadeTemplate>(const std::string& id)> templateWorkbook;
    // The chooser's content, type-erased for the toolkit layer, given the choose action (a workbook
    // and title, or none for a blank one) and the open-existing action.
    std::function<void*(std::function<void(DiduzCore::WorkbookPtr, std::optional<std::string>)> choose,
                        std::function<void()> openExisting)>
        makeChooser;
};

namespace Welcome {
std::optional<WelcomeProvider>& provider();
}

class AppController {
  public:
    struct Steps {
        std::function<void()> registerFeatures;     // engine bootstrap, features, close handlers, chrome hooks
        std::function<void()> installCommandHooks;  // the command centre creates and opens windows
        std::function<void()> installAutomation;    // the automation services (D-Bus, approver slot)
        std::function<void()> installDisplayProvider;  // number display in the user's locale
        std::function<void()> buildMenuBar;
        std::function<void()> applyAppearance;
    };
    // The names of the steps in the order they run.
    static const std::vector<std::string>& stepOrder();

    explicit AppController(Steps steps) : steps_(std::move(steps)) {}
    // Runs every step once, in order.
    void start();

    enum class AtLaunch { nothing, welcome, untitled };
    // What opens when no file was opened at launch: nothing when a file or template was asked for or
    // in a test run, the welcome window when the setting is on and a provider is installed (except in a
    // picture run of the workbook window), else an untitled workbook.
    static AtLaunch untitledDecision(const LaunchOptions& options, bool showWelcome, bool welcomeProviderInstalled);

  private:
    Steps steps_;
};

}  // namespace ZelkVedur
