#pragma once

// The Scripts section of a window's studio: the user's saved command scripts and the built-in examples,
// the selected script and its editable draft, saving with versions, duplicating, deleting, restoring,
// export and import, the values asked for before a run, and a run of the draft with its steps arriving
// live and its record stored.
//
// The model keeps copies only: scripts, versions and run records live in the host's script store. A run
// goes through the host's script runner on a worker (its commands may need the main thread, which the
// model never blocks); each step and the final record are posted to the main queue through a weak
// reference, so a closed window drops them (the record is stored all the same). Stop fires the run's
// cancellation token, which the runner checks before each line and hands to each request.
//
// Main thread only.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AutomationConsole/ScriptRunner.hpp"
#include "AutomationConsole/ScriptStore.hpp"
#include "DiduzUI/Design/Property.hpp"
#include "Platform/Dispatch/Executor.hpp"

namespace DiduzAPIHost {
class AutomationAPIService;
}

namespace FeatureAutomation {

using AutomationConsole::CommandScript;
using AutomationConsole::ScriptRunRecord;
using AutomationConsole::ScriptStepRecord;
using AutomationConsole::ScriptVersion;

// The store the scripts live in and a maker of runners (each with the console's rights).
struct ScriptsHost {
    std::shared_ptr<AutomationConsole::ScriptStore> store;
    std::function<AutomationConsole::ScriptRunner()> runner;

    static ScriptsHost of(const std::shared_ptr<DiduzAPIHost::AutomationAPIService>& service);
};

class ScriptsModel : public std::enable_shared_from_this<ScriptsModel> {
  public:
    enum class Detail : std::uint8_t { run, history, versions };
    using Values = std::map<std::string, std::string, std::less<>>;

    explicit ScriptsModel(Platform::Executor& mainQueue);

    DiduzUI::Property<std::vector<CommandScript>> saved;
    DiduzUI::Property<std::vector<CommandScript>> builtIn;
    DiduzUI::Property<std::optional<Platform::Uuid>> selectedID;
    DiduzUI::Property<std::optional<CommandScript>> draft;
    DiduzUI::Property<Detail> detail{Detail::run};
    DiduzUI::Property<std::optional<ScriptRunRecord>> lastRun;
    DiduzUI::Property<std::vector<ScriptStepRecord>> liveSteps;
    DiduzUI::Property<bool> running{false};
    DiduzUI::Property<std::vector<ScriptRunRecord>> runs;
    DiduzUI::Property<std::vector<ScriptVersion>> versions;
    DiduzUI::Property<Values> promptValues;
    DiduzUI::Property<bool> showPrompt{false};
    DiduzUI::Property<std::optional<std::string>> notice;
    DiduzUI::Property<bool> noticeIsError{false};
    bool loaded = false;
    // The cancellation of the latest run; Stop fires it.
    DiduzCommands::CancellationTokenPtr task;

    void reload(const ScriptsHost& host);
    void select(const std::optional<Platform::Uuid>& id, const ScriptsHost& host);
    void refreshDetail(const ScriptsHost& host);
    bool isBuiltIn(const std::optional<Platform::Uuid>& id) const;
    bool isDirty() const;
    // The text of a built-in script's name, summary or label (a key of the feature's table); a user's own as typed.
    std::string shown(const std::string& text, const Platform::Uuid& script) const;

    void newScript(const ScriptsHost& host);
    void duplicate(const ScriptsHost& host);
    void save(const ScriptsHost& host);
    void remove(const ScriptsHost& host);
    void restore(const ScriptVersion& version, const ScriptsHost& host);
    // "name.zelkscript" with every "/" of the name as "-".
    std::string exportName() const;
    void exportScript(const std::filesystem::path& to, const ScriptsHost& host);
    void importScript(const std::filesystem::path& from, const ScriptsHost& host);
    // Runs at once without parameters; otherwise fills the missing prompt values with defaults and asks.
    void requestRun(const ScriptsHost& host, const AutomationConsole::ConsoleEnvironment& environment);
    void run(const ScriptsHost& host, const AutomationConsole::ConsoleEnvironment& environment, const Values& values);
    // Fires the cancellation of the run under way.
    void stop();

  private:
    void setNotice(std::string text, bool error);

    Platform::Executor& mainQueue_;
};

}  // namespace FeatureAutomation
