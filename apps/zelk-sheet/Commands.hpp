#pragma once

// The subcommands of zelk-sheet: each takes the arguments after its word and returns the exit status, or
// throws CLIError (or any other error, reported with status 1).

#include <span>
#include <string>

namespace CLI {

int convertCommand(std::span<const std::string> args);
int recalcCommand(std::span<const std::string> args);
int evalCommand(std::span<const std::string> args);
int infoCommand(std::span<const std::string> args);
int auditCommand(std::span<const std::string> args);
int functionsCommand(std::span<const std::string> args);
int versionCommand(std::span<const std::string> args);
int sqlCommand(std::span<const std::string> args);
int templatesCommand(std::span<const std::string> args);
int runCommand(std::span<const std::string> args);
int appCommand(std::span<const std::string> args);

}  // namespace CLI
