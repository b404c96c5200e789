#pragma once

// The rows that tell who changed what and when, derived from the API service's activity feed: one line
// per command run and per change an API client made to an open workbook (requests give none), the
// author's name as shown, and the texts of the Revision and Workbook cells. The Activity pane and the
// Logs tab draw them; nothing here is stored.

#include <optional>
#include <string>
#include <vector>

#include "DiduzAPIHost/AutomationAPIService.hpp"

namespace FeatureAutomation {

struct ChangeLine {
    std::int64_t id = 0;
    std::chrono::system_clock::time_point time;
    DiduzCommands::CommandActor actor;
    std::string actorName;
    std::string command;
    std::optional<DiduzCommands::WorkbookID> workbook;
    std::string summary;
    std::optional<std::int64_t> revisionBefore, revisionAfter;
    bool failed = false;
    std::optional<std::string> errorCode;
    bool preview = false;
    std::optional<double> durationMs;
    friend bool operator==(const ChangeLine&, const ChangeLine&) = default;

    // The feed's command and change items in the order given.
    static std::vector<ChangeLine> lines(const DiduzAPIHost::ActivityFeed& items);
};

namespace ActorNames {
// "Interface", "Console", "API", "Agent", "D-Bus", "D-Bus action", "Workflow".
std::string kind(DiduzCommands::CommandActor::Kind kind);
// "API · <client>" for an API client with a name; "Agent · <id>" and "Workflow · <id>" with an id;
// otherwise the kind's name.
std::string name(const DiduzCommands::CommandActor& actor, const std::optional<std::string>& client);
}  // namespace ActorNames

// "—" without both revisions, "r5" when equal, "r5 → r6" otherwise.
std::string revisionText(const ChangeLine& line);

// What the Activity pane of a window shows: the lines of the window's workbook (newest first), the
// requests of the whole feed (newest first, at most `maxRequests`) and how many distinct requests
// changed the workbook.
struct WorkbookActivity {
    std::vector<ChangeLine> lines;
    std::vector<AutomationHTTP::AuditEntry> requests;
    std::size_t changingRequests = 0;
};
WorkbookActivity workbookActivity(const DiduzAPIHost::ActivityFeed& feed,
                                  const std::optional<DiduzCommands::WorkbookID>& workbook,
                                  std::size_t maxRequests = 200);

}  // namespace FeatureAutomation
