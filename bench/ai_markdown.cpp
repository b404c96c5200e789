// A streaming Markdown answer against one parse of the finished text, run in turns (ratio of medians):
// a 50 KB answer (headings, paragraphs, lists, tables, code) arrives in 10-character fragments, 100 a
// second. The sidebar's view redraws at most 20 times a second; each redraw parses again only from the
// last open block and styles only the blocks that changed. The baseline parses and styles the final text
// once. The goal is a ratio of at most 10.

#include <benchmark/benchmark.h>

#include <string>

#include "FeatureAI/Markdown.hpp"
#include "in_turns.hpp"

namespace {

using namespace FeatureAI;

std::string answer(std::size_t bytes) {
    std::string out;
    for (int section = 1; out.size() < bytes; ++section) {
        out += "## Step " + std::to_string(section) + "\n";
        out += "The values in **A" + std::to_string(section) + ":A" + std::to_string(section + 9) +
               "** are read first, then `SUM` checks the total against [the guide](https://example.com/guide).\n\n";
        out += "- read the range\n- compute the squares\n  - keep the signs\n- write them back\n\n";
        out += "| Cell | Before | After |\n|---|---|---|\n";
        for (int r = 0; r < 6; ++r) out += "| B" + std::to_string(r + 2) + " | " + std::to_string(r) + " | " + std::to_string(r * r) + " |\n";
        out += "\n```python\nfor row in range(2, 6):\n    cell = sheet[f\"B{row}\"]\n    cell.value = cell.value ** 2\n```\n\n";
        out += "> Every change goes through Edit > Undo.\n\n";
    }
    return out;
}

// What a redraw costs: the blocks, and the inline styling of those that differ from the ones shown.
std::size_t redraw(MarkdownStream& stream, std::vector<MarkdownBlock>& shown) {
    const auto& blocks = stream.blocks();
    std::size_t runs = 0;
    // Blocks the stream kept are the ones already shown; only the rest is compared and styled.
    const std::size_t from = std::min(stream.keptBlocks(), shown.size());
    shown.resize(from);
    for (std::size_t i = from; i < blocks.size(); ++i) {
        runs += MarkdownInline::styled(blocks[i].text).size();
        for (const auto& item : blocks[i].items) runs += MarkdownInline::styled(item.text).size();
        for (const auto& row : blocks[i].rows)
            for (const auto& cell : row) runs += MarkdownInline::styled(cell).size();
        shown.push_back(blocks[i]);
    }
    return runs;
}

void BM_StreamingAnswer(benchmark::State& state) {
    const std::string text = answer(50 * 1024);
    ZelkBench::inTurns(
        state, "streaming_ms", "one_parse_ms",
        [&] {
            MarkdownStream stream;
            RefreshThrottle throttle;
            std::vector<MarkdownBlock> shown;
            auto now = RefreshThrottle::Clock::time_point{} + std::chrono::hours(1);
            for (std::size_t at = 0; at < text.size(); at += 10) {
                stream.append(std::string_view(text).substr(at, 10));
                now += std::chrono::milliseconds(10);
                if (throttle.admit(now)) benchmark::DoNotOptimize(redraw(stream, shown));
            }
            benchmark::DoNotOptimize(redraw(stream, shown));  // the end of streaming draws at once
        },
        [&] {
            MarkdownStream stream;
            std::vector<MarkdownBlock> shown;
            stream.reset(text);
            benchmark::DoNotOptimize(redraw(stream, shown));
        });
}
BENCHMARK(BM_StreamingAnswer)->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace
