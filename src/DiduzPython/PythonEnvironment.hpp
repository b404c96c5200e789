#pragma once

// The application's own virtual environment, python/venv in the support folder: created from a chosen
// base interpreter with the base's packages visible, removed, and given packages with pip. pip installs
// only the requirement the user names, from the index the user's pip configuration names (or a local
// folder of wheels), and only as built wheels, so that no build script of a downloaded source runs.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzPython/PythonModel.hpp"

namespace DiduzPython {

class PythonEnvironmentError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    static PythonEnvironmentError invalidPackageName(const std::string& text);
    static PythonEnvironmentError noManagedEnvironment();
};

namespace PythonEnvironment {

std::filesystem::path managedVenv(const std::filesystem::path& support);
bool managedVenvExists(const std::filesystem::path& support);

// A package name with optional extras and version clauses (pandas, pandas[excel]==2.2.3), at most 120
// characters: no URLs, paths, options, markers or spaces.
bool isValidRequirement(const std::string& text);
std::optional<std::string> normalizedRequirement(const std::string& text);

// The pip command line for one requirement, the interpreter first; with a wheelhouse, that folder is the
// only source.
std::vector<std::string> installCommand(const std::filesystem::path& support, const std::string& requirement,
                                        const std::optional<std::filesystem::path>& wheelhouse = std::nullopt);

// Replaces the managed environment with a new one based on `base` and answers its interpreter. Throws
// PythonEnvironmentError (the message says when the venv module is missing).
PythonInterpreter create(const std::filesystem::path& support, const PythonInterpreter& base);
void remove(const std::filesystem::path& support);
// Installs one requirement into the managed environment; pip's output goes to `log` when given, and to
// `onOutput` as it arrives (on a thread of the child's, in order). Throws PythonEnvironmentError.
void install(const std::filesystem::path& support, const std::string& requirement, std::chrono::seconds timeout,
             const std::optional<std::filesystem::path>& wheelhouse = std::nullopt, std::string* log = nullptr,
             const std::function<void(std::string_view)>& onOutput = {});

}  // namespace PythonEnvironment

}  // namespace DiduzPython
