#pragma once

// An immutable copy of a sheet range, taken on the main thread, that a job of the work queue can load
// into the data engine without ever touching the live workbook (or waiting for the main thread). The
// copy holds the cells' values only (formulas give their results), clipped to the sheet's content and
// refused above the engine's import limit (DataEngineOptions::maxImportedCells) before anything is copied.

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "DiduzCore/Model/Address.hpp"

namespace DiduzCore {
class CalcEngine;
class Workbook;
}
namespace DiduzData {
class DataEngine;
}

namespace FeatureData {

struct RangeSnapshot {
    std::shared_ptr<DiduzCore::CalcEngine> calc;  // over a one-sheet workbook holding the copied cells
    DiduzCore::RangeRef range;                    // the copied range within that sheet
    bool hasHeader = true;
    std::set<std::int64_t> dateColumns;

    // Throws DataError naming `owner` (the pivot table or pipeline that reads the range): a sheet id no sheet
    // has, a range outside the worksheet, date columns outside the range, more cells than `limit` after
    // clipping (DataError::exceedsImportLimit).
    static RangeSnapshot take(const DiduzCore::Workbook& workbook, std::int64_t sheetID, const DiduzCore::RangeRef& range,
                              bool hasHeader, const std::vector<std::int64_t>& dateColumns, std::int64_t limit,
                              const std::string& owner);
    // Copies the snapshot into the table `name` of the engine (any thread).
    void load(DiduzData::DataEngine& engine, const std::string& name) const;
};

}  // namespace FeatureData
