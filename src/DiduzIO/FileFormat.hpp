#pragma once

// The kinds of workbook file the system knows, their names and extensions, and detection of a file's
// format from its content, falling back to its extension.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace DiduzIO {

enum class FileFormat : std::uint8_t {
    zelksheet,
    xlsx,
    xlsm,
    xls,
    csv,
    tsv,
    ods,
    json,
    jsonl,
    numbers,
    xlsb
};

namespace FileFormats {

inline constexpr std::array<FileFormat, 11> allCases{
    FileFormat::zelksheet, FileFormat::xlsx,    FileFormat::xlsm, FileFormat::xls,
    FileFormat::csv,       FileFormat::tsv,     FileFormat::ods,  FileFormat::json,
    FileFormat::jsonl,     FileFormat::numbers, FileFormat::xlsb};

// The raw value, which is also the extension written for the format (without a dot).
std::string_view rawValue(FileFormat format);
inline std::string_view fileExtension(FileFormat format) {
    return rawValue(format);
}
std::string_view displayName(FileFormat format);
// True for every format but xls, numbers and xlsb.
bool canRead(FileFormat format);
inline bool canWrite(FileFormat format) {
    return canRead(format);
}

// Whether the format keeps formulas together with their computed results (the native package, XLSX, XLSM,
// ODS); text formats hold one or the other.
inline bool keepsFormulaResults(FileFormat format) {
    return format == FileFormat::zelksheet || format == FileFormat::xlsx || format == FileFormat::xlsm ||
           format == FileFormat::ods;
}

// Exactly one of the eleven raw values (case-sensitive), else none.
std::optional<FileFormat> fromRawValue(std::string_view raw);
// The format a path extension (without the dot, any letter case) names, else none.
std::optional<FileFormat> fromExtension(std::string_view extension);
// The format of the file or package at the path, by content before extension; none when neither
// tells. Never fails and never changes the file.
std::optional<FileFormat> detect(const std::filesystem::path& url);
// detect(), handing back in `bytes` the whole file when it was read to look into a ZIP archive (left
// empty otherwise), so that a load need not read the file again.
std::optional<FileFormat> detect(const std::filesystem::path& url, std::optional<std::vector<std::uint8_t>>& bytes);

}  // namespace FileFormats

inline std::string_view toString(FileFormat format) {
    return FileFormats::rawValue(format);
}

}  // namespace DiduzIO
