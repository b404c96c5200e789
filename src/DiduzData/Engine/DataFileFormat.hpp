#pragma once

// The formats of the files a dataset is imported from, and their recognition by name and first bytes.

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

namespace DiduzData {

enum class DataFileFormat { csv, tsv, parquet, json, jsonLines, sqlite, duckdb, arrowIPC };

inline constexpr std::array<DataFileFormat, 8> allDataFileFormats = {
    DataFileFormat::csv,    DataFileFormat::tsv,    DataFileFormat::parquet, DataFileFormat::json,
    DataFileFormat::jsonLines, DataFileFormat::sqlite, DataFileFormat::duckdb, DataFileFormat::arrowIPC};

// The stored name ("csv", "jsonLines", "arrowIPC", ...).
std::string_view toString(DataFileFormat format) noexcept;
// Exactly one of the eight stored names, case-sensitively; nothing otherwise.
std::optional<DataFileFormat> dataFileFormatFromString(std::string_view name) noexcept;

// The format of a file: by its extension (lower-cased) when that is a known one, without opening the
// file; otherwise by a signature in its first 16 bytes. Nothing when neither tells, also when the file
// cannot be opened. Never throws.
std::optional<DataFileFormat> detectFormat(const std::filesystem::path& file) noexcept;

// Whether the format can be read lazily by a view (CSV, TSV, Parquet, JSON and JSON Lines).
constexpr bool allowsLazyView(DataFileFormat f) noexcept {
    return f == DataFileFormat::csv || f == DataFileFormat::tsv || f == DataFileFormat::parquet ||
           f == DataFileFormat::json || f == DataFileFormat::jsonLines;
}

}  // namespace DiduzData
