#pragma once

// Where a dataset came from, kept in the engine's catalogue and, for a file database, in its sidecar.

#include <cstdint>
#include <optional>
#include <string>

namespace DiduzData {

struct CatalogEntry {
    std::string kind = "table";  // "table" or "view"
    std::optional<std::string> sourceURL;
    std::optional<std::string> format;  // stored name of the DataFileFormat
    std::optional<std::int64_t> sourceBytes;
    double importedAt = 0;  // seconds since 2001-01-01 00:00:00 UTC
    std::optional<std::string> staged;  // staging id of the private copy of the source

    // The current time in the unit of importedAt.
    static double now();
    friend bool operator==(const CatalogEntry&, const CatalogEntry&) = default;
};

// A source file copied into the staging folder.
struct StagedFile {
    std::string id;  // canonical upper-case UUID
    std::string path;
};

}  // namespace DiduzData
