/*
 * Reads and replaces owner-only files inside an owner-only folder, reporting each failure as a
 * SecretStoreError. The folder is opened first, and its descriptor then serves the read, the write
 * and the lock; the folder path handed along with it is used for messages alone. Neither the read
 * nor the write takes the lock, so a caller that reads, changes and writes back must hold one
 * exclusive FolderLock across all three steps.
 */
#include "Platform/Secrets/Detail/PrivateFile.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <system_error>

#include "Platform/Secrets/SecretStore.hpp"
#include "Platform/Uuid.hpp"

namespace Platform::Detail {

namespace {

using Kind = SecretStoreError::Kind;

std::string systemText(int e) { return std::system_category().message(e); }

// `e` stays 0 where a check made here refuses the item and no system call failed, as with a wrong
// owner.
[[noreturn]] void fail(Kind kind, const std::string& message, int e = 0) {
    throw SecretStoreError(kind, message, e);
}

void makeFolders(const std::filesystem::path& folder) {
    std::filesystem::path prefix;
    for (const auto& part : folder) {
        // Grows the path one part at a time: for /a/b it tries /, then /a, then /a/b. EEXIST
        // counts as success, also when another process made the folder first or when the item is
        // not a folder; the open that follows finds out the latter.
        prefix /= part;
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            fail(Kind::io, "Cannot create the secret store folder " + folder.string() + ": " + systemText(errno) + ".",
                 errno);
    }
}

// Removes group and other bits from an item of this user; anything else is refused.
void requireOwnerOnly(int fd, const struct stat& st, mode_t mode, const std::string& what) {
    // Ownership comes first, so the mode of another user's item is left alone. Both steps work on
    // the open descriptor and so concern the very item that was opened, even if its name now leads
    // elsewhere. A file at 0644 has 044 left under the mask 077 and is set to 0600; one at 0400
    // has nothing left and keeps its mode.
    if (st.st_uid != ::geteuid()) fail(Kind::refused, what + " belongs to another user; no secret is kept there.");
    if ((st.st_mode & 077) != 0 && ::fchmod(fd, mode) != 0)
        fail(Kind::io, "Cannot restrict " + what + " to its owner: " + systemText(errno) + ".", errno);
}

}  // namespace

UniqueFd openPrivateFolder(const std::filesystem::path& folder, bool create) {
    const std::string what = "The secret store folder " + folder.string();
    if (create) makeFolders(folder);
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        // Saved at once, because building the message may change errno.
        int e = errno;
        // An empty descriptor tells a reader that nothing has been stored yet. With `create` the
        // folder was just made, so its absence is an error.
        if (e == ENOENT && !create) return {};
        if (e == ELOOP || e == ENOTDIR)
            fail(Kind::refused, what + " is a symbolic link or not a folder; no secret is kept there.", e);
        fail(Kind::io, "Cannot open the secret store folder " + folder.string() + ": " + systemText(e) + ".", e);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) fail(Kind::io, "Cannot inspect " + folder.string() + ": " + systemText(errno) + ".", errno);
    requireOwnerOnly(fd.get(), st, 0700, what);
    return fd;
}

std::optional<std::string> readPrivateFile(int folderFd, const std::filesystem::path& folder, const std::string& name,
                                           std::size_t maxBytes) {
    const std::string path = (folder / name).string();
    const std::string what = "The secret store file " + path;
    // O_NONBLOCK: a FIFO planted in place of the file must not hang the open; it is refused below.
    UniqueFd fd(::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        int e = errno;
        if (e == ENOENT) return std::nullopt;
        if (e == ELOOP) fail(Kind::refused, what + " is a symbolic link; no secret is read through it.", e);
        fail(Kind::io, "Cannot read the secret store file " + path + ": " + systemText(e) + ".", e);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) fail(Kind::io, "Cannot inspect " + path + ": " + systemText(errno) + ".", errno);
    if (!S_ISREG(st.st_mode)) fail(Kind::refused, what + " is not a regular file; no secret is read from it.");
    requireOwnerOnly(fd.get(), st, 0600, what);
    // Turns an oversized file away before any of it is read; exactly maxBytes is still accepted.
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes)
        fail(Kind::corrupt, what + " is unreadable: it is larger than any secret store file.");

    std::string bytes;
    char buffer[16384];
    while (true) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(Kind::io, "Cannot read the secret store file " + path + ": " + systemText(errno) + ".", errno);
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        // Checked again because the file can grow after fstat. This bounds the memory used to
        // maxBytes plus one buffer.
        if (bytes.size() > maxBytes)
            fail(Kind::corrupt, what + " is unreadable: it is larger than any secret store file.");
    }
    return bytes;
}

void writePrivateFile(int folderFd, const std::filesystem::path& folder, const std::string& name,
                      std::string_view bytes) {
    const std::string path = (folder / name).string();
    // The random part keeps a temporary file left by an interrupted write from blocking the next
    // one, since O_EXCL fails on an existing name.
    const std::string temp = "." + name + "." + Uuid::random().string() + ".tmp";
    // The error number arrives by value, so the unlink cannot overwrite it before it is reported.
    auto failWrite = [&](const char* step, int e) {
        ::unlinkat(folderFd, temp.c_str(), 0);
        fail(Kind::io, "Cannot write the secret store file " + path + " (" + step + "): " + systemText(e) + ".", e);
    };

    UniqueFd fd(::openat(folderFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    // Does not go through failWrite: no temporary file was created, so there is none to remove.
    if (!fd) {
        int e = errno;
        fail(Kind::io, "Cannot write the secret store file " + path + " (create): " + systemText(e) + ".", e);
    }
    // The umask can only remove bits from 0600; this makes the mode exact whatever it is.
    if (::fchmod(fd.get(), 0600) != 0) failWrite("chmod", errno);
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (int e = writeAll(fd.get(), data); e != 0) failWrite("write", e);
    // Must precede the rename; otherwise a crash could leave the final name on a file whose
    // contents never reached storage.
    if (::fsync(fd.get()) != 0) failWrite("fsync", errno);
    // Closed by hand because close can still report a failed write, and at this point the old file
    // is untouched.
    if (int e = fd.close(); e != 0) failWrite("close", e);
    if (::renameat(folderFd, temp.c_str(), folderFd, name.c_str()) != 0) failWrite("rename", errno);
    // Makes the rename itself durable. The new file is in place already; a failure here cannot be undone
    // and would only repeat, so it is not reported.
    ::fsync(folderFd);
}

// Borrows the descriptor, which must stay open for as long as the lock object lives. flock belongs
// to the open file description, so two threads that each opened the folder themselves also exclude
// each other. The call blocks until the lock is granted, and a signal merely restarts the wait.
FolderLock::FolderLock(int folderFd, bool exclusive, const std::filesystem::path& folder) : fd_(folderFd) {
    while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
        if (errno == EINTR) continue;
        fail(Kind::io, "Cannot lock the secret store folder " + folder.string() + ": " + systemText(errno) + ".", errno);
    }
}

FolderLock::~FolderLock() { ::flock(fd_, LOCK_UN); }

}  // namespace Platform::Detail
