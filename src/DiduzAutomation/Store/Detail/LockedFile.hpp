#pragma once

// What the shared files of the support folder (run history, trust store) need for a safe
// read-modify-write: an advisory lock that other processes (the application and the command-line tool)
// respect, and moving an unreadable file aside so that a rewrite never silently replaces it.

#include <filesystem>
#include <optional>

#include "Platform/LockedFile.hpp"

namespace DiduzAutomation::Detail {

// Holds flock(LOCK_EX) on "<file>.lock" (made 0600, its folder 0700) for its lifetime; without a lock
// file it holds nothing.
class FileLock {
  public:
    explicit FileLock(const std::filesystem::path& file);

  private:
    std::optional<Platform::FileLock> lock_;
};

// Renames the file to "<file>.unreadable-<seconds>"; never throws.
void setAside(const std::filesystem::path& file) noexcept;

}  // namespace DiduzAutomation::Detail
