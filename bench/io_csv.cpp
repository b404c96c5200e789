// CSV load and save of 1,000,000 rows x 10 mixed columns (and the load of the same rows with ";" and
// decimal commas), with a line-counting pass over the same bytes as the in-process baseline. The load
// reports the heap its workbook keeps (keptMiB), the resident peak it reached (peakMiB) and their ratio;
// BM_CSVFileLoadLarge does the same for a file of a gigabyte read from disk as the tool reads it.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "DiduzIO/CSV/CSVReader.hpp"
#include "DiduzIO/CSV/CSVWriter.hpp"
#include "DiduzIO/Support/FileIO.hpp"
#include "DiduzIO/WorkbookReader.hpp"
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

// A CSV file of about ZELK_BENCH_CSV_MB megabytes (default 1024) on disk (12 million cells: a million rows
// of 12 fields, most of them texts too long to share), loaded as
// the tool loads it: the file read by the file layer and parsed. peakMiB is the resident peak the load
// reached, keptMiB the heap of the workbook it made and residentKeptMiB what stays resident with it;
// peak/residentKept shows whether the file stayed in memory beside the workbook (as in the baseline that
// keeps the file's bytes to the end) or was handed back as the parse passed it (a ratio near 1).
const std::filesystem::path& largeCSV() {
    static const std::filesystem::path file = [] {
        const char* mb = std::getenv("ZELK_BENCH_CSV_MB");
        const std::size_t target = (mb ? std::strtoull(mb, nullptr, 10) : 1024) << 20;
        const std::filesystem::path path = std::filesystem::temp_directory_path() / "zelk-bench-large.csv";
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        std::string row;
        std::size_t written = 0;
        const char* regions[] = {"northern", "southern", "eastern", "western", "central"};
        for (int i = 0; written < target && i < 1'000'000; ++i) {
            row.clear();
            for (int g = 0; g < 2; ++g) {
                const int k = i * 2 + g;
                row += std::to_string(k) + "," + std::to_string(k % 100'000) + "." + std::to_string(10 + k % 90) +
                       ",\"Smith, John " + std::to_string(k % 100'000) + " of the " + regions[k % 5] +
                       " region office\",2024-" + std::to_string(1 + k % 12) + "-" + std::to_string(1 + k % 28) +
                       ",order " + std::to_string(k) + " shipped by road freight to the depot " +
                       std::to_string(k % 977) + ",note " + std::to_string(k * 7 % 1'000'003) +
                       ": delivered on time, signed by the customer at the gate, the paperwork filed by the office and "
                       "the invoice sent by post; the driver reported light traffic on the way out, a short wait at "
                       "the loading bay and no damage to the goods, which were counted again on arrival and "
                       "stored in the second hall until the customer collects them" + (g == 1 ? "\n" : ",");
            }
            out << row;
            written += row.size();
        }
        return path;
    }();
    return file;
}

template <class Load>
void measureFileLoad(benchmark::State& state, Load&& load) {
    const std::filesystem::path& file = largeCSV();
    // Resident memory in MiB ("VmRSS:") or its peak since the probe's start ("VmHWM:").
    const auto resident = [](const char* key) {
        std::ifstream in("/proc/self/status");
        std::string line;
        while (std::getline(in, line))
            if (line.starts_with(key)) return std::stod(line.substr(std::strlen(key))) / 1024.0;
        return 0.0;
    };
    // The default budget counts the file itself as held until the end, and would refuse a file of this
    // size on a machine of less than 32 GiB; the figures measured do not depend on it.
    DiduzIO::LoadOptions options;
    options.budget = DiduzIO::LoadBudget::unlimited();
    ZelkBench::MemoryProbe probe;
    std::int64_t cells = 0;
    double residentKept = 0;
    for (auto _ : state) {
        probe.start();
        const double before = resident("VmRSS:");
        auto result = load(file, options);
        probe.stop();
        // What stays resident with the workbook once the load is over (its storage in memory of its own
        // included), beside the heap the probe counts.
        residentKept = resident("VmRSS:") - before;
        cells = result.workbook->sheets[0]->cells().count();
        benchmark::DoNotOptimize(result);
    }
    state.counters["residentKeptMiB"] = residentKept;
    state.counters["peak/residentKept"] = residentKept > 0 ? probe.peakMiB() / residentKept : 0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(std::filesystem::file_size(file)));
    state.counters["cells"] = static_cast<double>(cells);
    state.counters["fileMiB"] = static_cast<double>(std::filesystem::file_size(file)) / 1048576.0;
    state.counters["keptMiB"] = probe.keptMiB();
    state.counters["peakMiB"] = probe.peakMiB();
    state.counters["peak/kept"] = probe.ratio();
}
void BM_CSVFileLoadLarge(benchmark::State& state) {
    measureFileLoad(state, [](const std::filesystem::path& file, const DiduzIO::LoadOptions& options) {
        return DiduzIO::WorkbookReader::load(file, std::nullopt, options);
    });
}
// The baseline in the same run: the same file read whole and parsed with its bytes kept to the end.
void BM_CSVFileLoadLargeKeepingTheFile(benchmark::State& state) {
    measureFileLoad(state, [](const std::filesystem::path& file, const DiduzIO::LoadOptions& options) {
        auto bytes = DiduzIO::FileIO::readWhole(file);
        return DiduzIO::CSVReader::load(*bytes, false, "Data", options);
    });
}
BENCHMARK(BM_CSVFileLoadLargeKeepingTheFile)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CSVFileLoadLarge)->Unit(benchmark::kMillisecond)->Iterations(1);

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
