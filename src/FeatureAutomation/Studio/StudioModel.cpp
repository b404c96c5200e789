/*
 * Describes the studio's sections and gives each window's session its own model. The section
 * lookups read one table, and StudioStore creates a model on the first request for a session and
 * returns the same one afterwards. workbookID() and environment() keep no answer: each call reads
 * the session and the AutomationStudio hooks anew, so the result follows the current sheet,
 * selection and service.
 */
#include "FeatureAutomation/Studio/StudioModel.hpp"

#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureAutomation/Studio/AutomationStudio.hpp"

namespace FeatureAutomation {

// The rows must stand in the order of the enum's values, because toString() and title() use the
// value as an index. A row out of place would give a section the texts of another.
const std::array<StudioSectionInfo, 7>& studioSections() {
    static const std::array<StudioSectionInfo, 7> table{{
        {StudioSection::workflows, "workflows", "Workflows", "flowchart"},
        {StudioSection::explorer, "explorer", "API Explorer", "point.3.connected.trianglepath.dotted"},
        {StudioSection::console, "console", "Console", "terminal"},
        {StudioSection::scripts, "scripts", "Scripts", "scroll"},
        {StudioSection::clients, "clients", "Clients", "person.2.badge.key"},
        {StudioSection::logs, "logs", "Logs", "list.bullet.rectangle"},
        {StudioSection::docs, "docs", "Documentation", "book"},
    }};
    return table;
}

std::string_view toString(StudioSection section) { return studioSections()[static_cast<std::size_t>(section)].rawValue; }

// Compares exactly, case included: "console" is found, while the title "Console" is not.
std::optional<StudioSection> studioSectionFromString(std::string_view raw) {
    for (const auto& s : studioSections())
        if (s.rawValue == raw) return s.section;
    return std::nullopt;
}

std::string_view title(StudioSection section) { return studioSections()[static_cast<std::size_t>(section)].title; }

std::string tabIdentifier(StudioSection section) { return "studio-tab-" + std::string(toString(section)); }

// The session must not be null, as its main queue is read for the explorer, the console and the
// scripts.
StudioModel::StudioModel(const std::shared_ptr<DiduzUI::WorkbookSession>& session)
    : explorer(std::make_shared<ExplorerModel>(session->mainQueue())),
      console(std::make_shared<ConsoleModel>(session->mainQueue(), ConsoleModel::historyDefaults())),
      scripts(std::make_shared<ScriptsModel>(session->mainQueue())), session_(session) {}

std::optional<DiduzCommands::WorkbookID> StudioModel::workbookID() const {
    const auto s = session();
    const auto& resolve = AutomationStudio::workbookResolver();
    // The resolver is tested as well, since calling an empty std::function throws.
    if (!s || !AutomationStudio::service() || !resolve) return std::nullopt;
    return resolve(*s);
}

AutomationConsole::ConsoleEnvironment StudioModel::environment() const {
    const auto s = session();
    if (!s || !AutomationStudio::service()) return {};
    const std::string name = s->sheet().name();
    const std::string quoted = DiduzCore::FormulaPrinter::quoteSheet(name);
    const auto selection = s->selection();
    // Rows count from 0 in the selection and from 1 in the reference, so row 4 is written as 5.
    // The quoted sheet name goes in front of both references, while the environment also gets the
    // plain name.
    const std::string cell =
        quoted + "!" + DiduzCore::A1::columnName(selection.active.col) + std::to_string(selection.active.row + 1);
    // Stays empty when the window has no id; the sheet and the selection are passed on all the
    // same.
    std::optional<std::string> active;
    if (auto id = workbookID()) active = id->rawValue;
    return AutomationConsole::ConsoleEnvironment(active, name, quoted + "!" + selection.primary().a1(), cell);
}

StudioStore& StudioStore::shared() {
    static StudioStore store;
    return store;
}

std::shared_ptr<StudioModel> StudioStore::model(const std::shared_ptr<DiduzUI::WorkbookSession>& session) {
    // The map's key is the session's bare address, which a new session can reuse after an old one
    // is destroyed. Dropping expired entries before the lookup keeps the new window from getting
    // the old window's model.
    std::erase_if(models_, [](const auto& entry) { return entry.second.session.expired(); });
    if (auto it = models_.find(session.get()); it != models_.end()) return it->second.model;
    auto made = std::make_shared<StudioModel>(session);
    // The session is stored beside the model so that a later sweep can tell when it has expired.
    models_[session.get()] = Entry{session, made};
    return made;
}

}  // namespace FeatureAutomation
