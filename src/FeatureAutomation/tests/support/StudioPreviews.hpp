#pragma once

// Hooks that put one tab of a window's automation studio into a prepared state without a user: the
// request explorer on a route with its values, a sent request, a console line run or typed, a command
// script selected (and run), the Logs tab's kind and the documentation page shown. They serve the
// pictures and the widget tests of the studio, and are built into test programs only.
//
// Main thread only. Every hook but previewLogs and previewDocs does nothing without an installed API
// service (AutomationStudio::service()). The asynchronous ones call `done` on the main thread once the
// work they started has finished (at once when they did nothing).

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Platform/Uuid.hpp"

namespace DiduzUI {
class WorkbookSession;
}

namespace FeatureAutomation::StudioPreviews {

using Session = std::shared_ptr<DiduzUI::WorkbookSession>;
using Done = std::function<void()>;

// Selects the route whose signature ("METHOD /path") is `route`, then sets the path values given (adding
// names the route does not use), merges `form` over the explorer's form (the hook's values win) and sets
// the request's preview flag. A signature no route has changes nothing.
void previewExplorer(const Session& session, const std::string& route, const std::map<std::string, std::string>& path,
                     const std::map<std::string, std::string>& form, bool preview);
// Sends the explorer's current request; `done` when its answer has arrived.
void previewSend(const Session& session, Done done);
// Runs the line in the console; `done` when its outcome has arrived.
void previewConsole(const Session& session, const std::string& line, Done done);
// Sets the console's input and recomputes its completion and hint.
void previewConsoleInput(const Session& session, const std::string& text);
// Reloads the command scripts and selects `id`; with `run`, runs it without prompt values and calls
// `done` when it has finished or after about four seconds.
void previewScript(const Session& session, const Platform::Uuid& id, bool run, Done done);
// The Logs tab shows requests (true) or changes (false).
void previewLogs(const Session& session, bool requests);
// The documentation tab shows the page of `selected` (an endpoint key or a guide).
void previewDocs(const Session& session, const std::string& selected);

}  // namespace FeatureAutomation::StudioPreviews
