#pragma once

// Who may use the automation service, and as whom a caller's commands run. The session bus asks no
// consent of its own, so every call is judged by its peer's credentials: only programs running as the
// user this process runs as are served, and a peer whose credentials cannot be learnt is refused. A
// caller is named by its executable wherever a command names its requester (the approval of code, file
// access messages, the change history).

#include <sys/types.h>
#include <optional>
#include <string>

#include "DiduzCommands/Core/Actors.hpp"

namespace ZelkVedur::Scripting {

struct PeerCredentials {
    uid_t uid = 0;
    std::optional<pid_t> pid;
};

// Whether a peer may call: its uid must equal `ours`.
bool mayCall(const std::optional<PeerCredentials>& peer, uid_t ours);

// The target of /proc/<pid>/exe; nothing when it cannot be read (the process is gone, or another user's).
std::optional<std::string> executableOf(pid_t pid);

// The actor of a caller's commands: of `kind` (applescript for script commands, shortcuts for the
// workbook actions), named by its executable, else by `busName` (its unique name on the bus).
DiduzCommands::CommandActor callerActor(DiduzCommands::CommandActor::Kind kind,
                                        const std::optional<std::string>& executable,
                                        const std::string& busName);

}  // namespace ZelkVedur::Scripting
