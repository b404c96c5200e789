#pragma once

// How a workbook remembers its datasets: one recipe per dataset (a file, a range of one of its sheets,
// or an SQL query over other datasets), stored inside the workbook as the attachment
// "data/datasets.json".
//
// There are no platform bookmarks here. A file recipe made on this system carries, in its bookmark
// bytes, a small record of its own (marked by a prefix): the file's resolved path and its device and
// inode numbers, which tell a file that moved from one that was replaced. Bookmark bytes without that
// prefix (made elsewhere) are kept exactly as they came and never read.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "DiduzCore/Model/Address.hpp"
#include "DiduzData/Engine/DataFileFormat.hpp"
#include "DiduzData/Import/ImportOptions.hpp"
#include "nlohmann/json.hpp"

namespace DiduzCore {
class Workbook;
}

namespace FeatureData {

using Clock = std::chrono::system_clock;

// The three origins of a recipe (outside the descriptor, so that they are complete types early).
struct DatasetFileOrigin {
    std::string path;
    std::optional<std::vector<std::uint8_t>> bookmark;
    DiduzData::DataFileFormat format = DiduzData::DataFileFormat::csv;
    DiduzData::ImportOptions options;
    bool lazy = false;
    friend bool operator==(const DatasetFileOrigin&, const DatasetFileOrigin&) = default;
};
struct DatasetRangeOrigin {
    std::int64_t sheetID = 0;
    DiduzCore::RangeRef range;
    bool hasHeader = true;
    std::vector<std::int64_t> dateColumns;
    friend bool operator==(const DatasetRangeOrigin&, const DatasetRangeOrigin&) = default;
};
struct DatasetQueryOrigin {
    std::string sql;
    friend bool operator==(const DatasetQueryOrigin&, const DatasetQueryOrigin&) = default;
};

struct DatasetDescriptor {
    using File = DatasetFileOrigin;
    using Range = DatasetRangeOrigin;
    using Query = DatasetQueryOrigin;
    using Origin = std::variant<File, Range, Query>;

    struct Found {
        std::filesystem::path path;
        bool moved = false;
        friend bool operator==(const Found&, const Found&) = default;
    };
    struct Missing {
        std::string path;
        friend bool operator==(const Missing&, const Missing&) = default;
    };
    struct NotAFile {
        friend bool operator==(const NotAFile&, const NotAFile&) = default;
    };
    using SourceResolution = std::variant<Found, Missing, NotAFile>;

    std::string name;
    Origin origin;
    Clock::time_point addedAt = now();

    // The current time to the microsecond, as recipes store it.
    static Clock::time_point now();

    const std::string& id() const { return name; }
    static DatasetDescriptor file(std::string name, const std::filesystem::path& path, DiduzData::DataFileFormat format,
                                  DiduzData::ImportOptions options, bool lazy);
    // The identity record of a file (resolved path, device, inode), or nothing when it cannot be read.
    static std::optional<std::vector<std::uint8_t>> bookmark(const std::filesystem::path& path);
    // Where the file of a file recipe is now: through this system's identity record first (a file at the
    // stored path with the recorded device and inode, else the recorded resolved path), then the stored
    // path alone.
    SourceResolution resolveSource() const;
    // Points a file recipe at another file (new path, identity and detected format); false for others.
    bool reconnect(const std::filesystem::path& path);
    std::optional<std::string> sourcePath() const;
    bool isLazy() const;
    bool isRange() const { return std::holds_alternative<Range>(origin); }

    friend bool operator==(const DatasetDescriptor&, const DatasetDescriptor&) = default;
};

struct DatasetCatalog {
    static constexpr std::string_view attachmentKey = "data/datasets.json";

    std::int64_t version = 1;
    std::vector<DatasetDescriptor> datasets;

    const DatasetDescriptor* operator[](const std::string& name) const;
    void upsert(const DatasetDescriptor& descriptor);
    void rename(const std::string& from, const std::string& to);
    void remove(const std::string& name);

    // The catalogue stored in the workbook; empty when there is none or it cannot be read.
    static DatasetCatalog load(const DiduzCore::Workbook& workbook);
    // Writes the attachment (removes it for an empty catalogue). Text that is not valid UTF-8 is written
    // with replacement characters; should encoding still fail, the previous bytes stay.
    void save(DiduzCore::Workbook& workbook) const;

    // The stored bytes: compact, keys sorted, "/" escaped, dates as seconds since 2001.
    std::string encoded() const;
    // Throws Platform::JsonDecodeError (or nlohmann's parse error) for bytes that do not read.
    static DatasetCatalog decode(std::string_view bytes);

    friend bool operator==(const DatasetCatalog&, const DatasetCatalog&) = default;
};

namespace CatalogJSON {
enum class Dates { since2001Seconds, since1970Milliseconds };
nlohmann::json encode(const DatasetDescriptor& d, Dates dates);
DatasetDescriptor decodeDescriptor(const nlohmann::json& j);
// Compact text of a JSON value with "/" escaped and invalid UTF-8 replaced; throws only for values
// nlohmann cannot write.
std::string dump(const nlohmann::json& j);
}  // namespace CatalogJSON

}  // namespace FeatureData
