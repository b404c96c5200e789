#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Support.hpp"

namespace CLI {

// The tool's version, shown by the usage text and by `version`.
inline constexpr std::string_view toolVersion = "2.0.0";

// One row of the subcommand table.
struct Command {
    std::string_view name;
    std::string_view synopsis;
    std::string_view summary;
    std::string details;
    std::function<int(std::span<const std::string>)> run;
    // False for a command whose subsystem this build does not have: the usage marks it, and running it
    // answers with the status of everything unavailable.
    bool built = true;
};

const std::vector<Command>& commands();
const Command* find(std::string_view name);

std::string usage();
std::string help(const Command& command);

// Dispatches the arguments that follow the program path and returns the exit status.
int mainEntry(std::span<const std::string> args);

}  // namespace CLI
