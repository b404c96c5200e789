#pragma once

// Python Studio's place in the application, without the widgets: the store that gives every workbook
// session exactly one studio model, and the process's list of runs in progress, which quitting stops.
// The widgets' registration (the pane, the menu action, the quit hook) is FeaturePythonViews'.

#include <chrono>
#include <memory>
#include <stop_token>
#include <string_view>

namespace DiduzUI {
class WorkbookSession;
}

namespace FeaturePython {

class PythonStudioModel;

namespace PythonFeature {
inline constexpr std::string_view paneID = "python";
inline constexpr std::string_view actionID = "python.studio";
}  // namespace PythonFeature

namespace PythonStudioStore {
// The session's model, made on first use and released with the session. Main thread.
std::shared_ptr<PythonStudioModel> model(DiduzUI::WorkbookSession& session);
// The model when one was made; none otherwise.
std::shared_ptr<PythonStudioModel> existing(DiduzUI::WorkbookSession& session);
}  // namespace PythonStudioStore

namespace RunningScripts {
// A run in progress registers its stop source until it ends. Any thread.
std::uint64_t add(std::stop_source stop);
void remove(std::uint64_t id);
// Asks every run in progress to stop and returns at once: the runs' own threads end their scripts.
// Called when the application quits.
void stopAll();
std::size_t count();
// Waits at most `limit` for the runs to end (their threads stop the scripts' processes); true when none is
// left. Quitting waits this bounded time so that an unrestricted script does not outlive the application.
bool waitForAll(std::chrono::milliseconds limit);
}  // namespace RunningScripts

}  // namespace FeaturePython
