// Throughput of the container layer: inflate, deflate, a ZIP entry read, CRC-32 and SHA-256 (MB/s of
// uncompressed bytes), and loading a JSON Lines file of 1,000,000 rows x 10 columns.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "DiduzIO/JSON/JSONIO.hpp"
#include "DiduzIO/Native/NativeFormat.hpp"
#include "DiduzIO/Zip/Deflate.hpp"
#include "DiduzIO/Zip/ZipArchive.hpp"
#include "DiduzIO/Zip/ZipWriter.hpp"

using namespace DiduzIO;

namespace {

// 32 MiB of worksheet-like XML: compresses about as well as real spreadsheet parts.
const std::vector<uint8_t>& sampleXML() {
    static const std::vector<uint8_t> data = [] {
        std::string s;
        s.reserve(32u << 20);
        // A fixed start and unsigned arithmetic, which wraps at 32 bits by definition, give the
        // same bytes on every run, so sizes and ratios can be compared between runs.
        uint32_t x = 1;
        for (int64_t r = 1; s.size() < (32u << 20); ++r) {
            s += "<row r=\"" + std::to_string(r) + "\">";
            for (int c = 0; c < 8; ++c) {
                // The first step gives 1,015,568,748, so the first cell reads `<c
                // r="A1"><v>68748</v></c>`.
                x = x * 1664525u + 1013904223u;
                s += "<c r=\"" + std::string(1, static_cast<char>('A' + c)) + std::to_string(r) + "\"><v>" +
                     std::to_string(x % 100000) + "</v></c>";
            }
            s += "</row>";
        }
        // The last row overshoots, so the text is cut to exactly 33,554,432 bytes, usually inside
        // a tag. That does no harm here, because these benchmarks treat it as bytes and never
        // parse it.
        s.resize(32u << 20);
        return std::vector<uint8_t>(s.begin(), s.end());
    }();
    return data;
}

void BM_Inflate(benchmark::State& state) {
    const auto& data = sampleXML();
    // Packed once before the loop, so only inflating is timed.
    const auto packed = Deflate::compress(data, 6, true);
    for (auto _ : state) {
        auto out = Deflate::decompress(packed, static_cast<int64_t>(data.size()), true,
                                       static_cast<int64_t>(data.size()), "bench");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    // Uncompressed over packed size: 4 would mean that the data shrank to a quarter.
    state.counters["ratio"] = static_cast<double>(data.size()) / static_cast<double>(packed.size());
}
BENCHMARK(BM_Inflate)->Unit(benchmark::kMillisecond);

void BM_Deflate(benchmark::State& state) {
    const auto& data = sampleXML();
    for (auto _ : state) {
        auto out = Deflate::compress(data, 6, true);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Deflate)->Unit(benchmark::kMillisecond);

void BM_ZipEntryRead(benchmark::State& state) {
    const auto& data = sampleXML();
    ZipWriter w;
    w.add("xl/worksheets/sheet1.xml", data);
    // Opened once, outside the loop; an iteration covers finding the entry by name, inflating it
    // and checking it, but not opening the package.
    const ZipArchive archive(w.finish());
    for (auto _ : state) {
        auto out = archive.data("xl/worksheets/sheet1.xml");  // inflate plus CRC-32 check
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_ZipEntryRead)->Unit(benchmark::kMillisecond);

void BM_CRC32(benchmark::State& state) {
    const auto& data = sampleXML();
    for (auto _ : state) benchmark::DoNotOptimize(Deflate::crc32(data));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_CRC32)->Unit(benchmark::kMillisecond);

// The package digest as the native reader and writer compute it (hexadecimal text included).
void BM_SHA256(benchmark::State& state) {
    const auto& data = sampleXML();
    for (auto _ : state) benchmark::DoNotOptimize(NativeFormat::sha256Hex(data));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_SHA256)->Unit(benchmark::kMillisecond);

// Small parts: the per-call cost of the digest and of CRC-32 on 4 KiB pieces.
void BM_SHA256_4KiB(benchmark::State& state) {
    // A view of the first 4,096 bytes, not a copy; the static sample behind it lives until the
    // process ends.
    const std::span<const uint8_t> piece(sampleXML().data(), 4096);
    for (auto _ : state) benchmark::DoNotOptimize(NativeFormat::sha256Hex(piece));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * piece.size()));
}
// No unit is set, so the time is shown in nanoseconds, which suits so small a piece.
BENCHMARK(BM_SHA256_4KiB);

void BM_CRC32_4KiB(benchmark::State& state) {
    const std::span<const uint8_t> piece(sampleXML().data(), 4096);
    for (auto _ : state) benchmark::DoNotOptimize(Deflate::crc32(piece));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * piece.size()));
}
BENCHMARK(BM_CRC32_4KiB);

// Builds the whole file in memory first, so no disk access is timed. The rows come from the Arg
// given at registration.
void BM_JSONLinesLoad(benchmark::State& state) {
    const int64_t rows = state.range(0);
    std::string text;
    // A rough 120 bytes per line, so the text seldom or never has to be moved while it grows.
    text.reserve(static_cast<size_t>(rows) * 120);
    for (int64_t r = 0; r < rows; ++r) {
        text += "{\"id\":" + std::to_string(r) + ",\"name\":\"item " + std::to_string(r % 977) +
                "\",\"price\":" + std::to_string(r % 1000) + ".25,\"ok\":" + (r % 2 ? "true" : "false") +
                ",\"qty\":" + std::to_string(r % 50) + ",\"city\":\"Reykjav\xC3\xADk\",\"code\":\"C" +
                std::to_string(r % 10) + "\",\"score\":" + std::to_string((r * 7) % 101) +
                ",\"note\":null,\"ratio\":0." + std::to_string(r % 9 + 1) + "}\n";
    }
    LoadOptions options;
    // Lifts the load budget, so that it cannot cut a file of this size short.
    options.budget = LoadBudget::unlimited();
    // Only a view, so `text` must stay alive and unchanged until the loop is over.
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    int64_t cells = 0;
    for (auto _ : state) {
        // The result dies at the end of each iteration with the clock still running, so the time
        // includes freeing the workbook.
        const LoadResult r = JSONIO::load(bytes, true, "Data", options);
        cells = r.workbook->sheets[0]->cells().count();
        benchmark::DoNotOptimize(cells);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["cells"] = static_cast<double>(cells);
    // Given as the rows of one iteration; this kind of counter multiplies by the iterations and
    // divides by the time itself.
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
}
// Fixed at two iterations, so the library does not pick a count of its own for so long a load.
BENCHMARK(BM_JSONLinesLoad)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
