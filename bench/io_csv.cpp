// CSV load and save of 1,000,000 rows x 10 mixed columns, with a line-counting pass over the same
// bytes as the in-process baseline. Peak memory (ru_maxrss) is reported as a counter.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstring>
#include <string>

#include "DiduzIO/CSV/CSVReader.hpp"
#include "DiduzIO/CSV/CSVWriter.hpp"

namespace {

constexpr int kRows = 1'000'000;

const std::string& sampleCSV() {
    static const std::string data = [] {
        std::string s;
        s.reserve(static_cast<size_t>(kRows) * 80);
        s += "id,amount,name,date,active,share,customer,count,code,ratio\n";
        const char* names[] = {"alpha", "beta", "gamma", "delta", "epsilon"};
        for (int i = 1; i < kRows; ++i) {
            s += std::to_string(i);
            s += ',';
            s += std::to_string(i % 100'000) + "." + std::to_string(10 + i % 90);
            s += ',';
            s += names[i % 5];
            s += ",2024-";
            s += std::to_string(1 + i % 12);
            s += '-';
            s += std::to_string(1 + i % 28);
            s += ',';
            s += (i & 1) ? "TRUE" : "FALSE";
            s += ',';
            s += std::to_string(i % 100) + ".5%";
            s += ",\"Smith, John ";
            s += std::to_string(i % 1000);
            s += "\",";
            s += std::to_string(i * 7 % 1'000'003);
            s += ",A-";
            s += std::to_string(i % 10'000);
            s += ',';
            s += std::to_string(-(i % 977)) + "e-3";
            s += '\n';
        }
        return s;
    }();
    return data;
}

std::span<const std::uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

double peakMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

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
    const std::string& data = sampleCSV();
    DiduzIO::LoadOptions options;
    std::int64_t cells = 0;
    for (auto _ : state) {
        auto result = DiduzIO::CSVReader::load(bytesOf(data), false, "Data", options);
        cells = result.workbook->sheets[0]->cells().count();
        benchmark::DoNotOptimize(result);
        state.PauseTiming();  // freeing the workbook is not part of the load
        result = {};
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
    state.counters["cells"] = static_cast<double>(cells);
    state.counters["peakMiB"] = peakMiB();
}
BENCHMARK(BM_CSVLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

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
    state.counters["peakMiB"] = peakMiB();
}
BENCHMARK(BM_CSVSave)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
