#pragma once

// How one Chat Completions service differs from the others, and the encoder that writes a request body in
// a dialect. The hooks may be called from any thread.

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "HalyxProviders/Support/ProviderSupport.hpp"

namespace HalyxProviders {

struct ChatCompletionsDialect {
    // How GenerationParameters::reasoning is written; nothing is written when it is absent.
    enum class Reasoning {
        object,               // "reasoning": {"effort": "none" | "low" | ...}
        effortField,          // "reasoning_effort": "low" | ...; off writes nothing
        effortFieldWithNone,  // "reasoning_effort": "none" | "low" | ...
        managed,              // nothing: the provider's prepare hook writes its own switch
    };

    // Which reasoning the decoder keeps and how a later assistant turn with tool calls sends it back.
    struct ReasoningField {
        std::string format, field;
        friend bool operator==(const ReasoningField&, const ReasoningField&) = default;
    };
    struct ThinkingChunks {
        std::string format;
        friend bool operator==(const ThinkingChunks&, const ThinkingChunks&) = default;
    };
    struct ReasoningDetails {
        std::string format;
        friend bool operator==(const ReasoningDetails&, const ReasoningDetails&) = default;
    };
    struct NoReplay {
        friend bool operator==(NoReplay, NoReplay) = default;
    };
    using Replay = std::variant<ReasoningField, ThinkingChunks, ReasoningDetails, NoReplay>;

    using Prepare = std::function<void(const HalyxCore::GenerationRequest&, JSONValue::Object&)>;
    using Adjust = std::function<bool(const ProviderHTTP::Failure&, JSONValue::Object&)>;
    using Normalize = std::function<ProviderHTTP::Failure(const ProviderHTTP::Failure&)>;

    Reasoning reasoning = Reasoning::effortField;
    Replay replay = NoReplay{};
    bool requestsUsage = true;
    bool includesRouting = false;
    std::string maxTokensKey = "max_tokens";
    std::optional<std::string> seedKey;
    Prepare prepare;    // last edit of the body; none when empty
    Adjust adjust;      // provider repair after a rejection; none when empty
    Normalize normalize = [](const ProviderHTTP::Failure& f) { return f; };
};

namespace ChatCompletionsEncoder {
// The request body: messages (a trimmed system text first), "stream": true, usage, tools, limits,
// sampling, at most four stop sequences, reasoning, routing, then the dialect's prepare hook.
JSONValue::Object body(const HalyxCore::GenerationRequest& request, const ChatCompletionsDialect& dialect);
// One message in the wire form, with replayed reasoning on an assistant turn that has tool calls.
JSONValue wire(const HalyxCore::PromptMessage& message, const ChatCompletionsDialect::Replay& replay);
// The generic repair after a rejection: max_tokens renamed, or a blamed optional member removed.
bool adjust(const ProviderHTTP::Failure& failure, JSONValue::Object& body);
}  // namespace ChatCompletionsEncoder

// The format name a replay carries its state under; empty for none.
std::string replayFormat(const ChatCompletionsDialect::Replay& replay);

}  // namespace HalyxProviders
