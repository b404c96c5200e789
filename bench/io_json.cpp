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
    DiduzIO::LoadOptions options;
    options.budget = DiduzIO::LoadBudget::unlimited();
    ZelkBench::measureLoads(state, sampleJSONLines(), [&](std::span<const std::uint8_t> bytes) {
        return DiduzIO::JSONIO::load(bytes, true, "Data", options);
    });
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
