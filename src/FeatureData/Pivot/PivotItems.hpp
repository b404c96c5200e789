#pragma once

// What the pivot builder's item editors show and change, free of widgets: the options menu of a row,
// column, value or filter item as a list of entries, the pickers of a value field and of a filter, and
// the text rules of their number and values fields. Every change is an edit of the pivot definition
// bound to the item's position at the time the editor was drawn; an edit whose position no longer fits
// changes nothing. The widgets (Views/PivotItemViews) only draw these and hand the edits to the
// pivot controller.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FeatureData/Pivot/PivotZones.hpp"

namespace FeatureData::PivotItems {

using DiduzData::Pivot::PivotSpec;
using Edit = std::function<void(PivotSpec&)>;

// One entry of an item's options menu: an action (checked or not, maybe disabled), a divider, or a
// submenu holding entries of its own.
struct MenuEntry {
    enum class Kind { action, divider, submenu };
    Kind kind = Kind::action;
    std::string title;
    bool checked = false;
    bool enabled = true;
    std::vector<MenuEntry> children;
    Edit edit;
    static MenuEntry divider() { return {Kind::divider, {}, false, true, {}, {}}; }
};

// ---- the number field ----

// Whole numbers below 10^15 without decimals ("10", "-3"), others in the shortest text that reads back
// as the same double ("2.5", "0.30000000000000004").
std::string formatNumber(double value);
// "," read as ".", then the whole text as one finite number (sign, digits, fraction, exponent; nothing
// else, spaces included); nothing otherwise.
std::optional<double> parseNumber(std::string_view text);
// What the field shows after its value changed: the typed text when it is valid and equals the value,
// else the formatted value.
std::string shownNumber(const std::string& typed, double value);

// ---- row and column fields ----

std::string title(DiduzData::Pivot::DatePart part);  // "Year", "Quarter", "Month", "Day"
std::string removeLabel(const PivotSpec& spec, PivotZone zone, std::size_t index);
// Grouping submenu (dates or numbers, by the column type), Sort, then Move Up/Down and Move to the other axis.
std::vector<MenuEntry> fieldMenu(const PivotSpec& spec, PivotZone zone, std::size_t index, std::optional<DiduzData::DataType> type);
// "Sorted by Sum of amount ↓", "Sorted Z to A", or nothing.
std::optional<std::string> sortNote(const PivotSpec& spec, const DiduzData::Pivot::PivotField& field);
// The bins of the field, when it is binned.
std::optional<DiduzData::Pivot::Bin> bins(const DiduzData::Pivot::PivotField& field);
Edit setBinStart(PivotZone zone, std::size_t index, double start);
// Nothing for a width of 0 or less.
std::optional<Edit> setBinSize(PivotZone zone, std::size_t index, double size);

// ---- value fields ----

bool isCalculated(const PivotSpec& spec, const DiduzData::Pivot::PivotValue& value);
std::vector<MenuEntry> valueMenu(const PivotSpec& spec, std::size_t index);
Edit setAggregation(std::size_t index, DiduzData::Pivot::PivotAggregation aggregation);
// The name of an aggregation in the value card's picker ("Count numbers", "Standard deviation (sample)"),
// longer than the short word the engine puts in a value's title ("StdDev of amount").
std::string_view aggregationTitle(DiduzData::Pivot::PivotAggregation aggregation);
// The show-as choices offered: without row or column fields only those that run along no field.
std::vector<ShowAsChoice> showAsChoices(const PivotSpec& spec);
Edit chooseShowAs(std::size_t index, ShowAsChoice choice);
// Whether the "Along" picker shows, and the field it shows (nothing when the stored field is no longer
// among the axis titles).
bool showsAlong(const PivotSpec& spec, const DiduzData::Pivot::PivotValue& value);
std::optional<std::string> alongField(const DiduzData::Pivot::PivotValue& value);
Edit chooseAlong(std::size_t index, const std::string& axisTitle);
// (title, code) in menu order; "General" stores no code (the empty code here). An unknown stored code
// is offered as a sixth entry titled by itself.
std::vector<std::pair<std::string, std::string>> numberFormats(const DiduzData::Pivot::PivotValue& value);
std::string numberFormatCode(const DiduzData::Pivot::PivotValue& value);  // "" for General
Edit setNumberFormat(std::size_t index, const std::string& code);
// A custom title of the value field; a blank text clears it (the default title comes back).
Edit setValueName(std::size_t index, const std::string& name);

// ---- filters ----

FilterChoice filterChoice(const DiduzData::Pivot::PivotFilterKind& kind);
// The five kinds, the current one checked; choosing one converts the kind (the view then empties its text).
std::vector<MenuEntry> filterMenu(const PivotSpec& spec, std::size_t index);
Edit chooseFilterKind(std::size_t index, FilterChoice choice);
// The operators a condition offers, in menu order.
const std::vector<DiduzData::CompareOp>& conditionOperators();
Edit setOperator(std::size_t index, DiduzData::CompareOp op);
// The typed text of the stored items (include, exclude) or values (condition); "" for top filters.
std::string listText(const DiduzData::Pivot::PivotFilter& filter);
// The values field's placeholder, or nothing for a top filter (which has no values field).
std::optional<std::string> valuesPlaceholder(const DiduzData::Pivot::PivotFilter& filter);
// The edit a typed values text makes, or nothing when it parses to the list already stored.
std::optional<Edit> commitText(const DiduzData::Pivot::PivotFilter& filter, std::size_t index, std::string_view text);
// What the values field shows after the stored list changed: the typed text when it parses to the new list.
std::string shownList(const std::string& typed, const DiduzData::Pivot::PivotFilter& filter);
// A number of top items: nothing below 1 or beyond a 64-bit count; whole items (toward zero).
std::optional<Edit> setTopCount(std::size_t index, double count);
Edit setTopValue(std::size_t index, std::int64_t valueIndex);
// A top or bottom filter on a field that is on neither axis cannot rank anything.
bool needsAxisWarning(const PivotSpec& spec, const DiduzData::Pivot::PivotFilter& filter);

}  // namespace FeatureData::PivotItems
