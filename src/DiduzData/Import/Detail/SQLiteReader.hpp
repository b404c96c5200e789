#pragma once

// One read-only connection to a SQLite database file. The user's file is opened immutable in place, or a
// private staged copy is opened when a log or journal must be replayed; the connection is defensive
// (no writes to the schema, no trusted schema) and query-only. Every statement checks shouldStop() every
// 4,000 virtual-machine instructions.

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DiduzData/Engine/DataError.hpp"

namespace DiduzData::Detail {

class SQLiteReader {
  public:
    enum class Mode { immutable, readWrite };
    enum class Kind { integer, boolean, real, text, blob };
    struct Column {
        std::string name;      // the dataset column's name
        std::string declared;  // SQLite's declared type, empty when none
        Kind kind = Kind::text;
    };
    struct Plan {
        std::vector<Column> columns;
        std::int64_t rowCount = 0;
    };

    SQLiteReader(const std::filesystem::path& file, Mode mode);
    ~SQLiteReader();
    SQLiteReader(const SQLiteReader&) = delete;
    SQLiteReader& operator=(const SQLiteReader&) = delete;

    std::function<bool()> isCancelled;
    std::optional<std::chrono::steady_clock::time_point> deadline;

    sqlite3* db() const noexcept { return db_; }
    std::vector<std::string> tables();
    bool isView(const std::string& name);
    Plan plan(const std::string& table);
    bool shouldStop();
    // The error to throw for a failed SQLite call: the stop reason when one stopped the reader.
    DataError fail(const std::string& what) const;

    static const char* engineType(Kind k);

  private:
    sqlite3* db_ = nullptr;
    std::optional<DataError> stopReason_;
};

// A prepared SQLite statement, finalized when it goes.
struct SQLiteStatement {
    sqlite3_stmt* h = nullptr;
    ~SQLiteStatement() {
        if (h) sqlite3_finalize(h);
    }
};

}  // namespace DiduzData::Detail
