#pragma once

// Restricted mode: the script runs under bubblewrap in namespaces of its own (user, PID, mount, network, IPC,
// UTS), with every capability dropped, a new session, and a file system made of read-only binds of the
// interpreter's installation and the system library folders plus a writable bind of the run folder. The
// home folder, the rest of the file system and the host's network (its loopback services included) are out of
// sight (the host's network is shared, with its name and certificate settings, only with a run that allows
// it); when the run ends, the PID namespace takes every process the script started with it.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "DiduzPython/PythonModel.hpp"

namespace DiduzPython::Sandbox {

inline constexpr const char* defaultLauncher = "/usr/bin/bwrap";

// Why restricted mode cannot work with this launcher, or absent when it does: the launcher is missing, this
// process runs as root (whom the process limit does not bind) with no pids control group to hold the limit,
// or it cannot make its namespaces here. The answer for a launcher path is worked out once and then kept.
std::optional<std::string> unavailabilityReason(const std::string& launcher = defaultLauncher);

// Where a run as root makes the pids control group that holds its process limit: the unified hierarchy when
// it gives the pids controller to its groups, else the pids hierarchy; absent when neither is writable, and
// always when this process does not run as root (the process limit binds then).
std::optional<std::filesystem::path> processGroupBase();

// The confinement helper (zelk-python-confine) that restricts the interpreter with Landlock inside the
// sandbox: beside this program, in ../libexec/zelk-vedur, or this build's copy; absent when none is there,
// and restricted runs are then confined by the sandbox alone.
std::optional<std::filesystem::path> confinementHelper();

// The launcher's arguments (after its own path) that run `command` confined for a run folder; `interpreter`
// names the installation to bind read-only. With the confinement helper, the command starts through it:
// reading is limited to what the sandbox shows, writing to the run folder, the writable paths and /tmp, and
// starting programs to the interpreter itself.
std::vector<std::string> launchArguments(const PythonInterpreter& interpreter, const std::filesystem::path& runFolder,
                                         const PythonRunOptions& options, const std::vector<std::string>& command);

}  // namespace DiduzPython::Sandbox
