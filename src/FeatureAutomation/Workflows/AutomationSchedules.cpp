// The schedule half of the automation model: the pinned command of the selected library workflow, what
// keeps it from running unattended, requests for the consent sheet, and installing, removing and listing
// schedules through the model's backend. Backend calls (files, systemctl) and the judging of installed
// schedules run off the main thread; their results are applied on the main thread.

#include <algorithm>

#include "DiduzAutomation/Model/WorkflowError.hpp"
#include "DiduzAutomation/Store/WorkflowHistory.hpp"
#include "DiduzAutomation/Store/WorkflowStore.hpp"
#include "DiduzAutomation/Store/WorkflowTrust.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureAutomation/Workflows/AutomationModel.hpp"
#include "FeatureAutomation/Workflows/AutomationStrings.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "Platform/Dispatch/ThreadPool.hpp"

namespace FeatureAutomation {

namespace DA = DiduzAutomation;
namespace WS = WorkflowSchedule;
namespace fs = std::filesystem;

namespace {

// These bound what judge keeps for one schedule: five runs, and twelve lines asked for from the
// last 65,536 bytes of its log, so a long log or a busy schedule does not swell a refresh.
constexpr std::int64_t reportRuns = 5;
constexpr std::int64_t logBytes = 65'536;
constexpr std::int64_t logLines = 12;

// No path and a file that cannot be read both come back as nullopt, so callers have a single "no
// content" case to handle.
std::optional<std::vector<std::uint8_t>> readWorkflowFile(const std::optional<fs::path>& file) {
    if (!file) return std::nullopt;
    try {
        return DA::WorkflowStore::readFileData(*file);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// An exception_ptr carries no readable text, so it is thrown again here to reach what(). The
// pointer must not be null; the callers test it first. Anything not derived from std::exception
// gets the general sentence.
std::string description(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return AT("The schedule could not be changed.");
    }
}

// The result of one refresh, built off the main thread and handed over whole. States and reports
// are keyed by the schedule's label, the key scheduleState looks up later.
struct Judged {
    std::vector<InstalledSchedule> list;
    std::map<std::string, ScheduleState> states;
    std::map<std::string, ScheduleReport> reports;
    bool live = true;
};

// Everything a refresh reads: the listing, each workflow file once, the history once, each log's tail.
Judged judge(const ScheduleBackend& backend) {
    Judged out;
    // Either backend function may be unset: without a listing there are no schedules, and without
    // a live check the schedules count as live.
    out.list = backend.installed ? backend.installed() : std::vector<InstalledSchedule>{};
    out.live = backend.live ? backend.live() : true;
    // The history is read once for all schedules, and not at all when there is none to match it
    // against.
    const auto history = out.list.empty() ? std::vector<DA::WorkflowRun>{} : DA::WorkflowHistory::recent(DA::WorkflowHistory::maxRuns);
    for (const InstalledSchedule& s : out.list) {
        const auto bytes = readWorkflowFile(WS::workflowFile(s.arguments));
        // The span only points into bytes, so bytes has to stay alive during the call. An
        // unreadable file is passed on as nullopt rather than skipped, so that every listed
        // schedule gets a state.
        out.states[s.label] = WS::state(s.arguments, bytes ? std::optional<std::span<const std::uint8_t>>(*bytes) : std::nullopt);
        ScheduleReport report;
        // Takes the first five runs of this workflow in the order the history returns them, then
        // stops looking.
        for (const auto& run : history) {
            if (run.workflowID != s.workflowID) continue;
            report.runs.push_back(run);
            if (static_cast<std::int64_t>(report.runs.size()) == reportRuns) break;
        }
        if (s.log) {
            auto summary = WS::logSummary(WS::logTail(*s.log, logBytes), logLines);
            report.logLines = std::move(summary.lines);
            report.lastError = std::move(summary.lastError);
        }
        out.reports[s.label] = std::move(report);
    }
    return out;
}

}  // namespace

// Callers fetch this before the background job starts, so the job can send its result back without
// touching the model. An executor from env_ takes precedence; with neither that nor a session, the
// returned one drops its task.
AutomationModel::Executor AutomationModel::mainExecutor() const {
    if (env_.main) return env_.main;
    const auto s = session();
    Platform::MainQueue* queue = s ? &s->mainQueue() : nullptr;
    return [queue](std::function<void()> task) {
        if (queue) queue->post(std::move(task));
    };
}

void AutomationModel::inBackground(std::function<void()> job) const {
    if (env_.background) env_.background(std::move(job));
    else (void)Platform::ThreadPool::shared().submit(std::move(job));
}

// The backend is replaced first because refreshSchedules copies it into its job. The new
// generation then discards a listing still under way from the previous backend.
void AutomationModel::useScheduleFiles(const fs::path& folder) {
    scheduleBackend = ScheduleBackend::files(folder);
    refreshSchedules();
}

// Only library workflows have a file to schedule. The path is built from the id, not the name, so
// renaming a workflow leaves it unchanged; whether the file exists is not checked here.
std::optional<fs::path> AutomationModel::scheduleWorkflowFile() const {
    const Workflow* w = workflow();
    if (!w || selectedSource != Source::library) return std::nullopt;
    return DA::WorkflowPaths::library() / (w->id.string() + "." + std::string(Workflow::fileExtension));
}

// Gives a pin only if the library file can be read, decodes, and equals the workflow held in
// memory. Otherwise the digest would vouch for content other than what the user sees.
std::optional<AutomationModel::PinSource> AutomationModel::schedulePinSource() const {
    const Workflow* w = workflow();
    const auto file = scheduleWorkflowFile();
    if (!w || !file) return std::nullopt;
    // One read: the bytes decoded here are the bytes hashed here.
    auto bytes = readWorkflowFile(file);
    if (!bytes) return std::nullopt;
    try {
        if (DA::WorkflowStore::decodeFile(*bytes, file->filename().string()) != *w) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // The bytes move into the pin before hashing, so the digest has to be computed from pin.data;
    // bytes no longer holds the content.
    PinSource pin{*file, std::move(*bytes), {}};
    pin.sha256 = DA::WorkflowPin::sha256(pin.data);
    return pin;
}

// Builds the command line for the selected library workflow. Without a tool the default one is
// used, and without a pin the command is built with no digest. A workflow with no stored parameter
// values passes an empty map.
std::optional<std::vector<std::string>> AutomationModel::scheduleArguments(const std::optional<fs::path>& tool,
                                                                           const std::optional<PinSource>& pin) const {
    const Workflow* w = workflow();
    const auto file = scheduleWorkflowFile();
    if (!w || !file) return std::nullopt;
    std::map<std::string, std::string> values;
    if (const auto it = parameterValues.find(w->id); it != parameterValues.end()) values.insert(it->second.begin(), it->second.end());
    return WS::arguments(tool.value_or(fs::path(WS::defaultTool)), *file, values, std::nullopt, baseDirectory,
                         pin ? std::optional<std::string>(pin->sha256) : std::nullopt);
}

// Only errors count as problems; diagnostics of other severities are left out. The result is also
// empty when no workflow is selected, so callers have to test for that separately.
std::vector<std::string> AutomationModel::scheduleProblems() const {
    const Workflow* w = workflow();
    if (!w) return {};
    const DA::StandardWorkflowHost check(baseDirectory, {}, {}, true);
    std::vector<std::string> out;
    for (const auto& d : DA::WorkflowValidator::validate(*w, draftValues(*w), check, false, true))
        if (d.severity == DA::WorkflowDiagnostic::Severity::error) out.push_back(d.message);
    return out;
}

// Answers from the last applied refresh, so a schedule just installed counts only once the
// following refresh has delivered its list.
bool AutomationModel::scheduleIsInstalled() const {
    const Workflow* w = workflow();
    return w && std::ranges::any_of(installedSchedules, [&](const InstalledSchedule& s) { return s.workflowID == w->id; });
}

void AutomationModel::refreshSchedules() {
    flushEdits();  // schedules read the library file: it holds every edit first
    const std::int64_t generation = ++scheduleGeneration_;
    // The weak pointer keeps a running job from prolonging the model's life; if the model is gone
    // by then, the result is dropped.
    std::weak_ptr<AutomationModel> weak = weak_from_this();
    inBackground([weak, backend = scheduleBackend, toMain = mainExecutor(), generation] {
        // Shared ownership makes copying the task cheap, and lets the inner lambda move the lists
        // out although its own captures are const.
        auto judged = std::make_shared<Judged>(judge(backend));
        toMain([weak, judged, generation] {
            const auto m = weak.lock();
            // A later refresh (or a switch of backend) supersedes this one.
            if (!m || generation != m->scheduleGeneration_) return;
            m->installedSchedules = std::move(judged->list);
            m->scheduleStates = std::move(judged->states);
            m->scheduleReports = std::move(judged->reports);
            m->schedulesLive = judged->live;
            m->emit();
        });
    });
}

// A schedule that the last refresh did not judge is judged on the spot, which reads its workflow
// file on the calling thread.
ScheduleState AutomationModel::scheduleState(const InstalledSchedule& schedule) const {
    if (const auto it = scheduleStates.find(schedule.label); it != scheduleStates.end()) return it->second;
    const auto bytes = readWorkflowFile(WS::workflowFile(schedule.arguments));
    return WS::state(schedule.arguments, bytes ? std::optional<std::span<const std::uint8_t>>(*bytes) : std::nullopt);
}

// Only prepares the request for the consent sheet; nothing is installed before
// confirmScheduleRequest. A missing tool, a workflow outside the library or a validation error
// ends it silently, while a missing day or a file that differs from the workflow shows a message.
void AutomationModel::requestScheduleInstall(const std::optional<fs::path>& tool) {
    flushEdits();  // schedules read the library file: it holds every edit first
    const Workflow* w = workflow();
    if (!w || !tool || selectedSource != Source::library || !scheduleProblems().empty()) return;
    if (!WS::hasTrigger(schedule)) {
        show(AT("Choose at least one day."), true);
        return;
    }
    const auto pin = schedulePinSource();
    const auto args = pin ? scheduleArguments(tool, pin) : std::nullopt;
    // The digest is read back out of the finished arguments, so the command and the digest stored
    // in the request are known to agree.
    if (!pin || !args || WS::pin(*args) != pin->sha256) {
        show(AT("The file of “%@” in your library is not the workflow shown here. Close and reopen the Automation studio, review the workflow, then schedule it.",
                {w->name}),
             true);
        return;
    }
    const Values values = parameterValues.contains(w->id) ? parameterValues.at(w->id) : Values{};
    const DA::StandardWorkflowHost check(baseDirectory, {}, {}, true);
    scheduleRequest = ScheduleRequest{ScheduleRequest::Kind::install, w->id, w->name, *args, schedule,
                                      DA::WorkflowValidator::fileAccesses(*w, values, check), pin->sha256};
    emit();
}

// Works from the installed schedule's own command, not from the selected workflow: file, base
// directory and parameters come out of its arguments, so the sheet lists the accesses of what that
// schedule runs.
void AutomationModel::requestScheduleReapproval(const InstalledSchedule& schedule) {
    flushEdits();  // schedules read the library file: it holds every edit first
    const auto file = WS::workflowFile(schedule.arguments);
    const auto bytes = readWorkflowFile(file);
    std::optional<Workflow> decoded;
    // Decoding also requires a spec, so testing decoded below covers the later uses of both bytes
    // and schedule.spec.
    if (bytes && schedule.spec) {
        try {
            decoded = DA::WorkflowStore::decodeFile(*bytes, file->filename().string());
        } catch (const std::exception&) {
        }
    }
    if (!decoded) {
        show(AT("The workflow file of this schedule cannot be read. Remove the schedule, then create it again."), true);
        return;
    }
    const auto bases = WS::optionValues("--base-dir", schedule.arguments);
    // If the option occurs more than once, the last value counts: with /a and then /b, the base is
    // /b. Without the option the model's own base directory is used.
    const fs::path base = bases.empty() ? baseDirectory : fs::path(bases.back());
    Values values;
    for (const auto& [k, v] : WS::parameters(schedule.arguments)) values[k] = v;
    const DA::StandardWorkflowHost check(base, {}, {}, true);
    // The digest of the bytes just decoded: the content the sheet describes is the content pinned.
    const std::string digest = DA::WorkflowPin::sha256(*bytes);
    scheduleRequest = ScheduleRequest{ScheduleRequest::Kind::reapprove, schedule.workflowID, decoded->name,
                                      WS::repinned(schedule.arguments, digest), *schedule.spec,
                                      DA::WorkflowValidator::fileAccesses(*decoded, values, check), digest};
    emit();
}

// Carries out the pending request, either an install or a renewed approval, on a copy taken by the
// job. Until the result is back on the main thread, scheduleWorking blocks a second confirmation,
// a cancel and an uninstall.
void AutomationModel::confirmScheduleRequest() {
    flushEdits();  // schedules read the library file: it holds every edit first
    if (!scheduleRequest || scheduleWorking) return;
    scheduleWorking = true;
    emit();
    std::weak_ptr<AutomationModel> weak = weak_from_this();
    inBackground([weak, backend = scheduleBackend, request = *scheduleRequest, toMain = mainExecutor()] {
        std::exception_ptr failure;
        std::optional<Workflow> approved;
        try {
            // A reapproval takes its spec from the installed schedule without checking for a
            // trigger, so the check is made here for both kinds. Throwing sends it down the same
            // path as a backend failure.
            if (!WS::hasTrigger(request.spec)) throw std::invalid_argument(AT("Choose at least one day."));
            backend.install(request.workflowID, request.arguments, request.spec);
            // The user approved what the sheet listed, which is the pinned file's content: that content is
            // approved for runs in the window as well. A file that no longer has the pinned digest is not.
            const auto file = WS::workflowFile(request.arguments);
            if (const auto bytes = readWorkflowFile(file); bytes && DA::WorkflowPin::sha256(*bytes) == request.digest) {
                try {
                    approved = DA::WorkflowStore::decodeFile(*bytes, file->filename().string());
                } catch (const std::exception&) {  // installed all the same; only the approval is left out
                }
            }
        } catch (...) {
            failure = std::current_exception();
        }
        toMain([weak, failure, approved, name = request.workflowName] {
            const auto m = weak.lock();
            if (!m) return;
            // The flag and the request are cleared after a failure too, so the user can start
            // again with a new request.
            m->scheduleWorking = false;
            m->scheduleRequest.reset();
            // Approval is given only after a successful install, because a throwing install leaves
            // approved empty.
            if (approved) {
                DA::WorkflowTrust::approve(*approved);
                ++m->listSerial_;  // the library list shows the approval
            }
            if (failure) m->show(description(failure), true);
            else m->show(AT(m->schedulesLive ? "“%@” is scheduled." : "“%@” is scheduled. It takes effect at your next login.", {name}), false);
            // Refreshing after a failure as well makes the list show what the backend actually
            // holds.
            m->refreshSchedules();
        });
    });
}

void AutomationModel::cancelScheduleRequest() {
    // While a job runs, the request is left for that job's result to clear.
    if (!scheduleRequest || scheduleWorking) return;
    scheduleRequest.reset();
    emit();
}

// Shares the scheduleWorking flag with confirmScheduleRequest, so installing and removing do not
// overlap. Success shows no message; the refreshed list is the feedback.
void AutomationModel::uninstallSchedule(const Platform::Uuid& id) {
    if (scheduleWorking) return;
    scheduleWorking = true;
    emit();
    std::weak_ptr<AutomationModel> weak = weak_from_this();
    inBackground([weak, backend = scheduleBackend, id, toMain = mainExecutor()] {
        std::exception_ptr failure;
        try {
            backend.uninstall(id);
        } catch (...) {
            failure = std::current_exception();
        }
        toMain([weak, failure] {
            const auto m = weak.lock();
            if (!m) return;
            m->scheduleWorking = false;
            if (failure) m->show(description(failure), true);
            else m->emit();
            m->refreshSchedules();
        });
    });
}

// Current workflows are searched first, so a renamed one shows its present name. The history still
// supplies a name for a workflow that is in none of the lists, and the id is the last resort.
std::string AutomationModel::workflowName(const Platform::Uuid& id) const {
    for (const auto* list : {&libraryFlows, &workbookFlows, &templates_})
        for (const auto& w : *list)
            if (w.id == id) return w.name;
    for (const auto& run : history)
        if (run.workflowID == id) return run.workflowName;
    return id.string();
}

}  // namespace FeatureAutomation
