// XLSX read and write of 1,000,000 cells (100,000 rows x 10 columns: six numeric, four texts that go
// through the shared strings), each against its baseline in the same run: reading against inflating
// the same parts and passing them through expat with a handler that does nothing, writing against
// deflating the same parts. Counters: cells, the memory the read keeps and its resident peak.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "DiduzIO/XLSX/XLSXReader.hpp"
#include "DiduzIO/XLSX/XLSXWriter.hpp"
#include "DiduzIO/XML/SAX.hpp"
#include "DiduzIO/Zip/Deflate.hpp"
#include "DiduzIO/Zip/ZipArchive.hpp"
#include "io_sample.hpp"

namespace {

using namespace DiduzCore;

constexpr std::int64_t kRows = 100'000;

const Workbook& sampleBook() {
    static const std::shared_ptr<Workbook> wb = [] {
        auto w = std::make_shared<Workbook>(std::vector<std::string>{"Data"});
        CellStore& cells = w->sheets[0]->cells();
        const char* names[] = {"alpha", "beta", "gamma", "delta", "epsilon"};
        for (std::int64_t r = 0; r < kRows; ++r) {
            cells.append(r, 0, Value::num(static_cast<double>(r)));
            cells.append(r, 1, Value::num(static_cast<double>(r % 100'000) + 0.25));
            cells.append(r, 2, Value::text(names[r % 5]));
            cells.append(r, 3, Value::num(static_cast<double>(r * 7 % 1'000'003)));
            cells.append(r, 4, Value::text("code-" + std::to_string(r % 10'000)));
            cells.append(r, 5, Value::num(static_cast<double>(-(r % 977)) / 1000));
            cells.append(r, 6, Value::text("customer " + std::to_string(r)));
            cells.append(r, 7, Value::num(static_cast<double>(r % 13)));
            cells.append(r, 8, Value::text(r % 2 ? "yes" : "no"));
            cells.append(r, 9, Value::num(45'000.0 + static_cast<double>(r % 3650)));
        }
        return w;
    }();
    return *wb;
}

const std::string& sampleFile() {
    static const std::string bytes = [] {
        const auto out = DiduzIO::XLSXWriter::data(sampleBook(), false, DiduzIO::SaveOptions(), nullptr);
        return std::string(out.data.begin(), out.data.end());
    }();
    return bytes;
}

std::vector<std::uint8_t> copyOf(std::span<const std::uint8_t> s) { return {s.begin(), s.end()}; }

class NoOp final : public DiduzIO::SAXHandler {
  public:
    void start(std::string_view, const DiduzIO::XMLAttributes&) override {}
    void end(std::string_view) override {}
    void text(std::string_view) override {}
    bool wantsText() const override { return true; }
};

void BM_Baseline_InflateAndExpat(benchmark::State& state) {
    const std::string& file = sampleFile();
    for (auto _ : state) {
        DiduzIO::ZipArchive archive(copyOf(ZelkBench::bytesOf(file)));
        for (const auto& e : archive.entries()) {
            NoOp handler;
            if (!e.name.ends_with(".xml") && !e.name.ends_with(".rels")) {
                benchmark::DoNotOptimize(archive.data(e));
                continue;
            }
            // Inflated and parsed piece by piece, as the reader does with worksheets.
            DiduzIO::SAX::parse([&](const auto& feed) { archive.stream(e, feed); }, e.name, true, handler);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(file.size()));
}
BENCHMARK(BM_Baseline_InflateAndExpat)->Unit(benchmark::kMillisecond);

void BM_XLSX_Read(benchmark::State& state) {
    DiduzIO::LoadOptions options;
    ZelkBench::measureLoads(state, sampleFile(), [&](std::span<const std::uint8_t> bytes) {
        DiduzIO::ZipArchive archive(copyOf(bytes));
        return DiduzIO::XLSXReader::read(archive, options, nullptr, static_cast<std::int64_t>(bytes.size()));
    });
}
BENCHMARK(BM_XLSX_Read)->Unit(benchmark::kMillisecond);

void BM_Baseline_Deflate(benchmark::State& state) {
    std::vector<std::vector<std::uint8_t>> parts;
    DiduzIO::ZipArchive archive(copyOf(ZelkBench::bytesOf(sampleFile())));
    for (const auto& e : archive.entries()) parts.push_back(archive.data(e));
    for (auto _ : state)
        for (const auto& p : parts) benchmark::DoNotOptimize(DiduzIO::Deflate::compress(p, 6, true));
}
BENCHMARK(BM_Baseline_Deflate)->Unit(benchmark::kMillisecond);

void BM_XLSX_Write(benchmark::State& state) {
    const Workbook& wb = sampleBook();
    for (auto _ : state) benchmark::DoNotOptimize(DiduzIO::XLSXWriter::data(wb, false, DiduzIO::SaveOptions(), nullptr));
    state.counters["fileMiB"] = static_cast<double>(sampleFile().size()) / 1048576.0;
}
BENCHMARK(BM_XLSX_Write)->Unit(benchmark::kMillisecond);

}  // namespace
