// Workbook templates, each against its baseline in turns (counter "ratio"): building the mortgage
// calculator (its 7,020 formulas make it the largest template) against writing the same cells straight
// into the cell store (formulas parsed from their text) and one full recalculation; and a card preview against its template's build.

#include <benchmark/benchmark.h>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzTemplates/TemplateLibrary.hpp"
#include "DiduzTemplates/TemplateThumbnail.hpp"
#include "in_turns.hpp"

namespace {

using namespace DiduzTemplates;

const icu::Locale english("en", "US");

struct Written {
    std::int64_t sheet, row, col;
    DiduzCore::Cell cell;
    std::string formula;  // canonical text, parsed again as any writer of the cell would
};

// Every cell of a built template, with its style id and its formula's text.
std::vector<Written> cellsOf(const DiduzCore::Workbook& wb) {
    std::vector<Written> out;
    for (std::size_t s = 0; s < wb.sheets.size(); ++s)
        wb.sheets[s]->cells().forEachAll([&](std::int64_t r, std::int64_t c, const DiduzCore::CellView& v) {
            DiduzCore::Cell cell(v);
            std::string text = cell.formula ? cell.formula->expr().formulaText() : std::string();
            if (cell.formula) cell.value = DiduzCore::Value();
            cell.formula = nullptr;
            out.push_back({static_cast<std::int64_t>(s), r, c, std::move(cell), std::move(text)});
        });
    return out;
}

void BM_MortgageBuild(benchmark::State& state) {
    DiduzEngine::bootstrap();
    const auto* t = TemplateLibrary::find("mortgage");
    const auto built = t->build(english);
    const auto cells = cellsOf(*built);
    ZelkBench::inTurns(
        state, "build_ms", "direct_ms", [&] { benchmark::DoNotOptimize(t->build(english)); },
        [&] {
            auto wb = std::make_shared<DiduzCore::Workbook>();
            for (const auto& sheet : built->sheets) wb->addSheet(sheet->name());
            for (const auto& name : built->names) wb->setDefinedName(name.second);
            for (const auto& w : cells) {
                DiduzCore::Cell c = w.cell;
                if (!w.formula.empty()) c.formula = DiduzCore::makeFormula(DiduzCore::FormulaParser::parse(w.formula));
                wb->sheets[w.sheet]->cells().set(w.row, w.col, std::move(c));
            }
            DiduzCore::CalcEngine engine(wb, DiduzCore::FunctionRegistry::standard(), false);
            engine.recalculate();
            benchmark::DoNotOptimize(wb);
        });
}
BENCHMARK(BM_MortgageBuild)->Unit(benchmark::kMillisecond)->Iterations(15);

void BM_ThumbnailAgainstBuild(benchmark::State& state) {
    DiduzEngine::bootstrap();
    const auto index = static_cast<std::size_t>(state.range(0));
    if (index >= TemplateLibrary::all().size()) {
        state.SkipWithError("no template at this position of the gallery");
        for (auto _ : state) {
        }
        return;
    }
    const auto& t = TemplateLibrary::all()[index];
    state.SetLabel(t.id);
    ZelkBench::inTurns(
        state, "thumbnail_ms", "build_ms", [&] { benchmark::DoNotOptimize(TemplateThumbnail::image(t, english, 240, 132, 2)); },
        [&] { benchmark::DoNotOptimize(t.build(english)); });
}
BENCHMARK(BM_ThumbnailAgainstBuild)->DenseRange(0, 14)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
