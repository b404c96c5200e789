#pragma once

// The events of one stream folded into the finished answer, with its timing.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "HalyxCore/Domain/ModelInfo.hpp"
#include "HalyxCore/Domain/StreamEvent.hpp"

namespace HalyxCore {

struct GenerationTiming {
    Date startedAt;
    std::optional<double> timeToFirstToken;  // seconds from startedAt to the first text or reasoning piece
    std::optional<double> totalTime;         // seconds from startedAt to the terminal event

    // Visible output tokens per second after the first token; nothing below 2 visible tokens or a window
    // under half a second.
    std::optional<double> tokensPerSecond(std::optional<std::int64_t> outputTokens,
                                          std::optional<std::int64_t> reasoningTokens) const;
    friend bool operator==(const GenerationTiming&, const GenerationTiming&) = default;
};

nlohmann::json toJSON(const GenerationTiming& t);
GenerationTiming decodeGenerationTiming(const nlohmann::json& j);

struct GenerationOutcome {
    MessageStart start;
    std::string text;
    std::string reasoningSummary;
    std::vector<ToolCall> toolCalls;
    std::optional<TokenUsage> usage;
    StopReason stopReason = StopReason::unknown;  // also marks an answer that has not ended
    std::optional<HalyxError> error;
    GenerationTiming timing;

    // Empty, its timing starting now.
    GenerationOutcome();
    explicit GenerationOutcome(Date startedAt);

    void apply(const StreamEvent& event, Date now);
    // Once after the stream has ended: an unended answer records the cancellation or the protocol error.
    void closeIfUnterminated(bool cancelled, Date now);

    friend bool operator==(const GenerationOutcome&, const GenerationOutcome&) = default;
};

}  // namespace HalyxCore
