#pragma once

// The private folder of one desktop action: "zelk-intent-<UUID>" under the per-user root
// $XDG_CACHE_HOME/zelk-sheet/intents, made 0700 (an existing folder of that name is a failure, never
// reused), with "input" and "workflow" for the copies of what the caller handed over and "out" for the
// results. Files come in as open descriptors and are copied, never opened by path: only a regular file
// up to the reader's size allowance is taken, written 0600. The folder is removed with everything in it
// when the object goes, so the caller replies with descriptors it opened before. Folders of ours that a
// crash left behind are swept at start when older than 24 hours.
//
// Any thread; one object belongs to one action.

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace FeatureAutomation::Intents {

// The failure of an action, worded for the person who started it.
class AutomationIntentError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    std::string message() const { return what(); }
};

class WorkingFolder {
  public:
    static constexpr std::string_view prefix = "zelk-intent-";
    static std::filesystem::path root();
    // Throws the file system's failure (Platform::FileSystemError).
    static WorkingFolder make();
    // Removes the folders of ours under the root last changed before `age` ago; returns how many. A
    // folder of another name, a link or a file is left alone.
    static int sweep(std::chrono::hours age = std::chrono::hours(24));

    WorkingFolder(WorkingFolder&& other) noexcept;
    WorkingFolder& operator=(WorkingFolder&&) = delete;
    ~WorkingFolder();

    const std::filesystem::path& path() const { return path_; }
    // Made on first use, 0700.
    std::filesystem::path folder(std::string_view name) const;
    std::filesystem::path out() const { return folder("out"); }

  private:
    explicit WorkingFolder(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

// The largest file an action takes in: the reader's allowance for a file's expansion (1 GiB).
std::int64_t maxInputBytes();
// The last component of `name` ("dir/Budget.xlsx" gives Budget.xlsx); "" "." "..", a name with NUL or over
// 255 bytes becomes `fallback`.
std::string safeName(std::string_view name, std::string_view fallback);
// Copies what the descriptor holds into <folder>/<safeName(name)> (0600) and returns the path. Throws
// AutomationIntentError for a descriptor that is not a regular file ("… is a folder, not a file."), is
// larger than maxInputBytes, or cannot be read.
std::filesystem::path materialize(int descriptor, std::string_view name, const std::filesystem::path& folder,
                                  std::string_view fallback = "input");

}  // namespace FeatureAutomation::Intents
