#include "FeatureAutomation/tests/support/StudioPreviews.hpp"

#include <chrono>

#include "DiduzAPIHost/AutomationAPIService.hpp"
#include "DiduzUI/Design/Property.hpp"
#include "FeatureAutomation/Activity/LogsModel.hpp"
#include "FeatureAutomation/Console/ConsoleModel.hpp"
#include "FeatureAutomation/Docs/DocsModel.hpp"
#include "FeatureAutomation/Explorer/ExplorerModel.hpp"
#include "FeatureAutomation/Scripts/ScriptsModel.hpp"
#include "FeatureAutomation/Studio/AutomationStudio.hpp"
#include "FeatureAutomation/Studio/StudioModel.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "Platform/Dispatch/Timer.hpp"

namespace FeatureAutomation::StudioPreviews {

namespace {

std::shared_ptr<StudioModel> studio(const Session& session) { return StudioStore::shared().model(session); }

// Calls `done` once `finished()` holds: now, or at the first notification after which it does. The
// observer keeps its own subscription and drops it when it has answered (a signal's emit works on a copy
// of its observers, so the one being called may cancel itself).
template <class Subscribe>
void whenFinished(Subscribe subscribe, std::function<bool()> finished, Done done) {
    if (finished()) {
        if (done) done();
        return;
    }
    auto held = std::make_shared<DiduzUI::Subscription>();
    *held = subscribe([held, finished = std::move(finished), done = std::move(done)](const auto&...) {
        if (!*held || !finished()) return;
        held->cancel();
        if (done) done();
    });
}

}  // namespace

void previewExplorer(const Session& session, const std::string& route, const std::map<std::string, std::string>& path,
                     const std::map<std::string, std::string>& form, bool preview) {
    const auto& service = AutomationStudio::service();
    if (!service) return;
    auto model = studio(session);
    ExplorerModel& explorer = *model->explorer;
    const auto* spec = explorer.route(*service, route);
    if (!spec) return;
    explorer.select(*spec, *service, model->workbookID());
    auto request = explorer.request.get();
    for (const auto& [name, value] : path) request.pathValues[name] = value;
    request.preview = preview;
    explorer.request.set(std::move(request));
    auto merged = explorer.form.get();
    for (const auto& [name, value] : form) merged[name] = value;
    explorer.form.set(std::move(merged));
}

void previewSend(const Session& session, Done done) {
    const auto& service = AutomationStudio::service();
    if (!service) {
        if (done) done();
        return;
    }
    auto explorer = studio(session)->explorer;
    explorer->send(service);
    whenFinished([&](auto observer) { return explorer->sending.observe(std::move(observer)); },
                 [explorer] { return !explorer->sending.get(); }, std::move(done));
}

void previewConsole(const Session& session, const std::string& line, Done done) {
    const auto& service = AutomationStudio::service();
    if (!service) {
        if (done) done();
        return;
    }
    auto model = studio(session);
    auto console = model->console;
    console->run(line, ConsoleHost::of(*service), model->environment());
    whenFinished([&](auto observer) { return console->entriesChanged.subscribe(std::move(observer)); },
                 [console] { return console->inFlight() == 0; }, std::move(done));
}

void previewConsoleInput(const Session& session, const std::string& text) {
    const auto& service = AutomationStudio::service();
    if (!service || !service->center()) return;
    auto model = studio(session);
    model->console->input.set(text);
    model->console->refresh(*service->center()->registry(), model->environment());
}

void previewScript(const Session& session, const Platform::Uuid& id, bool run, Done done) {
    const auto& service = AutomationStudio::service();
    if (!service) {
        if (done) done();
        return;
    }
    auto model = studio(session);
    auto scripts = model->scripts;
    const ScriptsHost host = ScriptsHost::of(service);
    scripts->loaded = true;
    scripts->reload(host);
    scripts->select(id, host);
    if (!run) {
        if (done) done();
        return;
    }
    scripts->run(host, model->environment(), {});
    // The answer comes when the run ends, or after about four seconds, whichever is first. The wait (and
    // its timer) lives as long as the observer of the run does.
    struct Wait {
        Done done;
        Platform::Timer timer;
        void answer() {
            if (auto d = std::exchange(done, {})) d();
        }
    };
    auto wait = std::make_shared<Wait>();
    wait->done = std::move(done);
    wait->timer = Platform::Timer::oneShot(Platform::MainQueue::main(), std::chrono::seconds(4),
                                           [weak = std::weak_ptr<Wait>(wait)] {
                                               if (auto w = weak.lock()) w->answer();
                                           });
    whenFinished([&](auto observer) { return scripts->running.observe(std::move(observer)); },
                 [scripts] { return !scripts->running.get(); }, [wait] { wait->answer(); });
}

void previewLogs(const Session& session, bool requests) {
    studio(session)->logs->kind.set(requests ? LogsModel::Kind::requests : LogsModel::Kind::changes);
}

void previewDocs(const Session& session, const std::string& selected) { studio(session)->docs->selected.set(selected); }

}  // namespace FeatureAutomation::StudioPreviews
