#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "DiduzCore/Engine/LambdaValue.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/CellStore.hpp"
#include "DiduzCore/Model/Formula.hpp"
#include "DiduzCore/Model/NodeBlocks.hpp"
#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/Native/NativeCells.hpp"
#include "DiduzIO/Support/LoadMeter.hpp"
#include "DiduzIO/Zip/Deflate.hpp"
#include "TestSupport/Cells.hpp"

using namespace DiduzCore;
using namespace DiduzIO;
namespace NC = DiduzIO::NativeCells;
using Bytes = std::vector<std::uint8_t>;

namespace {

std::uint32_t u32At(const Bytes& d, std::size_t at) {
    return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | std::uint32_t(d[at + 3]) << 24;
}

struct ChunkInfo {
    std::size_t offset;  // of the chunk header
    std::uint32_t rawLength, compressedLength, cellCount;
};

std::vector<ChunkInfo> chunksOf(const Bytes& part) {
    std::vector<ChunkInfo> out;
    std::size_t at = 20;
    for (std::uint32_t i = 0; i < u32At(part, 16); ++i) {
        out.push_back({at, u32At(part, at), u32At(part, at + 4), u32At(part, at + 8)});
        at += 16 + u32At(part, at + 4);
    }
    return out;
}

Bytes rawOf(const Bytes& part, const ChunkInfo& c) {
    return Deflate::decompress(std::span(part).subspan(c.offset + 16, c.compressedLength), c.rawLength, false,
                               std::nullopt, "test");
}

// A part from raw payloads given with their cell counts.
Bytes makePart(const std::vector<std::pair<Bytes, std::uint32_t>>& chunks, std::uint64_t declared = 0,
               std::int32_t level = 6) {
    NC::Buffer b;
    b.append(std::string_view("ZKCL"));
    b.u32(1);
    b.u64(declared);
    b.u32(static_cast<std::uint32_t>(chunks.size()));
    for (const auto& [raw, count] : chunks) {
        Bytes packed = Deflate::compress(raw, level, false);
        b.u32(static_cast<std::uint32_t>(raw.size()));
        b.u32(static_cast<std::uint32_t>(packed.size()));
        b.u32(count);
        b.u32(Deflate::crc32(raw));
        b.append(packed);
    }
    return b.bytes();
}

using TestSupport::cachedFormula;

CellStore column(std::int64_t rows, std::int64_t col = 0) {
    CellStore s;
    for (std::int64_t r = 0; r < rows; ++r) s.set(r, col, Cell(Value::num(static_cast<double>(r))));
    return s;
}

std::string corruptedText(const std::function<void()>& f) {
    try {
        f();
    } catch (const DiduzIOError& e) {
        EXPECT_EQ(e.kind(), DiduzIOError::Kind::corrupted);
        EXPECT_EQ(e.part(), "cells");
        return e.text();
    }
    ADD_FAILURE() << "no error";
    return {};
}

// Decodes one crafted chunk of one record in lenient mode and returns its note (empty when none).
std::string chunkNote(const Bytes& raw, std::uint32_t cells = 1) {
    auto r = NC::decode(makePart({{raw, cells}}), false, 1'000'000, nullptr);
    return r.badChunks.empty() ? "" : r.badChunks[0];
}

}  // namespace

TEST(NativeCells, EmptyStoreIsTheBareHeader) {
    auto r = NC::encode(CellStore(), 6, "Empty");
    Bytes expected = {'Z', 'K', 'C', 'L', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(r.data, expected);
    EXPECT_FALSE(r.lossy);
    auto d = NC::decode(r.data, true, 10, nullptr);
    EXPECT_EQ(d.store.count(), 0);
    EXPECT_TRUE(d.badChunks.empty());
}

TEST(NativeCells, ChunkPayloadMatchesTheByteFormat) {
    CellStore s;
    s.set(2, 1, Cell(Value::text("Total")));
    s.set(2, 2, Cell(Value::num(30), nullptr, 3));
    s.set(3, 2, Cell(Value::boolean(true)));
    s.set(5, 2, Cell(Value::num(0.5)));
    s.set(6, 2, Cell(Value::error(CellError::na)));
    auto r = NC::encode(s, 6, "S");
    auto chunks = chunksOf(r.data);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].rawLength, 34u);
    EXPECT_EQ(chunks[0].cellCount, 5u);
    Bytes expected = {0x01, 0x05, 0x54, 0x6F, 0x74, 0x61, 0x6C, 0x01, 0x02, 0x03, 0x00, 0x01,
                      0x02, 0x42, 0x06, 0x3C, 0x00, 0x01, 0x05, 0x00, 0x02, 0x01, 0x00, 0x00,
                      0x00, 0x00, 0x00, 0x00, 0xE0, 0x3F, 0x00, 0x01, 0x06, 0x07};
    EXPECT_EQ(rawOf(r.data, chunks[0]), expected);
    EXPECT_EQ(u32At(r.data, 8), 5u);  // declared cell count
}

TEST(NativeCells, NumberKinds) {
    struct Case {
        double x;
        std::uint8_t kind;
    } cases[] = {{8'999'999'999'999'999.0, 2},
                 {9e15, 1},
                 {9007199254740992.0, 1},
                 {-0.0, 1},
                 {3.0, 2},
                 {-7.0, 2},
                 {0.25, 1},
                 {1e300, 1}};
    for (const auto& c : cases) {
        CellStore s;
        s.set(0, 0, Cell(Value::num(c.x)));
        auto r = NC::encode(s, 6, "S");
        Bytes raw = rawOf(r.data, chunksOf(r.data)[0]);
        // 0 strings, column 0, row 0, then the flags byte.
        EXPECT_EQ(raw[3] & 0x0F, c.kind) << c.x;
        auto back = NC::decode(r.data, true, 10, nullptr).store.cell(0, 0);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->value.asNumber(), c.x);
        EXPECT_EQ(std::signbit(back->value.asNumber()), std::signbit(c.x));
    }
}

TEST(NativeCells, RoundTripOfEveryKind) {
    std::string longText(100'000, 'x');
    longText += "\xE2\x82\xAC";
    const std::string composed = "caf\xC3\xA9";     // é as one code point
    const std::string decomposed = "cafe\xCC\x81";  // e + combining acute
    ArrayValue inner(1, 2, {Value::text(decomposed), Value::error(CellError::div0)});
    ArrayValue outer(2, 2, {Value::num(1), Value::array(inner), Value::boolean(false), Value::blank()});

    CellStore s;
    s.set(0, 0, Cell(Value::num(42)));
    s.set(1, 0, Cell(Value::num(-1.5), nullptr, -7));
    s.set(2, 0, Cell(Value::text(longText)));
    s.set(3, 0, Cell(Value::text(composed)));
    s.set(4, 0, Cell(Value::text(decomposed)));
    s.set(5, 0, Cell(Value::boolean(false)));
    s.set(6, 0, Cell(Value::blank(), nullptr, 2));
    s.set(7, 0, Cell(Value::array(outer)));
    for (std::size_t i = 0; i < allCellErrors.size(); ++i)
        s.set(static_cast<std::int64_t>(i), 3, Cell(Value::error(allCellErrors[i])));
    auto spilled = cachedFormula("=SEQUENCE(3)", Value::num(1));
    spilled->spill = RangeRef(0, 5, 2, 5);
    s.set(0, 5, Cell(Value::num(1), spilled));
    s.set(1, 5, Cell(Value::num(2), nullptr, 0, true));
    auto vol = cachedFormula("=NOW()+A1", Value::num(45000.5));
    vol->isVolatile = true;
    s.set(0, 16383, Cell(Value::num(45000.5), vol, 9));
    s.set(1048575, 16383,
          Cell(Value::text(composed), cachedFormula("=\"caf\xC3\xA9\"", Value::text(composed))));

    auto r = NC::encode(s, 9, "All");
    EXPECT_FALSE(r.lossy);
    auto d = NC::decode(r.data, true, 1000, nullptr);
    EXPECT_EQ(d.declaredCells, s.count());
    EXPECT_EQ(d.unparsedFormulas, 0);
    ASSERT_EQ(d.store.count(), s.count());
    s.forEachAll([&](std::int64_t row, std::int64_t col, const CellView& want) {
        auto got = d.store.cell(row, col);
        ASSERT_TRUE(got) << row << "," << col;
        EXPECT_EQ(got->value, want.value) << row << "," << col;
        EXPECT_EQ(got->value.textView(), want.value.textView()) << "text bytes at " << row << "," << col;
        EXPECT_EQ(got->style, want.style);
        EXPECT_EQ(got->isSpill, want.isSpill);
        ASSERT_EQ(bool(got->formula), bool(want.formula));
        if (want.formula) {
            EXPECT_EQ(got->formula->expr().formulaText(), want.formula->expr().formulaText());
            EXPECT_EQ(got->formula->value, want.formula->value);
            EXPECT_EQ(got->formula->spill, want.formula->spill);
            EXPECT_EQ(got->formula->isVolatile, want.formula->isVolatile);
        }
    });
    // Decomposed text stays decomposed, including inside arrays.
    EXPECT_EQ(d.store.cell(4, 0)->value.textView(), decomposed);
    EXPECT_EQ(d.store.cell(3, 0)->value.textView(), composed);
    const ArrayValue& a = d.store.cell(7, 0)->value.asArray();
    EXPECT_EQ(a(0, 1).asArray()(0, 0).textView(), decomposed);
}

TEST(NativeCells, CanonicallyEquivalentTextsKeepTheirOwnEntries) {
    CellStore s;
    s.set(0, 0, Cell(Value::text("\xC3\xA9")));
    s.set(1, 0, Cell(Value::text("e\xCC\x81")));
    s.set(2, 0, Cell(Value::text("\xC3\xA9")));
    auto r = NC::encode(s, 6, "S");
    Bytes raw = rawOf(r.data, chunksOf(r.data)[0]);
    EXPECT_EQ(raw[0], 2);  // two entries: the identical third text shares the first's
}

TEST(NativeCells, LambdaIsWrittenAsPlaceholder) {
    auto lambda = Value::lambda(LambdaValue::make({"x"}, FormulaParser::parse("=x+1"), {}));
    CellStore s;
    s.set(0, 0, Cell(lambda));
    s.set(1, 0, Cell(Value::array(ArrayValue(1, 2, {Value::num(1), lambda}))));
    auto r = NC::encode(s, 6, "S");
    EXPECT_TRUE(r.lossy);
    auto d = NC::decode(r.data, true, 10, nullptr);
    EXPECT_EQ(d.store.cell(0, 0)->value, Value::error(CellError::calc));
    EXPECT_EQ(d.store.cell(1, 0)->value.asArray()(0, 1), Value::error(CellError::calc));
}

TEST(NativeCells, ChunksCloseAtFiftyThousandRecords) {
    CellStore s = column(50'001);
    s.set(0, 1, Cell(Value::text("t")));
    s.set(1, 1, Cell(Value::text("t")));
    auto r = NC::encode(s, 1, "S");
    auto chunks = chunksOf(r.data);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].cellCount, 50'000u);
    EXPECT_EQ(chunks[1].cellCount, 3u);
    // The second chunk starts afresh: its own string table, absolute coordinates (row 50,000).
    Bytes raw = rawOf(r.data, chunks[1]);
    EXPECT_EQ(raw[0], 1);  // one string, "t"
    EXPECT_EQ((Bytes{raw.begin() + 3, raw.begin() + 7}), (Bytes{0x00, 0xD0, 0x86, 0x03}));
    auto d = NC::decode(r.data, true, 1'000'000, nullptr);
    EXPECT_EQ(d.store.count(), 50'003);
    EXPECT_EQ(d.store.cell(50'000, 0)->value, Value::num(50'000));
}

TEST(NativeCells, HeaderErrors) {
    Bytes good = NC::encode(column(3), 6, "S").data;
    EXPECT_EQ(corruptedText([&] { NC::decode(Bytes(good.begin(), good.begin() + 19), false, 10, nullptr); }),
              "not a cell storage part");
    Bytes magic = good;
    magic[0] = 'X';
    EXPECT_EQ(corruptedText([&] { NC::decode(magic, false, 10, nullptr); }), "not a cell storage part");
    Bytes v2 = good;
    v2[4] = 2;
    EXPECT_EQ(corruptedText([&] { NC::decode(v2, false, 10, nullptr); }),
              "unsupported cell storage version 2");
    Bytes huge = NC::encode(CellStore(), 6, "S").data;
    for (int i = 8; i < 16; ++i) huge[i] = 0xFF;  // declared count 2^64 - 1
    auto d = NC::decode(huge, true, 10, nullptr);
    EXPECT_EQ(d.declaredCells, 0);
}

class NativeCellsDamage : public ::testing::Test {
  protected:
    void SetUp() override {
        CellStore s = column(150'000);
        part = NC::encode(s, 1, "S").data;
        chunks = chunksOf(part);
        ASSERT_EQ(chunks.size(), 3u);
    }
    void expectChunk1Lost(const Bytes& damaged, const std::string& reason) {
        auto d = NC::decode(damaged, false, 1'000'000, nullptr);
        ASSERT_EQ(d.badChunks, std::vector<std::string>{"chunk 1: " + reason});
        EXPECT_EQ(d.lostCells, 50'000);
        EXPECT_EQ(d.store.count(), 100'000);
        EXPECT_TRUE(d.store.contains(49'999, 0));
        EXPECT_FALSE(d.store.contains(50'000, 0));
        EXPECT_TRUE(d.store.contains(100'000, 0));
        EXPECT_EQ(corruptedText([&] { NC::decode(damaged, true, 1'000'000, nullptr); }), "chunk 1 " + reason);
    }
    Bytes part;
    std::vector<ChunkInfo> chunks;
};

TEST_F(NativeCellsDamage, FlippedPayloadByteAndChangedChecksum) {
    Bytes flipped = part;
    flipped[chunks[1].offset + 16 + chunks[1].compressedLength / 2] ^= 0x55;
    expectChunk1Lost(flipped, "cannot be decompressed");
    Bytes checksum = part;
    checksum[chunks[1].offset + 12] ^= 0x01;
    expectChunk1Lost(checksum, "checksum mismatch");
}

TEST_F(NativeCellsDamage, Truncation) {
    Bytes inPayload(part.begin(), part.begin() + static_cast<long>(chunks[2].offset + 16 + 10));
    auto d = NC::decode(inPayload, false, 1'000'000, nullptr);
    EXPECT_EQ(d.badChunks,
              std::vector<std::string>{"chunk 2: truncated; the rest of the part is unreadable"});
    EXPECT_EQ(d.lostCells, 50'000);
    EXPECT_EQ(d.store.count(), 100'000);
    EXPECT_EQ(corruptedText([&] { NC::decode(inPayload, true, 1'000'000, nullptr); }),
              "chunk 2 is truncated");

    Bytes inHeader(part.begin(), part.begin() + static_cast<long>(chunks[2].offset + 9));
    d = NC::decode(inHeader, false, 1'000'000, nullptr);
    EXPECT_EQ(d.badChunks,
              std::vector<std::string>{"chunk 2: header truncated; the rest of the part is unreadable"});
    EXPECT_EQ(d.lostCells, 0);
    EXPECT_EQ(d.store.count(), 100'000);
    EXPECT_EQ(corruptedText([&] { NC::decode(inHeader, true, 1'000'000, nullptr); }),
              "chunk 2 header is truncated");

    // Length fields beyond the part or the raw cap end the part the same way.
    Bytes longLength = part;
    for (int i = 4; i < 8; ++i) longLength[chunks[1].offset + i] = 0xFF;
    EXPECT_EQ(NC::decode(longLength, false, 1'000'000, nullptr).badChunks,
              std::vector<std::string>{"chunk 1: truncated; the rest of the part is unreadable"});
    for (std::uint32_t raw : {268'435'457u, 0xFFFFFFFFu}) {
        Bytes tooRaw = part;
        for (int i = 0; i < 4; ++i) tooRaw[chunks[1].offset + i] = static_cast<std::uint8_t>(raw >> (8 * i));
        EXPECT_EQ(corruptedText([&] { NC::decode(tooRaw, true, 1'000'000, nullptr); }),
                  "chunk 1 is truncated");
    }
    // Exactly 2^28 passes the length check (and then fails the size comparison after inflating).
    Bytes atCap = part;
    for (int i = 0; i < 4; ++i)
        atCap[chunks[1].offset + i] = static_cast<std::uint8_t>(268'435'456u >> (8 * i));
    EXPECT_EQ(corruptedText([&] { NC::decode(atCap, true, 1'000'000, nullptr); }),
              "chunk 1 checksum mismatch");
}

TEST_F(NativeCellsDamage, SheetLimitEndsTheDecodeInBothModes) {
    for (bool strict : {false, true}) {
        try {
            NC::decode(part, strict, 100'000, nullptr);
            ADD_FAILURE();
        } catch (const DiduzIOError& e) {
            EXPECT_EQ(e.kind(), DiduzIOError::Kind::limitExceeded);
            EXPECT_EQ(e.limit(), LoadLimit::cells);
            EXPECT_EQ(e.text(), "The sheet has more than 100000 cells.");
        }
    }
}

TEST(NativeCells, CraftedChunkErrors) {
    struct Case {
        Bytes raw;
        std::uint32_t cells;
        std::string note;
    } cases[] = {
        {{0, 0, 0, 9}, 1, "chunk 0: unknown value kind 9"},
        {{0, 0, 0}, 1, "chunk 0: unexpected end of chunk"},
        {{0, 0, 0, 1, 0, 0}, 1, "chunk 0: unexpected end of chunk"},
        {{0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x81}, 1, "chunk 0: invalid varint"},
        {{0, 0x81, 0x80, 0x01, 0, 0}, 1, "chunk 0: value out of range"},  // column delta 16,385
        {{0, 0x80, 0x80, 0x01, 0, 0, 0x80, 0x80, 0x01, 0, 0}, 2, "chunk 0: cell outside the grid"},
        {{1, 2, 'a'}, 0, "chunk 0: string exceeds the chunk"},
        {{1, 5, 'a'}, 0, "chunk 0: value out of range"},      // longer than the whole payload
        {{0, 0, 0, 3, 0}, 1, "chunk 0: value out of range"},  // text index without strings
        {{0, 0, 0, 0x40, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F, 0}, 1, "chunk 0: style out of range"},
        {{0, 0, 0, 7, 2, 2, 0, 0}, 1, "chunk 0: array larger than its chunk"},
        {{0, 0, 0, 0x10, 0, 0, 0}, 1, "chunk 0: value out of range"},  // formula text index without strings
    };
    for (const auto& c : cases) EXPECT_EQ(chunkNote(c.raw, c.cells), c.note) << c.note;
}

TEST(NativeCells, CraftedValues) {
    // Error code 8 reads as #VALUE!; B1 is written twice, kind 8 (#CALC!) and then true: the later wins.
    // Three records for two cells are damage, reported, though the cells decoded are kept.
    Bytes raw = {0, 0, 0, 6, 8, 1, 0, 8, 0, 0, 5};
    auto d = NC::decode(makePart({{raw, 3}}), false, 10, nullptr);
    EXPECT_EQ(d.badChunks,
              std::vector<std::string>{"chunk 0: decodes to 2 cell(s) but its header declares 3"});
    EXPECT_EQ(d.lostCells, 1);
    EXPECT_EQ(d.store.count(), 2);
    EXPECT_EQ(d.store.cell(0, 0)->value, Value::error(CellError::value));
    EXPECT_EQ(d.store.cell(0, 1)->value, Value::boolean(true));
    raw = {0, 0, 0, 8};
    EXPECT_EQ(NC::decode(makePart({{raw, 1}}), true, 10, nullptr).store.cell(0, 0)->value,
              Value::error(CellError::calc));
    // Invalid UTF-8 becomes U+FFFD.
    raw = {1, 2, 'a', 0xFF, 0, 0, 3, 0};
    EXPECT_EQ(NC::decode(makePart({{raw, 1}}), true, 10, nullptr).store.cell(0, 0)->value.textView(),
              "a\xEF\xBF\xBD");
}

TEST(NativeCells, CountsThatDisagreeWithTheRecordsAreDamage) {
    const Bytes one = {0, 0, 0, 2, 2};                // A1 = 1
    const Bytes two = {0, 0, 0, 2, 2, 0, 1, 2, 4};    // A1 = 1, A2 = 2
    const Bytes twice = {0, 0, 0, 2, 2, 0, 0, 2, 4};  // A1 = 1, then A1 = 2
    Bytes unlisted = makePart({{one, 1}, {two, 2}});
    unlisted[16] = 1;  // the part's chunk count no longer counts the second chunk
    const std::string beyond = std::to_string(unlisted.size() - makePart({{one, 1}}).size()) +
                               " byte(s) follow the chunks the part declares";
    struct Case {
        const char* what;
        Bytes part;
        std::string note;    // lenient
        std::string detail;  // strict
        std::int64_t cells, lost;
    };
    const std::vector<Case> cases = {
        {"header counts fewer records than the chunk holds", makePart({{two, 1}}),
         "chunk 0: 4 byte(s) follow the records its header declares",
         "chunk 0 4 byte(s) follow the records its header declares", 1, 0},
        {"two records for one cell", makePart({{twice, 2}}),
         "chunk 0: decodes to 1 cell(s) but its header declares 2",
         "chunk 0 decodes to 1 cell(s) but its header declares 2", 1, 1},
        {"part declares more cells than its chunks", makePart({{one, 1}, {two, 2}}, 5),
         "the part declares 5 cell(s) but its chunks hold 3",
         "the part declares 5 cell(s) but its chunks hold 3", 2, 2},
        {"a chunk beyond the part's chunk count", unlisted, beyond, beyond, 1, 0},
    };
    for (const Case& c : cases) {
        auto d = NC::decode(c.part, false, 100, nullptr);
        EXPECT_EQ(d.badChunks, std::vector<std::string>{c.note}) << c.what;
        EXPECT_EQ(d.store.count(), c.cells) << c.what;
        EXPECT_EQ(d.lostCells, c.lost) << c.what;
        EXPECT_EQ(corruptedText([&] { NC::decode(c.part, true, 100, nullptr); }), c.detail) << c.what;
    }
    // Counts that agree give no note.
    EXPECT_TRUE(NC::decode(makePart({{one, 1}, {two, 2}}, 3), true, 100, nullptr).badChunks.empty());
}

TEST(NativeCells, InflatedPayloadsStayWithinTheBudget) {
    // Chunks of one cell followed by 3 MiB of zeros: they cost the meter almost nothing once decoded, but
    // each takes its raw length in memory while it is inflated.
    Bytes raw = {0, 0, 0, 2, 2};
    raw.resize(raw.size() + (std::size_t{3} << 20), 0);
    LoadBudget budget;
    budget.maxEstimatedBytes = std::int64_t{2} << 20;
    LoadMeter small(budget, 0);
    try {
        NC::decode(makePart({{raw, 1}}), false, 100, &small);
        ADD_FAILURE() << "a chunk that inflates beyond the budget was inflated";
    } catch (const DiduzIOError& e) {
        EXPECT_EQ(e.limit(), LoadLimit::memory);
    }
    // Chunks that fit one at a time decode, even when together they would not.
    budget.maxEstimatedBytes = std::int64_t{4} << 20;
    LoadMeter roomy(budget, 0);
    std::vector<std::pair<Bytes, std::uint32_t>> many(6, {raw, 1});
    auto d = NC::decode(makePart(many), false, 100, &roomy);
    EXPECT_EQ(d.store.count(), 1);
    EXPECT_EQ(d.badChunks.size(), 6u);  // each has bytes after its record
}

TEST(NativeCells, APayloadLongerThanItsCellsCanHoldIsRefusedBeforeInflating) {
    // Zeros that inflate a thousandfold, in a chunk that declares no cell, ahead of a sound chunk: nothing
    // past the first is inflated, and the budget (smaller than the payload) is never asked for it.
    Bytes zeros(std::size_t{3} << 20, 0);
    const Bytes sound = {0, 0, 0, 2, 2};
    const Bytes part = makePart({{zeros, 0}, {sound, 1}, {zeros, 0}});
    LoadBudget budget;
    budget.maxEstimatedBytes = std::int64_t{2} << 20;
    LoadMeter meter(budget, 0);
    const auto d = NC::decode(part, false, 100, &meter);
    EXPECT_EQ(d.store.count(), 0);
    EXPECT_EQ(d.badChunks, std::vector<std::string>{"chunk 0: inflates to more bytes than its 0 cell(s) can hold; "
                                                    "the rest of the part is unreadable"});
    EXPECT_EQ(corruptedText([&] { NC::decode(part, true, 100, nullptr); }),
              "chunk 0 declares more bytes than its cells can hold");
}

TEST(NativeCells, ArrayNesting) {
    auto nested = [](int levels) {  // a cell value with `levels` arrays inside one another
        Bytes raw = {0, 0, 0, 7, 1, 1};
        for (int i = 1; i < levels; ++i) raw.insert(raw.end(), {7, 1, 1});
        raw.push_back(0);
        return raw;
    };
    EXPECT_EQ(chunkNote(nested(4)), "");
    EXPECT_EQ(chunkNote(nested(5)), "chunk 0: arrays nested too deeply");
}

TEST(NativeCells, UnparsableFormulaLoadsAsItsCachedValue) {
    // Strings "=1+" ; two cells with that formula and cached values 5 and 6.
    Bytes raw = {1, 3, '=', '1', '+', 0, 0, 0x10, 0, 0, 2, 10, 0, 1, 0x10, 0, 0, 2, 12};
    auto d = NC::decode(makePart({{raw, 2}}), true, 10, nullptr);
    EXPECT_EQ(d.unparsedFormulas, 2);
    EXPECT_FALSE(d.store.cell(0, 0)->formula);
    EXPECT_EQ(d.store.cell(0, 0)->value, Value::num(5));
    EXPECT_EQ(d.store.cell(1, 0)->value, Value::num(6));
}

TEST(NativeCells, TextsAndArrayItemsAreChargedBeforeTheyAreBuilt) {
    auto refusal = [](const Bytes& part, LoadBudget budget) -> std::optional<LoadLimit> {
        LoadMeter meter(budget, 0);
        try {
            NC::decode(part, false, 1'000'000, &meter);
        } catch (const DiduzIOError& e) {
            EXPECT_EQ(e.kind(), DiduzIOError::Kind::limitExceeded);
            return e.limit();
        }
        return std::nullopt;
    };
    LoadBudget budget;
    budget.maxEstimatedBytes = 1'000'000;
    budget.maxCellTextBytes = 1'000;

    // A 1,000 x 100 array of blanks: 100,000 items from a payload of about 100 KB.
    Bytes arrayRaw = {0, 0, 0, 7, 0xE8, 0x07, 100};
    arrayRaw.resize(arrayRaw.size() + 100'000, 0);
    Bytes arrayPart = makePart({{arrayRaw, 1}});
    EXPECT_EQ(refusal(arrayPart, budget), LoadLimit::memory);
    EXPECT_EQ(NC::decode(arrayPart, true, 10, nullptr).store.cell(0, 0)->value.asArray().count(), 100'000);

    // One text longer than a cell may hold.
    Bytes longText = {1, 0xD0, 0x0F};  // 2,000 bytes
    longText.resize(longText.size() + 2'000, 'x');
    longText.insert(longText.end(), {0, 0, 3, 0});
    EXPECT_EQ(refusal(makePart({{longText, 1}}), budget), LoadLimit::cellText);

    // Many small strings: 200,000 empty texts (in a chunk that declares enough cells to hold them).
    Bytes manyStrings = {0xC0, 0x9A, 0x0C};
    manyStrings.resize(manyStrings.size() + 200'000, 0);
    EXPECT_EQ(refusal(makePart({{manyStrings, 1'000}}), budget), LoadLimit::memory);

    // An ordinary sheet stays within the same budget.
    LoadBudget roomy;
    EXPECT_EQ(refusal(NC::encode(column(1000), 6, "S").data, roomy), std::nullopt);
}

TEST(NativeCells, ChunksDecodedTogetherShareTheBudget) {
    // Each array chunk costs about half of the budget: one fits beside small chunks decoded at the
    // same time, three together do not, exactly as when the chunks are decoded one after another.
    LoadBudget budget;
    budget.maxEstimatedBytes = 1'000'000;
    Bytes big = {0, 0, 0, 7, 0xE8, 0x07, 30};  // a 1,000 x 30 array of blanks
    big.resize(big.size() + 30'000, 0);
    Bytes small = {0, 0, 0, 2, 2, 0, 1, 2, 4};
    auto load = [&](const Bytes& part) {
        LoadMeter meter(budget, 0);
        return NC::decode(part, true, 1'000'000, &meter);
    };
    auto d = load(makePart({{small, 2}, {big, 1}, {small, 2}, {small, 2}}));
    EXPECT_EQ(d.store.count(), 2);
    try {
        load(makePart({{big, 1}, {big, 1}, {big, 1}, {small, 2}}));
        ADD_FAILURE() << "three arrays fit a budget that holds two";
    } catch (const DiduzIOError& e) {
        EXPECT_EQ(e.limit(), LoadLimit::memory);
    }
}

TEST(NativeCells, ChunksContinuingAColumnMerge) {
    // Chunk 0 writes A1 and A2, chunk 1 writes A2 again and A3: the later A2 wins, A1 stays.
    Bytes c0 = {0, 0, 0, 2, 2, 0, 1, 2, 4};
    Bytes c1 = {0, 0, 1, 2, 6, 0, 1, 2, 8};
    auto d = NC::decode(makePart({{c0, 2}, {c1, 2}}), true, 10, nullptr);
    EXPECT_EQ(d.store.count(), 3);
    EXPECT_EQ(d.store.cell(0, 0)->value, Value::num(1));
    EXPECT_EQ(d.store.cell(1, 0)->value, Value::num(3));
    EXPECT_EQ(d.store.cell(2, 0)->value, Value::num(4));
}

TEST(NativeCells, TamperedPayloadsNeverEscapeAsAnythingButChunkNotes) {
    // A varied chunk whose raw payload is damaged byte by byte and rewrapped with a valid checksum,
    // so that the record parser itself meets the damage.
    CellStore s;
    for (std::int64_t r = 0; r < 40; ++r) {
        s.set(r, 0, Cell(Value::text("row " + std::to_string(r % 7))));
        s.set(r, 1, Cell(Value::num(r * 1.5), nullptr, static_cast<std::int32_t>(r % 3)));
    }
    s.set(0, 2,
          Cell(Value::array(ArrayValue(
              2, 2, {Value::num(1), Value::text("a"), Value::blank(), Value::error(CellError::ref)}))));
    s.set(1, 2, Cell(Value::num(3), cachedFormula("=SUM(B1:B40)", Value::num(3))));
    Bytes part = NC::encode(s, 6, "S").data;
    auto info = chunksOf(part)[0];
    Bytes raw = rawOf(part, info);
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 400; ++round) {
        Bytes damaged = raw;
        int flips = 1 + static_cast<int>(next() % 4);
        for (int f = 0; f < flips; ++f)
            damaged[next() % damaged.size()] = static_cast<std::uint8_t>(next() >> 24);
        if (round % 5 == 0) damaged.resize(next() % damaged.size());
        Bytes p = makePart({{damaged, info.cellCount}});
        LoadMeter meter(LoadBudget{}, 0);
        try {
            auto d = NC::decode(p, false, 1'000'000, &meter);
            EXPECT_LE(d.badChunks.size(), 1u);
            // A chunk that failed keeps nothing; one that decoded to fewer cells than its header declares,
            // or with bytes left after its records, keeps what it decoded.
            const bool kept =
                !d.badChunks.empty() && (d.badChunks[0].find("decodes to") != std::string::npos ||
                                         d.badChunks[0].find("follow the records") != std::string::npos);
            if (!d.badChunks.empty() && !kept) {
                EXPECT_EQ(d.store.count(), 0);
            }
        } catch (const DiduzIOError& e) {
            // Only a budget refusal may end a lenient decode here.
            EXPECT_EQ(e.kind(), DiduzIOError::Kind::limitExceeded) << e.what();
        }
        // Strict mode either decodes or fails with the file layer's error; anything else escapes
        // and fails the test.
        try {
            NC::decode(p, true, 1'000'000, nullptr);
        } catch (const DiduzIOError& e) {
            EXPECT_TRUE(e.kind() == DiduzIOError::Kind::corrupted ||
                        e.kind() == DiduzIOError::Kind::limitExceeded);
        }
    }
}

namespace {

// The cell part as encoding one chunk after another on one thread gives it.
Bytes encodedInOrder(const CellStore& s, std::int32_t level) {
    std::vector<std::pair<Bytes, std::uint32_t>> chunks;
    auto open = std::make_unique<NC::ChunkEncoder>();
    bool lossy = false;
    std::uint64_t written = 0;
    auto flush = [&] {
        if (open->records() == 0) return;
        chunks.emplace_back(open->raw(), static_cast<std::uint32_t>(open->records()));
        open = std::make_unique<NC::ChunkEncoder>();
    };
    s.forEachAll([&](std::int64_t row, std::int64_t col, const CellView& cell) {
        open->add(row, col, cell, lossy);
        ++written;
        if (open->records() >= NC::maxChunkRecords || open->recordBytes() > NC::maxChunkRecordBytes ||
            open->recordBytes() + open->stringBytes() > 67'108'864)
            flush();
    });
    flush();
    return makePart(chunks, written, level);
}

// Every cell of a store with its formula text, style and spill mark, in walk order.
using Listed = std::tuple<std::int64_t, std::int64_t, Value, std::int32_t, bool, std::string, Value,
                          std::optional<RangeRef>>;
std::vector<Listed> listing(const CellStore& s) {
    std::vector<Listed> out;
    s.forEachAll([&](std::int64_t row, std::int64_t col, const CellView& c) {
        std::string text;
        Value cached = Value::blank();
        std::optional<RangeRef> spill;
        if (c.formula) {
            text = c.formula->expr().formulaText(FormulaSyntax::canonical);
            cached = c.formula->value;
            spill = c.formula->spill;
        }
        out.emplace_back(row, col, c.value, c.style, c.isSpill, text, cached, spill);
    });
    return out;
}

// A sheet of several columns, long enough to take more chunks than are encoded together, with
// styles, formulas, spill marks and gaps that cross chunk and storage boundaries.
CellStore variedSheet(std::int64_t rows) {
    CellStore s;
    for (std::int64_t r = 0; r < rows; ++r) {
        s.set(
            r, 0,
            Cell(Value::num(static_cast<double>(r) * 0.5), nullptr, static_cast<std::int32_t>(r % 97 == 0)));
        if (r % 7 == 0) {
            auto f = cachedFormula("=A" + std::to_string(r + 1) + "*2", Value::num(static_cast<double>(r)));
            if (r % 700 == 0) f->spill = RangeRef(r, 1, r + 1, 1);
            s.set(r, 1, Cell(Value::blank(), std::move(f)));
        } else {
            s.set(r, 1, Cell(Value::num(static_cast<double>(r)), nullptr, 0, r % 700 == 1));
        }
        if (r % 3 == 0) s.set(r, 2, Cell(Value::text("t" + std::to_string(r % 1000))));
    }
    return s;
}

}  // namespace

TEST(NativeCells, ChunksEncodedTogetherMatchOneAfterAnother) {
    // Enough chunks for several rounds of parallel encoding.
    CellStore varied = variedSheet(360'000);
    // A column whose records pass their size limit after 17 cells: every chunk closes early, and
    // the chunks encoded beside the first start again from where it really ended.
    CellStore early;
    Value big = Value::array(ArrayValue::repeating(1000, 1000, Value::num(1)));
    for (std::int64_t r = 0; r < 20; ++r) early.set(r, 0, Cell(big));
    for (std::int64_t r = 0; r < 120'000; ++r) early.set(r, 1, Cell(Value::num(static_cast<double>(r))));
    for (const CellStore* s : {&varied, &early}) {
        NC::EncodeResult r = NC::encode(*s, 1, "S");
        EXPECT_EQ(r.data, encodedInOrder(*s, 1));
    }
    EXPECT_EQ(chunksOf(NC::encode(early, 1, "S").data)[0].cellCount, 17u);

    // Decoded in parallel windows, the chunks' columns join up into the same cells.
    auto d = NC::decode(NC::encode(varied, 6, "S").data, true, 10'000'000, nullptr);
    EXPECT_EQ(d.store.count(), varied.count());
    EXPECT_EQ(d.store.maxRow(), varied.maxRow());
    EXPECT_EQ(listing(d.store), listing(varied));
}

TEST(NativeCells, ColumnsAdoptedPieceByPieceEqualCellsSetInOrder) {
    // Pieces of one column built apart and adopted in turn, against the same cells set one by one.
    auto cell = [](int kind) {
        switch (kind % 4) {
            case 0:
                return Cell(Value::num(kind));
            case 1:
                return Cell(Value::text("x"), nullptr, 3);
            case 2:
                return Cell(Value::num(2), cachedFormula("=1+1", Value::num(2)));
            default:
                return Cell(Value::num(5), nullptr, 0, true);
        }
    };
    using Piece = std::vector<std::pair<std::int64_t, int>>;  // (row, kind)
    const std::vector<std::vector<Piece>> cases = {
        {{{0, 0}, {1, 0}}, {{2, 1}, {300, 2}}},                  // continues the stored chunk
        {{{0, 1}, {5, 2}}, {{6, 0}, {7, 0}}, {{8, 3}, {9, 0}}},  // extras on one side only
        {{{0, 0}}, {{256, 2}, {511, 3}}, {{512, 1}}},            // starts a new chunk
        {{{10, 0}, {20, 2}}, {{15, 1}, {20, 0}}},                // interleaved rows: later wins
        {{{5, 2}, {3, 1}}, {{4, 3}}},                            // a piece out of order
        {{}, {{1, 2}}},
    };
    for (const auto& pieces : cases) {
        CellStore expected, adopted;
        for (const Piece& piece : pieces) {
            CellStore built;
            for (auto [row, kind] : piece) {
                expected.set(row, 4, cell(kind));
                built.appendCell(row, 4, cell(kind));
            }
            adopted.adoptColumn(4, built);
            EXPECT_FALSE(built.hasColumn(4));
        }
        EXPECT_EQ(adopted.count(), expected.count());
        EXPECT_EQ(adopted.columnSize(4), expected.columnSize(4));
        EXPECT_EQ(adopted.maxRow(), expected.maxRow());
        EXPECT_EQ(listing(adopted), listing(expected));
    }
    // A copy of the adopted-from store keeps its cells.
    CellStore first, second;
    first.appendCell(0, 0, cell(2));
    second.appendCell(0, 0, cell(3));
    second.appendCell(1, 0, cell(1));
    CellStore copy = second;
    first.adoptColumn(0, second);
    EXPECT_EQ(copy.count(), 2);
    EXPECT_EQ(first.count(), 2);
    EXPECT_TRUE(first.cell(0, 0)->isSpill);
    EXPECT_EQ(copy.cell(0, 0)->style, 0);
}

// Formulas of a column that follow the one above with its relative rows moved are rebuilt from that
// tree instead of parsed; every decoded tree must equal the parse of its text.
TEST(NativeCells, FormulasFilledDownDecodeAsTheirParse) {
    using Texts = std::vector<std::pair<std::int64_t, std::string>>;  // (row, text)
    auto filled = [](std::string_view pattern, std::int64_t rows, std::int64_t step = 1) {
        // "#" stands for the cell's 1-based row, "~" for the row after it.
        Texts out;
        for (std::int64_t r = 0; r < rows * step; r += step) {
            std::string t;
            for (char ch : pattern) {
                if (ch == '#')
                    t += std::to_string(r + 1);
                else if (ch == '~')
                    t += std::to_string(r + 2);
                else
                    t += ch;
            }
            out.emplace_back(r, t);
        }
        return out;
    };
    const std::vector<Texts> columns = {
        filled("A#*2", 600),
        filled("$A$1+B#-C$3*$D#", 40),
        filled("SUM(A#:B~)*C#%", 30, 3),
        filled("-A#+(B#)^2", 20),
        filled("SUM(A:A)+SUM(#:~)+COUNT($2:$3)", 20),
        filled("'Other sheet'!A#&\"A#\"&LOG10(B#)", 20),
        filled("A#:B~", 10),
        filled("IF(A#>0,B#,\"no\")", 10, 7),
        filled("A1048570+B#", 12),
        {{0, "A1048575"}, {1, "A1048576"}, {2, "A1048577"}, {3, "B4"}},  // the last moves run off the grid
        {{0, "A1+1"}, {1, "A2*1"}, {2, "B3+1"}, {3, "B4+1"}, {9, "B10+1"}, {10, "B10+1"}},
        {{0, "@A1"}, {1, "@A2"}, {2, "A3#"}, {3, "A4#"}, {4, "SUM(A5#)"}},
        {{0, "A3:A1"}, {1, "A4:A2"}, {2, "A2:A4"}, {3, "$A$1:A4"}, {4, "$A$1:A5"}},
    };
    CellStore store;
    for (std::size_t c = 0; c < columns.size(); ++c)
        for (const auto& [row, text] : columns[c])
            store.set(row, static_cast<std::int64_t>(c), Cell(Value::num(1), cachedFormula(text)));
    auto decoded = NC::decode(NC::encode(store, 6, "Data").data, true, 1'000'000, nullptr);
    ASSERT_EQ(decoded.unparsedFormulas, 0);
    for (std::size_t c = 0; c < columns.size(); ++c)
        for (const auto& [row, text] : columns[c]) {
            auto cell = decoded.store.cell(row, static_cast<std::int64_t>(c));
            ASSERT_TRUE(cell && cell->formula) << text;
            const Expr parsed = FormulaParser::parse(text);
            EXPECT_TRUE(cell->formula->expr() == parsed) << text;
            EXPECT_EQ(cell->formula->expr().formulaText(), parsed.formulaText()) << text;
            EXPECT_EQ(cell->formula->expr().height(), parsed.height()) << text;
        }
}

// Trees built under a NodeBlocks scope outlive the blocks and may be freed on another thread.
TEST(NativeCells, TreesFromNodeBlocksOutliveTheirBlocks) {
    std::vector<Expr> trees;
    std::vector<std::string> texts;
    {
        NodeBlocks blocks;
        NodeBlocks::Scope scope(blocks);
        for (int i = 0; i < 20'000; ++i) {  // several blocks' worth
            texts.push_back("SUM(A" + std::to_string(i + 1) + ":B9)+\"" + std::string(i % 50, 'x') + "\"");
            trees.push_back(FormulaParser::parse(texts.back()));
        }
    }
    EXPECT_EQ(NodeBlocks::current(), nullptr);
    std::vector<Expr> later(trees.begin() + 10'000, trees.end());
    trees.resize(10'000);
    std::thread other([&] { trees.clear(); });
    other.join();
    for (std::size_t i = 0; i < later.size(); ++i) EXPECT_EQ(later[i].formulaText(), texts[i + 10'000]);
}
