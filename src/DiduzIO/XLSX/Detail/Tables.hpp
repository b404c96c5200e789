#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "DiduzCore/Model/Table.hpp"

namespace DiduzIO::XLSXDetail {

/// Whether an element inside an autoFilter's filterColumn filters its column: a filterColumn that only
/// sets its button (hiddenButton, showButton) holds no criteria.
bool isFilterCriterion(std::string_view element);

struct TablePart {
    DiduzCore::TableDef table;
    /// The table's filter holds criteria: the rows hidden in its data are hidden by the filter.
    bool hasFilterCriteria = false;
};

/// The table of a table part; nothing when the part names no usable range. Throws the SAX reader's error.
std::optional<TablePart> readTable(std::span<const std::uint8_t> part, std::string_view name);

}  // namespace DiduzIO::XLSXDetail
