// Benchmarks started from the model manager: one run at a time, of an installed model, while no other
// operation runs on any model; the run counts as the model's activity ("benchmarking") so its files are
// neither verified, repaired nor removed under the helper. The run saves its result through the local
// model service's benchmark store unless it was stopped, unloads the model whatever the outcome (finished,
// failed or stopped), and the list shows every stored run that counts as a measurement, newest first.

#include <algorithm>
#include <filesystem>
#include <set>

#include "AIModelsUI/Detail/ModelWork.hpp"
#include "AIModelsUI/Localization.hpp"
#include "AIModelsUI/ModelManagerModel.hpp"

namespace AIModelsUI {

using namespace LocalModelRuntime;
using Detail::Outcome;

void ModelManagerModel::refreshBenchmarks() {
    std::set<std::string> ids;
    for (const auto& e : entries.get()) ids.insert(e.card.id);
    auto local = services->local;
    work_->run(
        *this,
        [local, ids]() mutable {
            const auto& store = local->benchmarks();
            std::error_code ec;
            for (std::filesystem::directory_iterator it(store.directory(), ec), end; !ec && it != end; it.increment(ec)) {
                const auto name = it->path().filename().string();
                if (!name.starts_with(".")) ids.insert(name);
            }
            std::vector<LocalBenchmarkResult> out;
            for (const auto& id : ids)
                for (auto& r : store.results(id))
                    if (r.measured) out.push_back(std::move(r));
            std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.startedAt > b.startedAt; });
            return out;
        },
        [](ModelManagerModel& m, Outcome<std::vector<LocalBenchmarkResult>> got) {
            if (got.ok()) m.benchmarkResults.set(std::move(*got.value));
        });
}

void ModelManagerModel::runBenchmark(const std::string& id) {
    // Any recorded activity (a load, a repair, an uninstall of any model) keeps the helper and the store
    // busy: a benchmark waits for the user to start it again.
    if (benchmarkRunning.get() || !activity.get().empty() || closed_) return;
    if (!services->local->store().installedModel(id)) return;
    benchmarkRunning.set(id);
    benchmarkStartedAt.set(std::chrono::system_clock::now());
    benchmarkNote.set(std::nullopt);
    setActivity(id, ModelActivity::of(ModelActivity::Kind::benchmarking));
    benchmarkToken_ = Platform::CancellationToken();
    auto local = services->local;
    work_->run(
        *this,
        [local, id, stopped = benchmarkToken_]() -> std::optional<std::string> {
            std::optional<std::int64_t> context;
            if (const auto* e = local->registry().entry(id)) context = e->compatibility.recommendedContext;
            std::optional<LocalBenchmarkResult> result;
            std::optional<std::string> note;
            try {
                // The manager's Stop reaches the run through its token. The service saves nothing: the
                // manager saves the result itself, so a failed save becomes the run's note instead of
                // losing the run.
                result = local->runBenchmark(id, context, [stopped] { return stopped.isCancelled(); }, false);
            } catch (...) {
                note = message(std::current_exception());
            }
            const bool cancelled = stopped.isCancelled();
            // A measurement is not a load the user asked for: the helper gives back the model's memory
            // whether the run finished, failed or was stopped.
            local->unload();
            local->stopMonitoringMemoryPressure();
            if (cancelled) return T("The benchmark was stopped. Nothing was recorded.");
            if (!result) return note;
            try {
                local->benchmarks().save(*result);
            } catch (...) {
                note = message(std::current_exception());
            }
            if (!result->failures.empty())
                note = T("The run had failures; it is listed but does not count as a measurement of this computer.");
            return note;
        },
        [id](ModelManagerModel& m, Outcome<std::optional<std::string>> got) {
            m.benchmarkRunning.set(std::nullopt);
            m.benchmarkStartedAt.set(std::nullopt);
            m.benchmarkNote.set(got.ok() ? *got.value : std::optional<std::string>(message(got.error)));
            m.setActivity(id, std::nullopt);
            m.refreshBenchmarks();
            m.refreshRegistry();
            m.refreshRuntime();
            postModelsDidChange();
        });
}

void ModelManagerModel::cancelBenchmark() {
    if (!benchmarkRunning.get()) return;
    benchmarkToken_.cancel();
    auto local = services->local;
    work_->run(
        *this,
        [local] {
            local->cancelGeneration();
            return true;
        },
        [](ModelManagerModel&, Outcome<bool>) {});
}

}  // namespace AIModelsUI
