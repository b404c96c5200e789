#pragma once

// The state of one window's automation studio: the section shown, the Clients section's selection and
// whether the token sheet is up, and two values worked out on every read from the window's session (the
// workbook id under which commands and the API reach it, and the console's workbook variables). One model
// per workbook session, kept by StudioStore until the first lookup after the session is gone.
//
// Main thread only.

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "AutomationConsole/ConsoleResolver.hpp"
#include "DiduzCommands/Core/WorkbookHosting.hpp"
#include "DiduzUI/Design/Property.hpp"
#include "FeatureAutomation/Activity/LogsModel.hpp"
#include "FeatureAutomation/Console/ConsoleModel.hpp"
#include "FeatureAutomation/Docs/DocsModel.hpp"
#include "FeatureAutomation/Explorer/ExplorerModel.hpp"
#include "FeatureAutomation/Scripts/ScriptsModel.hpp"

namespace DiduzUI {
class WorkbookSession;
}

namespace FeatureAutomation {

enum class StudioSection : std::uint8_t { workflows, explorer, console, scripts, clients, logs, docs };

struct StudioSectionInfo {
    StudioSection section;
    std::string_view rawValue;
    std::string_view title;   // the interface-string key
    std::string_view symbol;  // the tab's symbol name
};
// The seven sections in tab order.
const std::array<StudioSectionInfo, 7>& studioSections();
std::string_view toString(StudioSection section);
// Exactly one of the seven raw values (case-sensitive); nothing otherwise.
std::optional<StudioSection> studioSectionFromString(std::string_view raw);
std::string_view title(StudioSection section);
// "studio-tab-" and the raw value.
std::string tabIdentifier(StudioSection section);

class StudioModel {
  public:
    explicit StudioModel(const std::shared_ptr<DiduzUI::WorkbookSession>& session);

    std::shared_ptr<DiduzUI::WorkbookSession> session() const { return session_.lock(); }
    DiduzUI::Property<StudioSection> section{StudioSection::workflows};
    DiduzUI::Property<std::optional<std::string>> clientsSelection;
    DiduzUI::Property<bool> showTokenSheet{false};
    // The sections' own models, kept while the window lives so each section shows its state again.
    std::shared_ptr<ExplorerModel> explorer;
    std::shared_ptr<LogsModel> logs = std::make_shared<LogsModel>();
    std::shared_ptr<DocsModel> docs = std::make_shared<DocsModel>();
    std::shared_ptr<ConsoleModel> console;
    std::shared_ptr<ScriptsModel> scripts;

    // Nothing when the session is gone, no API service is installed or the window's workbook is not
    // registered with the command centre.
    std::optional<DiduzCommands::WorkbookID> workbookID() const;
    // The console's "active", "sheet", "selection" and "cell" of this window ("active" only with a
    // workbook id); empty when the session is gone or no API service is installed.
    AutomationConsole::ConsoleEnvironment environment() const;

  private:
    std::weak_ptr<DiduzUI::WorkbookSession> session_;
};

class StudioStore {
  public:
    static StudioStore& shared();
    // The session's model, made on first use. Models of sessions that are gone are dropped first.
    std::shared_ptr<StudioModel> model(const std::shared_ptr<DiduzUI::WorkbookSession>& session);
    std::size_t count() const { return models_.size(); }

  private:
    struct Entry {
        std::weak_ptr<DiduzUI::WorkbookSession> session;
        std::shared_ptr<StudioModel> model;
    };
    std::map<const DiduzUI::WorkbookSession*, Entry> models_;
};

}  // namespace FeatureAutomation
