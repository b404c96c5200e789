#pragma once

// Replies of the helper protocol: what the helper writes, one JSON object per line, to its standard
// output. Each repeats the id of the request it answers (0 when that id could not be read). A request
// gets any number of intermediate replies (progress, delta, reasoning, toolCall) and then exactly one
// terminal reply; replies to different requests may interleave.

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "MLXRunnerProtocol/FamilyThinkingBehavior.hpp"
#include "MLXRunnerProtocol/RunnerRequest.hpp"
#include "MLXRunnerProtocol/WireEnum.hpp"

namespace MLXRunnerProtocol {

struct WireHelloReply {
    std::int64_t protocolVersion = 0;
    std::string runnerVersion;
    std::string runtime;  // ends in " (network not denied)" when the helper has network access
    std::int32_t pid = 0;
    std::string architecture;
    bool operator==(const WireHelloReply&) const = default;
};

enum class CapabilitySupport { supported, bestEffort, unsupported };

template <>
struct WireEnum<CapabilitySupport> {
    static constexpr std::array<std::string_view, 3> names{"supported", "bestEffort", "unsupported"};
    static constexpr const char* typeName = "CapabilitySupport";
};

struct WireLoadedModel {
    std::string modelID;
    std::string directory;
    std::optional<std::string> revision;
    std::optional<std::string> architecture;
    std::string family;
    std::optional<std::int64_t> contextLength;  // the model's trained context
    std::optional<std::string> quantization;
    bool hasChatTemplate = false;
    FamilyThinkingBehavior thinking = FamilyThinkingBehavior::none;
    CapabilitySupport toolCalling = CapabilitySupport::unsupported;
    CapabilitySupport jsonInstructed = CapabilitySupport::unsupported;
    CapabilitySupport jsonConstrained = CapabilitySupport::unsupported;
    CapabilitySupport vision = CapabilitySupport::unsupported;
    std::optional<std::int64_t> weightsMemoryBytes;
    double loadSeconds = 0;
    // The context the helper holds room for (its key-value cache), in tokens: the smallest of the load's
    // request, the trained context and the helper's limit. No prompt and answer together go beyond it.
    std::optional<std::int64_t> grantedContextLength;
    // Why the chat template the model ships cannot be used (it does not parse, or fails a trial render),
    // in the helper's words; absent when it can be used or when the model ships none.
    std::optional<std::string> chatTemplateProblem;
    bool operator==(const WireLoadedModel&) const = default;
};

enum class WireStopReason { endOfTurn, maxTokens, toolCalls, stopSequence, cancelled, error };

template <>
struct WireEnum<WireStopReason> {
    static constexpr std::array<std::string_view, 6> names{"endOfTurn", "maxTokens", "toolCalls",
                                                           "stopSequence", "cancelled", "error"};
    static constexpr const char* typeName = "WireStopReason";
};

// Memory figures in bytes, each absent when unknown. The mlx* members carry the runtime's model and
// context buffer sizes.
struct WireMemory {
    std::optional<std::int64_t> footprintBytes;
    std::optional<std::int64_t> peakFootprintBytes;
    std::optional<std::int64_t> mlxActiveBytes;
    std::optional<std::int64_t> mlxCacheBytes;
    std::optional<std::int64_t> mlxPeakBytes;
    bool operator==(const WireMemory&) const = default;
};

struct WireGenerationSummary {
    WireStopReason stopReason = WireStopReason::endOfTurn;
    std::optional<std::int64_t> promptTokens;
    std::optional<std::int64_t> cachedPromptTokens;
    std::optional<std::int64_t> completionTokens;
    std::optional<std::int64_t> reasoningTokens;
    std::optional<double> timeToFirstToken;
    std::optional<double> timeToFirstAnswerToken;
    std::optional<double> promptSeconds;
    std::optional<double> generationSeconds;
    double totalSeconds = 0;
    std::optional<double> promptTokensPerSecond;
    std::optional<double> generationTokensPerSecond;
    std::optional<std::int64_t> requestedContextLength;
    std::optional<std::int64_t> effectiveContextLength;
    bool thinkingRequested = false;
    bool thinkingApplied = false;
    std::optional<bool> reasoningUnterminated;
    bool reusedSession = false;
    bool coldStart = false;
    std::optional<bool> jsonValid;
    std::optional<WireMemory> memory;

    WireGenerationSummary() = default;
    // The six members always present; every optional one starts absent.
    WireGenerationSummary(WireStopReason stopReason, double totalSeconds, bool thinkingRequested,
                          bool thinkingApplied, bool reusedSession, bool coldStart)
        : stopReason(stopReason), totalSeconds(totalSeconds), thinkingRequested(thinkingRequested),
          thinkingApplied(thinkingApplied), reusedSession(reusedSession), coldStart(coldStart) {}
    bool operator==(const WireGenerationSummary&) const = default;
};

struct WireHealth {
    std::optional<std::string> loadedModelID;
    bool generating = false;
    std::int64_t liveSessions = 0;
    WireMemory memory;
    double uptimeSeconds = 0;
    bool operator==(const WireHealth&) const = default;
};

// The cause and sentence of a failed request. Also thrown: the helper's load code raises it and the
// request server answers with an error reply of the same code and message.
class WireError : public std::exception {
  public:
    enum class Code {
        unsupported, invalidRequest, notLoaded, busy, loadFailed, contextTooLong, generationFailed,
        incompatibleProtocol, cancelled, internal
    };
    Code code = Code::internal;
    std::string message;

    WireError() = default;
    WireError(Code code, std::string message) : code(code), message(std::move(message)) {}
    const char* what() const noexcept override { return message.c_str(); }
    bool operator==(const WireError& o) const { return code == o.code && message == o.message; }
};

template <>
struct WireEnum<WireError::Code> {
    static constexpr std::array<std::string_view, 10> names{
        "unsupported",    "invalidRequest",   "notLoaded",           "busy",      "loadFailed",
        "contextTooLong", "generationFailed", "incompatibleProtocol", "cancelled", "internal"};
    static constexpr const char* typeName = "Code";
};

struct RunnerReply {
    enum class Kind { hello, progress, loaded, unloaded, delta, reasoning, toolCall, finished, health, tokenCount, ok, error };
    std::uint64_t id = 0;
    Kind type = Kind::ok;
    std::optional<WireHelloReply> hello;
    std::optional<double> fraction;  // progress, 0 to 1
    std::optional<WireLoadedModel> model;
    std::optional<std::string> text;  // delta and reasoning
    std::optional<WireToolCall> toolCall;
    std::optional<WireGenerationSummary> summary;  // finished, and an error that ends a started generation
    std::optional<WireHealth> health;
    std::optional<std::int64_t> count;  // tokenCount
    std::optional<WireError> error;
    bool operator==(const RunnerReply&) const = default;

    // The error reply for a request, every other payload absent.
    static RunnerReply failure(std::uint64_t id, WireError::Code code, std::string message) {
        RunnerReply r;
        r.id = id;
        r.type = Kind::error;
        r.error = WireError(code, std::move(message));
        return r;
    }
};

template <>
struct WireEnum<RunnerReply::Kind> {
    static constexpr std::array<std::string_view, 12> names{"hello",    "progress",  "loaded",   "unloaded",
                                                            "delta",    "reasoning", "toolCall", "finished",
                                                            "health",   "tokenCount", "ok",      "error"};
    static constexpr const char* typeName = "Kind";
};

// False for the intermediate kinds (progress, delta, reasoning, toolCall); a reader keeps a request open
// until its first terminal reply.
constexpr bool isTerminal(RunnerReply::Kind k) {
    using K = RunnerReply::Kind;
    return k != K::progress && k != K::delta && k != K::reasoning && k != K::toolCall;
}

}  // namespace MLXRunnerProtocol
