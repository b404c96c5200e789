#pragma once

// Shared by the file-layer benchmarks: the sample table of 1,000,000 rows x 10 mixed columns and
// a probe of the memory a load takes.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <span>
#include <string>

namespace ZelkBench {

constexpr int kSampleRows = 1'000'000;

// Numbers, texts (repeated and distinct), dates, booleans, percentages, quoted fields with a
// delimiter inside, exponent numbers and a sprinkling of blank fields.
inline const std::string& sampleCSV() {
    static const std::string data = [] {
        std::string s;
        s.reserve(static_cast<size_t>(kSampleRows) * 80);
        s += "id,amount,name,date,active,share,customer,count,code,ratio\n";
        const char* names[] = {"alpha", "beta", "gamma", "delta", "epsilon"};
        for (int i = 1; i < kSampleRows; ++i) {
            s += std::to_string(i);
            s += ',';
            s += std::to_string(i % 100'000) + "." + std::to_string(10 + i % 90);
            s += ',';
            if (i % 17 != 0) s += names[i % 5];  // some blanks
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
            if (i % 23 != 0) s += std::to_string(i * 7 % 1'000'003);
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

inline std::span<const std::uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Measures one load: the heap it leaves behind (the loaded workbook) and the resident peak it
// reached on the way, both relative to the moment start() was called.
class MemoryProbe {
  public:
    void start() {
        malloc_trim(0);
        // "5" resets the resident high-water mark of this process (Linux); without it the peak is
        // the process's lifetime peak and the figure is an upper bound.
        std::ofstream("/proc/self/clear_refs") << "5";
        baseRSS_ = status("VmRSS:");
        baseHeap_ = heapInUse();
    }
    void stop() {
        peak_ = status("VmHWM:") - baseRSS_;
        kept_ = heapInUse() - baseHeap_;
    }
    double peakMiB() const { return static_cast<double>(peak_) / 1048576.0; }
    double keptMiB() const { return static_cast<double>(kept_) / 1048576.0; }
    double ratio() const { return kept_ > 0 ? static_cast<double>(peak_) / static_cast<double>(kept_) : 0; }

  private:
    static std::int64_t heapInUse() {
        struct mallinfo2 m = mallinfo2();
        return static_cast<std::int64_t>(m.uordblks + m.hblkhd);
    }
    // A "kB" line of /proc/self/status, in bytes.
    static std::int64_t status(const char* key) {
        std::ifstream in("/proc/self/status");
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind(key, 0) == 0) {
                const char* p = line.c_str() + std::strlen(key);
                const char* end = line.c_str() + line.size();
                while (p < end && (*p == ' ' || *p == '\t')) ++p;
                std::int64_t kb = 0;
                if (std::from_chars(p, end, kb).ec == std::errc()) return kb * 1024;
            }
        }
        return 0;
    }
    std::int64_t baseRSS_ = 0, baseHeap_ = 0, peak_ = 0, kept_ = 0;
};

// Runs `load` (bytes -> a load result with a workbook) once per iteration and reports throughput, the
// cells of the first sheet, and the memory the probe sees; measuring and freeing the workbook is not
// part of the timed load. One untimed load goes first: the first time a freshly started machine (a
// virtual one above all) hands a process memory it has never used, the host backs each page on its
// first touch, which costs a cold load up to half its time again and says nothing of the reader.
template <class Load>
void measureLoads(benchmark::State& state, const std::string& bytes, Load&& load) {
    std::int64_t cells = 0;
    MemoryProbe probe;
    {
        auto warmUp = load(bytesOf(bytes));
        benchmark::DoNotOptimize(warmUp);
    }
    for (auto _ : state) {
        state.PauseTiming();
        probe.start();
        state.ResumeTiming();
        auto result = load(bytesOf(bytes));
        state.PauseTiming();
        probe.stop();
        cells = result.workbook->sheets[0]->cells().count();
        benchmark::DoNotOptimize(result);
        result = {};
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    state.counters["cells"] = static_cast<double>(cells);
    state.counters["keptMiB"] = probe.keptMiB();
    state.counters["peakMiB"] = probe.peakMiB();
    state.counters["peak/kept"] = probe.ratio();
}

}  // namespace ZelkBench
