#include "Platform/FileSystemError.hpp"

#include <utility>
#include <system_error>

namespace Platform {

namespace {

std::string describe(int code) {
    // The generic category's text is strerror's, without strerror's shared buffer.
    return std::generic_category().message(code);
}

}  // namespace

FileSystemError::FileSystemError(std::filesystem::path path, int code)
    : std::runtime_error(path.string() + ": " + describe(code)),
      path_(std::move(path)),
      code_(code),
      reason_(describe(code)) {}

}  // namespace Platform
