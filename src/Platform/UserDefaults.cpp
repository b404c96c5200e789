/*
 * Keeps a set of JSON values in memory and in a file that several processes may change. A change
 * goes into values_, which answers the reads, and into pending_, which records keys set or removed
 * since the last successful write. Before writing, the file's identity is compared with seen_; if
 * it differs, the file is read again and the pending changes are laid over it, so other processes'
 * keys survive. mutex_ guards the state in memory and must be held when loadLocked or writeLocked
 * is called, while the lock file orders processes among themselves.
 */
#include "Platform/UserDefaults.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <memory>
#include <stdexcept>

#include "Platform/AtomicFile.hpp"
#include "Platform/FileSystemError.hpp"
#include "Platform/Folders.hpp"
#include "Platform/Json.hpp"

namespace Platform {

namespace fs = std::filesystem;

namespace {

// The whole file; nothing when it does not exist. Any other failure throws.
std::optional<std::string> readWhole(const fs::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;  // ENOTDIR: a file where a folder would be
        throw FileSystemError(path, errno);
    }
    // Closes the descriptor on every way out, the throws below included. It points at fd, which is
    // declared earlier and so outlives it.
    std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { ::close(*f); });
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw FileSystemError(path, errno);
    // Opening a folder read-only succeeds, so it has to be told apart here.
    if (S_ISDIR(st.st_mode)) throw FileSystemError(path, EISDIR);
    std::string out;
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw FileSystemError(path, errno);
        if (n == 0) return out;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

// An exclusive flock on "<file>.lock" for as long as the object lives. Best effort: where the lock file
// cannot be made (a read-only or missing folder) the store goes on unlocked, and a write there fails on
// its own.
class FileLock {
  public:
    explicit FileLock(const fs::path& file) {
        // The lock sits on a file of its own because the store's file can be renamed away, as
        // loadLocked does with a damaged one. A flock stays with the opened file and does not
        // follow the name.
        const fs::path lockFile = file.string() + ".lock";
        do {
            fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        } while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0) return;
        // Waits until the present holder lets go. Only an interrupted wait is repeated; any other
        // failure leaves the object without the lock.
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }

  private:
    int fd_ = -1;
};

fs::path damagedName(const fs::path& file) {
    // The time separates names from different seconds, the process id those of different
    // processes, and this counter those made by one process within the same second.
    static std::atomic<unsigned> counter{0};
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    return file.string() + ".damaged-" + stamp + "-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1));
}

// Values must come back from the file as they went in.
void checkStorable(const nlohmann::json& value) {
    using T = nlohmann::json::value_t;
    switch (value.type()) {
        case T::null:
            throw std::invalid_argument("The user defaults cannot hold a null value; remove the key instead.");
        case T::binary:
        case T::discarded:
            throw std::invalid_argument("The user defaults hold JSON values only, not binary data.");
        case T::number_float:
            // The JSON serialiser writes infinity and NaN as null, so such a number would not come
            // back from the file.
            if (!std::isfinite(value.get<double>()))
                throw std::invalid_argument("The user defaults cannot hold a number that is not finite.");
            return;
        case T::array:
            for (const auto& element : value) checkStorable(element);
            return;
        case T::object:
            for (const auto& [key, element] : value.items()) checkStorable(element);
            return;
        default:
            return;
    }
}

void checkUTF8(const nlohmann::json& value) {
    try {
        (void)value.dump();  // the strict serialiser refuses ill-formed UTF-8 in keys and text
    } catch (const nlohmann::json::type_error&) {
        throw std::invalid_argument("The user defaults hold UTF-8 text only.");
    }
}

}  // namespace

fs::path UserDefaults::fileForDomain(std::string_view domain) {
    // The domain becomes a single file name. A slash would lead into another folder, a leading dot
    // covers "." and "..", and a NUL would cut the path short; the explicit length 2 is what gets
    // the NUL into the search set. The cap of 200 bytes leaves room for the suffixes under the
    // usual limit of 255.
    if (domain.empty() || domain.size() > 200 || domain.front() == '.' ||
        domain.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
        throw std::invalid_argument("\"" + std::string(domain) + "\" cannot name a user-defaults domain.");
    return Folders::configFolder() / "defaults" / (std::string(domain) + ".json");
}

UserDefaults& UserDefaults::shared(std::string_view domain) {
    // One object per domain, so its users in this process share the same values and mutex. Entries
    // are never removed, which keeps returned references valid until the registry is destroyed at
    // exit; the destructors then write what is still pending. If the constructor throws, nothing
    // is registered and the next call tries again.
    static std::mutex registryMutex;
    static std::map<std::string, std::unique_ptr<UserDefaults>, std::less<>> registry;
    std::lock_guard lock(registryMutex);
    auto it = registry.find(domain);
    if (it == registry.end())
        it = registry.emplace(std::string(domain), std::make_unique<UserDefaults>(fileForDomain(domain))).first;
    return *it->second;
}

UserDefaults::UserDefaults(fs::path file, WriteMode mode) : file_(std::move(file)), mode_(mode) {
    // The mutex is taken before the file lock, the same order as in reload() and writeLocked().
    std::lock_guard lock(mutex_);
    FileLock fileLock(file_);
    loadLocked(false);
}

UserDefaults::~UserDefaults() {
    std::lock_guard lock(mutex_);
    try {
        writeLocked();
    } catch (const std::exception&) {
        // A destructor must not throw; a caller that needs to know calls flush() first.
    }
}

// ---- reading ----

std::optional<bool> UserDefaults::getBool(std::string_view key) const {
    // The typed getters work on the copy that getJSON makes. A value of another type gives
    // nullopt, just as a missing key does; the number 1 is not read as true.
    auto v = getJSON(key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

std::optional<std::int64_t> UserDefaults::getInt(std::string_view key) const {
    auto v = getJSON(key);
    if (!v || !v->is_number()) return std::nullopt;
    try {
        return Platform::Json::getInteger(*v);
    } catch (const JsonDecodeError&) {
        return std::nullopt;  // a fraction, or out of range
    }
}

std::optional<double> UserDefaults::getDouble(std::string_view key) const {
    auto v = getJSON(key);
    // Integers pass too, so a stored 3 reads as 3.0.
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

std::optional<std::string> UserDefaults::getString(std::string_view key) const {
    auto v = getJSON(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<std::vector<std::string>> UserDefaults::getStringList(std::string_view key) const {
    auto v = getJSON(key);
    if (!v || !v->is_array()) return std::nullopt;
    std::vector<std::string> out;
    out.reserve(v->size());
    for (const auto& element : *v) {
        // One element that is not text rejects the whole list; a shortened list is never returned.
        if (!element.is_string()) return std::nullopt;
        out.push_back(element.get<std::string>());
    }
    return out;
}

std::optional<UserDefaults::Json> UserDefaults::getJSON(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    // Copied while the mutex is held, so the caller's value is not affected by later changes.
    return *it;
}

bool UserDefaults::contains(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return values_.contains(key);
}

std::vector<std::string> UserDefaults::keys(std::string_view prefix) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    // An empty prefix matches every key.
    for (const auto& [key, value] : values_.items())
        if (std::string_view(key).starts_with(prefix)) out.push_back(key);
    return out;  // an object's items come in key order
}

// ---- changing ----

void UserDefaults::setBool(std::string_view key, bool value) {
    change(key, Json(value));
}

void UserDefaults::setInt(std::string_view key, std::int64_t value) {
    change(key, Json(value));
}

void UserDefaults::setDouble(std::string_view key, double value) {
    change(key, Json(value));
}

void UserDefaults::setString(std::string_view key, std::string_view value) {
    change(key, Json(std::string(value)));
}

void UserDefaults::setStringList(std::string_view key, const std::vector<std::string>& value) {
    change(key, Json(value));
}

void UserDefaults::setJSON(std::string_view key, const Json& value) {
    change(key, value);
}

bool UserDefaults::remove(std::string_view key) {
    // Read before the change, so the result tells whether this object held the key, not whether
    // the file did.
    bool present = contains(key);
    // Recorded even when absent here: another process may have added the key since the last read.
    change(key, std::nullopt);
    return present;
}

void UserDefaults::change(std::string_view key, std::optional<Json> value) {
    // The checks come before any state is touched, so a refused key or value leaves the store as
    // it was. Ill-formed text let into values_ would make the dump in every later write throw.
    checkUTF8(Json(std::string(key)));
    if (value) {
        checkStorable(*value);
        checkUTF8(*value);
    }
    std::lock_guard lock(mutex_);
    if (value)
        values_[std::string(key)] = *value;
    else
        values_.erase(std::string(key));
    // A later change of the same key replaces the earlier one, and an empty optional records a
    // removal. The move comes last because values_ is filled from the same value above.
    pending_[std::string(key)] = std::move(value);
    // In the other mode the change waits for flush() or the destructor.
    if (mode_ != WriteMode::eachChange) return;
    try {
        writeLocked();
    } catch (const FileSystemError& e) {
        // The setter does not throw for a failed write. pending_ still holds the change, so the
        // next change or flush() tries again.
        lastWriteError_ = e.what();
    }
}

// ---- the file ----

void UserDefaults::flush() {
    std::lock_guard lock(mutex_);
    try {
        writeLocked();
    } catch (const FileSystemError& e) {
        lastWriteError_ = e.what();
        throw;
    }
}

void UserDefaults::reload() {
    std::lock_guard lock(mutex_);
    FileLock fileLock(file_);
    // Changes not yet written survive, since loadLocked lays them over what it reads. The argument
    // true keeps the present values should the file turn out damaged.
    loadLocked(true);
}

std::optional<UserDefaults::Damage> UserDefaults::damage() const {
    std::lock_guard lock(mutex_);
    return damage_;
}

std::optional<std::string> UserDefaults::lastWriteError() const {
    std::lock_guard lock(mutex_);
    return lastWriteError_;
}

UserDefaults::FileIdentity UserDefaults::identity() const {
    struct stat st {};
    // If stat fails, a default identity stands for the file. Otherwise device, inode, size and
    // modification time in nanoseconds are compared together, so replacing the file or editing it
    // in place shows up as a difference.
    if (::stat(file_.c_str(), &st) != 0) return {};
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                        static_cast<std::uint64_t>(st.st_size),
                        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, true};
}

// Expects the caller to hold the file lock as well, and does not take it: a second flock through
// another descriptor would wait for the first, even within one process.
void UserDefaults::loadLocked(bool keepValuesIfDamaged) {
    const FileIdentity before = identity();
    std::optional<std::string> text = readWhole(file_);
    Json base = Json::object();
    bool keptAside = false;
    if (text) {
        std::string reason;
        try {
            // An empty file is a parse error too and is treated as damaged; only an absent file
            // starts as an empty object without complaint.
            base = Json::parse(*text);
            if (!base.is_object()) reason = "the top level is " + Platform::Json::typeName(base) + ", not an object";
        } catch (const Json::parse_error& e) {
            reason = e.what();
        }
        if (!reason.empty()) {
            const fs::path keptAs = damagedName(file_);
            // Moving the file aside keeps its bytes from being overwritten by the next write. If
            // the rename fails, the throw comes before values_ is touched.
            if (::rename(file_.c_str(), keptAs.c_str()) != 0) throw FileSystemError(file_, errno);
            damage_ = Damage{file_, keptAs, reason};
            // The path no longer leads to the file that was read, so its identity has to be taken
            // again at the end.
            keptAside = true;
            base = keepValuesIfDamaged ? values_ : Json::object();
        }
    }
    // Lays this object's own changes over the file: with {"a":1,"b":2} on disk, a pending a = 5
    // and a pending removal of b, the result is {"a":5}.
    for (const auto& [key, value] : pending_) {
        if (value)
            base[key] = *value;
        else
            base.erase(key);
    }
    values_ = std::move(base);
    // The identity from before the read: a change that slipped in after it makes the next write read again.
    seen_ = keptAside ? identity() : before;
}

void UserDefaults::writeLocked() {
    // With nothing pending no folder, lock or file is made, so merely reading a store leaves the
    // disk as it is.
    if (pending_.empty()) return;
    // Comes before the lock, because the lock file lives in this folder.
    Folders::ensureFolder(file_.parent_path(), FilePermissions::ownerOnly);
    FileLock fileLock(file_);
    // Compared only after the lock is taken, so that a write finished by another process during
    // the wait is noticed and merged, not overwritten.
    if (identity() != seen_) loadLocked(true);  // another process wrote meanwhile
    writeFileAtomically(file_, values_.dump(2) + "\n", {FilePermissions::ownerOnly, nullptr});
    // Taken after the write, so that this object's own write does not look like a foreign change
    // next time. A throw above skips these lines and leaves pending_ complete for another attempt.
    seen_ = identity();
    pending_.clear();
    lastWriteError_.reset();
}

}  // namespace Platform
