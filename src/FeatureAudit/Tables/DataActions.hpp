#pragma once

// The block every table, filter and sort command works on (DataTarget: the table under the active cell,
// the selected block, or the data around the active cell), and the entry points that change the sheet
// for those commands: filters, sorting, duplicate removal and table creation. Each runs as one undo
// step of the session under a fixed label and leaves a status message. Main thread.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "Audit/Tables/TableFilter.hpp"
#include "Audit/Tables/TableProfile.hpp"
#include "Audit/Tables/TableSort.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Table.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureAudit/Tables/FilterModel.hpp"
#include "FeatureAudit/Tables/TableActions.hpp"

namespace FeatureAudit {

struct DataTarget {
    DiduzCore::RangeRef range;  // header included, a table's totals row excluded
    bool hasHeader = false;
    std::optional<std::int64_t> tableID;
    std::optional<std::string> tableName;
    std::vector<std::string> columnNames;

    static DataTarget of(const DiduzCore::TableDef& table);
    // The table holding the active cell; else the selection (not a single cell, not whole rows) cut to
    // the used cells; else the filtered range holding the active cell; else the block around it. Fewer
    // than two cells, or a block running into a table without an explicit selection, give nothing.
    static std::optional<DataTarget> resolve(const DiduzCore::Workbook& workbook, std::int64_t sheet,
                                             DiduzCore::CellRef around, std::optional<DiduzCore::RangeRef> selection);
    std::int64_t rowCount() const;
    std::optional<DiduzCore::RangeRef> dataRange() const;
    friend bool operator==(const DataTarget&, const DataTarget&) = default;
};

namespace DataActions {

std::optional<DataTarget> target(DiduzUI::WorkbookSession& session);
std::optional<SheetFilter> activeFilter(DiduzUI::WorkbookSession& session);
// The whole filter ("Filter"; an empty criteria list clears); "%d of %d rows shown" or "Filters cleared".
void apply(const SheetFilter& filter, DiduzUI::WorkbookSession& session);
// One column's criterion (none clears that column) over the target's range; criteria of a filter in
// force over the same range are kept.
void setFilter(const std::optional<Audit::FilterCriterion>& criterion, std::int64_t column, const DataTarget& target,
               DiduzUI::WorkbookSession& session);
// "Clear Filters"; nothing at all when nothing is filtered.
void clearFilters(DiduzUI::WorkbookSession& session);
// (visible, total) data rows of the filter in force, else of the target.
std::pair<std::int64_t, std::int64_t> status(DiduzUI::WorkbookSession& session, const std::optional<DataTarget>& target);
// What the table pane shows of the target's data columns: one summary per column, named from the
// target, and the missing values of each. Read over settled values only: nothing while a pass stores
// values or formulas wait for one. A target without data rows has empty lists.
struct ColumnProfiles {
    std::vector<Audit::ColumnSummary> summaries;
    std::vector<Audit::MissingValues> missing;
};
std::optional<ColumnProfiles> profileColumns(DiduzUI::WorkbookSession& session, const DataTarget& target);
// "Sort"; a filter in force is applied again afterwards (a second step "Filter"). No keys: nothing.
void sort(const DataTarget& target, const std::vector<Audit::SortColumn>& keys, DiduzUI::WorkbookSession& session);
// "Remove Duplicates"; the number of rows removed.
std::int64_t removeDuplicates(const DataTarget& target, const std::optional<std::vector<std::int64_t>>& columns,
                              DiduzUI::WorkbookSession& session);
// "Convert to Table": the new table, or the message of why it was refused (nothing is left changed).
std::variant<DiduzCore::TableDef, std::string> createTable(const DiduzCore::RangeRef& range,
                                                           const TableActions::Options& options,
                                                           DiduzUI::WorkbookSession& session);

}  // namespace DataActions

}  // namespace FeatureAudit
