#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "DiduzCore/Model/DefinedName.hpp"
#include "DiduzCore/Model/ProtectionKey.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Style.hpp"
#include "DiduzCore/Model/Table.hpp"

namespace DiduzCore {

/// Document properties of a workbook.
struct WorkbookProperties {
    std::string title;
    std::string author;
    std::string subject;
    std::string keywords;
    std::string comments;
    std::optional<std::chrono::system_clock::time_point> created;
    std::optional<std::chrono::system_clock::time_point> modified;

    bool operator==(const WorkbookProperties&) const = default;

    /// JSON form: the five texts always, "created" and "modified" only when
    /// present, as ISO 8601 UTC text ("2024-05-01T09:30:00Z", fractional seconds
    /// when the time has them).
    nlohmann::ordered_json toJSON() const;
    /// Reads the JSON form; the five texts are required, the dates optional
    /// (absent when null). Throws DecodingError naming the missing or malformed
    /// member.
    static WorkbookProperties fromJSON(const nlohmann::ordered_json& j, std::string_view path = {});
};

void to_json(nlohmann::ordered_json& j, const WorkbookProperties& p);
void from_json(const nlohmann::ordered_json& j, WorkbookProperties& p);

/// A table found by name across the workbook: the sheet's index and the table.
struct WorkbookTable {
    int64_t sheet;
    TableDef table;
};

/// The root of the in-memory model: sheets in tab order, defined names, styles,
/// date system, properties, active sheet, default font, attachments and the
/// counter of sheet ids. A reference type: held by shared pointer, copied only
/// through clone().
class Workbook {
  public:
    /// No sheets, the default style table, font "Helvetica Neue" at 12.
    Workbook() = default;
    /// One empty sheet per name, in order, with ids 1, 2, 3, ...; names are used
    /// unchanged.
    explicit Workbook(const std::vector<std::string>& sheetNames);

    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    std::vector<SheetPtr> sheets;
    /// Defined names under their keys (see nameKey).
    std::map<std::string, DefinedName> names;
    StyleTable styles;
    bool date1904 = false;
    WorkbookProperties properties;
    int64_t activeSheet = 0;
    // A new workbook's font: the system face, which the desktop layer draws with the desktop's own sans-serif.
    static constexpr std::string_view nativeDefaultFontName = "Helvetica Neue";
    std::string defaultFontName = std::string(nativeDefaultFontName);
    double defaultFontSize = 12;
    std::map<std::string, std::vector<uint8_t>> attachments;
    /// The workbook's structure and window protection as the file read stated it; none when it had none.
    std::optional<WorkbookProtection> protection;

    /// The id the next new sheet receives.
    int64_t nextSheetID() const { return nextSheetID_; }
    /// Puts the id counter back, for rolling back a failed transaction that
    /// created sheets.
    void restoreNextSheetID(int64_t id) { nextSheetID_ = id; }

    /// Creates a sheet with the next id, named `name` (unchanged) or "Sheet<n>"
    /// for the first free n from the sheet count plus one; inserted at `at` when
    /// 0 <= at <= sheet count, else appended.
    SheetPtr addSheet(std::optional<std::string> name = std::nullopt,
                      std::optional<int64_t> at = std::nullopt);

    /// Index of the first sheet whose name matches ignoring case.
    std::optional<int64_t> sheetIndex(std::string_view name) const;
    /// Index of the sheet with that id.
    std::optional<int64_t> sheetIndex(int64_t id) const;
    /// The first sheet whose name matches ignoring case, or null.
    SheetPtr sheet(std::string_view name) const;
    /// Not empty, at most 31 user-perceived characters, none of : \ / ? * [ ],
    /// and not beginning or ending with an apostrophe.
    static bool isValidSheetName(std::string_view name);
    /// base + n for the first n from the sheet count plus one that no sheet uses
    /// (ignoring case).
    std::string uniqueSheetName(std::string_view base) const;

    /// Independent deep copy: same sheet ids, names, styles and layout; every
    /// formula cell gets a fresh, dirty formula record with the source's cached
    /// value and spill; exact cell bounds.
    std::shared_ptr<Workbook> clone() const;

    // ---- defined names ----
    /// The key of a name in `names`: the upper-case name, preceded by "<id>!"
    /// when sheet-scoped.
    static std::string nameKey(std::string_view name, std::optional<int64_t> scopeSheetID);
    /// Stores the record under the key of its own name and scope, replacing what
    /// the key held.
    void setDefinedName(DefinedName name);
    /// The record formulas on the sheet with id `sheetID` see: that sheet's
    /// scoped name, else the workbook-wide one.
    std::optional<DefinedName> definedName(std::string_view name,
                                           std::optional<int64_t> sheetID = std::nullopt) const;
    /// Removes the record stored under exactly that name and scope (no fallback).
    void removeDefinedName(std::string_view name, std::optional<int64_t> sheetID = std::nullopt);

    // ---- tables ----
    /// The first table with that name (ignoring case) over the sheets in order.
    std::optional<WorkbookTable> table(std::string_view name) const;
    /// One more than the largest table id on any sheet; 1 without tables.
    int64_t nextTableID() const;

  private:
    int64_t nextSheetID_ = 1;
};

using WorkbookPtr = std::shared_ptr<Workbook>;

}  // namespace DiduzCore
