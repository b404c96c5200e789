#pragma once

// The Logs section's state and filters: which log is shown (changes or API requests), the filter text
// both share, the status class and client of requests, the author, this-workbook and failures filters of
// changes; and the two filtered lists, newest first, drawn from the service's activity feed.
//
// Main thread only.

#include <optional>
#include <string>
#include <vector>

#include "DiduzUI/Design/Property.hpp"
#include "FeatureAutomation/Activity/ChangeLines.hpp"

namespace FeatureAutomation {

class LogsModel {
  public:
    enum class Kind : std::uint8_t { changes, requests };
    enum class StatusFilter : std::uint8_t { all, success, clientError, serverError };

    DiduzUI::Property<Kind> kind{Kind::changes};
    DiduzUI::Property<std::string> search;
    DiduzUI::Property<StatusFilter> status{StatusFilter::all};
    DiduzUI::Property<std::string> client;  // a token id; empty: every client
    DiduzUI::Property<std::string> actor;   // a CommandActor kind's raw value; empty: every author
    DiduzUI::Property<bool> thisWorkbookOnly{false};
    DiduzUI::Property<bool> failuresOnly{false};

    std::vector<AutomationHTTP::AuditEntry> requests(const DiduzAPIHost::ActivityFeed& feed) const;
    std::vector<ChangeLine> changes(const DiduzAPIHost::ActivityFeed& feed,
                                    const std::optional<DiduzCommands::WorkbookID>& workbook) const;

    static bool passes(StatusFilter filter, std::int64_t status);
};

}  // namespace FeatureAutomation
