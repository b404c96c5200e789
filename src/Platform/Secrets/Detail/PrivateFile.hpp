#pragma once

// Owner-only folders and files for the file secret store, handled through a descriptor of the folder so
// that nothing is followed through a symbolic link planted where the folder or the file should be.
// Failures throw SecretStoreError naming the path (never the contents).

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/UniqueFd.hpp"

namespace Platform::Detail {

// Opens `folder` as a private folder. With `create`, missing folders along the path are made with mode 0700;
// without it a missing folder gives an empty descriptor. The folder itself must not be a symbolic link and
// must belong to this user (refused otherwise); group or other permission bits on it are removed.
UniqueFd openPrivateFolder(const std::filesystem::path& folder, bool create);

// The contents of the file `name` in the folder, or nothing when it does not exist. A symbolic link, anything
// but a regular file, or a file of another user is refused; group or other permission bits are removed
// before it is read. A file over maxBytes is corrupt.
std::optional<std::string> readPrivateFile(int folderFd, const std::filesystem::path& folder, const std::string& name,
                                           std::size_t maxBytes);

// Replaces the file `name` in the folder in one step: the bytes go to a new temporary file beside it
// (".name.<UUID>.tmp", mode 0600, created exclusively, never through a link), flushed to storage, then
// renamed over `name`. Readers see the old file or the new one, never a mix; on failure the temporary file
// is removed and the old file stays.
void writePrivateFile(int folderFd, const std::filesystem::path& folder, const std::string& name,
                      std::string_view bytes);

// Takes flock on the folder (shared or exclusive) for the life of the object, so that two processes updating
// the same store do not lose each other's changes.
class FolderLock {
  public:
    FolderLock(int folderFd, bool exclusive, const std::filesystem::path& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

  private:
    int fd_;
};

}  // namespace Platform::Detail
