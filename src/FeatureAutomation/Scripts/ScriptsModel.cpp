/*
 * Keeps the state of a script editor: the saved and built-in lists, the selection, an editable
 * draft copy, and the progress and result of a run. Edits go to the store first; reload() then
 * refreshes the lists, and select() or an explicit draft update brings the editor in line. Notices
 * are set last, because select() clears them. A run works on a pool thread with copies of what it
 * needs and posts its steps and its final record to the main queue, where the model is changed.
 */
#include "FeatureAutomation/Scripts/ScriptsModel.hpp"

#include <algorithm>

#include "AutomationConsole/BuiltInScripts.hpp"
#include "DiduzAPIHost/AutomationAPIService.hpp"
#include "FeatureAutomation/Console/ConsoleModel.hpp"
#include "FeatureAutomation/Workflows/AutomationStrings.hpp"
#include "Platform/Dispatch/ThreadPool.hpp"

namespace FeatureAutomation {

namespace {

auto now() { return std::chrono::system_clock::now(); }

// The pointer leads into `list` and holds until that list is replaced, so callers copy what they
// need before setting the list again. Null when the id is absent.
const CommandScript* find(const std::vector<CommandScript>& list, const Platform::Uuid& id) {
    const auto it = std::ranges::find(list, id, &CommandScript::id);
    return it == list.end() ? nullptr : &*it;
}

}  // namespace

// The runner is fetched through a weak pointer, so a host copied into a background run does not
// keep the service alive through it. Once the service is gone the call throws: reload() then shows
// no built-in scripts, and run() records the message.
ScriptsHost ScriptsHost::of(const std::shared_ptr<DiduzAPIHost::AutomationAPIService>& service) {
    std::weak_ptr<DiduzAPIHost::AutomationAPIService> weak = service;
    return {service->scripts(), [weak] {
                auto s = weak.lock();
                if (!s) throw std::runtime_error("The automation service has stopped.");
                return s->scriptRunner();
            }};
}

ScriptsModel::ScriptsModel(Platform::Executor& mainQueue) : mainQueue_(mainQueue) {}

// The flag goes first, so whatever reacts to the text finds the matching flag already set.
void ScriptsModel::setNotice(std::string text, bool error) {
    noticeIsError.set(error);
    notice.set(std::move(text));
}

void ScriptsModel::reload(const ScriptsHost& host) {
    saved.set(host.store ? host.store->scripts() : std::vector<CommandScript>{});
    try {
        const auto runner = host.runner();
        builtIn.set(AutomationConsole::BuiltInScripts::available(runner.registry()));
    } catch (const std::exception&) {
        builtIn.set({});
    }
    // A selection that still exists is kept and the draft is left alone, so unsaved edits survive.
    // Callers that need a fresh draft set it themselves or call select().
    if (const auto& id = selectedID.get(); id && (find(saved.get(), *id) || find(builtIn.get(), *id))) return;
    if (!saved.get().empty()) return select(saved.get().front().id, host);
    if (!builtIn.get().empty()) return select(builtIn.get().front().id, host);
    select(std::nullopt, host);
}

// Saved scripts are searched before built-in ones. The draft is a copy, so edits do not reach the
// list until save(). An id found in neither list stays selected with an empty draft.
void ScriptsModel::select(const std::optional<Platform::Uuid>& id, const ScriptsHost& host) {
    selectedID.set(id);
    const CommandScript* script = id ? find(saved.get(), *id) : nullptr;
    if (!script && id) script = find(builtIn.get(), *id);
    draft.set(script ? std::optional<CommandScript>(*script) : std::nullopt);
    lastRun.set(std::nullopt);
    liveSteps.set({});
    notice.set(std::nullopt);
    refreshDetail(host);
}

void ScriptsModel::refreshDetail(const ScriptsHost& host) {
    const auto& id = selectedID.get();
    if (!id || !host.store) {
        runs.set({});
        versions.set({});
        return;
    }
    runs.set(host.store->runs(*id));
    versions.set(host.store->versions(*id));
}

bool ScriptsModel::isBuiltIn(const std::optional<Platform::Uuid>& id) const {
    return id && find(builtIn.get(), *id) != nullptr;
}

// Built-in texts serve as keys for translation; what a user wrote is shown as it stands.
std::string ScriptsModel::shown(const std::string& text, const Platform::Uuid& script) const {
    return isBuiltIn(script) ? AT(text) : text;
}

bool ScriptsModel::isDirty() const {
    const auto& d = draft.get();
    if (!d || isBuiltIn(d->id)) return false;
    const auto* stored = find(saved.get(), d->id);
    if (!stored) return true;
    auto a = *d;
    // The time stamp is evened out before comparing, so a draft that differs in nothing else
    // counts as unchanged.
    a.updatedAt = stored->updatedAt;
    return !(a == *stored);
}

void ScriptsModel::newScript(const ScriptsHost& host) {
    CommandScript script;
    script.id = Platform::Uuid::random();
    script.name = AT("Untitled script");
    script.source = "# " + AT("One command per line. {{name}} asks for a value when the script runs.") +
                    "\nrange.read range=@selection\n";
    script.mode = CommandScript::RunMode::stepByStep;
    script.updatedAt = now();
    try {
        const auto stored = host.store->save(script, now());
        // reload() would keep the earlier selection, and select() can find the new script only
        // once the list holds it; hence both calls, in this order.
        reload(host);
        select(stored.id, host);
    } catch (const std::exception&) {
        // Nothing to show: the list stays as it was.
    }
}

// Copies the draft, unsaved edits included, under a new id. Texts of a built-in script are
// translated now, because shown() no longer does so once the copy is the user's own.
void ScriptsModel::duplicate(const ScriptsHost& host) {
    if (!draft.get()) return;
    auto copy = *draft.get();
    copy.id = Platform::Uuid::random();
    if (isBuiltIn(draft.get()->id)) {
        copy.name = AT(copy.name);
        copy.summary = AT(copy.summary);
        for (auto& p : copy.parameters) p.label = AT(p.label);
    } else {
        copy.name = AT("%@ copy", {draft.get()->name});
    }
    try {
        const auto stored = host.store->save(copy, now());
        reload(host);
        select(stored.id, host);
    } catch (const std::exception&) {
    }
}

void ScriptsModel::save(const ScriptsHost& host) {
    if (!draft.get() || isBuiltIn(draft.get()->id)) return;
    auto script = *draft.get();
    if (isBlank(script.name)) script.name = AT("Untitled script");
    try {
        // The draft becomes what the store returned, so it matches the reloaded list and isDirty()
        // turns false. If saving throws, the draft keeps the edits.
        draft.set(host.store->save(script, now()));
    } catch (const std::exception& e) {
        return setNotice(e.what(), true);
    }
    reload(host);
    refreshDetail(host);
    setNotice(AT("Saved. The previous version is kept under Versions."), false);
}

void ScriptsModel::remove(const ScriptsHost& host) {
    const auto id = selectedID.get();
    if (!id || isBuiltIn(id)) return;
    try {
        host.store->remove(*id);
    } catch (const std::exception&) {
    }
    // With no selection, reload() moves on to the first saved script, else the first built-in one.
    selectedID.set(std::nullopt);
    reload(host);
}

void ScriptsModel::restore(const ScriptVersion& version, const ScriptsHost& host) {
    const auto id = selectedID.get();
    if (!id) return;
    std::optional<CommandScript> restored;
    try {
        restored = host.store->restore(*id, version.id, now());
    } catch (const std::exception&) {
        return;
    }
    if (!restored) return;
    // Set by hand because reload() keeps a selection that still exists and would leave the old
    // draft in place.
    draft.set(restored);
    reload(host);
    refreshDetail(host);
    setNotice(AT("Version restored."), false);
}

std::string ScriptsModel::exportName() const {
    if (!draft.get()) return {};
    std::string name = shown(draft.get()->name, draft.get()->id);
    // A slash would be taken for a folder separator: "Q1/Q2" is offered as "Q1-Q2" plus the
    // extension.
    std::ranges::replace(name, '/', '-');
    return name + "." + std::string(AutomationConsole::ScriptStore::fileExtension);
}

void ScriptsModel::exportScript(const std::filesystem::path& to, const ScriptsHost& host) {
    if (!draft.get()) return;
    try {
        host.store->exportScript(*draft.get(), to);
    } catch (const std::exception& e) {
        return setNotice(e.what(), true);
    }
    setNotice(AT("Exported to %@.", {to.filename().string()}), false);
}

void ScriptsModel::importScript(const std::filesystem::path& from, const ScriptsHost& host) {
    CommandScript imported;
    try {
        imported = host.store->importScript(from);
    } catch (const std::exception& e) {
        return setNotice(e.what(), true);
    }
    reload(host);
    select(imported.id, host);
    setNotice(AT("Imported “%@”. Read it before running it: a script runs commands on your workbooks.", {imported.name}), false);
}

void ScriptsModel::requestRun(const ScriptsHost& host, const AutomationConsole::ConsoleEnvironment& environment) {
    if (!draft.get() || running.get()) return;
    const auto parameters = draft.get()->effectiveParameters();
    if (parameters.empty()) return run(host, environment, {});
    auto values = promptValues.get();
    // try_emplace leaves values from an earlier prompt alone and fills in defaults for new names:
    // a typed month "May" stays, although the default is "January".
    for (const auto& p : parameters) values.try_emplace(p.name, p.defaultValue);
    promptValues.set(std::move(values));
    showPrompt.set(true);
}

// Checks again for a draft and a running script, since a prompt may have been open in between.
// `running` stays true until the final record reaches the main queue, which keeps runs from
// overlapping.
void ScriptsModel::run(const ScriptsHost& host, const AutomationConsole::ConsoleEnvironment& environment, const Values& values) {
    if (!draft.get() || running.get()) return;
    running.set(true);
    liveSteps.set({});
    lastRun.set(std::nullopt);
    detail.set(Detail::run);
    notice.set(std::nullopt);
    // A fresh token for this run, so an earlier cancellation does not carry over. The job holds
    // the same token that stop() cancels.
    task = std::make_shared<DiduzCommands::CancellationToken>();
    // The job does not keep the model alive; results for a model that is gone are dropped. The
    // executor is captured by reference and has to outlive the job.
    std::weak_ptr<ScriptsModel> weak = weak_from_this();
    Platform::Executor& main = mainQueue_;
    (void)Platform::ThreadPool::shared().submit([weak, &main, host, environment, values, script = *draft.get(), cancel = task] {
        const auto onStep = [weak, &main](const ScriptStepRecord& step) {
            main.post([weak, step] {
                if (auto self = weak.lock()) {
                    auto steps = self->liveSteps.get();
                    steps.push_back(step);
                    self->liveSteps.set(std::move(steps));
                }
            });
        };
        ScriptRunRecord record;
        try {
            record = host.runner().run(script, values, environment, std::nullopt, onStep, cancel);
        } catch (const std::exception& e) {
            // A run that fails with an exception still gets a record, so the failure appears in
            // the history like other runs.
            record.id = Platform::Uuid::random();
            record.scriptID = script.id;
            record.scriptName = script.name;
            record.startedAt = std::chrono::system_clock::now();
            record.mode = script.mode;
            record.message = e.what();
        }
        // Stored before the main queue is told, so that refreshDetail() already finds this run. It
        // is stored even if the model is gone by now.
        if (host.store) host.store->append(record);
        main.post([weak, host, record = std::move(record)] {
            auto self = weak.lock();
            if (!self) return;
            self->lastRun.set(record);
            self->running.set(false);
            self->refreshDetail(host);
        });
    });
}

// Only asks for cancellation; `running` is cleared later, when the job delivers its record.
void ScriptsModel::stop() {
    if (task && running.get()) task->cancel();
}

}  // namespace FeatureAutomation
