// JSON Lines load and save of the CSV benchmark's table (1,000,000 rows x 10 mixed columns, written
// as one object per line with blanks left out), with the heap and resident peak of the load.

#include <benchmark/benchmark.h>

#include <string>

#include "DiduzIO/CSV/CSVReader.hpp"
#include "DiduzIO/JSON/JSONIO.hpp"
#include "io_sample.hpp"

namespace {

using ZelkBench::bytesOf;

const DiduzCore::Workbook& sampleWorkbook() {
    static const DiduzIO::LoadResult loaded =
        DiduzIO::CSVReader::load(bytesOf(ZelkBench::sampleCSV()), false, "Data", {});
    return *loaded.workbook;
}

const std::string& sampleJSONLines() {
    static const std::string text = [] {
        auto out = DiduzIO::JSONIO::data(sampleWorkbook(), true, {});
        return std::string(out.data.begin(), out.data.end());
    }();
    return text;
}

void BM_JSONLinesLoad(benchmark::State& state) {
    const std::string& text = sampleJSONLines();
    DiduzIO::LoadOptions options;
    options.budget = DiduzIO::LoadBudget::unlimited();
    std::int64_t cells = 0;
    ZelkBench::MemoryProbe probe;
    for (auto _ : state) {
        state.PauseTiming();
        probe.start();
        state.ResumeTiming();
        auto result = DiduzIO::JSONIO::load(bytesOf(text), true, "Data", options);
        state.PauseTiming();
        probe.stop();
        cells = result.workbook->sheets[0]->cells().count();
        benchmark::DoNotOptimize(result);
        result = {};
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["cells"] = static_cast<double>(cells);
    state.counters["keptMiB"] = probe.keptMiB();
    state.counters["peakMiB"] = probe.peakMiB();
    state.counters["peak/kept"] = probe.ratio();
}
BENCHMARK(BM_JSONLinesLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_JSONLinesSave(benchmark::State& state) {
    const auto& workbook = sampleWorkbook();
    size_t written = 0;
    for (auto _ : state) {
        auto out = DiduzIO::JSONIO::data(workbook, true, {});
        written = out.data.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(written));
}
BENCHMARK(BM_JSONLinesSave)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
