#pragma once

// matplotlib's font list, built once per interpreter and matplotlib version by a sandboxed run and kept in
// python/cache of the support folder, then copied into every run's configuration folder, so that a plotting
// script does not scan the system's fonts on each run.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "DiduzPython/PythonModel.hpp"

namespace DiduzPython::FontCache {

// Whether the script is likely to plot with this interpreter (it has matplotlib and the text names it).
bool wanted(std::string_view code, const PythonInterpreter& interpreter);
std::filesystem::path directory(const std::filesystem::path& support, const PythonInterpreter& interpreter);
// The stored list (file name, bytes): a plain JSON file of at most 8 MiB, never read through a link.
std::optional<std::pair<std::string, std::string>> stored(const std::filesystem::path& support, const PythonInterpreter& interpreter);
// Copies the stored list, if any, into `folder` (0600); failures are ignored.
void copyIn(const std::filesystem::path& support, const PythonInterpreter& interpreter, const std::filesystem::path& folder);
// Removes the font-list folders of the earlier layout ("restricted" and "unrestricted" in python/cache),
// never following a link; failures are ignored.
void removeLegacy(const std::filesystem::path& support);
// Builds the list when none is stored (removing the earlier layout's folders first), at most one build at a time, once per interpreter and process when it
// fails; `launcher` is the sandbox program. Never fails.
void build(const std::filesystem::path& support, const PythonInterpreter& interpreter, const std::string& launcher);

}  // namespace DiduzPython::FontCache
