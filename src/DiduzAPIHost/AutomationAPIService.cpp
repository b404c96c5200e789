/*
 * Runs the automation API inside the application: it restores settings and stores, starts and
 * stops the server, and publishes what happens as snapshots. Starts and stops run one after
 * another on queue_, while the kill switch has a thread of its own; lifecycle_ guards the server
 * pointer they share. Two pump threads read audit entries and command events and post them in
 * batches to the main queue, where they become feed items. Tokens, folder grants and origins are
 * changed here too, each change refreshing its snapshot or being written to the preferences.
 */
#include "DiduzAPIHost/AutomationAPIService.hpp"

#include "Platform/Folders.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "AutomationHTTP/TokenStores.hpp"
#include "DiduzAPIHost/APIRequestBuilder.hpp"
#include "DiduzAutomationServer/Authorization.hpp"

namespace DiduzAPIHost {

namespace fs = std::filesystem;
using AutomationHTTP::ServerError;
using DiduzCommands::CommandSideEffect;

fs::path AutomationAPIService::Environment::defaultDirectory() {
    return Platform::Folders::applicationSupportFolder() / "Automation";
}

// Construction takes two steps because startPumps() calls weak_from_this(), which yields an empty
// pointer until a shared_ptr owns the object. Pumps started in the constructor would post batches
// that nobody receives.
std::shared_ptr<AutomationAPIService> AutomationAPIService::make(std::shared_ptr<DiduzHost::CommandCenter> center,
                                                                 Environment environment, Platform::Executor& mainQueue) {
    auto service = std::make_shared<AutomationAPIService>(std::move(center), std::move(environment), mainQueue);
    service->startPumps();
    service->refreshTokens();
    return service;
}

namespace {

// any_cast matches the exact stored type and converts nothing, so a missing value and one of
// another type both read as nullopt and the caller's default applies.
template <class T>
std::optional<T> preference(const AutomationPreferences& p, const std::string& name) {
    auto value = p.read(name);
    if (!value) return std::nullopt;
    if (const T* v = std::any_cast<T>(&*value)) return *v;
    return std::nullopt;
}

// setPort() stores the port as a 64-bit integer, but a plain int is accepted as well, since an
// exact type match on one of them would miss the other.
std::optional<std::int64_t> integerPreference(const AutomationPreferences& p, const std::string& name) {
    if (auto v = preference<std::int64_t>(p, name)) return v;
    if (auto v = preference<int>(p, name)) return *v;
    return std::nullopt;
}

// Reads back what persistGrants() wrote. An entry without a path or access, or with an access word
// that folderAccess() does not know, is skipped and the others are kept.
std::vector<FolderGrant> readGrants(const AutomationPreferences& p) {
    std::vector<FolderGrant> out;
    auto stored = preference<std::vector<std::map<std::string, std::string>>>(p, "grants");
    if (!stored) return out;
    for (const auto& entry : *stored) {
        auto path = entry.find("path");
        auto access = entry.find("access");
        if (path == entry.end() || access == entry.end()) continue;
        const auto kind = folderAccess(access->second);
        if (!kind) continue;
        out.push_back(FolderGrant::make(path->second, *kind));
    }
    return out;
}

}  // namespace

// The order matters: the folder must exist before the token, audit, request and script stores are
// opened in it, and buildAPI() comes last because it hands those objects on. A token file or audit
// log that cannot be opened does not stop construction; a substitute takes its place and
// storageProblem_ says why.
AutomationAPIService::AutomationAPIService(std::shared_ptr<DiduzHost::CommandCenter> center, Environment environment,
                                           Platform::Executor& mainQueue)
    : center_(std::move(center)),
      directory_(std::move(environment.directory)),
      preferences_(std::move(environment.preferences)),
      application_(std::move(environment.application)),
      services_(std::move(environment.services)),
      mainQueue_(mainQueue),
      queue_(std::make_unique<Platform::SerialQueue>("zelk-api-service")) {
    // The error code keeps a failure here from throwing; a folder that cannot be used shows when
    // the stores below open their files.
    std::error_code ec;
    fs::create_directories(directory_, ec);
    ::chmod(directory_.c_str(), 0700);  // an existing folder is tightened too
    enabled_ = preference<bool>(*preferences_, "enabled").value_or(false);
    const auto port = integerPreference(*preferences_, "port");
    // The range is checked before the narrowing cast, which would otherwise wrap: a stored 70000
    // would turn into 4464. Out of range or missing, the environment's default is used; 0 is kept.
    port_ = port && *port >= 0 && *port <= 65535 ? static_cast<std::uint16_t>(*port) : environment.defaultPort;
    if (auto origins = preference<std::vector<std::string>>(*preferences_, "origins")) {
        // Stored origins pass the same check as those added later, so an entry that is no longer
        // valid is left out of the list.
        for (const auto& o : *origins) {
            if (AutomationHTTP::ServerConfiguration::isValidOrigin(o)) allowedOrigins_.push_back(o);
        }
    }
    grants_ = readGrants(*preferences_);
    // Filled before buildAPI() builds the file policy over this box, so the restored grants are
    // there from the first command.
    grantBox_->set(grants_);
    try {
        tokenManager_ = std::make_shared<AutomationHTTP::TokenManager>(
            std::make_shared<AutomationHTTP::FileTokenStore>(directory_, "tokens.json"), 30);
    } catch (const std::exception& e) {
        storageProblem_ = "The token file could not be read (" + std::string(e.what()) +
                          "). No token is valid until it is repaired or removed.";
        tokenManager_ = std::make_shared<AutomationHTTP::TokenManager>(
            std::make_shared<DiduzAutomationServer::EphemeralTokenStore>(), 30);
    }
    try {
        audit_ = std::make_shared<AutomationHTTP::AuditLog>(directory_);
    } catch (const std::exception&) {
        // A token problem found above is kept rather than replaced, so only one message is held
        // and the token one comes first.
        if (!storageProblem_) {
            storageProblem_ = "The audit log could not be opened in " + directory_.string() +
                              ": requests are kept in memory only.";
        }
        audit_ = std::make_shared<AutomationHTTP::AuditLog>();
    }
    jobs_ = std::make_shared<AutomationHTTP::JobManager>();
    savedRequests_ = std::make_shared<SavedRequestStore>(directory_ / "requests.json");
    scripts_ = std::make_shared<AutomationConsole::ScriptStore>(directory_ / "Scripts");
    buildAPI();
}

AutomationAPIService::~AutomationAPIService() { shutdown(); }

// Called once, by the constructor; later starts make new servers from the same api_. API commands
// get their scopes from the authorization policy and their file access from the grant box, whereas
// consoleRunner() below grants every scope and unrestricted files.
void AutomationAPIService::buildAPI() {
    // The application's other actors get nothing from this executor; commands that run code need the
    // approver's yes, and without an approver they are refused (approval_denied) rather than waiting.
    auto others = codePolicy([](const DiduzCommands::CommandActor&) { return DiduzCommands::ScopeSet{}; }, approvals_);
    auto runner = center_->runner(DiduzAutomationServer::DiduzAPIAuthorization::policy(std::move(others)),
                                  GrantBox::filePolicy(grantBox_));
    DiduzAutomationServer::DiduzAPIConfiguration configuration;
    configuration.application = application_;
    // The callback holds its own copy of the runner, so it stays usable after this method returns.
    api_ = DiduzAutomationServer::DiduzAPI::make(runner.executor, tokenManager_, audit_, jobs_, configuration,
                                                 [runner](DiduzCommands::CommandRequest r) { return runner.run(std::move(r)); },
                                                 services_);
}

// Each pump waits for a first item, gathers what follows and posts the batch. The threads use this
// directly for pumping_ and mainQueue_, which holds only because shutdown() joins them before the
// members go; the posted tasks may run later than that and so carry a weak pointer.
void AutomationAPIService::startPumps() {
    // Set before the threads start, since their loops end as soon as they read false.
    pumping_ = true;
    std::weak_ptr<AutomationAPIService> weak = weak_from_this();
    auto requests = audit_->stream();
    commandEvents_ = center_->events();
    // A busy API logs many requests a second: the pump hands them to the main queue in batches (what
    // arrives within 10 ms, at most 256), so each batch makes one snapshot of the feed, not one per request.
    requestPump_ = Platform::Thread({"zelk-api-requests"}, [this, weak, requests] {
        while (pumping_) {
            // The wait is bounded so that the loop looks at pumping_ again at least about every
            // 100 ms on an idle API; shutdown() waits that long for the join.
            auto entry = requests->next(std::chrono::milliseconds(100));
            if (!entry) continue;
            std::vector<AutomationHTTP::AuditEntry> batch{std::move(*entry)};
            // The deadline is fixed when the first entry arrives and later entries do not extend
            // it, so a steady stream cannot hold a batch back. An entry arriving 4 ms in leaves
            // about 6 ms for the next ones.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
            while (batch.size() < 256) {
                const auto left = until - std::chrono::steady_clock::now();
                if (left <= std::chrono::nanoseconds::zero()) break;
                auto more = requests->next(std::chrono::duration_cast<std::chrono::nanoseconds>(left));
                if (!more) break;
                batch.push_back(std::move(*more));
            }
            mainQueue_.post([weak, batch = std::move(batch)]() mutable {
                // If the service is gone by the time the main queue gets here, the batch is
                // dropped.
                if (auto self = weak.lock()) self->append(std::move(batch));
            });
        }
    });
    auto events = commandEvents_;
    // Command events come in batches too (one per write of a busy client): each batch makes one snapshot.
    commandPump_ = Platform::Thread({"zelk-api-commands"}, [this, weak, events] {
        while (pumping_) {
            auto event = events->next(std::chrono::milliseconds(100));
            if (!event) continue;
            std::vector<DiduzHost::CommandEvent> batch{std::move(*event)};
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
            while (batch.size() < 256) {
                const auto left = until - std::chrono::steady_clock::now();
                if (left <= std::chrono::nanoseconds::zero()) break;
                auto more = events->next(std::chrono::duration_cast<std::chrono::nanoseconds>(left));
                if (!more) break;
                batch.push_back(std::move(*more));
            }
            mainQueue_.post([weak, batch = std::move(batch)]() mutable {
                if (auto self = weak.lock()) self->append(std::move(batch));
            });
        }
    });
}

// Runs on the main queue, posted by the request pump. The items are published first, then the
// client and token lists are refreshed if their intervals have passed; the token list is read only
// when some entry of the batch carried a token.
void AutomationAPIService::append(std::vector<AutomationHTTP::AuditEntry> entries) {
    bool withToken = false;
    std::vector<ActivityItem> items;
    items.reserve(entries.size());
    for (auto& entry : entries) {
        withToken = withToken || entry.tokenID.has_value();
        const auto time = entry.time;
        items.push_back({nextActivityID_++, time, ActivityItem::Request{std::move(entry)}});
    }
    publish(std::move(items));
    // The list of connections and the token list (with last-used times) follow a burst of requests at
    // most every 0.25 s and 0.4 s; the clients view reads the connections anew as it shows them.
    const auto now = std::chrono::steady_clock::now();
    if (now - clientsRefreshed_ >= std::chrono::milliseconds(250)) {
        clientsRefreshed_ = now;
        refreshClients();
    }
    if (withToken && now - tokensRefreshed_ >= std::chrono::milliseconds(400)) {
        tokensRefreshed_ = now;
        refreshTokens();
    }
}

void AutomationAPIService::append(std::vector<DiduzHost::CommandEvent> events) {
    std::vector<ActivityItem> items;
    // An event gives at most two items, the command itself and the change attributed to it.
    items.reserve(events.size() * 2);
    for (auto& event : events) {
        const AutomationHTTP::Timestamp time = std::chrono::time_point_cast<std::chrono::milliseconds>(event.time);
        // The event is copied, not moved, because attribute() still reads it. The command takes
        // its id first, so it stands in the feed before the change it caused.
        items.push_back(ActivityItem{nextActivityID_++, time, ActivityItem::Command{event}});
        attribute(event, items);
    }
    publish(std::move(items));
}

// The change record of a committed API command on a workbook open in a window, found by the request's
// id, becomes an item naming the client, and the window is told. The user's own edits and other actors'
// commands are never attributed, and headless workbooks have no window to tell.
void AutomationAPIService::attribute(const DiduzHost::CommandEvent& event, std::vector<ActivityItem>& pending) {
    using DiduzCommands::CommandActor;
    // Equal revisions before and after mean that the command succeeded without changing the
    // workbook, so there is no change to name.
    if (event.actor.kind != CommandActor::Kind::api || event.outcome != DiduzHost::CommandEvent::Outcome::succeeded ||
        event.mode != DiduzCommands::ExecutionMode::commit || !event.workbook || !event.revisionAfter ||
        event.revisionAfter == event.revisionBefore)
        return;
    if (!center_->directory()->handle(*event.workbook)) return;
    // The search runs from the newest of the last 20 records, as the event normally arrives soon
    // after its record. A record already pushed out by 20 newer ones gets no item.
    const auto records = center_->history()->records(*event.workbook, 20);
    const auto record = std::find_if(records.rbegin(), records.rend(), [&](const DiduzCommands::ChangeRecord& r) {
        return r.requestID == event.requestID && r.actor.kind == CommandActor::Kind::api;
    });
    if (record == records.rend()) return;
    // A change is identified by its workbook and its sequence number together. Both the batch in
    // hand and the published feed are searched, because items of this batch are not in the feed
    // yet.
    const auto attributed = [&](const ActivityItem& item) {
        const auto* c = std::get_if<ActivityItem::APIChange>(&item.source);
        return c && c->workbook == *event.workbook && c->record.sequence == record->sequence;
    };
    if (std::any_of(pending.begin(), pending.end(), attributed)) return;
    // Only the newest items can hold it: a record is attributed as its event arrives.
    const auto feed = activity();
    const std::size_t recent = std::min<std::size_t>(feed->size(), 64);
    if (std::any_of(feed->end() - static_cast<std::ptrdiff_t>(recent), feed->end(), attributed)) return;
    auto name = clientName(record->actor.id);
    // The token snapshot can be older than the token that made the change, so it is read anew once
    // before giving up.
    if (!name) {
        refreshTokens();
        name = clientName(record->actor.id);
    }
    if (!name) return;  // the token is gone: nobody to name
    const AutomationHTTP::Timestamp time = std::chrono::time_point_cast<std::chrono::milliseconds>(record->time);
    pending.push_back(ActivityItem{nextActivityID_++, time, ActivityItem::APIChange{*record, *event.workbook, *name}});
    // The handler is optional; without one the change still appears in the feed.
    if (noticeHandler_) noticeHandler_(*event.workbook, changeNotice_(*name, record->summary));
}

// Readers that hold the old snapshot keep it unchanged. nextActivityID_ is not reset, so ids given
// afterwards do not repeat those of cleared items.
void AutomationAPIService::clearActivity() {
    activity_.store(std::make_shared<const ActivityFeed>());
}

void AutomationAPIService::publish(ActivityItem item) {
    std::vector<ActivityItem> one;
    one.push_back(std::move(item));
    publish(std::move(one));
}

// Loading the feed, appending and storing it are separate steps, so two calls at the same time
// could lose one batch. The pumps meet this by posting their batches to the main queue; a new
// caller must keep to the same thread.
void AutomationAPIService::publish(std::vector<ActivityItem> items) {
    if (items.empty()) return;
    activity_.store(std::make_shared<const ActivityFeed>(activity()->appended(std::move(items), maxActivity)));
}

// The pointer is copied under the lock and the server is asked outside it, so lifecycle_ is not
// held during the call, and the copy keeps the server alive if a stop takes it meanwhile. Without
// a server the list is empty.
void AutomationAPIService::refreshClients() {
    std::shared_ptr<AutomationHTTP::AutomationServer> server;
    {
        std::lock_guard lock(lifecycle_);
        server = server_;
    }
    auto list = std::make_shared<const std::vector<AutomationHTTP::ConnectedClient>>(
        server ? server->connectedClients() : std::vector<AutomationHTTP::ConnectedClient>{});
    clients_.store(std::move(list));
}

// Replaces the whole status at once, so a reader never sees a new kind with an old port or
// message.
void AutomationAPIService::setStatus(ServiceStatus status) {
    status_.store(std::make_shared<const ServiceStatus>(std::move(status)));
}

std::optional<std::uint16_t> AutomationAPIService::suggestedPort() const {
    std::lock_guard lock(lifecycle_);
    return suggestedPort_;
}

// Work on this queue runs one task at a time in the order given, which keeps a start from
// overlapping a stop. An empty task is used where nothing is to be done: its future is ready once
// the tasks queued before it have run.
std::shared_future<void> AutomationAPIService::onQueue(std::function<void()> work) {
    return queue_->submit([work = std::move(work)] { work(); }).share();
}

namespace {

// Turns a server error into the text shown with a failed status. The return after the switch
// serves a value that matches none of the cases.
std::string describe(const ServerError& e) {
    using K = ServerError::Kind;
    switch (e.kind) {
        case K::nonLoopbackHost: return "The server only binds the loopback interface; \u201C" + e.payload + "\u201D is refused.";
        case K::invalidAllowedOrigin: return "\u201C" + e.payload + "\u201D is not a valid origin.";
        case K::invalidConfiguration: return "Invalid configuration: " + e.payload + ".";
        case K::portInUse: return "Port " + e.payload + " is already in use.";
        case K::listenerFailed: return "The listener failed: " + e.payload + ".";
        case K::cancelled: return "Cancelled.";
    }
    return e.payload;
}

}  // namespace

// Meant for the service queue. A call while the server runs does nothing, so enabling twice keeps
// the same listener and its connections.
void AutomationAPIService::startNow() {
    if (status().isRunning()) return;
    setStatus({ServiceStatus::Kind::starting, 0, false, {}});
    AutomationHTTP::ServerConfiguration configuration;
    configuration.port = port_;
    {
        std::lock_guard lock(originsLock_);
        // The server gets its own copy of the origins, which is why originsChanged() has to
        // restart it.
        configuration.allowedOrigins = {allowedOrigins_.begin(), allowedOrigins_.end()};
    }
    auto server = api_->makeServer(configuration, connectionIDs_);
    {
        std::lock_guard lock(lifecycle_);
        suggestedPort_.reset();
        // Stored before start() is called, so that kill() can reach a server that is still
        // starting. The suggestion from an earlier failure is cleared in the same step.
        server_ = server;
    }
    try {
        const auto bound = server->start();
        // The status carries the port that start() returned, which need not be the configured one.
        setStatus({ServiceStatus::Kind::running, bound, false, {}});
    } catch (const ServerError& e) {
        std::lock_guard lock(lifecycle_);
        server_.reset();
        if (e.kind == ServerError::Kind::portInUse) {
            // The suggestion is stored before the failed status is published, so whoever reacts to
            // that status finds it. The flag set to true marks this failure as a port conflict.
            suggestedPort_ = PortProbe::firstFree(port_);
            setStatus({ServiceStatus::Kind::failed, port_, true, describe(e)});
        } else if (e.kind == ServerError::Kind::cancelled) {
            // A cancelled start is reported as stopped, not as a failure.
            setStatus({ServiceStatus::Kind::stopped, 0, false, {}});
        } else {
            setStatus({ServiceStatus::Kind::failed, 0, false, describe(e)});
        }
    } catch (const std::exception& e) {
        std::lock_guard lock(lifecycle_);
        server_.reset();
        setStatus({ServiceStatus::Kind::failed, 0, false, e.what()});
    }
}

// Taking the pointer out under the lock means that a stop and a kill at the same time cannot both
// get the server. Stopping happens outside the lock, and with no server the call still sets the
// status to stopped and empties the client list.
void AutomationAPIService::stopNow() {
    std::shared_ptr<AutomationHTTP::AutomationServer> server;
    {
        std::lock_guard lock(lifecycle_);
        server.swap(server_);
    }
    if (server) server->stop();
    setStatus({ServiceStatus::Kind::stopped, 0, false, {}});
    refreshClients();
}

// Brings the server up at launch only if it was left enabled.
std::shared_future<void> AutomationAPIService::bootstrap() {
    refreshTokens();
    if (!enabled_) return onQueue([] {});
    return onQueue([this] { startNow(); });
}

// The choice is saved before the server is touched, so it is kept even when the start fails, for
// example on a port in use, and the next bootstrap() tries again.
std::shared_future<void> AutomationAPIService::setEnabled(bool enabled) {
    enabled_ = enabled;
    preferences_->write("enabled", std::any(enabled));
    return onQueue([this, enabled] { enabled ? startNow() : stopNow(); });
}

// Choosing the running port again changes nothing. Otherwise the port is saved even while the API
// is disabled, and an enabled one is stopped and started in a single task, so no other queued task
// comes between the two.
std::shared_future<void> AutomationAPIService::setPort(std::uint16_t port) {
    if (port == port_ && status().isRunning()) return onQueue([] {});
    port_ = port;
    preferences_->write("port", std::any(static_cast<std::int64_t>(port)));
    {
        std::lock_guard lock(lifecycle_);
        suggestedPort_.reset();
    }
    if (!enabled_) return onQueue([] {});
    return onQueue([this] {
        stopNow();
        startNow();
    });
}

// Saves the API as disabled before dropping anything, so the next launch does not bring it back.
// It bypasses queue_, where it would have to wait behind a start or stop in progress, and returns
// a future that is ready when the server is gone.
std::shared_future<void> AutomationAPIService::kill() {
    enabled_ = false;
    preferences_->write("enabled", std::any(false));
    std::lock_guard lock(lifecycle_);
    // A second kill while the first is still stopping joins it: the server is dropped once.
    if (killing_) return *killing_;
    // Joining under the lock cannot deadlock: the earlier thread cleared killing_ in its last use
    // of lifecycle_ and has only its promise left to fulfil.
    if (killer_.joinable()) killer_.join();  // an earlier kill, finished
    std::shared_ptr<AutomationHTTP::AutomationServer> server;
    server.swap(server_);
    auto done = std::make_shared<std::promise<void>>();
    killing_ = done->get_future().share();
    // The kill switch runs on a thread of its own, not the caller's: dropping the connections joins their
    // threads, and one of them may be waiting for the main thread to run a window's command.
    killer_ = Platform::Thread({"zelk-api-kill"}, [this, server, done] {
        if (server) server->killSwitch();
        // The server is gone with its connections: the audit file is closed as after a stop, so the next
        // start opens "audit.jsonl" afresh (a file moved or removed meanwhile is made anew, 0600).
        audit_->close();
        jobs_->cancelAll();
        setStatus({ServiceStatus::Kind::stopped, 0, false, {}});
        refreshClients();
        {
            std::lock_guard inner(lifecycle_);
            // Cleared before the promise is fulfilled, so a caller that waited and then kills
            // again starts a new kill instead of joining the finished one.
            killing_.reset();
        }
        done->set_value();
    });
    return *killing_;
}

// Pumps end first, then a running kill, then the jobs and the server, and the token store is
// flushed last. It can be called explicitly and again by the destructor: the exchange lets only
// the first call end the pumps, and the later steps find nothing left to stop.
void AutomationAPIService::shutdown() {
    if (pumping_.exchange(false)) {
        if (requestPump_.joinable()) requestPump_.join();
        if (commandPump_.joinable()) commandPump_.join();
        if (commandEvents_) commandEvents_->close();
    }
    std::optional<std::shared_future<void>> killing;
    {
        std::lock_guard lock(lifecycle_);
        killing = killing_;
    }
    // Waited for without the lock, since the kill thread needs lifecycle_ to finish; waiting while
    // holding it would block both.
    if (killing) killing->wait();
    {
        std::lock_guard lock(lifecycle_);
        if (killer_.joinable()) killer_.join();
    }
    jobs_->cancelAll();
    // sync() runs the stop at once when the shutdown comes from the queue's own thread, which a wait for a
    // task queued behind it would never see run. A stop that fails does not end the shutdown.
    if (queue_) {
        try {
            queue_->sync([this] { stopNow(); });
        } catch (const std::exception&) {
        }
    }
    try {
        tokenManager_->flush();
    } catch (...) {  // the last-used times are a convenience; termination goes on
    }
}

// A folder has one grant at most: granting it again replaces the access. The comparison uses the
// path that FolderGrant::make() produced, not the one passed in, and the list is kept sorted by
// path.
void AutomationAPIService::grant(const fs::path& folder, FolderGrant::Access access) {
    auto g = FolderGrant::make(folder, access);
    std::erase_if(grants_, [&](const FolderGrant& other) { return other.path == g.path; });
    grants_.push_back(std::move(g));
    std::sort(grants_.begin(), grants_.end(),
              [](const FolderGrant& a, const FolderGrant& b) { return a.path.string() < b.path.string(); });
    persistGrants();
}

// The path is compared as text with the stored one, so it must be given as the grant list holds
// it; another spelling of the same folder matches nothing.
void AutomationAPIService::revokeGrant(const fs::path& path) {
    std::erase_if(grants_, [&](const FolderGrant& g) { return g.path.string() == path.string(); });
    persistGrants();
}

// The box is updated first, as the API's file policy was built over it; then the list is saved as
// path and access pairs, the form that readGrants() expects.
void AutomationAPIService::persistGrants() {
    grantBox_->set(grants_);
    std::vector<std::map<std::string, std::string>> stored;
    for (const auto& g : grants_) stored.push_back({{"path", g.path.string()}, {"access", std::string(toString(g.access))}});
    preferences_->write("grants", std::any(std::move(stored)));
}

std::vector<std::string> AutomationAPIService::allowedOrigins() const {
    std::lock_guard lock(originsLock_);
    return allowedOrigins_;
}

bool AutomationAPIService::isValidOrigin(const std::string& origin) {
    return AutomationHTTP::ServerConfiguration::isValidOrigin(origin);
}

// The flag in the result tells whether the origin is in the list afterwards: false when it is
// refused, true when it was added or already there. Only a real addition is saved and restarts a
// running server.
AutomationAPIService::OriginChange AutomationAPIService::addOrigin(const std::string& origin) {
    const auto first = origin.find_first_not_of(" \t\r\n\v\f");
    // Cuts white space at both ends: in " AB " the first kept position is 1 and the last is 2, so
    // 2 characters from position 1 remain. Text of white space alone becomes empty and goes
    // through the same check.
    std::string text = first == std::string::npos ? std::string() : origin.substr(first, origin.find_last_not_of(" \t\r\n\v\f") - first + 1);
    text = AutomationHTTP::asciiLower(text);
    if (!isValidOrigin(text)) return {false, onQueue([] {})};
    {
        std::lock_guard lock(originsLock_);
        if (std::find(allowedOrigins_.begin(), allowedOrigins_.end(), text) != allowedOrigins_.end())
            return {true, onQueue([] {})};
        allowedOrigins_.push_back(text);
    }
    return {true, originsChanged()};
}

// The match is exact, so the origin must be given as stored, trimmed and in lower case.
std::shared_future<void> AutomationAPIService::removeOrigin(const std::string& origin) {
    {
        std::lock_guard lock(originsLock_);
        std::erase(allowedOrigins_, origin);
    }
    return originsChanged();
}

// Called after originsLock_ is released, because allowedOrigins() and startNow() take it
// themselves.
std::shared_future<void> AutomationAPIService::originsChanged() {
    preferences_->write("origins", std::any(allowedOrigins()));
    return onQueue([this] {
        if (!status().isRunning()) return;  // the next start reads the list
        stopNow();
        startNow();
    });
}

const DiduzCommands::CommandActor& AutomationAPIService::consoleActor() {
    static const auto actor = DiduzCommands::CommandActor::make(DiduzCommands::CommandActor::Kind::cli, "console",
                                                                 "Automation Console");
    return actor;
}

// The console acts for the user, so it gets all scopes and unrestricted files, but commands that
// run code still go through the same approvals as those of the API.
DiduzHost::CommandRunner AutomationAPIService::consoleRunner() const {
    auto policy = codePolicy(
        [](const DiduzCommands::CommandActor&) {
            return DiduzCommands::ScopeSet(DiduzCommands::allCommandScopes.begin(), DiduzCommands::allCommandScopes.end());
        },
        approvals_);
    return center_->runner(std::move(policy), DiduzCommands::FileAccessPolicy::unrestricted());
}

AutomationConsole::ScriptRunner AutomationAPIService::scriptRunner() const {
    // Shared so that the callback keeps the runner alive for as long as the script runner holds
    // the callback.
    auto runner = std::make_shared<DiduzHost::CommandRunner>(consoleRunner());
    return AutomationConsole::ScriptRunner(center_->registry(), consoleActor(),
                                           [runner](const DiduzCommands::CommandRequest& request) { return runner->run(request); });
}

// Replaces the token snapshot that tokens() and clientName() read. Each method here that changes a
// token calls it afterwards, or the old list would stay visible.
void AutomationAPIService::refreshTokens() {
    tokens_.store(std::make_shared<const std::vector<AutomationHTTP::TokenRecord>>(tokenManager_->list()));
}

AutomationHTTP::IssuedToken AutomationAPIService::createToken(const std::string& clientName,
                                                              const std::set<TokenScope>& scopes,
                                                              std::optional<AutomationHTTP::Timestamp> expiresAt) {
    auto issued = tokenManager_->create(clientName, scopes, expiresAt);
    refreshTokens();
    return issued;
}

// If the studio's own token is rotated, the remembered secret is replaced too; otherwise
// studioBearer() would go on handing out the old one, as its id still looks valid in the list.
AutomationHTTP::IssuedToken AutomationAPIService::rotateToken(const std::string& id) {
    auto issued = tokenManager_->rotate(id);
    {
        std::lock_guard hold(studioLock_);
        if (studioSecret_ && studioSecret_->first == id) studioSecret_->second = issued.token;
    }
    refreshTokens();
    return issued;
}

// The remembered studio secret is dropped with its token, so the next studioBearer() call issues a
// new one.
void AutomationAPIService::revokeToken(const std::string& id) {
    tokenManager_->revoke(id);
    {
        std::lock_guard hold(studioLock_);
        if (studioSecret_ && studioSecret_->first == id) studioSecret_.reset();
    }
    refreshTokens();
}

void AutomationAPIService::deleteToken(const std::string& id) {
    tokenManager_->remove(id);
    {
        std::lock_guard hold(studioLock_);
        if (studioSecret_ && studioSecret_->first == id) studioSecret_.reset();
    }
    refreshTokens();
}

// Returns the secret of a token for the studio's own requests, reusing the remembered one while it
// is neither revoked nor expired and has exactly these scopes. The lock is held throughout, so two
// callers at once cannot each issue a token and revoke the other's.
std::string AutomationAPIService::studioBearer(const std::set<TokenScope>& scopes) {
    std::lock_guard hold(studioLock_);
    refreshTokens();
    const auto now = AutomationHTTP::wallNow();
    const auto list = tokens();
    if (studioSecret_)
        for (const auto& r : *list)
            if (r.id == studioSecret_->first) {
                if (!r.isRevoked() && !r.isExpired(now) && r.scopes == scopes) return studioSecret_->second;
                break;
            }
    // Reaching this point means that no usable secret is in memory, for instance after a restart
    // or with other scopes. Tokens left under the studio's client name are revoked before a new
    // one is made, so they do not pile up.
    for (const auto& r : *list)
        if (r.clientName == studioClientName && !r.isRevoked()) try {
                tokenManager_->revoke(r.id);
            } catch (const std::exception&) {
                // A token that cannot be revoked now expires by itself within a day.
            }
    auto issued = tokenManager_->create(std::string(studioClientName), scopes, now + std::chrono::hours(24));
    studioSecret_ = std::pair(issued.record.id, issued.token);
    refreshTokens();
    return issued.token;
}

// Searches the snapshot, not the token manager, so a token created since the last refresh is not
// found; attribute() refreshes and asks again for that reason.
std::optional<std::string> AutomationAPIService::clientName(const std::string& tokenID) const {
    for (const auto& r : *tokens()) {
        if (r.id == tokenID) return r.clientName;
    }
    return std::nullopt;
}

// Writes the token and a line break to a new file that only its owner can read. O_EXCL makes the
// open fail if something still stands at the path, so a failed unlink is reported there instead of
// an existing file being reused.
void AutomationAPIService::writeTokenFile(const std::string& token, const fs::path& file) {
    ::unlink(file.c_str());  // a file or a link itself, never its target; a failure shows at the open
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw fs::filesystem_error("The token file could not be created", file,
                                   std::error_code(errno, std::generic_category()));
    }
    ::fchmod(fd, 0600);  // the process's umask cannot narrow it, and nothing widens it
    const std::string bytes = token + "\n";
    const auto written = ::write(fd, bytes.data(), bytes.size());
    // Saved at once, because close() may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (written != static_cast<ssize_t>(bytes.size())) {
        // A short write sets no errno, so it is reported as EIO; only a result below zero uses the
        // saved error.
        throw fs::filesystem_error("The token file could not be written", file,
                                   std::error_code(written < 0 ? error : EIO, std::generic_category()));
    }
}

// Gives the shell lines that point a command-line client at this service. A running server's
// actual port is preferred to the configured one, and the file path is quoted so that spaces or
// quotes in it stay part of the value.
std::string AutomationAPIService::commandLineEnvironment(const fs::path& tokenFile) const {
    const auto s = status();
    const std::uint16_t port = s.isRunning() ? s.port : port_.load();
    return "export ZELK_DIDUZ_API_PORT=" + std::to_string(port) +
           "\nexport ZELK_DIDUZ_API_TOKEN_FILE=" + APIRequestBuilder::shellQuoted(tokenFile.string());
}

}  // namespace DiduzAPIHost
