// A table or view of a SQLite file becomes an engine table: one aggregate pass decides every column's
// type from the values stored, a second pass copies the rows through DuckDB's appender.

#include <sys/stat.h>

#include <algorithm>

#include "DiduzData/Engine/DataEngine.hpp"
#include "DiduzData/Engine/DataError.hpp"
#include "DiduzData/Engine/SQL.hpp"
#include "DiduzData/Import/Detail/SQLiteReader.hpp"
#include "Platform/Text/UTF8.hpp"

namespace DiduzData {
namespace fs = std::filesystem;
using Detail::SQLiteReader;

namespace {

// Opens the file (a staged copy when a log or journal must be replayed) and runs the body with it.
template <class F>
auto withSQLite(DataEngine& engine, const fs::path& file, std::uint64_t ticket, F&& body) {
    // Resolving links first matters because SQLite keeps its log and journal beside the real file,
    // so they are looked for under the resolved name and not under the link's.
    std::error_code ec;
    const fs::path resolved = fs::canonical(file, ec);
    struct stat st {};
    if (ec || ::stat(resolved.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) throw DataError::fileNotFound(file.string());
    if (!S_ISREG(st.st_mode))
        throw DataError::invalidArgument(file.filename().string() + " is not a regular file and cannot be imported.");
    // A log or journal with content can hold changes the main file lacks, and an immutable open
    // would ignore them. Only regular, non-empty companions count; lstat keeps a symbolic link
    // from being taken for one.
    std::vector<std::string> companions;
    for (const char* suffix : {"-wal", "-journal"}) {
        struct stat cs {};
        if (::lstat((resolved.string() + suffix).c_str(), &cs) == 0 && S_ISREG(cs.st_mode) && cs.st_size > 0)
            companions.emplace_back(suffix);
    }
    std::optional<StagedFile> staged;
    if (!companions.empty()) staged = engine.stage(resolved, std::string("sqlite"), companions);
    // Declared before the reader, so it is destroyed after it: the database is closed before its
    // staged copy is removed. As a destructor it also runs when the reader's constructor or the
    // body throws.
    struct Remove {
        DataEngine& e;
        std::optional<StagedFile>& s;
        ~Remove() {
            if (s) e.removeStaged(s->id);
        }
    } remove{engine, staged};
    // Replaying a log or rolling back a journal writes to the database, so only the staged copy is
    // opened for writing. Without companions the file itself is read in place and left untouched.
    SQLiteReader reader(staged ? fs::path(staged->path) : resolved,
                        staged ? SQLiteReader::Mode::readWrite : SQLiteReader::Mode::immutable);
    reader.isCancelled = [&engine, ticket] { return engine.interruptedSince(ticket); };
    return body(reader);
}

// Plan columns and result columns are matched by position, because plan() may have renamed some of
// them. The table temp must therefore have its columns in plan order.
void copyRows(DuckConnection& main_, const DataEngine& engine, SQLiteReader& reader, const std::string& table, const SQLiteReader::Plan& plan,
                          const std::string& temp, std::uint64_t ticket, const Progress& progress) {
    Detail::SQLiteStatement st;
    const std::string sql = "SELECT * FROM " + SQL::ident(table);
    if (sqlite3_prepare_v2(reader.db(), sql.c_str(), -1, &st.h, nullptr) != SQLITE_OK) throw reader.fail("cannot read");
    main_.withAppender(temp, [&](RowAppender& a) {
        const duckdb_appender h = a.handle();
        std::int64_t rows = 0;
        int rc;
        while ((rc = sqlite3_step(st.h)) == SQLITE_ROW) {
            for (int i = 0; i < static_cast<int>(plan.columns.size()); ++i) {
                // NULL is handled before the switch, since SQLite's typed getters would turn it
                // into 0 or an empty text.
                if (sqlite3_column_type(st.h, i) == SQLITE_NULL) {
                    a.check(duckdb_append_null(h));
                    continue;
                }
                // The getters convert where a column mixes storage classes: an integer 3 in a real
                // column arrives as 3.0, and an integer 5 in a text column as "5".
                switch (plan.columns[static_cast<std::size_t>(i)].kind) {
                    case SQLiteReader::Kind::integer: a.check(duckdb_append_int64(h, sqlite3_column_int64(st.h, i))); break;
                    case SQLiteReader::Kind::boolean: a.check(duckdb_append_bool(h, sqlite3_column_int64(st.h, i) != 0)); break;
                    case SQLiteReader::Kind::real: a.check(duckdb_append_double(h, sqlite3_column_double(st.h, i))); break;
                    case SQLiteReader::Kind::text: {
                        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st.h, i));
                        // The length is asked for after the text, because fetching the text may
                        // convert the value and change its byte count.
                        const auto n = static_cast<std::size_t>(sqlite3_column_bytes(st.h, i));
                        // SQLite does not check UTF-8; DuckDB refuses ill-formed text and would drop the rows.
                        const std::string_view bytes(t ? t : "", t ? n : 0);
                        if (Platform::UTF8::isValid(bytes)) {
                            a.utf8(bytes.data(), bytes.size());
                        } else {
                            const std::string fixed = Platform::UTF8::decodeLossy(bytes);
                            a.utf8(fixed.data(), fixed.size());
                        }
                        break;
                    }
                    case SQLiteReader::Kind::blob: {
                        const void* b = sqlite3_column_blob(st.h, i);
                        a.check(duckdb_append_blob(h, b, static_cast<idx_t>(sqlite3_column_bytes(st.h, i))));
                        break;
                    }
                }
            }
            a.check(duckdb_appender_end_row(h));
            // Interruption and progress are looked at once per 16384 rows to keep the loop cheap.
            // With 40960 planned rows the reports are 0.4 and 0.8. A row count of zero would
            // divide by zero, and min() holds the fraction at 1 if more rows arrive than were
            // counted.
            if (++rows % 16384 == 0) {
                if (engine.interruptedSince(ticket)) throw DataError::interrupted();
                if (progress && plan.rowCount > 0)
                    progress(std::min(1.0, static_cast<double>(rows) / static_cast<double>(plan.rowCount)));
            }
        }
        // The loop also ends on an error or when the progress handler stops the statement. Without
        // this test a partial copy would pass for a complete one.
        if (rc != SQLITE_DONE) throw reader.fail("read error");
    });
}

// Turns text columns with a date-like declared type into real dates, but only when each stored
// value converts. It works on the filled temporary table, so it must run after copyRows().
void convertDateColumns(DuckConnection& main_, const SQLiteReader::Plan& plan, const std::string& temp) {
    for (const auto& c : plan.columns) {
        if (c.kind != SQLiteReader::Kind::text) continue;
        std::string D = c.declared;
        for (char& ch : D)
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        // DATETIME contains DATE, so the longer words are tested first: "datetime" becomes
        // TIMESTAMP, "date" becomes DATE, and "varchar" gives no target and stays text.
        const char* target = D.find("DATETIME") != std::string::npos || D.find("TIMESTAMP") != std::string::npos
                                 ? "TIMESTAMP"
                                 : (D.find("DATE") != std::string::npos ? "DATE" : nullptr);
        if (!target) continue;
        const std::string col = SQL::ident(c.name);
        // Counts the values the cast would lose. One "unknown" among a thousand dates gives 1 and
        // the column stays VARCHAR; a column holding only NULL gives 0 and is converted.
        const DataTable t = main_.queryTable("SELECT count(*) FROM " + SQL::ident(temp) + " WHERE " + col +
                                             " IS NOT NULL AND TRY_CAST(" + col + " AS " + target + ") IS NULL");
        const DataValue n = t.rowCount ? t.value(0, 0) : DataValue();
        if (n.kind() == DataValue::Kind::int_ && n.intValue() == 0)
            main_.execute("ALTER TABLE " + SQL::ident(temp) + " ALTER COLUMN " + col + " TYPE " + target);
    }
}

}  // namespace

std::vector<std::string> DataEngine::sqliteTables(const fs::path& sqliteFile) {
    return withSQLite(*this, sqliteFile, interruptTicket(), [](SQLiteReader& r) { return r.tables(); });
}

void DataEngine::importSQLite(const fs::path& source, const std::string& name, const ImportOptions& options,
                              const Progress& progress) {
    // Taken before the file is opened, so an interrupt that arrives during staging or planning
    // also stops this import.
    const std::uint64_t ticket = interruptTicket();
    withSQLite(*this, source, ticket, [&](SQLiteReader& reader) {
        const auto names = reader.tables();
        std::string table;
        // A requested table must match a listed name exactly, including case. Without a request
        // the file must hold a single table or view, otherwise the caller gets the list of names
        // to choose from.
        if (options.sourceTable) {
            if (std::find(names.begin(), names.end(), *options.sourceTable) == names.end())
                throw DataError::datasetNotFound(*options.sourceTable);
            table = *options.sourceTable;
        } else if (names.empty()) {
            throw DataError::invalidArgument("The SQLite file contains no table.");
        } else if (names.size() > 1) {
            throw DataError::ambiguousSource(names);
        } else {
            table = names.front();
        }
        // A view can run a query of any cost, in the planning pass and again while copying, so one
        // deadline is set before both and covers them together. A negative limit counts as zero.
        if (reader.isView(table)) {
            const double limit = std::max(0.0, options_.sqliteViewTimeout);
            reader.deadline = std::chrono::steady_clock::now() +
                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(limit));
        }
        const SQLiteReader::Plan plan = reader.plan(table);
        const std::string temp = temporaryName();
        std::string defs;
        for (const auto& c : plan.columns) defs += (defs.empty() ? "" : ", ") + SQL::checkedIdent(c.name) + " " + SQLiteReader::engineType(c.kind);
        // Created before the try block, as there is nothing to drop if the creation itself fails.
        // From here on a failed copy or conversion drops the table and passes the error on.
        main_.execute("CREATE TABLE " + SQL::checkedIdent(temp) + " (" + defs + ")");
        try {
            copyRows(main_, *this, reader, table, plan, temp, ticket, progress);
            convertDateColumns(main_, plan, temp);
        } catch (...) {
            main_.cleanUp("DROP TABLE IF EXISTS " + SQL::ident(temp));
            throw;
        }
        // The finished table takes the requested name only after both steps succeeded, so a failed
        // copy leaves an existing dataset of that name as it was.
        swapIn("TABLE", temp, name, options.replaceExisting);
        if (progress) progress(1.0);
    });
}

}  // namespace DiduzData
