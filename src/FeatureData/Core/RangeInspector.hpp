#pragma once

// What range-based data features ask of a sheet range before they take it as a source.

#include <cstdint>
#include <vector>

#include "DiduzCore/Model/Address.hpp"

namespace DiduzUI {
class WorkbookSession;
}

namespace FeatureData::RangeInspector {

// The offsets (from the range's first column) of the columns whose number cells, among the first 21
// data rows and the first 2,001 columns, all carry a date or time number format.
std::vector<std::int64_t> dateColumns(DiduzUI::WorkbookSession& session, std::int64_t sheetIndex,
                                      const DiduzCore::RangeRef& range, bool hasHeader);
// Whether a cell of the range on the active sheet has a formula or a value that is not blank.
bool hasContent(DiduzUI::WorkbookSession& session, const DiduzCore::RangeRef& range);

}  // namespace FeatureData::RangeInspector
