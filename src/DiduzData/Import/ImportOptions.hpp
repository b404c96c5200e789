#pragma once

// How the engine reads a file (ImportOptions, with the column types a user may force) and how it writes
// an export (ExportFormat, ExportOptions).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DiduzData/Engine/DataFileFormat.hpp"
#include "DiduzData/Engine/DataType.hpp"

namespace DiduzData {

// The type an imported column is forced to.
struct ColumnType {
    enum class Case { boolean, integer, double_, decimal, string, date, timestamp, time };
    Case type = Case::string;
    std::int64_t precision = 18;  // decimal only
    std::int64_t scale = 0;       // decimal only

    // The DuckDB type name; a decimal's precision is clamped to 1...38 and its scale to 0...precision.
    std::string sqlName() const;
    DataType dataType() const noexcept;
    friend bool operator==(const ColumnType&, const ColumnType&) = default;
};

struct ImportOptions {
    std::optional<std::string> delimiter;
    std::optional<bool> hasHeader;
    std::optional<std::string> quote;
    std::optional<std::string> escape;
    std::optional<std::vector<std::string>> nullStrings;
    std::optional<std::string> dateFormat;
    std::optional<std::string> timestampFormat;
    std::optional<std::string> decimalSeparator;
    std::map<std::string, ColumnType> columnTypes;  // by column name
    bool allText = false;
    std::int64_t skipRows = 0;
    std::optional<std::int64_t> sampleSize;
    bool ignoreErrors = false;
    std::optional<std::string> sourceTable;  // SQLite and DuckDB files: the table to import
    bool replaceExisting = true;
    friend bool operator==(const ImportOptions&, const ImportOptions&) = default;
};

enum class ExportFormat { csv, parquet, json };
std::string_view toString(ExportFormat format) noexcept;
std::optional<ExportFormat> exportFormatFromString(std::string_view name) noexcept;

struct ExportOptions {
    std::string delimiter = ",";
    bool header = true;
    std::string parquetCompression = "zstd";
    bool jsonArray = true;
    friend bool operator==(const ExportOptions&, const ExportOptions&) = default;
};

// The reader expression of DuckDB for a staged file: read_csv(...), read_parquet(...) or read_json(...)
// with the options that apply to the format. Throws DataError::unsupportedFormat for other formats.
std::string scanSQL(std::string_view stagedPath, DataFileFormat format, const ImportOptions& options);

// The dialect and columns DuckDB's CSV sniffer found in a file, as sniffSQL() reads them.
struct SniffedDialect {
    std::string delimiter, quote, escape, newLine, comment;
    std::int64_t skipRows = 0;
    bool header = false;
    std::optional<std::string> dateFormat, timestampFormat;
    std::vector<std::pair<std::string, std::string>> columns;  // name and DuckDB type, in file order
};
// The query of a CSV or TSV file's dialect with the options of scanSQL: one row per column, the columns
// Delimiter, Quote, Escape, NewLineDelimiter, Comment, SkipRows, HasHeader, DateFormat, TimestampFormat, name
// and type.
std::string sniffSQL(std::string_view stagedPath, DataFileFormat format, const ImportOptions& options);
// The read_csv(...) of scanSQL with the sniffed dialect and columns stated and detection off, so that a
// relation over it binds without reading the file: it reads the same rows as scanSQL for as long as the
// file does not change.
std::string frozenScanSQL(std::string_view stagedPath, DataFileFormat format, const ImportOptions& options,
                          const SniffedDialect& dialect);
// The option list of a COPY ... TO statement for the format.
std::string copyOptions(ExportFormat format, const ExportOptions& options);

}  // namespace DiduzData
