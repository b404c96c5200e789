#pragma once

// The application's entry points into the automation studio: the one API service every window's studio
// uses, the hook that opens the API settings, how a window's session is known to the command centre, and
// opening a window's studio at a named section.
//
// Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DiduzCommands/Core/WorkbookHosting.hpp"

namespace DiduzAPIHost {
class AutomationAPIService;
}
namespace DiduzUI {
class WorkbookSession;
}

namespace FeatureAutomation {

inline constexpr const char* studioPaneID = "automation";

namespace AutomationStudio {

// The service that install() kept; none until then (every section but Workflows then shows its empty state).
const std::shared_ptr<DiduzAPIHost::AutomationAPIService>& service();
// Keeps the service for every studio and sets its change notice to
// "<client> changed this workbook through the API: <summary>".
void install(std::shared_ptr<DiduzAPIHost::AutomationAPIService> service);
// "%@ changed this workbook through the API: %@" filled with the client and the summary.
std::string changeNotice(const std::string& client, const std::string& summary);

// Opens the application's Automation & API settings; set by the application.
std::function<void()>& openSettings();
// The id under which the command centre knows a window's workbook; set by the application.
std::function<std::optional<DiduzCommands::WorkbookID>(const DiduzUI::WorkbookSession&)>& workbookResolver();

// An open workbook as the command centre knows it, with the name its window shows.
struct OpenWorkbook {
    DiduzCommands::WorkbookID id;
    std::string name;
    friend bool operator==(const OpenWorkbook&, const OpenWorkbook&) = default;
};
// The open workbooks in the command centre's order; set by the application (none: no workbook is open).
std::function<std::vector<OpenWorkbook>()>& openWorkbooks();
// The name of an open workbook; "—" without an id and "(closed)" for one that is no longer open.
std::string workbookName(const std::optional<DiduzCommands::WorkbookID>& id);

// Shows the window's studio pane at the section whose raw value is `section`; a text that is no section
// shows the studio at the section it had.
void open(const std::string& section, const std::shared_ptr<DiduzUI::WorkbookSession>& session);

// Tests: forgets the service and the hooks.
void reset();

}  // namespace AutomationStudio

}  // namespace FeatureAutomation
