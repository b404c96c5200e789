/*
 * Translates column types and file formats to and from their names, and recognises the format of a
 * file. The stored names sit in arrays indexed by enumerator value, so both directions of the
 * translation rest on the order of those arrays. Type names from DuckDB go through a separate,
 * more lenient match that falls back to string. A file is judged by its extension first, and its
 * leading bytes are read only when the extension settles nothing.
 */
#include "DiduzData/Engine/DataType.hpp"
#include "DiduzData/Engine/DataFileFormat.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace DiduzData {
namespace {

// Entry i is the name of the enumerator with value i. Reordering one side alone would silently
// change what stored names mean.
constexpr std::array<std::string_view, 9> typeNames = {"boolean", "integer",   "double", "decimal", "string",
                                                       "date",    "timestamp", "time",   "blob"};
constexpr std::array<std::string_view, 8> formatNames = {"csv",    "tsv",    "parquet", "json",
                                                         "jsonLines", "sqlite", "duckdb", "arrowIPC"};

// Changes ASCII letters only and so does not depend on the locale.
std::string asciiUpper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace

std::string_view toString(DataType type) noexcept { return typeNames[static_cast<std::size_t>(type)]; }

std::optional<DataType> dataTypeFromString(std::string_view name) noexcept {
    for (std::size_t i = 0; i < typeNames.size(); ++i)
        if (typeNames[i] == name) return static_cast<DataType>(i);
    return std::nullopt;
}

DataType dataTypeFromDuckDBName(std::string_view duckDBTypeName) {
    const std::string n = asciiUpper(duckDBTypeName);
    const std::string_view v(n);
    if (v == "BOOLEAN") return DataType::boolean;
    // A prefix match, because the name carries its parameters, as in DECIMAL(18,3). The integer
    // names below must match in full, so INTEGER[] falls through to string.
    if (v.starts_with("DECIMAL") || v.starts_with("NUMERIC")) return DataType::decimal;
    for (std::string_view i : {"TINYINT", "SMALLINT", "INTEGER", "BIGINT", "HUGEINT", "UTINYINT", "USMALLINT",
                               "UINTEGER", "UBIGINT", "UHUGEINT"})
        if (v == i) return DataType::integer;
    if (v == "FLOAT" || v == "DOUBLE" || v == "REAL") return DataType::double_;
    if (v == "DATE") return DataType::date;
    // The prefix also takes in variants such as TIMESTAMP WITH TIME ZONE, while TIME must match in
    // full: TIME WITH TIME ZONE becomes a string.
    if (v.starts_with("TIMESTAMP")) return DataType::timestamp;
    if (v == "TIME") return DataType::time;
    if (v == "BLOB") return DataType::blob;
    return DataType::string;
}

std::string_view toString(DataFileFormat format) noexcept {
    return formatNames[static_cast<std::size_t>(format)];
}

std::optional<DataFileFormat> dataFileFormatFromString(std::string_view name) noexcept {
    for (std::size_t i = 0; i < formatNames.size(); ++i)
        if (formatNames[i] == name) return static_cast<DataFileFormat>(i);
    return std::nullopt;
}

// A known extension decides without the file being opened, so a Parquet file called data.csv is
// reported as csv, and a path that does not exist can still get a format.
std::optional<DataFileFormat> detectFormat(const std::filesystem::path& file) noexcept {
    struct Extension {
        std::string_view ext;
        DataFileFormat format;
    };
    static constexpr Extension extensions[] = {
        {"csv", DataFileFormat::csv},         {"txt", DataFileFormat::csv},
        {"tsv", DataFileFormat::tsv},         {"tab", DataFileFormat::tsv},
        {"parquet", DataFileFormat::parquet}, {"pq", DataFileFormat::parquet},
        {"json", DataFileFormat::json},       {"jsonl", DataFileFormat::jsonLines},
        {"ndjson", DataFileFormat::jsonLines}, {"sqlite", DataFileFormat::sqlite},
        {"sqlite3", DataFileFormat::sqlite},  {"duckdb", DataFileFormat::duckdb},
        {"ddb", DataFileFormat::duckdb},      {"arrow", DataFileFormat::arrowIPC},
        {"feather", DataFileFormat::arrowIPC}, {"ipc", DataFileFormat::arrowIPC},
        {"arrows", DataFileFormat::arrowIPC}};
    try {
        const std::string name = file.filename().string();
        const auto dot = name.rfind('.');
        // A name ending in a dot has no extension and goes on to the content check, as does one
        // with an unknown extension.
        if (dot != std::string::npos && dot + 1 < name.size()) {
            std::string ext = name.substr(dot + 1);
            for (char& c : ext)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            for (const auto& e : extensions)
                if (e.ext == ext) return e.format;
        }
        // O_NONBLOCK: a FIFO at that path must not hold the caller until a writer appears.
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return std::nullopt;
        unsigned char head[16];
        const ssize_t got = ::read(fd, head, sizeof head);
        ::close(fd);
        // A failed read gives -1 and is treated like an empty file, so no signature matches.
        const std::size_t n = got > 0 ? static_cast<std::size_t>(got) : 0;
        const auto startsWith = [&](const char* sig, std::size_t len) {
            // The length is tested first, since bytes of head past n were not written by the read.
            return n >= len && std::memcmp(head, sig, len) == 0;
        };
        if (startsWith("PAR1", 4)) return DataFileFormat::parquet;
        if (startsWith("SQLite format 3", 15)) return DataFileFormat::sqlite;
        if (startsWith("ARROW1", 6)) return DataFileFormat::arrowIPC;
        // This signature starts at offset 8, hence at least 12 bytes. CSV, TSV and JSON have no
        // signature here and are recognised by extension alone.
        if (n >= 12 && std::memcmp(head + 8, "DUCK", 4) == 0) return DataFileFormat::duckdb;
    } catch (...) {  // noexcept boundary: a path that cannot be converted is simply not recognised
    }
    return std::nullopt;
}

}  // namespace DiduzData
