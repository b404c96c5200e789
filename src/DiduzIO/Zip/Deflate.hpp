#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace DiduzIO {

/// The one door to Deflate: raw Deflate streams (ZIP entries) and zlib streams (cell chunks),
/// inflation under a hard output cap, and CRC-32. Streams are compressed by libdeflate (one call over
/// each buffer or piece) at its levels 0 to 9, and inflated by zlib, or by libdeflate where the size is
/// known. Callable from any thread.
struct Deflate {
    /// Compresses `data` at `level` (-1 for 6, or 0 to 9); `raw` gives a bare Deflate stream, otherwise
    /// a zlib stream with header and Adler-32 trailer. Throws DiduzIOError.internalError, also for a
    /// level outside that range.
    static std::vector<uint8_t> compress(std::span<const uint8_t> data, int32_t level, bool raw);

    /// A raw Deflate stream of `data` compressed in pieces on the threads of the pool: each piece of
    /// `pieceSize` bytes is deflated on its own and all but the last end in an empty stored block on a
    /// byte boundary, so the pieces joined are one valid stream, a little larger than compress() gives.
    /// Data of less than two pieces is compressed by compress() on the calling thread.
    static std::vector<uint8_t> compressInPieces(std::span<const uint8_t> data, int32_t level,
                                                 std::size_t pieceSize = std::size_t{1} << 20);

    /// compressInPieces() of the bytes of `parts` joined, without joining them: each piece and the
    /// window before it are gathered into a buffer of their own on the thread that deflates them.
    static std::vector<uint8_t> compressInPieces(std::span<const std::string_view> parts, int32_t level,
                                                 std::size_t pieceSize = std::size_t{1} << 20);

    /// One piece of compressInPieces(): the bytes [begin, end) of `parts` joined, deflated and ended on
    /// a byte boundary unless `last`, which ends the stream. Pieces cut at the same places give the
    /// bytes compressInPieces() gives. Throws DiduzIOError.internalError.
    static std::vector<uint8_t> compressPiece(std::span<const std::string_view> parts, std::size_t begin, std::size_t end,
                                              bool last, int32_t level);

    /// Inflates `data`, refusing to produce more than `limit` bytes (DiduzIOError.unsafeArchive).
    /// `expectedSize` only sizes the first reservation (never beyond 64 MiB). `what` names the
    /// thing being inflated in messages (an entry name, "cell chunk").
    static std::vector<uint8_t> decompress(std::span<const uint8_t> data, int64_t limit, bool raw,
                                           std::optional<int64_t> expectedSize, std::string_view what);

    /// decompress() handing each inflated block to `sink` instead of gathering them; returns the
    /// number of bytes produced. The same limit and errors.
    static int64_t decompress(std::span<const uint8_t> data, int64_t limit, bool raw, std::string_view what,
                              const std::function<void(std::span<const uint8_t>)>& sink);
    /// Inflates the raw Deflate stream `data` in one call (libdeflate) into `out`, which must be exactly
    /// as large as the stream inflates to; false when the stream is invalid or inflates to any other size
    /// (never writing past `out`). For callers that know the size and fall back to decompress() for the
    /// precise error.
    static bool inflateExact(std::span<const uint8_t> data, std::span<uint8_t> out);
    /// CRC-32 (ISO-HDLC, as in ZIP, PNG and zlib); 0 for empty data. `crc` continues a running value.
    static uint32_t crc32(std::span<const uint8_t> data, uint32_t crc = 0);
    /// The CRC-32 of the bytes [begin, end) of `parts` joined.
    static uint32_t crc32(std::span<const std::string_view> parts, std::size_t begin, std::size_t end);
    /// The CRC-32 of two buffers joined, from the CRC-32 of each and the second's length.
    static uint32_t crc32Combine(uint32_t first, uint32_t second, uint64_t secondSize);
};

}  // namespace DiduzIO
