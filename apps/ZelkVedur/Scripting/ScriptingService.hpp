#pragma once

// The system-automation service: the application's scripting commands and workbook actions on the
// session bus (name ai.tarnwick.zelk.Vedur, object /ai/tarnwick/zelk/Vedur, interfaces
// ai.tarnwick.zelk.Scripting1 and ai.tarnwick.zelk.Intents1). It is off until the user turns it on (the
// Boolean user default "systemAutomation", off when absent): the application reads the setting and calls
// setEnabled at start-up and whenever the setting changes.
//
// Every call is served only for a peer that runs as our user; commands run through the command centre's
// local runner as the script or shortcuts actor, in commit mode, named by the caller's executable, and
// commands that run code are refused until a code approver is installed in the command centre. A call's
// reply is deferred while its command runs on a worker thread; the workbook work itself happens on the
// main queue, so the application must carry the main queue in its event loop (a MainQueueDriver).
//
// All members: main thread, with the Qt application object made.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Scripting/AskIntent.hpp"
#include "Scripting/Callers.hpp"

namespace DiduzAutomation {
class CancelFlag;
}
namespace DiduzHost {
class CommandCenter;
}
namespace Platform {
class UserDefaults;
}

namespace ZelkVedur::Scripting {

class ScriptingService {
  public:
    struct Hooks {
        // The id under which the command centre knows the front workbook window (registering it first
        // when needed); nothing when no workbook window is in front.
        std::function<std::optional<std::string>()> frontWorkbookID;
        // What "Ask" puts its questions to; none: every question is refused as not available.
        std::shared_ptr<Assistant> assistant;
        // Tests: called on the worker with a file action's cancellation flag before its work starts.
        std::function<void(const std::shared_ptr<DiduzAutomation::CancelFlag>&)> fileActionStarted = nullptr;
    };
    // What a test puts in place of the process-wide parts.
    struct Options {
        std::shared_ptr<DiduzHost::CommandCenter> center;  // none: DiduzHost::CommandCenter::shared()
        // The credentials of a peer by its unique bus name; none: asked of the bus daemon
        // (GetConnectionUnixUser, GetConnectionUnixProcessID).
        std::function<std::optional<PeerCredentials>(const std::string& busName)> peerCredentials;
        std::size_t threads = 4;  // requests that may run at once; more wait their turn
    };

    // The application's service, over the shared command centre. Never destroyed: a request still
    // running at exit must not wait for a main loop that has ended.
    static ScriptingService& shared();

    explicit ScriptingService(Options options);
    // Disables, then waits for the requests still running.
    ~ScriptingService();
    ScriptingService(const ScriptingService&) = delete;
    ScriptingService& operator=(const ScriptingService&) = delete;

    void configure(Hooks hooks);
    // On: registers the object and claims the bus name; a failure (no session bus, the name held by
    // another process) is written to the standard error and leaves the service off. Off: releases both;
    // requests already running still answer.
    void setEnabled(bool on);
    // Whether the service answers on the bus.
    bool isEnabled() const;

    // The user's switch: the Boolean under "systemAutomation", false when absent or of another type.
    static bool isEnabledIn(const Platform::UserDefaults& defaults);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ZelkVedur::Scripting
