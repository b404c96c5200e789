/*
 * Runs commands for the application's callers and keeps one numbered log of what those runs and
 * the user's own window edits did. A request goes through a runner to an executor, and its result
 * or error becomes an event; a window edit arrives through the handle's mutation callback and goes
 * to the change history first, then to the log. The log keeps a bounded ring and pushes each event
 * to the live streams, where readers wait with a timeout. Executors made by one centre share its
 * registry, directory and history, while local runners also read the approver, consent and folders
 * from one locked box at the time of each check.
 */
#include "DiduzHost/CommandCenter.hpp"

#include <unistd.h>

#include <cstdio>

#include "DiduzCommandsPlus/Host.hpp"
#include "DiduzIO/FormatRegistration.hpp"
#include "Platform/Dispatch/MainQueue.hpp"

namespace DiduzHost {

using Code = DiduzCommandError::Code;

namespace {

// The reason given when a run needs approval and no approver is set.
constexpr const char* denialWithoutApprover = "Running code from a script or a shortcut needs an approval in the Zelk Vedur window.";

}  // namespace

// ---- CommandEvent ----

JSONValue CommandEvent::json() const {
    JSONValue::Object o{{"sequence", JSONValue(sequence)},
                        {"time", JSONValue(isoDateText(time))},
                        {"actor", actor.json()},
                        {"command", JSONValue(command)},
                        {"requestID", JSONValue(requestID)},
                        {"mode", JSONValue(toString(mode))},
                        {"outcome", JSONValue(outcome == Outcome::succeeded ? "succeeded" : "failed")},
                        {"summary", JSONValue(summary)},
                        {"durationMs", JSONValue(durationMs)}};
    // An unset optional adds no member, and fromJSON leaves the field unset in turn, so absence
    // survives the round trip.
    if (workbook) o.emplace("workbook", JSONValue(workbook->rawValue));
    if (revisionBefore) o.emplace("revisionBefore", JSONValue(*revisionBefore));
    if (revisionAfter) o.emplace("revisionAfter", JSONValue(*revisionAfter));
    if (errorCode) o.emplace("errorCode", JSONValue(*errorCode));
    return JSONValue(std::move(o));
}

CommandEvent CommandEvent::fromJSON(const JSONValue& json) {
    using K = JSONDecodingError::Kind;
    if (!json.isObject()) throw JSONDecodingError(K::typeMismatch, {}, "Expected an object.");
    // Presence is checked before types, so the error kind tells the cases apart: no "outcome" is
    // keyNotFound, an outcome of 5 is typeMismatch, and an outcome of "done" is dataCorrupted.
    for (const char* key : {"sequence", "time", "actor", "command", "requestID", "mode", "outcome", "summary", "durationMs"}) {
        if (!json.contains(key)) throw JSONDecodingError(K::keyNotFound, {}, std::string("No value for key ") + key + ".", key);
    }
    const auto text = [&](const char* key) {
        const std::string* s = json[key].stringValue();
        if (!s) throw JSONDecodingError(K::typeMismatch, {std::string(key)}, "Expected a string.");
        return *s;
    };
    CommandEvent e;
    auto sequence = json["sequence"].intValue();
    if (!sequence) throw JSONDecodingError(K::typeMismatch, {std::string("sequence")}, "Expected an integer.");
    e.sequence = *sequence;
    auto time = isoDateFromText(text("time"));
    if (!time) throw JSONDecodingError(K::dataCorrupted, {std::string("time")}, "Expected an ISO 8601 date.");
    e.time = *time;
    e.actor = CommandActor::fromJSON(json["actor"]);
    e.command = text("command");
    e.requestID = text("requestID");
    auto mode = executionModeFromString(text("mode"));
    if (!mode) throw JSONDecodingError(K::dataCorrupted, {std::string("mode")}, "Unknown mode.");
    e.mode = *mode;
    const std::string outcome = text("outcome");
    if (outcome != "succeeded" && outcome != "failed") {
        throw JSONDecodingError(K::dataCorrupted, {std::string("outcome")}, "Unknown outcome.");
    }
    e.outcome = outcome == "succeeded" ? Outcome::succeeded : Outcome::failed;
    e.summary = text("summary");
    auto duration = json["durationMs"].doubleValue();
    if (!duration) throw JSONDecodingError(K::typeMismatch, {std::string("durationMs")}, "Expected a number.");
    e.durationMs = *duration;
    // The optional members are read leniently: a value of another type leaves the field unset
    // instead of failing the whole event.
    if (const std::string* wb = json["workbook"].stringValue()) e.workbook = WorkbookID{*wb};
    if (auto b = json["revisionBefore"].intValue()) e.revisionBefore = *b;
    if (auto a = json["revisionAfter"].intValue()) e.revisionAfter = *a;
    if (const std::string* c = json["errorCode"].stringValue()) e.errorCode = *c;
    return e;
}

// ---- EventStream and EventLog ----

EventStream::~EventStream() { close(); }

// Setting closed_ under the lock makes a second call return early, so the destructor may follow an
// explicit close. The callback is swapped out and called after the lock is released, because it
// takes the log's mutex and no stream lock should be held while waiting for that one.
void EventStream::close() {
    std::function<void()> unsubscribe;
    {
        std::lock_guard guard(mutex_);
        if (closed_) return;
        closed_ = true;
        unsubscribe.swap(unsubscribe_);
    }
    // Every waiting reader must wake here, as no later push will do it.
    ready_.notify_all();
    if (unsubscribe) unsubscribe();
}

void EventStream::push(const CommandEvent& event) {
    {
        std::lock_guard guard(mutex_);
        if (closed_) return;
        waiting_.push_back(event);
        // The slow reader loses events, not the log: with 1000 waiting, one more push drops the
        // oldest. A reader can notice the loss as a gap in the sequence numbers.
        if (waiting_.size() > capacity) waiting_.pop_front();
    }
    ready_.notify_one();
}

std::optional<CommandEvent> EventStream::next(std::chrono::nanoseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate is tested before waiting and after each wake-up, so a queued event is answered
    // at once and a spurious wake-up does not end the wait.
    ready_.wait_for(lock, timeout, [&] { return closed_ || !waiting_.empty(); });
    // The queue is tested, not closed_: events queued before the close are still handed out, one
    // per call, and only then does a closed stream answer none.
    if (waiting_.empty()) return std::nullopt;
    CommandEvent e = std::move(waiting_.front());
    waiting_.pop_front();
    return e;
}

// A capacity of zero or less becomes 1, so the newest event is always kept.
EventLog::EventLog(std::int64_t capacity) : capacity_(std::max<std::int64_t>(1, capacity)) {}

void EventLog::append(const std::function<CommandEvent(std::int64_t)>& build) {
    // Declared outside the locked block on purpose. If a subscriber lets go of its stream
    // meanwhile, this list holds the last reference, and destroying the stream unsubscribes it,
    // which locks mutex_; inside the block that would deadlock.
    std::vector<std::shared_ptr<EventStream>> targets;
    CommandEvent event;
    {
        std::lock_guard guard(mutex_);
        // The callback runs with mutex_ held, so it must not call back into this log. If it
        // throws, next_ has not moved and the number goes to the next event, leaving no gap.
        event = build(next_);
        ++next_;
        ring_.push_back(event);
        while (static_cast<std::int64_t>(ring_.size()) > capacity_) ring_.pop_front();
        for (const auto& [key, weak] : subscribers_) {
            if (auto s = weak.lock()) targets.push_back(std::move(s));
        }
    }
    for (const auto& s : targets) s->push(event);
}

std::vector<CommandEvent> EventLog::recent(std::optional<std::int64_t> limit) const {
    std::lock_guard guard(mutex_);
    if (!limit) return {ring_.begin(), ring_.end()};
    // This must come before the cast below: -1 as an unsigned size would be huge and would answer
    // the whole ring instead of nothing.
    if (*limit <= 0) return {};
    // With 5 events kept, a limit of 3 answers the last three, oldest first, and a limit of 9
    // answers all five.
    const auto keep = std::min<std::size_t>(ring_.size(), static_cast<std::size_t>(*limit));
    return {ring_.end() - static_cast<std::ptrdiff_t>(keep), ring_.end()};
}

std::shared_ptr<EventStream> EventLog::stream() {
    auto s = std::make_shared<EventStream>();
    const Platform::Uuid key = Platform::Uuid::random();
    {
        std::lock_guard guard(mutex_);
        // The map holds a weak pointer, so a subscription does not keep its stream alive.
        subscribers_.emplace(key, s);
    }
    // A stream may outlive the log, so its callback holds the log weakly and does nothing once the
    // log is gone. The log must be owned by a shared_ptr for this pointer to be set.
    std::weak_ptr<EventLog> weakLog = weak_from_this();
    s->unsubscribe_ = [weakLog, key] {
        if (auto log = weakLog.lock()) {
            std::lock_guard guard(log->mutex_);
            log->subscribers_.erase(key);
        }
    };
    return s;
}

// ---- CommandRunner ----

DiduzCommandResult CommandRunner::run(std::string command, JSONValue input, CommandActor actor, ExecutionMode mode,
                                      std::optional<std::int64_t> expectedRevision) const {
    return run(CommandRequest::of(std::move(command), std::move(input), std::move(actor), mode, expectedRevision));
}

DiduzCommandResult CommandRunner::run(CommandRequest request) const {
    const auto start = std::chrono::steady_clock::now();
    // The identifier is fixed before the run, because the failure path below dereferences it and
    // must log the same one the executor was given.
    if (!request.requestID) request.requestID = newRequestID();
    try {
        DiduzCommandResult result = executor->run(request);
        const auto registry = center->registry();
        center->log().append([&](std::int64_t sequence) {
            std::string summary;
            // The summary falls back in steps: the text of the changes if there are some, then the
            // command's registered title, then its bare name.
            if (result.changes && !result.changes->isEmpty()) {
                summary = result.changes->summary();
            } else if (auto c = registry->command(result.command)) {
                summary = c->descriptor().title;
            } else {
                summary = result.command;
            }
            // The members are filled by position, so this list must follow the declaration order
            // of CommandEvent; the same holds for the other events built below.
            return CommandEvent{sequence,          std::chrono::system_clock::now(), request.actor,
                                result.command,    result.requestID,                 result.mode,
                                result.workbook,   result.revisionBefore,            result.revisionAfter,
                                CommandEvent::Outcome::succeeded, summary,            std::nullopt,
                                result.durationMs};
        });
        return result;
    } catch (...) {
        // Whatever was thrown is turned into one error type, so the log gets a code and a message
        // and the caller has a single type to catch.
        const DiduzCommandError error = DiduzCommandError::wrap(std::current_exception());
        const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::optional<WorkbookID> workbook;
        // There is no result to take the workbook from, so the event names the one the caller
        // asked for, which need not be open or even exist.
        if (const std::string* named = request.input["workbook"].stringValue()) workbook = WorkbookID{*named};
        center->log().append([&](std::int64_t sequence) {
            return CommandEvent{sequence,          std::chrono::system_clock::now(), request.actor,
                                request.command,   *request.requestID,               request.mode,
                                workbook,          std::nullopt,                     std::nullopt,
                                CommandEvent::Outcome::failed, error.message(),
                                std::string(DiduzCommandError::rawValue(error.code())), elapsed};
        });
        throw error;
    }
}

// ---- CommandCenter ----

DiduzCommandRegistryPtr CommandCenter::applicationRegistry() {
    DiduzCommandRegistryPtr registry = DiduzCommandRegistry::standard();
    try {
        DiduzCommandsPlus::registerPlusCommands(*registry, DiduzCommandsPlus::PlusCommandsHost());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Zelk Vedur: the Python, workflow and PDF commands were not registered: %s\n", e.what());
    }
    return registry;
}

const std::shared_ptr<CommandCenter>& CommandCenter::shared() {
    // Made on the first call; the language guarantees a single initialisation even when several
    // threads arrive together.
    static const std::shared_ptr<CommandCenter> center =
        make(applicationRegistry(), CommandLimits{}, 500, 1000, Platform::MainQueue::main());
    return center;
}

std::shared_ptr<CommandCenter> CommandCenter::make(DiduzCommandRegistryPtr registry, CommandLimits limits,
                                                   std::int64_t historyCapacity, std::int64_t eventCapacity,
                                                   Platform::Executor& mainQueue) {
    // The centre must be owned by a shared_ptr: runner() calls shared_from_this, which throws for
    // an object that is not, and registerSession relies on weak_from_this.
    return std::make_shared<CommandCenter>(std::move(registry), limits, historyCapacity, eventCapacity, mainQueue);
}

CommandCenter::CommandCenter(DiduzCommandRegistryPtr registry, CommandLimits limits, std::int64_t historyCapacity,
                             std::int64_t eventCapacity, Platform::Executor& mainQueue)
    : registry_(std::move(registry)),
      directory_(std::make_shared<AppWorkbookDirectory>(mainQueue)),
      history_(std::make_shared<ChangeHistory>(historyCapacity)),
      limits_(limits),
      log_(std::make_shared<EventLog>(eventCapacity)) {
    // Commands open and save files of every built format, whichever host made the centre.
    DiduzIO::registerFileFormats();
}

DiduzCommandExecutorPtr CommandCenter::executor(DiduzPermissionPolicy policy, FileAccessPolicy files,
                                                std::optional<CommandLimits> limits) {
    // Each call makes a new executor, so policies stay separate per caller while workbooks and
    // history are common to all. Limits passed here replace the centre's defaults as a whole.
    return DiduzCommandExecutor::make(registry_, directory_, std::move(policy), std::move(files), limits.value_or(limits_),
                                      500, history_);
}

CommandRunner CommandCenter::runner(DiduzPermissionPolicy policy, FileAccessPolicy files,
                                    std::optional<CommandLimits> limits) {
    return {executor(std::move(policy), std::move(files), limits), shared_from_this()};
}

CommandRunner CommandCenter::localRunner(const LocalCaller& caller) {
    // The stand-in for the system's own check of a scripting client: only the user this process runs
    // as may act for the user here.
    const bool sameUser = caller.uid == ::geteuid();
    DiduzPermissionPolicy policy;
    // The scopes depend on the user alone, not on the actor: in a process running as user 501, a
    // caller with uid 501 gets every scope and one with uid 502 gets an empty set.
    policy.grants = [sameUser](const CommandActor&) {
        return sameUser ? ScopeSet(allCommandScopes.begin(), allCommandScopes.end()) : ScopeSet{};
    };
    policy.needsApproval = [](const CommandActor& actor, const CommandDescriptor& d) {
        return d.sideEffect == CommandSideEffect::executesCode && actor.kind != CommandActor::Kind::ui;
    };
    // The closures share the box rather than copy its values, so a later change of approver,
    // consent or folders also reaches runners made earlier.
    const auto box = box_;
    policy.approval = [box](const ApprovalRequest& request) {
        std::optional<Approver> approver;
        {
            std::lock_guard guard(box->mutex);
            // The approver is copied and called with the lock released. It may take long, and if
            // it called a setter of this centre while the mutex was held, the thread would block
            // on itself.
            approver = box->approver;
        }
        if (!approver) return ApprovalDecision::deny(denialWithoutApprover);
        return (*approver)(request);
    };
    FileAccessPolicy files{[box, sameUser](const std::filesystem::path& path, FileAccessPolicy::Access access,
                                           const CommandActor& actor) {
        if (!sameUser) return false;
        std::optional<FileConsent> consent;
        FileAccessPolicy granted;
        {
            std::lock_guard guard(box->mutex);
            // Folders and consent are read under one lock, so a check sees a matching pair. The
            // consent is asked only when the folders do not cover the path, and again outside the
            // lock.
            granted = FileAccessPolicy::folders(box->readFolders, box->writeFolders);
            consent = box->consent;
        }
        if (granted.isAuthorized(path, access, actor)) return true;
        return consent && (*consent)(path, access, actor);
    }};
    return runner(std::move(policy), std::move(files));
}

std::optional<CommandCenter::Approver> CommandCenter::codeApprover() const {
    std::lock_guard guard(box_->mutex);
    return box_->approver;
}

void CommandCenter::setCodeApprover(std::optional<Approver> approver) {
    std::lock_guard guard(box_->mutex);
    // Setting none makes later runs that need approval be denied.
    box_->approver = std::move(approver);
}

void CommandCenter::setFileConsent(std::optional<FileConsent> consent) {
    std::lock_guard guard(box_->mutex);
    box_->consent = std::move(consent);
}

void CommandCenter::setLocalFolderGrants(std::vector<std::filesystem::path> read, std::vector<std::filesystem::path> write) {
    std::lock_guard guard(box_->mutex);
    // Both lists are replaced, not extended: passing an empty one withdraws the earlier grants of
    // that kind.
    box_->readFolders = std::move(read);
    box_->writeFolders = std::move(write);
}

std::shared_ptr<SessionWorkbookHandle> CommandCenter::registerSession(std::shared_ptr<WorkbookSession> session,
                                                                      DocumentHooks hooks) {
    auto handle = directory_->registerSession(std::move(session), std::move(hooks));
    std::weak_ptr<CommandCenter> weak = weak_from_this();
    // The reference back is weak because the centre owns the directory, which owns the handle; a
    // strong one would close a cycle and none of them would be freed.
    handle->onMutation = [weak](const HandleMutation& m) {
        if (auto center = weak.lock()) center->recordWindowEdit(m);
    };
    return handle;
}

void CommandCenter::unregister(const SessionWorkbookHandle& handle) { directory_->unregister(handle.id()); }

void CommandCenter::recordWindowEdit(const HandleMutation& m) {
    const SessionMutation& s = m.mutation;
    // Without this test a command's change would be logged twice, once here and once by the
    // runner.
    if (s.origin != MutationOrigin::interface) return;  // a command's change is recorded by its runner
    using K = SessionMutation::Kind;
    // Kinds other than these three become "ui.change". A document reload is one: it arrives as an
    // untracked mutation labelled "Reload Document".
    const std::string command = s.kind == K::edit ? "ui.edit" : s.kind == K::undo ? "ui.undo"
                                                             : s.kind == K::redo ? "ui.redo"
                                                                                 : "ui.change";
    std::vector<std::string> kinds;
    // Both entries may be present, and an edit of plain cells has neither; its extent is given by
    // the cell count.
    if (s.structuralCount > 0) kinds.emplace_back("structure");
    if (s.metaCount > 0) kinds.emplace_back("diduz");
    // An undone step labelled "Typing" reads "Undo Typing", while an edit keeps its label as it
    // is.
    const std::string summary = s.kind == K::undo ? "Undo " + s.label : s.kind == K::redo ? "Redo " + s.label : s.label;
    // The revisions come from m, not from s, whose numbers start afresh with each session. If a
    // reload at revision 12 brings in a session at 0, the handle's base becomes 13, and the first
    // edit, 0 to 1 in the session, is recorded as 13 to 14.
    const ChangeRecord record = history_->record(m.workbook, CommandActor::ui(), command, newRequestID(),
                                                 m.revisionBefore, m.revisionAfter, summary, s.cellCount, kinds, 0);
    // The history is written first, outside the log's lock, and the event reuses the record's time
    // and request identifier so the two can be matched.
    log_->append([&](std::int64_t sequence) {
        return CommandEvent{sequence,         record.time,      CommandActor::ui(), command,
                            record.requestID, ExecutionMode::commit, m.workbook,    m.revisionBefore,
                            m.revisionAfter,  CommandEvent::Outcome::succeeded, summary, std::nullopt, 0};
    });
}

}  // namespace DiduzHost
