// CSV load and save of 1,000,000 rows x 10 mixed columns (and the load of the same rows with ";" and
// decimal commas), with a line-counting pass over the same bytes as the in-process baseline. The load
// reports the heap its workbook keeps (keptMiB), the resident peak it reached (peakMiB) and their ratio.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "DiduzIO/CSV/CSVReader.hpp"
#include "DiduzIO/CSV/CSVWriter.hpp"
#include "io_sample.hpp"

namespace {

using ZelkBench::bytesOf;
using ZelkBench::sampleCSV;

void BM_Baseline_CountLines(benchmark::State& state) {
    const std::string& data = sampleCSV();
    for (auto _ : state) {
        size_t lines = 0;
        const char* p = data.data();
        const char* end = p + data.size();
        while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p))))) {
            ++lines;
            ++p;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_Baseline_CountLines)->Unit(benchmark::kMillisecond);

void BM_CSVLoad(benchmark::State& state) {
    DiduzIO::LoadOptions options;
    ZelkBench::measureLoads(state, sampleCSV(), [&](std::span<const std::uint8_t> bytes) {
        return DiduzIO::CSVReader::load(bytes, false, "Data", options);
    });
}
BENCHMARK(BM_CSVLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same rows as a file written with decimal commas and ";" between fields, whose columns are decided
// from all their numbers before the rows are read (compare with BM_CSVLoad).
const std::string& semicolonCSV() {
    static const std::string data = [] {
        std::string s = sampleCSV();
        for (char& c : s) c = c == ',' ? ';' : c == '.' ? ',' : c;
        return s;
    }();
    return data;
}

void BM_CSVLoadSemicolon(benchmark::State& state) {
    DiduzIO::LoadOptions options;
    ZelkBench::measureLoads(state, semicolonCSV(), [&](std::span<const std::uint8_t> bytes) {
        return DiduzIO::CSVReader::load(bytes, false, "Data", options);
    });
}
BENCHMARK(BM_CSVLoadSemicolon)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same load with the decimal comma given, which skips deciding the columns.
void BM_CSVLoadSemicolonGiven(benchmark::State& state) {
    DiduzIO::LoadOptions options;
    options.csv.decimalComma = true;
    ZelkBench::measureLoads(state, semicolonCSV(), [&](std::span<const std::uint8_t> bytes) {
        return DiduzIO::CSVReader::load(bytes, false, "Data", options);
    });
}
BENCHMARK(BM_CSVLoadSemicolonGiven)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CSVSave(benchmark::State& state) {
    const std::string& data = sampleCSV();
    auto loaded = DiduzIO::CSVReader::load(bytesOf(data), false, "Data", {});
    size_t written = 0;
    for (auto _ : state) {
        auto out = DiduzIO::CSVWriter::data(*loaded.workbook, false, {});
        written = out.data.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(written));
}
BENCHMARK(BM_CSVSave)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
