#pragma once

// Everything Python Studio shows and does for one workbook window: the workbook's scripts and the chosen
// one, each script's consent state, the interpreters and the chosen one, the run settings (time limit,
// restricted mode), the current or last run, the console, the last run's tables, figures and cell changes,
// the run history, and the flags that present sheets and alerts. One model per session (PythonStudioStore);
// the model holds its session weakly and lives on the main thread. A run goes to a thread of its own; its
// output and its end come back through the session's main queue, and a model that is gone by then is never
// touched. Destroying the model cancels its run.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "DiduzAutomation/Store/PythonScripts.hpp"
#include "DiduzPython/PythonAudit.hpp"
#include "DiduzPython/PythonModel.hpp"
#include "DiduzUI/Design/Property.hpp"
#include "FeaturePython/Console.hpp"
#include "FeaturePython/Consent.hpp"
#include "FeaturePython/ScriptRunner.hpp"
#include "FeaturePython/Snippets.hpp"
#include "FeaturePython/StudioTypes.hpp"
#include "FeaturePython/WriteApplier.hpp"

namespace DiduzUI {
class WorkbookSession;
}
namespace Platform {
class UserDefaults;
}

namespace FeaturePython {

using DiduzAutomation::PythonScript;

// What the model needs of the machine, so that tests replace the engine, discovery and the stores.
struct StudioEnvironment {
    std::filesystem::path support;                 // trust records, the audit log, the chosen interpreter
    Platform::UserDefaults* defaults = nullptr;    // none: the application's store
    std::shared_ptr<ScriptRunner> runner;          // none: the run engine
    std::function<std::vector<DiduzPython::PythonInterpreter>(const std::vector<std::string>&)> discover;
    std::function<std::optional<DiduzPython::PythonInterpreter>(const std::string&)> probe;
    // Why restricted mode cannot run here, or absent when it can.
    std::function<std::optional<std::string>()> restrictedUnavailable;

    static StudioEnvironment standard();
};

struct ConsentRequest {
    std::string id;
    std::string scriptID;
    std::string scriptName;
    std::string code;  // the exact text that will run
    PythonConsent::Reason reason = PythonConsent::Reason::arrivedWithWorkbook;
    bool restricted = true;
    DiduzPython::PythonInterpreter interpreter;
};

class PythonStudioModel : public std::enable_shared_from_this<PythonStudioModel> {
  public:
    static constexpr const char* timeoutKey = "ai.tarnwick.zelk.diduz.python.timeout";
    static constexpr const char* interpreterKey = "ai.tarnwick.zelk.diduz.python.interpreter";
    static constexpr const char* extraPathsKey = "ai.tarnwick.zelk.diduz.python.extraPaths";
    static constexpr double maxTimeout = 86400;
    static constexpr std::size_t historyLimit = 200;

    static std::shared_ptr<PythonStudioModel> create(const std::shared_ptr<DiduzUI::WorkbookSession>& session,
                                                     StudioEnvironment environment = StudioEnvironment::standard());
    ~PythonStudioModel();
    PythonStudioModel(const PythonStudioModel&) = delete;
    PythonStudioModel& operator=(const PythonStudioModel&) = delete;

    // A stored or typed time limit kept within 1 ... 86,400 seconds; absent, not a number or below 1: 60.
    static double clampTimeout(std::optional<double> seconds);
    // Shared by every window until the application quits.
    static bool& unrestrictedConfirmedThisSession();

    // ---- observation ----
    // Emitted after every change of what the views show, except console text.
    DiduzUI::Signal<> changed;
    // Emitted after each console change; `trimmed` or a clear asks a view to rebuild.
    DiduzUI::Signal<StudioConsole::Change> consoleChanged;
    // Asks the results area to offer the shown plot's save panel (the palette's "Save Python Plot as PNG…").
    DiduzUI::Signal<> saveFigureRequested;

    // ---- state ----
    std::shared_ptr<DiduzUI::WorkbookSession> session() const { return session_.lock(); }
    const std::filesystem::path& support() const { return environment_.support; }
    const std::vector<PythonScript>& scripts() const { return scripts_; }
    const std::optional<std::string>& selectedID() const { return selectedID_; }
    const PythonScript* selected() const;
    std::string code() const;
    PythonConsent::ScriptState state(const std::string& id) const;
    std::int64_t documentRevision() const { return documentRevision_; }
    struct Insertion {
        std::string id, text;
    };
    const std::optional<Insertion>& pendingInsertion() const { return pendingInsertion_; }
    // The editor took the insertion with this id.
    void insertionTaken(const std::string& id);

    const std::vector<DiduzPython::PythonInterpreter>& interpreters() const { return interpreters_; }
    bool isDiscovering() const { return isDiscovering_; }
    bool hasDiscovered() const { return hasDiscovered_; }
    const std::optional<std::string>& interpreterPath() const { return interpreterPath_; }
    void setInterpreterPath(std::optional<std::string> path);
    const DiduzPython::PythonInterpreter* interpreter() const;
    double timeout() const { return timeout_; }
    void setTimeout(double seconds);
    bool restricted() const { return restricted_; }
    // Why restricted mode cannot run on this system (then restricted runs are refused), or absent.
    std::optional<std::string> restrictedUnavailable() const;

    const StudioRunStatus& status() const { return status_; }
    bool isRunning() const { return status_.isRunning(); }
    std::optional<double> runStarted() const { return runStarted_; }  // seconds on the steady clock
    const StudioConsole& console() const { return console_; }
    std::string consoleText() const { return console_.text(); }
    const std::vector<DiduzPython::PythonTablePreview>& tables() const { return tables_; }
    const std::vector<StudioFigure>& figures() const { return figures_; }
    const std::vector<StudioChange>& changes() const { return changes_; }
    const std::optional<std::string>& changesNote() const { return changesNote_; }
    // Raised whenever the tables, figures or changes are replaced.
    std::int64_t resultsRevision() const { return resultsRevision_; }
    std::optional<std::int64_t> errorLine() const { return errorLine_; }
    const std::vector<DiduzPython::PythonAuditEntry>& history() const { return history_; }
    StudioTab tab() const { return tab_; }
    void setTab(StudioTab tab);
    const std::optional<ConsentRequest>& consent() const { return consent_; }
    bool showUnrestrictedConfirmation() const { return showUnrestrictedConfirmation_; }
    void dismissUnrestrictedConfirmation();
    const std::optional<std::string>& alert() const { return alert_; }
    // Shows `text` in the studio's alert (a failure the views met, such as a plot that could not be saved).
    void showAlert(std::string text);
    void dismissAlert();
    // Whether the changes tab may undo the last run's step: it is still the next undo step.
    bool canUndoRun() const;
    // Undoes the last run's step when it is still the next one.
    bool undoRun();

    // ---- runs ----
    void run();
    void answerConsent(PythonConsent::Choice choice);
    void stop();
    void insertTable(const DiduzPython::PythonTablePreview& table);
    // Called at the very end of every finished run (tests wait for it).
    std::function<void()> onRunFinished;

    // ---- scripts ----
    void reloadScripts();
    std::string uniqueName(const std::string& base) const;
    PythonScript newScript(std::optional<std::string> code = std::nullopt, std::optional<std::string> name = std::nullopt);
    void select(std::optional<std::string> id);
    void rename(const std::string& id, const std::string& name);
    void duplicate(const std::string& id);
    void remove(const std::string& id);
    void userEdited(const std::string& text);
    void insertSnippet(const PythonSnippets::Snippet& snippet);
    // Marks a script as looked at in this window (the sidebar's review mark).
    bool isReviewed(const std::string& id) const;
    // Whether the trust store covers the script's current text for restricted runs: what a workflow's
    // Python step and python.execute ask before they run it.
    bool isTrusted(const std::string& id) const;
    // "Always Trust This Script" for a script the consent sheet never asks about (one made in this window
    // runs restricted without asking): records its current text for restricted runs, as the sheet's answer
    // does, and counts it as reviewed.
    void alwaysTrust(const std::string& id);

    // ---- interpreters, settings, console, history ----
    void discoverIfNeeded();
    void rescan();
    void setInterpreters(std::vector<DiduzPython::PythonInterpreter> found);
    void addInterpreter(const std::string& path);
    void requestRestricted(bool on);
    void confirmUnrestricted();
    void clearConsole();
    void refreshHistory();
    void appendConsole(ConsoleSegment::Kind kind, std::string_view text);
    void flushOutput();

    struct Token {};
    PythonStudioModel(Token, const std::shared_ptr<DiduzUI::WorkbookSession>& session, StudioEnvironment environment);

  private:
    struct Run;
    struct Outcome;
    void start(const PythonScript& script, const DiduzPython::PythonInterpreter& interpreter);
    void finish(Outcome outcome);
    void finishSucceeded(const DiduzPython::PythonRunResult& result, Run& run);
    void finishFailed(const DiduzPython::PythonRunResult& result, Run& run);
    DiduzPython::PythonRunOptions options(const PythonScript& script) const;
    std::string workbookID(bool create) const;
    void save(const PythonScript& script);
    void markEdited() const;
    void setState(const std::string& id, PythonConsent::ScriptState state);
    void resetResults();
    void notify() { changed.emit(); }
    Platform::UserDefaults& defaults() const;
    void post(std::function<void(PythonStudioModel&)> task) const;

    std::weak_ptr<DiduzUI::WorkbookSession> session_;
    StudioEnvironment environment_;
    std::vector<PythonScript> scripts_;
    std::optional<std::string> selectedID_;
    std::map<std::string, PythonConsent::ScriptState> scriptStates_;
    std::int64_t documentRevision_ = 0;
    std::optional<Insertion> pendingInsertion_;
    std::vector<DiduzPython::PythonInterpreter> interpreters_;
    bool isDiscovering_ = false, hasDiscovered_ = false;
    std::optional<std::string> interpreterPath_;
    double timeout_ = 60;
    bool restricted_ = true;
    StudioRunStatus status_;
    std::optional<double> runStarted_;
    StudioConsole console_;
    std::vector<DiduzPython::PythonTablePreview> tables_;
    std::vector<StudioFigure> figures_;
    std::vector<StudioChange> changes_;
    std::optional<std::string> changesNote_;
    std::optional<UndoToken> runUndo_;
    std::int64_t resultsRevision_ = 0;
    std::optional<std::int64_t> errorLine_;
    std::vector<DiduzPython::PythonAuditEntry> history_;
    StudioTab tab_ = StudioTab::console;
    std::optional<ConsentRequest> consent_;
    bool showUnrestrictedConfirmation_ = false;
    std::optional<std::string> alert_;
    std::shared_ptr<Run> run_;
    std::string utf8Carry_[2];  // an output chunk's unfinished UTF-8 character, per stream
};

}  // namespace FeaturePython
