/*
 * Opens a SQLite file, lists its tables and views, and derives an engine type for each column from
 * the values stored. The constructor registers a progress handler, through which SQLite calls
 * shouldStop() while a statement runs. The first reason to stop is kept in stopReason_, and fail()
 * returns it in place of SQLite's own message, so a cancelled or timed-out statement is reported
 * as such by whichever method ran it. isCancelled and deadline take effect only for work done
 * after the caller sets them.
 */
#include "DiduzData/Import/Detail/SQLiteReader.hpp"

#include <unicode/uchar.h>

#include <set>

#include "DiduzData/Engine/SQL.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzData::Detail {
namespace {

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}
// Changes ASCII letters only; the bytes of other UTF-8 characters pass through unchanged.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The path goes into a URI, where an unescaped ?, # or % would end the path or begin an escape.
// Letters, marks, digits and a few path characters stay as they are; other characters are escaped
// byte by byte, so "a b?.db" becomes "a%20b%3F.db".
std::string percentEncoded(const std::string& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    std::size_t i = 0;
    while (i < path.size()) {
        const std::size_t start = i;
        const char32_t c = Platform::decodeUTF8(path, i);
        const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
        const bool keep = (c < 0x80 && std::string_view("/-._~").find(static_cast<char>(c)) != std::string_view::npos) ||
                          (c != 0xFFFD && (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0);
        // The decoder has moved i past the character, so start to i spans its bytes. A space,
        // 0x20, has the halves 2 and 0 and is written as %20.
        for (std::size_t k = start; k < i; ++k) {
            const auto b = static_cast<unsigned char>(path[k]);
            if (keep) {
                out += static_cast<char>(b);
            } else {
                out += '%';
                out += hex[b >> 4];
                out += hex[b & 15];
            }
        }
    }
    return out;
}

// A non-zero result makes SQLite abort the running statement, which then ends with an error code
// instead of a row.
int progressHandler(void* self) { return static_cast<SQLiteReader*>(self)->shouldStop() ? 1 : 0; }

}  // namespace

const char* SQLiteReader::engineType(Kind k) {
    switch (k) {
        case Kind::integer: return "BIGINT";
        case Kind::boolean: return "BOOLEAN";
        case Kind::real: return "DOUBLE";
        case Kind::text: return "VARCHAR";
        case Kind::blob: return "BLOB";
    }
    return "VARCHAR";
}

SQLiteReader::SQLiteReader(const std::filesystem::path& file, Mode mode) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) throw DataError::fileNotFound(file.string());
    const std::string encoded = percentEncoded(file.string());
    // immutable=1 tells SQLite that nobody changes the file, so it takes no locks and ignores any
    // log. The other mode is rw and not rwc, so a missing file is never created.
    const std::string uri = "file:" + encoded + (mode == Mode::immutable ? "?mode=ro&immutable=1" : "?mode=rw");
    const int flags = (mode == Mode::immutable ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_URI;
    const int rc = encoded.empty() ? SQLITE_CANTOPEN : sqlite3_open_v2(uri.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite can return a handle even when opening fails. The message is copied before the
        // handle is closed because it belongs to the handle, and the closing happens here because
        // a constructor that throws gets no destructor call.
        std::string message = db_ ? sqlite3_errmsg(db_) : "cannot open";
        if (db_) sqlite3_close(db_);
        db_ = nullptr;
        throw DataError::invalidArgument("Cannot open the SQLite file: " + message);
    }
    // A crafted file must not be able to run code through its schema (triggers, views calling
    // functions with side effects) or to change itself.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // query_only refuses changes by statements even on a connection opened for writing, which the
    // staged copy needs for its replay.
    sqlite3_exec(db_, "PRAGMA trusted_schema = OFF; PRAGMA query_only = ON", nullptr, nullptr, nullptr);
    // The handler runs about every 4000 virtual machine instructions and holds this object's
    // address, so the reader must not move while the connection is open.
    sqlite3_progress_handler(db_, 4000, progressHandler, this);
}

SQLiteReader::~SQLiteReader() {
    if (db_) {
        sqlite3_progress_handler(db_, 0, nullptr, nullptr);
        sqlite3_close(db_);
    }
}

// Once a reason is set it stays, so later statements on this reader stop too and a cancellation is
// not replaced by a timeout. Cancellation is tested before the deadline and wins if both apply.
bool SQLiteReader::shouldStop() {
    if (stopReason_) return true;
    if (isCancelled && isCancelled()) {
        stopReason_ = DataError::interrupted();
        return true;
    }
    if (deadline && std::chrono::steady_clock::now() >= *deadline) {
        stopReason_ = DataError::tooLarge(
            "The SQLite view did not finish in time and was stopped. Import the tables it reads instead, or raise the "
            "time limit.");
        return true;
    }
    return false;
}

DataError SQLiteReader::fail(const std::string& what) const {
    if (stopReason_) return *stopReason_;
    return DataError::invalidArgument("SQLite: " + what + ": " + (db_ ? sqlite3_errmsg(db_) : "error"));
}

std::vector<std::string> SQLiteReader::tables() {
    SQLiteStatement st;
    if (sqlite3_prepare_v2(db_, "SELECT name FROM sqlite_master WHERE type IN ('table','view') AND name NOT LIKE "
                                "'sqlite_%' ORDER BY name",
                           -1, &st.h, nullptr) != SQLITE_OK)
        throw fail("cannot read");
    std::vector<std::string> out;
    int rc;
    while ((rc = sqlite3_step(st.h)) == SQLITE_ROW)
        if (const unsigned char* t = sqlite3_column_text(st.h, 0))
            out.emplace_back(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_column_bytes(st.h, 0)));
    if (rc != SQLITE_DONE) throw fail("cannot list the tables");
    return out;
}

// The name is bound as a parameter and compared exactly. A name that is not in the schema gives
// false.
bool SQLiteReader::isView(const std::string& name) {
    SQLiteStatement st;
    if (sqlite3_prepare_v2(db_, "SELECT type FROM sqlite_master WHERE name = ?1", -1, &st.h, nullptr) != SQLITE_OK)
        throw fail("cannot read");
    sqlite3_bind_text(st.h, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(st.h) != SQLITE_ROW) return false;
    const unsigned char* t = sqlite3_column_text(st.h, 0);
    return t && std::string_view(reinterpret_cast<const char*>(t)) == "view";
}

// Fixes the names and kinds the import creates its table from. It scans the whole table once, so
// for a view it costs a full run of the view's query.
SQLiteReader::Plan SQLiteReader::plan(const std::string& table) {
    Plan plan;
    std::vector<std::string> sourceNames;
    {
        SQLiteStatement st;
        // Preparing the statement is enough to learn the columns; it is never stepped. An
        // expression in a view has no declared type, which is stored as an empty string.
        const std::string sql = "SELECT * FROM " + SQL::ident(table) + " LIMIT 0";
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st.h, nullptr) != SQLITE_OK) throw fail("cannot read");
        const int n = sqlite3_column_count(st.h);
        for (int i = 0; i < n; ++i) {
            const char* name = sqlite3_column_name(st.h, i);
            const char* decl = sqlite3_column_decltype(st.h, i);
            sourceNames.emplace_back(name ? name : "");
            plan.columns.push_back({sourceNames.back(), decl ? decl : "", Kind::text});
        }
    }
    if (plan.columns.empty()) throw DataError::invalidArgument("The SQLite table has no column.");
    // DuckDB compares column names without regard to case, so names are made unique on their
    // lower-case form: "id" and "ID" become "id" and "ID_2". A nameless third column becomes
    // "column3".
    std::set<std::string> used;
    for (std::size_t i = 0; i < plan.columns.size(); ++i) {
        const std::string own = plan.columns[i].name;
        std::string candidate = own.empty() ? "column" + std::to_string(i + 1) : own;
        for (int k = 2; used.count(lower(candidate)); ++k) candidate = own + "_" + std::to_string(k);
        used.insert(lower(candidate));
        plan.columns[i].name = candidate;
    }
    std::string inner, sums;
    // The inner query uses the source names, not the renamed ones, and gives each column its
    // position as alias, so the sums can refer to it plainly. A comparison yields 1 or 0 in
    // SQLite, so each sum counts the rows of one storage class; the fifth counts integers other
    // than 0 and 1.
    for (std::size_t i = 0; i < sourceNames.size(); ++i) {
        const std::string q = "\"" + std::to_string(i) + "\"";
        inner += (i ? ", " : "") + SQL::ident(sourceNames[i]) + " AS " + q;
        for (const char* t : {"integer", "real", "text", "blob"}) sums += ", sum(typeof(" + q + ")='" + t + "')";
        sums += ", sum(typeof(" + q + ")='integer' AND " + q + " NOT IN (0,1))";
    }
    const std::string sql = "SELECT count(*)" + sums + " FROM (SELECT " + inner + " FROM " + SQL::ident(table) + ")";
    SQLiteStatement st;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st.h, nullptr) != SQLITE_OK) throw fail("cannot read");
    if (sqlite3_step(st.h) != SQLITE_ROW) throw fail("cannot scan " + table);
    plan.rowCount = sqlite3_column_int64(st.h, 0);
    for (std::size_t i = 0; i < plan.columns.size(); ++i) {
        // Result column 0 is the row count and each source column adds five sums, so the third
        // column, i = 2, starts at 11. Over an empty table the sums are NULL and read as 0.
        const int base = 1 + static_cast<int>(i) * 5;
        const auto ints = sqlite3_column_int64(st.h, base), reals = sqlite3_column_int64(st.h, base + 1),
                   texts = sqlite3_column_int64(st.h, base + 2), blobs = sqlite3_column_int64(st.h, base + 3),
                   wide = sqlite3_column_int64(st.h, base + 4);
        const std::string D = upper(plan.columns[i].declared);
        Kind& k = plan.columns[i].kind;
        // Stored values decide first: blobs mixed with anything else become text, any text makes
        // the column text, and integers mixed with reals become real. A BOOL column with only 0
        // and 1 is boolean, but a single 2 makes it integer. The declared type decides alone only
        // when no value is stored, so an all-NULL "VARCHAR(20)" ends as text.
        if (blobs > 0) k = ints == 0 && reals == 0 && texts == 0 ? Kind::blob : Kind::text;
        else if (texts > 0) k = Kind::text;
        else if (reals > 0) k = Kind::real;
        else if (ints > 0) k = D.find("BOOL") != std::string::npos && wide == 0 ? Kind::boolean : Kind::integer;
        else if (D.find("INT") != std::string::npos) k = Kind::integer;
        else if (D.find("REAL") != std::string::npos || D.find("FLOA") != std::string::npos || D.find("DOUB") != std::string::npos)
            k = Kind::real;
        else if (D.find("BLOB") != std::string::npos) k = Kind::blob;
        else k = Kind::text;
    }
    return plan;
}

}  // namespace DiduzData::Detail
