#pragma once

// What the pivot builder shows that is worked out from the pivot's state: the line that says where the
// table reads from and where it is written, the field list under a search, and the message above that
// list. Free of Qt; worked out again on every redraw, nothing kept.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzData/Engine/DataTable.hpp"
#include "FeatureData/Pivot/PivotController.hpp"

namespace DiduzCore {
class Workbook;
}

namespace FeatureData::PivotBuilderText {

// The marker of a calculated field in a listed column's declaredType.
inline constexpr std::string_view calculatedMarker = "\u0192";

// Where the table is written: "<sheet>!<extent>", or "<sheet>!<anchor>" while nothing is written; empty
// when the pivot cannot be located.
std::string outputPart(const DiduzCore::Workbook& workbook, const std::optional<PivotController::Located>& located);
// "Dataset sales → Pivot!A1:B8" or "sales!A1:E21 → Pivot!A1:B8"; a range on a sheet that is gone reads
// "deleted sheet!A1:E21 → …".
std::string sourceLine(const DiduzCore::Workbook& workbook, const DiduzData::Pivot::PivotSource& source,
                       const std::optional<PivotController::Located>& located);

// The search as matched: spaces and tabs (not line breaks) trimmed at both ends, lower-cased.
std::string query(std::string_view search);
// The source fields in source order, then one column per calculated field (type double, declaredType the
// marker, nullable) in spec order, keeping those whose lower-cased name contains the query.
std::vector<DiduzData::ColumnInfo> listedFields(const std::vector<DiduzData::ColumnInfo>& source,
                                                const DiduzData::Pivot::PivotSpec& spec, std::string_view search);
inline bool isCalculated(const DiduzData::ColumnInfo& c) { return c.declaredType == calculatedMarker; }
// Whether a name is on a row or column field, or feeds a value or a filter.
bool uses(const DiduzData::Pivot::PivotSpec& spec, std::string_view name);

enum class FieldsMessage { none, reading, noMatch };
// "Reading fields…" while no source field and no error is held; "No field matches." when the listed
// fields are empty otherwise.
FieldsMessage fieldsMessage(bool anySourceField, bool hasError, bool listedEmpty);

}  // namespace FeatureData::PivotBuilderText
