/*
 * Turns what is known of a bus peer into a yes or no on its call and into a name for its commands.
 */
#include "Scripting/Callers.hpp"

#include <filesystem>
#include <system_error>

namespace ZelkVedur::Scripting {

bool mayCall(const std::optional<PeerCredentials>& peer, uid_t ours) {
    // Without credentials the result is false, whatever `ours` is.
    return peer && peer->uid == ours;
}

std::optional<std::string> executableOf(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    std::error_code ec;
    const auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec || target.empty()) return std::nullopt;
    return target.string();
}

DiduzCommands::CommandActor callerActor(DiduzCommands::CommandActor::Kind kind,
                                        const std::optional<std::string>& executable,
                                        const std::string& busName) {
    // With no executable and bus name ":1.42", it reads "the program at :1.42 on the session bus".
    return DiduzCommands::CommandActor::make(
        kind, busName, executable ? *executable : "the program at " + busName + " on the session bus");
}

}  // namespace ZelkVedur::Scripting
