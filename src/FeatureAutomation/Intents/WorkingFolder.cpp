/*
 * Creates a private folder for an action, copies the caller's files into it from open descriptors,
 * and deletes it when its owner goes. WorkingFolder holds the path, and an empty path marks an
 * object that owns nothing. materialize settles the file name through safeName, checks the
 * descriptor's type and size, and then copies. Folders whose destructor never ran are collected by
 * sweep, which recognises them by the prefix that make puts on their names.
 */
#include "FeatureAutomation/Intents/WorkingFolder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "DiduzIO/LoadBudget.hpp"
#include "Platform/FileSystemError.hpp"
#include "Platform/Folders.hpp"
#include "Platform/UniqueFd.hpp"
#include "Platform/Uuid.hpp"

namespace FeatureAutomation::Intents {

namespace fs = std::filesystem;

fs::path WorkingFolder::root() {
    return Platform::Folders::cacheFolder() / "intents";
}

WorkingFolder WorkingFolder::make() {
    const fs::path base = root();
    Platform::Folders::ensureFolder(base, Platform::FilePermissions::ownerOnly);
    Platform::Folders::restrictToOwner(base);
    fs::path path = base / (std::string(prefix) + Platform::Uuid::random().string());
    // mkdir, not "create if missing": a folder already there is someone else's and is never used.
    if (::mkdir(path.c_str(), 0700) != 0) throw Platform::FileSystemError(path, errno);
    return WorkingFolder(std::move(path));
}

// A missing root sets ec in the iterator's constructor, so the loop does not run and the result is
// 0. A failed check on one entry skips only that entry, because increment sets ec anew.
int WorkingFolder::sweep(std::chrono::hours age) {
    int removed = 0;
    std::error_code ec;
    const auto limit = fs::file_time_type::clock::now() - age;
    for (fs::directory_iterator it(root(), ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        // is_directory follows links, so a link to a folder passes it; the separate is_symlink
        // test is what leaves such links alone.
        if (!p.filename().string().starts_with(prefix) || !it->is_directory(ec) || it->is_symlink(ec)) continue;
        // On failure last_write_time returns the smallest possible time, which would look old
        // enough to delete, so ec is tested as well.
        if (it->last_write_time(ec) >= limit || ec) continue;
        std::error_code removing;
        fs::remove_all(p, removing);
        if (!removing) ++removed;
    }
    return removed;
}

// A moved-from path has no guaranteed content. Clearing it keeps the source's destructor from
// deleting the folder that now belongs to this object.
WorkingFolder::WorkingFolder(WorkingFolder&& other) noexcept : path_(std::move(other.path_)) {
    other.path_.clear();
}

WorkingFolder::~WorkingFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
}

fs::path WorkingFolder::folder(std::string_view name) const {
    const fs::path p = path_ / std::string(name);
    // EEXIST is accepted, so asking again for the same name returns the folder made earlier.
    if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) throw Platform::FileSystemError(p, errno);
    return p;
}

std::int64_t maxInputBytes() {
    return DiduzIO::LoadBudget{}.expansionAllowanceBytes;
}

std::string safeName(std::string_view name, std::string_view fallback) {
    // The copy takes the last component of the name the file came with ("dir/Budget.xlsx" is Budget.xlsx).
    while (!name.empty() && name.back() == '/') name.remove_suffix(1);
    // Trailing slashes are already gone here, so "dir/sub/" gives sub, while a name made only of
    // slashes is empty by now and takes the fallback.
    if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (name.empty() || name == "." || name == ".." || name.size() > 255 || name.find('\0') != std::string_view::npos)
        return std::string(fallback);
    return std::string(name);
}

fs::path materialize(int descriptor, std::string_view name, const fs::path& folder, std::string_view fallback) {
    const std::string fileName = safeName(name, fallback);
    struct stat st{};
    if (::fstat(descriptor, &st) != 0) throw AutomationIntentError("“" + fileName + "” cannot be read: " + std::strerror(errno) + ".");
    if (S_ISDIR(st.st_mode)) throw AutomationIntentError("“" + fileName + "” is a folder, not a file.");
    if (!S_ISREG(st.st_mode)) throw AutomationIntentError("“" + fileName + "” is not a regular file.");
    if (st.st_size > maxInputBytes())
        throw AutomationIntentError("“" + fileName + "” is larger than Zelk Vedur opens (" + std::to_string(maxInputBytes() >> 20) + " MiB).");
    const fs::path target = folder / fileName;
    // O_EXCL makes a second file of the same name in this folder an error instead of overwriting
    // the first, and a link at the target is not followed.
    Platform::UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!out) throw Platform::FileSystemError(target, errno);
    // From the start of the file whatever the caller's offset, in the kernel where it can.
    off_t in = 0;
    bool fallbackCopy = false;
    while (!fallbackCopy) {
        // The input offset is passed explicitly, so the caller's own position does not move. The
        // output uses its own file position, which lets the fallback loop carry on from in after a
        // partial copy.
        const ssize_t n = ::copy_file_range(descriptor, &in, out.get(), nullptr, 1 << 30, 0);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
                fallbackCopy = true;
                break;
            }
            throw AutomationIntentError("“" + fileName + "” cannot be read: " + std::strerror(errno) + ".");
        }
        // The size is checked again during the copy because the file may have grown since fstat.
        if (in > maxInputBytes()) throw AutomationIntentError("“" + fileName + "” grew past what Zelk Vedur opens.");
    }
    if (fallbackCopy) {
        std::vector<char> buffer(1 << 16);
        while (true) {
            const ssize_t n = ::pread(descriptor, buffer.data(), buffer.size(), in);
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR) continue;
                throw AutomationIntentError("“" + fileName + "” cannot be read: " + std::strerror(errno) + ".");
            }
            // write may take fewer bytes than offered, so the rest is offered again until the
            // block is done.
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = ::write(out.get(), buffer.data() + done, static_cast<std::size_t>(n - done));
                if (w < 0) {
                    if (errno == EINTR) continue;
                    throw Platform::FileSystemError(target, errno);
                }
                done += w;
            }
            in += n;
            if (in > maxInputBytes()) throw AutomationIntentError("“" + fileName + "” grew past what Zelk Vedur opens.");
        }
    }
    return target;
}

}  // namespace FeatureAutomation::Intents
