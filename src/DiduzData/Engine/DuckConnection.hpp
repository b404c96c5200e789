#pragma once

// One DuckDB connection: the only place where SQL text reaches DuckDB. It splits a script into
// statements, prepares them, binds parameters to the last one, executes it as a streaming result and reads
// the result chunk by chunk into typed columns, mapping every failure to DataError.
//
// A connection takes no lock: one thread at a time uses it (the engine serialises each of its two
// connections). interrupt() and progress() may be called from another thread while a statement runs.

#include <duckdb.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzData/Engine/DataTable.hpp"
#include "DiduzData/Engine/DataValue.hpp"

namespace DiduzData {

// Appends rows to one table through DuckDB's appender; see DuckConnection::withAppender.
class RowAppender {
  public:
    RowAppender(duckdb_appender appender, std::string table) : appender_(appender), table_(std::move(table)) {}
    duckdb_appender handle() const noexcept { return appender_; }
    // Throws DataError::sql with the appender's error unless the state is success.
    void check(duckdb_state state) const;
    // Appends one text as exactly these bytes (empty when there are none).
    void utf8(const char* bytes, std::size_t count) const;
    // Appends a whole chunk whose vectors hold the table's column types.
    void appendChunk(duckdb_data_chunk chunk) const { check(duckdb_append_data_chunk(appender_, chunk)); }

  private:
    duckdb_appender appender_;
    std::string table_;
};

class DuckConnection {
  public:
    // Receives each delivered table; returns false to stop reading. May throw, which ends the statement.
    using Sink = std::function<bool(DataTable&&)>;

    DuckConnection() = default;
    ~DuckConnection();
    DuckConnection(const DuckConnection&) = delete;
    DuckConnection& operator=(const DuckConnection&) = delete;

    // Throws DataError::openFailed("duckdb_connect failed"). Results of many rows are converted with up to
    // `conversionHelpers` threads of the shared pool besides the calling one.
    void connect(duckdb_database database, std::size_t conversionHelpers = 0);
    void disconnect() noexcept;
    bool isConnected() const noexcept { return handle_.load() != nullptr; }
    // The handle, or DataError::closed when not connected.
    duckdb_connection handle() const;

    // The number of statements of a script; a script of none fails with DataError::sql.
    std::size_t statementCount(std::string_view sql);
    // DuckDB's statement type of the whole text (prepared, never executed; kept as by describe).
    duckdb_statement_type statementType(std::string_view sql);

    // Runs a script: every statement but the last is executed and its result dropped (they take no
    // parameters); the last gets the parameters and its result is read into `sink` in tables of at
    // least `chunkRows` rows (one table at the end without a target), at most `limit` rows in all.
    // Returns the rows delivered. Statements commit one by one; a failure leaves the earlier ones done.
    std::size_t run(std::string_view sql, std::span<const DataValue> parameters, std::optional<std::size_t> limit,
                    std::optional<std::size_t> chunkRows, const Sink* sink, bool allowCastWrapper);
    // The last statement's result as one table.
    DataTable queryTable(std::string_view sql, std::span<const DataValue> parameters = {},
                         std::optional<std::size_t> limit = std::nullopt);
    // Runs a script for its effect only.
    void execute(std::string_view sql, std::span<const DataValue> parameters = {});
    // Runs exactly one statement without preparing it first and returns its whole result as one table
    // (a text of more than one statement is refused). For statements that write and report a count,
    // such as CREATE TABLE ... AS of a file: DuckDB binds a prepared statement again when it runs it, and
    // binding a CSV scan sniffs the file, so preparing would read the start of the file twice.
    DataTable queryUnprepared(std::string_view sql);
    // Runs a short script of the engine's own statements (BEGIN ... COMMIT around a few catalogue
    // changes) in one call, none of them prepared; it stops at the first failure, which it throws.
    // Only for texts whose names and values went through the quoting functions: no statement is refused.
    void executeUnprepared(std::string_view script);
    // The result columns of one statement, from its prepared form: nothing is executed. A text of more
    // than one statement is refused. Without parameters, the prepared form is kept for a run() of
    // exactly this text that comes next on this connection.
    std::vector<ColumnInfo> describe(std::string_view sql, std::span<const DataValue> parameters = {},
                                     duckdb_statement_type* type = nullptr);

    // Creates an appender on `table` of the main schema, runs the body and closes the appender, which
    // writes the rows. Every refused call becomes DataError::sql, or DataError::interrupted when an
    // interrupt stopped it.
    void withAppender(const std::string& table, const std::function<void(RowAppender&)>& body);

    // Runs a clean-up statement (ROLLBACK, DROP ... IF EXISTS) after a failure, never throwing. An
    // interrupt aimed at the failed work can still land on the clean-up itself: interrupts that arrive
    // while it runs are not passed on, and one that slipped in just before is answered by trying again a
    // few times.
    void cleanUp(std::string_view sql) noexcept;

    // Stops the statement running on this connection (from any thread).
    void interrupt() noexcept;
    // The progress of the running statement, 0...1, or nothing when DuckDB reports none.
    std::optional<double> progress() const noexcept;

  private:
    std::size_t fetch(duckdb_result& result, const std::string& sql, std::optional<std::size_t> limit,
                      std::optional<std::size_t> chunkRows, const Sink& sink);
    std::optional<std::string> castWrapper(duckdb_result& result, std::string_view sql);
    // Executes the last statement of a script, prepared as `statement` (which it destroys).
    std::size_t runLast(duckdb_prepared_statement statement, const std::string& sql, std::span<const DataValue> parameters,
                        std::optional<std::size_t> limit, std::optional<std::size_t> chunkRows, const Sink* sink,
                        bool castAllowed);
    // The kept statement when it was prepared from exactly `sql`, else nothing; either way none is kept
    // afterwards, so that a statement prepared before anything else ran on the connection is the only
    // one ever reused. Preparing a long statement (a pivot of hundreds of values) costs as much as
    // running it, and callers describe a statement just before running it.
    duckdb_prepared_statement takeKept(const std::string& sql) noexcept;
    void keep(const std::string& sql, duckdb_prepared_statement statement) noexcept;

    std::atomic<duckdb_connection> handle_{nullptr};
    std::atomic<int> cleaning_{0};
    std::size_t conversionHelpers_ = 0;  // clean-ups running; interrupts then stop nothing further
    std::string keptSQL_;
    duckdb_prepared_statement kept_ = nullptr;
};

namespace Detail {
// Binds the values to a prepared statement (counts must agree); failures as DataError.
void bindParameters(duckdb_prepared_statement statement, std::span<const DataValue> parameters);
}  // namespace Detail

}  // namespace DiduzData
