/*
 * Runs SQL on one DuckDB connection and hands the rows to a sink as typed column tables. A text is
 * split into statements: all but the last run for their effect, and the last goes through
 * runLast(), which may run it again with some columns cast to text, and then fetch(), which
 * converts one batch of chunks while it reads the next. One prepared statement can be kept with
 * its text, so that asking for its type or columns and then running it prepares it once. handle()
 * throws a closed error until connect() has succeeded and again after disconnect().
 */
#include "DiduzData/Engine/DuckConnection.hpp"

#include <memory>
#include <utility>

#include "DiduzData/Engine/DataError.hpp"
#include "DiduzData/Engine/Detail/ColumnBuilder.hpp"
#include "DiduzData/Engine/SQL.hpp"
#include "Platform/Dispatch/ParallelLoop.hpp"

namespace DiduzData {
namespace {

// Owners of DuckDB objects, released on every path.
struct Extracted {
    duckdb_extracted_statements h = nullptr;
    ~Extracted() {
        if (h) duckdb_destroy_extracted(&h);
    }
};
struct Prepared {
    duckdb_prepared_statement h = nullptr;
    ~Prepared() {
        if (h) duckdb_destroy_prepare(&h);
    }
};
struct Result {
    duckdb_result r{};
    // A failed execution still leaves a result that carries the error and must be destroyed, so
    // this is set right after the execute call, before its state is looked at.
    bool live = false;
    ~Result() {
        if (live) duckdb_destroy_result(&r);
    }
};
struct LogicalType {
    duckdb_logical_type h = nullptr;
    ~LogicalType() {
        if (h) duckdb_destroy_logical_type(&h);
    }
};
struct Chunk {
    duckdb_data_chunk h = nullptr;
    Chunk() = default;
    explicit Chunk(duckdb_data_chunk c) noexcept : h(c) {}
    // Moving empties the source, so a chunk that travels into a batch is destroyed once, by its
    // last holder.
    Chunk(Chunk&& o) noexcept : h(std::exchange(o.h, nullptr)) {}
    Chunk& operator=(Chunk&&) = delete;
    ~Chunk() {
        if (h) duckdb_destroy_data_chunk(&h);
    }
};

// Interruptions get their own error kind because cleanUp() tries again after one, while it gives
// up on an SQL error.
[[noreturn]] void throwResultError(duckdb_result& r, const std::string& sql) {
    if (duckdb_result_error_type(&r) == DUCKDB_ERROR_INTERRUPT) throw DataError::interrupted();
    const char* e = duckdb_result_error(&r);
    throw DataError::sql(e && *e ? e : "unknown error", sql);
}

// Picks the result columns that castWrapper() turns into VARCHAR. The last range is open, so a
// type id above the listed ones is cast too: 36 is left as it is, 37 and 90 are cast.
bool needsTextCast(duckdb_type t) {
    const int id = static_cast<int>(t);
    return id == 0 || id == 15 || (id >= 24 && id <= 30) || (id >= 33 && id <= 35) || id >= 37;
}

// Statements whose result is at most a count. They run as plain executions: asked for a streaming
// result, DuckDB still materialises theirs, and a CREATE TABLE ... AS of a large CSV file then takes
// about a fifth longer.
bool writesOnly(duckdb_statement_type t) {
    switch (t) {
        case DUCKDB_STATEMENT_TYPE_CREATE:
        case DUCKDB_STATEMENT_TYPE_INSERT:
        case DUCKDB_STATEMENT_TYPE_UPDATE:
        case DUCKDB_STATEMENT_TYPE_DELETE:
        case DUCKDB_STATEMENT_TYPE_COPY:
        case DUCKDB_STATEMENT_TYPE_ALTER:
        case DUCKDB_STATEMENT_TYPE_DROP:
        case DUCKDB_STATEMENT_TYPE_TRANSACTION:
        case DUCKDB_STATEMENT_TYPE_SET:
        case DUCKDB_STATEMENT_TYPE_VARIABLE_SET: return true;
        // Whatever is not listed, SELECT included, is executed as a streaming result that fetch()
        // reads chunk by chunk.
        default: return false;
    }
}

// Statement `i` counts from 0. A failed prepare can still leave a handle that holds the message;
// it stays in the caller's `p`, which releases it when the exception passes.
void prepareExtracted(duckdb_connection c, Extracted& ex, std::size_t i, Prepared& p, const std::string& sql) {
    if (duckdb_prepare_extracted_statement(c, ex.h, i, &p.h) != DuckDBSuccess) {
        const char* e = p.h ? duckdb_prepare_error(p.h) : nullptr;
        throw DataError::sql(e && *e ? e : "prepare failed", sql);
    }
}

std::size_t extract(duckdb_connection c, const std::string& sql, Extracted& ex) {
    const idx_t n = duckdb_extract_statements(c, sql.c_str(), &ex.h);
    // Zero stands for two cases: a text that does not parse, which has an error message, and a
    // text without any statement, which has none. Callers can therefore rely on a count of at
    // least 1.
    if (n == 0) {
        const char* e = ex.h ? duckdb_extract_statements_error(ex.h) : nullptr;
        throw DataError::sql(e && *e ? e : "empty statement", sql);
    }
    return static_cast<std::size_t>(n);
}

}  // namespace

void Detail::bindParameters(duckdb_prepared_statement st, std::span<const DataValue> params) {
    // The count is compared before anything is bound, so a wrong number of values never leaves a
    // statement half bound.
    const idx_t expected = duckdb_nparams(st);
    if (expected != params.size())
        throw DataError::invalidArgument("The statement expects " + std::to_string(expected) + " parameter(s), " +
                                         std::to_string(params.size()) + " given.");
    for (std::size_t k = 0; k < params.size(); ++k) {
        // DuckDB numbers parameters from 1: params[0] is bound as parameter 1.
        const idx_t i = k + 1;
        const DataValue& v = params[k];
        duckdb_state s = DuckDBSuccess;
        using K = DataValue::Kind;
        switch (v.kind()) {
            case K::null: s = duckdb_bind_null(st, i); break;
            case K::bool_: s = duckdb_bind_boolean(st, i, v.boolValue()); break;
            case K::int_: s = duckdb_bind_int64(st, i, v.intValue()); break;
            case K::double_: s = duckdb_bind_double(st, i, v.realValue()); break;
            case K::decimal:
            // A decimal is bound as its exact text, so no digit is lost on a detour through a
            // double.
            case K::string: s = duckdb_bind_varchar_length(st, i, v.textValue().data(), v.textValue().size()); break;
            // The cast loses nothing: a date value is built from a 32-bit day number.
            case K::date: s = duckdb_bind_date(st, i, duckdb_date{static_cast<std::int32_t>(v.intValue())}); break;
            case K::timestamp: s = duckdb_bind_timestamp(st, i, duckdb_timestamp{v.intValue()}); break;
            case K::time: s = duckdb_bind_time(st, i, duckdb_time{v.intValue()}); break;
            case K::blob: s = duckdb_bind_blob(st, i, v.textValue().data(), v.textValue().size()); break;
        }
        if (s != DuckDBSuccess) {
            const char* e = duckdb_prepare_error(st);
            throw DataError::sql(e && *e ? e : "Cannot bind parameter " + std::to_string(i) + ".", "");
        }
    }
}

void RowAppender::check(duckdb_state state) const {
    if (state == DuckDBSuccess) return;
    // An interrupt that lands while rows are flushed fails the append; it is still an interruption.
    duckdb_error_data data = duckdb_appender_error_data(appender_);
    const bool interrupted = data && duckdb_error_data_error_type(data) == DUCKDB_ERROR_INTERRUPT;
    // The error data is a separate object that must be released here; its type has already been
    // read into `interrupted`.
    if (data) duckdb_destroy_error_data(&data);
    if (interrupted) throw DataError::interrupted();
    const char* e = duckdb_appender_error(appender_);
    throw DataError::sql(e && *e ? e : "append failed", "APPEND " + table_);
}

void RowAppender::utf8(const char* bytes, std::size_t count) const {
    // A null pointer or a zero length appends an empty string, not a NULL.
    if (!bytes || count == 0) {
        check(duckdb_append_varchar_length(appender_, "", 0));
        return;
    }
    check(duckdb_append_varchar_length(appender_, bytes, count));
}

DuckConnection::~DuckConnection() { disconnect(); }

void DuckConnection::connect(duckdb_database database, std::size_t conversionHelpers) {
    conversionHelpers_ = conversionHelpers;
    duckdb_connection c = nullptr;
    if (duckdb_connect(database, &c) != DuckDBSuccess || !c) throw DataError::openFailed("duckdb_connect failed");
    // Published only after the connection is open, so interrupt() and progress() on another thread
    // see either null or a usable handle.
    handle_.store(c);
}

void DuckConnection::disconnect() noexcept {
    // The kept statement belongs to the connection and has to go first. Both handles are null
    // afterwards, so the destructor may follow an explicit disconnect().
    if (kept_) duckdb_destroy_prepare(&kept_);
    keptSQL_.clear();
    duckdb_connection c = handle_.exchange(nullptr);
    if (c) duckdb_disconnect(&c);
}

duckdb_connection DuckConnection::handle() const {
    duckdb_connection c = handle_.load();
    if (!c) throw DataError::closed();
    return c;
}

void DuckConnection::interrupt() noexcept {
    // The counter is raised by cleanUp() for as long as it runs, its repeated attempts included.
    if (cleaning_.load() > 0) return;  // the work is failing already; its clean-up must finish
    if (duckdb_connection c = handle_.load()) duckdb_interrupt(c);
}

std::optional<double> DuckConnection::progress() const noexcept {
    duckdb_connection c = handle_.load();
    if (!c) return std::nullopt;
    const duckdb_query_progress_type p = duckdb_query_progress(c);
    // DuckDB reports a negative percentage when it has no progress to give. Otherwise 42 becomes
    // 0.42, and the result is capped at 1.
    if (p.percentage < 0) return std::nullopt;
    return std::min(1.0, p.percentage / 100.0);
}

std::size_t DuckConnection::statementCount(std::string_view sqlText) {
    const std::string sql(sqlText);
    Extracted ex;
    // Only parses: nothing is prepared or run, and an empty text throws instead of giving 0.
    return extract(handle(), sql, ex);
}

duckdb_statement_type DuckConnection::statementType(std::string_view sqlText) {
    const std::string sql(sqlText);
    Prepared p{takeKept(sql)};
    if (!p.h && duckdb_prepare(handle(), sql.c_str(), &p.h) != DuckDBSuccess) {
        const char* e = p.h ? duckdb_prepare_error(p.h) : nullptr;
        throw DataError::sql(e && *e ? e : "prepare failed", sql);
    }
    const duckdb_statement_type type = duckdb_prepared_statement_type(p.h);
    // Ownership moves to keep(), which stores the statement or destroys it; a describe() or run()
    // of the same text right after this takes it over instead of preparing again.
    keep(sql, std::exchange(p.h, nullptr));
    return type;
}

duckdb_prepared_statement DuckConnection::takeKept(const std::string& sql) noexcept {
    // The slot is emptied whatever the text is. On a match the caller owns the statement; on a
    // mismatch it is destroyed, so asking for "SELECT 2" while "SELECT 1" is kept returns null and
    // leaves nothing kept.
    duckdb_prepared_statement p = std::exchange(kept_, nullptr);
    if (p && keptSQL_ == sql) return p;
    if (p) duckdb_destroy_prepare(&p);
    return nullptr;
}

void DuckConnection::keep(const std::string& sql, duckdb_prepared_statement statement) noexcept {
    if (kept_) duckdb_destroy_prepare(&kept_);
    try {
        // The copy of the text can throw, so it comes before the handle is stored: on failure
        // `kept_` is still null and the statement is destroyed below, never kept under a wrong
        // text.
        keptSQL_ = sql;
        kept_ = statement;
    } catch (...) {  // noexcept boundary: without memory for the text, nothing is kept
        duckdb_destroy_prepare(&statement);
    }
}

std::vector<ColumnInfo> DuckConnection::describe(std::string_view sqlText, std::span<const DataValue> parameters,
                                                 duckdb_statement_type* type) {
    const std::string sql(sqlText);
    duckdb_connection c = handle();
    Prepared p{takeKept(sql)};
    if (!p.h) {
        Extracted ex;
        if (extract(c, sql, ex) != 1) throw DataError::invalidArgument("Exactly one statement is expected.");
        prepareExtracted(c, ex, 0, p, sql);
    }
    // With no values given the check of the parameter count is skipped, so a statement with
    // placeholders can be described unbound; running it without values throws.
    if (!parameters.empty()) Detail::bindParameters(p.h, parameters);
    if (type) *type = duckdb_prepared_statement_type(p.h);
    std::vector<ColumnInfo> out;
    const idx_t n = duckdb_prepared_statement_column_count(p.h);
    for (idx_t i = 0; i < n; ++i) {
        LogicalType t{duckdb_prepared_statement_column_logical_type(p.h, i)};
        // The name is a copy that the caller owns.
        const char* name = duckdb_prepared_statement_column_name(p.h, i);
        ColumnInfo info;
        info.name = name ? name : "";
        duckdb_free(const_cast<char*>(name));
        // A column without a logical type is described as an invalid type rather than refused.
        const duckdb_type id = t.h ? duckdb_get_type_id(t.h) : DUCKDB_TYPE_INVALID;
        info.declaredType = Detail::ColumnBuilder::typeName(t.h, id);
        info.type = dataTypeFromDuckDBName(info.declaredType);
        // Nothing read from the prepared statement tells whether a column can hold nulls, so each
        // one is taken to.
        info.nullable = true;
        out.push_back(std::move(info));
    }
    // Only a statement described without values is kept for a following run; one with bound values
    // is released by `p`.
    if (parameters.empty()) keep(sql, std::exchange(p.h, nullptr));
    return out;
}

std::size_t DuckConnection::run(std::string_view sqlText, std::span<const DataValue> parameters,
                                std::optional<std::size_t> limit, std::optional<std::size_t> chunkRows,
                                const Sink* sink, bool allowCastWrapper) {
    const std::string sql(sqlText);
    duckdb_connection c = handle();
    // A kept statement is one statement: describe() refuses more.
    if (duckdb_prepared_statement kept = takeKept(sql)) return runLast(kept, sql, parameters, limit, chunkRows, sink, allowCastWrapper);
    Extracted ex;
    const std::size_t count = extract(c, sql, ex);
    // Each statement is prepared just before it runs, because it may need what an earlier one
    // made: in "CREATE TABLE t ...; SELECT * FROM t" the SELECT cannot be prepared before the
    // table exists. An error ends the script there, and nothing here undoes the statements before
    // it.
    for (std::size_t i = 0; i + 1 < count; ++i) {
        Prepared p;
        prepareExtracted(c, ex, i, p, sql);
        Result r;
        if (duckdb_nparams(p.h) != 0)
            throw DataError::invalidArgument("Parameters are only supported in the last statement of a script.");
        const duckdb_state s = duckdb_execute_prepared(p.h, &r.r);
        r.live = true;
        if (s != DuckDBSuccess) throwResultError(r.r, sql);
    }
    Prepared p;
    // extract() never returns 0, so count - 1 cannot wrap around.
    prepareExtracted(c, ex, count - 1, p, sql);
    // The cast rewrite puts the whole text into a subquery and runs it again, which only works for
    // a single statement; for a script it is switched off.
    return runLast(std::exchange(p.h, nullptr), sql, parameters, limit, chunkRows, sink, allowCastWrapper && count == 1);
}

std::size_t DuckConnection::runLast(duckdb_prepared_statement statement, const std::string& sql,
                                    std::span<const DataValue> parameters, std::optional<std::size_t> limit,
                                    std::optional<std::size_t> chunkRows, const Sink* sink, bool castAllowed) {
    // Takes ownership at once, so the statement is released even when binding throws.
    Prepared p{statement};
    Detail::bindParameters(p.h, parameters);
    Result r;
    const duckdb_state s = writesOnly(duckdb_prepared_statement_type(p.h)) ? duckdb_execute_prepared(p.h, &r.r)
                                                                            : duckdb_execute_prepared_streaming(p.h, &r.r);
    r.live = true;
    if (s != DuckDBSuccess) throwResultError(r.r, sql);
    // Without a sink no chunk is fetched and the count is 0.
    if (!sink) return 0;
    if (castAllowed && duckdb_prepared_statement_type(p.h) == DUCKDB_STATEMENT_TYPE_SELECT) {
        if (auto rewritten = castWrapper(r.r, sql)) {
            // The first result is given up before the rewritten text runs on the same connection;
            // `live` is cleared so that the destructor does not destroy it a second time.
            duckdb_destroy_result(&r.r);
            r.live = false;
            // The rewritten text still contains the original placeholders, so the same values are
            // bound again. The last argument forbids another rewrite, so this goes one level deep.
            return run(*rewritten, parameters, limit, chunkRows, sink, false);
        }
    }
    return fetch(r.r, sql, limit, chunkRows, *sink);
}

// Returns nothing when no column needs a cast. For columns a and b where only b needs one, the
// text becomes SELECT zelk_c0 AS a, CAST(zelk_c1 AS VARCHAR) AS b FROM (the query) AS
// zelk_cast(zelk_c0, zelk_c1), with the names passed through SQL::ident.
std::optional<std::string> DuckConnection::castWrapper(duckdb_result& result, std::string_view sql) {
    const idx_t n = duckdb_column_count(&result);
    bool any = false;
    std::vector<std::string> names;
    std::vector<bool> cast;
    for (idx_t i = 0; i < n; ++i) {
        const char* name = duckdb_column_name(&result, i);
        names.emplace_back(name ? name : "");
        cast.push_back(needsTextCast(duckdb_column_type(&result, i)));
        any = any || cast.back();
    }
    if (!any) return std::nullopt;
    // Columns are addressed by position through aliases of the derived table, so that repeated names
    // are cast too; the outer select list gives every column its own name back.
    std::string select, aliases;
    for (idx_t i = 0; i < n; ++i) {
        const std::string alias = "zelk_c" + std::to_string(i);
        aliases += (i ? ", " : "") + alias;
        select += (i ? ", " : "");
        select += cast[i] ? "CAST(" + alias + " AS VARCHAR)" : alias;
        select += " AS " + SQL::ident(names[i]);
    }
    // The line break before the parenthesis matters: if the query ends in a "--" comment, the
    // parenthesis would otherwise become part of it.
    return "SELECT " + select + " FROM (" + SQL::stripTerminator(sql) + "\n) AS zelk_cast(" + aliases + ")";
}

namespace {

// Chunks read ahead of their conversion: about 64 x 2,048 rows, a few megabytes of DuckDB's vectors.
constexpr std::size_t batchChunks = 64;
// Below this many rows in a batch, the columns are converted on the calling thread alone.
constexpr std::size_t parallelRows = 16'384;

// `count` is the number of rows in the chunk and `take` the number to convert; they differ only
// for the chunk in which the row limit falls.
struct HeldChunk {
    Chunk chunk;
    std::size_t count = 0, take = 0;
};

// Reads a streaming result a batch of chunks at a time, stopping where the row limit or the delivery
// target falls.
struct BatchReader {
    duckdb_result& result;
    std::optional<std::size_t> limit;
    std::size_t target = 0;   // 0: none
    bool ended = false;       // no chunk is left to read
    bool truncated = false;   // the limit left rows out

    // Appends the next batch to `batch` and returns its rows; `before` rows precede it in the table being
    // built and `counted` rows (held or delivered) count against the limit.
    std::size_t read(std::vector<HeldChunk>& batch, std::size_t before, std::size_t counted) {
        std::size_t rows = 0;
        while (!ended && batch.size() < batchChunks) {
            Chunk chunk{duckdb_fetch_chunk(result)};
            // A null chunk means the end of the rows or a failure in mid-stream; fetch() tells the
            // two apart after its loop.
            if (!chunk.h) {
                ended = true;
                break;
            }
            const std::size_t n = duckdb_data_chunk_get_size(chunk.h);
            if (n == 0) continue;
            std::size_t take = n;
            if (limit) {
                // Unsigned throughout: any limit up to the largest size is a count, never a negative room.
                const std::size_t used = counted + rows;
                // Reached only when a further chunk with rows has arrived, so a result of exactly
                // the limit does not count as truncated. With a limit of 2,048 and one chunk of
                // 2,048 rows, the next fetch returns null and `truncated` stays false.
                if (used >= *limit) {
                    truncated = true;
                    ended = true;
                    break;
                }
                // With a limit of 3,000 and chunks of 2,048 rows, the second chunk has room for
                // 952: it is cut to those and reading ends.
                if (const std::size_t room = *limit - used; room < n) {
                    take = room;
                    truncated = true;
                    ended = true;
                }
            }
            batch.push_back({std::move(chunk), n, take});
            rows += take;
            // Batches end on whole chunks, so a table may exceed the target by less than one
            // chunk: a target of 5,000 with chunks of 2,048 rows gives 6,144.
            if (target && before + rows >= target) break;
        }
        return rows;
    }
};

}  // namespace

std::size_t DuckConnection::fetch(duckdb_result& result, const std::string& sql, std::optional<std::size_t> limit,
                                  std::optional<std::size_t> chunkRows, const Sink& sink) {
    const idx_t ncols = duckdb_column_count(&result);
    std::vector<Detail::ColumnBuilder> builders;
    builders.reserve(ncols);
    for (idx_t i = 0; i < ncols; ++i) {
        const char* name = duckdb_column_name(&result, i);
        LogicalType t{duckdb_column_logical_type(&result, i)};
        builders.emplace_back(name ? std::string(name) : "column" + std::to_string(i), t.h);
    }
    // Chunks are read a batch at a time. A batch is converted column by column, the columns shared out
    // among the pool's threads, while the next batch is read: each builder is filled by one thread, in
    // chunk order, so the result is the one a single thread would build. DuckDB's chunks stay valid
    // until they are destroyed, and only one thread at a time reads from the result.
    const std::size_t target = chunkRows ? std::max<std::size_t>(1, *chunkRows) : 0;
    BatchReader reader{result, limit, target};
    std::vector<HeldChunk> current, next;
    current.reserve(batchChunks);
    next.reserve(batchChunks);
    std::size_t pending = 0, delivered = 0;
    bool stopped = false;
    const auto flush = [&]() {
        std::vector<DataColumn> cols;
        cols.reserve(builders.size());
        for (auto& b : builders) cols.push_back(b.finish());
        // Rows were left out of this table only when the limit fell in it, not in a batch read ahead.
        DataTable table(std::move(cols), pending, reader.truncated && current.empty());
        pending = 0;
        return sink(std::move(table));
    };
    std::size_t currentRows = reader.read(current, 0, 0);
    while (!current.empty()) {
        const std::size_t through = pending + currentRows;
        // The batch read ahead belongs to a new table if the current one is about to reach the
        // target, and so starts counting from 0; otherwise it continues the current table.
        const std::size_t before = target && through >= target ? 0 : through;
        std::size_t nextRows = 0;
        // Item 0 reads the next batch and item i converts column i - 1. They need no lock: item 0
        // alone touches `reader`, `next` and `nextRows`, each column item appends to its own
        // builder, and `current` is only read.
        const auto item = [&](std::size_t i) {
            if (i == 0) {
                nextRows = reader.read(next, before, delivered + through);
                return;
            }
            for (const auto& h : current) builders[i - 1].append(duckdb_data_chunk_get_vector(h.chunk.h, i - 1), h.count, h.take);
        };
        if (currentRows < parallelRows || conversionHelpers_ == 0) {
            for (std::size_t i = 1; i <= ncols; ++i) item(i);
            item(0);
        } else {
            Platform::forEach(Platform::ThreadPool::shared(), ncols + 1, std::min<std::size_t>(conversionHelpers_, ncols), item);
        }
        pending = through;
        // The converted chunks are destroyed only now, when all items are done with them. The swap
        // keeps the reserved space of both vectors in use.
        current.clear();
        std::swap(current, next);
        currentRows = nextRows;
        if (target && pending >= target) {
            const std::size_t rows = pending;
            if (!flush()) {
                // A table that the sink answers with false still counts as delivered.
                delivered += rows;
                stopped = true;
                break;
            }
            delivered += rows;
        }
    }
    // Checked before the last flush, so after a failure in mid-stream the rows still pending are
    // not handed over; tables already delivered stay with the sink. It is skipped when the sink
    // itself stopped the reading.
    if (!stopped) {
        const char* e = duckdb_result_error(&result);
        if (e && *e) throwResultError(result, sql);
    }
    if (stopped) return delivered;
    if (pending > 0) {
        const std::size_t rows = pending;
        flush();
        return delivered + rows;
    }
    // A result without rows still delivers one empty table, so the sink learns the columns.
    if (delivered == 0) flush();
    return delivered;
}

DataTable DuckConnection::queryTable(std::string_view sql, std::span<const DataValue> parameters,
                                     std::optional<std::size_t> limit) {
    DataTable out;
    // Without a chunk size fetch() calls the sink exactly once, so the assignment never overwrites
    // an earlier part.
    const Sink sink = [&](DataTable&& t) {
        out = std::move(t);
        return true;
    };
    run(sql, parameters, limit, std::nullopt, &sink, true);
    return out;
}

DataTable DuckConnection::queryUnprepared(std::string_view sqlText) {
    const std::string sql(sqlText);
    duckdb_connection c = handle();
    keep({}, nullptr);  // any other use of the connection ends the keeping
    {
        // The text is parsed only, to count its statements: duckdb_query would run every one.
        Extracted ex;
        if (extract(c, sql, ex) != 1) throw DataError::invalidArgument("Exactly one statement is expected.");
    }
    Result r;
    const duckdb_state s = duckdb_query(c, sql.c_str(), &r.r);
    r.live = true;
    if (s != DuckDBSuccess) throwResultError(r.r, sql);
    DataTable out;
    const Sink sink = [&](DataTable&& t) {
        out = std::move(t);
        return true;
    };
    // The cast rewrite of runLast() is not applied on this path; columns go to the builders with
    // the types they have.
    fetch(r.r, sql, std::nullopt, std::nullopt, sink);
    return out;
}

void DuckConnection::executeUnprepared(std::string_view scriptText) {
    const std::string script(scriptText);
    duckdb_connection c = handle();
    keep({}, nullptr);
    Result r;
    // Runs all statements of the script in one call; a result they produce is dropped.
    const duckdb_state s = duckdb_query(c, script.c_str(), &r.r);
    r.live = true;
    if (s != DuckDBSuccess) throwResultError(r.r, script);
}

void DuckConnection::cleanUp(std::string_view sql) noexcept {
    struct Shield {
        std::atomic<int>& count;
        // A counter rather than a flag, so that when clean-ups overlap the end of one does not
        // lift the protection of another.
        explicit Shield(std::atomic<int>& c) : count(c) { count.fetch_add(1); }
        ~Shield() { count.fetch_sub(1); }
    } shield(cleaning_);
    for (int attempt = 0; attempt < 4; ++attempt) {
        try {
            execute(sql);
            return;
        } catch (const DataError& e) {
            // An interrupt sent just before the counter went up can still hit an attempt, so only
            // an interruption is tried again, up to four attempts in all; after another error the
            // clean-up gives up silently.
            if (e.kind() != DataError::Kind::interrupted) return;
        } catch (...) {  // noexcept boundary: a clean-up that cannot run leaves what it would have removed
            return;
        }
    }
}

void DuckConnection::execute(std::string_view sql, std::span<const DataValue> parameters) {
    run(sql, parameters, std::nullopt, std::nullopt, nullptr, true);
}

void DuckConnection::withAppender(const std::string& table, const std::function<void(RowAppender&)>& body) {
    keep({}, nullptr);  // any other use of the connection ends the keeping
    duckdb_appender a = nullptr;
    if (duckdb_appender_create(handle(), nullptr, table.c_str(), &a) != DuckDBSuccess) {
        const char* e = a ? duckdb_appender_error(a) : nullptr;
        // The message lives in the appender, so it is copied before the appender is destroyed.
        std::string message = e && *e ? e : "cannot create appender";
        if (a) duckdb_appender_destroy(&a);
        throw DataError::sql(std::move(message), "APPEND " + table);
    }
    struct Owner {
        // A reference, so the destructor looks at the handle's current value. It releases the
        // appender also when `body` throws.
        duckdb_appender& a;
        ~Owner() {
            if (a) duckdb_appender_destroy(&a);
        }
    } owner{a};
    RowAppender appender(a, table);
    body(appender);
    // Closing flushes the remaining rows, so errors in them may first show here; the destructor
    // could not report them. `body` must not keep the RowAppender, whose handle is released on
    // return.
    appender.check(duckdb_appender_close(a));
}

}  // namespace DiduzData
