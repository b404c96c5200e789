/*
 * Runs the data pane's commands: it works out which block of cells is meant, then filters, sorts,
 * profiles, removes duplicates or makes a table there. Edits go through session.perform, while
 * profiling reads only when no calculation is in flight. A filter lives in two places, its
 * definition in the FilterStore under the sheet's id and its hidden rows in the sheet's layout,
 * and activeFilter brings the two back together. Process-wide records of recent filters make that
 * quick and let it follow an undo.
 */
#include "FeatureAudit/Tables/DataActions.hpp"

#include <algorithm>
#include <deque>

#include "Audit/Tables/ColumnPass.hpp"
#include "Audit/Tables/TableOps.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "FeatureAudit/Support/AuditLocalization.hpp"
#include "FeatureAudit/Support/CurrentValues.hpp"

namespace FeatureAudit {

using DiduzCore::RangeRef;
using DiduzUI::MutationOrigin;
using DiduzUI::WorkbookSession;

namespace {

constexpr std::int64_t lastCol = 16'383;

// Takes corners in any order: rows 8 to 2 become 2 to 8.
RangeRef ordered(const RangeRef& r) {
    return RangeRef(std::min(r.r0, r.r1), std::min(r.c0, r.c1), std::max(r.r0, r.r1), std::max(r.c0, r.c1));
}

// Filtering, duplicate search and table creation judge cell values, so pending formulas are
// calculated first, inside the same edit. With nothing pending this costs no pass.
void bringUpToDate(DiduzCore::CalcEngine& engine) {
    if (engine.pendingCount() > 0) engine.recalculate();
}

// Gives the visible rows first, then the total. Data rows 1 to 10 with three of them filtered out
// give {7, 10}.
std::pair<std::int64_t, std::int64_t> counted(const DiduzCore::IndexSet& filtered, const RangeRef& data) {
    const std::int64_t total = data.r1 - data.r0 + 1;
    return {total - filtered.countIn(data.r0, data.r1), total};
}

// The filter this module applied last, as the layout held it right after: while the engine has not
// changed since, that filter is in force without working its hidden rows out again.
struct Applied {
    // Only compared with a live workbook's address, never followed, since the record does not keep
    // the workbook alive.
    const DiduzCore::Workbook* workbook = nullptr;
    std::int64_t sheetID = -1, changeCount = -1;
    SheetFilter filter;
};
// One record serves the whole process, so a filter applied on another sheet or workbook replaces
// it, and activeFilter then takes its slower path for the first.
Applied& lastApplied() {
    static Applied applied;
    return applied;
}

// The filters applied lately, newest last. The store lives in a workbook attachment that undo does not
// take back, so after an undo or redo the rows may be those of an earlier filter: that one is found here
// by the rows it hides and becomes the stored one again.
std::deque<Applied>& appliedHistory() {
    static std::deque<Applied> history;
    return history;
}
// The 33rd filter pushes out the oldest, which recovered can then no longer bring back. The limit
// counts filters of all workbooks together.
constexpr std::size_t historyLimit = 32;

// The lately applied filter whose hidden rows are the sheet's, stored again; none when no such filter was
// applied. A search that found nothing is not repeated until the sheet changes.
std::optional<SheetFilter> recovered(WorkbookSession& session) {
    struct Miss {
        const DiduzCore::Workbook* workbook = nullptr;
        std::int64_t sheetID = -1, changeCount = -1;
    };
    // Only the latest failed search is remembered; one on another sheet overwrites it. The change
    // count is part of it, so an edit or an undo that moves the count lets the search run again.
    static Miss miss;
    const Miss now{&session.workbook(), session.sheet().id(), session.engine().changeCount()};
    if (miss.workbook == now.workbook && miss.sheetID == now.sheetID && miss.changeCount == now.changeCount) return std::nullopt;
    const auto& history = appliedHistory();
    // Searched from the newest, so among filters that hide the same rows the latest wins.
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
        if (it->workbook != now.workbook || it->sheetID != now.sheetID) continue;
        // The filter is worked out against today's values, so it matches only if it would hide
        // exactly the rows hidden now.
        const bool matches = session.read([&] {
            return FilterEngine::hiddenRows(session.workbook(), session.sheetIndex(), it->filter) == session.sheet().meta().filteredRows;
        });
        if (!matches) continue;
        // Loaded afresh and saved whole, so the entries of other sheets stay. The key is the
        // sheet's id as text, not its index.
        FilterStore store = FilterStore::load(session.workbook());
        store.bySheet.insert_or_assign(std::to_string(it->sheetID), it->filter);
        store.save(session.workbook());
        return it->filter;
    }
    miss = now;
    return std::nullopt;
}

}  // namespace

DataTarget DataTarget::of(const DiduzCore::TableDef& table) {
    DataTarget t;
    // The totals row is not data and must not be sorted or filtered along: a table on rows 0 to 10
    // with totals gives rows 0 to 9.
    const std::int64_t last = table.range.r1 - (table.hasTotals ? 1 : 0);
    t.range = RangeRef(std::min(table.range.r0, last), std::min(table.range.c0, table.range.c1), std::max(table.range.r0, last),
                       std::max(table.range.c0, table.range.c1));
    t.hasHeader = table.hasHeader;
    t.tableID = table.id;
    t.tableName = table.name;
    for (const auto& c : table.columns) t.columnNames.push_back(c.name);
    return t;
}

std::int64_t DataTarget::rowCount() const {
    return std::max<std::int64_t>(0, range.r1 - range.r0 + 1 - (hasHeader ? 1 : 0));
}

std::optional<RangeRef> DataTarget::dataRange() const {
    // With a header on row 4 and nothing below, first is 5 and lies past the range, so there is no
    // data range, and rowCount gives 0 for the same block.
    const std::int64_t first = range.r0 + (hasHeader ? 1 : 0);
    if (first > range.r1) return std::nullopt;
    return RangeRef(first, range.c0, range.r1, range.c1);
}

// Tries the sources in order: the table around the active cell, a selection of several cells, the
// sheet's autofilter around the cell, and last the region surrounding it. The first that applies
// decides, even if its block is then turned down.
std::optional<DataTarget> DataTarget::resolve(const DiduzCore::Workbook& workbook, std::int64_t sheetIndex, DiduzCore::CellRef around,
                                              std::optional<RangeRef> selection) {
    if (sheetIndex < 0 || sheetIndex >= static_cast<std::int64_t>(workbook.sheets.size())) return std::nullopt;
    const auto& sheet = *workbook.sheets[static_cast<std::size_t>(sheetIndex)];
    for (const auto& t : sheet.meta().tables)
        if (t.range.contains(around)) return of(t);
    const bool explicitBlock = selection && selection->count() > 1;
    std::optional<RangeRef> candidate;
    // A selection of entire rows says nothing about the block's width, so it is left to the
    // autofilter or the surrounding region.
    if (explicitBlock && !(selection->c0 == 0 && selection->c1 == lastCol)) {
        const RangeRef s = ordered(*selection);
        // Cut back to the used cells, so columns C:D selected whole on a sheet used down to row
        // index 99 give rows 0 to 99. The outer max keeps at least the first row and column when
        // the selection starts beyond the used cells.
        candidate = RangeRef(s.r0, s.c0, std::max(s.r0, std::min(s.r1, sheet.cells().maxRow())),
                             std::max(s.c0, std::min(s.c1, sheet.cells().maxCol())));
    } else if (sheet.meta().autoFilter && sheet.meta().autoFilter->contains(around)) {
        candidate = ordered(*sheet.meta().autoFilter);
    } else {
        candidate = Audit::TableOps::currentRegion(sheet, around);
    }
    if (!candidate || candidate->count() < 2) return std::nullopt;
    // A block found automatically must not run into a table, whereas a selection of several cells
    // is taken as the user's choice.
    if (!explicitBlock)
        for (const auto& t : sheet.meta().tables)
            if (t.range.intersects(*candidate)) return std::nullopt;
    DataTarget out;
    out.range = *candidate;
    out.hasHeader = Audit::TableOps::detectHeader(workbook, sheetIndex, *candidate);
    out.columnNames = Audit::TableOps::columnNames(sheet, *candidate, out.hasHeader);
    return out;
}

namespace DataActions {

std::optional<DataTarget> target(WorkbookSession& session) {
    const auto selection = session.selection();
    std::optional<RangeRef> one;
    // With several selected ranges none is preferred, and the active cell alone decides.
    if (selection.ranges.size() == 1) one = selection.ranges.front();
    return session.read([&] { return DataTarget::resolve(session.workbook(), session.sheetIndex(), selection.active, one); });
}

// Goes from cheap to costly: the last applied filter if nothing has changed since, then the stored
// definition checked by FilterEngine::active, then the history. That last step writes the store
// again, so even this query can change the workbook's attachment.
std::optional<SheetFilter> activeFilter(WorkbookSession& session) {
    const Applied& last = lastApplied();
    if (last.workbook == &session.workbook() && last.sheetID == session.sheet().id() &&
        last.changeCount == session.engine().changeCount() && !session.sheet().meta().filteredRows.empty()) {
        // Still the layout the filter wrote; the store holds the same definition unless it was edited
        // behind this module's back, which the full check below would see.
        const FilterStore store = FilterStore::load(session.workbook());
        if (auto it = store.bySheet.find(std::to_string(last.sheetID)); it != store.bySheet.end() && it->second == last.filter)
            return last.filter;
    }
    if (auto found = session.read([&] { return FilterEngine::active(session.workbook(), session.sheetIndex()); })) return found;
    if (session.sheet().meta().filteredRows.empty()) return std::nullopt;
    return recovered(session);
}

void apply(const SheetFilter& filter, WorkbookSession& session) {
    const std::int64_t sheet = session.sheetIndex();
    FilterStore store = FilterStore::load(session.workbook());
    const std::string key = std::to_string(session.sheet().id());
    // A filter without criteria means no filter, so its entry goes and the layout is cleared
    // below. An empty definition is thus never stored.
    if (filter.filters.empty()) store.bySheet.erase(key);
    else store.bySheet.insert_or_assign(key, filter);
    store.save(session.workbook());
    session.perform(T("Filter"), MutationOrigin::interface, [&](DiduzCore::CalcEngine& engine) {
        if (filter.filters.empty()) return FilterEngine::clear(engine, sheet);
        bringUpToDate(engine);
        FilterEngine::apply(engine, sheet, filter);
    });
    if (filter.filters.empty()) {
        session.statusMessage.set(T("Filters cleared"));
        return;
    }
    // The change count has to be read after perform, because the filter's own edit is part of the
    // state that activeFilter compares with.
    lastApplied() = Applied{&session.workbook(), session.sheet().id(), session.engine().changeCount(), filter};
    auto& history = appliedHistory();
    history.push_back(lastApplied());
    if (history.size() > historyLimit) history.pop_front();
    const auto data = filter.dataRange();
    const auto [visible, total] = data ? counted(session.sheet().meta().filteredRows, *data) : std::pair<std::int64_t, std::int64_t>{0, 0};
    session.statusMessage.set(T("%d of %d rows shown", {static_cast<long long>(visible), static_cast<long long>(total)}));
}

void setFilter(const std::optional<Audit::FilterCriterion>& criterion, std::int64_t column, const DataTarget& target,
               WorkbookSession& session) {
    std::vector<Audit::ColumnFilter> filters;
    // Criteria on other columns survive only when the filter in force covers the same range;
    // otherwise the new filter starts from nothing.
    if (auto current = activeFilter(session); current && current->range == target.range) filters = current->filters;
    std::erase_if(filters, [&](const auto& f) { return f.column == column; });
    // No criterion just removes the column's entry, and if it was the last one, apply takes its
    // clearing path.
    if (criterion) filters.emplace_back(column, *criterion);
    // Column order makes definitions comparable: setting column 2 and then 0 stores the same
    // filter as 0 and then 2.
    std::ranges::stable_sort(filters, {}, &Audit::ColumnFilter::column);
    DataActions::apply(SheetFilter{target.range, target.hasHeader, std::move(filters)}, session);
}

void clearFilters(WorkbookSession& session) {
    // A filter that hides no row still has to be cleared, and so do hidden rows whose definition
    // is unknown; only when both are absent is there nothing to do.
    if (session.sheet().meta().filteredRows.empty() && !activeFilter(session)) return;
    FilterStore store = FilterStore::load(session.workbook());
    store.bySheet.erase(std::to_string(session.sheet().id()));
    store.save(session.workbook());
    const std::int64_t sheet = session.sheetIndex();
    session.perform(T("Clear Filters"), MutationOrigin::interface,
                    [&](DiduzCore::CalcEngine& engine) { FilterEngine::clear(engine, sheet); });
    session.statusMessage.set(T("Filters cleared"));
}

std::optional<ColumnProfiles> profileColumns(WorkbookSession& session, const DataTarget& target) {
    const auto data = target.dataRange();
    // Empty profiles mean there are no data rows, while no value at all means a calculation is in
    // flight and the caller should ask again later.
    if (!data) return ColumnProfiles{};
    const std::int64_t sheet = session.sheetIndex();
    return withCurrentValues(session, [&] {
        // One pass per column gives both its summary and its missing values.
        ColumnProfiles out;
        for (std::int64_t offset = 0; offset <= data->c1 - data->c0; ++offset) {
            auto pass = Audit::TableOps::readColumn(session.workbook(), sheet, *data, offset, &Audit::TableOps::defaultMissingPlaceholders());
            // Missing values are kept for each data column, summaries only for columns with a
            // name: four columns and three names give four and three entries.
            if (const auto i = static_cast<std::size_t>(offset); i < target.columnNames.size()) {
                out.summaries.push_back(std::move(pass.summary));
                out.summaries.back().name = target.columnNames[i];
            }
            out.missing.push_back(std::move(*pass.missing));
        }
        // Names beyond the width of the data still get a summary, so summaries ends up as long as
        // columnNames.
        for (std::size_t i = out.summaries.size(); i < target.columnNames.size(); ++i)
            out.summaries.push_back(Audit::TableOps::summary(session.workbook(), sheet, *data, static_cast<std::int64_t>(i),
                                                             target.columnNames[i]));
        return out;
    });
}

std::pair<std::int64_t, std::int64_t> status(WorkbookSession& session, const std::optional<DataTarget>& target) {
    const auto& filtered = session.sheet().meta().filteredRows;
    // The active filter's own range comes before the target, so the counts describe the filter
    // even when the active cell is elsewhere.
    if (auto f = activeFilter(session))
        if (auto data = f->dataRange()) return counted(filtered, *data);
    if (target)
        if (auto data = target->dataRange()) return counted(filtered, *data);
    return {0, 0};
}

void sort(const DataTarget& target, const std::vector<Audit::SortColumn>& keys, WorkbookSession& session) {
    if (keys.empty()) return;
    // Must be read before sorting: afterwards the rows hold other values, and neither the change
    // count nor the hidden rows would lead back to the filter.
    const auto filter = activeFilter(session);
    const std::int64_t sheet = session.sheetIndex();
    session.perform(T("Sort"), MutationOrigin::interface, [&](DiduzCore::CalcEngine& engine) {
        engine.sort(sheet, target.range, Audit::SortSpec(keys).engineKeys(target.range), target.hasHeader);
    });
    // Rows have moved under the filter, so it is worked out again for their new contents.
    if (filter) DataActions::apply(*filter, session);
}

std::int64_t removeDuplicates(const DataTarget& target, const std::optional<std::vector<std::int64_t>>& columns,
                              WorkbookSession& session) {
    const std::int64_t sheet = session.sheetIndex();
    const std::int64_t removed = session.perform(T("Remove Duplicates"), MutationOrigin::interface, [&](DiduzCore::CalcEngine& engine) {
        bringUpToDate(engine);
        if (!target.tableID) return TableActions::removeDuplicates(engine, sheet, target.range, target.hasHeader, columns);
        // A table is looked up by its id inside the edit, and a refusal counts as no rows removed
        // instead of leaving perform as an exception.
        try {
            return TableActions::removeDuplicates(engine, sheet, *target.tableID, columns);
        } catch (const TableActions::Error&) {
            return std::int64_t{0};
        }
    });
    // The target still describes the block before the removal, so its row count less the removed
    // rows is what remains: 10 rows with 3 removed leave 7.
    if (removed > 0)
        session.statusMessage.set(T("%d duplicate rows removed, %d rows remain",
                                    {static_cast<long long>(removed), static_cast<long long>(target.rowCount() - removed)}));
    else session.statusMessage.set(T("No duplicate rows found"));
    return removed;
}

// Returns the new table, or the message that says why it was refused. Refusals are caught inside
// the edit and carried out in locals, so perform ends normally in either case.
std::variant<DiduzCore::TableDef, std::string> createTable(const RangeRef& range, const TableActions::Options& options,
                                                           WorkbookSession& session) {
    const std::int64_t sheet = session.sheetIndex();
    std::optional<std::string> refused;
    std::optional<DiduzCore::TableDef> made;
    bool takeBack = false;
    session.perform(T("Convert to Table"), MutationOrigin::interface, [&](DiduzCore::CalcEngine& engine) {
        bringUpToDate(engine);
        try {
            made = TableActions::create(engine, sheet, range, options);
        } catch (const Audit::TableError& e) {
            refused = TableActions::message(e);  // refused before any edit
        } catch (const TableActions::Error& e) {
            refused = e.message();
            // The table was added before its totals row was refused; a range without a data row is refused first.
            takeBack = e.kind() == TableActions::Error::Kind::totalsRowOccupied;
        }
    });
    // Undo has to wait until perform has returned, since only then is the half-made table a
    // finished edit that can be taken back.
    if (takeBack) session.undo();
    if (refused) return *refused;
    // Reached only when create returned without a refusal, so made holds a table here.
    session.statusMessage.set(T("Table %@ created", {made->name}));
    return *made;
}

}  // namespace DataActions

}  // namespace FeatureAudit
