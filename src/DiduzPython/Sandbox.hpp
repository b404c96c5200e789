#pragma once

// Restricted mode: the script runs under bubblewrap in namespaces of its own (user, PID, mount, network, IPC,
// UTS), with every capability dropped (the confinement helper gets two for a moment, to make the writable
// mounts non-executable, and drops them), a new session, and a file system made of read-only binds of the
// interpreter's installation and the system library folders plus a writable bind of the run folder. The
// home folder, the rest of the file system and the host's network (its loopback services included) are out of
// sight (the host's network is shared, with its name and certificate settings, only with a run that allows
// it); when the run ends, the PID namespace takes every process the script started with it.
//
// Where the system lets bubblewrap make no namespaces (user namespaces switched off, or a container that
// forbids them), the confinement helper alone confines the run with the same path rules: Landlock opens the
// system folders and the interpreter's installation for reading and the run folder (and the writable
// paths) for writing, nothing else; capabilities are dropped, a seccomp filter refuses sockets (all of them,
// or all but the internet families for a run that allows the network), io_uring, tracing, System V IPC and
// POSIX message queues (the host's, which outlive the run and are shared with the user's other programs) and,
// where Landlock cannot scope signals, signals outside the run; the helper keeps and ends the process tree,
// also when this process dies (it watches a pipe of the runner), and then removes the run folder.
//
// In both modes the interpreter is the only program the run starts: the helper's filter refuses every
// later execve (the loader, which Landlock must leave startable for the kernel, included) and programs
// started from anonymous files (an executable memfd), which Landlock's path rules do not see. In the
// sandbox every writable mount is also made non-executable, so that no file the script writes is mapped as
// program code; with Landlock alone those places get no right to be executed.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "DiduzPython/PythonModel.hpp"

namespace DiduzPython::Sandbox {

inline constexpr const char* defaultLauncher = "/usr/bin/bwrap";

// How restricted runs are confined: in the launcher's namespaces, or by the confinement helper's Landlock
// rules alone.
enum class Mode { namespaces, landlock };

// Why restricted mode cannot work with this launcher, or absent when it does: this process runs as root
// (whom the process limit does not bind) with no pids control group to hold the limit, or neither the
// launcher (missing, or unable to make its namespaces here) nor Landlock through the confinement helper
// (no helper, or no Landlock in the kernel) can confine a run. The answer for a launcher path is worked out
// once and then kept.
std::optional<std::string> unavailabilityReason(const std::string& launcher = defaultLauncher);

// The mode restricted runs get with this launcher: its namespaces where it can make them, else Landlock.
// Meaningful when unavailabilityReason() answers none; worked out with it.
Mode mode(const std::string& launcher = defaultLauncher);

// Where a run as root makes the pids control group that holds its process limit: the unified hierarchy when
// it gives the pids controller to its groups, else the pids hierarchy; absent when neither is writable, and
// always when this process does not run as root (the process limit binds then).
std::optional<std::filesystem::path> processGroupBase();

// The confinement helper (zelk-python-confine) that restricts the interpreter with Landlock inside the
// sandbox: beside this program, in ../libexec/zelk-vedur, or in ../zelk-vedur (from libexec/zelk-sheet);
// absent when none is there, and restricted runs are then confined by the sandbox alone.
std::optional<std::filesystem::path> confinementHelper();

// The program a restricted run starts for the interpreter: its path, or the real executable where the path
// is a script (a version manager's shim), whose shell would have to start further programs.
std::string startedProgram(const PythonInterpreter& interpreter);

// The launcher's arguments (after its own path) that run `command` confined for a run folder; `interpreter`
// names the installation to bind read-only. With the confinement helper, the command starts through it:
// reading is limited to what the sandbox shows, writing to the run folder, the writable paths and /tmp, and
// starting programs to the interpreter itself.
std::vector<std::string> launchArguments(const PythonInterpreter& interpreter, const std::filesystem::path& runFolder,
                                         const PythonRunOptions& options, const std::vector<std::string>& command);

// The confinement helper's arguments (after its own path) that run `command` under Landlock alone: the same
// folders readable and writable as in the sandbox, the run's own /tmp in place of the shared one (TMPDIR
// points into the run folder), only the interpreter started, and with `reapGraceMs` the helper keeps the
// tree and ends it within that grace. The caller starts it in the working folder of the run.
std::vector<std::string> landlockArguments(const PythonInterpreter& interpreter, const std::filesystem::path& runFolder,
                                           const PythonRunOptions& options, const std::vector<std::string>& command,
                                           long reapGraceMs);

}  // namespace DiduzPython::Sandbox
