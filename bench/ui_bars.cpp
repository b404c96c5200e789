// The work the formatting bar and the functions pane redo after every revision of a session (so on
// every keystroke of a cell edit), each against a baseline in the same run:
// - the functions pane's list with every library registered: copying the registry alone (the
//   baseline), the sorted catalogue with the special forms, the catalogue filtered by a query, and the
//   filter alone;
// - the formatting bar's controls of all five groups for the active cell (their menus included),
//   against reading the active cell's style alone.

#include <benchmark/benchmark.h>

#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzUI/Bars/FormatToolbar.hpp"
#include "DiduzUI/Bars/FunctionBrowserModel.hpp"
#include "DiduzUI/Session/Workspace.hpp"

namespace {

using namespace DiduzUI;
using namespace DiduzCore;

struct Fixture {
    Platform::MainQueue main;
    Workspace workspace;
    std::shared_ptr<WorkbookSession> session;
    Fixture() {
        DiduzEngine::bootstrap();
        workspace.formatTools = NumberFormatTools::engine("$");
        SessionServices services;
        services.mainQueue = &main;
        services.workspace = &workspace;
        session = WorkbookSession::create(std::make_shared<Workbook>(std::vector<std::string>{"S"}), true, "en_US",
                                          services);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_RegistryCopy(benchmark::State& state) {
    auto& registry = *fixture().session->engine().registry();
    for (auto _ : state) benchmark::DoNotOptimize(registry.all());
    state.counters["functions"] = static_cast<double>(registry.count());
}
BENCHMARK(BM_RegistryCopy)->Unit(benchmark::kMicrosecond);

void BM_FunctionCatalogue(benchmark::State& state) {
    FunctionBrowserModel model(*fixture().session);
    for (auto _ : state) benchmark::DoNotOptimize(model.catalogue());
}
BENCHMARK(BM_FunctionCatalogue)->Unit(benchmark::kMicrosecond);

void BM_FunctionCatalogueFiltered(benchmark::State& state) {
    FunctionBrowserModel model(*fixture().session);
    model.query.set("error");
    for (auto _ : state) benchmark::DoNotOptimize(model.shown());
}
BENCHMARK(BM_FunctionCatalogueFiltered)->Unit(benchmark::kMicrosecond);

// The filter alone, over a catalogue built once: what a keystroke in the search field adds.
void BM_FunctionFilter(benchmark::State& state) {
    const auto all = FunctionBrowserModel(*fixture().session).catalogue();
    for (auto _ : state) benchmark::DoNotOptimize(FunctionBrowserModel::filter(all, "error", std::nullopt));
}
BENCHMARK(BM_FunctionFilter)->Unit(benchmark::kMicrosecond);

void BM_ActiveStyle(benchmark::State& state) {
    FormatToolbar bar(*fixture().session);
    for (auto _ : state) benchmark::DoNotOptimize(bar.activeStyle());
}
BENCHMARK(BM_ActiveStyle)->Unit(benchmark::kMicrosecond);

void BM_ToolbarControls(benchmark::State& state) {
    FormatToolbar bar(*fixture().session);
    for (auto _ : state) {
        const CellStyle style = bar.activeStyle();
        for (auto group : FormatToolbar::groups) benchmark::DoNotOptimize(bar.controls(group, style));
    }
}
BENCHMARK(BM_ToolbarControls)->Unit(benchmark::kMicrosecond);

}  // namespace
