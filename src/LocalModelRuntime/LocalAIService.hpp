#pragma once

// The application's entry point to local models: the installed models and the catalogue, the helper
// client, the benchmarks and the memory governor behind one object. Every load and every generation
// first passes a memory decision, taken against the system's memory situation with the service's last
// known pressure level; while its pressure monitor runs, the service clears the helper's caches at the
// warning level and stops a ready helper at the critical level. When the monitor stops, the level it
// left returns to normal, so one critical episode never refuses loads after it has passed.
//
// Thread-safe: every public function may be called from any thread. One mutex guards the service's
// own fields and is never held while the client works. A generation counts as running from stream()
// until it returns; a benchmark is refused with a notice while any runs, and a generation that starts
// during a benchmark waits for it.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "LocalModelRuntime/Compatibility.hpp"
#include "LocalModelRuntime/DownloadManager.hpp"
#include "LocalModelRuntime/HubDiscovery.hpp"
#include "LocalModelRuntime/LocalBenchmark.hpp"
#include "LocalModelRuntime/LocalGeneration.hpp"
#include "LocalModelRuntime/MLXRunnerClient.hpp"
#include "LocalModelRuntime/MemoryGovernor.hpp"
#include "LocalModelRuntime/MemoryPressureMonitor.hpp"
#include "LocalModelRuntime/ModelCatalog.hpp"
#include "LocalModelRuntime/ModelRegistry.hpp"
#include "LocalModelRuntime/ModelStore.hpp"

namespace LocalModelRuntime {

class LocalAIService : public LocalChatStreaming {
  public:
    struct Snapshot {
        RunnerState runner;
        std::optional<MLXRunnerProtocol::WireLoadedModel> loadedModel;
        std::optional<LoadDecision> loadDecision;
        MemoryPressure pressure = MemoryPressure::normal;
        std::optional<std::string> lastContextNote, lastAutomaticAction;
        bool operator==(const Snapshot&) const = default;
    };
    using Footprint = std::function<std::int64_t()>;
    using SituationReader = std::function<MemorySituation(std::int64_t appFootprintBytes, std::int64_t helperFootprintBytes)>;

    struct Options {
        // Benchmark results; ".benchmarks" inside the models folder when absent.
        std::optional<std::filesystem::path> benchmarksDirectory;
        // The shipped catalogue when absent, or an empty one when that cannot be read.
        std::optional<ModelCatalog> catalog;
        MemoryGovernor governor;
        // This process's resident memory by default.
        Footprint appFootprint;
        // SystemMemoryProbe::read by default.
        SituationReader readSituation;
        // How the pressure monitor reads the level; the system's by default.
        MemoryPressureMonitor::Options monitor;
        // The model hub's root address (a setting): https, no path, no trailing "/";
        // HubDiscovery::defaultEndpoint when absent.
        std::optional<std::string> hubEndpoint;
        // The one HTTPS transport of downloads and hub queries; libcurl with the system's certificates
        // by default.
        std::shared_ptr<HTTPTransport> transport;
        // Retries, sleep and free space of the downloads; the hub base follows hubEndpoint.
        DownloadManager::Options downloads;
    };

    // Touches no file: the store and the benchmark store make their folders when they first write.
    LocalAIService(std::filesystem::path modelsDirectory, std::shared_ptr<MLXRunnerClient> client, Options options = {});
    ~LocalAIService() override;
    LocalAIService(const LocalAIService&) = delete;
    LocalAIService& operator=(const LocalAIService&) = delete;

    const ModelStore& store() const { return store_; }
    MLXRunnerClient& client() const { return *client_; }
    const BenchmarkStore& benchmarks() const { return benchmarks_; }
    const MemoryGovernor& governor() const { return governor_; }
    // The downloads of models into this service's store: start, pause, resume, cancel, repair and
    // their statuses (DownloadManager.hpp). A finished download shows in registry() at once.
    DownloadManager& downloads() const { return *downloads_; }
    // A hub client over the service's transport and endpoint, for one search or inspection; a card it
    // makes is added with addExperimental and downloaded through downloads().
    HubDiscovery hub() const { return HubDiscovery(transport_, hubEndpoint_, RuntimeSupport::installed()); }
    const std::string& hubEndpoint() const { return hubEndpoint_; }
    const LocalHardware& hardware() const { return client_->hardware(); }

    Snapshot snapshot() const;
    std::optional<std::string> unavailableReason() const { return client_->unavailableReason(); }
    ModelCatalog catalog() const;
    std::vector<LocalModelCard> extraCards() const;
    std::optional<LoadDecision> loadDecision() const;
    MemoryPressure pressure() const;
    std::optional<std::string> lastContextNote() const;
    std::optional<std::string> lastAutomaticAction() const;

    // The system's situation with the helper's and this process's footprints; its pressure is the
    // higher of the system's and the service's.
    MemorySituation situation() const;
    ModelRegistry registry() const;
    // Lays a downloaded catalogue over the current one. Throws CatalogError, keeping the current one.
    void refreshCatalog(std::string_view data);
    // Adds a card found on the model hub unless one with its id was added before.
    void addExperimental(const LocalModelCard& card);
    // Stops the helper first when it has this model loaded. Throws ModelStoreError.
    void uninstall(const std::string& id);

    // The context an answer of this model is given: the governor's decision for its whole trained
    // context (the card's) in the memory there is now, stepping down its ladder. Nothing when the model
    // is not installed, cannot run here or does not fit at all now.
    std::optional<std::int64_t> answerContext(const std::string& id) const;
    // Why the installed model failed to load, as its last load said; nothing once a load of it
    // succeeds, or when the model was installed again since (a repair, a new download) or its files
    // changed (their total size or the newest modification time). Kept between runs, in
    // ".load-failures.json" of the models folder, so a broken model is not chosen again after a restart.
    std::optional<std::string> loadFailure(const std::string& id) const;

    // Loads an installed model under the governor's decision. `force` lets a load refused for now go
    // ahead below critical pressure, never one that is too large. Throws LocalAIError: unavailable,
    // notLoaded (not installed), unsupported (the card says so), memory, or the client's error. A load a
    // generation makes for itself is `automatic`: it is refused while the helper keeps stopping.
    MLXRunnerProtocol::WireLoadedModel load(const std::string& id, std::optional<std::int64_t> requestedContext = std::nullopt,
                                            bool force = false,
                                            std::function<void(double)> progress = {},
                                            MLXRunnerClient::LoadOrigin origin = MLXRunnerClient::LoadOrigin::explicitRequest);
    // Stops the helper and forgets the load; waits for a generation that is running.
    void unload();

    // One generation under the governor: refused with LocalAIError memory before the client is asked,
    // or with its context and length cut to what the decision allows. A request naming a model other
    // than the loaded one loads it under the same rules as load().
    void stream(const LocalGenerationRequest& request, const LocalEventSink& sink, const CancelPoll& cancelled = {}) override;
    LocalGenerationRequest admit(const LocalGenerationRequest& request);
    // Stops the running generation; returns once the client's gate is free.
    void cancelGeneration();
    int runningGenerations() const { return running_.load(); }

    // The standard benchmark of an installed model, saved unless `cancelled` turned true while it ran or
    // `save` is false (a caller that saves the result itself, to report a failed save as its own note).
    // Throws LocalAIError busy while a generation runs, notLoaded for a model that is not installed.
    LocalBenchmarkResult runBenchmark(const std::string& id, std::optional<std::int64_t> contextLength = std::nullopt,
                                      const CancelPoll& cancelled = {}, bool save = true);

    void startMonitoringMemoryPressure();
    // Stops the monitor and returns the pressure level to normal.
    void stopMonitoringMemoryPressure();
    bool isMonitoring() const;
    void handle(MemoryPressure level);

  private:
    struct Resolved {
        InstalledModel model;
        LoadDecision decision;
    };
    // Steps before the client's load: availability, installation, the card's verdict, the decision.
    Resolved decideLoad(const std::string& id, std::optional<std::int64_t> requestedContext, bool force) const;
    LocalGenerationRequest admitWith(const LocalGenerationRequest& request, std::optional<std::int64_t> loadedContext);
    // Keeps or clears the failure of a load of `model`, by its installation.
    void noteLoad(const InstalledModel& model, const std::exception_ptr& failure);

    ModelStore store_;
    std::shared_ptr<MLXRunnerClient> client_;
    BenchmarkStore benchmarks_;
    MemoryGovernor governor_;
    Footprint appFootprint_;
    SituationReader readSituation_;
    MemoryPressureMonitor::Options monitorOptions_;
    std::string hubEndpoint_;
    std::shared_ptr<HTTPTransport> transport_;
    std::unique_ptr<DownloadManager> downloads_;

    mutable std::mutex mutex_;
    ModelCatalog catalog_;
    std::vector<LocalModelCard> extraCards_;
    std::optional<LoadDecision> loadDecision_;
    MemoryPressure pressure_ = MemoryPressure::normal;
    std::optional<std::string> lastContextNote_, lastAutomaticAction_;
    struct LoadFailure {
        std::chrono::sys_seconds installedAt;
        std::string message;
        std::int64_t fileBytes = 0;     // the model folder's files when the load failed
        std::int64_t newestFileNs = 0;  // their newest modification, in nanoseconds of the file clock
    };
    // Read from the folder's file at the first use (guarded by mutex_); written again at each change.
    void readLoadFailures() const;
    void writeLoadFailures() const;
    mutable bool loadFailuresRead_ = false;
    mutable std::map<std::string, LoadFailure> loadFailures_;

    mutable std::mutex monitorMutex_;  // start and stop, which wait for the monitor's thread
    std::unique_ptr<MemoryPressureMonitor> monitor_;
    std::atomic<int> running_{0};
    std::shared_mutex benchmarkGate_;  // generations shared, a benchmark exclusive
};

}  // namespace LocalModelRuntime
