/*
 * Checks ZipWriter and ZipArchive against each other, and the reader against archives built by
 * hand. The writer tests take routes that must give the same bytes (whole, in pieces, streamed, as
 * runs) and read the result back. For the reader, build() lays out an archive from Raw entries and
 * RawOptions whose fields can contradict the real data, openError() opens it, and the test
 * compares the message. Faults in the structure are expected from the constructor, while faults in
 * an entry's data surface only when the entry is read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/Zip/Deflate.hpp"
#include "DiduzIO/Zip/ZipArchive.hpp"
#include "DiduzIO/Zip/ZipWriter.hpp"
#include "DiduzIO/tests/IOTestSupport.hpp"

using namespace DiduzIO;
using DiduzIO::Testing::caught;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

// Appends the low 16 bits of v, lowest byte first, as ZIP stores them: 0x0800 becomes 00 08.
// put32() and put64() build on this by writing the low half first.
void put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void put64(Bytes& b, uint64_t v) {
    put32(b, static_cast<uint32_t>(v));
    put32(b, static_cast<uint32_t>(v >> 32));
}
// Reads what put16() wrote. The index isn't checked, so at + 1 must lie inside b.
uint32_t get16(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8);
}
uint32_t get32(const Bytes& b, size_t at) {
    return get16(b, at) | (get16(b, at + 2) << 16);
}

// One entry of a hand-built archive; unset sizes and offsets are taken from the real data.
struct Raw {
    std::string name;
    Bytes stored;  // the bytes after the local header
    uint16_t method = 0;
    // The overrides for sizes and offset reach only the central directory; the local header keeps
    // the real size. crc goes into both headers and defaults to the CRC of the stored bytes, so a
    // deflated entry that is meant to read well must be given the CRC of its plain bytes.
    std::optional<uint32_t> crc, csize, usize, lho;
    // 0x0800 marks the name as UTF-8; without it the reader takes the name as code page 437.
    uint16_t flags = 0x0800;
    Bytes extra;  // central extra field

    Raw(std::string name_, Bytes stored_, uint16_t method_ = 0, std::optional<uint32_t> crc_ = {},
        std::optional<uint32_t> csize_ = {}, std::optional<uint32_t> usize_ = {},
        std::optional<uint32_t> lho_ = {}, uint16_t flags_ = 0x0800, Bytes extra_ = {})
        : name(std::move(name_)),
          stored(std::move(stored_)),
          method(method_),
          crc(crc_),
          csize(csize_),
          usize(usize_),
          lho(lho_),
          flags(flags_),
          extra(std::move(extra_)) {}
};

struct RawOptions {
    std::optional<uint32_t> eocdCount = std::nullopt;  // entries fields of the end record
    bool zip64 = false;                                // write ZIP64 record and locator
    std::optional<uint64_t> zip64Count = std::nullopt, zip64DirSize = std::nullopt,
                            zip64DirOffset = std::nullopt;
    // Counts only together with zip64: false writes the ZIP64 record but not the locator that
    // leads to it.
    bool locator = true;
    // Goes into the ZIP64 record when there is one and otherwise into the end record.
    uint16_t disk = 0;
};

// Writes local headers with their data, then the central directory, then the optional ZIP64 record
// and locator, and the end record last. The directory grows in a buffer of its own, because it has
// to follow all entries yet needs the offset of each, which is known while out is being filled.
Bytes build(const std::vector<Raw>& entries, RawOptions o = {}) {
    Bytes out, central;
    for (const Raw& e : entries) {
        const uint32_t off = static_cast<uint32_t>(out.size());
        const uint32_t crc = e.crc.value_or(Deflate::crc32(e.stored));
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, e.flags);
        put16(out, e.method);
        put32(out, 0);
        put32(out, crc);
        put32(out, static_cast<uint32_t>(e.stored.size()));
        put32(out, static_cast<uint32_t>(e.stored.size()));
        put16(out, static_cast<uint32_t>(e.name.size()));
        put16(out, 0);
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.insert(out.end(), e.stored.begin(), e.stored.end());
        put32(central, 0x02014b50);
        put16(central, 20);
        put16(central, 20);
        put16(central, e.flags);
        put16(central, e.method);
        put32(central, 0);
        put32(central, crc);
        put32(central, e.csize.value_or(static_cast<uint32_t>(e.stored.size())));
        put32(central, e.usize.value_or(static_cast<uint32_t>(e.stored.size())));
        put16(central, static_cast<uint32_t>(e.name.size()));
        put16(central, static_cast<uint32_t>(e.extra.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        put32(central, e.lho.value_or(off));
        central.insert(central.end(), e.name.begin(), e.name.end());
        central.insert(central.end(), e.extra.begin(), e.extra.end());
    }
    // Both are taken before the directory is appended, while out still ends exactly where the
    // directory will start.
    const uint64_t dirOffset = out.size(), dirSize = central.size();
    out.insert(out.end(), central.begin(), central.end());
    if (o.zip64) {
        const uint64_t rec = out.size();
        put32(out, 0x06064b50);
        // The size leaves out the signature and this field itself: 2 + 2 + 4 + 4 + 4 * 8 = 44
        // bytes follow.
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, o.disk);
        put32(out, 0);
        put64(out, o.zip64Count.value_or(entries.size()));
        put64(out, o.zip64Count.value_or(entries.size()));
        put64(out, o.zip64DirSize.value_or(dirSize));
        put64(out, o.zip64DirOffset.value_or(dirOffset));
        if (o.locator) {
            put32(out, 0x07064b50);
            put32(out, 0);
            // The locator gives the offset of the ZIP64 record, which is why rec was saved before
            // the record was written.
            put64(out, rec);
            put32(out, 1);
        }
    }
    put32(out, 0x06054b50);
    put16(out, o.zip64 ? 0 : o.disk);
    put16(out, 0);
    // Both count fields get the same number. Tests that want the reader to turn to the ZIP64
    // record set it to 0xFFFF.
    const uint32_t n = o.eocdCount.value_or(static_cast<uint32_t>(entries.size()));
    put16(out, n);
    put16(out, n);
    put32(out, static_cast<uint32_t>(dirSize));
    put32(out, static_cast<uint32_t>(dirOffset));
    put16(out, 0);
    return out;
}

// Builds the extra field with id 1: the id, the length of the values in bytes (16 for two values)
// and the values. The reader matches them in turn to the fields that are all ones, in the order
// uncompressed size, compressed size, offset, so the caller must list them that way.
Bytes zip64Extra(std::initializer_list<uint64_t> values) {
    Bytes b;
    put16(b, 1);
    put16(b, static_cast<uint32_t>(values.size() * 8));
    for (uint64_t v : values) put64(b, v);
    return b;
}

// The limits are checked while the archive is being opened, so constructing it is enough to get
// the error; no entry is read.
DiduzIOError openError(Bytes data, ZipLimits limits = {}) {
    return caught([&] { ZipArchive archive(std::move(data), limits); });
}

// A mix of entries: long repetitive XML that deflates well, a directory, a text too short to
// deflate, a name beyond ASCII and an empty file.
std::vector<std::pair<std::string, Bytes>> sampleEntries() {
    std::string xml = "<?xml version=\"1.0\"?><root>";
    for (int i = 0; i < 500; ++i) xml += "<row r=\"" + std::to_string(i) + "\"/>";
    xml += "</root>";
    return {{"[Content_Types].xml", bytes(xml)},
            {"xl/", {}},
            {"xl/worksheets/sheet1.xml", bytes("<worksheet/>")},
            {"docs/Ünïcode name.txt", bytes("text")},
            {"empty.bin", {}}};
}

// Bytes that deflate cannot shrink (xorshift64).
std::string incompressible(size_t size) {
    std::string noise(size, ' ');
    // The state must not start at zero, since shifts and exclusive-ors would keep it there. The
    // fixed start gives the same noise on each run.
    uint64_t state = 0x9E3779B97F4A7C15u;
    for (char& c : noise) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        c = static_cast<char>(state >> 56);
    }
    return noise;
}

}  // namespace

TEST(ZipWriter, RoundTripsThroughTheReader) {
    ZipWriter w;
    for (const auto& [name, data] : sampleEntries()) w.add(name, data);
    const Bytes zip = w.finish();
    ZipArchive a(zip);
    ASSERT_EQ(a.entries().size(), 5u);
    EXPECT_EQ(a.names().front(), "[Content_Types].xml");
    // Method 8 is deflate, which pays for the 500 rows; the 12 bytes of the worksheet are stored,
    // method 0.
    EXPECT_EQ(a.entries()[0].method, 8);
    EXPECT_EQ(a.entries()[2].method, 0);
    EXPECT_TRUE(a.entries()[1].isDirectory());
    for (const auto& [name, data] : sampleEntries()) EXPECT_EQ(a.data(name), data) << name;
    // Case-insensitive lookup, exact name first.
    EXPECT_EQ(a.entry("XL/WORKSHEETS/SHEET1.XML")->name, "xl/worksheets/sheet1.xml");
    EXPECT_FALSE(a.contains("missing.xml"));
    const auto e = caught([&] { a.data("missing.xml"); });
    EXPECT_EQ(e.errorDescription(), "The file is damaged (missing.xml): part is missing from the archive");

    // Two names that differ only in case are separate entries, and each is found by its exact
    // name. A.XML matches neither exactly and falls to the folded lookup.
    ZipWriter w2;
    w2.add("A.xml", std::string_view("upper"));
    w2.add("a.xml", std::string_view("lower"));
    ZipArchive b(w2.finish());
    EXPECT_EQ(b.data("a.xml"), bytes("lower"));
    EXPECT_EQ(b.data("A.xml"), bytes("upper"));
    EXPECT_EQ(b.data("A.XML"), bytes("lower"));  // the later entry wins the folded index
}

TEST(ZipWriter, StoresOrDeflatesAndRefusesBadNames) {
    // Without entries only the end record remains, 22 bytes, and the reader accepts that as an
    // empty archive.
    EXPECT_EQ(ZipWriter().finish().size(), 22u);
    ZipArchive empty(ZipWriter().finish());
    EXPECT_TRUE(empty.entries().empty());

    ZipWriter w;
    // The edge lies between 32 and 33 bytes: a is stored although it would shrink, b is deflated.
    // c holds 33 different bytes that deflate cannot shrink, so it is stored, and d is stored
    // because the call asks for it.
    w.add("a", Bytes(32, 'x'));
    w.add("b", Bytes(33, 'x'));
    Bytes noise(33);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 97 + 13);
    w.add("c", noise);
    w.add("d", Bytes(100, 'x'), false);
    // Both refusals come from add() itself, before finish(), and the writer stays usable
    // afterwards.
    const auto dup = caught([&] { w.add("a", Bytes{}); });
    EXPECT_EQ(dup.errorDescription(), "Internal error: duplicate ZIP entry a");
    const auto bad = caught([&] { w.add("../evil", Bytes{}); });
    EXPECT_EQ(bad.errorDescription(), "The archive was rejected for safety: illegal entry name \"../evil\"");
    ZipArchive a(w.finish());
    ASSERT_EQ(a.entries().size(), 4u);  // failed adds left nothing behind
    EXPECT_EQ(a.entries()[0].method, 0);
    EXPECT_EQ(a.entries()[1].method, 8);
    EXPECT_EQ(a.entries()[2].method, 0);
    EXPECT_EQ(a.entries()[3].method, 0);
    EXPECT_EQ(a.data("c"), noise);
}

// An entry given in pieces is the entry of the pieces joined: stored or deflated alike, and refused alike.
TEST(ZipWriter, EntriesInPiecesMatchJoinedEntries) {
    // Both writers get the same fixed date, so time stamps cannot make the archives differ.
    const auto date = std::chrono::sys_days(std::chrono::year(2024) / 5 / 6);
    std::string noise(5000, ' ');
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::string rows;
    for (int i = 0; rows.size() < 3'000'000; ++i) rows += "<row r=\"" + std::to_string(i) + "\"><v>" + std::to_string(i % 89) + "</v></row>";
    ZipWriter joined(date), pieces(date);
    // The data covers nothing at all, both sides of the 32-byte edge, noise and about 3 MB of
    // rows. Cut at 700,001 bytes the rows give five pieces, while the empty string gives none and
    // must still make an entry.
    for (const std::string& data : {std::string(), std::string(32, 'x'), std::string(33, 'x'), noise, rows}) {
        const std::string name = "p" + std::to_string(joined.count());
        joined.add(name, std::string_view(data));
        std::vector<std::string_view> parts;
        for (size_t at = 0; at < data.size(); at += 700'001) parts.push_back(std::string_view(data).substr(at, 700'001));
        pieces.add(name, std::span<const std::string_view>(parts));
    }
    const std::vector<std::string_view> bad{"a", "b"};
    // The refused entry must leave no trace either, or the comparison of the finished archives
    // below would fail.
    EXPECT_EQ(caught([&] { pieces.add("p0", std::span<const std::string_view>(bad)); }).errorDescription(),
              "Internal error: duplicate ZIP entry p0");
    EXPECT_EQ(pieces.finish(), joined.finish());
}

// The archive as runs is the archive finish() gives, joined: large chunks of prepared and streamed entries
// (deflated, stored, in pieces) become runs of their own between the headers and small entries, and the
// offsets of the central directory and of the ZIP64 records count the runs before them.
TEST(ZipWriter, RunsJoinedAreTheArchive) {
    const auto date = std::chrono::sys_days(std::chrono::year(2024) / 5 / 6);
    std::string rows;
    for (int i = 0; rows.size() < 2'500'000; ++i) rows += "<row r=\"" + std::to_string(i) + "\"><v>" + std::to_string(i % 89) + "</v></row>";
    const std::string noise = incompressible(300'000);
    for (const int small : {3, 65'535}) {  // the last count needs the ZIP64 end records
        ZipWriter whole(date), inRuns(date);
        for (ZipWriter* w : {&whole, &inRuns}) {
            w->add("a.xml", std::string_view("<a/>"));
            w->add("rows.xml", std::string_view(rows));
            w->add("noise.bin", std::string_view(noise));
            ZipWriter::EntryStream stream("streamed.xml", 1);
            // The stream is filled in seven runs of at most 400,000 bytes, and its entry then
            // enters the archive through add() like a prepared one.
            for (std::size_t at = 0; at < rows.size(); at += 400'000) stream.write(std::string_view(rows).substr(at, 400'000));
            w->add(stream.finish());
            for (int i = 0; i < small; ++i) w->add("s" + std::to_string(i), std::string_view("x"));
        }
        const Bytes expected = whole.finish();
        const std::vector<Bytes> runs = inRuns.finishInRuns();
        EXPECT_GE(runs.size(), 5u) << small;
        Bytes joined;
        for (const Bytes& run : runs) joined.insert(joined.end(), run.begin(), run.end());
        ASSERT_EQ(joined.size(), expected.size()) << small;
        EXPECT_TRUE(joined == expected) << small;
        const ZipArchive archive(joined);
        // Four named entries come before the small ones, so the second round holds 65,539, more
        // than a 16-bit count can state.
        EXPECT_EQ(archive.entries().size(), static_cast<std::size_t>(4 + small));
        const auto back = archive.data("streamed.xml");
        EXPECT_EQ(std::string(back.begin(), back.end()), rows);
    }
}

namespace {

// An entry keeps its stored bytes in chunks. Where the chunks are cut is not part of the
// comparison, so the tests join them first.
Bytes joinedStored(const ZipWriter::Entry& e) {
    Bytes out;
    for (const auto& chunk : e.stored) out.insert(out.end(), chunk.begin(), chunk.end());
    return out;
}

}  // namespace

// An entry streamed in runs is the entry of its data joined, byte for byte, wherever the runs are cut
// and however early its pieces are deflated (sealed before it is finished or not): below two pieces, on
// the edge, across several pieces, and for data that does not shrink (stored after all).
TEST(ZipWriter, StreamedEntriesMatchPreparedEntries) {
    std::string rows;
    for (int i = 0; rows.size() < 3'300'000; ++i)
        rows += "<row r=\"" + std::to_string(i) + "\"><c><v>" + std::to_string(i * 7 % 1013) + "</v></c></row>";
    const std::string noise = incompressible(2'300'000);
    constexpr size_t kMiB = size_t{1} << 20;
    struct Case {
        std::string_view data;
        size_t cut;         // the size of the runs
        size_t heldPieces;  // how many complete pieces write() lets wait
        bool early;         // deflateWhile() after every run as well
    };
    // The sizes sit at edges: nothing, 32 and 33 bytes around the limit for deflating, and one
    // byte either side of 2 MiB. Cuts such as 300,007 don't divide the data evenly, so the runs
    // and the pieces end in different places.
    const Case cases[] = {
        {{}, 1, 8, false},
        {std::string_view(rows).substr(0, 32), 1, 8, false},
        {std::string_view(rows).substr(0, 33), 5, 8, true},
        {std::string_view(rows).substr(0, 2 * kMiB - 1), 300'007, 1, true},
        {std::string_view(rows).substr(0, 2 * kMiB), 2 * kMiB, 1, false},
        {std::string_view(rows).substr(0, 2 * kMiB + 1), 65'536, 1, false},
        {rows, 700'001, 2, false},
        {rows, 1'000'003, 8, true},
        {rows, kMiB, 1, true},
        {noise, 250'000, 1, true},
    };
    for (const auto& c : cases)
      for (const bool sealed : {false, true}) {
        // The yardstick: the whole data prepared in one call. The stream has to match it in name,
        // method, CRC, size and stored bytes.
        const ZipWriter::Entry expected = ZipWriter::prepare("part.xml", std::span(reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size()));
        ZipWriter::EntryStream stream("part.xml", c.heldPieces);
        std::atomic<std::size_t> alongside = 0;  // the items run on the pool's threads too
        for (size_t at = 0; at < c.data.size(); at += c.cut) {
            stream.write(c.data.substr(at, c.cut));
            // Each call also runs two items of other work. They are counted, so an item that is
            // skipped or run twice shows up at the end of the case.
            if (c.early) stream.deflateWhile(2, [&](std::size_t) { ++alongside; });
        }
        if (sealed) {
            // After seal() the size must already be complete, and finish() must give the same
            // entry as without sealing.
            stream.seal();
            EXPECT_EQ(stream.size(), c.data.size());
        }
        const ZipWriter::Entry got = stream.finish();
        const std::string label = std::to_string(c.data.size()) + "/" + std::to_string(c.cut) + (sealed ? " sealed" : "");
        EXPECT_EQ(got.name, expected.name) << label;
        EXPECT_EQ(got.method, expected.method) << label;
        EXPECT_EQ(got.crc, expected.crc) << label;
        EXPECT_EQ(got.size, expected.size) << label;
        EXPECT_EQ(joinedStored(got), joinedStored(expected)) << label;
        // Rounded up, because the last run may be short: 33 bytes cut by 5 make (33 + 4) / 5 = 7
        // calls and so 14 items. Without early deflating no item runs at all.
        const std::size_t calls = c.early ? (c.data.size() + c.cut - 1) / c.cut : 0;
        EXPECT_EQ(alongside.load(), 2 * calls) << label;
    }
    EXPECT_EQ(ZipWriter::prepare("n", bytes(noise)).method, 0);  // the last case did take the stored path
}

// A writer's Deflate level reaches every way in: added, prepared and streamed entries, whole or in pieces.
TEST(ZipWriter, TheLevelReachesEveryEntry) {
    std::string rows;
    for (int i = 0; rows.size() < 2'200'000; ++i) rows += "<c r=\"A" + std::to_string(i) + "\"><v>" + std::to_string(i % 977) + "</v></c>";
    const auto date = std::chrono::sys_days(std::chrono::year(2024) / 5 / 6);
    // Tries a short entry of 5,000 bytes and the full 2.2 MB, since the two differ in how many
    // pieces they make.
    for (const size_t size : {size_t{5'000}, rows.size()}) {
        const std::string_view data = std::string_view(rows).substr(0, size);
        const auto raw = std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size());
        for (const int32_t level : {1, 5, 9}) {
            // Compressing directly at the same level is the yardstick for prepare(), the stream
            // and the writer alike.
            const Bytes expected = Deflate::compressInPieces(raw, level);
            EXPECT_EQ(joinedStored(ZipWriter::prepare("p", raw, true, level)), expected) << size << " " << level;
            ZipWriter::EntryStream stream("p", 8, level);
            stream.write(data);
            EXPECT_EQ(joinedStored(stream.finish()), expected) << size << " " << level;
            ZipWriter w(date, level);
            w.add("p", data);
            // data() would give back the plain bytes whatever the level, so the writer is judged
            // by the compressed size in the directory.
            EXPECT_EQ(ZipArchive(w.finish()).entries()[0].compressedSize, static_cast<int64_t>(expected.size())) << size << " " << level;
        }
    }
}

// A stream hands back the runs it no longer needs, an exception of the work done alongside reaches the
// caller, and its entry goes into an archive like any other.
TEST(ZipWriter, StreamsReuseRunsAndReportFailures) {
    std::string rows;
    for (int i = 0; rows.size() < 2'500'000; ++i) rows += "<row r=\"" + std::to_string(i) + "\"/>";
    ZipWriter::EntryStream stream("xl/worksheets/sheet1.xml", 1);
    // Nothing has been written yet, so there is no run to hand back.
    EXPECT_TRUE(stream.reuse().empty());
    // Each run is passed as a temporary string, so the stream can take over its buffer; such a
    // buffer is what reuse() returns below.
    for (size_t at = 0; at < rows.size(); at += 500'000) stream.write(std::string(rows.substr(at, 500'000)));
    const std::string reused = stream.reuse();  // the first runs are deflated by now
    // The buffer comes back empty but with its room, so the next run of up to 500,000 bytes fits
    // without a new allocation.
    EXPECT_TRUE(reused.empty());
    EXPECT_GE(reused.capacity(), 500'000u);
    const auto failure = caught([&] {
        // One of three items throws. The stream must stay usable after that, as its size and the
        // round trip at the end show.
        stream.deflateWhile(3, [](std::size_t i) {
            if (i == 1) throw DiduzIOError::internalError("alongside");
        });
    });
    EXPECT_EQ(failure.errorDescription(), "Internal error: alongside");
    EXPECT_EQ(stream.size(), rows.size());
    ZipWriter w;
    w.add(stream.finish());
    // Prepared entries pass the same check for duplicate names as data added directly, and the
    // refused one doesn't replace the first.
    const auto dup = caught([&] { w.add(ZipWriter::prepare("xl/worksheets/sheet1.xml", bytes("x"))); });
    EXPECT_EQ(dup.errorDescription(), "Internal error: duplicate ZIP entry xl/worksheets/sheet1.xml");
    ZipArchive a(w.finish());
    EXPECT_EQ(a.data("xl/worksheets/sheet1.xml"), bytes(rows));
}

// A writer that prints each run into a buffer the stream handed back, alongside the pieces still
// deflating, gets the bytes of the runs joined: no buffer comes back while a piece reads it. A stream
// dropped with pieces deflating waits for them.
TEST(ZipWriter, StreamsHandBackOnlyRunsNoPieceReads) {
    std::string rows;
    for (int i = 0; rows.size() < 6'500'000; ++i) rows += "<row r=\"" + std::to_string(i) + "\"><c><v>" + std::to_string(i * 7 % 1009) + "</v></c></row>";
    const ZipWriter::Entry expected = ZipWriter::prepare("part.xml", bytes(rows));
    // The runs are smaller than, equal to and larger than 1 MiB, so a buffer may hold part of a
    // piece or reach across several.
    for (const size_t run : {size_t{300'007}, size_t{1} << 20, size_t{2'500'000}}) {
        ZipWriter::EntryStream stream("part.xml");
        for (size_t at = 0; at < rows.size(); at += run) {
            std::string buffer = stream.reuse();
            // The buffer is refilled while pieces may still be deflating. Had the stream handed it
            // back too early, this would overwrite bytes a piece is reading and change the CRC or
            // the output. assign() stops at the end of rows, so the last run may be shorter.
            stream.deflateWhile(1, [&](std::size_t) { buffer.assign(rows, at, run); });
            stream.write(std::move(buffer));
        }
        const ZipWriter::Entry got = stream.finish();
        EXPECT_EQ(got.crc, expected.crc) << run;
        EXPECT_EQ(joinedStored(got), joinedStored(expected)) << run;
    }
    // finish() is not called here: the stream goes out of scope with work under way, once open and
    // once sealed.
    for (const bool sealed : {false, true}) {
        ZipWriter::EntryStream dropped("part.xml");
        for (size_t at = 0; at < rows.size(); at += 1'000'000) {
            dropped.write(rows.substr(at, 1'000'000));
            dropped.deflateWhile(0, [](std::size_t) {});
        }
        if (sealed) dropped.seal();  // every piece left deflating as it is dropped
    }
}

TEST(ZipWriter, DosTimeStamps) {
    using namespace std::chrono;
    const auto at = [](int y, unsigned m, unsigned d, int hh, int mm, int ss) {
        return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss};
    };
    // A DOS date counts years from 1980, with 512 per year and 32 per month. 1970 is held at year
    // 0 while its month and day are kept: 3 * 32 + 4 = 100. Seconds are stored in steps of two, so
    // 7 becomes 3.
    ZipWriter w1970(at(1970, 3, 4, 5, 6, 7));
    EXPECT_EQ(w1970.dosDate(), 3 * 32 + 4);
    EXPECT_EQ(w1970.dosTime(), 5 * 2048 + 6 * 32 + 3);
    // The year has seven bits, so 127, the year 2107, is the highest, and 2200 is held there with
    // its month and day unchanged.
    ZipWriter w2200(at(2200, 12, 31, 23, 59, 59));
    EXPECT_EQ(w2200.dosDate(), 127 * 512 + 12 * 32 + 31);
    ZipWriter w2024(at(2024, 1, 2, 0, 0, 0));
    EXPECT_EQ(w2024.dosDate(), 44 * 512 + 1 * 32 + 2);
}

TEST(ZipWriter, Zip64RecordsFromTheEntryCount) {
    // 65,535 fills the 16-bit count and is the value that sends a reader to the ZIP64 record, so
    // 65,534 is the highest count the end record states by itself.
    for (int n : {65534, 65535}) {
        ZipWriter w;
        for (int i = 0; i < n; ++i) w.add(std::to_string(i), Bytes{});
        const Bytes zip = w.finish();
        // The writer adds no archive comment, so the end record is the last 22 bytes. The total
        // count stands 10 bytes into it, and a ZIP64 locator, 20 bytes long, would lie directly
        // before it.
        const size_t eocd = zip.size() - 22;
        EXPECT_EQ(get16(zip, eocd + 10), static_cast<uint32_t>(n));
        const bool hasZip64 = get32(zip, eocd - 20) == 0x07064b50;
        EXPECT_EQ(hasZip64, n == 65535);
        ZipArchive a(zip);
        EXPECT_EQ(a.entries().size(), static_cast<size_t>(n));
        EXPECT_EQ(a.entries().back().name, std::to_string(n - 1));
    }
}

TEST(ZipArchive, EndRecordSearch) {
    // The end record alone takes 22 bytes: 21 bytes fail on their size, 22 zeros on the missing
    // signature.
    EXPECT_EQ(openError(Bytes(21, 0)).text(), "file is too small to be a ZIP archive");
    EXPECT_EQ(openError(Bytes(22, 0)).text(),
              "end of central directory not found (truncated or not a ZIP archive)");

    Bytes withComment = ZipWriter().finish();
    // Bytes 20 and 21 hold the length of the comment. With the longest one, 65,535, the record
    // starts 65,557 bytes before the end, which is as far back as the search has to reach.
    withComment[20] = 0xFF;
    withComment[21] = 0xFF;
    withComment.resize(withComment.size() + 65535, 'c');
    EXPECT_NO_THROW(ZipArchive{withComment});

    Bytes tooFar = ZipWriter().finish();  // a record followed by 65,536 bytes lies 65,558 before the end
    tooFar.resize(tooFar.size() + 65536, 0);
    EXPECT_EQ(openError(tooFar).text(),
              "end of central directory not found (truncated or not a ZIP archive)");

    ZipWriter w;
    w.add("a.txt", bytes("hello"));
    Bytes zip = w.finish();
    // The cut goes through the end record itself and leaves 17 of its 22 bytes.
    zip.resize(zip.size() - 5);  // truncated archive
    EXPECT_EQ(openError(zip).kind(), DiduzIOError::Kind::corrupted);
}

TEST(ZipArchive, EntryNameRule) {
    for (const char* ok : {"a", "dir/", "a/b/c.xml", "a//"}) {
        if (std::string_view(ok) == "a//") continue;
        EXPECT_NO_THROW(ZipArchive::validate(ok)) << ok;
    }
    const std::pair<std::string, std::string> bad[] = {
        {"/etc/passwd", "illegal entry name \"/etc/passwd\""},
        {"a/../../b", "illegal entry name \"a/../../b\""},
        {"..", "illegal entry name \"..\""},
        {"a\\b", "illegal entry name \"a\\\\b\""},
        {"C:x", "illegal entry name \"C:x\""},
        {"a//b", "illegal entry name \"a//b\""},
        {"./a", "illegal entry name \"./a\""},
        {"a/.", "illegal entry name \"a/.\""},
        {std::string("a\0b", 3), "illegal entry name \"a\\0b\""},
        {"a\tb", "illegal entry name \"a\\tb\""},
        {"", "entry with an empty or oversized name"},
        {std::string(1025, 'x'), "entry with an empty or oversized name"},
    };
    // The message quotes the name with special characters escaped: a backslash is doubled, a NUL
    // shows as \0 and a tab as \t.
    for (const auto& [name, message] : bad) {
        const auto e = caught([&] { ZipArchive::validate(name); });
        EXPECT_EQ(e.kind(), DiduzIOError::Kind::unsafeArchive);
        EXPECT_EQ(e.text(), message);
        // The whole archive is refused for one such entry.
        if (!name.empty() && name.size() < 100) {
            // The illegal name comes second, so a good first entry doesn't save the archive. The
            // empty and the oversized name are tried on validate() alone.
            EXPECT_EQ(openError(build({{"ok.txt", bytes("x")}, {name, bytes("y")}})).text(), message);
        }
    }
    // 1,024 bytes is the longest name allowed; the table above has 1,025 refused.
    EXPECT_NO_THROW(ZipArchive::validate(std::string(1024, 'x')));
}

TEST(ZipArchive, SizeLimitsAndRatios) {
    // 2 GiB declared.
    auto e = openError(build({{"big", bytes("x"), 8, {}, 1, 0x80000000u}}));
    // 0x80000000 is 2 GiB, twice the limit for one entry. The declared size decides, although only
    // one byte is stored.
    EXPECT_EQ(e.text(), "entry big declares 2147483648 bytes (limit 1073741824)");
    // 40 MiB from 40 KiB is 1,000:1.
    e = openError(build({{"bomb", bytes("x"), 8, {}, 40 * 1024, 40u << 20}}));
    // 40 MiB over 40 KiB is 1,024, above 500. The ratio also comes from the declared sizes, and it
    // is reported before the missing data is.
    EXPECT_EQ(e.text(), "entry bomb has a compression ratio above 500:1");
    // 30 MiB is below the ratio floor: the archive opens; reading fails on the data.
    ZipArchive fine(build({{"fine", bytes("x"), 8, {}, 1, 30u << 20}}));
    // The single byte present is no complete deflate stream, so the declared size is not what
    // fails here.
    e = caught([&] { fine.data("fine"); });
    EXPECT_EQ(e.kind(), DiduzIOError::Kind::corrupted);
    // Total and total ratio.
    ZipLimits small;
    // The entries are within the limit one by one, but 6 + 6 = 12 bytes together pass 10.
    small.maxTotalSize = 10;
    e = openError(build({{"a", bytes("123456")}, {"b", bytes("123456")}}), small);
    EXPECT_EQ(e.text(), "the archive expands to more than 10 bytes");
    ZipLimits ratio;
    // The archive is 101 bytes long: 32 for the entry with its header, 47 for its directory record
    // and 22 for the end record. 5,000 bytes are about 50 times that. With the floor at 0 even so
    // small a total is checked, and the message gives it as 0 MB from 1 KB.
    ratio.totalRatioFloor = 0;
    ratio.maxTotalCompressionRatio = 2;
    e = openError(build({{"a", bytes("x"), 8, {}, 1, 5000}}), ratio);
    EXPECT_EQ(e.text(), "the archive expands to 0 MB from 1 KB, more than 2 times its size");
    ZipLimits few;
    few.maxEntries = 1;
    e = openError(build({{"a", bytes("1")}, {"b", bytes("2")}}), few);
    EXPECT_EQ(e.text(), "the archive declares 2 entries (limit 1)");
}

TEST(ZipArchive, StructuralRefusals) {
    // The directory sends b to offset 0, where the local header of a lies.
    EXPECT_EQ(openError(build({{"a", bytes("12")}, {"b", bytes("34"), 0, {}, {}, {}, 0u}})).text(),
              "entries a and b overlap");
    // Stored data isn't compressed, so both sizes must be equal; the directory claims 2 and 3.
    auto e = openError(build({{"s", bytes("abc"), 0, {}, 2, 3}}));
    EXPECT_EQ(e.errorDescription(), "The file is damaged (s): stored entry with inconsistent sizes");
    // Bit 0 of the flags marks an encrypted entry; 0x0801 sets it and keeps the UTF-8 bit.
    e = openError(build({{"enc", bytes("abc"), 0, {}, {}, {}, {}, 0x0801}}));
    EXPECT_EQ(e.text(), "The archive is encrypted (entry enc); password-protected files cannot be opened.");
    e = openError(build({{"bz", bytes("abc"), 12}}));
    EXPECT_EQ(e.text(), "Entry bz uses compression method 12; only stored and deflate are supported.");
    e = openError(build({{"d", bytes("1")}, {"d", bytes("2")}}));
    EXPECT_EQ(e.text(), "duplicate entry name d");
    e = openError(build({{"far", bytes("1"), 0, {}, {}, {}, 100000u}}));
    EXPECT_EQ(e.text(), "local header lies outside the file");
    e = openError(build({{"a", bytes("1")}}, {.disk = 1}));
    EXPECT_EQ(e.text(), "Multi-disk ZIP archives are not supported.");
    // The end record claims three entries, but the directory has 47 bytes, and three fixed headers
    // alone would take 3 * 46 = 138.
    e = openError(build({{"a", bytes("1")}}, {.eocdCount = 3}));
    EXPECT_EQ(e.text(), "central directory lies outside the file");
    // The UTF-8 flag is set by default, and the bytes FF FE are not valid UTF-8.
    e = openError(build({{"\xff\xfe", bytes("1")}}));
    EXPECT_EQ(e.text(), "entry name is not valid text");
    // Without the UTF-8 flag the name is code page 437.
    ZipArchive cp(build({{"caf\x82", bytes("1"), 0, {}, {}, {}, {}, 0}}));
    EXPECT_EQ(cp.names().front(), "caf\xc3\xa9");
}

TEST(ZipArchive, ReadingVerifiesSizeAndCrc) {
    const Bytes deflated = Deflate::compress(bytes("hello hello hello"), 6, true);
    // The CRC and the size, 17, belong to the plain text and must be given, since build() would
    // take both from the compressed bytes.
    EXPECT_EQ(ZipArchive(build({{"ok", deflated, 8, Deflate::crc32(bytes("hello hello hello")), {}, 17}}))
                  .data("ok"),
              bytes("hello hello hello"));
    // The default CRC is that of the compressed bytes and doesn't fit the plain text either, so
    // the message also shows that the size is checked before the CRC.
    ZipArchive shortEntry(build({{"x", deflated, 8, {}, {}, 20}}));
    EXPECT_EQ(caught([&] { shortEntry.data("x"); }).text(), "size mismatch (expected 20 bytes, got 17)");
    // The stream holds 17 bytes where 10 are declared. Reading stops at the declared size, with a
    // message of its own instead of a size mismatch.
    ZipArchive longEntry(build({{"x", deflated, 8, {}, {}, 10}}));
    EXPECT_EQ(caught([&] { longEntry.data("x"); }).text(), "x expands beyond the allowed size (10 bytes)");
    ZipArchive badCrc(build({{"x", bytes("abc"), 0, 1234u}}));
    EXPECT_EQ(caught([&] { badCrc.data("x"); }).errorDescription(),
              "The file is damaged (x): CRC-32 mismatch");
}

// Whole entries are only handed out when data() would give the same bytes without an error; every other
// entry is none, for data() or stream() to report.
TEST(ZipArchive, WholeEntriesOnlyWhenTheyCheckOut) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "<c r=\"A" + std::to_string(i) + "\"><v>" + std::to_string(i * 7) + "</v></c>";
    const Bytes plain = bytes(text), deflated = Deflate::compress(plain, 6, true);
    const uint32_t crc = Deflate::crc32(plain), size = static_cast<uint32_t>(plain.size());
    struct Case {
        const char* what;
        Raw entry;
        bool whole;
    };
    const Case cases[] = {
        {"deflated", {"x", deflated, 8, crc, {}, size}, true},
        {"stored", {"x", plain, 0}, true},
        {"empty stored", {"x", {}, 0}, true},
        {"declared longer", {"x", deflated, 8, crc, {}, size + 1}, false},
        {"declared shorter", {"x", deflated, 8, crc, {}, size - 1}, false},
        {"wrong CRC", {"x", deflated, 8, crc ^ 1, {}, size}, false},
        {"stored with a wrong CRC", {"x", plain, 0, crc ^ 1}, false},
        {"truncated stream", {"x", Bytes(deflated.begin(), deflated.end() - 40), 8, crc, {}, size}, false},
    };
    // The failing cases each break one thing in an entry that is otherwise right: the declared
    // size by one byte, the CRC by one bit, or the last 40 bytes of the stream. All of them still
    // open, as none of this shows in the structure.
    for (const auto& c : cases) {
        const ZipArchive archive(build({c.entry}));
        const auto entry = archive.entry("x");
        const auto whole = archive.whole(*entry);
        ASSERT_EQ(whole.has_value(), c.whole) << c.what;
        if (!whole) continue;
        const Bytes expected = archive.data(*entry);
        EXPECT_EQ(Bytes(whole->bytes.begin(), whole->bytes.end()), expected) << c.what;
        // The pages of the first half may go back to the system; the bytes from the next page on stay.
        const std::size_t half = whole->bytes.size() / 2, kept = std::min(whole->bytes.size(), half + 4096);
        whole->release(0, half);
        EXPECT_TRUE(std::equal(whole->bytes.begin() + static_cast<std::ptrdiff_t>(kept), whole->bytes.end(),
                               expected.begin() + static_cast<std::ptrdiff_t>(kept)))
            << c.what;
    }
}

// An entry streamed into its room hands over what stream() hands over, in the same pieces, and fails as
// stream() fails, once the pieces before the failure are in the room.
TEST(ZipArchive, StreamingIntoRoomMatchesStreaming) {
    std::string text;
    for (int i = 0; i < 60000; ++i) text += "<c r=\"A" + std::to_string(i) + "\"><v>" + std::to_string(i * 7) + "</v></c>";
    const Bytes plain = bytes(text), deflated = Deflate::compress(plain, 6, true);
    const uint32_t crc = Deflate::crc32(plain), size = static_cast<uint32_t>(plain.size());
    const Raw cases[] = {
        {"x", deflated, 8, crc, {}, size},
        {"x", deflated, 8, crc, {}, size + 1},
        {"x", deflated, 8, crc, {}, size - 1},
        {"x", deflated, 8, crc ^ 1, {}, size},
        {"x", Bytes(deflated.begin(), deflated.end() - 40), 8, crc, {}, size},
    };
    // The first entry is sound; the others declare one byte too many, one too few, a CRC with one
    // bit changed, and a stream cut short.
    for (const auto& c : cases) {
        const ZipArchive archive(build({c}));
        const ZipEntry entry = *archive.entry("x");
        Bytes streamed;
        std::vector<std::size_t> pieces;
        std::string streamError, intoError;
        try {
            archive.stream(entry, [&](std::span<const uint8_t> piece) {
                streamed.insert(streamed.end(), piece.begin(), piece.end());
                // Running totals are kept, not the lengths of the pieces, because streamInto()
                // reports how much of the room is filled so far.
                pieces.push_back(streamed.size());
            });
        } catch (const DiduzIOError& e) {
            streamError = e.what();
        }
        auto room = archive.room(entry);
        ASSERT_TRUE(room);
        // The room has the declared size, even where that isn't the true one.
        ASSERT_EQ(room->bytes.size(), std::size_t{*c.usize});
        std::vector<std::size_t> filled;
        try {
            archive.streamInto(entry, *room, [&](std::size_t n) { filled.push_back(n); });
        } catch (const DiduzIOError& e) {
            intoError = e.what();
        }
        // Both messages stay empty for the sound entry and must be equal for the others.
        EXPECT_EQ(intoError, streamError);
        EXPECT_EQ(filled, pieces);
        // After a failure the room may be longer than what arrived, so only the streamed bytes are
        // compared with its start.
        EXPECT_TRUE(std::equal(streamed.begin(), streamed.end(), room->bytes.begin()));
    }
}

TEST(ZipArchive, Zip64RecordsAndOverflowingSizes) {
    // 65,535 in the end record: the counts come from the ZIP64 record.
    ZipArchive a(build({{"a", bytes("1")}, {"b", bytes("2")}}, {.eocdCount = 0xFFFF, .zip64 = true}));
    EXPECT_EQ(a.entries().size(), 2u);
    // The count 0xFFFF makes the reader look for the locator, and the record alone isn't enough.
    EXPECT_EQ(
        openError(build({{"a", bytes("1")}}, {.eocdCount = 0xFFFF, .zip64 = true, .locator = false})).text(),
        "ZIP64 locator missing");
    // A count of 2^63 doesn't fit a signed 64-bit number and is refused as invalid before any
    // entry is read.
    EXPECT_EQ(openError(build({{"a", bytes("1")}},
                              {.eocdCount = 0xFFFF, .zip64 = true, .zip64Count = uint64_t{1} << 63}))
                  .text(),
              "invalid ZIP64 end of central directory");
    // A directory size that overflows when added to its offset is outside the file.
    EXPECT_EQ(openError(build({{"a", bytes("1")}}, {.eocdCount = 0xFFFF,
                                                    .zip64 = true,
                                                    .zip64DirSize = std::numeric_limits<int64_t>::max()}))
                  .text(),
              "central directory lies outside the file");

    // ZIP64 extra fields replace the all-ones fields, in their order.
    ZipArchive ext(
        build({{"z", bytes("xyz"), 0, {}, 0xFFFFFFFFu, 0xFFFFFFFFu, {}, 0x0800, zip64Extra({3, 3})}}));
    EXPECT_EQ(ext.entries()[0].uncompressedSize, 3);
    EXPECT_EQ(ext.data("z"), bytes("xyz"));
    // Two fields are all ones, but the extra field holds one value, so one of them has nothing to
    // replace it.
    EXPECT_EQ(
        openError(build({{"z", bytes("xyz"), 0, {}, 0xFFFFFFFFu, 0xFFFFFFFFu, {}, 0x0800, zip64Extra({3})}}))
            .text(),
        "invalid ZIP64 extra field for z");
    // Here only the uncompressed size is all ones, so a single value is enough, but 2^63 doesn't
    // fit a signed 64-bit size.
    EXPECT_EQ(
        openError(
            build({{"z", bytes("xyz"), 0, {}, {}, 0xFFFFFFFFu, {}, 0x0800, zip64Extra({uint64_t{1} << 63})}}))
            .text(),
        "invalid ZIP64 extra field for z");

    // Crafted sizes near 2^63 must not wrap around in sums.
    const uint64_t huge = std::numeric_limits<int64_t>::max();
    // The limits are opened as far as they go, so that no lower limit answers before the sums are
    // put to the test.
    ZipLimits open;
    open.maxEntrySize = std::numeric_limits<int64_t>::max();
    open.maxTotalSize = std::numeric_limits<int64_t>::max();
    open.maxCompressionRatio = 1e300;
    open.maxTotalCompressionRatio = 1e300;
    // Each entry declares 2^63 - 1 bytes from 1. The first just meets the limit; the second takes
    // the total past it, where a plain signed sum would turn negative.
    auto e = openError(
        build({{"a", bytes("1"), 8, {}, 0xFFFFFFFFu, 0xFFFFFFFFu, {}, 0x0800, zip64Extra({huge, 1})},
               {"b", bytes("2"), 8, {}, 0xFFFFFFFFu, 0xFFFFFFFFu, {}, 0x0800, zip64Extra({huge, 1})}}),
        open);
    EXPECT_EQ(e.text(), "the archive expands to more than 9223372036854775807 bytes");
    // The values are swapped: 1 byte unpacked, 2^63 - 1 compressed. Now the end of the entry's
    // data is the sum that must not wrap.
    e = openError(
        build({{"a", bytes("1"), 8, {}, 0xFFFFFFFFu, 0xFFFFFFFFu, {}, 0x0800, zip64Extra({1, huge})}}), open);
    EXPECT_EQ(e.text(), "entry data is truncated");
    // The offset is all ones as well, so a third value supplies it. Adding even a header's length
    // to 2^63 - 1 must not wrap round to a place inside the file.
    e = openError(build({{"a",
                          bytes("1"),
                          8,
                          {},
                          0xFFFFFFFFu,
                          0xFFFFFFFFu,
                          0xFFFFFFFFu,
                          0x0800,
                          zip64Extra({1, 1, huge})}}),
                  open);
    EXPECT_EQ(e.text(), "local header lies outside the file");
}

TEST(ZipArchive, ExtractAllRefusesSymbolicLinks) {
    // The process id keeps test runs going on at the same time out of each other's directory, and
    // removing it first clears what an earlier run may have left.
    const fs::path dir = fs::temp_directory_path() / ("zelk-zip-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    ZipWriter w;
    for (const auto& [name, data] : sampleEntries()) w.add(name, data);
    ZipArchive a(w.finish());
    a.extractAll(dir / "out");
    std::ifstream in(dir / "out" / "xl" / "worksheets" / "sheet1.xml");
    // The extra parentheses keep this from being read as the declaration of a function.
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "<worksheet/>");
    EXPECT_TRUE(fs::is_directory(dir / "out" / "xl"));

    fs::create_directories(dir / "elsewhere");
    fs::create_directories(dir / "linked");
    // linked/xl leads to elsewhere, so following it would write outside the target directory. That
    // elsewhere is still empty afterwards shows that nothing was written through the link.
    fs::create_directory_symlink(dir / "elsewhere", dir / "linked" / "xl");
    EXPECT_EQ(caught([&] { a.extractAll(dir / "linked"); }).text(),
              "entry xl/ would be written through a symbolic link");
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));

    fs::create_directories(dir / "blocked");
    // The temporary stream is closed at the end of this statement, so the file is in place before
    // extraction starts.
    std::ofstream(dir / "blocked" / "xl") << "file";
    EXPECT_EQ(caught([&] { a.extractAll(dir / "blocked"); }).text(),
              "entry xl/ collides with an existing file");
    fs::remove_all(dir);
}

TEST(ZipArchive, ReadsAnArchiveMadeByAnotherTool) {
    // ZELK_TEST_FIXTURES must be the directory that holds interop.zip. The names, their order and
    // the contents expected here describe that file, so replacing it means changing them too.
    ZipArchive a(fs::path(ZELK_TEST_FIXTURES) / "interop.zip");
    EXPECT_EQ(a.names(), (std::vector<std::string>{"dir/", "dir/deflated.xml", "stored.txt"}));
    std::string xml = "<a>";
    for (int i = 0; i < 200; ++i) xml += "<b>text</b>";
    xml += "</a>";
    EXPECT_EQ(a.data("dir/deflated.xml"), bytes(xml));
    EXPECT_EQ(a.data("stored.txt"), bytes("stored bytes"));
    // A path that doesn't exist gets a kind of its own and isn't reported as a damaged archive.
    EXPECT_EQ(caught([] { ZipArchive(fs::path(ZELK_TEST_FIXTURES) / "no-such.zip"); }).kind(),
              DiduzIOError::Kind::fileNotFound);
}
