#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "DiduzCore/Model/Table.hpp"

namespace DiduzIO::XLSXDetail {

/// The table of a table part; nothing when the part names no usable range. Throws the SAX reader's error.
std::optional<DiduzCore::TableDef> readTable(std::span<const std::uint8_t> part, std::string_view name);

}  // namespace DiduzIO::XLSXDetail
