#pragma once

// How fast an installed model runs on this computer, and the folder of stored measurements. A run
// stops the helper, loads the model cold, sends a fixed set of spreadsheet prompts one after another
// and records one sample per prompt (times measured here, the helper's summary figures and its memory
// footprint). Results are stored one JSON file per run, in one folder per model, named by the run's
// start time in UTC without colons.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "LocalModelRuntime/LocalGeneration.hpp"
#include "LocalModelRuntime/LocalHardware.hpp"
#include "LocalModelRuntime/LocalModelCard.hpp"

namespace LocalModelRuntime {

class MLXRunnerClient;

struct LocalBenchmarkResult {
    struct Sample {
        std::string promptID;
        bool cold = false;
        std::optional<double> timeToFirstToken;  // measured here, seconds
        std::optional<double> helperTimeToFirstToken;
        std::optional<std::int64_t> promptTokens, cachedPromptTokens, outputTokens;
        std::optional<double> promptTokensPerSecond, generationTokensPerSecond;
        double totalSeconds = 0;
        LocalStopReason stopReason = LocalStopReason::unknown;
        std::optional<std::int64_t> contextLengthUsed;
        std::optional<std::int64_t> helperFootprintBytes, mlxPeakBytes;
        std::string outputPreview;  // the first 160 characters of the answer
        std::optional<std::string> error;
        bool operator==(const Sample&) const = default;
    };

    std::string modelID;
    std::optional<std::string> modelRevision, architecture, quantization;
    LocalHardware hardware;
    std::optional<std::string> runtime, runnerVersion;
    std::chrono::sys_seconds startedAt{};
    std::string promptSet;
    std::optional<double> loadSeconds, loadWallSeconds;
    std::optional<std::int64_t> weightsMemoryBytes;
    std::optional<std::int64_t> contextLengthUsed;
    std::vector<Sample> samples;
    std::optional<std::int64_t> peakHelperFootprintBytes;
    double totalSeconds = 0;
    std::vector<std::string> failures;
    bool measured = true;
    bool operator==(const LocalBenchmarkResult&) const = default;

    // The samples after the cold one that did not fail, in order, and the medians over them.
    std::vector<Sample> warm() const;
    std::optional<Sample> cold() const;
    std::optional<double> warmTimeToFirstToken() const;
    std::optional<double> warmPromptTokensPerSecond() const;
    std::optional<double> warmGenerationTokensPerSecond() const;
    // Prompt speed of the error-free sample with the most prompt tokens (the earliest on a tie).
    std::optional<double> longPromptTokensPerSecond() const;
    std::int64_t tokensGenerated() const;
    // "Measured on <machine>, Linux (<system>), <date>[, revision <first 8>]".
    std::string provenanceLabel() const;
    // The result as a catalogue record; nothing for a run with failures or without warm figures.
    std::optional<VerifiedRecord> verifiedRecord() const;
    static std::optional<double> median(std::vector<double> values);
};

nlohmann::json toJSON(const LocalBenchmarkResult& result);
// Throws nlohmann::json::exception (or std::invalid_argument for a date of another form) when a
// required key is missing or has the wrong type.
LocalBenchmarkResult benchmarkResultFromJSON(const nlohmann::json& json);

struct LocalBenchmark {
    struct Prompt {
        std::string id;
        std::optional<std::string> system;
        std::string text;
        bool operator==(const Prompt&) const = default;
    };
    std::vector<Prompt> prompts;
    std::int64_t maxTokens = 160;
    std::string promptSet;

    static constexpr const char* spreadsheetSystem =
        "You are the assistant of a spreadsheet application. Answer precisely and briefly.";
    // The 60-row sales table of the table-summary prompt, as CSV.
    static const std::string& longTable();
    static const std::vector<Prompt>& standardPrompts();
    // The standard prompts, 160 tokens each, set "spreadsheet-standard-v1".
    static LocalBenchmark standard();

    // Never throws: a failed load or answer is written into the result's failures and samples. Leaves
    // the helper running with the model loaded after a successful load. `cancelled` is polled during each
    // answer and before the next prompt: once it turns true the answer in progress stops and no further
    // prompt is asked (the result then holds the samples taken so far).
    LocalBenchmarkResult run(MLXRunnerClient& client, const std::string& modelID, const std::filesystem::path& directory,
                             const std::optional<std::string>& revision, std::optional<std::int64_t> contextLength,
                             const CancelPoll& cancelled = {}) const;
};

class BenchmarkStore {
  public:
    explicit BenchmarkStore(std::filesystem::path directory) : directory_(std::move(directory)) {}
    const std::filesystem::path& directory() const { return directory_; }

    // Writes the result atomically under <directory>/<modelID>/<stamp>.json and returns the file.
    // Throws ModelStoreError unsafeID for an id that cannot name a folder, else ModelStoreError io.
    std::filesystem::path save(const LocalBenchmarkResult& result) const;
    // Every readable result of one model, oldest first; files that do not read are skipped.
    std::vector<LocalBenchmarkResult> results(const std::string& modelID) const;
    // For each model, its newest result without failures taken on this model of computer.
    std::map<std::string, LocalBenchmarkResult> latestOnThisMac(const LocalHardware& hardware) const;
    // The same for one model, reading only its folder.
    std::optional<LocalBenchmarkResult> latestOnThisMac(const LocalHardware& hardware, const std::string& modelID) const;

  private:
    std::filesystem::path directory_;
};

}  // namespace LocalModelRuntime
