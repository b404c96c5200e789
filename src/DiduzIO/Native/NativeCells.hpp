#pragma once

// The cell part of a native package: a sheet's cells as checksummed, zlib-compressed chunks of at
// most 50,000 records, each with its own string table and relative coordinates, so that damage
// stays inside one chunk. Little-endian throughout.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "DiduzCore/Model/CellStore.hpp"
#include "DiduzCore/Model/Value.hpp"

namespace DiduzIO {

class LoadMeter;

namespace NativeCells {

inline constexpr std::uint32_t formatVersion = 1;
inline constexpr std::size_t partHeaderSize = 20;
inline constexpr std::size_t chunkHeaderSize = 16;
inline constexpr std::int64_t maxChunkRecords = 50'000;
inline constexpr std::size_t maxChunkRecordBytes = 33'554'432;
inline constexpr std::uint32_t maxRawLength = 268'435'456;
inline constexpr int maxArrayDepth = 3;

// Value kinds of the byte format.
enum ValueKind : std::uint8_t {
    kindBlank = 0,
    kindNumber = 1,
    kindInteger = 2,
    kindText = 3,
    kindFalse = 4,
    kindTrue = 5,
    kindError = 6,
    kindArray = 7,
    kindLambda = 8,
};

// Flag bits of a cell record and of its formula block.
inline constexpr std::uint8_t flagFormula = 0x10;
inline constexpr std::uint8_t flagSpill = 0x20;
inline constexpr std::uint8_t flagStyle = 0x40;
inline constexpr std::uint8_t formulaHasSpill = 0x01;
inline constexpr std::uint8_t formulaIsVolatile = 0x02;
inline constexpr std::uint8_t formulaKeepsStoredValue = 0x04;
inline constexpr std::uint8_t formulaFillsArea = 0x08;
// The text is the formula as shown, without the intersections implied by a file's plain formula: the reader
// reads it as the file reader read it (ImpliedIntersection::add), so they stay implied.
inline constexpr std::uint8_t formulaImpliesIntersections = 0x10;

// The stored code of an error value (1..7, 9, 14, 15).
std::uint8_t errorCode(DiduzCore::CellError e) noexcept;
// The error of a stored code; nothing for a code outside the table.
std::optional<DiduzCore::CellError> errorByCode(std::uint8_t code) noexcept;

std::uint64_t zigzag(std::int64_t n) noexcept;
std::int64_t unzigzag(std::uint64_t u) noexcept;

// A growable byte array with the appenders of the format.
class Buffer {
  public:
    void byte(std::uint8_t b) { bytes_.push_back(b); }
    void varint(std::uint64_t v);
    void double_(double d);
    void u32(std::uint32_t v);
    void u64(std::uint64_t v);
    void append(std::span<const std::uint8_t> data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }
    void append(std::string_view text);
    std::size_t size() const { return bytes_.size(); }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t>& bytes() { return bytes_; }
    void clear() { bytes_.clear(); }

  private:
    std::vector<std::uint8_t> bytes_;
};

// Hashing of texts by their bytes, with lookups by view.
struct TextBytesHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// The working state of one open chunk.
class ChunkEncoder {
  public:
    // Appends one cell record.
    void add(std::int64_t row, std::int64_t col, const DiduzCore::CellView& cell, bool& lossy);
    // Writes a value's bytes into `into` and returns its kind byte.
    std::uint8_t value(const DiduzCore::Value& v, Buffer& into, bool& lossy);
    // Interns a text by its exact bytes and returns its index in the chunk's string table.
    std::uint64_t string(std::string_view text);

    // The chunk's raw payload: the string table, then the cell records.
    std::vector<std::uint8_t> raw() const;
    std::int64_t records() const { return records_; }
    std::size_t recordBytes() const { return cells_.size(); }
    std::size_t stringBytes() const { return stringBytes_; }

  private:
    struct Entry {
        std::size_t at, size, hash;
    };
    std::string_view entryText(const Entry& e) const { return std::string_view(pool_).substr(e.at, e.size); }

    Buffer cells_;
    Buffer scratch_;
    std::string pool_;                  // the string table's texts, one after another
    std::vector<Entry> strings_;        // in table order
    std::vector<std::uint32_t> slots_;  // open addressing: index in strings_ + 1, or 0 for a free slot
    std::size_t stringBytes_ = 0;
    std::int64_t records_ = 0;
    std::int64_t prevCol_ = 0;
    std::int64_t prevRow_ = 0;
};

struct EncodeResult {
    std::vector<std::uint8_t> data;
    bool lossy = false;  // a value had to be written as the lambda placeholder
};

// Encodes a sheet's cells. Throws DiduzIOError.invalidWorkbook for a cell outside the grid and the
// compression errors of Deflate.
EncodeResult encode(const DiduzCore::CellStore& store, std::int32_t level, std::string_view sheetName);

// An error inside one chunk; `reason` is the short note.
class DecodeError : public std::runtime_error {
  public:
    explicit DecodeError(std::string reason) : std::runtime_error(reason), reason(std::move(reason)) {}
    std::string reason;
};

// One chunk's raw payload and a read position.
class Cursor {
  public:
    explicit Cursor(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t varint();
    // A varint that must not exceed `max` ("value out of range"); a negative max admits nothing.
    std::int64_t int_(std::int64_t max);
    double double_();
    std::uint8_t byte();
    std::size_t remaining() const { return bytes_.size() - pos_; }
    std::size_t position() const { return pos_; }
    std::string_view take(std::size_t n);

  private:
    std::vector<std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

struct DecodeResult {
    DiduzCore::CellStore store;
    std::int64_t lostCells = 0;
    std::vector<std::string> badChunks;
    std::int64_t unparsedFormulas = 0;
    std::int64_t declaredCells = 0;
};

// Decodes a cell part. In strict mode any damaged chunk fails with DiduzIOError.corrupted("cells");
// otherwise damaged chunks are dropped and noted. A chunk that decodes to fewer cells than its header
// declares, or has bytes after its records, keeps its cells and is noted as damage too, and so is a part
// whose chunks hold fewer cells than it declares or that goes on after its last chunk. The sheet limit
// `maxCells`, the meter's cancellation and its budgets end the decode in both modes. Texts and array items
// are charged to the meter before they are built; the payloads inflated at once stay within what the
// meter's memory estimate has left, and a chunk that alone would not fails with the memory limit.
DecodeResult decode(std::span<const std::uint8_t> data, bool strict, std::int64_t maxCells, LoadMeter* meter);

// Decodes one value of the given kind at the cursor. Throws DecodeError.
DiduzCore::Value value(std::uint8_t kind, Cursor& cursor, const std::vector<DiduzCore::SharedText>& strings,
                       int depth, LoadMeter* meter = nullptr);

}  // namespace NativeCells
}  // namespace DiduzIO
