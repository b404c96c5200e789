#pragma once

// Who runs a command and what that caller may do: CommandActor, the permission policy (scopes, approvals,
// the approver) and the file access policy. Policies are values holding functions, called from whatever
// thread runs a command; a policy whose own state changes guards that state itself.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "DiduzCommands/Core/ChangeSet.hpp"
#include "DiduzCommands/Core/CommandDescriptor.hpp"
#include "DiduzCommands/Core/JSONValue.hpp"
#include "DiduzCommands/Core/WorkbookHosting.hpp"

namespace DiduzCommands {

struct CommandActor {
    enum class Kind : std::uint8_t { ui, cli, api, agent, applescript, shortcuts, workflow };
    static std::string_view toString(Kind kind);
    static std::optional<Kind> kindFromString(std::string_view text);

    Kind kind = Kind::ui;
    std::string id;
    std::string displayName;

    // Without a display name: the kind's text, then ":" and the id when the id is not empty.
    static CommandActor make(Kind kind, std::string id = {}, std::optional<std::string> displayName = std::nullopt);
    static CommandActor ui() { return make(Kind::ui); }
    static CommandActor cli() { return make(Kind::cli); }
    static CommandActor applescript() { return make(Kind::applescript); }
    static CommandActor shortcuts() { return make(Kind::shortcuts); }
    static CommandActor api(std::string clientID) { return make(Kind::api, std::move(clientID)); }
    static CommandActor agent(std::string id) { return make(Kind::agent, std::move(id)); }
    static CommandActor workflow(std::string id) { return make(Kind::workflow, std::move(id)); }

    // {"kind", "id", "displayName"}; reading requires all three and a known kind (JSONDecodingError).
    JSONValue json() const;
    static CommandActor fromJSON(const JSONValue& json);

    friend bool operator==(const CommandActor&, const CommandActor&) = default;
};

class CancellationToken;

// The agent tool call a request runs for. It travels with the request, never in thread state: commands
// run on pool threads, and several calls of one run may be decided at the same time, so an approver that
// read ambient state would attribute a call to whatever ran last on that thread.
struct CallOrigin {
    std::string callID;
    std::string tool;
    std::string agent;
    friend bool operator==(const CallOrigin&, const CallOrigin&) = default;
};

struct ApprovalRequest {
    CommandDescriptor descriptor;
    JSONValue input;
    CommandActor actor;
    std::optional<WorkbookID> workbook;
    std::optional<ChangeSet> preview;
    std::optional<JSONValue> previewOutput;
    // The request's own token: an approver that waits for a person gives up (and denies) once whoever
    // asked has gone, so that nobody's code runs unawaited or twice on a retry.
    std::shared_ptr<const CancellationToken> cancellation;
    std::optional<CallOrigin> origin;  // copied from the request
    // When the caller stops waiting for the answer (copied from the request): an approver that waits for a
    // person gives up (and denies) then too, as it does when the caller has gone.
    std::optional<std::chrono::steady_clock::time_point> answerBy;
    // Whether the caller has closed its end of the call (copied from the request; may be empty): an
    // approver that waits for a person gives up (and denies) then too.
    std::function<bool()> callerClosed;
};

struct ApprovalDecision {
    struct Approve {
        friend bool operator==(const Approve&, const Approve&) = default;
    };
    struct Deny {
        std::string reason;
        friend bool operator==(const Deny&, const Deny&) = default;
    };
    std::variant<Approve, Deny> value;

    static ApprovalDecision approve() { return {Approve{}}; }
    static ApprovalDecision deny(std::string reason) { return {Deny{std::move(reason)}}; }
    bool isApproved() const { return std::holds_alternative<Approve>(value); }
    friend bool operator==(const ApprovalDecision&, const ApprovalDecision&) = default;
};

// The scopes a caller brings with one request (an API client's token scopes). They travel with the
// request itself, never in thread state: a window's commands run on the main thread, not on the thread
// that received the request, and a pool thread must not lend one caller's scopes to the next.
using PermissionContext = std::optional<ScopeSet>;

struct DiduzPermissionPolicy {
    // The approver may take as long as it likes (it usually waits for a person); it runs on the thread
    // that runs the command, never on the main thread's behalf.
    using Approver = std::function<ApprovalDecision(const ApprovalRequest&)>;

    std::function<ScopeSet(const CommandActor&)> grants;
    // When set, decides what a request is granted from its actor and its permission context; without
    // it the context is ignored and `grants` decides. The context is the call's own: a policy that grants
    // it as it stands may move it into its answer.
    std::function<ScopeSet(const CommandActor&, PermissionContext)> contextGrants;
    std::function<bool(const CommandActor&, const CommandDescriptor&)> needsApproval =
        [](const CommandActor&, const CommandDescriptor&) { return false; };
    std::optional<Approver> approval;

    // What a run of `actor` with `context` is granted.
    ScopeSet granted(const CommandActor& actor, PermissionContext context) const;

    static DiduzPermissionPolicy allowAll();
    static DiduzPermissionPolicy scopes(ScopeSet granted);
    static DiduzPermissionPolicy byKind(std::map<CommandActor::Kind, ScopeSet> granted);
    // workbook:read, formula:execute, data:query, analysis:run.
    static const ScopeSet& readOnlyScopes();
};

struct FileAccessPolicy {
    enum class Access : std::uint8_t { read, write };
    static std::string_view toString(Access access) { return access == Access::read ? "read" : "write"; }

    std::function<bool(const std::filesystem::path&, Access, const CommandActor&)> isAuthorized;

    static FileAccessPolicy denyAll();
    static FileAccessPolicy unrestricted();
    // Reading under any folder of either list, writing only under the write folders. A path is judged by
    // where its existing part really lies (symbolic links resolved), so a link in a granted folder that
    // points elsewhere is judged by its target.
    static FileAccessPolicy folders(const std::vector<std::filesystem::path>& read,
                                    const std::vector<std::filesystem::path>& write);
};

}  // namespace DiduzCommands
