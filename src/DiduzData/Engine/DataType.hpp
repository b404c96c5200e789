#pragma once

// The column types of the data engine. Their names are stored by other features (dataset descriptors,
// transform pipelines, workflow steps), so the spelling of each name is a stored format.

#include <array>
#include <optional>
#include <string_view>

namespace DiduzData {

enum class DataType { boolean, integer, double_, decimal, string, date, timestamp, time, blob };

inline constexpr std::array<DataType, 9> allDataTypes = {
    DataType::boolean, DataType::integer, DataType::double_,   DataType::decimal, DataType::string,
    DataType::date,    DataType::timestamp, DataType::time,    DataType::blob};

// The stored name ("boolean", "integer", "double", ...).
std::string_view toString(DataType type) noexcept;
// The type of a stored name, matched exactly and case-sensitively; nothing for any other text.
std::optional<DataType> dataTypeFromString(std::string_view name) noexcept;
// The engine's type for a type name that DuckDB declares (VARCHAR, DECIMAL(18,3), TIMESTAMP WITH TIME
// ZONE, ...), compared without regard to letter case; every name not listed otherwise is a string.
DataType dataTypeFromDuckDBName(std::string_view duckDBTypeName);

constexpr bool isNumeric(DataType t) noexcept {
    return t == DataType::integer || t == DataType::double_ || t == DataType::decimal;
}
constexpr bool isTemporal(DataType t) noexcept {
    return t == DataType::date || t == DataType::timestamp || t == DataType::time;
}

}  // namespace DiduzData
