#pragma once

// The workspace bar's "API" indicator: the state of the loopback API in one line, for every window.

#include <optional>

#include "DiduzAPIHost/AutomationAPIService.hpp"
#include "DiduzUI/Shell/WorkspaceChrome.hpp"

namespace ZelkVedur::Automation {

// Never nothing: the indicator is always shown. Without a service (it could not be made) the API reads
// as stopped.
DiduzUI::WorkspaceActivityStatus apiActivityStatus(const std::optional<DiduzAPIHost::ServiceStatus>& status);

}  // namespace ZelkVedur::Automation
