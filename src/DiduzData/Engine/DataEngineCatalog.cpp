// Staging of source files, the catalogue of where datasets came from and its sidecar, renaming, and the
// sweep of working folders that engines of dead processes left behind.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "DiduzData/Engine/DataEngine.hpp"
#include "DiduzData/Engine/DataError.hpp"
#include "DiduzData/Engine/SQL.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/FileSystemError.hpp"
#include "Platform/Uuid.hpp"

namespace DiduzData {
namespace fs = std::filesystem;
namespace {

// Import times count seconds from 2001 rather than 1970, so this offset is subtracted wherever a
// Unix time becomes `importedAt`.
constexpr double referenceDate2001 = 978'307'200.0;  // 2001-01-01 00:00:00 UTC in Unix seconds

// Parsing and printing again must give back the same text. An id that parses but is spelled
// differently is refused, so an accepted id matches the spelling stage() uses for its folder
// names.
bool isCanonicalID(std::string_view id) {
    const auto u = Platform::Uuid::fromString(id);
    return u && u->string() == id;
}

std::string systemMessage(int code) { return std::error_code(code, std::generic_category()).message(); }

// Copies an open regular file to a new file at `to` (0600). Returns 0 or the errno of the failure.
int copyFrom(int in, const fs::path& to) {
    // O_EXCL makes the open fail if the name already exists, so nothing is overwritten.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) return errno;
    int error = 0;
    // In-kernel copy first (no trip through user space; a reflink where the file system offers one);
    // a file system that refuses it falls back to reading and writing.
    bool copied = false;
    while (true) {
        // Null offsets make the kernel use and advance the descriptors' own positions. Each call
        // therefore resumes where the last one ended, and the read/write fallback below also
        // continues from there instead of starting over. One call moves at most 1 GiB, so a 2.5
        // GiB file needs at least three, plus a last one that returns 0.
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n > 0) continue;
        if (n == 0) copied = true;
        else if (errno == EINTR) continue;
        else if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) error = errno;
        break;
    }
    if (copied || error) {
        // A delayed write error may surface only at close, so its result counts too, but it does
        // not replace an earlier error.
        if (::close(out) != 0 && !error) error = errno;
        return error;
    }
    char buffer[1 << 16];
    while (true) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        if (n == 0) break;
        // write() may accept less than it was given. With n = 65536 and a first write of 40000,
        // the next pass writes 25536 bytes starting at offset 40000.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                error = errno;
                break;
            }
            done += w;
        }
        // The break inside the write loop leaves that loop alone; this one ends the copy.
        if (error) break;
    }
    if (::close(out) != 0 && !error) error = errno;
    return error;
}

// Gives the open file `in` a second name `to` without copying a byte. The link is made through the
// descriptor's /proc entry, so it names the file that was opened and checked, not whatever the source
// path names by now. False when the system refuses (another file system, a file the user may not link,
// no /proc); the caller then copies.
bool linkFrom(int in, const fs::path& to) {
    const std::string self = "/proc/self/fd/" + std::to_string(in);
    // Without AT_SYMLINK_FOLLOW the link would be made to the /proc symlink itself instead of the
    // open file.
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Opens a path for reading only when it is a regular file at the moment of opening: the check is made on
// the descriptor, so a FIFO or device swapped in after an earlier stat cannot block or feed the copy.
// Returns the descriptor, or -1 with `notRegular` set when the file is of another kind.
int openRegular(const fs::path& p, bool& notRegular) {
    notRegular = false;
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer. It is cleared again
    // once the file proves to be regular.
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    // A failed fstat is also reported as `notRegular`, so callers consult errno only when that
    // flag is false.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        notRegular = true;
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// Unset optional fields are left out rather than written as null, which entryFromJSON would reject
// as the wrong type.
nlohmann::json entryJSON(const CatalogEntry& e) {
    nlohmann::json j = {{"kind", e.kind}, {"importedAt", e.importedAt}};
    if (e.sourceURL) j["sourceURL"] = *e.sourceURL;
    if (e.format) j["format"] = *e.format;
    if (e.sourceBytes) j["sourceBytes"] = *e.sourceBytes;
    if (e.staged) j["staged"] = *e.staged;
    return j;
}

// Both `kind` and `importedAt` are required, and a known field of the wrong type rejects the whole
// entry. Unknown keys are ignored.
std::optional<CatalogEntry> entryFromJSON(const nlohmann::json& j) {
    if (!j.is_object() || !j.contains("kind") || !j["kind"].is_string() || !j.contains("importedAt") ||
        !j["importedAt"].is_number())
        return std::nullopt;
    CatalogEntry e;
    e.kind = j["kind"].get<std::string>();
    e.importedAt = j["importedAt"].get<double>();
    // Returns true for an absent key, leaving `out` unset, and false only when the key holds
    // something other than a string.
    const auto text = [&](const char* key, std::optional<std::string>& out) {
        if (!j.contains(key)) return true;
        if (!j[key].is_string()) return false;
        out = j[key].get<std::string>();
        return true;
    };
    if (!text("sourceURL", e.sourceURL) || !text("format", e.format) || !text("staged", e.staged)) return std::nullopt;
    if (j.contains("sourceBytes")) {
        // A number written with a fraction, such as 12.0, is not an integer to the parser and
        // fails here.
        if (!j["sourceBytes"].is_number_integer()) return std::nullopt;
        e.sourceBytes = j["sourceBytes"].get<std::int64_t>();
    }
    return e;
}

}  // namespace

double CatalogEntry::now() {
    using namespace std::chrono;
    // At Unix time 978,307,260 this gives 60, one minute into 2001.
    return duration<double>(system_clock::now().time_since_epoch()).count() - referenceDate2001;
}

// Puts the source into a fresh folder named by a random id and returns that id with the path of
// the data file. If copying the file or a companion fails, the folder is removed before the
// exception leaves.
StagedFile DataEngine::stage(const fs::path& source, std::optional<std::string> extension,
                             std::span<const std::string> companions, StageMode mode) {
    std::error_code ec;
    // Symlinks are resolved first, so companions are looked for beside the real file, while
    // messages and the default extension use the name the caller gave.
    const fs::path resolved = fs::canonical(source, ec);
    if (ec || fs::is_directory(resolved, ec)) throw DataError::fileNotFound(source.string());
    bool notRegular = false;
    const int in = openRegular(resolved, notRegular);
    const std::string shown = source.filename().string();
    if (in < 0) {
        if (notRegular) throw DataError::invalidArgument(shown + " is not a regular file and cannot be imported.");
        throw DataError::invalidArgument("Cannot read " + shown + ": " + systemMessage(errno));
    }
    // Closes the source descriptor on normal return and on each throw below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{in};
    const std::string id = Platform::Uuid::random().string();
    const fs::path folder = stagingDirectory_ / id;
    if (::mkdir(folder.c_str(), 0700) != 0) throw Platform::FileSystemError(folder, errno);
    {
        // The id has to be registered before any copying, because removeStaged() ignores ids
        // missing from this set and a failed copy relies on it for cleanup.
        std::lock_guard guard(catalogLock_);
        stagedIDs_.insert(id);
    }
    std::string ext = extension ? *extension : source.extension().string();
    std::string kept;
    // Only ASCII letters and digits survive, so an extension cannot add a path separator or a
    // further dot: ".csv" gives "data.csv", and "../x" gives "data.x".
    for (char c : ext)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) kept += c;
    const fs::path data = folder / (kept.empty() ? std::string("data") : "data." + kept);
    // A linked file shares its contents with the source, so later in-place writes to the source
    // show through; a copy is independent. A failed link creates nothing, which leaves the name
    // free for copyFrom().
    const bool linked = mode == StageMode::linkOrCopy && linkFrom(in, data);
    if (const int err = linked ? 0 : copyFrom(in, data)) {
        removeStaged(id);
        throw DataError::invalidArgument("Cannot read " + shown + ": " + systemMessage(err));
    }
    for (const std::string& suffix : companions) {
        // The suffix is appended to the full file name, so with "-wal" the companion of "a.db" is
        // "a.db-wal" and is staged as "data.db-wal". Companions are copied even when the main file
        // was linked.
        const fs::path companion = resolved.string() + suffix;
        struct stat st {};
        // A missing companion is skipped, and so is a symlink, because lstat does not follow it.
        if (::lstat(companion.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const int cin = openRegular(companion, notRegular);
        // errno has no meaning when the file was opened but refused as not regular, so EINVAL
        // stands in for it.
        const int err = cin < 0 ? (notRegular ? EINVAL : errno) : copyFrom(cin, data.string() + suffix);
        if (cin >= 0) ::close(cin);
        if (err) {
            removeStaged(id);
            throw DataError::invalidArgument("Cannot read " + shown + ": " + systemMessage(err));
        }
    }
    return {id, data.string()};
}

void DataEngine::removeStaged(const std::string& id) noexcept {
    // The id becomes a path component below, so anything but a canonical id is turned away first.
    if (!isCanonicalID(id)) return;
    {
        std::lock_guard guard(catalogLock_);
        // Erasing under the lock lets just one caller go on to delete the folder; a repeated or
        // unknown id returns here.
        if (!stagedIDs_.erase(id)) return;
    }
    try {
        const fs::path folder = stagingDirectory_ / id;
        struct stat st {};
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
        std::error_code ec;
        // The folder must resolve to itself, so nothing is deleted through a symlink. This needs
        // `stagingDirectory_` to be a canonical path already; otherwise the comparison fails and
        // the folder stays.
        if (fs::canonical(folder, ec) != folder || ec) return;
        fs::remove_all(folder, ec);
    } catch (...) {  // noexcept boundary: a folder that cannot be removed stays
    }
}

// Takes `saveLock_` and then `catalogLock_`, so the methods here release `catalogLock_` before
// calling it. The lock on the catalogue covers just the copy, not the file write.
void DataEngine::saveCatalog() noexcept {
    if (!catalogPath_ || options_.readOnly) return;
    try {
        // One save at a time, from the copy to the rename: a later save always writes the newer copy.
        std::lock_guard save(saveLock_);
        std::map<std::string, CatalogEntry> copy;
        {
            std::lock_guard guard(catalogLock_);
            copy = catalog_;
        }
        std::error_code ec;
        // An empty catalogue does not create a sidecar, but it does overwrite an existing one, so
        // the last forgotten entry disappears from disk too.
        if (copy.empty() && !fs::exists(*catalogPath_, ec)) return;
        nlohmann::json datasets = nlohmann::json::object();
        for (const auto& [name, entry] : copy) datasets[name] = entryJSON(entry);
        const nlohmann::json doc = {{"datasets", datasets}, {"version", 1}};
        Platform::AtomicWriteOptions o;
        o.permissions = Platform::FilePermissions::ownerOnly;
        // The `replace` handler substitutes invalid UTF-8 in names or URLs; the default handler
        // would throw and the save would be lost.
        Platform::writeFileAtomically(*catalogPath_, doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), o);
    } catch (...) {  // noexcept boundary: an unwritable sidecar keeps the catalogue in memory
    }
}

std::map<std::string, CatalogEntry> DataEngine::catalog() const {
    std::lock_guard guard(catalogLock_);
    return catalog_;
}

// An entry already held under the name is overwritten.
void DataEngine::record(const std::string& name, CatalogEntry entry) {
    {
        std::lock_guard guard(catalogLock_);
        catalog_[name] = std::move(entry);
    }
    saveCatalog();
}

void DataEngine::forget(const std::string& name) noexcept {
    std::optional<std::string> staged;
    {
        std::lock_guard guard(catalogLock_);
        if (auto it = catalog_.find(name); it != catalog_.end()) {
            // The id is taken out before the entry goes, and removeStaged() runs after the block
            // because it locks `catalogLock_` itself.
            staged = it->second.staged;
            catalog_.erase(it);
        }
    }
    if (staged) removeStaged(*staged);
    saveCatalog();
}

// Holds `lock_` throughout, so the lookup and the ALTER run under one lock. The catalogue changes
// only after the ALTER succeeds; if that throws, the entry keeps its old name.
void DataEngine::renameDataset(const std::string& oldName, const std::string& newName) {
    SQL::validateDatasetName(newName);
    std::lock_guard guard(lock_);
    const DataValue param = DataValue::string(oldName);
    const DataTable t = main_.queryTable(
        "SELECT table_type FROM information_schema.tables WHERE table_schema = 'main' AND table_catalog = "
        "current_database() AND table_name = ?",
        std::span(&param, 1));
    if (t.rowCount == 0) throw DataError::datasetNotFound(oldName);
    const DataValue type = t.value(0, 0);
    // Views need ALTER VIEW; any other table type is renamed with ALTER TABLE.
    const std::string word = type.stringValue() == "VIEW" ? "VIEW" : "TABLE";
    // Identifiers cannot be bound as parameters the way the lookup binds the name, so both go
    // through checkedIdent().
    main_.execute("ALTER " + word + " " + SQL::checkedIdent(oldName) + " RENAME TO " + SQL::checkedIdent(newName));
    {
        std::lock_guard c(catalogLock_);
        // A dataset without an entry yields an empty node and nothing moves. An entry left under
        // the new name is replaced.
        if (auto node = catalog_.extract(oldName)) {
            node.key() = newName;
            catalog_.insert_or_assign(newName, std::move(node.mapped()));
        }
    }
    saveCatalog();
}

// Merges the sidecar with an older table inside the database, the sidecar winning on a shared
// name. `catalogPath_` must be set, as it is dereferenced unchecked.
void DataEngine::loadPersistentCatalog() {
    std::map<std::string, CatalogEntry> map;
    try {
        bool notRegular = false;
        const int fd = openRegular(*catalogPath_, notRegular);
        if (fd >= 0) {
            std::string bytes;
            char buffer[1 << 16];
            ssize_t n;
            // The cap is 67,108,864 bytes. The loop may overshoot it by up to one buffer, and the
            // size test after parsing then discards the contents.
            constexpr std::size_t cap = 64u << 20;  // a sidecar is small; a huge file is not one of ours
            while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && bytes.size() <= cap) bytes.append(buffer, static_cast<std::size_t>(n));
            ::close(fd);
            // With exceptions off, malformed text gives a discarded value, which fails the
            // is_object() test below.
            const auto doc = nlohmann::json::parse(bytes, nullptr, false);
            if (bytes.size() <= cap && doc.is_object() && doc.contains("version") && doc.contains("datasets") &&
                doc["datasets"].is_object()) {
                bool ok = true;
                for (const auto& [name, value] : doc["datasets"].items()) {
                    auto e = entryFromJSON(value);
                    if (!e) {
                        ok = false;
                        break;
                    }
                    map[name] = std::move(*e);
                }
                // One bad entry drops the entire sidecar, so a partly read catalogue is never
                // used.
                if (!ok) map.clear();
            }
        }
    } catch (...) {  // an unreadable sidecar leaves the catalogue empty
        map.clear();
    }
    bool save = false;
    try {
        const DataTable legacy = main_.queryTable(
            "SELECT name, kind, source_url, format, source_bytes, imported_at, staged_path FROM zelk_meta.datasets");
        for (std::size_t r = 0; r < legacy.rowCount; ++r) {
            const auto name = legacy.value(r, 0).stringValue();
            if (!name || map.count(*name)) continue;
            CatalogEntry e;
            e.kind = legacy.value(r, 1).stringValue().value_or("table");
            e.sourceURL = legacy.value(r, 2).stringValue();
            e.format = legacy.value(r, 3).stringValue();
            if (const DataValue b = legacy.value(r, 4); b.kind() == DataValue::Kind::int_) e.sourceBytes = b.intValue();
            const DataValue at = legacy.value(r, 5);
            // Timestamps hold microseconds since 1970: 978,307,260,000,000 / 1e6 - 978,307,200 =
            // 60. A value of another kind falls back to the present time.
            e.importedAt = at.kind() == DataValue::Kind::timestamp
                               ? static_cast<double>(at.intValue()) / 1e6 - referenceDate2001
                               : CatalogEntry::now();
            // Only the folder's id is kept, and only if the folder sits directly in
            // `stagingDirectory_`. parent_path() works on the text alone, so a path containing
            // "/../" is refused beforehand.
            if (const auto p = legacy.value(r, 6).stringValue(); p && p->find("/../") == std::string::npos) {
                const fs::path staged(*p);
                const fs::path folder = staged.parent_path();
                if (folder.parent_path() == stagingDirectory_ && isCanonicalID(folder.filename().string()))
                    e.staged = folder.filename().string();
            }
            map[*name] = std::move(e);
        }
        // A read-only engine neither drops the old schema nor saves, so it merges the same rows
        // again at each load.
        if (!options_.readOnly) {
            main_.execute("DROP SCHEMA IF EXISTS zelk_meta CASCADE");
            save = true;
        }
    } catch (const DataError&) {  // no legacy catalogue
    }
    {
        std::lock_guard guard(catalogLock_);
        catalog_ = std::move(map);
        // Rebuilding the set from the entries lets removeStaged() act on folders staged by earlier
        // sessions.
        stagedIDs_.clear();
        for (const auto& [name, e] : catalog_)
            if (e.staged && isCanonicalID(*e.staged)) stagedIDs_.insert(*e.staged);
    }
    if (save) saveCatalog();
}

// Ages are in seconds. The result lists the folders that were removed completely; one whose
// removal failed is left out.
std::vector<fs::path> DataEngine::sweepStaleRoots(const fs::path& directory, double minimumAge, double legacyAge) noexcept {
    std::vector<fs::path> removed;
    try {
        DIR* dir = ::opendir(directory.c_str());
        if (!dir) return removed;
        // Names are collected and the directory closed first, so the removals do not disturb the
        // listing.
        std::vector<std::string> names;
        while (dirent* d = ::readdir(dir)) names.emplace_back(d->d_name);
        ::closedir(dir);
        const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        for (const std::string& name : names) {
            // The prefix is 10 characters long, and the rest of the name must parse as a UUID.
            if (!name.starts_with("zelk-data-") || !Platform::Uuid::fromString(std::string_view(name).substr(10))) continue;
            const fs::path root = directory / name;
            struct stat st {};
            // Symlinks and folders owned by another user are left alone.
            if (::lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
            const double age = now - static_cast<double>(st.st_mtim.tv_sec);
            const int fd = ::open((root / "owner.lock").c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
            bool stale = false;
            if (fd >= 0) {
                // A running owner that holds the lock makes the non-blocking flock fail, so its
                // folder is kept whatever its age. When the lock is obtained, it is held until the
                // descriptor closes after the removal.
                stale = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && age >= minimumAge;
            } else {
                // Without an owner.lock there is no sign of a live owner, so age alone decides, by
                // its own threshold. Any other open error, such as a permission failure, keeps the
                // folder.
                stale = errno == ENOENT && age >= legacyAge;
            }
            if (stale) {
                std::error_code ec;
                fs::remove_all(root, ec);
                if (!ec) removed.push_back(root);
            }
            if (fd >= 0) ::close(fd);
        }
    } catch (...) {  // noexcept boundary: the sweep is best effort
    }
    return removed;
}

}  // namespace DiduzData
