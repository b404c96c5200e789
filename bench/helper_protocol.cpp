// The helper protocol's stream pieces against the single byte search each is built around: the line
// buffer over a 64 MiB line fed in 64 KiB chunks and over 1,000,000 short lines, against one memchr pass
// over the same bytes (and against one copy of the long line into fresh memory, the floor for a reader that
// hands out its own copy; the long line also through one buffer kept across lines, as a reader keeps it); the reasoning parser feeding the stop filter over a 64k-character answer in 4-byte
// chunks, against one memmem over the whole answer and against a memmem per chunk over the bytes a stop
// string could span (the least any streaming search does).

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "MLXRunnerProtocol/LineBuffer.hpp"
#include "MLXRunnerProtocol/ReasoningParser.hpp"
#include "MLXRunnerProtocol/RunnerProtocol.hpp"
#include "MLXRunnerProtocol/StopFilter.hpp"

namespace {

using namespace MLXRunnerProtocol;

const std::string& longLine() {
    static const std::string s = [] {
        std::string t(64ull << 20, 'x');
        t.back() = '\n';
        return t;
    }();
    return s;
}

const std::string& shortLines() {
    static const std::string s = [] {
        std::string t;
        for (int i = 0; i < 1'000'000; ++i) t += "{\"id\":" + std::to_string(i) + ",\"op\":\"health\"}\n";
        return t;
    }();
    return s;
}

std::size_t memchrLines(std::string_view data) {
    std::size_t lines = 0;
    const char* p = data.data();
    const char* end = p + data.size();
    while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))))) {
        ++lines;
        ++p;
    }
    return lines;
}

std::size_t bufferLines(std::string_view data) {
    LineBuffer buffer(RunnerProtocol::maxLineBytes);
    std::size_t lines = 0;
    for (std::size_t at = 0; at < data.size(); at += 65536)
        buffer.append(data.substr(at, 65536), [&](std::string_view) { ++lines; });
    return lines;
}

void BM_Baseline_MemchrLongLine(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(memchrLines(longLine()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * longLine().size()));
}
BENCHMARK(BM_Baseline_MemchrLongLine)->Unit(benchmark::kMillisecond);

// The floor for any reader that hands out its own copy of a 64 MiB line: one copy into fresh memory.
void BM_Baseline_CopyLongLine(benchmark::State& state) {
    for (auto _ : state) {
        std::string copy(longLine());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * longLine().size()));
}
BENCHMARK(BM_Baseline_CopyLongLine)->Unit(benchmark::kMillisecond);

void BM_LineBufferLongLine(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(bufferLines(longLine()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * longLine().size()));
}
BENCHMARK(BM_LineBufferLongLine)->Unit(benchmark::kMillisecond);

// A reader keeps its buffer for its whole life: a later long line finds the memory of an earlier one.
void BM_LineBufferLongLineReused(benchmark::State& state) {
    LineBuffer buffer(RunnerProtocol::maxLineBytes);
    const std::string_view data = longLine();
    for (auto _ : state) {
        std::size_t lines = 0;
        for (std::size_t at = 0; at < data.size(); at += 65536)
            buffer.append(data.substr(at, 65536), [&](std::string_view) { ++lines; });
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * longLine().size()));
}
BENCHMARK(BM_LineBufferLongLineReused)->Unit(benchmark::kMillisecond);

void BM_Baseline_MemchrShortLines(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(memchrLines(shortLines()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * shortLines().size()));
}
BENCHMARK(BM_Baseline_MemchrShortLines)->Unit(benchmark::kMillisecond);

void BM_LineBufferShortLines(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(bufferLines(shortLines()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * shortLines().size()));
}
BENCHMARK(BM_LineBufferShortLines)->Unit(benchmark::kMillisecond);

// 64k characters: reasoning, then an answer with a few non-ASCII words; no stop string occurs.
const std::string& answerText() {
    static const std::string s = [] {
        std::string t = "<think>\n";
        while (t.size() < 32'000) t += "Consider the totals in column B, then the \xC3\xA9 <b>average</b>. ";
        t += "</think>\n\n";
        while (t.size() < 65'536) t += "The sum of A1:A10 is 55 \xE2\x80\x94 see <cell> and User notes.\n";
        return t;
    }();
    return s;
}

const std::vector<std::string>& stops() {
    static const std::vector<std::string> s{"\nUser:", "<|im_end|>"};
    return s;
}

void BM_Baseline_MemmemWhole(benchmark::State& state) {
    const std::string& text = answerText();
    for (auto _ : state)
        for (const auto& stop : stops()) benchmark::DoNotOptimize(memmem(text.data(), text.size(), stop.data(), stop.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answerText().size()));
}
BENCHMARK(BM_Baseline_MemmemWhole)->Unit(benchmark::kMicrosecond);

void BM_Baseline_MemmemPerChunk(benchmark::State& state) {
    const std::string& text = answerText();
    for (auto _ : state) {
        for (std::size_t at = 0; at < text.size(); at += 4) {
            const std::size_t from = at >= 9 ? at - 9 : 0;
            const std::size_t end = std::min(text.size(), at + 4);
            for (const auto& stop : stops())
                benchmark::DoNotOptimize(memmem(text.data() + from, end - from, stop.data(), stop.size()));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answerText().size()));
}
BENCHMARK(BM_Baseline_MemmemPerChunk)->Unit(benchmark::kMicrosecond);

void BM_ReasoningAndStopFilter(benchmark::State& state) {
    const std::string_view text = answerText();
    for (auto _ : state) {
        ReasoningParser parser({ReasoningMarker::think()}, false);
        StopFilter filter(stops());
        std::size_t out = 0;
        for (std::size_t at = 0; at < text.size(); at += 4) {
            for (const auto& seg : parser.consume(text.substr(at, 4))) {
                if (seg.kind == ReasoningParser::Segment::Kind::reasoning)
                    out += seg.text.size();
                else
                    out += filter.consume(seg.text).emit.size();
            }
        }
        out += filter.finish().size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answerText().size()));
}
BENCHMARK(BM_ReasoningAndStopFilter)->Unit(benchmark::kMicrosecond);

}  // namespace
