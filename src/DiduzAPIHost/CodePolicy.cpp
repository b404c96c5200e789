/*
 * Decides which folders commands may touch and who must agree before they run code. Folders become
 * grants with a normalised path, GrantBox::set turns a list of grants into one file-access policy,
 * and filePolicy hands out a policy that looks it up in the shared box. codePolicy works the same
 * way for code: its approval step fetches the approver from the shared ApprovalBox at the moment
 * of the request. Both closures hold a shared_ptr, so a box lives as long as a policy that refers
 * to it.
 */
#include "DiduzAPIHost/CodePolicy.hpp"

#include <system_error>

namespace DiduzAPIHost {

using DiduzCommands::ApprovalDecision;
using DiduzCommands::ApprovalRequest;
using DiduzCommands::CommandActor;
using DiduzCommands::FileAccessPolicy;
using DiduzCommands::JSONValue;
namespace fs = std::filesystem;

std::string_view toString(FolderGrant::Access access) {
    return access == FolderGrant::Access::read ? "read" : "readWrite";
}

std::optional<FolderGrant::Access> folderAccess(std::string_view text) {
    if (text == "read") return FolderGrant::Access::read;
    if (text == "readWrite") return FolderGrant::Access::readWrite;
    return std::nullopt;
}

FolderGrant FolderGrant::make(const fs::path& folder, Access access) {
    std::error_code ec;
    fs::path absolute = fs::absolute(folder, ec);
    if (ec) absolute = folder;
    // weakly_canonical resolves links in the part of the path that exists and normalises the rest.
    // Failures fall back in steps: the folder as given if absolute() fails, then a purely textual
    // normalisation if resolving fails. A bare root such as "/" has no relative path, so the
    // trimming below leaves it alone.
    fs::path resolved = fs::weakly_canonical(absolute, ec);
    if (ec) resolved = absolute.lexically_normal();
    // A folder is named without a trailing separator, so "/data/" and "/data" are one grant.
    if (!resolved.has_filename() && resolved.has_relative_path()) resolved = resolved.parent_path();
    return {resolved, access};
}

JSONValue FolderGrant::json() const {
    return JSONValue::object({{"path", JSONValue(path.string())}, {"access", JSONValue(std::string(toString(access)))}});
}

std::optional<FolderGrant> FolderGrant::fromJSON(const JSONValue& value) {
    const auto* path = value["path"].stringValue();
    const auto* access = value["access"].stringValue();
    if (path == nullptr || access == nullptr) return std::nullopt;
    auto a = folderAccess(*access);
    if (!a) return std::nullopt;
    // The stored path is taken as it stands; unlike make, this does not consult the file system.
    return FolderGrant{fs::path(*path), *a};
}

void GrantBox::set(const std::vector<FolderGrant>& grants) {
    FileAccessPolicy next = FileAccessPolicy::denyAll();
    if (!grants.empty()) {
        std::vector<fs::path> read, write;
        for (const auto& g : grants) {
            // Write access includes reading: a readWrite folder goes into both lists, a read
            // folder into this one alone.
            read.push_back(g.path);
            if (g.access == FolderGrant::Access::readWrite) write.push_back(g.path);
        }
        next = FileAccessPolicy::folders(read, write);
    }
    std::lock_guard guard(lock_);
    policy_ = std::move(next);
}

FileAccessPolicy GrantBox::filePolicy(std::shared_ptr<GrantBox> box) {
    return {[box](const fs::path& path, FileAccessPolicy::Access access, const CommandActor& actor) {
        FileAccessPolicy current;
        {
            std::lock_guard guard(box->lock_);
            // Copied under the lock because set may replace policy_ on another thread while
            // isAuthorized is still running.
            current = box->policy_;
        }
        return current.isAuthorized(path, access, actor);
    }};
}

std::optional<ApprovalBox::Approver> ApprovalBox::approver() const {
    std::lock_guard guard(lock_);
    return approver_;
}

void ApprovalBox::setApprover(std::optional<Approver> approver) {
    std::lock_guard guard(lock_);
    approver_ = std::move(approver);
}

DiduzCommands::DiduzPermissionPolicy codePolicy(std::function<DiduzCommands::ScopeSet(const CommandActor&)> grants,
                                                std::shared_ptr<ApprovalBox> approval) {
    DiduzCommands::DiduzPermissionPolicy policy;
    policy.grants = std::move(grants);
    policy.needsApproval = [](const CommandActor& actor, const DiduzCommands::CommandDescriptor& d) {
        return d.sideEffect == DiduzCommands::CommandSideEffect::executesCode && actor.kind != CommandActor::Kind::ui;
    };
    policy.approval = [approval](const ApprovalRequest& request) {
        // This is a copy, so setApprover can replace or clear the box's approver while the old one
        // is still answering.
        const auto approver = approval->approver();
        if (!approver) return ApprovalDecision::deny(request.descriptor.id + " runs code and nobody is there to approve it.");
        return (*approver)(request);
    };
    return policy;
}

}  // namespace DiduzAPIHost
