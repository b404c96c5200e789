#include "DiduzIO/Zip/Deflate.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "DiduzIO/DiduzIOError.hpp"
#include "Platform/Dispatch/ParallelLoop.hpp"
#include "Platform/Dispatch/ThreadPool.hpp"

namespace DiduzIO {

namespace {

constexpr size_t kBlock = 65536;
constexpr size_t kSlice = size_t{1} << 30;
constexpr int64_t kMaxReserve = 67108864;

// Ends a zlib stream on every exit path.
struct InflateStream {
    z_stream z{};
    bool open = false;
    ~InflateStream() {
        if (open) inflateEnd(&z);
    }
};

// libdeflate's compressors of the levels 0 to 9 that one thread has used, made on first use: a compressor
// holds a few hundred kilobytes of tables that would otherwise be allocated and cleared for every call.
struct Compressors {
    std::array<libdeflate_compressor*, 10> byLevel{};
    ~Compressors() {
        for (libdeflate_compressor* c : byLevel)
            if (c) libdeflate_free_compressor(c);
    }
    libdeflate_compressor* of(int32_t level) {
        libdeflate_compressor*& c = byLevel[static_cast<size_t>(level)];
        if (!c) c = libdeflate_alloc_compressor(level);
        if (!c) throw DiduzIOError::internalError("libdeflate could not allocate a compressor");
        return c;
    }
};

// libdeflate's decompressor of one thread, made on first use.
struct Decompressor {
    libdeflate_decompressor* d = nullptr;
    ~Decompressor() {
        if (d) libdeflate_free_decompressor(d);
    }
};

}  // namespace

namespace {

// The level asked for, -1 standing for 6; DiduzIOError.internalError outside 0 to 9.
int32_t checkedLevel(int32_t level) {
    if (level == Z_DEFAULT_COMPRESSION) return 6;
    if (level < 0 || level > 9) throw DiduzIOError::internalError("Deflate level outside 0 to 9");
    return level;
}

// libdeflate's compressor of `level` for the calling thread.
libdeflate_compressor* compressorOf(int32_t level) {
    thread_local Compressors compressors;
    return compressors.of(level);
}

// A bare Deflate stream of the whole buffer in one call of libdeflate, in about a third of zlib's time at
// the same level and a little smaller.
std::vector<uint8_t> libdeflateRaw(std::span<const uint8_t> data, int32_t level) {
    libdeflate_compressor* const c = compressorOf(level);
    const size_t bound = libdeflate_deflate_compress_bound(c, data.size());
    // Compressed into storage of the bound (about the input's size, left uncleared) and copied out at
    // its exact size, with room for the few bytes that open the end of a piece (openEnd).
    const std::unique_ptr<uint8_t[]> room(new uint8_t[bound]);
    const size_t n = libdeflate_deflate_compress(c, data.data(), data.size(), room.get(), bound);
    if (n == 0) throw DiduzIOError::internalError("libdeflate compression failed");
    std::vector<uint8_t> out;
    out.reserve(n + 5);
    out.assign(room.get(), room.get() + n);
    return out;
}

// A zlib stream of the whole buffer in one call of libdeflate.
std::vector<uint8_t> libdeflateZlib(std::span<const uint8_t> data, int32_t level) {
    libdeflate_compressor* const c = compressorOf(level);
    const size_t bound = libdeflate_zlib_compress_bound(c, data.size());
    const std::unique_ptr<uint8_t[]> room(new uint8_t[bound]);
    const size_t n = libdeflate_zlib_compress(c, data.data(), data.size(), room.get(), bound);
    if (n == 0) throw DiduzIOError::internalError("libdeflate compression failed");
    return std::vector<uint8_t>(room.get(), room.get() + n);
}

// Turns the complete bare Deflate stream `stream` into the front of a longer one: the final-block flag
// of its last block is cleared and an empty stored block brings it to a byte boundary (the marker
// 00 00 FF FF of a sync flush), so that the next piece's blocks follow it. The block edges are found by
// inflating the stream block by block (zlib stops at each edge and tells how many bits of the last
// byte it left unread).
void openEnd(std::vector<uint8_t>& stream) {
    InflateStream s;
    if (inflateInit2(&s.z, -15) != Z_OK) throw DiduzIOError::internalError("zlib inflateInit failed");
    s.open = true;
    s.z.next_in = stream.data();
    s.z.avail_in = static_cast<uInt>(stream.size());
    // Where the header of the block being inflated starts: its first bit is the final-block flag.
    size_t headerByte = 0;
    uint8_t headerBit = 1;
    std::array<uint8_t, kBlock> junk;
    for (;;) {
        s.z.next_out = junk.data();
        s.z.avail_out = static_cast<uInt>(junk.size());
        const int rc = inflate(&s.z, Z_BLOCK);
        if (rc != Z_OK) throw DiduzIOError::internalError("a deflated piece does not inflate");
        if ((s.z.data_type & 128) == 0) continue;  // inside a block, the output full
        const size_t consumed = stream.size() - s.z.avail_in;
        const int unread = s.z.data_type & 7;
        if (s.z.data_type & 64) {  // the last block has ended
            if (s.z.avail_in != 0) throw DiduzIOError::internalError("a deflated piece does not inflate");
            stream[headerByte] = static_cast<uint8_t>(stream[headerByte] & ~headerBit);
            // The bits after the end-of-block code, zero, begin the stored block's header (three zero
            // bits, then the rest of the byte); a byte more holds it when fewer than three are left.
            if (unread > 0) stream.back() = static_cast<uint8_t>(stream.back() & ((1u << (8 - unread)) - 1));
            if (unread < 3) stream.push_back(0);
            stream.insert(stream.end(), {0x00, 0x00, 0xFF, 0xFF});
            return;
        }
        if (unread > 0) {
            headerByte = consumed - 1;
            headerBit = static_cast<uint8_t>(1u << (8 - unread));
        } else {
            headerByte = consumed;
            headerBit = 1;
        }
        if (headerByte >= stream.size()) throw DiduzIOError::internalError("a deflated piece does not inflate");
    }
}

}  // namespace

// Every stream is compressed by libdeflate: ZIP entries as bare Deflate streams, whole or in pieces
// (compressInPieces), cell chunks of native packages as zlib streams.
std::vector<uint8_t> Deflate::compress(std::span<const uint8_t> data, int32_t level, bool raw) {
    level = checkedLevel(level);
    return raw ? libdeflateRaw(data, level) : libdeflateZlib(data, level);
}

namespace {

// Calls `use` with the runs of the parts joined that make up the bytes [from, to), in order.
template <class Use>
void eachRun(std::span<const std::string_view> parts, std::size_t from, std::size_t to, Use&& use) {
    std::size_t at = 0;
    for (const std::string_view part : parts) {
        const std::size_t end = at + part.size();
        if (end > from && at < to) {
            const std::size_t b = std::max(from, at) - at, e = std::min(to, end) - at;
            use(std::span(reinterpret_cast<const uint8_t*>(part.data()) + b, e - b));
        }
        at = end;
        if (at >= to) break;
    }
}

// One piece of a stream compressed in pieces: the bytes [begin, end) of the parts joined, deflated on their
// own (libdeflate takes no history) and, unless it is the last, opened at its end for the next piece to
// follow (openEnd). A piece that lies in one run is deflated where it lies, others are gathered first.
std::vector<uint8_t> deflateRuns(std::span<const std::string_view> parts, std::size_t begin, std::size_t end,
                                 bool last, int32_t level) {
    std::span<const uint8_t> piece;
    std::vector<uint8_t> gathered;
    std::size_t runs = 0;
    eachRun(parts, begin, end, [&](std::span<const uint8_t> run) {
        if (runs++ == 0) {
            piece = run;
            return;
        }
        if (runs == 2) {
            gathered.reserve(end - begin);
            gathered.assign(piece.begin(), piece.end());
        }
        gathered.insert(gathered.end(), run.begin(), run.end());
    });
    if (runs > 1) piece = gathered;
    std::vector<uint8_t> out = libdeflateRaw(piece, level);
    std::vector<uint8_t>().swap(gathered);
    if (!last) openEnd(out);
    return out;
}

}  // namespace

std::vector<uint8_t> Deflate::compressInPieces(std::span<const std::string_view> parts, int32_t level, std::size_t pieceSize) {
    pieceSize = std::max<std::size_t>(pieceSize, 65536);
    std::size_t size = 0;
    for (const std::string_view part : parts) size += part.size();
    if (size < 2 * pieceSize) {
        std::vector<uint8_t> joined;
        joined.reserve(size);
        eachRun(parts, 0, size, [&](std::span<const uint8_t> run) { joined.insert(joined.end(), run.begin(), run.end()); });
        return compress(joined, level, true);
    }
    level = checkedLevel(level);
    const std::size_t count = (size + pieceSize - 1) / pieceSize;
    std::vector<std::vector<uint8_t>> pieces(count);
    Platform::forEach(Platform::ThreadPool::shared(), count, count - 1, [&](std::size_t i) {
        const std::size_t begin = i * pieceSize;
        pieces[i] = deflateRuns(parts, begin, std::min(size, begin + pieceSize), i + 1 == count, level);
    });
    std::size_t total = 0;
    for (const auto& p : pieces) total += p.size();
    std::vector<uint8_t> out;
    out.reserve(total);
    for (auto& p : pieces) {
        out.insert(out.end(), p.begin(), p.end());
        std::vector<uint8_t>().swap(p);
    }
    return out;
}

std::vector<uint8_t> Deflate::compressPiece(std::span<const std::string_view> parts, std::size_t begin, std::size_t end,
                                            bool last, int32_t level) {
    level = checkedLevel(level);
    if (begin > end) throw DiduzIOError::internalError("a piece outside its data");
    return deflateRuns(parts, begin, end, last, level);
}

uint32_t Deflate::crc32(std::span<const std::string_view> parts, std::size_t begin, std::size_t end) {
    uint32_t crc = 0;
    eachRun(parts, begin, end, [&](std::span<const uint8_t> run) { crc = crc32(run, crc); });
    return crc;
}

std::vector<uint8_t> Deflate::compressInPieces(std::span<const uint8_t> data, int32_t level, std::size_t pieceSize) {
    pieceSize = std::max<std::size_t>(pieceSize, 65536);
    if (data.size() < 2 * pieceSize) return compress(data, level, true);
    const std::string_view whole(reinterpret_cast<const char*>(data.data()), data.size());
    return compressInPieces(std::span<const std::string_view>(&whole, 1), level, pieceSize);
}

std::vector<uint8_t> Deflate::decompress(std::span<const uint8_t> data, int64_t limit, bool raw,
                                         std::optional<int64_t> expectedSize, std::string_view what) {
    std::vector<uint8_t> out;
    if (expectedSize && *expectedSize > 0) {
        const int64_t reserve = std::min({std::max<int64_t>(limit, 0), *expectedSize, kMaxReserve});
        out.reserve(static_cast<size_t>(reserve));
    }
    decompress(data, limit, raw, what, [&out](std::span<const uint8_t> block) { out.insert(out.end(), block.begin(), block.end()); });
    return out;
}

int64_t Deflate::decompress(std::span<const uint8_t> data, int64_t limit, bool raw, std::string_view what,
                            const std::function<void(std::span<const uint8_t>)>& sink) {
    InflateStream s;
    if (inflateInit2(&s.z, raw ? -15 : 15) != Z_OK) {
        throw DiduzIOError::internalError("zlib inflateInit failed");
    }
    s.open = true;
    const uint64_t cap = limit < 0 ? 0 : static_cast<uint64_t>(limit);
    uint64_t total = 0;
    std::vector<uint8_t> block(kBlock);
    size_t pos = 0;
    while (pos < data.size()) {
        const size_t n = std::min(kSlice, data.size() - pos);
        s.z.next_in = const_cast<Bytef*>(data.data() + pos);
        s.z.avail_in = static_cast<uInt>(n);
        pos += n;
        for (;;) {
            s.z.next_out = block.data();
            s.z.avail_out = static_cast<uInt>(kBlock);
            const int rc = inflate(&s.z, Z_NO_FLUSH);
            const size_t produced = kBlock - s.z.avail_out;
            if (produced > 0) {
                // The cap is tested before the block is handed on; the output never exceeds cap.
                if (produced > cap - total) {
                    throw DiduzIOError::unsafeArchive(std::string(what) +
                                                      " expands beyond the allowed size (" +
                                                      std::to_string(limit) + " bytes)");
                }
                total += produced;
                sink(std::span<const uint8_t>(block.data(), produced));
            }
            if (rc == Z_STREAM_END) return static_cast<int64_t>(total);
            if (rc == Z_OK) {
                if (s.z.avail_in > 0 || s.z.avail_out == 0) continue;
                break;
            }
            if (rc == Z_BUF_ERROR && s.z.avail_in == 0) break;
            throw DiduzIOError::corrupted(std::string(what),
                                          "invalid compressed data (zlib " + std::to_string(rc) + ")");
        }
    }
    throw DiduzIOError::corrupted(std::string(what), "compressed data is truncated");
}

bool Deflate::inflateExact(std::span<const uint8_t> data, std::span<uint8_t> out) {
    thread_local Decompressor decompressor;
    if (!decompressor.d) decompressor.d = libdeflate_alloc_decompressor();
    if (!decompressor.d) return false;
    // Without a place for the produced count, libdeflate succeeds only when it fills `out` exactly.
    return libdeflate_deflate_decompress(decompressor.d, data.data(), data.size(), out.data(), out.size(), nullptr) ==
           LIBDEFLATE_SUCCESS;
}

uint32_t Deflate::crc32Combine(uint32_t first, uint32_t second, uint64_t secondSize) {
    return static_cast<uint32_t>(::crc32_combine(first, second, static_cast<z_off_t>(secondSize)));
}

// libdeflate's CRC-32 is the same function as zlib's, several times faster on processors with
// carry-less multiplication, and takes the whole length at once.
uint32_t Deflate::crc32(std::span<const uint8_t> data, uint32_t running) {
    return data.empty() ? running : libdeflate_crc32(running, data.data(), data.size());
}

}  // namespace DiduzIO
