#pragma once

// What comes back with an answer: why it stopped, what it cost in tokens and what the provider said at
// its start.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace HalyxCore {

enum class StopReason { endOfTurn, maxTokens, toolCalls, stopSequence, contentFilter, cancelled, error, unknown };
std::string_view rawValue(StopReason r) noexcept;
std::optional<StopReason> stopReasonFromRaw(std::string_view text) noexcept;
std::string_view label(StopReason r) noexcept;

// Token counts and cost of one generation; an absent member was not reported. Counts built through make,
// sum or merged never exceed maxCount; decoding keeps whatever numbers a record holds.
struct TokenUsage {
    static constexpr std::int64_t maxCount = 1'000'000'000'000;

    std::optional<std::int64_t> inputTokens;
    std::optional<std::int64_t> outputTokens;  // reasoning tokens included
    std::optional<std::int64_t> cachedInputTokens;
    std::optional<std::int64_t> cacheWriteTokens;
    std::optional<std::int64_t> reasoningTokens;
    std::optional<double> reportedCostUSD;

    // The sanitising constructor: negative counts become absent, counts are clamped to maxCount, a cost
    // survives only when finite and not negative.
    static TokenUsage make(std::optional<std::int64_t> input, std::optional<std::int64_t> output,
                           std::optional<std::int64_t> cachedInput = std::nullopt,
                           std::optional<std::int64_t> cacheWrite = std::nullopt,
                           std::optional<std::int64_t> reasoning = std::nullopt,
                           std::optional<double> cost = std::nullopt);
    static std::optional<std::int64_t> sane(std::optional<std::int64_t> count) noexcept;
    static std::optional<double> saneCost(std::optional<double> cost) noexcept;
    // The sum of the present, non-negative counts (each clamped), clamped; absent when none is present.
    static std::optional<std::int64_t> sum(std::initializer_list<std::optional<std::int64_t>> counts) noexcept;

    std::optional<std::int64_t> totalTokens() const noexcept;
    // A newer report folded into this one: its present values win, the result is sanitised again.
    TokenUsage merged(const TokenUsage& newer) const;

    friend bool operator==(const TokenUsage&, const TokenUsage&) = default;
};

struct MessageStart {
    std::optional<std::string> responseID;
    std::optional<std::string> reportedModel;
    std::optional<std::string> servedBy;

    bool isEmpty() const noexcept { return !responseID && !reportedModel && !servedBy; }
    friend bool operator==(const MessageStart&, const MessageStart&) = default;
};

nlohmann::json toJSON(StopReason r);
StopReason decodeStopReason(const nlohmann::json& j);
nlohmann::json toJSON(const TokenUsage& u);
TokenUsage decodeTokenUsage(const nlohmann::json& j);
nlohmann::json toJSON(const MessageStart& s);
MessageStart decodeMessageStart(const nlohmann::json& j);

}  // namespace HalyxCore
