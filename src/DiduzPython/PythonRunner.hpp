#pragma once

// Runs one script with one interpreter: a private run folder (0700) holds the script, the run wrapper and its
// configuration; the interpreter starts directly (argument vector, never a shell) in isolated mode with an
// environment of its own, under the run's time, output, CPU, memory, file and process limits, confined by the
// sandbox in restricted mode. The result carries the output, the buffered writes, the error and why the run
// stopped; a run never changes a workbook itself.
//
// The run's processes are kept as one tree: a restricted run's PID namespace holds them, and an unrestricted
// one starts through the keeper (zelk-python-confine --reap), a child subreaper that holds on to processes
// that detach themselves (setsid) and ends them all when the script ends or is stopped. The memory limit
// holds for the resident memory of the whole tree, which is looked at every 50 ms; a run over it is stopped
// at once with memoryLimitExceeded, as is a restricted run with more processes than its limit.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "DiduzPython/PythonHost.hpp"
#include "DiduzPython/PythonModel.hpp"
#include "DiduzPython/Sandbox.hpp"

namespace DiduzPython {

class PythonRunner {
  public:
    explicit PythonRunner(PythonInterpreter interpreter) : interpreter_(std::move(interpreter)) {}

    // Runs `code`. Throws PythonRunError when the run cannot start: restricted mode unavailable (a restricted
    // run never runs unprotected), the interpreter missing, the process not started, or this runner busy.
    // A cancel requested through `cancel` before the script has started ends the run at once, unstarted;
    // one requested later stops the script's processes. The caller discards the result when done with it.
    // `host` answers the script's reads of the workbook (absent: every read is refused). `onOutput`, when
    // given, receives each chunk of output as it arrives (on the runner's reading thread), as far as the
    // output limit keeps it.
    PythonRunResult run(std::string_view code, const PythonRunOptions& options, std::stop_token cancel = {},
                        PythonHost* host = nullptr,
                        const std::function<void(PythonStream, std::string_view)>& onOutput = {});

    // The sandbox program restricted runs go through (bubblewrap by default).
    void setLauncher(std::string launcher) { launcher_ = std::move(launcher); }
    const PythonInterpreter& interpreter() const noexcept { return interpreter_; }

  private:
    PythonInterpreter interpreter_;
    std::string launcher_ = Sandbox::defaultLauncher;
    std::atomic<bool> busy_{false};
};

// Run folders are made in the temporary folder, each named this prefix followed by a new UUID in its
// upper-case text.
inline constexpr std::string_view runFolderPrefix = "zelk-python-";

// Removes what runs and font-list builds of a process that ended without cleaning up (a crash, a kill)
// left in the temporary folder: this user's entries named "zelk-python-…" or "zelk-fontlist-…", folders
// and files alike, last changed more than `age` ago (one whose time cannot be read counts as old). A link
// is removed itself, never what it points to. A run in progress touches its folder as it goes, and none
// lasts a day. Answers how many were removed.
std::size_t sweepStaleRunFolders(std::chrono::seconds age = std::chrono::hours(24));
// The same within `base`.
std::size_t sweepStaleRunFolders(const std::filesystem::path& base, std::chrono::seconds age);

// Removes the pids control groups (where runs as root keep their process limit) of runs whose owning
// process has ended without removing them (a kill with the application): only empty groups, and only
// those whose owner (named in the group's name with its start time) is gone, never one of a live run; a
// group of an earlier version, which names no owner, once it has stayed empty for a minute. Answers how
// many were removed; runs once by itself before this process makes its first group.
std::size_t sweepStaleProcessGroups();
// The same within `base`, a folder of the pids hierarchy.
std::size_t sweepStaleProcessGroups(const std::filesystem::path& base);

// Stops every run in progress in this process, as a cancel does, and waits at most `bound` for them to
// end (at quit: no script outlives the application). Answers whether all ended.
bool stopAllRuns(std::chrono::milliseconds bound);

// The environment a script gets: a fixed program path and locale, no bytecode files, HOME and TMPDIR inside
// the run folder, the allowed variables of this process, then the caller's extras. Loader variables (LD_*)
// never pass, whatever the lists say.
std::map<std::string, std::string> runEnvironment(const PythonRunOptions& options,
                                                  const std::filesystem::path& runFolder);

}  // namespace DiduzPython
