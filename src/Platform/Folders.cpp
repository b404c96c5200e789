/*
 * Works out per-user folder paths from environment variables and the user database, and creates,
 * restricts, moves and removes folders on disk. Path lookups run in layers: a product folder is
 * appended to a base folder, which comes from its XDG variable or from the home folder, which in
 * turn falls back to the user database. Nothing is cached between these layers. The only state
 * kept is the mutex-guarded list of folders to delete at exit. Failed system calls surface as
 * FileSystemError with the errno value.
 */
#include "Platform/Folders.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "Platform/FileSystemError.hpp"

namespace Platform::Folders {

namespace fs = std::filesystem;

namespace {

// Unset and empty count alike as no value. The text is copied because getenv's storage may change
// with a later change of the environment.
std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

// The value of an XDG variable, when it is usable: the specification says to ignore a relative one.
std::optional<fs::path> absoluteVariable(const char* name) {
    auto value = variable(name);
    if (!value || (*value)[0] != '/') return std::nullopt;
    return fs::path(*value);
}

// home() runs only when the variable is unusable, so a process without a home folder still gets a
// base folder whose variable is set. With HOME=/home/u and no XDG_DATA_HOME, ".local/share" gives
// /home/u/.local/share.
fs::path baseFolder(const char* name, const char* underHome) {
    if (auto value = absoluteVariable(name)) return *value;
    return home() / underHome;
}

// Calls `use` with the user database entry of the effective user, or answers nothing when it has none.
template <typename Use>
auto withUserEntry(Use use) -> std::optional<decltype(use(std::declval<const passwd&>()))> {
    // sysconf answers -1 when it has no limit to suggest; 16384 bytes is then the starting size.
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (true) {
        int rc = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit. Doubling ends at 1 MiB, six doublings from 16384,
        // after which ERANGE counts as no entry.
        if (rc == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || !found) return std::nullopt;
        // The entry's strings point into `buffer`, which dies on return, so `use` must return
        // copies and never a pointer from the entry.
        return use(*found);
    }
}

std::optional<fs::path> userDatabaseHome() {
    // Two layers of optional: the outer is empty when the user has no entry, the inner when the
    // entry holds no absolute folder. Both collapse into nullopt.
    auto home = withUserEntry([](const passwd& e) -> std::optional<fs::path> {
        if (!e.pw_dir || e.pw_dir[0] != '/') return std::nullopt;
        return fs::path(e.pw_dir);
    });
    return home ? *home : std::nullopt;
}

// stat follows links, so a link to a folder counts as a folder; a path that cannot be examined
// counts as none.
bool isFolder(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string userFullName() {
    return withUserEntry([](const passwd& e) {
               std::string gecos = e.pw_gecos ? e.pw_gecos : "";
               // "Full Name,Room 12" becomes "Full Name"; without a comma, find gives npos and the
               // whole text stays.
               gecos = gecos.substr(0, gecos.find(','));
               if (!gecos.empty()) return gecos;
               return std::string(e.pw_name ? e.pw_name : "");
           })
        .value_or("");
}

fs::path home() {
    if (auto value = absoluteVariable("HOME")) return *value;
    if (auto entry = userDatabaseHome()) return *entry;
    throw FoldersError("The home folder is unknown: HOME is not set to an absolute path and the user "
                       "database has no home folder for user " +
                       std::to_string(::geteuid()) + ".");
}

fs::path dataHome() {
    return baseFolder("XDG_DATA_HOME", ".local/share");
}

fs::path configHome() {
    return baseFolder("XDG_CONFIG_HOME", ".config");
}

fs::path stateHome() {
    return baseFolder("XDG_STATE_HOME", ".local/state");
}

fs::path cacheHome() {
    return baseFolder("XDG_CACHE_HOME", ".cache");
}

bool runtimeHomeIsFallback() {
    return !absoluteVariable("XDG_RUNTIME_DIR");
}

fs::path runtimeHome() {
    if (auto value = absoluteVariable("XDG_RUNTIME_DIR")) return *value;
    return cacheHome() / (std::string(productFolderName) + "-runtime");
}

fs::path applicationSupportFolder() {
    return dataHome() / productFolderName;
}

fs::path earlierApplicationSupportFolder() {
    return dataHome() / "Zelk Vedur";
}

std::vector<fs::path> moveFolderEntries(const fs::path& from, const fs::path& to, FilePermissions permissions) {
    std::vector<fs::path> left;
    struct stat st {};
    // A link in place of the folder is not followed: it may point anywhere.
    if (::lstat(from.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return left;
    ensureFolder(to, permissions);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(from, ec)) {
        const fs::path target = to / entry.path().filename();
        // RENAME_NOREPLACE makes the check and the move one step, so an entry created in `to`
        // meanwhile is not overwritten. Any failure, such as a target on another file system,
        // leaves the entry in place and lists it.
        if (::renameat2(AT_FDCWD, entry.path().c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
            left.push_back(entry.path());
    }
    if (ec) left.push_back(from);
    // rmdir removes only an empty folder, so an entry added to `from` after the listing survives.
    if (left.empty()) ::rmdir(from.c_str());
    return left;
}

std::vector<fs::path> adoptEarlierApplicationSupport() {
    try {
        return moveFolderEntries(earlierApplicationSupportFolder(), applicationSupportFolder());
    } catch (const std::exception&) {  // no home folder, or the new folder cannot be made
        return {};
    }
}

fs::path supportFolder() {
    if (auto value = variable(std::string(supportFolderVariable).c_str())) return fs::path(*value);
    return applicationSupportFolder();
}

fs::path configFolder() {
    return configHome() / productFolderName;
}

fs::path cacheFolder() {
    return cacheHome() / productFolderName;
}

fs::path stateFolder() {
    return stateHome() / productFolderName;
}

fs::path logsFolder() {
    return stateFolder() / "logs";
}

fs::path runtimeFolder() {
    return runtimeHome() / productFolderName;
}

fs::path userUnitsFolder() {
    return configHome() / "systemd" / "user";
}

void ensureFolder(const fs::path& folder, FilePermissions permissions) {
    const bool ownerOnly = permissions == FilePermissions::ownerOnly;
    fs::path current;
    // Walks the path from the top: /a/b is tried as /, /a, then /a/b. Existing folders skip the
    // chmod below and keep their mode.
    for (const fs::path& part : folder) {
        if (part.empty()) continue;  // the empty last element of a path that ends in "/"
        current /= part;
        if (isFolder(current)) continue;
        if (::mkdir(current.c_str(), ownerOnly ? 0700 : 0777) != 0) {
            // Saved at once, since isFolder makes a system call that may overwrite errno.
            const int err = errno;
            if (err == EEXIST && isFolder(current)) continue;  // made by someone else meanwhile
            throw FileSystemError(current, err);
        }
        // A umask stricter than 077 would otherwise lock the owner out.
        if (ownerOnly && ::chmod(current.c_str(), 0700) != 0) throw FileSystemError(current, errno);
    }
}

void restrictToOwner(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Opening a link with O_DIRECTORY and O_NOFOLLOW can fail with ENOTDIR, which is turned into
    // ELOOP to tell a link from a plain file.
    if (fd < 0) throw FileSystemError(folder, errno == ENOTDIR && fs::is_symlink(folder) ? ELOOP : errno);
    // Working on the descriptor changes the very folder that was opened, even if the path is
    // replaced meanwhile.
    const int rc = ::fchmod(fd, 0700);
    const int err = errno;
    ::close(fd);
    if (rc != 0) throw FileSystemError(folder, err);
}

fs::path ensureRuntimeFolder() {
    if (runtimeHomeIsFallback()) {
        const fs::path base = runtimeHome();
        ensureFolder(base, FilePermissions::ownerOnly);
        struct stat st {};
        // ensureFolder accepts a link to a folder, so lstat looks at the link itself.
        if (::lstat(base.c_str(), &st) != 0) throw FileSystemError(base, errno);
        if (S_ISLNK(st.st_mode)) throw FileSystemError(base, ELOOP);
        if (st.st_uid != ::geteuid()) throw FileSystemError(base, EPERM);
        // The mask includes the setuid, setgid and sticky bits, so 02700 is reset to 0700 as well
        // as 0755.
        if ((st.st_mode & 07777) != 0700) restrictToOwner(base);
    }
    const fs::path folder = runtimeFolder();
    ensureFolder(folder, FilePermissions::ownerOnly);
    // ensureFolder leaves an existing folder's mode alone, so the mode is set here in every case.
    restrictToOwner(folder);
    return folder;
}

namespace {
struct ExitRemovals {
    std::mutex mutex;
    std::vector<fs::path> folders;
};
// Never destroyed, so that the exit handler finds it whatever order the process's statics go in.
ExitRemovals& exitRemovals() {
    static ExitRemovals* removals = new ExitRemovals;
    return *removals;
}
}  // namespace

void removeAtExit(const fs::path& folder) {
    // The static's initialiser runs once even with concurrent callers, so one handler serves every
    // folder added.
    static const bool registered = [] {
        std::atexit([] {
            ExitRemovals& r = exitRemovals();
            std::lock_guard lock(r.mutex);
            for (const fs::path& f : r.folders) {
                std::error_code ignored;
                fs::remove_all(f, ignored);
            }
            r.folders.clear();
        });
        return true;
    }();
    (void)registered;
    ExitRemovals& r = exitRemovals();
    std::lock_guard lock(r.mutex);
    // The path is stored as given: a relative one is resolved against the current folder at exit.
    // A folder added twice does no harm, as remove_all on a missing path is no error.
    r.folders.push_back(folder);
}

}  // namespace Platform::Folders
