#pragma once

// Rows of the data engine put into worksheet cells: where they go, whether they fit the worksheet and the
// cell budget (with the user's sentence when they do not), the name of a sheet made for them, and the
// write itself as one undoable edit.
//
// The target sheet is named by its id, taken when the user acted: an insert that finishes after a wait
// writes to that sheet even when another sheet has become active since, and fails with a message when
// the sheet is gone.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "DiduzCore/Model/Address.hpp"
#include "DiduzData/Engine/DataTable.hpp"

namespace DiduzCore {
class Workbook;
}
namespace DiduzUI {
class WorkbookSession;
}

namespace FeatureData {

inline constexpr std::int64_t worksheetRows = 1'048'576;
inline constexpr std::int64_t worksheetColumns = 16'384;

struct MaterializeDestination {
    struct Cell {
        DiduzCore::CellRef cell;
        friend bool operator==(const Cell&, const Cell&) = default;
    };
    struct NewSheet {
        std::string name;
        friend bool operator==(const NewSheet&, const NewSheet&) = default;
    };
    std::variant<Cell, NewSheet> value;
    // The sheet the rows go to (a cell destination) or after which the new sheet goes, by id.
    std::int64_t sheetID = 0;

    static MaterializeDestination cell(DiduzCore::CellRef at, std::int64_t sheetID) { return {Cell{at}, sheetID}; }
    static MaterializeDestination newSheet(std::string name, std::int64_t sheetID) { return {NewSheet{std::move(name)}, sheetID}; }
    DiduzCore::CellRef anchor() const;
    friend bool operator==(const MaterializeDestination&, const MaterializeDestination&) = default;
};

struct MaterializePlan {
    std::int64_t dataRows = 0;
    std::int64_t columns = 0;
    bool includeHeader = true;
    DiduzCore::CellRef anchor;
    std::int64_t cellBudget = 2'000'000;

    std::int64_t rows() const { return dataRows + (includeHeader ? 1 : 0); }
    // Saturating: a product past 64 bits counts as the largest number (and so exceeds every budget).
    std::int64_t cells() const;
    bool isEmpty() const { return rows() == 0 || columns == 0; }
    bool fits() const;
    double estimatedSeconds() const { return static_cast<double>(cells()) / 850'000.0; }
    bool isLarge() const { return cells() > 400'000; }
    bool exceedsBudget() const { return cells() > cellBudget; }
    std::optional<std::int64_t> affordableDataRows() const;
    std::optional<std::string> refusal() const;
    DiduzCore::RangeRef range() const;
};

namespace SheetWriter {

// The base with : \ / ? * [ ] ' replaced by "_", cut to 28 characters, trimmed, "Data" when empty, then
// numbered from " 2" until no sheet has it (case-insensitively).
std::string uniqueSheetName(const std::string& base, const DiduzCore::Workbook& workbook);

struct Written {
    std::int64_t sheet;
    DiduzCore::RangeRef range;
};
// Checks the plan (empty, bounds, budget) before anything changes, then writes the table as one edit
// labelled `label`, a bold header row first when asked, and selects the written range on its sheet.
// Throws DataError; the destination's sheet that is gone is "The worksheet the rows were meant for no
// longer exists.".
Written insert(const DiduzData::DataTable& table, DiduzUI::WorkbookSession& session,
               const MaterializeDestination& destination, bool includeHeader, const std::string& label,
               std::int64_t cellBudget);

}  // namespace SheetWriter

}  // namespace FeatureData
