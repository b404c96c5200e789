#pragma once

// The error of a failed file-system step of the platform layer: which path it concerned and the
// system's reason.

#include <filesystem>
#include <stdexcept>
#include <string>

namespace Platform {

class FileSystemError : public std::runtime_error {
  public:
    // `code` is the errno value the system reported.
    FileSystemError(std::filesystem::path path, int code);

    const std::filesystem::path& path() const noexcept { return path_; }
    int code() const noexcept { return code_; }
    // The system's description of the error, as strerror gives it ("Permission denied").
    const std::string& reason() const noexcept { return reason_; }
    // "<path>: <reason>".
    const char* message() const noexcept { return what(); }

  private:
    std::filesystem::path path_;
    int code_;
    std::string reason_;
};

}  // namespace Platform
