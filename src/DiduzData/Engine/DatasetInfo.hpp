#pragma once

// The description of one dataset: a table or view of the engine's main schema, with its provenance.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DiduzData/Engine/DataFileFormat.hpp"
#include "DiduzData/Engine/DataTable.hpp"

namespace DiduzData {

struct DatasetInfo {
    std::string name;
    DatasetKind kind = DatasetKind::table;
    std::optional<std::int64_t> rowCount;  // absent when the rows were not counted (views)
    std::vector<ColumnInfo> columns;
    std::optional<std::string> sourceURL;  // file:// address of the imported file
    std::optional<DataFileFormat> format;
    std::optional<std::int64_t> sourceBytes;
    std::optional<std::chrono::system_clock::time_point> importedAt;
    friend bool operator==(const DatasetInfo&, const DatasetInfo&) = default;
};

}  // namespace DiduzData
