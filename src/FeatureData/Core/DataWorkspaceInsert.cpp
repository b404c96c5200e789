// Query results written into sheets: measuring a result and inserting its rows within the worksheet and
// the cell budget.

#include <algorithm>

#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureData/Core/DataWorkspace.hpp"
#include "FeatureData/Core/GridQuery.hpp"

namespace FeatureData {

using DiduzData::DataError;

namespace {

// Wraps the query as a subselect and reads the single count cell; a result without columns or
// rows, or a null cell, counts as 0.
std::int64_t countOf(DiduzData::DataEngine& e, const std::string& sql) {
    const auto t = e.query("SELECT count(*) FROM " + GridQuery::wrapped(sql) + " AS zelk_m");
    if (t.columns.empty() || t.rowCount == 0) return 0;
    return static_cast<std::int64_t>(t.columns[0].number(0).value_or(0));
}

}  // namespace

// Reports the pair (row count, column count). The columns come from describing the query and the
// rows from running count(*) over it, so the result's own rows are not handed back. An engine that
// fails to open is reported through done rather than thrown.
void DataWorkspace::measure(const std::string& sql, Done<std::pair<std::int64_t, std::int64_t>> done) {
    try {
        run<std::pair<std::int64_t, std::int64_t>>(
            "Measuring the result\u2026",
            [sql](DiduzData::DataEngine& e, const Platform::CancellationToken&) {
                const auto columns = static_cast<std::int64_t>(e.describeSelect(GridQuery::strip(sql)).size());
                return std::make_pair(countOf(e, sql), columns);
            },
            std::move(done));
    } catch (...) {  // the engine would not open
        done(std::unexpected(std::current_exception()));
    }
}

// Fetches the result in an engine job, then writes it to the sheet in finish. Without rowLimit a
// result that does not fit is refused whole; with rowLimit the rows are cut to the limit and to
// the worksheet. Errors from opening the engine, fetching and inserting all reach the caller
// through done.
void DataWorkspace::materialize(const std::string& sql, const MaterializeDestination& destination, bool includeHeader,
                                const std::string& label, std::optional<std::int64_t> rowLimit,
                                Done<SheetWriter::Written> done) {
    if (!session()) {
        done(std::unexpected(std::make_exception_ptr(DataError::closed())));
        return;
    }
    std::shared_ptr<DiduzData::DataEngine> e;
    try {
        e = engine();
    } catch (...) {  // the engine would not open
        done(std::unexpected(std::current_exception()));
        return;
    }
    const std::int64_t budget = e->options().maxMaterializedCells, h = includeHeader ? 1 : 0;
    const auto anchor = destination.anchor();
    // Data rows that fit below the anchor once the header has taken its row. With the anchor at
    // row 10 and a header, room is worksheetRows - 11; it is clamped at 0 so later minimums stay
    // non-negative.
    const std::int64_t room = std::max<std::int64_t>(worksheetRows - anchor.row - h, 0);
    struct Fetched {
        DiduzData::DataTable table;
        std::int64_t allowed;
    };
    // The workspace is held weakly, so a pending fetch does not keep it alive. If it or its
    // session is gone when the rows arrive, the caller gets the closed error and nothing is
    // written.
    const auto finish = [weak = weak_from_this(), sql, destination, includeHeader, label, rowLimit, budget, h, room, anchor,
                         done](Result<Fetched> r) {
        auto self = weak.lock();
        auto s = self ? self->session() : nullptr;
        if (!r || !s) {
            done(std::unexpected(r ? std::make_exception_ptr(DataError::closed()) : r.error()));
            return;
        }
        const auto n = static_cast<std::int64_t>(r->table.rowCount), k = static_cast<std::int64_t>(r->table.columns.size());
        if (!rowLimit && n > r->allowed) {
            // One row past what can be written came back: count the whole result to report its true size.
            self->measure(sql, [done, n, k, h, room, budget, anchor](Result<std::pair<std::int64_t, std::int64_t>> m) {
                // If the count fails, the fetched n still picks the right error: n is min(afford,
                // room) + 1, so it exceeds room only when the sheet is the tighter limit.
                const std::int64_t rows = m ? m->first : n;
                done(std::unexpected(std::make_exception_ptr(
                    room < rows ? DataError::exceedsSheetLimits(rows + h, k, anchor.row, anchor.col)
                                : DataError::exceedsCellBudget(rows + h, k, budget))));
            });
            return;
        }
        try {
            done(SheetWriter::insert(r->table, *s, destination, includeHeader, label, budget));
        } catch (...) {  // refused before writing, or the edit failed as a whole
            done(std::unexpected(std::current_exception()));
        }
    };
    try {
        run<Fetched>("Fetching rows\u2026",
                     [sql, budget, h, room, rowLimit](DiduzData::DataEngine& eng, const Platform::CancellationToken&) {
                         const std::string text = GridQuery::strip(sql);
                         const auto k0 = std::max<std::int64_t>(1, static_cast<std::int64_t>(eng.describeSelect(text).size()));
                         // Rows the cell budget pays for, the header included: a budget of 1000
                         // cells over 4 columns with a header gives 250 - 1 = 249. The divisor k0
                         // is at least 1, so a query described with no columns does not divide by
                         // zero.
                         const std::int64_t afford = std::max<std::int64_t>(budget / k0 - h, 0);
                         std::int64_t limit = 0;
                         if (!rowLimit) {
                             // The extra row reveals an oversized result without fetching it all:
                             // with 249 allowed, 250 rows are asked for, and getting all 250 means
                             // it does not fit.
                             limit = std::min(afford, room) + 1;
                         } else {
                             // A requested limit beyond the sheet is shortened to room, and a
                             // negative one becomes 0. Going over the cell budget is an error
                             // instead, raised before the query runs.
                             limit = std::min(room, std::max<std::int64_t>(*rowLimit, 0));
                             if (afford < limit) throw DataError::exceedsCellBudget(h + limit, k0, budget);
                         }
                         auto table = eng.query(text, {}, static_cast<std::size_t>(limit));
                         // The allowance is worked out again from the columns actually returned.
                         // When not even one data row fits beside the header, allowed is 0, so
                         // only an empty result passes the check in finish.
                         const auto k = std::max<std::int64_t>(static_cast<std::int64_t>(table.columns.size()), 1);
                         const std::int64_t perBudget = budget / k - h;
                         const std::int64_t allowed = perBudget >= 1 ? std::min(perBudget, room) : 0;
                         return Fetched{std::move(table), allowed};
                     },
                     finish);
    } catch (...) {  // the engine would not open
        done(std::unexpected(std::current_exception()));
    }
}

}  // namespace FeatureData
