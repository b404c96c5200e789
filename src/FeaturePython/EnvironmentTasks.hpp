#pragma once

// The work behind the environment sheet: the installed packages of an interpreter, read from their
// metadata (nothing is imported), where each comes from, and the two long tasks on the managed
// environment, creating it and installing a package into it with pip.
//
// Only one task runs on the managed environment at a time: the process keeps one busy state for every
// window, and each task also holds an exclusive flock on python/venv.lock in the support folder, so that a
// second process of the application cannot create or install into the same environment meanwhile. A task
// that cannot have both is refused at once with a message; nothing waits.
//
// Tasks run on a thread of their own; their callbacks come on that thread. Everything else here may be
// called from any thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzPython/PythonModel.hpp"

namespace FeaturePython {

// Where an installed package comes from, on this system.
enum class Provenance : std::uint8_t { managedVenv, venv, userSite, debian, pyenv, conda, other };
// "Zelk Vedur environment", "Virtual environment", "User site", "Debian system", "pyenv", "conda", "Other".
std::string provenanceName(Provenance provenance);

struct PackageInfo {
    std::string name, version, location, installer;
    std::optional<std::string> summary;
    Provenance provenance = Provenance::other;
    bool operator==(const PackageInfo&) const = default;
};

// Decides a package's provenance from its location and installer, first match winning: under the managed
// environment; under the interpreter's own virtual environment; the interpreter's user site, or under
// ~/.local/lib/python; under ~/.pyenv; under a conda installation (a path with /conda, /miniconda,
// /anaconda or /miniforge, or the installer "conda"); Debian's /usr/lib/python3/dist-packages or
// /usr/lib/pythonX.Y, or the installer "debian"; other.
Provenance provenanceOf(const PackageInfo& package, const DiduzPython::PythonInterpreter& interpreter,
                        const std::filesystem::path& support, const std::filesystem::path& home);

// The installed packages of `interpreter` as their metadata says, in the order the listing gives (by name).
// Throws std::runtime_error with "The package list could not be read: " and the reason.
std::vector<PackageInfo> listPackages(const DiduzPython::PythonInterpreter& interpreter, const std::filesystem::path& support);

// Output received from a task and not yet shown: appended on the task's thread, taken on the main thread.
class InstallLog {
  public:
    void append(std::string_view text);
    std::string take();  // everything appended since the last take

  private:
    std::mutex mutex_;
    std::string text_;
};

namespace EnvironmentTasks {

// A creation or installation runs in this process.
bool busy();

struct Outcome {
    bool ok = false;
    std::string message;  // the error's description, or for a creation "Created: Python <version> at <path>"
    std::optional<DiduzPython::PythonInterpreter> created;
};

// Replaces the managed environment with one made from `base`. Returns an error message when another task
// holds the environment (here or in another process); otherwise the task has started and `done` will be
// called once, on the task's thread.
std::optional<std::string> startCreate(const std::filesystem::path& support, const DiduzPython::PythonInterpreter& base,
                                       std::function<void(Outcome)> done);
// Installs one requirement with pip (time limit `timeout`); pip's output goes to `log` as it arrives.
std::optional<std::string> startInstall(const std::filesystem::path& support, const std::string& requirement,
                                        std::chrono::seconds timeout, std::optional<std::filesystem::path> wheelhouse,
                                        std::shared_ptr<InstallLog> log, std::function<void(Outcome)> done);
// Removes the managed environment unless a task holds it; the error message otherwise (or the file
// system's, when the removal fails).
std::optional<std::string> remove(const std::filesystem::path& support);

}  // namespace EnvironmentTasks

}  // namespace FeaturePython
