#pragma once

// A sheet's autofilter: its definition (range, header flag, one criterion per filtered column), the store
// that keeps definitions in the workbook's attachment "audit/filters.json", and the engine that writes a
// filter's hidden rows into the sheet's layout and tells which stored definition is still in force. The
// store is outside undo; the layout edit is inside it, so a definition is in force only while the sheet's
// filtered rows still equal what it hides.
//
// The store is a file format read from files of any origin: entries whose range lies outside the grid are
// not used but are written back byte for byte, and text that is not valid UTF-8 is stored with its bad
// sequences replaced rather than losing the attachment. Main thread.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Audit/Tables/TableFilter.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Workbook.hpp"

namespace DiduzCore {
class CalcEngine;
}

namespace FeatureAudit {

struct SheetFilter {
    DiduzCore::RangeRef range;  // header row included
    bool hasHeader = true;
    std::vector<Audit::ColumnFilter> filters;  // ascending by column, at most one per column
    // The rows below the header; nothing for a header-only range.
    std::optional<DiduzCore::RangeRef> dataRange() const;
    friend bool operator==(const SheetFilter&, const SheetFilter&) = default;
};

struct FilterStore {
    static constexpr const char* attachmentKey = "audit/filters.json";
    std::map<std::string, SheetFilter> bySheet;  // by the decimal text of the sheet's id
    // Entries read from the file but not usable (a range outside the grid), kept as their JSON text.
    std::map<std::string, std::string> unusable;

    // Never fails: a missing or unreadable attachment gives an empty store.
    static FilterStore load(const DiduzCore::Workbook& workbook);
    // Removes the attachment when no entry is left; when encoding fails otherwise, keeps the bytes
    // already stored and logs.
    void save(DiduzCore::Workbook& workbook) const;
    friend bool operator==(const FilterStore&, const FilterStore&) = default;
};

namespace FilterEngine {
// The sheet rows the filter hides (never its header row); empty for a bad sheet index.
DiduzCore::IndexSet hiddenRows(const DiduzCore::Workbook& workbook, std::int64_t sheet, const SheetFilter& filter);
// Writes the hidden rows and the filtered range into the sheet's layout (one layout edit). The caller
// has brought the values up to date; nothing here recalculates.
void apply(DiduzCore::CalcEngine& engine, std::int64_t sheet, const SheetFilter& filter);
// Empties the sheet's filtered rows; the filtered range stays.
void clear(DiduzCore::CalcEngine& engine, std::int64_t sheet);
// The stored definition whose hidden rows equal the sheet's filtered rows, or nothing.
std::optional<SheetFilter> active(const DiduzCore::Workbook& workbook, std::int64_t sheet);
}  // namespace FilterEngine

// The editable form of one column's criterion, as the filter popover shows it.
struct ColumnFilterModel {
    enum class Mode : std::uint8_t { values, condition, top };
    Mode mode = Mode::values;
    std::set<std::string> checked;
    bool includeBlanks = true;
    std::string search;
    Audit::FilterOperator op1 = Audit::FilterOperator::equal;
    std::string text1;
    bool useSecond = false;
    Audit::FilterOperator op2 = Audit::FilterOperator::equal;
    std::string text2;
    bool matchAll = true;
    std::int64_t topCount = 10;
    bool topPercent = false;
    bool topBottom = false;
    // What the list shows for a value where that differs from the value (the dates of a date column).
    std::map<std::string, std::string> labels;

    ColumnFilterModel() = default;
    ColumnFilterModel(const std::optional<Audit::FilterCriterion>& criterion, const std::vector<std::string>& allValues);
    // The values the list shows: those whose text or label contains the trimmed search text, ignoring
    // case and accents.
    std::vector<std::string> visibleValues(const std::vector<std::string>& allValues) const;
    // The criterion to store, or nothing when the column is not to be filtered.
    std::optional<Audit::FilterCriterion> criterion(const std::vector<std::string>& allValues, bool hasBlanks, bool isDate,
                                                    bool date1904) const;
    // A yyyy-mm-dd date in a date column, else a number, else the trimmed text.
    static Audit::FilterOperand operand(std::string_view text, bool isDate, bool date1904);
    // How the list shows a value of the column: a date column's serial numbers as yyyy-mm-dd dates (with
    // the time of day when there is one), however each cell formats them; every other value as it is.
    static std::string label(std::string_view value, bool isDate, bool date1904);
    // The text the list shows for a value: its label, or the value itself.
    std::string shown(const std::string& value) const;
    friend bool operator==(const ColumnFilterModel&, const ColumnFilterModel&) = default;
};

}  // namespace FeatureAudit
