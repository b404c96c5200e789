#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DiduzCore/Model/Value.hpp"
#include "DiduzCore/Model/Workbook.hpp"

namespace DiduzIO {

/// Which aspects a workbook comparison looks at.
struct WorkbookCompareOptions {
    bool styles = true;
    bool exactStyleIDs = false;
    bool formulas = true;
    bool cachedValues = true;
    bool spillState = true;
    bool layout = true;
    bool features = true;
    bool names = true;
    bool properties = true;
    bool attachments = true;
    bool sheetIDs = false;
    /// Relative tolerance of numbers in the cell value check (absolute below magnitude 1).
    double numberTolerance = 0;
    int64_t maxDifferences = 40;

    /// Every aspect, raw style ids and stored names, sheet ids.
    static WorkbookCompareOptions exact() {
        WorkbookCompareOptions o;
        o.exactStyleIDs = true;
        o.sheetIDs = true;
        return o;
    }
};

/// Compares two workbooks and lists their differences as short lines (first workbook's side
/// first), at most `maxDifferences` of them. Both workbooks are only read.
struct WorkbookDiff {
    static std::vector<std::string> differences(const DiduzCore::Workbook& first,
                                                const DiduzCore::Workbook& second,
                                                const WorkbookCompareOptions& options = {});
    /// Equality of values with a tolerance for numbers: relative above magnitude 1, absolute below;
    /// NaN equals NaN; arrays item by item.
    static bool valuesEqual(const DiduzCore::Value& a, const DiduzCore::Value& b, double tolerance);
};

}  // namespace DiduzIO
