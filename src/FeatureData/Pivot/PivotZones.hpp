#pragma once

// The four zones of the pivot builder and the edits of a pivot definition that the builder and its item
// editors make. Each edit changes the definition in place and never fails: an index out of range, a
// duplicate or a field a zone does not take leaves the definition as it was.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzData/Engine/DataType.hpp"
#include "DiduzData/Pivot/PivotSpec.hpp"

namespace FeatureData {

enum class PivotZone { rows, columns, values, filters };
inline constexpr PivotZone allPivotZones[] = {PivotZone::rows, PivotZone::columns, PivotZone::values, PivotZone::filters};
std::string_view toString(PivotZone zone);  // "rows", "columns", "values", "filters"
std::optional<PivotZone> pivotZoneFromString(std::string_view raw);
std::string title(PivotZone zone);  // "Rows", "Columns", "Values", "Filters"

// What a value field shows beside its aggregate, as the value item's menu offers it.
enum class ShowAsChoice { none, grandTotal, rowTotal, columnTotal, running, difference, percentDifference };
inline constexpr ShowAsChoice allShowAsChoices[] = {ShowAsChoice::none,     ShowAsChoice::grandTotal, ShowAsChoice::rowTotal,
                                                    ShowAsChoice::columnTotal, ShowAsChoice::running, ShowAsChoice::difference,
                                                    ShowAsChoice::percentDifference};
std::string title(ShowAsChoice choice);
bool needsField(ShowAsChoice choice);
ShowAsChoice showAsChoice(const DiduzData::Pivot::PivotShowAs& showAs);
// The stored show-as of a choice; `field` (an axis field's title) for the choices that run along one.
DiduzData::Pivot::PivotShowAs showAs(ShowAsChoice choice, const std::string& field);

// Which items of a field a filter lets through, as the filter item's menu offers it.
enum class FilterChoice { include, exclude, condition, top, bottom };
inline constexpr FilterChoice allFilterChoices[] = {FilterChoice::include, FilterChoice::exclude, FilterChoice::condition,
                                                    FilterChoice::top, FilterChoice::bottom};
std::string title(FilterChoice choice);
// The kind of this choice made from an existing one, keeping its items (or its count and value index).
DiduzData::Pivot::PivotFilterKind convert(FilterChoice choice, const DiduzData::Pivot::PivotFilterKind& kind);

namespace PivotEdit {

using DiduzData::Pivot::PivotSpec;

void add(PivotSpec& spec, const std::string& field, std::optional<DiduzData::DataType> type, PivotZone zone);
std::size_t count(const PivotSpec& spec, PivotZone zone);
void move(PivotSpec& spec, PivotZone zone, std::size_t from, std::ptrdiff_t by);
void remove(PivotSpec& spec, PivotZone zone, std::size_t at);
void flip(PivotSpec& spec, PivotZone zone, std::size_t at);
void addCalculatedField(PivotSpec& spec);
void renameCalculatedField(PivotSpec& spec, std::size_t at, const std::string& name);
// Why the calculated field at `at` cannot take `name`: another calculated field or a source column has
// it (letter case aside). A value names its field by name alone, and a calculated field wins over a
// column, so such a rename would turn the values of that column into the calculated field's.
std::optional<std::string> calculatedNameProblem(const PivotSpec& spec, std::size_t at, const std::string& name,
                                                 const std::vector<std::string>& sourceColumns);
void removeCalculatedField(PivotSpec& spec, std::size_t at);
void repairValueReferences(PivotSpec& spec, std::size_t removed);
// The titles of the row fields, then of the column fields.
std::vector<std::string> axisFieldTitles(const PivotSpec& spec);
// The items' display titles of a zone, in order.
std::vector<std::string> itemTitles(const PivotSpec& spec, PivotZone zone);
// Moves the item at `from` of one zone to the end of another (the drag of an item between zones):
// rows and columns flip; a field dropped on values or filters is added there and removed from its axis.
void transfer(PivotSpec& spec, PivotZone from, std::size_t at, PivotZone to, std::optional<DiduzData::DataType> type);

}  // namespace PivotEdit

}  // namespace FeatureData
