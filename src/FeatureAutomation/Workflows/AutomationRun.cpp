// The run half of the automation model: prompts, grants, starting the engine off the main thread,
// applying its progress events and merging a finished run back into the open workbook.

#include <algorithm>

#include "DiduzAutomation/Model/WorkflowError.hpp"
#include "DiduzAutomation/Store/WorkflowHistory.hpp"
#include "DiduzAutomation/Store/WorkflowStore.hpp"
#include "DiduzAutomation/Store/WorkflowTrust.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureAutomation/Workflows/AutomationModel.hpp"
#include "FeatureAutomation/Workflows/AutomationStrings.hpp"
#include "FeatureAutomation/Workflows/RunMerge.hpp"
#include "Platform/Clock.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "Platform/Dispatch/ThreadPool.hpp"

namespace FeatureAutomation {

namespace DA = DiduzAutomation;
using DA::FileAccess;

namespace {

// The row's key is the step's indices joined by dots, a bar, then the iteration: path 1, 0 in
// iteration "3" gives "1.0|3", and outside a loop "1.0|". The iteration keeps passes over one step
// in separate rows, and start and finish events of one pass meet in the same row.
std::string rowID(const IndexPath& path, const std::optional<std::string>& iteration) {
    std::string id;
    for (std::size_t i = 0; i < path.size(); ++i) id += (i ? "." : "") + std::to_string(path[i]);
    return id + "|" + iteration.value_or("");
}

// Used when the Environment gives no runner. The engine is built afresh for each call, so it holds
// the host and cancel flag of one run only.
DA::WorkflowEngine::Result runEngine(const Workflow& workflow, const AutomationModel::Values& values, DA::WorkflowHostPtr host,
                                     DiduzCore::WorkbookPtr book, DA::ProgressCallback progress, DA::CancelFlagPtr cancel) {
    DA::WorkflowEngine engine(std::move(host), std::move(cancel));
    return engine.run(workflow, values, std::move(book), std::nullopt, std::move(progress));
}

}  // namespace

// The digest is part of the key, so an edited workflow no longer finds the grants made for its
// earlier content.
std::string AutomationModel::grantKey(const Workflow& workflow) const { return grantKey(workflow.id, DA::WorkflowTrust::hash(workflow)); }

std::string AutomationModel::grantKey(const Platform::Uuid& id, const std::optional<std::string>& digest) {
    return id.string() + "|" + digest.value_or("");
}

// Granting the same location twice keeps one entry, though the change is announced both times.
void AutomationModel::grant(const std::filesystem::path& location, FileAccess access) {
    const Workflow* w = workflow();
    if (!w) return;
    auto& list = grants_[grantKey(*w)][access];
    if (std::find(list.begin(), list.end(), location) == list.end()) list.push_back(location);
    emit();
}

// The edit comes first, then the field is read back, and only a field that now holds exactly this
// location earns the grant. A refused edit, a read-only workflow or a path that names no step
// therefore grants nothing.
void AutomationModel::chooseLocation(const DA::StepField& field, const std::string& location, const IndexPath& at, FileAccess access) {
    setField(field, location, at);
    const Workflow* w = workflow();
    const auto* item = w && isEditable() ? WorkflowEditing::itemAt(*w, at) : nullptr;
    if (!item || DA::fieldText(DA::valueOf(item->step, field)) != location) return;  // the step did not take it
    // Keyed by the content after the edit: the write that follows withdraws only the grants of older content.
    auto& list = grants_[grantKey(w->id, texts_.digest(*w))][access];
    if (std::find(list.begin(), list.end(), location) == list.end()) list.push_back(location);
    emit();
}

// Looks the key up with find, so asking never creates an empty entry; no selection, no grants or
// none for this access all give an empty list.
std::vector<std::filesystem::path> AutomationModel::granted(FileAccess access) const {
    const Workflow* w = workflow();
    if (!w) return {};
    const auto it = grants_.find(grantKey(*w));
    if (it == grants_.end() || !it->second.contains(access)) return {};
    return it->second.at(access);
}

// Remembered values win over defaults, even when empty. With "year" remembered as 2024 and
// defaulting to 2023, and "region" with neither, the result is year 2024 and region "".
AutomationModel::Values AutomationModel::draftValues(const Workflow& workflow) const {
    Values out = parameterValues.contains(workflow.id) ? parameterValues.at(workflow.id) : Values{};
    for (const auto& p : workflow.parameters)
        if (!out.contains(p.name)) out[p.name] = p.defaultValue.value_or("");
    return out;
}

// First stage of a run: validation, then either the parameter form or straight on to
// submitParameters, which decides about trust. Nothing starts here directly.
void AutomationModel::requestRun() {
    // Must precede the lookup below: a failed write puts the stored version back in the list, and
    // that is then the version to run.
    flushEdits();
    const Workflow* w = workflow();
    if (!w) return show(AT("Choose a workflow to run, or make one with New Workflow."), true);
    if (phase == Phase::running) return show(AT("A workflow is already running."), true);
    revalidate();
    // Only errors hold the run back; warnings let it through.
    if (const auto errors = errorCount(); errors > 0) {
        tab = Tab::editor;
        show(AT("Fix the %d problem(s) marked in the workflow before running it.", {static_cast<long long>(errors)}), true);
        return;
    }
    // The prompt opens with no problems listed; the run goes on when the form's values reach
    // submitParameters.
    if (!w->parameters.empty()) {
        prompt = RunPrompt{};
        emit();
        return;
    }
    // A workflow without parameters takes the same path with no values, so the trust check still
    // applies to it.
    submitParameters({});
}

void AutomationModel::submitParameters(const Values& values) {
    flushEdits();
    const Workflow* w = workflow();
    if (!w) return;
    // Kept before the check, so values that are refused are still there for draftValues, and
    // confirmTrust can start the run with them after the user agrees.
    parameterValues[w->id] = values;
    const DA::StandardWorkflowHost check(baseDirectory, {}, {}, true);
    std::vector<std::string> problems;
    // Validates again with the values actually entered. Only error messages go back to the form,
    // and the trust question waits until there are none.
    for (const auto& d : DA::WorkflowValidator::validate(*w, values, check, runsOnOpenWorkbook, true))
        if (d.severity == DA::WorkflowDiagnostic::Severity::error) problems.push_back(d.message);
    if (!problems.empty()) {
        prompt = RunPrompt{RunPrompt::Kind::parameters, problems, {}, {}, {}};
        emit();
        return;
    }
    // Approved content starts without a question; the prompt is cleared first because start
    // announces the new state.
    if (isTrusted()) {
        prompt.reset();
        start(*w, values);
        return;
    }
    RunPrompt trust;
    trust.kind = RunPrompt::Kind::trust;
    trust.accesses = consentAccesses(*w, values);
    // A workflow that cannot be hashed leaves this empty, and confirmTrust refuses an empty
    // digest.
    trust.digest = DA::WorkflowTrust::hash(*w).value_or("");
    for (const auto& entry : w->flattened()) {
        if (entry.item->step.kind() != DA::StepKind::runPython) continue;
        // A script member that is missing or not text gives an empty name; the step is still
        // listed, so the user sees that code runs.
        const auto* script = entry.item->step.member("script");
        const std::string name = script && script->stringValue() ? *script->stringValue() : std::string();
        const IndexPath path(entry.path.begin(), entry.path.end());
        // The step always runs its script restricted and without the network (as Python Studio's consent
        // sheet says of a restricted run); a sandbox that does not work here refuses the run.
        trust.programLines.push_back(AT("Step %@ runs the Python script “%@” in restricted mode: it can read every sheet of the workbook and write to it when it finishes without error, but it cannot use the network or read your files.",
                                        {DA::dottedPath(path), name}));
    }
    // A copy, not a pointer into the list, so confirmTrust can compare what was shown with
    // whatever the list holds by then.
    pendingTrust_ = *w;
    prompt = std::move(trust);
    emit();
}

// With no workflow selected the step list is empty, which leads to the wording for workflows that
// run no code.
std::string AutomationModel::trustSubtitle() const {
    const Workflow* w = workflow();
    const auto flat = w ? w->flattened() : std::vector<Workflow::Entry>{};
    const bool runsCode = std::any_of(flat.begin(), flat.end(), [](const auto& e) { return e.item->step.kind() == DA::StepKind::runPython; });
    const bool inWorkbook = selectedSource == Source::workbook;
    if (runsCode)
        return inWorkbook ? AT("This workflow is stored in the workbook and has not been approved on this computer. It can only do what is listed below, and its Python scripts run in restricted mode: approve it only if you trust where it comes from.")
                          : AT("This workflow has not been approved on this computer. It can only do what is listed below, and its Python scripts run in restricted mode: approve it only if you trust where it comes from.");
    return inWorkbook ? AT("This workflow is stored in the workbook and has not been approved on this computer. It can only do what is listed below: it cannot run programs or use the network.")
                      : AT("This workflow has not been approved on this computer. It can only do what is listed below: it cannot run programs or use the network.");
}

void AutomationModel::confirmTrust(bool always) {
    flushEdits();
    const Workflow* w = workflow();
    if (!w || !prompt || prompt->kind != RunPrompt::Kind::trust || !pendingTrust_) return;
    // Only the content the user was shown is approved and run: a workflow rewritten since the question
    // was asked (another window, another process) is asked about again.
    const std::string digest = prompt->digest;
    const Workflow asked = *pendingTrust_;
    // Cleared before the checks, so one question is answered once: after a refusal the user has to
    // request the run again.
    pendingTrust_.reset();
    prompt.reset();
    // The empty test matters: two failed hashes would both read as "" and count as equal.
    if (digest.empty() || DA::WorkflowTrust::hash(*w).value_or("") != digest || !(asked == *w)) {
        show(AT("The workflow changed after you were asked about it. Run it again to review the new version."), true);
        return;
    }
    // Without this choice nothing is recorded, so the approval covers this run alone and the next
    // request asks again.
    if (always) {
        const auto s = session();
        DA::WorkflowTrust::approve(asked, selectedSource == Source::workbook && s ? &s->workbook() : nullptr);
        ++listSerial_;  // the library list shows the approval
    }
    start(asked, parameterValues.contains(asked.id) ? parameterValues.at(asked.id) : Values{});
}

// Submitted parameter values stay, so the form can offer them again next time.
void AutomationModel::cancelPrompt() {
    prompt.reset();
    pendingTrust_.reset();
    emit();
}

// Only raises the flag. The phase stays running until finish or failRun arrives on the main
// thread; with no run under way there is no flag and nothing happens.
void AutomationModel::stop() {
    if (cancel_) cancel_->set();
}

// Prepares everything on the main thread, hands the job to the background executor and returns.
// With executors that run inline, the run may already be finished on return.
void AutomationModel::start(const Workflow& workflow, const Values& values) {
    if (phase == Phase::running) return;
    flushEdits();
    const auto host = runHost(workflow, values);
    cancel_ = std::make_shared<DA::CancelFlag>();
    // Each run gets its own number, which its callbacks carry; handle, finish and failRun ignore a
    // call whose number is not the latest.
    const std::int64_t generation = ++runGeneration_;
    phase = Phase::running;
    liveSteps.clear();
    progress = 0;
    lastRun.reset();
    appliedSummary.reset();
    conflicts.clear();
    runningName = workflow.name;
    tab = Tab::run;
    notice.reset();
    // Both stay null when the run does not use the open workbook or the session is gone; finish
    // then has nothing to merge.
    DiduzCore::WorkbookPtr startCopy, working;
    if (runsOnOpenWorkbook)
        if (const auto s = session()) {
            // Runs before the cloning, so whatever it changes is in both copies and cannot pass
            // for a change made by the workflow.
            s->runCalc(false);
            startCopy = s->read([&] { return s->workbook().clone(); });
            working = startCopy->clone();  // the engine changes its workbook in place; the start copy stays
        }
    // Announced before the job is handed over, so views see the running state even when the job
    // runs inline.
    emit();

    // Queued callbacks hold the model weakly: a closed window's model can go away during a run,
    // and late events then do nothing.
    std::weak_ptr<AutomationModel> weak = weak_from_this();
    Executor toMain = env_.main;
    if (!toMain) {
        const auto s = session();
        Platform::MainQueue* queue = s ? &s->mainQueue() : nullptr;
        toMain = [queue](std::function<void()> task) {
            if (queue) queue->post(std::move(task));
        };
    }
    Runner runner = env_.runner ? env_.runner : Runner(runEngine);
    // Captures by value copy the workflow and values, so edits during the run do not reach it. The
    // flag is captured under its own name because using the member inside would capture the
    // model's raw pointer.
    auto job = [=, cancel = cancel_] {
        DA::ProgressCallback progressTo = [=](const DA::WorkflowProgress& event) {
            toMain([weak, event, generation] {
                if (auto m = weak.lock()) m->handle(event, generation);
            });
        };
        // An exception must not escape into the executor; its message travels to the main thread
        // as a failed run.
        try {
            auto result = runner(workflow, values, host, working, progressTo, cancel);
            toMain([weak, result = std::move(result), workflow, startCopy, generation]() mutable {
                if (auto m = weak.lock()) m->finish(std::move(result), workflow, startCopy, generation);
            });
        } catch (const std::exception& e) {
            toMain([weak, message = std::string(e.what()), generation] {
                if (auto m = weak.lock()) m->failRun(message, generation);
            });
        }
    };
    if (env_.background) env_.background(job);
    else (void)Platform::ThreadPool::shared().submit(std::move(job));
}

void AutomationModel::handle(const DA::WorkflowProgress& event, std::int64_t generation) {
    // Also drops progress that arrives after the run has ended, which would otherwise overwrite
    // the final rows.
    if (generation != runGeneration_ || phase != Phase::running) return;
    // The bar never moves back: an event at 0.4 after one at 0.6 leaves 0.6.
    progress = std::max(progress, event.fraction);
    const IndexPath path(event.path.begin(), event.path.end());
    const std::string id = rowID(path, event.iteration);
    if (std::holds_alternative<DA::WorkflowProgress::Started>(event.phase)) {
        // A step that starts again under the same key loses its old row and gets a new one at the
        // end of the list.
        std::erase_if(liveSteps, [&](const LiveStep& r) { return r.id == id; });
        liveSteps.push_back(LiveStep{id, path, std::nullopt, event.title, event.iteration, std::nullopt, 0, {}, {}, {}, {}});
    } else if (const auto* d = std::get_if<DA::WorkflowProgress::Detail>(&event.phase)) {
        // Searches from the newest row for one of this path still without a status, since earlier
        // passes of a loop share the path. If none is running, the text is dropped.
        for (auto it = liveSteps.rbegin(); it != liveSteps.rend(); ++it)
            if (it->path == path && !it->status) {
                it->detail = d->text;
                break;
            }
    } else if (const auto* f = std::get_if<DA::WorkflowProgress::Finished>(&event.phase)) {
        const auto& r = f->result;
        // The finished row takes the running row's place and clears its detail text; a finish with
        // no row to replace is appended.
        LiveStep row{id, path, r.kind, r.title, r.iteration, r.status, r.duration, r.message, {}, r.outputs, r.issues};
        const auto it = std::find_if(liveSteps.begin(), liveSteps.end(), [&](const LiveStep& x) { return x.id == id; });
        if (it != liveSteps.end()) *it = std::move(row);
        else liveSteps.push_back(std::move(row));
    }
    emit();
}

// These rows use the results' own ids, not the path keys of live rows, so a view cannot match rows
// across the end of a run by id.
std::vector<LiveStep> AutomationModel::rows(const DA::WorkflowRun& run) {
    std::vector<LiveStep> out;
    for (const auto& r : run.stepResults)
        out.push_back(LiveStep{r.id.string(), r.path, r.kind, r.title, r.iteration, r.status, r.duration, r.message, {}, r.outputs, r.issues});
    return out;
}

// The live rows stay as they stood at the failure. Nothing goes into the history, and lastRun
// remains empty since start cleared it.
void AutomationModel::failRun(const std::string& message, std::int64_t generation) {
    if (generation != runGeneration_) return;
    phase = Phase::finished;
    cancel_.reset();
    show(message, true);
}

void AutomationModel::finish(DA::WorkflowEngine::Result result, const Workflow& workflow, DiduzCore::WorkbookPtr startCopy,
                             std::int64_t generation) {
    if (generation != runGeneration_) return;
    flushEdits();  // edits made during the run are in the workbook before the merge reads it
    const auto& run = result.run;
    // The run's own record replaces the rows gathered from events.
    liveSteps = rows(run);
    progress = 1;
    lastRun = run;
    // Appended before the history is read again, so the list can include this run when it is
    // selected below.
    DA::WorkflowHistory::append(run);
    refreshHistory();
    selectedRunID = run.id;
    // A run that ended in any other status leaves the open workbook as it is.
    const bool ranWell = run.status == DA::RunStatus::succeeded || run.status == DA::RunStatus::completedWithErrors;
    if (const auto s = session(); s && ranWell && runsOnOpenWorkbook && result.workbook && startCopy) {
        const std::string label = AT("Run Workflow “%@”", {workflow.name});
        // The start copy is the common base: it lets changes made by the run be told from those
        // the user made meanwhile.
        auto merged = RunMerge::apply(*startCopy, result.workbook, *s, label);
        appliedSummary = merged.summary;
        conflicts = std::move(merged.conflicts);
        // Workflows are stored in the workbook, so the merge may have changed them. The list is
        // read again, the remembered stored form is dropped as outdated, and views are told to
        // rebuild.
        workbookFlows = DA::WorkflowStore::load(s->workbook());
        stored_.reset();
        noteLayout();
        // The notice gives the full count but names only the first place; the rest are in
        // conflicts.
        if (!conflicts.empty())
            show(AT("%d place(s) you changed during the run were kept as you left them: %@.",
                    {static_cast<long long>(conflicts.size()), conflicts.front().where}),
                 true);
    }
    // Set only after the merge, so start refuses a new run until the results are in place.
    phase = Phase::finished;
    cancel_.reset();
    emit();
}

}  // namespace FeatureAutomation
