// Reads a CSV file into a DuckDB table on one thread and prints the seconds it took: the peer figure of
// the whole-process CSV benchmark.

#include <duckdb.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

bool run(duckdb_connection connection, const std::string& sql) {
    duckdb_result result;
    const bool ok = duckdb_query(connection, sql.c_str(), &result) == DuckDBSuccess;
    // The error text belongs to the result, so it is printed before the destroy below, which
    // DuckDB requires after a failed query too.
    if (!ok) std::fprintf(stderr, "duckdb: %s\n", duckdb_result_error(&result));
    duckdb_destroy_result(&result);
    return ok;
}

// Makes an SQL string literal by doubling each single quote, so a path such as it's.csv becomes
// 'it''s.csv' and cannot end the literal early.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: duckdb_csv_read <file.csv>\n");
        return 64;
    }
    duckdb_database database;
    duckdb_connection connection;
    // A null path opens an in-memory database, so the table is not written to a database file.
    if (duckdb_open(nullptr, &database) != DuckDBSuccess) return 1;
    if (duckdb_connect(database, &connection) != DuckDBSuccess) return 1;
    // Stays 1 unless both statements succeed, so a failed run prints no time and exits non-zero.
    int status = 1;
    if (run(connection, "SET threads = 1")) {
        const auto start = std::chrono::steady_clock::now();
        if (run(connection, "CREATE TABLE t AS SELECT * FROM read_csv(" + quoted(argv[1]) + ")")) {
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            std::printf("%.3f\n", took.count());
            status = 0;
        }
    }
    duckdb_disconnect(&connection);
    duckdb_close(&database);
    return status;
}
