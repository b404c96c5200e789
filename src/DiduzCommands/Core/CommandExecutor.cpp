/*
 * Takes a command request through its checks, an approval where the policy wants one, and the run,
 * then builds the result and the history record. Both ways in, the pooled execute and the blocking
 * run, end in runChecked, and run turns whatever is thrown there into a command error. The request
 * is consumed on the way: its input, permissions, actor and callbacks are moved out step by step,
 * so the order of the steps matters. An approval preview and the real run each get their own
 * context and recording state, while they share the cancellation token and the granted scopes.
 */
#include "DiduzCommands/Core/CommandExecutor.hpp"

#include <algorithm>
#include <cmath>

#include "Platform/Text/UTF8.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Platform/Uuid.hpp"

namespace DiduzCommands {

using Code = DiduzCommandError::Code;

namespace {

// What the wire parser refuses, refused for every caller: text that is not valid UTF-8 (in a string or a
// key) and numbers that are not finite, anywhere in the input, declared by the schema or not. The walk
// keeps its own stack (an in-process caller can nest as deep as it likes) and builds the path of the
// offending member only when there is one.
void checkWellFormed(const JSONValue& input) {
    // One value waiting for its check. The parent is an index and not a pointer because the vector
    // reallocates as it grows; value and key point into the input, which stays unchanged during
    // the walk.
    struct Frame {
        const JSONValue* value;
        std::int64_t parent;
        std::string_view key;  // the member's key, or empty for an array element
        std::size_t index;
    };
    std::vector<Frame> frames;
    frames.reserve(16);  // a usual input's values, in one allocation
    frames.push_back({&input, -1, {}, 0});
    // Walks from a frame up to the root and then joins the pieces in reverse. For {"rows":[1,"x"]}
    // the frames are 0 the object, 1 the array, 2 the number and 3 the text; frame 3 collects
    // "[1]" and ".rows" and gives "$.rows[1]". The root, index 0, adds no piece and gives "$".
    const auto pathOf = [&](std::int64_t at, std::string_view key = {}) {
        std::vector<std::string> pieces;
        if (!key.empty()) pieces.push_back("." + std::string(key));
        for (; at > 0; at = frames[static_cast<std::size_t>(at)].parent) {
            const Frame& f = frames[static_cast<std::size_t>(at)];
            const bool member = frames[static_cast<std::size_t>(f.parent)].value->isObject();
            pieces.push_back(member ? "." + std::string(f.key) : "[" + std::to_string(f.index) + "]");
        }
        std::string path = "$";
        for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) path += *it;
        return path;
    };
    const auto fail = [](const std::string& path, const std::string& sentence) {
        throw DiduzCommandError::invalidInput(path + ": " + sentence, path);
    };
    // The vector is both queue and record: frames are appended while the loop runs and none is
    // removed, so parent indexes stay valid for pathOf. The loop goes by index because an append
    // can invalidate iterators and references to frames; v refers to the input itself and is not
    // affected.
    for (std::size_t next = 0; next < frames.size(); ++next) {
        const JSONValue& v = *frames[next].value;
        const auto at = static_cast<std::int64_t>(next);
        switch (v.kind()) {
            case JSONValue::Kind::string:
                if (!Platform::UTF8::isValid(*v.stringValue())) fail(pathOf(at), "is not valid UTF-8 text");
                break;
            case JSONValue::Kind::number:
                if (!std::isfinite(*v.doubleValue())) fail(pathOf(at), "must be a finite number");
                break;
            case JSONValue::Kind::array: {
                const JSONValue::Array& items = *v.arrayValue();
                for (std::size_t i = 0; i < items.size(); ++i) {
                    // Scalars other than strings and numbers need no look; they are not queued.
                    const JSONValue::Kind k = items[i].kind();
                    // Skipped elements still count in i, so in [null, "x"] the text is reported at
                    // index 1.
                    if (k == JSONValue::Kind::null || k == JSONValue::Kind::boolean) continue;
                    frames.push_back({&items[i], at, {}, i});
                }
                break;
            }
            case JSONValue::Kind::object:
                for (const auto& [key, member] : *v.objectValue()) {
                    // The path names the object that holds the key, which keeps the invalid bytes
                    // out of the message. A key is checked before its member is queued, so each
                    // key that pathOf joins is valid text.
                    if (!Platform::UTF8::isValid(key)) fail(pathOf(at), "has a key that is not valid UTF-8 text");
                    frames.push_back({&member, at, key, 0});
                }
                break;
            default: break;
        }
    }
}

}  // namespace

std::string newRequestID() { return Platform::toLower(Platform::Uuid::random().string()); }

JSONValue DiduzCommandResult::json() const {
    JSONValue::Array warningList(warnings.begin(), warnings.end());
    JSONValue::Object o{{"requestID", JSONValue(requestID)},
                        {"command", JSONValue(command)},
                        {"version", JSONValue(version)},
                        {"mode", JSONValue(toString(mode))},
                        {"output", output},
                        {"durationMs", JSONValue(durationMs)},
                        {"warnings", JSONValue(std::move(warningList))}};
    if (workbook) o.emplace("workbook", JSONValue(workbook->rawValue));
    if (revisionBefore) o.emplace("revisionBefore", JSONValue(*revisionBefore));
    if (revisionAfter) o.emplace("revisionAfter", JSONValue(*revisionAfter));
    if (changes) o.emplace("changes", changes->json());
    return JSONValue(std::move(o));
}

// Reads what json() writes. The seven members that json() always writes must be present, and an
// absent one is reported as keyNotFound before any type is looked at. A wrong type among them is a
// typeMismatch that carries the member's name, and an unknown mode text is dataCorrupted.
DiduzCommandResult DiduzCommandResult::fromJSON(const JSONValue& json) {
    using K = JSONDecodingError::Kind;
    if (!json.isObject()) throw JSONDecodingError(K::typeMismatch, {}, "Expected an object.");
    for (const char* key : {"requestID", "command", "version", "mode", "output", "durationMs", "warnings"}) {
        if (!json.contains(key)) throw JSONDecodingError(K::keyNotFound, {}, std::string("No value for key ") + key + ".", key);
    }
    const auto text = [&](const char* key) {
        const std::string* s = json[key].stringValue();
        if (!s) throw JSONDecodingError(K::typeMismatch, {std::string(key)}, "Expected a string.");
        return *s;
    };
    DiduzCommandResult r;
    r.requestID = text("requestID");
    r.command = text("command");
    auto version = json["version"].intValue();
    if (!version) throw JSONDecodingError(K::typeMismatch, {std::string("version")}, "Expected an integer.");
    r.version = *version;
    auto mode = executionModeFromString(text("mode"));
    if (!mode) throw JSONDecodingError(K::dataCorrupted, {std::string("mode")}, "Unknown mode.");
    r.mode = *mode;
    r.output = json["output"];
    auto duration = json["durationMs"].doubleValue();
    if (!duration) throw JSONDecodingError(K::typeMismatch, {std::string("durationMs")}, "Expected a number.");
    r.durationMs = *duration;
    const JSONValue::Array* warnings = json["warnings"].arrayValue();
    if (!warnings) throw JSONDecodingError(K::typeMismatch, {std::string("warnings")}, "Expected an array.");
    for (const auto& w : *warnings) {
        // Elements that are not text are dropped without an error, so ["a", 1, "b"] gives two
        // warnings.
        if (w.isString()) r.warnings.push_back(*w.stringValue());
    }
    // The optional members are read leniently: one of another type, such as a number for the
    // workbook, leaves the field unset and does not fail the decoding.
    if (const std::string* wb = json["workbook"].stringValue()) r.workbook = WorkbookID{*wb};
    if (auto b = json["revisionBefore"].intValue()) r.revisionBefore = *b;
    if (auto a = json["revisionAfter"].intValue()) r.revisionAfter = *a;
    if (json["changes"].isObject()) r.changes = ChangeSet::fromJSON(json["changes"]);
    return r;
}

std::shared_ptr<DiduzCommandExecutor> DiduzCommandExecutor::make(DiduzCommandRegistryPtr registry,
                                                                 WorkbookDirectoryPtr directory,
                                                                 DiduzPermissionPolicy policy, FileAccessPolicy files,
                                                                 CommandLimits limits, std::int64_t historyCapacity,
                                                                 std::shared_ptr<ChangeHistory> history) {
    // A history passed in is used as it is, and historyCapacity then has no effect. Executors
    // given the same history record into the same one.
    if (!history) history = std::make_shared<ChangeHistory>(historyCapacity);
    return std::make_shared<DiduzCommandExecutor>(std::move(registry), std::move(directory), std::move(policy),
                                                  std::move(files), limits, std::move(history));
}

DiduzCommandExecutor::DiduzCommandExecutor(DiduzCommandRegistryPtr registry, WorkbookDirectoryPtr directory,
                                           DiduzPermissionPolicy policy, FileAccessPolicy files, CommandLimits limits,
                                           std::shared_ptr<ChangeHistory> history)
    : registry_(std::move(registry)),
      directory_(std::move(directory)),
      policy_(std::move(policy)),
      files_(std::move(files)),
      limits_(limits),
      history_(std::move(history)) {}

// The executor must be owned by a shared_ptr, as make() arranges, because shared_from_this throws
// otherwise. The captured self keeps the executor alive until the pool task is done, even if the
// caller lets go of it.
Platform::TaskHandle<DiduzCommandResult> DiduzCommandExecutor::execute(CommandRequest request) const {
    Platform::CancellationToken task;
    // The token must exist before the task is submitted: the hook needs one to cancel, and run
    // would otherwise make its own, which the handle could not reach.
    if (!request.cancellation) request.cancellation = std::make_shared<CancellationToken>();
    // A cancelled task cancels the run's token; the hook lives as long as the pool task.
    return Platform::ThreadPool::shared().submit(
        [self = shared_from_this(), request = std::move(request), task]() mutable {
            // Copied out first, because the request is moved into run while the hook still needs
            // the token.
            const auto token = request.cancellation;
            const auto hook = task.onCancel([token] { token->cancel(); });
            return self->run(std::move(request));
        },
        task);
}

DiduzCommandResult DiduzCommandExecutor::run(std::string command, JSONValue input, CommandActor actor,
                                             ExecutionMode mode, std::optional<std::int64_t> expectedRevision) const {
    return run(CommandRequest::of(std::move(command), std::move(input), std::move(actor), mode, expectedRevision));
}

DiduzCommandResult DiduzCommandExecutor::run(CommandRequest request) const {
    // Taken before the first check, so durationMs covers validation, an approval preview and the
    // wait for the approver as well as the command itself.
    const auto start = std::chrono::steady_clock::now();
    try {
        return runChecked(request, start);
    } catch (...) {
        throw DiduzCommandError::wrap(std::current_exception());
    }
}

// Builds the context for an approval preview as well as for the real run. Each call makes a new
// ExecutionState, so what a preview records never appears in the result of the commit. The context
// holds a plain pointer to this executor and must not outlive it. It starts as not approved;
// runChecked sets that flag afterwards.
DiduzCommandContext DiduzCommandExecutor::context(const CommandRequest& request, CommandActor actor,
                                                  ExecutionMode mode, const CancellationTokenPtr& token,
                                                  const std::optional<WorkbookID>& target, ScopeSet granted,
                                                  ProgressSink progress, WriteObserver onWrite) const {
    // Every member is named, so that no default (a token, a state, a file policy) is made only to be replaced.
    return DiduzCommandContext{.actor = std::move(actor),
                               .mode = mode,
                               .limits = limits_,
                               .cancellation = token,
                               .files = files_,
                               .directory = directory_,
                               .executor = this,
                               .workbookID = target,
                               .expectedRevision = request.expectedRevision,
                               .progressSink = std::move(progress),
                               .onWrite = std::move(onWrite),
                               .state = std::make_shared<ExecutionState>(),
                               .granted = std::move(granted),
                               .approved = false};
}

// Returns false when no approval was needed and true when one was given; every other outcome
// throws approvalDenied or the error of the preview. Called for commits that have a side effect,
// after the scopes have been checked.
bool DiduzCommandExecutor::approve(const CommandRequest& request, const DiduzCommand& command, const JSONValue& input,
                                   const CancellationTokenPtr& token, const std::optional<WorkbookID>& target,
                                   const ScopeSet& granted) const {
    const CommandDescriptor& own = command.descriptor();
    // The command can name descriptors other than its own, depending on the input. One that needs
    // approval is enough, and the approver is then asked once, about the command itself.
    const auto named = command.approvalDescriptors(input, *registry_);
    const bool needed = std::any_of(named.begin(), named.end(), [&](const CommandDescriptor* d) {
        // A policy without a needsApproval function asks for no approval at all.
        return policy_.needsApproval && policy_.needsApproval(request.actor, *d);
    });
    if (!needed) return false;
    const JSONValue details = JSONValue::object({{"command", own.id}});
    // With no approver to ask, the command is refused and does not run unapproved.
    if (!policy_.approval) {
        throw DiduzCommandError(Code::approvalDenied, own.id + " needs an approval and no approver is configured.", details);
    }
    ApprovalRequest question{own,          input, request.actor,  target,           std::nullopt,
                             std::nullopt, token, request.origin, request.answerBy, request.callerClosed};
    // The preview runs under the request's own actor, scopes and token, and reports to the same
    // progress sink. If it throws, the error ends the request before the approver is asked. A
    // command without preview support is put to the approver with no preview output or changes.
    if (own.supportsPreview) {
        const DiduzCommandContext preview =
            context(request, request.actor, ExecutionMode::preview, token, target, granted, request.progress,
                    request.onWrite);
        question.previewOutput = command.execute(input, preview);
        question.preview = preview.state->snapshot().changes;
    }
    // Runs on the calling thread, so the request waits here for as long as the approver takes.
    const ApprovalDecision decision = (*policy_.approval)(question);
    if (const auto* deny = std::get_if<ApprovalDecision::Deny>(&decision.value)) {
        throw DiduzCommandError(Code::approvalDenied, deny->reason.empty() ? own.id + " was not approved." : deny->reason,
                                details);
    }
    // Looked at after the answer has come, since the wait is what uses up the time. A denial is
    // handled above and keeps its own reason even when it is late; without answerBy an approval
    // has no deadline.
    if (request.answerBy && std::chrono::steady_clock::now() > *request.answerBy)
        throw DiduzCommandError(Code::approvalDenied,
                                own.id + " was approved after its caller had stopped waiting for the answer: nothing was run.",
                                details);
    return true;
}

// Takes the request by non-const reference because it moves members out of it. After each move the
// local or the context holds the value, and the request's member must not be read again.
DiduzCommandResult DiduzCommandExecutor::runChecked(CommandRequest& request,
                                                    std::chrono::steady_clock::time_point start) const {
    const DiduzCommandPtr command = registry_->command(request.command);
    if (!command) {
        throw DiduzCommandError(Code::unknownCommand, "There is no command named \u201C" + request.command + "\u201D.",
                                JSONValue::object({{"command", request.command}}));
    }
    const CommandDescriptor& descriptor = command->descriptor();
    if (!request.input.isObject()) throw DiduzCommandError::invalidInput("$: the input must be a JSON object", "$");
    // Comes before the schema, so that the schema and every later step meet finite numbers and
    // valid text.
    checkWellFormed(request.input);
    descriptor.inputSchema.validate(request.input, "$");
    // The request is the executor's own from here: its input gets its defaults in place, not in a copy.
    JSONValue filled = std::move(request.input);
    // Defaults are filled after validation, so the caller's input is judged as it was sent. The
    // command's own check, its scopes, its side effect, the approver and the run all see the
    // filled input; request.input has been moved from by now.
    descriptor.inputSchema.fillDefaults(filled);
    const JSONValue& input = filled;
    command->validate(input);

    // The request's scopes are read here only: the policy may take them over.
    ScopeSet granted = policy_.granted(request.actor, std::move(request.permissions));
    std::vector<std::string> missing;
    // The scopes are asked for with the input, so the same command can need different ones from
    // call to call. All missing scopes are collected before the refusal: a call that needs
    // chart:create and workbook:write with neither granted is told "chart:create, workbook:write"
    // in one error.
    for (CommandScope s : command->requiredScopes(input)) {
        if (!granted.contains(s)) missing.emplace_back(toString(s));  // the set is in text order already
    }
    if (!missing.empty()) {
        std::string list;
        for (const auto& m : missing) list += (list.empty() ? "" : ", ") + m;
        throw DiduzCommandError(Code::permissionDenied,
                                request.actor.displayName + " lacks " + list + " for " + descriptor.id + ".",
                                JSONValue::object({{"command", descriptor.id},
                                                   {"missingScopes", JSONValue(JSONValue::Array(missing.begin(), missing.end()))}}));
    }
    // The effect is also worked out for this input, and it decides both the preview check and
    // whether an approval is considered.
    const CommandSideEffect effect = command->sideEffect(input);
    // A call that is readOnly for this input passes in preview mode even when its descriptor
    // offers no preview.
    if (request.mode == ExecutionMode::preview && !descriptor.supportsPreview && effect != CommandSideEffect::readOnly) {
        throw DiduzCommandError(Code::unsupported, descriptor.id + " cannot be previewed.",
                                JSONValue::object({{"command", descriptor.id}}));
    }
    std::optional<WorkbookID> target;
    if (descriptor.targetsWorkbook) {
        // A command that targets a workbook may be called without naming one: the target then
        // stays empty and is handed on like that in the context.
        if (const std::string* named = input["workbook"].stringValue()) {
            target = WorkbookID{*named};
            // Called for its failure and not for its result: if the lookup throws, the request
            // ends before an approver is asked about it.
            directory_->workbook(*target);
        }
    }
    // A request that came straight to run() may carry no token; the steps below rely on having
    // one.
    const CancellationTokenPtr token = request.cancellation ? request.cancellation : std::make_shared<CancellationToken>();
    bool approved = false;
    // Previews and read-only calls go on without approval, and ctx.approved stays false for them.
    if (request.mode == ExecutionMode::commit && effect != CommandSideEffect::readOnly) {
        approved = approve(request, *command, input, token, target, granted);
    }
    // The approval may have waited a long time; a cancel that arrived meanwhile is met here,
    // before the command starts.
    token->check();

    // The request is the executor's own: its actor, its callbacks and its request ID move to the context and
    // the result.
    DiduzCommandContext ctx = context(request, std::move(request.actor), request.mode, token, target, std::move(granted),
                                      std::move(request.progress), std::move(request.onWrite));
    ctx.approved = approved;
    JSONValue output = command->execute(input, ctx);

    DiduzCommandResult result;
    result.requestID = request.requestID ? std::move(*request.requestID) : newRequestID();
    auto state = ctx.state->take();  // the command has returned: what it recorded is the result's
    result.durationMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // A record needs a commit, a workbook, both revisions and a difference between them: 7 to 8 is
    // recorded, 7 to 7 is not, and neither is a preview.
    if (request.mode == ExecutionMode::commit && state.workbook && state.revisionBefore && state.revisionAfter &&
        *state.revisionBefore != *state.revisionAfter) {
        // Stands in when the command moved the revision without recording changes, so that the
        // code below can read one reference in both cases; the record then gets the command's
        // title as its summary.
        static const ChangeSet none;
        const ChangeSet& changes = state.changes ? *state.changes : none;
        std::vector<std::string> kinds;
        for (const auto& s : changes.structural) {
            // Keeps each kind once, in the order of first appearance: kinds a, b, a give a, b.
            if (std::find(kinds.begin(), kinds.end(), s.kind) == kinds.end()) kinds.push_back(s.kind);
        }
        // The actor comes from the context because the request's was moved there. This has to stay
        // before the moves below, which empty state.workbook and state.changes; changes refers
        // into the latter.
        history_->add(*state.workbook,
                      {0, std::chrono::system_clock::now(), ctx.actor, descriptor.id, result.requestID,
                       *state.revisionBefore, *state.revisionAfter,
                       changes.isEmpty() ? descriptor.title : changes.summary(), changes.cellCount, std::move(kinds),
                       static_cast<std::int64_t>(changes.objects.size())});
    }
    result.command = descriptor.id;
    result.version = descriptor.version;
    result.mode = request.mode;
    result.output = std::move(output);
    result.workbook = std::move(state.workbook);
    result.revisionBefore = state.revisionBefore;
    result.revisionAfter = state.revisionAfter;
    result.changes = std::move(state.changes);
    result.warnings = std::move(state.warnings);
    return result;
}

}  // namespace DiduzCommands
