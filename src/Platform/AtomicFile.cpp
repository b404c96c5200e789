#include "Platform/AtomicFile.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include "Platform/FileSystemError.hpp"
#include "Platform/UniqueFd.hpp"
#include "Platform/Uuid.hpp"

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace Platform {

namespace fs = std::filesystem;

namespace {

using Descriptor = UniqueFd;

// How much of a file is written before the disk is asked to start writing it.
constexpr std::size_t kWritebackStep = std::size_t{4} << 20;
// How much more is written before a flush started ahead is followed by another.
constexpr std::uint64_t kSyncAheadStep = std::uint64_t{8} << 20;

int openRetrying(const fs::path& path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}


fs::path folderOf(const fs::path& path) {
    fs::path folder = path.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// Flushes a file or folder to disk. File systems that cannot flush a folder say EINVAL, read-only
// ones EROFS; neither is a failure of the write.
void syncPath(const fs::path& path, bool folder) {
    Descriptor fd(openRetrying(path, O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0)));
    if (fd.get() < 0) throw FileSystemError(path, errno);
    if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != EROFS) throw FileSystemError(path, errno);
}

void syncFolderQuietly(const fs::path& folder) noexcept {
    Descriptor fd(openRetrying(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) (void)::fsync(fd.get());
}

void removeQuietly(const fs::path& path) noexcept {
    std::error_code ec;
    fs::remove_all(path, ec);
}

bool existsNoFollow(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// ---- file temporaries ----

std::string temporaryPrefix(std::string_view targetName) {
    return "." + std::string(targetName) + ".zelk-";
}

std::string temporaryName(std::string_view targetName) {
    static std::atomic<std::uint64_t> counter{0};
    std::random_device rd;
    return temporaryPrefix(targetName) + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) +
           "-" + std::to_string(rd()) + ".tmp";
}

// The process id of a temporary's name ("<prefix><pid>-<n>-<random>.tmp"); 0 for any other name.
pid_t temporaryOwner(std::string_view name, std::string_view targetName) {
    const std::string prefix = temporaryPrefix(targetName);
    if (!name.starts_with(prefix) || !name.ends_with(".tmp")) return 0;
    std::string_view rest = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    pid_t fields[3] = {};
    const char* p = rest.data();
    const char* end = rest.data() + rest.size();
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (p == end || *p != '-') return 0;
            ++p;
        }
        std::uint64_t value = 0;
        auto [next, ec] = std::from_chars(p, end, value);
        if (ec != std::errc() || next == p) return 0;
        if (i == 0) fields[0] = value > 0 && value <= 0x7FFFFFFF ? static_cast<pid_t>(value) : 0;
        p = next;
    }
    return p == end ? fields[0] : 0;
}

// Whether the process can still write: it exists and has not ended. A process that ended but that its
// parent has not yet waited for (a save killed from a script that goes on) is a zombie, which kill(2)
// still finds, and which never writes again.
bool processRuns(pid_t pid) noexcept {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    Descriptor fd(openRetrying(path, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return true;  // no /proc to ask: as kill(2) said
    char stat[512];
    const ssize_t n = ::read(fd.get(), stat, sizeof stat - 1);
    if (n <= 0) return true;
    stat[n] = 0;
    // "<pid> (<command>) <state> …": the command may hold spaces and parentheses, the state follows the last ")".
    const char* close = std::strrchr(stat, ')');
    return !(close && close[1] == ' ' && (close[2] == 'Z' || close[2] == 'X'));
}

// Removes the temporaries of `targetName` whose process has ended. A pid that a new process has taken
// in the meantime keeps its stray for a later write: never removing a live writer's file matters more.
void removeStrayTemporaries(const fs::path& folder, std::string_view targetName) noexcept try {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<fs::path> strayFolders;
    const pid_t self = ::getpid();
    while (dirent* entry = ::readdir(dir)) {
        const pid_t owner = temporaryOwner(entry->d_name, targetName);
        if (owner == 0 || owner == self) continue;
        if (processRuns(owner)) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(st.st_mode))
            (void)::unlinkat(::dirfd(dir), entry->d_name, 0);
        else if (S_ISDIR(st.st_mode))  // a folder a file replaced, left by a process that died before removing it
            strayFolders.push_back(folder / entry->d_name);
    }
    ::closedir(dir);
    for (const fs::path& path : strayFolders) removeQuietly(path);
} catch (...) {
    // As for staging folders: clearing up after others must not fail a write that has succeeded.
}

// ---- folder staging ----

// The staging folder and the moved-aside old item of a folder swap are named
// ".<name>.saving-<pid>-<UUID>" and ".<name>.old-<pid>-<UUID>", so that a later save can tell those of
// a process that died mid-save from those of a save still running.
std::string stagingPrefix(std::string_view targetName, std::string_view kind) {
    return "." + std::string(targetName) + "." + std::string(kind) + "-";
}

// The process id of a staging or aside name of `targetName`; 0 for any other name.
pid_t stagingOwner(std::string_view name, std::string_view targetName) {
    for (std::string_view kind : {"saving", "old"}) {
        const std::string prefix = stagingPrefix(targetName, kind);
        if (!name.starts_with(prefix)) continue;
        const std::string_view rest = name.substr(prefix.size());
        std::uint64_t value = 0;
        auto [next, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
        if (ec != std::errc() || next == rest.data() || next == rest.data() + rest.size() || *next != '-' ||
            next + 1 == rest.data() + rest.size())
            return 0;
        return value > 0 && value <= 0x7FFFFFFF ? static_cast<pid_t>(value) : 0;
    }
    return 0;
}

// Removes the staging folders and aside items of `targetName` whose process has ended (a save killed
// before its swap, or between its two renames). As for file temporaries, a live pid keeps its items.
void removeStrayStaging(const fs::path& folder, std::string_view targetName) noexcept try {
    std::vector<fs::path> stray;
    if (DIR* dir = ::opendir(folder.c_str())) {
        const pid_t self = ::getpid();
        while (dirent* entry = ::readdir(dir)) {
            const pid_t owner = stagingOwner(entry->d_name, targetName);
            if (owner == 0 || owner == self) continue;
            if (processRuns(owner)) continue;
            stray.push_back(folder / entry->d_name);
        }
        ::closedir(dir);
    }
    // remove_all removes a symbolic link itself, never what it points to.
    for (const fs::path& path : stray) removeQuietly(path);
} catch (...) {
    // Clearing up after others is a courtesy of a save that has already succeeded; running out of
    // memory here must not turn that save into a failure.
}

}  // namespace

bool isAtomicWriteTemporary(std::string_view name, std::string_view targetName) {
    return temporaryOwner(name, targetName) != 0;
}

void writeFileAtomically(const fs::path& path, std::string_view bytes, const AtomicWriteOptions& options) {
    writeFileAtomically(
        path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
        options);
}

void writeFileAtomically(const fs::path& path, std::span<const std::uint8_t> bytes,
                         const AtomicWriteOptions& options) {
    writeFileAtomically(path, std::span<const std::span<const std::uint8_t>>(&bytes, 1), options);
}

void writeFileAtomically(const fs::path& path, std::span<const std::span<const std::uint8_t>> runs,
                         const AtomicWriteOptions& options) {
    AtomicFileWriter file(path, options);
    std::uint64_t offset = 0;
    for (const std::span<const std::uint8_t> run : runs) {
        file.write(offset, run);
        offset += run.size();
    }
    file.commit();
}

// ---- AtomicFileWriter ----

AtomicFileWriter::AtomicFileWriter(fs::path path, AtomicWriteOptions options)
    : path_(std::move(path)), options_(std::move(options)) {
    const fs::path folder = folderOf(path_);
    temporary_ = folder / temporaryName(path_.filename().string());
    const bool ownerOnly = options_.permissions == FilePermissions::ownerOnly;

    mode_t mode = ownerOnly ? 0600 : 0666;
    struct stat old {};
    const bool exists = ::stat(path_.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode) && !options_.replacesFolder) throw FileSystemError(path_, EISDIR);
    // A file taking a folder's place gets a new file's mode, not the folder's.
    const bool replacing = exists && !S_ISDIR(old.st_mode);
    if (replacing && !ownerOnly) mode = old.st_mode & 07777;

    fd_.reset(openRetrying(temporary_, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!fd_) throw FileSystemError(path_, errno);
    // The umask must neither narrow the mode of the file being replaced nor leave an owner-only file
    // unreadable to its owner; it can never widen one, so a failure here leaves nothing exposed.
    if (replacing || ownerOnly) (void)::fchmod(fd_.get(), mode);
}

AtomicFileWriter::~AtomicFileWriter() {
    if (syncing_.joinable()) syncing_.join();
    if (renamed_) return;
    fd_.reset();
    ::unlink(temporary_.c_str());
}

// Asks the disk to start writing a range (a hint: errors come back from the fsync).
void AtomicFileWriter::startWriting(std::uint64_t from, std::uint64_t to) {
    if (to > from)
        (void)::sync_file_range(fd_.get(), static_cast<off_t>(from), static_cast<off_t>(to - from), SYNC_FILE_RANGE_WRITE);
}

void AtomicFileWriter::write(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (!fd_) throw FileSystemError(path_, EBADF);
    while (!bytes.empty()) {
        const std::size_t piece = std::min<std::size_t>(bytes.size(), kWritebackStep);
        std::size_t done = 0;
        while (done < piece) {
            const ssize_t n = ::pwrite(fd_.get(), bytes.data() + done, piece - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                const int err = n < 0 ? errno : EIO;
                // Nothing more goes to this temporary: commit() refuses, and destruction removes it.
                if (syncing_.joinable()) syncing_.join();
                fd_.reset();
                throw FileSystemError(path_, err);
            }
            done += static_cast<std::size_t>(n);
        }
        if (offset != pendingTo_) {
            startWriting(pendingFrom_, pendingTo_);
            pendingFrom_ = offset;
        }
        pendingTo_ = offset + piece;
        if (pendingTo_ - pendingFrom_ >= kWritebackStep) {
            startWriting(pendingFrom_, pendingTo_);
            pendingFrom_ = pendingTo_;
        }
        offset += piece;
        written_ += piece;
        bytes = bytes.subspan(piece);
    }
}

void AtomicFileWriter::syncAhead() {
    if (!fd_ || written_ - syncStartedAt_ < kSyncAheadStep) return;
    if (syncing_.joinable()) {
        if (!synced_.load(std::memory_order_acquire)) return;
        syncing_.join();
    }
    synced_.store(false, std::memory_order_relaxed);
    try {
        syncing_ = std::thread([this, fd = fd_.get()] {
            if (::fdatasync(fd) != 0 && syncError_ == 0) syncError_ = errno;
            synced_.store(true, std::memory_order_release);
        });
        syncStartedAt_ = written_;
    } catch (const std::system_error&) {
        // No thread to spare: commit() flushes everything itself.
    }
}

void AtomicFileWriter::commit() {
    if (!fd_) throw FileSystemError(path_, EBADF);
    // A flush reports a failed write once, to the first flush after it: one started ahead that failed
    // fails the commit, even though the final flush would say nothing.
    if (syncing_.joinable()) syncing_.join();
    // A failed flush closes the temporary first: the system reports such a failure once, so a second
    // commit() must not flush again, see no error and rename a file whose data did not reach the disk.
    int err = syncError_ != EINVAL && syncError_ != EROFS ? syncError_ : 0;
    if (err == 0 && ::fsync(fd_.get()) != 0) err = errno;
    if (err != 0) {
        fd_.reset();
        throw FileSystemError(path_, err);
    }
    if (int closeErr = fd_.close(); closeErr != 0) throw FileSystemError(path_, closeErr);

    if (options_.beforeRename) options_.beforeRename(temporary_);
    struct stat target {};
    if (options_.replacesFolder && ::lstat(path_.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
        replaceFolder();
    } else {
        if (::rename(temporary_.c_str(), path_.c_str()) != 0) throw FileSystemError(path_, errno);
        renamed_ = true;
    }

    // Make the rename itself durable; the new content is in place whatever this says.
    const fs::path folder = folderOf(path_);
    syncFolderQuietly(folder);
    removeStrayTemporaries(folder, path_.filename().string());
}

// The complete temporary takes the place of the folder at the target.
void AtomicFileWriter::replaceFolder() {
    if (::syscall(SYS_renameat2, AT_FDCWD, temporary_.c_str(), AT_FDCWD, path_.c_str(), RENAME_EXCHANGE) == 0) {
        renamed_ = true;
        removeQuietly(temporary_);  // now the old folder
        return;
    }
    const int err = errno;
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP) throw FileSystemError(path_, err);
    // No exchange on this file system: two renames, with the folder put back if the second fails.
    const fs::path aside = folderOf(path_) / temporaryName(path_.filename().string());
    if (::rename(path_.c_str(), aside.c_str()) != 0) throw FileSystemError(path_, errno);
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
        const int moveErr = errno;
        (void)::rename(aside.c_str(), path_.c_str());
        throw FileSystemError(path_, moveErr);
    }
    renamed_ = true;
    removeQuietly(aside);
}

// ---- AtomicFolder ----

std::string AtomicFolder::stagingName(const fs::path& target) {
    return stagingPrefix(target.filename().string(), "saving") + std::to_string(::getpid()) + "-" +
           Uuid::random().string();
}

AtomicFolder::AtomicFolder(fs::path target, FilePermissions permissions)
    : AtomicFolder(target, stagingName(target), permissions) {}

AtomicFolder::AtomicFolder(fs::path target, std::string stagingName, FilePermissions permissions)
    : target_(std::move(target)), parent_(folderOf(target_)), permissions_(permissions) {
    staging_ = parent_ / stagingName;
    makeFolder(staging_);
}

AtomicFolder::~AtomicFolder() {
    if (!committed_) removeQuietly(staging_);
}

void AtomicFolder::makeFolder(const fs::path& path) {
    const bool ownerOnly = permissions_ == FilePermissions::ownerOnly;
    if (::mkdir(path.c_str(), ownerOnly ? 0700 : 0755) != 0) throw FileSystemError(path, errno);
    // A umask stricter than 077 would otherwise lock the owner out of an owner-only folder.
    if (ownerOnly) (void)::chmod(path.c_str(), 0700);
}

void AtomicFolder::writeFile(std::string_view relativePath, std::span<const std::uint8_t> bytes) {
    const fs::path named = staging_ / std::string(relativePath);
    if (committed_) throw FileSystemError(named, EALREADY);
    std::vector<std::string_view> components;
    for (std::size_t start = 0; start <= relativePath.size();) {
        std::size_t slash = std::min(relativePath.find('/', start), relativePath.size());
        std::string_view part = relativePath.substr(start, slash - start);
        if (part == "." || part == "..") throw FileSystemError(named, EINVAL);
        if (!part.empty()) components.push_back(part);
        start = slash + 1;
    }
    if (relativePath.starts_with('/') || components.empty()) throw FileSystemError(named, EINVAL);

    fs::path file = staging_;
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        file /= std::string(components[i]);
        if (!folders_.contains(file)) {
            makeFolder(file);
            folders_.insert(file);
        }
    }
    file /= std::string(components.back());

    const bool ownerOnly = permissions_ == FilePermissions::ownerOnly;
    Descriptor fd(openRetrying(file, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, ownerOnly ? 0600 : 0644));
    if (fd.get() < 0) throw FileSystemError(file, errno);
    if (ownerOnly) (void)::fchmod(fd.get(), 0600);
    if (int err = writeAll(fd.get(), bytes); err != 0) throw FileSystemError(file, err);
    if (::fsync(fd.get()) != 0) throw FileSystemError(file, errno);
    if (int err = fd.close(); err != 0) throw FileSystemError(file, err);
}

void AtomicFolder::commit() {
    if (committed_) throw FileSystemError(target_, EALREADY);
    // The entries of every new folder reach the disk before the swap can expose them.
    for (const fs::path& folder : folders_) syncPath(folder, true);
    syncPath(staging_, true);

    if (!existsNoFollow(target_)) {
        if (::rename(staging_.c_str(), target_.c_str()) != 0) throw FileSystemError(target_, errno);
    } else if (::syscall(SYS_renameat2, AT_FDCWD, staging_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) ==
               0) {
        removeQuietly(staging_);  // now holds the old item
    } else {
        const int err = errno;
        if (err != EINVAL && err != ENOSYS && err != ENOTSUP) throw FileSystemError(target_, err);
        // No exchange on this file system: two renames, with the old item put back if the second fails.
        const fs::path aside = parent_ / (stagingPrefix(target_.filename().string(), "old") +
                                          std::to_string(::getpid()) + "-" + Uuid::random().string());
        if (::rename(target_.c_str(), aside.c_str()) != 0) throw FileSystemError(target_, errno);
        if (::rename(staging_.c_str(), target_.c_str()) != 0) {
            const int moveErr = errno;
            (void)::rename(aside.c_str(), target_.c_str());
            throw FileSystemError(target_, moveErr);
        }
        removeQuietly(aside);
    }
    committed_ = true;
    syncFolderQuietly(parent_);
    removeStrayStaging(parent_, target_.filename().string());
}

}  // namespace Platform
