/*
 * Turns a sheet's cells into the bytes of a cell part: a header, then independently compressed
 * chunks. encode counts the cells column by column, has encodeTask build several chunks in
 * parallel, each with its own ChunkEncoder, and joins them in walk order. A ChunkEncoder collects
 * records and interned texts separately, and raw puts the texts first. Records hold coordinates
 * relative to the record before, so cells must be added by ascending column, then ascending row.
 */
#include "DiduzIO/Native/NativeCells.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "DiduzCore/Model/ColumnReader.hpp"
#include "DiduzCore/Model/Formula.hpp"
#include "DiduzCore/Model/ImpliedMark.hpp"
#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/LoadBudget.hpp"
#include "DiduzIO/Native/Detail/CellChunks.hpp"
#include "DiduzIO/Zip/Deflate.hpp"

namespace DiduzIO::NativeCells {

using DiduzCore::ArrayValue;
using DiduzCore::Cell;
using DiduzCore::CellError;
using DiduzCore::CellView;
using DiduzCore::SharedText;
using DiduzCore::Value;

using Detail::lastCol;
using Detail::lastRow;
using Detail::poolWorkers;
using Detail::runParallel;

namespace {

// A chunk is closed early once its string table and records reach this size, so that its raw
// payload stays far below the decoder's 268,435,456-byte cap.
constexpr std::size_t chunkSoftLimit = 67'108'864;

}  // namespace

// ---- codes ----

std::uint8_t errorCode(CellError e) noexcept {
    // These numbers are stored in files and also build the table of errorByCode, so changing one
    // would make cells already written read back as another error.
    switch (e) {
        case CellError::null:
            return 1;
        case CellError::div0:
            return 2;
        case CellError::value:
            return 3;
        case CellError::ref:
            return 4;
        case CellError::name:
            return 5;
        case CellError::num:
            return 6;
        case CellError::na:
            return 7;
        case CellError::spill:
            return 9;
        case CellError::calc:
            return 14;
        case CellError::circular:
            return 15;
    }
    // Reached for a value that is none of the enumerators; it is stored like CellError::value.
    return 3;
}

std::optional<CellError> errorByCode(std::uint8_t code) noexcept {
    // The inverse of errorCode, built once on the first call. With 256 entries any byte is a valid
    // index, and codes that errorCode does not return, such as 8, stay empty.
    static const std::array<std::optional<CellError>, 256> table = [] {
        std::array<std::optional<CellError>, 256> t{};
        for (CellError e : DiduzCore::allCellErrors) t[errorCode(e)] = e;
        return t;
    }();
    return table[code];
}

// Folds the sign into the lowest bit so that small negative numbers also make short varints: 0,
// -1, 1, -2 become 0, 1, 2, 3. The right shift yields all ones for a negative n, which flips the
// doubled value.
std::uint64_t zigzag(std::int64_t n) noexcept {
    return (static_cast<std::uint64_t>(n) << 1) ^ static_cast<std::uint64_t>(n >> 63);
}
// For an odd u the second operand is all ones, for an even one zero: 5 gives 2 with all bits
// flipped, which is -3.
std::int64_t unzigzag(std::uint64_t u) noexcept {
    return static_cast<std::int64_t>((u >> 1) ^ (~(u & 1) + 1));
}

// ---- Buffer ----

void Buffer::varint(std::uint64_t v) {
    // Seven bits per byte, lowest first, with the high bit set on all but the last byte: 300
    // becomes AC 02. A 64-bit value takes at most ten bytes.
    while (v >= 0x80) {
        bytes_.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    bytes_.push_back(static_cast<std::uint8_t>(v));
}
void Buffer::u32(std::uint32_t v) {
    // Shifting instead of copying memory gives the low byte first whatever the machine's byte
    // order.
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Buffer::u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Buffer::double_(double d) {
    // Storing the bit pattern keeps the sign of -0.0 and the bits of a NaN.
    u64(std::bit_cast<std::uint64_t>(d));
}
void Buffer::append(std::string_view text) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    bytes_.insert(bytes_.end(), p, p + text.size());
}

// ---- ChunkEncoder ----

std::uint64_t ChunkEncoder::string(std::string_view text) {
    // Exact bytes: canonically equivalent but differently encoded texts keep their own entries,
    // so a decomposed text is read back exactly as it was written.
    const std::size_t hash = TextBytesHash{}(text);
    // Growing before the search guarantees a free slot, without which the probe loop below might
    // not end. With 64 slots and 32 texts stored, 64 < 66 doubles the table. The size must stay a
    // power of two, because size - 1 serves as the mask.
    if (slots_.size() < 2 * (strings_.size() + 1)) {
        // Kept at most half full.
        std::vector<std::uint32_t> grown(std::max<std::size_t>(64, slots_.size() * 2), 0);
        const std::size_t mask = grown.size() - 1;
        for (std::size_t i = 0; i < strings_.size(); ++i) {
            // The stored hashes are enough to place the entries again; they are already distinct,
            // so no text is compared.
            std::size_t at = strings_[i].hash & mask;
            while (grown[at] != 0) at = (at + 1) & mask;
            grown[at] = static_cast<std::uint32_t>(i + 1);
        }
        slots_ = std::move(grown);
    }
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hash & mask;
    // Linear probing from the hash's slot. If the text is not found, `at` is left on the free slot
    // where the new entry goes.
    for (; slots_[at] != 0; at = (at + 1) & mask) {
        const Entry& e = strings_[slots_[at] - 1];
        if (e.hash == hash && entryText(e) == text) return slots_[at] - 1;
    }
    // A slot holds the index plus one in 32 bits, and 0 means free, so the index must leave room
    // for that one.
    if (strings_.size() >= std::numeric_limits<std::uint32_t>::max() - 1)
        throw std::length_error("too many texts in one chunk");
    auto id = static_cast<std::uint64_t>(strings_.size());
    // The entry records an offset, taken before the text is appended, because a pointer into pool_
    // would dangle once the string grows.
    strings_.push_back(Entry{pool_.size(), text.size(), hash});
    pool_.append(text);
    slots_[at] = static_cast<std::uint32_t>(id + 1);
    // Ten bytes is the longest length prefix, so the running size does not fall below what the
    // entry really takes.
    stringBytes_ += text.size() + 10;
    return id;
}

// Writes just the payload and returns the kind, because the caller decides where the kind byte
// goes. `lossy` is set but not cleared here, so one flag can gather the result of many calls.
std::uint8_t ChunkEncoder::value(const Value& v, Buffer& into, bool& lossy) {
    switch (v.kind()) {
        case Value::Kind::blank:
            return kindBlank;
        case Value::Kind::number: {
            double x = v.asNumber();
            // Whole numbers below 9e15 lie under 2^53 and convert exactly, so 42 takes one byte
            // (zigzag 84) instead of eight. Negative zero goes the long way because an integer has
            // no sign for zero, as do infinities and NaN.
            if (std::isfinite(x) && x == std::round(x) && std::fabs(x) < 9e15 &&
                !(x == 0 && std::signbit(x))) {
                into.varint(zigzag(static_cast<std::int64_t>(x)));
                return kindInteger;
            }
            into.double_(x);
            return kindNumber;
        }
        case Value::Kind::text:
            into.varint(string(v.textView()));
            return kindText;
        case Value::Kind::boolean:
            return v.asBool() ? kindTrue : kindFalse;
        case Value::Kind::error:
            into.byte(errorCode(v.asError()));
            return kindError;
        case Value::Kind::array: {
            const ArrayValue& a = v.asArray();
            into.varint(static_cast<std::uint64_t>(a.rows()));
            into.varint(static_cast<std::uint64_t>(a.cols()));
            for (const Value& item : a.items()) {
                // An item's kind is known after its payload is written, so a placeholder byte is
                // filled in later. It is remembered by index because the buffer may reallocate
                // meanwhile; the assignment evaluates its right side first, so the element is
                // looked up in the grown buffer.
                std::size_t at = into.size();
                into.byte(0);
                into.bytes()[at] = value(item, into, lossy);
            }
            return kindArray;
        }
        case Value::Kind::lambda:
            // A lambda has no stored form: the kind stands alone without payload, and the caller
            // learns of the loss through the flag.
            lossy = true;
            return kindLambda;
    }
    return kindBlank;
}

void ChunkEncoder::add(std::int64_t row, std::int64_t col, const CellView& cell, bool& lossy) {
    // Within a column the row is a difference, in a new column it is absolute. Cells (row 5, col
    // 2), (9, 2), (1, 3) give the pairs 2 5, 0 4, 1 1. Going backwards would wrap the unsigned
    // difference to a huge number.
    std::uint64_t delta = static_cast<std::uint64_t>(col - prevCol_);
    cells_.varint(delta);
    if (delta == 0 && records_ > 0)
        cells_.varint(static_cast<std::uint64_t>(row - prevRow_));
    else
        cells_.varint(static_cast<std::uint64_t>(row));

    // The flag byte and the style precede the value's payload, but the flag byte contains the kind
    // that value returns, so the payload waits in scratch_. Kinds reach 8 and fit the low four
    // bits; the flags use the bits above.
    scratch_.clear();
    std::uint8_t flags = value(cell.value, scratch_, lossy);
    if (cell.formula) flags |= flagFormula;
    if (cell.isSpill) flags |= flagSpill;
    if (cell.style != 0) flags |= flagStyle;
    cells_.byte(flags);
    if (cell.style != 0) cells_.varint(zigzag(cell.style));
    cells_.append(scratch_.bytes());

    if (cell.formula) {
        const DiduzCore::Formula& f = *cell.formula;
        std::uint8_t fflags = 0;
        if (f.spill) fflags |= formulaHasSpill;
        if (f.isVolatile) fflags |= formulaIsVolatile;
        if (f.keepsStoredValue) fflags |= formulaKeepsStoredValue;
        if (f.fillsArea && f.spill) fflags |= formulaFillsArea;
        std::string text = f.expr().formulaText(DiduzCore::FormulaSyntax::canonical);
        // Every intersection prints its "@"; only then may one be implied.
        if (text.find('@') != std::string::npos && DiduzCore::hasImpliedIntersection(f.expr())) {
            text = DiduzCore::displayText(f.expr(), DiduzCore::FormulaSyntax::canonical);
            fflags |= formulaImpliesIntersections;
        }
        cells_.byte(fflags);
        cells_.varint(string(text));
        // The cell's own payload is already in cells_, so scratch_ can be reused for the value
        // kept by the formula.
        scratch_.clear();
        std::uint8_t kind = value(f.value, scratch_, lossy);
        cells_.byte(kind);
        cells_.append(scratch_.bytes());
        if (f.spill) {
            cells_.varint(static_cast<std::uint64_t>(f.spill->r0));
            cells_.varint(static_cast<std::uint64_t>(f.spill->c0));
            cells_.varint(static_cast<std::uint64_t>(f.spill->r1));
            cells_.varint(static_cast<std::uint64_t>(f.spill->c1));
        }
    }
    prevCol_ = col;
    prevRow_ = row;
    ++records_;
}

// The table comes first, as a count and then length-prefixed texts in index order, since the
// records refer to texts by that index. The records follow without a count of their own; the chunk
// header carries it.
std::vector<std::uint8_t> ChunkEncoder::raw() const {
    Buffer out;
    out.bytes().reserve(pool_.size() + 5 * strings_.size() + cells_.size() + 10);
    out.varint(strings_.size());
    for (const Entry& e : strings_) {
        out.varint(e.size);
        out.append(entryText(e));
    }
    out.append(cells_.bytes());
    return std::move(out.bytes());
}

// ---- encode ----

namespace {

struct ClosedChunk {
    std::uint32_t rawLength = 0, compressedLength = 0, cellCount = 0, checksum = 0;
    std::vector<std::uint8_t> bytes;
};

// One chunk encoded on its own, from the cell at position `start` of the walk order (columns
// ascending, rows ascending inside a column) up to the cell that closes it.
struct ChunkTask {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    ClosedChunk chunk;
    bool lossy = false;
    // Whatever encodeTask threw, kept until encode knows whether this task's start still holds.
    std::exception_ptr error;
};

// The columns of the walk with the position of their first cell.
struct WalkColumn {
    std::int64_t col = 0;
    // The number of cells in the columns before it: columns with 3 and 5 cells get 0 and 3.
    std::uint64_t first = 0;
    std::uint64_t count = 0;
};

// Builds one chunk from its start position. It finds the start cell, feeds cells to its own
// encoder until a limit is met, then compresses the payload. It writes to nothing shared but its
// own task, which lets several run at once over the same store and columns.
void encodeTask(const DiduzCore::CellStore& store, const std::vector<WalkColumn>& columns, ChunkTask& task,
                std::int32_t level, std::string_view sheetName) {
    try {
        // The column holding the start and the row of its cell there.
        auto at = std::upper_bound(columns.begin(), columns.end(), task.start,
                                   [](std::uint64_t p, const WalkColumn& c) { return p < c.first; }) -
                  1;
        // How many cells of this column come before the start: with columns beginning at 0 and 3,
        // position 4 lies in the second and skips one.
        std::uint64_t skip = task.start - at->first;
        std::int64_t row = 0;
        const DiduzCore::ColumnReader reader(store, at->col);
        reader.forEachRun(0, lastRow, [&](const DiduzCore::ColumnReader::Run& run) {
            // Whole blocks, then whole words, are passed over by their counts, so a start deep in
            // a column needs no visit to each cell before it.
            if (skip >= static_cast<std::uint64_t>(run.count)) {
                skip -= static_cast<std::uint64_t>(run.count);
                return true;
            }
            for (int w = 0; w < DiduzCore::ColumnReader::kBlockWords; ++w) {
                std::uint64_t bits = run.present[w];
                const auto n = static_cast<std::uint64_t>(DiduzCore::bitCount(bits));
                if (skip >= n) {
                    skip -= n;
                    continue;
                }
                // Each step clears the lowest set bit. With bits 101100 and two to skip, 100000
                // remains, and its trailing zero count of 5 is the offset in the word.
                for (; skip > 0; --skip) bits &= bits - 1;
                row = run.base + w * 64 + std::countr_zero(bits);
                break;
            }
            return false;
        });

        ChunkEncoder open;
        bool full = false;
        // The first column may start partway down; the later ones start at row 0.
        for (; at != columns.end() && !full; ++at, row = 0) {
            store.forEach(DiduzCore::RangeRef::raw(row, at->col, lastRow, at->col),
                          [&](std::int64_t r, std::int64_t c, const CellView& cell) {
                              open.add(r, c, cell, task.lossy);
                              // Tested after the cell is added, so a chunk gets at least one
                              // record and may overshoot the byte limits by one cell. That is why
                              // the finished payload is measured again below.
                              full = open.records() >= maxChunkRecords ||
                                     open.recordBytes() > maxChunkRecordBytes ||
                                     open.recordBytes() + open.stringBytes() > chunkSoftLimit;
                              return !full;
                          });
        }
        task.end = task.start + static_cast<std::uint64_t>(open.records());

        std::vector<std::uint8_t> raw = open.raw();
        if (raw.size() > maxRawLength)
            throw DiduzIOError::invalidWorkbook("Sheet \u201c" + std::string(sheetName) +
                                                "\u201d has a cell too large to store.");
        std::vector<std::uint8_t> packed = Deflate::compress(raw, level, false);
        if (packed.size() > std::numeric_limits<std::uint32_t>::max())
            throw DiduzIOError::invalidWorkbook("Sheet \u201c" + std::string(sheetName) +
                                                "\u201d has a cell too large to store.");
        // The checksum covers the uncompressed payload. The braces evaluate from left to right, so
        // the packed size is read before the vector is moved away.
        task.chunk =
            ClosedChunk{static_cast<std::uint32_t>(raw.size()), static_cast<std::uint32_t>(packed.size()),
                        static_cast<std::uint32_t>(open.records()), Deflate::crc32(raw), std::move(packed)};
    } catch (...) {
        // Kept instead of thrown: the start was a guess, and encode ignores the error if that
        // guess proves wrong.
        task.error = std::current_exception();
    }
}

}  // namespace

EncodeResult encode(const DiduzCore::CellStore& store, std::int32_t level, std::string_view sheetName) {
    auto outsideGrid = [&] {
        return DiduzIOError::invalidWorkbook("Sheet \u201c" + std::string(sheetName) +
                                             "\u201d has cells outside the grid.");
    };
    // The walk: every column in order, up to the first that holds cells off the grid.
    std::vector<WalkColumn> columns;
    std::uint64_t total = 0;
    bool offGrid = false;
    std::vector<std::int64_t> indexes = store.columnIndexes();
    std::sort(indexes.begin(), indexes.end());
    for (std::int64_t col : indexes) {
        if (col < 0 || col > lastCol) {
            // Not raised yet: the cells ahead of this point are still encoded, so that a failure
            // among them is reported first.
            offGrid = true;
            break;
        }
        std::int64_t onGrid = 0;
        const DiduzCore::ColumnReader reader(store, col);
        reader.forEachRun(0, lastRow, [&](const DiduzCore::ColumnReader::Run& run) {
            onGrid += run.count;
            return true;
        });
        if (onGrid > 0) {
            columns.push_back(WalkColumn{col, total, static_cast<std::uint64_t>(onGrid)});
            total += static_cast<std::uint64_t>(onGrid);
        }
        // The walk counted rows within the grid, so a different column size means that some cells
        // lie outside it. Those inside have already joined the walk.
        if (onGrid != store.columnSize(col)) {
            offGrid = true;
            break;
        }
    }

    // Chunks are encoded a window at a time in parallel, each from where the one before it would
    // end when it closes at its record limit; a chunk that closed early (by its size) makes the
    // following ones of its window start again from where it really ended. The chunks are those of
    // encoding one after another, and the first failure met in that order is the one raised.
    EncodeResult result;
    std::vector<ClosedChunk> chunks;
    const unsigned workers = poolWorkers();
    const std::size_t windowSize = std::size_t{workers} * 2;
    std::uint64_t written = 0;
    while (written < total) {
        std::vector<ChunkTask> window;
        // Starts are guessed 50,000 apart: for 120,000 cells they are 0, 50,000 and 100,000.
        for (std::uint64_t s = written; window.size() < windowSize && s < total;
             s += static_cast<std::uint64_t>(maxChunkRecords))
            window.emplace_back().start = s;
        runParallel(window.size(), workers,
                    [&](std::size_t i) { encodeTask(store, columns, window[i], level, sheetName); });
        for (ChunkTask& task : window) {
            // If the chunk at 0 closed at 30,000, the one begun at 50,000 no longer fits and is
            // discarded with all after it; the next window starts at 30,000. This test must
            // precede the error check, or a discarded chunk's failure could be raised. The first
            // task starts at `written`, so each pass either advances or throws.
            if (task.start != written) break;
            if (task.error) std::rethrow_exception(task.error);
            result.lossy = result.lossy || task.lossy;
            written = task.end;
            chunks.push_back(std::move(task.chunk));
        }
    }
    if (offGrid) throw outsideGrid();
    if (chunks.size() > std::numeric_limits<std::uint32_t>::max()) throw outsideGrid();

    std::size_t size = partHeaderSize;
    // The exact final size: 20 bytes of part header (4 + 4 + 8 + 4), then for each chunk four
    // 32-bit fields and its packed bytes. A field added below needs the header constants changed
    // as well.
    for (const ClosedChunk& c : chunks) size += chunkHeaderSize + c.bytes.size();
    Buffer out;
    out.bytes().reserve(size);
    out.append(std::string_view("ZKCL"));
    out.u32(formatVersion);
    out.u64(written);
    out.u32(static_cast<std::uint32_t>(chunks.size()));
    for (const ClosedChunk& c : chunks) {
        out.u32(c.rawLength);
        out.u32(c.compressedLength);
        out.u32(c.cellCount);
        out.u32(c.checksum);
        out.append(c.bytes);
    }
    result.data = std::move(out.bytes());
    return result;
}

}  // namespace DiduzIO::NativeCells
