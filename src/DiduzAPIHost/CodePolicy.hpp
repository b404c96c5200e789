#pragma once
// What commands run over the API and from the console may touch: the folder grants and the lock-guarded
// boxes that hold the file-access policy made from them and the application's code approver, and the
// one permission policy for commands that run code.
//
// Executors keep the boxes, not copies of their content, so a change of grants or of the approver
// applies to the next check of every executor built earlier. A box holds its lock only to read or
// replace its value, never while a check or an approver runs.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "DiduzCommands/Core/Actors.hpp"
#include "DiduzCommands/Core/JSONValue.hpp"

namespace DiduzAPIHost {

struct FolderGrant {
    enum class Access { read, readWrite };
    std::filesystem::path path;  // absolute, standardised, links resolved
    Access access = Access::read;

    // The folder as a grant names it: made absolute and standardised, symbolic links resolved (also
    // when it does not exist yet, for the part that does).
    static FolderGrant make(const std::filesystem::path& folder, Access access);
    // {"path", "access"}; nothing without both or with an access other than "read" and "readWrite".
    DiduzCommands::JSONValue json() const;
    static std::optional<FolderGrant> fromJSON(const DiduzCommands::JSONValue& value);
    friend bool operator==(const FolderGrant&, const FolderGrant&) = default;
};
std::string_view toString(FolderGrant::Access access);
std::optional<FolderGrant::Access> folderAccess(std::string_view text);

class GrantBox {
  public:
    // No grants: nothing may be read or written.
    void set(const std::vector<FolderGrant>& grants);
    // A policy that asks the box's current policy at every check.
    static DiduzCommands::FileAccessPolicy filePolicy(std::shared_ptr<GrantBox> box);

  private:
    std::mutex lock_;
    DiduzCommands::FileAccessPolicy policy_ = DiduzCommands::FileAccessPolicy::denyAll();
};

class ApprovalBox {
  public:
    using Approver = DiduzCommands::DiduzPermissionPolicy::Approver;
    std::optional<Approver> approver() const;
    void setApprover(std::optional<Approver> approver);

  private:
    mutable std::mutex lock_;
    std::optional<Approver> approver_;
};

// Commands that run code need an approval unless the application's own interface runs them; without an
// approver the answer is a denial at once ("<command> runs code and nobody is there to approve it."),
// never a wait.
DiduzCommands::DiduzPermissionPolicy codePolicy(std::function<DiduzCommands::ScopeSet(const DiduzCommands::CommandActor&)> grants,
                                                std::shared_ptr<ApprovalBox> approval);

}  // namespace DiduzAPIHost
