#pragma once

// The model behind one window's workflow editor: the workflows the window reaches (its workbook's, the
// user's library, the built-in templates), which workflow and step are selected, the findings of the last
// validation, the pane's notice line, and everything between the Run button and a finished run (prompts,
// grants, live step rows, the merge back into the open workbook and the run history).
//
// Operations report outcomes through the notice line (`notice`, `noticeIsError`) instead of throwing;
// step edits that name nothing leave the workflow as it was. Every change of state is announced once
// through `changed`.
//
// An edit changes the model at once and is written a moment later, on the main queue (edits made before
// that write are written together): the write, the digest of the new content and the approval's move
// are off the edit's own path. Everything that reads the stored form writes pending edits first
// (flushEdits): a run, a selection of another workflow, the session's save, undo and close (through its
// pending-edit flushers), and the model's end. A write that fails puts the stored version back in the
// list and says so in the notice.
//
// Trust follows exact content: storing an edit moves the approval from the old content to the new when
// the old one was approved; new workflows and copies of templates or approved workflows are approved,
// imported ones are not. Folder grants chosen before a run belong to one workflow's exact content (its
// id and digest) and lapse when it changes.
//
// Main thread only. A run executes on a background executor and reports back through the main
// executor; both are given by the Environment (tests run them inline).

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "DiduzAutomation/Engine/Validator.hpp"
#include "DiduzAutomation/Engine/WorkbookMerge.hpp"
#include "DiduzAutomation/Engine/WorkflowEngine.hpp"
#include "DiduzAutomation/Model/StepFields.hpp"
#include "DiduzAutomation/Model/Workflow.hpp"
#include "DiduzAutomation/Model/WorkflowRun.hpp"
#include "DiduzAutomation/Store/WorkflowText.hpp"
#include "DiduzUI/Design/Property.hpp"
#include "FeatureAutomation/Schedule/SchedulePins.hpp"
#include "FeatureAutomation/Schedule/WorkflowSchedule.hpp"
#include "FeatureAutomation/Workflows/WorkflowEditing.hpp"

namespace DiduzUI {
class WorkbookSession;
}

namespace FeatureAutomation {

using DiduzAutomation::Workflow;

struct LiveStep {
    std::string id;
    IndexPath path;
    std::optional<DiduzAutomation::StepKind> kind;
    std::string title;
    std::optional<std::string> iteration;
    std::optional<DiduzAutomation::StepStatus> status;  // none while the step runs
    double duration = 0;
    std::string message, detail;
    std::vector<DiduzAutomation::StepOutput> outputs;
    std::vector<std::string> issues;
    friend bool operator==(const LiveStep&, const LiveStep&) = default;
};

// One location of a consent list: what the workflow touches and, for a path decided while running, the
// folder a run would be allowed to write in (none when no safe folder can be derived).
struct ConsentAccess {
    DiduzAutomation::WorkflowFileAccess access;
    std::optional<std::string> grantedFolder;
    friend bool operator==(const ConsentAccess&, const ConsentAccess&) = default;
};

struct RunPrompt {
    enum class Kind { parameters, trust };
    Kind kind = Kind::parameters;
    std::vector<std::string> problems;        // parameters
    std::vector<ConsentAccess> accesses;      // trust
    std::vector<std::string> programLines;    // trust: one line per step that runs code
    std::string digest;                       // trust: the exact content the user is asked about
    std::string id() const { return kind == Kind::parameters ? "parameters" : "trust"; }
    friend bool operator==(const RunPrompt&, const RunPrompt&) = default;
};

// A conflict the merge back did not overwrite: the user changed the same place during the run.
struct MergeConflict {
    std::string where;  // "Sheet1!B3", an attachment's name, "defined names"
    friend bool operator==(const MergeConflict&, const MergeConflict&) = default;
};

class AutomationModel : public std::enable_shared_from_this<AutomationModel> {
  public:
    enum class Source { workbook, library, template_ };
    enum class Tab { editor, run, history, schedule };
    enum class Phase { idle, running, finished };

    using Values = DiduzAutomation::WorkflowVariables::Values;
    using Executor = std::function<void(std::function<void()>)>;
    // Runs one workflow; the default builds a WorkflowEngine over the host.
    using Runner = std::function<DiduzAutomation::WorkflowEngine::Result(
        const Workflow&, const Values&, DiduzAutomation::WorkflowHostPtr, DiduzCore::WorkbookPtr,
        DiduzAutomation::ProgressCallback, DiduzAutomation::CancelFlagPtr)>;
    struct Environment {
        Executor background;  // default: the shared thread pool
        Executor main;        // default: the session's main queue
        Runner runner;
        std::shared_ptr<const DiduzAutomation::DiduzPDFRendering> pdfRenderer;
    };

    static std::shared_ptr<AutomationModel> make(const std::shared_ptr<DiduzUI::WorkbookSession>& session, Environment env = {});

    // ---- state ----
    DiduzUI::Signal<> changed;
    std::vector<Workflow> workbookFlows, libraryFlows;
    const std::vector<Workflow>& templates() const { return templates_; }
    std::optional<Platform::Uuid> selectedID;
    Source selectedSource = Source::template_;
    std::optional<IndexPath> selectedPath;
    Tab tab = Tab::editor;
    bool runsOnOpenWorkbook = false;
    std::vector<DiduzAutomation::WorkflowDiagnostic> diagnostics;
    std::map<Platform::Uuid, Values> parameterValues;
    std::filesystem::path baseDirectory;
    std::optional<RunPrompt> prompt;
    Phase phase = Phase::idle;
    std::vector<LiveStep> liveSteps;
    double progress = 0;
    std::optional<DiduzAutomation::WorkflowRun> lastRun;
    std::string runningName;
    std::optional<DiduzAutomation::WorkbookMerge::Summary> appliedSummary;
    std::vector<MergeConflict> conflicts;
    std::vector<DiduzAutomation::WorkflowRun> history;
    std::optional<Platform::Uuid> selectedRunID;
    std::optional<std::string> notice;
    bool noticeIsError = false;

    // ---- derived ----
    const std::vector<Workflow>& flows(Source source) const;
    const Workflow* workflow() const;
    bool isEditable() const;
    bool isTrusted() const;
    // Whether each library workflow's exact content is approved, in list order, from one read of the
    // trust store (the list marks the unapproved ones).
    std::vector<bool> libraryApprovals() const;
    // Whether a workflow of this window's workbook is approved as it stands (with what it names there).
    bool isApprovedInWorkbook(const Workflow& workflow) const;
    std::optional<DiduzAutomation::WorkflowItem> selectedItem() const;
    std::int64_t errorCount() const;
    std::int64_t warningCount() const;
    std::vector<DiduzAutomation::WorkflowDiagnostic> diagnosticsAt(const IndexPath& path) const;
    std::shared_ptr<DiduzUI::WorkbookSession> session() const { return session_.lock(); }

    // ---- for views that update in place ----
    // A serial that every change of the selected workflow's content or identity moves on. Given the
    // serial a view last showed: the paths of the steps replaced in place since then (an empty list when
    // nothing changed but the workflow's own settings), or none when anything else happened meanwhile
    // (another selection, a reload, steps inserted, moved, nested or removed, a stored version put back)
    // or the record no longer reaches that far back; the view then builds itself again.
    std::uint64_t editSerial() const { return editSerial_; }
    // Moves on whenever the lists of workflows, a workflow's name or the selection may have changed.
    std::uint64_t listSerial() const { return listSerial_; }
    std::optional<std::vector<IndexPath>> stepsChangedSince(std::uint64_t serial) const;

    // ---- selection and validation ----
    void reload();
    // Reads the library folder again (the workflow menu does, each time it opens); the lists move on only
    // when what is stored there changed.
    void refreshLibrary();
    // Reads the run history again: the newest runs of the selected workflow, or of every workflow while
    // none is selected. Selecting a workflow and showing the History tab do it.
    void refreshHistory();
    void select(const Platform::Uuid& id, Source source);
    void selectStep(std::optional<IndexPath> path);
    void setTab(Tab t);
    void setRunsOnOpenWorkbook(bool on);
    void revalidate();
    void show(std::string text, bool error);

    // ---- storing and editing ----
    // Writes the edits not yet stored (see above); a failure is reported in the notice.
    void flushEdits();
    bool hasPendingEdits() const { return pending_.has_value(); }
    void edit(const std::function<void(Workflow&)>& change);
    const Workflow* newWorkflow(Source target, const Workflow* from = nullptr);
    void duplicateSelected(std::optional<Source> into = std::nullopt);
    void deleteSelected();
    void importWorkflow(const std::filesystem::path& file);
    void exportSelected(const std::filesystem::path& file);
    void addStep(DiduzAutomation::StepKind kind, std::optional<IndexPath> inside = std::nullopt);
    void removeStep(const IndexPath& at);
    void duplicateStep(const IndexPath& at);
    void moveStep(const IndexPath& at, std::int64_t by);
    void dropStep(const Platform::Uuid& id, const IndexPath& before);
    // A number that is not finite is refused (a document cannot hold it) with a notice.
    void setField(const DiduzAutomation::StepField& field, const DiduzAutomation::FieldValue& value, const IndexPath& at);

    // ---- grants (the run prompt's file choices) ----
    void grant(const std::filesystem::path& location, DiduzAutomation::FileAccess access);
    // The user's own choice in a field's file panel: the field is set to the location and the location
    // granted to the content that holds it, in one step, so the grant outlasts the write of this edit;
    // any later change of the workflow withdraws it, as it withdraws every grant.
    void chooseLocation(const DiduzAutomation::StepField& field, const std::string& location, const IndexPath& at,
                        DiduzAutomation::FileAccess access);
    // The locations granted to the selected workflow's current content.
    std::vector<std::filesystem::path> granted(DiduzAutomation::FileAccess access) const;

    // ---- running ----
    Values draftValues(const Workflow& workflow) const;
    void requestRun();
    void submitParameters(const Values& values);
    void confirmTrust(bool always);
    void cancelPrompt();
    void stop();
    void start(const Workflow& workflow, const Values& values);
    void handle(const DiduzAutomation::WorkflowProgress& event, std::int64_t generation);
    static std::vector<LiveStep> rows(const DiduzAutomation::WorkflowRun& run);
    // The sentence of the trust form for the selected workflow (it depends on whether steps run code).
    std::string trustSubtitle() const;

    // The host of a real run of `workflow` with `values`: the grants of that content, every fixed path
    // it names, and for each path decided while running the safe folder before its first run-time part.
    DiduzAutomation::WorkflowHostPtr runHost(const Workflow& workflow, const Values& values) const;
    // The folder a run-time path may write in, or none: the text before its first unresolved reference,
    // substituted and resolved, never the home folder, the root, the support folder or one of their
    // ancestors.
    std::optional<std::filesystem::path> dynamicFolder(const std::string& path, const Values& resolved) const;

    // ---- schedules (AutomationSchedules.cpp) ----
    // The plan the Schedule tab edits, one per model, kept between installations.
    ScheduleSpec schedule;
    ScheduleBackend scheduleBackend = ScheduleBackend::system();
    std::vector<InstalledSchedule> installedSchedules;  // ascending by label, as the backend lists them
    std::map<std::string, ScheduleState> scheduleStates;    // by label
    std::map<std::string, ScheduleReport> scheduleReports;  // by label
    // The install or re-approval waiting for the user's consent (the consent sheet shows it).
    std::optional<ScheduleRequest> scheduleRequest;
    // An install or removal runs off the main thread; the consent sheet shows progress meanwhile.
    bool scheduleWorking = false;
    // Whether installed schedules act at once (a user manager runs) or from the next login.
    bool schedulesLive = true;

    // The library file, its bytes and their SHA-256 from one read, when that file holds exactly the
    // workflow shown: what the user sees is what gets pinned.
    struct PinSource {
        std::filesystem::path file;
        std::vector<std::uint8_t> data;
        std::string sha256;
    };
    void useScheduleFiles(const std::filesystem::path& folder);
    std::optional<std::filesystem::path> scheduleWorkflowFile() const;
    std::optional<PinSource> schedulePinSource() const;
    // The service's command for the selected library workflow, pinned when `pin` is given; the tool
    // defaults to WorkflowSchedule::defaultTool.
    std::optional<std::vector<std::string>> scheduleArguments(const std::optional<std::filesystem::path>& tool,
                                                              const std::optional<PinSource>& pin) const;
    std::optional<std::vector<std::string>> scheduleArguments(const std::optional<std::filesystem::path>& tool) const {
        return scheduleArguments(tool, schedulePinSource());
    }
    // The errors that keep the selected workflow from running unattended (no workbook, values required).
    std::vector<std::string> scheduleProblems() const;
    bool scheduleIsInstalled() const;
    // Lists the schedules and judges each one (its file's digest, its runs, its log) off the main thread,
    // then applies the result on the main thread.
    void refreshSchedules();
    ScheduleState scheduleState(const InstalledSchedule& schedule) const;
    // Whether the schedule acts now: it is active, and a service manager of the user runs to start it
    // (without one its files are written but not active until the next login).
    bool scheduleRunsNow(const InstalledSchedule& schedule) const {
        return schedulesLive && scheduleState(schedule) == ScheduleState::active;
    }
    void requestScheduleInstall(const std::optional<std::filesystem::path>& tool);
    void requestScheduleReapproval(const InstalledSchedule& schedule);
    // Installs the pending request off the main thread; the request stays (the sheet shows progress)
    // until the backend has answered, then it is cleared, the notice tells the outcome and the list is
    // refreshed.
    void confirmScheduleRequest();
    void cancelScheduleRequest();
    void uninstallSchedule(const Platform::Uuid& id);
    std::string workflowName(const Platform::Uuid& id) const;

    AutomationModel(const std::shared_ptr<DiduzUI::WorkbookSession>& session, Environment env);
    ~AutomationModel();
    AutomationModel(const AutomationModel&) = delete;
    AutomationModel& operator=(const AutomationModel&) = delete;

  private:
    Executor mainExecutor() const;
    void inBackground(std::function<void()> job) const;
    std::int64_t scheduleGeneration_ = 0;

    void emit() { changed.emit(); }
    // Writes a new workflow and puts it in the list (approved when asked). A library file that cannot be
    // written sets the notice and still keeps the workflow in the list; false, with a notice, when the
    // workbook attachment cannot be written (the list is unchanged then).
    bool store(Workflow workflow, bool approved);
    // `inPlace`: the change may only replace steps where they are (the steps it changed are found and
    // recorded for the views); else it may insert, move or remove them.
    void applyEdit(const std::function<std::optional<IndexPath>(Workflow&)>& change, bool moveSelection, bool inPlace);
    // Records for the views what changed in the selected workflow (see stepsChangedSince).
    void noteSteps(std::vector<IndexPath> paths);
    void noteLayout();
    std::uint64_t editSerial_ = 0, layoutSerial_ = 0, listSerial_ = 0;
    std::deque<std::pair<std::uint64_t, IndexPath>> stepEdits_;
    // The selected workflow as the list holds it, for an edit in place.
    Workflow* editableWorkflow();
    // Called before the selected workflow changes in the list: notes what the store holds (its digest,
    // whether it is approved) unless an edit of it is already waiting; an edit of another workflow is
    // written first.
    void beginEdit(const Workflow& current);
    // Revalidates, announces the change once and asks for the write.
    void endEdit();
    // The findings of the selected workflow, without announcing them.
    void validateSelected();
    void scheduleFlush();

    // What the store holds of the workflow edited last: the compact text (to put back after a failed
    // write) and its digest.
    struct StoredForm {
        Platform::Uuid id;
        Source source = Source::workbook;
        std::string text;
        std::optional<std::string> digest;
    };
    // The edit not yet written: the list entry is ahead of `stored`, which was approved or not.
    struct PendingStore {
        StoredForm stored;
        bool trusted = false;
    };
    std::optional<StoredForm> stored_;
    std::optional<PendingStore> pending_;
    bool flushPosted_ = false;
    DiduzUI::Subscription flusher_;
    void finish(DiduzAutomation::WorkflowEngine::Result result, const Workflow& workflow, DiduzCore::WorkbookPtr startCopy,
                std::int64_t generation);
    void failRun(const std::string& message, std::int64_t generation);
    std::string grantKey(const Workflow& workflow) const;
    static std::string grantKey(const Platform::Uuid& id, const std::optional<std::string>& digest);
    std::vector<ConsentAccess> consentAccesses(const Workflow& workflow, const Values& values) const;

    std::weak_ptr<DiduzUI::WorkbookSession> session_;
    Environment env_;
    std::vector<Workflow> templates_;
    std::shared_ptr<DiduzAutomation::CancelFlag> cancel_;
    std::int64_t runGeneration_ = 0;
    // Grants by workflow id and digest: what the user chose for one exact content.
    std::map<std::string, std::map<DiduzAutomation::FileAccess, std::vector<std::filesystem::path>>> grants_;
    std::optional<Workflow> pendingTrust_;
    // The compact texts of the steps of the workflow edited or checked last: an edit and the trust checks
    // that follow it encode only what changed (main thread only).
    mutable DiduzAutomation::WorkflowTextCache texts_;
};

std::string_view toString(AutomationModel::Source s) noexcept;

// One model per window, dropped at the first lookup after its window's session is gone.
class AutomationStore {
  public:
    static AutomationStore& shared();
    std::shared_ptr<AutomationModel> model(const std::shared_ptr<DiduzUI::WorkbookSession>& session);
    // Tests: the environment of models made from now on.
    AutomationModel::Environment environment;

  private:
    struct Entry {
        std::weak_ptr<DiduzUI::WorkbookSession> session;
        std::shared_ptr<AutomationModel> model;
    };
    std::map<const DiduzUI::WorkbookSession*, Entry> models_;
};

}  // namespace FeatureAutomation
