#pragma once

// The one state object behind a model manager pane: the selected tab, every known local model with its
// installed copy and compatibility, facts about this computer and the model helper, the download jobs,
// the hub search, the benchmarks and the usage report, and the operations that act on them (load,
// unload, default model, verify, repair, uninstall, downloads, hub search and inspection, experimental
// cards, benchmarks). The views read its properties and call its operations; every outcome, failures
// included, is written into its observable fields and nothing is thrown to the views.
//
// Made with make() and held by the pane's view alone (one model per pane, windows never share one).
// Work that may block (the registry, the helper, the store, the download manager, the hub, the ledger)
// runs on worker threads of the model; results come back through the model's main queue and are
// applied only while the model lives and is not closed. close() (the pane's view calls it when the
// pane goes) cancels the model's token, which stops hub requests and a running benchmark, stops the
// download watcher and drops every result still on its way. While a call is pending the model may
// change; the last result to arrive wins.
//
// A benchmark counts as an activity of its model ("benchmarking"): load, verify, repair and uninstall
// refuse a model with any activity, and a benchmark starts only while no activity is recorded for any
// model, so no file the helper has mapped is removed or rewritten under it.
//
// Threads: every member is main-thread only. `changed` fires after any observable member changed.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "AIModelsUI/UsageReport.hpp"
#include "LocalModelRuntime/LocalAIService.hpp"
#include "DiduzAIHost/AIServices.hpp"
#include "DiduzUI/Design/Property.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/Dispatch/MainQueue.hpp"

namespace AIModelsUI {

namespace Detail {
class ModelWork;
}

enum class ModelManagerTab { installed, catalogue, huggingFace, downloads, benchmarks, usage };
inline constexpr ModelManagerTab allModelManagerTabs[] = {ModelManagerTab::installed,  ModelManagerTab::catalogue,
                                                          ModelManagerTab::huggingFace, ModelManagerTab::downloads,
                                                          ModelManagerTab::benchmarks, ModelManagerTab::usage};
std::string_view rawValue(ModelManagerTab tab);
std::optional<ModelManagerTab> modelManagerTabFromRaw(std::string_view text);
// Every tab but usage shows local-model content.
bool needsMLX(ModelManagerTab tab);

// The operation in progress on one model.
struct ModelActivity {
    enum class Kind { loading, unloading, verifying, repairing, uninstalling, benchmarking };
    Kind kind = Kind::loading;
    std::optional<double> fraction;  // loading: the last progress reported, in [0, 1]

    static ModelActivity loading(std::optional<double> fraction = std::nullopt) { return {Kind::loading, fraction}; }
    static ModelActivity of(Kind kind) { return {kind, std::nullopt}; }
    // The English key of the card's activity label ("Loading…", "Checking every file…", ...).
    std::string_view labelKey() const;
    friend bool operator==(const ModelActivity&, const ModelActivity&) = default;
};

// The last result message shown on one model's card.
struct ModelNotice {
    enum class Tone { good, warn, bad, neutral };
    Tone tone = Tone::neutral;
    std::string text;
    std::vector<std::string> details;
    friend bool operator==(const ModelNotice&, const ModelNotice&) = default;
};

// A refusal to load a model now, shown as a confirmation on its card.
struct LoadRefusal {
    std::string id;  // the model id
    std::string message;
    bool canForce = false;
    friend bool operator==(const LoadRefusal&, const LoadRefusal&) = default;
};

struct ModelManagerOptions {
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    Platform::MainQueue* queue = nullptr;   // where results arrive; the process's main queue when none
    std::optional<std::string> timeZoneID;  // of the usage report's days; the process's zone when none
    Clock clock;                            // the progress throttle's clock; steady_clock when none
    // The shortest gap between two load-progress updates reaching the model (20 a second).
    std::chrono::milliseconds progressInterval{50};
};

class ModelManagerModel : public std::enable_shared_from_this<ModelManagerModel> {
  public:
    using Clock = ModelManagerOptions::Clock;
    using Options = ModelManagerOptions;

    static constexpr int hubSearchLimit = 30;
    static constexpr const char* defaultHubAuthor = "ggml-org";
    // The prompt set of every benchmark started here.
    static constexpr const char* benchmarkPromptSet = "spreadsheet-standard-v1";

    // A new model; without a tab it opens on installed, or on usage when local models cannot run here.
    static std::shared_ptr<ModelManagerModel> make(std::shared_ptr<DiduzAIHost::AIServices> services,
                                                   std::optional<ModelManagerTab> initialTab = std::nullopt,
                                                   Options options = {});
    ~ModelManagerModel();
    ModelManagerModel(const ModelManagerModel&) = delete;
    ModelManagerModel& operator=(const ModelManagerModel&) = delete;

    const std::shared_ptr<DiduzAIHost::AIServices> services;

    // ---- observable state (the views write the ones marked "view") ----
    DiduzUI::Signal<> changed;
    DiduzUI::Property<ModelManagerTab> tab{ModelManagerTab::installed};  // view
    DiduzUI::Property<std::vector<LocalModelRuntime::ModelRegistryEntry>> entries;
    DiduzUI::Property<std::optional<std::string>> mlxUnavailableReason;
    DiduzUI::Property<std::optional<HalyxCore::ModelRef>> defaultModel;
    DiduzUI::Property<LocalModelRuntime::ModelCategory> category{LocalModelRuntime::ModelCategory::recommended};  // view
    DiduzUI::Property<std::string> catalogueSearch;                                                    // view
    DiduzUI::Property<std::optional<LocalModelRuntime::LocalAIService::Snapshot>> snapshot;
    DiduzUI::Property<std::optional<LocalModelRuntime::MemorySituation>> situation;
    DiduzUI::Property<std::optional<MLXRunnerProtocol::WireHealth>> health;
    DiduzUI::Property<std::map<std::string, ModelActivity>> activity;
    DiduzUI::Property<std::map<std::string, ModelNotice>> notices;
    DiduzUI::Property<std::optional<LoadRefusal>> loadRefusal;  // view (dismissing the confirmation)
    DiduzUI::Property<std::vector<LocalModelRuntime::DownloadStatus>> downloads;  // one per model id, by id
    DiduzUI::Property<std::optional<std::int64_t>> freeDiskBytes;
    DiduzUI::Property<std::int64_t> installedBytes{0};
    DiduzUI::Property<std::map<std::string, std::string>> downloadErrors;
    DiduzUI::Property<std::string> hubText;                                   // view
    DiduzUI::Property<std::string> hubAuthor{defaultHubAuthor};               // view
    DiduzUI::Property<LocalModelRuntime::HubSearchQuery::Sort> hubSort{LocalModelRuntime::HubSearchQuery::Sort::downloads};  // view
    DiduzUI::Property<int> hubLimit{hubSearchLimit};                          // view
    DiduzUI::Property<std::vector<LocalModelRuntime::HubSearchResult>> hubResults;
    DiduzUI::Property<bool> hubSearching{false};
    DiduzUI::Property<bool> hubSearched{false};
    DiduzUI::Property<std::optional<std::string>> hubError;
    // The hub maps are keyed by the search result's `repo`, the name the tab's cards know.
    DiduzUI::Property<std::map<std::string, LocalModelRuntime::HubRepositoryInspection>> hubInspections;
    DiduzUI::Property<std::map<std::string, LocalModelRuntime::HubCompatibility>> hubCompatibility;
    DiduzUI::Property<std::set<std::string>> hubInspecting;
    DiduzUI::Property<std::map<std::string, std::string>> hubInspectErrors;
    DiduzUI::Property<std::map<std::string, std::string>> hubAdded;  // repository → id of the card added
    DiduzUI::Property<std::optional<std::string>> benchmarkRunning;
    DiduzUI::Property<std::optional<std::chrono::system_clock::time_point>> benchmarkStartedAt;
    DiduzUI::Property<std::vector<LocalModelRuntime::LocalBenchmarkResult>> benchmarkResults;  // newest first
    DiduzUI::Property<std::optional<std::string>> benchmarkNote;
    DiduzUI::Property<UsagePeriod> period{UsagePeriod::week};  // view
    DiduzUI::Property<UsageReport> usage;

    // ---- derived ----
    const LocalModelRuntime::LocalHardware& hardware() const { return hardware_; }
    bool mlxAvailable() const { return !mlxUnavailableReason.get().has_value(); }
    // Installed entries by display name (case-insensitive in the user's locale, stable).
    std::vector<LocalModelRuntime::ModelRegistryEntry> installed() const;
    std::optional<std::string> loadedModelID() const;
    const LocalModelRuntime::ModelRegistryEntry* entry(std::string_view id) const;
    // Every category but installed, in catalogue order.
    static const std::vector<LocalModelRuntime::ModelCategory>& browsableCategories();
    // The selected category's entries that match the trimmed, lower-cased search text, in registry order.
    std::vector<LocalModelRuntime::ModelRegistryEntry> catalogueEntries() const;
    // Whether the Catalogue tab lists the entry under the category: under each browsable category the
    // entry carries, or, when it carries none, under exactly one chosen from the card and its fit.
    static bool listedUnder(const LocalModelRuntime::ModelRegistryEntry& entry,
                            LocalModelRuntime::ModelCategory category);
    int count(LocalModelRuntime::ModelCategory category) const;
    std::optional<LocalModelRuntime::DownloadStatus> downloadStatus(std::string_view id) const;
    bool isDefault(std::string_view id) const;
    // The on-device reference of a local model id.
    static HalyxCore::ModelRef localRef(const std::string& id);
    // A busy marker is recorded for the model (a benchmark of it included).
    bool isBusy(std::string_view id) const { return activity.get().contains(std::string(id)); }

    // ---- refresh and the download watcher ----
    // Starts applying the download manager's updates unless that runs already.
    void start();
    void stop();
    bool isWatching() const;
    // Reloads everything the pane shows: availability, default model, registry, disk, runtime, downloads,
    // benchmarks, usage.
    void refresh();
    void refreshRegistry();
    void refreshRuntime();
    void refreshDisk();
    void refreshBenchmarks();
    void refreshUsage();

    // ---- operations ----
    void load(const std::string& id, bool force = false);
    void unload();
    void useInAssistant(const std::string& id);
    void verify(const std::string& id);
    void repair(const std::string& id);
    void uninstall(const std::string& id);
    void download(const LocalModelRuntime::LocalModelCard& card);
    void pauseDownload(const std::string& id);
    void resumeDownload(const std::string& id);
    void cancelDownload(const std::string& id);
    void searchHub();
    void inspect(const std::string& repo);
    void addExperimental(const std::string& repo);
    // One run at a time, of an installed model, while no model has an activity.
    void runBenchmark(const std::string& id);
    void cancelBenchmark();

    // The sentence of an error for the user.
    static std::string message(const std::exception_ptr& error);

    // ---- lifetime ----
    // Cancels the model's work and stops the watcher; results on their way are dropped. Idempotent.
    void close();
    bool isClosed() const { return closed_; }
    // No work of the model is on its way (tests and benchmarks wait for this).
    bool isIdle() const;
    Platform::MainQueue& mainQueue() const { return *queue_; }
    // The progress callback a load of `id` hands to the service (any thread): at most one value per
    // progressInterval reaches the model, and only while the model still marks `id` as loading.
    std::function<void(double)> loadProgress(const std::string& id);
    // How many load-progress values reached the model (the benchmark's count).
    std::uint64_t progressDeliveries() const { return progressDeliveries_; }

  private:
    struct Token {};

  public:
    ModelManagerModel(Token, std::shared_ptr<DiduzAIHost::AIServices> services, std::optional<ModelManagerTab> initialTab,
                      Options options);

  private:
    friend class Detail::ModelWork;

    void setActivity(const std::string& id, std::optional<ModelActivity> value);
    void setNotice(const std::string& id, std::optional<ModelNotice> value);
    void applyDownload(const LocalModelRuntime::DownloadStatus& status);
    // Stores the statuses a worker read of the download manager after the watcher had brought `since`
    // news: a model whose news came later keeps them, as the reading is older.
    void applyDownloadReading(std::vector<LocalModelRuntime::DownloadStatus> reading, std::uint64_t since);
    void drainDownloads();
    void applyEntries(std::vector<LocalModelRuntime::ModelRegistryEntry> list);
    // Runs the action on the download manager on a worker, then stores its statuses (and the disk figures).
    void afterDownloads(std::function<void(LocalModelRuntime::DownloadManager&)> action, bool thenDisk);

    LocalModelRuntime::LocalHardware hardware_;
    Platform::MainQueue* queue_;
    std::string timeZoneID_;
    Options options_;
    std::shared_ptr<Detail::ModelWork> work_;
    Platform::CancellationToken token_;
    std::shared_ptr<LocalModelRuntime::DownloadStatusStream> watcher_;
    std::uint64_t downloadNews_ = 0;                      // statuses the watcher brought (main thread)
    std::map<std::string, std::uint64_t> downloadNewsOf_;  // id → the count when its latest one came
    Platform::CancellationToken benchmarkToken_;
    std::uint64_t progressDeliveries_ = 0;
    bool closed_ = false;
    std::vector<DiduzUI::Subscription> watches_;
};

}  // namespace AIModelsUI
