#pragma once

// Repairs a decoded sheet layout to values the model allows: entries outside the grid or with bad
// sizes are removed, defaults and print values reset, the zoom clamped. Never fails.

#include <cstdint>

#include "DiduzCore/Model/SheetMeta.hpp"

namespace DiduzIO::NativeSchema {

// Repairs `meta` in place; `styleCount` is the number of styles in the workbook's style table.
// Returns the number of repairs made.
std::int64_t sanitize(DiduzCore::SheetMeta& meta, std::int64_t styleCount);

}  // namespace DiduzIO::NativeSchema
