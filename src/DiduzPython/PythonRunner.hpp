#pragma once

// Runs one script with one interpreter: a private run folder (0700) holds the script, the run wrapper and its
// configuration; the interpreter starts directly (argument vector, never a shell) in isolated mode with an
// environment of its own, under the run's time, output, CPU, memory, file and process limits, confined by the
// sandbox in restricted mode. The result carries the output, the buffered writes, the error and why the run
// stopped; a run never changes a workbook itself.

#include <atomic>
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

// The environment a script gets: a fixed program path and locale, no bytecode files, HOME and TMPDIR inside
// the run folder, the allowed variables of this process, then the caller's extras. Loader variables (LD_*)
// never pass, whatever the lists say.
std::map<std::string, std::string> runEnvironment(const PythonRunOptions& options,
                                                  const std::filesystem::path& runFolder);

}  // namespace DiduzPython
