/*
 * Keeps a run's outputs out of their destinations until the run asks for them. stage() hands out a
 * path for a step to write to and records where it belongs, commit() moves what was written, and
 * discard() drops everything. The list of pairs of staged and final paths links these calls, and
 * the folders on disk are made only as stage() needs them. The helpers report system errors as
 * FileSystemError, which commit() turns into a step failure for a move.
 */
#include "DiduzAutomation/Engine/OutputStage.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "DiduzAutomation/Model/WorkflowError.hpp"
#include "Platform/FileSystemError.hpp"
#include "Platform/UniqueFd.hpp"
#include "Platform/Uuid.hpp"

namespace DiduzAutomation {

namespace fs = std::filesystem;

namespace {

void makePrivateFolder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0) throw Platform::FileSystemError(folder, errno);
}

// A regular file copied with copy_file_range and flushed; the copy keeps the source's mode bits.
void copyFile(const fs::path& from, const fs::path& to) {
    // O_NOFOLLOW makes the open fail when the last component is a symbolic link, so a link's
    // target is never copied in its place.
    Platform::UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!in) throw Platform::FileSystemError(from, errno);
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) throw Platform::FileSystemError(from, errno);
    // O_EXCL refuses an existing target. The mask drops the setuid, setgid and sticky bits, and
    // the process umask may narrow the rest.
    Platform::UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777));
    if (!out) throw Platform::FileSystemError(to, errno);
    off_t left = st.st_size;
    while (left > 0) {
        // One call may copy less than asked, hence the loop. The null offsets make both
        // descriptors advance by themselves.
        const ssize_t n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, static_cast<size_t>(left), 0);
        if (n < 0) throw Platform::FileSystemError(to, errno);
        // Zero means the source ended before the size fstat gave. Without the break the loop would
        // never finish.
        if (n == 0) break;
        left -= n;
    }
    // Flushed here because moveInto deletes the source once the copy returns.
    if (::fsync(out.get()) != 0) throw Platform::FileSystemError(to, errno);
}

void copyTree(const fs::path& from, const fs::path& to) {
    // symlink_status keeps a link to a folder from being walked as a folder. It goes to copyFile,
    // which refuses it.
    if (fs::is_directory(fs::symlink_status(from))) {
        makePrivateFolder(to);
        for (const auto& entry : fs::directory_iterator(from)) copyTree(entry.path(), to / entry.path().filename());
    } else {
        copyFile(from, to);
    }
}

// Moves across file systems by copying first; the source stays until the copy is complete.
void moveInto(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) return;
    // Only a move across file systems falls back to copying, and other errors are final.
    if (errno != EXDEV) throw Platform::FileSystemError(to, errno);
    try {
        copyTree(from, to);
    } catch (...) {
        // The partial copy is removed without throwing, so the caller gets the error that stopped
        // the copy.
        std::error_code ec;
        fs::remove_all(to, ec);
        throw;
    }
    std::error_code ec;
    // A failure to delete the source is ignored, since the copy is already complete.
    fs::remove_all(from, ec);
}

// Puts `temp` at `final`: a plain rename replaces a file atomically; a folder (a package) cannot be renamed
// over an existing one, so the two are exchanged and the old one, now at `temp`, removed.
void replaceInto(const fs::path& temp, const fs::path& final) {
    std::error_code ec;
    const auto there = fs::symlink_status(final, ec);
    // A folder on either side calls for the exchange, because rename cannot put a file over a
    // folder or a folder over a file.
    const bool folders = fs::is_directory(there) || fs::is_directory(fs::symlink_status(temp, ec));
    if (fs::exists(there) && folders) {
        if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, final.c_str(), RENAME_EXCHANGE) != 0)
            throw Platform::FileSystemError(final, errno);
        fs::remove_all(temp, ec);
        return;
    }
    if (::rename(temp.c_str(), final.c_str()) != 0) throw Platform::FileSystemError(final, errno);
}

}  // namespace

// Building the object already makes or checks the private root and can throw. The run's own folder
// is only named here, and the first stage() makes it.
OutputStage::OutputStage() : root_(privateRoot() / ("zelk-workflow-" + Platform::Uuid::random().string())) {}

fs::path OutputStage::privateRoot() {
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    const fs::path root = tmp / ("zelk-" + std::to_string(::getuid()));
    struct stat st {};
    // lstat describes a link itself, so a link at this path fails the folder test below.
    if (::lstat(root.c_str(), &st) != 0) {
        // EEXIST is accepted because another process may have made the folder after the first
        // lstat. The second lstat then reads it, and it must pass the same checks.
        if (errno != ENOENT || (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST))
            throw WorkflowError::step("Cannot make the private temporary folder " + root.string() + ": " + std::strerror(errno));
        if (::lstat(root.c_str(), &st) != 0)
            throw WorkflowError::step("Cannot make the private temporary folder " + root.string() + ": " + std::strerror(errno));
    }
    // The mask 077 covers all group and other bits: 0700 passes, 0750 leaves 050 and is refused.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
        throw WorkflowError::step("The temporary folder " + root.string() +
                                  " is not a private folder of this user; outputs are not staged there.");
    return root;
}

fs::path OutputStage::stage(const fs::path& final) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->second != final) continue;
        std::error_code ec;
        // Each output has a numbered folder to itself, so removing the parent removes just this
        // staging.
        fs::remove_all(it->first.parent_path(), ec);  // a failure to delete is harmless: the folder is ours
        entries_.erase(it);
        break;
    }
    const fs::path parent = privateRoot();  // checked at each use
    (void)parent;
    if (!made_) {
        makePrivateFolder(root_);
        made_ = true;
    }
    // The number grows only after the folder is made and is not reused when an output is staged
    // again. Separate folders let two outputs with the same file name coexist.
    const fs::path folder = root_ / std::to_string(counter_ + 1);
    makePrivateFolder(folder);
    ++counter_;
    const fs::path staged = folder / final.filename();
    entries_.emplace_back(staged, final);
    return staged;
}

std::optional<fs::path> OutputStage::staged(const fs::path& final) const {
    for (const auto& [staged, target] : entries_)
        if (target == final) return staged;
    return std::nullopt;
}

std::vector<fs::path> OutputStage::commit() {
    std::vector<fs::path> written;
    for (const auto& [staged, final] : entries_) {
        std::error_code ec;
        // An output that was staged but never written is passed over and does not appear in the
        // result.
        if (!fs::exists(fs::symlink_status(staged, ec))) continue;
        const fs::path folder = final.parent_path();
        // create_directories also returns false when the folder already exists, so only a set
        // error code means failure.
        if (!fs::create_directories(folder, ec) && ec) throw Platform::FileSystemError(folder, ec.value());
        // The hidden name lies in the destination folder, which keeps the last rename within one
        // file system, for example ".report.pdf.zelk-1a2b3c4d".
        const fs::path temp = folder / ("." + final.filename().string() + ".zelk-" + Platform::Uuid::random().string().substr(0, 8));
        try {
            moveInto(staged, temp);
            replaceInto(temp, final);
        } catch (const Platform::FileSystemError& e) {
            fs::remove_all(temp, ec);
            throw WorkflowError::step("Cannot write \u201C" + final.string() + "\u201D: " + e.reason());
        }
        written.push_back(final);
    }
    discard();
    return written;
}

void OutputStage::discard() noexcept {
    std::error_code ec;
    // The error code form does not throw on a failed removal, and a folder that was never made is
    // not an error.
    fs::remove_all(root_, ec);
    entries_.clear();
}

}  // namespace DiduzAutomation
