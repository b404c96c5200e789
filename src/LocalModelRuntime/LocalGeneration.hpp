#pragma once

// How the application asks a local model for an answer and receives it: the request with its options,
// the events of a streamed answer, the usage and stop reason at its end, the answer folded into one
// value, and the one streaming interface that the helper client and the local model service share.
// Plain values; any thread.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "MLXRunnerProtocol/LocalJSON.hpp"
#include "MLXRunnerProtocol/RunnerReply.hpp"
#include "MLXRunnerProtocol/RunnerRequest.hpp"

namespace LocalModelRuntime {

enum class LocalStopReason { endOfTurn, maxTokens, toolCalls, stopSequence, contentFilter, cancelled, error, unknown };

}  // namespace LocalModelRuntime

// The case names are the stored and JSON form (MLXRunnerProtocol::toString / fromString).
template <>
struct MLXRunnerProtocol::WireEnum<LocalModelRuntime::LocalStopReason> {
    static constexpr std::array<std::string_view, 8> names{"endOfTurn", "maxTokens", "toolCalls", "stopSequence",
                                                           "contentFilter", "cancelled", "error", "unknown"};
    static constexpr const char* typeName = "LocalStopReason";
};

namespace LocalModelRuntime {

struct LocalTokenUsage {
    std::optional<std::int64_t> inputTokens, outputTokens, cachedInputTokens, reasoningTokens;
    bool operator==(const LocalTokenUsage&) const = default;

    // cachedInputTokens only when the helper served at least one prompt token from a reused session.
    static LocalTokenUsage from(const MLXRunnerProtocol::WireGenerationSummary& summary);
};

struct LocalMessageStart {
    std::optional<std::string> reportedModel;  // the loaded model's id
    std::optional<std::string> servedBy;       // the runtime that answered
    bool operator==(const LocalMessageStart&) const = default;
};

struct LocalStreamEvent {
    enum class Kind {
        messageStarted, textDelta, reasoningSummaryDelta, toolCallStarted, toolCallDelta, toolCallCompleted,
        usage, messageCompleted
    };
    Kind kind = Kind::textDelta;
    LocalMessageStart start;                  // messageStarted
    std::string text;                         // textDelta, reasoningSummaryDelta, toolCallDelta (arguments JSON)
    std::string id, name;                     // toolCallStarted (both), toolCallDelta (id)
    MLXRunnerProtocol::WireToolCall toolCall;  // toolCallCompleted
    LocalTokenUsage usage;                    // usage
    LocalStopReason stopReason = LocalStopReason::unknown;  // messageCompleted
    bool operator==(const LocalStreamEvent&) const = default;

    bool isTerminal() const { return kind == Kind::messageCompleted; }

    static LocalStreamEvent started(LocalMessageStart start);
    static LocalStreamEvent delta(Kind kind, std::string text);
    static LocalStreamEvent completed(LocalStopReason reason);
};

struct LocalGenerationOptions {
    std::optional<double> temperature;
    std::optional<double> topP;
    std::optional<std::int64_t> maxTokens;
    std::vector<std::string> stop;
    std::optional<std::uint64_t> seed;
    std::optional<std::int64_t> contextLength;
    bool thinking = false;
    MLXRunnerProtocol::WireResponseFormat responseFormat = MLXRunnerProtocol::WireResponseFormat::text;
    std::optional<MLXRunnerProtocol::LocalJSON> jsonSchema;
    bool operator==(const LocalGenerationOptions&) const = default;
};

// Keys are the member names; absent optionals are left out. Decoding requires "stop", "thinking" and
// "responseFormat" and throws nlohmann::json::exception (or std::invalid_argument) otherwise.
nlohmann::json toJSON(const LocalGenerationOptions& options);
LocalGenerationOptions optionsFromJSON(const nlohmann::json& json);

struct LocalGenerationRequest {
    // The installed model that is to answer. Empty: whichever model the client loaded last. Naming the
    // model here is what keeps two callers' requests from being answered by each other's models.
    std::string modelID;
    std::optional<std::string> system;
    std::vector<MLXRunnerProtocol::WireMessage> messages;
    std::vector<MLXRunnerProtocol::WireToolDefinition> tools;
    LocalGenerationOptions options;
    std::optional<std::string> sessionKey;
    bool operator==(const LocalGenerationRequest&) const = default;

    static constexpr double minimumThinkingTemperature = 0.6;

    // The request checked against the loaded model: throws LocalAIError unsupported when it asks for
    // tools or a JSON form the model cannot give; raises a temperature below 0.6 for a model that reasons
    // on this request. Nothing else changes.
    LocalGenerationRequest sanitized(const MLXRunnerProtocol::WireLoadedModel& model) const;
    // The helper's generate payload, field by field.
    MLXRunnerProtocol::WireGenerateRequest wire() const;
};

struct LocalGenerationOutcome {
    std::string text;
    std::string reasoning;
    std::vector<MLXRunnerProtocol::WireToolCall> toolCalls;
    std::optional<LocalTokenUsage> usage;
    LocalStopReason stopReason = LocalStopReason::unknown;
    bool operator==(const LocalGenerationOutcome&) const = default;

    void apply(const LocalStreamEvent& event);
};

// Events arrive on the calling thread, in order; `cancelled` is polled while the answer runs.
using LocalEventSink = std::function<void(const LocalStreamEvent&)>;
using CancelPoll = std::function<bool()>;

// A source of local answers. stream() runs on the caller's thread until the answer has ended: it
// returns after messageCompleted, or throws LocalAIError (cancelled once `cancelled` turned true and the
// helper stopped). Events delivered before a failure stay delivered.
class LocalChatStreaming {
  public:
    virtual ~LocalChatStreaming() = default;
    virtual void stream(const LocalGenerationRequest& request, const LocalEventSink& sink,
                        const CancelPoll& cancelled = {}) = 0;

    // The whole answer; a failure drops the partial outcome and passes the error on.
    LocalGenerationOutcome collect(const LocalGenerationRequest& request, const CancelPoll& cancelled = {});
};

}  // namespace LocalModelRuntime
