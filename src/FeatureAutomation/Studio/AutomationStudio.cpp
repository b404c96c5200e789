/*
 * Holds one process-wide record of the API service and the application's hooks, and answers the
 * studio's questions from it. The hook accessors return references into that record, so a hook is
 * set by assigning through them and the next reader sees the new value. A hook that was not set is
 * an empty function, which is why readers test it before they call it.
 */
#include "FeatureAutomation/Studio/AutomationStudio.hpp"

#include "DiduzAPIHost/AutomationAPIService.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureAutomation/Studio/StudioModel.hpp"

namespace FeatureAutomation::AutomationStudio {

namespace {
struct State {
    std::shared_ptr<DiduzAPIHost::AutomationAPIService> service;
    std::function<void()> openSettings;
    std::function<std::optional<DiduzCommands::WorkbookID>(const DiduzUI::WorkbookSession&)> resolver;
    std::function<std::vector<OpenWorkbook>()> openWorkbooks;
};
State& state() {
    static State s;
    return s;
}
}  // namespace

const std::shared_ptr<DiduzAPIHost::AutomationAPIService>& service() { return state().service; }

std::string changeNotice(const std::string& client, const std::string& summary) {
    return client + " changed this workbook through the API: " + summary;
}

void install(std::shared_ptr<DiduzAPIHost::AutomationAPIService> service) {
    if (service) service->setChangeNotice(changeNotice);
    // Comes after the notice is set, because the move leaves the parameter empty. A null service
    // is stored as well, and service() then returns null.
    state().service = std::move(service);
}

std::function<void()>& openSettings() { return state().openSettings; }

std::function<std::optional<DiduzCommands::WorkbookID>(const DiduzUI::WorkbookSession&)>& workbookResolver() {
    return state().resolver;
}

std::function<std::vector<OpenWorkbook>()>& openWorkbooks() { return state().openWorkbooks; }

std::string workbookName(const std::optional<DiduzCommands::WorkbookID>& id) {
    if (!id) return "\u2014";
    // Without the hook no list can be asked for, and the id reads as closed.
    if (const auto& list = state().openWorkbooks)
        for (const auto& w : list())
            if (w.id == *id) return w.name;
    return "(closed)";
}

void open(const std::string& section, const std::shared_ptr<DiduzUI::WorkbookSession>& session) {
    if (!session) return;
    if (auto wanted = studioSectionFromString(section)) StudioStore::shared().model(session)->section.set(*wanted);
    session->studioPane.set(std::string(studioPaneID));
}

// Replaces the values in place, so references handed out earlier stay valid and now see an empty
// service and empty hooks.
void reset() { state() = State{}; }

}  // namespace FeatureAutomation::AutomationStudio
