#pragma once

// The application's composition root for automation. At launch install() builds the environment of the
// loopback API (its folder, its settings, the application's identity, the default port 47821), makes
// sure the extra commands (Python, workflows, PDF) are in the command centre's registry, creates the one
// AutomationAPIService, lets the centre's local callers (D-Bus) use the folders granted to API clients,
// installs the code approver in the service and in the command centre (not in
// testing mode, where both refuse code on their own), sends the service's change notices to the window
// of the workbook that changed, and starts the service (tokens loaded, the server started when the API
// is enabled). Afterwards the application reads the API's state through service(), stops it with
// stopNow() (the kill switch) and shuts it down at exit.
//
// The AI host hands its services over with connectAI() before install(); the API then offers its AI
// routes. The automation studio connects through studioHook when it exists.
//
// Main thread, except askApproval(), which runs on the thread of the command that asks.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "Automation/ApprovalText.hpp"
#include "Automation/AutomationFolder.hpp"
#include "DiduzAPIHost/AutomationAPIService.hpp"

namespace Platform {
class MainQueue;
class UserDefaults;
}  // namespace Platform

namespace ZelkVedur::Automation {

inline constexpr std::uint16_t defaultAPIPort = 47821;

// The identity the API reports: "Zelk Vedur", `version` or "0", `build` or empty, host "app".
DiduzAPIHost::ApplicationInfo applicationIdentity(const std::optional<std::string>& version,
                                                  const std::optional<std::string>& build,
                                                  const std::optional<std::string>& identifier);

class AutomationHost {
  public:
    // The approval alert. Shows the prompt and answers true only for "Run Once". Called on the main
    // thread; `cancelled` answers true once the request's caller has gone (deadline, disconnect), when
    // the alert must close as a denial.
    using Presenter = std::function<bool(const ApprovalPrompt& prompt, const std::function<bool()>& cancelled)>;

    struct Options {
        std::optional<std::string> automationDirectory;  // -ZELKAutomationDirectory
        bool testing = false;                           // -ZELKTesting
        std::shared_ptr<DiduzHost::CommandCenter> center;
        Platform::MainQueue* mainQueue = nullptr;
        // The settings store of a normal run (settings live under "automation.api.").
        Platform::UserDefaults* defaults = nullptr;
        DiduzAPIHost::ApplicationInfo application = applicationIdentity(std::nullopt, std::nullopt, std::nullopt);
        Presenter presenter;
        // The window name of a workbook, for the prompt's "Workbook:" line.
        std::function<std::optional<std::string>(const DiduzCommands::WorkbookID&)> documentName;
        // Where a change notice goes (the workbook's window).
        DiduzAPIHost::AutomationAPIService::NoticeHandler notices;
        // The folder inputs; absent: this process's environment.
        std::optional<FolderInputs> folders;
    };

    static AutomationHost& shared();
    AutomationHost() = default;
    ~AutomationHost();
    AutomationHost(const AutomationHost&) = delete;
    AutomationHost& operator=(const AutomationHost&) = delete;

    // Once. Never throws: a folder that cannot be used or a service that cannot be made is written to
    // the standard error and kept in problem(); the application then runs with the API off and absent.
    void install(Options options);
    const std::shared_ptr<DiduzAPIHost::AutomationAPIService>& service() const { return service_; }
    const std::optional<std::string>& problem() const { return problem_; }
    const std::optional<FolderChoice>& folder() const { return folder_; }
    // The bootstrap started by install() (ready at once when there is no service).
    const std::shared_future<void>& bootstrapped() const { return bootstrapped_; }

    // The AI services for the API's AI and agent routes; effective when given before install().
    void connectAI(DiduzAutomationServer::DiduzAPIServices services);
    // Connects the automation studio: called with the service once it exists (at once when it does).
    void connectStudio(std::function<void(const std::shared_ptr<DiduzAPIHost::AutomationAPIService>&)> studio);

    // The approver installed in the service and the command centre. Blocks its (command) thread until
    // the user answers on the main thread; a request that is cancelled, is past its answer time or whose
    // caller closed its end of the call (an HTTP client that closed its side of the connection) closes the
    // alert and is denied. Requests that come while an alert is up wait in line and are asked one after
    // the other, each in its own alert; one whose caller gives up while it waits leaves the line at once
    // and is never shown.
    DiduzCommands::ApprovalDecision askApproval(const DiduzCommands::ApprovalRequest& request);

    // The kill switch: the API off (and stored off), the listener stopped, every job cancelled. Returns
    // before the server has stopped; the future tells when it has.
    std::shared_future<void> stopNow();
    // Whether the API is starting or running (the stop action's enabling).
    bool isActive() const;
    // At exit: the service's shutdown on a worker while the main queue keeps serving window commands, for
    // at most `bound`; answers whether it finished.
    bool shutdown(std::chrono::milliseconds bound);

  private:
    struct PendingApproval {
        ApprovalPrompt prompt;
        std::function<bool()> cancelled;
        std::promise<bool> answer;
    };
    // Main thread: shows the waiting requests in turn, unless an alert is up already.
    void presentWaiting();

    Options options_;
    std::deque<std::shared_ptr<PendingApproval>> waiting_;  // main thread
    bool presenting_ = false;                               // main thread
    std::shared_ptr<DiduzAPIHost::AutomationAPIService> service_;
    std::optional<FolderChoice> folder_;
    std::optional<std::string> problem_;
    DiduzAutomationServer::DiduzAPIServices ai_;
    std::shared_future<void> bootstrapped_;
    std::function<void(const std::shared_ptr<DiduzAPIHost::AutomationAPIService>&)> studio_;
    bool installed_ = false;
};

// The extra commands (Python, workflows, PDF) in `registry`, registered there unless the registry holds
// them already (the application's centre is made with them). A refusal is written to the standard error
// and the rest goes on without them; answers whether they are all present.
bool ensureExtraCommands(DiduzCommands::DiduzCommandRegistry& registry);

}  // namespace ZelkVedur::Automation
