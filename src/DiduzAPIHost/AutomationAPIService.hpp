#pragma once
// The application's controller of the loopback API: it owns the token manager over tokens.json, the
// request audit log and the job manager in the automation folder, the current DiduzAPI over the command
// centre, and while the API runs the server on 127.0.0.1; it starts, stops and kills that server, keeps
// the activity feed, issues tokens and writes the token file the command-line tool reads.
//
// Threads. The public operations may be called from the main thread and never wait there for the server:
// the lifecycle work (start, stop, kill, restart) runs on the service's own serial queue, because stopping
// a server joins its connection threads, and a connection thread may itself be waiting for the main thread
// to run a window's command. Each lifecycle operation answers a future; a kill while another is stopping
// the server answers the future of the one in flight. What views read (status, tokens, clients, the
// activity feed) is published as immutable snapshots that any thread reads without locking; feed items
// arrive from the event pumps and are posted to the main queue, which publishes the next snapshot (one
// that shares all but its newest items with the last, so a busy API costs the main thread what it adds).

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "AutomationConsole/ScriptRunner.hpp"
#include "AutomationConsole/ScriptStore.hpp"
#include "AutomationHTTP/AuditLog.hpp"
#include "AutomationHTTP/AutomationServer.hpp"
#include "AutomationHTTP/Jobs.hpp"
#include "AutomationHTTP/Tokens.hpp"
#include "DiduzAPIHost/ActivityFeed.hpp"
#include "DiduzAPIHost/AutomationPreferences.hpp"
#include "DiduzAPIHost/CodePolicy.hpp"
#include "DiduzAPIHost/ExplorerRequest.hpp"
#include "DiduzAutomationServer/DiduzAPI.hpp"
#include "DiduzHost/CommandCenter.hpp"
#include "Platform/Dispatch/SerialQueue.hpp"
#include "Platform/Dispatch/Thread.hpp"

namespace DiduzAPIHost {

using DiduzAutomationServer::ApplicationInfo;

struct ServiceStatus {
    enum class Kind { stopped, starting, running, failed };
    Kind kind = Kind::stopped;
    std::uint16_t port = 0;                // running; or the port taken (failed, portInUse)
    bool portInUse = false;                // failed because the port was taken
    std::string message;                   // failed otherwise
    bool isRunning() const { return kind == Kind::running; }
    friend bool operator==(const ServiceStatus&, const ServiceStatus&) = default;
};

class AutomationAPIService : public std::enable_shared_from_this<AutomationAPIService> {
  public:
    static constexpr std::size_t maxActivity = 1000;
    static constexpr std::string_view studioClientName = "Automation Studio";

    struct Environment {
        std::filesystem::path directory;
        std::shared_ptr<AutomationPreferences> preferences;
        ApplicationInfo application;
        std::uint16_t defaultPort = 47821;
        // The AI host's model and agent-run services; the API offers the AI routes only for those given.
        DiduzAutomationServer::DiduzAPIServices services;
        // "$XDG_DATA_HOME/zelk-sheet/Automation" (~/.local/share when unset).
        static std::filesystem::path defaultDirectory();
    };

    // Opens the stores (a failure becomes storageProblem()), builds the API; starts no server. Feed
    // items are posted to `mainQueue`, which must outlive the service's pumps (shutdown() ends them).
    static std::shared_ptr<AutomationAPIService> make(std::shared_ptr<DiduzHost::CommandCenter> center,
                                                      Environment environment, Platform::Executor& mainQueue);
    ~AutomationAPIService();

    // Loads the token list, then starts the server when the API is enabled.
    std::shared_future<void> bootstrap();
    std::shared_future<void> setEnabled(bool enabled);
    std::shared_future<void> setPort(std::uint16_t port);
    // Turns the API off persistently, drops every connection at once and cancels every job.
    std::shared_future<void> kill();
    // Ends the pumps, cancels the jobs, stops the server and flushes the token file.
    void shutdown();

    ServiceStatus status() const { return *status_.load(); }
    bool isEnabled() const { return enabled_.load(); }
    std::uint16_t port() const { return port_.load(); }
    std::optional<std::uint16_t> suggestedPort() const;
    const std::optional<std::string>& storageProblem() const { return storageProblem_; }
    std::shared_ptr<const ActivityFeed> activity() const { return activity_.load(); }
    // Main thread. Empties the feed; the numbering of items goes on.
    void clearActivity();
    // The text shown in a window when an API client changed its workbook; by default
    // "<client> changed this workbook through the API: <summary>".
    using ChangeNotice = std::function<std::string(const std::string& client, const std::string& summary)>;
    void setChangeNotice(ChangeNotice notice) { changeNotice_ = std::move(notice); }
    // Main thread: where that text goes (the window's status bar and the screen reader).
    using NoticeHandler = std::function<void(const DiduzCommands::WorkbookID&, const std::string& notice)>;
    void setNoticeHandler(NoticeHandler handler) { noticeHandler_ = std::move(handler); }
    std::shared_ptr<const std::vector<AutomationHTTP::TokenRecord>> tokens() const { return tokens_.load(); }
    std::shared_ptr<const std::vector<AutomationHTTP::ConnectedClient>> clients() const { return clients_.load(); }

    // Folder grants (main thread): one per folder, sorted by path; every change applies to the API's
    // next file check and is written to the preferences.
    const std::vector<FolderGrant>& grants() const { return grants_; }
    void grant(const std::filesystem::path& folder, FolderGrant::Access access);
    void revokeGrant(const std::filesystem::path& path);  // exactly that path; nothing else is matched
    // The grants as a file policy that follows every later change; callable from any thread.
    DiduzCommands::FileAccessPolicy grantedFiles() const { return GrantBox::filePolicy(grantBox_); }

    // Browser origins the server accepts besides its own. A change restarts a running server.
    std::vector<std::string> allowedOrigins() const;
    static bool isValidOrigin(const std::string& origin);
    struct OriginChange {
        bool accepted = false;
        std::shared_future<void> applied;  // ready when a running server has restarted with the list
    };
    // Trimmed and lower-cased first; an invalid origin is refused and changes nothing.
    OriginChange addOrigin(const std::string& origin);
    std::shared_future<void> removeOrigin(const std::string& origin);

    // The application's approver of commands that run code; without one such commands are denied.
    std::optional<ApprovalBox::Approver> codeApprover() const { return approvals_->approver(); }
    void setCodeApprover(std::optional<ApprovalBox::Approver> approver) { approvals_->setApprover(std::move(approver)); }

    // The console's own actor, and a runner with every scope and unrestricted files for it (code still
    // needs the approver's yes); each read builds a new executor.
    static const DiduzCommands::CommandActor& consoleActor();
    DiduzHost::CommandRunner consoleRunner() const;
    // A new runner of saved command scripts on every call: the centre's registry, the console's actor, and
    // each request through a console runner (so with the console's rights).
    AutomationConsole::ScriptRunner scriptRunner() const;

    // Tokens: the token manager's errors pass through unchanged; the list is refreshed after a change.
    AutomationHTTP::IssuedToken createToken(const std::string& clientName, const std::set<TokenScope>& scopes,
                                            std::optional<AutomationHTTP::Timestamp> expiresAt = std::nullopt);
    AutomationHTTP::IssuedToken rotateToken(const std::string& id);
    void revokeToken(const std::string& id);
    void deleteToken(const std::string& id);
    void refreshTokens();
    // The secret of the studio's own token (client "Automation Studio") for exactly `scopes`: the one it
    // holds while that token is live and was issued for those scopes, otherwise a new one valid for 24
    // hours, every other live studio token revoked first. Any thread (it works on the token store and
    // never waits for the main thread). The token manager's errors pass through unchanged.
    std::string studioBearer(const std::set<TokenScope>& scopes);
    std::optional<std::string> clientName(const std::string& tokenID) const;
    // The token and one line feed, created exclusively, never through a link, mode 0600 whatever the
    // umask. Throws std::filesystem::filesystem_error with the path.
    static void writeTokenFile(const std::string& token, const std::filesystem::path& file);
    // "export ZELK_DIDUZ_API_PORT=…\nexport ZELK_DIDUZ_API_TOKEN_FILE='…'" (the running port, else the
    // configured one).
    std::string commandLineEnvironment(const std::filesystem::path& tokenFile) const;

    const std::filesystem::path& directory() const { return directory_; }
    // The command centre the console and the scripts run over (its registry and open workbooks).
    const std::shared_ptr<DiduzHost::CommandCenter>& center() const { return center_; }
    const std::shared_ptr<DiduzAutomationServer::DiduzAPI>& api() const { return api_; }
    const std::shared_ptr<AutomationHTTP::TokenManager>& tokenManager() const { return tokenManager_; }
    const std::shared_ptr<AutomationHTTP::AuditLog>& audit() const { return audit_; }
    const std::shared_ptr<AutomationHTTP::JobManager>& jobs() const { return jobs_; }
    // The request explorer's saved requests, "requests.json" in the automation folder.
    const std::shared_ptr<SavedRequestStore>& savedRequests() const { return savedRequests_; }
    // The saved command scripts, the folder "Scripts" in the automation folder.
    const std::shared_ptr<AutomationConsole::ScriptStore>& scripts() const { return scripts_; }
    void refreshClients();

    AutomationAPIService(std::shared_ptr<DiduzHost::CommandCenter> center, Environment environment,
                         Platform::Executor& mainQueue);

  private:
    void buildAPI();
    void startPumps();
    void append(std::vector<AutomationHTTP::AuditEntry> entries);  // requests, in the order logged
    void append(std::vector<DiduzHost::CommandEvent> events);  // commands, in the order run
    // Adds to `pending` the item that names the client of an API change shown in a window, when it is one.
    void attribute(const DiduzHost::CommandEvent& event, std::vector<ActivityItem>& pending);
    void publish(ActivityItem item);
    void publish(std::vector<ActivityItem> items);  // oldest first; the feed keeps the newest maxActivity
    void setStatus(ServiceStatus status);
    void persistGrants();
    std::shared_future<void> originsChanged();
    // On the lifecycle queue.
    void startNow();
    void stopNow();
    std::shared_future<void> onQueue(std::function<void()> work);

    std::shared_ptr<DiduzHost::CommandCenter> center_;
    std::filesystem::path directory_;
    std::shared_ptr<AutomationPreferences> preferences_;
    ApplicationInfo application_;
    DiduzAutomationServer::DiduzAPIServices services_;
    Platform::Executor& mainQueue_;
    std::optional<std::string> storageProblem_;
    std::vector<FolderGrant> grants_;
    std::shared_ptr<GrantBox> grantBox_ = std::make_shared<GrantBox>();
    std::shared_ptr<ApprovalBox> approvals_ = std::make_shared<ApprovalBox>();
    mutable std::mutex originsLock_;  // the list is read by the lifecycle queue
    std::vector<std::string> allowedOrigins_;
    std::atomic<bool> enabled_ = false;
    std::atomic<std::uint16_t> port_ = 47821;

    std::shared_ptr<AutomationHTTP::TokenManager> tokenManager_;
    std::shared_ptr<AutomationHTTP::AuditLog> audit_;
    std::shared_ptr<AutomationHTTP::JobManager> jobs_;
    std::shared_ptr<DiduzAutomationServer::DiduzAPI> api_;
    std::shared_ptr<SavedRequestStore> savedRequests_;
    std::shared_ptr<AutomationConsole::ScriptStore> scripts_;

    template <class T>
    using Snapshot = std::atomic<std::shared_ptr<const T>>;
    Snapshot<ServiceStatus> status_{std::make_shared<const ServiceStatus>()};
    Snapshot<ActivityFeed> activity_{std::make_shared<const ActivityFeed>()};
    Snapshot<std::vector<AutomationHTTP::TokenRecord>> tokens_{std::make_shared<const std::vector<AutomationHTTP::TokenRecord>>()};
    Snapshot<std::vector<AutomationHTTP::ConnectedClient>> clients_{
        std::make_shared<const std::vector<AutomationHTTP::ConnectedClient>>()};
    std::int64_t nextActivityID_ = 1;  // main queue only, as what follows
    ChangeNotice changeNotice_ = [](const std::string& client, const std::string& summary) {
        return client + " changed this workbook through the API: " + summary;
    };
    NoticeHandler noticeHandler_;
    std::chrono::steady_clock::time_point tokensRefreshed_;
    std::chrono::steady_clock::time_point clientsRefreshed_;
    std::mutex studioLock_;  // guards the secret the studio holds
    std::optional<std::pair<std::string, std::string>> studioSecret_;  // token id, token

    // Every start builds a new server; they all number their connections from this one sequence, so that
    // an id seen in the clients list is never given again while the application runs.
    const std::shared_ptr<AutomationHTTP::ConnectionIDs> connectionIDs_ =
        std::make_shared<AutomationHTTP::ConnectionIDs>();
    mutable std::mutex lifecycle_;  // guards what follows
    std::shared_ptr<AutomationHTTP::AutomationServer> server_;
    std::optional<std::uint16_t> suggestedPort_;
    std::optional<std::shared_future<void>> killing_;
    Platform::Thread killer_;

    std::atomic<bool> pumping_ = false;
    std::shared_ptr<DiduzHost::EventStream> commandEvents_;
    Platform::Thread requestPump_;
    Platform::Thread commandPump_;
    std::unique_ptr<Platform::SerialQueue> queue_;  // last: drained first
};

}  // namespace DiduzAPIHost
