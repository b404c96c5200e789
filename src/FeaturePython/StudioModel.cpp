// The studio model's state, settings, interpreters, console and history; runs are in StudioRuns.cpp and the
// script library in ScriptLibrary.cpp.

#include "FeaturePython/StudioModel.hpp"

#include <cmath>
#include <thread>

#include "DiduzPython/PythonDiscovery.hpp"
#include "DiduzPython/Sandbox.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeaturePython/Localization.hpp"
#include "FeaturePython/PythonFeature.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "Platform/Folders.hpp"
#include "Platform/UserDefaults.hpp"

namespace FeaturePython {

using DiduzPython::PythonInterpreter;

// Leaves defaults null, which makes PythonStudioModel::defaults() use the shared store. Discovery,
// probing and the restricted-mode check are wrapped in lambdas, so none of them runs until the
// model calls it.
StudioEnvironment StudioEnvironment::standard() {
    StudioEnvironment e;
    e.support = Platform::Folders::supportFolder();
    e.runner = engineRunner();
    e.discover = [](const std::vector<std::string>& extra) { return DiduzPython::PythonDiscovery::discover(extra); };
    e.probe = [](const std::string& path) { return DiduzPython::PythonDiscovery::probe(path, true); };
    e.restrictedUnavailable = [] { return DiduzPython::Sandbox::unavailabilityReason(); };
    return e;
}

// 0.5 gives 60, not 1, and 100000 gives 86400. NaN needs its own test: it compares false with 1
// and would pass through std::min unchanged.
double PythonStudioModel::clampTimeout(std::optional<double> seconds) {
    if (!seconds || std::isnan(*seconds) || *seconds < 1) return 60;
    return std::min(*seconds, maxTimeout);
}

// Returned by reference so that confirmUnrestricted can set it. The flag has no lock, so use it on
// the main thread only.
bool& PythonStudioModel::unrestrictedConfirmedThisSession() {
    static bool confirmed = false;
    return confirmed;
}

// Scripts are loaded after make_shared returns, because shared_from_this and weak_from_this do not
// work inside the constructor.
std::shared_ptr<PythonStudioModel> PythonStudioModel::create(const std::shared_ptr<DiduzUI::WorkbookSession>& session,
                                                             StudioEnvironment environment) {
    auto model = std::make_shared<PythonStudioModel>(Token{}, session, std::move(environment));
    model->reloadScripts();
    return model;
}

// environment_ must be set before the body runs, since defaults() reads it. The stored interpreter
// goes through the setter, which also brings the copy in the support folder into line.
PythonStudioModel::PythonStudioModel(Token, const std::shared_ptr<DiduzUI::WorkbookSession>& session, StudioEnvironment environment)
    : session_(session), environment_(std::move(environment)) {
    if (!environment_.runner) environment_.runner = engineRunner();
    timeout_ = clampTimeout(defaults().getDouble(timeoutKey));
    if (auto path = defaults().getString(interpreterKey)) setInterpreterPath(*path);
}

PythonStudioModel::~PythonStudioModel() {
    // The run's thread holds only what it needs; cancelling stops the script and lets a waiting read go.
    if (run_) stop();
}

Platform::UserDefaults& PythonStudioModel::defaults() const {
    return environment_.defaults ? *environment_.defaults : Platform::UserDefaults::shared();
}

// May be called from a worker thread. The task holds the model weakly and is dropped if the model
// has gone by the time the queue reaches it. The const_cast is valid because create() makes every
// model as a non-const object.
void PythonStudioModel::post(std::function<void(PythonStudioModel&)> task) const {
    auto s = session_.lock();
    Platform::MainQueue& queue = s ? s->mainQueue() : Platform::MainQueue::main();
    queue.post([weak = std::weak_ptr<const PythonStudioModel>(weak_from_this()), task = std::move(task)] {
        if (auto m = weak.lock()) task(const_cast<PythonStudioModel&>(*m));
    });
}

// ---- settings ----

void PythonStudioModel::setInterpreterPath(std::optional<std::string> path) {
    // An absent path clears only the choice in memory; the stored setting stays and the next model
    // reads it again.
    interpreterPath_ = std::move(path);
    if (interpreterPath_) {
        defaults().setString(interpreterKey, *interpreterPath_);
        // Compared first, so the support folder is written only when its path differs.
        if (DiduzPython::PythonDiscovery::selectedInterpreterPath(environment_.support) != interpreterPath_)
            DiduzPython::PythonDiscovery::setSelectedInterpreterPath(environment_.support, interpreterPath_);
    }
    notify();
}

// Falls back to the first interpreter when the chosen path is not in the list. The pointer leads
// into interpreters_, so it is no longer valid after setInterpreters or an insertion by
// addInterpreter.
const PythonInterpreter* PythonStudioModel::interpreter() const {
    if (interpreters_.empty()) return nullptr;
    if (interpreterPath_)
        for (const auto& i : interpreters_)
            if (i.path == *interpreterPath_) return &i;
    return &interpreters_.front();
}

// Stores the clamped value. A run in progress keeps the limit that start() copied.
void PythonStudioModel::setTimeout(double seconds) {
    timeout_ = clampTimeout(seconds);
    defaults().setDouble(timeoutKey, timeout_);
    notify();
}

// An environment without this hook counts as one where restricted mode is available.
std::optional<std::string> PythonStudioModel::restrictedUnavailable() const {
    return environment_.restrictedUnavailable ? environment_.restrictedUnavailable() : std::nullopt;
}

void PythonStudioModel::setTab(StudioTab tab) {
    if (tab_ == tab) return;
    tab_ = tab;
    if (tab == StudioTab::history) refreshHistory();
    notify();
}

void PythonStudioModel::showAlert(std::string text) {
    alert_ = std::move(text);
    notify();
}

void PythonStudioModel::dismissAlert() {
    alert_.reset();
    notify();
}

void PythonStudioModel::dismissUnrestrictedConfirmation() {
    showUnrestrictedConfirmation_ = false;
    notify();
}

// Turning restriction on takes effect at once. Turning it off first needs a confirmation, once per
// application session; until then restricted_ stays true and only the confirmation flag is raised.
void PythonStudioModel::requestRestricted(bool on) {
    if (on) {
        restricted_ = true;
    } else if (unrestrictedConfirmedThisSession()) {
        restricted_ = false;
    } else {
        showUnrestrictedConfirmation_ = true;
    }
    notify();
}

void PythonStudioModel::confirmUnrestricted() {
    unrestrictedConfirmedThisSession() = true;
    restricted_ = false;
    showUnrestrictedConfirmation_ = false;
    notify();
}

// ---- interpreters ----

void PythonStudioModel::discoverIfNeeded() {
    if (!hasDiscovered_ && !isDiscovering_) rescan();
}

// isDiscovering_ lets one scan run at a time and is cleared in setInterpreters. The extra paths
// are read before the thread starts, and the thread's own reference keeps the model alive during
// the scan.
void PythonStudioModel::rescan() {
    if (isDiscovering_) return;
    isDiscovering_ = true;
    notify();
    auto extra = defaults().getStringList(extraPathsKey).value_or(std::vector<std::string>{});
    auto discover = environment_.discover;
    auto self = shared_from_this();
    std::thread([self, extra, discover] {
        auto found = discover ? discover(extra) : std::vector<PythonInterpreter>{};
        self->post([found](PythonStudioModel& m) { m.setInterpreters(found); });
    }).detach();
}

// A chosen path that was found again is kept. Otherwise the first interpreter with pandas wins,
// then the first of all: with A lacking pandas and B having it, B is chosen. If nothing was found,
// the path is reset without the setter, so the stored setting survives.
void PythonStudioModel::setInterpreters(std::vector<PythonInterpreter> found) {
    interpreters_ = std::move(found);
    isDiscovering_ = false;
    hasDiscovered_ = true;
    const bool kept = interpreterPath_ && std::ranges::any_of(interpreters_, [&](const auto& i) { return i.path == *interpreterPath_; });
    if (!kept) {
        std::optional<std::string> choice;
        for (const auto& i : interpreters_)
            if (i.has("pandas")) {
                choice = i.path;
                break;
            }
        if (!choice && !interpreters_.empty()) choice = interpreters_.front().path;
        if (choice)
            setInterpreterPath(choice);
        else
            interpreterPath_.reset();
    }
    notify();
}

// Only the probe runs on the thread; settings, list and alert are touched in the posted task, on
// the session's queue.
void PythonStudioModel::addInterpreter(const std::string& path) {
    auto probe = environment_.probe;
    auto self = shared_from_this();
    std::thread([self, path, probe] {
        auto found = probe ? probe(path) : std::nullopt;
        self->post([found, path](PythonStudioModel& m) {
            if (!found || !found->isSupported()) {
                m.alert_ = PythonStrings::format(
                    "\u201C%@\u201D is not a usable Python interpreter. Zelk Vedur needs Python 3.9 or later.", {path});
                m.notify();
                return;
            }
            auto extra = m.defaults().getStringList(extraPathsKey).value_or(std::vector<std::string>{});
            // The path as given is stored for later scans, while the list below is checked by the
            // path the probe reported.
            if (std::ranges::find(extra, path) == extra.end()) {
                extra.push_back(path);
                m.defaults().setStringList(extraPathsKey, extra);
            }
            if (std::ranges::none_of(m.interpreters_, [&](const auto& i) { return i.path == found->path; }))
                m.interpreters_.insert(m.interpreters_.begin(), *found);
            m.setInterpreterPath(found->path);
        });
    }).detach();
}

// ---- console and history ----

void PythonStudioModel::appendConsole(ConsoleSegment::Kind kind, std::string_view text) {
    auto change = console_.append(kind, text);
    if (change.changed) consoleChanged.emit(change);
}

// Emits even when the console was already empty, unlike appendConsole, which stays silent if
// nothing changed.
void PythonStudioModel::clearConsole() {
    console_.clear();
    consoleChanged.emit({true, true});
}

void PythonStudioModel::refreshHistory() {
    history_ = DiduzPython::PythonAuditLog(environment_.support).recent(historyLimit);
    notify();
}

}  // namespace FeaturePython
