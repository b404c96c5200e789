#pragma once

// Atomic replacement of a file's content and of a whole folder: the new content is built beside the
// target, flushed to disk and put in place in one step, so that a reader, or the next start after a
// crash or a power cut, finds either the old content or the complete new one, never a mixture.
//
// Each failure throws FileSystemError naming the path of the step that failed and the system's reason;
// the target is then as it was, and nothing of the failed write is left behind.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "Platform/FilePermissions.hpp"
#include "Platform/UniqueFd.hpp"

namespace Platform {

// Modes (FilePermissions): `standard` gives a new file of writeFileAtomically 0666 (a file it replaces
// keeps its mode), the files of an AtomicFolder 0644 and its folders 0755, all less the umask;
// `ownerOnly` gives files 0600 and folders 0700 whatever the umask and whatever mode a replaced file had.

struct AtomicWriteOptions {
    FilePermissions permissions = FilePermissions::standard;
    // Called with the temporary file once it is complete and flushed, just before it is renamed over
    // the target. A throw fails the write: the temporary is removed and the exception propagates.
    // Tests use it to stop a process at the one moment where a crash could matter.
    std::function<void(const std::filesystem::path& temporary)> beforeRename;
    // A folder at the target is replaced by the file rather than failing the write with EISDIR: the
    // complete file is exchanged with the folder in one step (renameat2 RENAME_EXCHANGE), and the folder,
    // now under the temporary's name, is removed. Where the file system cannot exchange, the folder is
    // moved aside, the file renamed into place (the folder moved back if that fails) and the folder
    // removed. Either way the target is the old folder or the complete new file, never neither.
    bool replacesFolder = false;
};

// Replaces the file at `path` by `bytes`. The bytes go to a hidden temporary file in the same folder
// (".<name>.zelk-<pid>-<n>-<random>.tmp"), which is flushed (fsync), renamed over the target, and the
// folder is flushed so that the rename itself survives a power cut. The folder must exist; a target
// that is a folder fails with EISDIR unless the options say `replacesFolder`. A symbolic link at `path` is replaced by the file, not followed.
//
// Temporaries that a process which has since ended left beside the same target (it died between
// writing and renaming) are removed after a successful write; a temporary of a running process is
// never touched. Safe to call from any thread; of concurrent writes of one target the last rename
// wins, and each leaves a complete file.
//
// FileSystemError names the target for every step (the temporary's name would mean nothing to a user).
void writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         const AtomicWriteOptions& options = {});
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         const AtomicWriteOptions& options = {});
// The same with the bytes of `runs` joined in order, written one run after the other rather than
// gathered into one buffer first.
void writeFileAtomically(const std::filesystem::path& path, std::span<const std::span<const std::uint8_t>> runs,
                         const AtomicWriteOptions& options = {});

// The same write made piece by piece, for a writer that has parts of the file before it has the whole:
//
//     AtomicFileWriter file(target);   // makes the temporary beside the target
//     file.write(offset, bytes);       // as many as needed, at any offsets, each part written once
//     file.commit();                   // flushes the temporary and renames it over the target
//
// The disk starts writing what is written as it comes, so that commit() has little left to flush. An
// object destroyed without a successful commit removes its temporary: the target is as it was. Every
// step throws FileSystemError naming the target; after a failed write() or commit() only destruction
// is left (a later write() or commit() fails with EBADF). One object belongs to one thread at a time.
class AtomicFileWriter {
  public:
    explicit AtomicFileWriter(std::filesystem::path path, AtomicWriteOptions options = {});
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
    ~AtomicFileWriter();

    void write(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    // Starts flushing what is written so far (fdatasync) on a thread of its own, so that the flush of
    // commit() only has what comes after: a writer calls it as parts are written while the rest is still
    // being made. One flush runs at a time, and a new one starts only once a few MiB more are written.
    // commit() waits for the last and fails if any failed.
    void syncAhead();
    void commit();

  private:
    void startWriting(std::uint64_t from, std::uint64_t to);
    void replaceFolder();

    std::filesystem::path path_;
    std::filesystem::path temporary_;
    AtomicWriteOptions options_;
    UniqueFd fd_;
    bool renamed_ = false;
    std::thread syncing_;
    std::atomic<bool> synced_{false};  // the flush running has ended
    int syncError_ = 0;  // of the flushes syncAhead() started, the first failure, read once joined
    std::uint64_t written_ = 0, syncStartedAt_ = 0;  // bytes written, in all and when the last flush started
    // The range written since the disk was last asked to write, while the writes are contiguous.
    std::uint64_t pendingFrom_ = 0, pendingTo_ = 0;
};

// Whether `name` is the name of a temporary that writeFileAtomically makes for a target named
// `targetName` (whatever process made it).
bool isAtomicWriteTemporary(std::string_view name, std::string_view targetName);

// A folder built beside its target and then put in place of it in one step.
//
//     AtomicFolder folder(destination);          // makes the hidden staging folder
//     folder.writeFile("sheets/1.cells", bytes); // as many as needed
//     folder.commit();                           // flushes everything, then swaps it in
//
// An object that is destroyed without a successful commit removes its staging folder, so the target
// is as it was. The staging folder's name carries the process id; a successful commit of the same target
// removes the staging folders (and the old items moved aside) that a process which has since ended left
// behind, and never one of a running process. One object belongs to one thread at a time.
class AtomicFolder {
  public:
    // Makes the staging folder `stagingName` in the target's parent folder, which must exist (the
    // current folder for a bare name). Throws FileSystemError naming the staging folder.
    explicit AtomicFolder(std::filesystem::path target, FilePermissions permissions = FilePermissions::standard);
    AtomicFolder(std::filesystem::path target, std::string stagingName,
                 FilePermissions permissions = FilePermissions::standard);
    AtomicFolder(const AtomicFolder&) = delete;
    AtomicFolder& operator=(const AtomicFolder&) = delete;
    ~AtomicFolder();

    // ".<name>.saving-<pid>-<UUID>": the default name of the staging folder for `target`.
    static std::string stagingName(const std::filesystem::path& target);

    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& staging() const { return staging_; }

    // Writes a new file at `relativePath` inside the staging folder ("/"-separated; empty components
    // are skipped), making the folders on its way, and flushes it to disk. Throws FileSystemError
    // naming the file or folder that failed (EEXIST for a path written twice, EINVAL for an absolute
    // path, a "." or ".." component, or nothing but slashes), or when already committed.
    void writeFile(std::string_view relativePath, std::span<const std::uint8_t> bytes);

    // Flushes every folder made, then puts the staging folder in place of the target: with one atomic
    // exchange where the file system offers it (renameat2 RENAME_EXCHANGE), else by moving the old item
    // aside, moving the new one in (moving the old one back if that fails) and removing the old one;
    // a missing target is simply renamed into place. Whatever was at the target (a folder, a file or
    // a symbolic link) is removed. Throws FileSystemError naming the folder that could not be flushed
    // or the target; the target is then unchanged. After a successful swap the parent folder is
    // flushed; a failure of that last step cannot undo the swap and is not reported.
    void commit();
    bool committed() const { return committed_; }

  private:
    void makeFolder(const std::filesystem::path& path);

    std::filesystem::path target_;
    std::filesystem::path parent_;
    std::filesystem::path staging_;
    FilePermissions permissions_;
    std::set<std::filesystem::path> folders_;  // made inside the staging folder, flushed at commit
    bool committed_ = false;
};

}  // namespace Platform
