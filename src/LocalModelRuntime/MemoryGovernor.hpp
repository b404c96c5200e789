#pragma once

// Whether a local model fits in memory now: the estimate of what a model needs at a context length,
// the budget it may take next to the application and the workbooks, the load decision with its
// context ladder, and the per-generation decision under memory pressure. Values and pure functions;
// any thread. Sentences are the user's. Arithmetic saturates: a need that would overflow 64 bits is
// the largest value, and a model whose need saturates is too large.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace LocalModelRuntime {

enum class MemoryPressure { normal, warning, critical };

struct MemorySituation {
    std::int64_t physicalBytes = 0;
    std::optional<std::int64_t> availableBytes;
    MemoryPressure pressure = MemoryPressure::normal;
    std::int64_t appFootprintBytes = 0;
    std::int64_t helperFootprintBytes = 0;
    bool operator==(const MemorySituation&) const = default;
};

struct ModelMemoryProfile {
    std::int64_t weightsBytes = 0;
    std::optional<std::int64_t> kvBytesPerToken;
    std::optional<std::int64_t> parameterCount;
    std::optional<std::int64_t> modelContextLength;
    std::optional<std::int64_t> measuredPeakBytes;
};

struct MemoryNeed {
    std::int64_t total = 0, weights = 0, kv = 0, overhead = 0;
};

struct LoadDecision {
    enum class State { comfortable, tight, refusedNow, tooLarge };
    State state = State::refusedNow;
    std::int64_t estimatedNeedBytes = 0, weightsBytes = 0, kvCacheBytes = 0, overheadBytes = 0;
    std::int64_t budgetBytes = 0, physicalBytes = 0, appFootprintBytes = 0;
    std::int64_t requestedContext = 0, contextTokens = 0;
    std::optional<std::string> contextNote;
    MemoryPressure pressure = MemoryPressure::normal;
    std::vector<std::string> reasons;
    bool isEstimate = true;

    bool operator==(const LoadDecision&) const = default;
    bool mayLoad() const { return state == State::comfortable || state == State::tight; }
    std::string explanation() const;
};

struct GenerationDecision {
    bool allowed = true;
    std::optional<std::int64_t> contextTokens;
    std::optional<std::int64_t> maxTokens;
    std::optional<std::string> reason;
    bool operator==(const GenerationDecision&) const = default;
};

struct MemoryGovernor {
    std::int64_t overheadBytes = 400ll << 20;
    double physicalShare = 0.7;
    double availableShare = 0.85;
    std::int64_t systemReserveBytes = 2ll << 30;
    std::int64_t warningFloorBytes = 1ll << 30;
    std::int64_t warningContext = 4096;
    double warningLoadShare = 0.5;

    static constexpr std::int64_t contextLadder[] = {32768, 16384, 8192, 4096, 2048, 1024};
    static constexpr std::int64_t smallestUsefulContext = 2048;

    // "1.0 GB" from 2^30 bytes up, else "1024 MB".
    static std::string format(std::int64_t bytes);
    // A token count in English digit grouping: 8192 as "8,192".
    static std::string grouped(std::int64_t n);
    MemoryNeed need(const ModelMemoryProfile& model, std::int64_t context) const;
    std::int64_t budget(const MemorySituation& s) const;
    std::int64_t ceiling(const MemorySituation& s) const;
    static std::int64_t defaultContext(const MemorySituation& s);
    LoadDecision decideLoad(const ModelMemoryProfile& model, std::optional<std::int64_t> requestedContext,
                            const MemorySituation& s) const;
    GenerationDecision decideGeneration(const MemorySituation& s, std::optional<std::int64_t> requestedContext,
                                        std::optional<std::int64_t> loadedContext,
                                        std::optional<std::int64_t> maxTokens) const;
};

}  // namespace LocalModelRuntime
