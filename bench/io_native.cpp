// Native package save and open of 1,000,000 and 10,000,000 cells (rows of 10 columns, two of them
// formulas: 20 %), in the one-file form that saves write and in the package-folder form that earlier
// versions wrote (the baseline of the file form: the same parts, each a file of a folder swapped in
// whole), with the CSV load of the same cells as a second baseline. Counters: peak resident memory of
// the step (the peak is reset before it), package size on disk, cells.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>

#include "DiduzIO/CSV/CSVReader.hpp"
#include "DiduzIO/Native/NativeCells.hpp"
#include "DiduzIO/Native/NativeFormat.hpp"
#include "DiduzIO/Support/LoadMeter.hpp"
#include "Platform/AtomicFile.hpp"

namespace {

namespace fs = std::filesystem;

// The CSV text of `rows` rows: eight value columns, then two formula columns.
std::string sampleCSV(std::int64_t rows) {
    std::string s;
    s.reserve(static_cast<std::size_t>(rows) * 110);
    const char* names[] = {"alpha", "beta", "gamma", "delta", "epsilon"};
    for (std::int64_t i = 0; i < rows; ++i) {
        std::string r = std::to_string(i + 1);
        s += std::to_string(i);
        s += ',';
        s += std::to_string(i % 100'000) + "." + std::to_string(10 + i % 90);
        s += ',';
        s += names[i % 5];
        s += ',';
        s += (i & 1) ? "TRUE" : "FALSE";
        s += ',';
        s += std::to_string(i * 7 % 1'000'003);
        s += ",code-";
        s += std::to_string(i % 10'000);
        s += ',';
        s += std::to_string(-(i % 977)) + "e-3";
        s += ',';
        s += std::to_string(i % 13);
        s += ",=A" + r + "*2";
        s += ",=B" + r + "+E" + r;
        s += '\n';
    }
    return s;
}

DiduzIO::LoadOptions unlimited() {
    DiduzIO::LoadOptions o;
    o.budget = DiduzIO::LoadBudget::unlimited();
    o.csv.parseFormulas = true;
    return o;
}

struct Sample {
    std::string csv;
    DiduzCore::WorkbookPtr workbook;
    fs::path package;  // the file form
    fs::path folder;   // the folder form
};

Sample& sample(std::int64_t cells) {
    static std::map<std::int64_t, Sample> samples;
    auto it = samples.find(cells);
    if (it != samples.end()) return it->second;
    Sample s;
    s.csv = sampleCSV(cells / 10);
    auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(s.csv.data()), s.csv.size());
    s.workbook = DiduzIO::CSVReader::load(bytes, false, "Data", unlimited()).workbook;
    s.package = fs::temp_directory_path() /
                ("zelk-bench-" + std::to_string(::getpid()) + "-" + std::to_string(cells) + ".zelksheet");
    s.folder = fs::temp_directory_path() /
               ("zelk-bench-" + std::to_string(::getpid()) + "-" + std::to_string(cells) + "-folder.zelksheet");
    return samples.emplace(cells, std::move(s)).first->second;
}

// Returns freed heap to the system and resets the kernel's peak-RSS mark of this process, so that
// the peak that follows is the step's own (plus the sample the process holds).
void resetPeak() {
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

double peakMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) {
            std::size_t at = line.find_first_of("0123456789");
            long kib = 0;
            if (at != std::string::npos) std::from_chars(line.data() + at, line.data() + line.size(), kib);
            return static_cast<double>(kib) / 1024.0;
        }
    return 0;
}

// The folder form as earlier versions saved it: every part built in memory, written to a staging folder
// beside the destination (each file flushed), then swapped in place of it.
void saveFolder(const DiduzCore::Workbook& workbook, const fs::path& to) {
    DiduzIO::NativeFormat::Built built = DiduzIO::NativeFormat::build(workbook);
    Platform::AtomicFolder package(to);
    for (const auto& [path, bytes] : built.parts) package.writeFile(path, bytes);
    package.commit();
}

std::int64_t sizeOnDisk(const fs::path& root) {
    if (fs::is_regular_file(root)) return static_cast<std::int64_t>(fs::file_size(root));
    std::int64_t total = 0;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) total += static_cast<std::int64_t>(e.file_size());
    return total;
}

void BM_NativeSave(benchmark::State& state) {
    Sample& s = sample(state.range(0));
    resetPeak();
    for (auto _ : state) DiduzIO::NativeFormat::write(*s.workbook, s.package);
    state.counters["peakMiB"] = peakMiB();
    state.counters["fileMiB"] = static_cast<double>(sizeOnDisk(s.package)) / 1048576.0;
    state.counters["cells"] = static_cast<double>(s.workbook->sheets[0]->cells().count());
}

void BM_NativeSaveFolderForm(benchmark::State& state) {
    Sample& s = sample(state.range(0));
    resetPeak();
    for (auto _ : state) saveFolder(*s.workbook, s.folder);
    state.counters["peakMiB"] = peakMiB();
    state.counters["fileMiB"] = static_cast<double>(sizeOnDisk(s.folder)) / 1048576.0;
    state.counters["cells"] = static_cast<double>(s.workbook->sheets[0]->cells().count());
}

void open(benchmark::State& state, const fs::path& package) {
    resetPeak();
    std::int64_t cells = 0;
    for (auto _ : state) {
        auto result = DiduzIO::NativeFormat::read(package, unlimited());
        cells = result.workbook->sheets[0]->cells().count();
        state.PauseTiming();  // freeing the workbook is not part of the open
        result = {};
        state.ResumeTiming();
    }
    state.counters["peakMiB"] = peakMiB();
    state.counters["cells"] = static_cast<double>(cells);
}

void BM_NativeOpen(benchmark::State& state) {
    Sample& s = sample(state.range(0));
    if (!fs::exists(s.package)) DiduzIO::NativeFormat::write(*s.workbook, s.package);
    open(state, s.package);
}

void BM_NativeOpenFolderForm(benchmark::State& state) {
    Sample& s = sample(state.range(0));
    if (!fs::exists(s.folder)) saveFolder(*s.workbook, s.folder);
    open(state, s.folder);
}

void BM_CSVLoadSameCells(benchmark::State& state) {
    Sample& s = sample(state.range(0));
    auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(s.csv.data()), s.csv.size());
    resetPeak();
    std::int64_t cells = 0;
    for (auto _ : state) {
        auto result = DiduzIO::CSVReader::load(bytes, false, "Data", unlimited());
        cells = result.workbook->sheets[0]->cells().count();
        state.PauseTiming();
        result = {};
        state.ResumeTiming();
    }
    state.counters["peakMiB"] = peakMiB();
    state.counters["cells"] = static_cast<double>(cells);
    state.counters["fileMiB"] = static_cast<double>(s.csv.size()) / 1048576.0;
}

// The steps of an open and a save on their own: reading the package file's parts, the SHA-256 of the
// cell part, decoding and encoding the cell part, and building every part in memory (no files).
void BM_NativeStepReadFiles(benchmark::State& state) {
    Sample& s = sample(state.range(0));
    if (!fs::exists(s.package)) DiduzIO::NativeFormat::write(*s.workbook, s.package);
    for (auto _ : state) benchmark::DoNotOptimize(DiduzIO::NativeFormat::loadArchive(s.package));
}

std::vector<std::uint8_t> cellPart(Sample& s) {
    if (!fs::exists(s.package)) DiduzIO::NativeFormat::write(*s.workbook, s.package);
    auto parts = DiduzIO::NativeFormat::loadArchive(s.package);
    return parts.at(DiduzIO::NativeFormat::cellsPath(s.workbook->sheets[0]->id()));
}

void BM_NativeStepDigest(benchmark::State& state) {
    std::vector<std::uint8_t> part = cellPart(sample(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(DiduzIO::NativeFormat::sha256Hex(part));
}

void BM_NativeStepDecodeCells(benchmark::State& state) {
    std::vector<std::uint8_t> part = cellPart(sample(state.range(0)));
    for (auto _ : state) {
        DiduzIO::LoadMeter meter(DiduzIO::LoadBudget::unlimited(), 0);
        auto decoded =
            DiduzIO::NativeCells::decode(part, false, std::numeric_limits<std::int64_t>::max(), &meter);
        state.PauseTiming();
        decoded = {};
        state.ResumeTiming();
    }
}

void BM_NativeStepEncodeCells(benchmark::State& state) {
    Sample& s = sample(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(DiduzIO::NativeCells::encode(s.workbook->sheets[0]->cells(), 6, "Data"));
}

void BM_NativeStepBuild(benchmark::State& state) {
    Sample& s = sample(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(DiduzIO::NativeFormat::build(*s.workbook));
}

BENCHMARK(BM_NativeStepReadFiles)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NativeStepDigest)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NativeStepDecodeCells)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_NativeStepEncodeCells)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_NativeStepBuild)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Each form's save and open, the folder form (the baseline) first.
BENCHMARK(BM_NativeSaveFolderForm)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_NativeSave)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_NativeOpenFolderForm)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_NativeOpen)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_NativeSaveFolderForm)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_NativeSave)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_NativeOpenFolderForm)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_NativeOpen)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_CSVLoadSameCells)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(2);

// Removes the packages written by the run.
struct Cleanup {
    ~Cleanup() {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(fs::temp_directory_path(), ec))
            if (e.path().filename().string().rfind("zelk-bench-" + std::to_string(::getpid()) + "-", 0) == 0)
                fs::remove_all(e.path(), ec);
    }
} cleanup;

}  // namespace
