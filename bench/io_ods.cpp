// OpenDocument spreadsheets of 100,000 rows x 10 columns (6 numeric, 4 text): reading against
// inflating the same parts plus an XML pass that does nothing, and writing against deflating the same
// parts, in one run, so that the ratios say what the reader and writer add to the container's cost.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "DiduzIO/ODS/ODSReader.hpp"
#include "DiduzIO/ODS/ODSWriter.hpp"
#include "DiduzIO/XML/SAX.hpp"
#include "DiduzIO/Zip/Deflate.hpp"
#include "DiduzIO/Zip/ZipArchive.hpp"
#include "io_sample.hpp"

using namespace DiduzIO;

namespace {

constexpr int kRows = 100'000;

const DiduzCore::Workbook& sampleWorkbook() {
    static const std::shared_ptr<DiduzCore::Workbook> wb = [] {
        auto book = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Data"});
        auto& cells = book->sheets[0]->cells();
        const char* words[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};
        for (int r = 0; r < kRows; ++r) {
            for (int c = 0; c < 6; ++c)
                cells.append(r, c, DiduzCore::Value::num(r * 0.25 + c * 1000 + (c == 3 ? 0.125 : 0)));
            for (int c = 6; c < 10; ++c)
                cells.append(r, c, DiduzCore::Value::text(std::string(words[(r + c) % 8]) + std::to_string(r % 500)));
        }
        return book;
    }();
    return *wb;
}

const std::vector<uint8_t>& samplePackage() {
    static const std::vector<uint8_t> bytes = ODSWriter::data(sampleWorkbook()).data;
    return bytes;
}

// The XML parts of the package, uncompressed.
const std::vector<std::vector<uint8_t>>& sampleParts() {
    static const std::vector<std::vector<uint8_t>> parts = [] {
        const ZipArchive archive(samplePackage());
        std::vector<std::vector<uint8_t>> out;
        for (const auto& e : archive.entries())
            if (e.name != "mimetype") out.push_back(archive.data(e));
        return out;
    }();
    return parts;
}

class NoOpHandler : public SAXHandler {
  public:
    void start(std::string_view, const XMLAttributes&) override {}
    void end(std::string_view) override {}
    void text(std::string_view) override {}
    bool wantsText() const override { return true; }
};

void BM_ODSRead(benchmark::State& state) {
    const ZipArchive archive(samplePackage());
    ZelkBench::MemoryProbe probe;
    for (auto _ : state) {
        state.PauseTiming();
        probe.start();
        state.ResumeTiming();
        auto result = ODSReader::load(archive, {}, static_cast<std::int64_t>(samplePackage().size()));
        state.PauseTiming();
        probe.stop();
        benchmark::DoNotOptimize(result);
        result = {};
        state.ResumeTiming();
    }
    state.counters["peakMiB"] = probe.peakMiB();
    state.counters["keptMiB"] = probe.keptMiB();
    state.counters["peak/kept"] = probe.ratio();
}
BENCHMARK(BM_ODSRead)->Unit(benchmark::kMillisecond);

// The baseline of reading: every XML part inflated and parsed with a handler that does nothing.
void BM_ODSInflateAndParse(benchmark::State& state) {
    const ZipArchive archive(samplePackage());
    for (auto _ : state) {
        for (const auto& e : archive.entries()) {
            if (e.name == "mimetype" || e.name.starts_with("META-INF")) continue;
            const auto bytes = archive.data(e);
            NoOpHandler handler;
            SAX::parse(bytes, e.name, false, handler);
        }
    }
}
BENCHMARK(BM_ODSInflateAndParse)->Unit(benchmark::kMillisecond);

void BM_ODSWrite(benchmark::State& state) {
    const auto& wb = sampleWorkbook();
    for (auto _ : state) {
        auto out = ODSWriter::data(wb);
        benchmark::DoNotOptimize(out.data.data());
    }
    state.counters["MiB"] = static_cast<double>(samplePackage().size()) / 1048576.0;
}
BENCHMARK(BM_ODSWrite)->Unit(benchmark::kMillisecond);

// The baseline of writing: the same parts deflated at the writer's level.
void BM_ODSDeflate(benchmark::State& state) {
    const auto& parts = sampleParts();
    for (auto _ : state)
        for (const auto& p : parts) {
            auto out = Deflate::compress(p, 6, true);
            benchmark::DoNotOptimize(out.data());
        }
}
BENCHMARK(BM_ODSDeflate)->Unit(benchmark::kMillisecond);

}  // namespace
