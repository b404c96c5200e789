#pragma once

// The record of every metered model request: one JSON line per call in ai-usage.jsonl (owner-only,
// never trimmed), and the questions asked of it: the records of a period, summaries by day, provider and
// model, the grand total, and the median speed of each model over its latest successful calls.
//
// The parsed records are kept keyed by the file's device, inode and size, so a query reads only the bytes
// appended since the last one; a file that shrank or was replaced is read again from the start.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "HalyxCore/Budget/Budget.hpp"
#include "HalyxCore/Domain/ModelInfo.hpp"
#include "HalyxCore/Domain/TokenUsage.hpp"
#include "Platform/Uuid.hpp"

namespace DiduzAI {

struct UsageRecord {
    enum class CostKind { reported, estimated, onDevice, unavailable };
    static constexpr std::size_t maxPurposeCharacters = 40;

    Platform::Uuid id;
    HalyxCore::Date startedAt;
    HalyxCore::ProviderKind provider = HalyxCore::ProviderKind::openAI;
    std::optional<std::string> endpointID;
    std::string modelID;
    std::optional<std::string> reportedModel;
    std::optional<std::int64_t> inputTokens, outputTokens, cachedInputTokens, cacheWriteTokens, reasoningTokens;
    double durationSeconds = 0;
    std::optional<double> timeToFirstTokenSeconds;
    std::optional<double> tokensPerSecond;
    HalyxCore::StopReason stopReason = HalyxCore::StopReason::unknown;
    std::optional<std::string> errorCategory;
    std::optional<double> costUSD;
    CostKind costKind = CostKind::unavailable;
    std::optional<std::string> pricingAsOf;
    bool carriedWorkbookData = false;
    std::optional<Platform::Uuid> disclosureID;
    std::optional<std::string> purpose;

    UsageRecord() = default;
    // The record of one call: tokens from the usage, cost and its kind from the estimate, the purpose cut
    // to its first 40 characters.
    static UsageRecord make(Platform::Uuid id, HalyxCore::Date startedAt, const HalyxCore::ModelRef& model,
                            std::optional<std::string> reportedModel, const std::optional<HalyxCore::TokenUsage>& usage,
                            double durationSeconds, std::optional<double> timeToFirstTokenSeconds,
                            std::optional<double> tokensPerSecond, HalyxCore::StopReason stopReason,
                            std::optional<std::string> errorCategory, const HalyxCore::CostEstimate& cost,
                            bool carriedWorkbookData, std::optional<Platform::Uuid> disclosureID,
                            std::optional<std::string> purpose);

    HalyxCore::ModelRef model() const { return {provider, modelID, endpointID}; }
    friend bool operator==(const UsageRecord&, const UsageRecord&) = default;
};

std::string_view rawValue(UsageRecord::CostKind k) noexcept;
std::optional<UsageRecord::CostKind> costKindFromRaw(std::string_view text) noexcept;
// One line's object. Throws Detail::NonFiniteNumber (through Detail::dump) for a non-finite double when
// written; decoding throws Platform::JsonDecodeError.
nlohmann::json toJSON(const UsageRecord& r);
UsageRecord decodeUsageRecord(const nlohmann::json& j);

struct UsageSummary {
    std::optional<std::string> day;
    std::optional<HalyxCore::ProviderKind> provider;
    std::optional<std::string> modelID;
    std::int64_t requests = 0;
    std::int64_t failedRequests = 0;
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;
    std::int64_t cachedInputTokens = 0;
    double durationSeconds = 0;
    double reportedCostUSD = 0;
    double estimatedCostUSD = 0;
    std::int64_t requestsWithUnknownCost = 0;

    // day|provider|model, absent parts empty.
    std::string id() const;
    double knownCostUSD() const noexcept { return reportedCostUSD + estimatedCostUSD; }
    // Adds one record (token sums saturate instead of overflowing).
    void add(const UsageRecord& record);
    friend bool operator==(const UsageSummary&, const UsageSummary&) = default;
};

struct LatencyObservation {
    std::optional<double> medianTokensPerSecond;
    std::optional<double> medianTimeToFirstToken;
    std::int64_t sampleCount = 0;
    friend bool operator==(const LatencyObservation&, const LatencyObservation&) = default;
};

nlohmann::json toJSON(const UsageSummary& s);
UsageSummary decodeUsageSummary(const nlohmann::json& j);
nlohmann::json toJSON(const LatencyObservation& o);
LatencyObservation decodeLatencyObservation(const nlohmann::json& j);

class UsageLedger {
  public:
    static constexpr std::string_view fileName = "ai-usage.jsonl";
    enum class Grouping { day, provider, model, dayProviderModel };
    using Bound = std::optional<HalyxCore::Date>;

    // timeZoneID: the zone of the day keys ("Europe/Berlin"); touches no file.
    UsageLedger(std::filesystem::path directory, std::string timeZoneID);

    const std::filesystem::path& fileURL() const noexcept { return fileURL_; }

    // Writes one line. Throws the failure of the step that failed (NonFiniteNumber, FileSystemError).
    void append(const UsageRecord& record);
    // from <= startedAt < to, in file order; undecodable lines are skipped.
    std::vector<UsageRecord> records(Bound from = std::nullopt, Bound to = std::nullopt);
    std::string day(HalyxCore::Date instant) const;
    std::vector<UsageSummary> summary(Grouping by, Bound from = std::nullopt, Bound to = std::nullopt);
    UsageSummary total(Bound from = std::nullopt, Bound to = std::nullopt);
    // The known cost (reported plus estimated) of the records that started at `from` or later. Asked
    // again with the same bound (today's spending before each cloud request), it adds only the records
    // appended since: while records arrive in time order, as the generation service appends them, the
    // first record of the bound is found by binary search and the sum is carried over.
    double knownCostSince(HalyxCore::Date from);
    // Over the last n successful records of each model, in append order.
    std::unordered_map<HalyxCore::ModelRef, LatencyObservation> latencyObservations(std::int64_t lastRequests);

  private:
    // Brings the parsed tail up to date with the file; under lock_.
    void refreshLocked();

    std::filesystem::path fileURL_;
    std::string timeZoneID_;
    std::mutex lock_;
    struct Tail {
        dev_t device = 0;
        ino_t inode = 0;
        std::uint64_t parsedBytes = 0;  // up to the end of the last whole line read
        std::vector<UsageRecord> records;
        // Positions in records of each model's successful calls, in append order.
        std::unordered_map<HalyxCore::ModelRef, std::vector<std::size_t>> successes;
        // Whether every record started no earlier than the one before it.
        bool ordered = true;
        // The last answer of knownCostSince: its bound, the records summed (all before `next`) and the sum.
        struct Since {
            HalyxCore::Date from;
            std::size_t next = 0;
            double sum = 0;
        };
        std::optional<Since> since;
        // The last answer of latencyObservations, for its count, while no record was added.
        std::optional<std::pair<std::int64_t, std::unordered_map<HalyxCore::ModelRef, LatencyObservation>>> latency;
    } tail_;
};

}  // namespace DiduzAI
