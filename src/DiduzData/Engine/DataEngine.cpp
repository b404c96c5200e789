#include "DiduzData/Engine/DataEngine.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <sched.h>

#include <cctype>
#include <cstdlib>
#include <system_error>

#include "DiduzData/Engine/DataError.hpp"
#include "DiduzData/Engine/Detail/Queues.hpp"
#include "DiduzData/Engine/SQL.hpp"
#include "Platform/Uuid.hpp"

namespace DiduzData {
namespace fs = std::filesystem;

Platform::SerialQueue& Detail::readQueue() {
    static Platform::SerialQueue queue("ai.tarnwick.zelk.diduz.data.reads");
    return queue;
}

Platform::SerialQueue& Detail::utilityQueue() {
    static Platform::SerialQueue queue("ai.tarnwick.zelk.diduz.data.utility");
    return queue;
}

namespace {

// Whether the word PIVOT (not UNPIVOT) occurs in the text, in any letter case.
bool mentionsPivot(std::string_view sql) {
    const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (std::size_t i = 0; i + 5 <= sql.size(); ++i) {
        bool match = true;
        for (std::size_t k = 0; k < 5 && match; ++k) match = std::tolower(static_cast<unsigned char>(sql[i + k])) == "pivot"[k];
        if (match && (i == 0 || !word(sql[i - 1])) && (i + 5 == sql.size() || !word(sql[i + 5]))) return true;
    }
    return false;
}

std::int64_t physicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? static_cast<std::int64_t>(pages) * size : (4LL << 30);
}

int activeCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

std::optional<std::int64_t> freeBytes(const fs::path& p) {
    struct statvfs v {};
    if (statvfs(p.c_str(), &v) != 0) return std::nullopt;
    return static_cast<std::int64_t>(v.f_bavail) * static_cast<std::int64_t>(v.f_frsize);
}

std::string mebibytes(std::int64_t bytes) { return std::to_string(bytes / (1024 * 1024)) + "MiB"; }

// Makes a folder 0700 (an existing one is fine) and checks that it is a real directory of this user that
// nobody else can enter: DuckDB is allowed to read what lies inside, so a link or a shared folder there
// would let it reach files outside.
void makePrivateFolder(const fs::path& p) {
    if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST)
        throw DataError::openFailed("cannot create working directories: " + std::error_code(errno, std::generic_category()).message());
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0)
        throw DataError::openFailed("cannot create working directories: " + std::error_code(errno, std::generic_category()).message());
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        throw DataError::openFailed("cannot create working directories: " + p.string() +
                                    " is not a directory of the current user");
    if ((st.st_mode & 077) != 0 && ::chmod(p.c_str(), 0700) != 0)
        throw DataError::openFailed("cannot create working directories: " + std::error_code(errno, std::generic_category()).message());
}

fs::path realOr(const fs::path& p) {
    std::error_code ec;
    fs::path r = fs::canonical(p, ec);
    return ec ? p : r;
}

struct Config {
    duckdb_config h = nullptr;
    ~Config() {
        if (h) duckdb_destroy_config(&h);
    }
};

std::once_flag sweepFlag;

void sweepOnce() {
    std::call_once(sweepFlag, [] {
        if (std::getenv("ZELK_DATA_NO_SWEEP")) return;
        Detail::utilityQueue().async([] { DataEngine::sweepStaleWorkingRoots(); });
    });
}

}  // namespace

std::vector<fs::path> DataEngine::sweepStaleWorkingRoots() noexcept {
    if (std::getenv("ZELK_DATA_NO_SWEEP")) return {};
    std::error_code ec;
    const fs::path folder = fs::temp_directory_path(ec);
    if (ec) return {};
    return sweepStaleRoots(folder, 10, 604'800);
}

std::shared_ptr<DataEngine> DataEngine::open(std::optional<fs::path> path, DataEngineOptions options) {
    std::shared_ptr<DataEngine> engine(new DataEngine());
    engine->options_ = std::move(options);
    engine->openDatabase(path);
    return engine;
}

void DataEngine::openDatabase(const std::optional<fs::path>& path) {
    databasePath_ = path;
    if (path) catalogPath_ = fs::path(path->string() + ".zelk-catalog.json");
    fs::path root;
    if (options_.tempDirectory) {
        root = *options_.tempDirectory;
    } else {
        std::error_code ec;
        root = fs::temp_directory_path(ec) / ("zelk-data-" + Platform::Uuid::random().string());
        ownedRoot_ = root;
    }
    const fs::path spill = root / "spill", extensions = root / "extensions-disabled";
    const fs::path staging = path ? fs::path(path->string() + ".zelk-files") : root / "files";
    if (options_.tempDirectory) {
        std::error_code ec;
        fs::create_directories(root, ec);
        if (ec) throw DataError::openFailed("cannot create working directories: " + ec.message());
    }
    for (const fs::path& p : {ownedRoot_ ? root : fs::path(), spill, extensions, staging})
        if (!p.empty()) makePrivateFolder(p);
    spillDirectory_ = realOr(spill);
    stagingDirectory_ = realOr(staging);
    if (ownedRoot_) {
        ownerLock_ = ::open((root / "owner.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (ownerLock_ >= 0) (void)::flock(ownerLock_, LOCK_EX | LOCK_NB);
        sweepOnce();
    }

    Config config;
    if (duckdb_create_config(&config.h) != DuckDBSuccess) throw DataError::openFailed("duckdb_create_config failed");
    const std::int64_t memory =
        std::max<std::int64_t>(67'108'864, options_.memoryLimitBytes.value_or(DataEngineOptions::defaultMemoryLimit(physicalMemory())));
    const std::int64_t spillCap = std::max<std::int64_t>(
        1 << 20, options_.maxTempDirectoryBytes.value_or(DataEngineOptions::defaultSpillLimit(freeBytes(spillDirectory_))));
    const int threads = std::max(1, options_.threads.value_or(DataEngineOptions::defaultThreads(activeCores())));
    workerThreads_ = static_cast<std::size_t>(threads);
    std::vector<std::pair<std::string, std::string>> settings = {
        {"memory_limit", mebibytes(memory)},
        {"temp_directory", spillDirectory_.string()},
        {"autoinstall_known_extensions", "false"},
        {"autoload_known_extensions", "false"},
        {"allow_community_extensions", "false"},
        {"allow_unsigned_extensions", "false"},
        {"extension_directory", realOr(extensions).string()},
        {"allow_persistent_secrets", "false"},
        {"threads", std::to_string(threads)},
        {"max_temp_directory_size", mebibytes(spillCap)},
    };
    if (options_.readOnly) settings.emplace_back("access_mode", "READ_ONLY");
    for (const auto& [name, value] : settings)
        if (duckdb_set_config(config.h, name.c_str(), value.c_str()) != DuckDBSuccess)
            throw DataError::openFailed("DuckDB rejected the option " + name + "=" + value);

    char* error = nullptr;
    const std::string file = path ? path->string() : std::string();
    if (duckdb_open_ext(path ? file.c_str() : nullptr, &database_, config.h, &error) != DuckDBSuccess) {
        std::string reason = error && *error ? error : "unknown error";
        if (error) duckdb_free(error);
        database_ = nullptr;
        throw DataError::openFailed(reason);
    }
    try {
        main_.connect(database_, static_cast<std::size_t>(threads - 1));
        reader_.connect(database_, static_cast<std::size_t>(threads - 1));
        for (DuckConnection* c : {&main_, &reader_}) {
            c->execute("SET enable_progress_bar = true");
            c->execute("SET enable_progress_bar_print = false");
        }
        // Moments with a time zone are read and bound in UTC whatever the system's zone is. Builds without
        // time-zone support refuse the setting; they then have only UTC anyway.
        try {
            main_.execute("SET TimeZone = 'UTC'");
        } catch (const DataError&) {
        }
        main_.execute("SET allowed_directories = [" + SQL::string(stagingDirectory_.string()) + "]");
        main_.execute("SET enable_external_access = false");
        main_.execute("SET lock_configuration = true");
    } catch (const DataError& e) {
        main_.disconnect();
        reader_.disconnect();
        duckdb_close(&database_);
        database_ = nullptr;
        if (e.kind() == DataError::Kind::openFailed) throw;
        throw DataError::openFailed(e.message());
    }
    if (path) loadPersistentCatalog();
}

DataEngine::~DataEngine() {
    {
        std::lock_guard guard(cancelLock_);
        cancelPump_.stop();
    }
    readPump_.stop();
    main_.interrupt();
    reader_.interrupt();
    // Stop DuckDB's worker threads while both connections are still open: a worker can still be finishing
    // a task of a statement that was abandoned (a result read only up to its row limit), and its last step
    // reads the state of that statement's connection. Closing the connection under it corrupts the heap.
    // With one thread the next statement joins every worker first.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            main_.execute("SET threads = 1");
            main_.execute("SELECT 1");
            break;
        } catch (const std::exception&) {
            // An interrupt meant for the statement before may stop the first try.
        }
    }
    main_.disconnect();
    reader_.disconnect();
    if (database_) duckdb_close(&database_);
    if (ownedRoot_) {
        std::error_code ec;
        fs::remove_all(*ownedRoot_, ec);
    }
    if (ownerLock_ >= 0) ::close(ownerLock_);
}

std::string DataEngine::duckDBVersion() {
    const char* v = duckdb_library_version();
    return v ? v : "";
}

DataTable DataEngine::query(std::string_view sql, std::span<const DataValue> parameters, std::optional<std::size_t> limit) {
    std::lock_guard guard(lock_);
    return main_.queryTable(sql, parameters, limit);
}

std::vector<ColumnInfo> DataEngine::describe(std::string_view sql, std::span<const DataValue> parameters) {
    std::lock_guard guard(lock_);
    return main_.describe(sql, parameters);
}

std::vector<ColumnInfo> DataEngine::describeSelect(std::string_view sql) {
    std::lock_guard guard(lock_);
    duckdb_statement_type type = DUCKDB_STATEMENT_TYPE_INVALID;
    auto columns = main_.describe(sql, {}, &type);
    if (type != DUCKDB_STATEMENT_TYPE_SELECT) throw DataError::invalidArgument("A SELECT statement is expected.");
    return columns;
}

void DataEngine::execute(std::string_view sql, std::span<const DataValue> parameters) {
    std::lock_guard guard(lock_);
    main_.execute(sql, parameters);
}

void DataEngine::stream(std::string_view sql, std::span<const DataValue> parameters, std::size_t chunkRows,
                        const DuckConnection::Sink& chunk) {
    std::lock_guard guard(lock_);
    main_.run(sql, parameters, std::nullopt, std::max<std::size_t>(1, chunkRows), &chunk, true);
}

void DataEngine::requireSingleSelect(std::string_view sql) {
    std::lock_guard guard(lock_);
    if (main_.statementCount(sql) != 1) {
        // DuckDB expands a PIVOT without an IN list into a query for the column values plus the pivot
        // itself; say what is missing rather than that there are two statements.
        if (!SQL::singleQueryProblem(sql) && mentionsPivot(sql))
            throw DataError::invalidArgument(
                "A PIVOT needs the list of values that become columns here: write PIVOT … ON column IN (value, …) USING ….");
        throw DataError::invalidArgument("Exactly one SELECT statement is expected.");
    }
    // DuckDB prepares some other statements as the queries it rewrites them into (PRAGMA table_info becomes
    // a SELECT of pragma_table_info), so the text must also begin with a keyword of a query.
    if (main_.statementType(sql) != DUCKDB_STATEMENT_TYPE_SELECT || SQL::singleQueryProblem(sql))
        throw DataError::invalidArgument("A SELECT statement is expected.");
}

void DataEngine::interrupt() {
    interruptEpoch_.fetch_add(1);
    main_.interrupt();
}

void DataEngine::cancel() {
    interrupt();
    std::lock_guard guard(cancelLock_);
    if (cancelPump_.isActive()) return;
    cancelPump_ = Platform::Timer::repeating(Detail::utilityQueue(), std::chrono::milliseconds(20), [this] { interrupt(); });
}

void DataEngine::withProgress(const Progress& callback, const std::function<void()>& body) {
    if (!callback) {
        body();
        return;
    }
    Platform::Timer ticks = Platform::Timer::repeating(Detail::utilityQueue(), std::chrono::milliseconds(100), [this, &callback] {
        if (auto p = main_.progress()) callback(*p);
    });
    try {
        body();
    } catch (...) {
        ticks.stop();
        throw;
    }
    // stop() waits for a tick in flight, so the final 1.0 is the last value the caller sees.
    ticks.stop();
    callback(1.0);
}

// ---- reads ----

DataEngine::ReadTicket DataEngine::beginRead(std::optional<double> timeout, Platform::Timer& limitTimer) {
    ReadTicket t{};
    {
        std::lock_guard state(readState_);
        t.id = ++nextReadID_;
        t.epoch = readEpoch_;
    }
    if (timeout) {
        const double seconds = std::max(0.0, *timeout);
        const auto delay = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
        const std::uint64_t id = t.id;
        limitTimer = Platform::Timer::oneShot(Detail::readQueue(), delay, [this, id] {
            {
                std::lock_guard state(readState_);
                cancelledReads_.insert(id);
            }
            startPump();
        });
    }
    return t;
}

void DataEngine::checkRead(const ReadTicket& t) {
    std::lock_guard state(readState_);
    if (t.epoch != readEpoch_ || cancelledReads_.count(t.id)) throw DataError::interrupted();
}

void DataEngine::endRead(const ReadTicket& t, bool held) {
    std::lock_guard state(readState_);
    if (held) activeRead_.reset();
    cancelledReads_.erase(t.id);
}

void DataEngine::interruptReads() {
    {
        std::lock_guard state(readState_);
        ++readEpoch_;
    }
    startPump();
}

void DataEngine::startPump() {
    std::lock_guard state(readState_);
    if (pumpRunning_) return;
    pumpRunning_ = true;
    // The first interrupt goes out at once; the pump repeats it every 20 ms until the cancelled read has
    // left the connection, also when the first one came before its statement started.
    reader_.interrupt();
    readPump_ = Platform::Timer::repeating(Detail::readQueue(), std::chrono::milliseconds(20), [this] { pumpTick(); });
}

void DataEngine::pumpTick() {
    std::lock_guard state(readState_);
    const bool idle = !activeRead_ || (activeRead_->epoch == readEpoch_ && !cancelledReads_.count(activeRead_->id));
    if (idle) {
        pumpRunning_ = false;
        readPump_.stop();
        return;
    }
    reader_.interrupt();
}

}  // namespace DiduzData
