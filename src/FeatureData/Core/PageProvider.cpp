/*
 * Serves a grid its rows a page at a time, from an engine or from a table already in memory.
 * EnginePageProvider asks the engine directly for plain or early pages of a dataset; for other
 * pages, and for SQL sources, it stores the query's result once as a table and reads row-id ranges
 * from it. relation_, madeFor_ and relationRows_ describe that one stored table and change
 * together: relationFor() sets them and release() clears them. StaticPageProvider slices its own
 * table with sliceTable().
 */
#include "FeatureData/Core/PageProvider.hpp"

#include <algorithm>

#include "DiduzData/Engine/SQL.hpp"

namespace FeatureData {

using DiduzData::DataTable;

namespace {

// The range must lie within a vector that has values. An empty one is returned as it is, because
// lo and hi would point past its end.
template <class V>
V cut(const V& v, std::size_t lo, std::size_t hi) {
    if (v.empty()) return v;
    return V(v.begin() + static_cast<std::ptrdiff_t>(lo), v.begin() + static_cast<std::ptrdiff_t>(hi));
}

// Rows come out in the order asked for, repeats included: {4, 0, 4} gives three values. The
// indices are not checked, so each must be below the vector's size.
template <class V>
V picked(const V& v, const std::vector<std::size_t>& rows) {
    V out;
    if (v.empty()) return out;
    out.reserve(rows.size());
    for (std::size_t r : rows) out.push_back(v[r]);
    return out;
}

// An empty result or a null first cell counts as 0.
std::int64_t firstNumber(const DataTable& t) {
    if (t.columns.empty() || t.rowCount == 0) return 0;
    const auto d = t.columns[0].number(0);
    return d ? static_cast<std::int64_t>(*d) : 0;
}

// Looks only at whether filters are present, so one that lets every row through still counts.
bool restricts(const GridQuery& q) { return !q.sort.empty() || !q.filters.empty(); }

}  // namespace

// Takes rows lo up to but not including hi. Clamping hi first and then lo to it keeps hi - lo from
// wrapping around: of 10 rows, 8 to 20 gives two, and 12 to 20 gives none but keeps the columns.
DataTable sliceTable(const DataTable& table, std::size_t lo, std::size_t hi) {
    hi = std::min(hi, table.rowCount);
    lo = std::min(lo, hi);
    std::vector<DiduzData::DataColumn> cols;
    cols.reserve(table.columns.size());
    for (const auto& c : table.columns) {
        DiduzData::DataColumn out;
        out.name = c.name;
        out.declaredType = c.declaredType;
        out.storage.type = c.storage.type;
        out.storage.bools = cut(c.storage.bools, lo, hi);
        out.storage.ints = cut(c.storage.ints, lo, hi);
        out.storage.doubles = cut(c.storage.doubles, lo, hi);
        out.storage.dates = cut(c.storage.dates, lo, hi);
        if (!c.storage.texts.empty())
            for (std::size_t i = lo; i < hi; ++i) out.storage.texts.push_back(c.storage.texts[i]);
        if (c.valid) out.valid = cut(*c.valid, lo, hi);
        cols.push_back(std::move(out));
    }
    return DataTable(std::move(cols), hi - lo);
}

DataTable pickRows(const DataTable& table, const std::vector<std::size_t>& rows) {
    std::vector<DiduzData::DataColumn> cols;
    cols.reserve(table.columns.size());
    for (const auto& c : table.columns) {
        DiduzData::DataColumn out;
        out.name = c.name;
        out.declaredType = c.declaredType;
        out.storage.type = c.storage.type;
        out.storage.bools = picked(c.storage.bools, rows);
        out.storage.ints = picked(c.storage.ints, rows);
        out.storage.doubles = picked(c.storage.doubles, rows);
        out.storage.dates = picked(c.storage.dates, rows);
        if (!c.storage.texts.empty())
            for (std::size_t r : rows) out.storage.texts.push_back(c.storage.texts[r]);
        if (c.valid) out.valid = picked(*c.valid, rows);
        cols.push_back(std::move(out));
    }
    // The row count is the number of picks, not the source's count, so repeated rows are counted
    // each time.
    return DataTable(std::move(cols), rows.size(), table.truncated);
}

std::vector<DiduzData::ColumnInfo> EnginePageProvider::schema(const GridSource& source) {
    if (const auto* name = source.datasetName()) return engine_->schema(*name);
    if (const auto* sql = source.sqlText()) {
        const std::string text = GridQuery::strip(*sql);
        return engine_->describeSelect(text);
    }
    return {};
}

// Returns the stored table for this query, making it when the last one was for another. The match
// covers the whole query, filter ids included, but not the schema; release() forces a new run. The
// reference is to relation_, so it holds only until the next release().
const std::string& EnginePageProvider::relationFor(const GridQuery& query,
                                                   const std::vector<DiduzData::ColumnInfo>& schema) {
    if (madeFor_ && *madeFor_ == query && !relation_.empty()) return relation_;
    release();
    const std::string name = DiduzData::DataEngine::temporaryName();
    // Ordered by the keys and then every other column, so the relation's order is the grid's order; an
    // SQL source without keys keeps the one order this run gave it.
    const bool ordered = !query.sort.empty() || query.source.datasetName();
    std::string select = query.selectSQL(schema, ordered);
    engine_->execute("CREATE TABLE " + DiduzData::SQL::ident(name) + " AS " + select);
    // Set only once the table exists: if execute() throws, the fields stay as release() left them
    // and the next call tries again.
    relation_ = name;
    madeFor_ = query;
    relationRows_.reset();
    return relation_;
}

// Expects offset and limit already clamped to 0 or more, as page() does. Offset 200 with limit 100
// reads row ids 200 to 299; a range past the end gives fewer rows or none.
DataTable EnginePageProvider::readRelation(const std::string& relation, std::int64_t offset, std::int64_t limit) {
    // The relation is made by one CREATE TABLE AS and never changed, so its row ids run 0 ... n - 1 in its
    // order: a page is a row-id range, read without scanning the rows before it.
    const std::string sql = "SELECT * FROM " + DiduzData::SQL::ident(relation) + " WHERE rowid >= " +
                            std::to_string(offset) + " AND rowid < " + std::to_string(offset + limit) + " ORDER BY rowid";
    return engine_->reading(std::nullopt, [&](DiduzData::DuckConnection& c, const auto&) { return c.queryTable(sql); });
}

DataTable EnginePageProvider::page(const GridQuery& query, const std::vector<DiduzData::ColumnInfo>& schema,
                                   std::int64_t offset, std::int64_t limit) {
    offset = std::max<std::int64_t>(0, offset);
    limit = std::max<std::int64_t>(0, limit);
    if (const auto* name = query.source.datasetName()) {
        // A sorted or filtered dataset is stored only when a page ends beyond directRows; one
        // ending exactly there is still read directly. Once the table for this query exists, early
        // pages come from it too, so scrolling back does not run the sort again.
        if (!restricts(query) || (offset + limit <= directRows && !(madeFor_ && *madeFor_ == query)))
            return engine_->preview(*name, offset, limit, query.sort, query.filterGroup(schema));
        return readRelation(relationFor(query, schema), offset, limit);
    }
    if (query.source.sqlText()) return readRelation(relationFor(query, schema), offset, limit);
    return DataTable();
}

// A dataset is counted by the engine without storing anything. An SQL source is counted from its
// stored table, which already has the filters applied, so the count and the pages come from the
// same run whichever is asked for first.
std::int64_t EnginePageProvider::count(const GridQuery& query, const std::vector<DiduzData::ColumnInfo>& schema) {
    if (const auto* name = query.source.datasetName()) return engine_->rowCount(*name, query.filterGroup(schema));
    if (query.source.sqlText()) {
        const std::string& rel = relationFor(query, schema);
        // Counted once per stored table; relationFor() and release() reset the number whenever the
        // table changes.
        if (!relationRows_) {
            const std::string sql = "SELECT count(*) FROM " + DiduzData::SQL::ident(rel);
            relationRows_ = firstNumber(
                engine_->reading(std::nullopt, [&](DiduzData::DuckConnection& c, const auto&) { return c.queryTable(sql); }));
        }
        return *relationRows_;
    }
    return 0;
}

void EnginePageProvider::release() {
    if (relation_.empty()) return;
    try {
        engine_->execute("DROP TABLE IF EXISTS " + DiduzData::SQL::ident(relation_));
    } catch (const std::exception&) {  // an engine that is closing drops it with everything else
    }
    // Cleared even when the drop failed, so a later call neither reads the old table nor tries to
    // drop it again.
    relation_.clear();
    madeFor_.reset();
    relationRows_.reset();
}

// The query and schema are ignored, so sort keys and filters have no effect here. The bounds are
// clamped while still signed, before the casts: with 10 rows, offset 8 and limit 5 give rows 8 and
// 9, and offset -3 starts at 0.
DataTable StaticPageProvider::page(const GridQuery&, const std::vector<DiduzData::ColumnInfo>&, std::int64_t offset,
                                   std::int64_t limit) {
    const auto n = static_cast<std::int64_t>(table_.rowCount);
    const std::int64_t lo = std::min(std::max<std::int64_t>(0, offset), n);
    const std::int64_t hi = std::min(lo + std::max<std::int64_t>(0, limit), n);
    return sliceTable(table_, static_cast<std::size_t>(lo), static_cast<std::size_t>(hi));
}

}  // namespace FeatureData
