// The read side: which datasets exist, their columns, row counts and pages of rows. Everything runs on
// the reader connection through reading(), so a long write on main does not block it.

#include "DiduzData/Engine/DataEngine.hpp"
#include "DiduzData/Engine/DataError.hpp"
#include "DiduzData/Engine/SQL.hpp"
#include "Platform/Text/NumberText.hpp"

namespace DiduzData {
namespace {

// Reads one row of a column listing as three adjacent cells starting at nameCol: name, type text
// and nullability. datasets() passes 1 because its rows begin with the table name, relationAt()
// passes 0. A cell without a string value becomes empty text.
ColumnInfo columnInfo(const DataTable& t, std::size_t r, std::size_t nameCol) {
    ColumnInfo c;
    c.name = t.value(r, nameCol).stringValue().value_or("");
    c.declaredType = t.value(r, nameCol + 1).stringValue().value_or("");
    c.type = dataTypeFromDuckDBName(c.declaredType);
    const DataValue n = t.value(r, nameCol + 2);
    // A nullability cell that is not a boolean counts as nullable, so a missing answer does not
    // promise that the column is free of nulls.
    c.nullable = n.kind() == DataValue::Kind::bool_ ? n.boolValue() : true;
    return c;
}

// Reduces a count cell to an integer whichever numeric kind it arrives in; the casts drop a
// fraction, so 3.9 gives 3. Other kinds give nothing, which datasets() and entry() keep as an
// unknown row count and rowCount() turns into 0.
std::optional<std::int64_t> integerOf(const DataValue& v) {
    switch (v.kind()) {
        case DataValue::Kind::int_: return v.intValue();
        case DataValue::Kind::bool_: return v.boolValue() ? 1 : 0;
        case DataValue::Kind::double_: return static_cast<std::int64_t>(v.realValue());
        // A decimal carries its digits as text, so they are parsed first; text that does not parse
        // gives nothing.
        case DataValue::Kind::decimal: {
            const auto d = Platform::parseDouble(v.textValue());
            if (d) return static_cast<std::int64_t>(*d);
            return std::nullopt;
        }
        default: return std::nullopt;
    }
}

// Copies what the catalogue holds about a dataset's source. The look-up goes by info.name, so the
// name must be set before the call; without an entry the fields stay as they were.
void attachProvenance(DatasetInfo& info, const std::map<std::string, CatalogEntry>& catalog) {
    const auto it = catalog.find(info.name);
    if (it == catalog.end()) return;
    const CatalogEntry& e = it->second;
    // A source with another scheme is left out of the result, while its format, size and import
    // time are still filled in.
    if (e.sourceURL && e.sourceURL->starts_with("file://")) info.sourceURL = e.sourceURL;
    if (e.format) info.format = dataFileFormatFromString(*e.format);
    info.sourceBytes = e.sourceBytes;
    using namespace std::chrono;
    // The stored seconds are shifted by 978,307,200 to reach the epoch of system_clock. The JSON
    // encoding of DatasetInfo subtracts the same number, so the two must stay equal.
    info.importedAt = system_clock::time_point(duration_cast<system_clock::duration>(duration<double>(e.importedAt + 978'307'200.0)));
}

}  // namespace

// A case-sensitive prefix test: zelk_pivot_1 is internal, Zelk_pivot_1 is not. datasets() leaves
// such relations out unless asked for them.
bool DataEngine::isInternalName(std::string_view name) noexcept {
    return name.starts_with("zelk_src_") || name.starts_with("zelk_pivot_");
}

// information_schema.tables is the union of these two listings. Asking them one at a time, tables first,
// answers for a table in a fraction of the time: the view listing renders the text of every built-in view
// (about 2 ms), the table listing has only the user's tables to go through. The name is a quoted literal
// and the statement is not prepared: DuckDB would bind a prepared one again when running it, which costs
// about a third of a look-up that every import and listing makes.
std::optional<DataEngine::Location> DataEngine::locate(DuckConnection& c, const std::string& name) {
    const DataTable t = c.queryUnprepared(
        "SELECT current_database() FROM duckdb_tables() WHERE database_name = current_database() AND "
        "schema_name = 'main' AND table_name = " + SQL::string(name));
    // Selecting current_database() makes one row do two jobs: its presence proves that the name
    // exists, and its text is the database name relationAt() needs to qualify the table.
    if (t.rowCount > 0) return Location{DatasetKind::table, t.value(0, 0).stringValue().value_or("")};
    const DataTable v = c.queryUnprepared(
        "SELECT current_database() FROM duckdb_views() WHERE database_name = current_database() AND "
        "schema_name = 'main' AND view_name = " + SQL::string(name));
    if (v.rowCount > 0) return Location{DatasetKind::view, v.value(0, 0).stringValue().value_or("")};
    return std::nullopt;
}

// Stops after the look-up and does not read the columns, for callers that need the kind alone.
std::optional<DatasetKind> DataEngine::relationKind(DuckConnection& c, const std::string& name) {
    const auto found = locate(c, name);
    if (!found) return std::nullopt;
    return found->kind;
}

std::optional<DataEngine::Relation> DataEngine::relation(DuckConnection& c, const std::string& name) {
    const auto found = locate(c, name);
    if (!found) return std::nullopt;
    return relationAt(c, name, *found);
}

// Expects a location that locate() found on this connection. Both routes deliver name, type text
// and nullability in that order, as columnInfo() reads them from column 0.
DataEngine::Relation DataEngine::relationAt(DuckConnection& c, const std::string& name, const Location& where) {
    DataTable cols;
    // The DESCRIBE text contains both names, so this route needs both to pass identifierProblem().
    // A table that fails the test takes the listing below, where its name is a bound value.
    if (where.kind == DatasetKind::table && !SQL::identifierProblem(where.database) && !SQL::identifierProblem(name)) {
        // A table's DESCRIBE reads its catalogue entry alone, where the column listing goes through the
        // columns of every built-in view too (about 2 ms). The name is qualified by its database, so that
        // a temporary table of the same name cannot stand in for it. The type texts are the listing's.
        cols = c.queryUnprepared("SELECT column_name, column_type, \"null\" = 'YES' FROM (DESCRIBE " + SQL::ident(where.database) +
                            ".\"main\"." + SQL::ident(name) + ")");
    } else {
        // A view's DESCRIBE would bind it, reading its source again; the listing keeps its columns.
        const DataValue p = DataValue::string(name);
        // Without the ORDER BY the columns could arrive in any order, and schema(), preview() and
        // profile() all pass on the order found here.
        cols = c.queryTable(
            "SELECT column_name, data_type, is_nullable FROM duckdb_columns() WHERE schema_name = 'main' AND "
            "database_name = current_database() AND table_name = ? ORDER BY column_index",
            std::span(&p, 1));
    }
    Relation r;
    r.kind = where.kind;
    for (std::size_t i = 0; i < cols.rowCount; ++i) r.columns.push_back(columnInfo(cols, i, 0));
    return r;
}

// Works in two phases: one reading() call gathers relations, columns and table counts, then the
// views noted on the way are counted one by one through rowCount(), so countTimeout applies to
// each view separately. With countViewRows false, views keep an absent row count. The result is
// ordered by name.
std::vector<DatasetInfo> DataEngine::datasets(bool countViewRows, bool includeInternal, std::optional<double> countTimeout) {
    // Copied once before the listing starts, so all its datasets take their provenance from the
    // same state of the catalogue.
    const auto catalogCopy = catalog();
    std::vector<std::size_t> views;
    std::vector<DatasetInfo> out = reading(std::nullopt, [&](DuckConnection& c, const ReadCheck& check) {
        const DataTable rels = c.queryTable(
            "SELECT t.table_name, t.table_type FROM information_schema.tables t\nWHERE t.table_schema = 'main' AND "
            "t.table_catalog = current_database() ORDER BY t.table_name");
        // One query fetches the columns of all relations instead of one query for each. The rows
        // are ordered by column_index within a table, so each list in byTable fills in column
        // order.
        const DataTable cols = c.queryTable(
            "SELECT table_name, column_name, data_type, is_nullable FROM duckdb_columns()\nWHERE schema_name = 'main' "
            "AND database_name = current_database() ORDER BY table_name, column_index");
        std::map<std::string, std::vector<ColumnInfo>> byTable;
        for (std::size_t r = 0; r < cols.rowCount; ++r)
            byTable[cols.value(r, 0).stringValue().value_or("")].push_back(columnInfo(cols, r, 1));
        std::vector<DatasetInfo> list;
        for (std::size_t r = 0; r < rels.rowCount; ++r) {
            DatasetInfo info;
            info.name = rels.value(r, 0).stringValue().value_or("");
            if (!includeInternal && isInternalName(info.name)) continue;
            check();
            // A relation reported as anything but VIEW is treated as a table and counted in this
            // pass.
            const bool isView = rels.value(r, 1).stringValue() == "VIEW";
            info.kind = isView ? DatasetKind::view : DatasetKind::table;
            if (!isView) {
                try {
                    const DataTable n = c.queryTable("SELECT count(*) FROM " + SQL::ident(info.name));
                    if (n.rowCount > 0) info.rowCount = integerOf(n.value(0, 0));
                } catch (const DataError& e) {
                    // A table whose count fails stays in the listing without a row count; an
                    // interrupted query ends the whole listing.
                    if (e.kind() == DataError::Kind::interrupted) throw;
                }
            } else if (countViewRows) {
                // Stores a position, not a name. The entry is pushed at the end of this pass, so
                // the present size is the index it will have in out; skipped internal relations
                // take no index.
                views.push_back(list.size());
            }
            if (auto it = byTable.find(info.name); it != byTable.end()) info.columns = it->second;
            attachProvenance(info, catalogCopy);
            list.push_back(std::move(info));
        }
        return list;
    });
    // rowCount() enters reading() itself, so the views wait until the listing's own reading() call
    // has returned.
    for (std::size_t i : views) {
        try {
            out[i].rowCount = rowCount(out[i].name, std::nullopt, countTimeout);
        } catch (const DataError& e) {
            // With countTimeout set, an interrupted count leaves this one view without a number
            // and the loop goes on. Without it, the interruption is passed to the caller. Other
            // data errors leave the number absent in both cases.
            if (!countTimeout && e.kind() == DataError::Kind::interrupted) throw;
        }
    }
    return out;
}

DatasetInfo DataEngine::dataset(const std::string& name) { return dataset(name, std::nullopt); }

DatasetInfo DataEngine::dataset(const std::string& name, std::optional<std::int64_t> knownRows) {
    return entry(name, knownRows, true);
}

// An unknown name leaves the lambda as an empty optional and becomes datasetNotFound after
// reading() has returned. With countRows false nothing is counted, and a table shows a row count
// only if knownRows supplies it.
DatasetInfo DataEngine::entry(const std::string& name, std::optional<std::int64_t> knownRows, bool countRows) {
    // The entry the listing would give for this name, read for this relation alone: the listing counts
    // the rows of every table, which every import would otherwise pay for once per dataset.
    const auto catalogCopy = catalog();
    auto found = reading(std::nullopt, [&](DuckConnection& c, const ReadCheck&) -> std::optional<DatasetInfo> {
        const auto rel = relation(c, name);
        if (!rel) return std::nullopt;
        DatasetInfo info;
        info.name = name;
        info.kind = rel->kind;
        info.columns = rel->columns;
        // knownRows is used for tables alone; for a view it is ignored and the view is counted
        // below.
        if (info.kind == DatasetKind::table && knownRows) {
            info.rowCount = knownRows;
        } else if (info.kind == DatasetKind::table && countRows) {
            try {
                const DataTable n = c.queryTable("SELECT count(*) FROM " + SQL::ident(name));
                if (n.rowCount > 0) info.rowCount = integerOf(n.value(0, 0));
            } catch (const DataError& e) {
                // This failure is not final: the row count stays absent, so rowCount() below tries
                // again, and an error there reaches the caller.
                if (e.kind() == DataError::Kind::interrupted) throw;
            }
        }
        attachProvenance(info, catalogCopy);
        return info;
    });
    if (!found) throw DataError::datasetNotFound(name);
    // Reached by views, which the lambda does not count, and by tables whose count gave no number.
    if (!found->rowCount && countRows) found->rowCount = rowCount(name);
    return *found;
}

// Builds the entry from facts the caller already has, without querying the table; only the
// provenance is looked up.
DatasetInfo DataEngine::tableInfo(const std::string& name, std::int64_t rows, std::vector<ColumnInfo> columns) {
    DatasetInfo info;
    info.name = name;
    info.kind = DatasetKind::table;
    info.rowCount = rows;
    info.columns = std::move(columns);
    attachProvenance(info, catalog());
    return info;
}

// Internal names are found too, since no prefix test is made here.
bool DataEngine::exists(const std::string& name) {
    return reading(std::nullopt, [&](DuckConnection& c, const ReadCheck&) { return relation(c, name).has_value(); });
}

std::vector<ColumnInfo> DataEngine::schema(const std::string& name) {
    auto r = reading(std::nullopt, [&](DuckConnection& c, const ReadCheck&) { return relation(c, name); });
    if (!r) throw DataError::datasetNotFound(name);
    return r->columns;
}

// For a view, counting means evaluating the view's own query, which can be slow; timeout lets a
// caller bound it. A result without a usable number gives 0.
std::int64_t DataEngine::rowCount(const std::string& name, const std::optional<FilterGroup>& filter,
                                  std::optional<double> timeout) {
    const std::string clause = filter ? " WHERE " + filter->sql() : std::string();
    return reading(timeout, [&](DuckConnection& c, const ReadCheck&) -> std::int64_t {
        const DataTable t = c.queryTable("SELECT count(*) FROM " + SQL::checkedIdent(name) + clause);
        if (t.rowCount == 0) return 0;
        return integerOf(t.value(0, 0)).value_or(0);
    });
}

// Reads the relation's columns first, checks each column the caller names against them, and only
// then builds and runs the SELECT. The two reads are separate reading() calls.
DataTable DataEngine::preview(const std::string& name, std::int64_t offset, std::int64_t limit,
                              std::span<const SortSpec> orderBy, const std::optional<FilterGroup>& filter,
                              const std::optional<std::vector<std::string>>& columns) {
    if (offset < 0 || limit < 0) throw DataError::invalidArgument("offset and limit must not be negative");
    const auto rel = reading(std::nullopt, [&](DuckConnection& c, const ReadCheck&) { return relation(c, name); });
    if (!rel) throw DataError::datasetNotFound(name);
    // The comparison is case-sensitive although DuckDB's own name matching is not: with a column
    // Price, a request for price is refused.
    const auto known = [&](const std::string& col) {
        for (const auto& c : rel->columns)
            if (c.name == col) return true;
        return false;
    };
    // Selected, sorted and filtered columns share one check, so an unknown name gives the same
    // readable message wherever it was used.
    std::vector<std::string> wanted;
    if (columns) wanted = *columns;
    for (const auto& s : orderBy) wanted.push_back(s.column);
    if (filter)
        for (auto& c : filter->columns()) wanted.push_back(c);
    for (const auto& col : wanted)
        if (!known(col))
            throw DataError::invalidArgument("Unknown column \u201C" + col + "\u201D in dataset \u201C" + name + "\u201D.");
    std::string select = "*";
    if (columns) {
        select.clear();
        for (std::size_t i = 0; i < columns->size(); ++i) select += (i ? ", " : "") + SQL::checkedIdent((*columns)[i]);
    }
    // The result is discarded; the call is made for its check of the name alone.
    for (const auto& s : orderBy) (void)SQL::checkedIdent(s.column);
    std::string sql = "SELECT " + select + " FROM " + SQL::checkedIdent(name);
    // A filter without conditions adds no WHERE and so lets all rows through.
    if (filter && !filter->conditions.empty()) sql += " WHERE " + filter->sql();
    if (!orderBy.empty()) {
        std::string items;
        for (const auto& s : orderBy) items += (items.empty() ? "" : ", ") + s.sql();
        // Rows with equal sort keys have no fixed order, so between two page requests they could
        // move and appear twice or not at all. A table breaks such ties by rowid; a view has none
        // and uses its remaining columns.
        if (rel->kind == DatasetKind::table) {
            items += ", rowid";
        } else {
            for (const auto& c : rel->columns) {
                bool sorted = false;
                for (const auto& s : orderBy) sorted = sorted || s.column == c.name;
                // In a view with columns a, b and a blob c, sorting by a appends only b: a is
                // already a key and blobs are left out.
                if (!sorted && c.type != DataType::blob) items += ", " + SQL::ident(c.name) + " NULLS LAST";
            }
        }
        sql += " ORDER BY " + items;
    }
    // The offset counts rows after filtering and sorting: limit 100 with offset 200 gives rows 201
    // to 300.
    sql += " LIMIT " + std::to_string(limit) + " OFFSET " + std::to_string(offset);
    return reading(std::nullopt, [&](DuckConnection& c, const ReadCheck&) { return c.queryTable(sql); });
}

}  // namespace DiduzData
