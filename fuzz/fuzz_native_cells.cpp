// The cell-part decoder of the native package, in strict and in recovery mode: any bytes decode or
// fail with a DiduzIOError; recovery never fails where strict mode succeeds; and a decoded store
// encodes to bytes that decode and encode again to the same bytes.
// Option bits: 0 strict mode, 1 the input is one chunk's raw payload (a 16-bit cell count, then the
// payload) wrapped here in a valid part, so that the checksum and compression do not stop the
// search, 2 (with bit 1) the chunk twice, 3 the encode round trip.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/Native/NativeCells.hpp"
#include "DiduzIO/Support/LoadMeter.hpp"
#include "DiduzIO/Zip/Deflate.hpp"
#include "FuzzSupport.hpp"

namespace NC = DiduzIO::NativeCells;

namespace {

constexpr std::int64_t kMaxCells = 1'000'000;

std::vector<std::uint8_t> wrapped(std::span<const std::uint8_t> input, bool twice) {
    std::uint32_t cellCount = 0;
    if (input.size() >= 2) {
        cellCount = input[0] | std::uint32_t{input[1]} << 8;
        input = input.subspan(2);
    }
    const std::vector<std::uint8_t> packed = DiduzIO::Deflate::compress(input, 1, false);
    const int chunks = twice ? 2 : 1;
    NC::Buffer b;
    b.append(std::string_view("ZKCL"));
    b.u32(NC::formatVersion);
    b.u64(std::uint64_t{cellCount} * chunks);
    b.u32(static_cast<std::uint32_t>(chunks));
    for (int i = 0; i < chunks; ++i) {
        b.u32(static_cast<std::uint32_t>(input.size()));
        b.u32(static_cast<std::uint32_t>(packed.size()));
        b.u32(cellCount);
        b.u32(DiduzIO::Deflate::crc32(input));
        b.append(packed);
    }
    return std::move(b.bytes());
}

NC::DecodeResult decoded(std::span<const std::uint8_t> part, bool strict) {
    DiduzIO::LoadMeter meter(DiduzIO::LoadBudget{}, static_cast<std::int64_t>(part.size()));
    return NC::decode(part, strict, kMaxCells, &meter);
}

void checkRoundTrip(const DiduzCore::CellStore& store) {
    std::vector<std::uint8_t> first;
    try {
        first = NC::encode(store, 1, "Fuzz").data;
    } catch (const DiduzIO::DiduzIOError&) {
        return;  // a decoded store the encoder refuses (such as a text too large to store)
    }
    NC::DecodeResult again;
    try {
        again = decoded(first, true);
    } catch (const DiduzIO::DiduzIOError&) {
        ZelkFuzz::brokenInvariant("an encoded store does not decode");
    }
    if (again.store.count() != store.count())
        ZelkFuzz::brokenInvariant("a round trip changes the cell count");
    if (NC::encode(again.store, 1, "Fuzz").data != first)
        ZelkFuzz::brokenInvariant("a round trip changes the encoded bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ZelkFuzz::Input in(data, size);
    std::vector<std::uint8_t> part;
    std::span<const std::uint8_t> bytes = in.rest;
    if (in.bit(1)) {
        part = wrapped(in.rest, in.bit(2));
        bytes = part;
    }
    try {
        NC::DecodeResult result = decoded(bytes, in.bit(0));
        if (in.bit(0) && (!result.badChunks.empty() || result.lostCells != 0))
            ZelkFuzz::brokenInvariant("strict mode dropped a chunk");
        if (in.bit(3)) checkRoundTrip(result.store);
    } catch (const DiduzIO::DiduzIOError&) {
        return 0;
    }
    if (in.bit(0)) {
        // Whatever strict mode reads, recovery reads without dropping anything.
        try {
            if (!decoded(bytes, false).badChunks.empty())
                ZelkFuzz::brokenInvariant("recovery dropped what strict mode read");
        } catch (const DiduzIO::DiduzIOError&) {
            ZelkFuzz::brokenInvariant("recovery failed where strict mode did not");
        }
    }
    return 0;
}
