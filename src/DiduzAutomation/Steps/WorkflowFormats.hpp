#pragma once

// What workflows know of file formats: the format an extension or an explicit choice names (with the
// aliases workflows accept), the format to read or write a file in, the one-line text of a compatibility
// issue and the sheet name an imported file gets.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzIO/CompatibilityIssue.hpp"
#include "DiduzIO/FileFormat.hpp"

namespace DiduzAutomation::WorkflowFormats {

std::optional<DiduzIO::FileFormat> fileFormat(std::string_view text);
// Throws WorkflowError (step).
DiduzIO::FileFormat readable(const std::filesystem::path& location, std::string_view explicitText);
DiduzIO::FileFormat writable(const std::filesystem::path& location, std::string_view explicitText);
std::string describe(const DiduzIO::CompatibilityIssue& issue);
std::string sheetName(const std::filesystem::path& file, const DiduzCore::Workbook* workbook);

}  // namespace DiduzAutomation::WorkflowFormats
