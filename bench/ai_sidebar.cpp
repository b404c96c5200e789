// The AI sidebar's cost of a model-settings change: every open window re-reads the settings and
// refreshes its model list. Ten windows against one window, in turns (ratio of medians): the windows
// share one listing of the models (a listing asks the local runtime and the cloud providers, here a
// listing of 2 ms), so ten cost about what one costs, not ten listings.

#include <benchmark/benchmark.h>

#include "FeatureAI/ModelList.hpp"
#include "FeatureAI/SidebarModel.hpp"
#include "FeatureAI/tests/FakeBackend.hpp"
#include "TestSupport/TempDir.hpp"
#include "in_turns.hpp"

namespace {

using namespace FeatureAI;

struct Windows {
    Platform::MainQueue& main;
    std::shared_ptr<FeatureAITest::FakeBackend> backend;
    std::vector<std::shared_ptr<DiduzUI::WorkbookSession>> sessions;
    std::vector<std::shared_ptr<AISidebarModel>> models;

    Windows(Platform::MainQueue& queue, DiduzUI::Workspace& workspace, const std::filesystem::path& folder, int count)
        : main(queue), backend(std::make_shared<FeatureAITest::FakeBackend>(folder)) {
        backend->listingTime = std::chrono::milliseconds(2);
        for (int i = 0; i < count; ++i) {
            DiduzUI::SessionServices services;
            services.mainQueue = &main;
            services.workspace = &workspace;
            sessions.push_back(DiduzUI::WorkbookSession::create(std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"S"}),
                                                                true, "en_US", services));
            models.push_back(AISidebarModel::make(*sessions.back(), backend));
        }
    }
    // What a change of the model settings has every window do (the notice itself reaches all windows of
    // the process, so each group is refreshed by hand), until every window holds its new list.
    void change() {
        for (auto& m : models) m->choices.set({});
        for (auto& m : models) m->refreshModels(false);
        main.runUntil(
            [&] {
                return std::all_of(models.begin(), models.end(),
                                   [](const auto& m) { return !m->isLoadingModels.get() && !m->choices.get().local.empty(); });
            },
            std::chrono::seconds(10));
    }
};

void BM_ModelChangeTenWindowsAgainstOne(benchmark::State& state) {
    TestSupport::TempDir folder("zelk-ai-bench");
    Platform::MainQueue main;
    DiduzUI::Workspace workspace;
    Windows ten(main, workspace, folder.path / "ten", 10);
    Windows one(main, workspace, folder.path / "one", 1);
    ZelkBench::inTurns(state, "ten_ms", "one_ms", [&] { ten.change(); }, [&] { one.change(); });
    state.counters["listings_per_change_ten"] = double(ten.backend->listings) / double(state.iterations());
}
BENCHMARK(BM_ModelChangeTenWindowsAgainstOne)->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace
