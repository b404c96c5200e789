#pragma once

// What a shared file needs for a safe read-modify-write: an advisory lock that other processes respect
// (two windows and the API service, or the application and the command-line tool), and moving a file
// that no longer reads aside, so that a rewrite never silently replaces what it could not read.

#include <filesystem>
#include <optional>

namespace Platform {

// Holds flock(LOCK_EX) on "<file>.lock" (created 0600) for its lifetime; the folder must exist. Without
// a lock file (the folder is not writable) it holds nothing, and the caller's own lock still applies.
// A lock is only taken on the lock file that is still at its path, so that a holder may remove it.
class FileLock {
  public:
    explicit FileLock(const std::filesystem::path& file);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return fd_ >= 0; }

    // Removes the lock file while the lock is held (for a caller that has just removed `file`): a process
    // waiting on it then finds it gone and locks a new one, so that no two ever hold the lock at once.
    void removeLockFile() noexcept;

  private:
    std::filesystem::path lockFile_;
    int fd_ = -1;
};

// Renames `file` to "<file>.unreadable-<UTC time>" ("…-20261227T215801Z", "-2", "-3", … when that name is
// taken) and answers the new path; none when the rename failed (the file then stays where it was).
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& file) noexcept;

}  // namespace Platform
