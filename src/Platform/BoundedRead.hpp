#pragma once

// Reads a file that came from outside (an import the user chose) without trusting it: only a regular
// file (never a FIFO or device, whose open or read could block or never end), and at most a given size.

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace Platform {

class BoundedReadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The whole file. Throws BoundedReadError with a sentence naming the file: not found or unreadable (the
// system's reason), not a regular file, or larger than `maxBytes`.
std::string readRegularFile(const std::filesystem::path& path, std::size_t maxBytes);

}  // namespace Platform
