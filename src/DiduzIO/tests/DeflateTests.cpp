#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/Zip/Deflate.hpp"
#include "DiduzIO/tests/IOTestSupport.hpp"

using namespace DiduzIO;
using DiduzIO::Testing::caught;

namespace {

std::vector<uint8_t> bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

std::vector<uint8_t> sample(size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245 + 12345;
        v[i] = static_cast<uint8_t>((x >> 16) % 7 + 'a');  // compressible but not trivial
    }
    return v;
}

}  // namespace

TEST(Deflate, RoundTripsRawAndZlibIncludingEmptyAndMultiBlock) {
    for (bool raw : {true, false}) {
        for (int32_t level : {-1, 0, 1, 4, 6, 9}) {
            for (size_t n : {size_t{0}, size_t{1}, size_t{1000}, size_t{300'000}}) {
                const auto data = sample(n);
                const auto packed = Deflate::compress(data, level, raw);
                EXPECT_FALSE(packed.empty());
                EXPECT_EQ(
                    Deflate::decompress(packed, static_cast<int64_t>(n), raw, static_cast<int64_t>(n), "x"),
                    data)
                    << "raw=" << raw << " level=" << level << " n=" << n;
                if (level > 0 && n == 300'000) {
                    EXPECT_LT(packed.size(), n / 2) << "raw=" << raw << " level=" << level;
                }
            }
        }
    }
}

// zlib's range of levels holds for both kinds of stream.
TEST(Deflate, LevelsOutsideZlibsRangeAreRefused) {
    const auto data = sample(100);
    for (bool raw : {true, false}) {
        for (int32_t level : {-2, 10, 12}) {
            const auto e = caught([&] { Deflate::compress(data, level, raw); });
            EXPECT_EQ(e.kind(), DiduzIOError::Kind::internalError) << "raw=" << raw << " level=" << level;
        }
    }
}

// A stream compressed in pieces on several threads inflates as one stream, whatever the sizes around
// the pieces' edges, and costs little beside compressing on one thread: each piece starts without
// history and with tables of its own (on this very repetitive text, about 120 bytes a piece).
TEST(Deflate, PiecesJoinIntoOneStream) {
    constexpr size_t piece = 65536;
    std::vector<uint8_t> text;
    for (int i = 0; text.size() < 9 * piece; ++i) {
        const std::string row = "<table:table-row><table:table-cell office:value=\"" + std::to_string(i * 7 % 1000) +
                                "\"/></table:table-row>\n";
        text.insert(text.end(), row.begin(), row.end());
    }
    for (size_t n : {size_t{0}, 2 * piece - 1, 2 * piece, 2 * piece + 1, 5 * piece, text.size()}) {
        const std::span<const uint8_t> data(text.data(), n);
        const auto joined = Deflate::compressInPieces(data, 6, piece);
        EXPECT_EQ(Deflate::decompress(joined, static_cast<int64_t>(n), true, static_cast<int64_t>(n), "x"),
                  std::vector<uint8_t>(data.begin(), data.end()))
            << n;
        const std::size_t whole = Deflate::compress(data, 6, true).size(), pieces = (n + piece - 1) / piece;
        EXPECT_LE(joined.size(), whole * 102 / 100 + 200 * pieces + 64) << n;
    }
}

// Each piece but the last ends wherever its last block happens to end, in any bit of a byte, after
// Huffman or stored blocks: the joined stream inflates to the data for every level and kind of data,
// through zlib and through libdeflate alike.
TEST(Deflate, PieceEndsJoinAfterEveryKindOfBlock) {
    constexpr size_t piece = 65536;
    std::vector<uint8_t> text;
    for (int i = 0; text.size() < 5 * piece; ++i) {
        const std::string row = "<c r=\"B" + std::to_string(i) + "\"><f>A" + std::to_string(i) + "*1.5</f><v>" +
                                std::to_string(i * 1.5) + "</v></c>";
        text.insert(text.end(), row.begin(), row.end());
    }
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> kinds = {
        {"text", text}, {"noise", sample(5 * piece)}, {"zeros", std::vector<uint8_t>(5 * piece, 0)}};
    for (const auto& [kind, all] : kinds) {
        std::vector<uint8_t> noisy = all;
        if (std::string_view(kind) == "noise") {  // bytes that do not shrink: stored blocks
            uint32_t x = 99;
            for (auto& b : noisy) b = static_cast<uint8_t>((x = x * 1664525 + 1013904223) >> 24);
        }
        for (int32_t level : {0, 1, 5, 9}) {
            for (size_t k = 0; k < 12; ++k) {
                const size_t n = 2 * piece + 1 + k * 15'013;  // up to 4.6 pieces
                ASSERT_LE(n, noisy.size());
                const std::span<const uint8_t> data(noisy.data(), n);
                const auto joined = Deflate::compressInPieces(data, level, piece);
                const std::vector<uint8_t> expected(data.begin(), data.end());
                EXPECT_EQ(Deflate::decompress(joined, static_cast<int64_t>(n), true, std::nullopt, "x"), expected)
                    << kind << " " << level << " " << n;
                std::vector<uint8_t> out(n);
                EXPECT_TRUE(Deflate::inflateExact(joined, out)) << kind << " " << level << " " << n;
                EXPECT_EQ(out, expected) << kind << " " << level << " " << n;
            }
        }
    }
}

// Data held in pieces deflates to the very bytes of the same data in one buffer, wherever it is cut:
// inside a window, on a piece's edge, into runs of one byte, with empty runs between.
TEST(Deflate, PartsDeflateAsTheirJoinedBytes) {
    constexpr size_t piece = 65536;
    std::string text;
    for (int i = 0; text.size() < 5 * piece; ++i)
        text += "<row r=\"" + std::to_string(i) + "\"><c r=\"A" + std::to_string(i) + "\"><v>" + std::to_string(i * 13 % 977) + "</v></c></row>";
    for (size_t n : {size_t{0}, size_t{100}, 2 * piece - 1, 2 * piece + 1, text.size()}) {
        const std::string_view data(text.data(), n);
        const auto whole = Deflate::compressInPieces(std::span(reinterpret_cast<const uint8_t*>(data.data()), n), 6, piece);
        for (size_t cut : {size_t{1}, size_t{7}, size_t{20'000}, piece, piece + 32'768, 3 * piece + 5}) {
            if (cut == 1 && n > 2 * piece + 1) continue;  // a run per byte: the short cases suffice
            std::vector<std::string_view> parts;
            for (size_t at = 0; at < n; at += cut) {
                parts.push_back(data.substr(at, cut));
                if (at % (3 * cut) == 0) parts.push_back({});
            }
            EXPECT_EQ(Deflate::compressInPieces(parts, 6, piece), whole) << n << " " << cut;
        }
    }
}

TEST(Deflate, OutputCapIsExactAndStopsBombs) {
    const std::vector<uint8_t> zeros(200'000, 0);
    const auto packed = Deflate::compress(zeros, 9, true);
    EXPECT_EQ(Deflate::decompress(packed, 200'000, true, std::nullopt, "a.xml").size(), 200'000u);
    const auto e = caught([&] { Deflate::decompress(packed, 199'999, true, 200'000, "a.xml"); });
    EXPECT_EQ(e.kind(), DiduzIOError::Kind::unsafeArchive);
    EXPECT_EQ(e.text(), "a.xml expands beyond the allowed size (199999 bytes)");

    // A huge expected size never reserves beyond the cap, and a bomb stops at the cap.
    const std::vector<uint8_t> big(50'000'000, 0);
    const auto bomb = Deflate::compress(big, 9, true);
    const auto e2 = caught([&] { Deflate::decompress(bomb, 1'000'000, true, int64_t{1} << 62, "bomb"); });
    EXPECT_EQ(e2.kind(), DiduzIOError::Kind::unsafeArchive);
}

TEST(Deflate, TruncatedInvalidAndTrailingBytes) {
    const auto data = sample(5000);
    auto packed = Deflate::compress(data, 6, true);
    const std::vector<uint8_t> cut(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
    auto e = caught([&] { Deflate::decompress(cut, 10'000, true, std::nullopt, "cell chunk"); });
    EXPECT_EQ(e.kind(), DiduzIOError::Kind::corrupted);
    EXPECT_EQ(e.part(), "cell chunk");
    EXPECT_EQ(e.text(), "compressed data is truncated");

    e = caught(
        [&] { Deflate::decompress(bytes("not a deflate stream at all"), 100, false, std::nullopt, "z"); });
    EXPECT_EQ(e.text(), "invalid compressed data (zlib -3)");
    e = caught([&] { Deflate::decompress({}, 100, true, std::nullopt, "z"); });
    EXPECT_EQ(e.text(), "compressed data is truncated");

    packed.insert(packed.end(), {1, 2, 3, 4});
    EXPECT_EQ(Deflate::decompress(packed, 10'000, true, std::nullopt, "x"), data);
}

TEST(Deflate, Crc32KnownValues) {
    EXPECT_EQ(Deflate::crc32({}), 0u);
    EXPECT_EQ(Deflate::crc32(bytes("123456789")), 0xCBF43926u);
    EXPECT_EQ(Deflate::crc32(bytes("The quick brown fox jumps over the lazy dog")), 0x414FA339u);
}
