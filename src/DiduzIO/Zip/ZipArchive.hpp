#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace DiduzIO {

/// The safety limits of one archive.
struct ZipLimits {
    int64_t maxEntries = 100'000;
    /// Most bytes one entry may declare uncompressed; also the inflation cap of one entry.
    int64_t maxEntrySize = 1'073'741'824;
    int64_t maxTotalSize = 4'294'967'296;
    double maxCompressionRatio = 500;
    /// Entries of at most this many uncompressed bytes are exempt from the ratio test.
    int64_t ratioFloor = 33'554'432;
    double maxTotalCompressionRatio = 300;
    int64_t totalRatioFloor = 268'435'456;

    friend bool operator==(const ZipLimits&, const ZipLimits&) = default;
};

/// One entry of the central directory.
struct ZipEntry {
    std::string name;
    int64_t compressedSize = 0;
    int64_t uncompressedSize = 0;
    uint32_t crc32 = 0;
    uint16_t method = 0;  // 0 stored, 8 deflated
    int64_t localHeaderOffset = 0;

    bool isDirectory() const { return !name.empty() && name.back() == '/'; }
    friend bool operator==(const ZipEntry&, const ZipEntry&) = default;
};

/// A ZIP archive held in memory whose whole structure was checked against its limits when it was
/// opened: every offset and length verified, bombs, overlaps, path tricks, encryption and
/// unsupported methods refused. Immutable after construction; reads may run on several threads.
class ZipArchive {
  public:
    /// Parses and checks the archive; throws DiduzIOError on the first failed check.
    explicit ZipArchive(std::vector<uint8_t> data, ZipLimits limits = {});
    /// Reads the file, then as above; an unreadable file is DiduzIOError.fileNotFound.
    explicit ZipArchive(const std::filesystem::path& url, ZipLimits limits = {});

    /// The file mapped read-only, then as above: only the pages of the central directory, the local
    /// headers and the entries actually read come into memory, so an archive holding a large entry
    /// nobody asks for costs next to nothing. An unreadable file is DiduzIOError.fileNotFound.
    static ZipArchive mapped(const std::filesystem::path& url, ZipLimits limits = {});

    ZipArchive(ZipArchive&&) noexcept = default;
    ZipArchive& operator=(ZipArchive&&) noexcept = default;

    const std::vector<ZipEntry>& entries() const { return entries_; }
    const ZipLimits& limits() const { return limits_; }
    std::span<const uint8_t> data() const { return bytes_; }
    /// The archive's bytes, moved out (copied out of a mapping): the archive is left without bytes or
    /// entries.
    std::vector<uint8_t> takeData() &&;
    std::vector<std::string> names() const;

    /// The entry with exactly this name, else the one whose lower-cased name matches, else none.
    std::optional<ZipEntry> entry(std::string_view name) const;
    bool contains(std::string_view name) const { return entry(name).has_value(); }

    /// The bytes of the named entry; an absent name is corrupted(name, "part is missing from the archive").
    std::vector<uint8_t> data(std::string_view name) const;
    /// The entry's bytes, inflated under its declared size and checked by size and CRC-32.
    std::vector<uint8_t> data(const ZipEntry& entry) const;
    /// An entry's bytes held whole: the archive's own bytes for a stored entry, else a mapping of their
    /// own (given back to the system with the entry, and never mistaken by malloc for a size to serve from
    /// its heaps).
    struct WholeEntry {
        struct Unmap {
            std::size_t size;
            void operator()(uint8_t* p) const noexcept;
        };
        std::unique_ptr<uint8_t, Unmap> storage;
        std::span<const uint8_t> bytes;
        /// Gives the whole pages among bytes [from, to) back to the system once they are no longer read
        /// (they then read as zeros); a no-op for a stored entry.
        void release(std::size_t from, std::size_t to) const noexcept;
    };
    /// The entry's bytes at once, when they inflate to exactly the declared size with the declared
    /// CRC-32; none for any other entry, whose precise error data() or stream() then give.
    std::optional<WholeEntry> whole(const ZipEntry& entry) const;
    /// Room for an entry's bytes, to be filled by streamInto(): a mapping of its own of the declared size
    /// (as whole() makes); none when the size lies beyond the limits or the system has no room.
    std::optional<WholeEntry> room(const ZipEntry& entry) const;
    /// stream() into `room` (from room() for this entry): the pieces are inflated into it one after the
    /// other, `filled` told after each how many of its bytes are filled; the errors of stream(), thrown
    /// once the pieces before them were handed over, and any thrown by `filled`.
    void streamInto(const ZipEntry& entry, WholeEntry& room, const std::function<void(std::size_t)>& filled) const;
    /// The same bytes handed to `sink` in pieces, without holding them whole; the size and CRC-32
    /// checks come after the last piece, so a consumer must not act on the content before this returns.
    void stream(const ZipEntry& entry, const std::function<void(std::span<const uint8_t>)>& sink) const;

    /// Writes every entry below `directory`, refusing to write through symbolic links or over
    /// files in the way. Entries already written stay when a later one fails.
    void extractAll(const std::filesystem::path& directory) const;

    /// Throws DiduzIOError.unsafeArchive when a name breaks the entry-name rule (shared with the
    /// writer): empty or over 1,024 bytes, not UTF-8, absolute, backslashes, control bytes, drive
    /// letters, "." or ".." components, or "//".
    static void validate(std::string_view name);

    /// Code page 437 to UTF-8, for names stored without the UTF-8 flag.
    static std::string cp437(std::span<const uint8_t> bytes);

  private:
    ZipArchive() = default;
    void open();
    int64_t dataStart(int64_t localHeaderOffset) const;
    std::span<const uint8_t> rawData(const ZipEntry& entry) const;

    std::vector<ZipEntry> entries_;
    ZipLimits limits_;
    std::vector<uint8_t> data_;
    std::shared_ptr<const uint8_t> mapping_;  // of a mapped archive; data_ is then empty
    std::span<const uint8_t> bytes_;          // data_ or the mapping
    std::unordered_map<std::string, size_t> index_;
    std::unordered_map<std::string, size_t> lowerIndex_;
};

}  // namespace DiduzIO
