#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace DiduzIO {

/// Builds a ZIP archive in memory: UTF-8 names, sizes and CRC-32 in the local headers (no data
/// descriptors), Deflate only where it shrinks the data, one time stamp for all entries, ZIP64
/// records only when the classic fields overflow. Names follow ZipArchive::validate.
class ZipWriter {
  public:
    explicit ZipWriter(std::chrono::system_clock::time_point date = std::chrono::system_clock::now());

    /// Appends one entry. Throws DiduzIOError: unsafeArchive for a bad name, internalError for a
    /// repeated name, tooLarge for data over 4,294,967,294 bytes. A failed add leaves nothing behind.
    void add(std::string_view name, std::span<const uint8_t> data, bool compress = true);
    void add(std::string_view name, std::string_view text, bool compress = true) {
        add(name, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), compress);
    }

    /// Appends one entry whose data is the bytes of `parts` joined, without joining them; the same
    /// bytes as add() of the joined data.
    void add(std::string_view name, std::span<const std::string_view> parts, bool compress = true);

    /// Appends the central directory and end records and returns the archive's bytes.
    std::vector<uint8_t> finish();

    int64_t count() const { return count_; }
    uint16_t dosTime() const { return dosTime_; }
    uint16_t dosDate() const { return dosDate_; }

  private:
    void check(std::string_view name, std::uint64_t size) const;
    void append(std::string_view name, std::span<const uint8_t> stored, uint16_t method, uint32_t crc, uint64_t size);

    std::vector<uint8_t> out_;
    std::vector<uint8_t> central_;
    int64_t count_ = 0;
    std::unordered_set<std::string> names_;
    uint16_t dosTime_ = 0;
    uint16_t dosDate_ = 0;
};

}  // namespace DiduzIO
