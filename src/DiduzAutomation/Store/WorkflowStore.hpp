#pragma once

// Where workflows live: inside a workbook (attachments "workflows/<ID>.json", compact), in the library
// folder (pretty "<ID>.zelkflow" files) and in single exported or imported files, plus the support folder
// that the trust store shares. Reads are bounded and refuse anything but regular files, so a FIFO or a
// huge file cannot hang or exhaust a listing.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "DiduzAutomation/Model/Workflow.hpp"
#include "DiduzCore/Model/Workbook.hpp"

namespace DiduzAutomation {

namespace WorkflowPaths {
// The override, else ZELK_DIDUZ_SUPPORT_DIR when set and not empty, else the product's support folder.
std::filesystem::path supportDirectory();
void setSupportDirectory(std::filesystem::path folder);
void resetSupportDirectory();
std::filesystem::path library();
std::filesystem::path history();
std::filesystem::path trustStore();
// Creates the folder and missing parents, new ones 0700; throws the file system's error.
void ensure(const std::filesystem::path& folder);
}  // namespace WorkflowPaths

namespace WorkflowStore {
inline constexpr std::string_view attachmentPrefix = "workflows/";
inline constexpr std::int64_t maxFileSize = 8'388'608;

std::string key(const Platform::Uuid& id);
// The decodable workflows of the workbook, sorted by name as a file browser sorts.
std::vector<Workflow> load(const DiduzCore::Workbook& workbook);
void save(const Workflow& workflow, DiduzCore::Workbook& workbook);
// As save, with the workflow's compact text already made (WorkflowTextCache::compact of that workflow).
void saveCompact(const Platform::Uuid& id, std::string_view compactText, DiduzCore::Workbook& workbook);
void remove(const Platform::Uuid& id, DiduzCore::Workbook& workbook);
std::vector<Workflow> library();
void saveToLibrary(const Workflow& workflow);
void removeFromLibrary(const Platform::Uuid& id) noexcept;
// Throws WorkflowError (step): too large, unreadable, not a regular file.
std::vector<std::uint8_t> readFileData(const std::filesystem::path& file);
// Throws WorkflowError (step): "<name> is not a valid workflow file: ...".
Workflow decodeFile(std::span<const std::uint8_t> bytes, const std::string& name);
Workflow importFile(const std::filesystem::path& file);
// Pretty JSON, replaced atomically; throws Platform::FileSystemError or std::invalid_argument.
void exportFile(const Workflow& workflow, const std::filesystem::path& file);

// Names compared ignoring case, runs of digits by their value ("report 2" before "Report 10").
bool nameBefore(std::string_view a, std::string_view b);
}  // namespace WorkflowStore

}  // namespace DiduzAutomation
