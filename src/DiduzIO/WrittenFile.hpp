#pragma once

// What a writer left on disk, looked at before anyone is told that the write succeeded: every command,
// action and export that hands back or names a file it wrote asks this first, so that a failure never
// reaches the caller as a success over an empty or unreadable file.
//
// A file is no result when it is missing (or a folder); when it is empty although its format
// cannot be (PDF, JSON and the ZIP-based workbooks XLSX, XLSM, ODS and the native package); or when it
// does not begin as its format begins ("%PDF-" for PDF, a ZIP entry "PK\3\4" for the ZIP-based ones).
// CSV, TSV and JSON Lines of an empty sheet are empty by their nature and pass, and so does whatever went
// to a device or a pipe, which cannot be read back.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace DiduzIO::WrittenFile {

// Why the file just written at `path` as `format` (the format name as the tools take it: "pdf",
// "xlsx", "ods", "csv", "zelksheet", ...; case ignored) is not a readable result, as a sentence ending
// in a full stop ("The written file is empty."); nothing when it is. Never throws.
std::optional<std::string> problem(const std::filesystem::path& path, std::string_view format);

}  // namespace DiduzIO::WrittenFile
